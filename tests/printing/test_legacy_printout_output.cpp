/*
 * Runs the legacy printout output against a shell script posing as the office suite. The tests
 * check the exact argument vectors the script receives, the private profile each session creates
 * and removes, and that every failure leaves an existing target untouched. Before each test the
 * fixture installs the script through VelOfficeSuitePathScope, points FAKE_LOG and FAKE_MODE at
 * it, and starts a session. A test changes FAKE_MODE before the call it wants to fail. The last
 * test converts a generated document with the real suite wherever one is installed.
 */
#include "printing/legacy_printout_output.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/platform.h"
#include "printing/legacy_printout_generator.h"
#include "tests/printing/legacy_printout_fixtures.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "toolkit/app_assets.h"

namespace {

// Logs its argument vector one per line, then acts as FAKE_MODE says: "ok" writes
// the result beside the document, "empty" an empty one, "none" nothing,
// "fail" exits with status 3, "hang" never ends.
constexpr const char* kFakeSuite = R"(#!/bin/sh
printf '%s\n' "$0" "$@" > "$FAKE_LOG"
for last; do :; done
out="${last%.*}.out"
case "$FAKE_MODE" in
  ok) printf 'converted %s' "$last" > "$out" ;;
  empty) : > "$out" ;;
  fail) exit 3 ;;
  hang) exec sleep 600 ;;
esac
exit 0
)";

// Reads a file into its lines without the newlines; a file that cannot be opened gives an empty
// vector, since getline fails at once.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LegacyPrintoutOutput : public vel_test::TempFolderTest {
 protected:
  // The script must be executable and in scope before the session starts, because the session's
  // base argument vector begins with the suite's path; FAKE_LOG and FAKE_MODE are set here, before
  // any run, so the script finds them.
  void SetUp() override {
    vel_test::TempFolderTest::SetUp();
    suite_ = write("soffice", kFakeSuite);
    chmod(suite_.c_str(), 0700);
    suite_scope_.emplace(suite_);
    g_setenv("FAKE_LOG", path("argv").c_str(), TRUE);
    g_setenv("FAKE_MODE", "ok", TRUE);
    // The session is taken out of the pointer start returns and given to a holder whose deleter
    // ends it, so a failed test still ends the session in TearDown.
    session_.reset(vel_legacy_printout_openoffice_session_start().release());
    ASSERT_NE(session_, nullptr) << vel_error_get();
    // The name ends in .odt, so the script's result, which replaces the last extension with .out,
    // is velmoranth-1.2.out, the name the tests look for.
    document_ = write("velmoranth-1.2.odt", "the document");
  }
  void TearDown() override {
    // The session ends first, while the suite scope and the folder still exist; the variables are
    // cleared so later tests do not run with the fake's settings.
    session_.reset();
    g_unsetenv("FAKE_MODE");
    g_unsetenv("FAKE_LOG");
  }
  struct SessionEnd {
    void operator()(VelLegacyPrintoutOpenofficeSession* s) const {
      vel_legacy_printout_openoffice_session_end(s);
    }
  };
  // The arguments every command starts with; each test appends what its operation adds.
  std::vector<std::string> base() const { return session_->base_argv; }

  std::string suite_;
  std::optional<VelOfficeSuitePathScope> suite_scope_;
  std::string document_;
  std::unique_ptr<VelLegacyPrintoutOpenofficeSession, SessionEnd> session_;
};

TEST_F(LegacyPrintoutOutput, SessionHasAPrivateProfileRemovedAtItsEnd) {
  const std::string profile = session_->profile_folder;
  std::optional<std::string> temp = vel_platform_get_temp_files_folder_path();
  ASSERT_TRUE(temp.has_value());
  // rfind from position 0 only matches at the start, so this checks that the profile lies under
  // the temp folder.
  EXPECT_EQ(profile.rfind(*temp + "/", 0), 0u) << profile;
  struct stat info {};
  ASSERT_EQ(stat(profile.c_str(), &info), 0);
  // Only the permission bits are compared: 0700 leaves the profile to its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(base(),
            (std::vector<std::string>{suite_, "--headless", "--norestore", "--nofirststartwizard",
                                      "--nolockcheck", "-env:UserInstallation=file://" + profile}));
  // Ending the session removes the profile folder.
  session_.reset();
  EXPECT_NE(access(profile.c_str(), F_OK), 0);

  // With the suite path set to a file that does not exist, both the lookup and the start fail, and
  // the error names that path.
  VelOfficeSuitePathScope missing(path("missing"));
  EXPECT_EQ(vel_legacy_printout_openoffice_session_get_exe_path(), std::nullopt);
  EXPECT_EQ(vel_legacy_printout_openoffice_session_start(), nullptr);
  EXPECT_EQ(std::string(vel_error_get()),
            "The office suite that prints and converts legacy printouts is not installed:\n\n" +
                path("missing"));
}

TEST_F(LegacyPrintoutOutput, CommandsAreArgumentVectors) {
  // The printer name holds quotes and a slash, yet it must arrive as one argument, unsplit and
  // unquoted, because the script logs each argument on its own line.
  ASSERT_TRUE(vel_legacy_printout_output_to_printer(nullptr, *session_, document_,
                                                    "office \"laser\"/a4", "obj 1", 2))
      << vel_error_get();
  // The script's first logged line is $0, the suite path, which is also the first entry of base().
  std::vector<std::string> expected = base();
  expected.insert(expected.end(), {"--pt", "office \"laser\"/a4", document_});
  EXPECT_EQ(lines_of(path("argv")), expected);

  const std::string target = path("out.pdf");
  ASSERT_TRUE(vel_legacy_printout_output_to_file(nullptr, *session_, document_, target,
                                                 vel_legacy_printout_output_pdf, "obj 1", 2))
      << vel_error_get();
  expected = base();
  expected.insert(expected.end(),
                  {"--convert-to", "out:writer_pdf_Export", "--outdir", dir_, document_});
  EXPECT_EQ(lines_of(path("argv")), expected);
  // The target holds the script's output while the .out file beside the document is gone, so the
  // result was put in place rather than left where the suite wrote it.
  EXPECT_EQ(vel_test::read_all(target), "converted " + document_);
  EXPECT_NE(access(path("velmoranth-1.2.out").c_str(), F_OK), 0) << "the result moved";

  // Exit status 3 from the suite makes the printer path fail too.
  g_setenv("FAKE_MODE", "fail", TRUE);
  EXPECT_FALSE(vel_legacy_printout_output_to_printer(nullptr, *session_, document_, "p", "o", 0));
}

// Whatever goes wrong, the file the user already has stays as it was.
TEST_F(LegacyPrintoutOutput, EveryFailureKeepsTheEarlierTarget) {
  const std::string target = write("kept.doc", "last week's file");
  struct Case {
    const char* mode;
    bool stale_result;
    std::string document;
    std::string error;
  };
  // The time-out ends a suite that hangs; one second, as the users' twenty
  // would take the same way.
  VelOfficeSuiteTimeoutScope timeout(1);
  // Mode none has no branch in the script, which then exits 0 having written nothing. The last
  // case keeps mode ok but passes a document named printout.txt, which is refused with its own
  // error.
  const std::vector<Case> cases = {
      {"fail", false, document_, "The program " + suite_ + " failed with exit status 3."},
      {"hang", false, document_, "The program " + suite_ + " did not finish within 1 seconds."},
      {"empty", false, document_, "Something went wrong when writing the MS Word file."},
      {"none", false, document_, "Something went wrong when creating the MS Word file."},
      // A result left by an earlier run does not pass for this one.
      {"none", true, document_, "Something went wrong when creating the MS Word file."},
      {"ok", false, write("printout.txt", "x"), "Unsupported temp file name."},
  };
  for (const Case& c : cases) {
    g_setenv("FAKE_MODE", c.mode, TRUE);
    // The stale .out is written before the run; the check after the call shows that it is gone as
    // well.
    if (c.stale_result) write("velmoranth-1.2.out", "stale");
    // Cleared so that each case's message is its own and not one left by the case before it.
    vel_error_clear();
    EXPECT_FALSE(vel_legacy_printout_output_to_file(nullptr, *session_, c.document, target,
                                                    vel_legacy_printout_output_msword, "o", 0))
        << c.mode;
    EXPECT_EQ(std::string(vel_error_get()), c.error) << c.mode;
    EXPECT_EQ(vel_test::read_all(target), "last week's file") << c.mode;
    EXPECT_NE(access(path("velmoranth-1.2.out").c_str(), F_OK), 0) << c.mode;
  }
  // No name with .tmp survives in the folder, so any temporary file made on the way is removed on
  // failure as well.
  for (const std::string& entry : folder_.entries()) {
    EXPECT_EQ(entry.find(".tmp"), std::string::npos) << entry;
  }
}

// The result is copied, so a target on another file system works like any other.
TEST_F(LegacyPrintoutOutput, TargetOnAnotherFileSystem) {
  struct stat here {};
  struct stat shm {};
  // The test needs /dev/shm to be writable and on a different device from the test folder;
  // otherwise it is skipped.
  if (stat(dir_.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable file system other than the test folder's (/dev/shm)";
  }
  vel_test::TempFolder other_parent;
  // The process id keeps concurrent runs from sharing a name; the file is unlinked at the end
  // because it lies outside any test folder.
  const std::string target = "/dev/shm/vel-legacy-output-" + std::to_string(getpid()) + ".odt";
  ASSERT_TRUE(vel_legacy_printout_output_to_file(nullptr, *session_, document_, target,
                                                 vel_legacy_printout_output_opendocument, "o", 0))
      << vel_error_get();
  EXPECT_EQ(vel_test::read_all(target), "converted " + document_);
  unlink(target.c_str());
}

}  // namespace

namespace {

// A document made by the legacy generator with the OpenDocument test layout,
// converted by the real office suite where it is installed.
TEST(LegacyPrintoutOfficeSuite, ConvertsADocumentToPdf) {
  // Skipped where no office suite can be found; the lookup leaves the reason in the error.
  if (!vel_legacy_printout_openoffice_session_get_exe_path()) {
    GTEST_SKIP() << "no office suite: " << vel_error_get();
  }
  vel_test::TempFolder folder;
  const std::string document = folder.file("velmoranth-1.1.odt");
  {
    std::unique_ptr<VelLegacyLayoutSummary> layout =
        legacy_fixtures::write_odt_layout(folder.file("odt.zip"));
    ASSERT_NE(layout, nullptr);
    std::unique_ptr<VelSettings> settings = printout_fixtures::make_settings({"en"});
    printout_fixtures::RichObject object = legacy_fixtures::make_object();
    VelLegacyPrintoutGeneratorParams params =
        legacy_fixtures::make_params(object, settings.get(), layout.get());
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    const bool generated = vel_legacy_printout_generator_run(document, params);
    // Assets are cleaned up before the result is asserted, so a failed generation does not leave
    // them loaded.
    vel_app_assets_clean_up();
    ASSERT_TRUE(generated) << vel_error_get();
  }
  std::unique_ptr<VelLegacyPrintoutOpenofficeSession> session(
      vel_legacy_printout_openoffice_session_start().release());
  ASSERT_NE(session, nullptr) << vel_error_get();
  const std::string target = folder.file("report.pdf");
  // A fresh profile takes the suite a while to set up, more so on a busy
  // machine: it has as long as it needs, the test runner's limit is the watch.
  VelOfficeSuiteTimeoutScope no_time_out(0);
  const bool ok = vel_legacy_printout_output_to_file(nullptr, *session, document, target,
                                                     vel_legacy_printout_output_pdf, "OBJ-17", 1);
  // The session ends before ok is asserted, so a failed conversion still ends it.
  vel_legacy_printout_openoffice_session_end(session.release());
  ASSERT_TRUE(ok) << vel_error_get();
  // Kept for a person to look at.
  g_mkdir_with_parents(VEL_SCREENSHOT_DIR, 0755);
  vel_test::write_all(std::string(VEL_SCREENSHOT_DIR) + "/legacy-printout.pdf",
                      vel_test::read_all(target));
  std::string text;
  gchar* out = nullptr;
  // With "-" pdftotext writes the text to standard output, and G_SPAWN_SEARCH_PATH finds it on
  // PATH.
  const char* argv[] = {"pdftotext", target.c_str(), "-", nullptr};
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                           nullptr, &out, nullptr, nullptr, nullptr));
  // A null output is taken as empty text.
  text = out != nullptr ? out : "";
  g_free(out);
  // Both the object id passed to the call and a phrase from the generated document must appear in
  // the PDF's text.
  EXPECT_NE(text.find("OBJ-17"), std::string::npos) << text;
  EXPECT_NE(text.find("Dust on the stretcher"), std::string::npos) << text;
}

}  // namespace
