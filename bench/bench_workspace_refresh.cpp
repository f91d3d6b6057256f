// Refreshing the object-file index of a workspace at six sizes, N to 32N
// files, as separate benchmarks whose repetitions run interleaved (the ratio
// reporter), so that a busy machine slows both sides of a ratio alike:
//   an unchanged refresh of N files against a bare loop that lists the same
//   folder and examines every entry (target at most 2), and the same at 32N;
//   growth over all sizes fitted as time ~ files^k: the bare loop's own, an
//   unchanged refresh's and a refresh after half the files were renamed
//   (which reads the summaries of the new names and drops the old); linear
//   means k_unchanged and k_renamed near k_bare;
//   the unchanged refresh's cost per file against the bare loop's, both
//   fitted as straight lines over all sizes.
// A child run with bench/fs_latency_shim.cpp preloaded counts the calls to
// the file system of an unchanged refresh of N files, each delayed by 0.3 ms
// as on a network share: one examination per file, and no second one.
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/fs_shim.h"
#include "bench/ratio_reporter.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/workspace.h"

namespace {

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

constexpr size_t kSizes = 6;

struct Sample {
  std::unique_ptr<VelWorkspace> workspace;
  size_t count = 0;
  size_t announced = 0;
};

std::string g_dir;
Sample g_samples[kSizes];
bool g_wrong = false;

void count_announcement(VelWorkspaceObjectFile*, void* data) {
  ++static_cast<Sample*>(data)->announced;
}

std::unique_ptr<VelWorkspace> workspace_of(const std::string& folder) {
  auto workspace = std::make_unique<VelWorkspace>();
  workspace->documents_folder_path = folder;
  return workspace;
}

bool make_samples(size_t n) {
  g_dir = bench_dir();
  if (g_dir.empty()) return false;
  for (size_t s = 0; s < kSizes; ++s) {
    Sample& sample = g_samples[s];
    sample.count = n << s;
    sample.workspace = workspace_of(g_dir + "/documents-" + std::to_string(sample.count));
    sample.workspace->added_callback = count_announcement;
    sample.workspace->added_callback_data = &sample;
    sample.workspace->removed_callback = count_announcement;
    sample.workspace->removed_callback_data = &sample;
    if (!make_documents(sample.workspace->documents_folder_path, sample.count)) return false;
    vel_workspace_refresh(*sample.workspace);
    // Every copy must read as a file of its own ID, or the summaries cost nothing.
    for (VelWorkspaceObjectFile* entry : sample.workspace->object_files) {
      if (entry->id_matches == 0) {
        std::fprintf(stderr, "a copied object file does not read back\n");
        return false;
      }
    }
  }
  return true;
}

void BM_BareLoop(benchmark::State& state, Sample* sample) {
  for (auto _ : state)
    benchmark::DoNotOptimize(bare_loop(sample->workspace->documents_folder_path));
}

void BM_RefreshUnchanged(benchmark::State& state, Sample* sample) {
  for (auto _ : state) {
    sample->announced = 0;
    vel_workspace_refresh(*sample->workspace);
    g_wrong = g_wrong || sample->announced != 0;
  }
}

void BM_RefreshRenamed(benchmark::State& state, Sample* sample) {
  const std::string& folder = sample->workspace->documents_folder_path;
  for (auto _ : state) {
    state.PauseTiming();
    rename_half(folder, sample->count, false);
    sample->announced = 0;
    state.ResumeTiming();
    vel_workspace_refresh(*sample->workspace);
    state.PauseTiming();
    // Each renamed file is one addition and one removal.
    g_wrong = g_wrong || sample->announced != sample->count;
    rename_half(folder, sample->count, true);
    vel_workspace_refresh(*sample->workspace);
    g_wrong = g_wrong || sample->workspace->object_files.count() != static_cast<int>(sample->count);
    state.ResumeTiming();
  }
}

std::string name_at(const char* function, size_t s) {
  return std::string(function) + "/" + std::to_string(g_samples[s].count);
}

void print_figures(const RatioReporter& reporter) {
  std::vector<double> files, bare, unchanged, renamed;
  for (size_t s = 0; s < kSizes; ++s) {
    // Full names carry the run's options after the size ("/real_time").
    auto at = [&](const char* function) {
      const std::string name = name_at(function, s);
      for (const auto& [full, median] : reporter.by_full_name) {
        if (full == name || full.starts_with(name + "/")) return median;
      }
      return 0.0;
    };
    files.push_back(static_cast<double>(g_samples[s].count));
    bare.push_back(at("BM_BareLoop"));
    unchanged.push_back(at("BM_RefreshUnchanged"));
    renamed.push_back(at("BM_RefreshRenamed"));
  }
  const size_t last = kSizes - 1;
  const std::string what =
      "Unchanged refresh of " + std::to_string(g_samples[0].count) + " files / bare loop";
  vel_bench_print_target(what.c_str(), unchanged[0] / bare[0], 2.0);
  std::printf("Unchanged refresh of %zu files / bare loop: %.3f\n", g_samples[last].count,
              unchanged[last] / bare[last]);
  std::printf("Growth exponent k_bare: %.3f, k_unchanged: %.3f, k_renamed: %.3f\n",
              vel_bench_growth_exponent(files, bare), vel_bench_growth_exponent(files, unchanged),
              vel_bench_growth_exponent(files, renamed));
  std::printf("Cost per file, unchanged refresh / bare loop: %.3f\n",
              vel_bench_slope(files, unchanged) / vel_bench_slope(files, bare));
}

// In the child run under the shim: an unchanged refresh of the N files, at
// 0.3 ms per round trip.
int count_round_trips(const std::string& folder) {
  const VelBenchFsShim shim = vel_bench_fs_shim();
  if (shim.round_trips == nullptr) {
    std::fprintf(stderr, "the file-system shim is not loaded\n");
    return 1;
  }
  std::unique_ptr<VelWorkspace> workspace = workspace_of(folder);
  vel_workspace_refresh(*workspace);
  const double files = workspace->object_files.count();
  vel_bench_fs_shim_print_round_trips(shim, files, "object file of an unchanged refresh", 1.05,
                                      [&] { vel_workspace_refresh(*workspace); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (vel_bench_fs_shim_child(argc, argv)) return count_round_trips(argv[2]);
  vel_bench_initialize(&argc, argv);
  const size_t n = file_count();
  bool ok = make_samples(n);
  if (ok) {
    for (size_t s = 0; s < kSizes; ++s) {
      Sample* sample = &g_samples[s];
      benchmark::RegisterBenchmark(name_at("BM_BareLoop", s).c_str(), BM_BareLoop, sample)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(name_at("BM_RefreshUnchanged", s).c_str(), BM_RefreshUnchanged,
                                   sample)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(name_at("BM_RefreshRenamed", s).c_str(), BM_RefreshRenamed,
                                   sample)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_wrong) {
      std::fprintf(stderr, "a refresh announced the wrong files\n");
      ok = false;
    } else {
      print_figures(reporter);
      ok = vel_bench_fs_shim_run_child(g_samples[0].workspace->documents_folder_path);
    }
  } else {
    std::fprintf(stderr, "could not make the workspaces: %s\n", vel_error_get());
  }
  for (Sample& sample : g_samples) sample.workspace.reset();
  if (!g_dir.empty()) fs::remove_all(g_dir);
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
