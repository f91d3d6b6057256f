// libFuzzer target over the object-file reader, also without image data, and
// the summary reader: every input is read all three ways, and none may crash,
// leak or hang; they must agree, and what the reader accepts the writer must
// save and the reader read back.
//
// Built only with clang and -DVEL_FUZZ=ON (add the sanitizers with
// -DVEL_SANITIZE=ON):
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVEL_FUZZ=ON \
//       -DVEL_SANITIZE=ON -DVEL_BUILD_BENCH=OFF
//   ninja -C build-fuzz fuzz_object_file_reader
//
// Seeds: the reader's tests copy the files they make (current and every older
// version) into the folder named by VEL_FUZZ_SEED_DIR:
//
//   mkdir -p fuzz-seeds && VEL_FUZZ_SEED_DIR=$PWD/fuzz-seeds \
//       build-fuzz/bin/core_tests --gtest_filter='ObjectFileRead*'
//   mkdir -p fuzz-corpus
//   build-fuzz/bin/fuzz_object_file_reader -max_total_time=600 -max_len=65536 \
//       -rss_limit_mb=4096 fuzz-corpus fuzz-seeds
//
// The input is handed to the readers as a file: a memory file seen through
// its /proc path, so no disk is touched for it. Saved files go to a folder in
// /dev/shm where there is one, where syncing costs nothing; remove the
// fuzz-object-file-* folder there afterwards.
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"

namespace {

const std::string& saved_path() {
  static const std::string path = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : g_get_tmp_dir();
    std::string folder = base + "/fuzz-object-file-XXXXXX";
    if (g_mkdtemp(folder.data()) == nullptr) std::abort();
    return folder + "/saved.velmoranth";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("object-file", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
  // A failure always leaves a reason.
  if (file == nullptr && vel_error_get()[0] == '\0') std::abort();
  // Read without image data, the file is refused with the same text or gives
  // the same images: each image's head is read only as far as its
  // dimensions, which must not change what is found.
  const std::string reason = vel_error_get();
  std::unique_ptr<VelObjectFile> bare = vel_object_file_io_read_without_image_data(path);
  if ((bare == nullptr) != (file == nullptr)) std::abort();
  if (bare == nullptr && reason != vel_error_get()) std::abort();
  if (bare != nullptr) {
    const VelImage* whole = file->images.first();
    for (const VelImage* image : bare->images) {
      if (whole == nullptr || image->size != whole->size || image->width != whole->width ||
          image->height != whole->height || image->file != nullptr) {
        std::abort();
      }
      whole = whole->next_record();
    }
    if (whole != nullptr) std::abort();
  }
  std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(path);
  if (summary == nullptr && vel_error_get()[0] == '\0') std::abort();
  // What the reader accepts, the summary reader accepts too, and both say the same.
  if (file != nullptr) {
    if (summary == nullptr || summary->object_id != file->object_id ||
        summary->inventory_ids != file->inventory_ids ||
        summary->format_version != file->format_version) {
      std::abort();
    }
    const VelReport* latest = nullptr;
    bool ongoing = false;
    for (const VelReportType* type : file->report_types) {
      ongoing = type->ongoing;
      const VelReport* last = type->reports.last();
      if (type->no_report_yet || last == nullptr) continue;
      if (latest == nullptr || vel_report_compare_dates(*last, *latest) > 0) latest = last;
    }
    const VelReport* kept = summary->latest_report.get();
    if (summary->ongoing != ongoing || (latest == nullptr) != (kept == nullptr)) std::abort();
    if (latest != nullptr &&
        (vel_date_compare(latest->date, kept->date) != 0 ||
         !vel_langstr_is_identical(latest->description, kept->description) ||
         latest->signature != kept->signature || !vel_uuid_is_nil(kept->identifier))) {
      std::abort();
    }
  }
  // What was read can be saved, and what was saved can be read.
  if (file != nullptr) {
    if (!vel_object_file_io_write(*file, saved_path()) ||
        vel_object_file_io_read(saved_path()) == nullptr) {
      std::fprintf(stderr, "%s\n", vel_error_get());
      std::abort();
    }
  }
  close(fd);
  vel_error_clear();
  return 0;
}
