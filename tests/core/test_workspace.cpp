/*
 * Tests the workspace module inside a temporary tree. It covers saving and reading the pointer
 * file that records the workspace location, creating a workspace from shipped components, and
 * opening it. It also covers upgrading shipped layouts and keeping an object-file index in step
 * with the documents folder. WorkspaceTest points the module at home, configuration and install
 * folders of its own through an environment variable and VelWorkspaceUserFoldersScope.
 * WorkspaceRefreshTest adds an opened workspace whose refresh callbacks feed an Announcements
 * recorder, and each refresh() call drains what was recorded. A last test reruns the program in a
 * child process to check the folders GLib itself reports.
 */
#include "core/workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "core/util.h"
#include "tests/test_support.h"

namespace {

using vel_test::ScopedEnv;

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes the bytes exactly, with no added newline.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The hex MD5 digest as GLib returns it; the upgrade test uses it to describe earlier shipped
// layouts.
std::string md5_of(const std::string& bytes) {
  VelGPtr<char> digest(g_compute_checksum_for_string(G_CHECKSUM_MD5, bytes.data(),
                                                     static_cast<gssize>(bytes.size())));
  return digest.get();
}

// Every entry below the folder, as relative paths, so a test can see that
// nothing else changed.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> out;
  // A missing folder gives an empty list instead of letting the iterator throw.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    out.push_back(fs::relative(e.path(), folder).string());
  }
  // Sorted so that comparisons do not depend on the order the directory is read in.
  std::sort(out.begin(), out.end());
  return out;
}

// Sets both access and modification times, so a test can change a file's time down to the
// nanosecond without changing its size.
void set_modification_time(const fs::path& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A home folder, a configuration folder and an install folder of shipped
// components, all private to the test.
class WorkspaceTest : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    home_ = root_ / "home";
    config_ = root_ / "config";
    install_ = root_ / "install";
    fs::create_directories(home_);
    fs::create_directories(install_);
    // Makes the module look for shipped components in the test's install folder; the scope is
    // reset in TearDown.
    data_dir_.emplace("VELMORANTH_DATA_DIR", install_.string());
    // Home and configuration folders for the module while this scope lives, so the pointer file
    // goes under config_.
    user_folders_.emplace(VelWorkspaceUserFolders{home_.string(), config_.string()});
  }
  void TearDown() override { data_dir_.reset(); }

  // Where the tests expect the pointer file: velmoranth/velmoranth.xml under the configuration
  // folder.
  fs::path pointer_file() const { return config_ / "velmoranth" / "velmoranth.xml"; }

  void write_pointer_file(std::string_view bytes) {
    fs::create_directories(pointer_file().parent_path());
    write_file(pointer_file(), bytes);
  }

  // Ships codesets and layouts (templates are left out: a kind without a
  // folder installs nothing).
  void ship_components() {
    // An empty subfolder among the codesets shows that installing copies files and passes folders
    // over.
    fs::create_directories(install_ / "codesets" / "a folder is passed over");
    fs::create_directories(install_ / "layouts");
    write_file(install_ / "codesets" / "base.codeset", "codeset");
    // The contents name a version so the upgrade test can tell shipped files from earlier ones.
    write_file(install_ / "layouts" / "standard.layout", "standard v2");
    write_file(install_ / "layouts" / "bundled_modern.layout", "modern v2");
  }

  // The base fixture's temporary folder; every other path is built under it.
  const fs::path root_ = dir_;
  fs::path home_, config_, install_;
  std::optional<ScopedEnv> data_dir_;
  std::optional<VelWorkspaceUserFoldersScope> user_folders_;
};

// ---- Pointer file ----

TEST_F(WorkspaceTest, PointerFileRoundTripsAndCanBeDeleted) {
  // Seeded with a stale value, so the check shows that a missing pointer file resets it to nullopt
  // and still returns true.
  std::optional<std::string> path = "stale";
  ASSERT_TRUE(vel_workspace_get_saved_folder_path(path)) << vel_error_get();
  EXPECT_EQ(path, std::nullopt) << "no pointer file is no error";

  // The configuration folder does not exist yet: it is made with its parents.
  const std::string folder = (root_ / "Ärenden & <arkiv>").string();
  ASSERT_TRUE(vel_workspace_save_folder_path(folder)) << vel_error_get();
  std::string bytes = read_file(pointer_file());
  // The file declares UTF-8 and has a velmoranth root holding a workspace element.
  EXPECT_NE(bytes.find("encoding=\"UTF-8\""), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<velmoranth>"), std::string::npos) << bytes;
  // The ampersand and the less-than sign in the path must be written as entities.
  EXPECT_NE(bytes.find("<workspace path=\"" + (root_ / "\xC3\x84renden &amp; &lt;arkiv").string()),
            std::string::npos)
      << bytes;
  ASSERT_TRUE(vel_workspace_get_saved_folder_path(path)) << vel_error_get();
  EXPECT_EQ(path, folder);

  // Replacing it leaves no temporary file beside it.
  ASSERT_TRUE(vel_workspace_save_folder_path("/srv/other"));
  // Only the final file remains in the folder after the replacement.
  EXPECT_EQ(tree(config_ / "velmoranth"), std::vector<std::string>{"velmoranth.xml"});
  ASSERT_TRUE(vel_workspace_get_saved_folder_path(path));
  EXPECT_EQ(path, "/srv/other");

  // Saving nullopt deletes the pointer file.
  ASSERT_TRUE(vel_workspace_save_folder_path(std::nullopt)) << vel_error_get();
  EXPECT_FALSE(fs::exists(pointer_file()));
  EXPECT_TRUE(vel_workspace_save_folder_path(std::nullopt)) << "a missing file counts as deleted";
}

TEST_F(WorkspaceTest, PointerFileIsReadStrictly) {
  struct Case {
    const char* content;
    bool ok;
    std::optional<std::string> path;
    const char* message;  // part of the error text on failure
  };
  // Trailing slashes are dropped, however many there are, except when the path is the root itself.
  const Case cases[] = {
      {"<velmoranth><workspace path=\"/data/ws\"/></velmoranth>", true, "/data/ws", ""},
      {"<velmoranth><workspace path=\"/data/ws/\"/></velmoranth>", true, "/data/ws", ""},
      {"<velmoranth><workspace path=\"/data/ws///\"/></velmoranth>", true, "/data/ws", ""},
      {"<velmoranth><workspace path=\"/\"/></velmoranth>", true, "/", ""},
      // The root element's name is not checked.
      {"<other><workspace path=\"/w\"/></other>", true, "/w", ""},
      {"<velmoranth/>", false, std::nullopt, "Missing XML node: workspace"},
      {"<velmoranth><workspace path=\"/a\"/><workspace path=\"/b\"/></velmoranth>", false,
       std::nullopt, "Duplicate XML nodes"},
      {"<velmoranth><workspace/></velmoranth>", false, std::nullopt, "Missing XML attribute: path"},
      {"<velmoranth><workspace path=\"\"/></velmoranth>", false, std::nullopt,
       "Empty XML attribute: path"},
      {"<velmoranth><workspace path=", false, std::nullopt, "Could not parse XML data."},
      // Each program would resolve it against its own working folder.
      {"<velmoranth><workspace path=\"ws\"/></velmoranth>", false, std::nullopt,
       "The workspace location \"ws\" is not an absolute path."},
      {"<velmoranth><workspace path=\"./ws\"/></velmoranth>", false, std::nullopt,
       "The workspace location \"./ws\" is not an absolute path."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Each case overwrites the pointer file and clears the error, so the message check sees only
    // this read.
    write_pointer_file(c.content);
    vel_error_clear();
    std::optional<std::string> path = "stale";
    EXPECT_EQ(vel_workspace_get_saved_folder_path(path), c.ok);
    EXPECT_EQ(path, c.path);
    // An empty expected message is found in any error text, so the successful cases pass this
    // check.
    EXPECT_NE(std::string(vel_error_get()).find(c.message), std::string::npos) << vel_error_get();
  }
}

// What the user session says before the first-run assistant replaces a
// pointer file that is there but of no use.
TEST_F(WorkspaceTest, UnusableStoredLocationIsDescribedWithItsReason) {
  const fs::path a_file = root_ / "a file";
  write_file(a_file, "not a folder");
  const fs::path workspace = root_ / "ws";
  fs::create_directories(workspace);
  struct Case {
    const char* name;
    std::string content;  // written as the pointer file; "<folder>" makes it a folder
    const char* reason;   // part of the text; null: the location is usable
  };
  // Each case gives a pointer file that cannot be used, except the last, which names a folder that
  // exists.
  const Case cases[] = {
      {"not XML", "just text", "Could not parse XML data."},
      {"a folder", "<folder>", "is not a regular file."},
      {"a path naming a file",
       "<velmoranth><workspace path=\"" + a_file.string() + "\"/></velmoranth>",
       "is not a folder."},
      {"a missing folder", "<velmoranth><workspace path=\"/nowhere/ws\"/></velmoranth>",
       "The folder \"/nowhere/ws\" does not exist."},
      {"an entity",
       "<!DOCTYPE v [<!ENTITY e SYSTEM \"/etc/hostname\">]>"
       "<velmoranth><workspace path=\"&e;\"/></velmoranth>",
       ""},
      {"not UTF-8", "<velmoranth><workspace path=\"/w\xe9\"/></velmoranth>",
       "Could not parse XML data."},
      {"a relative path", "<velmoranth><workspace path=\"ws\"/></velmoranth>",
       "is not an absolute path."},
      {"usable", "<velmoranth><workspace path=\"" + workspace.string() + "\"/></velmoranth>",
       nullptr},
  };
  // The fixed first sentence every description starts with, naming the pointer file and ending in
  // a blank line.
  const std::string first =
      "The stored workspace location at " + pointer_file().string() + " could not be used.\n\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all clears both a file and a folder left by the previous case.
    fs::remove_all(pointer_file());
    // The folder case puts a directory where the pointer file belongs.
    if (c.content == "<folder>") {
      fs::create_directories(pointer_file());
    } else {
      write_pointer_file(c.content);
    }
    std::optional<std::string> text = vel_workspace_describe_unusable_saved_location();
    // A usable location gives nullopt.
    if (c.reason == nullptr) {
      EXPECT_FALSE(text) << *text;
      continue;
    }
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with(first)) << *text;
    // The entity case has no reason text of its own, so it only needs something after the first
    // sentence.
    EXPECT_GT(text->size(), first.size()) << "a reason follows";
    EXPECT_NE(text->find(c.reason), std::string::npos) << *text;
  }
  fs::remove_all(pointer_file());
  EXPECT_FALSE(vel_workspace_describe_unusable_saved_location()) << "no pointer file: first run";
}

TEST_F(WorkspaceTest, PointerFolderThatCannotBeMadeFailsAndKeepsNothing) {
  fs::create_directories(config_);
  // A plain file named velmoranth takes the place of the program's configuration folder, so that
  // folder cannot be made.
  write_file(config_ / "velmoranth", "a file in the way");
  EXPECT_FALSE(vel_workspace_save_folder_path("/w"));
  EXPECT_STREQ(vel_error_get(),
               "Error creating/accessing directory for settings in user config dir.");
  // The file in the way is left as it was.
  EXPECT_EQ(read_file(config_ / "velmoranth"), "a file in the way");
}

// ---- Creating ----

TEST_F(WorkspaceTest, CreateCopiesShippedComponentsAndSavesTheFolder) {
  ship_components();
  const fs::path folder = root_ / "My Workspace";
  // Two trailing slashes check that the folder is saved without them.
  ASSERT_TRUE(vel_workspace_create(folder.string() + "//")) << vel_error_get();

  // Codesets and layouts come over, the codesets subfolder is skipped, and no templates folder is
  // made because none is shipped.
  EXPECT_EQ(tree(folder),
            (std::vector<std::string>{"codesets", "codesets/base.codeset", "layouts",
                                      "layouts/bundled_modern.layout", "layouts/standard.layout"}));
  EXPECT_EQ(read_file(folder / "layouts" / "standard.layout"), "standard v2");
  std::optional<std::string> saved;
  ASSERT_TRUE(vel_workspace_get_saved_folder_path(saved));
  EXPECT_EQ(saved, folder.string()) << "saved without the trailing delimiters";

  // Opening without a path uses the folder that create just saved.
  std::unique_ptr<VelWorkspace> workspace(vel_workspace_open());
  ASSERT_TRUE(workspace) << vel_error_get();
  EXPECT_EQ(workspace->folder_path, folder.string());
}

TEST_F(WorkspaceTest, CreateInAnExistingFolderFailsAndChangesNothing) {
  ship_components();
  // A previous pointer is saved so the test can show it is kept.
  ASSERT_TRUE(vel_workspace_save_folder_path("/previous"));
  const std::string pointer = read_file(pointer_file());

  const fs::path folder = root_ / "existing";
  fs::create_directories(folder / "documents");
  write_file(folder / "documents" / "A.velmoranth", "mine");
  write_file(root_ / "a file", "not a folder");
  // An existing folder, the same folder with a trailing slash, and a plain file are all refused as
  // existing.
  for (const fs::path& path : {folder, fs::path(folder.string() + "/"), root_ / "a file"}) {
    SCOPED_TRACE(path.string());
    vel_error_clear();
    EXPECT_FALSE(vel_workspace_create(path.string()));
    EXPECT_NE(std::string(vel_error_get()).find("already exists"), std::string::npos)
        << vel_error_get();
    // Neither the folder, the file nor the pointer file changes.
    EXPECT_EQ(tree(folder), (std::vector<std::string>{"documents", "documents/A.velmoranth"}));
    EXPECT_EQ(read_file(root_ / "a file"), "not a folder");
    EXPECT_EQ(read_file(pointer_file()), pointer);
  }
}

TEST_F(WorkspaceTest, CreateRollsBackWhenAComponentCannotBeCopied) {
  ship_components();
  // A link loop cannot be examined, even by root, so installing templates
  // fails after codesets and layouts were installed.
  fs::create_directories(install_ / "templates");
  // One good template beside a link to itself, which cannot be examined.
  write_file(install_ / "templates" / "a.template", "template");
  fs::create_symlink("loop.template", install_ / "templates" / "loop.template");
  ASSERT_TRUE(vel_workspace_save_folder_path("/previous"));
  const std::string pointer = read_file(pointer_file());

  const fs::path folder = root_ / "new";
  // The failure comes after codesets and layouts were copied, yet the new folder is removed and
  // the pointer file left as it was.
  EXPECT_FALSE(vel_workspace_create(folder.string()));
  EXPECT_NE(std::string(vel_error_get()).find("Cannot get file status."), std::string::npos)
      << vel_error_get();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(read_file(pointer_file()), pointer);
}

TEST_F(WorkspaceTest, CreateRollsBackWhenThePointerFileCannotBeWritten) {
  ship_components();
  fs::create_directories(config_);
  // The pointer file cannot be written, so creation fails after the components were copied.
  write_file(config_ / "velmoranth", "a file in the way");

  const fs::path folder = root_ / "new";
  EXPECT_FALSE(vel_workspace_create(folder.string()));
  EXPECT_STREQ(vel_error_get(),
               "Error creating/accessing directory for settings in user config dir.");
  // The half-made workspace is removed, while the shipped sources stay.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(tree(root_ / "install" / "codesets").size(), 2u) << "the sources stay";
}

// ---- Opening ----

TEST_F(WorkspaceTest, OpenUsesTheDefaultFolderWithoutAPointerFile) {
  EXPECT_EQ(vel_workspace_get_default_folder_path(), (home_ / "Velmoranth Workspace").string());
  // Without a pointer file and without the default folder, open fails.
  EXPECT_EQ(vel_workspace_open(), nullptr) << "the default folder does not exist";

  // An unreadable pointer file counts as none.
  write_pointer_file("not XML");
  const fs::path folder = home_ / "Velmoranth Workspace";
  fs::create_directories(folder / "layouts");
  write_file(folder / "layouts" / "mine.layout", "kept");
  std::unique_ptr<VelWorkspace> workspace(vel_workspace_open());
  ASSERT_TRUE(workspace) << vel_error_get();

  EXPECT_EQ(workspace->folder_path, folder.string());
  EXPECT_EQ(workspace->codesets_folder_path, (folder / "codesets").string());
  EXPECT_EQ(workspace->fonts_folder_path, (folder / "fonts").string());
  EXPECT_EQ(workspace->layouts_folder_path, (folder / "layouts").string());
  EXPECT_EQ(workspace->documents_folder_path, (folder / "documents").string());
  EXPECT_EQ(workspace->templates_folder_path, (folder / "templates").string());
  ASSERT_TRUE(workspace->settings);
  // A new workspace starts at generation 0 with an empty object-file index; the first refresh
  // raises it to 1.
  EXPECT_EQ(workspace->generation, 0u);
  EXPECT_TRUE(workspace->object_files.empty());
  // Missing subfolders are made, except fonts; nothing else is touched.
  EXPECT_EQ(tree(folder), (std::vector<std::string>{"codesets", "documents", "layouts",
                                                    "layouts/mine.layout", "templates"}));
  // Close takes the released workspace and also accepts null.
  vel_workspace_close(workspace.release());
  vel_workspace_close(nullptr);
}

TEST_F(WorkspaceTest, OpenFailsForAMissingSavedFolderOrABlockedSubfolder) {
  // The default folder exists, yet the saved pointer to a missing folder makes open fail.
  fs::create_directories(home_ / "Velmoranth Workspace");
  ASSERT_TRUE(vel_workspace_save_folder_path((root_ / "gone").string()));
  EXPECT_EQ(vel_workspace_open(), nullptr) << "the saved folder wins over the default one";

  const fs::path folder = root_ / "ws";
  fs::create_directories(folder);
  // A file named documents keeps that subfolder from being made, and the error names it.
  write_file(folder / "documents", "a file in the way");
  ASSERT_TRUE(vel_workspace_save_folder_path(folder.string()));
  vel_error_clear();
  EXPECT_EQ(vel_workspace_open(), nullptr);
  EXPECT_NE(std::string(vel_error_get()).find("documents"), std::string::npos) << vel_error_get();

  write_file(root_ / "plain", "x");
  ASSERT_TRUE(vel_workspace_save_folder_path((root_ / "plain").string()));
  EXPECT_EQ(vel_workspace_open(), nullptr) << "a file is no workspace";
}

TEST_F(WorkspaceTest, OpenFolderOpensTheGivenFolderWhateverThePointerFileSays) {
  const fs::path saved = root_ / "saved";
  fs::create_directories(saved);
  ASSERT_TRUE(vel_workspace_save_folder_path(saved.string()));
  const fs::path folder = root_ / "given";
  fs::create_directories(folder / "layouts");
  write_file(folder / "layouts" / "mine.layout", "kept");

  // The trailing slash is dropped from the given path.
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open_folder(folder.string() + "/");
  ASSERT_TRUE(workspace) << vel_error_get();
  EXPECT_EQ(workspace->folder_path, folder.string());
  EXPECT_EQ(workspace->templates_folder_path, (folder / "templates").string());
  ASSERT_TRUE(workspace->settings);
  EXPECT_EQ(tree(folder), (std::vector<std::string>{"codesets", "documents", "layouts",
                                                    "layouts/mine.layout", "templates"}));
  EXPECT_TRUE(tree(saved).empty()) << "the saved folder is not touched";

  // A missing folder and a plain file are both refused.
  EXPECT_EQ(vel_workspace_open_folder((root_ / "gone").string()), nullptr);
  write_file(root_ / "plain", "x");
  EXPECT_EQ(vel_workspace_open_folder((root_ / "plain").string()), nullptr);
}

// Two programs opening one new workspace folder at the same moment both
// make its missing subfolders: a folder the other made meanwhile is success.
TEST_F(WorkspaceTest, TwoProgramsOpeningANewWorkspaceAtOnceBothSucceed) {
  // 150 rounds raise the chance that the two children race; the loop stops after the first round
  // with a failure.
  constexpr int kRounds = 150;
  int failures = 0;
  for (int round = 0; round < kRounds && failures == 0; ++round) {
    const fs::path folder = root_ / ("new" + std::to_string(round));
    fs::create_directories(folder);
    // Both children block on this pipe until the parent closes its write end, so they start
    // together.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = vel_test::start_child([&] {
        // Each child closes its inherited write end, or its own read would never see end of file.
        close(start[1]);
        char go;
        // Read returns 0 at end of file; anything else means the start signal went wrong, and the
        // child exits with 3.
        if (read(start[0], &go, 1) != 0) return 3;
        return vel_workspace_open_folder(folder.string()) ? 0 : 1;
      });
      ASSERT_GE(child, 0);
    }
    // Closing both ends in the parent releases both children at once.
    close(start[0]);
    close(start[1]);
    for (pid_t child : children) {
      // Any nonzero result for a child counts as a failure.
      if (vel_test::wait_for_child(child) != 0) ++failures;
    }
  }
  EXPECT_EQ(failures, 0);
}

// ---- Upgrading shipped layouts ----

TEST_F(WorkspaceTest, UpgradeReplacesOnlyLayoutsEqualToEarlierShippedVersions) {
  ship_components();
  // The install holds version 3 of two more bundled layouts.
  write_file(install_ / "layouts" / "bundled_simple.layout", "simple v3");
  write_file(install_ / "layouts" / "bundled_grey_blocks.layout", "grey v3");
  const fs::path folder = root_ / "ws";
  ASSERT_TRUE(vel_workspace_create(folder.string())) << vel_error_get();
  std::unique_ptr<VelWorkspace> workspace(vel_workspace_open());
  ASSERT_TRUE(workspace) << vel_error_get();
  const fs::path layouts = folder / "layouts";

  // Digests of earlier shipped contents; a workspace layout equal to one of them is treated as
  // unchanged and replaced.
  const std::string standard_v1 = md5_of("standard v1");
  const std::string simple_v1 = md5_of("simple v1");
  const std::string simple_v2 = md5_of("simple v2");
  const std::string grey_v1 = md5_of("grey v1");
  const std::string outside = md5_of("outside");
  // Pairs of file name and earlier digest; a name can appear once per earlier version, and the
  // last entry names a file outside the layouts folder.
  const VelWorkspaceEarlierLayout earlier[] = {
      {"standard.layout", standard_v1.c_str()},     {"bundled_grey_blocks.layout", grey_v1.c_str()},
      {"bundled_simple.layout", simple_v1.c_str()}, {"bundled_simple.layout", simple_v2.c_str()},
      {"../outside.layout", outside.c_str()},
  };

  // The user changed standard.layout and deleted a bundled layout: nothing
  // comes back. An earlier bundled version is replaced, a changed one kept.
  write_file(layouts / "standard.layout", "standard v1, changed");
  fs::remove(layouts / "bundled_modern.layout");
  write_file(layouts / "bundled_simple.layout", "simple v2");
  write_file(layouts / "bundled_grey_blocks.layout", "grey v1, changed");
  write_file(root_ / "outside.layout", "outside");
  // Standard was changed, modern deleted, simple matches the v2 digest and grey was changed, so
  // only simple is replaced.
  vel_workspace_upgrade_shipped_layouts(*workspace, earlier);
  EXPECT_EQ(read_file(layouts / "standard.layout"), "standard v1, changed");
  EXPECT_FALSE(fs::exists(layouts / "bundled_modern.layout"));
  EXPECT_EQ(read_file(layouts / "bundled_simple.layout"), "simple v3");
  EXPECT_EQ(read_file(layouts / "bundled_grey_blocks.layout"), "grey v1, changed");
  EXPECT_EQ(read_file(root_ / "outside.layout"), "outside") << "names stay in the folder";

  // An unchanged earlier standard.layout is replaced, and the shipped layouts
  // that are missing come back; existing files stay.
  write_file(layouts / "standard.layout", "standard v1");
  write_file(layouts / "bundled_simple.layout", "simple v1");
  vel_workspace_upgrade_shipped_layouts(*workspace, earlier);
  EXPECT_EQ(read_file(layouts / "standard.layout"), "standard v2");
  EXPECT_EQ(read_file(layouts / "bundled_modern.layout"), "modern v2");
  EXPECT_EQ(read_file(layouts / "bundled_simple.layout"), "simple v3");
  EXPECT_EQ(read_file(layouts / "bundled_grey_blocks.layout"), "grey v1, changed");
  // Four layouts and nothing else remain in the folder.
  EXPECT_EQ(tree(layouts).size(), 4u) << "no temporary files left";
}

// ---- Object files ----

TEST_F(WorkspaceTest, ObjectFilePathsAndStatus) {
  const fs::path folder = root_ / "ws";
  fs::create_directories(folder);
  ASSERT_TRUE(vel_workspace_save_folder_path(folder.string()));
  std::unique_ptr<VelWorkspace> workspace(vel_workspace_open());
  ASSERT_TRUE(workspace) << vel_error_get();
  const fs::path documents = folder / "documents";

  // The ID is escaped into a file name in the documents folder with the .velmoranth extension, as
  // the expected name shows.
  EXPECT_EQ(vel_workspace_create_object_file_path(*workspace, "A/B \xE9"),
            (documents / "A`2fB `e9.velmoranth").string());
  // Status 0 before the file exists and 1 once it does.
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace, "A/B \xE9"), 0);
  write_file(documents / "A`2fB `e9.velmoranth", "x");
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace, "A/B \xE9"), 1);

  // A path counts when its folder is the documents folder itself: a dot segment is allowed, and so
  // is a name without the extension, but a subfolder or the workspace folder is not.
  EXPECT_TRUE(
      vel_workspace_has_object_file_path(*workspace, (documents / "any.velmoranth").string()));
  EXPECT_TRUE(
      vel_workspace_has_object_file_path(*workspace, (folder / "." / "documents" / "x").string()));
  EXPECT_FALSE(vel_workspace_has_object_file_path(*workspace, (documents / "sub" / "x").string()));
  EXPECT_FALSE(vel_workspace_has_object_file_path(*workspace, (folder / "x.velmoranth").string()));
}

// Records the announcements of refreshes as "added B", "changed B",
// "removed B", with what the entry held at the time.
struct Announcements {
  // Event strings in the order they arrived.
  std::vector<std::string> events;
  // One line per event with the entry's ID, its summary's ID or none, and its id_matches.
  std::vector<std::string> details;

  // Matches the workspace callback type; data is the Announcements given as callback data.
  static void added(VelWorkspaceObjectFile* e, void* data) {
    static_cast<Announcements*>(data)->record("added", e);
  }
  static void changed(VelWorkspaceObjectFile* e, void* data) {
    static_cast<Announcements*>(data)->record("changed", e);
  }
  static void removed(VelWorkspaceObjectFile* e, void* data) {
    static_cast<Announcements*>(data)->record("removed", e);
  }
  void record(const char* what, VelWorkspaceObjectFile* e) {
    events.push_back(std::string(what) + " " + e->object_id);
    details.push_back(e->object_id + ": summary " +
                      (e->summary ? "'" + e->summary->object_id + "'" : "none") + ", matches " +
                      std::to_string(e->id_matches));
  }
  // Returns the events and clears both lists; the clear is needed because a moved-from vector is
  // left in an unspecified state.
  std::vector<std::string> take() {
    std::vector<std::string> out = std::move(events);
    events.clear();
    details.clear();
    return out;
  }
};

class WorkspaceRefreshTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    const fs::path folder = root_ / "ws";
    fs::create_directories(folder);
    ASSERT_TRUE(vel_workspace_save_folder_path(folder.string()));
    workspace_ = vel_workspace_open();
    ASSERT_TRUE(workspace_) << vel_error_get();
    documents_ = workspace_->documents_folder_path;
    // Each callback gets seen_ as its data, so every announcement lands in this fixture.
    workspace_->added_callback = &Announcements::added;
    workspace_->added_callback_data = &seen_;
    workspace_->changed_callback = &Announcements::changed;
    workspace_->changed_callback_data = &seen_;
    workspace_->removed_callback = &Announcements::removed;
    workspace_->removed_callback_data = &seen_;
  }
  void TearDown() override {
    // The workspace is freed before the base fixture's teardown runs.
    workspace_.reset();
    WorkspaceTest::TearDown();
  }

  // An object file of the ID under the name of another when one is given.
  void write_object_file(const std::string& id, const std::string& file_name = "") {
    // A new object file given only the ID here, written under the ID's own name or the one given.
    std::unique_ptr<VelObjectFile> file = vel_object_file_new();
    vel_object_file_set_id(*file, id);
    std::string name = file_name.empty() ? id + ".velmoranth" : file_name;
    ASSERT_TRUE(vel_object_file_io_write(*file, (documents_ / name).string())) << vel_error_get();
  }

  // Runs one refresh and returns the events it announced, leaving the recorder empty.
  std::vector<std::string> refresh() {
    vel_workspace_refresh(*workspace_);
    return seen_.take();
  }

  // File names in the index, sorted, since the list order is not part of what is checked.
  std::vector<std::string> index() const {
    std::vector<std::string> names;
    for (VelWorkspaceObjectFile* e : workspace_->object_files) names.push_back(e->file_name);
    std::sort(names.begin(), names.end());
    return names;
  }

  using Events = std::vector<std::string>;
  std::unique_ptr<VelWorkspace> workspace_;
  fs::path documents_;
  Announcements seen_;
};

TEST_F(WorkspaceRefreshTest, AnnouncesAddedChangedAndRemovedFiles) {
  // An empty folder announces nothing but still raises the generation from 0 to 1.
  EXPECT_EQ(refresh(), Events{});
  EXPECT_EQ(workspace_->generation, 1u);

  write_object_file("A");
  write_object_file("B");
  vel_workspace_refresh(*workspace_);
  EXPECT_EQ(seen_.details.size(), 2u);
  for (const std::string& d : seen_.details) {
    // Each added entry has a summary with its own ID and id_matches 1; the two can come in either
    // order.
    EXPECT_TRUE(d == "A: summary 'A', matches 1" || d == "B: summary 'B', matches 1") << d;
  }
  Events events = seen_.take();
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (Events{"added A", "added B"}));
  VelWorkspaceObjectFile* a = workspace_->object_files_by_name.at("A.velmoranth");
  EXPECT_EQ(a->path, (documents_ / "A.velmoranth").string());
  // The entry records the generation of the refresh that found it, here the second.
  EXPECT_EQ(a->generation, 2u);

  EXPECT_EQ(refresh(), Events{}) << "nothing changed, nothing is read or announced";

  // Another size; then the same size with only the nanoseconds changed.
  write_object_file("A");
  std::string bytes = read_file(documents_ / "A.velmoranth");
  write_file(documents_ / "A.velmoranth", bytes + "tail");
  EXPECT_EQ(refresh(), Events{"changed A"});
  EXPECT_EQ(seen_.details, std::vector<std::string>{}) << "taken";
  // B keeps its size; only its time changes, first to 100 and then to 200 nanoseconds, and each is
  // announced, so times are compared to the nanosecond.
  set_modification_time(documents_ / "B.velmoranth", 1700000000, 100);
  EXPECT_EQ(refresh(), Events{"changed B"});
  set_modification_time(documents_ / "B.velmoranth", 1700000000, 200);
  EXPECT_EQ(refresh(), Events{"changed B"});
  EXPECT_EQ(refresh(), Events{});

  // One refresh that adds, changes and removes: removals come last.
  fs::remove(documents_ / "A.velmoranth");
  write_object_file("C");
  set_modification_time(documents_ / "B.velmoranth", 1700000001, 200);
  Events mixed = refresh();
  ASSERT_EQ(mixed.size(), 3u);
  // Additions and changes can come in any order but the removal comes last, so only the first two
  // are sorted.
  EXPECT_EQ(mixed.back(), "removed A");
  std::sort(mixed.begin(), mixed.end() - 1);
  EXPECT_EQ(mixed, (Events{"added C", "changed B", "removed A"}));
  EXPECT_EQ(index(), (Events{"B.velmoranth", "C.velmoranth"}));
  EXPECT_EQ(workspace_->object_files_by_name.size(), 2u);

  // A rename is a new file and a removed one.
  fs::rename(documents_ / "C.velmoranth", documents_ / "D.velmoranth");
  // A rename gives one added and one removed event, in that order.
  EXPECT_EQ(refresh(), (Events{"added D", "removed C"}));
}

// A refresh stopped part-way announces what it met and removes nothing: the
// files it did not list are not known to be gone.
TEST_F(WorkspaceRefreshTest, StoppedRefreshRemovesNothing) {
  write_object_file("A");
  write_object_file("B");
  EXPECT_EQ(refresh().size(), 2u);
  fs::remove(documents_ / "A.velmoranth");
  write_object_file("C");
  // The progress callback returns false on its first call, which stops the refresh.
  int steps = 0;
  vel_error_clear();
  vel_workspace_refresh(*workspace_, [&](uint64_t done, uint64_t total) {
    EXPECT_EQ(done, static_cast<uint64_t>(++steps));
    EXPECT_EQ(total, 0u);
    return false;
  });
  // Called once, then the refresh stops with the aborted error.
  EXPECT_EQ(steps, 1);
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
  // Nothing is announced, not even C, and A stays in the index.
  EXPECT_EQ(seen_.take(), Events{});
  EXPECT_EQ(index(), (Events{"A.velmoranth", "B.velmoranth"}));
  // The next full refresh catches up on both.
  EXPECT_EQ(refresh(), (Events{"added C", "removed A"}));
}

TEST_F(WorkspaceRefreshTest, FlagsFilesWhoseStoredIdDiffersAndUnreadableFiles) {
  // The object file of ID A is stored under the name B.
  write_object_file("A", "B.velmoranth");
  write_file(documents_ / "C.velmoranth", "not an object file");
  vel_workspace_refresh(*workspace_);
  std::vector<std::string> details = seen_.details;
  std::sort(details.begin(), details.end());
  // The name says B but the summary says A, so matches is 0; the unreadable file gets no summary
  // and also 0.
  EXPECT_EQ(details,
            (std::vector<std::string>{"B: summary 'A', matches 0", "C: summary none, matches 0"}));
  seen_.take();

  // Once readable, the change brings the summary.
  fs::remove(documents_ / "C.velmoranth");
  write_object_file("C");
  vel_workspace_refresh(*workspace_);
  EXPECT_EQ(seen_.details, std::vector<std::string>{"C: summary 'C', matches 1"});
  // Rewritten under the same name, C is announced as changed, not added.
  EXPECT_EQ(seen_.take(), Events{"changed C"});
}

TEST_F(WorkspaceRefreshTest, IgnoresFilesThatAreNoObjectFiles) {
  write_object_file("A");
  const std::string bytes = read_file(documents_ / "A.velmoranth");
  fs::remove(documents_ / "A.velmoranth");
  for (const char* name : {
           "abc.velmoranth.bak",     // another extension
           "abc.VELMORANTH",         // the extension is compared case-sensitively
           "abc.velmoranth~",        //
           "bad`zz.velmoranth",      // not a FAT-safe escape
           "`41.velmoranth",         // a kept character escaped
           "trailing`4.velmoranth",  // a cut escape
           "\xC3\xA9.velmoranth",    // not ASCII
           ".velmoranth",            // no ID at all
       }) {
    write_file(documents_ / name, bytes);
  }
  // A folder and a dangling link with the extension are passed over too.
  fs::create_directory(documents_ / "folder.velmoranth");
  fs::create_symlink("nowhere.velmoranth", documents_ / "dangling.velmoranth");
  // What the safe writer leaves while it writes an object file.
  VelSafeFileWriter writer;
  // The writer is open with its bytes written but not committed, so E.velmoranth must not be
  // indexed yet.
  ASSERT_TRUE(writer.open((documents_ / "E.velmoranth").string())) << vel_error_get();
  ASSERT_TRUE(writer.write(bytes));

  // None of these entries is indexed.
  EXPECT_EQ(refresh(), Events{});
  EXPECT_TRUE(workspace_->object_files.empty());
  EXPECT_TRUE(workspace_->object_files_by_name.empty());

  // Once committed, E is a normal object file and is added.
  ASSERT_TRUE(writer.commit()) << vel_error_get();
  EXPECT_EQ(refresh(), Events{"added E"});
}

TEST_F(WorkspaceRefreshTest, KeepsItsIndexAcrossOutsideDestroysAndFailures) {
  write_object_file("A");
  write_object_file("B");
  refresh();

  // An entry destroyed by its owner is found again as new.
  vel_workspace_object_file_destroy(workspace_->object_files_by_name.at("A.velmoranth"));
  // Destroying the entry also unlinks it from the list, leaving one.
  EXPECT_EQ(workspace_->object_files.count(), 1);
  EXPECT_EQ(refresh(), Events{"added A"});
  // Destroy accepts null.
  vel_workspace_object_file_destroy(nullptr);

  // Without its documents folder a refresh does nothing at all.
  fs::rename(documents_, root_ / "elsewhere");
  EXPECT_EQ(refresh(), Events{});
  // The two earlier refreshes made the generation 2, and this one leaves it there with the index
  // unchanged.
  EXPECT_EQ(workspace_->generation, 2u);
  EXPECT_EQ(index(), (Events{"A.velmoranth", "B.velmoranth"}));
  fs::rename(root_ / "elsewhere", documents_);

  // A file that turned into a folder counts as gone.
  fs::remove(documents_ / "B.velmoranth");
  // B is replaced by a folder with the same name.
  fs::create_directory(documents_ / "B.velmoranth");
  EXPECT_EQ(refresh(), Events{"removed B"});
  EXPECT_EQ(index(), Events{"A.velmoranth"});
}

// GLib's own home and configuration folders, in a child process started with
// them set, since GLib reads them once per process.
constexpr const char* kChildMarker = "VEL_TEST_WORKSPACE_USER_FOLDERS";

TEST(WorkspaceUserFoldersChild, SavesAndFindsThroughGlibFolders) {
  // Set only by the parent test, to the home folder it expects.
  const char* home = g_getenv(kChildMarker);
  // Run on its own, this test skips.
  if (home == nullptr) GTEST_SKIP() << "runs only inside the parent test";
  EXPECT_EQ(vel_workspace_get_default_folder_path(), std::string(home) + "/Velmoranth Workspace");
  ASSERT_TRUE(vel_workspace_save_folder_path("/srv/workspace")) << vel_error_get();
  std::optional<std::string> saved;
  ASSERT_TRUE(vel_workspace_get_saved_folder_path(saved)) << vel_error_get();
  EXPECT_EQ(saved, "/srv/workspace");
}

TEST_F(WorkspaceTest, UsesGlibsHomeAndConfigurationFolders) {
  // Reruns this program with only the child test, with HOME and XDG_CONFIG_HOME in the temporary
  // folder and a UTF-8 locale.
  vel_test::TestProgramRun child = vel_test::rerun_test_program(
      "WorkspaceUserFoldersChild.*",
      {std::string(kChildMarker) + "=" + home_.string(), "HOME=" + home_.string(),
       "XDG_CONFIG_HOME=" + (root_ / "xdg").string(), "LC_ALL=C.UTF-8"});
  ASSERT_TRUE(child.passed) << child.output;
  // The pass line shows the child test ran instead of skipping.
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  // The pointer file lands under XDG_CONFIG_HOME, the configuration folder GLib reports in the
  // child.
  EXPECT_NE(read_file(root_ / "xdg" / "velmoranth" / "velmoranth.xml").find("/srv/workspace"),
            std::string::npos);
}

}  // namespace
