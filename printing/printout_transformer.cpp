/*
 * Builds the printout model for one report and runs an XSLT stylesheet over it to make the
 * painter's markup. prepare opens the layout archive and reads its type again from the archive's
 * layout.xml, makes the view renderer, and builds the model against that type. run then picks the
 * stylesheet: a replacement, the custom layout's own, or the built-in one. It confines archive
 * reads during the transform to one archive, then moves the layout archive, markup and renderer
 * into the result. create_model stops after prepare.
 */
#include "printing/printout_transformer.h"

#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/interface_text.h"
#include "core/xml.h"
#include "printing/printout_model_private.h"
#include "printing/xslt_wrapper.h"

namespace {

// The stylesheet's entry name, looked up in the layout archive for a custom layout and in the
// built-in resources otherwise.
constexpr const char kStylesheetEntryName[] = "markup.xsl";

// The layout as the archive just opened says it is: the type is read again
// from its "layout.xml", so a file swapped after it was listed cannot bring
// an unsigned stylesheet.
struct OpenedLayout {
  VelZipArchivePtr archive;
  VelLayoutType type = VEL_LAYOUT_TYPE_SIMPLE;
};

// Custom is granted only when three things agree: layout.xml says "custom markup transform", the
// archive was opened as signed, and the summary lists the layout as custom. If layout.xml says
// "simple", the layout is simple whatever the signature. Any other combination fails, for example
// a custom layout.xml in an unsigned archive.
bool open_layout(const VelLayoutSummary& layout, OpenedLayout& opened) {
  bool is_signed = false;
  opened.archive.reset(vel_layout_open_zip_archive_for_reading(layout.path, &is_signed));
  if (!opened.archive) return false;
  VelXmlDocPtr description = vel_xml_parse_zip_file(opened.archive.get(), "layout.xml");
  // A missing or unparsable layout.xml fails here. A root element not named layout leaves type
  // empty, which fails below.
  if (!description) return false;
  xmlNode* root = vel_xml_get_root_element(description.get());
  std::optional<std::string> type;
  if (root != nullptr && vel_xml_node_has_name(root, "layout")) {
    type = vel_xml_get_nonempty_required_attribute_value_as_utf8(root, "type");
  }
  if (type && *type == "custom markup transform" && is_signed &&
      layout.type == VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM) {
    opened.type = VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM;
  } else if (type && *type == "simple") {
    opened.type = VEL_LAYOUT_TYPE_SIMPLE;
  } else {
    // Only a signed package may bring its own stylesheet.
    vel_error_set("Incompatible layout file.");
    return false;
  }
  return true;
}

// The layout opened and checked, the view renderer and the model built
// against the layout's type as the archive says it is.
struct Prepared {
  OpenedLayout layout;
  bool custom = false;
  std::unique_ptr<VelPrintoutViewRenderer> renderer;
  VelXmlDocPtr model;
};

bool prepare(const VelPrintoutTransformerParams& params, Prepared& prepared) {
  // An unreadable or incompatible layout fails before the params are checked.
  if (params.layout != nullptr && !open_layout(*params.layout, prepared.layout)) {
    vel_error_append("Error when reading layout file.");
    return false;
  }
  if (params.object_file == nullptr || params.report_type == nullptr || params.report == nullptr) {
    vel_error_set("Nothing to print: no object file, report type or report.");
    return false;
  }
  prepared.renderer = vel_printout_view_renderer_new(params.object_file, params.report_type,
                                                     params.report, params.display);
  if (!prepared.renderer) return false;

  prepared.custom =
      params.layout != nullptr && prepared.layout.type == VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM;
  // The model's simple data is none for a custom layout, built_in without a layout file, and
  // layout for a simple layout file.
  VelPrintoutSimpleData simple_data = prepared.custom            ? VelPrintoutSimpleData::none
                                      : params.layout == nullptr ? VelPrintoutSimpleData::built_in
                                                                 : VelPrintoutSimpleData::layout;
  VelLayoutSummary effective_layout;
  VelPrintoutTransformerParams model_params = params;
  // When the archive's type differs from the summary's, for example a summary listed as custom
  // whose layout.xml says simple, the model is built from a copy of the params that points to a
  // summary carrying the archive's type. effective_layout lives on this frame, which outlasts the
  // build call.
  if (params.layout != nullptr && params.layout->type != prepared.layout.type) {
    effective_layout.path = params.layout->path;
    effective_layout.type = prepared.layout.type;
    model_params.layout = &effective_layout;
  }
  prepared.model = vel_printout_model_build(model_params, simple_data, *prepared.renderer);
  return prepared.model != nullptr;
}

VelPrintoutTransformerResultPtr run(const VelPrintoutTransformerParams& params,
                                    VelXmlDocPtr replacement_stylesheet,
                                    const VelProgress& progress) {
  Prepared prepared;
  if (!prepare(params, prepared)) return nullptr;
  OpenedLayout& layout = prepared.layout;
  const bool custom = prepared.custom;

  zip_t* resources = vel_xslt_get_resources_archive();
  if (resources == nullptr) {
    vel_error_append("Error when reading stylesheet.");
    return nullptr;
  }
  // Priority: the replacement stylesheet first, then the custom layout's own markup.xsl, then the
  // built-in one. A replacement is used whatever the layout type.
  VelXmlDocPtr stylesheet_document = std::move(replacement_stylesheet);
  if (!stylesheet_document && custom) {
    stylesheet_document = vel_xml_parse_zip_file(layout.archive.get(), kStylesheetEntryName);
    if (!stylesheet_document) {
      vel_error_append("Error when reading layout stylesheet.");
      return nullptr;
    }
  } else if (!stylesheet_document) {
    stylesheet_document = vel_xml_parse_zip_file(resources, kStylesheetEntryName);
    if (!stylesheet_document) {
      vel_error_append("Error when reading stylesheet.");
      return nullptr;
    }
  }

  // A simple layout's run reads the built-in resources, a custom one its own
  // archive; nothing else.
  VelXsltArchiveScope scope(custom ? layout.archive.get() : resources);
  VelXsltStylesheetPtr stylesheet = vel_xslt_parse_stylesheet_doc(stylesheet_document);
  if (!stylesheet) return nullptr;
  VelXmlDocPtr markup = vel_xslt_apply_stylesheet(stylesheet.get(), prepared.model.get(), progress);
  if (!markup) return nullptr;

  VelPrintoutTransformerResultPtr result(new VelPrintoutTransformerResult);
  // The result takes the archive, the markup and the renderer. The model stays in prepared and is
  // freed when run returns.
  result->layout_archive = std::move(layout.archive);
  result->markup_document = std::move(markup);
  result->view_renderer.reset(prepared.renderer.release());
  return result;
}

}  // namespace

VelPrintoutTransformerResultPtr vel_printout_transformer_run(
    const VelPrintoutTransformerParams& params, const VelProgress& progress) {
  return vel_error_guard([&] { return run(params, nullptr, progress); });
}

VelPrintoutTransformerResultPtr vel_printout_transformer_run_with_stylesheet(
    const VelPrintoutTransformerParams& params, VelXmlDocPtr stylesheet,
    const VelProgress& progress) {
  return vel_error_guard([&] { return run(params, std::move(stylesheet), progress); });
}

VelXmlDocPtr vel_printout_transformer_create_model(const VelPrintoutTransformerParams& params,
                                                   VelPrintoutViewRendererPtr* renderer) {
  return vel_error_guard([&]() -> VelXmlDocPtr {
    Prepared prepared;
    if (!prepare(params, prepared)) return nullptr;
    // Without a renderer pointer, the renderer is destroyed together with prepared and only the
    // model survives.
    if (renderer != nullptr) renderer->reset(prepared.renderer.release());
    return std::move(prepared.model);
  });
}

std::optional<std::string> vel_printing_utils_get_preferred_layout_langtag(
    const VelSettings* settings, const VelLayoutSummary* layout) {
  return vel_error_guard([&]() -> std::optional<std::string> {
    // Each candidate tag is stored as its own translation, so the string chosen from the user's
    // settings is the tag itself.
    VelLangstr candidates;
    // A custom layout offers only its declared languages; any other layout, or none, offers
    // "en-uk" and "sv".
    if (layout != nullptr && layout->type == VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM) {
      for (const VelLayoutLanguage* language : layout->languages) {
        vel_langstr_set_translation(candidates, language->tag, language->tag);
      }
    } else {
      vel_langstr_set_translation(candidates, "en-uk", "en-uk");
      vel_langstr_set_translation(candidates, "sv", "sv");
    }
    if (candidates.translations.empty()) {
      vel_error_set("Non-ascii byte found where not allowed.");
      return std::nullopt;
    }
    const char* chosen = vel_util_get_langstr_string(settings, candidates);
    // The chosen tag must pass the Latin-1 check. If it does not, the result is nullopt with the
    // error text from that check.
    if (vel_ascii_assert_in_latin1(chosen) == nullptr) {
      return std::nullopt;
    }
    return std::string(chosen);
  });
}
