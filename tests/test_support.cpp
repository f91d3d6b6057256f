/*
 * Gives tests throwaway folders, file and zip helpers, environment overrides, a way to pump the
 * GLib main loop until a condition holds, a workspace set up inside a temporary folder, and
 * helpers that fork, exec or spawn processes and read their results. Most helpers report trouble
 * through gtest failures and return an empty or default value instead of stopping.
 */
#include "tests/test_support.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/zip_access.h"

namespace vel_test {

// Remembers the variable's earlier value, if any, so the destructor can restore it, or unset it
// when it was not set before; a null value unsets the variable for the scope.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = g_getenv(name)) old_ = old;
  if (value != nullptr) {
    g_setenv(name, value, TRUE);
  } else {
    g_unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    g_setenv(name_.c_str(), old_->c_str(), TRUE);
  } else {
    g_unsetenv(name_.c_str());
  }
}

// lstat keeps symlinks from being followed: a link is unlinked, not its target. Each folder gets
// 0700 first so one whose permissions were removed can still be listed and emptied. Errors are
// ignored.
void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) remove_tree(path + "/" + name);
      g_dir_close(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is closed before checking, so a failure while flushing the last bytes also makes this
// return false.
bool write_all(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

// Sorted so results do not depend on the order the file system lists entries; a folder that cannot
// be opened gives an empty list.
std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
  if (dir == nullptr) return names;
  while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
  g_dir_close(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Failing to make the folder aborts the whole process.
TempFolder::TempFolder() {
  GError* error = nullptr;
  char* made = g_dir_make_tmp("vel-test-XXXXXX", &error);
  if (made == nullptr) {
    std::fprintf(stderr, "cannot make a temporary folder: %s\n", error->message);
    std::abort();
  }
  path_ = made;
  g_free(made);
}

TempFolderTest::TempFolderTest() {
  vel_error_clear();
}

std::string TempFolderTest::write(const std::string& name, std::string_view bytes) const {
  std::string p = path(name);
  EXPECT_TRUE(write_all(p, bytes)) << p;
  return p;
}

// The 5 ms timer wakes the blocking iteration even when no other source fires, so the deadline is
// checked about every 5 ms. The condition is tested before the first iteration. With timeout_ms
// 2000, end is now plus 2,000,000 microseconds.
bool run_main_loop_until(const std::function<bool()>& condition, int timeout_ms) {
  const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  const guint wake = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = condition();
  while (!held && g_get_monotonic_time() <= end) {
    g_main_context_iteration(nullptr, TRUE);
    held = condition();
  }
  g_source_remove(wake);
  return held;
}

// The ASSERTs return from open() at the first failure. Without an archive, setup stops after
// opening; otherwise all settings are loaded, the archive path is set, and only the archive group
// is saved.
void TestWorkspace::open() {
  vel_error_clear();
  user_folders_.emplace(VelWorkspaceUserFolders{folder_.file("home"), folder_.file("config")});
  ASSERT_TRUE(vel_workspace_create(path_)) << vel_error_get();
  workspace_ = vel_workspace_open();
  ASSERT_TRUE(workspace_) << vel_error_get();
  if (archive_ == Archive::none) return;
  ASSERT_EQ(g_mkdir(archive_path_.c_str(), 0700), 0);
  ASSERT_TRUE(vel_settings_load(*workspace_->settings, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
  vel_settings_set_archive_path(*workspace_->settings, archive_path_);
  ASSERT_TRUE(vel_settings_save(*workspace_->settings, VEL_SETTINGS_GROUP_ARCHIVE))
      << vel_error_get();
}

// release() gives the pointer up before closing, and a second call finds workspace_ empty and does
// nothing.
void TestWorkspace::close() {
  if (workspace_) vel_workspace_close(workspace_.release());
}

// Reports the first differing offset and both sizes instead of the bytes: "abc" against "abd"
// gives offset 2, and "ab" against "abc" gives offset 2 with sizes 2 and 3.
void expect_same_bytes(const std::string& actual, const std::string& expected) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  if (i == actual.size() && i == expected.size()) return;
  ADD_FAILURE() << "bytes differ at offset " << i << " (actual size " << actual.size()
                << ", expected size " << expected.size() << ")";
}

std::string make_zip(const ZipEntries& entries) {
  zip_source_t* source = vel_zip_create_buffer_source(nullptr, 0);
  EXPECT_NE(source, nullptr);
  // The extra reference keeps the buffer source alive after closing the archive, so its bytes can
  // still be copied out.
  zip_source_keep(source);
  zip_t* archive = vel_zip_open_archive_from_source(source, ZIP_CREATE | ZIP_TRUNCATE);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    EXPECT_TRUE(
        vel_zip_add_file_to_archive_from_buffer(archive, name, false, bytes.data(), bytes.size()))
        << vel_error_get();
  }
  EXPECT_TRUE(vel_zip_close_archive(archive)) << vel_error_get();
  VelGPtr<uint8_t> data;
  size_t length = 0;
  EXPECT_TRUE(vel_stream_copy_from_zip_source_to_memory(source, true, &data, &length));
  vel_zip_free_source(source);
  return std::string(reinterpret_cast<const char*>(data.get()), length);
}

// Returns entries in archive index order; a file that cannot be opened gives an empty list.
ZipEntries read_zip(const std::string& path) {
  ZipEntries entries;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, bytes.data(), bytes.size());
    zip_fclose(file);
    entries.emplace_back(st.name, std::move(bytes));
  }
  zip_close(archive);
  return entries;
}

// Generated once, on first use, and shared by every later call; a failed generation aborts.
const LayoutKeyPair& test_keys() {
  static const LayoutKeyPair keys = [] {
    std::optional<LayoutKeyPair> made = generate_layout_key_pair();
    if (!made) std::abort();
    return *made;
  }();
  return keys;
}

// Flushing all stdio streams before fork keeps buffered output from being written by both
// processes. The child leaves through _exit with the body's result, skipping exit handlers and
// static destructors. A failed fork returns -1.
pid_t start_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int wait_for_child(pid_t child) {
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A child killed by a signal gives 128 plus its number, so SIGKILL gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_in_child(const std::function<int()>& body) {
  return wait_for_child(start_child(body));
}

bool limit_file_size(rlim_t bytes) {
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
  // process; the soft and hard limits are both set.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool drop_file_permission_override() {
  // Version 3 uses two 32-bit words per set, so cap / 32 picks the word and cap % 32 the bit;
  // CAP_FOWNER, 3, is bit 3 of word 0. Only the effective set is changed.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// argv_ and envp_ point into the strings of args_ and env_ and end with the null entry that execve
// needs.
ChildProgram::ChildProgram(std::vector<std::string> args, std::vector<std::string> env)
    : args_(std::move(args)), env_(std::move(env)) {
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (std::string& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

void ChildProgram::exec() const {
  // execve returns only on failure; the process then exits with 127.
  execve(argv_[0], argv_.data(), envp_.data());
  _exit(127);
}

// Runs this same test binary again, found through /proc/self/exe, with a gtest filter and only the
// given environment. Standard output is captured; passed is true only if the process started and
// exited with status zero.
TestProgramRun rerun_test_program(const std::string& filter, const std::vector<std::string>& env) {
  TestProgramRun run;
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return run;
  const std::string filter_option = "--gtest_filter=" + filter;
  std::vector<char*> argv = {exe, const_cast<char*>(filter_option.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char* out = nullptr;
  int status = 0;
  const bool started = g_spawn_sync(nullptr, argv.data(), envp.data(), G_SPAWN_DEFAULT, nullptr,
                                    nullptr, &out, nullptr, &status, nullptr);
  g_free(exe);
  if (out != nullptr) run.output = out;
  g_free(out);
  run.passed = started && g_spawn_check_wait_status(status, nullptr);
  return run;
}

// The tool path becomes argv[0], the environment is inherited and stderr is discarded. A failed
// spawn adds a test failure and returns the default run; a run ended by a signal gets status -1.
ToolRun run_tool(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), path);
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ToolRun run;
  gchar* out = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                    &out, nullptr, &wait_status, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return run;
  }
  run.out = out;
  g_free(out);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

// field is matched as a line prefix, so callers pass it with its colon; strtol skips the spaces
// and stops at the unit. For "VmRSS:" and a line "VmRSS:   1234 kB" this returns 1234. The last
// matching line wins, and -1 means no match or an unreadable file.
long status_kib(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  while (fgets(line, sizeof line, f) != nullptr) {
    if (strncmp(line, field, strlen(field)) == 0) value = strtol(line + strlen(field), nullptr, 10);
  }
  fclose(f);
  return value;
}

}  // namespace vel_test
