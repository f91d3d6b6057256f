// Loaded with LD_PRELOAD into a test tool: its wall clock runs ahead of the
// machine's (and so of a file server's) by VEL_CLOCK_AHEAD seconds, as on a
// machine whose clock is set wrong. Monotonic clocks are left alone.
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

long ahead() {
  static const long seconds = [] {
    const char* text = std::getenv("VEL_CLOCK_AHEAD");
    return text != nullptr ? std::atol(text) : 0L;
  }();
  return seconds;
}

bool is_wall_clock(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
  const long rc = syscall(SYS_clock_gettime, id, ts);
  if (rc == 0 && is_wall_clock(id)) ts->tv_sec += ahead();
  return static_cast<int>(rc);
}

extern "C" int gettimeofday(struct timeval* tv, void*) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return -1;
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = ts.tv_nsec / 1000;
  return 0;
}

extern "C" time_t time(time_t* out) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return static_cast<time_t>(-1);
  if (out != nullptr) *out = ts.tv_sec;
  return ts.tv_sec;
}
