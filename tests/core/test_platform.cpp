/*
 * Tests the platform layer against the real system. It covers the user's language, date strings in
 * the time locale, and unnamed temporary files. It also covers the per-user private folder for
 * temporary files and the printout file made in it. Further tests look up processes' executables,
 * the install and program folders, free disk space and file identity. The rest run programs with
 * and without waiting, with time-outs and aborts inside a GLib main loop, start the suite's other
 * programs from the program folder, and open a file with its default application. Tests change
 * process-wide state through ScopedEnv and VelPlatformProgramFolderScope objects whose scope
 * bounds the change. Started programs are mostly the argv-recorder tool: it writes its
 * NUL-separated argument vector, argv[0] included, to the file named by VEL_ARGV_RECORDER_OUT.
 */
#include "core/platform.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/languages.h"
#include "core/progress.h"
#include "core/raii.h"
#include "tests/test_support.h"

namespace {

using vel_test::ScopedEnv;

using vel_test::TempFolder;

// The time-out of waits for programs that end by themselves: only a hang meets it.
constexpr int kWatchdogSeconds = vel_test::kWatchdogMs / 1000;

// Empty when /proc/self/exe cannot be read, so comparisons then fail instead of crashing.
std::string own_exe_path() {
  VelGPtr<char> target(g_file_read_link("/proc/self/exe", nullptr));
  return target ? target.get() : "";
}

// The recorder comes from the build tree's tools folder.
std::string recorder_path() {
  return std::string(VEL_TEST_TOOLS_DIR) + "/argv-recorder";
}

// The argument vector the recorder wrote, waiting for a detached start (a
// minute at most: only a start that never comes takes that long).
std::optional<std::vector<std::string>> wait_for_recording(const std::string& path) {
  // 6000 polls of 10 ms add up to the minute the comment names. The vector is returned as soon as
  // the file opens.
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::vector<std::string> args;
      std::string arg;
      while (std::getline(in, arg, '\0')) args.push_back(arg);
      return args;
    }
    g_usleep(10000);
  }
  return std::nullopt;
}

// Awkward paths that a shell line would split, expand or unquote.
const std::vector<std::string> kAwkwardPaths = {
    "/tmp/with space/Object file.velmoranth",     "/tmp/quote\"d/it's \"here\".velmoranth", "-p",
    "/tmp/$HOME `id` \\n; rm -rf x|&.velmoranth", "/tmp/\xc3\xb6l/\xc3\xa5r.velmoranth",    "",
};

class PlatformTest : public ::testing::Test {
 protected:
  // Each test starts with no error text, so messages checked later come from the calls under test.
  void SetUp() override { vel_error_clear(); }
};

// --- user language -------------------------------------------------------

TEST_F(PlatformTest, UserLanguageTriesOverrideThenSystemListDialectFirst) {
  struct Case {
    const char* override_value;  // VELMORANTH_USER_LANGUAGE, null for unset
    const char* system_list;     // LANGUAGE, as GLib reads it
    const char* expected_tag;    // null for -1
  };
  const Case cases[] = {
      // The table lists de-at, so the dialect itself is found.
      {"de_AT", "fr", "de-at"},
      {"de_XX", "fr", "de"},
      {"DE", "fr", "de"},
      {"en_US.UTF-8", "fr", "en"},
      {"pt_BR", "fr", "pt-br"},
      {"en-US", "fr", "en-us"},
      {"xx", "xx_YY:fr_FR.UTF-8", "fr"},
      {nullptr, "xx_YY:fr_FR.UTF-8", "fr"},
      {"", "sv_FI", "sv-fi"},
      {"fr\xc3\xa9", "nb_NO", "nb"},
      {nullptr, "xx:yy_ZZ", nullptr},
  };
  // Both variables are set for this iteration only; the values show that the override is tried
  // before LANGUAGE's list, entry by entry, and that the full dialect tag is tried before its
  // language. Unknown dialects such as de_XX and upper-case input fall back to the language. An
  // empty override counts as unset. An override that matches nothing (xx, or one with non-ASCII
  // bytes) passes on to the list, and -1 means no entry matched.
  for (const Case& c : cases) {
    ScopedEnv over("VELMORANTH_USER_LANGUAGE", c.override_value);
    ScopedEnv list("LANGUAGE", c.system_list);
    int index = vel_platform_get_user_language_index();
    if (c.expected_tag == nullptr) {
      EXPECT_EQ(index, -1) << c.system_list;
    } else {
      ASSERT_GE(index, 0) << c.expected_tag;
      EXPECT_STREQ(vel_supported_languages_get_tag(index), c.expected_tag)
          << (c.override_value ? c.override_value : "(unset)") << " / " << c.system_list;
    }
  }
}

// --- dates ---------------------------------------------------------------

TEST_F(PlatformTest, DateStringInTheCLocale) {
  struct Case {
    VelDate date;
    std::optional<std::string> expected;
  };
  // Month 0 or year 0 gives nothing. Any other date that is not a real calendar date (30 February,
  // month 13, a negative year, year 70000) is printed as year-month-day with no check. Real dates
  // use the locale's short form, 03/04/21 in the C locale.
  const Case cases[] = {
      {{2024, 0, 5}, std::nullopt},  {{0, 1, 1}, std::nullopt},   {{2021, 2, 30}, "2021-02-30"},
      {{2021, 13, 1}, "2021-13-01"}, {{-5, 1, 1}, "-005-01-01"},  {{70000, 1, 1}, "70000-01-01"},
      {{2021, 3, 4}, "03/04/21"},    {{2024, 2, 29}, "02/29/24"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_platform_get_date_string(c.date), c.expected)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

// Builds the US English locale from the system's locale sources into the
// folder under two names, one of them claiming Sweden; false when the sources
// or localedef are missing.
bool build_test_locales(const TempFolder& dir) {
  // The en_US source is compiled by localedef into dir/en_SE.UTF-8, with all its output discarded.
  // en_US.UTF-8 is then made a link to it, so both names carry identical data.
  if (!g_file_test("/usr/share/i18n/locales/en_US", G_FILE_TEST_EXISTS)) return false;
  std::string target = dir.file("en_SE.UTF-8");
  const char* argv[] = {"localedef", "-i", "en_US", "-f", "UTF-8", target.c_str(), nullptr};
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    return false;
  }
  return symlink("en_SE.UTF-8", dir.file("en_US.UTF-8").c_str()) == 0;
}

TEST_F(PlatformTest, DateStringFollowsTheTimeLocaleButIsIsoInSweden) {
  TempFolder dir;
  // Systems without locale sources or localedef skip the test instead of failing.
  if (!build_test_locales(dir)) GTEST_SKIP() << "no locale sources or localedef";
  // LOCPATH makes the C library look for locales in the test folder.
  ScopedEnv locpath("LOCPATH", dir.path().c_str());
  // The current time locale is kept as a string so it can be restored at the end.
  std::string old = std::setlocale(LC_TIME, nullptr);
  struct Case {
    const char* locale;
    VelDate date;
    const char* expected;
  };
  // The same locale data: only the name's country differs.
  const Case cases[] = {
      {"en_US.UTF-8", {2021, 3, 4}, "03/04/2021"},
      {"en_SE.UTF-8", {2021, 3, 4}, "2021-03-04"},
      {"en_SE.UTF-8", {2021, 2, 30}, "2021-02-30"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(std::setlocale(LC_TIME, c.locale), nullptr) << c.locale;
    // Under the en_SE name even the invalid 30 February comes out in ISO form.
    EXPECT_EQ(vel_platform_get_date_string(c.date), c.expected) << c.locale;
  }
  std::setlocale(LC_TIME, old.c_str());
}

// --- temporary files -----------------------------------------------------

TEST_F(PlatformTest, TempFileIsUnnamedInTmpdir) {
  TempFolder dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  // The file is made in the folder TMPDIR names.
  FILE* f = vel_platform_create_temp_file();
  ASSERT_NE(f, nullptr) << vel_error_get();
  ASSERT_EQ(std::fputs("bytes", f), 1);
  ASSERT_EQ(std::fflush(f), 0);
  struct stat st;
  ASSERT_EQ(fstat(fileno(f), &st), 0);
  // A link count of 0 means the file has no name in any folder.
  EXPECT_EQ(st.st_nlink, 0u);
  struct stat dir_st;
  ASSERT_EQ(stat(dir.path().c_str(), &dir_st), 0);
  // Matching devices show that the file lives on TMPDIR's file system.
  EXPECT_EQ(st.st_dev, dir_st.st_dev) << "not made in TMPDIR";
  std::rewind(f);
  char buffer[8] = {};
  // Reading back the 5 bytes written shows that the stream is open for both reading and writing.
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), 5u);
  EXPECT_STREQ(buffer, "bytes");
  std::fclose(f);
  GDir* listing = g_dir_open(dir.path().c_str(), 0, nullptr);
  ASSERT_NE(listing, nullptr);
  // The folder stays empty even while the file is open.
  EXPECT_EQ(g_dir_read_name(listing), nullptr);
  g_dir_close(listing);
}

TEST_F(PlatformTest, TempFileInAMissingFolderFailsWithTheSystemsReason) {
  TempFolder dir;
  ScopedEnv tmp("TMPDIR", dir.file("missing").c_str());
  EXPECT_EQ(vel_platform_create_temp_file(), nullptr);
  // The message has the form "Error <errno>: <system text>".
  EXPECT_STREQ(vel_error_get(), "Error 2: No such file or directory");
}

TEST_F(PlatformTest, TempFilesFolderIsPrivateAndStable) {
  TempFolder dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  // The folder is named after the effective user id, so each user has their own.
  std::string expected = dir.file("velmoranth-" + std::to_string(geteuid()));
  std::optional<std::string> folder = vel_platform_get_temp_files_folder_path();
  ASSERT_EQ(folder, expected) << vel_error_get();
  struct stat st;
  ASSERT_EQ(lstat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Only the owner may enter the folder (mode 0700).
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  // A second call finds the existing folder and returns the same path.
  EXPECT_EQ(vel_platform_get_temp_files_folder_path(), expected);
}

TEST_F(PlatformTest, TempFilesFolderPlantedByOthersIsRefused) {
  const std::string name = "velmoranth-" + std::to_string(geteuid());
  struct Case {
    const char* what;
    std::function<bool(const TempFolder&)> plant;
  };
  const Case cases[] = {
      {"a link to a private folder",
       [&](const TempFolder& d) {
         // A link to a private folder is refused too: the name itself must be a real folder.
         return mkdir(d.file("elsewhere").c_str(), 0700) == 0 &&
                symlink(d.file("elsewhere").c_str(), d.file(name).c_str()) == 0;
       }},
      {"a folder open to others",
       [&](const TempFolder& d) {
         return mkdir(d.file(name).c_str(), 0700) == 0 && chmod(d.file(name).c_str(), 0777) == 0;
       }},
      {"a folder open to the group",
       [&](const TempFolder& d) {
         return mkdir(d.file(name).c_str(), 0700) == 0 && chmod(d.file(name).c_str(), 0750) == 0;
       }},
      {"a plain file",
       [&](const TempFolder& d) {
         return g_file_set_contents(d.file(name).c_str(), "x", 1, nullptr) != FALSE;
       }},
      {"a folder of another user",
       [&](const TempFolder& d) {
         // Only root can give a folder away; others need not check this.
         if (geteuid() != 0) return mkdir(d.file(name).c_str(), 0777) == 0;
         return mkdir(d.file(name).c_str(), 0700) == 0 &&
                chown(d.file(name).c_str(), 65534, 65534) == 0;
       }},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ScopedEnv tmp("TMPDIR", dir.path().c_str());
    ASSERT_TRUE(c.plant(dir)) << c.what;
    vel_error_clear();
    EXPECT_EQ(vel_platform_get_temp_files_folder_path(), std::nullopt) << c.what;
    // Every planted form gets the same message, with the full path of the refused folder.
    EXPECT_EQ(std::string(vel_error_get()), "The folder for temporary files " + dir.file(name) +
                                                " is not a private folder of this user.")
        << c.what;
    // The printout path depends on that folder, so it fails as well.
    EXPECT_EQ(vel_platform_get_temp_legacy_printout_file_path(), std::nullopt) << c.what;
  }
}

TEST_F(PlatformTest, LegacyPrintoutFileIsMadeInThePrivateFolderUnderTheBuildsName) {
  TempFolder dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  struct stat exe;
  ASSERT_EQ(stat("/proc/self/exe", &exe), 0);
  // The name is velmoranth-<pid>.<executable size>.odt. The size is masked to 31 bits so it is
  // never negative; for example, a 5000000-byte executable keeps 5000000.
  std::string expected = dir.file("velmoranth-" + std::to_string(geteuid())) + "/velmoranth-" +
                         std::to_string(getpid()) + "." + std::to_string(exe.st_size & 0x7FFFFFFF) +
                         ".odt";
  std::optional<std::string> path = vel_platform_get_temp_legacy_printout_file_path();
  ASSERT_EQ(path, expected) << vel_error_get();
  // The start-up purge recognises its own names.
  VelGPtr<char> base(g_path_get_basename(path->c_str()));
  // The pattern accepts both .odt and .out, as the purge does.
  EXPECT_TRUE(g_regex_match_simple("^velmoranth-[0-9]+[.][0-9]+[.]o[du]t$", base.get(),
                                   G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT));
  struct stat st;
  ASSERT_EQ(lstat(path->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The printout file is made empty and readable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // A leftover of this process id is replaced by a fresh, empty file.
  ASSERT_TRUE(g_file_set_contents(path->c_str(), "old", 3, nullptr));
  // A second call for the same process empties an existing file of that name instead of failing.
  EXPECT_EQ(vel_platform_get_temp_legacy_printout_file_path(), expected) << vel_error_get();
  ASSERT_EQ(lstat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// --- processes and folders -----------------------------------------------

TEST_F(PlatformTest, ExePathOfProcesses) {
  VelProcessLookup lookup = VelProcessLookup::no_such_process;
  EXPECT_EQ(vel_platform_get_exe_path(getpid(), &lookup), own_exe_path());
  // Looking up this process must find its own executable.
  EXPECT_EQ(lookup, VelProcessLookup::found);

  // Process ids 0 and -1 never name a single process.
  for (pid_t pid : {0, -1}) {
    lookup = VelProcessLookup::found;
    EXPECT_EQ(vel_platform_get_exe_path(pid, &lookup), std::nullopt);
    EXPECT_EQ(lookup, VelProcessLookup::no_such_process);
    EXPECT_STREQ(vel_error_get(), "Error getting exe path from system.");
  }

  // A child that has ended but is not reaped yet still exists, and shows no
  // executable; once reaped it is gone.
  const char* argv[] = {"true", nullptr};
  GPid child = 0;
  ASSERT_TRUE(
      g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                    nullptr, nullptr, &child, nullptr));
  // WNOWAIT waits for the child to end without reaping it, so it stays a zombie whose executable
  // cannot be read: the lookup says not_allowed rather than no_such_process.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOWAIT), 0);
  lookup = VelProcessLookup::found;
  EXPECT_EQ(vel_platform_get_exe_path(child, &lookup), std::nullopt);
  EXPECT_EQ(lookup, VelProcessLookup::not_allowed);
  int status = 0;
  // Once reaped the process id is gone, and the lookup says no_such_process.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  lookup = VelProcessLookup::found;
  EXPECT_EQ(vel_platform_get_exe_path(child, &lookup), std::nullopt);
  EXPECT_EQ(lookup, VelProcessLookup::no_such_process);
}

TEST_F(PlatformTest, InstallFolderIsTheDataFolder) {
  {
    ScopedEnv data("VELMORANTH_DATA_DIR", "/some/where/share/velmoranth");
    // VELMORANTH_DATA_DIR, when set, is returned as it is.
    EXPECT_EQ(vel_platform_get_install_folder_path(), "/some/where/share/velmoranth");
  }
  ScopedEnv data("VELMORANTH_DATA_DIR", nullptr);
  VelGPtr<char> bin(g_path_get_dirname(own_exe_path().c_str()));
  VelGPtr<char> prefix(g_path_get_dirname(bin.get()));
  // Unset, the folder is derived from the executable: /usr/bin/x gives the prefix /usr and so
  // /usr/share/velmoranth.
  EXPECT_EQ(vel_platform_get_install_folder_path(),
            std::string(prefix.get()) + "/share/velmoranth");
}

TEST_F(PlatformTest, ProgramFolderIsTheExecutablesFolderUnlessRedirected) {
  VelGPtr<char> bin(g_path_get_dirname(own_exe_path().c_str()));
  EXPECT_EQ(vel_platform_get_program_folder_path(), std::string(bin.get()));
  {
    // Scopes nest like a stack: each redirects the folder while it lives and brings back the
    // previous one when it ends.
    VelPlatformProgramFolderScope elsewhere("/elsewhere");
    EXPECT_EQ(vel_platform_get_program_folder_path(), "/elsewhere");
    {
      VelPlatformProgramFolderScope nested("/nested");
      EXPECT_EQ(vel_platform_get_program_folder_path(), "/nested");
    }
    EXPECT_EQ(vel_platform_get_program_folder_path(), "/elsewhere");
  }
  EXPECT_EQ(vel_platform_get_program_folder_path(), std::string(bin.get()));
}

TEST_F(PlatformTest, DiskSpaceForPrinting) {
  TempFolder dir;
  EXPECT_TRUE(vel_platform_has_enough_disk_space_for_printing(dir.path())) << vel_error_get();
  {
    ScopedEnv tmp("TMPDIR", dir.path().c_str());
    // An empty path means the TMPDIR folder.
    EXPECT_TRUE(vel_platform_has_enough_disk_space_for_printing("")) << vel_error_get();
  }
  EXPECT_FALSE(vel_platform_has_enough_disk_space_for_printing(dir.file("missing")));
  // A missing folder gives a first paragraph followed by the system's reason.
  EXPECT_STREQ(vel_error_get(),
               "Couldn't find out how much disk space is free.\n\n"
               "Error 2: No such file or directory");
}

TEST_F(PlatformTest, CompareFileSystemPathsByIdentity) {
  TempFolder dir;
  ASSERT_TRUE(g_file_set_contents(dir.file("a").c_str(), "same", 4, nullptr));
  ASSERT_TRUE(g_file_set_contents(dir.file("b").c_str(), "same", 4, nullptr));
  ASSERT_EQ(link(dir.file("a").c_str(), dir.file("hard").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("a").c_str(), dir.file("soft").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  struct Case {
    std::string p1, p2;
    bool same;
  };
  // Paths count as the same when they name the same file, through "..", hard links, symbolic links
  // or a trailing slash. Files with equal contents are different, and a missing file never equals
  // anything, not even itself.
  const Case cases[] = {
      {dir.file("a"), dir.file("a"), true},
      {dir.file("a"), dir.path() + "/sub/../a", true},
      {dir.file("a"), dir.file("hard"), true},
      {dir.file("a"), dir.file("soft"), true},
      {dir.path(), dir.path() + "/", true},
      {dir.file("a"), dir.file("b"), false},
      {dir.file("a"), dir.file("missing"), false},
      {dir.file("missing"), dir.file("missing"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_platform_compare_file_system_paths(c.p1, c.p2), c.same) << c.p1 << " " << c.p2;
  }
}

// --- running programs ----------------------------------------------------

TEST_F(PlatformTest, RunAndWaitReportsHowTheProgramEnded) {
  struct Case {
    std::vector<std::string> argv;
    int timeout;
    bool ok;
    const char* message;  // the first line of the error text
  };
  // A time-out of 0 does not end "true" early, and "false" still fails by its own exit status, so
  // 0 cannot mean an immediate time-out. Only the first line of each message is compared.
  const Case cases[] = {
      {{"true"}, kWatchdogSeconds, true, ""},
      {{"true"}, 0, true, ""},
      {{"sh", "-c", "exit 3"},
       kWatchdogSeconds,
       false,
       "The program sh failed with exit status 3."},
      {{"false"}, 0, false, "The program false failed with exit status 1."},
      {{"sh", "-c", "kill -9 $$"},
       kWatchdogSeconds,
       false,
       "The program sh was ended by signal 9."},
      {{"sleep", "30"}, 1, false, "The program sleep did not finish within 1 seconds."},
      {{"/nonexistent/program"},
       kWatchdogSeconds,
       false,
       "Couldn't start the program /nonexistent/program."},
      {{}, kWatchdogSeconds, false, "No program to start was given."},
  };
  for (const Case& c : cases) {
    vel_error_clear();
    // An empty argument vector is refused before anything is started.
    EXPECT_EQ(vel_platform_run_command_line_and_wait(c.argv, c.timeout), c.ok) << c.message;
    std::string text = vel_error_get();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.message);
  }
}

// What a wait did while it ran inside a main loop of its thread.
struct LoopWait {
  // Whether the wait succeeded.
  bool ok = true;
  // First line of the error text after the wait.
  std::string message;
  int ticks = 0;  // a 20 ms timer of the same context, counted meanwhile
  // Wall time of the wait itself, read from the monotonic clock.
  double seconds = 0;
  // Set when the watchdog had to end the program.
  bool watchdog_fired = false;
};

// Runs the wait from an idle callback of a running GMainLoop on `context`,
// as a window's handler would, with a timer beside it that calls `on_tick`
// with the ticks so far. A minute into the wait `watchdog` (when given) runs
// from the same context, to end a program the wait failed to end.
LoopWait wait_inside_main_loop(GMainContext* context, const std::vector<std::string>& argv,
                               int timeout, const VelProgress& progress,
                               std::function<void(int ticks)> on_tick = {},
                               std::function<void()> watchdog = {}) {
  // A null context means GLib's default context.
  LoopWait result;
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  struct Tick {
    int* ticks;
    std::function<void(int)> on_tick;
  } tick{&result.ticks, std::move(on_tick)};
  GSource* timer = g_timeout_source_new(20);
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Tick*>(data);
        ++*t->ticks;
        if (t->on_tick) t->on_tick(*t->ticks);
        return G_SOURCE_CONTINUE;
      },
      &tick, nullptr);
  g_source_attach(timer, context);
  struct Watchdog {
    bool* fired;
    std::function<void()> act;
  } dog{&result.watchdog_fired, std::move(watchdog)};
  GSource* dog_source = nullptr;
  if (dog.act) {
    // The watchdog is only added when an action is given; it runs once and then removes itself.
    dog_source = g_timeout_source_new_seconds(guint{kWatchdogSeconds});
    g_source_set_callback(
        dog_source,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Watchdog*>(data);
          *d->fired = true;
          d->act();
          return G_SOURCE_REMOVE;
        },
        &dog, nullptr);
    g_source_attach(dog_source, context);
  }
  // The wait runs inside an idle callback, so it starts while the loop is dispatching, as a
  // handler would; ending the wait quits the loop.
  std::function<void()> work = [&] {
    gint64 start = g_get_monotonic_time();
    result.ok = vel_platform_run_command_line_and_wait(argv, timeout, progress);
    result.seconds = (g_get_monotonic_time() - start) / 1e6;
    std::string text = vel_error_get();
    result.message = text.substr(0, text.find('\n'));
    g_main_loop_quit(loop);
  };
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      &work, nullptr);
  g_source_attach(idle, context);
  // Runs until the idle callback has finished the wait.
  g_main_loop_run(loop);
  // The timer and watchdog keep running otherwise, so they are destroyed before their data on this
  // stack goes away.
  g_source_destroy(timer);
  g_source_unref(timer);
  if (dog_source != nullptr) {
    g_source_destroy(dog_source);
    g_source_unref(dog_source);
  }
  // The idle source removed itself by returning G_SOURCE_REMOVE, so only the reference is dropped.
  g_source_unref(idle);
  g_main_loop_unref(loop);
  return result;
}

// A zombie runs nothing; it only waits for a parent that may be slow to reap
// it (an orphan's new parent in a container).
bool process_exists(pid_t pid) {
  // ESRCH from a null signal means the process is gone; any other result, even a permission error,
  // goes on to check its state.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter comes two characters after the last ')', because the command name in
  // parentheses may itself hold ')'. Example: "123 (sh) Z 1" has ')' at index 7 and 'Z' at index
  // 9, giving false. An unreadable stat file counts as existing.
  size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

pid_t read_pid(const std::string& path) {
  std::ifstream in(path);
  // Stays 0 when the file is missing or holds no number, and callers treat 0 as no process.
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// The program ends only once the timer of the waiting thread's context has
// run five times: a wait that blocks the thread lets none through, and the
// program then runs into the time-out, a minute that no slow machine needs.
TEST_F(PlatformTest, WaitingKeepsTheMainLoopDispatching) {
  TempFolder dir;
  const std::string go = dir.file("go");
  // The script polls every 20 ms for the go file, which on_tick writes on the fifth timer tick.
  LoopWait w =
      wait_inside_main_loop(nullptr, {"sh", "-c", "until [ -e '" + go + "' ]; do sleep 0.02; done"},
                            kWatchdogSeconds, {}, [&](int ticks) {
                              if (ticks == 5) vel_test::write_all(go, "");
                            });
  EXPECT_TRUE(w.ok) << w.message;
  EXPECT_EQ(w.message, "");
  // At least five ticks were dispatched while the wait was running.
  EXPECT_GE(w.ticks, 5);
}

// The programs would run for ten minutes: only the wait's time-out or abort
// ends them before the watchdog does, whatever the machine's speed. The
// earliest end is checked against the clock; the latest only by the watchdog.
TEST_F(PlatformTest, TimeOutAndAbortEndTheProgramAndLeaveNoChild) {
  TempFolder dir;
  const std::string pid_file = dir.file("pid");
  // Records its process id, then becomes the program that is waited for.
  auto program = [&](const char* before) {
    return std::vector<std::string>{
        "sh", "-c", std::string(before) + "echo $$ > '" + pid_file + "'; exec sleep 600"};
  };
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int timeout;
    bool abort_at_once;
    const char* message;
    // The earliest moment the wait may end. The 2.9 s of the stubborn case is the 1 s time-out
    // plus the grace period before the program is killed.
    double min_seconds;
  };
  const Case cases[] = {
      {"time-out", program(""), 1, false, "The program sh did not finish within 1 seconds.", 0.9},
      {"abort", program(""), 600, true, "The operation was aborted.", 0.0},
      // SIGTERM ignored: killed once the grace period is over.
      {"stubborn", program("trap '' TERM; "), 1, false,
       "The program sh did not finish within 1 seconds.", 2.9},
      // The program's own child goes with it.
      {"grandchild",
       {"sh", "-c", "sleep 600 & echo $! > '" + pid_file + "'; wait"},
       1,
       false,
       "The program sh did not finish within 1 seconds.",
       0.9},
  };
  for (const Case& c : cases) {
    // Removing the file keeps a process id left from the previous case from being read.
    std::remove(pid_file.c_str());
    vel_error_clear();
    int polls = 0;
    bool stop = false;
    VelProgress progress = [&](uint64_t done, uint64_t total) {
      // The wait reports no measurable progress, only 0 of 0, while it polls.
      EXPECT_EQ(done, 0u);
      EXPECT_EQ(total, 0u);
      ++polls;
      // An Abort pressed once the program is surely running.
      if (c.abort_at_once && polls == 3) stop = true;
      return !stop;
    };
    // Ends what the wait left running, so that the case fails instead of hanging.
    auto end_the_program = [&] {
      const pid_t pid = read_pid(pid_file);
      // A negative process id signals the whole process group of the recorded process, so its
      // children go too.
      if (pid > 0) kill(-getpgid(pid), SIGKILL);
    };
    LoopWait w = wait_inside_main_loop(nullptr, c.argv, c.timeout, progress, {}, end_the_program);
    EXPECT_FALSE(w.watchdog_fired) << c.name << ": the wait did not end the program";
    EXPECT_FALSE(w.ok) << c.name;
    EXPECT_EQ(w.message, c.message) << c.name;
    EXPECT_GE(w.seconds, c.min_seconds) << c.name;
    // Every case must have polled progress at least once, and the abort case at least three times.
    EXPECT_GE(polls, c.abort_at_once ? 3 : 1) << c.name;
    pid_t pid = read_pid(pid_file);
    ASSERT_GT(pid, 0) << c.name;
    // A signal is sent at once but taken when the process next runs: on a
    // busy machine the killed child may take a moment to go. A child left
    // alive would stay for ten minutes, far past this minute of waiting.
    for (int i = 0; i < 1200 && process_exists(pid); ++i) g_usleep(50 * 1000);
    EXPECT_FALSE(process_exists(pid)) << c.name << ": the child is still there";
    // A child left alive is killed here so it cannot outlive the test.
    if (process_exists(pid)) kill(pid, SIGKILL);
  }
}

// A worker that waits while the main thread runs its loop neither blocks on
// the main thread's context nor dispatches its sources, also when its wait
// began before the main thread's loop did.
TEST_F(PlatformTest, AWorkerWaitsInAContextOfItsOwn) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool ok = true;
  std::atomic<bool> waiting{false};
  bool dispatched_main_source_on_worker = false;
  std::thread::id main_id = std::this_thread::get_id();
  struct Probe {
    std::thread::id main_id;
    bool* wrong_thread;
  } probe{main_id, &dispatched_main_source_on_worker};
  // The timer runs on the default context and records it if it is ever dispatched on a thread
  // other than the main one.
  guint timer = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        if (std::this_thread::get_id() != p->main_id) *p->wrong_thread = true;
        return G_SOURCE_CONTINUE;
      },
      &probe);
  std::thread worker([&] {
    ok = vel_platform_run_command_line_and_wait({"sleep", "0.3"}, kWatchdogSeconds,
                                                [&](uint64_t, uint64_t) {
                                                  waiting = true;
                                                  return true;
                                                });
    // The idle source goes to the default context, so the quit happens on the main thread.
    g_idle_add(
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop);
  });
  while (!waiting) std::this_thread::yield();
  g_main_loop_run(loop);
  worker.join();
  g_source_remove(timer);
  g_main_loop_unref(loop);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(dispatched_main_source_on_worker);
}

TEST_F(PlatformTest, CommandsGetTheirArgumentsVerbatim) {
  TempFolder dir;
  std::vector<std::string> argv{recorder_path()};
  // The arguments include spaces, quotes, shell characters, an option-like "-p" and an empty
  // string; each must arrive unchanged.
  argv.insert(argv.end(), kAwkwardPaths.begin(), kAwkwardPaths.end());

  ScopedEnv out("VEL_ARGV_RECORDER_OUT", dir.file("waited").c_str());
  ASSERT_TRUE(vel_platform_run_command_line_and_wait(argv, kWatchdogSeconds)) << vel_error_get();
  // The waited run must pass them on unchanged.
  EXPECT_EQ(wait_for_recording(dir.file("waited")), argv);

  ScopedEnv out2("VEL_ARGV_RECORDER_OUT", dir.file("detached").c_str());
  ASSERT_TRUE(vel_platform_run_command_line(argv)) << vel_error_get();
  // The detached start must do the same, and the recording is polled because nothing waits for it.
  EXPECT_EQ(wait_for_recording(dir.file("detached")), argv);

  // A program that cannot be found fails at once with this first line.
  EXPECT_FALSE(vel_platform_run_command_line({dir.file("missing")}));
  std::string text = vel_error_get();
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Couldn't start the program " + dir.file("missing") + ".");
}

class ProgramStarters : public PlatformTest {
 protected:
  void install(const char* name) {
    // Each program is a link to the recorder, so starting it records the arguments it received.
    ASSERT_EQ(symlink(recorder_path().c_str(), programs_.file(name).c_str()), 0) << name;
  }

  TempFolder programs_;
  // This member is declared after programs_ because it is initialised from programs_.path(), and
  // it keeps the program folder redirected for the test's lifetime.
  VelPlatformProgramFolderScope programs_scope_{programs_.path()};
  TempFolder records_;
};

TEST_F(ProgramStarters, EachStartsItsProgramWithItsArguments) {
  const char* names[] = {
      "velmoranth-editor",           "velmoranth-fonts-manager",     "velmoranth-layouts-manager",
      "velmoranth-codesets-manager", "velmoranth-templates-manager", "velmoranth-workspace-tool"};
  for (const char* name : names) install(name);
  const std::string path = "/docs/My \"best\" object's file.velmoranth";
  struct Case {
    std::function<bool()> start;
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {vel_exe_create_new_object_file, "velmoranth-editor", {"-n"}},
      {[&] { return vel_exe_open_object_file(path); }, "velmoranth-editor", {"-e", path}},
      {[&] { return vel_exe_peek_at_object_file(path); }, "velmoranth-editor", {"-p", path}},
      {vel_exe_launch_fonts_manager, "velmoranth-fonts-manager", {}},
      {vel_exe_launch_layouts_manager, "velmoranth-layouts-manager", {}},
      {vel_exe_launch_remark_codesets_manager, "velmoranth-codesets-manager", {}},
      {vel_exe_launch_templates_manager, "velmoranth-templates-manager", {}},
      {vel_exe_launch_workspace_tool, "velmoranth-workspace-tool", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Every case gets its own record file, so recordings of detached starts cannot mix.
    std::string record = records_.file(std::to_string(n++));
    ScopedEnv out("VEL_ARGV_RECORDER_OUT", record.c_str());
    ASSERT_TRUE(c.start()) << c.program << ": " << vel_error_get();
    // argv[0] is the full path in the program folder, followed by the starter's options.
    std::vector<std::string> expected{programs_.file(c.program)};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(wait_for_recording(record), expected) << c.program;
  }
}

TEST_F(ProgramStarters, ObjectFilePathsArriveAsOneArgument) {
  install("velmoranth-editor");
  int n = 0;
  for (const std::string& path : kAwkwardPaths) {
    std::string record = records_.file(std::to_string(n++));
    ScopedEnv out("VEL_ARGV_RECORDER_OUT", record.c_str());
    // Each path follows -e as one argument, including "-p" and the empty string.
    ASSERT_TRUE(vel_exe_open_object_file(path)) << vel_error_get();
    std::vector<std::string> expected{programs_.file("velmoranth-editor"), "-e", path};
    EXPECT_EQ(wait_for_recording(record), expected) << path;
  }
}

TEST_F(ProgramStarters, AMissingOrUnusableProgramIsAnError) {
  // The fonts manager is a file that cannot be executed and the layouts manager is a folder, while
  // the editor and workspace tool are missing; all four get the same "not found" message.
  ASSERT_TRUE(g_file_set_contents(programs_.file("velmoranth-fonts-manager").c_str(), "#!/bin/sh\n",
                                  -1, nullptr));
  ASSERT_EQ(chmod(programs_.file("velmoranth-fonts-manager").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(programs_.file("velmoranth-layouts-manager").c_str(), 0755), 0);
  struct Case {
    bool (*start)();
    const char* program;
  };
  const Case cases[] = {
      {vel_exe_launch_workspace_tool, "velmoranth-workspace-tool"},
      {vel_exe_launch_fonts_manager, "velmoranth-fonts-manager"},
      {vel_exe_launch_layouts_manager, "velmoranth-layouts-manager"},
      {vel_exe_create_new_object_file, "velmoranth-editor"},
  };
  for (const Case& c : cases) {
    vel_error_clear();
    EXPECT_FALSE(c.start()) << c.program;
    EXPECT_EQ(std::string(vel_error_get()), std::string("The program ") + c.program +
                                                " was not found in the folder " + programs_.path() +
                                                ".");
  }
}

// --- opening a file with its default application -------------------------

// GIO reads the user's folders once per process, so the launch runs in a
// fresh copy of this test program with folders of its own.
constexpr const char* kChildMarker = "VEL_TEST_OPEN_WITH_DEFAULT_APP";

// Runs only in the child started by the test below, which passes the document path in the marker
// variable.
TEST(PlatformOpenWithDefaultAppChild, Open) {
  const char* path = g_getenv(kChildMarker);
  if (path == nullptr) GTEST_SKIP() << "runs only inside the parent test";
  EXPECT_TRUE(vel_platform_open_file_with_default_app(path)) << vel_error_get();
}

TEST_F(PlatformTest, OpenFileWithDefaultAppHandsOverAFileUri) {
  TempFolder dir;
  // These become the child's XDG data, config and system folders.
  for (const char* sub : {"data/applications", "config", "system"}) {
    ASSERT_EQ(g_mkdir_with_parents(dir.file(sub).c_str(), 0700), 0);
  }
  // The desktop entry runs the recorder with the document as %u, a URI or path, for plain text.
  std::string desktop =
      "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder_path() +
      " %u\nMimeType=text/plain;\n";
  ASSERT_TRUE(g_file_set_contents(dir.file("data/applications/vel-recorder.desktop").c_str(),
                                  desktop.c_str(), -1, nullptr));
  const char* defaults = "[Default Applications]\ntext/plain=vel-recorder.desktop\n";
  ASSERT_TRUE(g_file_set_contents(dir.file("config/mimeapps.list").c_str(), defaults, -1, nullptr));
  // The name holds a space, '#' and '%', which a URI must escape, so the recording shows that the
  // path survived the conversion.
  std::string document = dir.file("a report #1 50%.txt");
  ASSERT_TRUE(g_file_set_contents(document.c_str(), "plain text\n", -1, nullptr));

  std::string marker = std::string(kChildMarker) + "=" + document;
  std::string out = "VEL_ARGV_RECORDER_OUT=" + dir.file("record");
  std::string home = "HOME=" + dir.path();
  std::string data_home = "XDG_DATA_HOME=" + dir.file("data");
  std::string config_home = "XDG_CONFIG_HOME=" + dir.file("config");
  std::string data_dirs = "XDG_DATA_DIRS=" + dir.file("system");
  std::string config_dirs = "XDG_CONFIG_DIRS=" + dir.file("system");
  // PATH is passed on, with /usr/bin when it is unset, so the child can still find programs.
  std::string path_env = std::string("PATH=") + (g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin");
  vel_test::TestProgramRun child = vel_test::rerun_test_program(
      "PlatformOpenWithDefaultAppChild.Open", {marker, out, home, data_home, config_home, data_dirs,
                                               config_dirs, path_env, "LC_ALL=C.UTF-8"});
  // The child's own test must pass; its output explains a failure.
  ASSERT_TRUE(child.passed) << child.output;

  // GIO may hand a local file:// URI on as its path; either names the document.
  std::optional<std::vector<std::string>> recorded = wait_for_recording(dir.file("record"));
  ASSERT_TRUE(recorded.has_value());
  // The recording holds the recorder's own path and exactly one argument.
  ASSERT_EQ(recorded->size(), 2u);
  std::string received = (*recorded)[1];
  if (g_str_has_prefix(received.c_str(), "file://")) {
    VelGPtr<char> local(g_filename_from_uri(received.c_str(), nullptr, nullptr));
    received = local ? local.get() : "";
  }
  EXPECT_EQ(received, document);
}

}  // namespace
