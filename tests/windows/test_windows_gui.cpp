// The dialogs of the Editor, the Organiser and the toolkit alike, driven as a
// user drives them under Xvfb without a window manager: the keys that end
// each window, typed into it, and where each window stands on the screen
// over a parent at the screen's corner, a parent the window manager has just
// maximised, and when the window grows.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "editor/mark_windows.h"
#include "editor/multiple_codes_dialog.h"
#include "editor/object_file_config.h"
#include "editor/remark_code_descriptions_dialog.h"
#include "organiser/check_in_dialog.h"
#include "organiser/object_file_details_window.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/editor/editor_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/settings_gui.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack.h"

namespace {

using vel_test::en;
using Key = VelGuiTestEndKey;

// An object ID at the limit, without a space to break a line at.
std::string long_id() {
  std::string id = "Long240-";
  while (id.size() < 240) id += "WamqLilt";
  id.resize(240);
  return id;
}

// The window with its frame as the X server has it.
GdkRectangle frame_of(GtkWidget* window) {
  GdkRectangle rect{};
  gdk_window_get_frame_extents(gtk_widget_get_window(window), &rect);
  return rect;
}

GdkRectangle work_area() {
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  return area;
}

std::string describe(const GdkRectangle& r) {
  return std::to_string(r.width) + " x " + std::to_string(r.height) + " at " + std::to_string(r.x) +
         ", " + std::to_string(r.y);
}

// Waits until the window has kept its place and size at the X server for a
// few turns of the main loop.
bool settle(GtkWidget* window) {
  GdkRectangle last{-1, -1, -1, -1};
  int stable = 0;
  return vel_gui_test_iterate_until(
      [&] {
        const GdkRectangle now = frame_of(window);
        stable = gdk_rectangle_equal(&now, &last) ? stable + 1 : 0;
        last = now;
        return stable >= 3;
      },
      3000);
}

// Where a window of that size belongs: centred over the parent, inside the
// work area.
testing::AssertionResult placed_over(GtkWidget* window, const GdkRectangle& parent) {
  const GdkRectangle area = work_area();
  const GdkRectangle r = frame_of(window);
  auto clamp = [](int p, int size, int start, int room) {
    return std::max(start, std::min(p, start + room - size));
  };
  const int x = clamp(parent.x + (parent.width - r.width) / 2, r.width, area.x, area.width);
  const int y = clamp(parent.y + (parent.height - r.height) / 2, r.height, area.y, area.height);
  if (std::abs(r.x - x) > 1 || std::abs(r.y - y) > 1) {
    return testing::AssertionFailure() << describe(r) << ", not at " << x << ", " << y
                                       << " over the parent's " << describe(parent);
  }
  return testing::AssertionSuccess();
}

// The parent resized at the X server by another client, as a window manager
// maximises a window: GTK hears of it only when its events come through.
void resize_at_server(GtkWidget* window, const GdkRectangle& to) {
  Display* display = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
  ASSERT_NE(display, nullptr);
  XMoveResizeWindow(display, GDK_WINDOW_XID(gtk_widget_get_window(window)), to.x, to.y,
                    static_cast<unsigned>(to.width), static_cast<unsigned>(to.height));
  XSync(display, False);
  XCloseDisplay(display);
}

// The Editor's object file of one report whose mark shows its ID label
// without a comment, the Organiser's check-in choices and an object file
// summary, all over one main window on one window stack.
class SuiteWindows : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    vel_window_stack_push_window(stack_.get(), main_);
    context_.window_stack = stack_.get();

    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "OBJ-1";
    file.codesets.append(vel_test::make_codeset("Main", "Ann", {{"A", "Crack"}, {"B", "Dent"}}));
    objfile_fixtures::add_remark(file.active_remark_list, "A", en("Crack"));
    type_ = file.report_types.append(vel_report_type_new(en("Survey")));
    VelImage* photo = objfile_fixtures::add_ramp_jpeg(file, 300, 200);
    ASSERT_NE(photo, nullptr);
    VelView* view = objfile_fixtures::add_view(*type_, photo, 10, 0, 0);
    report_ = objfile_fixtures::add_report(*type_, 0, 0, 0, en("R0 survey"), "");
    appearance_ = report_->view_appearances.append(vel_view_appearance_new(view));
    type_->ongoing = true;
    VelMark* mark = objfile_fixtures::add_mark(*view, 1, true, 100, 150);
    mark_ = objfile_fixtures::add_mark_appearance(*appearance_, mark, 0xFF0000);
    mark_->id_shown = true;
    objfile_fixtures::add_figure(*mark_, VEL_FIGURE_KIND_RECTANGLE, 0, false, false, 0, 0,
                                 {{60, 60}, {140, 120}});
    file.next_item_number = 2;

    summary_.object_id = long_id();
    summary_.inventory_ids = {"INV-1"};
  }
  void TearDown() override {
    context_.window_stack = nullptr;
    stack_.reset();
    gtk_widget_destroy(main_);
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-enable-animations");
    EditorWorkspaceTest::TearDown();
  }

  // The main window shown with its frame at the place and size.
  void show_main(const GdkRectangle& at) {
    gtk_widget_show_all(main_);
    // Shown first: a window shown again keeps its last place otherwise.
    gtk_window_move(GTK_WINDOW(main_), at.x, at.y);
    gtk_window_resize(GTK_WINDOW(main_), at.width, at.height);
    // At the X server and in GTK's own allocation alike.
    ASSERT_TRUE(vel_gui_test_iterate_until([&] {
      const GdkRectangle r = gtk_widget_get_mapped(main_) ? frame_of(main_) : GdkRectangle{};
      return gdk_rectangle_equal(&r, &at) && gtk_widget_get_allocated_width(main_) == at.width &&
             gtk_widget_get_allocated_height(main_) == at.height;
    })) << describe(frame_of(main_));
  }

  // One new and one archived file, so that both lists shrink to their rows.
  bool check_in() {
    std::vector<CheckInChoice> choices(2);
    choices[0].object_id = "Bowl";
    choices[1].object_id = "Jug";
    choices[1].in_archive = true;
    return run_check_in_window(stack_.get(), choices, true);
  }
  bool finish_mark() { return mark_gui_finish(context_, *type_, *report_, *appearance_, *mark_); }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  VelReportType* type_ = nullptr;
  VelReport* report_ = nullptr;
  VelViewAppearance* appearance_ = nullptr;
  VelMarkAppearance* mark_ = nullptr;
  VelObjectFileSummary summary_;
};

// One window of the keys table: what the user has done in it when the key
// comes, and how its run ended.
struct KeyWindow {
  const char* title;
  std::vector<Key> keys;
  // Fills in what confirming needs, so that only the key decides.
  std::function<void(GtkWidget* window)> fill;
  // Runs the window; whether it ended as its confirming button ends it.
  std::function<bool()> run;
  // What each key should end it as: confirmed or not.
  std::function<bool(Key)> confirms;
};

bool return_confirms(Key key) {
  return key != Key::escape;
}
bool never_confirms(Key) {
  return false;
}

// Every dialog ends by its keys: Escape as its cancelling button or, in a
// window without buttons, as its close button; Return and a double click on
// a chooser's row as its confirming button. A key that does nothing leaves
// the window open until the watchdog closes it and fails the case.
TEST_F(SuiteWindows, KeysEndEveryDialog) {
  show_main({300, 200, 900, 700});
  const VelSettingsGuiPrintingSection printing = [](VelWindowStack*, VelWorkspace*) {};
  const std::vector<KeyWindow> windows = {
      {"Check in object files",
       {Key::return_key, Key::escape},
       nullptr,
       [&] { return check_in(); },
       return_confirms},
      {"Settings",
       {Key::escape},
       nullptr,
       [&] {
         vel_settings_gui_run(stack_.get(), *workspace_, 0xEF, printing);
         return false;
       },
       never_confirms},
      {"Settings",
       {Key::escape},
       nullptr,
       [&] {
         vel_settings_gui_run(stack_.get(), *workspace_, 0x7A, printing);
         return false;
       },
       never_confirms},
      {"Object file details",
       {Key::escape},
       nullptr,
       [&] {
         run_object_file_details_window(stack_.get(), workspace_->settings.get(), long_id(),
                                        summary_);
         return false;
       },
       never_confirms},
      {"Configure object file",
       {Key::escape},
       nullptr,
       [&] {
         object_file_gui_configure_window_run(context_, nullptr);
         return false;
       },
       never_confirms},
      {"Remark code descriptions",
       {Key::escape},
       nullptr,
       [&] {
         run_remark_code_descriptions_dialog(context_);
         return false;
       },
       never_confirms},
      {"Select multiple codes",
       {Key::return_key, Key::escape, Key::double_click},
       [&](GtkWidget* window) {
         // A code chosen through the dialog's own menu.
         VelGuiTestMenu menu;
         menu.choose_label = "B. Dent";
         ASSERT_TRUE(
             vel_gui_test_click_and_act_on_menu(vel_gui_test_find_button(window, "Add"), menu));
         ASSERT_EQ(vel_gui_test_list_rows(window), std::vector<std::string>{"B. Dent"});
         // The key goes to the list, as in the other choosers.
         vel_test_x11_click_list_row(vel_gui_test_find_tree_view(window), 0);
         vel_gui_test_screenshot(window, "-codes");
       },
       [&] { return run_multiple_codes_dialog(context_) != nullptr; },
       return_confirms},
  };
  for (const KeyWindow& w : windows) {
    for (Key key : w.keys) {
      SCOPED_TRACE(std::string(w.title) + ", " + vel_gui_test_end_key_name(key));
      VelGuiTestWatchdog watchdog(stack_.get(), main_);
      VelGuiTestDriver driver(stack_.get());
      driver.answer(VelGuiTestAnswer::window(w.title).inspecting([&](GtkWidget* window) {
        if (w.fill) w.fill(window);
        ASSERT_TRUE(vel_test_x11_focus_window(window));
        VelGuiTestFatalLogScope fatal;
        vel_gui_test_give_end_key(window, key);
      }));
      EXPECT_EQ(w.run(), w.confirms(key));
      EXPECT_TRUE(driver.done());
      EXPECT_EQ(vel_window_stack_get_top_window(stack_.get()), main_);
    }
  }
}

// One case of the placement table: the parent's place, what happens to it
// before the window comes, and what happens to the window once it stands.
struct PlacementCase {
  const char* what;
  // The window's title; none for the busy window, which the case's run hands
  // to the check itself.
  const char* title;
  GdkRectangle parent;
  // Set: the parent is resized to this at the X server, as a window manager
  // maximises it, just before the window opens or once it stands.
  std::optional<GdkRectangle> maximised_before;
  std::optional<GdkRectangle> maximised_after;
  // Runs the window; `check` is for a window that no main loop of its own runs.
  std::function<void(const std::function<void(GtkWidget*)>& check)> run;
  // Grows the window once it stands.
  std::function<void(GtkWidget* window)> grow;
};

// Every window stands centred over its parent as the X server has it when the
// window opens, inside the work area, and stays inside it when it grows;
// the busy window stays centred over its parent at every size.
TEST_F(SuiteWindows, WindowsStandOverTheirParentInsideTheScreen) {
  const GdkRectangle area = work_area();
  ASSERT_GE(area.width, 1200);
  auto click = [](const char* label) {
    return [label](GtkWidget* window) {
      GtkWidget* b = vel_gui_test_find_button(window, label);
      ASSERT_NE(b, nullptr) << label;
      gtk_button_clicked(GTK_BUTTON(b));
    };
  };
  const GdkRectangle whole = area;
  const auto new_object_file = [&](const auto&) {
    vel_object_file_gui_create_object_file(stack_.get(), workspace_->settings.get());
  };
  const std::vector<PlacementCase> cases = {
      {"the check-in window, once its lists have shrunk",
       "Check in object files",
       {300, 200, 900, 800},
       std::nullopt,
       std::nullopt,
       [&](const auto&) { check_in(); },
       nullptr},
      {"a new object file's window over a parent maximised just before",
       "Create a new object file",
       {40, 30, 500, 400},
       whole,
       std::nullopt,
       new_object_file,
       nullptr},
      {"a new object file's window over a parent maximised once it stands",
       "Create a new object file",
       {40, 30, 500, 400},
       std::nullopt,
       whole,
       new_object_file,
       nullptr},
      {"Finish mark over a parent at the screen's corner, growing",
       "Finish mark",
       {0, 0, 480, 360},
       std::nullopt,
       std::nullopt,
       [&](const auto&) { finish_mark(); },
       click("Add mark comment")},
      {"Object file details of a long ID at the screen's far corner",
       "Object file details",
       {area.width - 300, area.height - 200, 300, 200},
       std::nullopt,
       std::nullopt,
       [&](const auto&) {
         run_object_file_details_window(stack_.get(), workspace_->settings.get(), long_id(),
                                        summary_);
       },
       nullptr},
      {"the busy window off the screen's middle, its message growing",
       nullptr,
       {20, 40, 700, 500},
       std::nullopt,
       std::nullopt,
       [&](const std::function<void(GtkWidget*)>& check) {
         vel_window_stack_busy_begin(stack_.get(), true);
         GtkWidget* busy = vel_window_stack_get_top_window(stack_.get());
         ASSERT_NE(busy, nullptr);
         ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_get_mapped(busy); }));
         check(busy);
         vel_window_stack_busy_end(stack_.get());
       },
       [&](GtkWidget*) {
         vel_window_stack_set_busy_window_message_utf8_printf(stack_.get(), "Checking in %s",
                                                              long_id().c_str());
       }},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.what);
    show_main(c.parent);
    GdkRectangle parent = c.parent;
    if (c.maximised_before) {
      resize_at_server(main_, *c.maximised_before);
      parent = *c.maximised_before;
    }
    const auto check = [&](GtkWidget* window) {
      ASSERT_TRUE(settle(window));
      EXPECT_TRUE(placed_over(window, parent)) << "as it opened";
      if (c.maximised_after) {
        resize_at_server(main_, *c.maximised_after);
        parent = *c.maximised_after;
        ASSERT_TRUE(vel_gui_test_iterate_until(
            [&] { return gtk_widget_get_allocated_width(main_) == parent.width; }));
        ASSERT_TRUE(settle(window));
        EXPECT_TRUE(placed_over(window, parent)) << "once the parent was maximised";
      }
      if (!c.grow) return;
      const GdkRectangle before = frame_of(window);
      c.grow(window);
      ASSERT_TRUE(vel_gui_test_iterate_until([&] {
        const GdkRectangle now = frame_of(window);
        return now.width != before.width || now.height != before.height;
      })) << "it never grew";
      ASSERT_TRUE(settle(window));
      vel_gui_test_screenshot(window, "-grown-" + std::to_string(&c - cases.data()));
      const GdkRectangle now = frame_of(window);
      EXPECT_GE(now.x, area.x) << describe(now);
      EXPECT_GE(now.y, area.y) << describe(now);
      EXPECT_LE(now.x + now.width, area.x + area.width) << describe(now);
      EXPECT_LE(now.y + now.height, area.y + area.height) << describe(now);
      // The busy window keeps standing over its parent.
      if (c.title == nullptr) {
        EXPECT_TRUE(placed_over(window, parent)) << "grown";
      }
    };
    if (c.title == nullptr) {
      c.run(check);
    } else {
      VelGuiTestWatchdog watchdog(stack_.get(), main_);
      VelGuiTestDriver driver(stack_.get());
      driver.answer(VelGuiTestAnswer::window(c.title).inspecting(check).closing(
          VelGuiTestAnswer::Close::close_request));
      c.run(check);
      EXPECT_TRUE(driver.done());
    }
    gtk_widget_hide(main_);
    vel_gui_test_flush();
  }
}

}  // namespace
