// Round trips to the file system as a network share costs them, counted and
// delayed by bench/fs_latency_shim.cpp. The shim is preloaded only into a
// child run of the benchmark program, so the program's timed ratios run on
// the plain C library:
//
//   if (vel_bench_fs_shim_child(argc, argv)) return run_round_trips(argv[2]);
//   ...
//   vel_bench_fs_shim_run_child(folder);
#pragma once

#include <dlfcn.h>
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#ifndef VEL_BENCH_FS_SHIM_PATH
#error "VEL_BENCH_FS_SHIM_PATH names the built shim"
#endif

// What the preloaded shim offers.
struct VelBenchFsShim {
  uint64_t (*round_trips)() = nullptr;
  void (*set_latency_us)(long) = nullptr;
};

inline constexpr const char* kVelBenchFsShimFlag = "--round-trips-under-shim";

// True in the child run: argv[1] is the flag and argv[2] the folder.
inline bool vel_bench_fs_shim_child(int argc, char** argv) {
  return argc == 3 && std::strcmp(argv[1], kVelBenchFsShimFlag) == 0;
}

// The shim's functions, or null ones when it is not loaded.
inline VelBenchFsShim vel_bench_fs_shim() {
  VelBenchFsShim shim;
  shim.round_trips =
      reinterpret_cast<uint64_t (*)()>(dlsym(RTLD_DEFAULT, "vel_fs_shim_round_trips"));
  shim.set_latency_us =
      reinterpret_cast<void (*)(long)>(dlsym(RTLD_DEFAULT, "vel_fs_shim_set_latency_us"));
  return shim;
}

// Runs this program again with the shim preloaded and the flag, its output
// passing through; false when it could not run or failed.
inline bool vel_bench_fs_shim_run_child(const std::string& folder) {
  std::fflush(stdout);
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "LD_PRELOAD", VEL_BENCH_FS_SHIM_PATH, TRUE);
  const gchar* argv[] = {"/proc/self/exe", kVelBenchFsShimFlag, folder.c_str(), nullptr};
  gint status = 0;
  GError* error = nullptr;
  const bool ran =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                   nullptr, nullptr, nullptr, &status, &error) != FALSE;
  g_strfreev(env);
  if (!ran) {
    std::fprintf(stderr, "could not run the round-trip count: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr) != FALSE;
}

// Runs one refresh at 0.3 ms a round trip and prints the round trips it
// made per item of the folder, against the caller's target (at most).
inline void vel_bench_fs_shim_print_round_trips(const VelBenchFsShim& shim, double items,
                                                const char* per_what, double target,
                                                const std::function<void()>& refresh) {
  shim.set_latency_us(300);
  const uint64_t before = shim.round_trips();
  const gint64 start = g_get_monotonic_time();
  refresh();
  const double ms = static_cast<double>(g_get_monotonic_time() - start) / 1000.0;
  const uint64_t trips = shim.round_trips() - before;
  shim.set_latency_us(0);
  std::printf(
      "Round trips per %s at 0.3 ms each: %.4f (target at most %.2f: %s); %llu round trips for "
      "%.0f files, %.1f ms\n",
      per_what, static_cast<double>(trips) / items, target,
      static_cast<double>(trips) / items <= target ? "met" : "missed",
      static_cast<unsigned long long>(trips), items, ms);
}
