// The codeset editor under Xvfb: its save checks, the code list's order and
// the question before closing unsaved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/file_system.h"
#include "managers/codesets/codeset_editor.h"
#include "tests/managers/managers_gui_fixture.h"
#include "toolkit/langstr_widgets.h"
#include "tests/toolkit/widget_test_support.h"

namespace {

namespace fs = std::filesystem;

// Collects every langstr editor under the window in the order vel_gui_test_descendants yields
// them; the tests index the result, treating [0] as the codeset name and [1] as the author, and
// expect exactly one in the remark dialog.
std::vector<VelLangstrEditor*> editors_in(GtkWidget* window) {
  std::vector<VelLangstrEditor*> editors;
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (VEL_IS_LANGSTR_EDITOR(w)) editors.push_back(VEL_LANGSTR_EDITOR(w));
  }
  return editors;
}

// Writes only row 0, so the langstr gets a single translation; the save test then expects exactly
// one translation in the saved name.
void set_langstr_row(VelLangstrEditor* editor, const char* text) {
  gtk_entry_set_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(editor, 0)), text);
}

// The entry inside the frame of that label.
GtkWidget* entry_in_frame(GtkWidget* window, const char* label) {
  // Frames are checked in descendant order, and a frame must match the label exactly; a matching
  // frame without an entry is passed over, and nullptr comes back when no matching frame holds
  // one, which callers assert against.
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (!GTK_IS_FRAME(w)) continue;
    const char* frame_label = gtk_frame_get_label(GTK_FRAME(w));
    if (frame_label == nullptr || std::string(frame_label) != label) continue;
    for (GtkWidget* inner : vel_gui_test_descendants(w)) {
      if (GTK_IS_ENTRY(inner)) return inner;
    }
  }
  return nullptr;
}

// Keeps only each row's text, in display order, so comparing with a vector checks both content and
// order.
std::vector<std::string> row_texts(GtkWidget* window) {
  std::vector<std::string> texts;
  for (const ManagersListRow& row : managers_list_rows(window)) texts.push_back(row.text);
  return texts;
}

// The remark dialog, filled with a code and a description.
VelGuiTestAnswer remark_dialog(std::string code, std::string description) {
  // The description is set in the inspecting step, which must take effect before OK does, since
  // the saved list then shows it (for example "10. ten").
  return managers_window("Edit remark code")
      .fill("Remark code", std::move(code))
      .click("OK")
      .inspecting([description](GtkWidget* window) {
        std::vector<VelLangstrEditor*> editors = editors_in(window);
        ASSERT_EQ(editors.size(), 1u);
        // An empty description leaves the editor's current text as it is; the second test relies
        // on this, so changing code 1 to 11 keeps "one".
        if (!description.empty()) set_langstr_row(editors[0], description.c_str());
      });
}

class CodesetEditorGui : public ManagersGuiTest {
 protected:
  // Runs the editing window on a record built from the fixture's stack and workspace; the tests
  // expect 1 after a successful save and 0 after closing unsaved or failing to load.
  int edit(const std::string& path) {
    codesets_manager::ManagerRecord record{stack_.get(), workspace_.get()};
    return codesets_manager::run_editing_window(record, path);
  }
  // Every file the tests open lives in the workspace's codesets folder.
  std::string path(const std::string& name) const { return workspace_path("codesets/" + name); }
};

// Save is pressed three times: with no remarks it is refused with the remark error before the name
// is even checked, with a remark but no name it is refused again, and the third press writes the
// file and ends the window.
TEST_F(CodesetEditorGui, SavingChecksRemarksThenNameAndCreatesTheFile) {
  const std::string title = "Edit remark codeset - new_set.codeset";
  // Answers are consumed in the order queued; done() afterwards confirms every one was used.
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(title).click("Save codeset").inspecting([](GtkWidget* w) {
    ASSERT_EQ(editors_in(w).size(), 2u);
    // The name's first row has the focus.
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(w)),
              vel_langstr_editor_get_row_text_widget(editors_in(w)[0], 0));
    // With an empty list there is no row to act on, and Edit and Delete are insensitive.
    EXPECT_TRUE(row_texts(w).empty());
    EXPECT_FALSE(gtk_widget_is_sensitive(vel_gui_test_find_button(w, "Edit")));
    EXPECT_FALSE(gtk_widget_is_sensitive(vel_gui_test_find_button(w, "Delete")));
  }));
  driver.answer(managers_error("There must be at least one remark code in the codeset."));
  driver.answer(managers_window(title).click("Add new"));
  driver.answer(remark_dialog("10", "ten"));
  driver.answer(managers_window(title).click("Save codeset").inspecting([](GtkWidget* w) {
    // Rows read "code. description".
    EXPECT_EQ(row_texts(w), std::vector<std::string>{"10. ten"});
  }));
  driver.answer(managers_error("The codeset must have a name."));
  // Saving closes the window without a question.
  driver.answer(managers_window(title).click("Save codeset").inspecting([](GtkWidget* w) {
    set_langstr_row(editors_in(w)[0], "New set");
    set_langstr_row(editors_in(w)[1], "Anna");
    GtkWidget* version = entry_in_frame(w, "Version");
    ASSERT_NE(version, nullptr);
    // The padded version is stored trimmed, as the reread file's "2.0" shows.
    gtk_entry_set_text(GTK_ENTRY(version), "  2.0 ");
  }));
  // All queued answers run inside this call, while the window's loop is active.
  EXPECT_EQ(edit(path("new_set.codeset")), 1);
  EXPECT_TRUE(driver.done());
  // Rereading the file checks what was written, not what the window held.
  std::unique_ptr<VelCodeset> saved = vel_codeset_io_read_from_file(path("new_set.codeset"));
  ASSERT_TRUE(saved) << vel_error_get();
  ASSERT_EQ(saved->name.translations.size(), 1u);
  EXPECT_EQ(saved->name.translations[0].text, "New set");
  EXPECT_EQ(saved->author.translations[0].text, "Anna");
  EXPECT_EQ(saved->version, "2.0");
  ASSERT_EQ(saved->remarks.count(), 1);
  EXPECT_EQ(saved->remarks.first()->code, "10");
}

// Closing always asks, even with nothing changed, and Close, Escape and a close request all lead
// to the same question; the remark list stays in numeric code order across edits and deletes.
TEST_F(CodesetEditorGui, AnEditedCodeMovesAndClosingUnsavedAlwaysAsks) {
  auto codeset = vel_codeset_new();
  vel_langstr_set_translation(codeset->name, "en", "Numbers");
  // Added sorted, the codes come out numerically: 1, 2, 10. A plain string sort would put "10"
  // before "2".
  for (auto [code, text] : {std::pair{"1", "one"}, {"2", "two"}, {"10", "ten"}}) {
    auto remark = vel_remark_new();
    remark->code = code;
    vel_langstr_set_translation(remark->description, "en", text);
    vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
  }
  ASSERT_TRUE(vel_codeset_io_write_to_file(*codeset, path("numbers.codeset")));
  // The snapshot lets the end check that closing unsaved leaves the file byte for byte as it was.
  const std::string before = vel_test::read_all(path("numbers.codeset"));
  const std::string title = "Edit remark codeset - numbers.codeset";
  const std::string really = "Are you sure you want to close the codeset without saving?";
  // The buttons are found by their stock ids: gtk-close confirms closing, and gtk-cancel returns
  // to the editor.
  auto really_close = [&](const char* button) {
    return managers_window("Really close?").click(button).inspecting([&](GtkWidget* w) {
      EXPECT_EQ(vel_test_message_dialog_text(w), really);
      EXPECT_NE(vel_gui_test_find_button(w, "gtk-close"), nullptr);
      EXPECT_NE(vel_gui_test_find_button(w, "gtk-cancel"), nullptr);
    });
  };

  VelGuiTestDriver driver(stack_.get());
  // Nothing changed, and still the question comes.
  driver.answer(managers_window(title).click("Close").inspecting([](GtkWidget* w) {
    EXPECT_EQ(row_texts(w), (std::vector<std::string>{"1. one", "2. two", "10. ten"}));
  }));
  driver.answer(really_close("gtk-cancel"));
  // Escape asks as Close does.
  driver.answer(managers_window(title).closing(VelGuiTestAnswer::Close::escape));
  driver.answer(really_close("gtk-cancel"));
  // The row is selected in the inspecting step so that Edit opens the remark dialog for "1. one".
  driver.answer(managers_window(title).click("Edit").inspecting([](GtkWidget* w) {
    ASSERT_TRUE(managers_select_row(w, "1. one"));
    EXPECT_TRUE(gtk_widget_is_sensitive(vel_gui_test_find_button(w, "Edit")));
  }));
  // Code 1 becomes 11 and keeps "one", so the row moves after "10. ten".
  driver.answer(remark_dialog("11", ""));
  driver.answer(managers_window(title).click("Delete").inspecting([](GtkWidget* w) {
    EXPECT_EQ(row_texts(w), (std::vector<std::string>{"2. two", "10. ten", "11. one"}));
    ASSERT_TRUE(managers_select_row(w, "2. two"));
  }));
  // A close request from the window manager asks just as Close and Escape do.
  driver.answer(managers_window(title)
                    .closing(VelGuiTestAnswer::Close::close_request)
                    .inspecting([](GtkWidget* w) {
                      EXPECT_EQ(row_texts(w), (std::vector<std::string>{"10. ten", "11. one"}));
                    }));
  driver.answer(really_close("gtk-close"));
  // The window was closed unsaved, so the result is 0 even after edits and a deletion.
  EXPECT_EQ(edit(path("numbers.codeset")), 0);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_test::read_all(path("numbers.codeset")), before);
}

// Loading fails before the editor is shown, so only the error dialog appears and edit returns 0.
TEST_F(CodesetEditorGui, AFileThatCannotBeReadIsNotOpened) {
  ASSERT_TRUE(vel_test::write_all(path("broken.codeset"), "<broken"));
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([&](GtkWidget* w) {
    // Only the leading part up to and including the path is fixed; the text after it is not
    // compared.
    EXPECT_TRUE(vel_test_message_dialog_text(w).starts_with(
        "Error when loading the codeset file:\n\n" + path("broken.codeset") + "\n\n"))
        << vel_test_message_dialog_text(w);
  }));
  EXPECT_EQ(edit(path("broken.codeset")), 0);
  EXPECT_TRUE(driver.done());
}

// Another manager writing the file while it is open here: Save asks before
// overwriting, and No leaves their file and the window open.
TEST_F(CodesetEditorGui, AFileChangedOnDiskSinceOpeningIsOverwrittenOnlyAfterAsking) {
  auto codeset = vel_codeset_new();
  vel_langstr_set_translation(codeset->name, "en", "Numbers");
  auto remark = vel_remark_new();
  remark->code = "1";
  vel_langstr_set_translation(remark->description, "en", "one");
  vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
  const std::string file = path("numbers.codeset");
  ASSERT_TRUE(vel_codeset_io_write_to_file(*codeset, file));
  const std::string title = "Edit remark codeset - numbers.codeset";
  const std::string question =
      "The file \"" + file +
      "\" has been changed on disk since you opened or last saved it, perhaps in another "
      "manager.\n\nDo you want to overwrite it with your version?";
  VelGuiTestDriver driver(stack_.get());
  // The file is rewritten while the window is open, so on disk it no longer matches what the
  // editor read, and this save must ask.
  driver.answer(managers_window(title).click("Save codeset").inspecting([&](GtkWidget*) {
    ASSERT_TRUE(vel_test::write_all(file, "theirs"));
  }));
  // No leaves the other writer's bytes in place and returns to the editor.
  driver.answer(managers_question(question, "No").inspecting([&](GtkWidget*) {
    EXPECT_EQ(vel_test::read_all(file), "theirs");
  }));
  // Declining did not silence the check, so the second save asks again, and Yes writes the
  // editor's version over "theirs".
  driver.answer(managers_window(title).click("Save codeset"));
  driver.answer(managers_question(question, "Yes"));
  EXPECT_EQ(edit(file), 1);
  EXPECT_TRUE(driver.done());
  std::unique_ptr<VelCodeset> saved = vel_codeset_io_read_from_file(file);
  ASSERT_TRUE(saved) << vel_error_get();
  // The file parses as a codeset again with remark 1, which shows the overwrite happened.
  EXPECT_EQ(saved->remarks.first()->code, "1");
}

// "Add new" checked that the name was free; a file another manager made under
// it before the first save is never replaced without asking.
TEST_F(CodesetEditorGui, ANewFileMadeMeanwhileUnderItsNameIsKept) {
  const std::string file = path("new_set.codeset");
  const std::string title = "Edit remark codeset - new_set.codeset";
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(title).click("Add new"));
  driver.answer(remark_dialog("10", "ten"));
  driver.answer(managers_window(title).click("Save codeset").inspecting([&](GtkWidget* w) {
    set_langstr_row(editors_in(w)[0], "New set");
    // The file is written from a child process while this save is pending; run_in_child's 0 means
    // the child's write succeeded.
    ASSERT_TRUE(
        vel_test::run_in_child([&] { return vel_test::write_all(file, "theirs") ? 0 : 1; }) == 0);
  }));
  driver.answer(managers_question(
      "The file \"" + file +
          "\" was created by someone else, perhaps in another manager, after you chose its "
          "name.\n\nYour version was not saved, and that file was left as it was. Do you want to "
          "overwrite it with your version?",
      "No"));
  driver.answer(managers_window(title).click("Close"));
  // After the refused save the edits are still unsaved, so closing asks.
  driver.answer(managers_window("Really close?").click("gtk-close"));
  EXPECT_EQ(edit(file), 0);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_test::read_all(file), "theirs");
  // The save that was refused must not leave a temporary file behind in the folder.
  for (const std::string& name : vel_test::list_folder(workspace_path("codesets"))) {
    EXPECT_FALSE(vel_fs_utils_is_temporary_file_name(name)) << name;
  }
}

}  // namespace
