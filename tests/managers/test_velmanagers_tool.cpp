// velmanagers-tool from outside: what it prints and how it exits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/langstr.h"
#include "core/layout.h"
#include "core/workspace.h"
#include "tests/test_support.h"

namespace {

const std::string kTool = std::string(VEL_TEST_TOOLS_DIR) + "/velmanagers-tool";

class VelmanagersToolTest : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    // The folder becomes a workspace by being opened and closed at once, and only what the opening
    // leaves in it is used. release() hands the workspace to vel_workspace_close, so the
    // unique_ptr does not keep it as well.
    std::filesystem::create_directory(path("ws"));
    vel_workspace_close(vel_workspace_open_folder(path("ws")).release());
  }
};

TEST_F(VelmanagersToolTest, NewNamePrintsThePathOrTheReason) {
  // Only the name matters to the taken-name case below. The file just has to exist under codesets,
  // whatever it holds.
  write("ws/codesets/used.codeset", "broken");
  // Each case pairs the arguments with the exit status and the whole output expected. Status 0
  // prints the new file's full path and status 1 prints one reason. The first case shows the text
  // is trimmed, so " my_set.codeset " gives my_set.codeset.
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
    // args[1] is always the kind, so each trace reads like "codesets used.codeset" and tells the
    // failing case apart.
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
  // A file that is not a font fails with status 1 and prints nothing at all, unlike the usage
  // error below.
  write("text.ttf", "not a font");
  run = vel_test::run_tool(kTool, {"font-name", path("text.ttf")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  run = vel_test::run_tool(kTool, {"font-name"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Usage: velmanagers-tool font-name FILE\n");
}

// Fontconfig and FreeType open the file by name: a FIFO without a writer
// used to hold the scan for ever, and the other files were refused silently.
// Each run is killed after a minute, which no machine needs for a refusal, so
// that a hang fails the case instead of holding the test.
TEST_F(VelmanagersToolTest, FontNameRefusesWhatIsNotARegularFileAtOnceAndSaysWhy) {
  ASSERT_EQ(mkfifo(path("pipe.ttf").c_str(), 0600), 0);
  std::filesystem::create_directory(path("folder.ttf"));
  // The link's target is its own name, so opening it loops. This case expects the system's error
  // instead of the not-a-regular-file reason.
  std::filesystem::create_symlink("loop.ttf", path("loop.ttf"));
  const std::string not_regular = "\" is not a regular file.\n";
  const struct {
    std::string file;
    std::string out;
  } cases[] = {
      {path("pipe.ttf"), "File \"" + path("pipe.ttf") + not_regular},
      {"/dev/zero", "File \"/dev/zero" + not_regular},
      {path("folder.ttf"), "File \"" + path("folder.ttf") + not_regular},
      {path("loop.ttf"), "Cannot open file.\n\nError 40: Too many levels of symbolic links\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The tool runs under timeout, which sends KILL after kWatchdogMs/1000 seconds. A hang
    // therefore ends with a status other than 1 and fails the case instead of holding the test.
    vel_test::ToolRun run = vel_test::run_tool(
        "/usr/bin/timeout",
        {"-s", "KILL", std::to_string(vel_test::kWatchdogMs / 1000), kTool, "font-name", c.file});
    EXPECT_EQ(run.status, 1) << "-1: killed after waiting a minute";
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(VelmanagersToolTest, LayoutSaveWritesWhatTheEditorWould) {
  const std::string svg = write(
      "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\"></svg>");
  const std::string out = path("house.layout");
  // The two names come back in the order given: "en=House" with tag "en" and "=Haus" with an empty
  // tag. The width is "2.5" with unit "mm" and should be stored joined as "2.5mm".
  vel_test::ToolRun run =
      vel_test::run_tool(kTool, {"layout-save", out, "--name", "en=House", "--name", "=Haus",
                                 "--footer", "de=Fu\xc3\x9f", "--placement", "2", "--width", "2.5",
                                 "--width-unit", "mm", "--logo", svg});
  ASSERT_EQ(run.status, 0) << run.out;
  std::unique_ptr<VelLayoutSummary> read = vel_layout_summary_read_from_file(out);
  ASSERT_TRUE(read) << vel_error_get();
  ASSERT_EQ(read->name.translations.size(), 2u);
  EXPECT_EQ(read->name.translations[0].tag, "en");
  EXPECT_EQ(read->name.translations[1].tag, "");
  EXPECT_STREQ(vel_langstr_get_string(read->footer_text, "de", false), "Fu\xdf");
  // Placement "2" is read back as centered.
  EXPECT_EQ(read->logo_placement, VEL_LOGO_PLACEMENT_CENTERED);
  EXPECT_EQ(read->logo_width, "2.5mm");
  // The new layout's height, untouched.
  EXPECT_EQ(read->logo_height, "1.5cm");
  // Only the logo's file name is kept, not the full path it was given with.
  EXPECT_EQ(read->logo_image_file_name, "logo.svg");

  // Opened again, the logo goes, and its settings with it: the file keeps
  // them only on the logo element.
  run = vel_test::run_tool(kTool, {"layout-save", out, "--erase-logo", "--version", "3"});
  ASSERT_EQ(run.status, 0) << run.out;
  read = vel_layout_summary_read_from_file(out);
  ASSERT_TRUE(read) << vel_error_get();
  EXPECT_EQ(read->logo_image_file_name, "");
  EXPECT_EQ(read->version, "3");
  EXPECT_EQ(read->logo_width, "");
  EXPECT_STREQ(vel_langstr_get_string(read->name, "en", false), "House");
  // Without the logo no height is required.
  run = vel_test::run_tool(kTool, {"layout-save", out, "--height", " "});
  ASSERT_EQ(run.status, 0) << run.out;

  // Failures are matched by the start of the output only, since some reasons go on with more text.
  struct Case {
    std::vector<std::string> args;
    std::string out_start;
  } failures[] = {
      {{"layout-save", path("a.layout")}, "The layout must have a name.\n"},
      {{"layout-save", path("b.layout"), "--name", "=B", "--height", "", "--logo", svg},
       "Missing required logo height value.\n"},
      {{"layout-save", path("c.layout"), "--name", "=C", "--width", "1,5", "--logo", svg},
       "Illegal value for logo width.\n\n"},
      {{"layout-save", path("d.layout"), "--name", "=D", "--height-unit", "px"},
       "Unsupported length unit.\n"},
      {{"layout-save", path("e.layout"), "--name", "=E", "--logo", path("logo.txt")}, ""},
      {{"layout-save"}, "Usage: velmanagers-tool layout-save OUT.layout"},
  };
  // logo.txt is written before any run and holds text, not an image. Its case only has to fail
  // with some message.
  write("logo.txt", "no image");
  for (const Case& c : failures) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "usage");
    run = vel_test::run_tool(kTool, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.starts_with(c.out_start)) << run.out;
    EXPECT_FALSE(run.out.empty());
    // Every failure must leave nothing at OUT. The usage case has no OUT, so it is not checked.
    if (c.args.size() > 1) {
      EXPECT_FALSE(std::filesystem::exists(c.args[1]));
    }
  }
}

}  // namespace
