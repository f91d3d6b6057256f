/*
 * Runs the objfile-tool helper program on object files written through vel_object_file_io_write,
 * and checks what it prints and its exit status. The single test writes a file with one report
 * type and one report and reads its summary. It then rewrites the file with the type marked as
 * never started, and exercises read and roundtrip. Finally it truncates the file and calls summary
 * with no file. Text fields appear in the summary as lowercase hex of their bytes, so bytes that
 * are not valid UTF-8 still compare exactly.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file_writer.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/test_support.h"

namespace {

using namespace objfile_fixtures;

using vel_test::ToolRun;

// The path is built from the build-time VEL_TEST_TOOLS_DIR, so the tool comes from the build tree
// and never from PATH.
ToolRun run_tool(const std::vector<std::string>& args) {
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/objfile-tool", args);
}

TEST(ObjfileTool, SummaryReadAndRoundTrip) {
  TempFolder dir;
  auto file = new_file("A\xE9");
  file->inventory_ids = {"i1", ""};
  VelReportType* type = file->report_types.append(vel_report_type_new(ls({{"en", "T"}})));
  type->ongoing = true;
  add_report(*type, 2021, 3, 9, ls({{"en", "Hi"}, {"", "\xFF"}}), "S");
  const std::string path = dir.file("a.velmoranth");
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();

  ToolRun summary = run_tool({"summary", path});
  EXPECT_EQ(summary.status, 0);
  // The empty second inventory id prints as an empty value. In the description each language and
  // text is printed as key=hex: "Hi" becomes 4869, and the empty language leaves nothing before
  // "=".
  EXPECT_EQ(summary.out,
            "version: 22\n"
            "object-id: 41e9\n"
            "inventory-id: 6931\n"
            "inventory-id: \n"
            "ongoing: 1\n"
            "latest-date: 2021-03-09\n"
            "latest-description: en=4869 =ff\n"
            "latest-signature: 53\n");

  // A type that was never started has no latest report.
  type->no_report_yet = true;
  type->ongoing = false;
  // A report still exists, yet with no_report_yet set the summary prints "latest: none" in place
  // of the three latest- lines.
  type->reports.first()->description = {};
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();
  EXPECT_EQ(run_tool({"summary", path}).out,
            "version: 22\nobject-id: 41e9\ninventory-id: 6931\ninventory-id: \nongoing: 0\n"
            "latest: none\n");

  EXPECT_EQ(run_tool({"read", path}).status, 0);
  // read prints nothing when it succeeds; only its exit status tells success.
  EXPECT_EQ(run_tool({"read", path}).out, "");
  const std::string copy = dir.file("b.velmoranth");
  EXPECT_EQ(run_tool({"roundtrip", path, copy}).status, 0);
  // roundtrip must reproduce the input byte for byte.
  EXPECT_EQ(read_file(copy), read_file(path));

  // Cutting the file to its first 40 bytes makes every command fail with status 1 and the same
  // read error line.
  write_file(path, read_file(path).substr(0, 40));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"read", path}, {"summary", path}, {"roundtrip", path, copy}}) {
    ToolRun failed = run_tool(args);
    EXPECT_EQ(failed.status, 1) << args[0];
    EXPECT_EQ(failed.out, "File I/O error when reading file: The file is broken.\n") << args[0];
  }
  // With the FILE argument missing, the tool prints the usage of the named command and exits with
  // status 1.
  ToolRun usage = run_tool({"summary"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, "Usage: objfile-tool summary FILE\n");
}

}  // namespace
