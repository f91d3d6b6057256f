#include "printing/korrin/xslt_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace channel = korrin_xslt_channel;

std::mutex g_limits_mutex;
korrin_xslt_limits g_limits;
std::optional<std::string> g_helper_for_testing;

constexpr uint64_t kMiB = 1024 * 1024;
// How often a running helper's caller is asked whether to go on.
constexpr int kAskIntervalMs = 20;

using Clock = std::chrono::steady_clock;

// What is still to be sent to the helper: the job, then the documents it asks
// for. Sent only as far as the socket takes it, so that a helper that does not
// read cannot hold the caller outside its time budget and Abort.
class Outbox {
 public:
  void add(std::string bytes) {
    if (at_ == bytes_.size()) {
      bytes_ = std::move(bytes);
      at_ = 0;
    } else {
      bytes_.append(bytes);
    }
  }
  bool empty() const { return at_ == bytes_.size(); }
  // Sends what the socket takes now; false when the helper can take nothing
  // more (it has gone), and what is left is dropped.
  bool send_some(int fd) {
    while (!empty()) {
      const ssize_t n =
          send(fd, bytes_.data() + at_, bytes_.size() - at_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) {
        bytes_ = std::string();
        at_ = 0;
        return false;
      }
      at_ += static_cast<size_t>(n);
    }
    bytes_ = std::string();
    at_ = 0;
    return true;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// One helper process, in a process group of its own, and our end of its
// socket; killed and reaped when it goes out of scope, whatever happened.
class Helper {
 public:
  Helper() = default;
  ~Helper() {
    if (pid_ > 0) end();
    if (fd_ >= 0) close(fd_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // False with the reason. Only an absolute path is run: a bare name would
  // be looked for in the current folder.
  bool start(const std::string& path, std::string& reason) {
    if (path.empty()) {
      reason = std::string(channel::kHelperName) + ": the running program's folder is not known";
      return false;
    }
    if (path[0] != '/') {
      reason = path + ": not an absolute path";
      return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      reason = std::strerror(errno);
      return false;
    }
    fd_ = ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its standard input and output are the socket; standard error is ours.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // Whatever this thread blocks or ignores (a GUI's SIGPIPE, a test's
    // masks) is not the helper's; its own group is what an end kills.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (error != 0 || pid <= 0) {
      reason = path + ": " + std::strerror(error != 0 ? error : ECHILD);
      return false;
    }
    pid_ = pid;
    // Frames go out as far as the socket takes them.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  int fd() const { return fd_; }

  // Ends the helper's group (the helper may have ended already; unreaped, it
  // still holds the group's ID) and returns the helper's status.
  int end() {
    if (pid_ <= 0) return 0;
    kill(-pid_, SIGKILL);
    return reap();
  }

  // Waits for the helper, once it was told to end.
  int reap() {
    int status = 0;
    struct rusage usage = {};
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    cpu_seconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return status;
  }

  double cpu_seconds() const { return cpu_seconds_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  double cpu_seconds_ = 0;
};

// The frames the helper sends, taken from what arrives in pieces.
class Frames {
 public:
  explicit Frames(uint64_t max_result) : max_result_(max_result) {}
  void add(const char* bytes, size_t size) { buffer_.append(bytes, size); }
  // True with the next whole frame; `bad` when the helper sent what no
  // helper sends.
  bool next(char& kind, std::string& payload, bool& bad) {
    bad = false;
    if (buffer_.size() < 5) return false;
    kind = buffer_[0];
    uint32_t size = 0;
    std::memcpy(&size, buffer_.data() + 1, 4);
    const uint64_t allowed =
        kind == channel::kResult ? max_result_ + channel::kMaxSmallFrame : channel::kMaxSmallFrame;
    if ((kind != channel::kLoad && kind != channel::kResult && kind != channel::kFailed) ||
        size > allowed) {
      bad = true;
      return false;
    }
    if (buffer_.size() < 5 + static_cast<size_t>(size)) return false;
    payload.assign(buffer_, 5, size);
    buffer_.erase(0, 5 + static_cast<size_t>(size));
    return true;
  }

 private:
  uint64_t max_result_;
  std::string buffer_;
};

// What a helper that ended without its last word died of.
void classify_end(korrin_xslt_outcome& outcome, int status, double cpu_seconds,
                  uint64_t cpu_limit) {
  if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    // The processor limit: SIGXCPU at the soft one, SIGKILL at the hard one.
    if (signal_number == SIGXCPU || (signal_number == SIGKILL && cpu_limit != 0 &&
                                     cpu_seconds >= static_cast<double>(cpu_limit))) {
      outcome.stop = korrin_xslt_stop::out_of_time;
      return;
    }
    outcome.signal = signal_number;
  }
  outcome.stop = korrin_xslt_stop::crashed;
}

}  // namespace

korrin_xslt_limits korrin_xslt_get_limits() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

korrin_xslt_limits korrin_xslt_set_limits(korrin_xslt_limits limits) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  korrin_xslt_limits previous = g_limits;
  g_limits = limits;
  return previous;
}

korrin_xslt_limits_scope::korrin_xslt_limits_scope(const korrin_xslt_limits& limits)
    : previous_(korrin_xslt_get_limits()) {
  korrin_xslt_set_limits(limits);
}

korrin_xslt_limits_scope::~korrin_xslt_limits_scope() {
  korrin_xslt_set_limits(previous_);
}

std::optional<std::string> korrin_xslt_set_helper_path_for_testing(
    std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return std::exchange(g_helper_for_testing, std::move(path));
}

std::string korrin_xslt_helper_path() {
  {
    std::lock_guard<std::mutex> lock(g_limits_mutex);
    if (g_helper_for_testing) return *g_helper_for_testing;
  }
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string exe(buffer.data(), static_cast<size_t>(n));
      const size_t slash = exe.rfind('/');
      if (exe[0] != '/' || slash == std::string::npos) return {};
      return exe.substr(0, slash) + "/" + VEL_TRANSFORM_HELPER_FOLDER + "/" + channel::kHelperName;
    }
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

korrin_xslt_outcome korrin_xslt_transform(korrin_xslt_channel::Job job,
                                          const korrin_xslt_loader& loader,
                                          const std::function<bool()>& keep_going) {
  korrin_xslt_outcome outcome;
  outcome.limits = korrin_xslt_get_limits();
  const korrin_xslt_limits& limits = outcome.limits;
  job.memory_budget_mib = limits.memory_budget_mib;
  job.max_result_bytes = limits.max_result_bytes;
  const uint64_t cpu_limit =
      static_cast<uint64_t>(std::max(1.0, std::ceil(limits.time_budget_seconds)));
  job.cpu_seconds = cpu_limit;

  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(0.0, limits.time_budget_seconds)));
  Helper helper;
  if (!helper.start(korrin_xslt_helper_path(), outcome.reason)) {
    outcome.stop = korrin_xslt_stop::not_started;
    return outcome;
  }
  Outbox outbox;
  outbox.add(channel::encode(job));
  job = channel::Job();

  Frames frames(limits.max_result_bytes != 0 ? limits.max_result_bytes : UINT32_MAX);
  std::vector<char> chunk(64 * 1024);
  Clock::time_point next_ask = Clock::now() + std::chrono::milliseconds(kAskIntervalMs);
  for (;;) {
    char kind = 0;
    std::string payload;
    bool bad = false;
    while (frames.next(kind, payload, bad)) {
      if (kind == channel::kLoad) {
        channel::Reader reader(payload);
        std::string uri;
        std::string bytes;
        std::string refusal;
        const bool served = reader.text(uri) && loader && loader(uri, bytes, refusal);
        outbox.add(channel::frame(served ? channel::kDocument : channel::kRefused,
                                  served ? bytes : refusal));
        continue;
      }
      helper.end();
      if (kind == channel::kResult) {
        channel::Reader reader(payload);
        if (reader.text(outcome.result)) {
          outcome.ok = true;
          return outcome;
        }
      } else {
        channel::Failure failure;
        if (channel::decode(payload, failure)) {
          switch (failure.stop) {
            case channel::Stop::none:
              break;
            case channel::Stop::too_large:
              outcome.stop = korrin_xslt_stop::too_large;
              break;
            case channel::Stop::out_of_memory:
              outcome.stop = korrin_xslt_stop::out_of_memory;
              break;
            case channel::Stop::crashed:
              outcome.stop = korrin_xslt_stop::crashed;
              outcome.signal = static_cast<int>(failure.signal);
              break;
          }
          outcome.stage = failure.stage;
          outcome.messages = std::move(failure.text);
          return outcome;
        }
      }
      outcome.stop = korrin_xslt_stop::crashed;
      return outcome;
    }
    if (bad) {
      helper.end();
      outcome.stop = korrin_xslt_stop::crashed;
      return outcome;
    }

    // The time budget and the caller's Abort hold whatever the helper does:
    // nothing below waits longer than the next of them.
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      helper.end();
      outcome.stop = korrin_xslt_stop::out_of_time;
      return outcome;
    }
    if (keep_going && now >= next_ask) {
      if (!keep_going()) {
        helper.end();
        outcome.stop = korrin_xslt_stop::aborted;
        return outcome;
      }
      now = Clock::now();
      next_ask = now + std::chrono::milliseconds(kAskIntervalMs);
    }
    const Clock::time_point wake = keep_going ? std::min(deadline, next_ask) : deadline;
    const long long wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    struct pollfd watched = {helper.fd(),
                             static_cast<short>(POLLIN | (outbox.empty() ? 0 : POLLOUT)), 0};
    const int ready =
        poll(&watched, 1, static_cast<int>(std::clamp<long long>(wait_ms, 0, INT32_MAX)));
    if (ready < 0 && errno != EINTR) {
      helper.end();
      outcome.stop = korrin_xslt_stop::crashed;
      return outcome;
    }
    if (ready <= 0) continue;
    // A helper that has gone takes nothing more; what it said before it went
    // is read below.
    if ((watched.revents & POLLOUT) != 0) outbox.send_some(helper.fd());
    if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = recv(helper.fd(), chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (n > 0) {
        frames.add(chunk.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The helper ended without its last word.
        const int status = helper.end();
        classify_end(outcome, status, helper.cpu_seconds(), cpu_limit);
        return outcome;
      }
    }
  }
}

std::string korrin_xslt_outcome::stop_message() const {
  char text[256];
  switch (stop) {
    case korrin_xslt_stop::none:
      return {};
    case korrin_xslt_stop::aborted:
      return "The operation was aborted.";
    case korrin_xslt_stop::out_of_time:
      std::snprintf(text, sizeof text,
                    "The transform took longer than its time budget of %g seconds.",
                    limits.time_budget_seconds);
      return text;
    case korrin_xslt_stop::out_of_memory:
      std::snprintf(text, sizeof text,
                    "The transform used more memory than its budget of %llu MiB.",
                    static_cast<unsigned long long>(limits.memory_budget_mib));
      return text;
    case korrin_xslt_stop::too_large: {
      const uint64_t cap = limits.max_result_bytes;
      if (cap % kMiB == 0) {
        std::snprintf(text, sizeof text, "The transform's result is larger than %llu MiB.",
                      static_cast<unsigned long long>(cap / kMiB));
      } else {
        std::snprintf(text, sizeof text, "The transform's result is larger than %llu bytes.",
                      static_cast<unsigned long long>(cap));
      }
      return text;
    }
    case korrin_xslt_stop::crashed:
      if (signal != 0) {
        std::snprintf(text, sizeof text, "The transform ended unexpectedly (signal %d).", signal);
        return text;
      }
      return "The transform ended unexpectedly.";
    case korrin_xslt_stop::not_started:
      return "The transform could not be started: " + reason + ".";
  }
  return {};
}
