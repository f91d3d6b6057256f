// An index of the files of one folder whose names end in one extension, kept
// current by refreshes. The archive and the workspace keep their files this
// way; each puts its own entries and announcements on top.
//
// The entries live in the owner's list: a refresh moves every entry it sees
// to the end, so the entries not seen yet are always at the front, and those
// left there at the end are the files that are gone. Lookups go by name, so a
// refresh costs the same per file however many files there are.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_system.h"
#include "core/list.h"
#include "core/probe_table.h"
#include "core/progress.h"
#include "core/seam.h"

// What the index keeps of every file. Size and modification time to the
// nanosecond tell a changed file: seconds alone miss a file saved twice within
// one second. The state is zero until the file could be examined.
struct VelFolderIndexEntry {
  std::string file_name;  // as listed; the names indexed are ASCII
  // The refresh that last saw the file.
  uint32_t generation = 0;
  int64_t size = 0;
  int64_t modification_time = 0;  // seconds
  int64_t modification_time_nsec = 0;
};

// Stores the file's state in the entry; true when it differs from the one
// stored before.
bool vel_folder_index_entry_take_state(VelFolderIndexEntry& entry, const struct stat& st);

// A file's identity and state for the per-process caches of what was read
// from it (template and layout listings): while device, inode, size and both
// times are equal, the file is taken to be the one read.
struct VelFileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const VelFileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

VelFileStamp vel_file_stamp_from_stat(const struct stat& st);
// Whether what was read may be kept under the stamp: only once both times
// are over a second old, since file times are coarser than the clock and a
// rewrite within the same tick could otherwise look unchanged.
bool vel_file_stamp_is_settled(const VelFileStamp& stamp);

// Entries by their file names, in one block: a node per entry, as a
// node-based map makes, cost a first fill and the index's end more than the
// rest of the index. Entry has a file_name that stays as it is while the
// entry is in the table.
template <class Entry>
class VelFolderIndexTable {
 public:
  Entry* find(std::string_view name) const {
    const Slot* slot =
        slots_.find(hash_of(name), [name](const Slot& s) { return s.entry->file_name == name; });
    return slot != nullptr ? slot->entry : nullptr;
  }
  // False, changing nothing, when an entry of that name is in the table.
  bool insert(Entry* entry) {
    const std::string_view name = entry->file_name;
    return slots_.add_unless(Slot{hash_of(name), entry},
                             [name](const Slot& s) { return s.entry->file_name == name; });
  }
  // Takes the entry out, where it is in the table.
  void erase(const Entry* entry) {
    Slot* slot =
        slots_.find(hash_of(entry->file_name), [entry](const Slot& s) { return s.entry == entry; });
    if (slot != nullptr) slots_.erase(slot);
  }
  // Room for `count` entries without growing.
  void reserve(size_t count) { slots_.reserve(count); }
  size_t size() const { return slots_.size(); }

 private:
  struct Slot {
    size_t hash = 0;
    Entry* entry = nullptr;  // null: free
    bool used() const { return entry != nullptr; }
  };
  struct HashOf {
    size_t operator()(const Slot& slot) const { return slot.hash; }
  };
  static size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

  VelProbeTable<Slot, HashOf> slots_;
};

// One pass over a folder: every name in it but "." and "..", in listing
// order. On a network share each call to the file system is a round trip, so
// whatever can be told from the names alone is told from one listing. The
// folder stays open while the listing lives, for looking at files relative
// to it.
struct VelFolderListing {
  VelFolderListing() = default;
  VelFolderListing(const VelFolderListing&) = delete;
  VelFolderListing& operator=(const VelFolderListing&) = delete;
  ~VelFolderListing();

  std::vector<std::string> names;
  // Listed to its end. A listing cut short by an error or a stop says
  // nothing about the names it did not reach.
  bool complete = false;
  DIR* folder = nullptr;
};

// Lists the folder into `listing`, one progress step per folder entry (total
// unknown); stopped there, the listing ends incomplete. False, with the error
// text, when the folder cannot be opened.
bool vel_folder_listing_read(VelFolderListing& listing, const std::string& folder_path,
                             const VelProgress& progress = {});
int vel_folder_listing_fd(const VelFolderListing& listing);

// The names a listing loses, as a listing does that breaks off on a share
// that went away: a listing that lost one ends incomplete.
using VelFolderListingLossForTesting = std::function<bool(std::string_view name)>;
VelFolderListingLossForTesting vel_folder_listing_set_loss_for_testing(
    VelFolderListingLossForTesting loss);
using VelFolderListingLossScope = VelSeamScope<vel_folder_listing_set_loss_for_testing>;

// Entry derives from VelListNode<Entry> and VelFolderIndexEntry.
template <class Entry>
class VelFolderIndex {
 public:
  // Brings the list up to date with the listed files that end in the
  // extension, calling the owner's hooks in listing order:
  //   static constexpr bool examines_files
  //     whether every listed file is examined (one round trip each) so that
  //     its state is kept and its changes announced;
  //   std::unique_ptr<Entry> make(std::string_view name, int folder_fd,
  //                               const struct stat* st)
  //     the entry for a file not indexed yet, or null to pass it over;
  //   bool keep(Entry& entry, int folder_fd, const struct stat* st)
  //     whether an indexed file counts as seen; when not, it stays as it
  //     was and is removed at the end unless it is listed again;
  //   void added(Entry&), changed(Entry&), removed(Entry&)
  //     after a new entry is indexed, after a seen entry took another file
  //     state (only when files are examined), and before a gone entry is
  //     freed.
  // st is null when the file could not be examined, or is not examined.
  // Nothing is removed when the listing is incomplete. Hooks must not change
  // the list or the index.
  template <class Hooks>
  void refresh(VelList<Entry>& entries, uint32_t& generation, const VelFolderListing& listing,
               std::string_view extension, Hooks& hooks) {
    // Not changed: the names are taken only when asked to.
    refresh_listed(entries, generation, const_cast<VelFolderListing&>(listing), extension, hooks,
                   false);
  }
  // As refresh(), but a first fill by names alone moves each indexed name out
  // of the listing into its entry instead of copying it; the other names stay.
  template <class Hooks>
  void refresh_taking_names(VelList<Entry>& entries, uint32_t& generation,
                            VelFolderListing& listing, std::string_view extension, Hooks& hooks) {
    refresh_listed(entries, generation, listing, extension, hooks, true);
  }

  // Lists the folder and refreshes from that listing. Nothing happens when
  // the folder cannot be listed.
  template <class Hooks>
  void refresh(VelList<Entry>& entries, uint32_t& generation, const std::string& folder_path,
               std::string_view extension, Hooks& hooks, const VelProgress& progress = {}) {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, folder_path, progress)) return;
    refresh(entries, generation, listing, extension, hooks);
  }

  // Takes the entry out of the index and its list and frees it.
  void destroy(Entry* entry) {
    by_name_.erase(entry);
    VelList<Entry>::destroy(entry);
  }

  Entry* find(std::string_view name) const { return by_name_.find(name); }
  // As find(), but a name that is not indexed throws std::out_of_range.
  Entry* at(std::string_view name) const {
    Entry* entry = find(name);
    if (entry == nullptr) throw std::out_of_range("file not in the folder index");
    return entry;
  }
  size_t size() const { return by_name_.size(); }
  bool empty() const { return by_name_.size() == 0; }

 private:
  template <class Hooks>
  void refresh_listed(VelList<Entry>& entries, uint32_t& generation, VelFolderListing& listing,
                      std::string_view extension, Hooks& hooks, bool take_names) {
    const uint32_t current = ++generation;
    const int folder_fd = vel_folder_listing_fd(listing);
    // A first fill has nothing to compare with: only a name listed twice can
    // be found, and the index grows once.
    const bool first_fill = by_name_.size() == 0;
    if (first_fill) by_name_.reserve(listing.names.size());

    for (std::string& name : listing.names) {
      // The safe writer's temporary names end in their own marker, so they
      // never pass this test.
      if (!std::string_view(name).ends_with(extension)) continue;

      if (first_fill && !Hooks::examines_files) {
        add_first(entries, current, name, folder_fd, hooks, take_names);
        continue;
      }
      Entry* found = by_name_.find(name);
      // A listing may name a file twice while the folder changes.
      if (found != nullptr && found->generation == current) continue;
      struct stat st;
      const struct stat* examined = nullptr;
      if constexpr (Hooks::examines_files) {
        if (fstatat(folder_fd, name.c_str(), &st, 0) == 0) examined = &st;
      }

      Entry* entry = nullptr;
      if (found == nullptr) {
        std::unique_ptr<Entry> made = hooks.make(name, folder_fd, examined);
        if (!made) continue;
        made->file_name = name;
        if (examined != nullptr) vel_folder_index_entry_take_state(*made, st);
        entry = entries.append(std::move(made));
        by_name_.insert(entry);
        hooks.added(*entry);
      } else {
        entry = found;
        if (!hooks.keep(*entry, folder_fd, examined)) continue;
        if constexpr (Hooks::examines_files) {
          if (examined != nullptr && vel_folder_index_entry_take_state(*entry, st)) {
            hooks.changed(*entry);
          }
        }
        entries.append(VelList<Entry>::remove(entry));
      }
      entry->generation = current;
    }

    // A listing cut short says nothing about the files it missed.
    if (!listing.complete) return;
    while (Entry* entry = entries.first()) {
      if (entry->generation == current) break;
      hooks.removed(*entry);
      destroy(entry);
    }
  }

  // A first fill's new name: one lookup, which also passes over a name
  // listed twice (a taken name goes back to the listing).
  template <class Hooks>
  void add_first(VelList<Entry>& entries, uint32_t current, std::string& name, int folder_fd,
                 Hooks& hooks, bool take_name) {
    std::unique_ptr<Entry> made = hooks.make(name, folder_fd, nullptr);
    if (!made) return;
    if (take_name) {
      made->file_name = std::move(name);
    } else {
      made->file_name = name;
    }
    if (!by_name_.insert(made.get())) {
      if (take_name) name = std::move(made->file_name);
      return;
    }
    Entry* entry = entries.append(std::move(made));
    hooks.added(*entry);
    entry->generation = current;
  }

  // Keyed on the entries' own names, which stay as they are while indexed.
  VelFolderIndexTable<Entry> by_name_;
};
