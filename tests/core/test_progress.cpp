#include "core/progress.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"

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

gboolean count_and_stay(gpointer data) {
  ++*static_cast<int*>(data);
  return G_SOURCE_CONTINUE;
}

// Letting events through dispatches what is ready, never waits for what is
// not, and cannot be held by a source that is always ready.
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
  add(g_timeout_source_new(10000), count, &later);
  gint64 start = g_get_monotonic_time();
  vel_progress_let_events_through();
  EXPECT_EQ(ready, 2);
  EXPECT_EQ(later, 0);
  EXPECT_LT(g_get_monotonic_time() - start, G_USEC_PER_SEC / 2);

  int spinning = 0;
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, count_and_stay, &spinning, nullptr);
  g_source_attach(idle, context);
  start = g_get_monotonic_time();
  vel_progress_let_events_through(30);
  const gint64 spent = g_get_monotonic_time() - start;
  EXPECT_GT(spinning, 0);
  EXPECT_GE(spent, 30000);
  EXPECT_LT(spent, G_USEC_PER_SEC / 2);

  // The callback for the main thread lets events through on every step and
  // stops once Abort was pressed.
  bool abort_pressed = false;
  VelProgress progress = vel_progress_letting_events_through([&] { return abort_pressed; });
  int before = spinning;
  EXPECT_TRUE(progress(1, 2));
  EXPECT_GT(spinning, before);
  abort_pressed = true;
  EXPECT_FALSE(progress(2, 2));
  EXPECT_TRUE(vel_progress_letting_events_through({})(1, 1));

  g_source_destroy(idle);
  g_source_unref(idle);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
