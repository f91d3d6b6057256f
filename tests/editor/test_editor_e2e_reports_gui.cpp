// Reports end to end, from the Editor's command line on a file in the
// workspace: the first report started and locked, the next one started with
// the marks carried forward and shown on its page, the file saved in place,
// then a report type read from a template and the object ID changed, after
// which saving asks where to.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/template.h"
#include "core/text_sheet.h"
#include "core/uuid.h"
#include "core/view.h"
#include "editor/view_canvas.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/editor/editor_page.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/editor/report_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/report_picker.h"

namespace {

using vel_test::en;

using Strings = std::vector<std::string>;
using objfile_fixtures::dump_blocks;
using vel_test::EditorPage;
using vel_test::run_editor;

// Window titles the driver matches against. The second one only appears after the object ID is
// changed to RPT-2, so answers keyed on kTitle cannot match the main window after the rename.
const char kTitle[] = "RPT-1 - Velmoranth Editor 3.2.3";
const char kRenamedTitle[] = "RPT-2 - Velmoranth Editor 3.2.3";
// Text the Question dialog must show before locking. kLocked below is the notice the main window
// must show once the report is locked.
const char kLockQuestion[] =
    "Locking the report makes all your changes permanent. Do you really want to lock the ongoing "
    "report?";
const char kLocked[] = "The selected report is locked. To make changes, first start a new report.";
// The mark's rectangle in view coordinates.
constexpr double kLeft = 40;
// With these values the rectangle is 120 by 80 view units, inside the 320 x 240 photo. Its middle
// point (100, 80) is therefore well away from the outline.
constexpr double kTop = 40;
constexpr double kRight = 160;
constexpr double kBottom = 120;

// Returns the first descendant of root that is an instance of the given GType, in the order
// vel_gui_test_descendants yields them, or nullptr if there is none. The test uses it to reach the
// report picker and the report type picker.
GtkWidget* first_of(GtkWidget* root, GType type) {
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) return w;
  }
  return nullptr;
}

// Reads the first report type of the object file held in the editor's live context, which is
// Survey as set up in SetUp. Each call goes through EditorPage again, so it reflects the file's
// current state.
VelReportType* survey_of(GtkWidget* window) {
  return EditorPage(window).context().object_file->report_types.first();
}

// Clicks the button with the tooltip and acts on the menu it opens; the
// menu's labels.
Strings choose_from_menu(GtkWidget* window, const char* tooltip, const std::string& item) {
  return EditorPage(window).choose_from_menu(tooltip, item).labels;
}

// ASSERT_NE in a void helper only returns from click itself. The caller goes on, and the failure
// is still recorded.
void click(GtkWidget* window, const char* label) {
  GtkWidget* button = vel_gui_test_find_button(window, label);
  ASSERT_NE(button, nullptr) << label;
  gtk_button_clicked(GTK_BUTTON(button));
}

// Answers a chooser by selecting the row that contains the text: the
// workspace holds the shipped templates too.
VelGuiTestAnswer pick(const char* title, const char* row_text) {
  // Rows are matched by substring, so a row holding extra text around "Lending" or "Transport" is
  // still found. The row's position becomes a one-level tree path, so the rows from
  // vel_gui_test_list_rows are taken to be in the tree view's top-level order.
  return VelGuiTestAnswer::window(title)
      .inspecting([row_text](GtkWidget* w) {
        const Strings rows = vel_gui_test_list_rows(w);
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
          return row.find(row_text) != std::string::npos;
        });
        ASSERT_NE(found, rows.end()) << row_text << " among " << testing::PrintToString(rows);
        GtkTreePath* path = gtk_tree_path_new_from_indices(int(found - rows.begin()), -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(vel_gui_test_find_tree_view(w)),
                                       path);
        // The selection does not take ownership of the path, so it is freed here after use.
        gtk_tree_path_free(path);
      })
      .click("OK");
}

// Reads the label and the visibility of the locked and ongoing icons of the first report picker in
// the window. Both pointers must be non-null. Callers start the flags at the opposite of what they
// expect.
std::string picker_text(GtkWidget* window, bool* locked, bool* ongoing) {
  VelReportPickerParts parts = vel_report_picker_get_parts_for_testing(
      VEL_REPORT_PICKER(first_of(window, VEL_TYPE_REPORT_PICKER)));
  *locked = gtk_widget_get_visible(parts.locked_icon);
  *ongoing = gtk_widget_get_visible(parts.ongoing_icon);
  return gtk_label_get_text(GTK_LABEL(parts.label));
}

// Treats the low 24 bits as RGB and ignores the top byte. The mark's 0xE00000 gives r=224, g=0,
// b=0 and counts as red. The photo's 0x8090A0 gives r=128, g=144, b=160 and does not.
bool is_red(guint32 pixel) {
  const int r = int(pixel >> 16) & 0xFF;
  const int g = int(pixel >> 8) & 0xFF;
  const int b = int(pixel) & 0xFF;
  return r > 150 && g < 90 && b < 90;
}

// Whether the screenshot of the window has a red pixel within three pixels
// of where the canvas draws this point of the view.
bool red_near(GtkWidget* window, GdkPixbuf* shot, double view_x, double view_y) {
  // The view point is scaled and shifted by the scroll offsets to reach canvas pixels, then
  // translated into window coordinates to match the screenshot. For example, at scale 2 with
  // scroll (10, 0), the point (40, 40) lands at canvas (70, 80).
  ViewCanvas* canvas = EditorPage(window).canvas();
  double scale = 0;
  int scroll_x = 0;
  int scroll_y = 0;
  view_canvas_get_scale_and_scroll_values(canvas, &scale, nullptr, nullptr, &scroll_x, &scroll_y,
                                          nullptr, nullptr);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(canvas), window, int(view_x * scale) - scroll_x,
                                   int(view_y * scale) - scroll_y, &x, &y);
  // A 7 x 7 box around the point absorbs the int truncation above and the width of the drawn
  // outline.
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      const int px = x + dx;
      const int py = y + dy;
      // Pixels outside the screenshot are skipped, so a point near its edge yields false instead
      // of a read past the image.
      if (px < 0 || py < 0 || px >= gdk_pixbuf_get_width(shot) ||
          py >= gdk_pixbuf_get_height(shot)) {
        continue;
      }
      if (is_red(vel_gui_test_pixel(shot, px, py))) return true;
    }
  }
  return false;
}

// These three helpers flatten model lists into strings, so EXPECT_EQ can compare them whole and
// print readable values on failure.
Strings remark_codes(const VelRemarkList& list) {
  Strings codes;
  for (const VelRemark* remark : list) codes.push_back(remark->code);
  return codes;
}

Strings tag_codes(const VelMarkAppearance& appearance) {
  Strings codes;
  for (const VelRemarktag* tag : appearance.remark_tags) {
    for (const VelRemarktagCode* code : tag->codes) codes.push_back(code->code);
  }
  return codes;
}

// Each point becomes "x,y" text, so two figures compare equal only if every point matches in the
// same order.
Strings figure_points(const VelMarkAppearance& appearance) {
  Strings points;
  for (const VelFigure* figure : appearance.figures) {
    for (const VelPoint* p : figure->points)
      points.push_back(std::to_string(p->x) + "," + std::to_string(p->y));
  }
  return points;
}

// In the workspace: RPT-1 with the report type "Survey" and no report yet,
// its placeholder showing the view "Front" of a 320 x 240 photo with mark 1,
// a red rectangle tagged with the remark "A", a text sheet segment of its
// own, and the file's basic data; a template "Lending" offering the report
// type "Transport".
class EditorEndToEndReports : public vel_test::EditorWorkspaceTest {
 protected:
  // Drawing assets are loaded before the workspace is set up. Animations are switched off globally
  // for the test, and TearDown resets that property.
  void SetUp() override {
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWorkspaceTest::SetUp();
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);

    auto file = vel_object_file_new();
    file->object_id = "RPT-1";
    // The codeset defines the code "A", and the active remark list uses it. Locking the first
    // report later copies the list into the report's remark_list.
    file->codesets.append(vel_test::make_codeset("Main", "Ann", {{"A", "Abrasion"}}));
    objfile_fixtures::add_remark(file->active_remark_list, "A", en("Abrasion"));
    // Basic data gets one block with one field, so the non-empty check after locking has real
    // content to compare.
    VelTextSheetBlock* block = objfile_fixtures::add_block(*file->basic_data, en("Object"));
    objfile_fixtures::add_field(*objfile_fixtures::add_row(*block, en("Medium")),
                                VEL_TEXT_SHEET_FIELD_TYPE_TEXT, en("Oil on canvas"));
    VelImage* photo = vel_test::add_plain_photo(*file, 320, 240, 0xFF8090A0u);
    ASSERT_NE(photo, nullptr);
    // no_report_yet together with one report makes that report the placeholder. Starting the first
    // report turns it into report one, and the count stays 1.
    VelReportType* type = file->report_types.append(vel_report_type_new(en("Survey")));
    type->no_report_yet = true;
    VelView* view = objfile_fixtures::add_view(*type, photo, 0, 0, 0);
    VelReport* placeholder = objfile_fixtures::add_report(*type, 0, 0, 0, {}, "");
    // The placeholder's own text sheet segment is what the next report must carry forward as an
    // equal copy.
    auto segment = std::make_unique<VelTextSheetSegment>();
    segment->header = en("Condition");
    VelTextSheetBlock* surface = objfile_fixtures::add_block(*segment, en("Surface"));
    objfile_fixtures::add_field(*objfile_fixtures::add_row(*surface, en("Varnish")),
                                VEL_TEXT_SHEET_FIELD_TYPE_TEXT, en("Yellowed"));
    placeholder->text_sheet->segments.append(std::move(segment));
    VelViewAppearance* front =
        objfile_fixtures::add_view_appearance(*placeholder, view, en("Front"));
    // Mark 1 sits just right of the rectangle's top-right corner, at (165, 40).
    VelMark* mark = objfile_fixtures::add_mark(*view, 1, true, kRight + 5, kTop);
    VelMarkAppearance* appearance = objfile_fixtures::add_mark_appearance(*front, mark, 0xE00000);
    objfile_fixtures::add_figure(*appearance, VEL_FIGURE_KIND_RECTANGLE, 0, false, false, 0, 0,
                                 {{kLeft, kTop}, {kRight, kBottom}});
    // The remark tag is placed below the rectangle, at (40, 140).
    objfile_fixtures::add_remarktag(*appearance, {"A"}, kLeft, kBottom + 20);
    // Set past the number 1 already used by the mark.
    file->next_item_number = 2;
    // This is the file the Editor opens with -e at the end of the test. Both saves are later
    // checked in the same documents folder.
    ASSERT_TRUE(vel_object_file_io_write(*file, documents("RPT-1.velmoranth"))) << vel_error_get();

    // The template offers two report types, so the chooser must select Transport by its text
    // rather than taking the first row.
    auto templ = vel_template_new();
    templ->name = en("Lending");
    vel_template_add_report_type(*templ, vel_template_report_type_new(en("Insurance")));
    vel_template_add_report_type(*templ, vel_template_report_type_new(en("Transport")));
    ASSERT_TRUE(vel_template_io_write_to_file(
        *templ, workspace_->templates_folder_path + "/lending.template"))
        << vel_error_get();
  }
  // Settings are reset before the base teardown so the animations property does not leak into
  // later tests.
  void TearDown() override {
    gtk_settings_reset_property(gtk_settings_get_default(), "gtk-enable-animations");
    EditorWorkspaceTest::TearDown();
  }
};

// Every answer is registered before run_editor starts the Editor. The driver handles the windows
// as they appear, and done() is checked after the Editor exits.
TEST_F(EditorEndToEndReports, StartLockStartAgainThenANewTypeAndANewId) {
  VelDate today;
  vel_date_init_to_today(today);
  VelGuiTestDriver driver;

  // The first report: the placeholder started with a description and a
  // signature.
  driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([](GtkWidget* w) {
    EXPECT_TRUE(vel_gui_test_shows(w, "Learn more"));
    vel_gui_test_screenshot(w, "-no-report-yet");
    // The menu action is deferred so the inspecting callback returns first. Choosing "New report"
    // opens the Report details window that the next answer fills.
    vel_gui_test_later([w] {
      EXPECT_EQ(
          choose_from_menu(w, "Report menu", "New report"),
          (Strings{"Print", "-", "New report", "Edit report details", "Finish and lock report"}));
    });
  }));
  driver.answer(VelGuiTestAnswer::window("Report details")
                    .fill("Short description", "On arrival")
                    .fill("Signature", "A. Tester")
                    .click("OK"));
  // The predicate gates this answer on the main window until Survey's report has become ongoing,
  // i.e. after Report details was accepted.
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([](GtkWidget* w) { return survey_of(w)->ongoing; })
                    .inspecting([&today](GtkWidget* w) {
                      VelReportType* survey = survey_of(w);
                      EXPECT_FALSE(survey->no_report_yet);
                      // Still one report: the placeholder was started in place, not added to.
                      ASSERT_EQ(survey->reports.count(), 1);
                      const VelReport* first = survey->reports.first();
                      EXPECT_EQ(vel_date_compare(first->date, today), 0);
                      EXPECT_FALSE(vel_uuid_is_nil(first->identifier));
                      // Starting a report leaves the file modified and unsaved, which the later
                      // Save relies on.
                      EXPECT_TRUE(EditorPage(w).context().modified);
                      EXPECT_FALSE(vel_gui_test_shows(w, "Learn more"));
                      bool locked = true;
                      bool ongoing = false;
                      const std::string text = picker_text(w, &locked, &ongoing);
                      EXPECT_NE(text.find("On arrival"), std::string::npos) << text;
                      EXPECT_NE(text.find("(A. Tester)"), std::string::npos) << text;
                      EXPECT_TRUE(ongoing);
                      EXPECT_FALSE(locked);
                      vel_gui_test_screenshot(w, "-first-started");
                      vel_gui_test_later([w] {
                        // Once a report is ongoing, the menu's first item reads "Print report".
                        // Choosing the lock command opens the Question answered next.
                        EXPECT_EQ(choose_from_menu(w, "Report menu", "Finish and lock report")[0],
                                  "Print report");
                      });
                    }));
  driver.answer(
      VelGuiTestAnswer::window("Question")
          .inspecting([](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, kLockQuestion)); })
          .click("Yes"));

  // Locked: the basic data and the remarks in use are the report's own now.
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([](GtkWidget* w) { return !survey_of(w)->ongoing; })
                    .inspecting([](GtkWidget* w) {
                      const VelObjectFile& file = *EditorPage(w).context().object_file;
                      const VelReport* first = survey_of(w)->reports.first();
                      EXPECT_EQ(dump_blocks(*first->text_sheet->leading_segment),
                                dump_blocks(*file.basic_data));
                      // Guards the equality above, so two empty dumps cannot pass as a copy.
                      EXPECT_NE(dump_blocks(*file.basic_data), "");
                      EXPECT_EQ(remark_codes(first->remark_list), Strings{"A"});
                      EXPECT_TRUE(vel_gui_test_shows(w, kLocked));
                      bool locked = false;
                      bool ongoing = true;
                      picker_text(w, &locked, &ongoing);
                      EXPECT_TRUE(locked);
                      EXPECT_FALSE(ongoing);
                      vel_gui_test_screenshot(w, "-first-locked");
                      // Starting a new report on a locked one opens Report details again, this
                      // time without a signature.
                      vel_gui_test_later([w] { choose_from_menu(w, "Report menu", "New report"); });
                    }));
  // Today again: a date equal to the previous report's is accepted.
  driver.answer(VelGuiTestAnswer::window("Report details")
                    .fill("Short description", "Before the loan")
                    .click("OK"));

  // The next report carries the mark, its remark tag and the text sheet
  // forward, as copies of its own, and its page shows the mark.
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([](GtkWidget* w) { return survey_of(w)->reports.count() == 2; })
          .inspecting([&today](GtkWidget* w) {
            VelReportType* survey = survey_of(w);
            EXPECT_TRUE(survey->ongoing);
            const VelReport* first = survey->reports.first();
            VelReport* next = survey->reports.last();
            EXPECT_EQ(vel_date_compare(next->date, today), 0);
            EXPECT_FALSE(vel_uuid_is_nil(next->identifier));
            // The new report gets its own identifier, compared byte for byte with the first.
            EXPECT_NE(next->identifier.bytes, first->identifier.bytes);
            // Only the details window's fields are the report's own.
            EXPECT_EQ(next->signature, "");
            EXPECT_TRUE(next->remark_list.empty());
            ASSERT_EQ(next->text_sheet->segments.count(), 1);
            EXPECT_EQ(dump_blocks(*next->text_sheet->segments.first()),
                      dump_blocks(*first->text_sheet->segments.first()));
            ASSERT_EQ(next->view_appearances.count(), 1);
            const VelViewAppearance* front = next->view_appearances.first();
            const VelViewAppearance* before = first->view_appearances.first();
            // The view and mark appearances must be distinct objects from the first report's. The
            // VelMark they point to is the view's, so it stays shared.
            ASSERT_NE(front, before);
            ASSERT_EQ(front->mark_appearances.count(), 1);
            const VelMarkAppearance* mark = front->mark_appearances.first();
            EXPECT_NE(mark, before->mark_appearances.first());
            EXPECT_EQ(mark->mark, before->mark_appearances.first()->mark);
            EXPECT_EQ(mark->colour, 0xE00000u);
            EXPECT_EQ(figure_points(*mark), figure_points(*before->mark_appearances.first()));
            EXPECT_EQ(tag_codes(*mark), Strings{"A"});

            GtkNotebook* notebook = EditorPage(w).notebook();
            // Page 1 is the second notebook page. The canvas is settled after switching, so its
            // report, view appearance and the screenshot reflect that page.
            ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 2);
            gtk_notebook_set_current_page(notebook, 1);
            ViewCanvas* canvas = EditorPage(w).canvas();
            ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(canvas)));
            EXPECT_EQ(view_canvas_get_report(canvas), next);
            EXPECT_EQ(view_canvas_get_view_appearance(canvas), front);
            VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(w, "-next-report");
            ASSERT_TRUE(shot);
            // Red is expected at the midpoints of the four edges, e.g. (100, 40) and (160, 80),
            // but not at the centre (100, 80). This shows an outline rather than a filled shape.
            const double middle_x = (kLeft + kRight) / 2;
            const double middle_y = (kTop + kBottom) / 2;
            for (const auto& [x, y] : {std::pair{middle_x, kTop}, std::pair{middle_x, kBottom},
                                       std::pair{kLeft, middle_y}, std::pair{kRight, middle_y}}) {
              EXPECT_TRUE(red_near(w, shot.get(), x, y)) << x << ", " << y;
            }
            EXPECT_FALSE(red_near(w, shot.get(), middle_x, middle_y));
            // The file was opened from the workspace with a path, so Save asks to overwrite rather
            // than where to save.
            vel_gui_test_later([w] { vel_test::choose_from_object_file_menu(w, "Save"); });
          }));
  // Saved in place under its own name.
  driver.answer(VelGuiTestAnswer::window("Overwrite?")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(
                          vel_gui_test_shows(w, "Overwrite the file for RPT-1 in your workspace?"));
                    })
                    .click("Overwrite"));
  driver.answer(VelGuiTestAnswer::window("Message")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(w, "The object file was saved successfully."));
                    })
                    .click("OK"));

  // A report type read from a template, then a new object ID.
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([](GtkWidget* w) { return !EditorPage(w).context().modified; })
                    .inspecting([](GtkWidget* w) {
                      vel_gui_test_later([w] {
                        vel_test::choose_from_object_file_menu(w, "Configure object file");
                      });
                    }));
  // Each click returns only after the window it opens has been answered, as the list check right
  // after "Read from template" shows. So the answers below run in the order Manage report types,
  // template, report type, object ID.
  driver.answer(VelGuiTestAnswer::window("Configure object file").inspecting([](GtkWidget* w) {
    click(w, "Manage report types");
    click(w, "Change object ID");
    vel_gui_test_request_close(w);
  }));
  driver.answer(VelGuiTestAnswer::window("Manage report types").inspecting([](GtkWidget* w) {
    EXPECT_EQ(vel_gui_test_list_rows(w), Strings{"Survey"});
    click(w, "Read from template");
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"Survey", "Transport"}));
    vel_gui_test_screenshot(w, "-read-from-template");
    click(w, "OK");
  }));
  driver.answer(pick("Choose template", "Lending"));
  driver.answer(pick("Choose report type", "Transport"));
  // The new ID changes the window title to kRenamedTitle, which the next answer matches.
  driver.answer(VelGuiTestAnswer::window("Enter object ID").fill("Object ID", "RPT-2").click("OK"));

  // The window carries the new ID; the new type is offered beside the old
  // one and has no report yet.
  driver.answer(VelGuiTestAnswer::window(kRenamedTitle).inspecting([](GtkWidget* w) {
    EditorContext& context = EditorPage(w).context();
    EXPECT_TRUE(context.modified);
    // After the ID changes, the context has no path, which is why the next Save asks where.
    EXPECT_FALSE(context.path);
    vel_gui_test_later([w] {
      VelGuiTestMenu types;
      types.choose_label = "Transport";
      // Choosing Transport in the report type picker switches the canvas to that type, whose
      // no_report_yet brings back "Learn more".
      vel_gui_test_click_and_act_on_menu(first_of(w, VEL_TYPE_REPORT_TYPE_PICKER), types);
      EXPECT_EQ(types.labels, (Strings{"Survey", "Transport"}));
      ViewCanvas* canvas = EditorPage(w).canvas();
      ASSERT_NE(view_canvas_get_report_type(canvas), nullptr);
      EXPECT_TRUE(view_canvas_get_report_type(canvas)->no_report_yet);
      EXPECT_TRUE(vel_gui_test_shows(w, "Learn more"));
      // Pending drawing is flushed so the screenshot shows the switched type.
      vel_gui_test_flush();
      vel_gui_test_screenshot(w, "-new-type");
      vel_test::choose_from_object_file_menu(w, "Save");
    });
  }));
  // Saving to the workspace writes the file under the new ID, RPT-2.velmoranth, next to the old
  // file.
  driver.answer(VelGuiTestAnswer::window("Save where?")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(
                          vel_gui_test_shows(w, "Where would you like to save the object file?"));
                    })
                    .click("Save to workspace"));
  driver.answer(VelGuiTestAnswer::window("Message")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(w, "The object file was saved successfully."));
                    })
                    .click("OK"));
  // Saved, so closing asks nothing.
  driver.answer(VelGuiTestAnswer::window(kRenamedTitle)
                    .once([](GtkWidget* w) { return !EditorPage(w).context().modified; })
                    .inspecting([](GtkWidget* w) {
                      vel_gui_test_later(
                          [w] { vel_test::choose_from_object_file_menu(w, "Close"); });
                    }));
  // The Editor opens the workspace file given after -e and runs until Close from the last answer.
  run_editor({"-e", documents("RPT-1.velmoranth")});
  EXPECT_TRUE(driver.done());

  // The first save kept the old name; the second went to the new one.
  EXPECT_EQ(vel_test::list_folder(documents()), (Strings{"RPT-1.velmoranth", "RPT-2.velmoranth"}));
  std::unique_ptr<VelObjectFile> old_id = vel_object_file_io_read(documents("RPT-1.velmoranth"));
  ASSERT_TRUE(old_id) << vel_error_get();
  EXPECT_EQ(old_id->object_id, "RPT-1");
  ASSERT_EQ(old_id->report_types.count(), 1);
  // The old file holds the state at the first save: two reports, the second one started.
  EXPECT_EQ(old_id->report_types.first()->reports.count(), 2);
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(documents("RPT-2.velmoranth"));
  ASSERT_TRUE(file) << vel_error_get();
  EXPECT_EQ(file->object_id, "RPT-2");
  ASSERT_EQ(file->report_types.count(), 2);
  const VelReportType& survey = *file->report_types.first();
  EXPECT_TRUE(survey.ongoing);
  ASSERT_EQ(survey.reports.count(), 2);
  // The locked first report's remark list and leading segment survived the save and read back.
  EXPECT_EQ(remark_codes(survey.reports.first()->remark_list), Strings{"A"});
  EXPECT_EQ(dump_blocks(*survey.reports.first()->text_sheet->leading_segment),
            dump_blocks(*file->basic_data));
  const VelViewAppearance* front = survey.reports.last()->view_appearances.first();
  ASSERT_NE(front, nullptr);
  ASSERT_EQ(front->mark_appearances.count(), 1);
  EXPECT_EQ(tag_codes(*front->mark_appearances.first()), Strings{"A"});
  const VelReportType& transport = *file->report_types.last();
  EXPECT_EQ(transport.name.translations.front().text, "Transport");
  EXPECT_TRUE(transport.no_report_yet);
  // Transport was read from the template with no_report_yet and one report, matching how Survey
  // was set up in SetUp.
  EXPECT_EQ(transport.reports.count(), 1);
}

}  // namespace
