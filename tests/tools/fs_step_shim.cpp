// Loaded with LD_PRELOAD into a test tool: counts the calls that change the
// entries of chosen folders (create, rename, link, unlink, sync) and, at a
// chosen count, stops or kills the process right after such a call, so that
// a test can run a peer exactly between two of its steps. It can also refuse
// the no-replace rename as a share without it does. Set by the environment:
//
//   VEL_FS_STEP_FOLDERS   the watched folders, absolute, separated by ':'
//   VEL_FS_STEP_LOG       a file that gets one line per counted call:
//                         "CALL<TAB>PATH" (the entry's path)
//   VEL_FS_STEP_STOP      N: SIGSTOP after the Nth counted call; 0 stops
//                         before the first one
//   VEL_FS_STEP_KILL      N: SIGKILL after the Nth counted call
//   VEL_FS_STEP_REFUSE_NOREPLACE  a folder: renameat2 with RENAME_NOREPLACE
//                         into it fails with EINVAL
//
// Only the C library's public entry points are caught, so each call counts
// once. The shim itself calls the kernel directly, never through them.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE

struct Config {
  std::vector<std::string> folders;
  std::string log;
  long stop_at = -1;
  long kill_at = -1;
  std::string refuse_noreplace;
};

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

const Config& config() {
  static const Config* c = [] {
    auto* made = new Config;
    if (const char* folders = std::getenv("VEL_FS_STEP_FOLDERS")) {
      std::string all = folders;
      size_t start = 0;
      while (start <= all.size()) {
        const size_t end = all.find(':', start);
        const std::string one = all.substr(start, end == std::string::npos ? end : end - start);
        if (!one.empty()) made->folders.push_back(without_trailing_slashes(one));
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    if (const char* log = std::getenv("VEL_FS_STEP_LOG")) made->log = log;
    if (const char* stop = std::getenv("VEL_FS_STEP_STOP")) made->stop_at = std::atol(stop);
    if (const char* kill = std::getenv("VEL_FS_STEP_KILL")) made->kill_at = std::atol(kill);
    if (const char* refuse = std::getenv("VEL_FS_STEP_REFUSE_NOREPLACE"))
      made->refuse_noreplace = without_trailing_slashes(refuse);
    return made;
  }();
  return *c;
}

long g_count = 0;
bool g_stopped_before_first = false;

std::string link_target(const std::string& link) {
  char buffer[4096];
  const long n = syscall(SYS_readlinkat, AT_FDCWD, link.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string fd_path(int fd) {
  return link_target("/proc/self/fd/" + std::to_string(fd));
}

// The absolute path of a name given relative to a folder descriptor.
std::string absolute(int dirfd, const char* path) {
  if (path == nullptr) return {};
  if (path[0] == '/') return path;
  std::string base;
  if (dirfd == AT_FDCWD) {
    char cwd[4096];
    if (syscall(SYS_getcwd, cwd, sizeof cwd) > 0) base = cwd;
  } else {
    base = fd_path(dirfd);
  }
  return base + "/" + path;
}

// The folder of an entry and its name, with doubled slashes folded.
void split(const std::string& path, std::string& folder, std::string& name) {
  std::string folded;
  for (char c : path) {
    if (c == '/' && !folded.empty() && folded.back() == '/') continue;
    folded += c;
  }
  folded = without_trailing_slashes(folded);
  const size_t slash = folded.rfind('/');
  folder = slash == 0 ? "/" : folded.substr(0, slash);
  name = folded.substr(slash + 1);
}

bool is_watched_folder(const std::string& folder) {
  for (const std::string& f : config().folders)
    if (f == folder) return true;
  return false;
}

// The entry's path when it lies in a watched folder, else empty.
std::string watched_name(const std::string& path) {
  if (path.empty()) return {};
  std::string folder;
  std::string name;
  split(path, folder, name);
  return is_watched_folder(folder) ? folder + "/" + name : std::string();
}

void log_line(const char* call, const std::string& name) {
  if (config().log.empty()) return;
  const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, config().log.c_str(),
                                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (fd < 0) return;
  const std::string line = std::string(call) + "\t" + name + "\n";
  syscall(SYS_write, fd, line.data(), line.size());
  syscall(SYS_close, fd);
}

// Before a call that may count: a stop at 0 comes before the first.
void before(const std::string& name) {
  if (name.empty() || g_stopped_before_first || config().stop_at != 0) return;
  g_stopped_before_first = true;
  raise(SIGSTOP);
}

// After a call that touched a watched entry.
void after(const char* call, const std::string& name) {
  if (name.empty()) return;
  const int saved = errno;
  ++g_count;
  log_line(call, name);
  if (g_count == config().kill_at) raise(SIGKILL);
  if (g_count == config().stop_at) raise(SIGSTOP);
  errno = saved;
}

// The entry two paths touch, the first that lies in a watched folder.
std::string either(const std::string& a, const std::string& b) {
  std::string name = watched_name(a);
  return name.empty() ? watched_name(b) : name;
}

bool creates(int flags) {
  return (flags & (O_CREAT | O_TRUNC)) != 0;
}

bool fopen_writes(const char* mode) {
  return mode != nullptr && (std::strchr(mode, 'w') || std::strchr(mode, 'a'));
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int open_at(int dirfd, const char* path, int flags, unsigned mode) {
  const std::string name = creates(flags) ? watched_name(absolute(dirfd, path)) : std::string();
  before(name);
  const int fd = static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
  if (fd >= 0) after("open", name);
  return fd;
}

// A descriptor's entry, or the watched folder itself when it is one.
std::string fd_name(int fd) {
  const std::string path = fd_path(fd);
  if (is_watched_folder(without_trailing_slashes(path))) return without_trailing_slashes(path);
  return watched_name(path);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  return open_at(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  return open_at(AT_FDCWD, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  return open_at(dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  return open_at(dirfd, path, flags, mode);
}
int creat(const char* path, unsigned mode) {
  return open_at(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

FILE* fopen(const char* path, const char* mode) {
  static const auto next = real<FILE* (*)(const char*, const char*)>("fopen");
  const std::string name = fopen_writes(mode) ? watched_name(absolute(AT_FDCWD, path)) : "";
  before(name);
  FILE* file = next(path, mode);
  if (file != nullptr) after("open", name);
  return file;
}
FILE* fopen64(const char* path, const char* mode) {
  static const auto next = real<FILE* (*)(const char*, const char*)>("fopen64");
  const std::string name = fopen_writes(mode) ? watched_name(absolute(AT_FDCWD, path)) : "";
  before(name);
  FILE* file = next(path, mode);
  if (file != nullptr) after("open", name);
  return file;
}

#define VEL_STEP_PATH_CALL(fn, params, args, dirfd, path)         \
  int fn params {                                                 \
    static const auto next = real<int(*) params>(#fn);            \
    const std::string name = watched_name(absolute(dirfd, path)); \
    before(name);                                                 \
    const int rc = next args;                                     \
    if (rc == 0) after(#fn, name);                                \
    return rc;                                                    \
  }

VEL_STEP_PATH_CALL(unlink, (const char* p), (p), AT_FDCWD, p)
VEL_STEP_PATH_CALL(remove, (const char* p), (p), AT_FDCWD, p)
VEL_STEP_PATH_CALL(unlinkat, (int fd, const char* p, int f), (fd, p, f), fd, p)
VEL_STEP_PATH_CALL(mkdir, (const char* p, unsigned m), (p, m), AT_FDCWD, p)
VEL_STEP_PATH_CALL(mkdirat, (int fd, const char* p, unsigned m), (fd, p, m), fd, p)
VEL_STEP_PATH_CALL(rmdir, (const char* p), (p), AT_FDCWD, p)

#undef VEL_STEP_PATH_CALL

#define VEL_STEP_TWO_PATH_CALL(fn, params, args, fa, a, fb, b)         \
  int fn params {                                                      \
    static const auto next = real<int(*) params>(#fn);                 \
    const std::string name = either(absolute(fa, a), absolute(fb, b)); \
    before(name);                                                      \
    const int rc = next args;                                          \
    if (rc == 0) after(#fn, name);                                     \
    return rc;                                                         \
  }

VEL_STEP_TWO_PATH_CALL(rename, (const char* a, const char* b), (a, b), AT_FDCWD, a, AT_FDCWD, b)
VEL_STEP_TWO_PATH_CALL(renameat, (int fa, const char* a, int fb, const char* b), (fa, a, fb, b), fa,
                       a, fb, b)
VEL_STEP_TWO_PATH_CALL(link, (const char* a, const char* b), (a, b), AT_FDCWD, a, AT_FDCWD, b)
VEL_STEP_TWO_PATH_CALL(linkat, (int fa, const char* a, int fb, const char* b, int f),
                       (fa, a, fb, b, f), fa, a, fb, b)
VEL_STEP_TWO_PATH_CALL(symlink, (const char* a, const char* b), (a, b), AT_FDCWD, b, AT_FDCWD, b)

#undef VEL_STEP_TWO_PATH_CALL

int renameat2(int fa, const char* a, int fb, const char* b, unsigned flags) {
  static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const std::string target = absolute(fb, b);
  if ((flags & kRenameNoReplace) != 0 && !config().refuse_noreplace.empty()) {
    std::string folder;
    std::string name;
    split(target, folder, name);
    if (folder == config().refuse_noreplace) {
      errno = EINVAL;
      return -1;
    }
  }
  const std::string name = either(absolute(fa, a), target);
  before(name);
  const int rc = next(fa, a, fb, b, flags);
  if (rc == 0) after("renameat2", name);
  return rc;
}

int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  const std::string name = fd_name(fd);
  before(name);
  const int rc = next(fd);
  if (rc == 0) after("fsync", name);
  return rc;
}
int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  const std::string name = fd_name(fd);
  before(name);
  const int rc = next(fd);
  if (rc == 0) after("fdatasync", name);
  return rc;
}

}  // extern "C"
