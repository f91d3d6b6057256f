#include "core/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "core/object_file_copy.h"
#include "core/object_file_reader.h"
#include "core/object_id_file_name.h"
#include "core/raii.h"
#include "core/stream.h"

namespace {

constexpr std::string_view kObjectFileExtension = ".velmoranth";
constexpr std::string_view kLockFileExtension = ".lock";
constexpr std::string_view kBackupSuffix = ".bak";

std::string fat_safe_name(const std::string& object_id) {
  return vel_convert_object_id_to_fat_safe_file_name_format(std::string_view(object_id));
}

std::string lock_file_path(const VelArchive& archive, const std::string& object_id) {
  return archive.folder_path + fat_safe_name(object_id) + std::string(kLockFileExtension);
}

// Peers on other machines read this text; it stays byte for byte as it is.
std::string lock_file_text(const std::string& object_id) {
  return "This is the lock file for " + object_id +
         "\n\nDelete this file to unlock the object file\n";
}

void set_error_from_errno(int e, const char* sentence) {
  vel_error_set_from_errno_value(e);
  vel_error_append(sentence);
}

// A lock file this process created, told by its identity so that it is never
// mistaken for a lock that a peer made after ours was removed. Released when
// it goes out of scope unless kept.
class TakenLock {
 public:
  TakenLock() = default;
  TakenLock(const TakenLock&) = delete;
  TakenLock& operator=(const TakenLock&) = delete;
  ~TakenLock() {
    if (taken_ && !kept_) release();
  }

  bool take(const std::string& lock_path, const std::string& object_id);
  void keep() { kept_ = true; }

 private:
  void release() const {
    struct stat st;
    if (stat(fs_path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
      unlink(fs_path_.c_str());
    }
  }

  std::string fs_path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool taken_ = false;
  bool kept_ = false;
};

bool TakenLock::take(const std::string& lock_path, const std::string& object_id) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(lock_path);
  if (!fs_path) return false;
  int fd = ::open(fs_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      vel_error_set(
          "The object file is checked out by someone else: its lock file is in the archive.");
    } else {
      set_error_from_errno(errno, "Cannot create file.");
    }
    return false;
  }
  const std::string text = lock_file_text(object_id);
  struct stat st;
  size_t done = 0;
  int e = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      e = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (e == 0 && fsync(fd) != 0) e = errno;
  if (e == 0 && fstat(fd, &st) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) {
    unlink(fs_path->c_str());
    set_error_from_errno(e, "Cannot write file.");
    return false;
  }
  fs_path_ = std::move(*fs_path);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  taken_ = true;
  return true;
}

void announce(VelArchiveEntryCallback callback, VelArchiveEntry* entry, void* data) {
  if (callback != nullptr) callback(entry, data);
}

}  // namespace

std::unique_ptr<VelArchive> vel_archive_open(const std::string& folder_path) {
  return vel_error_guard([&]() -> std::unique_ptr<VelArchive> {
    VelFsInfo info;
    if (folder_path.empty() || !vel_fs_utils_get_info(folder_path, info) || !info.is_folder) {
      return nullptr;
    }
    auto archive = std::make_unique<VelArchive>();
    archive->folder_path = vel_fs_utils_end_folder_path_with_a_single_delimiter(folder_path);
    archive->folder_path_length = archive->folder_path.size();
    return archive;
  });
}

void vel_archive_close(VelArchive* archive) {
  delete archive;
}

namespace {

// The archive's part of a refresh: entries know their object ID and lock,
// both told by the listing's names.
struct ArchiveRefresh {
  static constexpr bool examines_files = false;

  ArchiveRefresh(VelArchive& archive_in, const VelFolderListing& listing_in)
      : archive(archive_in), listing(listing_in) {
    for (const std::string& name : listing.names) {
      if (std::string_view(name).ends_with(kLockFileExtension)) locks.insert(name);
    }
  }

  // Valid FAT-safe names are ASCII, so the names on disk are their UTF-8
  // names. Only a lock file that provably does not exist unlocks.
  bool is_locked(std::string_view name) const {
    std::string lock_name(name.substr(0, name.size() - kObjectFileExtension.size()));
    lock_name += kLockFileExtension;
    if (locks.contains(lock_name)) return true;
    if (listing.complete) return false;
    // The listing broke off, perhaps before it reached the lock.
    struct stat st;
    return fstatat(vel_folder_listing_fd(listing), lock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
               0 ||
           errno != ENOENT;
  }

  std::unique_ptr<VelArchiveEntry> make(std::string_view name, int, const struct stat*) {
    std::optional<std::string> object_id =
        vel_object_file_extract_object_id_from_fat_safe_file_name(std::string(name),
                                                                  VEL_FILE_TYPE_OBJECT);
    if (!object_id) return nullptr;
    auto entry = std::make_unique<VelArchiveEntry>();
    entry->object_id = std::move(*object_id);
    entry->locked = is_locked(name);
    return entry;
  }
  bool keep(VelArchiveEntry& entry, int, const struct stat*) {
    const bool locked = is_locked(entry.file_name);
    if (entry.locked != locked) {
      entry.locked = locked;
      announce(archive.lock_changed_callback, &entry, archive.lock_changed_callback_data);
    }
    return true;
  }
  void added(VelArchiveEntry& entry) {
    announce(archive.added_callback, &entry, archive.added_callback_data);
  }
  void removed(VelArchiveEntry& entry) {
    announce(archive.removed_callback, &entry, archive.removed_callback_data);
  }

  VelArchive& archive;
  const VelFolderListing& listing;
  std::unordered_set<std::string_view> locks;
};

}  // namespace

void vel_archive_refresh(VelArchive& archive, const VelProgress& progress) {
  vel_error_guard([&] {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, archive.folder_path, progress)) return;
    // Backups and the temporary copies of check-ins and check-outs end
    // otherwise, so they are never indexed.
    ArchiveRefresh hooks(archive, listing);
    archive.entries_by_name.refresh(archive.entries, archive.generation, listing,
                                    kObjectFileExtension, hooks);
  });
}

std::string vel_archive_create_object_file_path(const VelArchive& archive,
                                                const std::string& object_id) {
  return archive.folder_path + fat_safe_name(object_id) + std::string(kObjectFileExtension);
}

int vel_archive_get_object_file_status(const VelArchive& archive, const std::string& object_id) {
  return vel_error_guard([&]() -> int {
    VelFsInfo info;
    if (!vel_fs_utils_get_info(vel_archive_create_object_file_path(archive, object_id), info) ||
        !info.exists) {
      return 0;
    }
    if (!vel_fs_utils_get_info(lock_file_path(archive, object_id), info) || info.exists) {
      return VEL_ARCHIVE_STATUS_PRESENT | VEL_ARCHIVE_STATUS_LOCKED;
    }
    return VEL_ARCHIVE_STATUS_PRESENT;
  });
}

// The archived file's path once the source replaced it, else nullopt.
static std::optional<std::string> check_in_object_file(VelArchive& archive,
                                                       const std::string& source_path,
                                                       const VelProgress& progress,
                                                       std::string& object_id_out) {
  std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(source_path);
  if (!summary) return std::nullopt;
  const std::string& object_id = summary->object_id;
  const std::string target = vel_archive_create_object_file_path(archive, object_id);

  // The archived file of that name must be this object's: on a
  // case-insensitive share "ABC" and "abc" name the same file.
  VelFsInfo info;
  if (!vel_fs_utils_get_info(target, info)) return std::nullopt;
  if (info.exists) {
    std::unique_ptr<VelObjectFileSummary> archived = vel_object_file_io_read_summary(target);
    if (!archived) {
      vel_error_append("The object file in the archive cannot be read, so it is not replaced.");
      return std::nullopt;
    }
    if (archived->object_id != object_id) {
      vel_error_set_utf8_printf(
          "The archive holds the object file for %s under the same file name, so it is not "
          "replaced. Object IDs that differ only in letter case cannot both be archived.",
          vel_convert_latin1_to_utf8(archived->object_id).c_str());
      return std::nullopt;
    }
  }

  VelSafeFileWriter writer;
  if (!vel_file_copy_to_temporary_file(source_path, writer, target, progress)) return std::nullopt;
  std::optional<std::string> copy_path = vel_fs_utils_convert_glibfsenc_to_utf8(writer.temp_path());
  if (!copy_path) return std::nullopt;
  std::unique_ptr<VelObjectFileSummary> copied = vel_object_file_io_read_summary(*copy_path);
  if (!copied || copied->object_id != object_id) {
    if (copied) vel_error_clear();
    vel_error_append(
        "The copy in the archive does not read back as the object file that was checked in.");
    return std::nullopt;
  }

  if (info.exists &&
      !vel_stream_copy_from_file_path_to_file_path(target, target + std::string(kBackupSuffix))) {
    vel_error_append(
        "The previous version in the archive could not be kept as a backup, so it is not "
        "replaced.");
    return std::nullopt;
  }
  if (!writer.commit()) return std::nullopt;
  object_id_out = object_id;
  return target;
}

VelArchiveCheckInResult vel_archive_check_in_object_file(VelArchive& archive,
                                                         const std::string& source_path,
                                                         bool unlock, const VelProgress& progress) {
  VelArchiveCheckInResult result;
  vel_error_guard([&] {
    std::string object_id;
    std::optional<std::string> path =
        check_in_object_file(archive, source_path, progress, object_id);
    if (!path) return;
    result.path = std::move(*path);
    result.outcome = VelArchiveCheckInOutcome::checked_in;
    if (unlock && !vel_archive_unlock_object_file(archive, object_id)) {
      result.outcome = VelArchiveCheckInOutcome::checked_in_not_unlocked;
      vel_error_append(
          "The object file was checked in, but it is still locked: its lock file could not be "
          "deleted.");
    } else if (!unlock && !vel_archive_lock_object_file(archive, object_id)) {
      result.outcome = VelArchiveCheckInOutcome::checked_in_not_locked;
      vel_error_append(
          "The object file was checked in, but it is not locked: its lock file could not be "
          "written.");
    }
  });
  return result;
}

bool vel_archive_check_out_object_file(VelArchive& archive, const std::string& target_folder,
                                       const std::string& object_id, const VelProgress& progress) {
  return vel_error_guard([&]() -> bool {
    const std::string archived = vel_archive_create_object_file_path(archive, object_id);
    VelFsInfo info;
    if (!vel_fs_utils_get_info(archived, info)) return false;
    if (!info.exists) {
      vel_error_set("The object file is no longer in the archive.");
      return false;
    }
    std::optional<std::string> target = vel_object_file_create_fat_safe_file_path(
        target_folder.c_str(), object_id, VEL_FILE_TYPE_OBJECT);
    if (!target || !vel_fs_utils_get_info(*target, info)) return false;
    if (info.exists) {
      vel_error_set("A file of that name is already there; it was left as it was.");
      return false;
    }

    // The lock comes first: whoever creates it has the file, and nobody else
    // copies it out in the meantime.
    // The copy drops its temporary file before a failure releases the lock.
    TakenLock lock;
    if (!lock.take(lock_file_path(archive, object_id), object_id)) return false;
    if (!vel_object_file_copy_without_replacing(archived, *target, nullptr, progress)) {
      return false;
    }
    lock.keep();
    return true;
  });
}

bool vel_archive_lock_object_file(VelArchive& archive, const std::string& object_id) {
  return vel_error_guard([&]() -> bool {
    return vel_file_write_safely(lock_file_path(archive, object_id), lock_file_text(object_id));
  });
}

bool vel_archive_unlock_object_file(VelArchive& archive, const std::string& object_id) {
  return vel_error_guard([&]() -> bool {
    const std::string path = lock_file_path(archive, object_id);
    VelFsInfo info;
    return vel_fs_utils_delete_file_if_exists(path) && vel_fs_utils_get_info(path, info) &&
           !info.exists;
  });
}
