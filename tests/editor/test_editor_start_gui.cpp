// The Editor's whole run from its command line, with its windows: creating
// a file in a fresh workspace and saving it there, editing it again, peeking
// at it, a broken file and an archived one; a file of several views and
// reports looked through page by page, zoomed and summarised.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>
#include <utility>

#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "core/view.h"
#include "editor/editor_start.h"
#include "editor/view_canvas.h"
#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/report_picker.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"

namespace {

using vel_test::read_all;
using vel_test::run_editor;
using vel_test::write_object_file;

// `run` is what the application frame calls once it has loaded the icons and
// the view font; the test loads them as the frame does.
class EditorRun : public vel_test::EditorWorkspaceTest {
 protected:
  // The assets are loaded before the workspace set-up. A failed load ends SetUp at once, so gtest
  // skips the test body and no workspace is prepared.
  void SetUp() override {
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWorkspaceTest::SetUp();
  }
};

// Three runs of the Editor follow each other on one file. The "-e" and "-p" runs need the file
// that the "-n" run saves, so their order matters. Each run gets its own driver, and driver.done()
// afterwards checks that every scripted answer was used.
TEST_F(EditorRun, CreateSaveEditAndPeek) {
  // The path lies in the workspace's documents folder. Nothing exists there until the first run
  // saves E1.
  const std::string saved = documents("E1.velmoranth");
  {
    SCOPED_TRACE("-n");
    // The answers are registered in the order the windows are expected: placeholder, ID prompt,
    // template choice, main window, save prompt, save target, confirmation.
    VelGuiTestDriver driver;
    // The grey placeholder stays behind the start-up dialogs.
    driver.answer(VelGuiTestAnswer::window("Velmoranth Editor 3.2.3").inspecting([](GtkWidget* w) {
      // The placeholder must have a real size, at least 750 by 500, while the dialogs are up in
      // front of it.
      EXPECT_GE(gtk_widget_get_allocated_width(w), 750);
      EXPECT_GE(gtk_widget_get_allocated_height(w), 500);
      VelGObjectPtr<GdkPixbuf> pixels = vel_gui_test_screenshot(w, "-placeholder");
      ASSERT_TRUE(pixels);
      // A pixel two in from the left edge and three up from the bottom is read. Its value must be
      // the grey that the overview comment names for the placeholder.
      EXPECT_EQ(vel_gui_test_pixel(pixels.get(), 2, gdk_pixbuf_get_height(pixels.get()) - 3),
                0x404040u);
    }));
    // The ID typed here, "E1", becomes both the main window's title prefix and the file name
    // E1.velmoranth checked after the run.
    driver.answer(
        VelGuiTestAnswer::window("Create a new object file").fill("Object ID", "E1").click("OK"));
    driver.answer(VelGuiTestAnswer::window("Choose template")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(vel_gui_test_shows(
                            w, "You can select an object file template if you want:"));
                        EXPECT_TRUE(vel_gui_test_find_button(w, "Use template"));
                      })
                      .click("No thanks"));
    // Closing the new file offers to save it first.
    driver.answer(
        VelGuiTestAnswer::window("E1 - Velmoranth Editor 3.2.3").inspecting([](GtkWidget* w) {
          EXPECT_TRUE(vel_gui_test_shows(w, "Text sheet"));
          vel_test::choose_from_object_file_menu(w, "Close");
        }));
    driver.answer(VelGuiTestAnswer::window("Save before closing?")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(vel_gui_test_shows(
                            w, "Do you want to save your new object file before closing it?"));
                      })
                      .click("Save"));
    driver.answer(VelGuiTestAnswer::window("Save where?").click("Save to workspace"));
    driver.answer(VelGuiTestAnswer::window("Message")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(
                            vel_gui_test_shows(w, "The object file was saved successfully."));
                      })
                      .click("OK"));
    // The driver's answers are given while run_editor runs. driver.done() can only be checked once
    // the Editor has exited.
    run_editor({"-n"});
    EXPECT_TRUE(driver.done());
  }
  // The saved file holds one report type, marked no_report_yet, yet it already has one report.
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(saved);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->object_id, "E1");
  ASSERT_EQ(file->report_types.count(), 1);
  EXPECT_TRUE(file->report_types.first()->no_report_yet);
  EXPECT_EQ(file->report_types.first()->reports.count(), 1);
  // The documents folder holds exactly the saved file, so the save left nothing else beside it.
  EXPECT_EQ(vel_test::list_folder(documents()), std::vector<std::string>{"E1.velmoranth"});

  {
    SCOPED_TRACE("-e");
    VelGuiTestDriver driver;
    // Save on a file that is already in the workspace asks about overwriting, and Cancel keeps it
    // unchanged. The Close that follows gets no save prompt, because none is scripted.
    driver.answer(
        VelGuiTestAnswer::window("E1 - Velmoranth Editor 3.2.3").inspecting([](GtkWidget* w) {
          vel_test::choose_from_object_file_menu(w, "Save");
        }));
    driver.answer(VelGuiTestAnswer::window("Overwrite?")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(
                            vel_gui_test_shows(w, "Overwrite the file for E1 in your workspace?"));
                      })
                      .click("Cancel"));
    driver.answer(
        VelGuiTestAnswer::window("E1 - Velmoranth Editor 3.2.3").inspecting([](GtkWidget* w) {
          vel_test::choose_from_object_file_menu(w, "Close");
        }));
    // "-e" opens the saved path for editing.
    run_editor({"-e", saved});
    EXPECT_TRUE(driver.done());
  }

  {
    SCOPED_TRACE("-p");
    // The file's bytes are kept so that the end of this block can show peeking wrote nothing.
    const std::string bytes = read_all(saved);
    // Peeking: the object file menu is off and closing asks nothing, so no
    // prompt at all.
    vel_test::ScriptedPrompter no_prompts;
    VelGuiTestDriver driver;
    driver.answer(VelGuiTestAnswer::window("E1 - Velmoranth Editor 3.2.3")
                      .inspecting([](GtkWidget* w) {
                        GtkWidget* menu = vel_test::find_button_by_tooltip(w, "Object file menu");
                        ASSERT_NE(menu, nullptr);
                        // In peek mode the object file menu is insensitive, so Close cannot be
                        // chosen from it.
                        EXPECT_FALSE(gtk_widget_is_sensitive(menu));
                      })
                      .closing(VelGuiTestAnswer::Close::close_request));
    run_editor({"-p", saved});
    EXPECT_TRUE(driver.done());
    // The file is byte for byte as before the peek.
    EXPECT_EQ(read_all(saved), bytes);
  }
}

// Two inputs that must not start editing: text that is not an object file, and a file inside the
// archive. Each must end with one dialog and nothing more.
TEST_F(EditorRun, ABrokenFileAndAnArchivedOneEndTheRunCleanly) {
  const std::string broken = documents("broken.velmoranth");
  // A plain text file with the object-file extension, so opening it has to fail in the reader.
  ASSERT_TRUE(vel_test::write_all(broken, "not an object file"));
  {
    SCOPED_TRACE("broken");
    VelGuiTestDriver driver;
    driver.answer(
        VelGuiTestAnswer::window("Error")
            .inspecting([&](GtkWidget* w) {
              std::vector<std::string> labels = vel_gui_test_label_texts(w);
              EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const std::string& t) {
                // Only the start and end of the error label are pinned, so any detail between them
                // may vary. The message must end with the full path after "File name:".
                return t.starts_with("Could not open the file with Velmoranth Editor 3.2.3.") &&
                       t.ends_with("File name:\n" + broken);
              }));
            })
            .click("Close"));
    // The path is given with no option, as a file opened from outside would be.
    run_editor({broken});
    EXPECT_TRUE(driver.done());
  }
  {
    SCOPED_TRACE("archive");
    // A file with ID A1 is written straight into the archive folder. The folder is snapshotted so
    // the run can be shown to leave it untouched.
    write_object_file(archive("A1.velmoranth"), "A1", "archived");
    const auto before = vel_test::snapshot(archive_folder_);
    VelGuiTestDriver driver;
    // The title is the same as a main window's would be. Requiring "Peek" as well singles out the
    // choice dialog that offers peeking and checking out.
    driver.answer(VelGuiTestAnswer::window("A1 - Velmoranth Editor 3.2.3")
                      .having("Peek")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(vel_gui_test_shows(
                            w,
                            "File in archive: A1\n\nWhat would you like to do with "
                            "this object file?"));
                        EXPECT_TRUE(vel_gui_test_find_button(w, "Check out"));
                      })
                      .click("Cancel"));
    // Editing in the archive asks as a plain path does.
    run_editor({"-e", archive("A1.velmoranth")});
    EXPECT_TRUE(driver.done());
    // Cancel left the archive exactly as it was.
    EXPECT_EQ(vel_test::snapshot(archive_folder_), before);
    // Nothing was checked out into the documents folder either.
    EXPECT_FALSE(g_file_test(documents("A1.velmoranth").c_str(), G_FILE_TEST_EXISTS));
  }
}

}  // namespace

namespace {

// Builds a language string with no language tag, for names and comments.
VelLangstr langstr(std::string_view s) {
  return vel_test::untagged(s);
}

// The photo is appended to the file's images. The returned pointer is used by views and stays
// owned by the file.
VelImage* add_photo(VelObjectFile& file, int width, int height, uint32_t colour) {
  return file.images.append(vel_test::make_photo(width, height, colour));
}

// Two views, each in an older dated report and the ongoing one; a mark on
// the ongoing front.
void write_surveyed_object_file(const std::string& path) {
  auto file = vel_object_file_new();
  file->object_id = "R1";
  VelReportType* type = file->report_types.append(vel_report_type_new(langstr("Survey")));
  std::vector<VelView*> views;
  // One 300×200 view and one 200×300 view, both given the same photo colour and a sides_size of
  // 10.
  for (auto [w, h] : {std::pair{300, 200}, std::pair{200, 300}}) {
    auto view = vel_view_new();
    view->image = add_photo(*file, w, h, 0x3060A0);
    view->sides_size = 10;
    views.push_back(type->views.append(std::move(view)));
  }
  auto mark = vel_mark_new();
  mark->number = 1;
  // The mark belongs to the first view. Its pointer m is kept so that a report can show it later.
  VelMark* m = vel_view_add_mark(*views[0], std::move(mark));
  // Two reports, dated 2023 and then 2024. Each shows both views, named Front and Back in that
  // order, so the 2024 report is last().
  for (const VelDate& date : {VelDate{2023, 1, 2}, VelDate{2024, 3, 4}}) {
    VelReport* report = type->reports.append(vel_report_new());
    report->date = date;
    report->view_appearances.append(vel_view_appearance_new(views[0]))->name = langstr("Front");
    report->view_appearances.append(vel_view_appearance_new(views[1]))->name = langstr("Back");
  }
  // The report type is flagged as ongoing, which makes the last report, 2024, the one that can be
  // edited.
  type->ongoing = true;
  // Only the ongoing report's Front appearance shows the mark. The 2023 report shows the views
  // without it.
  VelMarkAppearance* appearance =
      type->reports.last()->view_appearances.first()->mark_appearances.append(
          vel_mark_appearance_new(m));
  appearance->colour = 0xFF0000;
  appearance->comment = langstr("Crack");
  auto figure = vel_figure_new();
  figure->kind = VEL_FIGURE_KIND_RECTANGLE;
  // The rectangle figure is defined by two points, (50,50) and (150,120).
  vel_figure_add_point(*figure, vel_point_new(50, 50));
  vel_figure_add_point(*figure, vel_point_new(150, 120));
  appearance->figures.append(std::move(figure));
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();
}

// Only the scale is wanted, so the six scroll outputs are passed as null.
double canvas_scale(ViewCanvas* canvas) {
  double scale = 0;
  view_canvas_get_scale_and_scroll_values(canvas, &scale, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  return scale;
}

}  // namespace

// A single main window is inspected: its pages, zooming, the summary toggle and the report picker.
// The file is then checked to be unchanged.
TEST_F(EditorRun, ReportsPagesZoomAndTheSummary) {
  const std::string path = documents("R1.velmoranth");
  write_surveyed_object_file(path);
  const std::string bytes = read_all(path);
  VelGuiTestDriver driver;
  driver.answer(
      VelGuiTestAnswer::window("R1 - Velmoranth Editor 3.2.3")
          .inspecting([&](GtkWidget* w) {
            GtkNotebook* notebook = nullptr;
            ViewCanvas* canvas = nullptr;
            GtkWidget* picker = nullptr;
            // Only the first notebook found is kept. For the canvas and picker, the last one found
            // is used.
            for (GtkWidget* d : vel_gui_test_descendants(w)) {
              if (GTK_IS_NOTEBOOK(d) && notebook == nullptr) notebook = GTK_NOTEBOOK(d);
              if (VIEW_IS_CANVAS(d)) canvas = VIEW_CANVAS(d);
              if (VEL_IS_REPORT_PICKER(d)) picker = d;
            }
            ASSERT_NE(notebook, nullptr);
            ASSERT_NE(canvas, nullptr);
            ASSERT_NE(picker, nullptr);
            // Three pages: the text sheet, then one page for each view.
            ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 3);
            // The window opens on the text sheet.
            EXPECT_TRUE(view_canvas_has_text_sheet(canvas));

            // The front at fit, zoomed in with the button, then its summary.
            gtk_notebook_set_current_page(notebook, 1);
            // The flush lets the page switch lay out and fit the view before the scale is read.
            vel_gui_test_flush();
            ASSERT_TRUE(view_canvas_has_view(canvas));
            const double fitted = canvas_scale(canvas);
            vel_gui_test_screenshot(w, "-front");
            vel_gui_test_click(vel_test::find_button_by_tooltip(w, "Zoom in"));
            vel_gui_test_flush();
            // Zoom in must raise the scale above the fitted value.
            EXPECT_GT(canvas_scale(canvas), fitted);
            vel_gui_test_click(vel_test::find_button_by_tooltip(w, "Toggle view summary mode"));
            vel_gui_test_flush();
            EXPECT_TRUE(view_canvas_is_view_summary_mode_active(canvas));
            vel_gui_test_screenshot(w, "-front-summary");

            // The back page keeps the summary; the button returns to the view, fitted.
            gtk_notebook_set_current_page(notebook, 2);
            vel_gui_test_flush();
            EXPECT_TRUE(view_canvas_is_view_summary_mode_active(canvas));
            vel_gui_test_click(vel_test::find_button_by_tooltip(w, "Toggle view summary mode"));
            vel_gui_test_flush();
            EXPECT_FALSE(view_canvas_is_view_summary_mode_active(canvas));
            vel_gui_test_screenshot(w, "-back");

            // The older report, from the report picker's menu: still the back page,
            // now locked.
            VelGuiTestMenu menu;
            // Choosing the first menu entry picks the 2023 report, which is older and not ongoing.
            menu.choose = 0;
            vel_gui_test_click_and_act_on_menu(picker, menu);
            vel_gui_test_flush();
            ASSERT_NE(view_canvas_get_report(canvas), nullptr);
            EXPECT_EQ(view_canvas_get_report(canvas)->date.year, 2023);
            // Switching reports keeps the same page, because both reports show the back view.
            EXPECT_EQ(gtk_notebook_get_current_page(notebook), 2);
            EXPECT_TRUE(vel_gui_test_shows(
                w,
                "The selected report is locked. To make changes, first select the "
                "ongoing report."));
            vel_gui_test_screenshot(w, "-older");
          })
          .closing(VelGuiTestAnswer::Close::close_request));
  // The inspection runs inside this "-e" run, and closing ends it.
  run_editor({"-e", path});
  EXPECT_TRUE(driver.done());
  // Looking changes nothing.
  EXPECT_EQ(read_all(path), bytes);
}
