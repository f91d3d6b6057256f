/*
 * Starts a private cupsd for tests and reads back what it printed. The constructor builds a folder
 * tree inside a temporary folder and links the installed ServerBin, except its backend folder. It
 * installs a shell capture backend and writes printers.conf, cups-files.conf and an lpoptions
 * file, then tries up to three free loopback ports through start until cupsd listens on one. On
 * success it points CUPS_SERVER, CUPS_SERVERROOT and HOME at the server and unsets LPDEST and
 * PRINTER; the destructor stops cupsd before dropping those settings. The backend leaves each job
 * in job_folder(), where captured_jobs parses it and wait_for_jobs polls for it, while
 * taken_job_ids asks the server itself.
 */
#include "tests/cups_test_support.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace vel_test {

namespace {

// The constructor checks this binary is executable before doing anything else, and start execs it.
constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kServerBin = "/usr/lib/cups";

// Keeps the job's document and its arguments; the files appear complete
// (renamed into place), the arguments last, so a listed ".args" has its job.
constexpr const char* kCaptureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Test capture"'; exit 0; fi
dir=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then cat "$6" > "$dir/.job-$1"; else cat > "$dir/.job-$1"; fi || exit 1
printf '%s\n%s\n%s\n%s\n%s\n%s\n' "$PRINTER" "$1" "$2" "$3" "$4" "$5" > "$dir/.job-$1.args" || exit 1
mv "$dir/.job-$1" "$dir/job-$1" && mv "$dir/.job-$1.args" "$dir/job-$1.args"
)";

bool loopback_address(int port, sockaddr_in& address) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, "127.0.0.1", &address.sin_addr) == 1;
}

// A port the kernel had free a moment ago.
int free_loopback_port() {
  // Binds to port 0 so the kernel picks a port, reads it back with getsockname, then closes the
  // socket, which frees the port again. Another process may take it before cupsd binds, which is
  // why the constructor retries. Returns 0 on any failure.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in address;
  socklen_t length = sizeof address;
  int port = 0;
  if (loopback_address(0, address) &&
      bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// Start-up probe: true once a TCP connect to the loopback port succeeds. The socket is closed at
// once either way.
bool accepts_connections(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address;
  bool ok = loopback_address(port, address) &&
            connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// A folder that already exists counts as made, so setup over partly existing folders still
// succeeds.
bool make_folder(const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace

PrivateCupsServer::PrivateCupsServer(bool with_closed_queue) {
  const std::string root = folder_.path();
  // Without cupsd, pid_ stays -1 and failure_ holds the reason, so PrivateCupsTest skips rather
  // than fails.
  if (access(kCupsd, X_OK) != 0) {
    failure_ = std::string(kCupsd) + " is not installed (scripts/install-deps installs cups)";
    return;
  }
  // ServerBin is a folder of links to the installed one with our own backend.
  bool made = true;
  // made latches false on the first failed mkdir, and && stops later folders from being tried.
  // Parents come before children: home before home/.cups, bin before bin/backend.
  for (const char* name : {"conf", "spool", "cache", "state", "log", "tmp", "jobs", "home",
                           "home/.cups", "bin", "bin/backend"}) {
    made = made && make_folder(folder_.file(name), 0755);
  }
  std::error_code error;
  // Errors from the iterator or from a symlink leave error set, which the check below reads.
  // Skipping backend keeps the private bin/backend folder in place for the capture backend.
  for (const auto& entry : std::filesystem::directory_iterator(kServerBin, error)) {
    if (entry.path().filename() == "backend") continue;
    std::filesystem::create_symlink(
        entry.path(), std::filesystem::path(folder_.file("bin")) / entry.path().filename(), error);
    if (error) break;
  }
  const std::string backend = folder_.file("bin/backend/capture");
  // cupsd runs a backend that only its owner may use as that owner (root in
  // CI), and refuses one that others may write.
  made = made && !error && write_all(backend, kCaptureBackend) && chmod(backend.c_str(), 0700) == 0;

  std::ostringstream printers;
  printers << "<Printer alpha>\nInfo Alpha & <b>first</b> floor\nDeviceURI capture:" << job_folder()
           << "\nState Idle\nAccepting Yes\n</Printer>\n"
           << "<Printer beta>\nInfo Beta\nDeviceURI capture:" << job_folder()
           << "\nState Idle\nAccepting Yes\n</Printer>\n";
  if (with_closed_queue) {
    printers << "<Printer closed>\nInfo Closed\nDeviceURI capture:" << job_folder()
             << "\nState Stopped\nAccepting No\n</Printer>\n";
  }
  // Sends every path cupsd writes into the private folder, while DataDir stays the system one.
  std::ostringstream files;
  files << "ServerRoot " << folder_.file("conf") << "\nStateDir " << folder_.file("state")
        << "\nCacheDir " << folder_.file("cache") << "\nRequestRoot " << folder_.file("spool")
        << "\nTempDir " << folder_.file("tmp") << "\nErrorLog " << folder_.file("log/error_log")
        << "\nAccessLog " << folder_.file("log/access_log") << "\nPageLog "
        << folder_.file("log/page_log") << "\nServerBin " << folder_.file("bin")
        << "\nDataDir /usr/share/cups\nSandboxing Relaxed\n";
  // lpoptions defines the instances alpha/draft and alpha/copies2 and makes beta the default. CUPS
  // reads it from the private HOME set below.
  made = made && write_all(folder_.file("conf/printers.conf"), printers.str()) &&
         write_all(folder_.file("conf/cups-files.conf"), files.str()) &&
         write_all(folder_.file("home/.cups/lpoptions"),
                   "Dest alpha/draft\nDest alpha/copies2 copies=2\nDefault beta\n");
  if (!made) {
    failure_ = "the server's private folder could not be set up in " + root;
    return;
  }

  std::string why;
  // Each attempt takes a freshly chosen port and the loop stops once start sets pid_. why keeps
  // the reason from the last failed attempt.
  for (int attempt = 0; attempt < 3 && !started(); ++attempt) {
    int port = free_loopback_port();
    if (port == 0) {
      why = "no free loopback port";
      continue;
    }
    if (start(port, why)) server_ = "127.0.0.1:" + std::to_string(port);
  }
  if (!started()) {
    failure_ = "cupsd did not start: " + why;
    return;
  }
  // Set only after a successful start. Each override is kept in environment_ so the destructor can
  // drop it after cupsd has stopped. nullptr means the variable is unset while the server lives.
  environment_.push_back(std::make_unique<ScopedEnv>("CUPS_SERVER", server_));
  environment_.push_back(std::make_unique<ScopedEnv>("CUPS_SERVERROOT", folder_.file("conf")));
  environment_.push_back(std::make_unique<ScopedEnv>("HOME", folder_.file("home")));
  environment_.push_back(std::make_unique<ScopedEnv>("LPDEST", nullptr));
  environment_.push_back(std::make_unique<ScopedEnv>("PRINTER", nullptr));
  // This thread's CUPS reads the server again on its next call.
  cupsSetServer(nullptr);
}

// Order matters here: cupsd stops first, then the environment overrides go, then the server choice
// is reset so this thread's next CUPS call reads the restored environment.
PrivateCupsServer::~PrivateCupsServer() {
  stop();
  environment_.clear();
  cupsSetServer(nullptr);
}

// Writes cupsd.conf for this port, then forks and execs cupsd in the foreground (-f) with both
// private config files. It then polls every 20 ms until the port accepts connections, the child
// exits or kWatchdogMs passes. pid_ is set only on success.
bool PrivateCupsServer::start(int port, std::string& why) {
  std::string conf = "Listen 127.0.0.1:" + std::to_string(port) +
                     "\nLogLevel debug\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
  if (!write_all(folder_.file("conf/cupsd.conf"), conf)) {
    why = "cupsd.conf could not be written";
    return false;
  }
  const std::string conf_path = folder_.file("conf/cupsd.conf");
  const std::string files_path = folder_.file("conf/cups-files.conf");
  const std::string output_path = folder_.file("log/cupsd.out");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    why = "fork failed";
    return false;
  }
  if (pid == 0) {
    // The child sends cupsd's stdout and stderr to log/cupsd.out, which the parent quotes if cupsd
    // exits early. If open fails, the output goes to the inherited streams.
    int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execl(kCupsd, kCupsd, "-f", "-c", conf_path.c_str(), "-s", files_path.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit leaves the parent's atexit handlers and stdio buffers
    // alone.
    _exit(127);
  }
  // cupsd listens once it has read its configuration and queues.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchdogMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // An early exit means cupsd gave up at startup, so its captured output and its error log go
    // into why.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      why = "it exited (" + read_all(output_path) + read_all(folder_.file("log/error_log")) + ")";
      return false;
    }
    if (accepts_connections(port)) {
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On time-out the child is killed and reaped so no zombie remains, and pid_ stays unset.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  why = "it did not listen on port " + std::to_string(port) + " within a minute";
  return false;
}

// Sends SIGTERM, then polls every 10 ms for up to 5 seconds to reap the child. If it is still
// running, it falls back to SIGKILL and a blocking wait. Does nothing when start never succeeded.
void PrivateCupsServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Reset so that started() turns false and a second stop does nothing.
  pid_ = -1;
}

std::vector<CapturedJob> PrivateCupsServer::captured_jobs() const {
  std::vector<CapturedJob> jobs;
  // Only complete pairs show up: the backend renames job-<id>.args into place last, so a listed
  // .args file already has its job file. Temporary .job- names fail the job- prefix test.
  for (const std::string& name : list_folder(job_folder())) {
    const std::string suffix = ".args";
    if (name.size() <= suffix.size() || name.compare(0, 4, "job-") != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    // The lines follow the backend's printf order: printer, job ID, user, title, copies, options.
    std::istringstream args(read_all(job_folder() + "/" + name));
    CapturedJob job;
    std::string id, copies;
    std::getline(args, job.queue);
    std::getline(args, id);
    std::getline(args, job.user);
    std::getline(args, job.title);
    std::getline(args, copies);
    std::getline(args, job.options);
    // atoi yields 0 for a missing or non-numeric line.
    job.id = std::atoi(id.c_str());
    job.copies = std::atoi(copies.c_str());
    // The document's name is the args file's name without .args: job-7.args reads job-7.
    job.bytes = read_all(job_folder() + "/" + name.substr(0, name.size() - suffix.size()));
    jobs.push_back(std::move(job));
  }
  // Sorted by numeric ID rather than by name, so job-9 comes before job-10.
  std::sort(jobs.begin(), jobs.end(),
            [](const CapturedJob& a, const CapturedJob& b) { return a.id < b.id; });
  return jobs;
}

// Polls the job folder every 20 ms. Returns true as soon as at least count complete jobs exist, so
// extra jobs do not make it fail.
bool PrivateCupsServer::wait_for_jobs(size_t count, int time_out_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(time_out_ms);
  while (captured_jobs().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<int> PrivateCupsServer::taken_job_ids() const {
  cups_job_t* jobs = nullptr;
  // CUPS_HTTP_DEFAULT reaches the server this thread's CUPS has chosen, and CUPS_WHICHJOBS_ALL
  // includes finished and cancelled jobs. A count of zero or less leaves ids empty and frees
  // nothing.
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(jobs[i].id);
  if (count > 0) cupsFreeJobs(count, jobs);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string PrivateCupsServer::error_log() const {
  return read_all(folder_.file("log/error_log"));
}

// Listens on a kernel-chosen loopback port but never accepts. Client connects complete through the
// backlog of 16 and then read nothing. port_ stays 0 if any step fails.
SilentLoopbackServer::SilentLoopbackServer() {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address;
  socklen_t length = sizeof address;
  // Connections wait in the backlog: the client connects and then hears
  // nothing.
  if (socket_ >= 0 && loopback_address(0, address) &&
      bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(socket_, 16) == 0 &&
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

SilentLoopbackServer::~SilentLoopbackServer() {
  if (socket_ >= 0) close(socket_);
}

// free_loopback_port bound this port and then released it, so nothing listens there unless another
// process takes it in between.
int closed_loopback_port() {
  return free_loopback_port();
}

}  // namespace vel_test
