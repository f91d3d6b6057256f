// The Editor's start without a display: the command line, the choice of
// what to open with every question of it, and reading the chosen file into
// the run's context.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "editor/editor_start.h"
#include "tests/editor/editor_test_support.h"
#include "tests/scripted_prompter.h"
#include "toolkit/file_dialog.h"

namespace {

using vel_test::list_folder;
using vel_test::ScriptedPrompter;
using vel_test::snapshot;
using vel_test::write_all;
using vel_test::write_object_file;
using Kind = VelMessageKind;

// The cases pin down the parsing rules. With no arguments the mode is open with no path. The flag
// -n means create and drops any path that follows. The flags -e and -p need a following path;
// standing alone, each is itself taken as a relative file name. Relative paths are joined to the
// current folder with a slash. Only the first path counts, and the arguments after it are ignored,
// including an unknown option such as -x, which is read as a file name.
TEST(EditorCommandLine, ModesAndPathsFollowTheArguments) {
  // g_get_current_dir returns a newly allocated string, so it is copied into cwd before being
  // released with g_free.
  char* folder = g_get_current_dir();
  const std::string cwd = folder;
  g_free(folder);
  struct Case {
    std::vector<const char*> arguments;
    int mode;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {{}, EDITOR_START_OPEN, std::nullopt},
      {{"-n"}, EDITOR_START_CREATE, std::nullopt},
      {{"-e"}, EDITOR_START_OPEN, cwd + "/-e"},
      {{"-p"}, EDITOR_START_OPEN, cwd + "/-p"},
      {{"a.velmoranth"}, EDITOR_START_OPEN, cwd + "/a.velmoranth"},
      {{"/x/a.velmoranth"}, EDITOR_START_OPEN, "/x/a.velmoranth"},
      {{"-e", "/x/a.velmoranth", "more", "-p"}, EDITOR_START_EDIT, "/x/a.velmoranth"},
      {{"-e", "sub/a.velmoranth"}, EDITOR_START_EDIT, cwd + "/sub/a.velmoranth"},
      {{"-p", "a.velmoranth"}, EDITOR_START_PEEK, cwd + "/a.velmoranth"},
      {{"-n", "/x/a.velmoranth"}, EDITOR_START_CREATE, std::nullopt},
      {{"-n", "-e", "/x"}, EDITOR_START_CREATE, std::nullopt},
      {{"/x/a.velmoranth", "/x/b.velmoranth"}, EDITOR_START_OPEN, "/x/a.velmoranth"},
      {{"-x", "/x/b.velmoranth"}, EDITOR_START_OPEN, cwd + "/-x"},
  };
  for (const Case& c : cases) {
    // Argument zero is the program name, which the parser skips like a real argv.
    std::vector<char*> argv = {const_cast<char*>("velmoranth-editor")};
    std::string shown;
    for (const char* a : c.arguments) {
      argv.push_back(const_cast<char*>(a));
      shown += std::string(" ") + a;
    }
    SCOPED_TRACE(shown);
    const EditorStartRequest request =
        parse_editor_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(request.mode, c.mode);
    EXPECT_EQ(request.path, c.path);
  }
}

// Each test gets one object file A1 in the archive and one file L1 lying outside both the archive
// and the workspace documents.
class EditorStartChoice : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    write_object_file(archive("A1.velmoranth"), "A1", "archived");
    write_object_file(folder_.file("loose.velmoranth"), "L1", "loose");
  }
};

// A dialog runs only when a case sets the chosen field, which happens when no path is given in
// open mode. A blank choice acts as a cancel and ends in nothing to do. Workspace files, peeks and
// explicit edits of a loose file ask nothing. Archive errors report and leave the request as it
// was. Cancelling an archive question turns even an edit request into a plain open. Check-out and
// copy move the request to the workspace copy; a copy is named by its object ID, L1, not by its
// file name loose.
TEST_F(EditorStartChoice, WhereThePathLiesDecidesWhatIsAsked) {
  const std::string archived = archive("A1.velmoranth");
  const std::string loose = folder_.file("loose.velmoranth");
  const std::string in_workspace = documents("W1.velmoranth");
  write_object_file(in_workspace, "W1", "mine");
  const std::string archive_question =
      "File in archive: A1\n\nWhat would you like to do with this object file?";
  const std::string locked_question =
      "File in archive: A1\n\nThis file is locked in the archive. That means that someone has "
      "checked it out and is working on it.\n\nWhat would you like to do with this object file?";
  const std::string now_in_workspace =
      "The file is now in your workspace.\n\nWould you like to open it now?";
  const std::string what_to_do = "What would you like to do with this file?";
  struct Prompt {
    Kind kind;
    std::string title;
    std::string text;
    std::string answer;
  };
  struct Case {
    const char* name;
    int mode;
    std::optional<std::string> path;
    std::optional<std::string> chosen;  // the open dialog's answer, when it runs
    bool locked = false;
    bool no_archive_setting = false;
    std::vector<Prompt> prompts;
    int mode_after;
    std::optional<std::string> path_after;
    bool checked_out = false;  // the file is in the workspace and locked
  };
  // Questions about an archived file are titled with its object ID and the program name, while the
  // others carry the bare file name.
  const std::string title = "A1 - Velmoranth Editor 3.2.3";
  const Case cases[] = {
      {"no path, the dialog cancelled",
       EDITOR_START_OPEN,
       {},
       "",
       false,
       false,
       {},
       EDITOR_START_NOTHING,
       {}},
      {"no path, a workspace file chosen",
       EDITOR_START_OPEN,
       {},
       in_workspace,
       false,
       false,
       {},
       EDITOR_START_EDIT,
       in_workspace},
      {"a new file asks nothing",
       EDITOR_START_CREATE,
       {},
       {},
       false,
       false,
       {},
       EDITOR_START_CREATE,
       {}},
      {"a workspace file opens for editing",
       EDITOR_START_OPEN,
       in_workspace,
       {},
       false,
       false,
       {},
       EDITOR_START_EDIT,
       in_workspace},
      {"peeking stays peeking, also in the archive",
       EDITOR_START_PEEK,
       archived,
       {},
       false,
       false,
       {},
       EDITOR_START_PEEK,
       archived},
      {"a loose file is edited where it is",
       EDITOR_START_EDIT,
       loose,
       {},
       false,
       false,
       {},
       EDITOR_START_EDIT,
       loose},
      {"archive: wrong extension",
       EDITOR_START_OPEN,
       archive("A1.txt"),
       {},
       false,
       false,
       {{Kind::error, "",
         "Wrong file name extension for an object file in the archive:\n\n" + archive("A1.txt"),
         ""}},
       EDITOR_START_OPEN,
       archive("A1.txt")},
      {"archive: a name that is no object ID",
       EDITOR_START_OPEN,
       archive("\xc3\xa9.velmoranth"),
       {},
       false,
       false,
       {{Kind::error, "",
         "Object file in archive has illegal file name:\n\n" + archive("\xc3\xa9.velmoranth"), ""}},
       EDITOR_START_OPEN,
       archive("\xc3\xa9.velmoranth")},
      {"archive: not there",
       EDITOR_START_OPEN,
       archive("B2.velmoranth"),
       {},
       false,
       false,
       {{Kind::error, "", "Object file does not exist in the archive:\n\nB2", ""}},
       EDITOR_START_OPEN,
       archive("B2.velmoranth")},
      {"archive: peek",
       EDITOR_START_OPEN,
       archived,
       {},
       false,
       false,
       {{Kind::question, title, archive_question, "Peek"}},
       EDITOR_START_PEEK,
       archived},
      {"archive: locked, cancel",
       EDITOR_START_OPEN,
       archived,
       {},
       true,
       false,
       {{Kind::question, title, locked_question, "Cancel"}},
       EDITOR_START_OPEN,
       archived},
      {"archive: editing asks as well",
       EDITOR_START_EDIT,
       archived,
       {},
       false,
       false,
       {{Kind::question, title, archive_question, "Cancel"}},
       EDITOR_START_OPEN,
       archived},
      {"archive: check out and open",
       EDITOR_START_OPEN,
       archived,
       {},
       false,
       false,
       {{Kind::question, title, archive_question, "Check out"},
        {Kind::question, "A1.velmoranth", now_in_workspace, "Open from workspace"}},
       EDITOR_START_EDIT,
       documents("A1.velmoranth"),
       true},
      {"archive: check out, not now",
       EDITOR_START_OPEN,
       archived,
       {},
       false,
       false,
       {{Kind::question, title, archive_question, "Check out"},
        {Kind::question, "A1.velmoranth", now_in_workspace, "Cancel"}},
       EDITOR_START_OPEN,
       archived,
       true},
      {"no archive folder set: an archived file is any file",
       EDITOR_START_OPEN,
       archived,
       {},
       false,
       true,
       {{Kind::question, "A1.velmoranth", what_to_do, "Cancel"}},
       EDITOR_START_OPEN,
       archived},
      {"elsewhere: open",
       EDITOR_START_OPEN,
       loose,
       {},
       false,
       false,
       {{Kind::question, "loose.velmoranth", what_to_do, "Open"}},
       EDITOR_START_EDIT,
       loose},
      {"elsewhere: copy and open",
       EDITOR_START_OPEN,
       loose,
       {},
       false,
       false,
       {{Kind::question, "loose.velmoranth", what_to_do, "Copy to workspace"},
        {Kind::question, "loose.velmoranth", now_in_workspace, "Open from workspace"}},
       EDITOR_START_EDIT,
       documents("L1.velmoranth")},
      {"elsewhere: cancel",
       EDITOR_START_OPEN,
       loose,
       {},
       false,
       false,
       {{Kind::question, "loose.velmoranth", what_to_do, "Cancel"}},
       EDITOR_START_OPEN,
       loose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies and the lock left by an earlier case are removed, so every case starts from an
    // unlocked archive and an empty set of workspace copies.
    vel_test::remove_tree(documents("A1.velmoranth"));
    vel_test::remove_tree(documents("L1.velmoranth"));
    vel_test::remove_tree(archive("A1.lock"));
    if (c.locked) {
      ASSERT_TRUE(write_all(archive("A1.lock"), ""));
    }
    // An empty archive path is how a case runs with no archive folder set, which makes the
    // archived file count as an ordinary file.
    vel_settings_set_archive_path(*workspace_->settings,
                                  c.no_archive_setting ? "" : archive_folder_);
    const auto archive_before = snapshot(archive_folder_);

    std::vector<VelFileDialogRequest> dialogs;
    // The runner records each dialog request. It answers with the chosen path only when one is
    // given; otherwise it returns a default answer, which the cancelled case expects to end in
    // nothing to do.
    VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
      dialogs.push_back(request);
      VelFileDialogAnswer answer;
      if (c.chosen && !c.chosen->empty()) answer = {true, {*c.chosen}};
      return answer;
    });
    // The request is passed in and rewritten in place, so its mode and path are what the
    // expectations below compare.
    EditorStartRequest request{c.mode, c.path};
    {
      ScriptedPrompter prompter;
      for (const Prompt& p : c.prompts) {
        // Prompts with no scripted answer are error messages that are only expected, not answered.
        if (p.answer.empty())
          prompter.expect(p.kind, p.text);
        else
          prompter.expect(p.kind, p.text, p.answer);
      }
      choose_what_to_open(context_, request);
      // Titles are compared only for prompts that were actually raised, and the loop is bounded by
      // both counts so a missing prompt cannot index past the recorded requests; an empty expected
      // title skips the check.
      for (size_t i = 0; i < c.prompts.size() && i < prompter.requests().size(); ++i) {
        if (!c.prompts[i].title.empty()) {
          EXPECT_EQ(prompter.requests()[i].title, c.prompts[i].title);
        }
      }
    }
    EXPECT_EQ(request.mode, c.mode_after);
    EXPECT_EQ(request.path, c.path_after);
    // ASSERT stops the case here, because the next line reads the first dialog.
    ASSERT_EQ(dialogs.size(), c.chosen ? 1u : 0u);
    if (!dialogs.empty()) {
      EXPECT_EQ(dialogs[0].kind, VelFileDialogKind::open);
      EXPECT_EQ(dialogs[0].title, "Select an object file to open");
    }
    if (c.checked_out) {
      // The hidden file holds the commits' record locks.
      EXPECT_EQ(list_folder(archive_folder_),
                (std::vector<std::string>{".velmoranth-commits", "A1.lock", "A1.velmoranth"}));
      EXPECT_TRUE(g_file_test(documents("A1.velmoranth").c_str(), G_FILE_TEST_EXISTS));
    } else {
      // Nothing was locked, copied or changed in the archive.
      EXPECT_EQ(snapshot(archive_folder_), archive_before);
    }
  }
}

// Both modes read the archived A1 directly; a peek marks the context read-only and an edit does
// not. Neither opens a new or modified file.
TEST_F(EditorStartChoice, TheChosenFileIsReadWithItsFlags) {
  struct Case {
    const char* name;
    int mode;
    bool read_only;
  };
  for (const Case& c :
       {Case{"edit", EDITOR_START_EDIT, false}, Case{"peek", EDITOR_START_PEEK, true}}) {
    SCOPED_TRACE(c.name);
    EditorContext context;
    context.workspace = workspace_.get();
    const std::string path = archive("A1.velmoranth");
    ScriptedPrompter prompter;
    ASSERT_TRUE(prepare_object_file(context, {c.mode, path}));
    EXPECT_EQ(context.object_file->object_id, "A1");
    EXPECT_EQ(context.path, path);
    EXPECT_EQ(context.read_only, c.read_only);
    EXPECT_FALSE(context.is_new);
    EXPECT_FALSE(context.modified);
    // The recorded path state of a file just read has a size above zero.
    EXPECT_GT(context.path_state.size, 0);
    // The shipped codesets of a new workspace.
    EXPECT_FALSE(context.available_codesets.empty());
    context.available_codesets.clear();
  }
  // A file with unreadable content makes preparation fail with an error message and leaves the
  // context without an object file.
  ScriptedPrompter prompter;
  prompter.expect_containing(Kind::error, "Could not open the file with Velmoranth Editor 3.2.3.");
  ASSERT_TRUE(write_all(documents("broken.velmoranth"), "broken"));
  EditorContext context;
  context.workspace = workspace_.get();
  EXPECT_FALSE(prepare_object_file(context, {EDITOR_START_EDIT, documents("broken.velmoranth")}));
  EXPECT_FALSE(context.object_file);
}

}  // namespace
