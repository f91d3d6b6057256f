// Starting the Editor on a file of the workspace ("velmoranth-editor -e
// FILE") until its main window shows the file (its title names the object,
// which it does once the grey placeholder gave way to the main window),
// against the frame's demo program until its own window is mapped (target at
// most 2). Both are started from the build's bin folder and ended once their
// window is there. Needs an X display (run under xvfb-run); the workspace
// and the settings live in a temporary home folder. Times are medians of
// interleaved repetitions.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_home.h"
#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/platform.h"
#include "core/workspace.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kObjectId = "B1";

struct Setup {
  VelBenchHome home{"vel-bench-editor"};
  std::string file;
  std::string bin;
  Display* display = nullptr;

  Setup() {
    display = XOpenDisplay(nullptr);
    std::optional<std::string> programs = vel_platform_get_program_folder_path();
    if (display == nullptr || !programs || home.documents.empty()) return;
    bin = *programs;
    auto object_file = vel_object_file_new();
    object_file->object_id = kObjectId;
    object_file->report_types.append(vel_report_type_new_legacy());
    file = home.documents + "/B1.velmoranth";
    if (!vel_object_file_io_write(*object_file, file)) {
      std::fprintf(stderr, "%s\n", vel_error_get());
      file.clear();
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  }
  ~Setup() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Whether the window's title holds the text.
bool title_holds(Display* display, Window window, std::string_view part) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool holds = std::string_view(name).find(part) != std::string_view::npos;
  XFree(name);
  return holds;
}

// Starts the program and waits for the first top-level window it maps, and
// with a title part also until that window's title holds it; the seconds
// that took, or a negative value when it ended first.
double start_until_shown(const std::vector<std::string>& arguments, const char* title_part) {
  Setup& s = setup();
  while (XPending(s.display) > 0) {
    XEvent stale;
    XNextEvent(s.display, &stale);
  }
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : s.home.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  double seconds = -1;
  Window mapped = 0;
  const int fd = ConnectionNumber(s.display);
  while (seconds < 0) {
    if (XPending(s.display) == 0) {
      if (waitpid(child, nullptr, WNOHANG) == child) return -1;
      fd_set read;
      FD_ZERO(&read);
      FD_SET(fd, &read);
      timeval wait{0, 10000};
      select(fd + 1, &read, nullptr, nullptr, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(s.display, &event);
    bool shown = false;
    if (event.type == MapNotify && !event.xmap.override_redirect && mapped == 0) {
      if (title_part == nullptr) {
        shown = true;
      } else {
        mapped = event.xmap.window;
        XSelectInput(s.display, mapped, PropertyChangeMask);
        XSync(s.display, False);
        shown = title_holds(s.display, mapped, title_part);
      }
    } else if (event.type == PropertyNotify && event.xproperty.window == mapped) {
      shown = title_holds(s.display, mapped, title_part);
    }
    if (shown) seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return seconds;
}

void run(benchmark::State& state, const std::vector<std::string>& arguments,
         const char* title_part) {
  if (setup().file.empty()) {
    state.SkipWithError("no X display, or the workspace could not be made");
    return;
  }
  for (auto _ : state) {
    const double seconds = start_until_shown(arguments, title_part);
    if (seconds < 0) {
      state.SkipWithError("the program ended before it showed its window");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_EditorStart(benchmark::State& state) {
  run(state, {setup().bin + "/velmoranth-editor", "-e", setup().file}, kObjectId);
}

void BM_FrameDemoStart(benchmark::State& state) {
  run(state, {setup().bin + "/frame-demo"}, nullptr);
}

BENCHMARK(BM_EditorStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDemoStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 5);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "Editor start / frame demo start", "BM_EditorStart",
                        "BM_FrameDemoStart", 2.0);
  benchmark::Shutdown();
  return 0;
}
