#include "organiser/refresh_rules.h"

#include <algorithm>

namespace {

// A refresh this close to the end of its interval is done at once.
constexpr int kEarlySeconds = 5;
// Away this long, the user may have changed files elsewhere.
constexpr int kFocusReturnSeconds = 10;

}  // namespace

int refresh_interval_seconds(int page, bool window_active) {
  if (window_active) return page == 0 ? 30 : 180;
  return page == 0 ? 300 : 900;
}

RefreshTimerDecision refresh_timer_decide(int page, bool archive_open, bool window_active,
                                          std::optional<int64_t> seconds_since_refresh, bool busy) {
  if ((page == 1 && !archive_open) || (page != 0 && page != 1)) return {};
  const int interval = refresh_interval_seconds(page, window_active);
  const bool due = !seconds_since_refresh || *seconds_since_refresh >= interval - kEarlySeconds;
  if (due && busy) return {RefreshTimerAction::wait, kRefreshTimerBusyRecheckSeconds};
  if (due) {
    return {RefreshTimerAction::refresh, std::min(interval, kRefreshTimerMaxDelaySeconds)};
  }
  const int64_t left = interval - *seconds_since_refresh;
  return {RefreshTimerAction::wait,
          static_cast<int>(std::min<int64_t>(left, kRefreshTimerMaxDelaySeconds))};
}

bool focus_return_refreshes(int page, int seconds_away, bool busy) {
  return page == 0 && seconds_away >= kFocusReturnSeconds && !busy;
}
