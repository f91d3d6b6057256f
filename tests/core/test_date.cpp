/*
 * Checks the date helpers against fixed cases. Comparison must order by year, then month, then
 * day, and must give the opposite sign when its arguments are swapped. A date with any zero part
 * must count as empty. Today's date must fall between two readings of the GLib local clock.
 */
#include "core/date.h"

#include <gtest/gtest.h>

#include <glib.h>

namespace {

TEST(Date, CompareOrdersByYearThenMonthThenDay) {
  struct Case {
    VelDate a;
    VelDate b;
    int order;
  };
  const Case cases[] = {
      {{2024, 5, 6}, {2024, 5, 6}, 0},
      {{2023, 12, 31}, {2024, 1, 1}, -1},  // the year outweighs month and day
      {{2024, 2, 28}, {2024, 1, 31}, 1},   // the month outweighs the day
      {{2024, 1, 2}, {2024, 1, 10}, -1},
      {{0, 0, 0}, {1, 1, 1}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_date_compare(c.a, c.b), c.order)
        << c.a.year << "-" << c.a.month << "-" << c.a.day;
    // Swapping the arguments must negate the result, so each row also checks the reverse order
    // without a second entry in the table.
    EXPECT_EQ(vel_date_compare(c.b, c.a), -c.order);
  }
}

TEST(Date, EmptyWhenAnyPartIsZero) {
  struct Case {
    VelDate date;
    bool empty;
  };
  const Case cases[] = {
      {{2024, 0, 5}, true},
      {{0, 3, 5}, true},
      {{2024, 3, 0}, true},
      {{2024, 3, 5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_date_is_empty(c.date), c.empty) << c.date.year << "-" << c.date.month;
  }
  VelDate date{2024, 3, 5};
  vel_date_init_to_empty(date);
  EXPECT_TRUE(vel_date_is_empty(date));
  // After emptying, the date must compare equal to a value-initialized VelDate, not only report
  // itself as empty.
  EXPECT_EQ(vel_date_compare(date, VelDate{}), 0);
}

TEST(Date, TodayIsTheLocalDate) {
  // Read the clock on both sides, in case the test runs across midnight.
  auto local_today = [] {
    GDateTime* now = g_date_time_new_now_local();
    VelDate d;
    g_date_time_get_ymd(now, &d.year, &d.month, &d.day);
    g_date_time_unref(now);
    return d;
  };
  const VelDate before = local_today();
  VelDate today;
  vel_date_init_to_today(today);
  const VelDate after = local_today();
  EXPECT_FALSE(vel_date_is_empty(today));
  // Checking >= before and <= after, rather than equality, lets today match either reading if
  // midnight passes between them.
  EXPECT_GE(vel_date_compare(today, before), 0);
  EXPECT_LE(vel_date_compare(today, after), 0);
}

}  // namespace
