// The start of each manager program and of the Workspace Tool, from the
// process start to its first window on the X server, against the frame's demo
// program, which opens a window and nothing else. Prints the ratios. Needs an
// X display (xvfb-run); the managers open a private workspace made for the
// run and deleted at the end.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/error.h"
#include "core/workspace.h"

namespace {

namespace fs = std::filesystem;

Display* g_display = nullptr;
std::vector<std::string> g_environment;

// Starts the program and waits until it maps its first top-level window;
// the seconds that took, or a negative value when it ended first.
double start_to_first_window(const std::string& program, std::string* title) {
  // Events of windows mapped before the start do not count.
  XSync(g_display, True);
  std::vector<char*> env;
  for (std::string& entry : g_environment) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  double seconds = -1;
  for (;;) {
    XEvent event;
    if (XPending(g_display) == 0) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return -1;
      g_usleep(200);
      continue;
    }
    XNextEvent(g_display, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (title != nullptr) {
      char* name = nullptr;
      if (XFetchName(g_display, event.xmap.window, &name) != 0 && name != nullptr) {
        *title = name;
        XFree(name);
      }
    }
    break;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return seconds;
}

// The title each program's first window must carry, told once before the
// runs; a run whose first window is another (an error dialog, the workspace
// assistant) times the wrong thing and fails the benchmark.
std::map<std::string, std::string> g_titles;

void BM_Start(benchmark::State& state, const char* program) {
  const std::string path = std::string(VEL_BENCH_BIN_DIR) + "/" + program;
  const std::string& expected = g_titles[program];
  for (auto _ : state) {
    std::string title;
    const double seconds = start_to_first_window(path, &title);
    if (seconds < 0) {
      state.SkipWithError("the program ended without a window");
      break;
    }
    if (title != expected) {
      state.SkipWithError(("the first window was \"" + title + "\"").c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK_CAPTURE(BM_Start, FrameDemo, "frame-demo")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, CodesetsManager, "velmoranth-codesets-manager")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, FontsManager, "velmoranth-fonts-manager")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, LayoutsManager, "velmoranth-layouts-manager")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, TemplatesManager, "velmoranth-templates-manager")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, WorkspaceTool, "velmoranth-workspace-tool")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 9);
  g_display = XOpenDisplay(nullptr);
  if (g_display == nullptr) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 1;
  }
  XSelectInput(g_display, DefaultRootWindow(g_display), SubstructureNotifyMask);

  const std::string root = vel_bench_temp_folder("vel-bench-start");
  if (root.empty()) return 1;
  const std::string home = std::string(root) + "/home";
  const std::string config = std::string(root) + "/config";
  fs::create_directories(home);
  g_setenv("VELMORANTH_DATA_DIR", VEL_BENCH_DATA_DIR, TRUE);
  bool made = false;
  {
    VelWorkspaceUserFoldersScope folders(VelWorkspaceUserFolders{home, config});
    made = vel_workspace_create(std::string(root) + "/ws");
  }
  if (!made) std::fprintf(stderr, "no workspace: %s\n", vel_error_get());
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.starts_with("HOME=") || text.starts_with("XDG_CONFIG_HOME=")) continue;
    g_environment.push_back(text);
  }
  g_environment.push_back("HOME=" + home);
  g_environment.push_back("XDG_CONFIG_HOME=" + config);

  if (made) {
    // What each program shows first, once, so that a start-up failure is seen.
    for (const char* program : {"frame-demo", "velmoranth-codesets-manager",
                                "velmoranth-fonts-manager", "velmoranth-layouts-manager",
                                "velmoranth-templates-manager", "velmoranth-workspace-tool"}) {
      std::string title;
      start_to_first_window(std::string(VEL_BENCH_BIN_DIR) + "/" + program, &title);
      std::printf("%s: first window \"%s\"\n", program, title.c_str());
      g_titles[program] = title;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"CodesetsManager", "FontsManager", "LayoutsManager",
                             "TemplatesManager", "WorkspaceTool"}) {
      const std::string full = std::string("BM_Start/") + name + "/manual_time";
      const std::string what = std::string(name) + " start / frame demo start";
      vel_bench_print_ratio(reporter, what.c_str(), full.c_str(), "BM_Start/FrameDemo/manual_time",
                            2);
    }
  }
  std::error_code error;
  fs::remove_all(root, error);
  XCloseDisplay(g_display);
  benchmark::Shutdown();
  return made ? 0 : 1;
}
