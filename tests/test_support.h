// Helpers that the tests share: folders of their own, files, environment
// variables, file bytes spelled out field by field, and children to run a
// body or the test program itself in another process.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workspace.h"
#include "tools/layout_keys.h"

namespace vel_test {

// Built with AddressSanitizer: its shadow memory counts in every measured peak,
// and its leak check refuses to run under ptrace (strace).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// How long a test waits for a state (a window, an event, a file, a process)
// before it fails: a minute, far beyond what the slowest loaded machine needs,
// so that only a hang meets it and no verdict depends on the machine's speed.
inline constexpr int kWatchdogMs = 60000;

// Sets (or, with null, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Removes a file or a whole folder without following links, also where a test
// took away the folder's permissions.
void remove_tree(const std::string& path);

// The whole file; empty when it cannot be read.
std::string read_all(const std::string& path);
// False when the file could not be written in full.
bool write_all(const std::string& path, std::string_view bytes);

// Entry names of a folder, without "." and "..", sorted.
std::vector<std::string> list_folder(const std::string& path);

// A private folder, removed with everything in it at the end of the scope.
// A test that cannot have one ends the test program: it must never fall back
// to writing elsewhere.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder() { remove_tree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> entries() const { return list_folder(path_); }

 private:
  std::string path_;
};

// The fixture of tests that work in a folder of their own (dir_, path(name));
// each test starts with an empty error text.
class TempFolderTest : public ::testing::Test {
 protected:
  TempFolderTest();
  std::string path(const std::string& name) const { return folder_.file(name); }
  // Writes the bytes to a file of the folder; its path.
  std::string write(const std::string& name, std::string_view bytes) const;

  TempFolder folder_;
  const std::string dir_ = folder_.path();
};

// A workspace of the test's own, made as the first-run assistant makes one
// (with the shipped codesets, layouts and templates) in the folder's "ws",
// with the user's home and configuration folders pointed at its "home" and
// "config", and opened. With an archive, the folder's "archive" is made and
// named in the workspace's settings, which are loaded and saved (for runs
// that open the workspace themselves).
class TestWorkspace {
 public:
  enum class Archive { none, folder };
  explicit TestWorkspace(Archive archive = Archive::none) : archive_(archive) {}
  ~TestWorkspace() { close(); }
  TestWorkspace(const TestWorkspace&) = delete;
  TestWorkspace& operator=(const TestWorkspace&) = delete;

  // Makes and opens the workspace; call under ASSERT_NO_FATAL_FAILURE.
  void open();
  // Closes the workspace; the folders stay until the end of the scope.
  void close();

  const TempFolder& folder() const { return folder_; }
  // The workspace's folder and the archive's (named whether made or not).
  const std::string& path() const { return path_; }
  const std::string& archive_path() const { return archive_path_; }
  std::unique_ptr<VelWorkspace>& workspace() { return workspace_; }
  VelWorkspace* operator->() const { return workspace_.get(); }
  VelWorkspace& operator*() const { return *workspace_; }

 private:
  Archive archive_;
  TempFolder folder_;
  const std::string path_ = folder_.file("ws");
  const std::string archive_path_ = folder_.file("archive");
  std::optional<VelWorkspaceUserFoldersScope> user_folders_;
  std::unique_ptr<VelWorkspace> workspace_;
};

// Little-endian file bytes, spelled out field by field. A format's own builder
// derives from it (struct Bytes : ByteBuilder<Bytes>) and adds its records;
// the word tables (u32s, ...) keep one record on one line.
template <class Self>
class ByteBuilder {
 public:
  std::string s;

  Self& raw(std::string_view v) {
    s.append(v);
    return self();
  }
  Self& u8(uint8_t v) {
    s.push_back(static_cast<char>(v));
    return self();
  }
  Self& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return self();
  }
  Self& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Self& f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(bits >> (8 * i)));
    return self();
  }
  // A text with its terminating NUL.
  Self& z(std::string_view v) { return raw(v).u8(0); }
  // A text after its length as a 32-bit word.
  Self& l(std::string_view v) { return u32(static_cast<uint32_t>(v.size())).raw(v); }

  Self& u32s(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) u32(w);
    return self();
  }
  Self& i32s(std::initializer_list<int32_t> words) {
    for (int32_t w : words) i32(w);
    return self();
  }
  Self& f64s(std::initializer_list<double> values) {
    for (double v : values) f64(v);
    return self();
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

// Shows where two byte strings part, not two walls of escapes.
void expect_same_bytes(const std::string& actual, const std::string& expected);

// A ZIP archive of the entries (name, bytes), built in memory the way the
// layout editor saves one: an empty buffer source kept alive past the
// archive's close, then read back whole.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
std::string make_zip(const ZipEntries& entries);
// The entries of a ZIP file in archive order; none when it does not open.
ZipEntries read_zip(const std::string& path);

// The throwaway key pair that signs the layout packages of the tests, one
// per test program: making a 4096-bit key takes a while.
const LayoutKeyPair& test_keys();

// Runs body in a forked child: its exit status, or 128 + the signal that ended
// it. Buffered output is flushed first so that the child cannot repeat it.
int run_in_child(const std::function<int()>& body);
// The same in two steps, for children that must run side by side: the child's
// process ID, and its status as run_in_child gives it.
pid_t start_child(const std::function<int()>& body);
int wait_for_child(pid_t child);
// A program to run in a forked child, args[0] with exactly the environment
// `env` ("NAME=value"). Made before the fork, as the child of a process with
// threads may not allocate; exec() exits with 127 where it cannot start it.
class ChildProgram {
 public:
  ChildProgram(std::vector<std::string> args, std::vector<std::string> env);
  [[noreturn]] void exec() const;

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

// Runs the default main context until the condition holds or the time-out
// (in milliseconds) passes; the condition's final value. Between looks it
// blocks on the context, woken by its events or by a short timeout source
// (for conditions on what the loop does not see: a file, a child).
bool run_main_loop_until(const std::function<bool()>& condition, int timeout_ms = kWatchdogMs);

// Writes beyond the limit fail with EFBIG instead of killing the process;
// false when the limit could not be set.
bool limit_file_size(rlim_t bytes);

// Permission bits bind this process from now on, also where it runs as root
// (for a child that must meet another user's file); false where the
// capabilities could not be changed.
bool drop_file_permission_override();

// Runs this test program again, limited to the tests that `filter` names
// (--gtest_filter), with exactly the environment `env` ("NAME=value"), for
// what only a fresh process can show. Passed only when it started and ended
// with status 0; the output holds what it printed.
struct TestProgramRun {
  bool passed = false;
  std::string output;
};
TestProgramRun rerun_test_program(const std::string& filter, const std::vector<std::string>& env);

// A test tool of build/bin run to its end: its exit status (-1 when it did
// not exit) and what it printed on standard output; standard error is dropped.
// A field of /proc/self/status in KiB ("VmHWM:"), or -1.
long status_kib(const char* field);

struct ToolRun {
  int status = -1;
  std::string out;
};
ToolRun run_tool(const std::string& path, const std::vector<std::string>& args);

}  // namespace vel_test
