// Loaded with LD_PRELOAD into a test tool: counts the calls that change the
// entries of chosen folders (create, rename, link, unlink, sync, taking or
// giving up a record lock) and, at a chosen count, stops or kills the process
// right after such a call, so that a test can run a peer exactly between two
// of its steps. It can also count the looks at those entries, so that a peer
// runs between a check and the act that depends on it, and failed calls; and
// it can stop a process where it is about to wait for a peer, so that a test
// learns that without any clock. It can also refuse the no-replace rename as
// a share without it does, and fail one look with EIO as a share may. Set by
// the environment:
//
//   VEL_FS_STEP_FOLDERS   the watched folders, absolute, separated by ':'
//   VEL_FS_STEP_LOG       a file that gets one line per call on a watched
//                         entry: "N<TAB>CALL<TAB>PATH<TAB>RESULT", N the
//                         step's number or "-" for a call that is no step,
//                         RESULT "ok" or the error's name ("ENOENT"); and
//                         "-<TAB>wait<TAB><TAB>ok" where it stops to wait
//   VEL_FS_STEP_STOP      N: SIGSTOP after the Nth step; 0 stops before the
//                         first one
//   VEL_FS_STEP_KILL      N: SIGKILL after the Nth step
//   VEL_FS_STEP_LOOKS     1: looks are steps too: the stat families, access,
//                         opens that create nothing, listings, lock queries
//   VEL_FS_STEP_FAILED    1: calls that change nothing because they failed
//                         are steps too
//   VEL_FS_STEP_STOP_AT_WAIT  1: SIGSTOP where the main thread is about to
//                         wait (a sleep, a poll with a timeout, a record lock
//                         that would block), after the log's "wait" line
//   VEL_FS_STEP_REFUSE_NOREPLACE  a folder: renameat2 with RENAME_NOREPLACE
//                         into it fails with EINVAL
//   VEL_FS_STEP_EIO       N: with looks as steps, the Nth step, where it is a
//                         look at a name (the stat family, access), fails
//                         with EIO without being made
//
// Only the C library's public entry points are caught, so each call counts
// once. The shim itself calls the kernel directly, never through them.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE

struct Config {
  std::vector<std::string> folders;
  std::string log;
  long stop_at = -1;
  long kill_at = -1;
  bool looks = false;
  bool failed = false;
  bool stop_at_wait = false;
  std::string refuse_noreplace;
  long eio_at = -1;
};

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool flag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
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
    made->looks = flag("VEL_FS_STEP_LOOKS");
    made->failed = flag("VEL_FS_STEP_FAILED");
    made->stop_at_wait = flag("VEL_FS_STEP_STOP_AT_WAIT");
    if (const char* refuse = std::getenv("VEL_FS_STEP_REFUSE_NOREPLACE"))
      made->refuse_noreplace = without_trailing_slashes(refuse);
    if (const char* eio = std::getenv("VEL_FS_STEP_EIO")) made->eio_at = std::atol(eio);
    return made;
  }();
  return *c;
}

long g_count = 0;
bool g_stopped_before_first = false;
// Descriptors of watched entries that hold a record lock: closing one gives
// the lock up, a step.
std::set<int>* g_locked_fds = nullptr;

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
  return path[0] == '\0' ? base : base + "/" + path;
}

std::string folded(const std::string& path) {
  std::string text;
  for (char c : path) {
    if (c == '/' && !text.empty() && text.back() == '/') continue;
    text += c;
  }
  return without_trailing_slashes(text);
}

// The folder of an entry and its name, with doubled slashes folded.
void split(const std::string& path, std::string& folder, std::string& name) {
  const std::string all = folded(path);
  const size_t slash = all.rfind('/');
  folder = slash == 0 ? "/" : all.substr(0, slash);
  name = all.substr(slash + 1);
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

// A watched entry, or a watched folder itself (its listing).
std::string watched_name_or_folder(const std::string& path) {
  if (path.empty()) return {};
  const std::string all = folded(path);
  return is_watched_folder(all) ? all : watched_name(all);
}

void log_line(const std::string& number, const char* call, const std::string& name,
              const char* result) {
  if (config().log.empty()) return;
  const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, config().log.c_str(),
                                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (fd < 0) return;
  const std::string line = number + "\t" + call + "\t" + name + "\t" + result + "\n";
  syscall(SYS_write, fd, line.data(), line.size());
  syscall(SYS_close, fd);
}

enum class Kind { change, look };

bool may_count(Kind kind) {
  return kind == Kind::change || config().looks;
}

// Before a call that may count: a stop at 0 comes before the first.
void before(Kind kind, const std::string& name) {
  if (name.empty() || !may_count(kind) || g_stopped_before_first || config().stop_at != 0) return;
  g_stopped_before_first = true;
  raise(SIGSTOP);
}

// After a call on a watched entry, which succeeded when `ok`; errno is the
// call's.
void after(Kind kind, const char* call, const std::string& name, bool ok) {
  if (name.empty()) return;
  const int saved = errno;
  const char* result = ok ? "ok" : strerrorname_np(saved);
  if (result == nullptr) result = "E?";
  const bool counts = may_count(kind) && (ok || kind == Kind::look || config().failed);
  if (!counts) {
    log_line("-", call, name, result);
    errno = saved;
    return;
  }
  ++g_count;
  log_line(std::to_string(g_count), call, name, result);
  if (g_count == config().kill_at) raise(SIGKILL);
  if (g_count == config().stop_at) raise(SIGSTOP);
  errno = saved;
}

// Whether the look about to be made on the name is the step that fails.
bool fails_with_eio(Kind kind, const std::string& name) {
  return kind == Kind::look && !name.empty() && config().looks && g_count + 1 == config().eio_at;
}

// Where the main thread is about to wait for a peer.
void about_to_wait() {
  if (!config().stop_at_wait || syscall(SYS_gettid) != getpid()) return;
  const int saved = errno;
  log_line("-", "wait", "", "ok");
  // SIGSTOP, not SIGTSTP: the kernel drops SIGTSTP in a process group whose
  // parent has gone, which a test's harness may well make.
  raise(SIGSTOP);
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
  const bool change = creates(flags);
  const std::string full = absolute(dirfd, path);
  const std::string name = change ? watched_name(full) : watched_name_or_folder(full);
  const Kind kind = change ? Kind::change : Kind::look;
  before(kind, name);
  const int fd = static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
  after(kind, change ? "open" : "open-read", name, fd >= 0);
  return fd;
}

// A descriptor's entry, or the watched folder itself when it is one.
std::string fd_name(int fd) {
  return watched_name_or_folder(fd_path(fd));
}

bool is_lock_set(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

bool is_lock_query(int cmd) {
  return cmd == F_GETLK || cmd == F_OFD_GETLK;
}

// fcntl and fcntl64: record lock calls on watched entries are steps, and a
// blocking one that would wait is a place to wait.
int lock_call(int (*next)(int, int, ...), int fd, int cmd, void* arg) {
  const std::string name = fd_name(fd);
  if (name.empty()) return next(fd, cmd, arg);
  auto* lock = static_cast<struct flock*>(arg);
  const Kind kind = is_lock_set(cmd) ? Kind::change : Kind::look;
  before(kind, name);
  int rc = -1;
  if ((cmd == F_SETLKW || cmd == F_OFD_SETLKW) && lock->l_type != F_UNLCK) {
    rc = next(fd, cmd == F_SETLKW ? F_SETLK : F_OFD_SETLK, arg);
    if (rc != 0 && (errno == EAGAIN || errno == EACCES)) {
      about_to_wait();
      rc = next(fd, cmd, arg);
    }
  } else {
    rc = next(fd, cmd, arg);
  }
  if (rc == 0 && is_lock_set(cmd)) {
    if (g_locked_fds == nullptr) g_locked_fds = new std::set<int>;
    if (lock->l_type == F_UNLCK) {
      g_locked_fds->erase(fd);
    } else {
      g_locked_fds->insert(fd);
    }
  }
  const char* call = is_lock_query(cmd)                          ? "getlk"
                     : lock->l_type == F_UNLCK                   ? "unlock"
                     : cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW ? "ofd-lock"
                                                                 : "lock";
  after(kind, call, name, rc == 0);
  return rc;
}

int fcntl_with(int (*next)(int, int, ...), int fd, int cmd, va_list args) {
  if (is_lock_set(cmd) || is_lock_query(cmd)) return lock_call(next, fd, cmd, va_arg(args, void*));
  return next(fd, cmd, va_arg(args, void*));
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

#define VEL_STEP_FOPEN(fn)                                                   \
  FILE* fn(const char* path, const char* mode) {                             \
    static const auto next = real<FILE* (*)(const char*, const char*)>(#fn); \
    const bool change = fopen_writes(mode);                                  \
    const std::string name = watched_name(absolute(AT_FDCWD, path));         \
    const Kind kind = change ? Kind::change : Kind::look;                    \
    before(kind, name);                                                      \
    FILE* file = next(path, mode);                                           \
    after(kind, change ? "open" : "open-read", name, file != nullptr);       \
    return file;                                                             \
  }

VEL_STEP_FOPEN(fopen)
VEL_STEP_FOPEN(fopen64)

#undef VEL_STEP_FOPEN

DIR* opendir(const char* path) {
  static const auto next = real<DIR* (*)(const char*)>("opendir");
  const std::string name = watched_name_or_folder(absolute(AT_FDCWD, path));
  before(Kind::look, name);
  DIR* folder = next(path);
  after(Kind::look, "opendir", name, folder != nullptr);
  return folder;
}

#define VEL_STEP_PATH_CALL(kind, fn, params, args, dirfd, path)   \
  int fn params {                                                 \
    static const auto next = real<int(*) params>(#fn);            \
    const std::string name = watched_name(absolute(dirfd, path)); \
    before(kind, name);                                           \
    const bool eio = fails_with_eio(kind, name);                  \
    if (eio) errno = EIO;                                         \
    const int rc = eio ? -1 : next args;                          \
    after(kind, #fn, name, rc == 0);                              \
    return rc;                                                    \
  }

VEL_STEP_PATH_CALL(Kind::change, unlink, (const char* p), (p), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::change, remove, (const char* p), (p), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::change, unlinkat, (int fd, const char* p, int f), (fd, p, f), fd, p)
VEL_STEP_PATH_CALL(Kind::change, mkdir, (const char* p, unsigned m), (p, m), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::change, mkdirat, (int fd, const char* p, unsigned m), (fd, p, m), fd, p)
VEL_STEP_PATH_CALL(Kind::change, rmdir, (const char* p), (p), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::look, stat, (const char* p, struct stat* st), (p, st), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::look, lstat, (const char* p, struct stat* st), (p, st), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::look, stat64, (const char* p, struct stat64* st), (p, st), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::look, lstat64, (const char* p, struct stat64* st), (p, st), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::look, fstatat, (int fd, const char* p, struct stat* st, int f),
                   (fd, p, st, f), fd, p)
VEL_STEP_PATH_CALL(Kind::look, fstatat64, (int fd, const char* p, struct stat64* st, int f),
                   (fd, p, st, f), fd, p)
VEL_STEP_PATH_CALL(Kind::look, statx, (int fd, const char* p, int f, unsigned m, struct statx* st),
                   (fd, p, f, m, st), fd, p)
VEL_STEP_PATH_CALL(Kind::look, access, (const char* p, int m), (p, m), AT_FDCWD, p)
VEL_STEP_PATH_CALL(Kind::look, faccessat, (int fd, const char* p, int m, int f), (fd, p, m, f), fd,
                   p)

#undef VEL_STEP_PATH_CALL

#define VEL_STEP_TWO_PATH_CALL(fn, params, args, fa, a, fb, b)         \
  int fn params {                                                      \
    static const auto next = real<int(*) params>(#fn);                 \
    const std::string name = either(absolute(fa, a), absolute(fb, b)); \
    before(Kind::change, name);                                        \
    const int rc = next args;                                          \
    after(Kind::change, #fn, name, rc == 0);                           \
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
  before(Kind::change, name);
  const int rc = next(fa, a, fb, b, flags);
  after(Kind::change, "renameat2", name, rc == 0);
  return rc;
}

int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  const std::string name = fd_name(fd);
  before(Kind::change, name);
  const int rc = next(fd);
  after(Kind::change, "fsync", name, rc == 0);
  return rc;
}
int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  const std::string name = fd_name(fd);
  before(Kind::change, name);
  const int rc = next(fd);
  after(Kind::change, "fdatasync", name, rc == 0);
  return rc;
}

// Closing a descriptor that holds a record lock gives the lock up.
int close(int fd) {
  static const auto next = real<int (*)(int)>("close");
  if (g_locked_fds == nullptr || !g_locked_fds->contains(fd)) return next(fd);
  const std::string name = fd_name(fd);
  g_locked_fds->erase(fd);
  before(Kind::change, name);
  const int rc = next(fd);
  after(Kind::change, "close", name, rc == 0);
  return rc;
}

int fcntl(int fd, int cmd, ...) {
  static const auto next = real<int (*)(int, int, ...)>("fcntl");
  va_list args;
  va_start(args, cmd);
  const int rc = fcntl_with(next, fd, cmd, args);
  va_end(args);
  return rc;
}
int fcntl64(int fd, int cmd, ...) {
  static const auto next = real<int (*)(int, int, ...)>("fcntl64");
  va_list args;
  va_start(args, cmd);
  const int rc = fcntl_with(next, fd, cmd, args);
  va_end(args);
  return rc;
}

// The places a process waits for a peer.
int nanosleep(const struct timespec* request, struct timespec* remaining) {
  about_to_wait();
  return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                    struct timespec* remaining) {
  static const auto next =
      real<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
  about_to_wait();
  return next(clock, flags, request, remaining);
}
int usleep(useconds_t microseconds) {
  static const auto next = real<int (*)(useconds_t)>("usleep");
  about_to_wait();
  return next(microseconds);
}
int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static const auto next = real<int (*)(struct pollfd*, nfds_t, int)>("poll");
  if (timeout != 0) about_to_wait();
  return next(fds, count, timeout);
}

}  // extern "C"
