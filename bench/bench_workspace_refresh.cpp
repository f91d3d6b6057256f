// Refreshing the object-file index of a workspace at six sizes, N to 32N
// files, in one run:
//   ratio_vs_bare      an unchanged refresh of N files against a bare loop
//                      that lists the same folder and examines every entry
//                      (<= 2), and the same at 32N
//   k_bare, k_unchanged, k_renamed
//                      growth over all sizes fitted as time ~ files^k: the
//                      bare loop's own, an unchanged refresh's and a refresh
//                      after half the files were renamed (which reads the
//                      summaries of the new names and drops the old); linear
//                      means k_unchanged and k_renamed near k_bare
//   slope_vs_bare      the unchanged refresh's cost per file against the bare
//                      loop's, both fitted as straight lines over all sizes
// Times are medians of the iterations; all sizes are measured in turn in
// every iteration so that a busy machine slows them alike.
//
// VEL_BENCH_WORKSPACE_FILES sets N (default 5000); the files live in
// VEL_BENCH_DIR or the temporary folder and are deleted at the end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/workspace.h"
#include "bench/ratio_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

size_t file_count() {
  const char* env = std::getenv("VEL_BENCH_WORKSPACE_FILES");
  long v = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return v > 0 ? static_cast<size_t>(v) : 5000;
}

std::string bench_dir() {
  const char* env = std::getenv("VEL_BENCH_DIR");
  std::string base = env != nullptr ? env : g_get_tmp_dir();
  std::string templ = base + "/vel-bench-workspace-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) != nullptr ? std::string(buf.data()) : std::string();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string name_of(size_t i, char prefix) {
  char name[48];
  std::snprintf(name, sizeof name, "%c%07zu.velmoranth", prefix, i);
  return name;
}

// A folder of `count` object files, each holding its own ID.
bool make_documents(const std::string& folder, size_t count) {
  fs::create_directories(folder);
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<VelObjectFile> file = vel_object_file_new();
    std::string name = name_of(i, 'O');
    vel_object_file_set_id(*file, name.substr(0, name.size() - 11));
    if (i == 0) {
      if (!vel_object_file_io_write(*file, folder + "/" + name)) return false;
      continue;
    }
    // Written once through the safe writer; the rest are plain copies with
    // their own IDs, which is all a refresh looks at.
    std::ifstream in(folder + "/" + name_of(0, 'O'), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = bytes.find("O0000000");
    if (at == std::string::npos) return false;
    bytes.replace(at, 8, name.substr(0, 8));
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << bytes;
    if (!out) return false;
  }
  return true;
}

// What any listing of the folder costs at the least.
size_t bare_loop(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  size_t n = 0;
  struct stat st;
  while (const struct dirent* e = readdir(dir)) {
    if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0) n += static_cast<size_t>(st.st_size > 0);
  }
  closedir(dir);
  return n;
}

// Renames every second file between its O and R names.
void rename_half(const std::string& folder, size_t count, bool back) {
  for (size_t i = 0; i < count; i += 2) {
    std::string o = folder + "/" + name_of(i, 'O');
    std::string r = folder + "/" + name_of(i, 'R');
    std::rename(back ? r.c_str() : o.c_str(), back ? o.c_str() : r.c_str());
  }
}

struct Sample {
  std::unique_ptr<VelWorkspace> workspace;
  size_t count = 0;
  size_t announced = 0;
  std::vector<double> bare_s, unchanged_s, renamed_s;
};

void count_announcement(VelWorkspaceObjectFile*, void* data) {
  ++static_cast<Sample*>(data)->announced;
}

void BM_WorkspaceRefresh(benchmark::State& state) {
  const size_t n = file_count();
  const std::string dir = bench_dir();
  if (dir.empty()) {
    state.SkipWithError("cannot make the benchmark folder");
    return;
  }
  constexpr size_t kSizes = 6;
  Sample samples[kSizes];
  for (size_t s = 0; s < kSizes; ++s) {
    Sample& sample = samples[s];
    sample.count = n << s;
    sample.workspace = std::make_unique<VelWorkspace>();
    sample.workspace->documents_folder_path = dir + "/documents-" + std::to_string(sample.count);
    sample.workspace->added_callback = count_announcement;
    sample.workspace->added_callback_data = &sample;
    sample.workspace->removed_callback = count_announcement;
    sample.workspace->removed_callback_data = &sample;
    if (!make_documents(sample.workspace->documents_folder_path, sample.count)) {
      state.SkipWithError(vel_error_get());
      fs::remove_all(dir);
      return;
    }
    vel_workspace_refresh(*sample.workspace);
    // Every copy must read as a file of its own ID, or the summaries cost nothing.
    for (VelWorkspaceObjectFile* entry : sample.workspace->object_files) {
      if (entry->id_matches == 0) {
        state.SkipWithError("a copied object file does not read back");
        fs::remove_all(dir);
        return;
      }
    }
  }

  bool ok = true;
  for (auto _ : state) {
    for (Sample& sample : samples) {
      const std::string& folder = sample.workspace->documents_folder_path;
      auto t0 = Clock::now();
      benchmark::DoNotOptimize(bare_loop(folder));
      sample.bare_s.push_back(seconds_since(t0));
      sample.announced = 0;
      auto t1 = Clock::now();
      vel_workspace_refresh(*sample.workspace);
      sample.unchanged_s.push_back(seconds_since(t1));
      ok = ok && sample.announced == 0;

      rename_half(folder, sample.count, false);
      auto t2 = Clock::now();
      vel_workspace_refresh(*sample.workspace);
      sample.renamed_s.push_back(seconds_since(t2));
      // Each renamed file is one addition and one removal.
      ok = ok && sample.announced == sample.count;
      rename_half(folder, sample.count, true);
      vel_workspace_refresh(*sample.workspace);
      ok = ok && sample.workspace->object_files.count() == static_cast<int>(sample.count);
    }
    state.SetIterationTime(samples[0].unchanged_s.back());
  }
  if (!ok) state.SkipWithError("a refresh announced the wrong files");

  std::vector<double> files, bare, unchanged, renamed;
  for (Sample& sample : samples) {
    files.push_back(static_cast<double>(sample.count));
    bare.push_back(vel_bench_median(sample.bare_s));
    unchanged.push_back(vel_bench_median(sample.unchanged_s));
    renamed.push_back(vel_bench_median(sample.renamed_s));
    const std::string size = std::to_string(sample.count / 1000) + "k";
    state.counters["bare_" + size + "_ms"] = bare.back() * 1e3;
    state.counters["unchanged_" + size + "_ms"] = unchanged.back() * 1e3;
    state.counters["renamed_" + size + "_ms"] = renamed.back() * 1e3;
  }
  state.counters["files"] = static_cast<double>(n);
  state.counters["ratio_vs_bare"] = unchanged[0] / bare[0];
  state.counters["ratio_vs_bare_32N"] = unchanged.back() / bare.back();
  state.counters["k_bare"] = vel_bench_growth_exponent(files, bare);
  state.counters["k_unchanged"] = vel_bench_growth_exponent(files, unchanged);
  state.counters["k_renamed"] = vel_bench_growth_exponent(files, renamed);
  state.counters["slope_vs_bare"] =
      vel_bench_slope(files, unchanged) / vel_bench_slope(files, bare);

  for (Sample& sample : samples) sample.workspace.reset();
  fs::remove_all(dir);
}

BENCHMARK(BM_WorkspaceRefresh)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
