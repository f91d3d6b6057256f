// Keeps each benchmark's real time, so that a program can print the ratios
// between its runs after one pass.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      times[run.run_name.function_name] = run.GetAdjustedRealTime();
      // With arguments, the full name tells the runs of one function apart.
      by_full_name[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> by_full_name;
};
