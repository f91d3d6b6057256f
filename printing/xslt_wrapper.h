// The one way the suite runs XSLT: a stylesheet document applied to a
// document, and the helper's messages turned into the error text.
//
// Stylesheets come from layout files that travel between users, so every
// transform runs in the transform helper (printing/korrin/xslt_run.h) and
// runs locked down there: no file writing, no folder creation, no network,
// and documents, imports and includes are read only from the archive that the
// run names with VelXsltArchiveScope (never from the disk). This process
// never compiles or runs a stylesheet.
//
// Main thread only: the captured messages are the thread's error capture.
#pragma once

#include <libxml/tree.h>
#include <zip.h>

#include <memory>

#include "core/progress.h"
#include "core/raii.h"
#include "printing/printing_raii.h"

// The namespace of the suite's extension functions (`upper-case`), for the
// stylesheets of custom layouts.
inline constexpr const char* VEL_XSLT_EXTENSION_NAMESPACE = "https://velmoranth.org/extensions";

// Takes a parsed stylesheet document, which is compiled in the helper by each
// transform: its errors come with the transform, as "Error when parsing XSLT
// stylesheet.". On success the stylesheet owns the document and `document`
// is left empty; without a document, null with the error text.
VelXsltStylesheetPtr vel_xslt_parse_stylesheet_doc(VelXmlDocPtr& document);
// Null accepted.
void vel_xslt_free_stylesheet(VelXsltStylesheet* stylesheet);
// A new result document, or null with the error text. A transform whose
// context ended in an error has failed even when libxslt made a document.
// The transform stops, writing nothing, when `progress` asks it to (it is
// told 0 of 0 every few milliseconds), after the time budget, when it needs
// more memory than its budget and when its result grows past the cap
// (printing/korrin/xslt_run.h).
VelXmlDocPtr vel_xslt_apply_stylesheet(VelXsltStylesheet* stylesheet, xmlDoc* document,
                                       const VelProgress& progress = {});
// params: name, value, ..., null (XPath expressions, as libxslt takes them);
// null for none.
VelXmlDocPtr vel_xslt_apply_stylesheet_with_params(VelXsltStylesheet* stylesheet, xmlDoc* document,
                                                   const char** params,
                                                   const VelProgress& progress = {});

// For its lifetime, the entries of `archive` (null: nothing at all) are the
// only documents that imports, includes and document() can read. Entry names
// are relative; names with a scheme, an absolute path or ".." are refused.
class VelXsltArchiveScope {
 public:
  explicit VelXsltArchiveScope(zip_t* archive);
  ~VelXsltArchiveScope();
  VelXsltArchiveScope(const VelXsltArchiveScope&) = delete;
  VelXsltArchiveScope& operator=(const VelXsltArchiveScope&) = delete;

 private:
  zip_t* previous_;
};

// The built-in resources archive, opened once over the compiled-in bytes for
// stylesheet loading; null with the error text.
zip_t* vel_xslt_get_resources_archive();
