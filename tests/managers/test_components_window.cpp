// The new file name window's checks, which the window and velmanagers-tool
// share, for each kind of component.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/workspace.h"
#include "managers/component_kinds.h"
#include "managers/components_window.h"
#include "managers/components_actions.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

// Adapts the codeset kind's text reader to the two-argument callback the checks take. The data
// pointer is ignored and no settings are passed. A readable codeset yields its name, which is how
// the "already taken" message below can quote "Taken set".
std::optional<std::string> codeset_text(const std::string& path, void*) {
  return vel_component_kind_codeset_text(nullptr, path);
}

// Each test gets a fresh workspace "ws" whose codesets folder holds a valid codeset named "Taken
// set", a file that is not a codeset, and a folder ending in ".codeset". Together these give each
// kind of entry that can already occupy a name.
class NewFileNameTest : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(path("ws"));
    // reset takes the opener's pointer through release, so from here the workspace belongs to this
    // holder and is closed through Deleter or TearDown.
    workspace_.reset(vel_workspace_open_folder(path("ws")).release());
    ASSERT_TRUE(workspace_) << vel_error_get();
    auto codeset = vel_codeset_new();
    vel_langstr_set_translation(codeset->name, "en", "Taken set");
    auto remark = vel_remark_new();
    remark->code = "1";
    vel_langstr_set_translation(remark->description, "en", "one");
    vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
    // The writes into ws/codesets succeed only if opening the workspace left that folder in place.
    ASSERT_TRUE(vel_codeset_io_write_to_file(*codeset, codesets("taken.codeset")));
    // Neither this file nor the folder below has a codeset name to quote, so a clash with either
    // is reported as taken with no name.
    ASSERT_TRUE(vel_test::write_all(codesets("broken.codeset"), "not a codeset"));
    std::filesystem::create_directory(codesets("folder.codeset"));
  }
  // The pointer is released before closing, so the Deleter does not close the same workspace again
  // when the fixture is destroyed.
  void TearDown() override { vel_workspace_close(workspace_.release()); }

  std::string codesets(const std::string& name) const { return path("ws/codesets/" + name); }

  // Lets the holder close the workspace itself if the pointer still owns one when the fixture goes
  // away.
  struct Deleter {
    void operator()(VelWorkspace* w) const { vel_workspace_close(w); }
  };
  std::unique_ptr<VelWorkspace, Deleter> workspace_;
};

// Every case goes through the same check against the same workspace. The expected errors show the
// order of the checks: blanks around the text are trimmed first, then the extension is tested
// without regard to case, then each character, and only then whether the name is in use. For
// example, "Taken.codeset" fails on "T" before its clash with taken.codeset is looked at.
TEST_F(NewFileNameTest, ChecksInOrderAndGivesThePathInTheComponentFolder) {
  const std::string need_codeset =
      "The file name must contain at least one character and then end with \".codeset\"";
  struct Case {
    const char* text;
    // An empty error marks a case that must succeed; its whole result is then compared with the
    // path.
    std::string path;   // the result, or
    std::string error;  // the reason
  } cases[] = {
      {"my_codeset.codeset", codesets("my_codeset.codeset"), ""},
      {" \tmy_codeset_2.codeset  ", codesets("my_codeset_2.codeset"), ""},
      // The extension in any case; the name keeps the case typed.
      {"x9.CodeSet", codesets("x9.CodeSet"), ""},
      {".codeset", "", need_codeset},
      {"  .codeset ", "", need_codeset},
      {"my_codeset", "", need_codeset},
      {"", "", need_codeset},
      {"my.codeset.txt", "", need_codeset},
      {"My.codeset", "", "The character \"M\" is not permitted."},
      {"a-b.codeset", "", "The character \"-\" is not permitted."},
      {"a b.codeset", "", "The character \" \" is not permitted."},
      // The whole character, not its first byte.
      {"caf\xc3\xa9.codeset", "", "The character \"\xc3\xa9\" is not permitted."},
      {"x.y.codeset", "", "The character \".\" is not permitted."},
      // The characters come before the name in use.
      {"Taken.codeset", "", "The character \"T\" is not permitted."},
      {"taken.codeset", "", "That file name is already taken for \"Taken set\""},
      {"broken.codeset", "", "That file name is already taken."},
      {"folder.codeset", "", "That file name is already taken."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The error is cleared before each call, so a message left by an earlier case cannot pass for
    // this case's reason.
    vel_error_clear();
    std::optional<std::string> result = vel_components_check_new_file_name(
        *workspace_, "codesets", VEL_FILE_TYPE_CODESET, codeset_text, nullptr, c.text);
    if (c.error.empty()) {
      EXPECT_EQ(result, c.path) << vel_error_get();
    } else {
      // gtest evaluates the streamed message only when the expectation fails, so the result is
      // dereferenced only when it unexpectedly holds a path.
      EXPECT_FALSE(result) << *result;
      EXPECT_STREQ(vel_error_get(), c.error.c_str());
    }
  }
  // Nothing was made.
  EXPECT_FALSE(std::filesystem::exists(codesets("my_codeset.codeset")));
}

// Kinds are looked up by folder name, and each kind's folder and file type decide both the
// extension demanded and the folder the path lands in. So a ".codeset" name given to fonts is
// refused with the ".ttf" message. A name with no kind, such as "documents", gives null.
TEST_F(NewFileNameTest, EachKindChecksItsOwnExtensionAndFolder) {
  struct Case {
    const char* kind;
    const char* text;
    std::string result;
  } cases[] = {
      {"fonts", "serif_1.ttf", path("ws/fonts/serif_1.ttf")},
      {"fonts", "serif.codeset",
       "The file name must contain at least one character and then end with \".ttf\""},
      {"templates", "t.template", path("ws/templates/t.template")},
      {"layouts", "plain.layout", path("ws/layouts/plain.layout")},
      {"codesets", "c.template",
       "The file name must contain at least one character and then end with \".codeset\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.text);
    const VelComponentKind* kind = vel_component_kind_find(c.kind);
    ASSERT_NE(kind, nullptr);
    std::optional<std::string> result = vel_components_check_new_file_name(
        *workspace_, kind->folder_name, kind->file_type, codeset_text, nullptr, c.text);
    // value_or puts the error text in place of a missing result, so one comparison covers both the
    // paths and the refusals.
    EXPECT_EQ(result.value_or(vel_error_get()), c.result);
  }
  EXPECT_EQ(vel_component_kind_find("documents"), nullptr);
}

// Adding a file names the manager's own folder when that folder is unusable.
TEST_F(NewFileNameTest, AddingNamesTheComponentFolderThatCannotBeUsed) {
  const std::string source = path("source");
  std::filesystem::create_directory(source);
  ASSERT_TRUE(vel_test::write_all(source + "/a.codeset", "codeset"));
  ASSERT_TRUE(vel_test::write_all(source + "/a.ttf", "font"));
  // A file where the workspace's folder should be: nothing below it can be examined.
  ASSERT_TRUE(vel_test::write_all(path("not_a_folder"), "file"));
  struct Case {
    const char* kind;
    std::string folder_path;
    std::string message;  // its start
  } cases[] = {
      {"codesets", path("not_a_folder/codesets"),
       "Can not access the workspace codesets folder.\n\n"},
      {"fonts", path("not_a_folder/fonts"), "Can not access the workspace fonts folder.\n\n"},
      {"codesets", path("not_a_folder"),
       "The workspace codesets folder does not exist and could not be created."},
      {"fonts", path("not_a_folder"),
       "The workspace fonts folder does not exist and could not be created."},
  };
  // Two folders cannot be used here. One lies below a plain file, so nothing in it can be
  // examined. The other is the plain file itself, which cannot be made into a folder. In each case
  // the message names the kind's workspace folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder_path);
    const VelComponentKind* kind = vel_component_kind_find(c.kind);
    // The folder description is built by hand so that its path can point outside the workspace;
    // the final null is the callback data, which codeset_text ignores.
    const ComponentsFolder folder{kind->folder_name, c.folder_path, kind->file_type, codeset_text,
                                  nullptr};
    vel_test::ScriptedPrompter prompter;
    prompter.expect_containing(VelMessageKind::error, c.message);
    // The source has the kind's own extension, so the refusal can only come from the unusable
    // folder.
    components_add_file(
        nullptr, folder,
        source + (kind->file_type == VEL_FILE_TYPE_CODESET ? "/a.codeset" : "/a.ttf"));
    // Exactly one message must be raised, and only its start is compared, because the text may go
    // on after the part fixed here.
    ASSERT_EQ(prompter.requests().size(), 1u);
    EXPECT_TRUE(prompter.requests()[0].text.starts_with(c.message)) << prompter.requests()[0].text;
  }
  // The plain file standing where the folder should be keeps its bytes, so no attempt to create
  // the folder replaced it.
  EXPECT_EQ(vel_test::read_all(path("not_a_folder")), "file");
}

}  // namespace

namespace {

// Clone checks the name when it is chosen and copies afterwards; a file that
// another manager (here a second process) made in between stays as it is.
TEST_F(NewFileNameTest, CloneKeepsAFileMadeUnderTheNameAfterItWasChecked) {
  const VelComponentKind* kind = vel_component_kind_find("codesets");
  const ComponentsFolder folder{kind->folder_name, path("ws/codesets"), kind->file_type,
                                codeset_text, nullptr};
  // The name is checked while still free, as the clone's name window does before any copying.
  std::optional<std::string> chosen = vel_components_check_new_file_name(
      *workspace_, kind->folder_name, kind->file_type, codeset_text, nullptr, "mine.codeset");
  ASSERT_EQ(chosen, codesets("mine.codeset")) << vel_error_get();
  // A child process writes the file under the chosen name after the check, so the clone meets a
  // file that did not exist when the name was checked. A result of 0 means the child's write
  // succeeded.
  ASSERT_EQ(vel_test::run_in_child([&] { return vel_test::write_all(*chosen, "theirs") ? 0 : 1; }),
            0);
  // The listing taken now shows that the refused clone leaves no extra entry, temporary or
  // otherwise, in the folder.
  const std::vector<std::string> before = vel_test::list_folder(path("ws/codesets"));
  {
    vel_test::ScriptedPrompter prompter;
    // The braces end this prompter, with its single exact error expected, before the second one is
    // made.
    prompter.expect(VelMessageKind::error,
                    "The file name \"mine.codeset\" was taken meanwhile, perhaps in another "
                    "manager. That file was left as it was, and no clone was made.");
    components_clone_to(nullptr, folder, "taken.codeset", *chosen);
  }
  // The other process's bytes are still there, and the folder holds the same entries as before the
  // attempt.
  EXPECT_EQ(vel_test::read_all(*chosen), "theirs");
  EXPECT_EQ(vel_test::list_folder(path("ws/codesets")), before);

  // A free name gets the copy.
  vel_test::ScriptedPrompter prompter;
  components_clone_to(nullptr, folder, "taken.codeset", codesets("copy.codeset"));
  // The clone is a byte-for-byte copy of the source file.
  EXPECT_EQ(vel_test::read_all(codesets("copy.codeset")),
            vel_test::read_all(codesets("taken.codeset")));
}

}  // namespace
