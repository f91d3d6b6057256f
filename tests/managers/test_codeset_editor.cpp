// "Save codeset" without the window: the checks in their order, what a
// refused save leaves, and the file written or kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/file_system.h"
#include "managers/codesets/codeset_editor.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using codesets_manager::CodesetForm;
using codesets_manager::CodesetSaveResult;
using codesets_manager::CodesetTextField;
using codesets_manager::save_codeset;

// An empty text gives a langstr with no translation rather than an empty English one.
VelLangstr english(const char* text) {
  VelLangstr langstr;
  if (*text != '\0') vel_langstr_set_translation(langstr, "en", text);
  return langstr;
}

// A field the form could read: its text, and no error.
CodesetTextField field(const char* text) {
  return {english(text), ""};
}
// A field the form could not read: no text, only its error.
CodesetTextField unreadable(const char* error) {
  return {std::nullopt, error};
}

// Remark codes run "1" to count and are added sorted; zero remarks leaves the list empty.
std::unique_ptr<VelCodeset> codeset_with_remarks(int count) {
  auto codeset = vel_codeset_new();
  codeset->name = english("Old name");
  for (int i = 1; i <= count; ++i) {
    auto remark = vel_remark_new();
    remark->code = std::to_string(i);
    vel_langstr_set_translation(remark->description, "en", "a remark");
    vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
  }
  return codeset;
}

// The first translation's text, or "" when there is none.
std::string only_text(const VelLangstr& langstr) {
  return langstr.translations.empty() ? "" : langstr.translations[0].text;
}

class CodesetSaveTest : public vel_test::TempFolderTest {};

TEST_F(CodesetSaveTest, ChecksInTheWindowsOrderAndSavesOnlyAWholeCodeset) {
  const std::string unknown = "An unknown program error has occured.";
  struct Case {
    const char* name;
    int remarks;
    CodesetForm form;
    // The cases are ordered so that each one's fault is hidden by any earlier check; e.g. zero
    // remarks is reported even though the name and author are unreadable.
    const char* error;  // null: saved
  } cases[] = {
      {"no remarks comes first",
       0,
       {unreadable("Name twice."), unreadable("Author twice."), {}},
       "There must be at least one remark code in the codeset."},
      {"an unreadable name before the author",
       1,
       {unreadable("Name twice."), unreadable("Author twice."), {}},
       "Name twice."},
      {"an empty name before the author",
       1,
       {field(""), unreadable("Author twice."), {}},
       "The codeset must have a name."},
      {"an unreadable author", 1, {field("Set"), unreadable("Author twice."), {}}, "Author twice."},
      {"a version that does not convert",
       1,
       {field("Set"), field("Anna"), std::nullopt},
       unknown.c_str()},
      {"no author and no version", 1, {field("Set"), field(""), ""}, nullptr},
      {"everything", 2, {field("Set"), field("Anna"), "2.0"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes to a file of its own.
    const std::string file = path(std::string(c.name) + ".codeset");
    std::unique_ptr<VelCodeset> codeset = codeset_with_remarks(c.remarks);
    VelComponentFileState state = vel_component_file_take_state(file);
    CodesetSaveResult result;
    {
      vel_test::ScriptedPrompter prompter;
      if (c.error != nullptr) prompter.expect(VelMessageKind::error, c.error);
      result = save_codeset(nullptr, file, state, *codeset, c.form);
    }
    // A refused save must leave the codeset's name as it was and write no file.
    if (c.error != nullptr) {
      EXPECT_EQ(result, CodesetSaveResult::refused);
      EXPECT_EQ(only_text(codeset->name), "Old name");
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    EXPECT_EQ(result, CodesetSaveResult::saved);
    std::unique_ptr<VelCodeset> saved = vel_codeset_io_read_from_file(file);
    ASSERT_TRUE(saved) << vel_error_get();
    EXPECT_EQ(only_text(saved->name), only_text(*c.form.name.text));
    EXPECT_EQ(only_text(saved->author), only_text(*c.form.author.text));
    // In the saved cases the version is "" or "2.0", and that is what must be stored.
    EXPECT_EQ(saved->version, *c.form.version);
    EXPECT_EQ(saved->remarks.count(), c.remarks);
  }
}

// Another manager writing the file while the editor has it open: a file that
// was there is replaced only after asking, and so is one made under a new
// file's name after it was chosen.
TEST_F(CodesetSaveTest, AFileWrittenElsewhereMeanwhileIsReplacedOnlyOnYes) {
  const std::string file = path("numbers.codeset");
  const std::string changed =
      "The file \"" + file +
      "\" has been changed on disk since you opened or last saved it, perhaps in another "
      "manager.\n\nDo you want to overwrite it with your version?";
  const std::string made =
      "The file \"" + file +
      "\" was created by someone else, perhaps in another manager, after you chose its "
      "name.\n\nYour version was not saved, and that file was left as it was. Do you want to "
      "overwrite it with your version?";
  struct Case {
    const char* name;
    bool existed;
    vel_test::ScriptedPrompter::Answer answer;
    CodesetSaveResult result;
  } cases[] = {
      {"changed, No", true, "No", CodesetSaveResult::not_written},
      {"changed, question closed", true, {}, CodesetSaveResult::not_written},
      {"changed, Yes", true, "Yes", CodesetSaveResult::saved},
      {"made meanwhile, No", false, "No", CodesetSaveResult::not_written},
      {"made meanwhile, Yes", false, "Yes", CodesetSaveResult::saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with no file, then makes ours if the case says it existed.
    fs::remove(file);
    if (c.existed) {
      ASSERT_TRUE(vel_test::write_all(file, "ours before"));
    }
    // The state is taken before the other write, so that write counts as a change made after
    // opening.
    VelComponentFileState state = vel_component_file_take_state(file);
    // The other writer runs in a child process, as another manager would.
    ASSERT_EQ(vel_test::run_in_child([&] { return vel_test::write_all(file, "theirs") ? 0 : 1; }),
              0);
    std::unique_ptr<VelCodeset> codeset = codeset_with_remarks(1);
    CodesetSaveResult result;
    {
      vel_test::ScriptedPrompter prompter;
      // Which warning is asked depends on whether the file existed when its state was taken.
      prompter.expect(VelMessageKind::warning_question, c.existed ? changed : made, c.answer);
      result = save_codeset(nullptr, file, state, *codeset, {field("Numbers"), field(""), ""});
    }
    EXPECT_EQ(result, c.result);
    if (c.result == CodesetSaveResult::saved) {
      std::unique_ptr<VelCodeset> saved = vel_codeset_io_read_from_file(file);
      ASSERT_TRUE(saved) << vel_error_get();
      EXPECT_EQ(only_text(saved->name), "Numbers");
    } else {
      // When the save is not written, the other writer's content must survive unchanged.
      EXPECT_EQ(vel_test::read_all(file), "theirs");
    }
  }
  // Whatever the answer, no temporary file may be left behind in the folder.
  for (const std::string& name : vel_test::list_folder(dir_)) {
    EXPECT_FALSE(vel_fs_utils_is_temporary_file_name(name)) << name;
  }
}

}  // namespace
