#include "core/archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file_writer.h"
#include "object_file_fixtures.h"

namespace {

using objfile_fixtures::read_file;
using objfile_fixtures::TempFolder;
using objfile_fixtures::write_file;

const std::string kLockTextABC =
    "This is the lock file for ABC\n\nDelete this file to unlock the object file\n";

// Writes an object file of the ID; the version makes the bytes differ, and
// padding makes the file large.
void write_object_file(const std::string& path, const std::string& object_id, int version,
                       size_t padding = 0) {
  auto file = vel_object_file_new();
  file->object_id = object_id;
  file->inventory_ids.push_back("version " + std::to_string(version));
  for (size_t done = 0; done < padding; done += 1000) {
    file->inventory_ids.push_back(std::string(1000, 'x'));
  }
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();
}

// The archive's file of commit locks: made by the first operation that
// locks, empty, never removed.
constexpr char kCommitLocks[] = ".velmoranth-commits";

// Every entry of a folder with its bytes, so that a test can tell that
// nothing at all changed; the archive's file of commit locks aside.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      if (std::strcmp(name, kCommitLocks) == 0) continue;
      const std::string path = folder + "/" + name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        files[name] = "<folder>";
      } else if (S_ISLNK(st.st_mode)) {
        files[name] = "<link>";
      } else {
        files[name] = read_file(path);
      }
    }
    g_dir_close(dir);
  }
  return files;
}

// True when the check-in came to `checked_in`.
bool checked_in(VelArchive& archive, const std::string& source, bool unlock,
                const VelProgress& progress = {}) {
  return vel_archive_check_in_object_file(archive, source, unlock, progress).outcome ==
         VelArchiveCheckInOutcome::checked_in;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = vel_archive_open(folder.path());
    ASSERT_NE(archive, nullptr);
  }

  std::string in_archive(const std::string& name) const { return folder.file(name); }

  TempFolder folder;
  TempFolder workspace;
  std::unique_ptr<VelArchive> archive;
};

TEST(VelArchiveOpen, NeedsAnExistingFolderAndEndsItsPathWithOneDelimiter) {
  TempFolder folder;
  write_file(folder.file("plain"), "x");
  EXPECT_EQ(vel_archive_open(folder.file("missing")), nullptr);
  EXPECT_EQ(vel_archive_open(folder.file("plain")), nullptr);
  EXPECT_EQ(vel_archive_open(""), nullptr);

  for (const std::string& given : {folder.path(), folder.path() + "/", folder.path() + "///"}) {
    std::unique_ptr<VelArchive> archive = vel_archive_open(given);
    ASSERT_NE(archive, nullptr) << given;
    EXPECT_EQ(archive->folder_path, folder.path() + "/");
    EXPECT_EQ(archive->folder_path_length, archive->folder_path.size());
    EXPECT_EQ(vel_archive_create_object_file_path(*archive, "ABC"),
              folder.path() + "/ABC.velmoranth");
  }
  vel_archive_close(nullptr);
}

TEST_F(ArchiveTest, LockFileHoldsItsTextByteForByte) {
  ASSERT_TRUE(vel_archive_lock_object_file(*archive, "ABC"));
  EXPECT_EQ(kLockTextABC.size(), 74u);
  EXPECT_EQ(read_file(in_archive("ABC.lock")), kLockTextABC);

  // The ID goes in as its Latin-1 bytes; the name is its FAT-safe form.
  const std::string id = "Vas\xE9/1";
  ASSERT_TRUE(vel_archive_lock_object_file(*archive, id));
  EXPECT_EQ(read_file(in_archive("Vas`e9`2f1.lock")),
            "This is the lock file for Vas\xE9/1\n\nDelete this file to unlock the object file\n");

  // Locking again rewrites it; unlocking a missing lock succeeds.
  write_file(in_archive("ABC.lock"), "someone else's text");
  ASSERT_TRUE(vel_archive_lock_object_file(*archive, "ABC"));
  EXPECT_EQ(read_file(in_archive("ABC.lock")), kLockTextABC);
  EXPECT_TRUE(vel_archive_unlock_object_file(*archive, "ABC"));
  EXPECT_FALSE(exists(in_archive("ABC.lock")));
  EXPECT_TRUE(vel_archive_unlock_object_file(*archive, "ABC"));
  EXPECT_EQ(snapshot(folder.path()).size(), 1u);  // no temporary file left
}

TEST_F(ArchiveTest, UnlockFailsWhileTheLockProvablyRemains) {
  ASSERT_EQ(mkdir(in_archive("ABC.lock").c_str(), 0700), 0);
  write_file(in_archive("ABC.lock/inside"), "x");
  EXPECT_FALSE(vel_archive_unlock_object_file(*archive, "ABC"));
  EXPECT_TRUE(exists(in_archive("ABC.lock")));
  g_remove(in_archive("ABC.lock/inside").c_str());
  g_rmdir(in_archive("ABC.lock").c_str());
}

TEST_F(ArchiveTest, StatusTellsPresenceAndLock) {
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "ABC"), 0);
  write_file(in_archive("ABC.lock"), kLockTextABC);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "ABC"), 0);  // a lock alone
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "ABC"), 3);
  g_remove(in_archive("ABC.lock").c_str());
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "ABC"), 1);
  // A lock file that cannot be examined counts as a lock.
  ASSERT_EQ(symlink("ABC.lock", in_archive("ABC.lock").c_str()), 0);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "ABC"), 3);
  // Any entry under the lock's name locks, as it does in the archive list
  // and for a check-out's exclusive create: a link to nothing too.
  g_remove(in_archive("ABC.lock").c_str());
  ASSERT_EQ(symlink("missing", in_archive("ABC.lock").c_str()), 0);
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "ABC"), 3);
  // IDs are exact: another case is another file on this file system.
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "abc"), 0);
}

struct Events {
  std::vector<std::string> seen;
  static void added(VelArchiveEntry* e, void* data) { record(data, "added", e); }
  static void lock_changed(VelArchiveEntry* e, void* data) { record(data, "lock", e); }
  static void removed(VelArchiveEntry* e, void* data) { record(data, "removed", e); }
  static void record(void* data, const char* what, const VelArchiveEntry* e) {
    static_cast<Events*>(data)->seen.push_back(std::string(what) + " " + e->object_id +
                                               (e->locked ? " locked" : ""));
  }
  std::vector<std::string> take() { return std::exchange(seen, {}); }
  void listen_to(VelArchive& archive) {
    archive.added_callback = added;
    archive.added_callback_data = this;
    archive.lock_changed_callback = lock_changed;
    archive.lock_changed_callback_data = this;
    archive.removed_callback = removed;
    archive.removed_callback_data = this;
  }
};

TEST_F(ArchiveTest, RefreshAnnouncesEveryKindOfChange) {
  Events events;
  events.listen_to(*archive);

  vel_archive_refresh(*archive);
  EXPECT_TRUE(events.take().empty());

  write_object_file(in_archive("A.velmoranth"), "A", 1);
  write_object_file(in_archive("B`e9.velmoranth"), "B\xE9", 1);
  write_file(in_archive("B`e9.lock"), "");
  // None of these is an archived object file.
  write_file(in_archive("A.velmoranth.bak"), "x");
  write_file(in_archive("bad`zz.velmoranth"), "x");
  write_file(in_archive("C.VELMORANTH"), "x");
  write_file(in_archive(".A.velmoranth.tmp-abcdef"), "x");
  write_file(in_archive("D.lock"), "x");
  vel_archive_refresh(*archive);
  std::vector<std::string> seen = events.take();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"added A", "added B\xE9 locked"}));
  ASSERT_EQ(archive->entries.count(), 2);
  EXPECT_EQ(archive->generation, 2u);

  vel_archive_refresh(*archive);
  EXPECT_TRUE(events.take().empty());

  // Locks that appear and vanish; a new backup is no news.
  write_file(in_archive("A.lock"), "");
  g_remove(in_archive("B`e9.lock").c_str());
  write_file(in_archive("B`e9.velmoranth.bak"), "x");
  vel_archive_refresh(*archive);
  seen = events.take();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"lock A locked", "lock B\xE9"}));

  // A replaced archived file is no news: the lists show names and locks.
  write_object_file(in_archive("A.velmoranth"), "A", 2);
  vel_archive_refresh(*archive);
  EXPECT_TRUE(events.take().empty());

  g_remove(in_archive("B`e9.velmoranth").c_str());
  vel_archive_refresh(*archive);
  EXPECT_EQ(events.take(), (std::vector<std::string>{"removed B\xE9"}));
  ASSERT_EQ(archive->entries.count(), 1);
  EXPECT_EQ(archive->entries.first()->file_name, "A.velmoranth");
  EXPECT_EQ(archive->entries_by_name.size(), 1u);

  // A lock that cannot be examined locks; without callbacks nothing breaks.
  archive->lock_changed_callback = nullptr;
  g_remove(in_archive("A.lock").c_str());
  ASSERT_EQ(symlink("A.lock", in_archive("A.lock").c_str()), 0);
  vel_archive_refresh(*archive);
  EXPECT_TRUE(archive->entries.first()->locked);
  g_remove(in_archive("A.lock").c_str());
  vel_archive_refresh(*archive);
  EXPECT_FALSE(archive->entries.first()->locked);

  // A folder that is gone changes nothing.
  std::unique_ptr<VelArchive> gone = vel_archive_open(workspace.path());
  ASSERT_NE(gone, nullptr);
  write_object_file(workspace.file("W.velmoranth"), "W", 1);
  vel_archive_refresh(*gone);
  ASSERT_EQ(gone->entries.count(), 1);
  gone->folder_path = workspace.path() + "/missing/";
  vel_archive_refresh(*gone);
  EXPECT_EQ(gone->entries.count(), 1);
  EXPECT_EQ(gone->generation, 1u);
}

// Each archived file is locked exactly by the lock of its own name, among
// many: locks of other names (a longer or shorter one, another case, an
// escape, one without its archived file) lock nothing.
TEST_F(ArchiveTest, RefreshMatchesEachFileToTheLockOfItsOwnName) {
  struct Case {
    const char* file;  // archived file, without ".velmoranth"
    bool locked;
  };
  const Case cases[] = {
      {"A", true},    {"AB", false},   {"a", false},      {"B`e9", true},
      {"Be9", false}, {"Inv 1", true}, {"Inv 10", false}, {"Inv 100", true},
  };
  for (const Case& c : cases) {
    write_file(in_archive(std::string(c.file) + ".velmoranth"), "x");
    if (c.locked) write_file(in_archive(std::string(c.file) + ".lock"), "");
  }
  // Locks of names near those above, and enough files that the locks'
  // table wraps around.
  for (const char* lock : {"ABC", "B", "Inv 1 ", "Inv", "Inv 1000"})
    write_file(in_archive(std::string(lock) + ".lock"), "");
  for (int i = 0; i < 300; ++i) {
    const std::string base = "Many " + std::to_string(i);
    write_file(in_archive(base + ".velmoranth"), "x");
    if (i % 3 == 0) write_file(in_archive(base + ".lock"), "");
  }
  vel_archive_refresh(*archive);
  std::map<std::string, bool> locked;
  for (const VelArchiveEntry* entry : archive->entries) locked[entry->file_name] = entry->locked;
  ASSERT_EQ(locked.size(), std::size(cases) + 300);
  for (const Case& c : cases)
    EXPECT_EQ(locked[std::string(c.file) + ".velmoranth"], c.locked) << c.file;
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(locked["Many " + std::to_string(i) + ".velmoranth"], i % 3 == 0) << i;
}

// The refresh takes the locks from the same listing as the archived files.
// Only a lock that provably does not exist unlocks: one missing from a
// complete listing, or, when the listing broke off, one that is looked for on
// its own and is not there.
class ArchiveRefreshLockTest : public ::testing::Test {
 protected:
  struct Case {
    const char* what;
    // Made beside A.velmoranth: a name ending in "/" is a folder, one ending
    // in "@" a link to itself (which cannot be examined).
    std::vector<std::string> made;
    // Names the listing loses, so that it ends incomplete.
    std::vector<std::string> lost;
    bool locked;
  };

  static void make(const TempFolder& folder, const std::string& spec) {
    if (spec.ends_with("/")) {
      ASSERT_EQ(g_mkdir(folder.file(spec.substr(0, spec.size() - 1)).c_str(), 0700), 0);
    } else if (spec.ends_with("@")) {
      const std::string name = spec.substr(0, spec.size() - 1);
      ASSERT_EQ(symlink(name.c_str(), folder.file(name).c_str()), 0);
    } else {
      write_file(folder.file(spec), "");
    }
  }
  static VelFolderListingLossForTesting losing(std::vector<std::string> lost) {
    if (lost.empty()) return {};
    return [lost](std::string_view name) {
      return std::find(lost.begin(), lost.end(), name) != lost.end();
    };
  }
};

TEST_F(ArchiveRefreshLockTest, LockStateFromOneListing) {
  const Case cases[] = {
      {"lock present", {"A.lock"}, {}, true},
      {"lock absent", {}, {}, false},
      {"a lock that is a folder still exists", {"A.lock/"}, {}, true},
      {"names that only look like its lock",
       {"A.LOCK", "A.lock.bak", ".A.lock.tmp-abc123", "A.velmoranth.lock", "AB.lock", "A.lock~",
        "B.lock"},
       {},
       false},
      {"a listing that broke off before the lock, which is there", {"A.lock"}, {"A.lock"}, true},
      {"a listing that broke off, and the lock provably absent",
       {"Z.velmoranth"},
       {"Z.velmoranth"},
       false},
      {"a listing that broke off, and a lock that cannot be examined",
       {"A.lock@"},
       {"A.lock"},
       true},
  };
  for (const Case& c : cases) {
    // Each case meets an entry first seen unlocked and one first seen locked.
    for (const bool was_locked : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (was_locked ? ", was locked" : ", was unlocked"));
      TempFolder folder;
      write_object_file(folder.file("A.velmoranth"), "A", 1);
      if (was_locked) write_file(folder.file("A.lock"), "");
      std::unique_ptr<VelArchive> archive = vel_archive_open(folder.path());
      ASSERT_NE(archive, nullptr);
      Events events;
      events.listen_to(*archive);
      vel_archive_refresh(*archive);
      EXPECT_EQ(events.take(), std::vector<std::string>{was_locked ? "added A locked" : "added A"});

      g_remove(folder.file("A.lock").c_str());
      for (const std::string& spec : c.made) make(folder, spec);
      {
        VelFolderListingLossScope loss(losing(c.lost));
        vel_archive_refresh(*archive);
      }
      ASSERT_EQ(archive->entries.count(), 1);
      EXPECT_EQ(archive->entries.first()->locked, c.locked);
      std::vector<std::string> expected;
      if (c.locked != was_locked) expected.push_back(c.locked ? "lock A locked" : "lock A");
      EXPECT_EQ(events.take(), expected);

      // A new archive sees the same state on its first refresh.
      std::unique_ptr<VelArchive> fresh = vel_archive_open(folder.path());
      ASSERT_NE(fresh, nullptr);
      {
        VelFolderListingLossScope loss(losing(c.lost));
        vel_archive_refresh(*fresh);
      }
      ASSERT_EQ(fresh->entries.count(), 1);
      EXPECT_EQ(fresh->entries.first()->locked, c.locked);
    }
  }
}

// A listing that broke off removes nothing, and the next complete one does.
TEST_F(ArchiveRefreshLockTest, ListingThatBreaksOffRemovesNothing) {
  TempFolder folder;
  write_object_file(folder.file("A.velmoranth"), "A", 1);
  write_object_file(folder.file("B.velmoranth"), "B", 1);
  std::unique_ptr<VelArchive> archive = vel_archive_open(folder.path());
  ASSERT_NE(archive, nullptr);
  Events events;
  events.listen_to(*archive);
  vel_archive_refresh(*archive);
  ASSERT_EQ(events.take().size(), 2u);

  g_remove(folder.file("B.velmoranth").c_str());
  {
    VelFolderListingLossScope loss(losing({"A.velmoranth"}));
    vel_archive_refresh(*archive);
  }
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(archive->entries.count(), 2);

  vel_archive_refresh(*archive);
  EXPECT_EQ(events.take(), std::vector<std::string>{"removed B"});
}

// Many locks in one listing, beside locks of files that are not there and
// names close to the files' own: each file is locked by its own lock only,
// however the locks' lookups collide.
TEST_F(ArchiveRefreshLockTest, ManyLocksEachLockOnlyTheirOwnFile) {
  TempFolder folder;
  constexpr int kFiles = 600;
  std::map<std::string, bool> expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string id = "F" + std::to_string(i);
    write_file(folder.file(id + ".velmoranth"), "");
    const bool locked = i % 3 == 0 || i % 7 == 0;
    if (locked) write_file(folder.file(id + ".lock"), "");
    // Locks of other names: a longer one, and one of a file not archived.
    if (i % 5 == 0) write_file(folder.file(id + "0x.lock"), "");
    write_file(folder.file("G" + std::to_string(i) + ".lock"), "");
    expected[id] = locked;
  }
  std::unique_ptr<VelArchive> archive = vel_archive_open(folder.path());
  ASSERT_NE(archive, nullptr);
  vel_archive_refresh(*archive);
  std::map<std::string, bool> seen;
  for (const VelArchiveEntry* entry : archive->entries) seen[entry->object_id] = entry->locked;
  EXPECT_EQ(seen, expected);
}

TEST_F(ArchiveTest, CheckInKeepsThePreviousVersionAndSetsTheLock) {
  const std::string source = workspace.file("ABC.velmoranth");
  std::vector<std::string> versions;
  for (int v = 1; v <= 3; ++v) {
    write_object_file(source, "ABC", v);
    versions.push_back(read_file(source));
  }
  ASSERT_NE(versions[0], versions[1]);

  // A new object: the file and, kept locked, its lock; no backup.
  write_object_file(source, "ABC", 1);
  VelArchiveCheckInResult result = vel_archive_check_in_object_file(*archive, source, false);
  ASSERT_EQ(result.outcome, VelArchiveCheckInOutcome::checked_in) << vel_error_get();
  EXPECT_EQ(result.path, in_archive("ABC.velmoranth"));
  EXPECT_EQ(snapshot(folder.path()), (std::map<std::string, std::string>{
                                         {"ABC.velmoranth", versions[0]},
                                         {"ABC.lock", kLockTextABC},
                                     }));
  EXPECT_EQ(read_file(source), versions[0]);  // the source is only read

  // Unlocking: the previous version becomes the backup.
  write_object_file(source, "ABC", 2);
  ASSERT_TRUE(checked_in(*archive, source, true)) << vel_error_get();
  EXPECT_EQ(snapshot(folder.path()), (std::map<std::string, std::string>{
                                         {"ABC.velmoranth", versions[1]},
                                         {"ABC.velmoranth.bak", versions[0]},
                                     }));

  // The next check-in replaces the backup, and locks again.
  write_object_file(source, "ABC", 3);
  ASSERT_TRUE(checked_in(*archive, source, false)) << vel_error_get();
  EXPECT_EQ(snapshot(folder.path()), (std::map<std::string, std::string>{
                                         {"ABC.velmoranth", versions[2]},
                                         {"ABC.velmoranth.bak", versions[1]},
                                         {"ABC.lock", kLockTextABC},
                                     }));
}

TEST_F(ArchiveTest, CheckInRefusesWhatWouldCostAnArchivedCopy) {
  write_object_file(in_archive("ABC.velmoranth"), "abc", 1);
  write_file(in_archive("ABC.velmoranth.bak"), "older");
  write_file(in_archive("ABC.lock"), kLockTextABC);
  write_file(in_archive("XYZ.velmoranth"), "not an object file");
  const std::map<std::string, std::string> before = snapshot(folder.path());

  struct Case {
    const char* name;
    std::string source_id;  // empty: a source that is no object file
    const char* message;
  };
  const Case cases[] = {
      // "abc" and "ABC" are one file on a case-insensitive share.
      {"other object under the same name", "ABC", "holds the object file for abc"},
      {"unreadable archived file", "XYZ", "cannot be read, so it is not replaced"},
      {"unreadable source", "", "not a valid object file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = workspace.file("source.velmoranth");
    if (c.source_id.empty()) {
      write_file(source, "VELM");
    } else {
      write_object_file(source, c.source_id, 2);
    }
    for (bool unlock : {false, true}) {
      vel_error_clear();
      EXPECT_FALSE(checked_in(*archive, source, unlock));
      EXPECT_NE(std::string(vel_error_get()).find(c.message), std::string::npos) << vel_error_get();
      EXPECT_EQ(snapshot(folder.path()), before);
    }
  }
}

// Each outcome made to happen; the archive afterwards, byte for byte.
TEST_F(ArchiveTest, CheckInOutcomesAndWhatTheArchiveHoldsAfterThem) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 1);
  const std::string first = read_file(source);
  write_object_file(source, "ABC", 2);
  const std::string second = read_file(source);
  using Outcome = VelArchiveCheckInOutcome;
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Files before;
    bool unlock;
    Outcome outcome;
    const char* message;  // the start of the error text; empty for none
    Files after;
  };
  const Files archived = {{"ABC.velmoranth", first}, {"ABC.lock", kLockTextABC}};
  const Case cases[] = {
      {"kept locked",
       archived,
       false,
       Outcome::checked_in,
       "",
       {{"ABC.velmoranth", second}, {"ABC.velmoranth.bak", first}, {"ABC.lock", kLockTextABC}}},
      {"unlocked",
       archived,
       true,
       Outcome::checked_in,
       "",
       {{"ABC.velmoranth", second}, {"ABC.velmoranth.bak", first}}},
      {"a new object, unlocked: no lock, no backup",
       {},
       true,
       Outcome::checked_in,
       "",
       {{"ABC.velmoranth", second}}},
      // A folder in place of the lock file can be neither written nor deleted.
      {"not locked",
       {{"ABC.velmoranth", first}, {"ABC.lock", "<folder>"}},
       false,
       Outcome::checked_in_not_locked,
       "The object file was checked in, but it is not locked: its lock file could not be written.",
       {{"ABC.velmoranth", second}, {"ABC.velmoranth.bak", first}, {"ABC.lock", "<folder>"}}},
      {"not unlocked",
       {{"ABC.velmoranth", first}, {"ABC.lock", "<folder>"}},
       true,
       Outcome::checked_in_not_unlocked,
       "The object file was checked in, but it is still locked: its lock file could not be "
       "deleted.",
       {{"ABC.velmoranth", second}, {"ABC.velmoranth.bak", first}, {"ABC.lock", "<folder>"}}},
      {"not checked in",
       {{"ABC.velmoranth", "VELM"}, {"ABC.lock", kLockTextABC}},
       true,
       Outcome::not_checked_in,
       "",
       {{"ABC.velmoranth", "VELM"}, {"ABC.lock", kLockTextABC}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder place;
    std::unique_ptr<VelArchive> here = vel_archive_open(place.path());
    ASSERT_NE(here, nullptr);
    for (const auto& [name, bytes] : c.before) {
      if (bytes == "<folder>") {
        ASSERT_EQ(mkdir(place.file(name).c_str(), 0700), 0);
      } else {
        write_file(place.file(name), bytes);
      }
    }
    vel_error_clear();
    VelArchiveCheckInResult result = vel_archive_check_in_object_file(*here, source, c.unlock);
    EXPECT_EQ(result.outcome, c.outcome) << vel_error_get();
    EXPECT_EQ(result.path,
              c.outcome == Outcome::not_checked_in ? "" : place.file("ABC.velmoranth"));
    // A check-in that happened leaves its warning in the result only.
    if (c.outcome == Outcome::checked_in) {
      EXPECT_STREQ(vel_error_get(), "");
      EXPECT_EQ(result.warning, "");
    } else if (*c.message != 0) {
      EXPECT_STREQ(vel_error_get(), "");
      EXPECT_EQ(result.warning.rfind(c.message, 0), 0u) << result.warning;
    } else {
      EXPECT_NE(std::string(vel_error_get()), "");
    }
    EXPECT_EQ(snapshot(place.path()), c.after);
    rmdir(place.file("ABC.lock").c_str());
  }
}

TEST_F(ArchiveTest, CheckInWhoseCopyFailsLeavesTheArchiveByteIdentical) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 1);
  ASSERT_TRUE(checked_in(*archive, source, false));
  write_object_file(source, "ABC", 2);
  ASSERT_TRUE(checked_in(*archive, source, false));
  // The new version is far larger than the child may write.
  write_object_file(source, "ABC", 3, 200000);
  const std::map<std::string, std::string> before = snapshot(folder.path());
  ASSERT_EQ(before.size(), 3u);

  for (bool unlock : {false, true}) {
    const int status = vel_test::run_in_child([&] {
      if (!vel_test::limit_file_size(64 * 1024)) return 3;
      return checked_in(*archive, source, unlock) ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << "the check-in did not fail";
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

// The check-in has happened, but the archive may still lose it: told apart
// from a plain success, with the reason, the lock kept as with Keep.
TEST_F(ArchiveTest, CheckInWhoseFolderSyncFailsAfterTheRenameIsReportedNotDurable) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 1);
  ASSERT_TRUE(checked_in(*archive, source, false)) << vel_error_get();
  const std::string previous = read_file(in_archive("ABC.velmoranth"));
  write_object_file(source, "ABC", 2);

  VelArchiveCheckInResult result;
  {
    VelFsCommitFaultsForTesting sync_fails;
    sync_fails.folder_sync_errno = EIO;
    VelFsCommitFaultsScope faults(sync_fails);
    result = vel_archive_check_in_object_file(*archive, source, true);
  }
  EXPECT_EQ(result.outcome, VelArchiveCheckInOutcome::checked_in_not_synced);
  EXPECT_NE(result.warning.find("Input/output error"), std::string::npos) << result.warning;
  EXPECT_STREQ(vel_error_get(), "");
  EXPECT_EQ(result.path, in_archive("ABC.velmoranth"));
  EXPECT_EQ(snapshot(folder.path()), (std::map<std::string, std::string>{
                                         {"ABC.velmoranth", read_file(source)},
                                         {"ABC.velmoranth.bak", previous},
                                         {"ABC.lock", kLockTextABC},
                                     }));
}

TEST_F(ArchiveTest, CheckOutLocksAndCopiesWithoutOverwriting) {
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  const std::string archived = read_file(in_archive("ABC.velmoranth"));

  ASSERT_TRUE(vel_archive_check_out_object_file(*archive, workspace.path(), "ABC"))
      << vel_error_get();
  EXPECT_EQ(snapshot(workspace.path()),
            (std::map<std::string, std::string>{{"ABC.velmoranth", archived}}));
  EXPECT_EQ(snapshot(folder.path()), (std::map<std::string, std::string>{
                                         {"ABC.velmoranth", archived},
                                         {"ABC.lock", kLockTextABC},
                                     }));

  // Checked out already: refused, and nothing changes anywhere.
  TempFolder other;
  vel_error_clear();
  EXPECT_FALSE(vel_archive_check_out_object_file(*archive, other.path(), "ABC"));
  EXPECT_NE(std::string(vel_error_get()).find("checked out"), std::string::npos);
  EXPECT_TRUE(snapshot(other.path()).empty());
  EXPECT_EQ(read_file(in_archive("ABC.lock")), kLockTextABC);

  // A workspace file of that name is never overwritten, and no lock is taken.
  ASSERT_TRUE(vel_archive_unlock_object_file(*archive, "ABC"));
  write_file(other.file("ABC.velmoranth"), "my own work");
  EXPECT_FALSE(vel_archive_check_out_object_file(*archive, other.path(), "ABC"));
  EXPECT_EQ(read_file(other.file("ABC.velmoranth")), "my own work");
  EXPECT_FALSE(exists(in_archive("ABC.lock")));
}

TEST_F(ArchiveTest, FailedCheckOutRemovesTheLockItTook) {
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  // A target folder that does not exist: the lock is taken, the copy fails.
  EXPECT_FALSE(vel_archive_check_out_object_file(*archive, workspace.file("missing"), "ABC"));
  EXPECT_EQ(vel_archive_get_object_file_status(*archive, "ABC"), 1);

  // Nothing to check out: no lock either.
  EXPECT_FALSE(vel_archive_check_out_object_file(*archive, workspace.path(), "XYZ"));
  EXPECT_FALSE(exists(in_archive("XYZ.lock")));
  EXPECT_TRUE(snapshot(workspace.path()).empty());
}

TEST_F(ArchiveTest, OfTwoProcessesCheckingOutAtOnceExactlyOneWins) {
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1, 50000);
  TempFolder first;
  TempFolder second;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      children[i] = vel_test::start_child([&] {
        close(start[1]);
        char go;
        // Both wait here until the parent closes the pipe.
        if (read(start[0], &go, 1) != 0) return 3;
        const std::string& target = i == 0 ? first.path() : second.path();
        if (vel_archive_check_out_object_file(*archive, target, "ABC")) return 0;
        return std::strstr(vel_error_get(), "checked out") != nullptr ? 1 : 2;
      });
      ASSERT_GE(children[i], 0);
    }
    close(start[0]);
    close(start[1]);
    int wins = 0;
    for (pid_t child : children) {
      const int status = vel_test::wait_for_child(child);
      ASSERT_GE(status, 0);
      ASSERT_LT(status, 2) << "failed for another reason than the lock";
      if (status == 0) ++wins;
    }
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(snapshot(first.path()).size() + snapshot(second.path()).size(), 1u);
    EXPECT_EQ(read_file(in_archive("ABC.lock")), kLockTextABC);
    g_remove(first.file("ABC.velmoranth").c_str());
    g_remove(second.file("ABC.velmoranth").c_str());
    g_remove(in_archive("ABC.lock").c_str());
  }
}

// Another check-in of the same object reaches the archive between two of
// this check-in's steps: the archive holds that version, this one is refused
// before anything is lost, and every version is the archived file, its
// backup or still the source.
TEST_F(ArchiveTest, CheckInReplacesOnlyTheVersionItExamined) {
  const std::string source = workspace.file("ABC.velmoranth");
  const std::string peer_copy = workspace.file("peer.velmoranth");
  write_object_file(source, "ABC", 1);
  const std::string earlier = read_file(source);
  write_object_file(peer_copy, "ABC", 2);
  const std::string peers = read_file(peer_copy);
  write_object_file(source, "ABC", 3);
  const std::string ours = read_file(source);
  using Step = VelArchiveCheckInStep;
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    bool archived;  // the earlier version is archived at the start
    Step step;
    Files after;
    // The peer found this check-in's lock and, ending first, removed it.
    bool peer_unlocks = false;
  };
  const Case cases[] = {
      {"new object, the peer's copy lands before the link",
       false,
       Step::copied,
       {{"ABC.velmoranth", peers}}},
      {"replaced after it was examined", true, Step::examined, {{"ABC.velmoranth", peers}}},
      {"replaced while the copy was made", true, Step::copied, {{"ABC.velmoranth", peers}}},
      {"a new file while the examined one is aside",
       true,
       Step::moved_aside,
       {{"ABC.velmoranth", peers}, {"ABC.velmoranth.bak", earlier}}},
      {"replaced by a peer that found the lock and removed it",
       true,
       Step::copied,
       {{"ABC.velmoranth", peers}},
       true},
  };
  for (const Case& c : cases) {
    for (bool unlock : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (unlock ? ", unlocking" : ", kept locked"));
      TempFolder place;
      std::unique_ptr<VelArchive> here = vel_archive_open(place.path());
      ASSERT_NE(here, nullptr);
      if (c.archived) write_file(place.file("ABC.velmoranth"), earlier);
      const std::string target = place.file("ABC.velmoranth");
      VelArchiveCheckInHookScope hook([&](Step step) {
        if (step != c.step) return;
        // The peer's check-in as the file system sees it.
        const std::string peer_temp = place.file(".peer");
        write_file(peer_temp, peers);
        ASSERT_EQ(rename(peer_temp.c_str(), target.c_str()), 0);
        if (c.peer_unlocks) {
          ASSERT_EQ(unlink(place.file("ABC.lock").c_str()), 0);
        }
      });
      vel_error_clear();
      VelArchiveCheckInResult result = vel_archive_check_in_object_file(*here, source, unlock);
      EXPECT_EQ(result.outcome, VelArchiveCheckInOutcome::not_checked_in);
      EXPECT_STREQ(vel_error_get(),
                   "Someone else checked the object file in meanwhile, so this version was not "
                   "checked in.");
      // A check-in of the suite waits for this one to end; this peer knows no
      // commit lock and used no lock of this check-in's, so the refused
      // check-in deletes the lock it took. Nothing else is left.
      EXPECT_EQ(snapshot(place.path()), c.after);
      EXPECT_EQ(read_file(source), ours);
    }
  }
}

// A check-out, plain or forced, in another process between two of a
// check-in's steps: it waits for the check-in to end (the object's commit
// lock is held throughout), so a check-out reported done holds its lock and
// the version just checked in, and the check-in removes only the lock it
// found or took.
TEST_F(ArchiveTest, CheckInAndACheckOutMeanwhile) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 1);
  const std::string earlier = read_file(source);
  write_object_file(source, "ABC", 2);
  const std::string ours = read_file(source);
  using Step = VelArchiveCheckInStep;
  struct Case {
    const char* name;
    bool locked;  // the archived earlier version is checked out
    bool forced;  // the peer forces its check-out over the lock it sees
    bool unlock;
    Step step;
    bool peer_checked_out;
  };
  const Case cases[] = {
      // The check-in holds a lock of its own from the start.
      {"new lock taken, unlocking", false, false, true, Step::copied, true},
      {"new lock taken, kept", false, false, false, Step::committed, false},
      {"forced before the commit", true, true, true, Step::copied, true},
      {"forced before the commit, kept", true, true, false, Step::examined, true},
      {"forced after the commit", true, true, true, Step::committed, true},
      {"forced after the commit, lock taken", false, true, true, Step::committed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder place;
    TempFolder peer;
    std::unique_ptr<VelArchive> here = vel_archive_open(place.path());
    ASSERT_NE(here, nullptr);
    write_file(place.file("ABC.velmoranth"), earlier);
    if (c.locked) write_file(place.file("ABC.lock"), kLockTextABC);
    pid_t child = -1;
    int report[2] = {-1, -1};
    bool waited = false;
    VelArchiveCheckInHookScope hook([&](Step step) {
      if (step != c.step || child >= 0) return;
      std::optional<VelFileIdentity> asked;
      ASSERT_TRUE(vel_archive_get_lock(*here, "ABC", asked));
      ASSERT_EQ(pipe(report), 0);
      child = vel_test::start_child([&] {
        close(report[0]);
        VelArchiveCheckInHookScope waits([&](Step s) {
          if (s == Step::waiting && write(report[1], "w", 1) != 1) _exit(90);
        });
        const bool out =
            c.forced && asked
                ? vel_archive_force_check_out_object_file(*here, peer.path(), "ABC", *asked)
                : vel_archive_check_out_object_file(*here, peer.path(), "ABC");
        const std::string message = out ? "" : vel_error_get();
        if (write(report[1], message.data(), message.size()) < 0) _exit(91);
        return out ? 0 : 1;
      });
      close(report[1]);
      // Meets the commit lock and waits, whatever this process does now.
      char first = 0;
      waited = read(report[0], &first, 1) == 1 && first == 'w';
    });
    vel_error_clear();
    VelArchiveCheckInResult result = vel_archive_check_in_object_file(*here, source, c.unlock);
    ASSERT_GE(child, 0);
    std::string peer_message;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
      peer_message.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    const bool peer_checked_out = vel_test::wait_for_child(child) == 0;
    EXPECT_TRUE(waited);
    EXPECT_EQ(peer_checked_out, c.peer_checked_out) << peer_message;
    if (!c.peer_checked_out) {
      EXPECT_EQ(peer_message,
                "The object file is checked out by someone else: its lock file is in the archive.");
    }
    EXPECT_EQ(result.outcome, VelArchiveCheckInOutcome::checked_in) << vel_error_get();
    // Every version survives, and the archive's lock is there exactly when
    // someone holds the file.
    EXPECT_EQ(read_file(place.file("ABC.velmoranth")), ours);
    EXPECT_EQ(read_file(place.file("ABC.velmoranth.bak")), earlier);
    EXPECT_EQ(read_file(source), ours);
    if (peer_checked_out) {
      EXPECT_EQ(read_file(peer.file("ABC.velmoranth")), ours);
    }
    const bool held = peer_checked_out || !c.unlock;
    EXPECT_EQ(exists(place.file("ABC.lock")), held);
    if (held) {
      EXPECT_EQ(read_file(place.file("ABC.lock")), kLockTextABC);
    }
    std::map<std::string, std::string> left = snapshot(place.path());
    left.erase("ABC.velmoranth");
    left.erase("ABC.velmoranth.bak");
    left.erase("ABC.lock");
    EXPECT_TRUE(left.empty()) << (left.empty() ? "" : left.begin()->first);
  }
}

// Stopped work is undone work: a refresh stopped part-way removes nothing it
// did not list, and a stopped check-in or check-out leaves both folders as
// they were, lock included.
TEST_F(ArchiveTest, StoppedWorkChangesNothing) {
  Events events;
  events.listen_to(*archive);
  write_object_file(in_archive("A.velmoranth"), "A", 1);
  write_object_file(in_archive("B.velmoranth"), "B", 1);
  vel_archive_refresh(*archive);
  ASSERT_EQ(events.take().size(), 2u);

  g_remove(in_archive("B.velmoranth").c_str());
  int steps = 0;
  vel_archive_refresh(*archive, [&](uint64_t done, uint64_t total) {
    EXPECT_EQ(done, static_cast<uint64_t>(++steps));
    EXPECT_EQ(total, 0u);
    return false;
  });
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(events.take().empty());
  EXPECT_EQ(archive->entries.count(), 2);
  vel_archive_refresh(*archive);
  EXPECT_EQ(events.take(), std::vector<std::string>{"removed B"});

  // Three buffers' worth, stopped after the first.
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 1, 600000);
  const std::map<std::string, std::string> before = snapshot(folder.path());
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  VelProgress stop_after_one = [&](uint64_t done, uint64_t total) {
    reports.emplace_back(done, total);
    return reports.size() < 2;
  };
  vel_error_clear();
  EXPECT_FALSE(checked_in(*archive, source, false, stop_after_one));
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
  EXPECT_EQ(snapshot(folder.path()), before);
  const uint64_t size = read_file(source).size();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].second, size);
  EXPECT_LT(reports[0].first, reports[1].first);
  EXPECT_LT(reports[1].first, size);

  ASSERT_TRUE(checked_in(*archive, source, true));
  const std::map<std::string, std::string> checked_in = snapshot(folder.path());
  ASSERT_EQ(g_mkdir(workspace.file("out").c_str(), 0700), 0);
  reports.clear();
  EXPECT_FALSE(
      vel_archive_check_out_object_file(*archive, workspace.file("out"), "ABC", stop_after_one));
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
  EXPECT_EQ(snapshot(folder.path()), checked_in);
  EXPECT_TRUE(snapshot(workspace.file("out")).empty());
}

}  // namespace

namespace {

// Sets a file's modification time back, as an archived file last changed
// long ago has it; a rename keeps it.
void age_modification_time(const std::string& path, int64_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The hidden entries of the archive folder.
std::vector<std::string> hidden_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : snapshot(folder)) {
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

// Waits for the child up to the time given; its exit status, -1 while it
// still runs.
int wait_for_child_briefly(pid_t child, int milliseconds) {
  for (int waited = 0; waited <= milliseconds; waited += 10) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    g_usleep(10000);
  }
  return -1;
}

}  // namespace

// The Organiser's refresh removes old hidden temporary files while a
// check-in has the archived file moved aside: an archived file last changed
// long ago must still become the backup, the check-in go through.
TEST_F(ArchiveTest, ACleanUpDuringACheckInLeavesEveryVersion) {
  constexpr int64_t kDay = 24 * 60 * 60;
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  const std::string earlier = read_file(in_archive("ABC.velmoranth"));
  age_modification_time(in_archive("ABC.velmoranth"), 10 * kDay);
  write_object_file(source, "ABC", 2);
  const std::string ours = read_file(source);
  for (const VelArchiveCheckInStep at :
       {VelArchiveCheckInStep::moved_aside, VelArchiveCheckInStep::committed}) {
    SCOPED_TRACE(static_cast<int>(at));
    write_file(in_archive("ABC.velmoranth"), earlier);
    age_modification_time(in_archive("ABC.velmoranth"), 10 * kDay);
    g_remove(in_archive("ABC.velmoranth.bak").c_str());
    VelArchiveCheckInHookScope hook([&](VelArchiveCheckInStep step) {
      if (step == at) vel_fs_utils_remove_stale_temporary_files(folder.path(), kDay);
    });
    vel_error_clear();
    EXPECT_TRUE(checked_in(*archive, source, true)) << vel_error_get();
    EXPECT_EQ(read_file(in_archive("ABC.velmoranth")), ours);
    EXPECT_EQ(read_file(in_archive("ABC.velmoranth.bak")), earlier);
    EXPECT_EQ(hidden_names(folder.path()), std::vector<std::string>{});
  }
}

// A check-in killed at each of its steps: the archived version is never left
// only in a hidden file. The next check-in, or the next repair of the
// Organiser's refresh, puts it back; the next check-in keeps it as the
// backup and is not held up by the dead one's marker.
TEST_F(ArchiveTest, ACheckInKilledAtAnyStepLeavesItsVersionForTheNext) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 1);
  const std::string earlier = read_file(source);
  write_object_file(source, "ABC", 2);
  const std::string killed_version = read_file(source);
  TempFolder next_workspace;
  const std::string next_source = next_workspace.file("ABC.velmoranth");
  write_object_file(next_source, "ABC", 3);
  const std::string next = read_file(next_source);
  using Step = VelArchiveCheckInStep;
  struct Case {
    Step step;
    bool killed_one_committed;
  };
  const Case cases[] = {{Step::examined, false},
                        {Step::copied, false},
                        {Step::moved_aside, false},
                        {Step::committed, true}};
  for (const Case& c : cases) {
    for (bool repair_first : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << static_cast<int>(c.step) << (repair_first ? ", repaired" : ""));
      TempFolder place;
      std::unique_ptr<VelArchive> here = vel_archive_open(place.path());
      ASSERT_NE(here, nullptr);
      write_file(place.file("ABC.velmoranth"), earlier);
      const pid_t child = vel_test::start_child([&] {
        VelArchiveCheckInHookScope hook([&](Step step) {
          if (step == c.step) kill(getpid(), SIGKILL);
        });
        vel_archive_check_in_object_file(*here, source, false);
        return 3;
      });
      ASSERT_GE(child, 0);
      vel_test::wait_for_child(child);
      if (repair_first) {
        vel_archive_repair(*here);
        // Listed again: every user sees the object.
        EXPECT_TRUE(exists(place.file("ABC.velmoranth")));
      }
      vel_error_clear();
      if (c.step == Step::moved_aside && !repair_first) {
        // Its user was shown no archived file, but a version was aside: the
        // check-in puts it back and is refused, as one decided before a
        // peer's commit is.
        EXPECT_EQ(vel_archive_check_in_object_file(*here, next_source, true).outcome,
                  VelArchiveCheckInOutcome::not_checked_in);
        EXPECT_EQ(read_file(place.file("ABC.velmoranth")), earlier);
      }
      EXPECT_TRUE(checked_in(*here, next_source, true)) << vel_error_get();
      EXPECT_EQ(read_file(place.file("ABC.velmoranth")), next);
      EXPECT_EQ(read_file(place.file("ABC.velmoranth.bak")),
                c.killed_one_committed ? killed_version : earlier);
      // Only hidden copies of a local file that still exists may wait for
      // the clean-up's age.
      for (const std::string& name : hidden_names(place.path())) {
        EXPECT_TRUE(vel_fs_utils_is_temporary_file_name(name)) << name;
        EXPECT_EQ(read_file(place.file(name)), killed_version) << name;
      }
    }
  }
}

// Where the share refuses the no-replace rename, a check-in links its copy
// in as the archived file and unlinks the copy's name. A peer's whole
// check-in between the two must neither lose a version nor be undone.
TEST_F(ArchiveTest, WithoutNoReplaceRenameTwoCheckInsLoseNoVersion) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 2);
  const std::string ours = read_file(source);
  TempFolder peer_workspace;
  const std::string peer_source = peer_workspace.file("ABC.velmoranth");
  write_object_file(peer_source, "ABC", 3);
  const std::string peers = read_file(peer_source);
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  write_file(in_archive("ABC.lock"), kLockTextABC);
  const std::string archived_fs = in_archive("ABC.velmoranth");
  const pid_t parent = getpid();
  pid_t peer = -1;
  int peer_status = -1;
  VelFsCommitFaultsForTesting faults;
  faults.no_replace_rename_unsupported = true;
  // The peer's whole check-in runs right after this one's link of its copy
  // as the archived file, before its unlink of the copy's name.
  faults.after_link = [&](const char*, const char* new_path) {
    if (getpid() != parent || peer >= 0 || archived_fs != new_path) return;
    peer = vel_test::start_child([&] {
      if (checked_in(*archive, peer_source, false)) return 0;
      return std::strstr(vel_error_get(), "meanwhile") != nullptr ? 1 : 2;
    });
    peer_status = wait_for_child_briefly(peer, 500);
  };
  VelFsCommitFaultsScope scope(faults);
  vel_error_clear();
  const bool ours_in = checked_in(*archive, source, false);
  ASSERT_GE(peer, 0);
  if (peer_status < 0) peer_status = vel_test::wait_for_child(peer);
  EXPECT_TRUE(ours_in) << vel_error_get();
  ASSERT_LT(peer_status, 2);
  const std::string archived = read_file(in_archive("ABC.velmoranth"));
  const std::string backup = read_file(in_archive("ABC.velmoranth.bak"));
  if (ours_in) {
    EXPECT_TRUE(archived == ours || backup == ours);
  }
  if (peer_status == 0) {
    EXPECT_TRUE(archived == peers || backup == peers);
  }
  EXPECT_EQ(read_file(in_archive("ABC.lock")), kLockTextABC);
  for (const std::string& name : hidden_names(folder.path())) {
    EXPECT_TRUE(vel_fs_utils_is_temporary_file_name(name)) << name;
  }
}

// A share with neither the no-replace rename nor links cannot be shared
// safely: check-in and check-out refuse, say so, and change nothing.
TEST_F(ArchiveTest, AShareWithoutNoReplaceRenameOrLinksIsRefused) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 2);
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  const std::map<std::string, std::string> before = snapshot(folder.path());
  TempFolder out;
  VelFsCommitFaultsForTesting faults;
  faults.no_replace_rename_unsupported = true;
  faults.link_unsupported = true;
  VelFsCommitFaultsScope scope(faults);
  const char* kLacks =
      "The folder's file system can neither rename a file without replacing another nor link it, "
      "which sharing the folder needs.";
  vel_error_clear();
  EXPECT_FALSE(checked_in(*archive, source, true));
  EXPECT_NE(std::strstr(vel_error_get(), kLacks), nullptr) << vel_error_get();
  EXPECT_EQ(snapshot(folder.path()), before);
  vel_error_clear();
  EXPECT_FALSE(vel_archive_check_out_object_file(*archive, out.path(), "ABC"));
  EXPECT_NE(std::strstr(vel_error_get(), kLacks), nullptr) << vel_error_get();
  EXPECT_EQ(snapshot(folder.path()), before);
  EXPECT_TRUE(snapshot(out.path()).empty());
}

// Without the no-replace rename, a rename is a link and an unlink. A peer
// that changes either name right after the link acted after the rename: what
// it put there stays, and only the file that was linked loses its old name.
TEST_F(ArchiveTest, TheLinkFallbackLeavesWhatAPeerDidAfterItsLink) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    const char* peer_replaces;  // the name the peer renames its file over, or
    const char* peer_deletes;   // the name it deletes
    Files after;
  };
  const Case cases[] = {
      // A forced check-out replacing a lock just linked in.
      {"the new name replaced", "new", nullptr, {{"new", "peer's"}}},
      // The lock deleted by hand.
      {"the new name deleted", nullptr, "new", {}},
      {"the old name replaced", "old", nullptr, {{"new", "ours"}, {"old", "peer's"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder place;
    write_file(place.file("old"), "ours");
    VelFsCommitFaultsForTesting faults;
    faults.no_replace_rename_unsupported = true;
    faults.after_link = [&](const char*, const char*) {
      if (c.peer_replaces != nullptr) {
        write_file(place.file(".peer"), "peer's");
        ASSERT_EQ(rename(place.file(".peer").c_str(), place.file(c.peer_replaces).c_str()), 0);
      }
      if (c.peer_deletes != nullptr) {
        ASSERT_EQ(unlink(place.file(c.peer_deletes).c_str()), 0);
      }
    };
    VelFsCommitFaultsScope scope(faults);
    vel_error_clear();
    EXPECT_TRUE(vel_fs_utils_rename_without_replacing(place.file("old"), place.file("new")))
        << vel_error_get();
    EXPECT_EQ(snapshot(place.path()), c.after);
  }
}

// A forced check-out in another process while a check-in commits (the
// archived file is aside): it waits for the commit, replaces the lock it was
// asked about and copies the version just checked in, not the one before.
TEST_F(ArchiveTest, AForcedCheckOutDuringACommitGetsTheCommittedVersion) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  const std::string earlier = read_file(in_archive("ABC.velmoranth"));
  write_object_file(source, "ABC", 2);
  const std::string ours = read_file(source);
  write_file(in_archive("ABC.lock"), kLockTextABC);
  std::optional<VelFileIdentity> asked;
  ASSERT_TRUE(vel_archive_get_lock(*archive, "ABC", asked) && asked);
  TempFolder out;
  pid_t peer = -1;
  int early_status = 0;
  VelArchiveCheckInHookScope hook([&](VelArchiveCheckInStep step) {
    if (step != VelArchiveCheckInStep::moved_aside) return;
    peer = vel_test::start_child([&] {
      return vel_archive_force_check_out_object_file(*archive, out.path(), "ABC", *asked) ? 0 : 1;
    });
    // It waits while the commit is under way.
    early_status = wait_for_child_briefly(peer, 200);
  });
  vel_error_clear();
  EXPECT_TRUE(checked_in(*archive, source, true)) << vel_error_get();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(early_status, -1);
  EXPECT_EQ(vel_test::wait_for_child(peer), 0);
  EXPECT_EQ(read_file(out.file("ABC.velmoranth")), ours);
  EXPECT_EQ(read_file(in_archive("ABC.velmoranth")), ours);
  EXPECT_EQ(read_file(in_archive("ABC.velmoranth.bak")), earlier);
  EXPECT_EQ(read_file(in_archive("ABC.lock")), kLockTextABC);
  std::optional<VelFileIdentity> now;
  ASSERT_TRUE(vel_archive_get_lock(*archive, "ABC", now));
  EXPECT_NE(now, asked);
}

namespace {

// One party of a test in a child process: it reports reaching a point
// through a pipe and, where held, goes on only once the test releases it,
// so that parties meet at exact steps without any timing.
class Party {
 public:
  // `pid_in_namespace`: 0 runs the body in a plain child; 1 or 2 in a PID
  // namespace of its own, as its first or second process (the first then
  // only waits for it, as an init does). False where no namespace can be made.
  bool start(const std::function<int(Party&)>& body, int pid_in_namespace = 0) {
    if (pipe(up_) != 0 || pipe(down_) != 0) return false;
    child_ = vel_test::start_child([&] {
      close(up_[0]);
      close(down_[1]);
      if (pid_in_namespace == 0) return body(*this);
      if (unshare(CLONE_NEWPID) != 0) return 77;
      const pid_t init = vel_test::start_child([&] {
        if (pid_in_namespace == 1) return body(*this);
        return vel_test::wait_for_child(vel_test::start_child([&] { return body(*this); }));
      });
      return vel_test::wait_for_child(init);
    });
    close(up_[1]);
    close(down_[0]);
    return child_ >= 0;
  }
  // In the child.
  void reach(char point) {
    if (write(up_[1], &point, 1) != 1) _exit(90);
  }
  void hold() {
    char go = 0;
    if (read(down_[0], &go, 1) != 1) _exit(91);
  }
  // In the test: the next point reported, 0 once the party ended.
  char next() {
    char point = 0;
    return read(up_[0], &point, 1) == 1 ? point : 0;
  }
  void release() { ASSERT_EQ(write(down_[1], "g", 1), 1); }
  int finish() {
    close(down_[1]);
    const int status = vel_test::wait_for_child(child_);
    close(up_[0]);
    return status;
  }

 private:
  int up_[2] = {-1, -1};
  int down_[2] = {-1, -1};
  pid_t child_ = -1;
};

}  // namespace

// Four parties at one object, two of them in PID namespaces of their own
// (as containers and sandboxed desktop programs run): a check-in killed
// with its version aside, a second held in its commit, a third check-in and
// a check-out meanwhile. No process ID, host name or clock decides anything:
// the third and fourth wait until the second has committed, and every
// version a party was told is in is the archived file or its backup.
TEST_F(ArchiveTest, CommitsInSeparatePidNamespacesNeverOverlap) {
  const std::string earlier_source = workspace.file("v1.velmoranth");
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  const std::string earlier = read_file(in_archive("ABC.velmoranth"));
  TempFolder second_ws, third_ws, fourth_ws;
  write_object_file(second_ws.file("ABC.velmoranth"), "ABC", 2);
  write_object_file(third_ws.file("ABC.velmoranth"), "ABC", 3);
  const std::string second = read_file(second_ws.file("ABC.velmoranth"));
  const std::string third = read_file(third_ws.file("ABC.velmoranth"));
  using Step = VelArchiveCheckInStep;

  // The first dies with the archived version aside.
  write_object_file(earlier_source, "ABC", 9);
  const int killed = vel_test::run_in_child([&] {
    VelArchiveCheckInHookScope hook([](Step step) {
      if (step == Step::moved_aside) kill(getpid(), SIGKILL);
    });
    vel_archive_check_in_object_file(*archive, earlier_source, true);
    return 0;
  });
  ASSERT_EQ(killed, 128 + SIGKILL);
  // The Organiser's refresh lists the object again, as its users are shown it.
  EXPECT_EQ(vel_archive_repair(*archive), 1);

  const auto check_in = [&](const std::string& source, Party& party, bool held) {
    VelArchiveCheckInHookScope hook([&](Step step) {
      if (step != Step::moved_aside || !held) return;
      party.reach('m');
      party.hold();
    });
    bool told = false;
    VelProgress waiting = [&](uint64_t, uint64_t) {
      if (!std::exchange(told, true)) party.reach('w');
      return true;
    };
    return vel_archive_check_in_object_file(*archive, source, true, {}, waiting).outcome ==
                   VelArchiveCheckInOutcome::checked_in
               ? 0
               : 1;
  };
  Party holder, third_party, fourth_party;
  ASSERT_TRUE(holder.start(
      [&](Party& p) { return check_in(second_ws.file("ABC.velmoranth"), p, true); }, 2));
  const char held = holder.next();
  if (held == 0 && holder.finish() == 77) GTEST_SKIP() << "no PID namespace can be made here";
  ASSERT_EQ(held, 'm');
  ASSERT_TRUE(third_party.start(
      [&](Party& p) { return check_in(third_ws.file("ABC.velmoranth"), p, false); }, 1));
  EXPECT_EQ(third_party.next(), 'w') << "the third party did not wait for the commit";
  ASSERT_TRUE(fourth_party.start([&](Party& p) {
    bool told = false;
    VelProgress waiting = [&](uint64_t, uint64_t) {
      if (!std::exchange(told, true)) p.reach('w');
      return true;
    };
    return vel_archive_check_out_object_file(*archive, fourth_ws.path(), "ABC", {}, waiting) ? 0
                                                                                             : 1;
  }));
  EXPECT_EQ(fourth_party.next(), 'w') << "the check-out did not wait for the commit";
  holder.release();
  EXPECT_EQ(holder.finish(), 0);
  const int third_status = third_party.finish();
  const int fourth_status = fourth_party.finish();
  ASSERT_LT(third_status, 2);
  ASSERT_LT(fourth_status, 2);

  const std::string archived = read_file(in_archive("ABC.velmoranth"));
  const std::string backup = read_file(in_archive("ABC.velmoranth.bak"));
  if (third_status == 0) {
    EXPECT_EQ(archived, third);
    EXPECT_EQ(backup, second);
  } else {
    EXPECT_EQ(archived, second);
    EXPECT_EQ(backup, earlier);
  }
  if (fourth_status == 0) {
    EXPECT_EQ(read_file(fourth_ws.file("ABC.velmoranth")), archived);
    EXPECT_EQ(read_file(in_archive("ABC.lock")), kLockTextABC);
  }
  for (const std::string& name : hidden_names(folder.path())) {
    EXPECT_TRUE(vel_fs_utils_is_temporary_file_name(name)) << name;
  }
}

// A wait for a commit under way tells the caller again and again, so a
// window redraws and answers, and the caller's Abort ends it with nothing
// changed.
TEST_F(ArchiveTest, AWaitForAPeersCommitAsksTheCallerAndStopsWhenTold) {
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 2);
  TempFolder peer_ws;
  write_object_file(peer_ws.file("ABC.velmoranth"), "ABC", 3);
  Party holder;
  ASSERT_TRUE(holder.start([&](Party& p) {
    VelArchiveCheckInHookScope hook([&](VelArchiveCheckInStep step) {
      if (step != VelArchiveCheckInStep::moved_aside) return;
      p.reach('m');
      p.hold();
    });
    return checked_in(*archive, peer_ws.file("ABC.velmoranth"), false) ? 0 : 1;
  }));
  ASSERT_EQ(holder.next(), 'm');
  const std::map<std::string, std::string> before = snapshot(folder.path());
  TempFolder out;
  for (bool check_out : {false, true}) {
    SCOPED_TRACE(check_out ? "check-out" : "check-in");
    int calls = 0;
    const VelProgress waiting = [&](uint64_t done, uint64_t total) {
      EXPECT_EQ(done, 0u);
      EXPECT_EQ(total, 0u);
      return ++calls < 10;
    };
    vel_error_clear();
    const bool done =
        check_out ? vel_archive_check_out_object_file(*archive, out.path(), "ABC", {}, waiting)
                  : vel_archive_check_in_object_file(*archive, source, true, {}, waiting).outcome !=
                        VelArchiveCheckInOutcome::not_checked_in;
    EXPECT_FALSE(done);
    EXPECT_EQ(calls, 10);
    EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
    EXPECT_EQ(snapshot(folder.path()), before);
  }
  EXPECT_TRUE(snapshot(out.path()).empty());
  holder.release();
  EXPECT_EQ(holder.finish(), 0);
}

// The archive keeps its lock file open from one operation to the next, and
// the locks of one open file never conflict with each other. Each contender
// that this one open could let through still finds the object's commit lock
// taken while the archive's check-in holds it, and changes nothing: the
// same archive's refresh (its clean-up and repair), a child forked with the
// open file before the lock was taken, and a peer that locks a new lock file
// after the old one was deleted by hand and a refresh listed the folder
// without it.
TEST_F(ArchiveTest, TheArchivesOneOpenLockFileStillKeepsEveryContenderOut) {
  using Step = VelArchiveCheckInStep;
  const VelProgress no_wait = [](uint64_t, uint64_t) { return false; };
  // True where a check-in of `source` through `through` is refused at once,
  // as one that must wait is.
  const auto refused = [&](VelArchive& through, const std::string& source) {
    vel_error_clear();
    return vel_archive_check_in_object_file(through, source, true, {}, no_wait).outcome ==
               VelArchiveCheckInOutcome::not_checked_in &&
           std::strcmp(vel_error_get(), "The operation was aborted.") == 0;
  };
  TempFolder other_ws;
  const std::string source = workspace.file("ABC.velmoranth");
  const std::string other = other_ws.file("ABC.velmoranth");
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  write_object_file(other, "ABC", 99);
  int version = 1;

  // Checks `source` in through the test's archive, with `contend` run while
  // its version is aside; the check-in must go through and keep the version
  // before it as the backup.
  const auto check_in_while = [&](const std::function<void()>& contend) {
    const std::string earlier = read_file(in_archive("ABC.velmoranth"));
    write_object_file(source, "ABC", ++version);
    const std::string ours = read_file(source);
    {
      VelArchiveCheckInHookScope hook([&](Step step) {
        if (step == Step::moved_aside) contend();
      });
      vel_error_clear();
      EXPECT_TRUE(checked_in(*archive, source, true)) << vel_error_get();
    }
    EXPECT_EQ(read_file(in_archive("ABC.velmoranth")), ours);
    EXPECT_EQ(read_file(in_archive("ABC.velmoranth.bak")), earlier);
    EXPECT_EQ(hidden_names(folder.path()), std::vector<std::string>{});
  };

  {
    SCOPED_TRACE("the same archive's clean-up and repair");
    check_in_while([&] { vel_archive_clean_up_and_refresh(*archive, 0); });
  }
  {
    SCOPED_TRACE("a child forked with the open lock file");
    ASSERT_TRUE(exists(in_archive(kCommitLocks)));
    Party child;
    ASSERT_TRUE(child.start([&](Party& p) {
      p.hold();
      return refused(*archive, other) ? 0 : 1;
    }));
    check_in_while([&] {
      child.release();
      EXPECT_EQ(child.finish(), 0);
    });
  }
  {
    SCOPED_TRACE("a peer that locks a new lock file");
    ASSERT_EQ(unlink(in_archive(kCommitLocks).c_str()), 0);
    vel_archive_refresh(*archive);
    Party peer;
    write_object_file(source, "ABC", ++version);
    ASSERT_TRUE(peer.start([&](Party& p) {
      std::unique_ptr<VelArchive> own = vel_archive_open(folder.path());
      VelArchiveCheckInHookScope hook([&](Step step) {
        if (step != Step::moved_aside) return;
        p.reach('m');
        p.hold();
      });
      return own != nullptr && checked_in(*own, other, true) ? 0 : 1;
    }));
    ASSERT_EQ(peer.next(), 'm');
    EXPECT_TRUE(refused(*archive, source));
    peer.release();
    EXPECT_EQ(peer.finish(), 0);
    EXPECT_EQ(read_file(in_archive("ABC.velmoranth")), read_file(other));
  }
}

// The archive's files belong to everyone who may write the folder: under a
// umask of 077 they still take the folder's read and write bits, and
// another Unix user checks the file out and in.
TEST_F(ArchiveTest, FilesTakeTheFoldersPermissionsWhateverTheUmask) {
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  std::unique_ptr<VelArchive> shared = vel_archive_open(folder.path());
  ASSERT_NE(shared, nullptr);
  const std::string source = workspace.file("ABC.velmoranth");
  const int status = vel_test::run_in_child([&] {
    umask(077);
    write_object_file(source, "ABC", 1);
    if (!checked_in(*shared, source, false)) return 1;
    write_object_file(source, "ABC", 2);
    return checked_in(*shared, source, false) ? 0 : 2;
  });
  ASSERT_EQ(status, 0);
  for (const char* name : {"ABC.velmoranth", "ABC.velmoranth.bak", "ABC.lock", kCommitLocks}) {
    struct stat st;
    ASSERT_EQ(lstat(in_archive(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0666u) << name;
  }
  ASSERT_TRUE(vel_archive_unlock_object_file(*shared, "ABC"));
  // Another user, where this process may become one.
  if (getuid() != 0) GTEST_SKIP() << "another user needs root to become";
  TempFolder other;
  ASSERT_EQ(chmod(other.path().c_str(), 0777), 0);
  const int other_status = vel_test::run_in_child([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 77;
    umask(077);
    if (!vel_archive_check_out_object_file(*shared, other.path(), "ABC")) return 1;
    return checked_in(*shared, other.file("ABC.velmoranth"), true) ? 0 : 2;
  });
  ASSERT_NE(other_status, 77);
  EXPECT_EQ(other_status, 0);
}

// A delete that fails once (EIO) on the way out of a check-in or a forced
// check-out leaves nothing that stops anyone: the operation ends at once,
// says what is left, and a peer's check-in right after needs no wait.
TEST_F(ArchiveTest, AFailedDeleteOnTheWayOutLeavesNothingThatBlocks) {
  struct Case {
    const char* name;
    bool locked;     // the archived file is locked at the start
    bool check_out;  // a forced check-out, else a check-in with unlock
  };
  const Case cases[] = {
      {"check-in of a new lock", false, false},
      {"check-in of the lock decided on", true, false},
      {"forced check-out", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder place;
    TempFolder out;
    std::unique_ptr<VelArchive> here = vel_archive_open(place.path());
    ASSERT_NE(here, nullptr);
    write_object_file(place.file("ABC.velmoranth"), "ABC", 1);
    if (c.locked) write_file(place.file("ABC.lock"), kLockTextABC);
    const std::string source = workspace.file("ABC.velmoranth");
    write_object_file(source, "ABC", 2);
    std::optional<VelFileIdentity> asked;
    ASSERT_TRUE(vel_archive_get_lock(*here, "ABC", asked));
    {
      VelFsCommitFaultsForTesting faults;
      faults.delete_errno = EIO;
      VelFsCommitFaultsScope scope(faults);
      vel_error_clear();
      if (c.check_out) {
        EXPECT_TRUE(vel_archive_force_check_out_object_file(*here, out.path(), "ABC", *asked))
            << vel_error_get();
      } else {
        const VelArchiveCheckInResult result =
            vel_archive_check_in_object_file(*here, source, true);
        EXPECT_EQ(result.outcome, VelArchiveCheckInOutcome::checked_in_not_unlocked);
        EXPECT_NE(result.warning.find("Input/output error"), std::string::npos) << result.warning;
        // The lock the user is told of; nothing else of the check-in's stays.
        EXPECT_EQ(read_file(place.file("ABC.lock")), kLockTextABC);
      }
    }
    for (const std::string& name : hidden_names(place.path())) {
      EXPECT_TRUE(vel_fs_utils_is_temporary_file_name(name)) << name;
    }
    // A peer at once, in another process: no wait, no refusal.
    TempFolder peer_ws;
    write_object_file(peer_ws.file("ABC.velmoranth"), "ABC", 3);
    const int peer = vel_test::run_in_child([&] {
      const VelProgress no_wait = [](uint64_t, uint64_t) { return false; };
      return vel_archive_check_in_object_file(*here, peer_ws.file("ABC.velmoranth"), false, {},
                                              no_wait)
                         .outcome == VelArchiveCheckInOutcome::checked_in
                 ? 0
                 : 1;
    });
    EXPECT_EQ(peer, 0);
    EXPECT_EQ(read_file(place.file("ABC.velmoranth")), read_file(peer_ws.file("ABC.velmoranth")));
  }
}

// The lock file deleted, renamed or replaced by hand (or by a peer that
// made it anew) while this archive has it open: a peer that opens the
// archive now locks the file under the name, and this long-open archive's
// next check-in must meet that peer's commit lock and wait, not commit at
// the same time through the file it still has open.
TEST_F(ArchiveTest, ALockFileMovedAwayWhileOpenStillSerialisesWithNewPeers) {
  const std::string source = workspace.file("ABC.velmoranth");
  const std::string lock_file = in_archive(kCommitLocks);
  for (const char* what : {"deleted", "renamed", "replaced"}) {
    SCOPED_TRACE(what);
    write_object_file(source, "ABC", 1);
    // The first check-in opens the lock file, which the archive keeps open.
    ASSERT_TRUE(checked_in(*archive, source, true)) << vel_error_get();
    ASSERT_TRUE(exists(lock_file));
    if (std::string(what) == "deleted") {
      ASSERT_EQ(unlink(lock_file.c_str()), 0);
    } else if (std::string(what) == "renamed") {
      ASSERT_EQ(rename(lock_file.c_str(), in_archive("old-commits").c_str()), 0);
    } else {
      write_file(in_archive("new-commits"), "");
      ASSERT_EQ(rename(in_archive("new-commits").c_str(), lock_file.c_str()), 0);
    }
    TempFolder peer_ws;
    write_object_file(peer_ws.file("ABC.velmoranth"), "ABC", 2);
    Party peer;
    ASSERT_TRUE(peer.start([&](Party& p) {
      std::unique_ptr<VelArchive> own = vel_archive_open(folder.path());
      VelArchiveCheckInHookScope hook([&](VelArchiveCheckInStep step) {
        if (step != VelArchiveCheckInStep::moved_aside) return;
        p.reach('m');
        p.hold();
      });
      return own && checked_in(*own, peer_ws.file("ABC.velmoranth"), false) ? 0 : 1;
    }));
    ASSERT_EQ(peer.next(), 'm');
    const std::map<std::string, std::string> before = snapshot(folder.path());
    write_object_file(source, "ABC", 3);
    bool waited = false;
    const VelProgress waiting = [&](uint64_t, uint64_t) {
      waited = true;
      return false;
    };
    EXPECT_EQ(vel_archive_check_in_object_file(*archive, source, true, {}, waiting).outcome,
              VelArchiveCheckInOutcome::not_checked_in);
    EXPECT_TRUE(waited) << vel_error_get();
    EXPECT_EQ(snapshot(folder.path()), before);
    peer.release();
    EXPECT_EQ(peer.finish(), 0);
    unlink(in_archive("old-commits").c_str());
    unlink(in_archive("ABC.lock").c_str());
  }
}

// A check-in that meets the version a killed commit of an earlier version
// of the suite left aside (its ".ID.aside", the archived file there too):
// it goes through, the repair leaves that version (older than the backup
// the check-in made) where it is, and no text of a step that was expected to fail travels as a
// warning or stays as the error text.
TEST_F(ArchiveTest, ACheckInThatMeetsAKilledCommitsAsideWarnsOfNothing) {
  write_object_file(in_archive("ABC.velmoranth"), "ABC", 1);
  write_object_file(in_archive(".ABC.aside"), "ABC", 0);
  const std::string left = read_file(in_archive(".ABC.aside"));
  const std::string archived_before = read_file(in_archive("ABC.velmoranth"));
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 2);
  vel_error_clear();
  const VelArchiveCheckInResult result = vel_archive_check_in_object_file(*archive, source, true);
  EXPECT_EQ(result.outcome, VelArchiveCheckInOutcome::checked_in);
  EXPECT_EQ(result.warning, "");
  EXPECT_STREQ(vel_error_get(), "");
  EXPECT_EQ(read_file(in_archive("ABC.velmoranth")), read_file(source));
  EXPECT_EQ(vel_archive_repair(*archive), 0);
  EXPECT_EQ(read_file(in_archive("ABC.velmoranth.bak")), archived_before);
  EXPECT_EQ(read_file(in_archive(".ABC.aside")), left);
}

// An exception inside the commit (memory running out once the copy is
// made): the lock the check-in took is deleted while the object's commit
// lock is still held, so no peer's check-out can take the object's lock in
// between and lose it.
TEST_F(ArchiveTest, AnExceptionInTheCommitReleasesTheCommitLockLast) {
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 1);
  ASSERT_TRUE(vel_archive_lock_object_file(*archive, "XYZ"));  // the lock file exists
  const int other = open(in_archive(kCommitLocks).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  int lock_deletes = 0;
  bool held_at_delete = false;
  VelFsCommitFaultsForTesting faults;
  faults.before_delete = [&](const char* path) {
    if (!std::string(path).ends_with("/ABC.lock")) return;
    ++lock_deletes;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Another open of the file sees the commit lock while it is held.
    held_at_delete = fcntl(other, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  };
  VelFsCommitFaultsScope scope(faults);
  VelArchiveCheckInHookScope hook([](VelArchiveCheckInStep step) {
    if (step == VelArchiveCheckInStep::copied) throw std::bad_alloc();
  });
  const VelArchiveCheckInResult result = vel_archive_check_in_object_file(*archive, source, true);
  close(other);
  EXPECT_EQ(result.outcome, VelArchiveCheckInOutcome::not_checked_in);
  EXPECT_FALSE(exists(in_archive("ABC.lock")));
  EXPECT_FALSE(exists(in_archive("ABC.velmoranth")));
  EXPECT_EQ(lock_deletes, 1);
  EXPECT_TRUE(held_at_delete);
}

// A share whose locks stay on each client (NFS mounted "nolock" or with
// local locks) is refused as one that locks nothing is, the option named;
// an NFS share whose locks reach the server is used. The mount table is
// the test's, with the folder's own device.
TEST(ArchiveShares, AnNfsShareWhoseLocksStayOnTheClientIsRefused) {
  TempFolder folder;
  TempFolder workspace;
  struct stat st {};
  ASSERT_EQ(stat(folder.path().c_str(), &st), 0);
  const std::string device =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  const std::string source = workspace.file("ABC.velmoranth");
  write_object_file(source, "ABC", 1);
  struct Case {
    const char* mount_options;
    const char* super_options;
    const char* refused_for;  // null: used
  };
  for (const Case& c :
       {Case{"rw,relatime", "rw,vers=3,nolock,addr=10.0.0.1", "nolock"},
        Case{"rw,relatime", "rw,vers=4.2,local_lock=posix,addr=10.0.0.1", "local_lock=posix"},
        Case{"rw,relatime", "rw,vers=3,local_lock=all,addr=10.0.0.1", "local_lock=all"},
        Case{"rw,relatime", "rw,vers=4.2,local_lock=none,addr=10.0.0.1", nullptr}}) {
    SCOPED_TRACE(c.super_options);
    VelFsMountTableScope table("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n36 22 " + device +
                               " / /archive " + c.mount_options + " shared:5 - nfs server:/x " +
                               c.super_options + "\n");
    std::unique_ptr<VelArchive> archive = vel_archive_open(folder.path());
    ASSERT_NE(archive, nullptr);
    vel_error_clear();
    const VelArchiveCheckInResult result =
        vel_archive_check_in_object_file(*archive, source, false);
    if (c.refused_for == nullptr) {
      EXPECT_EQ(result.outcome, VelArchiveCheckInOutcome::checked_in) << vel_error_get();
      unlink(folder.file("ABC.velmoranth").c_str());
      unlink(folder.file("ABC.lock").c_str());
      continue;
    }
    EXPECT_EQ(result.outcome, VelArchiveCheckInOutcome::not_checked_in);
    EXPECT_EQ(std::string(vel_error_get()),
              "The archive's folder is on an NFS share mounted with \"" +
                  std::string(c.refused_for) +
                  "\", so its locks do not reach the other machines, which sharing the folder "
                  "needs. Ask whoever administers this machine to mount the share without that "
                  "option.");
    EXPECT_FALSE(exists(folder.file("ABC.velmoranth")));
    EXPECT_FALSE(vel_archive_lock_object_file(*archive, "ABC"));
  }
}

namespace {

// The ctime of the entry, by the file system's clock.
timespec change_time(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_ctim;
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Renames the file in place until its ctime is past `after` (the clock
// ticks coarsely): a state waited for, not a time.
void change_after(const std::string& path, const timespec& after) {
  while (!later(change_time(path), after)) {
    ASSERT_EQ(rename(path.c_str(), (path + "~").c_str()), 0);
    ASSERT_EQ(rename((path + "~").c_str(), path.c_str()), 0);
  }
}

}  // namespace

// What the refresh's repair does with each version a commit left: a version
// aside goes back as the archived file where that name is free, as the
// backup where that is older, and stays where it is older than the backup or
// is a second name of the archived file (a killed link fallback of an
// earlier version: deleting that name would let the fallback's unlink take
// the last one); a backup alone goes back as the archived file. No name is
// ever deleted.
TEST_F(ArchiveTest, TheRepairPutsBackWhatACommitLeftAndDeletesNoName) {
  struct Case {
    const char* what;
    const char* aside;  // null: none
    bool archived;
    enum { no_backup, older_backup, newer_backup } backup;
    bool aside_is_archived;
    // After the repair: the version aside is the archived file, the backup,
    // or still aside; the backup alone is the archived file.
    const char* expect;
  };
  const Case cases[] = {
      {"aside, archived name free", ".ABC.aside-q7Zt2c", false, Case::older_backup, false,
       "aside->archived"},
      {"aside of an earlier version", ".ABC.aside", false, Case::no_backup, false,
       "aside->archived"},
      {"aside newer than the backup", ".ABC.aside-q7Zt2c", true, Case::older_backup, false,
       "aside->backup"},
      {"aside older than the backup", ".ABC.aside-q7Zt2c", true, Case::newer_backup, false,
       "stays"},
      {"aside that is the archived file", ".ABC.aside", true, Case::no_backup, true, "stays"},
      {"backup alone", nullptr, false, Case::older_backup, false, "backup->archived"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder place;
    std::unique_ptr<VelArchive> here = vel_archive_open(place.path());
    ASSERT_NE(here, nullptr);
    const std::string archived = place.file("ABC.velmoranth");
    const std::string backup = archived + ".bak";
    const std::string aside = c.aside != nullptr ? place.file(c.aside) : "";
    if (c.backup == Case::older_backup) write_object_file(backup, "ABC", 0);
    if (c.archived) write_object_file(archived, "ABC", 2);
    if (c.aside != nullptr) {
      if (c.aside_is_archived) {
        ASSERT_EQ(link(archived.c_str(), aside.c_str()), 0);
      } else {
        write_object_file(aside, "ABC", 1);
        if (c.backup == Case::older_backup) change_after(aside, change_time(backup));
      }
    }
    if (c.backup == Case::newer_backup) {
      write_object_file(backup, "ABC", 3);
      change_after(backup, change_time(aside));
    }
    const std::map<std::string, std::string> before = snapshot(place.path());
    const std::string left = c.aside != nullptr ? read_file(aside) : "";
    const std::string backed_up = exists(backup) ? read_file(backup) : "";
    vel_archive_repair(*here);
    const std::map<std::string, std::string> after = snapshot(place.path());
    const std::string expect = c.expect;
    if (expect == "aside->archived") {
      EXPECT_EQ(read_file(archived), left);
      EXPECT_FALSE(exists(aside));
    } else if (expect == "aside->backup") {
      EXPECT_EQ(read_file(backup), left);
      EXPECT_FALSE(exists(aside));
    } else if (expect == "backup->archived") {
      EXPECT_EQ(read_file(archived), backed_up);
      EXPECT_FALSE(exists(backup));
    } else {
      EXPECT_EQ(after, before);
    }
    // Every version that was there still is, under some name, but the
    // backup that a newer version replaced.
    for (const auto& version : before) {
      if (expect == "aside->backup" && version.first == "ABC.velmoranth.bak") continue;
      EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                              [&](const auto& entry) { return entry.second == version.second; }))
          << version.first << " is gone";
    }
  }
}
