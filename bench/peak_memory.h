// The resident memory that one piece of work adds at its peak, measured in a
// fresh child so that earlier runs leave no high-water mark behind.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "bench/ratio_reporter.h"
#include "core/error.h"

// Runs `work` once in a child; `report` then prints from there, given the
// growth of resident memory at its peak and the resident size before, in KiB.
// Says itself when the work failed or the peak cannot be measured here.
inline void vel_bench_measure_peak_memory(const char* what, const std::function<bool()>& work,
                                          const std::function<void(long, long)>& report) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    bool reset = clear != nullptr && std::fputs("5", clear) >= 0;
    if (clear != nullptr) reset = std::fclose(clear) == 0 && reset;
    const long before = vel_bench_status_kib("VmRSS:");
    const bool ok = work();
    const long peak = vel_bench_status_kib("VmHWM:");
    if (!ok) {
      std::printf("Peak memory of %s: the work failed: %s\n", what, vel_error_get());
    } else if (!reset) {
      std::printf("Peak memory of %s: not measurable here\n", what);
    } else {
      report(peak - before, before);
    }
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// Prints "Peak memory of WHAT: growth above the resident size before it".
inline void vel_bench_report_peak_memory(const char* what, const std::function<bool()>& work) {
  vel_bench_measure_peak_memory(what, work, [what](long growth, long before) {
    std::printf("Peak memory of %s: %.1f MiB above %.1f MiB before (target at most 128 MB: %s)\n",
                what, growth / 1024.0, before / 1024.0,
                growth / 1024.0 <= 128 * 1e6 / (1 << 20) ? "met" : "missed");
  });
}
