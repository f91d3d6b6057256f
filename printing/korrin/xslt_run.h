// Every XSLT transform of the suite, the markup transform of the XSLT wrapper
// and korrin's, runs in a helper process (velmoranth-transform, in
// ../libexec/velmoranth beside the programs' folder): stylesheets come from
// layouts that travel between users, and libxml2 does not survive a failed
// allocation everywhere. This process never compiles or runs a stylesheet:
// it sends the job, serves the documents the stylesheet asks for through
// the caller's loader, and waits, asking the caller's keep-going check
// between waits. The helper runs under limits of address space and
// processor time; the time budget is also kept here by the wall clock, and
// an abort or an exhausted budget kills the helper.
//
// Plain C++ on POSIX (korrin uses it and uses no GLib).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "printing/korrin/xslt_channel.h"

// What any one transform may take. A process-wide setting: the defaults are
// generous, tests set them low.
struct korrin_xslt_limits {
  double time_budget_seconds = 120;
  // What the transform may make: its nodes (at their size in memory) and
  // their text, and its serialised result. The markup of a long printout
  // takes a few megabytes.
  uint64_t max_result_bytes = 256u * 1024 * 1024;
  // How far the helper's address space may grow beyond what it took before
  // the transform began: documents, stylesheet, variables, result-tree
  // fragments and the result. Whole MiB, so that the message can name it.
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

enum class korrin_xslt_stop {
  none,
  aborted,
  out_of_time,
  too_large,
  out_of_memory,
  crashed,      // the helper ended by a fault of its own
  not_started,  // the helper could not be started
};

// Serves one document the stylesheet asks for, by the URI it gives: true
// with its bytes, or false with the message to report (may be empty).
using korrin_xslt_loader =
    std::function<bool(const std::string& uri, std::string& bytes, std::string& refusal)>;

struct korrin_xslt_outcome {
  bool ok = false;
  std::string result;  // the serialised result, when ok
  korrin_xslt_stop stop = korrin_xslt_stop::none;
  // A failure with the stylesheet's own errors (stop is none): where it
  // happened, and the messages as the job's mode reports them.
  korrin_xslt_channel::Stage stage = korrin_xslt_channel::Stage::apply;
  std::string messages;
  int signal = 0;      // what ended a crashed helper; 0 when it just ended
  std::string reason;  // why the helper could not be started
  korrin_xslt_limits limits;

  // The sentence that says why the transform stopped, without a line feed;
  // empty when it did not.
  std::string stop_message() const;
};

// Runs the job (its limits are filled in from the current ones) in a new
// helper, in a process group of its own with no signal blocked or ignored,
// and waits for it. `keep_going` (may be empty) is asked every few
// milliseconds while the helper runs, also while the job is being sent;
// false kills the helper's group.
korrin_xslt_outcome korrin_xslt_transform(korrin_xslt_channel::Job job,
                                          const korrin_xslt_loader& loader,
                                          const std::function<bool()>& keep_going);

// The helper's path: ../libexec/velmoranth/velmoranth-transform from the
// running executable's folder; empty when that folder is not known. Only an
// absolute path is started.
std::string korrin_xslt_helper_path();
// Tests start a stand-in in the helper's place (nullopt: the helper); returns
// the previous one (the shape of the suite's test seams).
std::optional<std::string> korrin_xslt_set_helper_path_for_testing(std::optional<std::string> path);
