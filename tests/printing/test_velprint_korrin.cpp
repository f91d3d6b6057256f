/*
 * Tests velprint-tool's korrin subcommand by running it as a separate program. Each test writes
 * files into a temporary folder and runs the tool with a command file, a destination and labelled
 * sources. It then checks the exit status, the printed text and the ZIP entries written. The
 * passing case copies an entry from a "contents" ZIP source and transforms files read through
 * "commands", the command file's own folder. The failing cases check the chained error lines and
 * that no destination file appears.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

const std::string kTool = std::string(VEL_TEST_TOOLS_DIR) + "/velprint-tool";

// Returns the named entry's bytes, or "<no entry>" so that a missing entry fails EXPECT_EQ visibly
// instead of comparing as empty.
std::string entry_of(const std::string& zip_path, const std::string& name) {
  for (const auto& [entry_name, bytes] : vel_test::read_zip(zip_path)) {
    if (entry_name == name) return bytes;
  }
  return "<no entry>";
}

class VelprintKorrin : public vel_test::TempFolderTest {};

TEST_F(VelprintKorrin, RunsTheCommandFileOverItsSources) {
  write("layout.zip", vel_test::make_zip({{"logo.svg", "<svg/>"}}));
  write("style.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:output method='text'/><xsl:template match='/'>caf\xC3\xA9 <xsl:value-of "
        "select='doc'/></xsl:template></xsl:stylesheet>");
  write("doc.xml", "<doc>report</doc>");
  // "contents:" reads the --source ZIP, "commands:" reads main.xml's folder, and "result:" writes
  // into out.odt.
  write("main.xml",
        "<korrin><copy-to-file from='contents:logo.svg' to='result:Pictures/logo.svg'/>"
        "<transform-to-file from='commands:doc.xml' to='result:content.txt' "
        "transformer='commands:style.xsl'/></korrin>");
  vel_test::ToolRun run = vel_test::run_tool(kTool, {"korrin", path("main.xml"), path("out.odt"),
                                                     "--source", "contents=" + path("layout.zip")});
  ASSERT_EQ(run.status, 0) << run.out;
  // A successful run prints nothing.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(entry_of(path("out.odt"), "Pictures/logo.svg"), "<svg/>");
  // The stylesheet's UTF-8 "é" must reach the text output unchanged.
  EXPECT_EQ(entry_of(path("out.odt"), "content.txt"), "caf\xC3\xA9 report");
}

TEST_F(VelprintKorrin, FailuresPrintKorrinsTextAndWriteNothing) {
  // Both files name a path with "../", one to read and one to write; each must be refused as a
  // name.
  write("main.xml", "<korrin><copy-to-file from='commands:../secret' to='result:x'/></korrin>");
  write("bad-name.xml",
        "<korrin><copy-to-file from='commands:main.xml' to='result:../x'/></korrin>");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"korrin", path("main.xml"), path("out.zip")},
       "Couldn't run commands from file \"commands:main.xml\".\n"
       "Command \"copy-to-file\" failed.\nCouldn't read file \"commands:../secret\".\n"
       "Couldn't read file \"../secret\" from source \"commands\".\n"
       "File name \"../secret\" is not a plain file name.\n"},
      {{"korrin", path("bad-name.xml"), path("out.zip")},
       "Couldn't run commands from file \"commands:bad-name.xml\".\n"
       "Command \"copy-to-file\" failed.\nCouldn't write to file \"result:../x\".\n"
       "Couldn't write to file \"../x\" in destination \"result\".\n"
       "Entry name \"../x\" is not allowed.\n"},
      {{"korrin", path("absent.xml"), path("out.zip")},
       "Couldn't read command file \"commands:absent.xml\".\n"
       "Couldn't read file \"absent.xml\" from source \"commands\".\n"
       "Couldn't open file \"absent.xml\".\n"},
      {{"korrin", path("main.xml"), path("out.zip"), "--source", "nolabel"},
       "Usage: velprint-tool korrin COMMANDS.xml DEST --source LABEL=PATH ...\n"},
  };
  // Every case must exit with status 1 and leave no out.zip; the first argument labels any
  // failure.
  for (const Case& c : cases) {
    vel_test::ToolRun run = vel_test::run_tool(kTool, c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_EQ(run.out, c.out) << c.args[1];
    EXPECT_NE(access(path("out.zip").c_str(), F_OK), 0) << c.args[1];
  }
}

}  // namespace
