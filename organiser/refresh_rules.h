// When the Organiser's lists refresh by themselves: the decisions of the
// refresh timer and of the return of the focus, as plain functions of the
// window's state, which the main window only carries out.
#pragma once

#include <cstdint>
#include <optional>

// What one run of the refresh timer does.
enum class RefreshTimerAction {
  stop,     // no successor: there is no list to keep current
  refresh,  // refresh the current list now
  wait,     // leave the list as it is
};

struct RefreshTimerDecision {
  RefreshTimerAction action = RefreshTimerAction::stop;
  // When the successor runs, in whole seconds (never more than 30); 0 with stop.
  int next_check_seconds = 0;
};

// The longest the timer sleeps between two checks.
inline constexpr int kRefreshTimerMaxDelaySeconds = 30;
// While a window is open above the main one, a due refresh waits this long.
inline constexpr int kRefreshTimerBusyRecheckSeconds = 5;

// The refresh interval of the page: 30 and 180 seconds while the window is
// active, 300 and 900 while it is not (page 0 the workspace, 1 the archive).
int refresh_interval_seconds(int page, bool window_active);

// Page 0 or 1, whether an archive is open, whether the main window is the
// active one, the whole seconds since the last refresh (nullopt when the list
// was never refreshed) and whether a window or busy state is on top of the
// main window. A refresh is due when the interval ends within 5 seconds; a
// due refresh is put off while busy, since the action on top still walks the
// rows, and the refresh that ends the action catches up.
RefreshTimerDecision refresh_timer_decide(int page, bool archive_open, bool window_active,
                                          std::optional<int64_t> seconds_since_refresh, bool busy);

// Whether the program's return after `seconds_away` refreshes the list.
bool focus_return_refreshes(int page, int seconds_away, bool busy);
