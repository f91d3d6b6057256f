#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/error.h"
#include "printing/legacy_printout_output.h"
#include "tests/test_support.h"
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
    std::fprintf(f, "#!/bin/sh\nsleep 60 & echo $! > '%s'\nwait\n", child.c_str());
    std::fclose(f);
  }
  chmod(suite.c_str(), 0700);
  g_setenv("VELMORANTH_OFFICE_SUITE", suite.c_str(), TRUE);
  const std::string document = folder.file("velmoranth-9.9.odt");
  const std::string target = folder.file("kept.pdf");
  for (const std::string& path : {document, target}) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("old", f);
    std::fclose(f);
  }
  VelLegacyPrintoutOpenofficeSession* session =
      vel_legacy_printout_openoffice_session_start().release();
  ASSERT_NE(session, nullptr) << vel_error_get();

  VelWindowStackPtr stack = vel_window_stack_new();
  vel_window_stack_busy_begin(stack.get(), TRUE);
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
  const gint64 start = g_get_monotonic_time();
  EXPECT_FALSE(vel_legacy_printout_output_to_file(stack.get(), *session, document, target,
                                                  vel_legacy_printout_output_pdf, "VM-1", 3));
  EXPECT_LT(g_get_monotonic_time() - start, 5 * G_USEC_PER_SEC);
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
  vel_window_stack_busy_end(stack.get());
  vel_legacy_printout_openoffice_session_end(session);
  g_unsetenv("VELMORANTH_OFFICE_SUITE");

  EXPECT_EQ(vel_test::read_all(target), "old");
  pid_t pid = std::stoi(vel_test::read_all(child));
  EXPECT_TRUE(kill(pid, 0) != 0 ||
              vel_test::read_all("/proc/" + std::to_string(pid) + "/stat").find(") Z") !=
                  std::string::npos)
      << "the suite's child is still running";
}

}  // namespace
