// The one owner of libxslt's process-wide state: the document loader, the
// default security preferences (which imports and includes are checked
// against while a stylesheet compiles) and the watch over a running
// transform. Every transform of the suite, the markup transform of the XSLT
// wrapper and korrin's, holds a korrin_xslt_run for its whole run: it sets
// its own loader and preferences and they are taken away afterwards, so that
// one kind of transform never runs with what the other left behind.
//
// Between runs the loader refuses every document and the preferences forbid
// everything: libxslt's own loader, which reads files from the disk, is never
// put back. Runs never overlap: a run waits for the one before to end.
//
// Plain C++ on libxml2 and libxslt (korrin uses it and uses no GLib).
#pragma once

#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/xsltInternals.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// What any one transform may take. A process-wide setting: the defaults are
// generous, tests set them low.
struct korrin_xslt_limits {
  double time_budget_seconds = 120;
  // What the transform may make: its nodes (at their size in memory) and
  // their text. The markup of a long printout takes a few megabytes.
  uint64_t max_result_bytes = 256u * 1024 * 1024;
  // How much the process's resident memory may grow while the transform
  // runs: variables, result-tree fragments and strings are outside the
  // result's count. Whole MiB, so that the message can name it. The same
  // holds for what libxml2 and libxslt allocate on the run's thread, counted
  // as they allocate, so that one instruction cannot outrun it.
  uint64_t memory_budget_mib = 1024;
};

korrin_xslt_limits korrin_xslt_get_limits();
// Installs new limits and returns the ones before (the shape of the suite's
// test seams).
korrin_xslt_limits korrin_xslt_set_limits(korrin_xslt_limits limits);

// Sets the limits for its lifetime (tests).
class korrin_xslt_limits_scope {
 public:
  explicit korrin_xslt_limits_scope(const korrin_xslt_limits& limits);
  ~korrin_xslt_limits_scope();
  korrin_xslt_limits_scope(const korrin_xslt_limits_scope&) = delete;
  korrin_xslt_limits_scope& operator=(const korrin_xslt_limits_scope&) = delete;

 private:
  korrin_xslt_limits previous_;
};

enum class korrin_xslt_stop { none, aborted, out_of_time, too_large, out_of_memory };

class korrin_xslt_run {
 public:
  // Waits for any other run, then installs `loader` (never null) and
  // `default_prefs` (not owned; alive until the run ends). `keep_going` (may
  // be empty) is asked between steps of a watched transform, at most every
  // few milliseconds; false stops it.
  korrin_xslt_run(xsltDocLoaderFunc loader, xsltSecurityPrefsPtr default_prefs,
                  std::function<bool()> keep_going);
  ~korrin_xslt_run();
  korrin_xslt_run(const korrin_xslt_run&) = delete;
  korrin_xslt_run& operator=(const korrin_xslt_run&) = delete;

  // Watches the context's steps against the time budget, the memory budget,
  // the size cap and `keep_going`, stopping it (XSLT_STATE_STOPPED) when one runs out.
  void watch(xsltTransformContextPtr context);
  korrin_xslt_stop stopped() const { return stop_; }
  // The sentence that says why the transform stopped, without a line feed;
  // empty when it did not.
  std::string stop_message() const;

  // Internal: called by the watch and by libxml2's allocator on the run's
  // thread, which counts the bytes libxml2 keeps and fails past the budgets.
  void on_step(xsltTransformContextPtr context);
  void on_node_created(const xmlNode* node);
  bool may_allocate(size_t bytes);
  void on_allocated(size_t bytes) { kept_bytes_ += static_cast<int64_t>(bytes); }
  void on_released(size_t bytes) { kept_bytes_ -= static_cast<int64_t>(bytes); }

 private:
  void stop(xsltTransformContextPtr context, korrin_xslt_stop why);
  void start_refusing();
  void stop_refusing();

  std::function<bool()> keep_going_;
  korrin_xslt_limits limits_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_asked_;
  std::chrono::steady_clock::time_point last_measured_;
  // The process's resident bytes when the run began; 0 when unknown.
  uint64_t start_resident_ = 0;
  int statm_fd_ = -1;
  uint64_t made_bytes_ = 0;
  // libxml2's allocations on the run's thread since it began, less what it
  // freed (blocks from before the run included, so it may go below zero).
  int64_t kept_bytes_ = 0;
  // Set when a budget ran out inside an instruction: every allocation fails
  // until the next step stops the transform.
  bool refusing_ = false;
  // While refusing, libxml2's and libxslt's messages are dropped; these are
  // the handlers to put back.
  bool quieted_ = false;
  xmlGenericErrorFunc saved_generic_ = nullptr;
  void* saved_generic_context_ = nullptr;
  xmlStructuredErrorFunc saved_structured_ = nullptr;
  void* saved_structured_context_ = nullptr;
  xmlGenericErrorFunc saved_xslt_generic_ = nullptr;
  void* saved_xslt_generic_context_ = nullptr;
  korrin_xslt_run* outer_counted_ = nullptr;
  korrin_xslt_stop stop_ = korrin_xslt_stop::none;
  xmlRegisterNodeFunc previous_register_ = nullptr;
  korrin_xslt_run* outer_ = nullptr;
  xsltDocLoaderFunc previous_loader_ = nullptr;
  xsltSecurityPrefsPtr previous_prefs_ = nullptr;
};
