// Every file and folder the suite touches goes through here. Paths are UTF-8
// with "/" as the only delimiter; they are converted to the file-system
// encoding at each call, and failures leave the error text with a fixed
// sentence per operation in front of the system's reason.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_types.h"
#include "core/seam.h"

struct VelFsInfo {
  int32_t exists = 0;
  int32_t is_folder = 0;
  int32_t is_regular_file = 0;
  int64_t modification_time = 0;
  int64_t size = 0;
};

FILE* vel_fs_utils_open_file(const std::string& path, const char* mode);
// Success for a null file.
bool vel_fs_utils_close_file(FILE* file);

DIR* vel_fs_utils_open_folder(const std::string& path);
// True with the next entry's UTF-8 name, or true with no name at the end;
// entries whose names do not convert to UTF-8 are passed over. False on a
// read error.
bool vel_fs_utils_next_folder_entry(DIR* folder, std::optional<std::string>& name);
bool vel_fs_utils_close_folder(DIR* folder);

bool vel_fs_utils_create_folder(const std::string& path);
bool vel_fs_utils_create_folder_recursively(const std::string& path);
// A missing folder or file counts as success.
bool vel_fs_utils_delete_folder_if_exists(const std::string& path);
bool vel_fs_utils_delete_file_if_exists(const std::string& path);
// A missing path counts as success with every field zero.
bool vel_fs_utils_get_info(const std::string& path, VelFsInfo& info);
bool vel_fs_utils_rename(const std::string& old_path, const std::string& new_path);
std::optional<std::string> vel_fs_utils_read_link(const std::string& path);
int vel_fs_utils_get_last_errno();

std::optional<std::string> vel_fs_utils_convert_utf8_to_glibfsenc(const std::string& path);
std::optional<std::string> vel_fs_utils_convert_utf8_to_osfsenc(const std::string& path);
std::optional<std::string> vel_fs_utils_convert_glibfsenc_to_utf8(const std::string& name);
std::optional<std::string> vel_fs_utils_convert_osfsenc_to_utf8(const std::string& name);

void vel_fs_utils_strip_ending_path_delimiters(std::string& path);
void vel_fs_utils_strip_entry_name_from_path(std::string& path);
std::string vel_fs_utils_create_path_in_folder_(const std::string& folder, const char* const* names,
                                                int count);
inline const char* vel_fs_utils_c_str_(const char* s) {
  return s;
}
inline const char* vel_fs_utils_c_str_(const std::string& s) {
  return s.c_str();
}
// The folder joined with any number of names.
template <class... Names>
std::string vel_fs_utils_create_path_in_folder(const std::string& folder, const Names&... names) {
  const char* array[] = {vel_fs_utils_c_str_(names)..., nullptr};
  return vel_fs_utils_create_path_in_folder_(folder, array, static_cast<int>(sizeof...(names)));
}
std::string vel_fs_utils_end_folder_path_with_a_single_delimiter(const std::string& path);
// A view into the given text.
std::string_view vel_fs_utils_find_entry_name_in_path(std::string_view path);
bool vel_fs_utils_is_file_name_in_path(std::string_view path, std::string_view name);

// Replaces a file without ever leaving it half-written: the bytes go to a
// temporary file in the target's folder, which is flushed, synced, closed and
// renamed over the target only by commit(). Any failure, or destruction
// without commit, deletes the temporary file and leaves the old one as it was.
//
//   VelSafeFileWriter w;
//   if (!w.open(path) || !w.write(bytes) || !w.commit()) return false;
//
// Write either through write() or through file(), not both.
class VelSafeFileWriter {
 public:
  VelSafeFileWriter() = default;
  ~VelSafeFileWriter();
  VelSafeFileWriter(const VelSafeFileWriter&) = delete;
  VelSafeFileWriter& operator=(const VelSafeFileWriter&) = delete;

  // Creates the temporary file for the UTF-8 target path. While it is open
  // the writer holds a lock on it, so that no clean-up takes it for the
  // leftover of a writer that died.
  bool open(const std::string& target_path);
  // The permission bits of the file, whatever the umask and the old file's,
  // for the next open (a shared folder's files belong to all its users).
  void set_mode(mode_t mode) { mode_ = mode; }
  // For the next open: the caller holds a lock that keeps every clean-up off
  // the temporary file (the archive's commit lock), so the writer takes none
  // of its own, a round trip fewer on a share.
  void set_locked_by_caller(bool locked) { locked_by_caller_ = locked; }
  // Off: the commit neither syncs the file nor its folder, for a file whose
  // bytes nobody needs after a crash (a lock, of which only the name
  // counts): two round trips fewer on a share.
  void set_synced(bool synced) { synced_ = synced; }
  // On: a commit_without_replacing() that meets a file of the target's
  // name keeps the finished temporary file, so that it may be tried again
  // (or aborted); off, any failure deletes it.
  void set_kept_where_taken(bool kept) { kept_where_taken_ = kept; }
  // The target's folder, kept open by the caller: the commit syncs it
  // through this descriptor, two round trips fewer on a share than opening
  // and closing it. -1: opened by path.
  void set_folder_fd(int fd) { folder_fd_ = fd; }
  bool is_open() const { return fd_ >= 0; }
  // The temporary file's descriptor, or -1.
  int fd() const { return fd_; }
  // A buffered stdio stream over the temporary file, made on first use. Its
  // writes pass through this writer, so it has no descriptor of its own
  // (use fd()); commit() flushes it and fails when any write through it
  // failed.
  FILE* file();
  // Writes all bytes, retrying short writes; false with the error text set.
  bool write(const void* data, size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Flush, fsync, close, keep the old permission bits, rename over the
  // target, fsync the folder. True once the rename succeeded: the file is then
  // in place, and a folder that cannot be synced only leaves a warning in the
  // error text.
  bool commit();
  // The file's bytes made durable and the file closed, ahead of a commit
  // that is then only the rename and the folder's sync: a caller that moves
  // other files around the commit keeps that window short. False with the
  // error text, the temporary file deleted.
  bool finish_writing();
  // Whether the last commit's folder sync succeeded (or was not asked for):
  // after a successful commit with false, the error text holds the reason.
  bool folder_synced() const { return folder_synced_; }
  // As commit(), but never replaces a file: where one of the target's name
  // exists, both stay as they were and the error text ends in the system's
  // "File exists" (vel_fs_utils_get_last_errno() gives EEXIST).
  bool commit_without_replacing();
  // Deletes the temporary file; the target stays as it was.
  void abort();

  // File-system paths (not UTF-8), for tests and diagnostics.
  const std::string& temp_path() const { return temp_path_; }
  const std::string& target_path() const { return target_path_; }

 private:
  static ssize_t stdio_write_(void* cookie, const char* data, size_t size);
  bool write_raw_(const void* data, size_t size);
  bool fail_(const char* sentence);
  bool commit_(bool replace);
  // Leaves a warning in the error text when the sync fails.
  void sync_target_folder_();

  int fd_ = -1;
  FILE* file_ = nullptr;
  std::unique_ptr<char[]> file_buffer_;
  // errno of the first failed write, kept for the stdio stream's sake.
  int write_errno_ = 0;
  bool discarding_ = false;
  uint64_t written_ = 0;
  uint64_t writeback_started_ = 0;
  bool failed_ = false;
  bool finished_ = false;
  bool folder_synced_ = true;
  // Zero: the old file's bits, or those the umask leaves.
  mode_t mode_ = 0;
  bool locked_by_caller_ = false;
  bool synced_ = true;
  bool kept_where_taken_ = false;
  int folder_fd_ = -1;
  std::string target_path_;
  std::string temp_path_;
};

// Faults that tests inject into the writer's commit (all off by default).
struct VelFsCommitFaultsForTesting {
  // Nonzero: the folder sync after a commit fails with this errno.
  int folder_sync_errno = 0;
  // The file system claims not to know the no-replace rename.
  bool no_replace_rename_unsupported = false;
  // ... and refuses links too.
  bool link_unsupported = false;
  // Called in the no-replace rename's fallback right after its link, with
  // the old and the new file-system path.
  std::function<void(const char*, const char*)> after_link;
  // Nonzero: the deletes of vel_fs_utils_delete_file_if_exists fail with
  // this errno, `failing_deletes` of them (0: all) after `deletes_passed`.
  int delete_errno = 0;
  int deletes_passed = 0;
  int failing_deletes = 1;
  // Called with the file-system path right before each delete of
  // vel_fs_utils_delete_file_if_exists.
  std::function<void(const char*)> before_delete;
  // Called with the file-system path and the result of each look of
  // vel_fs_utils_get_identity, which it may change: a share's client that
  // answers from its attribute cache.
  std::function<void(const char*, struct stat&)> after_look;
};
// Sets the calling thread's faults and returns the previous ones.
VelFsCommitFaultsForTesting vel_fs_utils_set_commit_faults_for_testing(
    VelFsCommitFaultsForTesting faults);
using VelFsCommitFaultsScope = VelSeamScope<vel_fs_utils_set_commit_faults_for_testing>;

// Removes what writers killed mid-write left in the folder (UTF-8 path): the
// regular files whose names have the safe writer's temporary pattern (a dot,
// a name, ".tmp-" and six letters or digits) that no live process holds a
// lock on and whose ctime (which a rename updates) is more than
// `min_age_seconds` old. "Now" is the ctime of a file just created in the
// folder: on a share the file server stamps both, whatever the local clock
// says. Nothing else is touched, links and folders of such names neither.
// The number of files removed; -1 when the folder cannot be listed (with the
// error text).
int vel_fs_utils_remove_stale_temporary_files(const std::string& folder_path,
                                              int64_t min_age_seconds);
// The same over the names of a listing the caller made anyway, relative to
// the listed folder's descriptor: a folder on a share is listed once.
// `in_use` (may be empty) keeps a name that a live process of the caller's
// kind may still be using.
int vel_fs_utils_remove_stale_temporary_files_listed(
    int folder_fd, const std::vector<std::string>& names, int64_t min_age_seconds,
    const std::function<bool(std::string_view name)>& in_use = {});

// Tests move the clean-up's "now" ahead by this many seconds (the ctime
// cannot be set back); returns the previous offset.
int64_t vel_fs_utils_set_clean_up_clock_offset_for_testing(int64_t seconds);
using VelFsCleanUpClockScope = VelSeamScope<vel_fs_utils_set_clean_up_clock_offset_for_testing>;

// ---- Locks the operating system holds ----
// A byte range of a file locked for one open of it: the system, or the file
// server for a share, drops it when the holder unlocks it, closes the file
// or dies (a share's server also when the holder's machine is gone), so no
// program ever guesses from names, process IDs or clocks whether a holder
// still lives. Open file description locks where the file system has them,
// else the classic record locks of the process, which hold as long as this
// descriptor, the process's only one of the file, stays open.

enum class VelRangeLockResult {
  taken,
  busy,    // another open of the file holds a lock on the range
  failed,  // error text set
};

class VelRangeLockFile {
 public:
  VelRangeLockFile() = default;
  ~VelRangeLockFile() { close(); }
  VelRangeLockFile(const VelRangeLockFile&) = delete;
  VelRangeLockFile& operator=(const VelRangeLockFile&) = delete;

  // Opens the file at the UTF-8 path for reading and writing (a share may
  // refuse write locks otherwise), creating it with exactly `mode` where it
  // is missing (`missing`: it was at the last look, so creating it comes
  // first). False with the error text.
  bool open(const std::string& path, mode_t mode, bool missing = false);
  // Opens it only where it exists: false with ENOENT from
  // vel_fs_utils_get_last_errno() where it does not.
  bool open_existing(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  // Locks the range for writing without waiting. A file system that locks
  // nothing fails with "The folder's file system cannot lock files for its
  // users, which sharing the folder needs." (ENOLCK from
  // vel_fs_utils_get_last_errno()).
  VelRangeLockResult try_lock(uint64_t start, uint64_t length);
  // Failures leave nothing that blocks for long: closing drops every lock.
  void unlock(uint64_t start, uint64_t length);
  // Closes the file, dropping its locks.
  void close();
  // Whether the name (UTF-8 path) still is this open file: false where it
  // was deleted, renamed or replaced since the open (or cannot be looked
  // at), so that the locks taken here reach nobody who opens it by name.
  bool is_at(const std::string& path);

 private:
  void remember_identity_();

  int fd_ = -1;
  bool classic_ = false;
  // The open file's device and inode, read once at the open, or for a file
  // this open made, at the first look at its name.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool identity_from_name_ = false;
};

// The mount option that keeps the locks of the file system of `device` on
// this machine (an NFS share mounted "nolock", "local_lock=posix" or
// "local_lock=all": the client grants them itself, so no other machine
// sees them), read from the mount table; empty where there is none or the
// table cannot be read.
std::string vel_fs_utils_local_lock_option(dev_t device);
// Tests give the mount table's text ("/proc/self/mountinfo" lines) in its
// place; none: the real one. Returns the previous one.
std::optional<std::string> vel_fs_utils_set_mount_table_for_testing(
    std::optional<std::string> table);
using VelFsMountTableScope = VelSeamScope<vel_fs_utils_set_mount_table_for_testing>;

// Whether a live process other than through this call holds a lock on any
// byte of the open file (open file description and classic locks alike).
// False where it cannot be told.
bool vel_fs_utils_is_file_locked(int fd);

// The permission bits for files in the folder (UTF-8 path) that all who may
// write it share: read and write for the owner, and for group and others
// the folder's read and write bits. 0644 where the folder cannot be examined.
mode_t vel_fs_utils_shared_file_mode(const std::string& folder_path);

// Whether the name (no folder) has the safe writer's temporary pattern.
bool vel_fs_utils_is_temporary_file_name(std::string_view name);

// Replaces the file at the UTF-8 path with the bytes, safely.
bool vel_file_write_safely(const std::string& path, std::string_view bytes);

// True for a plain entry of a folder: not empty, not "." or "..", and without a
// path delimiter or NUL, so that a name read from a file never reaches outside
// the folder it is joined to.
bool vel_fs_utils_is_plain_entry_name(std::string_view name);

// ---- Opening named files for reading ----
//
// Every reader of a named file opens it here. The open never waits (a FIFO
// without a writer, a device), and only a regular file is accepted: anything
// else fails with "File "PATH" is not a regular file.". A cap (0: none) refuses
// a larger file before a byte is read, naming the file and the cap.

// Largest file read whole by the readers that take one (see HACKING.md, Files).
inline constexpr uint64_t VEL_FS_CSV_FILE_MAX_SIZE = uint64_t{512} << 20;
inline constexpr uint64_t VEL_FS_XML_FILE_MAX_SIZE = uint64_t{64} << 20;

// A blocking, close-on-exec descriptor of the regular file, or -1 with the
// error text; `size` (may be null) gets the file's size at opening.
int vel_fs_utils_open_regular_file_for_reading(const std::string& path, uint64_t max_size,
                                               uint64_t* size);
// The same for the file `name` (in the file system's encoding) of the folder
// open as `folder_fd`, for those who listed the folder; `path` (UTF-8) only
// names the file in the error texts.
int vel_fs_utils_open_regular_file_in_folder(int folder_fd, const char* name,
                                             const std::string& path, uint64_t* size);
// The same as a stdio stream ("rb").
FILE* vel_fs_utils_open_regular_file(const std::string& path, uint64_t max_size, uint64_t* size);
// Sets the error text for a file found larger than its cap while reading it.
void vel_fs_utils_set_file_too_large_error(const std::string& path, uint64_t max_size);

// ---- File identity and steps that never replace ----
// Peers on other machines share folders with no other coordination than
// exclusive creates and renames that refuse to replace, so a step that must
// not undo a peer's work tells files apart by what they are, not by name.

// Device and inode tell a file from another that took its name; size and
// nanosecond modification time tell a file rewritten in place.
struct VelFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modification_seconds = 0;
  int64_t modification_nanoseconds = 0;
  bool is_regular_file = false;
  bool operator==(const VelFileIdentity&) const = default;
};

VelFileIdentity vel_fs_utils_identity_from_stat(const struct stat& st);
// The identity of the entry at the UTF-8 path, a final link not followed:
// true with none when nothing is there, false with the error text set when
// it cannot be examined.
bool vel_fs_utils_get_identity(const std::string& path, std::optional<VelFileIdentity>& identity);

// Renames, but never over an existing entry: where the new name is taken both
// stay as they were and vel_fs_utils_get_last_errno() gives EEXIST. Where
// the file system lacks the no-replace rename, a link and an unlink do it,
// the old name unlinked only while it still is the linked file (else the
// link goes again, EEXIST). Where it lacks links too, the error text says
// that the folder's file system cannot be shared safely (ENOTSUP).
bool vel_fs_utils_rename_without_replacing(const std::string& old_path,
                                           const std::string& new_path);

// The identity of the file at the UTF-8 path through a descriptor opened for
// it, which a share's client revalidates where a look at the name may answer
// from its attribute cache; for what cannot be opened so (a link, a file
// without read permission), the look at the name. As
// vel_fs_utils_get_identity otherwise.
bool vel_fs_utils_get_identity_opened(const std::string& path,
                                      std::optional<VelFileIdentity>& identity);

// Moves the entry at the UTF-8 path aside in one rename, never by a link:
// to `preferred` (a UTF-8 path beside it) where that name is free and the
// file system has the no-replace rename; else to a fresh name beside it,
// `prefix` (a hidden name) followed by six random letters or digits, which
// no peer holds, so that a plain rename does where the no-replace one is
// missing. Its new UTF-8 path; nothing there: none, with ENOENT from
// vel_fs_utils_get_last_errno().
std::optional<std::string> vel_fs_utils_move_aside_to(const std::string& path,
                                                      const std::string& preferred,
                                                      const std::string& prefix);

// Moves the entry at the UTF-8 path to a free hidden name beside it that no
// listing takes for a file of the suite; its new UTF-8 path. Nothing there:
// none, with ENOENT from vel_fs_utils_get_last_errno().
std::optional<std::string> vel_fs_utils_move_aside(const std::string& path);

enum class VelDeleteIfSameOutcome {
  deleted,  // it was the file and is gone, or nothing was there
  changed,  // another file is there now; it was left in place
  failed,   // error text set; the file is where it was unless it says so
};
// Deletes the file at the UTF-8 path only while it has the identity: a file
// of another identity is left where it is; the file is then moved aside,
// compared there, and deleted or moved back, so that a file another program
// puts at the path in the meantime is never deleted.
VelDeleteIfSameOutcome vel_fs_utils_delete_file_if_same(const std::string& path,
                                                        const VelFileIdentity& identity);

// Whether the process's umask takes away any of the bits: a file created
// with them then needs a chmod. True where the umask cannot be read.
bool vel_fs_utils_umask_strips(mode_t mode);
