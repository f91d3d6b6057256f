// Printer jobs of the painter on the tests' private print server.
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/paper.h"
#include "core/xml.h"
#include "printing/printout_painter.h"
#include "tests/cups_test_support.h"
#include "toolkit/printer.h"

namespace {

// Builds painter params from a markup document with one bundled font and, unless the title is
// empty, a title. These params are sent to queues of a private CUPS server that the fixture or the
// test starts, and the captured jobs are checked. A successful send yields one job on the named
// queue carrying the title, the copies from a printer instance's options, and bytes that start
// with "%PDF-" and contain "%%EOF". Failed painting, a missing title or a progress callback
// returning false makes the send return false with an error text set, and no job appears.
std::unique_ptr<VelPrintoutPainterParams> params_for(const std::string& commands,
                                                     const std::string& title = "Job title") {
  std::string xml = "<markup><metadata>" +
                    (title.empty() ? std::string() : "<title>" + title + "</title>") +
                    "</metadata><commands>"
                    "<load-font-file source=\"bundled\" file-name=\"VeraBd.ttf\"/>"
                    "<define-font id=\"f\" family=\"Bitstream Vera Sans\" size=\"12\"/>" +
                    commands + "</commands></markup>";
  auto params = std::make_unique<VelPrintoutPainterParams>();
  params->paper_index = vel_printout_paper_get_default();
  params->result.reset(new VelPrintoutTransformerResult());
  params->result->markup_document.reset(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "m.xml", nullptr, 0));
  return params;
}

using PainterPrinterTest = vel_test::PrivateCupsTest;

TEST_F(PainterPrinterTest, TheJobIsThePdfWithTheTitle) {
  auto params = params_for("<paragraph font=\"f\">Printed</paragraph>");
  VelPrinter beta;
  beta.name = "beta";
  // The error text and the server's log are streamed only when the send fails.
  ASSERT_TRUE(vel_printout_painter_send_to_printer(beta, *params)) << vel_error_get() << "\n"
                                                                   << cups_.error_log();
  ASSERT_TRUE(cups_.wait_for_jobs(1)) << cups_.error_log();
  std::vector<vel_test::CapturedJob> jobs = cups_.captured_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, "beta");
  EXPECT_EQ(jobs[0].title, "Job title");
  EXPECT_EQ(jobs[0].copies, 1);
  EXPECT_EQ(jobs[0].bytes.rfind("%PDF-", 0), 0u);
  EXPECT_NE(jobs[0].bytes.find("%%EOF"), std::string::npos);
}

TEST_F(PainterPrinterTest, AnInstancePrintsOnItsDestinationWithItsOptions) {
  auto params = params_for("<paragraph font=\"f\">Twice</paragraph>");
  // A name with a slash selects an instance: the job goes to queue alpha, and two copies are
  // expected.
  ASSERT_TRUE(vel_printout_painter_send_to_printer_name("alpha/copies2", *params))
      << vel_error_get() << "\n"
      << cups_.error_log();
  ASSERT_TRUE(cups_.wait_for_jobs(1)) << cups_.error_log();
  std::vector<vel_test::CapturedJob> jobs = cups_.captured_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, "alpha");
  EXPECT_EQ(jobs[0].copies, 2) << jobs[0].options;
}

TEST_F(PainterPrinterTest, FailedOrStoppedPaintingQueuesNothing) {
  auto bad = params_for("<paragraph font=\"f\">Text</paragraph><bogus/>");
  EXPECT_FALSE(vel_printout_painter_send_to_printer_name("beta", *bad));
  // The error text joins a heading and its detail with a blank line.
  EXPECT_STREQ(vel_error_get(), "Layout error for command: bogus\n\nUnknown command.");

  auto untitled = params_for("<paragraph font=\"f\">Text</paragraph>", "");
  EXPECT_FALSE(vel_printout_painter_send_to_printer_name("beta", *untitled));
  // An empty title leaves out the title element, which makes reading the metadata fail.
  EXPECT_STREQ(vel_error_get(), "Layout error: Can not read metadata.\n\nMissing XML node: title");

  auto good = params_for("<paragraph font=\"f\">Text</paragraph>");
  VelPrintoutPainterRunOptions stop;
  // Returning false from the progress callback stops painting.
  stop.progress = [](uint64_t, uint64_t) { return false; };
  EXPECT_FALSE(vel_printout_painter_send_to_printer_name("beta", *good, stop));
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");

  // Waits, with 1500 as the wait's second argument, for a job that must not appear; this covers
  // all three sends above.
  EXPECT_FALSE(cups_.wait_for_jobs(1, 1500));
}

TEST(PainterPrinterFailures, CupsMessages) {
  // When this server cannot start, the test is skipped and the reason is given.
  vel_test::PrivateCupsServer cups(true);
  if (!cups.started()) GTEST_SKIP() << "no private print server: " << cups.failure();
  auto params = params_for("<paragraph font=\"f\">Text</paragraph>");
  EXPECT_FALSE(vel_printout_painter_send_to_printer_name("closed", *params));
  // Only the prefix is checked; the rest of the message comes from CUPS.
  EXPECT_EQ(std::string(vel_error_get()).rfind("Error creating CUPS job.\n\n", 0), 0u)
      << vel_error_get();
  EXPECT_FALSE(vel_printout_painter_send_to_printer_name("nowhere", *params));
  EXPECT_EQ(std::string(vel_error_get()).rfind("Error creating CUPS job.\n\n", 0), 0u)
      << vel_error_get();
}

}  // namespace
