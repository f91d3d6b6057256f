// Answers the windows and dialogs that tests open in nested main loops: the
// test queues its answers, then makes the call that blocks; each answer waits
// for its window, saves a screenshot of it, fills fields and clicks a button
// by its label. A window that never comes fails the test instead of hanging it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  enum class Close { kNone, kEscape, kCloseRequest };
  // Presses Escape in the window or asks it to close as the window manager does.
  Close close = Close::kNone;
  // Called with the window after the screenshot and before the answer.
  std::function<void(GtkWidget* window)> inspect;
  // When set, the window is answered only once this holds: a window below a
  // closed dialog may be on top before the handler that ran the dialog returns.
  std::function<bool(GtkWidget* window)> ready;
  // Main-loop turns the window must have been there before it is answered.
  int idle_turns = 3;
  int timeout_ms = 5000;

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

class VelGuiTestDriver {
 public:
  // With a stack, answers go to its top window; without, to the one new
  // top-level window (windows shown before the driver was made never count).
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
  VelGuiTestWatchdog(VelWindowStack* stack, GtkWidget* main, int timeout_ms = 15000);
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

// The window the driver would answer now, or null.
GtkWidget* vel_gui_test_find_window(VelWindowStack* stack, const std::string& title = {});

// Widgets in the window, internal children included, in packing order.
std::vector<GtkWidget*> vel_gui_test_descendants(GtkWidget* root);
GtkWidget* vel_gui_test_find_button(GtkWidget* root, const std::string& label);
// The texts of the visible labels.
std::vector<std::string> vel_gui_test_label_texts(GtkWidget* root);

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

// What a test does with a popup menu once it is up, and what it saw there.
struct VelGuiTestMenu {
  int choose = -1;           // position of the item to activate; -1 dismisses the menu
  std::string choose_label;  // or the label of the item to activate
  std::string screenshot;    // suffix of the menu's screenshot; empty for none
  bool was_up = false;
  std::vector<std::string> labels;  // "-" for a separator
  std::vector<bool> markup;         // labels that read markup or mnemonics
  std::vector<bool> highlighted;    // drawn white on grey: the current option
};

// The popup menu on the screen, or null.
GtkWidget* vel_gui_test_find_open_menu();
// Acts on the first menu that opens from now on, from a timeout, so that it
// also answers a menu run in a nested main loop. The source is removed when
// it has acted; remove it yourself when no menu came.
guint vel_gui_test_act_on_next_menu(VelGuiTestMenu& menu, guint interval_ms = 20);
// Clicks the widget through the X server as a user does, acts on the menu it
// opens and waits until the menu has gone.
void vel_gui_test_click_and_act_on_menu(GtkWidget* widget, VelGuiTestMenu& menu);
