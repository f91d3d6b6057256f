#include "core/progress.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "tests/test_support.h"

namespace {

TEST(Progress, ReportPassesStepsOnAndTurnsStopIntoTheAbortText) {
  vel_error_set("earlier");
  EXPECT_TRUE(vel_progress_report({}, 5, 10));
  EXPECT_STREQ(vel_error_get(), "earlier") << "going on leaves the text alone";

  std::vector<std::pair<uint64_t, uint64_t>> seen;
  VelProgress stop_at_three = [&](uint64_t done, uint64_t total) {
    seen.emplace_back(done, total);
    return done < 3;
  };
  EXPECT_TRUE(vel_progress_report(stop_at_three, 1, 3));
  EXPECT_TRUE(vel_progress_report(stop_at_three, 2, 3));
  EXPECT_STREQ(vel_error_get(), "earlier");
  EXPECT_FALSE(vel_progress_report(stop_at_three, 3, 3));
  EXPECT_STREQ(vel_error_get(), "The operation was aborted.");
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

gboolean count(gpointer data) {
  ++*static_cast<int*>(data);
  return G_SOURCE_REMOVE;
}

// An idle call that stays ready, up to a minute: only a pass that nothing
// ends keeps it that long, and is then let go with `held` set.
struct Spinner {
  int count = 0;
  gint64 give_up_at = 0;
  bool held = false;
};

gboolean count_and_stay(gpointer data) {
  auto* spinner = static_cast<Spinner*>(data);
  ++spinner->count;
  if (g_get_monotonic_time() < spinner->give_up_at) return G_SOURCE_CONTINUE;
  spinner->held = true;
  return G_SOURCE_REMOVE;
}

// Letting events through dispatches what is ready, never waits for what is
// not, and cannot be held by a source that is always ready. What is not ready
// comes in a minute: a pass that waited for it would dispatch it.
TEST(Progress, LettingEventsThroughIsOneBoundedPass) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto add = [&](GSource* source, GSourceFunc f, int* counter) {
    g_source_set_callback(source, f, counter, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
  };

  int ready = 0, later = 0;
  add(g_idle_source_new(), count, &ready);
  add(g_timeout_source_new(0), count, &ready);
  add(g_timeout_source_new(vel_test::kWatchdogMs), count, &later);
  vel_progress_let_events_through();
  EXPECT_EQ(ready, 2);
  EXPECT_EQ(later, 0);

  Spinner spinner;
  spinner.give_up_at = g_get_monotonic_time() + gint64{vel_test::kWatchdogMs} * 1000;
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, count_and_stay, &spinner, nullptr);
  g_source_attach(idle, context);
  const gint64 start = g_get_monotonic_time();
  vel_progress_let_events_through(30);
  EXPECT_GT(spinner.count, 0);
  EXPECT_FALSE(spinner.held) << "an idle call that stays ready held the pass";
  // The budget is used before the pass gives up; a slow machine only adds to it.
  EXPECT_GE(g_get_monotonic_time() - start, 30000);

  // The callback for the main thread lets events through on every step and
  // stops once Abort was pressed.
  bool abort_pressed = false;
  VelProgress progress = vel_progress_letting_events_through([&] { return abort_pressed; });
  int before = spinner.count;
  EXPECT_TRUE(progress(1, 2));
  EXPECT_GT(spinner.count, before);
  abort_pressed = true;
  EXPECT_FALSE(progress(2, 2));
  EXPECT_TRUE(vel_progress_letting_events_through({})(1, 1));

  g_source_destroy(idle);
  g_source_unref(idle);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
