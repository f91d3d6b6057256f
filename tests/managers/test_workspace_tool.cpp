// The Workspace Tool's reading and storing of the pointer file, in a child
// process with a private HOME and XDG_CONFIG_HOME, since GLib reads those
// once per process.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "managers/workspace-tool/workspace_tool.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildMarker = "VEL_TEST_WORKSPACE_TOOL_ROOT";

TEST(WorkspaceToolChild, StoresStrippedPathsAndClearsThePointerFile) {
  const char* root = g_getenv(kChildMarker);
  if (root == nullptr) GTEST_SKIP() << "runs only inside the parent test";
  const std::string pointer_folder = std::string(root) + "/xdg/velmoranth";
  const std::string pointer = pointer_folder + "/velmoranth.xml";
  vel_test::ScriptedPrompter prompter;
  using workspace_tool::read_stored_folder_path;
  using workspace_tool::store_folder_path;

  // Without a pointer file the entry is empty, and nothing is said.
  EXPECT_EQ(read_stored_folder_path(nullptr), "");
  // White space at both ends goes; the folder need not exist.
  ASSERT_TRUE(store_folder_path(nullptr, " \t/srv/my workspace \n"));
  EXPECT_EQ(read_stored_folder_path(nullptr), "/srv/my workspace");
  EXPECT_NE(vel_test::read_all(pointer).find("path=\"/srv/my workspace\""), std::string::npos);
  // An empty entry deletes the pointer file, also when there is none.
  ASSERT_TRUE(store_folder_path(nullptr, "  "));
  EXPECT_FALSE(fs::exists(pointer));
  ASSERT_TRUE(store_folder_path(nullptr, ""));

  // A pointer file with an empty path reads as an error, and an empty entry.
  fs::create_directories(pointer_folder);
  ASSERT_TRUE(vel_test::write_all(
      pointer, "<?xml version=\"1.0\"?>\n<velmoranth><workspace path=\"\"/></velmoranth>\n"));
  prompter.expect_containing(VelMessageKind::error, "Failed to read stored workspace folder path.");
  EXPECT_EQ(read_stored_folder_path(nullptr), "");
  ASSERT_EQ(prompter.requests().size(), 1u);
  EXPECT_TRUE(
      prompter.requests()[0].text.starts_with("Failed to read stored workspace folder "
                                              "path.\n\n"))
      << prompter.requests()[0].text;

  // Where the pointer's folder cannot be made, nothing is stored.
  fs::remove_all(pointer_folder);
  ASSERT_TRUE(vel_test::write_all(pointer_folder, "a file in the folder's place"));
  prompter.expect_containing(VelMessageKind::error, "Could not save the workspace folder path.");
  EXPECT_FALSE(store_folder_path(nullptr, "/srv/other"));
  ASSERT_EQ(prompter.requests().size(), 2u);
  EXPECT_TRUE(
      prompter.requests()[1].text.starts_with("Could not save the workspace folder "
                                              "path.\n\n"))
      << prompter.requests()[1].text;

  // A relative path is refused, and nothing is stored.
  fs::remove_all(pointer_folder);
  prompter.expect(VelMessageKind::error,
                  "\"my ws\" is a relative path. Please give the workspace folder's full path, "
                  "beginning with \"/\".");
  EXPECT_FALSE(store_folder_path(nullptr, " my ws "));
  EXPECT_FALSE(fs::exists(pointer_folder));

  // A pointer file holding a relative path, or a FIFO in its place, is
  // reported as unreadable, at once; the entry stays empty.
  fs::create_directories(pointer_folder);
  ASSERT_TRUE(vel_test::write_all(
      pointer, "<?xml version=\"1.0\"?>\n<velmoranth><workspace path=\"ws\"/></velmoranth>\n"));
  prompter.expect_containing(VelMessageKind::error,
                             "The workspace location \"ws\" is not an absolute path.");
  EXPECT_EQ(read_stored_folder_path(nullptr), "");
  fs::remove(pointer);
  ASSERT_EQ(mkfifo(pointer.c_str(), 0600), 0);
  prompter.expect_containing(VelMessageKind::error,
                             "File \"" + pointer + "\" is not a regular file.");
  alarm(10);
  EXPECT_EQ(read_stored_folder_path(nullptr), "");
  alarm(0);
  // Storing replaces the FIFO with a pointer file.
  ASSERT_TRUE(store_folder_path(nullptr, "/srv/ws"));
  EXPECT_EQ(read_stored_folder_path(nullptr), "/srv/ws");
  EXPECT_TRUE(prompter.done());
}

TEST(WorkspaceTool, StoresThroughThePrivateHomeAndConfigurationFolders) {
  vel_test::TempFolder root;
  fs::create_directory(root.file("home"));
  vel_test::TestProgramRun child = vel_test::rerun_test_program(
      "WorkspaceToolChild.*",
      {std::string(kChildMarker) + "=" + root.path(), "HOME=" + root.file("home"),
       "XDG_CONFIG_HOME=" + root.file("xdg"), "LC_ALL=C.UTF-8"});
  ASSERT_TRUE(child.passed) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  // Nothing was written to the home folder.
  EXPECT_TRUE(fs::is_empty(root.file("home")));
}

}  // namespace
