// Loaded with LD_PRELOAD into a benchmark: counts the calls that go to the
// file system and, while a latency is set, delays each one as a network
// share would (one round trip each). Folders are read with getdents64 into
// a 32 KiB buffer, as the C library does, so a listing costs one round trip
// per buffer rather than per name.
//
// VEL_FS_SHIM_ROOT (an absolute folder) limits the count to the share: a
// call counts when a path it names lies in that folder, or when the
// descriptor it acts on was opened there (descriptors are tracked from
// their open to their close, through dup and fcntl too). Without it every
// call that names a path counts, and so does every call on a descriptor
// opened through one of them.
//
// Only the C library's public entry points are caught; calls it makes
// internally are not, so each caught call counts once. Where a public entry
// point makes calls internally, they are counted as the C library makes
// them: opendir and fdopendir examine the folder, fdopen reads the
// descriptor's flags, and the stdio reads, writes, seeks and closes of a
// stream count the calls they reach the kernel with, told from the moves of
// the descriptor's offset (a buffered read that needs the kernel once per
// buffer, a read that meets the end once more). Not caught: memory
// mappings of a file, openat2 (no C library wrapper) and the C library's own
// internal opens (realpath, scandir, nftw).
//
// The headers that declare the folder and stat functions are not included,
// so that their definitions here can take opaque pointers.
#include <dlfcn.h>
#include <errno.h>
#include <sys/syscall.h>
#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" long syscall(long number, ...) noexcept;
extern "C" char* getenv(const char* name) noexcept;

namespace {

std::atomic<uint64_t> g_round_trips{0};
std::atomic<long> g_latency_us{0};

constexpr int kAtFdCwd = -100;
constexpr int kAtEmptyPath = 0x1000;
constexpr int kOpenDirectoryFlags = 00200000 | 02000000;  // O_DIRECTORY | O_CLOEXEC
constexpr int kSeekCur = 1;
constexpr int kFcntlGetFl = 3;
constexpr int kFcntlDupFd = 0;
constexpr int kFcntlDupFdCloexec = 1030;
constexpr long kStdioBuffer = 4096;

// VEL_FS_SHIM_LOG set: each counted call's name on standard error, for
// comparing the count with a trace.
bool g_log = false;

// The share's folder, without a trailing '/'; empty for no limit.
char g_root[4096];
size_t g_root_length = 0;

__attribute__((constructor)) void read_root() {
  g_log = getenv("VEL_FS_SHIM_LOG") != nullptr;
  const char* root = getenv("VEL_FS_SHIM_ROOT");
  if (root == nullptr || root[0] != '/') return;
  size_t n = std::strlen(root);
  while (n > 1 && root[n - 1] == '/') --n;
  if (n >= sizeof g_root) return;
  std::memcpy(g_root, root, n);
  g_root[n] = '\0';
  g_root_length = n;
}

// Descriptors open on the share, by number.
constexpr int kTrackedFds = 1 << 16;
std::atomic<bool> g_on_share[kTrackedFds];

bool fd_on_share(int fd) {
  return fd >= 0 && fd < kTrackedFds && g_on_share[fd].load(std::memory_order_relaxed);
}

void track(int fd, bool on_share) {
  if (fd >= 0 && fd < kTrackedFds) g_on_share[fd].store(on_share, std::memory_order_relaxed);
}

bool under_root(const char* absolute) {
  return std::strncmp(absolute, g_root, g_root_length) == 0 &&
         (absolute[g_root_length] == '/' || absolute[g_root_length] == '\0');
}

// True when the path, taken relative to the folder descriptor as the *at
// calls take it, lies on the share.
bool path_on_share(int dirfd, const char* path) {
  if (g_root_length == 0) return true;
  if (path == nullptr) return false;
  if (path[0] == '/') return under_root(path);
  if (dirfd != kAtFdCwd) return fd_on_share(dirfd);
  char cwd[4096];
  return syscall(SYS_getcwd, cwd, sizeof cwd) > 0 && under_root(cwd);
}

void round_trips(uint64_t n, const char* name) {
  if (n == 0) return;
  if (g_log) {
    for (uint64_t i = 0; i < n; ++i) {
      syscall(SYS_write, 2, name, std::strlen(name));
      syscall(SYS_write, 2, "\n", 1);
    }
  }
  g_round_trips.fetch_add(n, std::memory_order_relaxed);
  const long us = g_latency_us.load(std::memory_order_relaxed) * static_cast<long>(n);
  if (us <= 0) return;
  const int saved = errno;
  timespec wait{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  errno = saved;
}

void round_trip(const char* name) {
  round_trips(1, name);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A folder being read: its descriptor and the names of the last getdents64.
struct ShimDir {
  int fd = -1;
  long used = 0;
  long at = 0;
  long position = 0;  // d_off of the last entry handed out
  alignas(8) char buffer[32768];
};

// The kernel's linux_dirent64 has the layout of the C library's dirent64 on
// 64-bit systems, so entries are handed out where they lie.
struct KernelDirent {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// The C library examines a folder it opens (fstat); so does this.
ShimDir* open_dir_fd(int fd) {
  if (fd < 0) return nullptr;
  if (fd_on_share(fd)) round_trip("fstat");
  alignas(8) char st[256];
  if (syscall(SYS_fstat, fd, st) != 0) return nullptr;
  auto* dir = static_cast<ShimDir*>(std::malloc(sizeof(ShimDir)));
  if (dir == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  dir->fd = fd;
  dir->used = 0;
  dir->at = 0;
  dir->position = 0;
  return dir;
}

void* next_entry(void* handle) {
  auto* dir = static_cast<ShimDir*>(handle);
  if (dir->at >= dir->used) {
    if (fd_on_share(dir->fd)) round_trip("getdents64");
    const long n = syscall(SYS_getdents64, dir->fd, dir->buffer, sizeof dir->buffer);
    if (n <= 0) return nullptr;  // errno is the call's, or untouched at the end
    dir->used = n;
    dir->at = 0;
  }
  auto* entry = reinterpret_cast<KernelDirent*>(dir->buffer + dir->at);
  dir->at += entry->d_reclen;
  dir->position = entry->d_off;
  return entry;
}

// ---- streams ----

int stream_fd(FILE* stream) {
  static const auto fileno_of = real<int (*)(FILE*)>("fileno");
  return stream != nullptr ? fileno_of(stream) : -1;
}

long offset_of(int fd) {
  return syscall(SYS_lseek, fd, 0L, kSeekCur);
}

bool at_end(FILE* stream) {
  static const auto feof_of = real<int (*)(FILE*)>("feof");
  return feof_of(stream) != 0;
}

// The calls a stream operation made to move the offset from `before`: one
// per piece of the larger of the request and the stream's buffer, and one
// more where it met the end of the file.
uint64_t stream_calls(int fd, long before, long request, bool was_at_end, FILE* stream) {
  const long after = offset_of(fd);
  uint64_t calls = 0;
  if (before >= 0 && after > before) {
    const long piece = request > kStdioBuffer ? request : kStdioBuffer;
    calls += static_cast<uint64_t>((after - before + piece - 1) / piece);
  }
  if (!was_at_end && stream != nullptr && at_end(stream)) ++calls;
  return calls;
}

// Runs a stream operation, counting its calls when the stream is on the share.
template <typename F>
auto on_stream(FILE* stream, long request, F operation) {
  const int fd = stream_fd(stream);
  if (!fd_on_share(fd)) return operation();
  const long before = offset_of(fd);
  const bool was_at_end = at_end(stream);
  auto result = operation();
  round_trips(stream_calls(fd, before, request, was_at_end, stream), "stdio");
  return result;
}

FILE* opened_stream(FILE* stream, bool on_share) {
  if (stream != nullptr) track(stream_fd(stream), on_share);
  return stream;
}

}  // namespace

extern "C" {

// For the benchmark, found with dlsym: round trips so far, and the delay of
// each from now on in microseconds.
uint64_t vel_fs_shim_round_trips() {
  return g_round_trips.load();
}
void vel_fs_shim_set_latency_us(long us) {
  g_latency_us.store(us);
}

// ---- folders ----

void* opendir(const char* path) {
  const bool on_share = path_on_share(kAtFdCwd, path);
  if (on_share) round_trip("openat");
  const int fd = static_cast<int>(syscall(SYS_openat, kAtFdCwd, path, kOpenDirectoryFlags));
  track(fd, on_share);
  ShimDir* dir = open_dir_fd(fd);
  if (dir == nullptr && fd >= 0) {
    const int saved = errno;
    track(fd, false);
    syscall(SYS_close, fd);
    errno = saved;
  }
  return dir;
}
void* fdopendir(int fd) {
  // The C library also reads the descriptor's flags.
  if (fd_on_share(fd)) round_trip("fcntl");
  return open_dir_fd(fd);
}
void* readdir(void* dir) {
  return next_entry(dir);
}
void* readdir64(void* dir) {
  return next_entry(dir);
}
int dirfd(void* dir) {
  return static_cast<ShimDir*>(dir)->fd;
}
void rewinddir(void* handle) {
  auto* dir = static_cast<ShimDir*>(handle);
  if (fd_on_share(dir->fd)) round_trip("lseek");
  syscall(SYS_lseek, dir->fd, 0L, 0);
  dir->used = dir->at = dir->position = 0;
}
long telldir(void* dir) {
  return static_cast<ShimDir*>(dir)->position;
}
void seekdir(void* handle, long position) {
  auto* dir = static_cast<ShimDir*>(handle);
  if (fd_on_share(dir->fd)) round_trip("lseek");
  syscall(SYS_lseek, dir->fd, position, 0);
  dir->used = dir->at = 0;
  dir->position = position;
}
int closedir(void* handle) {
  auto* dir = static_cast<ShimDir*>(handle);
  if (fd_on_share(dir->fd)) round_trip("close");
  track(dir->fd, false);
  const int result = static_cast<int>(syscall(SYS_close, dir->fd));
  std::free(dir);
  return result;
}

// ---- calls that name paths ----

// A call whose path (relative to a folder descriptor or the working folder)
// may lie on the share.
#define VEL_SHIM_PATH(ret, name, params, args, dirfd, path) \
  ret name params {                                         \
    static const auto next = real<ret(*) params>(#name);    \
    if (path_on_share(dirfd, path)) round_trip(#name);      \
    return next args;                                       \
  }
// A call that names two paths, counted once when either is on the share.
#define VEL_SHIM_TWO_PATHS(ret, name, params, args, dirfd_a, a, dirfd_b, b)        \
  ret name params {                                                                \
    static const auto next = real<ret(*) params>(#name);                           \
    if (path_on_share(dirfd_a, a) || path_on_share(dirfd_b, b)) round_trip(#name); \
    return next args;                                                              \
  }

VEL_SHIM_PATH(int, stat, (const char* p, void* st), (p, st), kAtFdCwd, p)
VEL_SHIM_PATH(int, stat64, (const char* p, void* st), (p, st), kAtFdCwd, p)
VEL_SHIM_PATH(int, lstat, (const char* p, void* st), (p, st), kAtFdCwd, p)
VEL_SHIM_PATH(int, lstat64, (const char* p, void* st), (p, st), kAtFdCwd, p)
VEL_SHIM_PATH(int, access, (const char* p, int m), (p, m), kAtFdCwd, p)
VEL_SHIM_PATH(int, euidaccess, (const char* p, int m), (p, m), kAtFdCwd, p)
VEL_SHIM_PATH(int, eaccess, (const char* p, int m), (p, m), kAtFdCwd, p)
VEL_SHIM_PATH(int, faccessat, (int fd, const char* p, int m, int f), (fd, p, m, f), fd, p)
VEL_SHIM_PATH(int, unlink, (const char* p), (p), kAtFdCwd, p)
VEL_SHIM_PATH(int, unlinkat, (int fd, const char* p, int f), (fd, p, f), fd, p)
VEL_SHIM_PATH(int, remove, (const char* p), (p), kAtFdCwd, p)
VEL_SHIM_PATH(int, mkdir, (const char* p, unsigned m), (p, m), kAtFdCwd, p)
VEL_SHIM_PATH(int, mkdirat, (int fd, const char* p, unsigned m), (fd, p, m), fd, p)
VEL_SHIM_PATH(int, rmdir, (const char* p), (p), kAtFdCwd, p)
VEL_SHIM_PATH(long, readlink, (const char* p, char* b, unsigned long n), (p, b, n), kAtFdCwd, p)
VEL_SHIM_PATH(long, readlinkat, (int fd, const char* p, char* b, unsigned long n), (fd, p, b, n),
              fd, p)
VEL_SHIM_PATH(int, chmod, (const char* p, unsigned m), (p, m), kAtFdCwd, p)
VEL_SHIM_PATH(int, fchmodat, (int fd, const char* p, unsigned m, int f), (fd, p, m, f), fd, p)
VEL_SHIM_PATH(int, chown, (const char* p, unsigned u, unsigned g), (p, u, g), kAtFdCwd, p)
VEL_SHIM_PATH(int, lchown, (const char* p, unsigned u, unsigned g), (p, u, g), kAtFdCwd, p)
VEL_SHIM_PATH(int, fchownat, (int fd, const char* p, unsigned u, unsigned g, int f),
              (fd, p, u, g, f), fd, p)
VEL_SHIM_PATH(int, utimensat, (int fd, const char* p, const void* t, int f), (fd, p, t, f), fd, p)
VEL_SHIM_PATH(int, truncate, (const char* p, long n), (p, n), kAtFdCwd, p)
VEL_SHIM_PATH(int, truncate64, (const char* p, long n), (p, n), kAtFdCwd, p)
VEL_SHIM_PATH(int, statfs, (const char* p, void* st), (p, st), kAtFdCwd, p)
VEL_SHIM_PATH(int, statfs64, (const char* p, void* st), (p, st), kAtFdCwd, p)
VEL_SHIM_PATH(int, statvfs, (const char* p, void* st), (p, st), kAtFdCwd, p)
VEL_SHIM_PATH(int, statvfs64, (const char* p, void* st), (p, st), kAtFdCwd, p)
VEL_SHIM_PATH(int, statx, (int fd, const char* p, int f, unsigned m, void* st), (fd, p, f, m, st),
              fd, p)
// The C library's pathconf examines the file system (statfs) for most names.
VEL_SHIM_PATH(long, pathconf, (const char* p, int n), (p, n), kAtFdCwd, p)
VEL_SHIM_TWO_PATHS(int, rename, (const char* a, const char* b), (a, b), kAtFdCwd, a, kAtFdCwd, b)
VEL_SHIM_TWO_PATHS(int, renameat, (int fa, const char* a, int fb, const char* b), (fa, a, fb, b),
                   fa, a, fb, b)
VEL_SHIM_TWO_PATHS(int, renameat2, (int fa, const char* a, int fb, const char* b, unsigned f),
                   (fa, a, fb, b, f), fa, a, fb, b)
VEL_SHIM_TWO_PATHS(int, link, (const char* a, const char* b), (a, b), kAtFdCwd, a, kAtFdCwd, b)
VEL_SHIM_TWO_PATHS(int, linkat, (int fa, const char* a, int fb, const char* b, int f),
                   (fa, a, fb, b, f), fa, a, fb, b)
VEL_SHIM_PATH(int, symlink, (const char* target, const char* p), (target, p), kAtFdCwd, p)
VEL_SHIM_PATH(int, symlinkat, (const char* target, int fd, const char* p), (target, fd, p), fd, p)

// fstatat with AT_EMPTY_PATH examines the descriptor itself.
int fstatat(int fd, const char* p, void* st, int f) {
  static const auto next = real<int (*)(int, const char*, void*, int)>("fstatat");
  if ((f & kAtEmptyPath) != 0 && p != nullptr && p[0] == '\0' ? fd_on_share(fd)
                                                              : path_on_share(fd, p))
    round_trip("fstatat");
  return next(fd, p, st, f);
}
int fstatat64(int fd, const char* p, void* st, int f) {
  static const auto next = real<int (*)(int, const char*, void*, int)>("fstatat64");
  if ((f & kAtEmptyPath) != 0 && p != nullptr && p[0] == '\0' ? fd_on_share(fd)
                                                              : path_on_share(fd, p))
    round_trip("fstatat64");
  return next(fd, p, st, f);
}

// ---- opening ----

// The mode is read whatever the flags; without O_CREAT it is ignored.
#define COMMA ,
#define VEL_SHIM_OPEN(name, dirfd_param, dirfd)                                     \
  int name(dirfd_param const char* path, int flags, ...) {                          \
    va_list args;                                                                   \
    va_start(args, flags);                                                          \
    const unsigned mode = va_arg(args, unsigned);                                   \
    va_end(args);                                                                   \
    const bool on_share = path_on_share(dirfd, path);                               \
    if (on_share) round_trip(#name);                                                \
    const int fd = static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode)); \
    track(fd, on_share);                                                            \
    return fd;                                                                      \
  }
VEL_SHIM_OPEN(open, , kAtFdCwd)
VEL_SHIM_OPEN(open64, , kAtFdCwd)
VEL_SHIM_OPEN(openat, int at_fd COMMA, at_fd)
VEL_SHIM_OPEN(openat64, int at_fd COMMA, at_fd)
#undef COMMA

int creat(const char* path, unsigned mode) {
  return open(path, 01 | 0100 | 01000, mode);  // O_WRONLY | O_CREAT | O_TRUNC
}
int creat64(const char* path, unsigned mode) {
  return open(path, 01 | 0100 | 01000, mode);
}

FILE* fopen(const char* p, const char* m) {
  static const auto next = real<FILE* (*)(const char*, const char*)>("fopen");
  const bool on_share = path_on_share(kAtFdCwd, p);
  if (on_share) round_trip("fopen");
  return opened_stream(next(p, m), on_share);
}
FILE* fopen64(const char* p, const char* m) {
  static const auto next = real<FILE* (*)(const char*, const char*)>("fopen64");
  const bool on_share = path_on_share(kAtFdCwd, p);
  if (on_share) round_trip("fopen64");
  return opened_stream(next(p, m), on_share);
}
FILE* freopen(const char* p, const char* m, FILE* s) {
  static const auto next = real<FILE* (*)(const char*, const char*, FILE*)>("freopen");
  const bool on_share = path_on_share(kAtFdCwd, p);
  if (fd_on_share(stream_fd(s))) round_trip("freopen");  // the old descriptor's close
  track(stream_fd(s), false);
  if (on_share) round_trip("freopen");
  return opened_stream(next(p, m, s), on_share);
}
// The C library reads the descriptor's flags.
FILE* fdopen(int fd, const char* m) {
  static const auto next = real<FILE* (*)(int, const char*)>("fdopen");
  if (fd_on_share(fd)) round_trip("fdopen");
  return next(fd, m);
}

int dup(int fd) {
  static const auto next = real<int (*)(int)>("dup");
  const bool on_share = fd_on_share(fd);
  if (on_share) round_trip("dup");
  const int copy = next(fd);
  track(copy, on_share);
  return copy;
}
int dup2(int fd, int to) {
  static const auto next = real<int (*)(int, int)>("dup2");
  const bool on_share = fd_on_share(fd);
  if (on_share || fd_on_share(to)) round_trip("dup2");
  const int copy = next(fd, to);
  if (copy >= 0) track(copy, on_share);
  return copy;
}
int dup3(int fd, int to, int flags) {
  static const auto next = real<int (*)(int, int, int)>("dup3");
  const bool on_share = fd_on_share(fd);
  if (on_share || fd_on_share(to)) round_trip("dup3");
  const int copy = next(fd, to, flags);
  if (copy >= 0) track(copy, on_share);
  return copy;
}

// ---- calls on descriptors ----

#define VEL_SHIM_FD(ret, name, params, args, fd)         \
  ret name params {                                      \
    static const auto next = real<ret(*) params>(#name); \
    if (fd_on_share(fd)) round_trip(#name);              \
    return next args;                                    \
  }

VEL_SHIM_FD(long, read, (int fd, void* b, unsigned long n), (fd, b, n), fd)
VEL_SHIM_FD(long, write, (int fd, const void* b, unsigned long n), (fd, b, n), fd)
VEL_SHIM_FD(long, pread, (int fd, void* b, unsigned long n, long o), (fd, b, n, o), fd)
VEL_SHIM_FD(long, pread64, (int fd, void* b, unsigned long n, long o), (fd, b, n, o), fd)
VEL_SHIM_FD(long, pwrite, (int fd, const void* b, unsigned long n, long o), (fd, b, n, o), fd)
VEL_SHIM_FD(long, pwrite64, (int fd, const void* b, unsigned long n, long o), (fd, b, n, o), fd)
VEL_SHIM_FD(long, readv, (int fd, const void* v, int n), (fd, v, n), fd)
VEL_SHIM_FD(long, writev, (int fd, const void* v, int n), (fd, v, n), fd)
VEL_SHIM_FD(long, preadv, (int fd, const void* v, int n, long o), (fd, v, n, o), fd)
VEL_SHIM_FD(long, pwritev, (int fd, const void* v, int n, long o), (fd, v, n, o), fd)
VEL_SHIM_FD(int, fstat, (int fd, void* st), (fd, st), fd)
VEL_SHIM_FD(int, fstat64, (int fd, void* st), (fd, st), fd)
VEL_SHIM_FD(int, fstatfs, (int fd, void* st), (fd, st), fd)
VEL_SHIM_FD(int, fstatfs64, (int fd, void* st), (fd, st), fd)
VEL_SHIM_FD(int, fstatvfs, (int fd, void* st), (fd, st), fd)
VEL_SHIM_FD(int, fstatvfs64, (int fd, void* st), (fd, st), fd)
VEL_SHIM_FD(int, fsync, (int fd), (fd), fd)
VEL_SHIM_FD(int, fdatasync, (int fd), (fd), fd)
VEL_SHIM_FD(int, syncfs, (int fd), (fd), fd)
VEL_SHIM_FD(int, sync_file_range, (int fd, long o, long n, unsigned f), (fd, o, n, f), fd)
VEL_SHIM_FD(int, flock, (int fd, int op), (fd, op), fd)
VEL_SHIM_FD(int, ftruncate, (int fd, long n), (fd, n), fd)
VEL_SHIM_FD(int, ftruncate64, (int fd, long n), (fd, n), fd)
VEL_SHIM_FD(int, fallocate, (int fd, int m, long o, long n), (fd, m, o, n), fd)
VEL_SHIM_FD(int, fallocate64, (int fd, int m, long o, long n), (fd, m, o, n), fd)
VEL_SHIM_FD(int, posix_fallocate, (int fd, long o, long n), (fd, o, n), fd)
VEL_SHIM_FD(int, posix_fadvise, (int fd, long o, long n, int a), (fd, o, n, a), fd)
VEL_SHIM_FD(int, fchmod, (int fd, unsigned m), (fd, m), fd)
VEL_SHIM_FD(int, fchown, (int fd, unsigned u, unsigned g), (fd, u, g), fd)
VEL_SHIM_FD(int, futimens, (int fd, const void* t), (fd, t), fd)
VEL_SHIM_FD(long, fpathconf, (int fd, int n), (fd, n), fd)
VEL_SHIM_FD(long, lseek, (int fd, long o, int w), (fd, o, w), fd)
VEL_SHIM_FD(long, lseek64, (int fd, long o, int w), (fd, o, w), fd)
VEL_SHIM_FD(long, getdents64, (int fd, void* b, unsigned long n), (fd, b, n), fd)

long copy_file_range(int in, long* in_at, int out, long* out_at, unsigned long n, unsigned f) {
  static const auto next =
      real<long (*)(int, long*, int, long*, unsigned long, unsigned)>("copy_file_range");
  if (fd_on_share(in) || fd_on_share(out)) round_trip("copy_file_range");
  return next(in, in_at, out, out_at, n, f);
}
long sendfile(int out, int in, long* at, unsigned long n) {
  static const auto next = real<long (*)(int, int, long*, unsigned long)>("sendfile");
  if (fd_on_share(in) || fd_on_share(out)) round_trip("sendfile");
  return next(out, in, at, n);
}

int close(int fd) {
  static const auto next = real<int (*)(int)>("close");
  if (fd_on_share(fd)) round_trip("close");
  track(fd, false);
  return next(fd);
}

// fcntl's third argument is an int or a pointer; a long carries either.
int fcntl(int fd, int cmd, ...) {
  static const auto next = real<int (*)(int, int, ...)>("fcntl");
  va_list args;
  va_start(args, cmd);
  const long arg = va_arg(args, long);
  va_end(args);
  const bool on_share = fd_on_share(fd);
  if (on_share) round_trip("fcntl");
  const int result = next(fd, cmd, arg);
  if (cmd == kFcntlDupFd || cmd == kFcntlDupFdCloexec) track(result, on_share);
  return result;
}
int fcntl64(int fd, int cmd, ...) {
  static const auto next = real<int (*)(int, int, ...)>("fcntl64");
  va_list args;
  va_start(args, cmd);
  const long arg = va_arg(args, long);
  va_end(args);
  const bool on_share = fd_on_share(fd);
  if (on_share) round_trip("fcntl64");
  const int result = next(fd, cmd, arg);
  if (cmd == kFcntlDupFd || cmd == kFcntlDupFdCloexec) track(result, on_share);
  return result;
}

// ---- streams ----

unsigned long fread(void* b, unsigned long size, unsigned long n, FILE* s) {
  static const auto next =
      real<unsigned long (*)(void*, unsigned long, unsigned long, FILE*)>("fread");
  return on_stream(s, static_cast<long>(size * n), [&] { return next(b, size, n, s); });
}
unsigned long fread_unlocked(void* b, unsigned long size, unsigned long n, FILE* s) {
  static const auto next =
      real<unsigned long (*)(void*, unsigned long, unsigned long, FILE*)>("fread_unlocked");
  return on_stream(s, static_cast<long>(size * n), [&] { return next(b, size, n, s); });
}
unsigned long fwrite(const void* b, unsigned long size, unsigned long n, FILE* s) {
  static const auto next =
      real<unsigned long (*)(const void*, unsigned long, unsigned long, FILE*)>("fwrite");
  return on_stream(s, static_cast<long>(size * n), [&] { return next(b, size, n, s); });
}
char* fgets(char* b, int n, FILE* s) {
  static const auto next = real<char* (*)(char*, int, FILE*)>("fgets");
  return on_stream(s, 0, [&] { return next(b, n, s); });
}
int fgetc(FILE* s) {
  static const auto next = real<int (*)(FILE*)>("fgetc");
  return on_stream(s, 0, [&] { return next(s); });
}
int getc(FILE* s) {
  static const auto next = real<int (*)(FILE*)>("getc");
  return on_stream(s, 0, [&] { return next(s); });
}
int fputs(const char* text, FILE* s) {
  static const auto next = real<int (*)(const char*, FILE*)>("fputs");
  return on_stream(s, 0, [&] { return next(text, s); });
}
int fputc(int c, FILE* s) {
  static const auto next = real<int (*)(int, FILE*)>("fputc");
  return on_stream(s, 0, [&] { return next(c, s); });
}
int fflush(FILE* s) {
  static const auto next = real<int (*)(FILE*)>("fflush");
  return on_stream(s, 0, [&] { return next(s); });
}
// A seek reaches the kernel once, and a read stream's refill after it is
// counted where it happens.
int fseek(FILE* s, long o, int w) {
  static const auto next = real<int (*)(FILE*, long, int)>("fseek");
  if (fd_on_share(stream_fd(s))) round_trip("fseek");
  return next(s, o, w);
}
int fseeko(FILE* s, long o, int w) {
  static const auto next = real<int (*)(FILE*, long, int)>("fseeko");
  if (fd_on_share(stream_fd(s))) round_trip("fseeko");
  return next(s, o, w);
}
int fseeko64(FILE* s, long o, int w) {
  static const auto next = real<int (*)(FILE*, long, int)>("fseeko64");
  if (fd_on_share(stream_fd(s))) round_trip("fseeko64");
  return next(s, o, w);
}
void rewind(FILE* s) {
  static const auto next = real<void (*)(FILE*)>("rewind");
  if (fd_on_share(stream_fd(s))) round_trip("rewind");
  next(s);
}
// The close, after whatever is left to write; a stream over a descriptor of
// its own (fopencookie) closes nothing.
int fclose(FILE* s) {
  static const auto next = real<int (*)(FILE*)>("fclose");
  static const auto pending = real<unsigned long (*)(FILE*)>("__fpending");
  const int fd = stream_fd(s);
  if (fd_on_share(fd)) {
    round_trips(1 + (pending != nullptr && pending(s) > 0 ? 1 : 0), "fclose");
    track(fd, false);
  }
  return next(s);
}

}  // extern "C"
