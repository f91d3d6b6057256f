// The Editor's whole run on a file whose shown view has neither name nor
// comment, as its command line opens it: the pages, the view, its summary
// and the report contents menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file_writer.h"
#include "editor/view_canvas.h"
#include "tests/editor/editor_page.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/empty_text_files.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/app_assets.h"

namespace {

using vel_test::page_labels;

// As in the other GUI runs, the drawing assets are loaded first. A failed load skips the test
// before the workspace exists.
class EmptyTextsRun : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWorkspaceTest::SetUp();
  }
};

TEST_F(EmptyTextsRun, AViewWithoutNameOrCommentOpensInTheWindow) {
  vel_test::FullObjectFile full = vel_test::make_full_object_file();
  // Assigning an empty value leaves no translations, for both the name and the comment of the
  // shown view.
  full.shown->name = {};
  full.shown->comment = {};
  // The name EMPTY-1 is what the main window's title is matched on.
  const std::string path = documents("EMPTY-1.velmoranth");
  ASSERT_TRUE(vel_object_file_io_write(*full.file, path)) << vel_error_get();

  VelGuiTestDriver driver;
  driver.answer(
      VelGuiTestAnswer::window("EMPTY-1 - Velmoranth Editor 3.2.3")
          .inspecting([&](GtkWidget* w) {
            GtkNotebook* notebook = nullptr;
            ViewCanvas* canvas = nullptr;
            for (GtkWidget* d : vel_gui_test_descendants(w)) {
              if (GTK_IS_NOTEBOOK(d) && notebook == nullptr) notebook = GTK_NOTEBOOK(d);
              if (VIEW_IS_CANVAS(d)) canvas = VIEW_CANVAS(d);
            }
            ASSERT_NE(notebook, nullptr);
            ASSERT_NE(canvas, nullptr);
            // The nameless view's tab says so, dimmed; the named ones read as they are.
            EXPECT_EQ(page_labels(notebook),
                      (std::vector<std::string>{"Text sheet", "(no name)", "Back"}));
            // A tab counts as dimmed when its label widget carries the dim-label style class.
            const auto dimmed = [&](int page) {
              GtkWidget* tab =
                  gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, page));
              return gtk_style_context_has_class(gtk_widget_get_style_context(tab),
                                                 GTK_STYLE_CLASS_DIM_LABEL) != FALSE;
            };
            // Only the nameless front tab is dimmed; the named "Back" tab reads normally.
            EXPECT_TRUE(dimmed(1));
            EXPECT_FALSE(dimmed(2));
            vel_gui_test_screenshot(w, "-tabs");

            gtk_notebook_set_current_page(notebook, 1);
            vel_gui_test_flush();
            // The empty view still opens as a view page.
            ASSERT_TRUE(view_canvas_has_view(canvas));
            vel_gui_test_screenshot(w, "-view");
            vel_gui_test_click(vel_test::find_button_by_tooltip(w, "Toggle view summary mode"));
            vel_gui_test_flush();
            // Summary mode must turn on even with no name or comment rows to show.
            EXPECT_TRUE(view_canvas_is_view_summary_mode_active(canvas));
            vel_gui_test_screenshot(w, "-summary");

            GtkWidget* button = vel_test::find_button_by_tooltip(w, "Report contents menu");
            ASSERT_NE(button, nullptr);
            VelGuiTestMenu menu;
            // No entry is chosen, so the menu's entries are only recorded; was_up confirms that
            // the menu appeared.
            vel_gui_test_click_and_act_on_menu(button, menu);
            EXPECT_TRUE(menu.was_up);
            const VelGuiTestMenuEntry* views = vel_gui_test_menu_entry(menu.entries, "Go to view");
            ASSERT_NE(views, nullptr);
            ASSERT_EQ(views->submenu.size(), 2u);
            // In the menu the nameless view's label is empty, whereas its tab shows "(no name)".
            EXPECT_EQ(views->submenu[0].label, "");
            EXPECT_EQ(views->submenu[1].label, "Back");
          })
          .closing(VelGuiTestAnswer::Close::close_request));
  // The file is opened with "-e", as a user would from the command line.
  vel_test::run_editor({"-e", path});
  EXPECT_TRUE(driver.done());
}

}  // namespace
