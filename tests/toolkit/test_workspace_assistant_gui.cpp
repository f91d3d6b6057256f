// The first-run assistant and the user session, driven through their windows.
#include "toolkit/workspace_assistant.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/settings.h"
#include "core/template.h"
#include "core/workspace.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/file_dialog.h"
#include "toolkit/user_session.h"

namespace {

using vel_test::list_folder;

// Expected text of page 0. It is checked with vel_gui_test_shows, so a change to the assistant's
// wording must be made here too.
const std::string kIntroduction =
    "Before you can start using Velmoranth we need to create a workspace for you. This is a "
    "personal\nfolder on the computer where the following things are stored:\n\n- The object "
    "files you are working with\n- Your remark codesets\n- Your object file templates\n- Your "
    "print layouts\n- Your personal program settings\n\nThe typical place for the workspace is in "
    "a folder named \"Velmoranth Workspace\" in \"My Documents\",\nbut this guide will let you "
    "choose a different location should you want to.\n\nClick [Next] to continue.";
// Expected text of page 1, the page with the location entry and the Apply button.
const std::string kConfirmation =
    "Please make sure that the workspace is located in a folder which can always be reached "
    "from\nthis computer. For instance, if this is a portable computer then you should not put it "
    "on a server on\nthe network. This is because when you bring your computer with you into the "
    "field, you will want\nto also bring the material you are working with.\n\nClick [Apply] to "
    "create your workspace.";
// Expected text of page 2, shown only after a workspace was made.
const std::string kSummary =
    "Your workspace was successfully created, and you can now start using Velmoranth.\n\nClick "
    "[Close] to continue.";
// Expected error for a path that already exists, whether it is a folder or a plain file.
const std::string kExists =
    "There is already a folder or a file with that name.\n\nPlease choose a new location.";
// Expected error for a relative path and for an entry of nothing but spaces.
const std::string kNotAbsolute =
    "Please enter the full path of the workspace folder, starting with \"/\".";

// A label beginning with the text (libxml2's own report may follow it).
bool shows_start(GtkWidget* window, const std::string& text) {
  // Unlike vel_gui_test_shows, this matches only a prefix, so any text appended after the sentence
  // does not matter; a window with no labels yields false.
  std::vector<std::string> labels = vel_gui_test_label_texts(window);
  return std::any_of(labels.begin(), labels.end(),
                     [&](const std::string& label) { return label.starts_with(text); });
}

// Returns the zero-based index of the page on show; the tests rely on 0 being the introduction, 1
// the location page and 2 the summary after Apply.
int current_page(GtkWidget* window) {
  return gtk_assistant_get_current_page(GTK_ASSISTANT(window));
}

// Returns the first GtkEntry in descendant order, which assumes the assistant holds only the
// location entry. It returns null when there is none, and the callers would then hand null to
// gtk_entry_get_text.
GtkWidget* location_entry(GtkWidget* window) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (GTK_IS_ENTRY(w)) return w;
  }
  return nullptr;
}

// Each test gets a fresh temporary folder holding its own home and config folders, so saved
// workspaces and pointer files from one test never reach another.
class WorkspaceAssistantTest : public testing::Test {
 protected:
  void SetUp() override {
    // The home folder must exist before the scope starts, because the suggested location is built
    // under it (home_ + "/Velmoranth Workspace"); config_ is left absent on purpose.
    g_mkdir(home_.c_str(), 0700);
    // Built here rather than in the member list so that it starts after home_ exists. Members are
    // destroyed in reverse order, so this scope ends before folder_ deletes the files.
    user_folders_.emplace(VelWorkspaceUserFolders{home_, config_});
  }
  // The pointer file's folder is made only when a workspace is saved.
  bool pointer_saved() const {
    // A failed lookup counts the same as a lookup that found no path: both mean nothing was saved.
    std::optional<std::string> saved;
    return vel_workspace_get_saved_folder_path(saved) && saved.has_value();
  }

  vel_test::TempFolder folder_;
  std::optional<VelWorkspaceUserFoldersScope> user_folders_;
  // These use folder_.file and so depend on folder_ being declared above them; reordering the
  // members would read an unbuilt folder.
  const std::string home_ = folder_.file("home");
  const std::string config_ = folder_.file("config");
  // The assistant and every dialog it opens go on this stack, and each test's driver answers the
  // windows it finds there.
  VelWindowStackPtr stack_ = vel_window_stack_new();
};

TEST_F(WorkspaceAssistantTest, PagesShowTheirTextsAndBrowseFillsTheEntryAndCancelMakesNothing) {
  const std::string parent = folder_.file("parent");
  g_mkdir(parent.c_str(), 0700);
  // While this scope lives, folder dialogs are answered at once with the parent folder instead of
  // being shown; the checks also pin the dialog's kind and title.
  VelFileDialogRunnerScope browse([&](const VelFileDialogRequest& request) {
    EXPECT_EQ(request.kind, VelFileDialogKind::folder);
    EXPECT_EQ(request.title, "Select a parent folder for your workspace");
    return VelFileDialogAnswer{true, {parent}};
  });
  VelGuiTestDriver driver(stack_.get());
  // Answers are queued in the order the windows must appear. The inspection sees page 0, so it
  // runs before the click.
  driver.answer(VelGuiTestAnswer::window("Velmoranth").click("_Next").inspecting([](GtkWidget* w) {
    EXPECT_EQ(current_page(w), 0);
    EXPECT_TRUE(vel_gui_test_shows(w, kIntroduction));
    // All three pages start complete, so Next and Apply are never greyed out whatever the entry
    // holds.
    for (int i = 0; i < 3; i++) {
      GtkWidget* page = gtk_assistant_get_nth_page(GTK_ASSISTANT(w), i);
      EXPECT_STREQ(gtk_assistant_get_page_title(GTK_ASSISTANT(w), page),
                   "Velmoranth Workspace Setup");
      EXPECT_TRUE(gtk_assistant_get_page_complete(GTK_ASSISTANT(w), page));
    }
  }));
  driver.answer(
      VelGuiTestAnswer::window("Velmoranth").click("_Cancel").inspecting([&](GtkWidget* w) {
        EXPECT_EQ(current_page(w), 1);
        EXPECT_TRUE(vel_gui_test_shows(w, kConfirmation));
        EXPECT_TRUE(vel_gui_test_shows(w, "Workspace location: (Required)"));
        EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(location_entry(w)))),
                  home_ + "/Velmoranth Workspace");
        // Clicked directly inside the inspection, so the dialog runner above runs at once; the
        // chosen parent gets the default folder name appended.
        gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Browse...")));
        EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(location_entry(w)))),
                  parent + "/Velmoranth Workspace");
      }));
  // The run returns false on Cancel. Afterwards the stack must be empty and nothing may have been
  // written under home, under the parent or as a pointer.
  EXPECT_FALSE(vel_workspace_gui_new_workspace_assistant_run(stack_.get()));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_window_stack_get_top_window(stack_.get()), nullptr);
  EXPECT_EQ(list_folder(home_), std::vector<std::string>{});
  EXPECT_EQ(list_folder(parent), std::vector<std::string>{});
  EXPECT_FALSE(pointer_saved());
}

// Each refusal is shown over the assistant, which starts again from its
// introduction, and nothing is made anywhere.
TEST_F(WorkspaceAssistantTest, RefusedLocationsCreateNothingAndGoBackToTheIntroduction) {
  const std::string existing = folder_.file("existing");
  g_mkdir(existing.c_str(), 0700);
  const std::string file = folder_.file("a file");
  vel_test::write_all(file, "x");
  // Kept so that the relative case can prove no folder was made relative to the working directory.
  g_autofree char* cwd = g_get_current_dir();
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  // The second case shows that surrounding spaces and trailing slashes are removed before the
  // existence test; the last shows that an all-space entry is judged not absolute rather than
  // empty.
  const Case cases[] = {
      {"existing folder", existing, kExists},
      {"existing folder with delimiters and spaces", "  " + existing + "//  ", kExists},
      {"existing file", file, kExists},
      {"relative path", "relative-workspace", kNotAbsolute},
      {"only spaces", "   ", kNotAbsolute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new driver for each case on the shared stack, so no answer left over from one case is used
    // by the next.
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Velmoranth").click("_Next"));
    driver.answer(
        VelGuiTestAnswer::window("Velmoranth").fill("Workspace location", c.path).click("_Apply"));
    driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting(
        [&](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, c.message)); }));
    // The assistant turns back to its introduction only after the error's
    // handler returns; answering before would destroy it under that handler.
    driver.answer(VelGuiTestAnswer::window("Velmoranth")
                      .once([](GtkWidget* w) { return current_page(w) == 0; })
                      .click("_Cancel"));
    EXPECT_FALSE(vel_workspace_gui_new_workspace_assistant_run(stack_.get()));
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(list_folder(existing), std::vector<std::string>{});
    EXPECT_EQ(vel_test::read_all(file), "x");
    EXPECT_FALSE(
        g_file_test((std::string(cwd) + "/relative-workspace").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(list_folder(home_), std::vector<std::string>{});
    EXPECT_FALSE(pointer_saved());
  }
}

// No pointer file exists, so starting the session runs the assistant first and then opens the
// folder it made.
TEST_F(WorkspaceAssistantTest, SessionWithoutWorkspaceOpensTheOneTheAssistantCreated) {
  // Not created here; the assistant makes it on Apply.
  const std::string path = folder_.file("My Workspace");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Velmoranth").click("_Next"));
  driver.answer(
      VelGuiTestAnswer::window("Velmoranth").fill("Workspace location", path).click("_Apply"));
  driver.answer(VelGuiTestAnswer::window("Velmoranth").click("_Close").inspecting([](GtkWidget* w) {
    EXPECT_EQ(current_page(w), 2);
    EXPECT_TRUE(vel_gui_test_shows(w, kSummary));
  }));
  std::unique_ptr<VelWorkspace> workspace = vel_user_session_start(stack_.get());
  EXPECT_TRUE(driver.done());
  ASSERT_TRUE(workspace);
  EXPECT_EQ(workspace->folder_path, path);
  // Creating through the assistant also writes the pointer file, so a later start would find this
  // workspace.
  EXPECT_TRUE(pointer_saved());
  EXPECT_FALSE(workspace->settings->preferred_languages.empty());
  // The shipped starter components are there to begin with.
  EXPECT_EQ(list_folder(workspace->codesets_folder_path),
            std::vector<std::string>{"condition.codeset"});
  std::unique_ptr<VelTemplateList> templates = vel_template_list_load(*workspace);
  ASSERT_TRUE(templates);
  std::vector<std::string> names;
  // Sorted below because only which templates are present is asserted, not their order.
  for (const VelTemplateListEntry* entry : *templates) names.push_back(entry->ui_text);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"Painting (Velmoranth) 1.0", "Textile (Velmoranth) 1.0",
                                      "Three-dimensional object (Velmoranth) 1.0",
                                      "Work on paper (Velmoranth) 1.0"}));
  vel_user_session_end(std::move(workspace));
}

// Closes whatever window is on top of the stack after a while, so that a
// dialog nobody expects fails the test instead of hanging it.
struct UnexpectedWindowWatch {
  // The stack to watch; the timer reads its top window on each tick.
  VelWindowStack* stack;
  // The title of the last window the timer closed; it stays empty if none was on top when the
  // timer fired.
  std::string title;
  // Zero means no timer. The destructor removes a live one so that it cannot fire with a pointer
  // to this destroyed object.
  guint source = 0;
  ~UnexpectedWindowWatch() {
    if (source != 0) g_source_remove(source);
  }
};

TEST_F(WorkspaceAssistantTest, CancelledAssistantEndsTheSessionWithoutADialog) {
  VelGuiTestDriver driver(stack_.get());
  UnexpectedWindowWatch watch{stack_.get(), {}, 0};
  // The timer is armed inside the assistant's inspection, just before Cancel, so it covers
  // everything the session does after the assistant.
  driver.answer(VelGuiTestAnswer::window("Velmoranth").click("_Cancel").inspecting([&](GtkWidget*) {
    watch.source = g_timeout_add(
        1000,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<UnexpectedWindowWatch*>(data);
          if (GtkWidget* top = vel_window_stack_get_top_window(w->stack)) {
            w->title = gtk_window_get_title(GTK_WINDOW(top));
            gtk_widget_destroy(top);
          }
          // Keeps firing every second until the destructor removes it.
          return G_SOURCE_CONTINUE;
        },
        &watch);
  }));
  EXPECT_EQ(vel_user_session_start(stack_.get()), nullptr);
  EXPECT_TRUE(driver.done());
  // An empty title means no window was left on the stack at any tick while the session ran.
  EXPECT_EQ(watch.title, "");
  EXPECT_EQ(list_folder(home_), std::vector<std::string>{});
}

// Settings that cannot be read are only warned about, with the file and the
// reason below the sentence; a pointer file that is there but of no use is
// explained before the assistant replaces it.
TEST_F(WorkspaceAssistantTest, SessionMessagesNameTheFileAndTheReason) {
  const std::string path = folder_.file("Workspace");
  // Creating the workspace directly also writes the pointer file read below.
  ASSERT_TRUE(vel_workspace_create(path));
  const std::string settings = vel_settings_new(path)->file_path;
  const std::string pointer = config_ + "/velmoranth/velmoranth.xml";
  // Saved so that each case can start again from a valid pointer file.
  const std::string pointer_copy = vel_test::read_all(pointer);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
    bool assistant;  // the first-run assistant follows (and is cancelled)
  };
  const std::string unusable =
      "The stored workspace location at " + pointer + " could not be used.\n\n";
  const std::string unreadable =
      "Something went wrong when reading your personal settings.\n\n" + settings + "\n";
  const Case cases[] = {
      {"settings not XML", [&] { vel_test::write_all(settings, "<velmoranth><broken"); },
       unreadable + "Could not parse XML data.", false},
      {"settings a FIFO", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0); },
       unreadable + "File \"" + settings + "\" is not a regular file.", false},
      {"settings a folder", [&] { g_mkdir(settings.c_str(), 0700); },
       unreadable + "File \"" + settings + "\" is not a regular file.", false},
      {"pointer a FIFO", [&] { ASSERT_EQ(mkfifo(pointer.c_str(), 0600), 0); },
       unusable + "File \"" + pointer + "\" is not a regular file.", true},
      {"pointer naming a file",
       [&] {
         vel_test::write_all(pointer,
                             "<velmoranth><workspace path=\"" + settings + "\"/></velmoranth>");
         vel_test::write_all(settings, "<settings/>");
       },
       unusable + "\"" + settings + "\" is not a folder.", true},
      {"pointer relative",
       [&] { vel_test::write_all(pointer, "<velmoranth><workspace path=\"ws\"/></velmoranth>"); },
       unusable + "The workspace location \"ws\" is not an absolute path.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all rather than remove, because one case leaves a folder where the settings file was.
    std::filesystem::remove_all(settings);
    std::filesystem::remove_all(pointer);
    vel_test::write_all(pointer, pointer_copy);
    // Pointer cases start with no pointer at all, so that arrange can put a FIFO there or write it
    // anew.
    if (std::string(c.name).starts_with("pointer")) std::filesystem::remove(pointer);
    c.arrange();
    VelGuiTestDriver driver(stack_.get());
    // Every case shows the warning first; the assistant follows only for pointer cases.
    driver.answer(VelGuiTestAnswer::window("Warning").click("Close").inspecting([&](GtkWidget* w) {
      EXPECT_TRUE(shows_start(w, c.text)) << testing::PrintToString(vel_gui_test_label_texts(w));
    }));
    if (c.assistant) driver.answer(VelGuiTestAnswer::window("Velmoranth").click("_Cancel"));
    // Opening a FIFO with no writer could block; the alarm's default action ends the process after
    // 60 seconds instead of leaving it hanging.
    alarm(60);
    std::unique_ptr<VelWorkspace> workspace = vel_user_session_start(stack_.get());
    alarm(0);
    EXPECT_TRUE(driver.done());
    // A pointer file that cannot be used sends the user to the assistant, which was cancelled
    // here, so no workspace results.
    if (c.assistant) {
      EXPECT_FALSE(workspace);
      continue;
    }
    // Unreadable settings are only warned about: the workspace named by the restored pointer still
    // opens.
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->folder_path, path);
    vel_user_session_end(std::move(workspace));
  }
}

}  // namespace
