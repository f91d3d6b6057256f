// The Organiser's check-in and export of a large object file (mostly
// photos), each as a ratio against the cost it should be compared with, in
// one run:
// - writing the export file against reading the object file's bytes once
//   (target at most 1.3);
// - checking a new object file in (the loop the window runs: summary, copy
//   into the archive, unlock, local copy deleted) against copying it with
//   fsync on the same file system, written back as it goes (target at most
//   1.2).
// The object file holds 40 photos and 5 report types of 10 reports whose
// marks carry comments and remark tags. VEL_BENCH_CHECK_IN_MIB sets its size
// (default 1024); the files live in VEL_BENCH_DIR or the temporary folder
// and are deleted at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_photos.h"
#include "bench/copy_with_sync.h"
#include "bench/ratio_reporter.h"
#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/remark.h"
#include "core/uuid.h"
#include "core/workspace.h"
#include "organiser/check_in.h"
#include "organiser/object_file_export.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 40;
constexpr int kReportTypes = 5;
constexpr int kReportsPerType = 10;
constexpr int kMarksPerView = 5;
constexpr const char* kId = "BENCH-1";

std::string g_folder;
std::string g_master;  // the object file, outside the workspace
std::string g_export_folder;
std::string g_copy_target;
std::unique_ptr<VelWorkspace> g_workspace;
std::unique_ptr<VelArchive> g_archive;

size_t file_mib() {
  const char* env = std::getenv("VEL_BENCH_CHECK_IN_MIB");
  const long v = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return v > 0 ? static_cast<size_t>(v) : 1024;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

VelLangstr text(const std::string& t) {
  VelLangstr s;
  s.translations.push_back({"en", t});
  return s;
}

std::unique_ptr<VelObjectFile> make_model(size_t photo_size) {
  std::mt19937_64 random(1);
  auto file = vel_object_file_new();
  vel_object_file_set_id(*file, kId);
  file->inventory_ids = {"INV-1", "INV-2"};
  for (const char* code : {"C1", "C2"}) {
    auto remark = vel_remark_new();
    remark->code = code;
    remark->description = text(std::string("Remark ") + code);
    vel_remark_list_add_remark_sorted(file->active_remark_list, std::move(remark));
  }
  std::vector<VelImage*> photos;
  for (int i = 0; i < kPhotos; ++i) {
    VelImage* photo = vel_bench_add_photo(*file, photo_size, random);
    if (photo == nullptr) return nullptr;
    photos.push_back(photo);
  }
  const int views_per_type = kPhotos / kReportTypes;
  for (int t = 0; t < kReportTypes; ++t) {
    auto type = vel_report_type_new(text("Condition " + std::to_string(t)));
    std::vector<VelView*> views;
    for (int v = 0; v < views_per_type; ++v) {
      auto view = vel_view_new();
      view->image = photos[static_cast<size_t>(t * views_per_type + v)];
      for (int m = 0; m < kMarksPerView; ++m) {
        auto mark = vel_mark_new();
        mark->number = ++file->next_item_number;
        view->marks.append(std::move(mark));
      }
      views.push_back(type->views.append(std::move(view)));
    }
    for (int r = 0; r < kReportsPerType; ++r) {
      auto report = vel_report_new();
      vel_uuid_generate(report->identifier);
      report->date = {2010 + r, 1, 1};
      report->description = text("Yearly check & clean");
      report->signature = "Inspector";
      for (VelView* view : views) {
        auto appearance = vel_view_appearance_new(view);
        appearance->name = text("Front");
        for (VelMark* mark : view->marks) {
          auto shown = vel_mark_appearance_new(mark);
          shown->colour = r % 2 == 0 ? 0xFF0000 : 0x00FF00;
          shown->comment = text("Crack <growing>");
          auto tag = vel_remarktag_new();
          auto code = std::make_unique<VelRemarktagCode>();
          code->code = "C1";
          tag->codes.append(std::move(code));
          shown->remark_tags.append(std::move(tag));
          appearance->mark_appearances.append(std::move(shown));
        }
        report->view_appearances.append(std::move(appearance));
      }
      type->reports.append(std::move(report));
    }
    file->report_types.append(std::move(type));
  }
  return file;
}

bool set_up() {
  const char* env = std::getenv("VEL_BENCH_DIR");
  std::string templ =
      std::string(env != nullptr ? env : g_get_tmp_dir()) + "/vel-bench-check-in-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return false;
  g_folder = templ;
  g_master = g_folder + "/master.velmoranth";
  g_export_folder = g_folder + "/export";
  g_copy_target = g_folder + "/copy";
  const std::string workspace = g_folder + "/workspace";
  const std::string archive = g_folder + "/archive";
  for (const std::string& folder : {g_export_folder, workspace, archive}) {
    if (!vel_fs_utils_create_folder(folder)) return false;
  }
  std::unique_ptr<VelObjectFile> model = make_model(file_mib() * 1024 * 1024 / kPhotos);
  if (model == nullptr || !vel_object_file_io_write(*model, g_master)) return false;
  g_workspace = vel_workspace_open_folder(workspace);
  g_archive = vel_archive_open(archive);
  return g_workspace != nullptr && g_archive != nullptr;
}

void tear_down() {
  g_archive.reset();
  if (g_workspace) vel_workspace_close(g_workspace.release());
  if (!g_folder.empty()) {
    // Removed in process: the folder's name comes from VEL_BENCH_DIR, and no
    // shell ever sees it. Links inside are removed, never followed.
    std::error_code error;
    std::filesystem::remove_all(g_folder, error);
    if (error) {
      std::fprintf(stderr, "could not remove %s: %s\n", g_folder.c_str(), error.message().c_str());
    }
  }
}

void BM_ReadBytesOnce(benchmark::State& state) {
  std::vector<char> block(1 << 20);
  for (auto _ : state) {
    const int fd = open(g_master.c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    ssize_t n = 0;
    while ((n = read(fd, block.data(), block.size())) > 0) total += static_cast<size_t>(n);
    close(fd);
    benchmark::DoNotOptimize(total);
  }
}

void BM_Export(benchmark::State& state) {
  for (auto _ : state) {
    if (!vel_object_file_export_write(g_export_folder, g_master)) {
      state.SkipWithError(vel_error_get());
      return;
    }
  }
}

// The copy that makes the same promise as a check-in: all of it on disk.
void BM_CopyWithFsync(benchmark::State& state) {
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const bool ok = vel_bench_copy_with_sync(g_master, g_copy_target);
    state.SetIterationTime(seconds_since(start));
    unlink(g_copy_target.c_str());
    if (!ok) state.SkipWithError("copy failed");
  }
}

void BM_CheckInNewFile(benchmark::State& state) {
  const std::string local = *vel_workspace_create_object_file_path(*g_workspace, kId);
  const std::string archived = vel_archive_create_object_file_path(*g_archive, kId);
  std::vector<CheckInChoice> choices(1);
  choices[0].object_id = kId;
  for (auto _ : state) {
    // The local copy is a link to the master file, so making it costs nothing.
    if (link(g_master.c_str(), local.c_str()) != 0) {
      state.SkipWithError("link failed");
      return;
    }
    const Clock::time_point start = Clock::now();
    check_in_object_files(nullptr, *g_workspace, *g_archive, "", choices);
    state.SetIterationTime(seconds_since(start));
    if (access(local.c_str(), F_OK) == 0 || access(archived.c_str(), F_OK) != 0) {
      state.SkipWithError("not checked in");
      return;
    }
    vel_fs_utils_delete_file_if_exists(archived);
    vel_fs_utils_delete_file_if_exists(archived + ".bak");
  }
}

BENCHMARK(BM_ReadBytesOnce)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CopyWithFsync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CheckInNewFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 5);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!set_up()) {
    std::fprintf(stderr, "setting up failed: %s\n", vel_error_get());
    tear_down();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter, "export / reading the bytes once", "BM_Export",
                        "BM_ReadBytesOnce", 1.3);
  vel_bench_print_ratio(reporter, "check-in of a new file / copy with fsync", "BM_CheckInNewFile",
                        "BM_CopyWithFsync", 1.2);
  tear_down();
  benchmark::Shutdown();
  return 0;
}
