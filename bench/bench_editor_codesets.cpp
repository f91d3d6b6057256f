// The Editor's codesets at the opening of a file: reading 200 workspace
// codesets of 1,000 remarks each and merging them with the 5 the file
// includes, against reading the same 200 files alone (target at most 1.5).
// The codesets are versions of one another, as a workspace that kept every
// release of its codesets holds: the same codes, a few descriptions apart,
// so that the comparison has to look at every remark. Times are medians of
// interleaved repetitions; the files live in the temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/codeset_file.h"
#include "core/langstr.h"
#include "core/remark.h"
#include "core/workspace.h"
#include "editor/codeset_dialog.h"
#include "editor/editor_context.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCodesets = 200;
constexpr int kRemarks = 1000;
constexpr int kIncluded = 5;

// Version k differs from the base in the descriptions of remarks k and
// k + 500 and has one remark more for every tenth version.
std::unique_ptr<VelCodeset> make_version(int k) {
  auto codeset = vel_codeset_new();
  vel_langstr_set_translation(codeset->name, "en", "Damage");
  vel_langstr_set_translation(codeset->author, "en", "Conservation");
  codeset->version = std::to_string(k);
  const int count = kRemarks + (k % 10 == 0 ? 1 : 0);
  for (int j = 0; j < count; ++j) {
    auto remark = vel_remark_new();
    char code[16];
    std::snprintf(code, sizeof code, "R%04d", j);
    remark->code = code;
    std::string text = "Remark number " + std::to_string(j);
    if (j == k % kRemarks || j == (k + 500) % kRemarks)
      text += " (version " + std::to_string(k) + ")";
    vel_langstr_set_translation(remark->description, "en", text);
    vel_langstr_set_translation(remark->description, "sv", "Anm\xe4rkning " + std::to_string(j));
    vel_remark_list_add_remark_last(codeset->remarks, std::move(remark));
  }
  return codeset;
}

struct Workspace {
  std::string folder;
  std::unique_ptr<VelWorkspace> workspace;
  std::vector<std::string> paths;

  Workspace() {
    std::string templ = (fs::temp_directory_path() / "vel-bench-codesets-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return;
    folder = templ;
    workspace = vel_workspace_open_folder(folder);
    if (!workspace) return;
    for (int k = 0; k < kCodesets; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "damage-%03d.codeset", k);
      const std::string path = workspace->codesets_folder_path + "/" + name;
      if (!vel_codeset_io_write_to_file(*make_version(k), path)) return;
      paths.push_back(path);
    }
  }
  ~Workspace() {
    vel_workspace_close(workspace.release());
    if (!folder.empty()) fs::remove_all(folder);
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LoadAndMerge(benchmark::State& state) {
  if (workspace().paths.size() != kCodesets) {
    state.SkipWithError("the workspace could not be made");
    return;
  }
  for (auto _ : state) {
    EditorContext context;
    context.workspace = workspace().workspace.get();
    context.object_file = vel_object_file_new();
    // One of them is in the workspace as it is, the others older versions.
    for (int i = 0; i < kIncluded; ++i) context.object_file->codesets.append(make_version(i * 40));
    const auto start = Clock::now();
    load_available_codesets(context);
    merge_codesets(context);
    state.SetIterationTime(seconds_since(start));
    benchmark::DoNotOptimize(context.available_codesets.count());
    free_available_codesets(context);
  }
}

void BM_ReadAlone(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    int read = 0;
    for (const std::string& path : workspace().paths) {
      std::unique_ptr<VelCodeset> codeset = vel_codeset_io_read_from_file(path);
      read += codeset != nullptr;
    }
    state.SetIterationTime(seconds_since(start));
    benchmark::DoNotOptimize(read);
  }
}

BENCHMARK(BM_LoadAndMerge)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAlone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 5);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "load and merge / read alone", "BM_LoadAndMerge", "BM_ReadAlone",
                        1.5);
  benchmark::Shutdown();
  return 0;
}
