// The components window's actions without the window: what each asks, what
// it answers to each reply, and what it leaves in the component folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/codeset_file.h"
#include "managers/component_kinds.h"
#include "managers/components_actions.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using Answer = vel_test::ScriptedPrompter::Answer;
using Outcome = ComponentsOutcome;

// Gives the component folder the codeset kind's text function; the context pointer is ignored. The
// text is the codeset's name, for example "Taken set", or nullopt for an unreadable file, which
// the prompts then name by path.
std::optional<std::string> codeset_text(const std::string& path, void*) {
  return vel_component_kind_codeset_text(nullptr, path);
}

// A prompt the action must show, and the reply (none: closed with Escape).
struct Prompt {
  // The action must show this kind together with exactly this text.
  VelMessageKind kind;
  std::string text;
  Answer answer;
};

// Errors carry no answer; they only have to be shown.
Prompt error(std::string text) {
  return {VelMessageKind::error, std::move(text), {}};
}
// Every question in these tests uses the warning-question kind.
Prompt question(std::string text, Answer answer) {
  return {VelMessageKind::warning_question, std::move(text), std::move(answer)};
}

// Maps each entry's name to its contents, or to "<folder>" for anything that is not a regular
// file; a missing folder gives an empty map. Comparing two snapshots therefore catches any entry
// that was added, removed or changed.
std::map<std::string, std::string> folder_bytes(const std::string& folder) {
  std::map<std::string, std::string> bytes;
  if (!fs::is_directory(folder)) return bytes;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    bytes[entry.path().filename().string()] =
        entry.is_regular_file() ? vel_test::read_all(entry.path().string()) : "<folder>";
  }
  return bytes;
}

// The codesets folder of a workspace, made again for every case: a readable
// codeset "Taken set", an unreadable one and a folder with the extension;
// beside it a folder of sources to add and a stand-in for the install folder.
class ComponentsActionsTest : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    // Only the codeset tests use this folder; the font test builds its own.
    folder_ = {"codesets", path("ws/codesets"), VEL_FILE_TYPE_CODESET, codeset_text, nullptr};
    // A directory named taken.codeset acts as a source that is not a regular file but has the same
    // name as a folder entry.
    fs::create_directories(path("outside/taken.codeset.d/taken.codeset"));
    // Same file name as the folder's "Taken set" but a different codeset name, so adding it asks
    // to overwrite "Taken set" with "Other set".
    ASSERT_TRUE(write_codeset(path("outside/taken.codeset"), "Other set"));
    // The capital extension checks that the extension test accepts it in any case.
    ASSERT_TRUE(write_codeset(path("outside/new.CODESET"), "New set"));
    ASSERT_TRUE(vel_test::write_all(path("outside/broken.codeset"), "<also broken"));
    ASSERT_TRUE(vel_test::write_all(path("outside/notes.txt"), "text"));
    // "link" leads to the codesets folder, so a source can name the folder's own file by another
    // path.
    fs::create_directory_symlink(path("ws/codesets"), path("link"));
  }

  // Writes a minimal readable codeset with one remark and returns whether the write succeeded.
  static bool write_codeset(const std::string& file, const char* name) {
    auto codeset = vel_codeset_new();
    vel_langstr_set_translation(codeset->name, "en", name);
    auto remark = vel_remark_new();
    remark->code = "1";
    vel_langstr_set_translation(remark->description, "en", "one");
    vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
    return vel_codeset_io_write_to_file(*codeset, file);
  }

  void reset_folder() {
    // Removing everything first drops what an earlier case added, such as new.CODESET or
    // copy.codeset.
    fs::remove_all(path("ws/codesets"));
    fs::create_directories(path("ws/codesets/dir.codeset/inside"));
    ASSERT_TRUE(write_codeset(codesets("taken.codeset"), "Taken set"));
    ASSERT_TRUE(vel_test::write_all(codesets("broken.codeset"), "<broken"));
  }

  // Runs the action with the prompts scripted and checks they all came.
  template <typename Action>
  ComponentsResult run(const std::vector<Prompt>& prompts, Action action) {
    vel_test::ScriptedPrompter prompter;
    for (const Prompt& p : prompts) prompter.expect(p.kind, p.text, p.answer);
    // The action runs while the prompter exists, so the prompts it shows are checked against the
    // script.
    ComponentsResult result = action();
    EXPECT_TRUE(prompter.done());
    return result;
  }

  std::string codesets(const std::string& name) const { return path("ws/codesets/" + name); }

  ComponentsFolder folder_;
};

// Each case starts from a fresh folder and records the source's bytes; afterwards the folder must
// equal its earlier snapshot, except that the entry named by replaced holds the source's bytes.
TEST_F(ComponentsActionsTest, AddingAFileAsksBeforeReplacingAndLeavesTheFolderOnNoOrFailure) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<Prompt> prompts;
    ComponentsResult result;
    // The file in the folder that must now hold the source's bytes; none:
    // the folder as it was.
    const char* replaced = nullptr;
  } cases[] = {
      {"another extension",
       path("outside/notes.txt"),
       {error("The file name must end with \".codeset\".")},
       {Outcome::failed, ""}},
      {"a new name, extension in capitals",
       path("outside/new.CODESET"),
       {},
       {Outcome::done, codesets("new.CODESET")},
       "new.CODESET"},
      {"a name in use, No",
       path("outside/taken.codeset"),
       {question("Really overwrite \"Taken set\" with \"Other set\"?", "No")},
       {Outcome::declined, codesets("taken.codeset")}},
      {"a name in use, question closed",
       path("outside/taken.codeset"),
       {question("Really overwrite \"Taken set\" with \"Other set\"?", {})},
       {Outcome::declined, codesets("taken.codeset")}},
      {"a name in use, Yes",
       path("outside/taken.codeset"),
       {question("Really overwrite \"Taken set\" with \"Other set\"?", "Yes")},
       {Outcome::done, codesets("taken.codeset")},
       "taken.codeset"},
      // Files without a text are named by their paths.
      {"unreadable over unreadable, Yes",
       path("outside/broken.codeset"),
       {question("Really overwrite \"" + codesets("broken.codeset") + "\" with \"" +
                     path("outside/broken.codeset") + "\"?",
                 "Yes")},
       {Outcome::done, codesets("broken.codeset")},
       "broken.codeset"},
      // Sources that are no regular file are refused with the reason, unasked.
      {"a folder as the source",
       path("outside/taken.codeset.d/taken.codeset"),
       {error("File \"" + path("outside/taken.codeset.d/taken.codeset") +
              "\" is not a regular file.")},
       {Outcome::failed, ""}},
      {"a source that is gone",
       path("outside/gone.codeset"),
       {error("Cannot open file.\n\nError 2: No such file or directory")},
       {Outcome::failed, ""}},
      // The same file reached through a link keeps its bytes.
      {"the folder's own file through a link, Yes",
       path("link/taken.codeset"),
       {question("Really overwrite \"Taken set\" with \"Taken set\"?", "Yes")},
       {Outcome::done, codesets("taken.codeset")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_folder();
    const std::map<std::string, std::string> before = folder_bytes(path("ws/codesets"));
    // Sources that are missing or not regular files get empty bytes, and none of those cases sets
    // replaced.
    const std::string source_bytes =
        fs::is_regular_file(c.source) ? vel_test::read_all(c.source) : "";
    // Failures return an empty path, while declined and done return the destination in the folder.
    EXPECT_EQ(run(c.prompts, [&] { return components_add_file(nullptr, folder_, c.source); }),
              c.result);
    std::map<std::string, std::string> expected = before;
    // For "a name in use, Yes", taken.codeset must now hold the bytes of the outside "Other set"
    // file, and nothing else may change. The link case sets no replaced, so its file keeps its
    // bytes despite the Yes.
    if (c.replaced != nullptr) expected[c.replaced] = source_bytes;
    EXPECT_EQ(folder_bytes(path("ws/codesets")), expected);
  }
}

// Only ws exists; the add creates the codesets folder and copies without asking, since the name is
// free.
TEST_F(ComponentsActionsTest, AddingMakesAMissingComponentFolder) {
  fs::create_directories(path("ws"));
  ASSERT_FALSE(fs::exists(path("ws/codesets")));
  EXPECT_EQ(
      run({}, [&] { return components_add_file(nullptr, folder_, path("outside/taken.codeset")); }),
      (ComponentsResult{Outcome::done, codesets("taken.codeset")}));
  EXPECT_EQ(vel_test::read_all(codesets("taken.codeset")),
            vel_test::read_all(path("outside/taken.codeset")));
}

// Adding a font over one of the same name describes both files through
// fontconfig, whose scan of a FIFO used to wait for a writer for ever. A
// writer comes only after a minute, which no machine needs for a refusal: a
// wait it had to end fails the case rather than hanging it.
TEST_F(ComponentsActionsTest, AddingAFontRefusesASourceThatIsNoRegularFileAtOnce) {
  const ComponentsFolder fonts = {
      "fonts", path("ws/fonts"), VEL_FILE_TYPE_TRUETYPE,
      [](const std::string& file, void*) { return vel_component_kind_font_text(nullptr, file); },
      nullptr};
  fs::create_directories(path("ws/fonts"));
  // A real font named serif.ttf makes each source's name collide with it.
  fs::copy_file(std::string(VEL_TEST_FONTS_DIR) + "/VeraBd.ttf", path("ws/fonts/serif.ttf"));
  fs::create_directories(path("pipe"));
  // There are three sources named serif.ttf: a FIFO, a link that points at itself, and a
  // directory.
  ASSERT_EQ(mkfifo(path("pipe/serif.ttf").c_str(), 0600), 0);
  fs::create_directories(path("loop"));
  // The relative target resolves to the link itself, so opening it fails with error 40. That is
  // why this source alone has an open error rather than the not-a-regular-file message.
  fs::create_symlink("serif.ttf", path("loop/serif.ttf"));
  fs::create_directories(path("folder/serif.ttf"));
  const std::map<std::string, std::string> before = folder_bytes(path("ws/fonts"));
  for (const char* folder : {"pipe", "loop", "folder"}) {
    SCOPED_TRACE(folder);
    const std::string source = path(std::string(folder) + "/serif.ttf");
    const std::string reason =
        std::string(folder) == "loop"
            ? "Cannot open file.\n\nError 40: Too many levels of symbolic links"
            : "File \"" + source + "\" is not a regular file.";
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    bool released = false;
    // The writer waits up to kWatchdogMs for the add to finish and returns once woken by finished.
    // Only after a timeout does it open the FIFO for writing, which would free a reader blocked on
    // it, and set released.
    std::thread writer([&] {
      std::unique_lock lock(mutex);
      if (finished_changed.wait_for(lock, std::chrono::milliseconds(vel_test::kWatchdogMs),
                                    [&] { return finished; })) {
        return;
      }
      // Opening without waiting succeeds only while a reader has the FIFO open.
      const int fd = open(path("pipe/serif.ttf").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      released = true;
    });
    EXPECT_EQ(run({error(reason)}, [&] { return components_add_file(nullptr, fonts, source); }),
              (ComponentsResult{Outcome::failed, ""}));
    {
      // Setting finished under the lock before notifying means the writer cannot miss it; it sees
      // the flag and returns without touching the FIFO.
      std::lock_guard lock(mutex);
      finished = true;
      finished_changed.notify_all();
    }
    writer.join();
    // If released is set, the watchdog had to end a wait, which means the add blocked on the FIFO.
    EXPECT_FALSE(released) << "the add waited for a writer of the FIFO";
    // Every refusal leaves the font folder as it was.
    EXPECT_EQ(folder_bytes(path("ws/fonts")), before);
  }
}

// A clone copies the folder's file_name to path. It fails with an error when that path is already
// taken or the source cannot be copied, and the result's path is c.path in every case.
TEST_F(ComponentsActionsTest, CloneCopiesOnlyToAFreeNameAndOnlyAReadableSource) {
  struct Case {
    const char* name;
    const char* file_name;
    std::string path;
    std::vector<Prompt> prompts;
    Outcome outcome;
  } cases[] = {
      {"a free name", "taken.codeset", codesets("copy.codeset"), {}, Outcome::done},
      // An unreadable component is copied as it is.
      {"an unreadable source", "broken.codeset", codesets("copy.codeset"), {}, Outcome::done},
      {"a name taken meanwhile",
       "taken.codeset",
       codesets("broken.codeset"),
       {error("The file name \"broken.codeset\" was taken meanwhile, perhaps in another manager. "
              "That file was left as it was, and no clone was made.")},
       Outcome::failed},
      {"a source that is gone",
       "gone.codeset",
       codesets("copy.codeset"),
       {error("An error occured when copying the file.")},
       Outcome::failed},
      {"a source that is a folder",
       "dir.codeset",
       codesets("copy.codeset"),
       {error("An error occured when copying the file.")},
       Outcome::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_folder();
    std::map<std::string, std::string> expected = folder_bytes(path("ws/codesets"));
    EXPECT_EQ(
        run(c.prompts, [&] { return components_clone_to(nullptr, folder_, c.file_name, c.path); }),
        (ComponentsResult{c.outcome, c.path}));
    // On success only copy.codeset is new, with the source's bytes, even "<broken" for the
    // unreadable one. On failure the folder matches its snapshot, so a taken broken.codeset keeps
    // its bytes.
    if (c.outcome == Outcome::done) expected["copy.codeset"] = expected[c.file_name];
    EXPECT_EQ(folder_bytes(path("ws/codesets")), expected);
  }
}

// The workspace file is compared with its namesake under install/codesets. Only a byte-identical
// copy brings the question; otherwise, or without a known install folder, editing goes ahead
// unasked.
TEST_F(ComponentsActionsTest, EditingAFileStillAsShippedAsksFirst) {
  const std::string bundled =
      "This item was bundled with Velmoranth. You might want to clone it first, to make your "
      "own independent copy.\n\nProceed anyway?";
  const std::string install = path("install");
  fs::create_directories(install + "/codesets");
  enum class Shipped { same, changed, missing, unknown_install };
  struct Case {
    const char* name;
    Shipped shipped;
    std::vector<Prompt> prompts;
    Outcome outcome;
  } cases[] = {
      {"as shipped, Yes", Shipped::same, {question(bundled, "Yes")}, Outcome::done},
      {"as shipped, No", Shipped::same, {question(bundled, "No")}, Outcome::declined},
      {"as shipped, question closed", Shipped::same, {question(bundled, {})}, Outcome::declined},
      {"changed since", Shipped::changed, {}, Outcome::done},
      {"not shipped", Shipped::missing, {}, Outcome::done},
      {"install folder not known", Shipped::unknown_install, {}, Outcome::done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_folder();
    const std::string shipped = install + "/codesets/taken.codeset";
    // Removing it first keeps an earlier case's copy from leaking into "not shipped".
    fs::remove(shipped);
    if (c.shipped == Shipped::same || c.shipped == Shipped::changed) {
      fs::copy_file(codesets("taken.codeset"), shipped);
    }
    if (c.shipped == Shipped::changed) {
      // A single appended newline is enough for the file to count as changed.
      ASSERT_TRUE(vel_test::write_all(shipped, vel_test::read_all(shipped) + "\n"));
    }
    // With nullopt there is nothing to compare against, so no question is asked.
    const std::optional<std::string> install_folder =
        c.shipped == Shipped::unknown_install ? std::nullopt : std::optional(install);
    EXPECT_EQ(run(c.prompts,
                  [&] {
                    return components_check_edit(nullptr, folder_, install_folder, "taken.codeset");
                  }),
              (ComponentsResult{c.outcome, codesets("taken.codeset")}));
  }
}

// Saving a copy writes outside the component folder and never changes it. A failure names the
// destination path in the error, and the result carries the destination in every case.
TEST_F(ComponentsActionsTest, SaveACopyCopiesAnyFileAndNamesTheDestinationOnFailure) {
  struct Case {
    const char* name;
    const char* file_name;
    std::string destination;
    std::vector<Prompt> prompts;
    Outcome outcome;
  } cases[] = {
      {"a codeset", "taken.codeset", path("copies/mine.codeset"), {}, Outcome::done},
      // The file dialog asked before replacing.
      {"over a file there", "taken.codeset", path("copies/old.codeset"), {}, Outcome::done},
      {"an unreadable component", "broken.codeset", path("copies/b.codeset"), {}, Outcome::done},
      {"into a missing folder",
       "taken.codeset",
       path("copies/missing/mine.codeset"),
       {error("An error occured when saving the copy of the file.\n\n" +
              path("copies/missing/mine.codeset"))},
       Outcome::failed},
      {"a file that is gone",
       "gone.codeset",
       path("copies/mine.codeset"),
       {error("An error occured when saving the copy of the file.\n\n" +
              path("copies/mine.codeset"))},
       Outcome::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_folder();
    fs::remove_all(path("copies"));
    fs::create_directories(path("copies"));
    // old.codeset exists beforehand, so "over a file there" replaces it without a prompt.
    ASSERT_TRUE(vel_test::write_all(path("copies/old.codeset"), "old"));
    std::map<std::string, std::string> expected = folder_bytes(path("copies"));
    const std::map<std::string, std::string> before = folder_bytes(path("ws/codesets"));
    EXPECT_EQ(
        run(c.prompts,
            [&] { return components_save_copy(nullptr, folder_, c.file_name, c.destination); }),
        (ComponentsResult{c.outcome, c.destination}));
    if (c.outcome == Outcome::done) {
      // The destination's file name maps to the source's bytes as they were; for example,
      // mine.codeset gets taken.codeset's bytes.
      expected[fs::path(c.destination).filename().string()] = before.at(c.file_name);
    }
    EXPECT_EQ(folder_bytes(path("copies")), expected);
    EXPECT_EQ(folder_bytes(path("ws/codesets")), before);
  }
}

// With no item text the question names the file name instead. A file already gone counts as
// deleted, while a folder makes the deletion fail with an error naming its full path, and it
// stays.
TEST_F(ComponentsActionsTest, DeleteAsksWithTheItemTextAndDeletesOnlyOnYes) {
  struct Case {
    const char* name;
    const char* file_name;
    std::optional<std::string> item_text;
    std::vector<Prompt> prompts;
    Outcome outcome;
    bool gone;
  } cases[] = {
      {"Yes",
       "taken.codeset",
       "Taken set",
       {question("Do you really want to delete \"Taken set\" from your workspace?", "Yes")},
       Outcome::done,
       true},
      {"No",
       "taken.codeset",
       "Taken set",
       {question("Do you really want to delete \"Taken set\" from your workspace?", "No")},
       Outcome::declined,
       false},
      {"question closed",
       "taken.codeset",
       "Taken set",
       {question("Do you really want to delete \"Taken set\" from your workspace?", {})},
       Outcome::declined,
       false},
      {"a file without text",
       "broken.codeset",
       std::nullopt,
       {question("Do you really want to delete \"broken.codeset\" from your workspace?", "Yes")},
       Outcome::done,
       true},
      {"a file gone meanwhile",
       "gone.codeset",
       "Gone set",
       {question("Do you really want to delete \"Gone set\" from your workspace?", "Yes")},
       Outcome::done,
       true},
      {"a folder",
       "dir.codeset",
       std::nullopt,
       {question("Do you really want to delete \"dir.codeset\" from your workspace?", "Yes"),
        error("Couldn't delete the file.\n\n" + codesets("dir.codeset"))},
       Outcome::failed,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_folder();
    std::map<std::string, std::string> expected = folder_bytes(path("ws/codesets"));
    EXPECT_EQ(run(c.prompts,
                  [&] { return components_delete(nullptr, folder_, c.file_name, c.item_text); }),
              (ComponentsResult{c.outcome, codesets(c.file_name)}));
    // gone.codeset is not in the snapshot, so erasing it changes nothing.
    if (c.gone) expected.erase(c.file_name);
    EXPECT_EQ(folder_bytes(path("ws/codesets")), expected);
  }
}

}  // namespace
