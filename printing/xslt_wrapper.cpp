/*
 * Runs XSLT by handing serialized text to the transform helper and turning its answer back into a
 * libxml document. Parsing a stylesheet only serializes it with xmlDocDumpMemory and keeps its
 * URL. Applying serializes the input, packs both texts, their URLs and the parameters into a
 * channel job, and calls korrin_xslt_transform with two callbacks: one serves loads from the
 * thread's current archive, the other polls `progress`. A stop or a failed outcome becomes the
 * thread's error text; a good result is parsed again without network access. VelXsltArchiveScope
 * sets the thread-local archive and restores the previous one when it ends, so scopes nest.
 */
#include "printing/xslt_wrapper.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/xml.h"
#include "core/zip_access.h"
#include "printing/korrin/xslt_run.h"
#include "toolkit/resources_archive.h"

// A stylesheet document held for transforms, as the helper will parse it.
struct VelXsltStylesheet {
  // The stylesheet's text as xmlDocDumpMemory wrote it; each transform sends a copy to the helper,
  // which compiles it there.
  std::string bytes;
  std::string url;  // the base of its imports and documents; may be empty
};

namespace {

namespace channel = korrin_xslt_channel;

// ---------------------------------------------------------------------------
// Loading documents only from the run's archive

thread_local zip_t* g_archive = nullptr;

// Caps what one document may take in memory.
constexpr zip_uint64_t kMaxEntrySize = 64u * 1024 * 1024;

// Reads one whole entry, or gives nullopt on any failure: a missing entry, an unknown size, a size
// over kMaxEntrySize, an open failure, a failed read or a short read.
std::optional<std::string> read_entry(zip_t* archive, const char* name) {
  zip_stat_t stat;
  if (!vel_zip_stat_file(archive, name, &stat)) return std::nullopt;
  // The buffer is sized from the stat, so an entry whose size is unknown cannot be read.
  if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > kMaxEntrySize) return std::nullopt;
  zip_file_t* file = vel_zip_open_file(archive, name);
  if (file == nullptr) return std::nullopt;
  std::string bytes(static_cast<size_t>(stat.size), '\0');
  size_t count = 0;
  bool ok = vel_zip_read_from_file(file, bytes.data(), bytes.size(), &count);
  vel_zip_close_file(file);
  // The file is already closed here; a read that fills less than the stated size counts as
  // failure, not as a shorter document.
  if (!ok || count != bytes.size()) return std::nullopt;
  return bytes;
}

// Serves the helper's loads: plain entry names of the archive, nothing else.
bool load_from_archive(zip_t* archive, const std::string& uri, std::string& bytes,
                       std::string& refusal) {
  // A null archive refuses every name, which is how a scope over null forbids all loads; names
  // that channel::is_entry_name rejects are never looked up.
  if (archive == nullptr || !channel::is_entry_name(uri.c_str())) {
    refusal = "Refused to load \"" + uri + "\": only entries of the layout are readable.\n";
    return false;
  }
  std::optional<std::string> entry = read_entry(archive, uri.c_str());
  if (!entry) {
    refusal = "Could not read \"" + uri + "\".\n";
    return false;
  }
  bytes = std::move(*entry);
  return true;
}

std::string url_of(const xmlDoc* document) {
  // A document without a URL gives the empty string.
  return document->URL != nullptr ? reinterpret_cast<const char*>(document->URL) : "";
}

// The document as the helper parses it again.
bool serialise(xmlDoc* document, std::string& bytes) {
  xmlChar* dumped = nullptr;
  int size = 0;
  xmlDocDumpMemory(document, &dumped, &size);
  // On failure xmlDocDumpMemory leaves `dumped` null, so nothing is freed and `bytes` is left as
  // it was.
  if (dumped == nullptr || size < 0) return false;
  bytes.assign(reinterpret_cast<const char*>(dumped), static_cast<size_t>(size));
  xmlFree(dumped);
  return true;
}

// The helper's messages, or our own sentence, as the captured text before the
// caller's sentence.
void fail(const std::string& messages, const char* sentence) {
  // The capture gathers the lines pushed below; capture.fail then reports them with `sentence`,
  // and "Unknown XSLT error." stands in when no line was pushed, as with an empty `messages`.
  VelXmlMessageCapture capture;
  // Line by line: the capture takes one message of a limited length at a time.
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    // Each piece keeps its newline, and a last line without one is still sent: "a\nb" becomes
    // "a\n" then "b".
    end = end == std::string::npos ? messages.size() : end + 1;
    // The text goes through "%s", so a percent sign in a helper message is printed, not read as a
    // format.
    vel_xml_capture_message(nullptr, "%s", messages.substr(start, end - start).c_str());
    start = end;
  }
  capture.fail(sentence, "Unknown XSLT error.");
}

constexpr const char* kParseFailed = "Error when parsing XSLT stylesheet.";
constexpr const char* kApplyFailed = "Error when applying XSLT stylesheet.";

// The document is released only on success; on failure it stays with the caller, and a document
// that would not serialize reports no message of its own.
VelXsltStylesheetPtr parse_stylesheet_doc(VelXmlDocPtr& document) {
  VelXsltStylesheetPtr stylesheet(new VelXsltStylesheet);
  if (!document || !serialise(document.get(), stylesheet->bytes)) {
    fail(document ? "" : "No stylesheet document.\n", kParseFailed);
    return nullptr;
  }
  // The URL travels with the text so the helper can resolve the stylesheet's imports and includes
  // against it.
  stylesheet->url = url_of(document.get());
  document.reset();
  return stylesheet;
}

VelXmlDocPtr apply_stylesheet(VelXsltStylesheet* stylesheet, xmlDoc* document, const char** params,
                              const VelProgress& progress) {
  channel::Job job;
  // A null `params` is allowed and means no parameters, but either pointer null or an
  // unserializable document fails before the helper is called.
  if (stylesheet == nullptr || document == nullptr || !serialise(document, job.document)) {
    fail("No stylesheet or document to transform.\n", kApplyFailed);
    return nullptr;
  }
  job.mode = channel::Mode::markup;
  job.stylesheet = stylesheet->bytes;
  job.stylesheet_url = stylesheet->url;
  job.document_url = url_of(document);
  // Copies the pointers' strings up to the first null entry, keeping their order of name, value,
  // name, value.
  for (const char** param = params; param != nullptr && *param != nullptr; ++param) {
    job.params.emplace_back(*param);
  }
  // The archive is read once and captured by value, so every load of this transform uses the
  // archive of the scope in force when the transform started.
  zip_t* archive = g_archive;
  // Tells the helper whether any load can succeed, so without an archive it can refuse loads.
  job.readable = archive != nullptr;
  korrin_xslt_outcome outcome = korrin_xslt_transform(
      std::move(job),
      [archive](const std::string& uri, std::string& bytes, std::string& refusal) {
        return load_from_archive(archive, uri, bytes, refusal);
      },
      [&progress] { return !progress || progress(0, 0); });
  // A stop (cancelled, out of time or memory, result too big) is reported with the stop's own
  // message and the apply sentence; the helper's messages are not shown then.
  if (outcome.stop != korrin_xslt_stop::none) {
    vel_error_set(outcome.stop_message());
    vel_error_append(kApplyFailed);
    return nullptr;
  }
  if (!outcome.ok) {
    // Failures while reading or compiling the stylesheet are reported as parse errors, because
    // compiling happens here and not in vel_xslt_parse_stylesheet_doc.
    const bool compiling =
        outcome.stage == channel::Stage::stylesheet || outcome.stage == channel::Stage::compile;
    fail(outcome.messages, compiling ? kParseFailed : kApplyFailed);
    return nullptr;
  }
  VelXmlMessageCapture capture;
  // The helper's output is parsed again with network access turned off; libxml's errors go into
  // the capture and are reported if parsing fails.
  VelXmlDocPtr result(xmlReadMemory(outcome.result.data(), static_cast<int>(outcome.result.size()),
                                    nullptr, nullptr, XML_PARSE_NONET));
  if (!result) capture.fail(kApplyFailed, "Unknown XSLT error.");
  return result;
}

}  // namespace

VelXsltStylesheetPtr vel_xslt_parse_stylesheet_doc(VelXmlDocPtr& document) {
  return vel_error_guard([&] { return parse_stylesheet_doc(document); });
}

void vel_xslt_free_stylesheet(VelXsltStylesheet* stylesheet) {
  delete stylesheet;
}

VelXmlDocPtr vel_xslt_apply_stylesheet(VelXsltStylesheet* stylesheet, xmlDoc* document,
                                       const VelProgress& progress) {
  return vel_xslt_apply_stylesheet_with_params(stylesheet, document, nullptr, progress);
}

VelXmlDocPtr vel_xslt_apply_stylesheet_with_params(VelXsltStylesheet* stylesheet, xmlDoc* document,
                                                   const char** params,
                                                   const VelProgress& progress) {
  return vel_error_guard([&] { return apply_stylesheet(stylesheet, document, params, progress); });
}

// Keeps the archive that was in force so that an inner scope, on ending, gives it back to the
// outer one.
VelXsltArchiveScope::VelXsltArchiveScope(zip_t* archive) : previous_(g_archive) {
  g_archive = archive;
}

VelXsltArchiveScope::~VelXsltArchiveScope() {
  g_archive = previous_;
}

zip_t* vel_xslt_get_resources_archive() {
  // Opened on the first call and kept for the process; if opening fails, null is returned and the
  // next call tries again.
  static zip_t* archive = nullptr;
  if (archive == nullptr) {
    archive = vel_zip_open_archive_for_reading_from_buffer(vel_resources_archive,
                                                           vel_resources_archive_size);
  }
  return archive;
}
