// Progress and abort of long work, one shape for the whole suite. Long loops
// in the library take an optional callback; the toolkit's busy window fills
// it with its "3 of 120" message and its Abort button.
//
// Long work runs in one of two ways. On the main thread it runs in steps and
// lets pending events through between them (vel_progress_let_events_through),
// so that windows redraw and Abort can be pressed; waits for programs run the
// main context themselves (vel_platform_run_command_line_and_wait). On a
// worker it touches no GTK and reports back through the main loop
// (g_main_context_invoke); its own error text is its own (core/error.h).
#pragma once

#include <cstdint>
#include <functional>

// Told that `done` of `total` steps are finished (total 0 while the amount is
// not known, as while a program runs). Returning false asks the work to stop;
// it then fails with the abort sentence below. An empty callback watches
// nothing, so the work never stops early. It runs on the thread that does the
// work, between steps, and must not start other long work itself.
using VelProgress = std::function<bool(uint64_t done, uint64_t total)>;

// Reports a step. False, with "The operation was aborted." as the error text,
// when the callback asked to stop.
bool vel_progress_report(const VelProgress& progress, uint64_t done, uint64_t total);

// Dispatches what is ready in the calling thread's main context (where GTK's
// events arrive on the main thread) without waiting for more. A source that
// stays ready, such as an idle call that adds itself again, cannot hold the
// work up: the pass ends after `budget_ms` milliseconds.
void vel_progress_let_events_through(int budget_ms = 50);

// A callback for long work on the main thread: each step lets events through,
// then asks `abort_requested` (may be empty) whether to stop.
VelProgress vel_progress_letting_events_through(std::function<bool()> abort_requested);
