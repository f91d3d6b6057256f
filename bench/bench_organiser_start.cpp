// The Organiser's start against the frame's demo program, each from its
// process start to the moment its first top-level window is mapped on the X
// server, on a prepared workspace with a few object files. Target: at most
// 2 times the demo. Needs an X display (xvfb-run) with no window manager, and
// the programs built beside this one (build/bin).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/workspace.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

Display* g_display = nullptr;
std::string g_programs;
std::string g_home;
std::string g_config;

// Starts the program and waits until a window appears on the root window;
// the seconds that took, or a negative value when none came in 20 seconds.
// The window's title goes to `title`.
double time_to_first_window(const std::string& program, std::string& title) {
  XSync(g_display, True);  // drop what earlier runs left
  std::vector<std::string> env = {"HOME=" + g_home, "XDG_CONFIG_HOME=" + g_config};
  for (const char* keep :
       {"DISPLAY", "XAUTHORITY", "VELMORANTH_DATA_DIR", "PATH", "LANG", "LC_ALL"}) {
    const char* value = g_getenv(keep);
    if (value != nullptr) env.push_back(std::string(keep) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = g_programs + "/" + program;
  char* argv[] = {path.data(), nullptr};
  GPid pid = 0;
  const auto start = Clock::now();
  if (!g_spawn_async(
          nullptr, argv, envp.data(),
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &pid, nullptr)) {
    return -1;
  }
  double seconds = -1;
  while (seconds < 0) {
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    if (waited > 20) break;
    if (XPending(g_display) == 0) {
      pollfd fd{ConnectionNumber(g_display), POLLIN, 0};
      poll(&fd, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(g_display, &event);
    if (event.type != MapNotify) continue;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char* name = nullptr;
    title = XFetchName(g_display, event.xmap.window, &name) != 0 && name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  return seconds;
}

// The first window must be the program's main window: a start that shows
// something else first measures the wrong thing.
void run(benchmark::State& state, const char* program, const char* expected_title) {
  for (auto _ : state) {
    std::string title;
    const double seconds = time_to_first_window(program, title);
    if (seconds < 0 || title != expected_title) {
      state.SkipWithError(
          ("no window \"" + std::string(expected_title) + "\" appeared first").c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_OrganiserStart(benchmark::State& state) {
  run(state, "velmoranth-organiser", "Velmoranth Organiser 3.2.3");
}

void BM_FrameDemoStart(benchmark::State& state) {
  run(state, "frame-demo", "Frame Demo");
}

BENCHMARK(BM_OrganiserStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDemoStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A workspace saved as the user's in a folder of its own, with object files.
bool prepare_workspace(const std::string& root) {
  g_home = root + "/home";
  g_config = root + "/config";
  fs::create_directories(g_home);
  fs::create_directories(g_config);
  VelWorkspaceUserFoldersScope folders(VelWorkspaceUserFolders{g_home, g_config});
  if (!vel_workspace_create(g_home + "/Velmoranth Workspace")) return false;
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open();
  if (!workspace) return false;
  for (int i = 0; i < 50; ++i) {
    std::unique_ptr<VelObjectFile> file = vel_object_file_new();
    const std::string id = "Object " + std::to_string(i);
    vel_object_file_set_id(*file, id);
    if (!vel_object_file_io_write(*file, *vel_workspace_create_object_file_path(*workspace, id)))
      return false;
  }
  vel_workspace_close(workspace.release());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  g_display = XOpenDisplay(nullptr);
  if (g_display == nullptr) {
    std::fprintf(stderr, "No display: run under xvfb-run.\n");
    return 1;
  }
  XSelectInput(g_display, DefaultRootWindow(g_display), SubstructureNotifyMask);
  g_programs = fs::read_symlink("/proc/self/exe").parent_path().string();
  std::string root = std::string(g_get_tmp_dir()) + "/vel-bench-start-XXXXXX";
  if (mkdtemp(root.data()) == nullptr || !prepare_workspace(root)) {
    std::fprintf(stderr, "could not prepare the workspace: %s\n", vel_error_get());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fs::remove_all(root);
  XCloseDisplay(g_display);
  vel_bench_print_ratio(reporter, "Organiser start to its first window / the frame's demo",
                        "BM_OrganiserStart", "BM_FrameDemoStart", 2);
  benchmark::Shutdown();
  return 0;
}
