// A print server of the tests' own: cupsd on a free loopback port, with its
// configuration, spool and logs in a private folder, and queues whose backend
// keeps every job's bytes in a folder the tests read. The queues:
//   "alpha" described as "Alpha & <b>first</b> floor", with the instances
//           "alpha/draft" and "alpha/copies2" (copies=2);
//   "beta"  described as "Beta", the default;
//   "closed" (only when asked for) stopped and refusing jobs.
// The instances and the default come from an lpoptions file in a private
// HOME. While the server lives, CUPS_SERVER, HOME and CUPS_SERVERROOT point
// at it and LPDEST and PRINTER are unset. CUPS reads the server again on the
// thread that made the fixture, but keeps a thread's HOME from its first call:
// a thread that used CUPS before sees the queues without the instances.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace vel_test {

struct CapturedJob {
  std::string queue;  // the queue's name, without instance
  int id = 0;
  std::string user;
  std::string title;
  int copies = 0;
  std::string options;  // as the backend gets them: "name=value ..."
  std::string bytes;    // the job's document as sent
};

class PrivateCupsServer {
 public:
  explicit PrivateCupsServer(bool with_closed_queue = false);
  ~PrivateCupsServer();
  PrivateCupsServer(const PrivateCupsServer&) = delete;
  PrivateCupsServer& operator=(const PrivateCupsServer&) = delete;

  // False when cupsd could not be started; failure() then says why.
  bool started() const { return pid_ > 0; }
  const std::string& failure() const { return failure_; }
  // "127.0.0.1:<port>", as CUPS_SERVER holds it.
  const std::string& server() const { return server_; }
  // Where the backend leaves "job-<id>" (the bytes) and "job-<id>.args".
  std::string job_folder() const { return folder_.file("jobs"); }
  // The jobs that have arrived so far, by job ID.
  std::vector<CapturedJob> captured_jobs() const;
  // Waits until at least `count` jobs have arrived; false at the time-out.
  bool wait_for_jobs(size_t count, int time_out_ms = kWatchdogMs) const;
  // The IDs of every job the server has taken, finished and cancelled ones
  // included, in order; asked on the thread that made the fixture. A job is
  // taken before its sender goes on, so this needs no waiting.
  std::vector<int> taken_job_ids() const;
  // cupsd's error log, for messages of failed tests.
  std::string error_log() const;

 private:
  bool start(int port, std::string& why);
  void stop();

  TempFolder folder_;
  pid_t pid_ = -1;
  std::string failure_;
  std::string server_;
  std::vector<std::unique_ptr<ScopedEnv>> environment_;
};

// Tests that talk to the private server; skipped, with the reason, where it
// cannot start.
class PrivateCupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cups_.started()) GTEST_SKIP() << "no private print server: " << cups_.failure();
  }
  PrivateCupsServer cups_;
};

// A loopback port that takes connections and never answers, for time-outs.
class SilentLoopbackServer {
 public:
  SilentLoopbackServer();
  ~SilentLoopbackServer();
  SilentLoopbackServer(const SilentLoopbackServer&) = delete;
  SilentLoopbackServer& operator=(const SilentLoopbackServer&) = delete;
  // 0 when no socket could be had.
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// A loopback port on which nothing listens (refuses connections).
int closed_loopback_port();

}  // namespace vel_test
