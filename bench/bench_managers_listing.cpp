// The components window lists its folder again after every action: listing
// 500 codesets with their texts against `xmllint --noout` over the same
// files, and 300 fonts with their full names against `fc-scan` over the same
// files, each reference one process over all files. Prints the ratios. The
// files are written to temporary folders and deleted at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/temp_folder.h"
#include "core/codeset_file.h"
#include "core/langstr.h"
#include "managers/component_kinds.h"
#include "managers/components_window_private.h"

namespace {

namespace fs = std::filesystem;

// The listing benchmarks fail unless the folder listing returns exactly these counts.
constexpr int kCodesets = 500;
constexpr int kFonts = 300;

std::string g_codesets;
std::string g_fonts;
// The paths are kept so that the reference programs get every file on one command line.
std::vector<std::string> g_codeset_paths;
std::vector<std::string> g_font_paths;

// These adapt the kind functions to the callback that components_list_folder takes; the context
// pointer is ignored.
std::optional<std::string> codeset_text(const std::string& path, void*) {
  return vel_component_kind_codeset_text(nullptr, path);
}
std::optional<std::string> font_text(const std::string& path, void*) {
  return vel_component_kind_font_text(nullptr, path);
}

// A codeset of the size users keep: a name and author in two languages and
// 40 remarks with two-language descriptions.
bool make_codesets() {
  // Each codeset differs by its index in its name and version, and carries 40 remarks coded 1 to
  // 40, each added to the list in sorted order.
  for (int i = 0; i < kCodesets; ++i) {
    auto codeset = vel_codeset_new();
    vel_langstr_set_translation(codeset->name, "en", "Condition set " + std::to_string(i));
    vel_langstr_set_translation(codeset->name, "sv", "Tillst\xe5nd " + std::to_string(i));
    vel_langstr_set_translation(codeset->author, "en", "Conservation department");
    codeset->version = "1." + std::to_string(i);
    for (int r = 0; r < 40; ++r) {
      auto remark = vel_remark_new();
      remark->code = std::to_string(r + 1);
      vel_langstr_set_translation(remark->description, "en", "Remark number " + remark->code);
      vel_langstr_set_translation(remark->description, "sv", "Anm\xe4rkning " + remark->code);
      vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
    }
    const std::string path = g_codesets + "/set_" + std::to_string(i) + ".codeset";
    if (!vel_codeset_io_write_to_file(*codeset, path)) return false;
    g_codeset_paths.push_back(path);
  }
  return true;
}

// Copies of Debian's font files, taken in turn.
bool make_fonts() {
  // The error_code overload of directory_iterator makes a missing folder yield nothing instead of
  // throwing; if neither folder holds a .ttf file, this fails.
  std::vector<fs::path> sources;
  for (const char* folder :
       {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"}) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".ttf") sources.push_back(entry.path());
    }
  }
  if (sources.empty()) return false;
  // Copies cycle through the sources by index: with 12 sources, font_13.ttf is a copy of
  // sources[1]. The order of the sources follows directory iteration, which is unspecified.
  for (int i = 0; i < kFonts; ++i) {
    const std::string path = g_fonts + "/font_" + std::to_string(i) + ".ttf";
    std::error_code error;
    // Without copy options, copy_file also fails when the target already exists.
    if (!fs::copy_file(sources[static_cast<size_t>(i) % sources.size()], path, error)) return false;
    g_font_paths.push_back(path);
  }
  return true;
}

// Runs the program over the files, its output dropped; false when it fails.
bool run_over_files(std::vector<std::string> argv, const std::vector<std::string>& files) {
  argv.insert(argv.end(), files.begin(), files.end());
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are reopened on /dev/null in the child only, so the output of fc-scan and
  // xmllint costs no terminal time.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks the program up in PATH, and the child gets this process's environment.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // waitpid blocks until the child ends, so the whole run of the program falls inside the timed
  // iteration.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ListCodesets(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ComponentsItem> items =
        components_list_folder(g_codesets, VEL_FILE_TYPE_CODESET, codeset_text, nullptr, true);
    if (items.size() != kCodesets) state.SkipWithError("not every codeset was listed");
    benchmark::DoNotOptimize(items);
  }
}

void BM_XmllintCodesets(benchmark::State& state) {
  for (auto _ : state) {
    if (!run_over_files({"xmllint", "--noout"}, g_codeset_paths)) {
      state.SkipWithError("xmllint failed");
    }
  }
}

void BM_ListFonts(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<ComponentsItem> items =
        components_list_folder(g_fonts, VEL_FILE_TYPE_TRUETYPE, font_text, nullptr, true);
    if (items.size() != kFonts) state.SkipWithError("not every font was listed");
    benchmark::DoNotOptimize(items);
  }
}

void BM_FcScanFonts(benchmark::State& state) {
  for (auto _ : state) {
    // The format prints each font's full name, the text the listing shows.
    if (!run_over_files({"fc-scan", "--format", "%{fullname}\n"}, g_font_paths)) {
      state.SkipWithError("fc-scan failed");
    }
  }
}

BENCHMARK(BM_ListCodesets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmllintCodesets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFonts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FcScanFonts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  // An empty result means the folder could not be made, and nothing is then written or run.
  g_codesets = vel_bench_temp_folder("vel-bench-codesets");
  g_fonts = vel_bench_temp_folder("vel-bench-fonts");
  bool made = !g_codesets.empty() && !g_fonts.empty();
  // The && short-circuits, so the fonts are not copied when writing the codesets fails.
  made = made && make_codesets() && make_fonts();
  if (made) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    vel_bench_print_ratio(reporter, "500 codesets: listing / xmllint --noout", "BM_ListCodesets",
                          "BM_XmllintCodesets", 2);
    vel_bench_print_ratio(reporter, "300 fonts: listing / fc-scan", "BM_ListFonts",
                          "BM_FcScanFonts", 1.5);
  } else {
    std::fprintf(stderr, "could not write the files in %s and %s\n", g_codesets.c_str(),
                 g_fonts.c_str());
  }
  std::error_code error;
  // The error_code overload keeps remove_all from throwing; both folders are removed whether or
  // not the benchmarks ran.
  if (!g_codesets.empty()) fs::remove_all(g_codesets, error);
  if (!g_fonts.empty()) fs::remove_all(g_fonts, error);
  benchmark::Shutdown();
  return made ? 0 : 1;
}
