/*
 * Exercises the mark and view display lists built from a report type's history. A fixture builds
 * three views and three reports whose mark appearances change from report to report. It records
 * which report owns each appearance, and it renders populated mark lists as short strings. Each
 * combination of the erased, unchanged, hide-all and highlight options is then compared against
 * one expected text. Further tests cover stable signed sorting by mark number, appending to a list
 * that already holds items, the item index and removal helpers, and the view list that brings back
 * views dropped from the shown report.
 */
#include "core/display_list.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One report type with three views and three reports. View 1 carries the
// marks:
//   report 1: marks 1, 2, 3 and 5
//   report 2: marks 1, 2, 3 and 4 (5 erased)
//   report 3: marks 1 and 4 as before, 2 recoloured, 6 new (3 erased)
// Report 1 shows views 1, 2 and 3, with mark 7 on view 3; report 2 views 1
// and 2; report 3 view 1.
class DisplayListFixture : public ::testing::Test {
 protected:
  // Builds the shared history in order: views first, then the marks attached to their views, then
  // the reports whose appearances point at those marks. The add and append calls take the new
  // objects and hand back raw pointers, which the fixture keeps only for lookup.
  void SetUp() override {
    type = vel_report_type_new(VelLangstr{});
    for (int v = 0; v < 3; ++v) views.push_back(type->views.append(vel_view_new()));
    // Marks 1 to 6 all go on view 1, so only view 1 has marks whose colours change between
    // reports.
    for (int32_t n : {1, 2, 3, 4, 5, 6}) {
      auto mark = vel_mark_new();
      mark->number = n;
      marks[n] = vel_view_add_mark(*views[0], std::move(mark));
    }
    // Mark 7 is the only mark on view 3.
    auto mark7 = vel_mark_new();
    mark7->number = 7;
    marks[7] = vel_view_add_mark(*views[2], std::move(mark7));
    // One row per report lists the mark number and colour of each appearance on view 1, in the
    // order they are added. Report 3 adds 4 before 2, and "1 4 2 6" in the tests shows that an
    // unsorted list keeps this order.
    const std::vector<std::vector<std::pair<int32_t, uint32_t>>> looks = {
        {{1, 0xff0000}, {2, 0xff0000}, {3, 0xff0000}, {5, 0xff0000}},
        {{1, 0xff0000}, {2, 0xff0000}, {3, 0xff0000}, {4, 0x00ff00}},
        {{1, 0xff0000}, {4, 0x00ff00}, {2, 0x0000ff}, {6, 0xff0000}},
    };
    for (size_t r = 0; r < looks.size(); ++r) {
      VelReport* report = vel_report_type_add_report(*type, vel_report_new());
      reports.push_back(report);
      // With r zero based, report r+1 gets the first 3 - r views. Report 1 gets views 1 to 3,
      // report 2 gets views 1 and 2, and report 3 gets view 1 only, so views 2 and 3 are dropped
      // in later reports.
      for (size_t v = 0; v < 3 - r; ++v) {
        VelViewAppearance* va =
            vel_report_add_view_appearance(*report, vel_view_appearance_new(views[v]));
        // Only report 1 reaches v == 2, so mark 7 appears in report 1 and nowhere else.
        if (v == 2) {
          // owner maps each appearance to the one-based number of the report that holds it, which
          // is the value describe compares with the shown report.
          owner[vel_view_appearance_add_mark_appearance(*va, vel_mark_appearance_new(marks[7]))] =
              r + 1;
        }
        // Views 2 and 3 carry no marks from the looks table.
        if (v != 0) continue;
        for (auto [number, colour] : looks[r]) {
          auto ma = vel_mark_appearance_new(marks[number]);
          ma->colour = colour;
          owner[vel_view_appearance_add_mark_appearance(*va, std::move(ma))] = r + 1;
        }
      }
    }
  }

  // Each item as its mark number, "i" when inherited, "@" and the report it
  // comes from when that is not the shown one, "~" when dimmed.
  std::string describe(const VelMarkDisplayList& list, size_t shown) {
    std::string text;
    for (const VelMarkDisplayListItem* item : list.items) {
      if (!text.empty()) text += ' ';
      text += std::to_string(item->mark_appearance->mark->number);
      if (item->inherited) text += 'i';
      // operator[] inserts 0 for an appearance not made in SetUp, and 0 never equals a one-based
      // report number, so such an item prints as @0.
      if (owner[item->mark_appearance] != shown) {
        text += '@' + std::to_string(owner[item->mark_appearance]);
      }
      if (item->dimmed) text += '~';
    }
    return text;
  }

  // Builds a fresh list for the one-based report shown, on the one-based view given, and expects
  // populate to succeed. It returns describe's text. The view defaults to 1, where every mark
  // except 7 lives.
  std::string populate(size_t shown, bool hide_all, bool show_erased, bool hide_unchanged,
                       int32_t highlighted, size_t view = 1) {
    auto list = vel_mark_display_list_new();
    // Options not named here, such as show_erased_views, keep their defaults.
    const VelViewDisplayOptions display{.show_erased_marks = show_erased,
                                        .hide_unchanged_marks = hide_unchanged,
                                        .hide_all_marks = hide_all};
    EXPECT_TRUE(vel_mark_display_list_populate(*list, *type, *views[view - 1], *reports[shown - 1],
                                               display, highlighted));
    return describe(*list, shown);
  }

  std::unique_ptr<VelReportType> type;
  std::vector<VelView*> views;
  std::map<int32_t, VelMark*> marks;
  std::vector<VelReport*> reports;
  std::map<const VelMarkAppearance*, size_t> owner;
};

// To read a row: in report 3, erased mark 5 was last shown in report 1 and erased mark 3 in report
// 2. With show_erased they therefore lead as 5i@1 and 3i@2, ahead of report 3's own four marks. A
// highlighted number dims every item whose mark has another number.
TEST_F(DisplayListFixture, MarkListForEveryCombinationOfFlags) {
  struct Case {
    size_t report;
    bool hide_all, show_erased, hide_unchanged;
    int32_t highlighted;
    const char* expected;
  };
  const Case cases[] = {
      {3, false, false, false, 0, "1 4 2 6"},
      {3, false, false, false, 2, "1~ 4~ 2 6~"},
      // Erased marks once each, from the last report that had them.
      {3, false, true, false, 0, "5i@1 3i@2 1 4 2 6"},
      {3, false, true, false, 2, "5i@1~ 3i@2~ 1~ 4~ 2 6~"},
      // Only what changed: the recoloured and the new mark.
      {3, false, false, true, 0, "2 6"},
      {3, false, false, true, 6, "2~ 6"},
      // What changed and what this report erased.
      {3, false, true, true, 0, "3i@2 2 6"},
      {3, false, true, true, 3, "3i@2 2~ 6~"},
      {3, true, false, false, 0, ""},
      {3, true, false, false, 2, ""},
      {3, true, true, false, 0, ""},
      {3, true, true, false, 2, ""},
      {3, true, false, true, 0, ""},
      {3, true, false, true, 2, ""},
      {3, true, true, true, 0, ""},
      {3, true, true, true, 2, ""},
      // A highlighted number that no mark has dims them all.
      {3, false, false, false, 9, "1~ 4~ 2~ 6~"},
      {2, false, true, false, 0, "5i@1 1 2 3 4"},
      {2, false, true, true, 0, "5i@1 4"},
      // The first report has nothing before it: everything is new.
      {1, false, true, true, 0, "1 2 3 5"},
      {1, false, false, true, 0, "1 2 3 5"},
      {1, false, true, false, 0, "1 2 3 5"},
  };
  // The trace names the flags on any failure in the loop, since the expected texts alone do not
  // say which row failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "report " << c.report << " hide all " << c.hide_all
                                    << " show erased " << c.show_erased << " hide unchanged "
                                    << c.hide_unchanged << " highlighted " << c.highlighted);
    EXPECT_EQ(populate(c.report, c.hide_all, c.show_erased, c.hide_unchanged, c.highlighted),
              c.expected);
  }
}

TEST_F(DisplayListFixture, ReportsWithoutTheViewContributeNothing) {
  // View 3 was dropped in report 2, which erased its mark with it.
  EXPECT_EQ(populate(3, false, true, false, 0, 3), "7i@1");
  // In report 2, view 3 no longer exists, so mark 7 counts as erased by that report and
  // hide_unchanged still keeps it.
  EXPECT_EQ(populate(2, false, true, true, 0, 3), "7i@1");
  // Mark 7 was erased by report 2, not by report 3, so hide_unchanged drops it here.
  EXPECT_EQ(populate(3, false, true, true, 0, 3), "");
  // Without show_erased, view 3 has nothing to show in report 3.
  EXPECT_EQ(populate(3, false, false, false, 0, 3), "");
  // In report 1, mark 7 is the report's own, so it is neither inherited nor from another report.
  EXPECT_EQ(populate(1, false, true, false, 0, 3), "7");
}

// The list starts with one item whose appearance is null. Populate must keep that item in front
// and append after it: the placeholder plus the changed marks 2 and 6 gives 3 items.
TEST_F(DisplayListFixture, PopulateAppendsToWhatTheListHolds) {
  auto list = vel_mark_display_list_new();
  vel_mark_display_list_add_item(*list, vel_mark_display_list_item_new(nullptr));
  ASSERT_TRUE(vel_mark_display_list_populate(*list, *type, *views[0], *reports[2],
                                             VelViewDisplayOptions{.hide_unchanged_marks = true},
                                             0));
  ASSERT_EQ(list->items.count(), 3);
  EXPECT_EQ(list->items.first()->mark_appearance, nullptr);
}

TEST_F(DisplayListFixture, SortingOrdersByMarkNumberKeepingInheritedItemsAmongThem) {
  auto list = vel_mark_display_list_new();
  ASSERT_TRUE(vel_mark_display_list_populate(*list, *type, *views[0], *reports[2],
                                             VelViewDisplayOptions{.show_erased_marks = true}, 0));
  vel_mark_display_list_sort_by_id(*list);
  // Unsorted, this list reads 5i@1 3i@2 1 4 2 6. Sorting places the inherited marks 3 and 5 among
  // the others by number.
  EXPECT_EQ(describe(*list, 3), "1 2 3i@2 4 5i@1 6");
}

TEST(VelMarkDisplayListSort, IsStableAndSigned) {
  std::vector<std::unique_ptr<VelMark>> marks;
  std::vector<std::unique_ptr<VelMarkAppearance>> appearances;
  auto list = vel_mark_display_list_new();
  // Each mark gets one appearance and one item, so an index into appearances is the item's
  // insertion position.
  for (int32_t n : {3, 1, -7, 2, 1, 0, 3}) {
    marks.push_back(vel_mark_new());
    marks.back()->number = n;
    appearances.push_back(vel_mark_appearance_new(marks.back().get()));
    vel_mark_display_list_add_item(*list, vel_mark_display_list_item_new(appearances.back().get()));
  }
  vel_mark_display_list_sort_by_id(*list);
  std::vector<size_t> order;
  for (const VelMarkDisplayListItem* item : list->items) {
    // Matching by pointer is the only way to tell the two 1s apart, and the two 3s.
    for (size_t i = 0; i < appearances.size(); ++i) {
      if (appearances[i].get() == item->mark_appearance) order.push_back(i);
    }
  }
  // -7, 0, 1, 1, 2, 3, 3, with equal numbers in their former order.
  EXPECT_EQ(order, (std::vector<size_t>{2, 5, 1, 4, 3, 0, 6}));

  // Sorting an empty list must leave it empty and not fail.
  auto empty = vel_mark_display_list_new();
  vel_mark_display_list_sort_by_id(*empty);
  EXPECT_TRUE(empty->items.empty());
}

TEST(VelMarkDisplayListItems, FollowTheListConvention) {
  auto list = vel_mark_display_list_new();
  VelMarkDisplayListItem* a =
      vel_mark_display_list_add_item(*list, vel_mark_display_list_item_new(nullptr));
  VelMarkDisplayListItem* b =
      vel_mark_display_list_add_item(*list, vel_mark_display_list_item_new(nullptr));
  EXPECT_EQ(vel_mark_display_list_item_get_index(*a), 0);
  EXPECT_EQ(vel_mark_display_list_item_get_index(*b), 1);
  // Removing an item hands back ownership of that same item, and the items after it move down one
  // index.
  std::unique_ptr<VelMarkDisplayListItem> taken = vel_mark_display_list_item_remove(a);
  EXPECT_EQ(taken.get(), a);
  EXPECT_EQ(vel_mark_display_list_item_get_index(*b), 0);
  // Destroying an item that is still in a list also unlinks it, so the list ends up empty.
  vel_mark_display_list_item_destroy(b);
  EXPECT_TRUE(list->items.empty());
  // Each destroy function must accept null.
  vel_mark_display_list_item_destroy(nullptr);
  vel_mark_display_list_destroy(nullptr);
  vel_view_display_list_destroy(nullptr);
}

TEST_F(DisplayListFixture, ViewListAddsDroppedViewsFromTheLatestReportThatHadThem) {
  // Returns the one-based number of the fixture view the item shows, or 0 for a view not in the
  // fixture.
  auto view_of = [&](const VelViewDisplayListItem* item) {
    for (size_t v = 0; v < views.size(); ++v) {
      if (views[v] == item->view_appearance->view) return v + 1;
    }
    return size_t{0};
  };
  // Finds which report's view_appearances holds the item's appearance, which tells whether the
  // item came from the shown report.
  auto report_of = [&](const VelViewDisplayListItem* item) {
    for (size_t r = 0; r < reports.size(); ++r) {
      for (const VelViewAppearance* va : reports[r]->view_appearances) {
        if (va == item->view_appearance) return r + 1;
      }
    }
    return size_t{0};
  };
  auto describe_views = [&](size_t shown, bool show_erased) {
    auto list = vel_view_display_list_new();
    EXPECT_TRUE(vel_view_display_list_populate(
        *list, *reports[shown - 1], VelViewDisplayOptions{.show_erased_views = show_erased}));
    std::string text;
    for (const VelViewDisplayListItem* item : list->items) {
      if (!text.empty()) text += ' ';
      text += "v" + std::to_string(view_of(item)) + "@" + std::to_string(report_of(item));
      // An asterisk marks items the list took from a report earlier than the shown one.
      if (item->from_earlier_report) text += '*';
    }
    return text;
  };
  EXPECT_EQ(describe_views(3, false), "v1@3");
  // Nearest reports first: view 2 last seen in report 2, view 3 in report 1.
  EXPECT_EQ(describe_views(3, true), "v1@3 v2@2* v3@1*");
  EXPECT_EQ(describe_views(2, true), "v1@2 v2@2 v3@1*");
  // Report 1 holds all three views, so nothing comes from an earlier report.
  EXPECT_EQ(describe_views(1, true), "v1@1 v2@1 v3@1");
}

TEST_F(DisplayListFixture, ViewListItemsByPosition) {
  auto list = vel_view_display_list_new();
  ASSERT_TRUE(vel_view_display_list_populate(*list, *reports[2],
                                             VelViewDisplayOptions{.show_erased_views = true}));
  // With erased views shown for report 3, positions 0 to 2 hold views 1, 2 and 3.
  ASSERT_NE(vel_view_display_list_get_item(*list, 2), nullptr);
  EXPECT_EQ(vel_view_display_list_get_item(*list, 2)->view_appearance->view, views[2]);
  EXPECT_EQ(vel_view_display_list_get_item(*list, 3), nullptr);
  // Positions past the end and negative positions both give null.
  EXPECT_EQ(vel_view_display_list_get_item(*list, -1), nullptr);

  VelViewDisplayListItem* first = vel_view_display_list_get_item(*list, 0);
  // Removing the first item moves view 2 to position 0.
  std::unique_ptr<VelViewDisplayListItem> taken = vel_view_display_list_item_remove(first);
  EXPECT_EQ(taken.get(), first);
  EXPECT_EQ(vel_view_display_list_get_item(*list, 0)->view_appearance->view, views[1]);
  // add_item appends, so the removed item comes back at the last position, 2.
  vel_view_display_list_add_item(*list, std::move(taken));
  EXPECT_EQ(vel_view_display_list_get_item(*list, 2), first);
  // Destroying an item that is in the list removes it, which leaves two items.
  vel_view_display_list_item_destroy(first);
  EXPECT_EQ(list->items.count(), 2);
}

}  // namespace
