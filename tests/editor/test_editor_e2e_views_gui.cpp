// The views of the ongoing report managed end to end from the Editor's main
// window under Xvfb: two photos added through the file dialog and the import,
// a view made of each and configured, the list reordered, the shown view
// erased after its question, and what OK leaves in the file and on the pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/interface_text.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "core/view.h"
#include "editor/image_picker.h"
#include "editor/main_window.h"
#include "editor/view_canvas.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/editor/editor_page.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/file_dialog.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

using vel_test::en;
using vel_test::english;
using vel_test::page_labels;

// The title of the main window, which the driver waits for by name; the "VIEWS-1" in it is the
// object ID that SetUp gives the file.
const char kTitle[] = "VIEWS-1 - Velmoranth Editor 3.2.3";
// The text the Question window must show before Front is erased; Front carries mark 1 in the
// ongoing report, so this question comes up rather than a plain one.
const char kMarksQuestion[] =
    "There are marks in this view. Are you sure that you want to erase the view and all its "
    "marks?";

// Returns the window's only tree view, or null when it has none or several, so that callers
// asserting on the result also catch a layout with more than one list.
GtkTreeView* views_list(GtkWidget* window) {
  std::vector<GtkTreeView*> trees =
      vel_test::widgets_of_type<GtkTreeView>(window, GTK_TYPE_TREE_VIEW);
  return trees.size() == 1 ? trees[0] : nullptr;
}

// Selects the row of the views list, as a click on it would.
void select_view_row(GtkWidget* window, int index) {
  // A failed ASSERT here returns only from this helper; the calling answer goes on, and the
  // failure is still recorded.
  GtkTreeView* tree = views_list(window);
  ASSERT_NE(tree, nullptr);
  // The index is zero-based and -1 ends the list of indices; the path is freed after the selection
  // call.
  GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), path);
  gtk_tree_path_free(path);
}

// Like views_list: null unless exactly one picker is in the window.
ImageGuiImagePicker* picker_of(GtkWidget* window) {
  std::vector<ImageGuiImagePicker*> pickers =
      vel_test::widgets_of_type<ImageGuiImagePicker>(window, TYPE_IMAGE_GUI_IMAGE_PICKER);
  return pickers.size() == 1 ? pickers[0] : nullptr;
}

std::vector<VelImage*> picker_images(GtkWidget* window) {
  ImageGuiImagePicker* picker = picker_of(window);
  // An empty vector when the picker is missing, so comparisons in the answers fail rather than
  // dereference null.
  return picker != nullptr ? image_gui_image_picker_get_images(picker) : std::vector<VelImage*>{};
}

// Clicks the picker's cell and waits for its image to be selected.
void pick_image(GtkWidget* window, int column) {
  ImageGuiImagePicker* picker = picker_of(window);
  ASSERT_NE(picker, nullptr);
  // Row 0 is the picker's only row; the column is the image's position in the picker's list.
  vel_test::click_picker_cell(picker, column, 0);
  // The selection changes through the event loop, so the loop is iterated until the selected image
  // is the one at that column; the list is queried again on each pass.
  ASSERT_TRUE(vel_gui_test_iterate_until([&] {
    VelImage* selected = image_gui_image_picker_get_selected_image(picker);
    return selected != nullptr && selected == picker_images(window)[column];
  }));
}

// Returns the text of the window's first text view, or an empty string when there is none.
std::string details_of(GtkWidget* window) {
  std::vector<GtkTextView*> views =
      vel_test::widgets_of_type<GtkTextView>(window, GTK_TYPE_TEXT_VIEW);
  if (views.empty()) return {};
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(views[0]);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // FALSE leaves out hidden characters; the returned copy belongs to the caller, hence the g_free
  // after copying it into the string.
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = text;
  g_free(text);
  return out;
}

// Name first, comment second.
void type_into_editor(GtkWidget* window, size_t editor, const char* text) {
  std::vector<VelLangstrEditor*> editors =
      vel_test::widgets_of_type<VelLangstrEditor>(window, VEL_TYPE_LANGSTR_EDITOR);
  // Fails the helper, without typing, when fewer editors than the index asks for are present.
  ASSERT_GT(editors.size(), editor);
  // Only row 0 of the editor's text rows is set, which is the row the English checks read.
  gtk_entry_set_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(editors[editor], 0)), text);
}

// The English names of the report's view appearances, in the report's order, which is the order
// the Manage views list edits.
std::vector<std::string> appearance_names(const VelReport& report) {
  std::vector<std::string> names;
  for (const VelViewAppearance* a : report.view_appearances) names.push_back(english(a->name));
  return names;
}

// A 300 x 200 photo framed by sides of 10 as "Front", with mark 1 drawn on
// it in the locked report R0 and again in the ongoing R1, which the main
// window shows.
class EditorEndToEndViews : public vel_test::EditorWindowTest {
 protected:
  void SetUp() override {
    // The resources and drawing assets are loaded before the base fixture's SetUp; on failure the
    // message from vel_error_get is printed with the assertion.
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWindowTest::SetUp();
    context_.object_file = vel_object_file_new();
    // A raw pointer for the test's checks; the file itself is owned by context_.object_file.
    file_ = context_.object_file.get();
    file_->object_id = "VIEWS-1";
    type_ = file_->report_types.append(vel_report_type_new(en("Survey")));
    photo_ = file_->images.append(vel_test::make_photo(300, 200, 0x5070A0));
    // Front shows the 300 x 200 photo with sides of 10; later checks expect 40 for Side and 0 for
    // Back, so framing is kept per view.
    front_ = objfile_fixtures::add_view(*type_, photo_, 10, 0, 0);
    mark_ = objfile_fixtures::add_mark(*front_, 1, true, 30, 30);
    // The 2023 report "R0" is created first and the 2024 report "R1" second, so reports_[0] is the
    // earlier, locked one and reports_[1] the ongoing one.
    for (int year : {2023, 2024}) {
      VelReport* report =
          objfile_fixtures::add_report(*type_, year, 5, 1, en(year == 2023 ? "R0" : "R1"), "");
      VelViewAppearance* shown =
          objfile_fixtures::add_view_appearance(*report, front_, en("Front"));
      VelMarkAppearance* a = objfile_fixtures::add_mark_appearance(*shown, mark_, 0xFF0000);
      // The rectangle runs from (60, 60) to (140, 120) on the 300 x 200 photo, in red (0xFF0000).
      objfile_fixtures::add_figure(*a, VEL_FIGURE_KIND_RECTANGLE, 0, false, false, 0, 0,
                                   {{60, 60}, {140, 120}});
      reports_.push_back(report);
    }
    type_->ongoing = true;
    // Mark 1 already exists, so the next number handed out is 2.
    file_->next_item_number = 2;
    // The photos to add: a 640 x 480 JPEG and a 400 x 300 PNG.
    std::vector<uint32_t> pixels(640 * 480, 0x6080A0);
    for (int y = 100; y < 380; ++y) {
      for (int x = 200; x < 440; ++x) pixels[y * 640 + x] = 0xC09040;
    }
    ASSERT_TRUE(vel_jpeg_compress_to_file_path(jpeg_.c_str(), pixels.data(), 640, 480, 90));
    VelGObjectPtr<GdkPixbuf> pixbuf =
        VelGObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 300));
    // gdk_pixbuf_fill takes an RGBA value; with no alpha channel the trailing FF is ignored.
    gdk_pixbuf_fill(pixbuf.get(), 0x806040FF);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), png_.c_str(), "png", nullptr, nullptr));
    // The main window is shown at 1000 x 800 before any test answer runs.
    show_main(1000, 800);
  }

  GtkNotebook* notebook() { return GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_)); }

  VelObjectFile* file_ = nullptr;
  VelReportType* type_ = nullptr;
  VelImage* photo_ = nullptr;
  VelView* front_ = nullptr;
  VelMark* mark_ = nullptr;
  std::vector<VelReport*> reports_;
  // folder_ belongs to the base fixture, so it is constructed before these initialisers use it.
  const std::string jpeg_ = folder_.file("side.jpg");
  const std::string png_ = folder_.file("back.png");
};

TEST_F(EditorEndToEndViews, TwoPhotosBecomeViewsThatAreReorderedAndTheShownViewIsErased) {
  // Counted so the end of the test can check that both photos came from a single dialog.
  int dialogs = 0;
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
    ++dialogs;
    EXPECT_EQ(request.kind, VelFileDialogKind::open_multiple);
    // Every file dialog in this test is answered with both files chosen together.
    return VelFileDialogAnswer{true, {jpeg_, png_}};
  });
  // The report strings are taken before the run, while both reports still show Front; they are
  // matched later against the image details.
  const std::string r0_text = vel_util_get_report_string(workspace_->settings.get(), *reports_[0]);
  const std::string r1_text = vel_util_get_report_string(workspace_->settings.get(), *reports_[1]);

  // The watchdog guards against a window that never appears, which would otherwise leave
  // run_main_window_gui waiting.
  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  // The driver answers windows in the order they are queued here; each answer waits for its own
  // window.
  VelGuiTestDriver driver(stack_.get());
  // The shown page is the view about to be erased.
  driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([&](GtkWidget* w) {
    EXPECT_EQ(page_labels(notebook()), (std::vector<std::string>{"Text sheet", "Front"}));
    // Page 1 is Front; the flush lets the canvas take up the page's view before the next check
    // reads it.
    gtk_notebook_set_current_page(notebook(), 1);
    vel_gui_test_flush();
    ASSERT_EQ(view_canvas_get_view_appearance(main_window_get_view_canvas(context_)),
              reports_[1]->view_appearances.first());
    GtkWidget* button = vel_test::find_button_by_tooltip(w, "Report contents menu");
    ASSERT_NE(button, nullptr);
    // The menu is opened once this handler has returned, so the Manage views window it opens gets
    // its own answer.
    vel_gui_test_later([button] {
      VelGuiTestMenu menu;
      menu.choose_label = "Manage views";
      vel_gui_test_click_and_act_on_menu(button, menu);
      EXPECT_TRUE(menu.was_up);
    });
  }));
  // Before anything is added, the list and the picker hold only Front and its photo.
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .inspecting([&](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(w, "Views in the ongoing report"));
                      EXPECT_EQ(vel_gui_test_list_rows(w), (std::vector<std::string>{"Front"}));
                      EXPECT_EQ(picker_images(w), (std::vector<VelImage*>{photo_}));
                    })
                    .click("Add image(s)"));
  // One Image import window per chosen file: the JPEG first, then the PNG.
  driver.answer(VelGuiTestAnswer::window("Image import").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Image import").click("OK"));
  // "Side" from the JPEG, framed; "Back" from the PNG, with a comment and no
  // legend on its printout.
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .once([](GtkWidget* w) { return picker_images(w).size() == 3; })
                    .inspecting([](GtkWidget* w) {
                      // The last one added is selected.
                      EXPECT_EQ(image_gui_image_picker_get_selected_image(picker_of(w)),
                                picker_images(w)[2]);
                      // Column 0 is the fixture's photo, column 1 the JPEG and column 2 the PNG,
                      // in the order they were added.
                      pick_image(w, 1);
                      vel_gui_test_screenshot(w, "-added");
                    })
                    .click("Create view from selected image"));
  driver.answer(VelGuiTestAnswer::window("Configure view")
                    .inspecting([](GtkWidget* w) { type_into_editor(w, 0, "Side"); })
                    .click("Edit framing"));
  driver.answer(VelGuiTestAnswer::window("View framing")
                    .inspecting([](GtkWidget* w) {
                      // Three scales are expected; only the first is set to 40, which the end of
                      // the test reads back as Side's sides_size.
                      std::vector<GtkRange*> scales = vel_test::framing_scales(w);
                      ASSERT_EQ(scales.size(), 3u);
                      gtk_range_set_value(scales[0], 40);
                      // The flush lets the scale's value-change handlers run before OK is clicked.
                      vel_gui_test_flush();
                    })
                    .click("OK"));
  driver.answer(
      VelGuiTestAnswer::window("Configure view")
          .once([](GtkWidget* w) { return vel_gui_test_find_button(w, "Edit framing") != nullptr; })
          .inspecting([](GtkWidget* w) { vel_gui_test_screenshot(w, "-side"); })
          .click("OK"));
  // Two rows, Front and Side, mean Side's Configure view window has closed.
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .once([](GtkWidget* w) { return vel_gui_test_list_rows(w).size() == 2; })
                    .inspecting([](GtkWidget* w) { pick_image(w, 2); })
                    .click("Create view from selected image"));
  driver.answer(VelGuiTestAnswer::window("Configure view")
                    .inspecting([](GtkWidget* w) {
                      type_into_editor(w, 0, "Back");
                      type_into_editor(w, 1, "Seen from the wall");
                      GtkWidget* legend =
                          vel_gui_test_find_button(w, "Include legend (remark descriptions)");
                      ASSERT_NE(legend, nullptr);
                      // Unticking the legend is what makes hide_legend true on Back at the end.
                      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(legend), FALSE);
                    })
                    .click("OK"));
  // Back moved to the top; Front, with its mark, erased after No, then Yes.
  driver.answer(
      VelGuiTestAnswer::window("Manage views")
          .once([](GtkWidget* w) { return vel_gui_test_list_rows(w).size() == 3; })
          .inspecting([](GtkWidget* w) {
            EXPECT_EQ(vel_gui_test_list_rows(w),
                      (std::vector<std::string>{"Front", "Side", "Back"}));
            // Row 2 is Back; two clicks of Move up take it from index 2 to index 0, after which
            // Move up must be insensitive.
            select_view_row(w, 2);
            GtkWidget* up = vel_gui_test_find_button(w, "Move up");
            ASSERT_NE(up, nullptr);
            for (int i = 0; i < 2; ++i) vel_gui_test_click(up);
            ASSERT_TRUE(vel_gui_test_iterate_until([&] {
              return vel_gui_test_list_rows(w) == std::vector<std::string>{"Back", "Front", "Side"};
            }));
            EXPECT_FALSE(gtk_widget_is_sensitive(up));
            // Row 1 is now Front, the view that carries a mark and is shown on the main window's
            // page.
            select_view_row(w, 1);
          })
          .click("Erase"));
  // No must leave the list unchanged, as the next answer checks.
  driver.answer(
      VelGuiTestAnswer::window("Question")
          .inspecting([](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, kMarksQuestion)); })
          .click("No"));
  // Erase is clicked again without a new selection, so Front must still be selected after the No.
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_EQ(vel_gui_test_list_rows(w),
                                (std::vector<std::string>{"Back", "Front", "Side"}));
                    })
                    .click("Erase"));
  driver.answer(VelGuiTestAnswer::window("Question").click("Yes"));
  driver.answer(
      VelGuiTestAnswer::window("Manage views")
          .once([](GtkWidget* w) { return vel_gui_test_list_rows(w).size() == 2; })
          .inspecting([&](GtkWidget* w) {
            EXPECT_EQ(vel_gui_test_list_rows(w), (std::vector<std::string>{"Back", "Side"}));
            // The erased view's photo is used by the earlier report alone now.
            pick_image(w, 0);
            const std::string details = details_of(w);
            // The leading blank line and the report type's name "Survey" tie the match to a report
            // entry rather than to any other text.
            EXPECT_NE(details.find("\n\nSurvey:\n" + r0_text), std::string::npos) << details;
            EXPECT_EQ(details.find(r1_text), std::string::npos) << details;
            vel_gui_test_flush();
            vel_gui_test_screenshot(w, "-reordered");
          })
          .click("OK"));
  // The pages rebuilt: the erased view's page gone and the text sheet shown;
  // "Show erased views" brings it back struck through.
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([&](GtkWidget*) { return gtk_notebook_get_n_pages(notebook()) == 3; })
          .inspecting([&](GtkWidget* w) {
            EXPECT_EQ(page_labels(notebook()),
                      (std::vector<std::string>{"Text sheet", "Back", "Side"}));
            // Front was the shown page, so the text sheet, page 0, is shown and the canvas has no
            // view appearance.
            EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 0);
            ViewCanvas* canvas = main_window_get_view_canvas(context_);
            EXPECT_EQ(view_canvas_get_view_appearance(canvas), nullptr);
            GtkWidget* button = vel_test::find_button_by_tooltip(w, "Report contents menu");
            ASSERT_NE(button, nullptr);
            VelGuiTestMenu menu;
            menu.choose_label = "Show erased views";
            vel_gui_test_click_and_act_on_menu(button, menu);
            EXPECT_EQ(page_labels(notebook()),
                      (std::vector<std::string>{"Text sheet", "Back", "Side", "<s>Front</s>"}));
            // Page 2 is Side, which confirms that the rebuilt pages map to the right appearances.
            gtk_notebook_set_current_page(notebook(), 2);
            vel_gui_test_flush();
            const VelViewAppearance* side = view_canvas_get_view_appearance(canvas);
            ASSERT_NE(side, nullptr);
            EXPECT_EQ(english(side->name), "Side");
            vel_gui_test_screenshot(w, "-side-page");
          })
          .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(VelGuiTestAnswer::window("Save before closing?").click("Close without saving"));
  run_main_window_gui(context_, main_);
  // done() is true only when every queued answer has been used.
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(dialogs, 1);

  // The photos in the order added, each a JPEG of its source's size.
  ASSERT_EQ(file_->images.count(), 3);
  // The fixture's photo stays first, and the added images follow it in the order they were added.
  EXPECT_EQ(file_->images.first(), photo_);
  VelImage* side_photo = file_->images.at(1);
  VelImage* back_photo = file_->images.at(2);
  EXPECT_EQ(side_photo->width, 640);
  EXPECT_EQ(side_photo->height, 480);
  EXPECT_EQ(back_photo->width, 400);
  EXPECT_EQ(back_photo->height, 300);
  // The ongoing report in the list's order, with what the windows set.
  const VelReport& ongoing = *reports_[1];
  ASSERT_EQ(appearance_names(ongoing), (std::vector<std::string>{"Back", "Side"}));
  const VelViewAppearance* back = ongoing.view_appearances.first();
  const VelViewAppearance* side = ongoing.view_appearances.last();
  EXPECT_EQ(back->view->image, back_photo);
  EXPECT_EQ(english(back->comment), "Seen from the wall");
  // Back's legend was unticked while its name was left alone, so hide_legend is set and hide_name
  // is not.
  EXPECT_TRUE(back->hide_legend);
  EXPECT_FALSE(back->hide_name);
  // Back was never framed, so its sides stay at 0.
  EXPECT_EQ(back->view->sides_size, 0);
  EXPECT_EQ(side->view->image, side_photo);
  EXPECT_EQ(side->view->sides_size, 40);
  EXPECT_FALSE(side->hide_legend);
  // Front left the ongoing report only: the earlier one keeps it with its
  // mark, and the report type the view, its photo still in the file.
  EXPECT_EQ(vel_report_get_view_appearance_for_view(ongoing, front_), nullptr);
  ASSERT_EQ(appearance_names(*reports_[0]), (std::vector<std::string>{"Front"}));
  EXPECT_EQ(reports_[0]->view_appearances.first()->view, front_);
  EXPECT_EQ(reports_[0]->view_appearances.first()->mark_appearances.count(), 1);
  std::vector<VelView*> views;
  for (VelView* view : type_->views) views.push_back(view);
  // The new views join the type in the list's order.
  EXPECT_EQ(views, (std::vector<VelView*>{front_, back->view, side->view}));
  EXPECT_EQ(front_->image, photo_);
  ASSERT_EQ(front_->marks.count(), 1);
  EXPECT_EQ(front_->marks.first(), mark_);
  // The view changes mark the file as modified even though nothing was saved.
  EXPECT_TRUE(context_.modified);
  // Nothing points at what was freed: the file writes and reads back.
  const std::string path = folder_.file("VIEWS-1.velmoranth");
  // Writing and then reading back the whole file fails if any list still refers to the erased
  // appearance.
  ASSERT_TRUE(vel_object_file_io_write(*file_, path)) << vel_error_get();
  std::unique_ptr<VelObjectFile> read = vel_object_file_io_read(path);
  ASSERT_TRUE(read) << vel_error_get();
  EXPECT_EQ(read->images.count(), 3);
  const VelReportType& read_type = *read->report_types.first();
  EXPECT_EQ(read_type.views.count(), 3);
  // After reading back, the first report keeps Front and the last, ongoing one holds Back then
  // Side.
  EXPECT_EQ(appearance_names(*read_type.reports.first()), (std::vector<std::string>{"Front"}));
  EXPECT_EQ(appearance_names(*read_type.reports.last()),
            (std::vector<std::string>{"Back", "Side"}));
}

// The shown view moved down and renamed keeps its page under its new name; a
// photo added and erased again never reaches the file; and "Manage images"
// on the object file menu refuses to erase a photo a view shows.
TEST_F(EditorEndToEndViews, TheShownViewMovedAndRenamedKeepsItsPage) {
  // Every file dialog is answered with both files, whatever kind of dialog it is.
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest&) {
    return VelFileDialogAnswer{true, {jpeg_, png_}};
  });
  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([&](GtkWidget* w) {
    // Front, on page 1, is made the shown page before its view is moved and renamed.
    gtk_notebook_set_current_page(notebook(), 1);
    vel_gui_test_flush();
    GtkWidget* button = vel_test::find_button_by_tooltip(w, "Report contents menu");
    ASSERT_NE(button, nullptr);
    vel_gui_test_later([button] {
      VelGuiTestMenu menu;
      menu.choose_label = "Manage views";
      vel_gui_test_click_and_act_on_menu(button, menu);
    });
  }));
  driver.answer(VelGuiTestAnswer::window("Manage views").click("Add image(s)"));
  driver.answer(VelGuiTestAnswer::window("Image import").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Image import").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .once([](GtkWidget* w) { return picker_images(w).size() == 3; })
                    .inspecting([](GtkWidget* w) { pick_image(w, 1); })
                    .click("Create view from selected image"));
  driver.answer(VelGuiTestAnswer::window("Configure view")
                    .inspecting([](GtkWidget* w) { type_into_editor(w, 0, "Side"); })
                    .click("OK"));
  driver.answer(
      VelGuiTestAnswer::window("Manage views")
          .once([](GtkWidget* w) { return vel_gui_test_list_rows(w).size() == 2; })
          .inspecting([](GtkWidget* w) {
            // Column 2 is the PNG, which no view uses. The click is handled at once, so the
            // picker's count is checked without waiting.
            pick_image(w, 2);
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Erase image")));
            EXPECT_EQ(picker_images(w).size(), 2u);
            // Row 1 is Side; one click of Move up gives Side, Front, and row 1 is then Front,
            // which is configured next.
            select_view_row(w, 1);
            vel_gui_test_click(vel_gui_test_find_button(w, "Move up"));
            ASSERT_TRUE(vel_gui_test_iterate_until([&] {
              return vel_gui_test_list_rows(w) == std::vector<std::string>{"Side", "Front"};
            }));
            select_view_row(w, 1);
          })
          .click("Configure"));
  driver.answer(VelGuiTestAnswer::window("Configure view")
                    .inspecting([](GtkWidget* w) {
                      // Its mark fixes the framing.
                      EXPECT_EQ(vel_gui_test_find_button(w, "Edit framing"), nullptr);
                      // Only the name of the ongoing report's appearance changes; the earlier
                      // report still says "Front" at the end.
                      type_into_editor(w, 0, "Face");
                    })
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .once([](GtkWidget* w) {
                      return vel_gui_test_list_rows(w) == std::vector<std::string>{"Side", "Face"};
                    })
                    .click("OK"));
  // After OK the page stays with the appearance: it is now page 2, labelled Face, and still shown.
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([&](GtkWidget*) { return gtk_notebook_get_n_pages(notebook()) == 3; })
          .inspecting([&](GtkWidget* w) {
            EXPECT_EQ(page_labels(notebook()),
                      (std::vector<std::string>{"Text sheet", "Side", "Face"}));
            EXPECT_EQ(gtk_notebook_get_current_page(notebook()), 2);
            EXPECT_EQ(view_canvas_get_view_appearance(main_window_get_view_canvas(context_)),
                      reports_[1]->view_appearances.last());
            vel_gui_test_screenshot(w, "-face");
            vel_gui_test_later([w] { vel_test::choose_from_object_file_menu(w, "Manage images"); });
          }));
  // Two images are left because the PNG was erased; column 0 is Front's photo, which Face still
  // shows.
  driver.answer(VelGuiTestAnswer::window("Manage images")
                    .inspecting([&](GtkWidget* w) {
                      EXPECT_EQ(picker_images(w).size(), 2u);
                      pick_image(w, 0);
                    })
                    .click("Erase image"));
  // The photo stays because a view uses it, so after Close the pages are as before.
  driver.answer(VelGuiTestAnswer::window("Error")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(
                          vel_gui_test_shows(w, "This image is in use and cannot be erased."));
                    })
                    .click("Close"));
  driver.answer(VelGuiTestAnswer::window("Manage images").click("OK"));
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .inspecting([&](GtkWidget*) {
                      EXPECT_EQ(page_labels(notebook()),
                                (std::vector<std::string>{"Text sheet", "Side", "Face"}));
                    })
                    .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(VelGuiTestAnswer::window("Save before closing?").click("Close without saving"));
  run_main_window_gui(context_, main_);
  EXPECT_TRUE(driver.done());
  // Two images, the last being the 640 x 480 JPEG, so the erased PNG was never added to the file.
  ASSERT_EQ(file_->images.count(), 2);
  EXPECT_EQ(file_->images.first(), photo_);
  EXPECT_EQ(file_->images.last()->width, 640);
  EXPECT_EQ(appearance_names(*reports_[1]), (std::vector<std::string>{"Side", "Face"}));
  // Face is still the Front view, now last in the list.
  EXPECT_EQ(reports_[1]->view_appearances.last()->view, front_);
  EXPECT_EQ(appearance_names(*reports_[0]), (std::vector<std::string>{"Front"}));
}

}  // namespace
