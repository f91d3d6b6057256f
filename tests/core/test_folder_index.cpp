#include "core/folder_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "object_file_fixtures.h"

namespace {

using objfile_fixtures::TempFolder;
using objfile_fixtures::write_file;

struct Entry : VelListNode<Entry>, VelFolderIndexEntry {};

// Records what the index asks and tells, as "added a", "changed a",
// "removed a"; names listed in `refused` are never indexed, those in
// `unseen` are not kept.
struct Recorder {
  static constexpr bool examines_files = true;

  std::vector<std::string> events;
  std::vector<std::string> refused;
  std::vector<std::string> unseen;

  static bool listed(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names) {
      if (n == name) return true;
    }
    return false;
  }
  std::unique_ptr<Entry> make(std::string_view name, int, const struct stat*) {
    return listed(refused, name) ? nullptr : std::make_unique<Entry>();
  }
  bool keep(Entry& entry, int, const struct stat*) { return !listed(unseen, entry.file_name); }
  void added(Entry& entry) { events.push_back("added " + entry.file_name); }
  void changed(Entry& entry) { events.push_back("changed " + entry.file_name); }
  void removed(Entry& entry) { events.push_back("removed " + entry.file_name); }
};

class FolderIndexTest : public ::testing::Test {
 protected:
  std::vector<std::string> refresh() {
    hooks.events.clear();
    index.refresh(entries, generation, folder.path(), ".x", hooks);
    return hooks.events;
  }
  std::vector<std::string> order() const {
    std::vector<std::string> names;
    for (Entry* e : entries) names.push_back(e->file_name);
    return names;
  }
  // Sets the file's modification time exactly.
  void set_time(const std::string& name, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.file(name).c_str(), times, 0), 0);
  }

  TempFolder folder;
  VelList<Entry> entries;
  uint32_t generation = 0;
  VelFolderIndex<Entry> index;
  Recorder hooks;
};

using Events = std::vector<std::string>;

TEST_F(FolderIndexTest, AnnouncesNewAndGoneFilesOnceEach) {
  write_file(folder.file("a.x"), "1");
  write_file(folder.file("b.x"), "2");
  write_file(folder.file("other.y"), "");
  write_file(folder.file("a.x.bak"), "");
  Events first = refresh();
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (Events{"added a.x", "added b.x"}));
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(generation, 1u);

  EXPECT_TRUE(refresh().empty());
  EXPECT_EQ(entries.count(), 2);

  // A gone file is announced before it is freed; a new one is added.
  g_remove(folder.file("a.x").c_str());
  write_file(folder.file("c.x"), "3");
  EXPECT_EQ(refresh(), (Events{"added c.x", "removed a.x"}));
  EXPECT_EQ(index.find("a.x"), nullptr);
  EXPECT_EQ(index.size(), 2u);
  for (Entry* e : entries) EXPECT_EQ(e->generation, 3u);

  // A folder that cannot be listed changes nothing.
  VelList<Entry> untouched;
  uint32_t untouched_generation = 7;
  index.refresh(untouched, untouched_generation, folder.file("missing"), ".x", hooks);
  EXPECT_EQ(untouched_generation, 7u);
  EXPECT_EQ(index.size(), 2u);
}

// Size and time to the nanosecond tell a changed file; a file saved twice
// within one second must not look unchanged.
TEST_F(FolderIndexTest, ChangesAreToldBySizeAndNanosecondTime) {
  write_file(folder.file("a.x"), "1234");
  set_time("a.x", 1700000000, 500);
  refresh();
  struct Case {
    const char* what;
    std::string bytes;
    time_t seconds;
    long nanoseconds;
    bool changed;
  };
  const Case cases[] = {
      {"untouched", "1234", 1700000000, 500, false},
      {"one nanosecond later", "1234", 1700000000, 501, true},
      {"same time, other size", "12345", 1700000000, 501, true},
      {"same size, other second", "12346", 1700000001, 501, true},
      {"rewritten with what it had", "12346", 1700000001, 501, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(folder.file("a.x"), c.bytes);
    set_time("a.x", c.seconds, c.nanoseconds);
    EXPECT_EQ(refresh(), c.changed ? Events{"changed a.x"} : Events{});
    const Entry* a = index.at("a.x");
    EXPECT_EQ(a->size, static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(a->modification_time, c.seconds);
    EXPECT_EQ(a->modification_time_nsec, c.nanoseconds);
  }
}

TEST_F(FolderIndexTest, OwnerDecidesWhatIsIndexedAndWhatCountsAsSeen) {
  write_file(folder.file("a.x"), "");
  write_file(folder.file("b.x"), "");
  hooks.refused = {"b.x"};
  EXPECT_EQ(refresh(), Events{"added a.x"});
  EXPECT_EQ(index.find("b.x"), nullptr);

  // An entry not kept is not moved, so it is removed as gone.
  hooks.unseen = {"a.x"};
  hooks.refused.clear();
  EXPECT_EQ(refresh(), (Events{"added b.x", "removed a.x"}));
  EXPECT_EQ(order(), Events{"b.x"});

  // Destroying from outside takes the entry out of the index, so the next
  // refresh finds the file new.
  hooks.unseen.clear();
  index.destroy(index.at("b.x"));
  EXPECT_TRUE(index.empty());
  EXPECT_TRUE(entries.empty());
  Events again = refresh();
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (Events{"added a.x", "added b.x"}));
  EXPECT_THROW(index.at("c.x"), std::out_of_range);
}

// A listing may name a file twice while the folder changes: whether the
// index is filled for the first time or not, and whether the owner examines
// files or goes by the names alone, the file is indexed and announced once.
struct NamesOnly : Recorder {
  static constexpr bool examines_files = false;
};

// Taking the names, a first fill moves the indexed ones out of the listing
// and leaves every other name there, the second of a name listed twice too.
template <class Hooks>
void expect_a_name_listed_twice_is_indexed_once(Hooks hooks, bool take_names = false) {
  VelList<Entry> entries;
  uint32_t generation = 0;
  VelFolderIndex<Entry> index;
  hooks.refused = {"r.x"};
  for (const Events& expected : {Events{"added a.x", "added b.x"}, Events{}}) {
    hooks.events.clear();
    VelFolderListing listing;
    listing.names = {"a.x", "b.x", "a.x", "r.x", "c.y", "r.x", "b.x"};
    listing.complete = true;
    if (take_names) {
      index.refresh_taking_names(entries, generation, listing, ".x", hooks);
      const bool first = generation == 1;
      EXPECT_EQ(listing.names, (Events{first ? "" : "a.x", first ? "" : "b.x", "a.x", "r.x", "c.y",
                                       "r.x", "b.x"}));
    } else {
      index.refresh(entries, generation, listing, ".x", hooks);
    }
    EXPECT_EQ(hooks.events, expected) << "refresh " << generation;
    EXPECT_EQ(index.size(), 2u);
    std::vector<std::string> names;
    for (Entry* e : entries) {
      names.push_back(e->file_name);
      EXPECT_EQ(e->generation, generation);
      EXPECT_EQ(index.find(e->file_name), e);
    }
    EXPECT_EQ(names, (Events{"a.x", "b.x"}));
  }
  index.destroy(index.at("a.x"));
  EXPECT_EQ(index.find("a.x"), nullptr);
  EXPECT_EQ(index.size(), 1u);
}

TEST(FolderIndexListing, ANameListedTwiceIsIndexedOnce) {
  {
    SCOPED_TRACE("files examined");
    expect_a_name_listed_twice_is_indexed_once(Recorder{});
  }
  {
    SCOPED_TRACE("names alone");
    expect_a_name_listed_twice_is_indexed_once(NamesOnly{});
  }
  {
    SCOPED_TRACE("names alone, taken from the listing");
    expect_a_name_listed_twice_is_indexed_once(NamesOnly{}, true);
  }
}

// Runs of colliding names that wrap round the table's end, entries taken
// out of their middle and the table grown meanwhile: every name in it is
// found, every other name not, checked against a plain map after each step.
TEST(FolderIndexTable, FindsEveryNameThroughInsertsAndRemovalsAnywhereInARun) {
  VelFolderIndexTable<Entry> table;
  std::map<std::string, std::unique_ptr<Entry>> model;
  std::mt19937 random(75);
  auto name_of = [](unsigned i) { return "object " + std::to_string(i) + ".x"; };
  auto check = [&](unsigned names) {
    ASSERT_EQ(table.size(), model.size());
    for (unsigned i = 0; i < names; ++i) {
      const auto it = model.find(name_of(i));
      ASSERT_EQ(table.find(name_of(i)), it == model.end() ? nullptr : it->second.get())
          << name_of(i);
    }
  };
  // Few names in a small table collide often; later the table grows.
  for (const unsigned names : {12u, 40u, 300u}) {
    for (int step = 0; step < 2000; ++step) {
      const std::string name = name_of(random() % names);
      const auto it = model.find(name);
      if (it == model.end() || random() % 3 == 0) {
        auto entry = std::make_unique<Entry>();
        entry->file_name = name;
        EXPECT_EQ(table.insert(entry.get()), it == model.end()) << name;
        if (it == model.end()) model.emplace(name, std::move(entry));
      } else {
        table.erase(it->second.get());
        model.erase(it);
      }
      check(names);
      if (HasFatalFailure()) return;
    }
  }
  // An entry not in the table, under a name that is, leaves it as it is.
  const std::string name = model.begin()->first;
  Entry other;
  other.file_name = name;
  table.erase(&other);
  EXPECT_EQ(table.find(name), model.begin()->second.get());
}

}  // namespace
