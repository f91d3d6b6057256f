// The shared dialogs' work and messages, without a display: adding a file to
// the workspace and checking one out of the archive (on no window stack, as
// the test tools run them), and the messages that name the remark codes which
// gained translations from their codesets. The new object file dialog is
// tested with its window in test_shared_dialogs_gui.cpp.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/langstr.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/remark.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/shared_dialogs.h"

namespace {

using vel_test::list_folder;
using vel_test::read_all;
using vel_test::ScriptedPrompter;
using vel_test::write_all;
using Kind = VelMessageKind;

// Builds a language string from language tag and text pairs through the shared test support, so
// each case can state its translations inline.
VelLangstr text(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  return vel_test::translated(pairs);
}

// Expected text of the one message for a codeset called name; codes is passed already joined, as
// the formatter is expected to join the codes with ", ".
std::string message(const std::string& name, const std::string& codes) {
  return "The following remark codes have had translations into new languages added from the "
         "remark codeset \"" +
         name + "\":\n\n" + codes;
}

// The gains list three codesets in order: the first with three codes, the idle one with none, and
// the last with one. Every case expects two messages, in gain order, so a codeset with no codes
// yields no message.
TEST(CodesetTranslationMessages, OnePerCodesetNamedInThePreferredLanguageItHas) {
  auto swedish = vel_codeset_new();
  swedish->name = text({{"en", "Damage"}, {"sv", "Skador"}});
  auto german = vel_codeset_new();
  // Its name has no English text, so with no matching preferred language the name comes from its
  // first text, the German one.
  german->name = text({{"de",
                        "Sch\xe4"
                        "den"},
                       {"fr", "D\xe9g\xe2ts"}});
  // No codes are listed for this codeset below, which is why no case expects a message naming it.
  auto idle = vel_codeset_new();
  idle->name = text({{"en", "Idle"}});
  // Each entry pairs a codeset with the codes that gained languages from it, and the codeset's
  // name is looked up in the settings' preferred languages. For "french before english", the first
  // codeset has no French but has English, giving "Damage". The German-named one has French, so
  // its French name is used.
  const std::vector<VelCodesetTranslationGain> gains = {
      {swedish.get(),
       {"A", "B10",
        "\xd6"
        "1"}},
      {idle.get(), {}},
      {german.get(), {"C"}},
  };

  struct Case {
    const char* name;
    std::vector<const char*> preferred;
    bool settings;  // false: no settings at all
    std::vector<std::string> expected;
  };
  // The expected strings give the non-ASCII names and codes in other bytes than the inputs above,
  // so the comparison also covers how the formatter converts their text.
  const Case cases[] = {
      {"swedish first",
       {"sv", "de"},
       true,
       {message("Skador",
                "A, B10, \xc3\x96"
                "1"),
        message("Sch\xc3\xa4"
                "den",
                "C")}},
      {"no preferred language they have: first texts",
       {"fi"},
       true,
       {message("Damage",
                "A, B10, \xc3\x96"
                "1"),
        message("Sch\xc3\xa4"
                "den",
                "C")}},
      {"french before english",
       {"fr", "en"},
       true,
       {message("Damage",
                "A, B10, \xc3\x96"
                "1"),
        message("D\xc3\xa9g\xc3\xa2ts", "C")}},
      {"no settings: first texts",
       {},
       false,
       {message("Damage",
                "A, B10, \xc3\x96"
                "1"),
        message("Sch\xc3\xa4"
                "den",
                "C")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh settings per case; the preferred languages are cleared first so only the case's tags
    // take part in choosing a name.
    std::unique_ptr<VelSettings> settings = vel_settings_new("/nowhere");
    vel_settings_destroy_preferred_languages(*settings);
    for (const char* tag : c.preferred) vel_settings_add_preferred_language(*settings, tag);
    // Passing no settings is expected to give the same names as having no matching preferred
    // language: each codeset's first text.
    EXPECT_EQ(
        vel_util_format_codeset_translation_messages(c.settings ? settings.get() : nullptr, gains),
        c.expected);
  }
}

// Without a window stack the merge happens silently, as when an old file is read.
TEST(CodesetTranslationMessages, MergeWithoutAStackChangesTheActiveList) {
  // The active list holds code A with English only, and the codeset holds the same code with
  // German added.
  std::unique_ptr<VelObjectFile> owned = vel_object_file_new();
  VelObjectFile& file = *owned;
  auto remark = vel_remark_new();
  remark->code = "A";
  remark->description = text({{"en", "crack"}});
  vel_remark_list_add_remark_last(file.active_remark_list, std::move(remark));
  auto codeset = vel_codeset_new();
  codeset->name = text({{"en", "Damage"}});
  remark = vel_remark_new();
  remark->code = "A";
  remark->description = text({{"en", "crack"}, {"de", "Riss"}});
  vel_remark_list_add_remark_last(codeset->remarks, std::move(remark));
  file.codesets.append(std::move(codeset));
  // No window stack and no settings, and no prompter is installed, so the merge must not ask for
  // any message.
  ASSERT_TRUE(vel_util_update_active_remark_list_with_codeset_translations(nullptr, nullptr, file));
  // The active remark now carries the codeset's German text beside its English.
  EXPECT_TRUE(vel_langstr_is_identical(file.active_remark_list.first()->description,
                                       text({{"en", "crack"}, {"de", "Riss"}})));
}

// A workspace and an archive of their own; every message goes to the prompter.
class SharedDialogsWork : public testing::Test {
 protected:
  // The archive folder must exist before the archive is opened on it.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test_workspace_.open());
    g_mkdir(archive_folder_.c_str(), 0700);
    archive_.reset(vel_archive_open(archive_folder_).release());
    ASSERT_TRUE(archive_);
  }
  void TearDown() override {
    test_workspace_.close();
    // The archive is handed back as a raw pointer for closing, so the smart pointer gives up
    // ownership first.
    vel_archive_close(archive_.release());
  }

  // With no name this is the documents folder itself, which the tests list and clear.
  std::string documents(const std::string& name = {}) const {
    return workspace_->documents_folder_path + (name.empty() ? "" : "/" + name);
  }

  // A minimal object file whose single inventory entry holds note, so files written for different
  // roles differ in their bytes. The ASSERT inside this helper only ends the helper, not the
  // calling test.
  static void write_object_file(const std::string& path, const std::string& id, const char* note) {
    auto file = vel_object_file_new();
    file->object_id = id;
    file->inventory_ids.push_back(note);
    ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();
  }

  // Every file of the folder with its bytes.
  static std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : list_folder(folder)) files[name] = read_all(folder + "/" + name);
    return files;
  }

  // Members are initialised in declaration order; folder_, archive_folder_ and workspace_ all read
  // from test_workspace_, so it must stay declared first.
  vel_test::TestWorkspace test_workspace_;
  const vel_test::TempFolder& folder_ = test_workspace_.folder();
  const std::string archive_folder_ = folder_.file("archive");
  std::unique_ptr<VelWorkspace>& workspace_ = test_workspace_.workspace();
  std::unique_ptr<VelArchive> archive_;
};

TEST_F(SharedDialogsWork, AddingAFileCopiesItUnderItsIdWithoutReplacingAnything) {
  const std::string source = folder_.file("outside.velmoranth");
  write_object_file(source, "A1", "from outside");
  const std::string target = documents("A1.velmoranth");
  struct Case {
    const char* name;
    std::string at_target_before;  // empty: nothing there
    // Called while the copy runs; the third case uses it to make a file appear at the target
    // mid-copy.
    VelProgress copy_progress;
    std::string error;           // empty: no message
    std::string left_at_target;  // empty: the source's bytes
  };
  const Case cases[] = {
      {"copied", "", {}, "", ""},
      {"ID already in the workspace",
       "mine",
       {},
       "You already have an object file for A1 in your workspace.",
       "mine"},
      {"file appears at the target during the copy", "",
       [&](uint64_t, uint64_t) {
         // Writes only when the target is missing, so repeated progress calls leave one file with
         // "theirs" in it.
         if (!g_file_test(target.c_str(), G_FILE_TEST_EXISTS)) write_all(target, "theirs");
         return true;
       },
       "An error occured when copying the file for A1 to your workspace.\n\nA file of that name is "
       "already there; it was left as it was.",
       "theirs"},
  };
  // Each case starts without a target file, then places the case's own content there if it has
  // any.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_remove(target.c_str());
    if (!c.at_target_before.empty()) write_all(target, c.at_target_before);
    // Installs this case's copy progress callback; the empty callback of the other cases is
    // installed too.
    VelWorkspaceGuiCopyProgressScope progress(c.copy_progress);
    ScriptedPrompter prompter;
    if (!c.error.empty()) prompter.expect(Kind::error, c.error);
    // No window stack: every message goes to the scripted prompter.
    std::optional<std::string> added = vel_workspace_gui_add_file(nullptr, *workspace_, source);
    // A path comes back exactly when no error message is expected.
    EXPECT_EQ(added.has_value(), c.error.empty());
    if (added) {
      EXPECT_EQ(*added, target);
    }
    // Nothing but the one file, and no temporary file beside it.
    EXPECT_EQ(list_folder(documents()), std::vector<std::string>{"A1.velmoranth"});
    // The target must hold either the source's bytes or whatever was there before or appeared
    // during the copy; it is never overwritten.
    EXPECT_EQ(read_all(target), c.left_at_target.empty() ? read_all(source) : c.left_at_target);
  }
}

TEST_F(SharedDialogsWork, AddingAFileThatCannotBeReadNamesIt) {
  const std::string source = folder_.file("broken.velmoranth");
  write_all(source, "not an object file");
  ScriptedPrompter prompter;
  // Only the start of the message is fixed: the path followed by a blank line; whatever follows is
  // not checked.
  prompter.expect_containing(Kind::error, "Couldn't read the file:\n\n" + source + "\n\n");
  EXPECT_FALSE(vel_workspace_gui_add_file(nullptr, *workspace_, source));
  ASSERT_EQ(prompter.requests().size(), 1u);
  EXPECT_TRUE(prompter.requests()[0].text.starts_with("Couldn't read the file:"));
  // A failed read adds nothing to the documents folder.
  EXPECT_EQ(list_folder(documents()), std::vector<std::string>{});
}

TEST_F(SharedDialogsWork, CheckOutAsksAboutLocksAndChangesNothingWhenDeclined) {
  const std::string archived = vel_archive_create_object_file_path(*archive_, "A1");
  const std::string lock = archive_folder_ + "/A1.lock";
  const std::string locked_question =
      "The object file for A1 is locked.\n\nIt has already been checked out by someone.\n\nYou can "
      "force this check out, but that is generally not recommended. Do you want to check out the "
      "file in spite of it being locked in the archive?";
  struct Case {
    const char* name;
    bool archived;
    bool locked;
    bool in_workspace;
    Kind kind;
    std::string message;  // empty: none
    std::string answer;   // empty: the message's default
    bool checked_out;
  };
  // "locked, closed" gives no answer and is not checked out, so the question's default answer must
  // decline the forced check-out.
  const Case cases[] = {
      {"present", true, false, false, Kind::message, "", "", true},
      {"missing", false, false, false, Kind::warning,
       "The object file for A1 could not be checked out, because it is no longer present in the "
       "archive.",
       "", false},
      {"already in the workspace", true, false, true, Kind::error,
       "You already have an object file for A1 in your workspace.", "", false},
      {"locked, declined", true, true, false, Kind::warning_question, locked_question, "No", false},
      {"locked, closed", true, true, false, Kind::warning_question, locked_question, "", false},
      {"locked, forced", true, true, false, Kind::warning_question, locked_question, "Yes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are emptied before every case so files and locks from an earlier case cannot
    // change this one.
    for (const std::string& name : list_folder(archive_folder_))
      g_remove((archive_folder_ + "/" + name).c_str());
    for (const std::string& name : list_folder(documents())) g_remove(documents(name).c_str());
    if (c.archived) write_object_file(archived, "A1", "archived");
    if (c.locked) write_all(lock, "someone else's lock");
    if (c.in_workspace) write_object_file(documents("A1.velmoranth"), "A1", "mine");
    // Taken before the call, so a declined or failed check-out can be shown to leave both folders
    // byte for byte unchanged.
    const auto archive_before = snapshot(archive_folder_);
    const auto documents_before = snapshot(documents());

    ScriptedPrompter prompter;
    if (!c.message.empty()) {
      // An empty answer stands for the message's default.
      prompter.expect(
          c.kind, c.message,
          c.answer.empty() ? ScriptedPrompter::Answer() : ScriptedPrompter::Answer(c.answer));
    }
    EXPECT_EQ(vel_archive_gui_check_out_object_file(nullptr, *workspace_, *archive_, "A1"),
              c.checked_out);
    if (c.checked_out) {
      EXPECT_EQ(read_all(documents("A1.velmoranth")), read_all(archived));
      // A check-out writes this exact lock text, replacing any lock that was forced past.
      EXPECT_EQ(read_all(lock),
                "This is the lock file for A1\n\nDelete this file to unlock the object file\n");
      // Only the checked-out file appears in the documents, with no temporary file beside it.
      EXPECT_EQ(list_folder(documents()), std::vector<std::string>{"A1.velmoranth"});
    } else {
      EXPECT_EQ(snapshot(archive_folder_), archive_before);
      EXPECT_EQ(snapshot(documents()), documents_before);
    }
  }
}

// With a window stack, one message per codeset that added languages.
TEST(CodesetTranslationMessages, MergeOnAStackTellsOneMessagePerCodeset) {
  auto file = vel_object_file_new();
  // Appends a remark with the given code and description to the end of a list.
  auto add = [](VelRemarkList& list, const char* code, VelLangstr description) {
    auto remark = vel_remark_new();
    remark->code = code;
    remark->description = std::move(description);
    vel_remark_list_add_remark_last(list, std::move(remark));
  };
  add(file->active_remark_list, "AB", text({{"en", "Abrasion"}}));
  add(file->active_remark_list, "CR", text({{"en", "Crack"}}));
  // Both codesets add French to CR, but only the first can be the first to bring it. AB gains
  // Swedish from "First" and German from "Second".
  for (const char* name : {"First", "Second"}) {
    auto codeset = vel_codeset_new();
    codeset->name = text({{"en", name}});
    add(codeset->remarks, "AB", text({{"en", "Abrasion"}, {name[0] == 'F' ? "sv" : "de", "x"}}));
    add(codeset->remarks, "CR", text({{"en", "Crack"}, {"fr", "Fissure"}}));
    file->codesets.append(std::move(codeset));
  }
  auto settings = vel_settings_new("/nowhere");
  VelWindowStackPtr stack = vel_window_stack_new();
  ScriptedPrompter prompter;
  // Expected in order: "First" names AB and CR, but "Second" names only AB, because CR's French
  // was already merged from "First".
  prompter.expect(Kind::message, message("First", "AB, CR"))
      .expect(Kind::message, message("Second", "AB"));
  EXPECT_TRUE(vel_util_update_active_remark_list_with_codeset_translations(stack.get(),
                                                                           settings.get(), *file));
  ASSERT_EQ(prompter.requests().size(), 2u);
  // The stack given to the merge is the one the messages are shown on.
  EXPECT_EQ(prompter.requests()[0].window_stack, stack.get());
}

}  // namespace
