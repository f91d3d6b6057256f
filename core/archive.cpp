#include "core/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <string_view>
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
// Hidden names beside an archived file, no longer than its ".bak" name: the
// marker of a check-in committing, and the archived file while it commits.
constexpr std::string_view kCommitMarkerExtension = ".commit";
constexpr std::string_view kAsideExtension = ".aside";
// A marker whose holder cannot be asked (another machine) is stale by age; a
// commit takes a few calls, so this is far beyond a slow share's.
constexpr int64_t kStaleCommitMarkerSeconds = 600;
constexpr int64_t kCommitMarkerWaitMicroseconds = 10 * G_USEC_PER_SEC;
constexpr gulong kCommitMarkerPollMicroseconds = 20000;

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
    if (!taken_ || kept_) return;
    // The failure being reported keeps its text.
    const std::string text = vel_error_get();
    release();
    vel_error_set(text);
  }

  // False with the error text set; EEXIST in `error` where a lock is there.
  bool take(const std::string& lock_path, const std::string& object_id, int* error = nullptr);
  void keep() { kept_ = true; }
  bool taken() const { return taken_; }
  const VelFileIdentity& identity() const { return identity_; }
  // Deletes the lock while it is still this one; a peer's lock stays.
  VelDeleteIfSameOutcome release() {
    taken_ = false;
    return vel_fs_utils_delete_file_if_same(path_, identity_);
  }

 private:
  std::string path_;
  VelFileIdentity identity_;
  bool taken_ = false;
  bool kept_ = false;
};

bool TakenLock::take(const std::string& lock_path, const std::string& object_id, int* error) {
  if (error != nullptr) *error = 0;
  // The lock appears whole: a peer that finds it must see the identity it
  // keeps, never one that a write still in progress is about to change.
  VelSafeFileWriter writer;
  struct stat st;
  const auto fail = [&](int e) {
    // A folder under the lock's name holds the name as a lock would.
    if (e == EISDIR) e = EEXIST;
    if (error != nullptr) *error = e;
    if (e == EEXIST) {
      vel_error_set(
          "The object file is checked out by someone else: its lock file is in the archive.");
    }
    return false;
  };
  if (!writer.open(lock_path) || !writer.write(lock_file_text(object_id))) {
    return fail(vel_fs_utils_get_last_errno());
  }
  if (fstat(writer.fd(), &st) != 0) {
    const int e = errno;
    set_error_from_errno(e, "Cannot write file.");
    return fail(e);
  }
  if (!writer.commit_without_replacing()) return fail(vel_fs_utils_get_last_errno());
  // A folder that could not be synced leaves the lock in place all the same.
  vel_error_clear();
  path_ = lock_path;
  identity_ = vel_fs_utils_identity_from_stat(st);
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
      if (std::string_view(name).ends_with(kLockFileExtension)) {
        locked_names.insert(
            std::string_view(name).substr(0, name.size() - kLockFileExtension.size()));
      }
    }
  }

  // Valid FAT-safe names are ASCII, so the names on disk are their UTF-8
  // names. Only a lock file that provably does not exist unlocks.
  bool is_locked(std::string_view name) {
    const std::string_view base = name.substr(0, name.size() - kObjectFileExtension.size());
    if (locked_names.contains(base)) return true;
    if (listing.complete) return false;
    // The listing broke off, perhaps before it reached the lock.
    lock_name.assign(base);
    lock_name += kLockFileExtension;
    struct stat st;
    return fstatat(vel_folder_listing_fd(listing), lock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
               0 ||
           errno != ENOENT;
  }

  std::unique_ptr<VelArchiveEntry> make(std::string_view name, int, const struct stat*) {
    std::optional<std::string> object_id =
        vel_object_file_extract_object_id_from_fat_safe_file_name(name, VEL_FILE_TYPE_OBJECT);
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
  // The listed locks' names without their extension: the names of the
  // files they lock, less theirs.
  std::unordered_set<std::string_view> locked_names;
  std::string lock_name;
};

}  // namespace

void vel_archive_refresh(VelArchive& archive, const VelProgress& progress) {
  vel_error_guard([&] {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, archive.folder_path, progress)) return;
    // Backups and the temporary copies of check-ins and check-outs end
    // otherwise, so they are never indexed.
    ArchiveRefresh hooks(archive, listing);
    // The listing's last use: its names go to the entries.
    archive.entries_by_name.refresh_taking_names(archive.entries, archive.generation, listing,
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
    // Any entry under the lock's name locks, a link to nothing included, as
    // in the refresh and for the check-out's exclusive create.
    std::optional<VelFileIdentity> lock;
    if (!vel_fs_utils_get_identity(lock_file_path(archive, object_id), lock) || lock) {
      return VEL_ARCHIVE_STATUS_PRESENT | VEL_ARCHIVE_STATUS_LOCKED;
    }
    return VEL_ARCHIVE_STATUS_PRESENT;
  });
}

namespace {

VelArchiveCheckInHook& check_in_hook() {
  static VelArchiveCheckInHook hook;
  return hook;
}

void reach(VelArchiveCheckInStep step) {
  if (check_in_hook()) check_in_hook()(step);
}

void fail_checked_in_meanwhile() {
  vel_error_set(
      "Someone else checked the object file in meanwhile, so this version was not "
      "checked in.");
}

void fail_checked_out_meanwhile() {
  vel_error_set(
      "Someone else checked the object file out meanwhile, so this version was not "
      "checked in.");
}

void fail_checked_out_by_someone_else() {
  vel_error_set("The object file is checked out by someone else: its lock file is in the archive.");
}

bool same_identity(const std::string& path, const std::optional<VelFileIdentity>& expected) {
  std::optional<VelFileIdentity> now;
  return vel_fs_utils_get_identity(path, now) && now == expected;
}

// The lock as the check-in holds it: the one the user decided on, or one it
// took where the user saw none.
struct CheckInLock {
  std::string path;
  std::optional<VelFileIdentity> found;
  TakenLock taken;
  bool retaken = false;

  const VelFileIdentity& identity() const { return found ? *found : taken.identity(); }

  // A lock that appeared or changed since the decision belongs to someone
  // who checked the file out meanwhile; it is never used as this one's.
  bool hold(const std::string& lock_path, const std::string& object_id,
            const std::optional<VelFileIdentity>& decided) {
    path = lock_path;
    std::optional<VelFileIdentity> now;
    if (decided) {
      if (!vel_fs_utils_get_identity(path, now)) return false;
      if (now == decided) {
        found = decided;
        return true;
      }
      // Unlocked since: a lock of its own is as good, where it can be had.
      if (now) {
        fail_checked_out_meanwhile();
        return false;
      }
    }
    int error = 0;
    if (taken.take(path, object_id, &error)) return true;
    if (error == EEXIST) fail_checked_out_meanwhile();
    return false;
  }

  // Still the lock held, so nobody checked the file out meanwhile. A lock
  // that is gone was removed by hand or by a peer's check-in that decided on
  // the same lock: it is taken anew, and the archived file's identity tells
  // whether that peer replaced it.
  bool unchanged(const std::string& object_id) {
    std::optional<VelFileIdentity> now;
    if (!vel_fs_utils_get_identity(path, now)) return false;
    if (now == identity()) return true;
    if (!now) {
      int error = 0;
      if (taken.take(path, object_id, &error)) {
        found.reset();
        retaken = true;
        return true;
      }
      if (error != EEXIST) return false;
    }
    fail_checked_out_meanwhile();
    return false;
  }
};

// The hidden marker that serialises the commits of one object. Released when
// it goes out of scope.
class CommitMarker {
 public:
  CommitMarker() = default;
  CommitMarker(const CommitMarker&) = delete;
  CommitMarker& operator=(const CommitMarker&) = delete;
  ~CommitMarker() { release(); }
  // Nobody else replaces a marker whose holder is alive, so comparing and
  // deleting need not be one step (which a share without links could not do).
  void release() {
    if (!std::exchange(held_, false)) return;
    const std::string text = vel_error_get();
    if (same_identity(path_, identity_)) vel_fs_utils_delete_file_if_exists(path_);
    vel_error_set(text);
  }

  // False with the error text set, also when a live holder did not finish
  // within `wait_microseconds`.
  bool take(const std::string& path, int64_t wait_microseconds);

 private:
  std::string path_;
  VelFileIdentity identity_;
  bool held_ = false;
};

// Whether the holder of the marker is gone: a process of this machine that
// no longer runs, or a marker older than any commit.
bool commit_marker_is_stale(const std::string& fs_path, const struct stat& st) {
  if (g_get_real_time() / G_USEC_PER_SEC - static_cast<int64_t>(st.st_ctime) >
      kStaleCommitMarkerSeconds) {
    return true;
  }
  VelFd fd(open(fs_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  char text[512];
  const ssize_t n = read(fd.get(), text, sizeof text - 1);
  if (n <= 0) return false;
  text[n] = '\0';
  const std::string_view holder(text, static_cast<size_t>(n));
  const size_t space = holder.rfind(' ');
  if (space == std::string_view::npos || holder.substr(0, space) != g_get_host_name()) return false;
  const long pid = std::strtol(text + space + 1, nullptr, 10);
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool CommitMarker::take(const std::string& path, int64_t wait_microseconds) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  const std::string holder =
      std::string(g_get_host_name()) + " " + std::to_string(static_cast<long>(getpid())) + "\n";
  const int64_t deadline = g_get_monotonic_time() + wait_microseconds;
  for (;;) {
    struct stat st;
    if (lstat(fs_path->c_str(), &st) != 0) {
      if (errno != ENOENT) {
        set_error_from_errno(errno, "Cannot get file status.");
        return false;
      }
      // The marker appears whole, so a peer that finds it after this process
      // died can always tell whose it was.
      VelSafeFileWriter writer;
      struct stat written;
      if (!writer.open(path) || !writer.write(holder)) return false;
      if (fstat(writer.fd(), &written) != 0) {
        set_error_from_errno(errno, "Cannot write file.");
        return false;
      }
      if (writer.commit_without_replacing()) {
        vel_error_clear();
        path_ = path;
        identity_ = vel_fs_utils_identity_from_stat(written);
        held_ = true;
        return true;
      }
      if (vel_fs_utils_get_last_errno() != EEXIST) return false;
      vel_error_clear();
      continue;
    }
    if (commit_marker_is_stale(*fs_path, st)) {
      // Removed only while it is the stale one, never a marker just taken.
      if (vel_fs_utils_delete_file_if_same(path, vel_fs_utils_identity_from_stat(st)) ==
          VelDeleteIfSameOutcome::failed) {
        return false;
      }
      continue;
    }
    if (g_get_monotonic_time() >= deadline) {
      vel_error_set("Someone else is checking the object file in right now. Please try again.");
      return false;
    }
    g_usleep(kCommitMarkerPollMicroseconds);
  }
}

// A version that a killed commit left aside goes back: as the archived file
// where that name is free, else (the commit got as far as its new version)
// as the backup. Only under the object's commit marker.
bool put_back_aside(const std::string& aside, const std::string& target,
                    bool* as_archived = nullptr) {
  if (as_archived != nullptr) *as_archived = false;
  std::optional<VelFileIdentity> left;
  if (!vel_fs_utils_get_identity(aside, left)) return false;
  if (!left) return true;
  // A process killed in the link fallback's rename left the archived file
  // under both names; the hidden one only goes.
  std::optional<VelFileIdentity> archived;
  if (!vel_fs_utils_get_identity(target, archived)) return false;
  if (archived == left) {
    return vel_fs_utils_delete_file_if_same(aside, *left) != VelDeleteIfSameOutcome::failed;
  }
  if (vel_fs_utils_rename_without_replacing(aside, target)) {
    if (as_archived != nullptr) *as_archived = true;
    return true;
  }
  if (vel_fs_utils_get_last_errno() != EEXIST) return false;
  return vel_fs_utils_rename(aside, target + std::string(kBackupSuffix));
}

// The hidden names beside the archived file of a FAT-safe name.
std::string commit_marker_path(const VelArchive& archive, const std::string& base) {
  return archive.folder_path + "." + base + std::string(kCommitMarkerExtension);
}

std::string aside_path(const VelArchive& archive, const std::string& base) {
  return archive.folder_path + "." + base + std::string(kAsideExtension);
}

// The name limit of the archive folder's file system.
size_t name_max(const std::string& folder) {
  std::optional<std::string> fs_folder = vel_fs_utils_convert_utf8_to_glibfsenc(folder);
  const long max = fs_folder ? pathconf(fs_folder->c_str(), _PC_NAME_MAX) : -1;
  return max > 0 ? static_cast<size_t>(max) : 255;
}

// Puts the copy in place of the archived file that was examined, which
// becomes the backup. Under the commit marker. False before anything
// changed, or after everything was put back, with the error text set.
bool replace_examined(VelSafeFileWriter& writer, const std::string& target,
                      const std::string& aside, const VelFileIdentity& examined) {
  const std::string backup = target + std::string(kBackupSuffix);
  if (!vel_fs_utils_rename_without_replacing(target, aside)) {
    // Deleted or replaced by a program that knows no commit marker.
    if (vel_fs_utils_get_last_errno() == ENOENT) fail_checked_in_meanwhile();
    return false;
  }
  if (!same_identity(aside, examined)) {
    // Another check-in replaced it since it was examined: that version goes
    // back; a failure leaves it aside for the repair.
    put_back_aside(aside, target);
    fail_checked_in_meanwhile();
    return false;
  }
  reach(VelArchiveCheckInStep::moved_aside);
  if (!writer.commit_without_replacing()) {
    const bool taken = vel_fs_utils_get_last_errno() == EEXIST;
    const std::string reason = vel_error_get();
    put_back_aside(aside, target);
    if (taken) {
      // A program that knows no commit marker got the name while it was free.
      fail_checked_in_meanwhile();
    } else {
      vel_error_set(reason);
    }
    return false;
  }
  // A folder-sync warning of the commit stays in the error text. A backup
  // that cannot be renamed stays aside, where the next repair finds it.
  const std::string warning = vel_error_get();
  vel_fs_utils_rename(aside, backup);
  vel_error_set(warning);
  return true;
}

// The archived file's path once the source replaced it, else nullopt.
// `reference` is the archived file as it was when the lock was found or
// taken, and after the commit the file committed: a peer that checks in
// while this lock is there has used it.
std::optional<std::string> check_in_object_file(
    VelArchive& archive, const std::string& source_path,
    const std::optional<std::optional<VelFileIdentity>>& decided,
    const std::optional<std::optional<VelFileIdentity>>& decided_archived,
    const VelProgress& progress, CheckInLock& lock, std::optional<VelFileIdentity>& reference,
    VelFileIdentity& source_identity, std::string& object_id_out) {
  std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(source_path);
  if (!summary) return std::nullopt;
  const std::string& object_id = summary->object_id;
  object_id_out = object_id;
  const std::string target = vel_archive_create_object_file_path(archive, object_id);
  const std::string lock_path = lock_file_path(archive, object_id);
  const std::string base = fat_safe_name(object_id);
  const std::string aside = aside_path(archive, base);

  // The lock first: a check-out from now on is told the file is checked out.
  std::optional<VelFileIdentity> decided_now;
  if (!decided && !vel_fs_utils_get_identity(lock_path, decided_now)) return std::nullopt;
  {
    // Under the marker, so that every commit is either before the archived
    // file is read here or after the lock is held; a version a killed commit
    // left aside is the archived one and goes back first.
    CommitMarker marker;
    if (!marker.take(commit_marker_path(archive, base), kCommitMarkerWaitMicroseconds) ||
        !put_back_aside(aside, target) || !vel_fs_utils_get_identity(target, reference) ||
        !lock.hold(lock_path, object_id, decided ? *decided : decided_now)) {
      return std::nullopt;
    }
  }
  // A peer that checked in since the decision, while the lock decided on was
  // there, decided on it too: that lock is the peer's as much as this one's.
  if (lock.found && decided_archived) reference = *decided_archived;

  // The archived file of that name must be this object's: on a
  // case-insensitive share "ABC" and "abc" name the same file.
  std::optional<VelFileIdentity> examined;
  if (!vel_fs_utils_get_identity(target, examined)) return std::nullopt;
  if (examined != reference) {
    fail_checked_in_meanwhile();
    return std::nullopt;
  }
  if (examined) {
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
    if (!same_identity(target, examined)) {
      fail_checked_in_meanwhile();
      return std::nullopt;
    }
    const std::string backup_name =
        std::string(vel_fs_utils_find_entry_name_in_path(target)) + std::string(kBackupSuffix);
    if (backup_name.size() > name_max(archive.folder_path)) {
      vel_error_set_from_errno_value(ENAMETOOLONG);
      vel_error_append(
          "The previous version in the archive could not be kept as a backup, so it is not "
          "replaced.");
      return std::nullopt;
    }
  }
  reach(VelArchiveCheckInStep::examined);

  // The source as it is before and after the copy: a file saved over it
  // meanwhile is another file, and the copy may be of either.
  std::optional<VelFileIdentity> source_before;
  if (!vel_fs_utils_get_identity(source_path, source_before)) return std::nullopt;
  VelSafeFileWriter writer;
  if (!vel_file_copy_to_temporary_file(source_path, writer, target, progress)) return std::nullopt;
  if (!source_before || !same_identity(source_path, source_before)) {
    vel_error_set("The file changed while it was being copied, so the copy was discarded.");
    return std::nullopt;
  }
  std::optional<std::string> copy_path = vel_fs_utils_convert_glibfsenc_to_utf8(writer.temp_path());
  if (!copy_path) return std::nullopt;
  std::unique_ptr<VelObjectFileSummary> copied = vel_object_file_io_read_summary(*copy_path);
  if (!copied || copied->object_id != object_id) {
    if (copied) vel_error_clear();
    vel_error_append(
        "The copy in the archive does not read back as the object file that was checked in.");
    return std::nullopt;
  }
  reach(VelArchiveCheckInStep::copied);

  // One commit of the object at a time; a version a killed one left aside
  // goes back first.
  CommitMarker marker;
  if (!marker.take(commit_marker_path(archive, base), kCommitMarkerWaitMicroseconds) ||
      !put_back_aside(aside, target)) {
    return std::nullopt;
  }
  if (!lock.unchanged(object_id)) return std::nullopt;
  // A lock taken anew here is one no earlier commit could have used.
  if (lock.retaken && !vel_fs_utils_get_identity(target, reference)) return std::nullopt;
  if (!examined) {
    if (!writer.commit_without_replacing()) {
      if (vel_fs_utils_get_last_errno() == EEXIST) fail_checked_in_meanwhile();
      return std::nullopt;
    }
  } else if (!replace_examined(writer, target, aside, *examined)) {
    return std::nullopt;
  }
  const std::string warning = vel_error_get();
  if (!vel_fs_utils_get_identity(target, reference)) reference.reset();
  vel_error_set(warning);
  source_identity = *source_before;
  marker.release();
  reach(VelArchiveCheckInStep::committed);
  return target;
}

// Deletes the lock the check-in holds, unless a peer checked in while it was
// there: that peer used it, and deleted it already or keeps it. Under the
// marker, so no commit comes between the look and the deletion.
VelDeleteIfSameOutcome release_unless_used(VelArchive& archive, const std::string& object_id,
                                           const CheckInLock& lock,
                                           const std::optional<VelFileIdentity>& reference) {
  const std::string base = fat_safe_name(object_id);
  CommitMarker marker;
  if (!marker.take(commit_marker_path(archive, base), kCommitMarkerWaitMicroseconds)) {
    return VelDeleteIfSameOutcome::failed;
  }
  if (!same_identity(vel_archive_create_object_file_path(archive, object_id), reference)) {
    return VelDeleteIfSameOutcome::changed;
  }
  return vel_fs_utils_delete_file_if_same(lock.path, lock.identity());
}

VelArchiveCheckInResult check_in(
    VelArchive& archive, const std::string& source_path, bool unlock,
    const std::optional<std::optional<VelFileIdentity>>& decided,
    const std::optional<std::optional<VelFileIdentity>>& decided_archived,
    const VelProgress& progress) {
  VelArchiveCheckInResult result;
  vel_error_guard([&] {
    CheckInLock lock;
    std::optional<VelFileIdentity> reference;
    std::string object_id;
    std::optional<std::string> path =
        check_in_object_file(archive, source_path, decided, decided_archived, progress, lock,
                             reference, result.source, object_id);
    if (!path) {
      // A failing check-in removes only a lock it took, and none a peer used.
      if (lock.taken.taken()) {
        lock.taken.keep();
        const std::string text = vel_error_get();
        release_unless_used(archive, object_id, lock, reference);
        vel_error_set(text);
      }
      return;
    }
    result.path = std::move(*path);
    result.outcome = VelArchiveCheckInOutcome::checked_in;
    // Only the lock decided on or taken goes; a peer's lock that replaced it
    // meanwhile is that peer's.
    if (unlock) {
      vel_error_clear();
      if (lock.taken.taken()) lock.taken.keep();
      if (release_unless_used(archive, object_id, lock, reference) ==
          VelDeleteIfSameOutcome::failed) {
        result.outcome = VelArchiveCheckInOutcome::checked_in_not_unlocked;
        vel_error_append(
            "The object file was checked in, but it is still locked: its lock file could not be "
            "deleted.");
      }
    } else if (lock.taken.taken()) {
      lock.taken.keep();
    } else if (!lock.found->is_regular_file && same_identity(lock.path, lock.found) &&
               !vel_archive_lock_object_file(archive, object_id)) {
      // Something that is no lock file holds its name.
      result.outcome = VelArchiveCheckInOutcome::checked_in_not_locked;
      vel_error_append(
          "The object file was checked in, but it is not locked: its lock file could not be "
          "written.");
    }
  });
  return result;
}

// Copies the archived file into the writer's temporary file for the target
// and tells which archived file it copied.
bool copy_out(const std::string& archived, VelSafeFileWriter& writer, const std::string& target,
              const VelProgress& progress, std::optional<VelFileIdentity>& copied) {
  if (!vel_fs_utils_get_identity(archived, copied)) return false;
  if (!copied) {
    vel_error_set("The object file is no longer in the archive.");
    return false;
  }
  // A check-in during the copy is found again under the lock, which copies anew.
  return vel_file_copy_to_temporary_file(archived, writer, target, progress);
}

bool check_out(VelArchive& archive, const std::string& target_folder, const std::string& object_id,
               const VelFileIdentity* asked, const VelProgress& progress) {
  const std::string archived = vel_archive_create_object_file_path(archive, object_id);
  const std::string lock_path = lock_file_path(archive, object_id);
  const std::string base = fat_safe_name(object_id);
  VelFsInfo info;
  if (!vel_fs_utils_get_info(archived, info)) return false;
  if (!info.exists) {
    // A commit under way has it aside for a moment, a killed one for good:
    // once the commit marker is free it is back.
    const std::string aside = aside_path(archive, base);
    std::optional<VelFileIdentity> left_aside;
    if (!vel_fs_utils_get_identity(aside, left_aside)) return false;
    if (left_aside) {
      CommitMarker marker;
      if (!marker.take(commit_marker_path(archive, base), kCommitMarkerWaitMicroseconds) ||
          !put_back_aside(aside, archived) || !vel_fs_utils_get_info(archived, info)) {
        return false;
      }
    }
  }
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

  // The copy first, so that a lock nobody holds is left only by a kill in
  // the few calls between the lock and the link.
  VelSafeFileWriter writer;
  std::optional<VelFileIdentity> copied;
  if (!copy_out(archived, writer, *target, progress, copied)) return false;

  // A check-in that passed its last look at the lock commits before this
  // lock is taken; one that has not yet meets this lock and is refused.
  CommitMarker marker;
  if (!marker.take(commit_marker_path(archive, base), kCommitMarkerWaitMicroseconds)) {
    return false;
  }

  // A forced check-out replaces only the lock the user was asked about.
  std::optional<std::string> old_lock;
  if (asked != nullptr) {
    old_lock = vel_fs_utils_move_aside(lock_path);
    if (!old_lock) {
      if (vel_fs_utils_get_last_errno() != ENOENT) return false;
      vel_error_clear();
    } else if (!same_identity(*old_lock, *asked)) {
      if (!vel_fs_utils_rename_without_replacing(*old_lock, lock_path)) {
        vel_fs_utils_delete_file_if_exists(*old_lock);
      }
      fail_checked_out_by_someone_else();
      return false;
    }
  }
  TakenLock lock;
  const auto fail = [&] {
    const std::string text = vel_error_get();
    if (lock.taken()) lock.release();
    // The old lock goes back; where the name is taken it is locked anyway.
    if (old_lock && !vel_fs_utils_rename_without_replacing(*old_lock, lock_path)) {
      vel_fs_utils_delete_file_if_exists(*old_lock);
    }
    vel_error_set(text);
    return false;
  };
  if (!lock.take(lock_path, object_id)) return fail();
  // A check-in that committed before the lock was taken: its version is the
  // one checked out, copied again under the lock.
  if (!same_identity(archived, copied)) {
    writer.abort();
    if (!copy_out(archived, writer, *target, progress, copied)) return fail();
    // Under the marker only a program that knows none replaces it.
    if (!same_identity(archived, copied)) {
      vel_error_set("The file changed while it was being copied, so the copy was discarded.");
      return fail();
    }
  }
  if (!writer.commit_without_replacing()) {
    if (vel_fs_utils_get_last_errno() == EEXIST) {
      vel_error_set("A file of that name is already there; it was left as it was.");
    }
    return fail();
  }
  lock.keep();
  if (old_lock) vel_fs_utils_delete_file_if_exists(*old_lock);
  vel_error_clear();
  return true;
}

}  // namespace

VelArchiveCheckInHook vel_archive_set_check_in_hook_for_testing(VelArchiveCheckInHook hook) {
  return std::exchange(check_in_hook(), std::move(hook));
}

bool vel_archive_get_lock(const VelArchive& archive, const std::string& object_id,
                          std::optional<VelFileIdentity>& lock) {
  return vel_error_guard(
      [&] { return vel_fs_utils_get_identity(lock_file_path(archive, object_id), lock); });
}

bool vel_archive_get_archived(const VelArchive& archive, const std::string& object_id,
                              std::optional<VelFileIdentity>& archived) {
  return vel_error_guard([&] {
    return vel_fs_utils_get_identity(vel_archive_create_object_file_path(archive, object_id),
                                     archived) &&
           (archived ||
            vel_fs_utils_get_identity(aside_path(archive, fat_safe_name(object_id)), archived));
  });
}

VelArchiveCheckInResult vel_archive_check_in_object_file(VelArchive& archive,
                                                         const std::string& source_path,
                                                         bool unlock, const VelProgress& progress) {
  return check_in(archive, source_path, unlock, std::nullopt, std::nullopt, progress);
}

VelArchiveCheckInResult vel_archive_check_in_object_file_as_decided(
    VelArchive& archive, const std::string& source_path, bool unlock,
    const std::optional<VelFileIdentity>& decided_lock, const VelProgress& progress,
    const std::optional<std::optional<VelFileIdentity>>& decided_archived) {
  return check_in(archive, source_path, unlock, decided_lock, decided_archived, progress);
}

bool vel_archive_check_out_object_file(VelArchive& archive, const std::string& target_folder,
                                       const std::string& object_id, const VelProgress& progress) {
  return vel_error_guard(
      [&] { return check_out(archive, target_folder, object_id, nullptr, progress); });
}

bool vel_archive_force_check_out_object_file(VelArchive& archive, const std::string& target_folder,
                                             const std::string& object_id,
                                             const VelFileIdentity& asked,
                                             const VelProgress& progress) {
  return vel_error_guard(
      [&] { return check_out(archive, target_folder, object_id, &asked, progress); });
}

namespace {

// The repair over a listing: the names of the archived files it put back
// are added to the listing, which was made before they were there.
int repair_listed(VelArchive& archive, VelFolderListing& listing) {
  int put_back = 0;
  const size_t listed = listing.names.size();
  for (size_t i = 0; i < listed; ++i) {
    const std::string_view n(listing.names[i]);
    if (n.size() <= 1 + kAsideExtension.size() || n.front() != '.' ||
        !n.ends_with(kAsideExtension)) {
      continue;
    }
    const std::string base(n.substr(1, n.size() - 1 - kAsideExtension.size()));
    // A commit under way is left alone; a dead one's marker goes.
    CommitMarker marker;
    if (!marker.take(commit_marker_path(archive, base), 0)) continue;
    const std::string archived_name = base + std::string(kObjectFileExtension);
    bool as_archived = false;
    if (put_back_aside(archive.folder_path + listing.names[i], archive.folder_path + archived_name,
                       &as_archived)) {
      ++put_back;
      if (as_archived) listing.names.push_back(archived_name);
    }
  }
  vel_error_clear();
  return put_back;
}

}  // namespace

int vel_archive_repair(VelArchive& archive) {
  return vel_error_guard([&]() -> int {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, archive.folder_path, {})) return -1;
    return repair_listed(archive, listing);
  });
}

void vel_archive_clean_up_and_refresh(VelArchive& archive, int64_t stale_temporary_seconds,
                                      const VelProgress& progress) {
  vel_error_guard([&] {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, archive.folder_path, progress)) return;
    vel_fs_utils_remove_stale_temporary_files_listed(vel_folder_listing_fd(listing), listing.names,
                                                     stale_temporary_seconds);
    repair_listed(archive, listing);
    ArchiveRefresh hooks(archive, listing);
    // The listing's last use: its names go to the entries.
    archive.entries_by_name.refresh_taking_names(archive.entries, archive.generation, listing,
                                                 kObjectFileExtension, hooks);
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
