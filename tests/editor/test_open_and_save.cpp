// The Editor's save flow and opening, without a display: every question and
// its buttons through the scripted prompter, the save-as dialog through the
// file dialog seam, the file written and the flags afterwards.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "editor/main_window.h"
#include "editor/open_and_save.h"
#include "tests/editor/editor_test_support.h"
#include "tests/scripted_prompter.h"
#include "toolkit/file_dialog.h"

namespace {

using vel_test::read_all;
using vel_test::ScriptedPrompter;
using vel_test::snapshot;
using vel_test::write_all;
using vel_test::write_object_file;
using Kind = VelMessageKind;

// Tests for saving, closing and opening an object file, run against temporary workspace, archive
// and outside folders. Each test sets up the context with the fixture's open(), which creates a
// modified file whose note is "mine". A ScriptedPrompter is given the expected questions in order,
// with the button to answer for each. A VelFileDialogRunnerScope stands in for the save-as dialog.
// After save_object_file, try_to_close_object_file or open_object_file runs, the test checks the
// result, the context flags and path, and folder snapshots that may differ only by the written
// file. kSaved is the message every successful save shows last.
const char kSaved[] = "The object file was saved successfully.";

// One expected prompter call. The title is checked only when it is non-empty, and against the
// recorded requests by position after the call returns.
struct Prompt {
  Kind kind;
  std::string title;
  std::string text;
  std::string answer;  // a button label; empty for a message
  // When true, the text is passed to expect_containing as a part of the message rather than the
  // whole of it.
  bool fragment = false;
};

// Adds an "out" folder beside the workspace, for files that are neither in the documents folder
// nor in the archive.
class SaveFlow : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    ASSERT_EQ(g_mkdir(outside_.c_str(), 0700), 0);
  }

  // "ws:NAME", "out:NAME", "archive:NAME" as paths.
  std::string place(const std::string& where) const {
    // Splits at the first colon, and any prefix other than "ws" or "archive" lands in outside_.
    // For example, "out:x.velmoranth" becomes outside_ + "/x.velmoranth". With no colon, find
    // gives npos, so both parts are the whole string.
    const size_t colon = where.find(':');
    const std::string folder = where.substr(0, colon);
    const std::string name = where.substr(colon + 1);
    if (folder == "ws") return documents(name);
    if (folder == "archive") return archive(name);
    return outside_ + "/" + name;
  }

  // Opens a file of the ID as the open one, modified, with the note "mine".
  void open(const std::string& id, const std::optional<std::string>& path, bool is_new = false) {
    // A fresh object file on each call, so a case never sees the note or ID left by the previous
    // one.
    context_.object_file = vel_object_file_new();
    context_.object_file->object_id = id;
    context_.object_file->inventory_ids.push_back("mine");
    context_.path = path;
    // Records the disk state of the file at the path before any save. The changed-on-disk test
    // reads its modification time back from path_state.
    remember_path_state(context_);
    context_.is_new = is_new;
    // Marked modified so that saving has something to do; the close test overrides it per case.
    context_.modified = true;
  }

  // The note of the object file at the path; empty when it does not read.
  static std::string note_at(const std::string& path) {
    // write_object_file stores its note as the first inventory ID, so "mine" here means this
    // test's save wrote the file and "theirs" means it did not.
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
    return file && !file->inventory_ids.empty() ? file->inventory_ids.front() : "";
  }

  // Uses folder_ from the base fixture, which is constructed before this member.
  const std::string outside_ = folder_.file("out");
};

TEST_F(SaveFlow, EveryBranchAsksItsQuestionsAndWritesWhereTheAnswersLead) {
  const std::string overwrite_own = "Overwrite the file for A1 in your workspace?";
  // save_as: nullopt means no dialog may open, "" means the dialog opens and is cancelled, and any
  // other value is the place the dialog returns.
  struct Case {
    const char* name;
    const char* path;                   // the context's path; null for none
    std::vector<const char*> existing;  // files there beforehand, of other IDs
    std::vector<Prompt> prompts;
    std::optional<const char*> save_as;  // the save-as dialog's answer; "" cancels
    const char* written;                 // where the file went; null for nowhere
  };
  // An empty answer makes the prompter expect a message with no button.
  const Prompt saved = {Kind::message, "", kSaved, ""};
  const Prompt where = {Kind::question, "Save where?",
                        "Where would you like to save the object file?", "Save to workspace"};
  // Copies the "Save where?" question and changes only the button pressed.
  auto where_with = [&](const char* answer) {
    Prompt p = where;
    p.answer = answer;
    return p;
  };
  // The overwrite question asked for the workspace file named after the ID A1.
  auto own = [&](const char* answer) {
    return Prompt{Kind::question, "Overwrite?", overwrite_own, answer};
  };
  // Existing files carry ID "X" and note "theirs". For example, in "another ID's workspace file:
  // save to the own name" the answer "Save to A1" writes ws:A1, while B2 must still match its
  // snapshot.
  const Case cases[] = {
      {"new file to the workspace", nullptr, {}, {where, saved}, {}, "ws:A1.velmoranth"},
      {"new file, the workspace has one: overwrite",
       nullptr,
       {"ws:A1.velmoranth"},
       {where, own("Overwrite"), saved},
       {},
       "ws:A1.velmoranth"},
      {"new file, the workspace has one: elsewhere",
       nullptr,
       {"ws:A1.velmoranth"},
       {where, own("Save elsewhere"), saved},
       "out:chosen.velmoranth",
       "out:chosen.velmoranth"},
      {"new file, the workspace has one: cancel",
       nullptr,
       {"ws:A1.velmoranth"},
       {where, own("Cancel")},
       {},
       nullptr},
      {"new file elsewhere",
       nullptr,
       {},
       {where_with("Save elsewhere"), saved},
       "out:x.velmoranth",
       "out:x.velmoranth"},
      {"new file, save-as cancelled", nullptr, {}, {where_with("Save elsewhere")}, "", nullptr},
      {"new file, where cancelled", nullptr, {}, {where_with("Cancel")}, {}, nullptr},
      {"own workspace file: overwrite",
       "ws:A1.velmoranth",
       {"ws:A1.velmoranth"},
       {own("Overwrite"), saved},
       {},
       "ws:A1.velmoranth"},
      {"own workspace file: elsewhere",
       "ws:A1.velmoranth",
       {"ws:A1.velmoranth"},
       {own("Save elsewhere"), saved},
       "out:y.velmoranth",
       "out:y.velmoranth"},
      {"own workspace file: cancel",
       "ws:A1.velmoranth",
       {"ws:A1.velmoranth"},
       {own("Cancel")},
       {},
       nullptr},
      {"another ID's workspace file: overwrite",
       "ws:B2.velmoranth",
       {"ws:B2.velmoranth"},
       {{Kind::question, "Overwrite?", "Overwrite the file \"B2.velmoranth\" in your workspace?",
         "Overwrite"},
        saved},
       {},
       "ws:B2.velmoranth"},
      {"another ID's workspace file: save to the own name",
       "ws:B2.velmoranth",
       {"ws:B2.velmoranth"},
       {{Kind::question, "Overwrite?", "Overwrite the file \"B2.velmoranth\" in your workspace?",
         "Save to A1"},
        saved},
       {},
       "ws:A1.velmoranth"},
      {"another ID's workspace file: the own name exists too",
       "ws:B2.velmoranth",
       {"ws:B2.velmoranth", "ws:A1.velmoranth"},
       {{Kind::question, "Overwrite?", "Overwrite the file \"B2.velmoranth\" in your workspace?",
         "Save to A1"},
        own("Overwrite"),
        saved},
       {},
       "ws:A1.velmoranth"},
      {"another ID's workspace file: elsewhere",
       "ws:B2.velmoranth",
       {"ws:B2.velmoranth"},
       {{Kind::question, "Overwrite?", "Overwrite the file \"B2.velmoranth\" in your workspace?",
         "Save elsewhere"},
        saved},
       "out:z.velmoranth",
       "out:z.velmoranth"},
      {"a file outside: overwrite",
       "out:mine.velmoranth",
       {"out:mine.velmoranth"},
       {{Kind::question, "Overwrite?", "Overwrite the file \"%OUT%/mine.velmoranth\"?",
         "Overwrite"},
        saved},
       {},
       "out:mine.velmoranth"},
      {"a file outside: to the workspace",
       "out:mine.velmoranth",
       {"out:mine.velmoranth"},
       {{Kind::question, "Overwrite?", "Overwrite the file \"%OUT%/mine.velmoranth\"?",
         "Save to workspace"},
        saved},
       {},
       "ws:A1.velmoranth"},
      {"a file outside: elsewhere",
       "out:mine.velmoranth",
       {"out:mine.velmoranth"},
       {{Kind::question, "Overwrite?", "Overwrite the file \"%OUT%/mine.velmoranth\"?",
         "Save elsewhere"},
        saved},
       "out:other.velmoranth",
       "out:other.velmoranth"},
      {"a file outside: cancel",
       "out:mine.velmoranth",
       {"out:mine.velmoranth"},
       {{Kind::question, "Overwrite?", "Overwrite the file \"%OUT%/mine.velmoranth\"?", "Cancel"}},
       {},
       nullptr},
      {"the file read is gone",
       "out:gone.velmoranth",
       {},
       {{Kind::warning, "",
         "The file \"%OUT%/gone.velmoranth\" is no longer where it was opened from. Perhaps it was "
         "checked in from the Velmoranth Organiser, or moved or deleted.\n\nIf it was checked in, "
         "a "
         "copy you save to your workspace now is not checked out.",
         ""},
        where,
        saved},
       {},
       "ws:A1.velmoranth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are rebuilt per case, so files written by one case never become "existing"
    // files for the next.
    vel_test::remove_tree(documents());
    vel_test::remove_tree(outside_);
    ASSERT_EQ(g_mkdir(documents().c_str(), 0700), 0);
    ASSERT_EQ(g_mkdir(outside_.c_str(), 0700), 0);
    for (const char* existing : c.existing) write_object_file(place(existing), "X", "theirs");
    // A null path opens the file with no path and as new.
    open("A1", c.path ? std::optional<std::string>(place(c.path)) : std::nullopt,
         c.path == nullptr);
    // These snapshots are the baseline; only the written file may change in them.
    const std::map<std::string, std::string> documents_before = snapshot(documents());
    const std::map<std::string, std::string> outside_before = snapshot(outside_);

    std::vector<VelFileDialogRequest> dialogs;
    // Every request is recorded so its kind and suggested name can be checked. The answer is
    // accepted only for a non-empty save_as; otherwise the default-constructed answer is returned,
    // which the cancel cases use.
    VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
      dialogs.push_back(request);
      VelFileDialogAnswer answer;
      // Two dereferences: first the optional, then its C string, whose first character tells ""
      // apart.
      if (c.save_as && **c.save_as != '\0') {
        answer.accepted = true;
        answer.file_names.push_back(place(*c.save_as));
      }
      return answer;
    });
    int result;
    {
      ScriptedPrompter prompter;
      for (const Prompt& p : c.prompts) {
        std::string text = p.text;
        // Only the first %OUT% is replaced, with the absolute outside folder, because the expected
        // texts quote full paths.
        if (size_t at = text.find("%OUT%"); at != std::string::npos) text.replace(at, 5, outside_);
        if (p.answer.empty())
          prompter.expect(p.kind, text);
        else
          prompter.expect(p.kind, text, p.answer);
      }
      result = save_object_file(context_);
      // The loop is bounded by both sizes, so a save that asked fewer questions fails on the
      // prompts rather than indexing past the recorded requests.
      for (size_t i = 0; i < c.prompts.size() && i < prompter.requests().size(); ++i) {
        if (!c.prompts[i].title.empty()) {
          EXPECT_EQ(prompter.requests()[i].title, c.prompts[i].title);
        }
      }
    }

    // Exactly one dialog whenever save_as is set, whether it was accepted or cancelled, and it
    // suggests the ID plus the extension.
    EXPECT_EQ(dialogs.size(), c.save_as ? 1u : 0u);
    if (!dialogs.empty()) {
      EXPECT_EQ(dialogs[0].kind, VelFileDialogKind::save);
      EXPECT_EQ(dialogs[0].suggested_name, "A1.velmoranth");
    }
    EXPECT_EQ(result, c.written ? 1 : 0);
    std::map<std::string, std::string> documents_expected = documents_before;
    std::map<std::string, std::string> outside_expected = outside_before;
    // After a write, the context points at the new file and is neither new nor modified.
    if (c.written) {
      const std::string written = place(c.written);
      EXPECT_EQ(note_at(written), "mine");
      EXPECT_EQ(context_.path, written);
      EXPECT_FALSE(context_.is_new);
      EXPECT_FALSE(context_.modified);
      // The written file's bytes go into the expected snapshot of the folder it landed in. Any
      // other change in either folder then fails the comparison below.
      const std::string name(written.substr(written.rfind('/') + 1));
      (std::string(c.written).starts_with("ws:") ? documents_expected : outside_expected)[name] =
          read_all(written);
    } else {
      // Nothing written leaves the path, the new flag and the modified flag as they were opened.
      EXPECT_EQ(context_.path, c.path ? std::optional<std::string>(place(c.path)) : std::nullopt);
      EXPECT_EQ(context_.is_new, c.path == nullptr);
      EXPECT_TRUE(context_.modified);
    }
    EXPECT_EQ(snapshot(documents()), documents_expected);
    EXPECT_EQ(snapshot(outside_), outside_expected);
  }
}

// A read-only file returns 0 with no prompts queued, and both the disk file and the modified flag
// stay as they were.
TEST_F(SaveFlow, AReadOnlyFileIsNeverSaved) {
  write_object_file(documents("A1.velmoranth"), "A1", "theirs");
  open("A1", documents("A1.velmoranth"));
  context_.read_only = true;
  ScriptedPrompter prompter;
  EXPECT_EQ(save_object_file(context_), 0);
  EXPECT_EQ(note_at(documents("A1.velmoranth")), "theirs");
  EXPECT_TRUE(context_.modified);
}

TEST_F(SaveFlow, AnIdOfPathCharactersMakesOneFileInsideTheDocuments) {
  // The ID holds slashes, parent references, a backtick and a non-ASCII byte. The split literal
  // keeps the hex escape to one byte.
  const std::string id =
      "a/../`\xe9"
      "/..";
  open(id, std::nullopt, true);
  // Taken before the save, so a file or folder escaping the documents folder would show up as a
  // new top-level entry.
  const std::vector<std::string> top_before = folder_.entries();
  const std::map<std::string, std::string> workspace_before = snapshot(workspace_folder_);
  {
    ScriptedPrompter prompter;
    prompter.expect(Kind::question, "Where would you like to save the object file?",
                    "Save to workspace");
    prompter.expect(Kind::message, kSaved);
    ASSERT_EQ(save_object_file(context_), 1);
  }
  const std::vector<std::string> names = vel_test::list_folder(documents());
  // Only the count of files is checked, not the name; reading the file back with the same ID
  // proves it is the saved one.
  ASSERT_EQ(names.size(), 1u);
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(documents(names[0]));
  ASSERT_TRUE(file) << vel_error_get();
  EXPECT_EQ(file->object_id, id);
  EXPECT_EQ(context_.path, documents(names[0]));
  EXPECT_EQ(folder_.entries(), top_before);
  std::map<std::string, std::string> workspace_after = snapshot(workspace_folder_);
  EXPECT_EQ(workspace_after, workspace_before);
}

// The lock files of the archive are only honoured by check-in; a save never
// writes into the archive folder, whichever way it goes there.
TEST_F(SaveFlow, NothingIsEverSavedIntoTheArchiveFolder) {
  // The archive holds a file for A1 beforehand, so the first case can have been read from it.
  const std::string archived = archive("A1.velmoranth");
  write_object_file(archived, "A1", "archived");
  const std::string refused_prefix = "Object files cannot be saved into the archive folder";
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::vector<Prompt> prompts;
    std::optional<std::string> save_as;
  };
  const Case cases[] = {
      {"overwriting the archived file it was read from",
       archived,
       {{Kind::question, "Overwrite?", "Overwrite the file \"" + archived + "\"?", "Overwrite"},
        {Kind::error, "", refused_prefix, "", true}},
       {}},
      {"a new name in the archive through save-as",
       std::nullopt,
       {{Kind::question, "Save where?", "Where would you like to save the object file?",
         "Save elsewhere"},
        {Kind::error, "", refused_prefix, "", true}},
       archive("B1.velmoranth")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open("A1", c.path);
    const std::map<std::string, std::string> before = snapshot(archive_folder_);
    VelFileDialogRunnerScope files([&](const VelFileDialogRequest&) {
      VelFileDialogAnswer answer;
      // Fills in accepted and the single file name; without save_as the answer stays default.
      if (c.save_as) answer = {true, {*c.save_as}};
      return answer;
    });
    {
      ScriptedPrompter prompter;
      for (const Prompt& p : c.prompts) {
        if (p.fragment)
          prompter.expect_containing(p.kind, p.text);
        else
          prompter.expect(p.kind, p.text, p.answer);
      }
      EXPECT_EQ(save_object_file(context_), 0);
    }
    // A refused save leaves the archive bytes, the modified flag and the path unchanged.
    EXPECT_EQ(snapshot(archive_folder_), before);
    EXPECT_TRUE(context_.modified);
    EXPECT_EQ(context_.path, c.path);
  }
}

// Two Editors may hold one file: the second save must not silently undo the
// first one's.
TEST_F(SaveFlow, AFileChangedOnDiskSinceItWasReadIsOverwrittenOnlyAfterAsking) {
  const std::string path = documents("A1.velmoranth");
  const std::string changed_question =
      "The file \"" + path +
      "\" has been changed on disk since you opened or last saved it, perhaps by another "
      "Velmoranth Editor.\n\nDo you want to overwrite it with your version?";
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    // Each round rewrites and reopens the file, so the remembered state matches the "first"
    // version.
    write_object_file(path, "A1", "first");
    open("A1", path);
    // Another writer: the same size, and a time that only the nanoseconds
    // tell apart.
    write_object_file(path, "A1", "other");
    // UTIME_OMIT leaves the access time alone. The modification time gets the remembered seconds
    // and nanoseconds plus one, modulo 1e9: 123456789 ns becomes 123456790, while 999999999 wraps
    // to 0 in the same second.
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(context_.path_state.modification_time),
         static_cast<long>((context_.path_state.modification_time_nsec + 1) % 1000000000)}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const std::string theirs = read_all(path);
    {
      ScriptedPrompter prompter;
      prompter.expect(Kind::question, "Overwrite the file for A1 in your workspace?", "Overwrite");
      // "No" returns 0 and leaves "other" on disk; "Yes" overwrites it with "mine".
      prompter.expect(Kind::warning_question, changed_question, answer);
      if (std::string(answer) == "Yes") prompter.expect(Kind::message, kSaved);
      EXPECT_EQ(save_object_file(context_), std::string(answer) == "Yes" ? 1 : 0);
    }
    EXPECT_EQ(note_at(path), std::string(answer) == "Yes" ? "mine" : "other");
  }
  // Saved here since: no question the next time.
  context_.modified = true;
  ScriptedPrompter prompter;
  prompter.expect(Kind::question, "Overwrite the file for A1 in your workspace?", "Overwrite");
  prompter.expect(Kind::message, kSaved);
  EXPECT_EQ(save_object_file(context_), 1);
}

TEST_F(SaveFlow, AFailedWriteKeepsTheOldFileTheFlagsAndThePath) {
  const std::string path = documents("A1.velmoranth");
  write_object_file(path, "A1", "old");
  const std::string old_bytes = read_all(path);
  open("A1", path);
  // Larger than the limit of the child below.
  context_.object_file->inventory_ids.push_back(std::string(64 * 1024, 'x'));
  // Set so that the check below shows a failed save leaves the new flag as it was.
  context_.is_new = true;
  // Each failing check returns its own code, and 10 means the limit could not be set. HasFailure
  // reports prompter expectation failures raised inside the child, which the parent would not
  // otherwise see.
  const int status = vel_test::run_in_child([&] {
    if (!vel_test::limit_file_size(16 * 1024)) return 10;
    ScriptedPrompter prompter;
    prompter.expect(Kind::question, "Overwrite the file for A1 in your workspace?", "Overwrite");
    prompter.expect_containing(Kind::error, "Something went wrong when saving.\n\n");
    if (save_object_file(context_) != 0) return 11;
    if (!context_.is_new || !context_.modified || context_.path != path) return 12;
    if (read_all(path) != old_bytes) return 13;
    // Only A1.velmoranth may remain in the documents folder.
    if (vel_test::list_folder(documents()) != std::vector<std::string>{"A1.velmoranth"}) return 14;
    return testing::Test::HasFailure() ? 15 : 0;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(SaveFlow, OpeningABrokenFileNamesTheFileAndTheReason) {
  const std::string path = documents("broken.velmoranth");
  ASSERT_TRUE(write_all(path, "not an object file"));
  ScriptedPrompter prompter;
  prompter.expect_containing(Kind::error,
                             "Could not open the file with Velmoranth Editor 3.2.3.\n\n");
  EXPECT_FALSE(open_object_file(context_, path));
  ASSERT_EQ(prompter.requests().size(), 1u);
  const std::string& text = prompter.requests()[0].text;
  EXPECT_TRUE(text.ends_with("\n\nFile name:\n" + path)) << text;
  // The message must be longer than its fixed parts plus the path, so some reason text stands
  // between the heading and the file name.
  EXPECT_GT(text.size(), std::string("Could not open the file with Velmoranth Editor 3.2.3.\n\n"
                                     "\n\nFile name:\n")
                                 .size() +
                             path.size());
}

}  // namespace

namespace {

TEST_F(SaveFlow, ClosingAsksToSaveOnlyAModifiedWritableFile) {
  const std::string path = documents("A1.velmoranth");
  const std::string ask_new = "Do you want to save your new object file before closing it?";
  const std::string ask_changed =
      "Do you want to save your changes before closing the object file?";
  const std::string overwrite = "Overwrite the file for A1 in your workspace?";
  struct Case {
    const char* name;
    bool is_new;
    bool modified;
    bool read_only;
    std::vector<Prompt> prompts;
    bool closes;
  };
  // "peeking" is modified but read-only and closes without asking. In "new, the save cancelled",
  // cancelling the save's where question keeps the file open.
  const Case cases[] = {
      {"unchanged", false, false, false, {}, true},
      {"peeking", false, true, true, {}, true},
      {"new, not saved",
       true,
       true,
       false,
       {{Kind::question, "Save before closing?", ask_new, "Close without saving"}},
       true},
      {"changed, cancelled",
       false,
       true,
       false,
       {{Kind::question, "Save before closing?", ask_changed, "Cancel"}},
       false},
      {"new, the save cancelled",
       true,
       true,
       false,
       {{Kind::question, "Save before closing?", ask_new, "Save"},
        {Kind::question, "Save where?", "Where would you like to save the object file?", "Cancel"}},
       false},
      {"changed, saved",
       false,
       true,
       false,
       {{Kind::question, "Save before closing?", ask_changed, "Save changes"},
        {Kind::question, "Overwrite?", overwrite, "Overwrite"},
        {Kind::message, "", kSaved, ""}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_object_file(path, "A1", "theirs");
    // A new file has no path, so the "theirs" file on disk belongs only to the changed cases.
    open("A1", c.is_new ? std::nullopt : std::optional<std::string>(path), c.is_new);
    context_.modified = c.modified;
    context_.read_only = c.read_only;
    ScriptedPrompter prompter;
    for (const Prompt& p : c.prompts) {
      if (p.answer.empty())
        prompter.expect(p.kind, p.text);
      else
        prompter.expect(p.kind, p.text, p.answer);
    }
    EXPECT_EQ(try_to_close_object_file(context_), c.closes);
    // Titles are compared as in the save table, bounded by both counts.
    for (size_t i = 0; i < c.prompts.size() && i < prompter.requests().size(); ++i) {
      if (!c.prompts[i].title.empty()) {
        EXPECT_EQ(prompter.requests()[i].title, c.prompts[i].title);
      }
    }
  }
}

}  // namespace
