// The "Included remark codesets" dialog driven through its window: Add, Remove,
// OK with the translation notice, and Cancel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/interface_text.h"
#include "core/langstr.h"
#include "editor/codeset_dialog.h"
#include "tests/editor/editor_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/gui.h"

namespace {

using vel_test::codeset_texts;
using vel_test::make_codeset;

// only walks every descendant of root and returns the one for which is returns true, or nullptr
// when none does. A second match records a failure, but the search goes on, so the last match is
// the one returned.
template <class T>
T* only(GtkWidget* root, bool (*is)(GtkWidget*)) {
  T* found = nullptr;
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (is(w)) {
      EXPECT_EQ(found, nullptr);
      found = reinterpret_cast<T*>(w);
    }
  }
  return found;
}

// rows reads the string in column 0 of each top-level row of the model, in order. A null string
// becomes "", and each copy that gtk_tree_model_get hands back is freed.
std::vector<std::string> rows(GtkTreeModel* model) {
  std::vector<std::string> out;
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    out.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  return out;
}

// The fixture puts a main window on the window stack and gives the context a file that includes
// "Kept" (Ann) and "Dropped" (Bo), with "Added" (Cy) and "Other" (Di) available. "Added" carries
// an "sv" text for A that the file's active remark A lacks, and OK later reports it.
class CodesetDialogGui : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 500, 300);
    // The watchdog is made from the stack and the main window, so both exist before it.
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    watchdog_ = std::make_unique<VelGuiTestWatchdog>(stack_.get(), main_);
    context_.window_stack = stack_.get();
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.codesets.append(make_codeset("Kept", "Ann", {{"A", "Crack"}}));
    file.codesets.append(make_codeset("Dropped", "Bo", {{"B", "Dent"}}));
    auto added = make_codeset("Added", "Cy", {{"A", "Crack"}});
    vel_langstr_set_translation(added->remarks.first()->description, "sv", "Spricka");
    insert_available_codeset(context_, std::move(added));
    insert_available_codeset(context_, make_codeset("Other", "Di", {{"X", "Loss"}}));
    auto remark = vel_remark_new();
    remark->code = "A";
    vel_langstr_set_translation(remark->description, "en", "Crack");
    vel_remark_list_add_remark_sorted(file.active_remark_list, std::move(remark));
  }
  // Teardown runs in reverse: the watchdog goes first, and the context drops its pointer to the
  // stack before the stack is freed. The main window is destroyed before the base fixture ends.
  void TearDown() override {
    watchdog_.reset();
    context_.window_stack = nullptr;
    stack_.reset();
    gtk_widget_destroy(main_);
    EditorWorkspaceTest::TearDown();
  }

  // Chooses "Added" in the combo box, adds it and removes "Dropped".
  static void add_and_remove(GtkWidget* window) {
    // Exactly one tree view, holding the included codesets, and one combo box, holding the
    // available ones, are expected in the dialog.
    auto* tree =
        only<GtkTreeView>(window, [](GtkWidget* w) -> bool { return GTK_IS_TREE_VIEW(w); });
    auto* combo =
        only<GtkComboBox>(window, [](GtkWidget* w) -> bool { return GTK_IS_COMBO_BOX(w); });
    ASSERT_TRUE(tree && combo);
    GtkWidget* add = vel_gui_test_find_button(window, "Add");
    GtkWidget* remove = vel_gui_test_find_button(window, "Remove");
    ASSERT_TRUE(add && remove);
    EXPECT_EQ(rows(gtk_tree_view_get_model(tree)),
              (std::vector<std::string>{"Kept (Ann) 1", "Dropped (Bo) 1"}));
    EXPECT_EQ(rows(gtk_combo_box_get_model(combo)),
              (std::vector<std::string>{"Added (Cy) 1", "Other (Di) 1"}));
    // Add stays insensitive until a codeset is chosen in the combo box.
    EXPECT_FALSE(gtk_widget_is_sensitive(add));
    gtk_combo_box_set_active(combo, 0);
    EXPECT_TRUE(gtk_widget_is_sensitive(add));
    gtk_button_clicked(GTK_BUTTON(add));
    // After adding, the combo box has no active entry again, so Add is insensitive again.
    EXPECT_FALSE(gtk_widget_is_sensitive(add));
    EXPECT_EQ(gtk_combo_box_get_active(combo), -1);
    EXPECT_EQ(rows(gtk_tree_view_get_model(tree)),
              (std::vector<std::string>{"Kept (Ann) 1", "Dropped (Bo) 1", "Added (Cy) 1"}));
    // The added codeset is appended as the third row and becomes the selected one.
    GtkTreeIter selected;
    ASSERT_TRUE(
        gtk_tree_selection_get_selected(gtk_tree_view_get_selection(tree), nullptr, &selected));
    GtkTreePath* path = gtk_tree_model_get_path(gtk_tree_view_get_model(tree), &selected);
    EXPECT_EQ(gtk_tree_path_get_indices(path)[0], 2);
    gtk_tree_path_free(path);

    // Row 1 is "Dropped". Removing it appends it to the combo box's list after "Other", while
    // "Added" has left that list.
    GtkTreePath* dropped = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(tree), dropped);
    gtk_tree_path_free(dropped);
    gtk_button_clicked(GTK_BUTTON(remove));
    EXPECT_EQ(rows(gtk_tree_view_get_model(tree)),
              (std::vector<std::string>{"Kept (Ann) 1", "Added (Cy) 1"}));
    EXPECT_EQ(rows(gtk_combo_box_get_model(combo)),
              (std::vector<std::string>{"Other (Di) 1", "Dropped (Bo) 1"}));
    vel_gui_test_screenshot(window, "-changed");
  }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog_;
};

// The driver answers windows in the order given. First comes the dialog, where the list is edited
// and OK clicked. Then comes the "Message" window, which names codeset "Added" and code A, the one
// code that gained a translation into a new language.
TEST_F(CodesetDialogGui, OkIncludesTheListAndTellsOfNewTranslations) {
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Included remark codesets")
                    .inspecting([](GtkWidget* window) {
                      std::vector<std::string> labels = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(labels.begin(), labels.end(),
                                          "Remark codesets that are included in this object file"),
                                labels.end());
                      add_and_remove(window);
                    })
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Message")
                    .inspecting([](GtkWidget* window) {
                      std::vector<std::string> labels = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(labels.begin(), labels.end(),
                                          "The following remark codes have had translations into "
                                          "new languages added from the remark codeset "
                                          "\"Added\":\n\nA"),
                                labels.end());
                    })
                    .click("OK"));
  // run_codeset_dialog returns once both windows are answered, giving 1 for OK. The lists then
  // match what the dialog showed, and A has its "sv" text.
  EXPECT_EQ(run_codeset_dialog(context_), 1);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(codeset_texts(context_.object_file->codesets),
            (std::vector<std::string>{"Kept (Ann) 1", "Added (Cy) 1"}));
  EXPECT_EQ(codeset_texts(context_.available_codesets),
            (std::vector<std::string>{"Other (Di) 1", "Dropped (Bo) 1"}));
  EXPECT_TRUE(context_.modified);
  EXPECT_STREQ(vel_langstr_get_string(context_.object_file->active_remark_list.first()->description,
                                      "sv", false),
               "Spricka");
}

// The same edits are made in the window, but after Cancel run_codeset_dialog returns 0. The lists,
// their order and the modified flag stay as the fixture left them.
TEST_F(CodesetDialogGui, CancelChangesNothing) {
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Included remark codesets")
                    .inspecting(add_and_remove)
                    .click("Cancel"));
  EXPECT_EQ(run_codeset_dialog(context_), 0);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(codeset_texts(context_.object_file->codesets),
            (std::vector<std::string>{"Kept (Ann) 1", "Dropped (Bo) 1"}));
  EXPECT_EQ(codeset_texts(context_.available_codesets),
            (std::vector<std::string>{"Added (Cy) 1", "Other (Di) 1"}));
  EXPECT_FALSE(context_.modified);
}

}  // namespace
