// veledit-tool report on files the tests make: a first report started and
// locked, a second refused for its date and then started with the marks of
// the first, and the command's failures.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "editor/report_gui.h"
#include "tests/editor/report_test_support.h"
#include "tests/test_support.h"

namespace {

using vel_test::ToolRun;

// Passes the arguments through as they are, so each call must name the subcommand itself.
ToolRun run_tool(const std::vector<std::string>& args) {
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/veledit-tool", args);
}

class VeleditToolReport : public vel_test::TempFolderTest {
 protected:
  // Writes the report test file to in_ before each test; if the write fails, the test stops and
  // the error text is shown.
  void SetUp() override {
    auto file = vel_test::make_report_test_file(80, 60);
    ASSERT_TRUE(vel_object_file_io_write(*file, in_)) << vel_error_get();
  }
  const std::string in_ = path("in.velmoranth");
  // Both paths lie in the temporary folder, so out_ does not exist until the tool writes it.
  const std::string out_ = path("out.velmoranth");
};

TEST_F(VeleditToolReport, StartsLocksAndStartsAgainWithTheMarks) {
  const std::string lock_dialog = std::string("dialog: Question\t") + kReportLockQuestion + "\n";
  // Steps run in order: start, lock answered Yes, a start on an earlier date that is refused, a
  // start on the same date, and lock-no answered No.
  ToolRun run = run_tool({"report", in_, out_, "--report-type", "0", "start", "2024-05-10", "lock",
                          "start", "2024-05-09", "start", "2024-05-10", "lock-no"});
  ASSERT_EQ(run.status, 0) << run.out;
  // The refused start prints the error dialog and then "started: 0", and each lock prints the
  // question and its answer before the result.
  EXPECT_EQ(run.out, "started: 1\n" + lock_dialog + "answer: Yes\nlocked: 1\n" +
                         "dialog: Error\tDate cannot be before the previous report.\n"
                         "started: 0\n"
                         "started: 1\n" +
                         lock_dialog + "answer: No\nlocked: 0\n");

  auto file = vel_object_file_io_read(out_);
  ASSERT_TRUE(file) << vel_error_get();
  const VelReportType& type = *file->report_types.first();
  EXPECT_FALSE(type.no_report_yet);
  EXPECT_TRUE(type.ongoing);
  // Exactly two reports remain, so the refused start on 2024-05-09 added none.
  ASSERT_EQ(type.reports.count(), 2);
  const VelReport& first = *type.reports.first();
  const VelReport& second = *type.reports.last();
  // Both stored reports carry 2024-05-10, and neither has a nil identifier.
  for (const VelReport* report : {&first, &second}) {
    EXPECT_FALSE(vel_uuid_is_nil(report->identifier));
    EXPECT_EQ(report->date.year, 2024);
    EXPECT_EQ(report->date.month, 5);
    EXPECT_EQ(report->date.day, 10);
  }
  EXPECT_NE(vel_uuid_to_string(first.identifier), vel_uuid_to_string(second.identifier));
  // The second carries the first one's mark forward.
  ASSERT_EQ(second.view_appearances.count(), 1);
  ASSERT_EQ(second.view_appearances.first()->mark_appearances.count(), 1);
  // The second report's only mark appearance points at the view's first mark, which shows the mark
  // was carried over from the first report.
  EXPECT_EQ(second.view_appearances.first()->mark_appearances.first()->mark,
            type.views.first()->marks.first());
}

TEST_F(VeleditToolReport, FailuresPrintTheReasonAndWriteNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // This file is never created, so the reader fails to open it.
  const std::string missing = path("missing.velmoranth");
  const Case cases[] = {
      {"an unknown step",
       {"report", in_, out_, "--report-type", "0", "start", "empty", "unlock"},
       "Unknown step: unlock\n"},
      {"a start without date",
       {"report", in_, out_, "--report-type", "0", "start"},
       "The step start takes a date.\n"},
      {"a date that is none",
       {"report", in_, out_, "--report-type", "0", "start", "2024-13-01"},
       "Not a date (YYYY-MM-DD or empty): 2024-13-01\n"},
      {"no such report type",
       {"report", in_, out_, "--report-type", "1", "lock"},
       "The object file has no report type 1.\n"},
      {"no report type given",
       {"report", in_, out_, "lock"},
       "Usage: veledit-tool report OBJFILE OUT --report-type I STEP...\n"},
  };
  for (const Case& c : cases) {
    // Puts the case's name into any failure message raised inside the loop.
    SCOPED_TRACE(c.name);
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    // After every failure, out_ must still be missing.
    EXPECT_FALSE(g_file_test(out_.c_str(), G_FILE_TEST_EXISTS));
  }
  // An unreadable file: the reader's reason.
  const ToolRun run = run_tool({"report", missing, out_, "--report-type", "0", "lock"});
  EXPECT_EQ(run.status, 1);
  // Only the start of the reader's message is checked, since text may follow it.
  EXPECT_EQ(run.out.rfind("Cannot open file.", 0), 0u) << run.out;
  EXPECT_FALSE(g_file_test(out_.c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
