// The archive: a plain folder, often on a network share, that several users
// share for the authoritative copies of their object files. Files are checked
// out into a workspace and checked in again; a lock file beside an archived
// file says that someone has it checked out. The file system is the only
// protocol, so every step here is ordered such that a failure or a peer
// working at the same moment never costs an archived copy:
// - the commits of one object are serialised by a byte-range lock that the
//   operating system (or the file server) holds for the live process, on a
//   hidden file of the archive that is never deleted (one deleted or
//   replaced by hand is followed to the file under its name);
// - an archived file is only ever replaced by a verified copy, and only the
//   version its user was shown: it is moved aside in one rename, compared,
//   made the backup, and the copy renamed in without replacing, so where
//   serialisation fails anyway one is refused;
// - the previous version is kept as "<name>.bak";
// - a check-in uses only the lock the user decided on, or takes one where
//   the user saw none; check-outs take the lock exclusively; each removes
//   only a lock it decided on or took;
// - no clean-up ever deletes a file holding a version, nor a file a live
//   process still uses.
// core/ARCHIVE.md lists every step and what a peer or a kill meets there.
//
// Folder contents, all at the top level:
//   <FAT-safe ID>.velmoranth      the archived object file
//   <FAT-safe ID>.velmoranth.bak  the version before the last check-in
//   <FAT-safe ID>.lock            present while the file is checked out
//   .<FAT-safe ID>.aside[-XXXXXX] the archived file while it commits (hidden)
//   .velmoranth-commits           the commit locks' file (hidden, empty)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/file_system.h"
#include "core/folder_index.h"
#include "core/list.h"
#include "core/progress.h"
#include "core/seam.h"

// Object-file status bits.
enum : int {
  VEL_ARCHIVE_STATUS_PRESENT = 0x1,
  VEL_ARCHIVE_STATUS_LOCKED = 0x2,
};

// One archived object file as the last refresh saw it. The refresh looks at
// names only, so the file state it inherits stays unset.
struct VelArchiveEntry : VelListNode<VelArchiveEntry>, VelFolderIndexEntry {
  std::string object_id;  // ISO-8859-1, decoded from the file name
  // The lock file exists, or could not be examined.
  bool locked = false;
};

using VelArchiveEntryCallback = void (*)(VelArchiveEntry* entry, void* data);

// What the archive keeps open between its operations (core/archive.cpp).
struct VelArchiveHandles;
struct VelArchiveHandlesDeleter {
  void operator()(VelArchiveHandles* handles) const;
};

struct VelArchive {
  // Entries not seen by the current refresh come first; each refresh moves
  // the entries it sees to the end.
  VelList<VelArchiveEntry> entries;
  // Set by the caller; any may be null. A callback must not destroy entries
  // or refresh the archive; an entry is freed right after it is announced as
  // removed.
  VelArchiveEntryCallback added_callback = nullptr;
  void* added_callback_data = nullptr;
  VelArchiveEntryCallback lock_changed_callback = nullptr;
  void* lock_changed_callback_data = nullptr;
  VelArchiveEntryCallback removed_callback = nullptr;
  void* removed_callback_data = nullptr;
  std::string folder_path;  // UTF-8, ending with exactly one delimiter
  size_t folder_path_length = 0;
  // The permission bits of the files it writes (vel_fs_utils_shared_file_mode).
  mode_t shared_file_mode = 0644;
  // The longest file name the folder's file system takes, read once.
  size_t name_max = 255;
  // The number of the last refresh.
  uint32_t generation = 0;
  // The entries by file name.
  VelFolderIndex<VelArchiveEntry> entries_by_name;
  // The folder and the commit locks' file, open from the archive's open to
  // its close, as every open and close is a round trip on a share. Used
  // behind the archive's const interface too.
  mutable std::unique_ptr<VelArchiveHandles, VelArchiveHandlesDeleter> handles;
};

// The archive in the folder; null, without error text, when the path is no
// existing folder.
std::unique_ptr<VelArchive> vel_archive_open(const std::string& folder_path);
// Frees the entries and the record without announcing anything; null accepted.
void vel_archive_close(VelArchive* archive);

// Brings the entries up to date with the folder: new archived files are
// announced as added, lock files that appeared or vanished as lock changes
// and files that are gone as removed. The archive is most often on a network
// share, where every call to the file system is a round trip, so one listing
// of the folder gives both the archived files and their locks; no file is
// examined on its own. A lock missing from a complete listing is provably
// absent; when the listing breaks off, a lock it did not name is looked for
// on its own and counts while it cannot be examined. Nothing happens when the
// folder cannot be listed. Stopped through `progress` (one step per folder
// entry, total unknown), it announces what it met so far and removes
// nothing.
void vel_archive_refresh(VelArchive& archive, const VelProgress& progress = {});

// The path of the archived file of the ID (ISO-8859-1).
std::string vel_archive_create_object_file_path(const VelArchive& archive,
                                                const std::string& object_id);

// 0 when the archived file does not exist or cannot be examined; else
// present (1), with the locked bit (3) when the lock file exists or cannot be
// examined. A version that a commit has moved aside is present: a check-out
// waits for the commit to end.
int vel_archive_get_object_file_status(const VelArchive& archive, const std::string& object_id);

// The lock of the ID as it is now: none, or the identity of the entry under
// its name. False with the error text when it cannot be examined.
bool vel_archive_get_lock(const VelArchive& archive, const std::string& object_id,
                          std::optional<VelFileIdentity>& lock);

// The archived file of the ID as it is now: none, or its identity.
bool vel_archive_get_archived(const VelArchive& archive, const std::string& object_id,
                              std::optional<VelFileIdentity>& archived);

// What a check-in came to. Only `not_checked_in` leaves the archived file as
// it was; the others replaced it, and say whether the lock is as asked.
enum class VelArchiveCheckInOutcome {
  not_checked_in,
  checked_in,
  checked_in_not_locked,    // kept locked, but the lock file could not be written
  checked_in_not_unlocked,  // unlocked, but the lock file could not be deleted
  // The archive's folder could not be synced after the commit, so a power
  // failure may still undo it: the local file must stay, and the lock stays
  // as with Keep.
  checked_in_not_synced,
};

struct VelArchiveCheckInResult {
  VelArchiveCheckInOutcome outcome = VelArchiveCheckInOutcome::not_checked_in;
  std::string path;  // the archived file, UTF-8; empty when not checked in
  // Why, for the outcomes that say something is not as asked; the error
  // text is empty after every check-in that happened.
  std::string warning;
  // The source file that was copied, as it was throughout the copy: the
  // local file may go only while it is still this one.
  VelFileIdentity source;
};

// What the user decided on when shown the status: the lock then (none, or
// its identity) and the archived file then (none, or its identity, that of a
// version a commit had aside included).
struct VelArchiveCheckInDecision {
  std::optional<VelFileIdentity> lock;
  std::optional<VelFileIdentity> archived;
};
// Reads both; false with the error text when either cannot be examined.
bool vel_archive_read_check_in_decision(const VelArchive& archive, const std::string& object_id,
                                        VelArchiveCheckInDecision& decision);

// Copies the object file at the source path into the archive under its
// object ID, as the user decided with the lock and archived file as they are
// when the call is made (see vel_archive_check_in_object_file_as_decided for
// a decision made earlier). Peers may check the same object in or out at the
// same moment, so the check-in holds the object's commit lock from its look
// at the lock to its end (a peer's check-in or check-out of the object
// waits), and
// - takes the lock first where the user saw none (a check-out meanwhile is
//   told the file is checked out), and fails with "Someone else checked the
//   object file out meanwhile, so this version was not checked in." before
//   copying when a lock appeared or changed since the decision;
// - makes the copy beside the archived file under a name no refresh lists,
//   verifies it (every byte written, the source unchanged throughout, the
//   bytes copied name the same object);
// - replaces only the archived file its user was shown (none, or that
//   version; else "Someone else checked the object file in meanwhile, so
//   this version was not checked in."): that very file is moved aside and
//   compared (device, inode, size, nanosecond time), becomes the backup,
//   and the copy is renamed in without replacing. Where a program that
//   knows no commit lock got there first it fails, and the archive holds
//   the other version.
// Refused when the archived file of that name belongs to another object (IDs
// that differ only in letter case share a name on case-insensitive shares).
// With unlock the lock is deleted only while it is the one found or taken;
// without, it is kept. `not_checked_in` leaves the error text, which says
// why; the other outcomes leave their warning in the result. A failure
// before the replacement leaves the archived file, its backup and the lock
// file as they were; one at the last rename, the archived file as it was. The copy reports its
// bytes to `progress`; stopped there, it fails and nothing in the archive changes. While a peer's
// commit of the object holds its lock, `waiting` is told (0 of 0) at least every 20 ms; stopped
// there, or after ten seconds, the check-in fails and changes nothing.
VelArchiveCheckInResult vel_archive_check_in_object_file(VelArchive& archive,
                                                         const std::string& source_path,
                                                         bool unlock,
                                                         const VelProgress& progress = {},
                                                         const VelProgress& waiting = {});

// The same as the user decided earlier (vel_archive_read_check_in_decision
// when the user was shown the status): where a peer checked in since, this
// check-in is refused, whether a lock was decided on or not.
VelArchiveCheckInResult vel_archive_check_in_object_file_as_decided(
    VelArchive& archive, const std::string& source_path, bool unlock,
    const VelArchiveCheckInDecision& decision, const VelProgress& progress = {},
    const VelProgress& waiting = {});

// The points of a check-in between which a peer may act. Tests install a
// hook (through the seam below) that acts there as a peer would.
enum class VelArchiveCheckInStep {
  // All four under the object's commit lock: a peer's check-in or check-out
  // of the object waits there.
  examined,     // lock found or taken, archived file examined
  copied,       // the verified copy is beside the archived file
  moved_aside,  // the archived file is under its hidden name, compared
  committed,    // the copy is the archived file; the lock is not settled yet
  // Not a step: an operation of this process (a check-out too) begins to
  // wait for a peer's commit of the object.
  waiting,
};
using VelArchiveCheckInHook = std::function<void(VelArchiveCheckInStep)>;
VelArchiveCheckInHook vel_archive_set_check_in_hook_for_testing(VelArchiveCheckInHook hook);
using VelArchiveCheckInHookScope = VelSeamScope<vel_archive_set_check_in_hook_for_testing>;

// Switches the commit locks off (true), so that tests can show what the
// steps alone protect where serialisation fails (a share whose locks reach
// no other machine). Returns the previous setting.
bool vel_archive_set_serialisation_off_for_testing(bool off);
using VelArchiveSerialisationOffScope = VelSeamScope<vel_archive_set_serialisation_off_for_testing>;

// Locks the archived file of the ID for this user and copies it into the
// target folder. The copy is made into a hidden temporary file first; then
// the lock is created exclusively, so of two users checking out at once
// exactly one succeeds and the other is told the file is checked out; a
// version checked in meanwhile is copied again under the lock. A version a
// commit has aside is waited for (as the check-in waits, told through
// `waiting`), or put back where its commit was killed. The copy is linked
// into place only where no file of that name exists, never over one. Any
// failure after taking the lock removes it again. False with the error text
// set. The copy reports its bytes to `progress`, and stopping it fails the
// check-out in the same way.
bool vel_archive_check_out_object_file(VelArchive& archive, const std::string& target_folder,
                                       const std::string& object_id,
                                       const VelProgress& progress = {},
                                       const VelProgress& waiting = {});
// As the check-out, in spite of the lock the user was asked about (`asked`,
// from vel_archive_get_lock): only that very lock is replaced (moved aside,
// compared, the new one created exclusively); another one is left and the
// check-out refused as checked out by someone else. When the check-out then
// fails the old lock is put back. A lock gone meanwhile: a plain check-out.
bool vel_archive_force_check_out_object_file(VelArchive& archive, const std::string& target_folder,
                                             const std::string& object_id,
                                             const VelFileIdentity& asked,
                                             const VelProgress& progress = {},
                                             const VelProgress& waiting = {});

// Puts back every archived version that a killed check-in left aside, and
// every backup left without its archived file, whose commit lock is free (a
// live commit is left alone): a version aside as the archived file where
// that name is free, else as its backup where that is older, else it stays;
// a backup alone as the archived file. Deletes no name. The number put
// back; -1 when the folder cannot be listed. Leaves no error text.
int vel_archive_repair(VelArchive& archive);

// The Organiser's refresh of the archive page from one listing of the folder
// (a share is slow to list): the hidden temporary files whose ctime is over
// `stale_temporary_seconds` old by the file server's clock and that no live
// process can still be using are deleted, the versions killed check-ins
// left aside are put back as by vel_archive_repair, and the entries are
// brought up to date as by vel_archive_refresh, a version put back included.
void vel_archive_clean_up_and_refresh(VelArchive& archive, int64_t stale_temporary_seconds,
                                      const VelProgress& progress = {});

// Writes the lock file of the ID, replacing one that exists; true when it
// could be written. Under the object's commit lock, waiting for a commit
// under way as a check-in does (`waiting` as there).
bool vel_archive_lock_object_file(VelArchive& archive, const std::string& object_id,
                                  const VelProgress& waiting = {});
// Deletes the lock file; true when afterwards it provably does not exist.
bool vel_archive_unlock_object_file(VelArchive& archive, const std::string& object_id);
