#include "printing/korrin/xslt_run.h"

#include <libxml/globals.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Recursive: on the main thread a transform lets events through, and one of
// them may run another transform, which then nests.
std::recursive_mutex g_run_mutex;
// Guarded by g_run_mutex.
korrin_xslt_run* g_current = nullptr;
xsltSecurityPrefsPtr g_closed_prefs = nullptr;
bool g_debugger_installed = false;

std::mutex g_limits_mutex;
korrin_xslt_limits g_limits;

xmlDocPtr refuse_document(const xmlChar*, xmlDictPtr, int, void*, xsltLoadType) {
  return nullptr;
}

// Everything forbidden: what stands between runs. Made once and kept.
xsltSecurityPrefsPtr closed_prefs() {
  if (g_closed_prefs != nullptr) return g_closed_prefs;
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  if (prefs == nullptr) return nullptr;
  for (xsltSecurityOption option :
       {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
        XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
    if (xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid) != 0) {
      xsltFreeSecurityPrefs(prefs);
      return nullptr;
    }
  }
  g_closed_prefs = prefs;
  return prefs;
}

// libxslt calls its debugger hooks on every instruction of a context whose
// debug status is set; the watch is built on them.
void on_instruction(xmlNodePtr, xmlNodePtr, xsltTemplatePtr, xsltTransformContextPtr context) {
  if (g_current != nullptr && context != nullptr) g_current->on_step(context);
}

int on_call(xsltTemplatePtr, xmlNodePtr) {
  return 1;
}

void on_drop() {}

void on_node(xmlNodePtr node) {
  if (g_current != nullptr && node != nullptr) g_current->on_node_created(node);
}

// libxml2's allocations go through these, which delegate to the C library
// and only count and refuse: on a thread that holds a run, the bytes a run's
// libxml2 and libxslt keep are counted against its budgets, and past them
// every allocation fails, so that one instruction that copies gigabytes stops
// at the budget instead of after it. On other threads they are malloc and
// free. They are installed once, at start-up, before any thread runs.
thread_local korrin_xslt_run* t_counted_run = nullptr;

// What a block takes of the heap: its usable size and the C library's
// header, which for libxml2's many small blocks is a good part of them.
size_t footprint(void* block) {
  return malloc_usable_size(block) + sizeof(size_t);
}

void* counted_malloc(size_t size) {
  korrin_xslt_run* run = t_counted_run;
  if (run != nullptr && !run->may_allocate(size)) return nullptr;
  void* block = std::malloc(size);
  if (run != nullptr && block != nullptr) run->on_allocated(footprint(block));
  return block;
}

void counted_free(void* block) {
  if (block == nullptr) return;
  if (korrin_xslt_run* run = t_counted_run) run->on_released(footprint(block));
  std::free(block);
}

void* counted_realloc(void* block, size_t size) {
  korrin_xslt_run* run = t_counted_run;
  if (run == nullptr) return std::realloc(block, size);
  const size_t before = block != nullptr ? footprint(block) : 0;
  if (size > before && !run->may_allocate(size - before)) return nullptr;
  void* moved = std::realloc(block, size);
  if (moved != nullptr) {
    run->on_released(before);
    run->on_allocated(footprint(moved));
  }
  return moved;
}

char* counted_strdup(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(counted_malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// Only over the C library's own functions: an allocator someone else set up
// may not be mixed with malloc and free.
bool install_counted_allocator() {
  xmlFreeFunc free_function = nullptr;
  xmlMallocFunc malloc_function = nullptr;
  xmlReallocFunc realloc_function = nullptr;
  xmlStrdupFunc strdup_function = nullptr;
  if (xmlMemGet(&free_function, &malloc_function, &realloc_function, &strdup_function) != 0 ||
      free_function != std::free || malloc_function != std::malloc ||
      realloc_function != std::realloc) {
    return false;
  }
  return xmlMemSetup(counted_free, counted_malloc, counted_realloc, counted_strdup) == 0;
}

[[maybe_unused]] const bool g_allocator_installed = install_counted_allocator();

// Takes the messages of the allocations refused inside one instruction:
// libxslt tries every remaining node of a failed copy, and each failure
// reports.
void quiet(void*, const char*, ...) {}

constexpr auto kAskInterval = std::chrono::milliseconds(20);
// The clock is read on every instruction: one instruction may double a string
// or a fragment, so a count of instructions says nothing about the memory or
// the time between two checks. Memory grows at most as fast as it can be
// written, so a check every few milliseconds stops a doubling within one step
// of the budget.
constexpr auto kMeasureInterval = std::chrono::milliseconds(2);
constexpr uint64_t kMiB = 1024 * 1024;
constexpr int64_t kUnwindingRoom = 64 * kMiB;

// The process's resident bytes from an open /proc/self/statm; 0 when it
// cannot be read.
uint64_t resident_bytes(int statm_fd) {
  if (statm_fd < 0) return 0;
  char text[128];
  ssize_t n = pread(statm_fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  char* end = nullptr;
  std::strtoull(text, &end, 10);  // the total size, then the resident pages
  unsigned long long pages = std::strtoull(end, nullptr, 10);
  long page_size = sysconf(_SC_PAGESIZE);
  return page_size > 0 ? pages * static_cast<uint64_t>(page_size) : 0;
}

}  // namespace

korrin_xslt_limits korrin_xslt_get_limits() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

korrin_xslt_limits korrin_xslt_set_limits(korrin_xslt_limits limits) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  korrin_xslt_limits previous = g_limits;
  g_limits = limits;
  return previous;
}

korrin_xslt_limits_scope::korrin_xslt_limits_scope(const korrin_xslt_limits& limits)
    : previous_(korrin_xslt_get_limits()) {
  korrin_xslt_set_limits(limits);
}

korrin_xslt_limits_scope::~korrin_xslt_limits_scope() {
  korrin_xslt_set_limits(previous_);
}

korrin_xslt_run::korrin_xslt_run(xsltDocLoaderFunc loader, xsltSecurityPrefsPtr default_prefs,
                                 std::function<bool()> keep_going)
    : keep_going_(std::move(keep_going)), limits_(korrin_xslt_get_limits()) {
  g_run_mutex.lock();
  outer_ = g_current;
  g_current = this;
  // A nested run gives the outer one its own state back; the outermost
  // leaves the closed state, never libxslt's own loader, which reads from
  // the disk.
  previous_loader_ = outer_ != nullptr ? xsltDocDefaultLoader : refuse_document;
  previous_prefs_ = outer_ != nullptr ? xsltGetDefaultSecurityPrefs() : nullptr;
  if (!g_debugger_installed) {
    static void* hooks[3] = {reinterpret_cast<void*>(on_instruction),
                             reinterpret_cast<void*>(on_call), reinterpret_cast<void*>(on_drop)};
    g_debugger_installed = xsltSetDebuggerCallbacks(3, hooks) == 0;
  }
  xsltSetLoaderFunc(loader != nullptr ? loader : refuse_document);
  xsltSetDefaultSecurityPrefs(default_prefs != nullptr ? default_prefs : closed_prefs());
  previous_register_ = xmlRegisterNodeDefault(on_node);
  outer_counted_ = t_counted_run;
  t_counted_run = this;
  if (limits_.memory_budget_mib != 0) {
    statm_fd_ = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    start_resident_ = resident_bytes(statm_fd_);
  }
  start_ = last_asked_ = last_measured_ = std::chrono::steady_clock::now();
}

korrin_xslt_run::~korrin_xslt_run() {
  stop_refusing();
  t_counted_run = outer_counted_;
  if (statm_fd_ >= 0) close(statm_fd_);
  xmlRegisterNodeDefault(previous_register_);
  xsltSetLoaderFunc(previous_loader_);
  xsltSetDefaultSecurityPrefs(previous_prefs_ != nullptr ? previous_prefs_ : closed_prefs());
  g_current = outer_;
  g_run_mutex.unlock();
}

void korrin_xslt_run::watch(xsltTransformContextPtr context) {
  if (context == nullptr) return;
  // Without the hooks there is no watch: then the transform is refused
  // rather than run without a budget.
  if (!g_debugger_installed) {
    context->state = XSLT_STATE_STOPPED;
    return;
  }
  context->debugStatus = XSLT_DEBUG_RUN;
}

void korrin_xslt_run::on_node_created(const xmlNode* node) {
  made_bytes_ += sizeof(xmlNode);
  if ((node->type == XML_TEXT_NODE || node->type == XML_COMMENT_NODE ||
       node->type == XML_CDATA_SECTION_NODE) &&
      node->content != nullptr) {
    made_bytes_ += std::strlen(reinterpret_cast<const char*>(node->content));
  }
  // Inside one instruction: the allocations that would go on making nodes fail.
  if (limits_.max_result_bytes != 0 && made_bytes_ > limits_.max_result_bytes &&
      stop_ == korrin_xslt_stop::none) {
    stop_ = korrin_xslt_stop::too_large;
    start_refusing();
  }
}

bool korrin_xslt_run::may_allocate(size_t bytes) {
  if (refusing_) return false;
  if (limits_.memory_budget_mib == 0) return true;
  // A stopped transform unwinds, and libxml2 does not survive a failed
  // allocation everywhere: it gets some room above the budget, but no more,
  // since the instruction that was running when it stopped goes on.
  const int64_t room = stop_ != korrin_xslt_stop::none ? kUnwindingRoom : 0;
  if (kept_bytes_ + static_cast<int64_t>(bytes) >
      static_cast<int64_t>(limits_.memory_budget_mib * kMiB) + room) {
    // Past the budget nothing more is given until the next step stops the
    // transform: libxslt goes on after a failed copy, and each failure
    // would try again.
    if (stop_ == korrin_xslt_stop::none) stop_ = korrin_xslt_stop::out_of_memory;
    start_refusing();
    return false;
  }
  return true;
}

void korrin_xslt_run::start_refusing() {
  refusing_ = true;
  if (quieted_) return;
  quieted_ = true;
  saved_generic_ = xmlGenericError;
  saved_generic_context_ = xmlGenericErrorContext;
  saved_structured_ = xmlStructuredError;
  saved_structured_context_ = xmlStructuredErrorContext;
  saved_xslt_generic_ = xsltGenericError;
  saved_xslt_generic_context_ = xsltGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, quiet);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  xsltSetGenericErrorFunc(nullptr, quiet);
}

void korrin_xslt_run::stop_refusing() {
  refusing_ = false;
  if (!quieted_) return;
  quieted_ = false;
  // Each handler only while it is still the quiet one: an owner that put its
  // own back meanwhile keeps it.
  if (xmlGenericError == quiet) {
    xmlSetGenericErrorFunc(saved_generic_context_, saved_generic_);
    if (xmlStructuredError == nullptr) {
      xmlSetStructuredErrorFunc(saved_structured_context_, saved_structured_);
    }
  }
  if (xsltGenericError == quiet)
    xsltSetGenericErrorFunc(saved_xslt_generic_context_, saved_xslt_generic_);
}

void korrin_xslt_run::on_step(xsltTransformContextPtr context) {
  // The instruction that ran over has ended. libxml2 does not survive a
  // failed allocation everywhere (XPath evaluation does not), so the steps
  // that unwind the stopped transform are given memory again.
  stop_refusing();
  if (stop_ != korrin_xslt_stop::none) {
    stop(context, stop_);
    return;
  }
  // Adjacent text is gathered in one growing buffer, outside the node count.
  if (limits_.max_result_bytes != 0 &&
      made_bytes_ + static_cast<uint64_t>(context->lasttuse) > limits_.max_result_bytes) {
    stop(context, korrin_xslt_stop::too_large);
    return;
  }
  auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - start_).count() > limits_.time_budget_seconds) {
    stop(context, korrin_xslt_stop::out_of_time);
    return;
  }
  if (start_resident_ != 0 && now - last_measured_ >= kMeasureInterval) {
    last_measured_ = now;
    const uint64_t resident = resident_bytes(statm_fd_);
    if (resident > start_resident_ &&
        resident - start_resident_ > limits_.memory_budget_mib * kMiB) {
      stop(context, korrin_xslt_stop::out_of_memory);
      return;
    }
  }
  if (keep_going_ && now - last_asked_ >= kAskInterval) {
    last_asked_ = now;
    if (!keep_going_()) stop(context, korrin_xslt_stop::aborted);
  }
}

void korrin_xslt_run::stop(xsltTransformContextPtr context, korrin_xslt_stop why) {
  stop_ = why;
  // The stopped state alone ends only some of libxslt's loops; an exhausted
  // operation limit makes every further instruction fail at once.
  context->state = XSLT_STATE_STOPPED;
  context->opLimit = 1;
  context->opCount = 1;
}

std::string korrin_xslt_run::stop_message() const {
  char text[160];
  switch (stop_) {
    case korrin_xslt_stop::none:
      return {};
    case korrin_xslt_stop::aborted:
      return "The operation was aborted.";
    case korrin_xslt_stop::out_of_time:
      std::snprintf(text, sizeof text,
                    "The transform took longer than its time budget of %g seconds.",
                    limits_.time_budget_seconds);
      return text;
    case korrin_xslt_stop::out_of_memory:
      std::snprintf(text, sizeof text,
                    "The transform used more memory than its budget of %llu MiB.",
                    static_cast<unsigned long long>(limits_.memory_budget_mib));
      return text;
    case korrin_xslt_stop::too_large: {
      const uint64_t cap = limits_.max_result_bytes;
      if (cap % kMiB == 0) {
        std::snprintf(text, sizeof text, "The transform's result is larger than %llu MiB.",
                      static_cast<unsigned long long>(cap / kMiB));
      } else {
        std::snprintf(text, sizeof text, "The transform's result is larger than %llu bytes.",
                      static_cast<unsigned long long>(cap));
      }
      return text;
    }
  }
  return {};
}
