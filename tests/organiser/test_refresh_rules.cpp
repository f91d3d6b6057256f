// The refresh timer's and the focus return's decisions, as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "organiser/refresh_rules.h"

namespace {

constexpr std::optional<int64_t> kNever;

std::string describe(const RefreshTimerDecision& d) {
  switch (d.action) {
    case RefreshTimerAction::stop:
      return "stop " + std::to_string(d.next_check_seconds);
    case RefreshTimerAction::refresh:
      return "refresh " + std::to_string(d.next_check_seconds);
    case RefreshTimerAction::wait:
      return "wait " + std::to_string(d.next_check_seconds);
  }
  return "?";
}

TEST(RefreshRules, TimerDecisionByPageActivityAndElapsedTime) {
  struct Case {
    int page;
    bool archive_open;
    bool active;
    std::optional<int64_t> elapsed;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // Never refreshed: at once, whatever the page and activity.
      {0, false, true, kNever, "refresh 30"},
      {0, false, false, kNever, "refresh 30"},
      {1, true, false, kNever, "refresh 30"},
      // Workspace, active: interval 30, due from 25 on.
      {0, true, true, 0, "wait 30"},
      {0, true, true, 20, "wait 10"},
      {0, true, true, 24, "wait 6"},
      {0, true, true, 25, "refresh 30"},
      {0, true, true, 26, "refresh 30"},
      {0, true, true, 30, "refresh 30"},
      // Workspace, inactive: interval 300, checked at least every 30 seconds.
      {0, false, false, 0, "wait 30"},
      {0, false, false, 280, "wait 20"},
      {0, false, false, 294, "wait 6"},
      {0, false, false, 295, "refresh 30"},
      // Archive: 180 active, 900 inactive.
      {1, true, true, 174, "wait 6"},
      {1, true, true, 175, "refresh 30"},
      {1, true, false, 175, "wait 30"},
      {1, true, false, 880, "wait 20"},
      {1, true, false, 895, "refresh 30"},
      // Long ago, as after a suspended machine.
      {0, true, true, int64_t{1} << 40, "refresh 30"},
      // Nothing to keep current: the timer ends.
      {1, false, true, 0, "stop 0"},
      {1, false, false, kNever, "stop 0"},
      {2, true, true, 0, "stop 0"},
      {-1, true, true, kNever, "stop 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "page " << c.page << ", archive " << c.archive_open << ", active " << c.active
                 << ", elapsed " << (c.elapsed ? std::to_string(*c.elapsed) : "never"));
    EXPECT_EQ(describe(refresh_timer_decide(c.page, c.archive_open, c.active, c.elapsed, false)),
              c.expected);
  }
}

// While a window is open above the main one, a due refresh waits a few seconds
// and checks again; one that is not due waits as it would anyway.
TEST(RefreshRules, BusyPutsOffOnlyADueRefresh) {
  struct Case {
    int page;
    bool archive_open;
    std::optional<int64_t> elapsed;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {0, false, kNever, "wait 5"}, {0, false, 25, "wait 5"}, {0, false, 3600, "wait 5"},
      {0, false, 20, "wait 10"},    {1, true, 10, "wait 30"}, {1, false, kNever, "stop 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << ", elapsed "
                                    << (c.elapsed ? std::to_string(*c.elapsed) : "never"));
    EXPECT_EQ(describe(refresh_timer_decide(c.page, c.archive_open, true, c.elapsed, true)),
              c.expected);
  }
}

// The timer run as the window carries it out, over ten minutes of an
// inactive workspace page refreshed at 0: it wakes every 30 seconds but
// refreshes once per 300.
TEST(RefreshRules, InactiveWorkspaceWakesOftenButRefreshesOncePerInterval) {
  int64_t last_refresh = 0;
  int64_t now = 0;
  int checks = 0;
  std::vector<int64_t> refreshes;
  while (now <= 700) {
    RefreshTimerDecision d = refresh_timer_decide(0, false, false, now - last_refresh, false);
    ++checks;
    if (d.action == RefreshTimerAction::refresh) {
      refreshes.push_back(now);
      last_refresh = now;
    }
    ASSERT_GT(d.next_check_seconds, 0);
    ASSERT_LE(d.next_check_seconds, 30);
    now += d.next_check_seconds;
  }
  EXPECT_EQ(refreshes, (std::vector<int64_t>{300, 600}));
  EXPECT_EQ(checks, 24);
}

TEST(RefreshRules, FocusReturnRefreshesTheWorkspaceAfterTenSeconds) {
  struct Case {
    int page;
    int seconds_away;
    bool busy;
    bool refreshes;
  };
  const std::vector<Case> cases = {
      {0, 10, false, true}, {0, 3600, false, true}, {0, 9, false, false},
      {0, 0, false, false}, {1, 60, false, false},  {0, 60, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "page " << c.page << ", away " << c.seconds_away << ", busy " << c.busy);
    EXPECT_EQ(focus_return_refreshes(c.page, c.seconds_away, c.busy), c.refreshes);
  }
}

}  // namespace
