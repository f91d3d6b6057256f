// Listing 200 templates for "Choose template" against reading the bytes of
// the same files: unchanged since the last listing, and all changed (each
// read whole again). Prints the ratios. The templates are written to two
// temporary folders and deleted at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/file_system.h"
#include "core/langstr.h"
#include "core/settings.h"
#include "core/template.h"
#include "core/workspace.h"

namespace {

constexpr int kTemplates = 200;

std::string g_folder;
std::vector<std::string> g_paths;
std::string g_changed_folder;
std::vector<std::string> g_changed_paths;

VelLangstr text(const std::string& en, const std::string& sv) {
  VelLangstr s;
  vel_langstr_set_translation(s, "en", en);
  vel_langstr_set_translation(s, "sv", sv);
  return s;
}

// A template of the size a registrar writes: basic data of four blocks and
// three report types of three segments, each of four blocks of five rows.
std::unique_ptr<VelTemplate> realistic_template(int n) {
  auto templ = vel_template_new();
  templ->name = text("Template " + std::to_string(n), "Mall " + std::to_string(n));
  templ->author = text("Conservation department", "Konserveringsavdelningen");
  templ->version = "2";
  auto add_blocks = [](VelTextSheetSegment& segment, int blocks) {
    for (int b = 0; b < blocks; ++b) {
      VelLangstr header = text("Block " + std::to_string(b), "Block " + std::to_string(b));
      VelTextSheetBlock* block =
          vel_text_sheet_segment_add_block(segment, vel_text_sheet_block_new(&header));
      for (int r = 0; r < 5; ++r) {
        VelLangstr row_header =
            text("Row caption " + std::to_string(r), "Rad " + std::to_string(r));
        VelTextSheetRow* row =
            vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&row_header));
        vel_text_sheet_row_add_field(*row,
                                     vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
      }
    }
  };
  add_blocks(*templ->basic_data, 4);
  for (int t = 0; t < 3; ++t) {
    VelTemplateReportType* type = vel_template_add_report_type(
        *templ, vel_template_report_type_new(
                    text("Condition " + std::to_string(t), "Skick " + std::to_string(t))));
    for (int s = 0; s < 3; ++s) {
      VelLangstr header = text("Segment " + std::to_string(s), "Avsnitt " + std::to_string(s));
      add_blocks(*vel_template_report_type_add_segment(*type, vel_text_sheet_segment_new(&header)),
                 4);
    }
  }
  return templ;
}

// Two folders of the same templates: one the unchanged runs list, one whose
// files the changed runs touch, so that touching never defeats the cache the
// unchanged runs measure.
bool make_templates(std::string& folder_path, std::vector<std::string>& paths) {
  char* folder = g_dir_make_tmp("vel-bench-templates-XXXXXX", nullptr);
  if (folder == nullptr) return false;
  folder_path = folder;
  g_free(folder);
  for (int i = 0; i < kTemplates; ++i) {
    std::string path = folder_path + "/t" + std::to_string(i) + ".template";
    if (!vel_template_io_write_to_file(*realistic_template(i), path)) return false;
    paths.push_back(path);
  }
  return true;
}

void remove_templates(const std::string& folder_path, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) std::remove(path.c_str());
  if (!folder_path.empty()) std::remove(folder_path.c_str());
}

void BM_ListTemplates(benchmark::State& state) {
  VelWorkspace workspace;
  workspace.templates_folder_path = g_folder;
  workspace.settings = vel_settings_new(g_folder);
  for (auto _ : state) {
    std::unique_ptr<VelTemplateList> list = vel_template_list_load(workspace);
    if (!list || list->count() != kTemplates) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list.get());
  }
}

// The same with every file changed since the last listing, so that each is read again.
void BM_ListChangedTemplates(benchmark::State& state) {
  VelWorkspace workspace;
  workspace.templates_folder_path = g_changed_folder;
  workspace.settings = vel_settings_new(g_changed_folder);
  for (auto _ : state) {
    state.PauseTiming();
    for (const std::string& path : g_changed_paths) utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    state.ResumeTiming();
    std::unique_ptr<VelTemplateList> list = vel_template_list_load(workspace);
    if (!list || list->count() != kTemplates) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list.get());
  }
}

void BM_ReadFiles(benchmark::State& state) {
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string& path : g_paths) {
      FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) {
        state.SkipWithError("cannot open");
        return;
      }
      size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) total += n;
      std::fclose(file);
    }
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_ListTemplates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListChangedTemplates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  bool made =
      make_templates(g_folder, g_paths) && make_templates(g_changed_folder, g_changed_paths);
  // The listing keeps only what it read from files over a second old.
  if (made) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  if (made) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    vel_bench_print_ratio(reporter, "200 templates: listing / reading the files",
                          "BM_ListTemplates", "BM_ReadFiles", 10);
    vel_bench_print_ratio(reporter, "200 changed templates: listing / reading the files",
                          "BM_ListChangedTemplates", "BM_ReadFiles");
  } else {
    std::fprintf(stderr, "could not write the templates in %s and %s\n", g_folder.c_str(),
                 g_changed_folder.c_str());
  }
  remove_templates(g_folder, g_paths);
  remove_templates(g_changed_folder, g_changed_paths);
  benchmark::Shutdown();
  return made ? 0 : 1;
}
