/*
 * Drives the text sheet menu and the "Set up fields" dialog through real GTK windows. The fixture
 * shows a main window pushed on a window stack. It also builds a sheet whose leading segment has
 * one block "Support", holding the row "Canvas" with a text field and a checkbox. Each test queues
 * answers on a VelGuiTestDriver before calling the code that opens windows; the driver inspects
 * and clicks the windows with those titles as they come up. The helpers below read the fields
 * list's tree view and type into the multilingual editor. Results are checked on return values, 1
 * for done and 0 for cancelled, and on the sheet afterwards.
 */
#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/text_sheet_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/langstr_widgets.h"

namespace {

// Title of the window that asks for a new row's header, answered in the add-row test.
constexpr const char* kHeaderWindow = "Enter multilingual text";

using vel_test::en;

using vel_test::en_of;

// Types and English texts of a row's fields: "0:contents", "1:label".
std::vector<std::string> fields_of(const VelTextSheetRow& row) {
  std::vector<std::string> fields;
  for (const VelTextSheetField* field : row.fields) {
    fields.push_back(std::to_string(field->type) + ":" + en_of(field->text));
  }
  return fields;
}

// Puts the text into the first row of the multilingual window.
void enter_text(GtkWidget* window, const char* text) {
  // Writes into row 0 of the first multilingual editor found. ASSERT_TRUE in a void helper returns
  // from the helper only, so the caller goes on. With no editor at all, ADD_FAILURE records the
  // failure without stopping the test.
  for (GtkWidget* widget : vel_gui_test_descendants(window)) {
    if (!VEL_IS_LANGSTR_EDITOR(widget)) continue;
    GtkWidget* field = vel_langstr_editor_get_row_text_widget(VEL_LANGSTR_EDITOR(widget), 0);
    ASSERT_TRUE(GTK_IS_ENTRY(field));
    gtk_entry_set_text(GTK_ENTRY(field), text);
    return;
  }
  ADD_FAILURE() << "no multilingual editor";
}

// Returns the first tree view in the window, or null if there is none. The callers below cast it
// unchecked, so the window must have one.
GtkWidget* tree_of(GtkWidget* window) {
  for (GtkWidget* widget : vel_gui_test_descendants(window)) {
    if (GTK_IS_TREE_VIEW(widget)) return widget;
  }
  return nullptr;
}

// Selects the list row at that index, counted from 0.
void select_list_row(GtkWidget* window, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_of(window))), path);
  gtk_tree_path_free(path);
}

// Gives each list row as "type|contents" from columns 0 and 1, for example "Checkbox|Old label".
// gtk_tree_model_get hands out copies of string columns, hence the g_free calls.
std::vector<std::string> listed(GtkWidget* window) {
  std::vector<std::string> rows;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree_of(window)));
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    char* type = nullptr;
    char* contents = nullptr;
    gtk_tree_model_get(model, &iter, 0, &type, 1, &contents, -1);
    rows.push_back(std::string(type) + "|" + contents);
    g_free(type);
    g_free(contents);
  }
  return rows;
}

class TextSheetMenu : public vel_test::TempFolderTest {
 protected:
  // The main window is shown and pushed before any test runs, so dialogs have a window to sit
  // over. The block goes into the sheet's leading segment, which matches basic_data being true in
  // context().
  void SetUp() override {
    vel_test::TempFolderTest::SetUp();
    workspace_.templates_folder_path = dir_;
    workspace_.settings = vel_settings_new(dir_);
    main_ = vel_gui_create_window("Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 300, 200);
    stack_ = vel_window_stack_new();
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    vel_gui_test_flush();

    VelLangstr header = en("Support");
    block_ = vel_text_sheet_segment_add_block(*sheet_->leading_segment,
                                              vel_text_sheet_block_new(&header));
    VelLangstr row_header = en("Canvas");
    row_ = vel_text_sheet_block_add_row(*block_, vel_text_sheet_row_new(&row_header));
    vel_text_sheet_row_add_field(*row_, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT))
        ->text = en("Loose tacking");
    vel_text_sheet_row_add_field(*row_,
                                 vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX))
        ->text = en("Old label");
  }
  void TearDown() override {
    // The stack is released before the main window it holds is destroyed.
    stack_.reset();
    gtk_widget_destroy(main_);
  }

  // A menu context aimed at the fixture's row in the basic-data leading segment.
  VelTextSheetMenuContext context() {
    VelTextSheetMenuContext c;
    c.window_stack = stack_.get();
    c.workspace = &workspace_;
    c.object_file = file_.get();
    c.text_sheet = sheet_.get();
    c.basic_data = true;
    c.segment = sheet_->leading_segment.get();
    c.block = block_;
    c.row = row_;
    return c;
  }

  VelWorkspace workspace_;
  std::unique_ptr<VelObjectFile> file_ = vel_object_file_new();
  std::unique_ptr<VelTextSheet> sheet_ = vel_text_sheet_new();
  VelTextSheetBlock* block_ = nullptr;
  VelTextSheetRow* row_ = nullptr;
  GtkWidget* main_ = nullptr;
  VelWindowStackPtr stack_;
};

// The chosen item is carried out once the menu has gone: its question opens
// over the window below, with no menu on the screen.
TEST_F(TextSheetMenu, ChosenItemRunsAfterTheMenuHasClosed) {
  VelLangstr second = en("Stretcher");
  // A second row after row_ is the one the menu is opened on, so the deletion can be told apart
  // from row_. The menu helper picks "Delete row" from the next menu that comes up and takes a
  // screenshot of it.
  VelTextSheetRow* other = vel_text_sheet_block_add_row(*block_, vel_text_sheet_row_new(&second));
  VelGuiTestMenu menu;
  menu.choose_label = "Delete row";
  menu.screenshot = "-menu";
  vel_gui_test_act_on_next_menu(menu, 100);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Question")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_EQ(vel_gui_test_find_open_menu(), nullptr);
                      std::vector<std::string> texts = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(texts.begin(), texts.end(),
                                          "Do you really want to delete this row?"),
                                texts.end());
                    })
                    .click("Yes"));
  EXPECT_EQ(
      vel_text_sheet_menu_run_for_object_file(stack_.get(), workspace_, *file_, sheet_.get(), true,
                                              sheet_->leading_segment.get(), block_, other),
      1);
  // was_up shows the menu was really on the screen before the item ran.
  EXPECT_TRUE(menu.was_up);
  EXPECT_EQ(block_->rows.count(), 1);
  EXPECT_EQ(block_->rows.first(), row_);
}

TEST_F(TextSheetMenu, DeletesAskFirstAndHeadersGoButTheirRecordsStay) {
  // Each driver lives in its own block, with one answer for the one call inside it. No leaves the
  // block in place and gives 0. Yes on the header deletion gives 1 and empties the header, but
  // keeps the same block object.
  VelTextSheetMenuContext c = context();
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Question").click("No"));
    EXPECT_EQ(vel_text_sheet_menu_carry_out(c, VEL_TEXT_SHEET_MENU_DELETE_BLOCK), 0);
  }
  EXPECT_EQ(sheet_->leading_segment->blocks.count(), 1);
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Question").click("Yes"));
    EXPECT_EQ(vel_text_sheet_menu_carry_out(c, VEL_TEXT_SHEET_MENU_DELETE_BLOCK_HEADER), 1);
  }
  EXPECT_EQ(sheet_->leading_segment->blocks.first(), block_);
  EXPECT_TRUE(block_->header.translations.empty());
  // With the header gone, the block menu starts with Set instead of Edit.
  EXPECT_EQ(vel_text_sheet_menu_get_items(true, c.segment, block_, nullptr).front().label,
            std::string("Set block header"));
}

TEST_F(TextSheetMenu, AddedRowStartsWithOneTextFieldAndCancelAddsNothing) {
  VelTextSheetMenuContext c = context();
  {
    VelGuiTestDriver driver(stack_.get());
    // Cancel on the header window adds no row and gives 0.
    driver.answer(VelGuiTestAnswer::window(kHeaderWindow).click("Cancel"));
    EXPECT_EQ(vel_text_sheet_menu_carry_out(c, VEL_TEXT_SHEET_MENU_ADD_ROW_ABOVE), 0);
  }
  EXPECT_EQ(block_->rows.count(), 1);
  {
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window(kHeaderWindow)
                      .inspecting([](GtkWidget* window) { enter_text(window, "Paint layer"); })
                      .click("OK"));
    EXPECT_EQ(vel_text_sheet_menu_carry_out(c, VEL_TEXT_SHEET_MENU_ADD_ROW_ABOVE), 1);
  }
  ASSERT_EQ(block_->rows.count(), 2);
  // ADD_ROW_ABOVE puts the new row before row_, so it comes first; its header holds the one typed
  // translation.
  VelTextSheetRow* added = block_->rows.first();
  EXPECT_NE(added, row_);
  EXPECT_EQ(added->header.translations.size(), 1u);
  ASSERT_EQ(added->fields.count(), 1);
  EXPECT_EQ(added->fields.first()->type, VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
}

// A checkbox label edited in the dialog, a deletion and an addition: Cancel
// keeps the row as it was, OK takes them all.
TEST_F(TextSheetMenu, SetUpFieldsAppliesEditsOnlyOnOK) {
  // Runs the same script twice, ending with Cancel and then with OK. Cancel leaves the row
  // untouched, so the OK pass starts from the same two fields. The script selects the checkbox and
  // edits its label. Back in the list, it deletes the text field and adds an empty one, leaving
  // "Checkbox|New label" and "Text field|".
  for (const char* close : {"Cancel", "OK"}) {
    SCOPED_TRACE(close);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(
        VelGuiTestAnswer::window("Set up fields")
            .inspecting([](GtkWidget* window) {
              EXPECT_EQ(listed(window), (std::vector<std::string>{"Text field|Loose tacking",
                                                                  "Checkbox|Old label"}));
              // Edit stays greyed until a list row is selected.
              EXPECT_FALSE(gtk_widget_is_sensitive(vel_gui_test_find_button(window, "Edit")));
              select_list_row(window, 1);
            })
            .click("Edit"));
    driver.answer(VelGuiTestAnswer::window("Edit checkbox")
                      .inspecting([](GtkWidget* window) { enter_text(window, "New label"); })
                      .click("OK"));
    // The second answer for the list window sees the label edited in the checkbox window.
    driver.answer(VelGuiTestAnswer::window("Set up fields")
                      .inspecting([](GtkWidget* window) {
                        EXPECT_EQ(listed(window)[1], "Checkbox|New label");
                        select_list_row(window, 0);
                        gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(window, "Delete")));
                        gtk_button_clicked(
                            GTK_BUTTON(vel_gui_test_find_button(window, "Add text field")));
                        EXPECT_EQ(listed(window),
                                  (std::vector<std::string>{"Checkbox|New label", "Text field|"}));
                      })
                      .click(close));
    const bool ok = std::string(close) == "OK";
    EXPECT_EQ(vel_text_sheet_fields_gui_run(stack_.get(), workspace_.settings.get(), *row_),
              ok ? 1 : 0);
    // OK gives the listed order with the new label and an empty text field; Cancel gives the
    // fields as they were set up.
    EXPECT_EQ(fields_of(*row_), ok ? (std::vector<std::string>{"1:New label", "0:"})
                                   : (std::vector<std::string>{"0:Loose tacking", "1:Old label"}));
  }
}

}  // namespace
