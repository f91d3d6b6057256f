// What the benchmark programs share: a reporter that keeps the median real
// time of each benchmark, a start that runs the compared benchmarks
// interleaved, and the fit that judges a claim of linear growth.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

inline double vel_bench_median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Keeps each benchmark's median real time over its repetitions, so that a
// program can print the ratios between its runs after one pass. The median
// aggregate is taken where Google Benchmark reports one; the last aggregate
// it reports is the coefficient of variation, not a time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that saved output stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string full_name = run.run_name.str();
      function_of_[full_name] = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          medians_[full_name] = run.GetAdjustedRealTime();
          cpu_medians_[full_name] = run.GetAdjustedCPUTime();
        }
      } else {
        repetitions_[full_name].push_back(run.GetAdjustedRealTime());
        cpu_repetitions_[full_name].push_back(run.GetAdjustedCPUTime());
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    for (const auto& [name, values] : repetitions_) {
      if (medians_.count(name) == 0) medians_[name] = vel_bench_median(values);
    }
    for (const auto& [name, values] : cpu_repetitions_) {
      if (cpu_medians_.count(name) == 0) cpu_medians_[name] = vel_bench_median(values);
    }
    for (const auto& [name, median] : medians_) {
      by_full_name[name] = median;
      auto function = function_of_.find(name);
      times[function != function_of_.end() ? function->second : name] = median;
    }
    for (const auto& [name, median] : cpu_medians_) {
      auto function = function_of_.find(name);
      cpu_times[function != function_of_.end() ? function->second : name] = median;
    }
    ConsoleReporter::Finalize();
  }

  // Median real times by function name (the last argument's, for a
  // benchmark with arguments) and by full name ("BM_Populate/2000").
  std::map<std::string, double> times;
  std::map<std::string, double> by_full_name;
  // Median CPU times by function name: the whole process's where the
  // benchmark measures it (MeasureProcessCPUTime), every thread's work.
  std::map<std::string, double> cpu_times;

 private:
  std::map<std::string, std::vector<double>> repetitions_;
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> cpu_repetitions_;
  std::map<std::string, double> cpu_medians_;
  std::map<std::string, std::string> function_of_;
};

// Prints "what: value (target at most T: met)" or "...: missed)", so that a
// miss reads as plainly as a success.
inline void vel_bench_print_target(const char* what, double value, double target) {
  std::printf("%s: %.3f (target at most %.1f: %s)\n", what, value, target,
              value <= target ? "met" : "missed");
}

// Prints "what: a / b" for two benchmarks, named in full ("BM_Walk/2000")
// or by function, and the target when there is one (above zero). A ratio
// whose benchmarks did not both run still names its target, as not measured.
inline void vel_bench_print_ratio(const RatioReporter& r, const char* what, const char* a,
                                  const char* b, double target = 0) {
  auto time_of = [&r](const char* name) {
    auto found = r.by_full_name.find(name);
    if (found != r.by_full_name.end()) return found->second;
    found = r.times.find(name);
    return found != r.times.end() ? found->second : 0.0;
  };
  const double x = time_of(a);
  const double y = time_of(b);
  if (x <= 0 || y <= 0) {
    if (target > 0) std::printf("%s: not measured (target at most %.1f)\n", what, target);
    return;
  }
  if (target > 0) {
    vel_bench_print_target(what, x / y, target);
  } else {
    std::printf("%s: %.3f\n", what, x / y);
  }
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
inline long vel_bench_status_kib(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) {
      value = std::strtol(line + n, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

// benchmark::Initialize with repetitions run in random interleaved order, so
// that a machine that slows down or speeds up mid-run affects both sides of
// a ratio alike. Flags on the command line override these.
inline void vel_bench_initialize(int* argc, char** argv, int repetitions = 5) {
  static std::string repetitions_flag;
  repetitions_flag = "--benchmark_repetitions=" + std::to_string(repetitions);
  static std::vector<char*> args;
  args.assign(argv, argv + *argc);
  args.insert(args.begin() + 1, {repetitions_flag.data(),
                                 const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                                 const_cast<char*>("--benchmark_display_aggregates_only=true")});
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  // Pass back what benchmark left unrecognised.
  for (int i = 0; i < count; ++i) argv[i] = args[static_cast<size_t>(i)];
  *argc = count;
}

// The exponent k of time = c * size^k, fitted by least squares over the
// logarithms: 1 is linear growth, 2 quadratic.
inline double vel_bench_growth_exponent(const std::vector<double>& sizes,
                                        const std::vector<double>& times) {
  const size_t n = std::min(sizes.size(), times.size());
  if (n < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = std::log(sizes[i]);
    const double y = std::log(times[i]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double d = static_cast<double>(n) * sxx - sx * sx;
  return d != 0 ? (static_cast<double>(n) * sxy - sx * sy) / d : 0;
}

// The slope of time over size (seconds per item) fitted by least squares.
inline double vel_bench_slope(const std::vector<double>& sizes, const std::vector<double>& times) {
  const size_t n = std::min(sizes.size(), times.size());
  if (n < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    sx += sizes[i];
    sy += times[i];
    sxx += sizes[i] * sizes[i];
    sxy += sizes[i] * times[i];
  }
  const double d = static_cast<double>(n) * sxx - sx * sx;
  return d != 0 ? (static_cast<double>(n) * sxy - sx * sy) / d : 0;
}
