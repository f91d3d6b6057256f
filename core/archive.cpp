#include "core/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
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
// The archived file while it commits, hidden; shorter than its ".bak" name.
constexpr std::string_view kAsideExtension = ".aside";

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

// The FAT-safe base name of a hidden name of the archive ("." + base +
// extension), or empty.
std::string_view hidden_base(std::string_view name, std::string_view extension) {
  if (name.size() <= 1 + extension.size() || name.front() != '.' || !name.ends_with(extension)) {
    return {};
  }
  return name.substr(1, name.size() - 1 - extension.size());
}

// Each commit's own name for the archived file it moves aside: this, then
// six random letters or digits.
std::string fresh_aside_prefix(const std::string& base) {
  return "." + base + std::string(kAsideExtension) + "-";
}

// The FAT-safe base of a version aside, ".BASE.aside-XXXXXX" or the
// ".BASE.aside" of earlier versions of the suite, or empty.
std::string_view aside_base(std::string_view name) {
  constexpr size_t kFresh = 7;  // "-XXXXXX"
  if (name.size() > kFresh && name[name.size() - kFresh] == '-') {
    const std::string_view base =
        hidden_base(name.substr(0, name.size() - kFresh), kAsideExtension);
    if (!base.empty()) return base;
  }
  return hidden_base(name, kAsideExtension);
}

void fail_checked_out_by_someone_else() {
  vel_error_set("The object file is checked out by someone else: its lock file is in the archive.");
}

// A lock file this process created, under the object's commit lock, which
// it holds until the lock is kept or released: no peer that takes the commit
// lock can have replaced it meanwhile. Released when it goes out of scope
// unless kept.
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
  bool take(const std::string& lock_path, const std::string& object_id, mode_t mode,
            int* error = nullptr);
  void keep() { kept_ = true; }
  bool taken() const { return taken_; }
  // Deletes the lock; false with the error text where it stays.
  bool release() {
    taken_ = false;
    return vel_fs_utils_delete_file_if_exists(path_);
  }

 private:
  std::string path_;
  bool taken_ = false;
  bool kept_ = false;
};

bool TakenLock::take(const std::string& lock_path, const std::string& object_id, mode_t mode,
                     int* error) {
  if (error != nullptr) *error = 0;
  // The lock appears whole, its text written before its name is there.
  // Only its name counts after a crash, so nothing is synced; and every
  // taker holds the object's commit lock, which keeps the clean-up off the
  // temporary file.
  VelSafeFileWriter writer;
  writer.set_mode(mode);
  writer.set_locked_by_caller(true);
  writer.set_synced(false);
  if (!writer.open(lock_path) || !writer.write(lock_file_text(object_id)) ||
      !writer.commit_without_replacing()) {
    int e = vel_fs_utils_get_last_errno();
    // A folder under the lock's name holds the name as a lock would.
    if (e == EISDIR) e = EEXIST;
    if (error != nullptr) *error = e;
    if (e == EEXIST) fail_checked_out_by_someone_else();
    return false;
  }
  path_ = lock_path;
  taken_ = true;
  return true;
}

// The name limit of the archive folder's file system.
size_t name_max(const std::string& folder) {
  std::optional<std::string> fs_folder = vel_fs_utils_convert_utf8_to_glibfsenc(folder);
  const long max = fs_folder ? pathconf(fs_folder->c_str(), _PC_NAME_MAX) : -1;
  return max > 0 ? static_cast<size_t>(max) : 255;
}

void announce(VelArchiveEntryCallback callback, VelArchiveEntry* entry, void* data) {
  if (callback != nullptr) callback(entry, data);
}

// Opens the folder and the commit locks' file for the operations to come;
// what fails here is tried again where an operation needs it.
void open_handles(const VelArchive& archive);
// A lock file deleted by hand since it was opened: the next operation opens
// the one its peers lock. Told by a refresh's listing, at no cost.
void forget_deleted_lock_file(const VelArchive& archive, const VelFolderListing& listing);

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
    archive->shared_file_mode = vel_fs_utils_shared_file_mode(archive->folder_path);
    archive->name_max = name_max(archive->folder_path);
    open_handles(*archive);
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
    size_t locks = 0;
    for (const std::string& name : listing.names)
      locks += std::string_view(name).ends_with(kLockFileExtension);
    // Open addressing in one block: a set's node per lock, or a search's
    // dozen looks into names all over the heap, cost more than the rest of
    // an entry.
    size_t capacity = 16;
    while (capacity < 2 * locks) capacity *= 2;
    locked_names.resize(capacity);
    for (const std::string& name : listing.names) {
      if (!std::string_view(name).ends_with(kLockFileExtension)) continue;
      const std::string_view base =
          std::string_view(name).substr(0, name.size() - kLockFileExtension.size());
      const size_t hash = std::hash<std::string_view>{}(base);
      LockSlot& slot = lock_slot(base, hash);
      slot.hash = hash;
      slot.base = base;
    }
  }

  // A listed lock's name without its extension.
  struct LockSlot {
    size_t hash = 0;
    std::string_view base{nullptr, 0};  // no data: free
  };
  // The slot of the name, or the free one where it would go.
  LockSlot& lock_slot(std::string_view base, size_t hash) {
    const size_t mask = locked_names.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      LockSlot& slot = locked_names[i];
      if (slot.base.data() == nullptr) return slot;
      if (slot.hash == hash && slot.base == base) return slot;
    }
  }

  // Valid FAT-safe names are ASCII, so the names on disk are their UTF-8
  // names. Only a lock file that provably does not exist unlocks.
  bool is_locked(std::string_view name) {
    const std::string_view base = name.substr(0, name.size() - kObjectFileExtension.size());
    if (lock_slot(base, std::hash<std::string_view>{}(base)).base.data() != nullptr) return true;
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
  // The listed locks' names without their extension (the names of the
  // files they lock, less theirs), at least twice as many slots as locks.
  std::vector<LockSlot> locked_names;
  std::string lock_name;
};

}  // namespace

void vel_archive_refresh(VelArchive& archive, const VelProgress& progress) {
  vel_error_guard([&] {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, archive.folder_path, progress)) return;
    forget_deleted_lock_file(archive, listing);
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

namespace {

// Where a commit moves the archived file first (rule 3).
std::string aside_path(const VelArchive& archive, const std::string& base) {
  return archive.folder_path + "." + base + std::string(kAsideExtension);
}

// Whether a listing of the folder names a version of the object that a
// commit has aside or as the backup only (the archived name free): a
// commit under way or killed there. Listed only where the archived name is
// free, which is rare for an object that was ever archived.
bool list_left_versions(const VelArchive& archive, const std::string& base,
                        std::vector<std::string>& names) {
  names.clear();
  VelFolderListing listing;
  if (!vel_folder_listing_read(listing, archive.folder_path, {})) return false;
  const std::string backup = base + std::string(kObjectFileExtension) + std::string(kBackupSuffix);
  for (const std::string& name : listing.names) {
    if (aside_base(name) == base || name == backup) names.push_back(name);
  }
  return true;
}

}  // namespace

int vel_archive_get_object_file_status(const VelArchive& archive, const std::string& object_id) {
  return vel_error_guard([&]() -> int {
    std::optional<VelFileIdentity> archived;
    if (!vel_fs_utils_get_identity(vel_archive_create_object_file_path(archive, object_id),
                                   archived)) {
      return 0;
    }
    // A commit has the version aside for a moment, a killed one until the
    // next repair: it is there for whoever waits for the commit.
    std::vector<std::string> left;
    if (!archived &&
        (!list_left_versions(archive, fat_safe_name(object_id), left) || left.empty())) {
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

bool& serialisation_off() {
  static bool off = false;
  return off;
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

bool same_identity(const std::string& path, const std::optional<VelFileIdentity>& expected) {
  std::optional<VelFileIdentity> now;
  return vel_fs_utils_get_identity(path, now) && now == expected;
}

// ---- The commit locks ----
// One byte of the hidden lock file per object, at an offset from a hash of
// its FAT-safe name that every version and machine computes alike. Two
// objects whose hashes meet only wait for each other. The file is never
// deleted: a process that opened a deleted one would lock what nobody else
// sees.

constexpr std::string_view kCommitLockFileName = ".velmoranth-commits";
// Offsets below 2^31, which every share's lock protocol carries.
constexpr uint64_t kCommitLockRanges = 0x7fffffff;
// A commit takes a few calls; a holder that is alive but this slow is
// waited for no longer, and the operation is refused, changing nothing.
constexpr int64_t kCommitWaitMicroseconds = 10 * G_USEC_PER_SEC;
// While waiting, the caller is told this often (its window redraws and
// answers Abort), and the share is asked every fifth time.
constexpr gulong kWaitSliceMicroseconds = 20000;
constexpr int kWaitSlicesPerTry = 5;
// A lock file moved away this often while it is being locked is locked as
// it is.
constexpr int kLockFileMovesFollowed = 8;
// Steps 6 to 8 begun again this often where a peer's repair undid step 7.
constexpr int kCommitAttempts = 8;

uint64_t commit_lock_offset(std::string_view base) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : base) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash % kCommitLockRanges;
}

}  // namespace

// The archive's folder and lock file, open for the archive's life (an
// archive is used from one thread). The one open lock file serves every
// commit lock the archive takes, and the locks of one open file never
// conflict with each other, so the ones it holds are also listed here: a
// refresh of the archive during its own check-in must find that object's
// lock taken.
struct VelArchiveHandles {
  // A child forked with the archive shares the open file, and with it the
  // parent's locks: it opens its own.
  pid_t pid = getpid();
  VelFd folder;
  VelRangeLockFile commits;
  // The lock file was missing at the last look: it is created at once.
  bool commits_missing = false;
  // The mount option that keeps the folder's locks on this machine, or empty.
  std::string local_lock_option;
  std::vector<uint64_t> held;
};

void VelArchiveHandlesDeleter::operator()(VelArchiveHandles* handles) const {
  delete handles;
}

namespace {

VelArchiveHandles& handles_of(const VelArchive& archive) {
  if (!archive.handles) archive.handles.reset(new VelArchiveHandles);
  VelArchiveHandles& handles = *archive.handles;
  if (handles.pid != getpid()) {
    // Closing the child's descriptor leaves the parent's locks as they are.
    handles.pid = getpid();
    handles.commits.close();
    handles.commits_missing = false;
    handles.held.clear();
  }
  return handles;
}

std::string commit_lock_file_path(const VelArchive& archive) {
  return archive.folder_path + std::string(kCommitLockFileName);
}

// Opens the lock file where it is not open yet, without creating it: false
// where it is missing (`commits_missing`) or cannot be opened, the error text
// cleared.
bool open_existing_lock_file(const VelArchive& archive, VelArchiveHandles& handles) {
  if (handles.commits.is_open()) return true;
  if (handles.commits.open_existing(commit_lock_file_path(archive))) return true;
  handles.commits_missing = vel_fs_utils_get_last_errno() == ENOENT;
  vel_error_clear();
  return false;
}

void open_handles(const VelArchive& archive) {
  VelArchiveHandles& handles = handles_of(archive);
  if (std::optional<std::string> fs_folder =
          vel_fs_utils_convert_utf8_to_glibfsenc(archive.folder_path)) {
    handles.folder = VelFd(open(fs_folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat st {};
  if (handles.folder && fstat(handles.folder.get(), &st) == 0) {
    handles.local_lock_option = vel_fs_utils_local_lock_option(st.st_dev);
  }
  open_existing_lock_file(archive, handles);
  vel_error_clear();
}

void forget_deleted_lock_file(const VelArchive& archive, const VelFolderListing& listing) {
  VelArchiveHandles& handles = handles_of(archive);
  if (!listing.complete || !handles.commits.is_open() || !handles.held.empty()) return;
  if (std::find(listing.names.begin(), listing.names.end(), kCommitLockFileName) !=
      listing.names.end()) {
    return;
  }
  handles.commits.close();
  handles.commits_missing = true;
}

// A lock file that this user may not write (another user's 0600, read-only,
// not a file) blocks every commit: the message names it and what to do.
void explain_unwritable_lock_file(const VelArchive& archive) {
  switch (vel_fs_utils_get_last_errno()) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EROFS:
      vel_error_append_utf8_printf(
          "The archive's lock file \"%s\" cannot be opened for writing. Ask whoever administers "
          "the folder to let every user of the archive write it.",
          commit_lock_file_path(archive).c_str());
      break;
    default:
      break;
  }
}

// A share whose locks stay on each client serialises nothing between
// machines: refused, as a file system that locks nothing is.
void fail_locks_stay_local(const std::string& option) {
  vel_error_set_utf8_printf(
      "The archive's folder is on an NFS share mounted with \"%s\", so its locks do not reach "
      "the other machines, which sharing the folder needs. Ask whoever administers this "
      "machine to mount the share without that option.",
      option.c_str());
}

// The archive's commit locks as one operation takes them, through the
// archive's open lock file: where the file system has only the process's
// classic record locks, they last while that descriptor stays open.
class CommitLockFile {
 public:
  explicit CommitLockFile(const VelArchive& archive) : archive_(archive) {}

  VelRangeLockResult try_take(const std::string& base) {
    if (serialisation_off()) return VelRangeLockResult::taken;
    VelArchiveHandles& handles = handles_of(archive_);
    if (!handles.local_lock_option.empty()) {
      fail_locks_stay_local(handles.local_lock_option);
      return VelRangeLockResult::failed;
    }
    const uint64_t offset = commit_lock_offset(base);
    if (std::find(handles.held.begin(), handles.held.end(), offset) != handles.held.end()) {
      return VelRangeLockResult::busy;
    }
    // The locks this archive holds already were taken on the file under
    // its name; closing it would drop them.
    int moves_left = handles.held.empty() ? kLockFileMovesFollowed : 0;
    for (bool again = false;; again = true) {
      const bool was_open = handles.commits.is_open();
      if (!was_open && !handles.commits.open(commit_lock_file_path(archive_),
                                             archive_.shared_file_mode, handles.commits_missing)) {
        explain_unwritable_lock_file(archive_);
        return VelRangeLockResult::failed;
      }
      handles.commits_missing = false;
      const VelRangeLockResult result = handles.commits.try_lock(offset, 1);
      // A lock file deleted, renamed or replaced since it was opened (by
      // hand, or by a peer that made it anew) locks what no peer sees: the
      // one under its name is opened (or made) and locked instead.
      if (result == VelRangeLockResult::taken && moves_left > 0 &&
          !handles.commits.is_at(commit_lock_file_path(archive_))) {
        --moves_left;
        handles.commits.close();
        continue;
      }
      if (result == VelRangeLockResult::taken) handles.held.push_back(offset);
      // A descriptor open since an earlier operation may have gone stale (a
      // share mounted anew): opened anew once.
      if (result != VelRangeLockResult::failed || !was_open || again ||
          vel_fs_utils_get_last_errno() == ENOLCK) {
        return result;
      }
      handles.commits.close();
    }
  }

  // Waits for a peer's commit while `waiting` lets it, up to the limit.
  bool take(const std::string& base, const VelProgress& waiting) {
    const int64_t deadline = g_get_monotonic_time() + kCommitWaitMicroseconds;
    for (bool waited = false;; waited = true) {
      switch (try_take(base)) {
        case VelRangeLockResult::taken:
          return true;
        case VelRangeLockResult::failed:
          return false;
        case VelRangeLockResult::busy:
          break;
      }
      if (!waited) reach(VelArchiveCheckInStep::waiting);
      for (int i = 0; i < kWaitSlicesPerTry; ++i) {
        if (!vel_progress_report(waiting, 0, 0)) return false;
        if (g_get_monotonic_time() >= deadline) {
          vel_error_set("Someone else is checking the object file in right now. Please try again.");
          return false;
        }
        g_usleep(kWaitSliceMicroseconds);
      }
    }
  }

  // Unlocked, not closed: the file stays open for the next operation, and
  // a child forked meanwhile shares it.
  void release(const std::string& base) {
    if (serialisation_off()) return;
    VelArchiveHandles& handles = handles_of(archive_);
    const uint64_t offset = commit_lock_offset(base);
    const auto held = std::find(handles.held.begin(), handles.held.end(), offset);
    if (held == handles.held.end()) return;
    handles.held.erase(held);
    if (handles.commits.is_open()) handles.commits.unlock(offset, 1);
  }

 private:
  const VelArchive& archive_;
};

// An object's commit lock, released when it goes out of scope.
class CommitLock {
 public:
  CommitLock(CommitLockFile& file, std::string base) : file_(file), base_(std::move(base)) {}
  ~CommitLock() { release(); }
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;

  bool take(const VelProgress& waiting) { return held_ = file_.take(base_, waiting); }
  // Without waiting: false where a peer holds it (no error text) or on failure.
  bool try_take() {
    held_ = file_.try_take(base_) == VelRangeLockResult::taken;
    return held_;
  }
  void release() {
    if (std::exchange(held_, false)) file_.release(base_);
  }

 private:
  CommitLockFile& file_;
  std::string base_;
  bool held_ = false;
};

// ---- Steps on versions ----

// The entry at the UTF-8 path as the file system has it, ctime included; none
// where nothing is there. False with the error text.
bool look_at(const std::string& path, std::optional<struct stat>& st) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  struct stat found;
  if (lstat(fs_path->c_str(), &found) == 0) {
    st = found;
    return true;
  }
  if (errno != ENOENT) {
    set_error_from_errno(errno, "Cannot get file status.");
    return false;
  }
  st.reset();
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `a` was last renamed or linked after `b`, by the file server's clock.
bool changed_after(const struct stat& a, const struct stat& b) {
  return a.st_ctim.tv_sec != b.st_ctim.tv_sec ? a.st_ctim.tv_sec > b.st_ctim.tv_sec
                                              : a.st_ctim.tv_nsec > b.st_ctim.tv_nsec;
}

// A version that a killed commit left aside goes back: as the archived file
// where that name is free, else as the backup where that is older (the
// ctime of each is that of the rename that gave it its name). One older than
// the backup, or the archived file itself under a second name (an earlier
// version's link fallback, killed), stays where it is: no name that holds a
// version is ever deleted or replaced by a file older than it. Only under
// the object's commit lock, so no live commit owns it.
enum class PutBack { failed, left, as_archived, as_backup };
PutBack put_back_aside(const std::string& aside, const std::string& target) {
  if (vel_fs_utils_rename_without_replacing(aside, target)) return PutBack::as_archived;
  const int e = vel_fs_utils_get_last_errno();
  if (e != EEXIST && e != ENOENT) return PutBack::failed;
  vel_error_clear();
  if (e == ENOENT) return PutBack::left;
  const std::string backup = target + std::string(kBackupSuffix);
  std::optional<struct stat> left;
  std::optional<struct stat> archived;
  std::optional<struct stat> backed_up;
  if (!look_at(aside, left) || !look_at(target, archived) || !look_at(backup, backed_up)) {
    return PutBack::failed;
  }
  if (!left || (archived && same_file(*archived, *left)) ||
      (backed_up && (same_file(*backed_up, *left) || changed_after(*backed_up, *left)))) {
    return PutBack::left;
  }
  return vel_fs_utils_rename(aside, backup) ? PutBack::as_backup : PutBack::failed;
}

// The versions of the object that commits left aside, or as the backup
// alone, go back (the archived name free: a commit killed between its
// steps 6 and 8). Under the object's commit lock.
bool put_back_left_versions(const VelArchive& archive, const std::string& base,
                            const std::string& target) {
  std::vector<std::string> left;
  if (!list_left_versions(archive, base, left)) return false;
  const std::string backup = target + std::string(kBackupSuffix);
  for (const std::string& name : left) {
    const std::string path = archive.folder_path + name;
    if (path != backup && put_back_aside(path, target) == PutBack::failed) return false;
  }
  for (const std::string& name : left) {
    if (archive.folder_path + name != backup) continue;
    if (!vel_fs_utils_rename_without_replacing(backup, target) &&
        vel_fs_utils_get_last_errno() != EEXIST && vel_fs_utils_get_last_errno() != ENOENT) {
      return false;
    }
    vel_error_clear();
  }
  return true;
}

// Whether the file at the path is the one expected. A look that disagrees
// is made once more through a descriptor before it counts: a share's client
// may answer a look at a name from an attribute cache that another client's
// work made stale, and revalidates for an open.
bool is_file(const std::string& path, const std::optional<VelFileIdentity>& expected) {
  std::optional<VelFileIdentity> now;
  if (vel_fs_utils_get_identity(path, now) && now == expected) return true;
  vel_error_clear();
  return vel_fs_utils_get_identity_opened(path, now) && now == expected;
}

// Puts the copy in place of the archived file that was examined, which
// becomes the backup. Under the commit lock; every step moves only the file
// this commit moved, to a name it holds alone, so that where serialisation
// fails a peer meets a free archived name or this commit's new version, and
// a version is refused rather than lost. False before anything changed, or
// after the version examined was put back, with the error text set.
bool replace_examined(VelSafeFileWriter& writer, const std::string& target,
                      const std::string& aside_path, const std::string& aside_prefix,
                      const VelFileIdentity& examined) {
  const std::string backup = target + std::string(kBackupSuffix);
  // Back where it came from: as the archived file where that name is free,
  // else (a program that knows no commit lock put a version there) as the
  // backup. A failure leaves it for the repair.
  const auto move_back = [&](const std::string& from) {
    const std::string text = vel_error_get();
    if (!vel_fs_utils_rename_without_replacing(from, target) &&
        vel_fs_utils_get_last_errno() == EEXIST && from != backup) {
      vel_fs_utils_rename(from, backup);
    }
    vel_error_set(text);
  };
  // The copy stays for another try where the archived name is taken.
  writer.set_kept_where_taken(true);
  for (int attempt = 0;; ++attempt) {
    // Step 6: to ".ID.aside", which the next commit of the object finds
    // with one look where a kill left it there; where that name is taken (a
    // killed commit's, or a peer's where serialisation failed) or the share
    // has no no-replace rename, to a fresh name of this commit's own, which
    // the repair finds by listing. One rename either way, never a link: a
    // peer may move the archived name at any moment, and only a rename moves
    // exactly what is there. No commit moves what it finds under either
    // name but its own.
    const std::optional<std::string> aside =
        vel_fs_utils_move_aside_to(target, aside_path, aside_prefix);
    if (!aside) {
      // Deleted or moved by a program that knows no commit lock.
      if (vel_fs_utils_get_last_errno() == ENOENT) fail_checked_in_meanwhile();
      return false;
    }
    if (!is_file(*aside, examined)) {
      // Another check-in replaced it since it was examined: that version
      // goes back.
      move_back(*aside);
      fail_checked_in_meanwhile();
      return false;
    }
    reach(VelArchiveCheckInStep::moved_aside);
    // Step 7: the version examined becomes the backup, in one call: its
    // name is this commit's alone, so there is nothing to compare. One that
    // cannot be renamed stays aside, where the repair finds it.
    const bool backed_up = vel_fs_utils_rename(*aside, backup);
    vel_error_clear();
    // Step 8.
    if (writer.commit_without_replacing()) return true;
    const bool taken = vel_fs_utils_get_last_errno() == EEXIST;
    // Where serialisation failed, a peer's repair may have put this
    // commit's backup back under the archived name: the state of step 6
    // again, and the backup before it is gone already, so this commit goes
    // on rather than end with neither.
    if (taken && backed_up && attempt < kCommitAttempts && is_file(target, examined)) {
      vel_error_clear();
      continue;
    }
    writer.abort();
    // A program that knows no commit lock got the name while it was free.
    if (taken) fail_checked_in_meanwhile();
    const std::string text = vel_error_get();
    if (!backed_up) {
      move_back(*aside);
    } else if (is_file(backup, examined)) {
      move_back(backup);
    }
    vel_error_set(text);
    return false;
  }
}

// Writes the lock file, replacing one there.
bool write_lock_file(const VelArchive& archive, const std::string& object_id) {
  VelSafeFileWriter writer;
  writer.set_mode(archive.shared_file_mode);
  return writer.open(lock_file_path(archive, object_id)) &&
         writer.write(lock_file_text(object_id)) && writer.commit();
}

// The identity and the first bytes (up to 4096, which hold its object ID)
// of the file at the UTF-8 path, from one open of it; none where nothing is
// there. Where the caller knows which file it must be (`known`), that is its
// identity, unread: the caller compares it later. False with the error text
// set.
bool read_identity_and_head(const std::string& path, std::optional<VelFileIdentity>& identity,
                            std::string& head, const VelFileIdentity* known = nullptr) {
  head.clear();
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  // Without O_NONBLOCK a FIFO would wait for a writer, for ever.
  VelFd fd(open(fs_path->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT) {
      identity.reset();
      return true;
    }
    set_error_from_errno(errno, "Cannot open file.");
    return false;
  }
  if (known != nullptr) {
    // Anything but a regular file fails to read.
    identity = *known;
  } else {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
      set_error_from_errno(errno, "Cannot get file status.");
      return false;
    }
    identity = vel_fs_utils_identity_from_stat(st);
    // Anything but a regular file has no object ID to read.
    if (!S_ISREG(st.st_mode)) return true;
  }
  head.resize(4096);
  ssize_t n = -1;
  for (bool blocking = false;;) {
    n = pread(fd.get(), head.data(), head.size(), 0);
    if (n >= 0 || errno == EINTR) {
      if (n >= 0) break;
      continue;
    }
    // Regular files read alike with and without the flag, but a file
    // system may say otherwise once.
    const int flags = errno == EAGAIN && !blocking ? fcntl(fd.get(), F_GETFL) : -1;
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) break;
    blocking = true;
  }
  if (n < 0) {
    set_error_from_errno(errno, "Cannot read file.");
    head.clear();
    return false;
  }
  head.resize(static_cast<size_t>(n));
  return true;
}

// ---- The check-in ----

// The lock as the check-in holds it: the one the user decided on, or one it
// took where the user saw none or the one decided on is gone.
struct CheckInLock {
  std::string path;
  // The lock decided on, found still there.
  std::optional<VelFileIdentity> found;
  TakenLock taken;

  // A lock that appeared or changed since the decision belongs to someone
  // who checked the file out meanwhile; it is never used as this one's.
  bool hold(const std::string& lock_path, const std::string& object_id,
            const std::optional<VelFileIdentity>& decided, mode_t mode) {
    path = lock_path;
    if (decided) {
      if (is_file(path, decided)) {
        found = decided;
        return true;
      }
      std::optional<VelFileIdentity> now;
      if (!vel_fs_utils_get_identity(path, now)) return false;
      // Unlocked since: a lock of its own is as good, where it can be had.
      if (now) {
        fail_checked_out_meanwhile();
        return false;
      }
    }
    int error = 0;
    if (taken.take(path, object_id, mode, &error)) return true;
    if (error == EEXIST) fail_checked_out_meanwhile();
    return false;
  }
};

// One check-in, its steps as core/ARCHIVE.md numbers them. The object's
// commit lock is held from step 2 to the end, so no other commit, check-out
// or check-in of the object comes between any two of them.
class CheckIn {
 public:
  CheckIn(VelArchive& archive, const VelProgress& progress, const VelProgress& waiting)
      : commits_(archive), archive_(archive), progress_(progress), waiting_(waiting) {}
  CheckIn(const CheckIn&) = delete;
  CheckIn& operator=(const CheckIn&) = delete;

  // The archived file's path once the source replaced it (steps 1 to 8),
  // else nullopt with the error text; then only a lock it took is settled.
  std::optional<std::string> commit(const std::string& source_path,
                                    const VelArchiveCheckInDecision* decision);
  // Step 9: deletes the lock the check-in holds (or, after a failure, the
  // one it took). Still under the commit lock, so the lock there is that
  // one, or none after an Unlock: every peer that writes a lock takes the
  // commit lock first. False with the error text where it stays.
  bool settle_lock() { return vel_fs_utils_delete_file_if_exists(lock.path); }
  const std::string& object_id() const { return object_id_; }

 private:
  // First, so that it is released last (step 10), after the lock this
  // check-in took is settled, on every path, an exception's included.
  CommitLockFile commits_;
  std::optional<CommitLock> commit_lock_;

 public:
  CheckInLock lock;
  // The source file copied, as it was throughout the copy.
  VelFileIdentity source;
  // The folder was synced after the commit; else why not.
  bool folder_synced = true;
  std::string sync_warning;

 private:
  bool examine(std::optional<VelFileIdentity>& examined,
               const std::optional<VelFileIdentity>& decided);

  VelArchive& archive_;
  const VelProgress& progress_;
  const VelProgress& waiting_;
  std::string object_id_;
  std::string target_;
  std::string base_;
};

// Step 4: the archived file must be the one `decided` on, none or that
// file: whoever checked in since decided on the same, so this check-in is
// refused; and it must be this object's. A file there where one was
// decided on is taken for that one unlooked: step 6 compares what it moves
// aside with it before anything changes.
bool CheckIn::examine(std::optional<VelFileIdentity>& examined,
                      const std::optional<VelFileIdentity>& decided) {
  const VelFileIdentity* known = decided ? &*decided : nullptr;
  std::string head;
  const auto read = [&] {
    if (read_identity_and_head(target_, examined, head, known)) return true;
    vel_error_append("The object file in the archive cannot be read, so it is not replaced.");
    return false;
  };
  if (!read()) return false;
  if (!examined) {
    // A version a killed commit left aside is the archived one: back first.
    const std::string aside = aside_path(archive_, base_);
    std::optional<VelFileIdentity> left;
    if (!vel_fs_utils_get_identity(aside, left)) return false;
    if (left && (put_back_aside(aside, target_) == PutBack::failed || !read())) return false;
    // The version decided on may also be under a fresh aside name, or the
    // backup alone, where a commit was killed: those are listed.
    if (!examined && decided && (!put_back_left_versions(archive_, base_, target_) || !read())) {
      return false;
    }
  }
  if (examined != decided) {
    fail_checked_in_meanwhile();
    return false;
  }
  if (!examined) return true;
  // The archived file of that name must be this object's: on a
  // case-insensitive share "ABC" and "abc" name the same file.
  std::optional<std::string> archived_id = vel_object_file_io_read_object_id_from_head(head);
  if (!archived_id) {
    vel_error_append("The object file in the archive cannot be read, so it is not replaced.");
    return false;
  }
  if (*archived_id != object_id_) {
    vel_error_set_utf8_printf(
        "The archive holds the object file for %s under the same file name, so it is not "
        "replaced. Object IDs that differ only in letter case cannot both be archived.",
        vel_convert_latin1_to_utf8(*archived_id).c_str());
    return false;
  }
  const std::string backup_name =
      std::string(vel_fs_utils_find_entry_name_in_path(target_)) + std::string(kBackupSuffix);
  if (backup_name.size() > archive_.name_max) {
    vel_error_set_from_errno_value(ENAMETOOLONG);
    vel_error_append(
        "The previous version in the archive could not be kept as a backup, so it is not "
        "replaced.");
    return false;
  }
  return true;
}

std::optional<std::string> CheckIn::commit(const std::string& source_path,
                                           const VelArchiveCheckInDecision* decision) {
  // Step 1: the object ID.
  std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(source_path);
  if (!summary) return std::nullopt;
  object_id_ = summary->object_id;
  target_ = vel_archive_create_object_file_path(archive_, object_id_);
  base_ = fat_safe_name(object_id_);
  const mode_t mode = archive_.shared_file_mode;

  // Decided now where the user decided nothing earlier, as the check-in
  // window decides.
  VelArchiveCheckInDecision now;
  if (decision == nullptr) {
    if (!vel_archive_read_check_in_decision(archive_, object_id_, now)) return std::nullopt;
    decision = &now;
  }

  // Step 2: one commit of the object at a time, this one to its end.
  commit_lock_.emplace(commits_, base_);
  if (!commit_lock_->take(waiting_)) return std::nullopt;

  // Step 3: the lock first, so that a check-out after this one is told the
  // file is checked out.
  if (!lock.hold(lock_file_path(archive_, object_id_), object_id_, decision->lock, mode)) {
    return std::nullopt;
  }

  // Step 4: bound to the archived file as its user saw it, whether a lock
  // was decided on or not: of check-ins decided alike, only the first
  // commits.
  std::optional<VelFileIdentity> examined;
  if (!examine(examined, decision->archived)) return std::nullopt;
  reach(VelArchiveCheckInStep::examined);

  // Step 5: the copy, verified. The source as it is before and after: a
  // file saved over it meanwhile is another file, and the copy may be of
  // either.
  std::optional<VelFileIdentity> source_before;
  if (!vel_fs_utils_get_identity(source_path, source_before)) return std::nullopt;
  VelSafeFileWriter writer;
  writer.set_mode(mode);
  // No clean-up takes the copy while the commit lock is held.
  writer.set_locked_by_caller(!serialisation_off());
  writer.set_folder_fd(handles_of(archive_).folder.get());
  std::string head;
  if (!vel_file_copy_to_temporary_file(source_path, writer, target_, progress_, &head)) {
    return std::nullopt;
  }
  if (!source_before || !same_identity(source_path, source_before)) {
    vel_error_set("The file changed while it was being copied, so the copy was discarded.");
    return std::nullopt;
  }
  // The bytes copied name the object whose names are used: a file saved over
  // the source after its summary was read is another object's.
  std::optional<std::string> copied_id = vel_object_file_io_read_object_id_from_head(head);
  if (!copied_id || *copied_id != object_id_) {
    if (copied_id) vel_error_clear();
    vel_error_append(
        "The copy in the archive does not read back as the object file that was checked in.");
    return std::nullopt;
  }
  reach(VelArchiveCheckInStep::copied);
  // Durable before the archived name is touched, so that steps 6 to 8 are
  // three renames and a compare.
  if (!writer.finish_writing()) return std::nullopt;

  // Steps 6 to 8.
  if (!examined) {
    if (!writer.commit_without_replacing()) {
      if (vel_fs_utils_get_last_errno() == EEXIST) fail_checked_in_meanwhile();
      return std::nullopt;
    }
  } else if (!replace_examined(writer, target_, aside_path(archive_, base_),
                               fresh_aside_prefix(base_), *examined)) {
    return std::nullopt;
  }
  // The check-in has happened. Whether the folder was synced is told in
  // the result, and the error text says nothing more.
  folder_synced = writer.folder_synced();
  if (!folder_synced) sync_warning = vel_error_get();
  vel_error_clear();
  source = *source_before;
  reach(VelArchiveCheckInStep::committed);
  return target_;
}

VelArchiveCheckInResult check_in(VelArchive& archive, const std::string& source_path, bool unlock,
                                 const VelArchiveCheckInDecision* decision,
                                 const VelProgress& progress, const VelProgress& waiting) {
  VelArchiveCheckInResult result;
  vel_error_guard([&] {
    CheckIn check_in(archive, progress, waiting);
    std::optional<std::string> path = check_in.commit(source_path, decision);
    CheckInLock& lock = check_in.lock;
    const bool took_lock = lock.taken.taken();
    // Settled below, under the commit lock, or kept.
    if (took_lock) lock.taken.keep();
    if (!path) {
      // A failing check-in removes only a lock it took.
      if (took_lock) {
        const std::string text = vel_error_get();
        check_in.settle_lock();
        vel_error_set(text);
      }
      return;
    }
    result.path = std::move(*path);
    result.source = check_in.source;
    result.outcome = VelArchiveCheckInOutcome::checked_in;
    // A version the archive may still lose leaves the local file, and the
    // file checked out with it, as Keep does.
    if (!check_in.folder_synced) {
      result.outcome = VelArchiveCheckInOutcome::checked_in_not_synced;
      result.warning = check_in.sync_warning;
      unlock = false;
    }
    if (unlock) {
      if (!check_in.settle_lock()) {
        result.outcome = VelArchiveCheckInOutcome::checked_in_not_unlocked;
        vel_error_append(
            "The object file was checked in, but it is still locked: its lock file could not be "
            "deleted.");
        result.warning = vel_error_get();
      }
    } else if (!took_lock && !lock.found->is_regular_file && same_identity(lock.path, lock.found) &&
               !write_lock_file(archive, check_in.object_id())) {
      // Something that is no lock file holds its name.
      vel_error_append(
          "The object file was checked in, but it is not locked: its lock file could not be "
          "written.");
      if (result.outcome == VelArchiveCheckInOutcome::checked_in) {
        result.outcome = VelArchiveCheckInOutcome::checked_in_not_locked;
        result.warning = vel_error_get();
      } else {
        result.warning = std::string(vel_error_get()) + "\n\n" + result.warning;
      }
    }
    vel_error_clear();
  });
  return result;
}

// Copies the archived file into the writer's temporary file for the target
// and tells which archived file it copied.
// `copied` holds the archived file's identity where it was just read (no
// second look on a share), else it is read here.
bool copy_out(const std::string& archived, VelSafeFileWriter& writer, const std::string& target,
              const VelProgress& progress, std::optional<VelFileIdentity>& copied,
              bool just_read = false) {
  if (!just_read && !vel_fs_utils_get_identity(archived, copied)) return false;
  if (!copied) {
    vel_error_set("The object file is no longer in the archive.");
    return false;
  }
  // A check-in during the copy is found again under the lock, which copies anew.
  return vel_file_copy_to_temporary_file(archived, writer, target, progress);
}

// The old lock of a forced check-out goes back; where the name is taken it
// is locked anyway, and the old one goes.
void put_back_old_lock(const std::string& old_lock, const std::string& lock_path) {
  if (!vel_fs_utils_rename_without_replacing(old_lock, lock_path)) {
    vel_fs_utils_delete_file_if_exists(old_lock);
  }
}

bool check_out(VelArchive& archive, const std::string& target_folder, const std::string& object_id,
               const VelFileIdentity* asked, const VelProgress& progress,
               const VelProgress& waiting) {
  const std::string archived = vel_archive_create_object_file_path(archive, object_id);
  const std::string lock_path = lock_file_path(archive, object_id);
  const std::string base = fat_safe_name(object_id);
  CommitLockFile commits(archive);
  // Step 1. The identity read here is the one the copy starts from.
  std::optional<VelFileIdentity> copied;
  if (!vel_fs_utils_get_identity(archived, copied)) return false;
  if (!copied) {
    // A commit under way has it aside for a moment, a killed one for good:
    // once the commit lock is free it is back.
    std::vector<std::string> left;
    if (!list_left_versions(archive, base, left)) return false;
    if (!left.empty()) {
      CommitLock commit_lock(commits, base);
      if (!commit_lock.take(waiting) || !put_back_left_versions(archive, base, archived) ||
          !vel_fs_utils_get_identity(archived, copied)) {
        return false;
      }
    }
  }
  if (!copied) {
    vel_error_set("The object file is no longer in the archive.");
    return false;
  }
  std::optional<std::string> target = vel_object_file_create_fat_safe_file_path(
      target_folder.c_str(), object_id, VEL_FILE_TYPE_OBJECT);
  VelFsInfo info;
  if (!target || !vel_fs_utils_get_info(*target, info)) return false;
  if (info.exists) {
    vel_error_set("A file of that name is already there; it was left as it was.");
    return false;
  }

  // Step 2: the copy first, so that a lock nobody holds is left only by a
  // kill in the few calls between the lock and the link.
  VelSafeFileWriter writer;
  if (!copy_out(archived, writer, *target, progress, copied, true)) return false;

  // Step 3: a check-in that passed its last look at the lock commits before
  // this lock is taken; one that has not yet meets this lock and is refused.
  CommitLock commit_lock(commits, base);
  if (!commit_lock.take(waiting)) return false;

  // Step 3a: a forced check-out replaces only the lock the user was asked
  // about, and moves no other lock even for a moment.
  std::optional<std::string> old_lock;
  if (asked != nullptr) {
    std::optional<VelFileIdentity> now;
    if (!vel_fs_utils_get_identity(lock_path, now)) return false;
    if (now && now != *asked) {
      fail_checked_out_by_someone_else();
      return false;
    }
    if (now) {
      old_lock = vel_fs_utils_move_aside(lock_path);
      if (!old_lock) {
        if (vel_fs_utils_get_last_errno() != ENOENT) return false;
        vel_error_clear();
      } else if (!same_identity(*old_lock, *asked)) {
        put_back_old_lock(*old_lock, lock_path);
        fail_checked_out_by_someone_else();
        return false;
      }
    }
  }
  TakenLock lock;
  const auto fail = [&] {
    const std::string text = vel_error_get();
    if (lock.taken()) lock.release();
    if (old_lock) put_back_old_lock(*old_lock, lock_path);
    vel_error_set(text);
    return false;
  };
  // Step 4.
  if (!lock.take(lock_path, object_id, archive.shared_file_mode)) return fail();
  // Step 5: a check-in that committed before the lock was taken: its
  // version is the one checked out, copied again under the lock.
  if (!same_identity(archived, copied)) {
    writer.abort();
    if (!copy_out(archived, writer, *target, progress, copied)) return fail();
    // Under the commit lock only a program that knows none replaces it.
    if (!same_identity(archived, copied)) {
      vel_error_set("The file changed while it was being copied, so the copy was discarded.");
      return fail();
    }
  }
  // Step 6.
  if (!writer.commit_without_replacing()) {
    if (vel_fs_utils_get_last_errno() == EEXIST) {
      vel_error_set("A file of that name is already there; it was left as it was.");
    }
    return fail();
  }
  lock.keep();
  // Step 7.
  if (old_lock) vel_fs_utils_delete_file_if_exists(*old_lock);
  vel_error_clear();
  return true;
}

}  // namespace

VelArchiveCheckInHook vel_archive_set_check_in_hook_for_testing(VelArchiveCheckInHook hook) {
  return std::exchange(check_in_hook(), std::move(hook));
}

bool vel_archive_set_serialisation_off_for_testing(bool off) {
  return std::exchange(serialisation_off(), off);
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
                                     archived);
  });
}

bool vel_archive_read_check_in_decision(const VelArchive& archive, const std::string& object_id,
                                        VelArchiveCheckInDecision& decision) {
  // The archived file first: a peer that commits with this lock between the
  // two looks then shows as a changed archived file, and the check-in is
  // refused instead of taking that peer's lock as its own.
  return vel_archive_get_archived(archive, object_id, decision.archived) &&
         vel_archive_get_lock(archive, object_id, decision.lock);
}

VelArchiveCheckInResult vel_archive_check_in_object_file(VelArchive& archive,
                                                         const std::string& source_path,
                                                         bool unlock, const VelProgress& progress,
                                                         const VelProgress& waiting) {
  return check_in(archive, source_path, unlock, nullptr, progress, waiting);
}

VelArchiveCheckInResult vel_archive_check_in_object_file_as_decided(
    VelArchive& archive, const std::string& source_path, bool unlock,
    const VelArchiveCheckInDecision& decision, const VelProgress& progress,
    const VelProgress& waiting) {
  return check_in(archive, source_path, unlock, &decision, progress, waiting);
}

bool vel_archive_check_out_object_file(VelArchive& archive, const std::string& target_folder,
                                       const std::string& object_id, const VelProgress& progress,
                                       const VelProgress& waiting) {
  return vel_error_guard(
      [&] { return check_out(archive, target_folder, object_id, nullptr, progress, waiting); });
}

bool vel_archive_force_check_out_object_file(VelArchive& archive, const std::string& target_folder,
                                             const std::string& object_id,
                                             const VelFileIdentity& asked,
                                             const VelProgress& progress,
                                             const VelProgress& waiting) {
  return vel_error_guard(
      [&] { return check_out(archive, target_folder, object_id, &asked, progress, waiting); });
}

namespace {

// The repair over a listing: the versions killed commits left aside, and
// backups left alone where a commit was killed between its steps 7 and 8,
// go back, each under its object's commit lock (a commit under way is left
// alone). The names of the archived files it put back are added to the
// listing, which was made before they were there.
int repair_listed(VelArchive& archive, VelFolderListing& listing, CommitLockFile& commits) {
  int put_back = 0;
  const size_t listed = listing.names.size();
  std::vector<size_t> backups;
  for (size_t i = 0; i < listed; ++i) {
    const std::string_view name = listing.names[i];
    if (name.front() != '.' && name.ends_with(kBackupSuffix)) backups.push_back(i);
    const std::string base(aside_base(name));
    if (base.empty()) continue;
    CommitLock commit_lock(commits, base);
    if (!commit_lock.try_take()) continue;
    const std::string archived_name = base + std::string(kObjectFileExtension);
    const PutBack done =
        put_back_aside(archive.folder_path + listing.names[i], archive.folder_path + archived_name);
    if (done == PutBack::as_archived || done == PutBack::as_backup) ++put_back;
    if (done == PutBack::as_archived) listing.names.push_back(archived_name);
  }
  if (!backups.empty()) {
    const std::unordered_set<std::string_view> names(listing.names.begin(), listing.names.end());
    std::vector<std::string> found;
    for (const size_t i : backups) {
      const std::string_view name = listing.names[i];
      const std::string_view archived_name = name.substr(0, name.size() - kBackupSuffix.size());
      if (!archived_name.ends_with(kObjectFileExtension) || names.contains(archived_name)) continue;
      const std::string base(
          archived_name.substr(0, archived_name.size() - kObjectFileExtension.size()));
      CommitLock commit_lock(commits, base);
      if (!commit_lock.try_take()) continue;
      if (vel_fs_utils_rename_without_replacing(archive.folder_path + std::string(name),
                                                archive.folder_path + std::string(archived_name))) {
        ++put_back;
        found.emplace_back(archived_name);
      }
    }
    for (std::string& name : found) listing.names.push_back(std::move(name));
  }
  vel_error_clear();
  return put_back;
}

// Whether a live operation may still use the hidden temporary file: a lock
// moved aside or a copy made under the object's commit lock. Where the lock
// file does not exist, no commit holds a lock.
bool in_use_by_a_commit(const VelArchive& archive, std::string_view name) {
  // ".BASE.EXTENSION.tmp-XXXXXX"
  const size_t marker = name.rfind(".tmp-");
  if (marker == std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, marker);
  std::string base(hidden_base(stem, kObjectFileExtension));
  if (base.empty()) base = hidden_base(stem, kLockFileExtension);
  if (base.empty() || serialisation_off()) return false;
  VelArchiveHandles& handles = handles_of(archive);
  if (!open_existing_lock_file(archive, handles)) return !handles.commits_missing;
  CommitLockFile commits(archive);
  CommitLock commit_lock(commits, base);
  const bool free = commit_lock.try_take();
  vel_error_clear();
  return !free;
}

}  // namespace

int vel_archive_repair(VelArchive& archive) {
  return vel_error_guard([&]() -> int {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, archive.folder_path, {})) return -1;
    CommitLockFile commits(archive);
    return repair_listed(archive, listing, commits);
  });
}

void vel_archive_clean_up_and_refresh(VelArchive& archive, int64_t stale_temporary_seconds,
                                      const VelProgress& progress) {
  vel_error_guard([&] {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, archive.folder_path, progress)) return;
    forget_deleted_lock_file(archive, listing);
    CommitLockFile commits(archive);
    vel_fs_utils_remove_stale_temporary_files_listed(
        vel_folder_listing_fd(listing), listing.names, stale_temporary_seconds,
        [&](std::string_view name) { return in_use_by_a_commit(archive, name); });
    repair_listed(archive, listing, commits);
    ArchiveRefresh hooks(archive, listing);
    // The listing's last use: its names go to the entries.
    archive.entries_by_name.refresh_taking_names(archive.entries, archive.generation, listing,
                                                 kObjectFileExtension, hooks);
  });
}

bool vel_archive_lock_object_file(VelArchive& archive, const std::string& object_id,
                                  const VelProgress& waiting) {
  return vel_error_guard([&]() -> bool {
    // A check-in deletes the lock it used after comparing it, under the
    // commit lock; where the share lacks the no-replace rename, the compare
    // and the unlink are two calls, and a lock written between them would go.
    CommitLockFile commits(archive);
    CommitLock commit_lock(commits, fat_safe_name(object_id));
    return commit_lock.take(waiting) && write_lock_file(archive, object_id);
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
