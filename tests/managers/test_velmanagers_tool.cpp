// velmanagers-tool from outside: what it prints and how it exits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/workspace.h"
#include "tests/test_support.h"

namespace {

const std::string kTool = std::string(VEL_TEST_TOOLS_DIR) + "/velmanagers-tool";

class VelmanagersToolTest : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(path("ws"));
    vel_workspace_close(vel_workspace_open_folder(path("ws")).release());
  }
};

TEST_F(VelmanagersToolTest, NewNamePrintsThePathOrTheReason) {
  write("ws/codesets/used.codeset", "broken");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"new-name", "codesets", dir_ + "/ws", " my_set.codeset "},
       0,
       dir_ + "/ws/codesets/my_set.codeset\n"},
      {{"new-name", "fonts", dir_ + "/ws", "serif.ttf"}, 0, dir_ + "/ws/fonts/serif.ttf\n"},
      {{"new-name", "codesets", dir_ + "/ws", "used.codeset"},
       1,
       "That file name is already taken.\n"},
      {{"new-name", "templates", dir_ + "/ws", "A.template"},
       1,
       "The character \"A\" is not permitted.\n"},
      {{"new-name", "layouts", dir_ + "/ws", ".layout"},
       1,
       "The file name must contain at least one character and then end with \".layout\"\n"},
      {{"new-name", "documents", dir_ + "/ws", "a.codeset"},
       1,
       "Unknown kind \"documents\": templates, layouts, codesets or fonts.\n"},
      {{"new-name", "codesets", dir_ + "/missing", "a.codeset"},
       1,
       "The workspace folder \"" + dir_ + "/missing\" does not exist.\n"},
      {{"new-name", "codesets", dir_ + "/ws"},
       1,
       "Usage: velmanagers-tool new-name KIND WORKSPACE TEXT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    vel_test::ToolRun run = vel_test::run_tool(kTool, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(VelmanagersToolTest, FontNamePrintsTheFullNameOrNothing) {
  vel_test::ToolRun run =
      vel_test::run_tool(kTool, {"font-name", std::string(VEL_TEST_FONTS_DIR) + "/VeraBd.ttf"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Bitstream Vera Sans Bold\n");
  write("text.ttf", "not a font");
  run = vel_test::run_tool(kTool, {"font-name", path("text.ttf")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  run = vel_test::run_tool(kTool, {"font-name"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Usage: velmanagers-tool font-name FILE\n");
}

}  // namespace
