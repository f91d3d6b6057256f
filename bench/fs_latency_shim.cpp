// Loaded with LD_PRELOAD into a benchmark: counts the calls that go to the
// file system and, while a latency is set, delays each one as a network
// share would (one round trip each). Folders are read with getdents64 into
// a 32 KiB buffer, as the C library does, so a listing costs one round trip
// per buffer rather than per name.
//
// Only the C library's public entry points are caught; calls it makes
// internally are not, so each caught call counts once. The headers that
// declare the folder and stat functions are not included, so that their
// definitions here can take opaque pointers.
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

namespace {

std::atomic<uint64_t> g_round_trips{0};
std::atomic<long> g_latency_us{0};

constexpr int kAtFdCwd = -100;
constexpr int kOpenDirectoryFlags = 00200000 | 02000000;  // O_DIRECTORY | O_CLOEXEC

void round_trip() {
  g_round_trips.fetch_add(1, std::memory_order_relaxed);
  const long us = g_latency_us.load(std::memory_order_relaxed);
  if (us <= 0) return;
  timespec wait{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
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

ShimDir* open_dir_fd(int fd) {
  if (fd < 0) return nullptr;
  auto* dir = static_cast<ShimDir*>(std::malloc(sizeof(ShimDir)));
  if (dir == nullptr) {
    syscall(SYS_close, fd);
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
    round_trip();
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

void* opendir(const char* path) {
  round_trip();
  return open_dir_fd(static_cast<int>(syscall(SYS_openat, kAtFdCwd, path, kOpenDirectoryFlags)));
}
void* fdopendir(int fd) {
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
  syscall(SYS_lseek, dir->fd, 0L, 0);
  dir->used = dir->at = dir->position = 0;
}
long telldir(void* dir) {
  return static_cast<ShimDir*>(dir)->position;
}
void seekdir(void* handle, long position) {
  auto* dir = static_cast<ShimDir*>(handle);
  syscall(SYS_lseek, dir->fd, position, 0);
  dir->used = dir->at = 0;
  dir->position = position;
}
int closedir(void* handle) {
  auto* dir = static_cast<ShimDir*>(handle);
  round_trip();
  const int result = static_cast<int>(syscall(SYS_close, dir->fd));
  std::free(dir);
  return result;
}

#define VEL_SHIM_FORWARD(ret, name, params, args)        \
  ret name params {                                      \
    static const auto next = real<ret(*) params>(#name); \
    round_trip();                                        \
    return next args;                                    \
  }

VEL_SHIM_FORWARD(int, stat, (const char* p, void* st), (p, st))
VEL_SHIM_FORWARD(int, stat64, (const char* p, void* st), (p, st))
VEL_SHIM_FORWARD(int, lstat, (const char* p, void* st), (p, st))
VEL_SHIM_FORWARD(int, lstat64, (const char* p, void* st), (p, st))
VEL_SHIM_FORWARD(int, fstatat, (int fd, const char* p, void* st, int f), (fd, p, st, f))
VEL_SHIM_FORWARD(int, fstatat64, (int fd, const char* p, void* st, int f), (fd, p, st, f))
VEL_SHIM_FORWARD(int, statx, (int fd, const char* p, int f, unsigned m, void* st),
                 (fd, p, f, m, st))
VEL_SHIM_FORWARD(int, access, (const char* p, int m), (p, m))
VEL_SHIM_FORWARD(int, faccessat, (int fd, const char* p, int m, int f), (fd, p, m, f))
VEL_SHIM_FORWARD(FILE*, fopen, (const char* p, const char* m), (p, m))
VEL_SHIM_FORWARD(FILE*, fopen64, (const char* p, const char* m), (p, m))
VEL_SHIM_FORWARD(int, unlink, (const char* p), (p))
VEL_SHIM_FORWARD(int, unlinkat, (int fd, const char* p, int f), (fd, p, f))
VEL_SHIM_FORWARD(int, rename, (const char* a, const char* b), (a, b))
VEL_SHIM_FORWARD(int, renameat, (int fa, const char* a, int fb, const char* b), (fa, a, fb, b))
VEL_SHIM_FORWARD(int, mkdir, (const char* p, unsigned m), (p, m))
VEL_SHIM_FORWARD(int, rmdir, (const char* p), (p))
VEL_SHIM_FORWARD(long, readlink, (const char* p, char* b, unsigned long n), (p, b, n))

#undef VEL_SHIM_FORWARD

// The mode is read whatever the flags; without O_CREAT it is ignored.
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  round_trip();
  return static_cast<int>(syscall(SYS_openat, kAtFdCwd, path, flags, mode));
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  round_trip();
  return static_cast<int>(syscall(SYS_openat, kAtFdCwd, path, flags, mode));
}
int openat(int fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  round_trip();
  return static_cast<int>(syscall(SYS_openat, fd, path, flags, mode));
}
int openat64(int fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const unsigned mode = va_arg(args, unsigned);
  va_end(args);
  round_trip();
  return static_cast<int>(syscall(SYS_openat, fd, path, flags, mode));
}

}  // extern "C"
