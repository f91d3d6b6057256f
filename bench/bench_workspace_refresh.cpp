// Refreshing the object-file index of a workspace, as ratios in one run:
//   ratio_vs_bare     an unchanged refresh of N files against a bare loop that
//                     lists the same folder and examines every entry (<= 2);
//                     ratio_bare is that loop's own 2N against N
//   ratio_unchanged   an unchanged refresh of 2N files against one of N (<= 2.2)
//   ratio_renamed     the same after half the files were renamed, which reads
//                     the summaries of the new names and drops the old (<= 2.2)
// Times are medians of the iterations; the two sizes are measured in turn so
// that a busy machine slows both alike.
//
// VEL_BENCH_WORKSPACE_FILES sets N (default 20000); the files live in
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

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

size_t file_count() {
  const char* env = std::getenv("VEL_BENCH_WORKSPACE_FILES");
  long v = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return v > 0 ? static_cast<size_t>(v) : 20000;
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

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string name_of(size_t i, char prefix) {
  char name[48];
  std::snprintf(name, sizeof name, "%c%06zu.velmoranth", prefix, i);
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
    size_t at = bytes.find("O000000");
    if (at == std::string::npos) return false;
    bytes.replace(at, 7, name.substr(0, 7));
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
  Sample samples[2];
  for (int s = 0; s < 2; ++s) {
    Sample& sample = samples[s];
    sample.count = n * static_cast<size_t>(s + 1);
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

  const double bare[2] = {median(samples[0].bare_s), median(samples[1].bare_s)};
  const double unchanged[2] = {median(samples[0].unchanged_s), median(samples[1].unchanged_s)};
  const double renamed[2] = {median(samples[0].renamed_s), median(samples[1].renamed_s)};
  state.counters["files"] = static_cast<double>(n);
  state.counters["bare_ms"] = bare[0] * 1e3;
  state.counters["bare_2x_ms"] = bare[1] * 1e3;
  state.counters["unchanged_ms"] = unchanged[0] * 1e3;
  state.counters["unchanged_2x_ms"] = unchanged[1] * 1e3;
  state.counters["renamed_ms"] = renamed[0] * 1e3;
  state.counters["renamed_2x_ms"] = renamed[1] * 1e3;
  state.counters["ratio_vs_bare"] = unchanged[0] / bare[0];
  // How the file system alone scales, for reading the two ratios below.
  state.counters["ratio_bare"] = bare[1] / bare[0];
  state.counters["ratio_unchanged"] = unchanged[1] / unchanged[0];
  state.counters["ratio_renamed"] = renamed[1] / renamed[0];

  samples[0].workspace.reset();
  samples[1].workspace.reset();
  fs::remove_all(dir);
}

BENCHMARK(BM_WorkspaceRefresh)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
