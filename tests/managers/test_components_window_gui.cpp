// The components window under Xvfb: each manager's buttons, the list with its
// red rows, and adding, editing, cloning and deleting through the dialogs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/platform.h"
#include "managers/component_kinds.h"
#include "managers/components_window.h"
#include "tests/managers/managers_gui_fixture.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/file_dialog.h"

namespace {

namespace fs = std::filesystem;

// The heading shown above the list while any listed file cannot be read as the kind's component;
// tests check that it comes and goes with the red rows.
const std::string kIncompatibleFiles =
    "Some incompatible files found. They are marked with red in the list:";

// What the window was given, and what its editor was asked to edit.
struct Manager {
  // The kind whose text reader names the rows. The window title that main_window() expects is also
  // taken from it.
  const VelComponentKind* kind = nullptr;
  // Passed to the kind's reader with every path, so rows carry the same text that SetUp computes
  // for shipped_text_.
  const VelSettings* settings = nullptr;
  // Each path the window asked the editor to open, in order; tests compare it to count and place
  // the edits.
  std::vector<std::string> edited;
};

// The row-text callback given to the window. It reads the file through the current kind, and
// nullopt marks a file that cannot be read, which the window then lists in red by its file name.
std::optional<std::string> text_of(const std::string& path, void* data) {
  auto* m = static_cast<Manager*>(data);
  return m->kind->text(m->settings, path);
}

// The edit callback records the path instead of opening an editor, so a test can see whether and
// when editing was asked for.
void record_edit(const std::string& path, void* data) {
  static_cast<Manager*>(data)->edited.push_back(path);
}

// Answers the file dialogs with the paths queued, in order.
class FileDialogs {
 public:
  // While this object lives, every file dialog is answered here. Each dialog's title is recorded,
  // and the next queued path is accepted. With the queue empty, the default answer is returned
  // unaccepted, like a cancelled dialog.
  explicit FileDialogs(std::deque<std::string> paths)
      : paths_(std::move(paths)), scope_([this](const VelFileDialogRequest& request) {
          titles.push_back(request.title);
          VelFileDialogAnswer answer;
          if (paths_.empty()) return answer;
          answer.accepted = true;
          answer.file_names.push_back(paths_.front());
          paths_.pop_front();
          return answer;
        }) {}
  std::vector<std::string> titles;

 private:
  std::deque<std::string> paths_;
  // Declared after paths_, so the runner that reads paths_ is built after the queue and destroyed
  // before it.
  VelFileDialogRunnerScope scope_;
};

// A snapshot of a folder's top level: each entry's name mapped to its bytes, with a subfolder
// shown as "<folder>". Comparing two snapshots shows that an action left every file as it was.
std::map<std::string, std::string> folder_bytes(const std::string& folder) {
  std::map<std::string, std::string> bytes;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    bytes[entry.path().filename().string()] =
        entry.is_regular_file() ? vel_test::read_all(entry.path().string()) : "<folder>";
  }
  return bytes;
}

class ComponentsWindowGui : public ManagersGuiTest {
 protected:
  // Every test starts on the codesets kind. shipped_text_ is the row text of the workspace's
  // condition.codeset. It must not be empty, because many of the expected rows and prompts are
  // built from it.
  void SetUp() override {
    ManagersGuiTest::SetUp();
    codesets_ = workspace_path("codesets");
    manager_.kind = vel_component_kind_find("codesets");
    manager_.settings = workspace_->settings.get();
    shipped_text_ = text_of(codesets_ + "/condition.codeset", &manager_).value_or("");
    ASSERT_FALSE(shipped_text_.empty());
  }

  // Runs the manager's window until the driver closes it.
  void run(const char* kind_name = "codesets", bool editor = true) {
    // main_window() reads manager_.kind's title when answers are queued, before run resets the
    // kind here. So a test of another kind also sets manager_.kind itself before queuing its
    // answers.
    manager_.kind = vel_component_kind_find(kind_name);
    // A null callback is passed for a manager run without an editor.
    VelComponentsEditCallback edit = editor ? record_edit : nullptr;
    // Blocks until the window is closed. manager_ is the data handed back to text_of and
    // record_edit.
    vel_components_gui_main_window_run(stack_.get(), *workspace_, manager_.kind->title,
                                       manager_.kind->folder_name, manager_.kind->file_type,
                                       manager_.kind->shipped_components, text_of, edit, nullptr,
                                       &manager_);
  }

  // The window, once the previous answer's action has ended.
  VelGuiTestAnswer main_window() const { return managers_window(manager_.kind->title); }
  // The window's answer that also sends it a close request, which ends run once the queued answers
  // are used.
  VelGuiTestAnswer closing_main_window() const {
    return main_window().closing(VelGuiTestAnswer::Close::close_request);
  }

  std::string codesets_;
  Manager manager_;
  std::string shipped_text_;
};

TEST_F(ComponentsWindowGui, EachManagerHasItsTitleAndButtons) {
  const std::vector<std::string> with_editor = {"Add from file", "Add bundled", "Add new",
                                                "Clone",         "Edit",        "Save a copy",
                                                "Delete",        "Refresh list"};
  struct Case {
    const char* kind;
    const char* title;
    std::vector<std::string> buttons;
  } cases[] = {
      {"templates", "Velmoranth Templates Manager 3.2.3", with_editor},
      {"layouts", "Velmoranth Layouts Manager 3.2.3", with_editor},
      {"codesets", "Velmoranth Remark Codesets Manager 3.2.3", with_editor},
      {"fonts",
       "Velmoranth Fonts Manager 3.2.3",
       {"Add from file", "Save a copy", "Delete", "Refresh list"}},
  };
  // Each kind gets its own driver, whose only answer inspects the window with the expected title
  // and closes it. Every kind but fonts is run with an editor.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const VelComponentKind* kind = vel_component_kind_find(c.kind);
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind->title, c.title);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(managers_window(c.title)
                      .closing(VelGuiTestAnswer::Close::close_request)
                      .inspecting([&](GtkWidget* window) {
                        EXPECT_EQ(managers_button_labels(window), c.buttons);
                        // Nothing is selected, so only the adding buttons work.
                        GtkWidget* view = managers_list_view(window);
                        EXPECT_EQ(gtk_tree_selection_count_selected_rows(
                                      gtk_tree_view_get_selection(GTK_TREE_VIEW(view))),
                                  0);
                        // Fonts has no Clone or Edit, so absent buttons are skipped. Any that are
                        // present must be insensitive while no row is selected.
                        for (const char* label : {"Clone", "Edit", "Save a copy", "Delete"}) {
                          GtkWidget* button = vel_gui_test_find_button(window, label);
                          if (button != nullptr) {
                            EXPECT_FALSE(gtk_widget_is_sensitive(button));
                          }
                        }
                        EXPECT_TRUE(gtk_widget_is_sensitive(
                            vel_gui_test_find_button(window, "Refresh list")));
                        // The workspace holds no unreadable file yet, so the heading must be
                        // absent.
                        EXPECT_FALSE(managers_shows(window, kIncompatibleFiles));
                      }));
    run(c.kind, std::string(c.kind) != "fonts");
    // done() confirms that every queued answer was used.
    EXPECT_TRUE(driver.done());
  }
}

TEST_F(ComponentsWindowGui, UnreadableFilesAreRedUntilDeletedAndOddNamesPassedOver) {
  ASSERT_TRUE(vel_test::write_all(codesets_ + "/broken.codeset", "<not a codeset"));
  // A name that is not UTF-8 must not hide the others.
  const std::string odd_name = codesets_ + "/\xff\xfe.codeset";
  // The copy has valid contents, yet its name is not UTF-8. It must be left out of the rows
  // without stopping the listing, and must remain on disk.
  fs::copy_file(codesets_ + "/condition.codeset", odd_name);
  // A file without the kind's extension is not listed at all, not even in red.
  ASSERT_TRUE(vel_test::write_all(codesets_ + "/notes.txt", "not listed"));
  VelGuiTestDriver driver(stack_.get());
  // The inspection selects the unreadable row, which the Delete click then acts on, so inspection
  // runs before the click.
  driver.answer(main_window().click("Delete").inspecting([&](GtkWidget* window) {
    EXPECT_TRUE(managers_shows(window, kIncompatibleFiles));
    // The unreadable file shows by its file name in red, while the readable one shows its text
    // with no colour.
    EXPECT_EQ(managers_list_rows(window),
              (std::vector<ManagersListRow>{{"broken.codeset", "red"}, {shipped_text_, ""}}));
    ASSERT_TRUE(managers_select_row(window, "broken.codeset"));
    // The entry under the list names the selected file.
    for (GtkWidget* entry : vel_gui_test_descendants(window)) {
      if (GTK_IS_ENTRY(entry)) {
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "broken.codeset");
      }
    }
    // Save a copy is enabled even for a file that cannot be read.
    GtkWidget* save_copy = vel_gui_test_find_button(window, "Save a copy");
    EXPECT_TRUE(gtk_widget_is_sensitive(save_copy));
  }));
  // Answering Yes deletes the file, and the closing answer checks the list afterwards: the red row
  // and the heading are gone together.
  driver.answer(managers_question(
      "Do you really want to delete \"broken.codeset\" from your workspace?", "Yes"));
  driver.answer(closing_main_window().inspecting([&](GtkWidget* window) {
    EXPECT_FALSE(managers_shows(window, kIncompatibleFiles));
    EXPECT_EQ(managers_list_rows(window), (std::vector<ManagersListRow>{{shipped_text_, ""}}));
  }));
  run();
  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(fs::exists(codesets_ + "/broken.codeset"));
  // The odd-named file was passed over, not deleted.
  EXPECT_TRUE(fs::exists(odd_name));
}

TEST_F(ComponentsWindowGui, AddFromFileRefusesOtherExtensionsAndNoLeavesTheFolderAsItWas) {
  fs::create_directory(folder_.file("outside"));
  ASSERT_TRUE(vel_test::write_all(folder_.file("outside/notes.txt"), "text"));
  auto codeset = vel_codeset_new();
  vel_langstr_set_translation(codeset->name, "en", "Other set");
  auto remark = vel_remark_new();
  remark->code = "7";
  vel_langstr_set_translation(remark->description, "en", "seven");
  vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
  ASSERT_TRUE(vel_codeset_io_write_to_file(*codeset, folder_.file("outside/condition.codeset")));
  const std::map<std::string, std::string> before = folder_bytes(codesets_);

  // The first path has the wrong extension. The second is a valid codeset whose file name matches
  // the shipped one in the workspace.
  FileDialogs dialogs(
      {folder_.file("outside/notes.txt"), folder_.file("outside/condition.codeset")});
  VelGuiTestDriver driver(stack_.get());
  driver.answer(main_window().click("Add from file"));
  // A wrong extension is refused before anything is copied, and the window stays open for the
  // second try.
  driver.answer(managers_error("The file name must end with \".codeset\"."));
  driver.answer(main_window().click("Add from file"));
  // The name clash is put as a question that names both files by their codeset text. Answering No
  // leaves the folder byte for byte as it was.
  driver.answer(
      managers_question("Really overwrite \"" + shipped_text_ + "\" with \"Other set\"?", "No"));
  driver.answer(closing_main_window());
  run();
  EXPECT_TRUE(driver.done());
  // Both clicks opened a dialog with the same title.
  EXPECT_EQ(dialogs.titles,
            (std::vector<std::string>{"Select a file to add", "Select a file to add"}));
  EXPECT_EQ(folder_bytes(codesets_), before);
}

TEST_F(ComponentsWindowGui, AFileOfTheFolderItselfAddedThroughALinkKeepsItsBytes) {
  // Through the link, the chosen path differs from the destination path, yet both name the same
  // file.
  fs::create_directory_symlink(codesets_, folder_.file("link"));
  const std::map<std::string, std::string> before = folder_bytes(codesets_);
  FileDialogs dialogs({folder_.file("link/condition.codeset")});
  VelGuiTestDriver driver(stack_.get());
  driver.answer(main_window().click("Add from file"));
  // Answering Yes must not copy the file onto itself in a way that loses its bytes, as the
  // unchanged snapshot confirms.
  driver.answer(managers_question(
      "Really overwrite \"" + shipped_text_ + "\" with \"" + shipped_text_ + "\"?", "Yes"));
  driver.answer(closing_main_window().inspecting([&](GtkWidget* window) {
    EXPECT_EQ(managers_list_rows(window), (std::vector<ManagersListRow>{{shipped_text_, ""}}));
  }));
  run();
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(folder_bytes(codesets_), before);
}

TEST_F(ComponentsWindowGui, ACopyThatFailsAfterYesKeepsTheOldFile) {
  // A source that is gone by the time the user says Yes cannot be copied.
  const std::string source = folder_.file("outside/condition.codeset");
  fs::create_directories(folder_.file("outside"));
  // The source cannot be read as a codeset, so the question names it by its path rather than by a
  // codeset name.
  ASSERT_TRUE(vel_test::write_all(source, "not a codeset"));
  const std::map<std::string, std::string> before = folder_bytes(codesets_);
  FileDialogs dialogs({source});
  VelGuiTestDriver driver(stack_.get());
  driver.answer(main_window().click("Add from file"));
  driver.answer(managers_question(
                    "Really overwrite \"" + shipped_text_ + "\" with \"" + source + "\"?", "Yes")
                    .inspecting([&](GtkWidget*) { fs::remove(source); }));
  // The error names the destination path.
  driver.answer(
      managers_error("An error occured when writing file.\n\n" + codesets_ + "/condition.codeset"));
  driver.answer(closing_main_window());
  run();
  EXPECT_TRUE(driver.done());
  // The unchanged snapshot shows that the old condition.codeset was neither removed nor altered by
  // the failed copy.
  EXPECT_EQ(folder_bytes(codesets_), before);
}

TEST_F(ComponentsWindowGui, EditingAnUnchangedShippedCopyAsksFirst) {
  const std::string path = codesets_ + "/condition.codeset";
  const std::string bundled =
      "This item was bundled with Velmoranth. You might want to clone it first, to make your "
      "own independent copy.\n\nProceed anyway?";
  VelGuiTestDriver driver(stack_.get());
  // Each Edit answer selects the shipped row first, so the click has a row to act on.
  auto select_and_edit = [&] {
    return main_window().click("Edit").inspecting(
        [&](GtkWidget* window) { ASSERT_TRUE(managers_select_row(window, shipped_text_)); });
  };
  driver.answer(select_and_edit());
  // No ends the edit without calling the editor.
  driver.answer(managers_question(bundled, "No"));
  driver.answer(select_and_edit());
  // Yes proceeds, and the editor gets the path once.
  driver.answer(managers_question(bundled, "Yes"));
  // Once changed, the file is the user's own.
  driver.answer(main_window().click("Edit").inspecting([&](GtkWidget* window) {
    EXPECT_EQ(manager_.edited, std::vector<std::string>{path});
    std::string bytes = vel_test::read_all(path);
    // The extra newline makes the file differ from the bundled one, so the next Edit goes straight
    // to the editor without the question. The final list therefore holds the path twice.
    ASSERT_TRUE(vel_test::write_all(path, bytes + "\n"));
    ASSERT_TRUE(managers_select_row(window, shipped_text_));
  }));
  driver.answer(closing_main_window());
  run();
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(manager_.edited, (std::vector<std::string>{path, path}));
}

TEST_F(ComponentsWindowGui, NewNamesGoInFrontOfTheExtensionAndCloneCopies) {
  VelGuiTestDriver driver(stack_.get());
  driver.answer(main_window().click("Add new"));
  // The name window opens with ".codeset" in its focused entry, the cursor at the start and
  // nothing selected, so what the user types goes in front of the extension.
  driver.answer(
      managers_window("Add new")
          .fill("Enter new file name", "My.codeset")
          .click("OK")
          .inspecting([](GtkWidget* window) {
            vel_gui_test_expect_ok_cancel_row(window);
            EXPECT_TRUE(managers_shows(window, "Enter new file name: (Required)"));
            EXPECT_TRUE(managers_shows(
                window, "Permitted characters: Lowercase letters, digits and underscores."));
            GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(window));
            ASSERT_TRUE(GTK_IS_ENTRY(entry));
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), ".codeset");
            EXPECT_FALSE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), nullptr, nullptr));
            EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 0);
          }));
  // The capital letter is refused with the same message the name check gives, and the name window
  // is shown again for another try.
  driver.answer(managers_error("The character \"M\" is not permitted."));
  // Surrounding blanks are trimmed. The new file is then opened in the editor, as the edit list
  // seen at the next answer shows.
  driver.answer(
      managers_window("Add new").fill("Enter new file name", " mine.codeset ").click("OK"));
  // Clone opens the same name window for the selected row.
  driver.answer(main_window().click("Clone").inspecting([&](GtkWidget* window) {
    EXPECT_EQ(manager_.edited, std::vector<std::string>{codesets_ + "/mine.codeset"});
    ASSERT_TRUE(managers_select_row(window, shipped_text_));
  }));
  // The shipped file's own name is taken. The error quotes its text, and the window comes back
  // until it is cancelled.
  driver.answer(
      managers_window("Add new").fill("Enter new file name", "condition.codeset").click("OK"));
  driver.answer(managers_error("That file name is already taken for \"" + shipped_text_ + "\""));
  // Cancel ends this clone with nothing made.
  driver.answer(managers_window("Add new").click("Cancel"));
  driver.answer(main_window().click("Clone").inspecting(
      [&](GtkWidget* window) { ASSERT_TRUE(managers_select_row(window, shipped_text_)); }));
  // A free name gets the clone.
  driver.answer(
      managers_window("Add new").fill("Enter new file name", "copy_2.codeset").click("OK"));
  driver.answer(closing_main_window());
  run();
  EXPECT_TRUE(driver.done());
  // The clone is a copy and is not opened.
  EXPECT_EQ(vel_test::read_all(codesets_ + "/copy_2.codeset"),
            vel_test::read_all(codesets_ + "/condition.codeset"));
  // Only the file made by Add new was opened; the clone was not.
  EXPECT_EQ(manager_.edited.size(), 1u);
}

TEST_F(ComponentsWindowGui, TheBundledSelectorWantsARow) {
  // With the workspace copy removed, the selector offers the shipped component.
  fs::remove(codesets_ + "/condition.codeset");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(main_window().click("Add bundled"));
  // OK with no row chosen is refused with "None selected.", and the selector is shown again.
  driver.answer(managers_window("Select one to add").click("OK"));
  driver.answer(managers_error("None selected."));
  // This time the inspection picks the row before OK, and the shipped file comes back, as the
  // closing list shows.
  driver.answer(managers_window("Select one to add").click("OK").inspecting([&](GtkWidget* window) {
    vel_gui_test_expect_ok_cancel_row(window);
    EXPECT_EQ(managers_list_rows(window), (std::vector<ManagersListRow>{{shipped_text_, ""}}));
    ASSERT_TRUE(managers_select_row(window, shipped_text_));
  }));
  driver.answer(closing_main_window().inspecting([&](GtkWidget* window) {
    EXPECT_EQ(managers_list_rows(window), (std::vector<ManagersListRow>{{shipped_text_, ""}}));
  }));
  run();
  EXPECT_TRUE(driver.done());
}

// Keys typed as a user types them do what the buttons do, with no complaint
// of GTK's: Return on the selector's list or a double click on its row adds
// the row's file, Return in the name entry goes on with the name, Escape
// cancels either. Both open centred over the manager's window.
TEST_F(ComponentsWindowGui, KeysInTheBundledSelectorAndTheNewNameWindowDoWhatTheirButtonsDo) {
  using Key = VelGuiTestEndKey;
  // button opens the window titled title; confirmed tells whether the key should act like OK.
  struct Case {
    const char* name;
    const char* button;  // of the manager's window, opening the one below
    const char* title;
    Key key;
    bool confirmed;
  };
  const Case cases[] = {
      {"Return on the row clicked", "Add bundled", "Select one to add", Key::return_key, true},
      {"a double click on the row", "Add bundled", "Select one to add", Key::double_click, true},
      {"Escape in the list", "Add bundled", "Select one to add", Key::escape, false},
      {"Return in the name", "Add new", "Add new", Key::return_key, true},
      {"Escape in the name", "Add new", "Add new", Key::escape, false},
  };
  const std::string shipped = codesets_ + "/condition.codeset";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts with the shipped file removed and no edits recorded. A selector case then
    // shows its outcome by whether the file is back, and a name case by the edit list.
    fs::remove(shipped);
    manager_.edited.clear();
    // A key that does nothing leaves the windows open: closed after a while,
    // the case fails without holding up the next.
    VelGuiTestWatchdog watchdog(stack_.get(), nullptr);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(main_window().click(k.button));
    driver.answer(managers_window(k.title).inspecting([&](GtkWidget* window) {
      EXPECT_TRUE(vel_gui_test_is_centred_over_parent(window));
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
      if (std::string(k.button) == "Add new") {
        ASSERT_TRUE(GTK_IS_ENTRY(focus));
        gtk_entry_set_text(GTK_ENTRY(focus), "mine.codeset");
      } else {
        ASSERT_TRUE(GTK_IS_TREE_VIEW(focus));
        // Nothing is selected at first: the user picks the row, then types.
        if (k.key == Key::return_key) vel_test_x11_click_list_row(GTK_TREE_VIEW(focus), 0);
      }
      // The window takes X focus so that the key reaches it as a user's would.
      ASSERT_TRUE(vel_test_x11_focus_window(window));
      // The scope covers only the key's handling, so a complaint logged while it is handled fails
      // the case.
      VelGuiTestFatalLogScope fatal;
      vel_gui_test_give_end_key(window, k.key);
    }));
    driver.answer(closing_main_window());
    run();
    EXPECT_TRUE(driver.done());
    // A confirmed name opens the new file in the editor; Escape opens nothing.
    if (std::string(k.button) == "Add new") {
      EXPECT_EQ(manager_.edited, k.confirmed ? std::vector<std::string>{codesets_ + "/mine.codeset"}
                                             : std::vector<std::string>{});
    } else {
      // A confirmed row restores the shipped file; Escape leaves it absent.
      EXPECT_EQ(fs::exists(shipped), k.confirmed);
    }
  }
}

// Files another manager makes or removes show once the list is refreshed.
TEST_F(ComponentsWindowGui, RefreshListShowsTheFolderAsItIsNow) {
  VelGuiTestDriver driver(stack_.get());
  // The inspection, run before the click, first sees the shipped row. It then changes the folder
  // behind the window, and Refresh list must show the change.
  driver.answer(main_window().click("Refresh list").inspecting([&](GtkWidget* window) {
    EXPECT_EQ(managers_list_rows(window), (std::vector<ManagersListRow>{{shipped_text_, ""}}));
    ASSERT_TRUE(vel_test::write_all(codesets_ + "/broken.codeset", "<not a codeset"));
    fs::remove(codesets_ + "/condition.codeset");
  }));
  driver.answer(closing_main_window().inspecting([&](GtkWidget* window) {
    // After the refresh, only the unreadable file remains, so the heading is back and the only row
    // is red.
    EXPECT_TRUE(managers_shows(window, kIncompatibleFiles));
    EXPECT_EQ(managers_list_rows(window),
              (std::vector<ManagersListRow>{{"broken.codeset", "red"}}));
  }));
  run();
  EXPECT_TRUE(driver.done());
}

TEST_F(ComponentsWindowGui, TheFontsManagerMakesItsMissingFolderWhenAdding) {
  const std::string fonts = workspace_path("fonts");
  // The whole fonts folder is removed, so adding has to create it.
  fs::remove_all(fonts);
  fs::create_directory(folder_.file("outside"));
  ASSERT_TRUE(vel_test::write_all(folder_.file("outside/notes.ttf"), "not a font"));
  manager_.kind = vel_component_kind_find("fonts");
  // The first pick is a bundled font from the install folder. The second has the font extension
  // but is not a font.
  FileDialogs dialogs({*vel_platform_get_install_folder_path() + "/fonts/VeraBd.ttf",
                       folder_.file("outside/notes.ttf")});
  VelGuiTestDriver driver(stack_.get());
  // Before the first add the list is empty.
  driver.answer(main_window().click("Add from file").inspecting([](GtkWidget* window) {
    EXPECT_TRUE(managers_list_rows(window).empty());
  }));
  // After the first add the folder exists, and the font shows by its full name.
  driver.answer(main_window().click("Add from file").inspecting([](GtkWidget* window) {
    EXPECT_EQ(managers_list_rows(window),
              (std::vector<ManagersListRow>{{"Bitstream Vera Sans Bold", ""}}));
  }));
  // The text file with a ".ttf" name was still copied in. It shows in red by its file name, beside
  // the font, with the heading.
  driver.answer(closing_main_window().inspecting([](GtkWidget* window) {
    EXPECT_TRUE(managers_shows(window, kIncompatibleFiles));
    EXPECT_EQ(
        managers_list_rows(window),
        (std::vector<ManagersListRow>{{"notes.ttf", "red"}, {"Bitstream Vera Sans Bold", ""}}));
  }));
  run("fonts", false);
  EXPECT_TRUE(driver.done());
  // The folder made while adding is left in place after the window closes.
  EXPECT_TRUE(fs::is_directory(fonts));
}

// Adding a font over one of the same name used to freeze the window when the
// chosen file was a FIFO: fontconfig's scan waited for a writer. One comes
// only after a minute, which no machine needs for a refusal: a wait it had to
// end fails the test rather than hanging it.
TEST_F(ComponentsWindowGui, AddingAFifoAsAFontIsRefusedWithTheReason) {
  const std::string fonts = workspace_path("fonts");
  // A same-named font is placed in the folder first, so adding the FIFO meets an existing font.
  fs::create_directories(fonts);
  fs::copy_file(*vel_platform_get_install_folder_path() + "/fonts/VeraBd.ttf",
                fonts + "/VeraBd.ttf", fs::copy_options::overwrite_existing);
  fs::create_directory(folder_.file("outside"));
  const std::string fifo = folder_.file("outside/VeraBd.ttf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  bool released = false;
  // The writer waits up to the watchdog time for the window to finish. If it is still waiting
  // then, it opens the FIFO for writing, which frees a reader blocked on it, and records that it
  // had to.
  std::thread writer([&] {
    std::unique_lock lock(mutex);
    if (finished_changed.wait_for(lock, std::chrono::milliseconds(vel_test::kWatchdogMs),
                                  [&] { return finished; }))
      return;
    // Opening without waiting succeeds only while a reader has the FIFO open.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    released = true;
  });
  manager_.kind = vel_component_kind_find("fonts");
  const std::map<std::string, std::string> before = folder_bytes(fonts);
  FileDialogs dialogs({fifo});
  VelGuiTestDriver driver(stack_.get());
  driver.answer(main_window().click("Add from file"));
  // The FIFO is refused by its kind, with its path in the error.
  driver.answer(managers_error("File \"" + fifo + "\" is not a regular file."));
  driver.answer(closing_main_window());
  run("fonts", false);
  {
    // Once run returns, the writer is told to stop waiting and is joined, so it never opens the
    // FIFO after the window has finished.
    std::lock_guard lock(mutex);
    finished = true;
    finished_changed.notify_all();
  }
  writer.join();
  // released is true only if the writer's timeout passed while a reader had the FIFO open.
  EXPECT_FALSE(released) << "the window waited for a writer of the FIFO";
  EXPECT_TRUE(driver.done());
  // The fonts folder keeps the font that was already there, unchanged.
  EXPECT_EQ(folder_bytes(fonts), before);
}

}  // namespace
