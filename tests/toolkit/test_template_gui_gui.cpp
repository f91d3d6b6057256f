/*
 * Builds templates from nested specs, writes them to a temporary templates folder, and drives the
 * template chooser windows through queued answers. Each run starts at the template list. It then
 * follows the mode's chain of levels, passing over a level that holds a single item unless that
 * level gives the result, and copies the final choice into the target the mode selects. The tests
 * cover which levels ask, the return to the template list after a Cancel, the message for an empty
 * level, an unreadable template file, and templates used as targets.
 */
#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/template_gui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/langstr.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "toolkit/gui.h"

namespace {

using vel_test::en;

// Report types of segments of blocks of rows, given by their headers.
struct BlockSpec {
  // An empty header in a spec makes the block or segment untitled, with no header at all.
  std::string header;
  std::vector<std::string> rows;
};
struct SegmentSpec {
  std::string header;
  std::vector<BlockSpec> blocks;
};
struct TypeSpec {
  std::string name;
  std::vector<SegmentSpec> segments;
};

// Each row gets exactly one text field, which is why a copied row later shows one field.
std::unique_ptr<VelTextSheetBlock> make_block(const BlockSpec& spec) {
  VelLangstr header = en(spec.header);
  auto block = vel_text_sheet_block_new(spec.header.empty() ? nullptr : &header);
  for (const std::string& row : spec.rows) {
    VelLangstr row_header = en(row);
    VelTextSheetRow* r = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&row_header));
    vel_text_sheet_row_add_field(*r, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
  }
  return block;
}

std::unique_ptr<VelTemplate> make_template(const std::string& name,
                                           const std::vector<BlockSpec>& basic_data,
                                           const std::vector<TypeSpec>& types) {
  auto templ = vel_template_new();
  templ->name = en(name);
  for (const BlockSpec& block : basic_data) {
    vel_text_sheet_segment_add_block(*templ->basic_data, make_block(block));
  }
  for (const TypeSpec& type : types) {
    VelTemplateReportType* t =
        vel_template_add_report_type(*templ, vel_template_report_type_new(en(type.name)));
    for (const SegmentSpec& segment : type.segments) {
      VelLangstr header = en(segment.header);
      VelTextSheetSegment* s = vel_template_report_type_add_segment(
          *t, vel_text_sheet_segment_new(segment.header.empty() ? nullptr : &header));
      for (const BlockSpec& block : segment.blocks) {
        vel_text_sheet_segment_add_block(*s, make_block(block));
      }
    }
  }
  return templ;
}

// Gives an empty string when the text has no English form.
std::string header_of(const VelLangstr& text) {
  const char* value = vel_langstr_get_string(text, "en", false);
  return value != nullptr ? value : "";
}

GtkWidget* tree_of(GtkWidget* window) {
  return GTK_WIDGET(vel_gui_test_find_tree_view(window));
}

// Returns -1 when nothing is selected, otherwise the index of the selected top-level row.
int selected_of(GtkWidget* window) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_of(window)));
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return -1;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return row;
}

// Also returns false when no button has that label.
bool ok_sensitive(GtkWidget* window, const char* label = "OK") {
  GtkWidget* ok = vel_gui_test_find_button(window, label);
  return ok != nullptr && gtk_widget_is_sensitive(ok);
}

// Checks the list, then selects a row as the user's click would.
VelGuiTestAnswer pick(const std::string& title, int row,
                      std::vector<std::string> expected_rows = {}) {
  return VelGuiTestAnswer::window(title)
      .inspecting([row, expected_rows](GtkWidget* window) {
        if (!expected_rows.empty()) {
          EXPECT_EQ(vel_gui_test_list_rows(window), expected_rows);
        }
        EXPECT_EQ(selected_of(window), -1) << "nothing is selected at first";
        EXPECT_FALSE(ok_sensitive(window));
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_of(window))),
                                       path);
        gtk_tree_path_free(path);
        EXPECT_TRUE(ok_sensitive(window));
      })
      .click("OK");
}

class TemplateGui : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    vel_test::TempFolderTest::SetUp();
    // Templates and codesets are both read from the temporary folder.
    workspace_.templates_folder_path = dir_;
    workspace_.codesets_folder_path = dir_;
    workspace_.settings = vel_settings_new(dir_);
    stack_ = vel_window_stack_new();
  }
  void write_template(const VelTemplate& templ, const std::string& file) {
    ASSERT_TRUE(vel_template_io_write_to_file(templ, path(file))) << vel_error_get();
  }

  VelWorkspace workspace_;
  VelWindowStackPtr stack_;
};

// The paintings template: two basic-data blocks, and one report type with
// one segment of one block of two rows.
std::unique_ptr<VelTemplate> paintings() {
  return make_template("Paintings", {{"Identity", {"Title", "Artist"}}, {"", {"Notes"}}},
                       {{"Condition", {{"Support", {{"Canvas", {"Tears", "Distortions"}}}}}}});
}

// The single template is still listed and asked for.
TEST_F(TemplateGui, SingleItemsOnTheWayArePassedOverAndTheLastLevelAlwaysAsks) {
  write_template(*paintings(), "paintings.template");
  auto file = vel_object_file_new();
  auto target = vel_text_sheet_block_new(nullptr);

  // Row of a report type: one type, one segment, one block: straight to rows.
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(pick("Choose template", 0, {"Paintings"}));
    driver.answer(pick("Choose row", 1, {"Tears", "Distortions"}));
    // The mode decides which of the three trailing targets receives the choice. In row mode, the
    // chosen row goes into the block given last.
    EXPECT_EQ(vel_template_gui_apply_template_to_object_file(stack_.get(), workspace_,
                                                             VEL_TEMPLATE_GUI_MODE_ROW, *file,
                                                             nullptr, nullptr, target.get()),
              1);
  }
  ASSERT_EQ(target->rows.count(), 1);
  EXPECT_EQ(header_of(target->rows.first()->header), "Distortions");
  EXPECT_EQ(target->rows.first()->fields.count(), 1);

  // A whole report type: the single type is still asked for.
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(pick("Choose template", 0));
    // In report type mode the report type level gives the result, so it asks even with only one
    // type.
    driver.answer(pick("Choose report type", 0, {"Condition"}));
    EXPECT_EQ(vel_template_gui_apply_template_to_object_file(stack_.get(), workspace_,
                                                             VEL_TEMPLATE_GUI_MODE_REPORT_TYPE,
                                                             *file, nullptr, nullptr, nullptr),
              1);
  }
  ASSERT_EQ(file->report_types.count(), 1);
  EXPECT_EQ(header_of(file->report_types.first()->name), "Condition");

  // A basic-data block is the result itself: asked for, the untitled one named so.
  auto segment = vel_text_sheet_segment_new(nullptr);
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(pick("Choose template", 0));
    // The untitled block is listed as "Untitled block". Choosing it copies the block with its
    // single "Notes" row.
    driver.answer(pick("Choose block", 1, {"Identity", "Untitled block"}));
    EXPECT_EQ(vel_template_gui_apply_template_to_object_file(
                  stack_.get(), workspace_, VEL_TEMPLATE_GUI_MODE_BASIC_DATA_BLOCK, *file, nullptr,
                  segment.get(), nullptr),
              1);
  }
  ASSERT_EQ(segment->blocks.count(), 1);
  EXPECT_EQ(segment->blocks.first()->rows.count(), 1);
}

// Closing a later chooser with Cancel returns to the template list with its selection and OK
// sensitivity intact. A Cancel there ends with 0 and leaves the file unchanged.
TEST_F(TemplateGui, CancelledChooserReturnsToTheTemplateListWithTheSelectionKept) {
  write_template(*make_template("Loans", {}, {{"Loan", {}}}), "a.template");
  write_template(*paintings(), "b.template");
  auto file = vel_object_file_new();
  VelGuiTestDriver driver(stack_.get());
  int chosen = -1;
  driver.answer(VelGuiTestAnswer::window("Choose template")
                    .inspecting([&](GtkWidget* window) {
                      vel_gui_test_expect_ok_cancel_row(window);
                      std::vector<std::string> rows = vel_gui_test_list_rows(window);
                      ASSERT_EQ(rows.size(), 2u);
                      // The order of the two files in the list is not assumed, so the Paintings
                      // row is found by its name.
                      chosen = rows[0] == "Paintings" ? 0 : 1;
                      GtkTreePath* path = gtk_tree_path_new_from_indices(chosen, -1);
                      gtk_tree_selection_select_path(
                          gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_of(window))), path);
                      gtk_tree_path_free(path);
                    })
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Choose report type").click("Cancel"));
  driver.answer(VelGuiTestAnswer::window("Choose template")
                    .inspecting([&](GtkWidget* window) {
                      EXPECT_EQ(selected_of(window), chosen);
                      EXPECT_TRUE(ok_sensitive(window));
                    })
                    .click("Cancel"));
  EXPECT_EQ(vel_template_gui_apply_template_to_object_file(stack_.get(), workspace_,
                                                           VEL_TEMPLATE_GUI_MODE_REPORT_TYPE, *file,
                                                           nullptr, nullptr, nullptr),
            0);
  EXPECT_TRUE(file->report_types.empty());
}

// The only report type is passed over on the way to segments that do not exist, so a message is
// shown and the template list comes back. A templates folder that does not exist gives an empty
// list with OK insensitive.
TEST_F(TemplateGui, EmptyLevelsAndEmptyWorkspacesOfferNothing) {
  write_template(*make_template("Bare", {}, {{"Loans", {}}}), "bare.template");
  auto file = vel_object_file_new();
  auto sheet = vel_text_sheet_new();
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(pick("Choose template", 0));
    // The one report type is passed over on the way to its segments, which are none.
    driver.answer(VelGuiTestAnswer::window("Message")
                      .inspecting([](GtkWidget* window) {
                        std::vector<std::string> texts = vel_gui_test_label_texts(window);
                        EXPECT_NE(std::find(texts.begin(), texts.end(), "No available content."),
                                  texts.end());
                      })
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window("Choose template").click("Cancel"));
    EXPECT_EQ(vel_template_gui_apply_template_to_object_file(stack_.get(), workspace_,
                                                             VEL_TEMPLATE_GUI_MODE_SEGMENT, *file,
                                                             sheet.get(), nullptr, nullptr),
              0);
  }
  EXPECT_TRUE(sheet->segments.empty());

  workspace_.templates_folder_path = path("none");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Choose template")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_TRUE(vel_gui_test_list_rows(window).empty());
                      EXPECT_FALSE(ok_sensitive(window));
                    })
                    .click("Cancel"));
  EXPECT_EQ(vel_template_gui_apply_template_to_object_file(stack_.get(), workspace_,
                                                           VEL_TEMPLATE_GUI_MODE_WHOLE_TEMPLATE,
                                                           *file, nullptr, nullptr, nullptr),
            0);
}

// The template file is spoiled after it has been listed but before it is used, so loading it fails
// with an error. The file is rewritten while the error is showing, and the second click applies
// the whole template.
TEST_F(TemplateGui, WholeTemplateWithTheCallersTextsAndAFileThatBrokeAfterListing) {
  write_template(*paintings(), "paintings.template");
  auto file = vel_object_file_new();
  const std::string broken = path("paintings.template");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Choose template")
                    .inspecting([&](GtkWidget* window) {
                      std::vector<std::string> texts = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(texts.begin(), texts.end(),
                                          "You can select an object file template if you want:"),
                                texts.end());
                      EXPECT_NE(vel_gui_test_find_button(window, "No thanks"), nullptr);
                      std::ofstream(broken) << "<template>";
                      GtkTreePath* first = gtk_tree_path_new_first();
                      gtk_tree_selection_select_path(
                          gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_of(window))), first);
                      gtk_tree_path_free(first);
                    })
                    .click("Use template"));
  driver.answer(VelGuiTestAnswer::window("Error")
                    .inspecting([&](GtkWidget* window) {
                      std::vector<std::string> texts = vel_gui_test_label_texts(window);
                      ASSERT_FALSE(texts.empty());
                      bool found = false;
                      for (const std::string& text : texts) {
                        // A search for the prefix at position 0 checks that the message begins
                        // with the path.
                        found |= text.rfind("Error when loading template file:\n" + broken, 0) == 0;
                      }
                      EXPECT_TRUE(found) << "the path comes first";
                      write_template(*paintings(), "paintings.template");
                    })
                    .click("Close"));
  // The window stayed open with the template selected; the mended file now applies.
  driver.answer(VelGuiTestAnswer::window("Choose template").click("Use template"));
  EXPECT_EQ(vel_template_gui_apply_template_to_object_file_with_custom_gui_text(
                stack_.get(), workspace_,
                "You can select an object file template if you want:", "Use template", "No thanks",
                VEL_TEMPLATE_GUI_MODE_WHOLE_TEMPLATE, *file, nullptr, nullptr, nullptr),
            1);
  // The whole template brings both basic-data blocks and its one report type.
  EXPECT_EQ(file->basic_data->blocks.count(), 2);
  EXPECT_EQ(file->report_types.count(), 1);
}

// Report type segments mode appends every segment of the chosen type, Front then Back, to the
// given report type. Report type mode appends the chosen type to the template as a whole.
TEST_F(TemplateGui, TemplateTargetsTakeSegmentsAndReportTypes) {
  write_template(
      *make_template("Textiles", {}, {{"Survey", {{"Front", {}}, {"Back", {}}}}, {"Loan", {}}}),
      "textiles.template");
  auto target = make_template("Mine", {}, {{"Own", {}}});
  VelTemplateReportType* own = target->report_types.first();
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(pick("Choose template", 0));
    driver.answer(pick("Choose report type", 0, {"Survey", "Loan"}));
    EXPECT_EQ(vel_template_gui_apply_template_to_template(
                  stack_.get(), workspace_, VEL_TEMPLATE_GUI_MODE_REPORT_TYPE_SEGMENTS, *target,
                  own, nullptr, nullptr),
              1);
  }
  ASSERT_EQ(own->segments.count(), 2);
  EXPECT_EQ(header_of(own->segments.last()->header), "Back");
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(pick("Choose template", 0));
    driver.answer(pick("Choose report type", 1));
    EXPECT_EQ(vel_template_gui_apply_template_to_template(stack_.get(), workspace_,
                                                          VEL_TEMPLATE_GUI_MODE_REPORT_TYPE,
                                                          *target, nullptr, nullptr, nullptr),
              1);
  }
  ASSERT_EQ(target->report_types.count(), 2);
  EXPECT_EQ(header_of(target->report_types.last()->name), "Loan");
}

}  // namespace
