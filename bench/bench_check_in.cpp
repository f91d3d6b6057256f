// The Organiser's check-in and export of a large object file (mostly
// photos), each as a ratio against the floor of its work, in one run:
// - writing the export file against reading only the bytes the export needs
//   (everything but the photos' data, and of each photo the head up to its
//   dimensions) and writing the same XML with the promise every file the
//   suite writes makes: a temporary file synced, renamed over the old one,
//   the folder synced (target at most 1.3). Those two syncs take 1 ms or
//   20 ms from one moment to the next on a shared disk, so each export is
//   timed next to its floor, in pairs as the check-in is below, and the
//   ratio is the median of the pairs' ratios. The processor time of each
//   side is printed beside it: what the export does beyond its floor is
//   computing (reading the object file into its model, making the text),
//   1 to 1.6 ms more than the floor's on this object file whatever the
//   syncs take, so the ratio is met where they are slow and missed where
//   they are fast;
// - checking a new object file in (the loop the window runs: summary, copy
//   into the archive, unlock, local copy deleted) against copying it with
//   fsync on the same file system, written back as it goes, and deleting a
//   local file of the same size (target at most 1.2). Both local files are
//   real files, made and on disk before the clock starts: a check-in
//   without Keep deletes the user's, which for a link would cost nothing.
// The copy reads and writes in the check-in's own 256 KiB pieces: in 1 MiB
// blocks it took three times as long on a busy machine, which is how
// check-in / copy once came out at 0.3 to 0.4. The same copy also takes
// 0.6 s or 1.8 s back to back there, so each check-in is timed next to a
// copy, in pairs, each pair starting with the other one, each side after
// the file system has written out what was pending (syncfs) and with the
// previous outputs deleted. The ratio is the median of the pairs' ratios;
// as the check-in does that whole copy, one below 1 by more than the pairs'
// scatter is a disturbed run and is not printed as a figure.
// The object file holds 40 photos and 5 report types of 10 reports whose
// marks carry comments and remark tags. VEL_BENCH_CHECK_IN_MIB sets its size
// (default 1024); the files live in VEL_BENCH_DIR or the temporary folder
// and are deleted at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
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
std::string g_floor_local;  // the floor's local file, beside the check-in's
std::unique_ptr<VelWorkspace> g_workspace;
std::unique_ptr<VelArchive> g_archive;
int g_folder_fd = -1;
// What the export reads of the object file, and the XML it writes.
std::vector<VelBenchByteRange> g_needed_ranges;
std::string g_export_xml;
std::string g_floor_xml;
// Seconds of each check-in and of the copy paired with it.
std::vector<std::pair<double, double>> g_pairs;
// Seconds of the floor's deletion of its local file, in each pair.
std::vector<double> g_deletions;
// Seconds of each export and of its floor paired with it, and the processor
// seconds of each.
std::vector<std::pair<double, double>> g_export_pairs;
std::vector<std::pair<double, double>> g_export_cpu_pairs;

size_t file_mib() {
  const char* env = std::getenv("VEL_BENCH_CHECK_IN_MIB");
  const long v = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return v > 0 ? static_cast<size_t>(v) : 1024;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// This thread's processor time in seconds.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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

// The bytes between the photos, and of each photo its head up to the end of
// the segment that gives its dimensions.
bool find_needed_ranges(const VelObjectFile& model) {
  const std::vector<VelBenchByteRange> photos = vel_bench_find_image_ranges(g_master, model);
  if (photos.size() != static_cast<size_t>(kPhotos)) return false;
  const std::string header = vel_bench_jpeg_header(4000, 3000);
  const size_t sof = header.find("\xFF\xC0");
  const uint64_t head =
      sof + 2 +
      (static_cast<uint8_t>(header[sof + 2]) << 8 | static_cast<uint8_t>(header[sof + 3]));
  struct stat st;
  if (sof == std::string::npos || stat(g_master.c_str(), &st) != 0) return false;
  uint64_t from = 0;
  for (const VelBenchByteRange& photo : photos) {
    g_needed_ranges.push_back({from, photo.offset + head - from});
    from = photo.offset + photo.size;
  }
  g_needed_ranges.push_back({from, static_cast<uint64_t>(st.st_size) - from});
  return true;
}

// The export's own XML, written once, for the reference to write again.
bool make_export_xml() {
  if (!vel_object_file_export_write(g_export_folder, g_master)) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(g_export_folder, error)) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(entry.path().c_str(), &contents, &length, nullptr)) return false;
    g_export_xml.assign(contents, length);
    g_free(contents);
  }
  g_floor_xml = g_export_folder + "/floor.xml";
  return !error && !g_export_xml.empty();
}

bool set_up() {
  const char* env = std::getenv("VEL_BENCH_DIR");
  std::string templ =
      std::string(env != nullptr ? env : g_get_tmp_dir()) + "/vel-bench-check-in-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return false;
  g_folder = templ;
  g_master = g_folder + "/master.velmoranth";
  g_export_folder = g_folder + "/export";
  const std::string workspace = g_folder + "/workspace";
  const std::string archive = g_folder + "/archive";
  // Beside the check-in's own copy: where a file system places a new file
  // depends on its folder, and the master fills the top folder's share.
  g_copy_target = archive + "/.copy-with-fsync";
  for (const std::string& folder : {g_export_folder, workspace, archive}) {
    if (!vel_fs_utils_create_folder(folder)) return false;
  }
  std::unique_ptr<VelObjectFile> model = make_model(file_mib() * 1024 * 1024 / kPhotos);
  if (model == nullptr || !vel_object_file_io_write(*model, g_master)) return false;
  g_workspace = vel_workspace_open_folder(workspace);
  g_archive = vel_archive_open(archive);
  // Not an object file's name, so no list or check-in ever takes it.
  if (g_workspace) g_floor_local = g_workspace->documents_folder_path + "/.floor-local";
  g_folder_fd = open(g_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return g_workspace != nullptr && g_archive != nullptr && g_folder_fd >= 0 &&
         find_needed_ranges(*model) && make_export_xml();
}

void tear_down() {
  if (g_folder_fd >= 0) close(g_folder_fd);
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

// What the export cannot do without: read the bytes it needs, and write its
// XML in place of the last one, durably.
bool read_needed_bytes_write_xml(std::vector<char>& block) {
  const int in = open(g_master.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = in >= 0;
  for (const VelBenchByteRange& range : g_needed_ranges) {
    for (uint64_t done = 0; ok && done < range.size;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), range.size - done));
      const ssize_t n = pread(in, block.data(), want, static_cast<off_t>(range.offset + done));
      ok = n > 0;
      done += n > 0 ? static_cast<uint64_t>(n) : 0;
    }
  }
  if (in >= 0) close(in);
  const std::string temporary = g_floor_xml + ".tmp";
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ok = ok && out >= 0 &&
       write(out, g_export_xml.data(), g_export_xml.size()) ==
           static_cast<ssize_t>(g_export_xml.size()) &&
       fsync(out) == 0;
  if (out >= 0 && close(out) != 0) ok = false;
  const int folder = open(g_export_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && rename(temporary.c_str(), g_floor_xml.c_str()) == 0 && folder >= 0 &&
       fsync(folder) == 0;
  if (folder >= 0) close(folder);
  return ok;
}

// The file system has nothing left to write when a timed part starts: what
// one side left behind (a deleted gigabyte, say) is never the other's cost.
bool settle() {
  return syncfs(g_folder_fd) == 0;
}

// The least a check-in without Keep does: the copy that makes its promise
// (all of it on disk), and the local file, a real file of the same size in
// the same folder, deleted.
std::optional<double> time_copy_with_fsync() {
  vel_fs_utils_delete_file_if_exists(g_floor_local);
  if (!vel_bench_copy_with_sync(g_master, g_floor_local) || !settle()) return std::nullopt;
  const Clock::time_point start = Clock::now();
  bool ok = vel_bench_copy_with_sync(g_master, g_copy_target);
  const Clock::time_point deleting = Clock::now();
  ok = ok && unlink(g_floor_local.c_str()) == 0;
  const double seconds = seconds_since(start);
  g_deletions.push_back(seconds_since(deleting));
  unlink(g_copy_target.c_str());
  return ok ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<double> time_check_in(const std::vector<CheckInChoice>& choices) {
  const std::string local = *vel_workspace_create_object_file_path(*g_workspace, kId);
  const std::string archived = vel_archive_create_object_file_path(*g_archive, kId);
  // The local copy is a file of its own, as the user's is: the check-in
  // deletes it, which for a link to the master would cost nothing. It is
  // written and on disk before the clock starts.
  vel_fs_utils_delete_file_if_exists(local);
  if (!vel_bench_copy_with_sync(g_master, local) || !settle()) return std::nullopt;
  const Clock::time_point start = Clock::now();
  check_in_object_files(nullptr, *g_workspace, *g_archive, "", choices);
  const double seconds = seconds_since(start);
  const bool checked_in = access(local.c_str(), F_OK) != 0 && access(archived.c_str(), F_OK) == 0;
  vel_fs_utils_delete_file_if_exists(archived);
  vel_fs_utils_delete_file_if_exists(archived + ".bak");
  return checked_in ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<double> time_export(double& cpu) {
  if (!settle()) return std::nullopt;
  const double cpu_start = thread_cpu_seconds();
  const Clock::time_point start = Clock::now();
  const bool ok = vel_object_file_export_write(g_export_folder, g_master);
  const double seconds = seconds_since(start);
  cpu = thread_cpu_seconds() - cpu_start;
  return ok ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<double> time_export_floor(std::vector<char>& block, double& cpu) {
  if (!settle()) return std::nullopt;
  const double cpu_start = thread_cpu_seconds();
  const Clock::time_point start = Clock::now();
  const bool ok = read_needed_bytes_write_xml(block);
  const double seconds = seconds_since(start);
  cpu = thread_cpu_seconds() - cpu_start;
  return ok ? std::optional<double>(seconds) : std::nullopt;
}

// An export and its floor, the export first in every other pair; the time
// of the pair is the export's. Both sides sync a small file and a folder,
// which on a shared disk takes 1 ms one moment and 20 ms the next, so only
// sides timed next to each other are compared.
void BM_ExportAndItsFloor(benchmark::State& state) {
  std::vector<char> block(1 << 20);
  for (auto _ : state) {
    std::optional<double> exported, floor;
    double exported_cpu = 0;
    double floor_cpu = 0;
    if (g_export_pairs.size() % 2 == 0) {
      exported = time_export(exported_cpu);
      floor = time_export_floor(block, floor_cpu);
    } else {
      floor = time_export_floor(block, floor_cpu);
      exported = time_export(exported_cpu);
    }
    if (!exported || !floor) {
      state.SkipWithError(!exported ? vel_error_get() : "reading or writing failed");
      return;
    }
    g_export_pairs.emplace_back(*exported, *floor);
    g_export_cpu_pairs.emplace_back(exported_cpu, floor_cpu);
    state.counters["floor_ms"] = *floor * 1000;
    state.SetIterationTime(*exported);
  }
}

// A check-in and a copy with fsync, the check-in first in every other pair;
// the time of the pair is the check-in's.
void BM_CheckInNewFileAndCopyWithFsync(benchmark::State& state) {
  std::vector<CheckInChoice> choices(1);
  choices[0].object_id = kId;
  for (auto _ : state) {
    std::optional<double> check_in, copy;
    if (g_pairs.size() % 2 == 0) {
      check_in = time_check_in(choices);
      copy = time_copy_with_fsync();
    } else {
      copy = time_copy_with_fsync();
      check_in = time_check_in(choices);
    }
    if (!check_in || !copy) {
      state.SkipWithError(!check_in ? "not checked in" : "copy failed");
      return;
    }
    g_pairs.emplace_back(*check_in, *copy);
    state.counters["copy_ms"] = *copy * 1000;
    state.SetIterationTime(*check_in);
  }
}

// Five pairs in each of the nine repetitions: 45 pairs in all.
BENCHMARK(BM_ExportAndItsFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CheckInNewFileAndCopyWithFsync)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The median of the export's pairs' ratios, with each side's median beside it.
void print_export_ratio() {
  const char* what = "export / reading what it needs and writing its XML durably";
  if (g_export_pairs.empty()) {
    std::printf("%s: not measured (target at most 1.3)\n", what);
    return;
  }
  std::vector<double> ratios, exports, floors, excess;
  std::printf("pairs, export / floor in ms, in the order run:");
  for (const auto& [exported, floor] : g_export_pairs) {
    std::printf(" %.2f/%.2f", exported * 1000, floor * 1000);
    ratios.push_back(exported / floor);
    exports.push_back(exported * 1000);
    floors.push_back(floor * 1000);
    excess.push_back((exported - floor) * 1000);
  }
  std::printf("\n");
  // The ratio falls as the syncs slow down, which both sides wait for alike;
  // the time the export takes beyond its floor does not.
  const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf(
      "%s, %zu pairs: export median %.2f ms, floor median %.2f ms, export beyond its floor "
      "median %.2f ms, ratios %.3f to %.3f\n",
      what, ratios.size(), vel_bench_median(exports), vel_bench_median(floors),
      vel_bench_median(excess), *lowest, *highest);
  std::vector<double> export_cpu, floor_cpu;
  for (const auto& [exported, floor] : g_export_cpu_pairs) {
    export_cpu.push_back(exported * 1000);
    floor_cpu.push_back(floor * 1000);
  }
  std::printf("  processor time: export median %.2f ms, floor median %.2f ms\n",
              vel_bench_median(export_cpu), vel_bench_median(floor_cpu));
  vel_bench_print_target(what, vel_bench_median(ratios), 1.3);
}

// The median of the pairs' ratios, or why there is none.
bool print_paired_ratio() {
  const char* what = "check-in of a new file / copy with fsync and the local file deleted";
  if (g_pairs.empty()) {
    std::printf("%s: not measured (target at most 1.2)\n", what);
    return true;
  }
  std::vector<double> ratios, check_ins, copies;
  for (const auto& [check_in, copy] : g_pairs) {
    ratios.push_back(check_in / copy);
    check_ins.push_back(check_in * 1000);
    copies.push_back(copy * 1000);
  }
  const double ratio = vel_bench_median(ratios);
  std::printf("pairs, check-in / copy in ms, in the order run:");
  for (const auto& [check_in, copy] : g_pairs)
    std::printf(" %.0f/%.0f", check_in * 1000, copy * 1000);
  std::printf("\n");
  // The middle half of the ratios: the medians of the lower and upper halves.
  std::sort(ratios.begin(), ratios.end());
  const size_t half = ratios.size() / 2;
  const double lower = vel_bench_median({ratios.begin(), ratios.begin() + half});
  const double upper = vel_bench_median({ratios.end() - half, ratios.end()});
  std::printf(
      "%s, %zu pairs: check-in median %.0f ms, copy median %.0f ms, ratios %.3f to %.3f, middle "
      "half %.3f to %.3f\n",
      what, ratios.size(), vel_bench_median(check_ins), vel_bench_median(copies), ratios.front(),
      ratios.back(), lower, upper);
  std::printf("  of the floor, deleting the local file: median %.0f ms\n",
              vel_bench_median(g_deletions) * 1000);
  // A check-in costs its copy and a little more, so the pairs' ratios lie
  // around 1 or above. A median further below 1 than half the middle half's
  // spread is no scatter around that: the two sides measured unlike work.
  if (half > 0 && ratio + (upper - lower) / 2 < 1) {
    std::printf(
        "%s: no figure: the median ratio %.3f lies below 1 beyond the pairs' scatter, and the "
        "check-in makes that very copy; the sides measured unlike work (run again)\n",
        what, ratio);
    return false;
  }
  vel_bench_print_target(what, ratio, 1.2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv, 9);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!set_up()) {
    std::fprintf(stderr, "setting up failed: %s\n", vel_error_get());
    tear_down();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_export_ratio();
  const bool plausible = print_paired_ratio();
  tear_down();
  benchmark::Shutdown();
  return plausible ? 0 : 1;
}
