// The lists without a window: their order, the search filter, and rows that
// follow the workspace's and the archive's announcements in place.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/encoding.h"
#include "core/file_system.h"
#include "core/interface_text.h"
#include "core/sticky.h"
#include "organiser/organiser_context.h"
#include "organiser/organiser_lists.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/test_support.h"

namespace {

using organiser_fixtures::column_texts;
using organiser_fixtures::LatestReport;
using organiser_fixtures::row_ids;
using organiser_fixtures::write_object_file;

// Counts what the store tells its views, to show rows change in place.
struct RowSignals {
  int inserted = 0;
  int changed = 0;
  int deleted = 0;

  void watch(GtkListStore* store) {
    g_signal_connect(store, "row-inserted",
                     G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer data) {
                       static_cast<RowSignals*>(data)->inserted++;
                     }),
                     this);
    g_signal_connect(store, "row-changed",
                     G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer data) {
                       static_cast<RowSignals*>(data)->changed++;
                     }),
                     this);
    g_signal_connect(store, "row-deleted",
                     G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, gpointer data) {
                       static_cast<RowSignals*>(data)->deleted++;
                     }),
                     this);
  }
  void reset() { *this = RowSignals{}; }
};

// Each case is decided by another comparison of the cascade.
TEST(OrganiserLists, ObjectIdsSortInNaturalOrderThroughTheCascade) {
  struct Case {
    std::vector<std::string> sorted;
    const char* decided_by;
  };
  const std::vector<Case> cases = {
      {{"A1", "a2", "A10"}, "natural order without case"},
      {{"x", "x0"}, "zeros counted"},
      {{"A007", "A7"}, "zeros counted, leading"},
      {{"AB", "Ab", "ab"}, "case"},
      {{"A 1", "A1"}, "bytes, after every natural comparison found them equal"},
      {{"", "0", "a"}, "empty first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decided_by);
    for (size_t i = 0; i + 1 < c.sorted.size(); ++i) {
      EXPECT_LT(compare_object_ids(c.sorted[i].c_str(), c.sorted[i + 1].c_str()), 0)
          << c.sorted[i] << " before " << c.sorted[i + 1];
      EXPECT_GT(compare_object_ids(c.sorted[i + 1].c_str(), c.sorted[i].c_str()), 0);
    }
    EXPECT_EQ(compare_object_ids(c.sorted[0].c_str(), c.sorted[0].c_str()), 0);
  }
  EXPECT_LT(compare_object_ids(nullptr, "a"), 0);
  EXPECT_EQ(compare_object_ids(nullptr, nullptr), 0);
}

// IDs of letters of both cases, digit runs with and without leading zeros,
// white space and Latin-1 letters.
std::vector<std::string> random_ids_latin1(size_t count, unsigned seed) {
  const std::vector<std::string> pieces = {"a",    "A",
                                           "b",    "B",
                                           "Inv",  "INV",
                                           " ",    "\t",
                                           "-",    ".",
                                           "_",    "0",
                                           "00",   "007",
                                           "1",    "12",
                                           "9",    "010",
                                           "\xe9", "\xc9",
                                           "\xa0", "123456789012345678901234567890"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> length(0, 6);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::vector<std::string> ids;
  for (size_t i = 0; i < count; ++i) {
    std::string id;
    for (size_t n = length(random); n > 0; --n) id += pieces[piece(random)];
    ids.push_back(id);
  }
  return ids;
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

// The bulk fill sorts on keys made once per ID: they must order any two IDs
// as the lists' sort function does, and a list sorted by the store one row
// at a time must stand in the keys' order.
TEST(OrganiserLists, SortKeysOrderIdsAsTheListsSortFunction) {
  const std::vector<std::string> ids = random_ids_latin1(300, 67);
  std::vector<std::string> ids_utf8;
  std::vector<std::string> keys;
  for (const std::string& id : ids) {
    ids_utf8.push_back(vel_convert_latin1_to_utf8(id));
    keys.push_back(object_id_sort_key(ids_utf8.back().c_str()));
  }
  for (size_t a = 0; a < ids.size(); ++a) {
    for (size_t b = 0; b < ids.size(); ++b) {
      ASSERT_EQ(sign(keys[a].compare(keys[b])),
                sign(compare_object_ids(ids_utf8[a].c_str(), ids_utf8[b].c_str())))
          << "'" << ids_utf8[a] << "' '" << ids_utf8[b] << "'";
    }
  }

  OrganiserContext context;
  ASSERT_TRUE(create_list_stores(context));
  std::vector<VelArchiveEntry> entries(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    entries[i].object_id = ids[i];
    archive_entry_added(&entries[i], &context);
  }
  std::vector<size_t> order(ids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<std::string> by_keys;
  for (size_t i : order) by_keys.push_back(ids_utf8[i]);
  EXPECT_EQ(row_ids(context.archive_filter_model), by_keys);
  for (VelArchiveEntry& entry : entries) archive_entry_removed(&entry, &context);
  release_list_stores(context);
}

// Rows filled in bulk, unsorted and sorted once at the end, stand in the
// order that rows added one at a time to the sorted list take, down to the
// cascade's last tie-breakers; a row added afterwards finds its place, and
// rows removed during the fill leave no trace.
TEST(OrganiserLists, ABulkFillSortsAsRowsAddedOneAtATime) {
  std::vector<std::vector<std::string>> cases = {
      {"a10", "A1", "a2", "a01", "A01", "a1", "b", "B", "a 1", "a1b", "a1B"},
      {"Inv 2001-12", "inv 2001-3", "Inv 2001-003", "INV 2001-3", "Inv 1999-7"},
      // Alike beyond the first 32 bytes of their keys, where the sort reads
      // the keys themselves, and alike in the first key alone.
      {"Collection of the Northern Museum 2001-12", "collection of the northern museum 2001-3",
       "Collection of the Northern Museum 2001-003", "COLLECTION OF THE NORTHERN MUSEUM 2001-3",
       "Collection of the Northern Museum 1999-7", "Collection of the Northern Museum 2001-12b",
       "Collection of the Northern Museum 2001-12", "Collection of the Northern Museum 02001-12"},
      {"x"},
      {},
  };
  // Equal IDs (every other entry locked) keep the order they came in; enough
  // of them that a sort that is not stable would reorder them.
  cases.emplace_back();
  for (int i = 0; i < 60; ++i) cases.back().push_back(i % 3 == 0 ? "Bowl" : "Jug");
  cases.push_back(random_ids_latin1(200, 5));
  for (const std::vector<std::string>& ids : cases) {
    SCOPED_TRACE(ids.empty() ? "none" : ids.front());
    std::vector<VelArchiveEntry> entries(ids.size() + 2);
    for (size_t i = 0; i < ids.size(); ++i) {
      entries[i].object_id = ids[i];
      entries[i].locked = i % 2 == 0;
    }
    entries[ids.size()].object_id = "gone";
    entries[ids.size() + 1].object_id = "a5";
    std::vector<std::string> one_by_one;
    for (bool bulk : {false, true}) {
      OrganiserContext context;
      ASSERT_TRUE(create_list_stores(context));
      if (bulk) begin_archive_bulk_change(context);
      for (size_t i = 0; i <= ids.size(); ++i) archive_entry_added(&entries[i], &context);
      archive_entry_removed(&entries[ids.size()], &context);
      if (bulk) end_archive_bulk_change(context);
      archive_entry_added(&entries[ids.size() + 1], &context);
      std::vector<std::string> rows = row_ids(context.archive_filter_model);
      const std::vector<std::string> icons =
          column_texts(context.archive_filter_model, ARCHIVE_COLUMN_ICON);
      for (size_t i = 0; i < rows.size(); ++i) rows[i] += "|" + icons[i];
      if (bulk) {
        EXPECT_EQ(rows, one_by_one);
      } else {
        one_by_one = rows;
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
          return compare_object_ids(a.substr(0, a.find('|')).c_str(),
                                    b.substr(0, b.find('|')).c_str()) < 0;
        }));
      }
      for (size_t i = 0; i < entries.size(); ++i)
        if (i != ids.size()) archive_entry_removed(&entries[i], &context);
      release_list_stores(context);
    }
    EXPECT_EQ(one_by_one.size(), ids.size() + 1);
  }
}

// Rows held back during a bulk change go in as their entries are at its end
// (a lock that changed meanwhile shows), among rows the list already had,
// and a row removed while held back never shows.
// The folded IDs the search filter matches, as the rows' keys hold them.
std::vector<std::string> folded_ids(GtkTreeModel* model) {
  std::vector<std::string> folded;
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gpointer key = nullptr;
    gtk_tree_model_get(model, &iter, ARCHIVE_COLUMN_SORT_KEY, &key, -1);
    const char* text = key != nullptr ? static_cast<const ListRowKey*>(key)->folded_id : nullptr;
    folded.emplace_back(text != nullptr ? text : "-");
  }
  return folded;
}

TEST(OrganiserLists, RowsHeldBackInABulkChangeGoInAsTheirEntriesAreAtItsEnd) {
  const std::vector<std::string> ids = {"b", "d", "c", "A", "e", "a10", "a9"};
  std::vector<VelArchiveEntry> entries(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) entries[i].object_id = ids[i];
  OrganiserContext context;
  ASSERT_TRUE(create_list_stores(context));
  archive_entry_added(&entries[0], &context);
  archive_entry_added(&entries[1], &context);
  begin_archive_bulk_change(context);
  for (size_t i = 2; i < entries.size(); ++i) archive_entry_added(&entries[i], &context);
  entries[3].locked = true;
  archive_entry_lock_changed(&entries[3], &context);
  archive_entry_removed(&entries[4], &context);  // held back
  archive_entry_removed(&entries[1], &context);  // in the list
  end_archive_bulk_change(context);
  EXPECT_EQ(row_ids(context.archive_filter_model),
            (std::vector<std::string>{"A", "a9", "a10", "b", "c"}));
  EXPECT_EQ(column_texts(context.archive_filter_model, ARCHIVE_COLUMN_ICON),
            (std::vector<std::string>{kLockedIconName, "-", "-", "-", "-"}));
  EXPECT_EQ(folded_ids(context.archive_filter_model),
            (std::vector<std::string>{"a", "a9", "a10", "b", "c"}));
  // Held-back rows have handles like any other once in: a lock change shows.
  entries[5].locked = true;
  archive_entry_lock_changed(&entries[5], &context);
  EXPECT_EQ(column_texts(context.archive_filter_model, ARCHIVE_COLUMN_ICON),
            (std::vector<std::string>{kLockedIconName, "-", kLockedIconName, "-", "-"}));
  for (VelArchiveEntry& entry : entries) archive_entry_removed(&entry, &context);
  EXPECT_TRUE(row_ids(context.archive_filter_model).empty());
  release_list_stores(context);
}

TEST(OrganiserLists, SearchFilterFoldsCaseOnBothSides) {
  struct Case {
    const char* filter;
    const char* id;  // null: a row without an ID text
    bool shown;
  };
  const std::vector<Case> cases = {
      {"ab", "XAbY", true},
      {"ab", "ab", true},
      {"ab", "a b", false},
      {"AB", "xaby", true},
      {"", "anything", true},
      {"", nullptr, true},
      {"ab", nullptr, false},
      {"ab", "", false},
      // Beyond ASCII: accented letters, and a letter whose folding is longer.
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89-12", true},
      {"\xc3\x84", "b\xc3\xa4r", true},
      {"stra\xc3\x9f"
       "e",
       "STRASSE 4", true},
      {"strasse",
       "Stra\xc3\x9f"
       "e 4",
       true},
      {"\xc3\xa9", "e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.filter << " in " << (c.id ? c.id : "-"));
    const std::string folded_id = c.id != nullptr ? fold_for_search(c.id) : "";
    EXPECT_EQ(archive_filter_matches(fold_for_search(c.filter),
                                     c.id != nullptr ? folded_id.c_str() : nullptr),
              c.shown);
  }
}

class OrganiserListsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_list_stores(context_));
    workspace_ = organiser_fixtures::open_workspace(folder_);
    ASSERT_TRUE(workspace_);
    context_.workspace = workspace_.get();
    connect_workspace_list(context_);
  }
  void TearDown() override {
    disconnect_workspace_list(context_);
    release_workspace_row_handles(context_);
    close_archive(context_);
    release_list_stores(context_);
    vel_workspace_close(workspace_.release());
  }

  std::string document(const std::string& name) const {
    return organiser_fixtures::documents_path(*workspace_, name);
  }
  // Where the object file of the ID (ISO-8859-1) belongs.
  std::string object_path(const std::string& id) const {
    return *vel_workspace_create_object_file_path(*workspace_, id);
  }
  GtkTreeModel* workspace_model() const { return GTK_TREE_MODEL(context_.workspace_list_store); }

  // The rows as the cells show them: "ID red|ok report".
  std::vector<std::string> workspace_rows() const {
    std::vector<std::string> rows;
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_get_iter_first(workspace_model(), &iter); more;
         more = gtk_tree_model_iter_next(workspace_model(), &iter)) {
      const char* id = list_row_id(workspace_model(), &iter);
      const VelWorkspaceObjectFile* entry = workspace_list_get_entry(workspace_model(), &iter);
      rows.push_back(std::string(id) + (workspace_entry_is_red(*entry) ? " red " : " ok ") +
                     workspace_entry_report_text(workspace_->settings.get(), *entry));
    }
    return rows;
  }

  // Refreshes the current page when temporary files are stale, and tells
  // how many names the folder's listings gave.
  size_t refresh_a_day_later_counting_names_listed() {
    size_t names_listed = 0;
    VelFolderListingLossScope count([&](std::string_view) {
      ++names_listed;
      return false;
    });
    VelFsCleanUpClockScope later(kStaleTemporaryFileSeconds + 60);
    refresh_current_list(context_);
    return names_listed;
  }

  std::unique_ptr<VelArchive> open_archive_folder() {
    const std::string path = folder_.file("archive");
    EXPECT_TRUE(vel_fs_utils_create_folder(path));
    std::unique_ptr<VelArchive> archive = vel_archive_open(path);
    EXPECT_TRUE(archive);
    return archive;
  }

  vel_test::TempFolder folder_;
  std::unique_ptr<VelWorkspace> workspace_;
  OrganiserContext context_;
};

TEST_F(OrganiserListsTest, WorkspaceRowsFollowTheAnnouncementsInPlace) {
  RowSignals signals;
  signals.watch(context_.workspace_list_store);
  // Shuffled, so the order below is the store's.
  std::vector<std::string> ids = {"A10", "a2", "A1", "B\xe9"};
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  for (const std::string& id : ids) write_object_file(object_path(id), id);
  refresh_current_list(context_);
  EXPECT_EQ(workspace_rows(),
            (std::vector<std::string>{"A1 ok ", "a2 ok ", "A10 ok ", "B\xc3\xa9 ok "}));
  EXPECT_EQ(signals.inserted, 4);
  ASSERT_TRUE(context_.last_refresh_time);

  // Each entry carries its row handle under key 0.
  VelWorkspaceObjectFile* a2 = nullptr;
  for (VelWorkspaceObjectFile* entry : workspace_->object_files) {
    EXPECT_NE(vel_sticky_get(entry, kRowHandleKey), nullptr) << entry->object_id;
    if (entry->object_id == "a2") a2 = entry;
  }
  ASSERT_NE(a2, nullptr);
  auto* handle = static_cast<GtkTreeIter*>(vel_sticky_get(a2, kRowHandleKey));
  ASSERT_NE(handle, nullptr);
  const GtkTreeIter before = *handle;

  // A new report in a2: its row changes, no row comes or goes.
  signals.reset();
  LatestReport latest{"Kim", "Loan return", "", {2024, 5, 17}};
  write_object_file(object_path("a2"), "a2", latest);
  refresh_current_list(context_);
  VelReport report;
  vel_langstr_set_translation(report.description, "en", "Loan return");
  report.date = latest.date;
  report.signature = "Kim";
  const std::string report_text = vel_util_get_report_string(workspace_->settings.get(), report);
  ASSERT_FALSE(report_text.empty());
  EXPECT_EQ(workspace_rows(), (std::vector<std::string>{"A1 ok ", "a2 ok " + report_text, "A10 ok ",
                                                        "B\xc3\xa9 ok "}));
  EXPECT_EQ(signals.changed, 1);
  EXPECT_EQ(signals.inserted + signals.deleted, 0);
  EXPECT_EQ(vel_sticky_get(a2, kRowHandleKey), handle);
  EXPECT_EQ(handle->user_data, before.user_data);

  // Removed: its row goes before the entry is freed.
  signals.reset();
  ASSERT_EQ(unlink(object_path("A1").c_str()), 0);
  refresh_current_list(context_);
  EXPECT_EQ(workspace_rows(),
            (std::vector<std::string>{"a2 ok " + report_text, "A10 ok ", "B\xc3\xa9 ok "}));
  EXPECT_EQ(signals.deleted, 1);
  EXPECT_EQ(signals.inserted + signals.changed, 0);
}

TEST_F(OrganiserListsTest, UnreadableAndMisnamedFilesAreRedWithoutReport) {
  write_object_file(document("Named.velmoranth"), "Other", {"Kim", "Survey", "", {2024, 5, 17}});
  ASSERT_TRUE(vel_test::write_all(document("Broken.velmoranth"), "not an object file"));
  write_object_file(document("Good.velmoranth"), "Good");
  refresh_current_list(context_);
  EXPECT_EQ(workspace_rows(), (std::vector<std::string>{"Broken red ", "Good ok ", "Named red "}));
}

TEST_F(OrganiserListsTest, ArchiveRowsShowLocksAndFollowTheFolder) {
  std::unique_ptr<VelArchive> archive = open_archive_folder();
  ASSERT_TRUE(archive);
  VelArchive& a = *archive;
  auto archived = [&a](const std::string& id) {
    return vel_archive_create_object_file_path(a, id);
  };
  for (const char* id : {"Vase 10", "vase 9", "Bowl"}) {
    ASSERT_TRUE(vel_test::write_all(archived(id), "x"));
  }
  ASSERT_TRUE(vel_archive_lock_object_file(a, "Bowl"));
  attach_archive(context_, std::move(archive));
  context_.current_page = 1;
  refresh_current_list(context_);
  GtkTreeModel* filtered = context_.archive_filter_model;
  EXPECT_EQ(row_ids(filtered), (std::vector<std::string>{"Bowl", "vase 9", "Vase 10"}));
  EXPECT_EQ(column_texts(filtered, ARCHIVE_COLUMN_ICON),
            (std::vector<std::string>{kLockedIconName, "-", "-"}));

  RowSignals signals;
  signals.watch(context_.archive_list_store);
  ASSERT_TRUE(vel_archive_unlock_object_file(a, "Bowl"));
  ASSERT_TRUE(vel_archive_lock_object_file(a, "vase 9"));
  ASSERT_EQ(unlink(archived("Vase 10").c_str()), 0);
  refresh_current_list(context_);
  EXPECT_EQ(row_ids(filtered), (std::vector<std::string>{"Bowl", "vase 9"}));
  EXPECT_EQ(column_texts(filtered, ARCHIVE_COLUMN_ICON),
            (std::vector<std::string>{"-", kLockedIconName}));
  EXPECT_EQ(signals.inserted, 0);
  EXPECT_EQ(signals.deleted, 1);

  // The filter folds the typed text once; the rows keep their folded IDs.
  set_archive_filter_text(context_, "VASE");
  EXPECT_EQ(row_ids(filtered), (std::vector<std::string>{"vase 9"}));
  set_archive_filter_text(context_, "");
  EXPECT_EQ(row_ids(filtered), (std::vector<std::string>{"Bowl", "vase 9"}));

  // Closing drops the handles and keeps the rows for the caller to clear.
  close_archive(context_);
  EXPECT_EQ(context_.archive, nullptr);
  EXPECT_EQ(gtk_tree_model_iter_n_children(filtered, nullptr), 2);
  // Without an archive, the archive page's refresh does nothing.
  const auto last = context_.last_refresh_time;
  refresh_current_list(context_);
  EXPECT_EQ(context_.last_refresh_time, last);
}

// A save killed mid-write leaves its hidden temporary file; the refresh of
// the page removes it once a day old, and nothing else of the folder.
TEST_F(OrganiserListsTest, TheRefreshRemovesTheDayOldLeftoversOfAKilledWriter) {
  std::unique_ptr<VelArchive> archive = open_archive_folder();
  ASSERT_TRUE(archive);
  const std::string archive_folder = archive->folder_path;
  attach_archive(context_, std::move(archive));
  for (const std::string& folder : {workspace_->documents_folder_path, archive_folder}) {
    SCOPED_TRACE(folder);
    const std::string target = vel_fs_utils_create_path_in_folder(folder, "A1.velmoranth");
    ASSERT_TRUE(vel_test::write_all(target, "saved before"));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = vel_test::start_child([&] {
      close(ready[0]);
      VelSafeFileWriter writer;
      if (!writer.open(target) || !writer.write(std::string(64 * 1024, 'x'))) return 10;
      if (write(ready[1], "w", 1) != 1) return 11;
      pause();  // killed here, mid-write
      return 12;
    });
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    vel_test::wait_for_child(child);

    std::vector<std::string> left;
    for (const std::string& name : vel_test::list_folder(folder)) {
      if (vel_fs_utils_is_temporary_file_name(name)) left.push_back(name);
    }
    ASSERT_EQ(left.size(), 1u);
    const std::string leftover = vel_fs_utils_create_path_in_folder(folder, left[0]);
    // Someone else's hidden file of a like name, just as old.
    const std::string foreign = vel_fs_utils_create_path_in_folder(folder, ".notes.tmp-1");
    ASSERT_TRUE(vel_test::write_all(foreign, "theirs"));
    const std::vector<std::string> before = vel_test::list_folder(folder);

    context_.current_page = folder == archive_folder ? 1 : 0;
    // Still young: a write that may be running.
    refresh_current_list(context_);
    EXPECT_EQ(vel_test::list_folder(folder), before);

    // A day later (the age is the ctime, which only the clock can make old).
    VelFsCleanUpClockScope later(kStaleTemporaryFileSeconds + 60);
    refresh_current_list(context_);
    std::vector<std::string> expected = before;
    std::erase(expected, left[0]);
    EXPECT_EQ(vel_test::list_folder(folder), expected);
    EXPECT_EQ(vel_test::read_all(target), "saved before");
  }
}

// The archive is often on a share, where every listing is a round trip per
// batch of names: a refresh of the archive page lists the folder once for
// its clean-up, its repair and its rows, and a version that a killed check-in
// left aside shows in the very refresh that puts it back, whether its name
// was free (put back as the archived file) or taken (put back as the backup).
TEST_F(OrganiserListsTest, TheArchivePageListsItsFolderOnceAndShowsWhatItPutsBack) {
  std::unique_ptr<VelArchive> archive = open_archive_folder();
  ASSERT_TRUE(archive);
  const std::string folder = archive->folder_path;
  attach_archive(context_, std::move(archive));
  context_.current_page = 1;
  auto put = [&folder](const std::string& name) {
    ASSERT_TRUE(vel_test::write_all(folder + name, name));
  };
  put("Bowl.velmoranth");
  struct Case {
    const char* what;
    std::vector<std::string> names;  // added before the refresh
    std::vector<std::string> rows;
    std::vector<std::string> gone;     // no longer in the folder afterwards
    std::vector<std::string> present;  // in the folder afterwards
  };
  const std::vector<Case> cases = {
      {"first fill, the name free",
       {".Cup.aside", ".Cup.velmoranth.tmp-a1b2c3"},
       {"Bowl", "Cup"},
       {".Cup.aside", ".Cup.velmoranth.tmp-a1b2c3"},
       {"Cup.velmoranth"}},
      {"later refresh, the name taken",
       {"Vase.velmoranth", ".Vase.aside", ".Cup.aside"},
       {"Bowl", "Cup", "Vase"},
       {".Vase.aside", ".Cup.aside"},
       {"Vase.velmoranth.bak", "Cup.velmoranth.bak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : c.names) put(name);
    const size_t names_in_folder = vel_test::list_folder(folder).size();
    const size_t names_listed = refresh_a_day_later_counting_names_listed();
    EXPECT_EQ(names_listed, names_in_folder);
    EXPECT_EQ(row_ids(context_.archive_filter_model), c.rows);
    const std::vector<std::string> after = vel_test::list_folder(folder);
    for (const std::string& name : c.gone)
      EXPECT_EQ(std::count(after.begin(), after.end(), name), 0) << name;
    for (const std::string& name : c.present)
      EXPECT_EQ(std::count(after.begin(), after.end(), name), 1) << name;
  }
}

// The same for the workspace page: one listing serves its clean-up and its
// rows, so the listing still names the stale temporary file it removes.
TEST_F(OrganiserListsTest, TheWorkspacePageListsItsFolderOnceForItsCleanUpAndRows) {
  context_.current_page = 0;
  struct Case {
    const char* what;
    std::vector<std::string> ids;  // object files added before the refresh
    std::string leftover;          // a day-old temporary file added with them
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"first fill", {"A2", "A10"}, ".A2.velmoranth.tmp-a1b2c3", {"A2 ok ", "A10 ok "}},
      {"later refresh", {"A1"}, ".A1.velmoranth.tmp-d4e5f6", {"A1 ok ", "A2 ok ", "A10 ok "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& id : c.ids) write_object_file(document(id + ".velmoranth"), id);
    ASSERT_TRUE(vel_test::write_all(document(c.leftover), "killed mid-write"));
    const size_t names_in_folder = vel_test::list_folder(workspace_->documents_folder_path).size();
    const size_t names_listed = refresh_a_day_later_counting_names_listed();
    EXPECT_EQ(names_listed, names_in_folder);
    EXPECT_EQ(workspace_rows(), c.rows);
    const std::vector<std::string> after = vel_test::list_folder(workspace_->documents_folder_path);
    EXPECT_EQ(std::count(after.begin(), after.end(), c.leftover), 0);
    EXPECT_EQ(after.size(), names_in_folder - 1);
  }
}

}  // namespace
