// Editing from the main window under Xvfb: "Add mark" shows the drawing
// panel, a stroke dragged through the X server becomes the mark's figure,
// "Finish mark" and its window keep it and count it, "Cancel" asks before a
// new mark goes, and a close-up dragged out can be finished once it has a size.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/object_file.h"
#include "core/view.h"
#include "editor/main_window.h"
#include "editor/mark_editing.h"
#include "editor/view_canvas.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

constexpr const char* kTitle = "W2 - Velmoranth Editor 3.2.3";

bool visible(GtkWidget* w) {
  return w != nullptr && gtk_widget_is_visible(w);
}

// Clicks the button once the current handler has returned, so that the
// dialog it opens is answered by the driver's next answer.
void click_later(GtkWidget* button) {
  // GLib takes no reference on the button, so it must still exist when the loop gets to this
  // callback; returning G_SOURCE_REMOVE makes the idle source run just once.
  g_idle_add(
      [](gpointer data) {
        gtk_button_clicked(GTK_BUTTON(data));
        return G_SOURCE_REMOVE;
      },
      button);
}

class MarkEditingGui : public vel_test::EditorWindowTest {
 protected:
  void SetUp() override {
    // Each assertion prints the library's last error message when it fails. Resources and drawing
    // assets are loaded before the base fixture's SetUp runs.
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWindowTest::SetUp();
    // The smallest model the editing needs is built here: one report type holding one view and one
    // report, and that report shows the view once.
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "W2";
    VelLangstr name;
    vel_langstr_set_translation(name, "", "Survey");
    VelReportType* type = file.report_types.append(vel_report_type_new(name));
    // A 240 x 240 view: a mount without a photo.
    view_ = type->views.append(vel_view_new());
    view_->mount_size = 120;
    VelReport* report = type->reports.append(vel_report_new());
    // shown_ is the appearance whose mark and close-up lists the test counts; the mark and
    // close-up are added there.
    shown_ = report->view_appearances.append(vel_view_appearance_new(view_));
    vel_langstr_set_translation(shown_->name, "", "Front");
    type->ongoing = true;

    // The window is 900 x 700, which leaves room for the drawing panel beside the notebook.
    show_main(900, 700);
  }

  GtkWidget* button(GtkWidget* root, const char* label) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a void
    // function; callers check for null themselves.
    GtkWidget* b = vel_gui_test_find_button(root, label);
    EXPECT_NE(b, nullptr) << label;
    return b;
  }
  // A drag over the canvas between two fractions of its visible picture.
  void drag(ViewCanvas* canvas, double from, double to) {
    // Settling first gives the canvas its final size before its picture size is read.
    ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(canvas)));
    int width = 0;
    int height = 0;
    // Only the last two outputs, the visible width and height, are wanted; null is passed for the
    // other five.
    view_canvas_get_scale_and_scroll_values(canvas, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            &width, &height);
    // The same fraction is used for x and y, so the drag runs diagonally, and the 1 added keeps a
    // fraction of 0 inside the canvas. For a picture 240 wide, a drag from 0.2 to 0.7 runs from x
    // = 1 + 48 = 49 to x = 1 + 168 = 169.
    ASSERT_TRUE(vel_test_x11_drag(
        GTK_WIDGET(canvas), 1 + static_cast<int>(width * from), 1 + static_cast<int>(height * from),
        1 + static_cast<int>(width * to), 1 + static_cast<int>(height * to), 8));
  }

  // The only view in the model.
  VelView* view_ = nullptr;
  // The view's appearance in the only report.
  VelViewAppearance* shown_ = nullptr;
};

TEST_F(MarkEditingGui, MarksAndCloseupsAreAddedFinishedAndCancelled) {
  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  VelGuiTestDriver driver(stack_.get());
  ViewCanvas* canvas = nullptr;
  GtkWidget* panel_cancel = nullptr;
  GtkWidget* add_mark = nullptr;
  GtkWidget* finish_mark = nullptr;
  GtkWidget* add_closeup = nullptr;
  GtkWidget* finish_closeup = nullptr;
  VelMarkAppearance* appearance = nullptr;
  // The calls below only queue answers, in the order the windows should come up. The lambdas
  // capture locals by reference, and they run later, inside run_main_window_gui.
  driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([&](GtkWidget* w) {
    canvas = main_window_get_view_canvas(context_);
    // Page 1 of the notebook is selected and pending events are flushed before the buttons are
    // looked up and checked.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_)), 1);
    vel_gui_test_flush();
    add_mark = button(w, "Add mark");
    finish_mark = button(w, "Finish mark");
    ASSERT_TRUE(add_mark && finish_mark);
    // Before any editing, "Add mark" can be pressed and "Finish mark" is hidden.
    EXPECT_TRUE(gtk_widget_get_sensitive(add_mark));
    EXPECT_FALSE(visible(finish_mark));

    // A mark drawn with the freehand tool and finished in its window.
    vel_gui_test_click(add_mark);
    // gtk_widget_is_drawable also needs the widget to be mapped, so this waits until the panel is
    // really on screen, not just set visible.
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(finish_mark); }));
    EXPECT_FALSE(visible(add_mark));
    // Pressing "Add mark" creates the mark's appearance in the shown report right away, before
    // anything is drawn.
    ASSERT_EQ(shown_->mark_appearances.count(), 1);
    appearance = shown_->mark_appearances.first();
    EXPECT_EQ(appearance->mark->number, 1);
    vel_gui_test_flush();
    drag(canvas, 0.2, 0.7);
    // The drag goes through the X server, so the canvas receives its events only as the main loop
    // runs; the loop iterates until the stroke has become exactly one figure.
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return appearance->figures.count() == 1; }));
    vel_gui_test_flush();
    vel_gui_test_screenshot(w, "-drawing");
    // Deferred with click_later, so the "Finish mark" window opens after this inspection returns
    // and is handled by the next answer.
    click_later(finish_mark);
  }));
  driver.answer(VelGuiTestAnswer::window("Finish mark").click("Finish"));
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([&](GtkWidget*) { return context_.modified; })
          .inspecting([&](GtkWidget* w) {
            ASSERT_TRUE(
                vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(add_mark); }));
            // After the first mark is finished the counter reads 1, the number that mark was
            // given.
            EXPECT_EQ(context_.object_file->next_item_number, 1);
            EXPECT_EQ(appearance->figures.count(), 1);
            vel_gui_test_flush();
            vel_gui_test_screenshot(w, "-finished");

            // A second one, cancelled through the question.
            vel_gui_test_click(add_mark);
            ASSERT_TRUE(
                vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(finish_mark); }));
            // The second mark gets number 2 while the counter still reads 1.
            EXPECT_EQ(shown_->mark_appearances.last()->mark->number, 2);
            // Cancel is looked for only among the descendants of the panel that holds "Finish
            // mark", so a Cancel elsewhere in the window is never picked; a later match overwrites
            // an earlier one.
            for (GtkWidget* d : vel_gui_test_descendants(gtk_widget_get_parent(finish_mark))) {
              // The label is checked for null first, because building a std::string from a null
              // pointer is undefined.
              if (GTK_IS_BUTTON(d) && gtk_button_get_label(GTK_BUTTON(d)) != nullptr &&
                  std::string(gtk_button_get_label(GTK_BUTTON(d))) == "Cancel") {
                panel_cancel = d;
              }
            }
            ASSERT_NE(panel_cancel, nullptr);
            click_later(panel_cancel);
          }));
  driver.answer(
      VelGuiTestAnswer::window("Question")
          .inspecting([](GtkWidget* w) {
            // The question must show the cancel-new-mark text among its labels; "Yes" then
            // confirms that the new mark goes.
            const auto labels = vel_gui_test_label_texts(w);
            EXPECT_NE(std::find(labels.begin(), labels.end(), std::string(kCancelNewMarkQuestion)),
                      labels.end());
          })
          .click("Yes"));
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([&](GtkWidget*) { return shown_->mark_appearances.count() == 1; })
                    .inspecting([&](GtkWidget* w) {
                      // The cancelled mark leaves the view and leaves the counter at 1, so the
                      // number 2 is handed out again to the close-up below.
                      EXPECT_EQ(view_->marks.count(), 1);
                      EXPECT_EQ(context_.object_file->next_item_number, 1);
                      // A close-up: "Finish close-up" waits for a size.
                      add_closeup = button(w, "Add close-up");
                      finish_closeup = button(w, "Finish close-up");
                      ASSERT_TRUE(add_closeup && finish_closeup);
                      // After the cancel, the test waits until "Add close-up" is on screen again
                      // before pressing it.
                      ASSERT_TRUE(vel_gui_test_iterate_until(
                          [&] { return gtk_widget_is_drawable(add_closeup); }));
                      vel_gui_test_click(add_closeup);
                      ASSERT_TRUE(vel_gui_test_iterate_until(
                          [&] { return gtk_widget_is_drawable(finish_closeup); }));
                      EXPECT_FALSE(gtk_widget_get_sensitive(finish_closeup));
                      ASSERT_EQ(shown_->closeups.count(), 1);
                      const VelCloseup* closeup = shown_->closeups.first();
                      EXPECT_EQ(closeup->number, 2u);
                      vel_gui_test_flush();
                      // Dragging from 0.3 to 0.8 gives the close-up its width and height. The
                      // finish button becomes sensitive only after that.
                      drag(canvas, 0.3, 0.8);
                      ASSERT_TRUE(vel_gui_test_iterate_until(
                          [&] { return gtk_widget_get_sensitive(finish_closeup); }));
                      EXPECT_GT(closeup->width, 0);
                      EXPECT_GT(closeup->height, 0);
                      vel_gui_test_flush();
                      vel_gui_test_screenshot(w, "-closeup");
                      // Deferred for the same reason as the mark's finish, so that the "Finish
                      // close-up" window gets the next answer.
                      click_later(finish_closeup);
                    }));
  driver.answer(VelGuiTestAnswer::window("Finish close-up").click("Finish"));
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([&](GtkWidget*) { return context_.object_file->next_item_number == 2; })
                    .inspecting([&](GtkWidget* w) {
                      ASSERT_TRUE(vel_gui_test_iterate_until(
                          [&] { return gtk_widget_is_drawable(add_closeup); }));
                      EXPECT_EQ(shown_->closeups.count(), 1);
                      vel_gui_test_flush();
                      vel_gui_test_screenshot(w, "-closeup-finished");
                    })
                    .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(VelGuiTestAnswer::window("Save before closing?").click("Close without saving"));
  // Every answer queued above is acted on only while this call runs the main window.
  run_main_window_gui(context_, main_);
  // done() confirms that the driver worked through the queued answers.
  EXPECT_TRUE(driver.done());
}

}  // namespace
