// velmoranth-transform: runs one XSLT transform for the suite and ends.
//
// Layouts travel between users, and libxml2 does not survive a failed
// allocation everywhere: a stylesheet that exhausts memory or trips a fault
// ends this process, never the program with the user's unsaved work. The
// suite starts it with a socket as its standard input and output, sends the
// job (stylesheet, document, limits), serves the documents the stylesheet
// asks for, and gets back the result or a failure. Limits of address space
// and processor time are set here from the job; the suite enforces its
// wall-clock time-out and Abort by killing the process.
#include <glib.h>
#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "printing/korrin/xslt_channel.h"

namespace {

namespace channel = korrin_xslt_channel;

constexpr int kIn = 0;
constexpr int kOut = 1;
constexpr uint64_t kMiB = 1024 * 1024;

channel::Job g_job;

// ---------------------------------------------------------------------------
// Talking to the suite

bool write_all(const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(kOut, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = read(kIn, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_frame(char& kind, std::string& payload) {
  char head[5];
  if (!read_all(head, sizeof head)) return false;
  kind = head[0];
  uint32_t size = 0;
  std::memcpy(&size, head + 1, 4);
  payload.resize(size);
  return read_all(payload.data(), size);
}

[[noreturn]] void finish(const std::string& frame) {
  _exit(write_all(frame.data(), frame.size()) ? 0 : 1);
}

// ---------------------------------------------------------------------------
// Messages and the signs of exhausted memory

// The markup transform reports every message, as its caller shows them
// (cut to 15 lines there); korrin reports only the last message of libxslt.
std::string g_messages;
std::string g_last_xslt_message;
// Set once libxml2 or libxslt said that an allocation failed: a failure after
// that is the budget's, however libxml2 went on.
volatile sig_atomic_t g_memory_failed = 0;

// Reports a failure without a text and ends. Allocates nothing: it runs when
// memory is exhausted and in the fault handler.
[[noreturn]] void fail_plainly(channel::Stop stop, channel::Stage stage, int signal_number) {
  static char frame[37];
  const uint64_t fields[4] = {static_cast<uint64_t>(stop), static_cast<uint64_t>(stage),
                              static_cast<uint64_t>(signal_number), 0};
  const uint32_t size = sizeof fields;
  frame[0] = channel::kFailed;
  std::memcpy(frame + 1, &size, 4);
  std::memcpy(frame + 5, fields, sizeof fields);
  _exit(write_all(frame, sizeof frame) ? 0 : 1);
}

[[noreturn]] void out_of_memory() {
  fail_plainly(channel::Stop::out_of_memory, channel::Stage::apply, 0);
}

// A failure with the stylesheet's messages, or one past the budget.
[[noreturn]] void fail(channel::Stop stop, channel::Stage stage) {
  if (stop != channel::Stop::none) fail_plainly(stop, stage, 0);
  try {
    channel::Failure failure;
    failure.stage = stage;
    failure.text = g_job.mode == channel::Mode::markup ? g_messages : g_last_xslt_message;
    finish(channel::encode(failure));
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

// libxml2 records each error, a failed allocation as XML_ERR_NO_MEMORY, before
// it hands the message on; past that point it may go on with null pointers.
void check_memory() {
  const xmlError* last = xmlGetLastError();
  if (last != nullptr && last->code == XML_ERR_NO_MEMORY) out_of_memory();
}

// libxslt's own reports of failed allocations are messages only.
bool tells_of_failed_allocation(const char* message) {
  static const char* const kSigns[] = {
      "malloc failed",  "out of memory",  "allocation fail",    "not enough memory",
      "realloc failed", "malloc problem", "Failed to allocate", "re-allocation failure"};
  for (const char* sign : kSigns) {
    if (std::strstr(message, sign) != nullptr) return true;
  }
  return false;
}

__attribute__((format(printf, 2, 0))) void add_message(bool from_xslt, const char* format,
                                                       va_list args) {
  char text[1024];
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) text[0] = '\0';
  if (tells_of_failed_allocation(text)) g_memory_failed = 1;
  check_memory();
  try {
    g_messages += text;
    if (from_xslt) {
      g_last_xslt_message = std::string("XSLT error: ") + text;
      if (g_last_xslt_message.back() != '\n') g_last_xslt_message += '\n';
    }
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

__attribute__((format(printf, 2, 3))) void on_xml_message(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  add_message(false, format, args);
  va_end(args);
}

__attribute__((format(printf, 2, 3))) void on_xslt_message(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  add_message(true, format, args);
  va_end(args);
}

// A fault ends the helper with its own report; one after a failed allocation
// is the memory budget's. On a stack of its own, so that a stack overflow is
// reported too.
void on_fault(int signal_number) {
  fail_plainly(g_memory_failed != 0 ? channel::Stop::out_of_memory : channel::Stop::crashed,
               channel::Stage::apply, signal_number);
}

void catch_faults() {
  static char stack[64 * 1024];
  stack_t alternate = {};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof stack;
  sigaltstack(&alternate, nullptr);
  struct sigaction action = {};
  action.sa_handler = on_fault;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP}) {
    sigaction(signal_number, &action, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Limits

// The address space the helper takes before the transform, from /proc.
uint64_t address_space_bytes() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(file, "%llu", &pages);
  std::fclose(file);
  return read == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// A limit of our own, never above the one we were started with: that one
// cannot be raised.
bool lower_limit(int resource, rlim_t wanted_soft, rlim_t wanted_hard) {
  struct rlimit limit = {};
  if (getrlimit(resource, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY) {
    wanted_soft = std::min(wanted_soft, limit.rlim_max);
    wanted_hard = std::min(wanted_hard, limit.rlim_max);
  }
  limit = {wanted_soft, wanted_hard};
  return setrlimit(resource, &limit) == 0;
}

bool set_limits() {
  if (g_job.memory_budget_mib != 0) {
    const uint64_t used = address_space_bytes();
    if (used == 0) return false;
    const rlim_t bytes = used + g_job.memory_budget_mib * kMiB;
    if (!lower_limit(RLIMIT_AS, bytes, bytes)) return false;
  }
  // The soft limit sends SIGXCPU, which ends the helper; the hard one kills.
  return g_job.cpu_seconds == 0 ||
         lower_limit(RLIMIT_CPU, g_job.cpu_seconds, g_job.cpu_seconds + 1);
}

// What the result takes in memory, counted as its nodes are made: their size
// and their text.
uint64_t g_made_bytes = 0;
bool g_counting = false;
// Adjacent text is gathered in one growing buffer of the context, outside
// the count of nodes: a timer of processor time looks at it.
xsltTransformContextPtr g_context = nullptr;
constexpr long kSizeWatchMicroseconds = 10000;

void on_size_watch(int) {
  const xsltTransformContextPtr context = g_context;
  if (context == nullptr || g_job.max_result_bytes == 0) return;
  const int gathered = *static_cast<volatile int*>(&context->lasttuse);
  if (g_made_bytes + static_cast<uint64_t>(std::max(gathered, 0)) > g_job.max_result_bytes) {
    fail_plainly(channel::Stop::too_large, channel::Stage::apply, 0);
  }
}

void watch_gathered_text(xsltTransformContextPtr context) {
  g_context = context;
  if (g_job.max_result_bytes == 0) return;
  struct sigaction action = {};
  action.sa_handler = on_size_watch;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGVTALRM, &action, nullptr);
  const struct itimerval every = {{0, kSizeWatchMicroseconds}, {0, kSizeWatchMicroseconds}};
  setitimer(ITIMER_VIRTUAL, &every, nullptr);
}

void on_node(xmlNodePtr node) {
  if (!g_counting || node == nullptr) return;
  g_made_bytes += sizeof(xmlNode);
  if ((node->type == XML_TEXT_NODE || node->type == XML_COMMENT_NODE ||
       node->type == XML_CDATA_SECTION_NODE) &&
      node->content != nullptr) {
    g_made_bytes += std::strlen(reinterpret_cast<const char*>(node->content));
  }
  if (g_job.max_result_bytes != 0 && g_made_bytes > g_job.max_result_bytes) {
    fail(channel::Stop::too_large, channel::Stage::apply);
  }
}

// ---------------------------------------------------------------------------
// Documents the stylesheet asks for come from the suite

xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

// korrin parses with internal entities expanded; nothing else is loaded.
constexpr int kKorrinParseOptions = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOCDATA;
// The markup transform never loads a DTD or expands an external entity.
constexpr int kMarkupForbidden =
    XML_PARSE_DTDLOAD | XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_XINCLUDE | XML_PARSE_HUGE;

xmlDocPtr load(const xmlChar* uri, xmlDictPtr dict, int options) {
  const char* name = reinterpret_cast<const char*>(uri);
  if (name == nullptr) return nullptr;
  channel::Writer request;
  request.text(name);
  const std::string frame = request.frame(channel::kLoad);
  if (!write_all(frame.data(), frame.size())) _exit(1);
  char kind = 0;
  std::string bytes;
  if (!read_frame(kind, bytes)) _exit(1);
  if (kind == channel::kRefused) {
    if (g_job.mode == channel::Mode::markup) g_messages += bytes;
    return nullptr;
  }
  if (kind != channel::kDocument || bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) return nullptr;
  if (dict != nullptr) {
    // Stylesheet documents share the stylesheet's dictionary, as libxslt's
    // own loader arranges.
    if (context->dict != nullptr) xmlDictFree(context->dict);
    context->dict = dict;
    xmlDictReference(dict);
  }
  if (g_job.mode == channel::Mode::markup) {
    options = (options & ~kMarkupForbidden) | XML_PARSE_NONET;
  } else {
    options = (options | kKorrinParseOptions) & ~XML_PARSE_DTDLOAD;
  }
  xmlDocPtr document = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()),
                                         name, nullptr, options);
  xmlFreeParserCtxt(context);
  return document;
}

xmlDocPtr load_document(const xmlChar* uri, xmlDictPtr dict, int options, void*, xsltLoadType) {
  try {
    return load(uri, dict, options);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}

// Markup: files are read only where the suite would serve them, plain entry
// names of the layout. korrin: libxslt takes a reference's label for a URI
// scheme and asks the network check; only labels of the session's sources pass.
int allow_entry_read(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value) {
  return g_job.readable && channel::is_entry_name(value) ? 1 : 0;
}

int allow_session_reference(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* uri) {
  const char* colon = uri != nullptr ? std::strchr(uri, ':') : nullptr;
  if (colon == nullptr) return 0;
  const std::string label(uri, colon);
  for (const std::string& known : g_job.labels) {
    if (known == label) return 1;
  }
  return 0;
}

xsltSecurityPrefsPtr new_security_prefs() {
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  if (prefs == nullptr) return nullptr;
  const bool markup = g_job.mode == channel::Mode::markup;
  if (xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE,
                           markup ? allow_entry_read : xsltSecurityForbid) != 0 ||
      xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid) != 0 ||
      xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid) != 0 ||
      xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK,
                           markup ? xsltSecurityForbid : allow_session_reference) != 0 ||
      xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid) != 0) {
    xsltFreeSecurityPrefs(prefs);
    return nullptr;
  }
  return prefs;
}

// ---------------------------------------------------------------------------
// The suite's extension functions

constexpr const char* kExtensionNamespace = "https://velmoranth.org/extensions";

const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

void upper_case(xmlXPathParserContextPtr context, int nargs) {
  if (nargs != 1) {
    // Every argument leaves the stack, so that the caller finds it balanced.
    for (int i = 0; i < nargs; ++i) xmlXPathFreeObject(valuePop(context));
    xsltTransformError(xsltXPathGetTransformContext(context), nullptr, nullptr,
                       "Wrong number of arguments to upper-case().\n");
    xmlXPathSetArityError(context);
    return;
  }
  if (context->value == nullptr || context->value->type != XPATH_STRING) {
    xmlXPathStringFunction(context, 1);
    if (context->error != XPATH_EXPRESSION_OK) return;
  }
  xmlXPathObjectPtr argument = valuePop(context);
  if (argument == nullptr) {
    xmlXPathSetError(context, XPATH_INVALID_OPERAND);
    return;
  }
  const char* text =
      argument->stringval != nullptr ? reinterpret_cast<const char*>(argument->stringval) : "";
  char* upper = g_utf8_strup(text, -1);
  xmlXPathFreeObject(argument);
  valuePush(context, xmlXPathNewString(X(upper)));
  g_free(upper);
}

void* init_extension_module(xsltTransformContextPtr context, const xmlChar* uri) {
  xsltRegisterExtFunction(context, X("upper-case"), uri, upper_case);
  return nullptr;
}

// The module serves stylesheets that name the namespace among their
// extension prefixes; the global function serves those that only call it.
bool register_extensions() {
  exsltRegisterAll();
  if (xsltRegisterExtModule(X(kExtensionNamespace), init_extension_module, nullptr) != 0 ||
      xsltRegisterExtModuleFunction(X("upper-case"), X(kExtensionNamespace), upper_case) != 0) {
    xsltGenericError(xsltGenericErrorContext, "Error when registering XSLT extension module.\n");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

xmlDocPtr parse(const std::string& bytes, const std::string& url) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  const bool korrin = g_job.mode == channel::Mode::korrin;
  xmlResetLastError();
  xmlDocPtr document = xmlReadMemory(
      bytes.data(), static_cast<int>(bytes.size()), url.empty() ? nullptr : url.c_str(), nullptr,
      korrin ? kKorrinParseOptions | XML_PARSE_NOERROR | XML_PARSE_NOWARNING : XML_PARSE_NONET);
  check_memory();
  return document;
}

// korrin reports a parse failure with libxml2's last message.
[[noreturn]] void fail_parse(channel::Stage stage) {
  if (g_job.mode == channel::Mode::korrin) {
    const xmlError* error = xmlGetLastError();
    if (error != nullptr && error->message != nullptr) {
      std::string message = error->message;
      while (!message.empty() && message.back() == '\n') message.pop_back();
      g_last_xslt_message = "XML parse error: " + message + "\n";
    } else {
      g_last_xslt_message = "Unspecified XML parse error.\n";
    }
  }
  fail(channel::Stop::none, stage);
}

[[noreturn]] void run() {
  xsltSetGenericErrorFunc(nullptr, on_xslt_message);
  xmlSetGenericErrorFunc(nullptr, on_xml_message);
  xmlSetExternalEntityLoader(refuse_external_entity);
  xsltSetLoaderFunc(load_document);
  const bool korrin = g_job.mode == channel::Mode::korrin;

  xmlDocPtr document = parse(g_job.document, g_job.document_url);
  if (document == nullptr) fail_parse(channel::Stage::document);
  xmlDocPtr stylesheet_document = parse(g_job.stylesheet, g_job.stylesheet_url);
  if (stylesheet_document == nullptr) fail_parse(channel::Stage::stylesheet);
  g_messages.clear();
  g_last_xslt_message.clear();

  // Imports and includes are resolved while compiling, before any transform
  // context exists: they are checked against the defaults.
  xsltSecurityPrefsPtr prefs = new_security_prefs();
  if (prefs == nullptr || !register_extensions())
    fail(channel::Stop::none, channel::Stage::compile);
  xsltSetDefaultSecurityPrefs(prefs);
  xsltStylesheetPtr stylesheet = xsltParseStylesheetDoc(stylesheet_document);
  check_memory();
  // xsltParseStylesheetDoc can return a stylesheet that has errors.
  if (stylesheet == nullptr || stylesheet->errors != 0) {
    fail(g_memory_failed != 0 ? channel::Stop::out_of_memory : channel::Stop::none,
         channel::Stage::compile);
  }

  xsltTransformContextPtr context = xsltNewTransformContext(stylesheet, document);
  if (context == nullptr || xsltSetCtxtSecurityPrefs(prefs, context) != 0) {
    if (!korrin) g_messages += "Could not set up the XSLT transform.\n";
    if (korrin) g_last_xslt_message = "Internal error: Couldn't set up XSLT transformation.\n";
    fail(channel::Stop::none, channel::Stage::apply);
  }
  std::vector<const char*> params;
  for (const std::string& param : g_job.params) params.push_back(param.c_str());
  params.push_back(nullptr);
  xmlRegisterNodeDefault(on_node);
  watch_gathered_text(context);
  g_counting = true;
  xmlDocPtr result =
      xsltApplyStylesheetUser(stylesheet, document, params.data(), nullptr, nullptr, context);
  g_counting = false;
  check_memory();
  // A transform whose context ended in an error has failed even when libxslt
  // made a document.
  if (result == nullptr || context->state != XSLT_STATE_OK) {
    fail(g_memory_failed != 0 ? channel::Stop::out_of_memory : channel::Stop::none,
         channel::Stage::apply);
  }

  xmlChar* bytes = nullptr;
  int size = 0;
  if (korrin) {
    if (xsltSaveResultToString(&bytes, &size, result, stylesheet) != 0) size = -1;
  } else {
    xmlDocDumpMemory(result, &bytes, &size);
    if (bytes == nullptr) size = -1;
  }
  check_memory();
  if (size < 0) {
    g_last_xslt_message = "Internal error: Couldn't get XSLT result.\n";
    g_messages += "Could not serialise the XSLT result.\n";
    fail(g_memory_failed != 0 ? channel::Stop::out_of_memory : channel::Stop::none,
         channel::Stage::serialise);
  }
  // Text gathered into one node grew outside the count of nodes.
  if (g_job.max_result_bytes != 0 && static_cast<uint64_t>(size) > g_job.max_result_bytes) {
    fail(channel::Stop::too_large, channel::Stage::apply);
  }
  channel::Writer w;
  w.text(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));
  finish(w.frame(channel::kResult));
}

}  // namespace

int main() {
  // Never outlive the suite's program that waits for the result, hold none
  // of its files, and leave no core dump behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  close_range(3, ~0u, 0);
  const struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  catch_faults();
  char kind = 0;
  std::string payload;
  if (!read_frame(kind, payload) || kind != channel::kJob || !channel::decode(payload, g_job)) {
    return 2;
  }
  payload = std::string();
  if (!set_limits()) return 2;
  try {
    run();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
}
