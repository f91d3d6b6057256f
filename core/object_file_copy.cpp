/*
 * Copies a file in fixed-size reads into a VelSafeFileWriter's temporary file. Before and after
 * the copy it compares the source's size and nanosecond modification time, and checks the byte
 * count against the starting size. The no-replace path refuses a target that already exists. With
 * an object ID, it reads the temporary copy back as an object-file summary and compares IDs. Only
 * then does it commit with commit_without_replacing. Both exported functions run their work inside
 * vel_error_guard and return its boolean.
 */
#include "core/object_file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/raii.h"

namespace {

// Each pass of the loop reads up to this many bytes and then reports progress once.
constexpr size_t kCopyBufferSize = 256 * 1024;
// Cap on what `head` gathers. Reads of 256 KiB fill it on the first pass. Reads of 1000 bytes fill
// it on the fifth pass, which adds only 96 bytes.
constexpr size_t kHeadSize = 4096;

// Takes the errno value as an argument, so callers can save it before later calls change errno.
// The sentence is appended after the errno text.
void set_error_from_errno(int e, const char* sentence) {
  vel_error_set_from_errno_value(e);
  vel_error_append(sentence);
}

// Only the size and both parts of st_mtim are compared. Other stat fields may differ between the
// two calls.
bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool copy_to_temporary_file(const std::string& source_path, VelSafeFileWriter& writer,
                            const std::string& target_path, const VelProgress& progress,
                            std::string* head) {
  if (head != nullptr) head->clear();
  const int fd = vel_fs_utils_open_regular_file_for_reading(source_path, 0, nullptr);
  if (fd < 0) return false;
  // The descriptor is closed by this holder on every return below.
  VelFd closer(fd);

  struct stat before;
  // The starting status is both the baseline for the change check and the total handed to
  // progress.
  if (fstat(fd, &before) != 0) {
    set_error_from_errno(errno, "Cannot get file status.");
    return false;
  }
  // The writer opens only after the source is open and its status is known, so those early
  // failures leave no temporary file.
  if (!writer.open(target_path)) return false;

  std::vector<char> buffer(kCopyBufferSize);
  int64_t copied = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // An interrupted read is simply retried; nothing was consumed.
      if (errno == EINTR) continue;
      // errno is saved before abort(), whose own calls could overwrite it.
      int e = errno;
      writer.abort();
      set_error_from_errno(e, "Cannot read file.");
      return false;
    }
    if (n == 0) break;
    if (head != nullptr && head->size() < kHeadSize) {
      // Appends only the part that still fits. With `head` at 4000 bytes and a read of 1000, just
      // 96 are taken.
      head->append(buffer.data(), std::min(static_cast<size_t>(n), kHeadSize - head->size()));
    }
    if (!writer.write(buffer.data(), static_cast<size_t>(n))) return false;
    copied += n;
    // The report is the bytes so far against the starting size. A false return stops the copy and
    // discards the partial file.
    if (!vel_progress_report(progress, static_cast<uint64_t>(copied),
                             static_cast<uint64_t>(before.st_size))) {
      writer.abort();
      return false;
    }
  }

  // Every byte read was written (the writer retries short writes), so the
  // copy's size is the count: no look at it on a share.
  struct stat after;
  if (fstat(fd, &after) != 0) {
    int e = errno;
    writer.abort();
    set_error_from_errno(e, "Cannot get file status.");
    return false;
  }
  // The count check catches a source that ended early or ran long, even when its metadata reads
  // the same at the end as at the start.
  if (!same_file_state(before, after) || copied != before.st_size) {
    writer.abort();
    vel_error_set("The file changed while it was being copied, so the copy was discarded.");
    return false;
  }
  return true;
}

bool copy_without_replacing(const std::string& source_path, const std::string& target_path,
                            const std::string* object_id, const VelProgress& progress) {
  VelFsInfo info;
  // The early existence check lets an obvious conflict fail before any bytes move. The commit
  // below still refuses a file that appears later.
  if (!vel_fs_utils_get_info(target_path, info)) return false;
  if (info.exists) {
    vel_error_set("A file of that name is already there; it was left as it was.");
    return false;
  }
  VelSafeFileWriter writer;
  // No head is asked for here, because the copy is verified by reading it back whole.
  if (!copy_to_temporary_file(source_path, writer, target_path, progress, nullptr)) return false;
  if (object_id != nullptr) {
    // The temporary path is in the file-system encoding, while the summary reader takes UTF-8
    // paths.
    std::optional<std::string> copy_path =
        vel_fs_utils_convert_glibfsenc_to_utf8(writer.temp_path());
    if (!copy_path) return false;
    std::unique_ptr<VelObjectFileSummary> copied = vel_object_file_io_read_summary(*copy_path);
    if (!copied || copied->object_id != *object_id) {
      // If the copy read back but with another ID, the error state is cleared so only the sentence
      // below remains. If the read failed, its error stays and the sentence follows it.
      if (copied) vel_error_clear();
      vel_error_append("The copy does not read back as the object file that was copied.");
      return false;
    }
  }
  if (writer.commit_without_replacing()) return true;
  // EEXIST from the commit means a file took the target name during the copy. It gets the same
  // sentence as the early check.
  if (vel_fs_utils_get_last_errno() == EEXIST) {
    vel_error_set("A file of that name is already there; it was left as it was.");
  }
  return false;
}

}  // namespace

bool vel_file_copy_to_temporary_file(const std::string& source_path, VelSafeFileWriter& writer,
                                     const std::string& target_path, const VelProgress& progress,
                                     std::string* head) {
  return vel_error_guard(
      [&] { return copy_to_temporary_file(source_path, writer, target_path, progress, head); });
}

bool vel_object_file_copy_without_replacing(const std::string& source_path,
                                            const std::string& target_path,
                                            const std::string* object_id,
                                            const VelProgress& progress) {
  return vel_error_guard(
      [&] { return copy_without_replacing(source_path, target_path, object_id, progress); });
}
