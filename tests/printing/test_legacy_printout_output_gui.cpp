/*
 * Drives the legacy printout output through its windows with a scripted office suite. The first
 * test aborts, from the busy window, a suite that never ends, then checks that the target keeps
 * its content and that the suite's background child is ended. The other tests run the output
 * window while VelGuiTestDriver answers each window in turn. Without a reachable print server the
 * window offers only saving. With a private print server, Print passes the default printer to the
 * suite.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "printing/legacy_printout_output.h"
#include "core/object_file.h"
#include "tests/cups_test_support.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "toolkit/file_dialog.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/window_stack.h"

namespace {

// An office suite that never finishes; Abort in the busy window ends it and
// its children, and the user's file stays.
TEST(LegacyPrintoutOutputGui, AbortEndsTheSuiteAndKeepsTheTarget) {
  vel_test::TempFolder folder;
  const std::string suite = folder.file("soffice");
  const std::string child = folder.file("child");
  {
    FILE* f = std::fopen(suite.c_str(), "w");
    // The suite starts sleep in the background, stores its pid in the child file and waits on it,
    // so ending only the shell would leave the sleep running.
    std::fprintf(f, "#!/bin/sh\nsleep 60 & echo $! > '%s'\nwait\n", child.c_str());
    std::fclose(f);
  }
  chmod(suite.c_str(), 0700);
  VelOfficeSuitePathScope suite_scope(suite);
  const std::string document = folder.file("velmoranth-9.9.odt");
  const std::string target = folder.file("kept.pdf");
  // The document and the target both start as "old", so any write to the target shows.
  for (const std::string& path : {document, target}) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("old", f);
    std::fclose(f);
  }
  VelLegacyPrintoutOpenofficeSession* session =
      vel_legacy_printout_openoffice_session_start().release();
  ASSERT_NE(session, nullptr) << vel_error_get();

  VelWindowStackPtr stack = vel_window_stack_new();
  // The busy state and its abort button must exist before the call, because the timer sets the
  // abort flag on the stack's last entry.
  vel_window_stack_busy_begin(stack.get(), true);
  vel_window_stack_show_abort_button(stack.get());
  // Abort once the suite is running.
  g_timeout_add(
      500,
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<VelWindowStack*>(data);
        s->entries.back()->busy->abort_requested = true;
        return G_SOURCE_REMOVE;
      },
      stack.get());
  // Abort ended the wait, not the suite's end (a minute on): the error says so.
  EXPECT_FALSE(vel_legacy_printout_output_to_file(stack.get(), *session, document, target,
                                                  vel_legacy_printout_output_pdf, "VM-1", 3));
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
  vel_window_stack_busy_end(stack.get());
  vel_legacy_printout_openoffice_session_end(session);

  EXPECT_EQ(vel_test::read_all(target), "old");
  // The child is sent SIGKILL as the call returns and ends when it next runs,
  // which on a loaded machine may be a while later: wait for that state.
  const pid_t pid = std::stoi(vel_test::read_all(child));
  // The child counts as ended when its pid no longer exists, or when /proc shows state Z, a
  // process that has exited but has not yet been reaped.
  auto ended = [pid] {
    return kill(pid, 0) != 0 ||
           vel_test::read_all("/proc/" + std::to_string(pid) + "/stat").find(") Z") !=
               std::string::npos;
  };
  // Polls once a millisecond for at most kWatchdogMs tries.
  for (int i = 0; i < vel_test::kWatchdogMs && !ended(); ++i) usleep(1000);
  EXPECT_TRUE(ended()) << "the suite's child is still running";
}

// An office suite that logs its argument vector and converts into "<name>.out".
std::string make_fake_suite(const vel_test::TempFolder& folder) {
  const std::string suite = folder.file("soffice");
  // Unlike the other fake, this one does not log $0, so the argv file holds only the arguments;
  // the log path is written into the script rather than passed through the environment.
  std::ofstream(suite) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << folder.file("argv")
                       << "'\nfor last; do :; done\nprintf converted > \"${last%.*}.out\"\n";
  chmod(suite.c_str(), 0700);
  return suite;
}

// Reads a file into its lines without the newlines; empty if the file cannot be opened.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True when one of the window's labels reads exactly text.
bool has_label(GtkWidget* window, const std::string& text) {
  std::vector<std::string> texts = vel_gui_test_label_texts(window);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Members are built in declaration order, so folder comes first and document and suite can use it;
// they are destroyed in reverse, so the suite path scope ends before the folder goes.
struct OutputWindowRun {
  vel_test::TempFolder folder;
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  std::string document = folder.file("velmoranth-5.5.odt");
  VelWindowStackPtr stack = vel_window_stack_new();
  VelOfficeSuitePathScope suite{make_fake_suite(folder)};
  OutputWindowRun() {
    std::ofstream(document) << "the document";
    file->object_id = "VM-5";
  }
  void run() { vel_legacy_printout_output_gui_run(stack.get(), document, *file, 1); }
};

TEST(LegacyPrintoutOutputWindow, WithoutPrintersOffersTheFilesAndSavesOne) {
  // Points CUPS at port 1 on the loopback address, where the window finds no printers.
  vel_test::ScopedEnv no_server("CUPS_SERVER", "127.0.0.1:1");
  OutputWindowRun r;
  const std::string target = r.folder.file("VM-5.pdf");
  // Every save dialog is answered with a confirmed choice of target.
  VelFileDialogRunnerScope save_dialog([&](const VelFileDialogRequest&) {
    return VelFileDialogAnswer{true, {target}};
  });
  VelGuiTestDriver driver(r.stack.get());
  // Answers follow the order in which the windows appear: the output window, the question after
  // writing, then the output window again, closed by a close request so that run returns.
  driver.answer(VelGuiTestAnswer::window("Printout")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_TRUE(has_label(window, "No available printers found"));
                      EXPECT_EQ(vel_gui_test_find_button(window, "Print"), nullptr);
                    })
                    .click("Save PDF file"));
  driver.answer(VelGuiTestAnswer::window("Question")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_TRUE(
                          has_label(window,
                                    "The file was written successfully. Would you like to open it "
                                    "now using the default PDF application?"));
                    })
                    .click("No"));
  driver.answer(
      VelGuiTestAnswer::window("Printout").closing(VelGuiTestAnswer::Close::close_request));
  r.run();
  // The target holds what the fake suite wrote beside the document.
  EXPECT_EQ(vel_test::read_all(target), "converted");
}

using LegacyPrintoutOutputWindowCups = vel_test::PrivateCupsTest;

TEST_F(LegacyPrintoutOutputWindowCups, PrintsOnTheDefaultPrinter) {
  OutputWindowRun r;
  VelGuiTestDriver driver(r.stack.get());
  driver.answer(VelGuiTestAnswer::window("Printout").click("Print"));
  driver.answer(
      VelGuiTestAnswer::window("Printout").closing(VelGuiTestAnswer::Close::close_request));
  r.run();
  std::vector<std::string> argv = lines_of(r.folder.file("argv"));
  // At least three lines must exist before the last three are taken.
  ASSERT_GE(argv.size(), 3u);
  // The print command must end with --pt, the private server's default printer beta, and the
  // document.
  EXPECT_EQ(std::vector<std::string>(argv.end() - 3, argv.end()),
            (std::vector<std::string>{"--pt", "beta", r.document}));
}

}  // namespace
