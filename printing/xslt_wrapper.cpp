#include "printing/xslt_wrapper.h"

#include <glib.h>
#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/xml.h"
#include "core/zip_access.h"
#include "printing/korrin/xslt_run.h"
#include "toolkit/resources_archive.h"

namespace {

const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

// ---------------------------------------------------------------------------
// Captured messages

// libxslt's messages go where libxml2's go, for one entry point.
class CaptureScope {
 public:
  CaptureScope() : xslt_generic_(xsltGenericError), xslt_generic_context_(xsltGenericErrorContext) {
    xsltSetGenericErrorFunc(nullptr, vel_xml_capture_message);
  }
  ~CaptureScope() { xsltSetGenericErrorFunc(xslt_generic_context_, xslt_generic_); }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

  // The captured text as the error text, then the caller's sentence.
  void fail(const char* sentence) const { capture_.fail(sentence, "Unknown XSLT error."); }

 private:
  VelXmlMessageCapture capture_;
  xmlGenericErrorFunc xslt_generic_;
  void* xslt_generic_context_;
};

// ---------------------------------------------------------------------------
// Loading documents only from the run's archive

thread_local zip_t* g_archive = nullptr;

// A plain relative entry name: no scheme, no absolute path, no way up, no
// fragment or query, and printable ASCII.
bool is_entry_name(const char* uri) {
  if (uri == nullptr || uri[0] == '\0' || uri[0] == '/') return false;
  for (const char* p = uri; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7F || c == ':' || c == '\\' || c == '?' || c == '#') return false;
  }
  std::string name(uri);
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// Caps what one document may take in memory.
constexpr zip_uint64_t kMaxEntrySize = 64u * 1024 * 1024;

std::optional<std::string> read_entry(zip_t* archive, const char* name) {
  zip_stat_t stat;
  if (!vel_zip_stat_file(archive, name, &stat)) return std::nullopt;
  if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > kMaxEntrySize) return std::nullopt;
  zip_file_t* file = vel_zip_open_file(archive, name);
  if (file == nullptr) return std::nullopt;
  std::string bytes(static_cast<size_t>(stat.size), '\0');
  size_t count = 0;
  bool ok = vel_zip_read_from_file(file, bytes.data(), bytes.size(), &count);
  vel_zip_close_file(file);
  if (!ok || count != bytes.size()) return std::nullopt;
  return bytes;
}

xmlDocPtr load_from_archive(const xmlChar* uri, xmlDictPtr dict, int options, void*, xsltLoadType) {
  const char* name = reinterpret_cast<const char*>(uri);
  if (g_archive == nullptr || !is_entry_name(name)) {
    vel_xml_capture_message(nullptr,
                            "Refused to load \"%s\": only entries of the layout are readable.\n",
                            name != nullptr ? name : "");
    return nullptr;
  }
  std::optional<std::string> bytes = read_entry(g_archive, name);
  if (!bytes) {
    vel_xml_capture_message(nullptr, "Could not read \"%s\".\n", name);
    return nullptr;
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) return nullptr;
  if (dict != nullptr) {
    // Stylesheet documents share the stylesheet's dictionary, as libxslt's
    // own loader arranges.
    if (context->dict != nullptr) xmlDictFree(context->dict);
    context->dict = dict;
    xmlDictReference(dict);
  }
  // No DTD loading, no external entities, no network, whatever the caller asked.
  options &= ~(XML_PARSE_DTDLOAD | XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_XINCLUDE |
               XML_PARSE_HUGE);
  options |= XML_PARSE_NONET;
  xmlDocPtr document = xmlCtxtReadMemory(context, bytes->data(), static_cast<int>(bytes->size()),
                                         name, nullptr, options);
  xmlFreeParserCtxt(context);
  return document;
}

// Reading is allowed only where the loader above would serve it: plain entry
// names of the run's archive. Everything else, and all writing, is forbidden.
int allow_entry_read(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value) {
  return g_archive != nullptr && is_entry_name(value) ? 1 : 0;
}

xsltSecurityPrefsPtr new_locked_down_prefs() {
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  if (prefs == nullptr) return nullptr;
  if (xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, allow_entry_read) != 0 ||
      xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid) != 0 ||
      xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid) != 0 ||
      xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid) != 0 ||
      xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid) != 0) {
    xsltFreeSecurityPrefs(prefs);
    return nullptr;
  }
  return prefs;
}

struct SecurityPrefsDeleter {
  void operator()(xsltSecurityPrefs* prefs) const { xsltFreeSecurityPrefs(prefs); }
};
using SecurityPrefsPtr = std::unique_ptr<xsltSecurityPrefs, SecurityPrefsDeleter>;

// ---------------------------------------------------------------------------
// Process-wide set-up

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
  VelGPtr<char> upper(g_utf8_strup(text, -1));
  xmlXPathFreeObject(argument);
  valuePush(context, xmlXPathNewString(X(upper.get())));
}

void* init_extension_module(xsltTransformContextPtr context, const xmlChar* uri) {
  xsltRegisterExtFunction(context, X("upper-case"), uri, upper_case);
  return nullptr;
}

bool g_exslt_registered = false;
bool g_module_registered = false;

// False when the extension module could not be registered (tried again on
// the next compilation).
bool register_once() {
  if (!g_exslt_registered) {
    exsltRegisterAll();
    g_exslt_registered = true;
  }
  if (!g_module_registered) {
    // The module serves stylesheets that name the namespace among their
    // extension prefixes; the global function serves those that only call it.
    if (xsltRegisterExtModule(X(VEL_XSLT_EXTENSION_NAMESPACE), init_extension_module, nullptr) !=
            0 ||
        xsltRegisterExtModuleFunction(X("upper-case"), X(VEL_XSLT_EXTENSION_NAMESPACE),
                                      upper_case) != 0) {
      vel_xml_capture_line("Error when registering XSLT extension module.");
      return false;
    }
    g_module_registered = true;
  }
  return true;
}

// Imports and includes are resolved while compiling, before any transform
// context exists: they are checked against the defaults, these while the
// wrapper runs. Made once and kept.
xsltSecurityPrefsPtr compile_prefs() {
  static xsltSecurityPrefsPtr prefs = nullptr;
  if (prefs == nullptr) prefs = new_locked_down_prefs();
  if (prefs == nullptr) vel_xml_capture_line("Could not set up the XSLT security preferences.");
  return prefs;
}

// ---------------------------------------------------------------------------

VelXsltStylesheetPtr parse_stylesheet_doc(VelXmlDocPtr& document) {
  CaptureScope scope;
  VelXsltStylesheetPtr stylesheet;
  xsltSecurityPrefsPtr prefs = compile_prefs();
  if (document && prefs != nullptr && register_once()) {
    korrin_xslt_run run(load_from_archive, prefs, nullptr);
    stylesheet.reset(xsltParseStylesheetDoc(document.get()));
    // xsltParseStylesheetDoc can return a stylesheet that has errors.
    if (stylesheet && stylesheet->errors != 0) {
      stylesheet->doc = nullptr;  // the document stays the caller's
      stylesheet.reset();
    }
  }
  if (!stylesheet) {
    if (!document) vel_xml_capture_line("No stylesheet document.");
    scope.fail("Error when parsing XSLT stylesheet.");
    return nullptr;
  }
  (void)document.release();
  return stylesheet;
}

struct TransformContextDeleter {
  void operator()(xsltTransformContext* context) const { xsltFreeTransformContext(context); }
};
using TransformContextPtr = std::unique_ptr<xsltTransformContext, TransformContextDeleter>;

VelXmlDocPtr apply_stylesheet(xsltStylesheet* stylesheet, xmlDoc* document, const char** params,
                              const VelProgress& progress) {
  CaptureScope scope;
  xsltSecurityPrefsPtr defaults = compile_prefs();
  if (stylesheet == nullptr || document == nullptr || defaults == nullptr) {
    if (defaults != nullptr) vel_xml_capture_line("No stylesheet or document to transform.");
    scope.fail("Error when applying XSLT stylesheet.");
    return nullptr;
  }
  // document() loads while the transform runs.
  korrin_xslt_run run(load_from_archive, defaults,
                      [&progress] { return !progress || progress(0, 0); });
  VelXmlDocPtr result;
  TransformContextPtr context(xsltNewTransformContext(stylesheet, document));
  SecurityPrefsPtr prefs(new_locked_down_prefs());
  if (!context || !prefs || xsltSetCtxtSecurityPrefs(prefs.get(), context.get()) != 0) {
    vel_xml_capture_line("Could not set up the XSLT transform.");
  } else {
    run.watch(context.get());
    result.reset(
        xsltApplyStylesheetUser(stylesheet, document, params, nullptr, nullptr, context.get()));
    if (context->state == XSLT_STATE_ERROR || context->state == XSLT_STATE_STOPPED) {
      result.reset();
    }
  }
  context.reset();  // before the prefs it points to
  if (run.stopped() != korrin_xslt_stop::none) {
    // The reason alone: what libxslt says about the stopped engine is noise.
    result.reset();
    vel_error_set(run.stop_message());
    vel_error_append("Error when applying XSLT stylesheet.");
    return nullptr;
  }
  if (!result) scope.fail("Error when applying XSLT stylesheet.");
  return result;
}

}  // namespace

VelXsltStylesheetPtr vel_xslt_parse_stylesheet_doc(VelXmlDocPtr& document) {
  return vel_error_guard([&] { return parse_stylesheet_doc(document); });
}

void vel_xslt_free_stylesheet(xsltStylesheet* stylesheet) {
  if (stylesheet != nullptr) xsltFreeStylesheet(stylesheet);
}

VelXmlDocPtr vel_xslt_apply_stylesheet(xsltStylesheet* stylesheet, xmlDoc* document,
                                       const VelProgress& progress) {
  return vel_xslt_apply_stylesheet_with_params(stylesheet, document, nullptr, progress);
}

VelXmlDocPtr vel_xslt_apply_stylesheet_with_params(xsltStylesheet* stylesheet, xmlDoc* document,
                                                   const char** params,
                                                   const VelProgress& progress) {
  return vel_error_guard([&] { return apply_stylesheet(stylesheet, document, params, progress); });
}

VelXsltArchiveScope::VelXsltArchiveScope(zip_t* archive) : previous_(g_archive) {
  g_archive = archive;
}

VelXsltArchiveScope::~VelXsltArchiveScope() {
  g_archive = previous_;
}

zip_t* vel_xslt_get_resources_archive() {
  static zip_t* archive = nullptr;
  if (archive == nullptr) {
    archive = vel_zip_open_archive_for_reading_from_buffer(vel_resources_archive,
                                                           vel_resources_archive_size);
  }
  return archive;
}
