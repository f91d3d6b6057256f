/*
 * Tests the frame's purge of stale temporary files and its screen resolution adjustment. The purge
 * tests build names of the form velmoranth-<pid>.<size><ending> from running, reaped and zombie
 * process ids and from this executable's size, write them into the fixture's folder and check
 * which ones the purge removes. Other tests point TMPDIR at that folder, so the per-user private
 * folder velmoranth-<euid> is created inside it. The resolution tests list the halving rule and
 * the environment switch that forces it case by case.
 */
#include "toolkit/app_frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/error.h"
#include "tests/test_support.h"

namespace {

// The size part of this build's temporary file names.
long own_exe_size() {
  struct stat st;
  EXPECT_EQ(stat("/proc/self/exe", &st), 0);
  // Only the low 31 bits are kept, so the value stays a positive 32-bit number; the cases mask
  // size + 1 the same way, so a size of 0x7FFFFFFF wraps to 0 instead of leaving that range.
  return static_cast<long>(st.st_size & 0x7FFFFFFF);
}

// A process id that no longer runs: a child that ended and was reaped.
pid_t ended_process_id() {
  pid_t child = vel_test::start_child([] { return 0; });
  // Waiting reaps the child, so no process with this id runs any more when the id is used.
  vel_test::wait_for_child(child);
  return child;
}

// For example temp_name(1234, 5678, ".odt") gives "velmoranth-1234.5678.odt".
std::string temp_name(long pid, long size, const char* ending) {
  return "velmoranth-" + std::to_string(pid) + "." + std::to_string(size) + ending;
}

// A child that has ended but was not reaped yet: it still exists, and its
// executable can no longer be examined. Waited for up to a minute.
pid_t zombie_process_id() {
  pid_t child = vel_test::start_child([] { return 0; });
  // Polls /proc/<pid>/stat about once a millisecond for at most kWatchdogMs tries and returns the
  // child even if it never showed as a zombie.
  for (int i = 0; i < vel_test::kWatchdogMs; ++i) {
    std::string stat = vel_test::read_all("/proc/" + std::to_string(child) + "/stat");
    // The state letter follows the last ')', because the command name inside the parentheses may
    // itself hold one.
    size_t paren = stat.rfind(')');
    if (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0) break;
    usleep(1000);
  }
  return child;
}

class AppFramePurge : public vel_test::TempFolderTest {};

TEST_F(AppFramePurge, DeletesOnlyFilesOfEndedProcessesAndOtherBuilds) {
  const long own = getpid();
  const long size = own_exe_size();
  const long ended = ended_process_id();
  // The zombie stays unreaped until after the purge, so the purge meets a process that exists but
  // cannot be examined.
  const pid_t zombie = zombie_process_id();
  struct Case {
    std::string name;
    bool deleted;
  };
  const Case cases[] = {
      {temp_name(ended, size, ".odt"), true},    // process gone
      {temp_name(ended, 123, ".out"), true},     // gone, either ending
      {temp_name(own, size, ".odt"), false},     // running, this build
      {temp_name(own, size + 1, ".odt"), true},  // running, another build
      {temp_name(own, (size + 1) & 0x7FFFFFFF, ".out"), true},
      {temp_name(zombie, size + 1, ".odt"), false},  // running, not examinable
      {"velmoranth-1.2.pdf", false},                 // not matching
      {temp_name(ended, size, ".odt") + ".bak", false},
      {temp_name(ended, size, ".oat"), false},
      {"Velmoranth-" + std::to_string(ended) + ".1.odt", false},
      {"velmoranth-" + std::to_string(ended) + ".odt", false},
      {"velmoranth-" + std::to_string(ended) + "..odt", false},
      {"velmoranth--5.1.odt", false},
      {"velmoranth-0.1.odt", false},                     // no process has id 0
      {"velmoranth-99999999999999999999.1.odt", false},  // numbers that do not parse
      {"velmoranth-4294967297.1.odt", false},
      {"velmoranth-" + std::to_string(ended) + ".99999999999999999999.odt", false},
      {"velmoranth-" + std::to_string(ended) + ".2147483648.odt", false},
  };
  // Each file holds "x"; only its name matters to the purge.
  for (const Case& c : cases) ASSERT_TRUE(vel_test::write_all(path(c.name), "x")) << c.name;
  const bool purged = vel_app_frame_purge_temp_files_in_folder(dir_);
  // Reaped before the ASSERT below, so a failing purge does not return early and leave the zombie
  // behind.
  vel_test::wait_for_child(zombie);
  ASSERT_TRUE(purged) << vel_error_get();
  for (const Case& c : cases) {
    // access() fails exactly when the purge removed the file.
    EXPECT_EQ(access(path(c.name).c_str(), F_OK) != 0, c.deleted) << c.name;
  }
}

TEST_F(AppFramePurge, PurgesThePrivateFolderAndNeverTheSharedOne) {
  vel_test::ScopedEnv tmpdir("TMPDIR", dir_);
  const std::string stale = temp_name(ended_process_id(), own_exe_size(), ".odt");
  ASSERT_TRUE(vel_test::write_all(path(stale), "shared"));
  const std::string private_folder = path("velmoranth-" + std::to_string(geteuid()));
  // Mode 0700 is what the purge accepts for the private folder; the shared copy of the same name
  // must survive.
  ASSERT_EQ(mkdir(private_folder.c_str(), 0700), 0);
  ASSERT_TRUE(vel_test::write_all(private_folder + "/" + stale, "ours"));
  ASSERT_TRUE(vel_app_frame_purge_temp_files()) << vel_error_get();
  EXPECT_EQ(access((private_folder + "/" + stale).c_str(), F_OK), -1);
  EXPECT_EQ(vel_test::read_all(path(stale)), "shared");
}

TEST_F(AppFramePurge, AFolderThatCannotBeListedFails) {
  EXPECT_FALSE(vel_app_frame_purge_temp_files_in_folder(path("missing")));
  EXPECT_EQ(std::string(vel_error_get()).rfind("Couldn't open temp files folder.\n\n", 0), 0u)
      << vel_error_get();
  // A private folder that others could write into is refused, not purged.
  vel_test::ScopedEnv tmpdir("TMPDIR", dir_);
  ASSERT_EQ(mkdir(path("velmoranth-" + std::to_string(geteuid())).c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask, so chmod sets the group and world write bits explicitly.
  ASSERT_EQ(chmod(path("velmoranth-" + std::to_string(geteuid())).c_str(), 0777), 0);
  EXPECT_FALSE(vel_app_frame_purge_temp_files());
  EXPECT_EQ(std::string(vel_error_get()).rfind("Couldn't open temp files folder.\n\n", 0), 0u)
      << vel_error_get();
}

TEST(AppFrameResolution, HalvedFrom144OnlyWhereTheBackendReportsUnscaled) {
  struct Case {
    double dpi;
    bool unscaled;
    double expected;
  };
  // Halving needs both an unscaled backend and at least 144 dpi: 192 gives 96 and 288 gives 144,
  // while 143 and 96 stay as they are, and nothing changes when the backend reports scaled values.
  const Case cases[] = {
      {192, true, 96},  {144, true, 72},   {143, true, 143},  {96, true, 96},
      {288, true, 144}, {192, false, 192}, {144, false, 144}, {96, false, 96},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_app_frame_adjusted_resolution(c.dpi, c.unscaled), c.expected)
        << c.dpi << " unscaled " << c.unscaled;
  }
}

TEST(AppFrameResolution, OnlyTheEnvironmentSwitchForcesHalving) {
  struct Case {
    const char* value;
    bool forced;
  };
  const Case cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"", false}, {"yes", false}};
  for (const Case& c : cases) {
    vel_test::ScopedEnv force("VELMORANTH_HALVE_HIGH_RESOLUTION", c.value);
    // The backend argument is null, so only the variable decides; only the exact value "1" forces
    // halving.
    EXPECT_EQ(vel_app_frame_backend_reports_unscaled_resolution(nullptr), c.forced)
        << (c.value != nullptr ? c.value : "(unset)");
  }
}

}  // namespace
