// Answers the windows and dialogs that tests open in nested main loops: the
// test queues its answers, then makes the call that blocks; each answer waits
// for its window, saves a screenshot of it, fills fields and clicks a button
// by its label. A window that never comes fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"
#include "tests/toolkit/tree_model_test_support.h"
#include "toolkit/window_stack.h"

struct VelGuiTestAnswer {
  // Waits for a window of this title; empty takes the first that comes.
  std::string title;
  // And, when set, one that has a button of this label: two windows may share
  // a title, and the one below must not be answered in the other's place.
  std::string required_button;
  // Entry or text view, then the text to put in it. The entry is found by its
  // widget name, else as the first entry after a label starting with the key.
  std::vector<std::pair<std::string, std::string>> fields;
  // The label of the button to click; empty clicks nothing (see close).
  std::string button;
  enum class Close { none, escape, close_request };
  // Presses Escape in the window or asks it to close as the window manager does.
  Close close = Close::none;
  // Called with the window after the screenshot and before the answer.
  std::function<void(GtkWidget* window)> inspect;
  // When set, the window is answered only once this holds as well as the
  // driver's own condition (see VelGuiTestDriver): what the window shows may
  // be settled later than the window is.
  std::function<bool(GtkWidget* window)> ready;
  int timeout_ms = vel_test::kWatchdogMs;

  // VelGuiTestAnswer::window("Save").fill("Name", "x").click("OK")
  static VelGuiTestAnswer window(std::string title = {}) {
    VelGuiTestAnswer a;
    a.title = std::move(title);
    return a;
  }
  VelGuiTestAnswer& fill(std::string key, std::string text) {
    fields.emplace_back(std::move(key), std::move(text));
    return *this;
  }
  VelGuiTestAnswer& having(std::string button_label) {
    required_button = std::move(button_label);
    return *this;
  }
  VelGuiTestAnswer& within(int milliseconds) {
    timeout_ms = milliseconds;
    return *this;
  }
  VelGuiTestAnswer& click(std::string label) {
    button = std::move(label);
    return *this;
  }
  VelGuiTestAnswer& closing(Close how) {
    close = how;
    return *this;
  }
  VelGuiTestAnswer& inspecting(std::function<void(GtkWidget* window)> check) {
    inspect = std::move(check);
    return *this;
  }
  VelGuiTestAnswer& once(std::function<bool(GtkWidget* window)> condition) {
    ready = std::move(condition);
    return *this;
  }
};

// An answer is given once its window is ready and the main loop has gone
// idle since (what the program queued, a start-up step or a redraw, runs
// first). Ready is on top: with a stack, the top entry's window, which a
// busy entry pushed above it hides, waiting in its own main loop (a window
// below a closed dialog is on top again while the handler that ran the
// dialog still lets events through, a pass deeper in the main loop than the
// window's own loop, and it is not answered there); without a stack, the one
// new top-level window of the title (windows shown before the driver was
// made never count), held in the same way to the depth of its last answer.
class VelGuiTestDriver {
 public:
  explicit VelGuiTestDriver(VelWindowStack* stack = nullptr);
  // Fails the test for every answer that was never given.
  ~VelGuiTestDriver();
  VelGuiTestDriver(const VelGuiTestDriver&) = delete;
  VelGuiTestDriver& operator=(const VelGuiTestDriver&) = delete;

  // Answers are given in the order queued.
  void answer(VelGuiTestAnswer answer);
  // Whether every queued answer was given.
  bool done() const;

  // For the driver's own main-loop sources.
  struct Pending;
  bool started_before(std::size_t index) const;
  bool finished_before(std::size_t index) const;
  GtkWidget* find(const std::string& title) const;
  // The window of the title when it is ready for an answer now, or null.
  GtkWidget* find_ready(const std::string& title) const;
  bool has_stack() const { return stack_ != nullptr; }

 private:
  VelWindowStack* stack_;
  std::vector<GtkWidget*> known_windows_;
  std::vector<std::unique_ptr<Pending>> pending_;
};

// An unexpected dialog would wait for ever: once the time-out has passed, the
// test fails and every window above the main one is closed, as long as the
// watchdog lives.
class VelGuiTestWatchdog {
 public:
  VelGuiTestWatchdog(VelWindowStack* stack, GtkWidget* main,
                     int timeout_ms = vel_test::kWatchdogMs);
  ~VelGuiTestWatchdog();
  VelGuiTestWatchdog(const VelGuiTestWatchdog&) = delete;
  VelGuiTestWatchdog& operator=(const VelGuiTestWatchdog&) = delete;

 private:
  static gboolean tick(gpointer data);
  VelWindowStack* stack_;
  GtkWidget* main_;
  gint64 deadline_;
  guint source_ = 0;
};

// The stack's top window, or without a stack the one shown top-level window,
// when it has that title (any for an empty one); else null.
GtkWidget* vel_gui_test_find_window(VelWindowStack* stack, const std::string& title = {});

// Runs the action once the handler running now has returned, from the main
// loop: a click made there opens its window for the driver's next answer
// instead of inside the answer that made it.
void vel_gui_test_later(std::function<void()> action);

// Widgets in the window, internal children included, in packing order.
std::vector<GtkWidget*> vel_gui_test_descendants(GtkWidget* root);
// The first of them that passes the test, or null.
GtkWidget* vel_gui_test_find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& is);
// The first of them of the type, or null.
GtkWidget* vel_gui_test_find_widget_of_type(GtkWidget* root, GType type);
GtkWidget* vel_gui_test_find_button(GtkWidget* root, const std::string& label);
// The first button of the window with this tooltip, or null.
GtkWidget* vel_gui_test_find_button_by_tooltip(GtkWidget* root, const std::string& tooltip);
// Expects the modal dialogs' bottom row: the confirming button, the window's
// default, at the left edge of its row and the cancelling one at the right.
void vel_gui_test_expect_ok_cancel_row(GtkWidget* window, const std::string& ok = "OK",
                                       const std::string& cancel = "Cancel");
// The text a button shows: its label, or that of the label inside it.
std::string vel_gui_test_button_label(GtkWidget* button);
// The labels of the visible buttons, in packing order.
std::vector<std::string> vel_gui_test_button_labels(GtkWidget* root);
// The texts of the visible labels.
std::vector<std::string> vel_gui_test_label_texts(GtkWidget* root);
// The lines of a wrapped label that end in a hyphen the line break put in:
// a line that shows more glyphs than it has characters (text whose ligatures
// would hide one is not for this).
int vel_gui_test_label_break_hyphens(GtkWidget* label);
// Whether a visible label reads exactly the text.
bool vel_gui_test_shows(GtkWidget* root, const std::string& text);

// The first tree view in the window, or null.
GtkTreeView* vel_gui_test_find_tree_view(GtkWidget* root);
// The first column of the window's first list, row by row; none without one.
std::vector<std::string> vel_gui_test_list_rows(GtkWidget* root);
// Selects the row of the window's first list whose first column reads the
// text, as a click on it does; false when there is none.
bool vel_gui_test_select_list_row(GtkWidget* root, const std::string& text);
// A list's rows as its first column's first cell shows them, and each row's
// foreground: "red", "other", or "" for the normal colour.
struct VelGuiTestShownRow {
  std::string text;
  std::string colour;
  bool operator==(const VelGuiTestShownRow&) const = default;
};
std::vector<VelGuiTestShownRow> vel_gui_test_shown_rows(GtkTreeView* view);

// Input through GDK's event queue, so that grabs, sensitivity and key bindings
// apply as to what the X server delivers: a press and release of the first
// mouse button in the middle of the widget, the Escape key, and the window
// manager's close request.
void vel_gui_test_click(GtkWidget* widget);
void vel_gui_test_press_escape(GtkWidget* window);
// A key press or release handed to GTK at once, as the window gets it from the
// X server (the keymap's code for the key, the keyboard as its device). The
// state is that before the event: a release of Shift carries GDK_SHIFT_MASK.
void vel_gui_test_press_key(GtkWidget* window, guint keyval,
                            GdkModifierType state = GdkModifierType(0));
void vel_gui_test_release_key(GtkWidget* window, guint keyval,
                              GdkModifierType state = GdkModifierType(0));
void vel_gui_test_request_close(GtkWidget* window);
// A key typed in the window as a user types it: the press, then the release
// while the window lives (a press that closed it sends the release nowhere).
void vel_gui_test_type_key(GtkWidget* window, guint keyval);
// The ways a user ends a window by keys: Return, Escape, or a double click
// on the first row of its list.
enum class VelGuiTestEndKey { return_key, escape, double_click };
const char* vel_gui_test_end_key_name(VelGuiTestEndKey key);
void vel_gui_test_give_end_key(GtkWidget* window, VelGuiTestEndKey key);
// Whether the window is transient for another and centred over it.
testing::AssertionResult vel_gui_test_is_centred_over_parent(GtkWidget* window);

// One item of a menu as the user sees it.
struct VelGuiTestMenuEntry {
  std::string label;  // "-" for a separator
  bool sensitive = true;
  bool checked = false;  // a check or radio item that is on
  std::vector<VelGuiTestMenuEntry> submenu;
  bool operator==(const VelGuiTestMenuEntry&) const = default;
};
// The menu's items, their submenus' included.
std::vector<VelGuiTestMenuEntry> vel_gui_test_menu_entries(GtkWidget* menu);
// The entry of the label in the entries or their submenus, or null.
const VelGuiTestMenuEntry* vel_gui_test_menu_entry(const std::vector<VelGuiTestMenuEntry>& entries,
                                                   const std::string& label);

// What a test does with a popup menu once it is up, and what it saw there.
struct VelGuiTestMenu {
  int choose = -1;  // position of the item to activate; -1 dismisses the menu
  // Or the label of the item to activate, in a submenu too.
  std::string choose_label;
  std::string screenshot;  // suffix of the menu's screenshot; empty for none
  // Runs with the menu up, before the choice.
  std::function<void(GtkWidget* menu)> probe;
  bool was_up = false;
  std::vector<std::string> labels;  // "-" for a separator
  std::vector<bool> markup;         // labels that read markup or mnemonics
  std::vector<bool> highlighted;    // drawn white on grey: the current option
  std::vector<VelGuiTestMenuEntry> entries;
};

// The popup menu on the screen, or null.
GtkWidget* vel_gui_test_find_open_menu();
// Acts on the first menu that opens from now on, from a timeout, so that it
// also answers a menu run in a nested main loop. The source is removed when
// it has acted; remove it yourself when no menu came.
guint vel_gui_test_act_on_next_menu(VelGuiTestMenu& menu, guint interval_ms = 20);
// Clicks the widget (its middle, or x, y of it) through the X server as a
// user does, acts on the menu it opens and waits until the menu has gone and
// what the choice started has returned; false when no menu came and went.
bool vel_gui_test_click_and_act_on_menu(GtkWidget* widget, VelGuiTestMenu& menu, int x = -1,
                                        int y = -1);
