/*
 * Reports steps of long work to an optional callback, failing with the abort text when it asks to
 * stop, and lets pending main-context events through between steps within a time budget.
 */
#include "core/progress.h"

#include <glib.h>

#include <utility>

#include "core/error.h"

bool vel_progress_report(const VelProgress& progress, uint64_t done, uint64_t total) {
  if (!progress || progress(done, total)) return true;
  vel_error_set("The operation was aborted.");
  return false;
}

void vel_progress_let_events_through(int budget_ms) {
  GMainContext* context = g_main_context_get_thread_default();
  const gint64 end = g_get_monotonic_time() + gint64{budget_ms} * 1000;
  while (g_main_context_pending(context)) {
    g_main_context_iteration(context, FALSE);
    // Checked after each dispatch, so one ready source runs even with a zero budget.
    if (g_get_monotonic_time() >= end) break;
  }
}

VelProgress vel_progress_letting_events_through(std::function<bool()> abort_requested) {
  return [abort_requested = std::move(abort_requested)](uint64_t, uint64_t) {
    vel_progress_let_events_through();
    // Events are dispatched before the question, so an Abort press handled just now stops this
    // same step.
    return !abort_requested || !abort_requested();
  };
}
