/*
 * Converts a simple layout package between its stored summary and an edit form, and writes the
 * package back out. A layout is opened from a path: a missing file starts a fresh summary, while
 * an existing one yields its summary and the logo's bytes from the package's zip. The summary is
 * split into form fields whose logo lengths become locale number text plus a unit. When the form
 * is applied, it is checked and copied into the summary only if every check passes. To save,
 * layout.xml is built from the summary, zipped in memory with the logo, and encoded as an unsigned
 * package to a path or an open stream.
 */
#include "managers/layouts/layout_document.h"

#include <glib.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/error.h"
#include "core/file_system.h"
#include "core/image_codec.h"
#include "core/package.h"
#include "core/stream.h"
#include "core/util.h"
#include "core/xml.h"
#include "core/zip_access.h"

namespace layouts_manager {

namespace {

// Cuts ASCII white space at both ends, e.g. "  2.5 " gives "2.5". A text of only spaces moves
// begin up to end and gives "".
std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && g_ascii_isspace(text[begin])) ++begin;
  while (end > begin && g_ascii_isspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Exact, case-sensitive match against length_units, so the unit must be spelled exactly as listed
// there.
bool is_length_unit(const std::string& unit) {
  return std::find_if(length_units.begin(), length_units.end(),
                      [&](const char* u) { return unit == u; }) != length_units.end();
}

// The archive is built in memory and read back whole; the kept reference
// keeps the source alive after the archive has been closed into it.
bool build_zip(const std::string& layout_xml, const VelLayoutSummary& summary, const uint8_t* logo,
               size_t logo_length, VelGPtr<uint8_t>* data, size_t* length) {
  // An empty buffer source; ZIP_CREATE then starts a new archive in it.
  zip_source_t* source = vel_zip_create_buffer_source(nullptr, 0);
  if (source == nullptr) return false;
  zip_source_keep(source);
  zip_t* archive = vel_zip_open_archive_from_source(source, ZIP_CREATE);
  if (archive == nullptr) {
    // The source holds its creation reference and the one added by zip_source_keep. Nothing else
    // took it, so both are dropped.
    zip_source_free(source);
    zip_source_free(source);
    return false;
  }
  bool ok = vel_zip_add_file_to_archive_from_buffer(archive, "layout.xml", false, layout_xml.data(),
                                                    layout_xml.size());
  if (ok && logo != nullptr) {
    ok = vel_zip_add_file_to_archive_from_buffer(archive, summary.logo_image_file_name, false, logo,
                                                 logo_length);
  }
  if (!ok) {
    // Dropping a partly built archive leaves the kept source, which is freed below.
    zip_discard(archive);
  } else {
    ok = vel_zip_close_archive(archive);
  }
  // The source still exists through the kept reference, so the finished archive bytes can be read
  // from it after closing.
  if (ok) ok = vel_stream_copy_from_zip_source_to_memory(source, true, data, length);
  zip_source_free(source);
  return ok;
}

}  // namespace

// Turns the form's number and unit into a stored length. A blank number means "no value" and is
// not an error; a number that does not parse in the user's locale returns false.
bool length_value_from_entry(std::optional<std::string>& value, const std::string& number_text,
                             const std::string& unit) {
  const std::string text = trimmed(number_text);
  if (text.empty()) {
    value.reset();
    return true;
  }
  double number = 0;
  if (!vel_util_parse_double_for_locale(number, text)) return false;
  value = vel_util_format_double_with_unit(number, unit);
  return true;
}

// The inverse of length_value_from_entry. It fails when the value does not parse or its unit is
// not a known length unit; only the second case sets the error text here.
bool length_value_to_entry(std::string& number_text, std::string& unit, const std::string& value) {
  double number = 0;
  std::string rest;
  if (!vel_util_parse_double_with_unit(number, rest, value)) return false;
  if (!is_length_unit(rest)) {
    vel_error_set("Unsupported length unit.");
    return false;
  }
  number_text = vel_util_format_double_for_locale(number);
  unit = std::move(rest);
  return true;
}

// Scales the image to fill the display less 20 on each axis while keeping its aspect ratio, then
// centres it. For example, display 220x120 and image 400x100 give a room of 200x100; the height is
// 100*200/400=50, which fits, so the size is 200x50 at x=10, y=35. An image of 100x400 would be
// 800 high, so it is capped at 100 high and 25 wide, at x=97.5, y=10. Any zero or negative size
// gives a default ImageFit.
ImageFit image_display_fit(double display_width, double display_height, double image_width,
                           double image_height) {
  const double room_width = display_width - 20;
  const double room_height = display_height - 20;
  if (room_width <= 0 || room_height <= 0 || image_width <= 0 || image_height <= 0) return {};
  ImageFit fit;
  fit.width = room_width;
  fit.height = image_height * room_width / image_width;
  if (fit.height > room_height) {
    fit.height = room_height;
    fit.width = image_width * room_height / image_height;
  }
  fit.x = (display_width - fit.width) / 2;
  fit.y = (display_height - fit.height) / 2;
  return fit;
}

VelGfxImagePtr decode_logo(const uint8_t* bytes, size_t length, VelFileType& type) {
  int width = 0;
  int height = 0;
  // Formats are tried in order JPEG, PNG, then SVG; anything matching neither signature is handed
  // to the SVG parser.
  if (vel_jpeg_check_signature(bytes, length)) {
    VelPixelBuf pixels = vel_jpeg_decompress_from_memory(bytes, length, &width, &height);
    if (!pixels) return nullptr;
    VelGfxImagePtr image =
        vel_gfx_image_new_for_pixels(pixels.get(), width, height, CAIRO_FORMAT_RGB24);
    if (!image) return nullptr;
    // The buffer is given up by its holder only after the image exists; if making the image fails,
    // the holder still frees it.
    pixels.release();
    type = VEL_FILE_TYPE_JPEG;
    return image;
  }
  if (vel_png_check_signature(bytes, length)) {
    bool opaque = false;
    VelPixelBuf pixels = vel_png_decompress_from_memory(bytes, length, 2, &width, &height, &opaque);
    if (!pixels) return nullptr;
    VelGfxImagePtr image = vel_gfx_image_new_for_pixels(
        pixels.get(), width, height, opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32);
    if (!image) return nullptr;
    pixels.release();
    type = VEL_FILE_TYPE_PNG;
    return image;
  }
  RsvgHandle* handle = vel_svg_parse_from_memory(bytes, length, false);
  if (handle == nullptr) {
    vel_error_set("Decoding image data failed.");
    return nullptr;
  }
  VelGfxImagePtr image = vel_gfx_image_new_for_svg(handle);
  if (!image) return nullptr;
  type = VEL_FILE_TYPE_SVG;
  return image;
}

// No type clears only the file name, which is what marks "no logo" elsewhere. The stored type is
// left as it was.
void set_logo_file(VelLayoutSummary& summary, std::optional<VelFileType> type) {
  if (!type) {
    summary.logo_image_file_name.clear();
    return;
  }
  summary.logo_image_file_type = *type;
  // The entry name is "logo" plus the type's default extension, so a new image of another type
  // gets a different entry name.
  summary.logo_image_file_name =
      std::string("logo") + vel_file_type_get_default_file_name_extension_with_period(*type);
}

std::unique_ptr<VelLayoutSummary> new_layout_summary(const std::string& path) {
  std::unique_ptr<VelLayoutSummary> summary = vel_layout_summary_new(path, VEL_LAYOUT_TYPE_SIMPLE);
  summary->logo_placement = VEL_LOGO_PLACEMENT_FLOAT_RIGHT;
  // New layouts start with a logo height set, because apply_layout_form requires one whenever a
  // logo is present.
  summary->logo_height = default_logo_height;
  return summary;
}

bool open_layout_file(LayoutFile& file, const std::string& path) {
  VelFsInfo info;
  if (!vel_fs_utils_get_info(path, info)) {
    vel_error_set_utf8_printf("Something went wrong when accessing the layout file:\n\n%s",
                              path.c_str());
    return false;
  }
  // A path that does not exist yet is not an error: the editor starts a new layout that will be
  // written there on save.
  if (info.exists == 0) {
    file.summary = new_layout_summary(path);
    return true;
  }
  file.summary = vel_layout_summary_read_from_file(path);
  bool ok = file.summary != nullptr;
  if (ok && file.summary->type != VEL_LAYOUT_TYPE_SIMPLE) {
    vel_error_set("Wrong layout type.");
    ok = false;
  }
  // Without a logo, the placement and height are reset to the new-layout defaults, so adding a
  // logo later starts from them.
  if (ok && file.summary->logo_image_file_name.empty()) {
    file.summary->logo_placement = VEL_LOGO_PLACEMENT_FLOAT_RIGHT;
    file.summary->logo_height = default_logo_height;
  } else if (ok) {
    zip_t* archive = vel_layout_open_zip_archive_for_reading(path, nullptr);
    ok = archive != nullptr &&
         vel_stream_copy_from_zip_file_path_to_memory(archive, file.summary->logo_image_file_name,
                                                      &file.logo, &file.logo_length);
    if (archive != nullptr) zip_discard(archive);
    if (!ok) vel_error_append("Could not read logo image file.");
  }
  if (!ok) {
    vel_error_append_utf8_printf("Error when loading the layout file:\n\n%s", path.c_str());
    // On any failure the summary is dropped, and the error text ends with the layout's path after
    // the specific reason.
    file.summary.reset();
  }
  return ok;
}

LayoutForm layout_form_from_summary(const VelLayoutSummary& summary) {
  LayoutForm form;
  form.name = summary.name;
  form.author = summary.author;
  form.version = summary.version;
  form.footer_text = summary.footer_text;
  form.placement = summary.logo_placement;
  // The loop handles width and height alike through pointers to the summary value and its two form
  // fields.
  for (auto [value, text, unit] :
       {std::tuple{&summary.logo_width, &form.width_text, &form.width_unit},
        std::tuple{&summary.logo_height, &form.height_text, &form.height_unit}}) {
    // Lengths that are missing or cannot be read fall back to an empty number with "cm".
    if (value->empty() || !length_value_to_entry(*text, *unit, *value)) {
      text->clear();
      *unit = "cm";
    }
  }
  return form;
}

bool apply_layout_form(VelLayoutSummary& summary, const LayoutForm& form) {
  if (form.name.translations.empty()) {
    vel_error_set("The layout must have a name.");
    return false;
  }
  // Both lengths live on the logo element: without a logo the greyed fields
  // hold nothing back, and what they hold is kept only when it reads.
  const bool has_logo = !summary.logo_image_file_name.empty();
  std::optional<std::string> width;
  // With a logo, an unreadable width or height is an error; without one it is just dropped. Any
  // error text set while parsing stays in front of the appended message.
  if (!length_value_from_entry(width, form.width_text, form.width_unit)) {
    if (has_logo) {
      vel_error_append("Illegal value for logo width.");
      return false;
    }
    width.reset();
  }
  std::optional<std::string> height;
  if (!length_value_from_entry(height, form.height_text, form.height_unit)) {
    if (has_logo) {
      vel_error_append("Illegal value for logo height.");
      return false;
    }
    height.reset();
  }
  // The width may be blank, but a logo always needs a height.
  if (!height && has_logo) {
    vel_error_set("Missing required logo height value.");
    return false;
  }
  // The summary is changed only here, after every check has passed, so a rejected form leaves it
  // untouched.
  summary.name = form.name;
  summary.author = form.author;
  summary.version = form.version;
  summary.footer_text = form.footer_text;
  summary.logo_placement = form.placement;
  summary.logo_width = width.value_or("");
  summary.logo_height = height.value_or("");
  return true;
}

// Every failure returns an empty string, which is how both package writers detect it. Optional
// parts (version, logo with its width and height, footer) are written only when set.
std::string build_layout_xml(const VelLayoutSummary& summary) {
  VelXmlDocPtr document = vel_xml_new_doc();
  if (!document) return {};
  xmlNode* root = vel_xml_add_root_element(document.get(), "layout");
  if (root == nullptr || !vel_xml_set_attribute(root, "type", "simple") ||
      !vel_xml_set_attribute_to_int(root, "generation", VEL_LAYOUT_GENERATION) ||
      !vel_xml_add_langstr(root, "name", summary.name) ||
      !vel_xml_add_langstr(root, "author", summary.author)) {
    return {};
  }
  // The version is stored as Latin-1 text content, unlike name, author and footer, which carry
  // translations.
  if (!summary.version.empty() && vel_xml_add_child_element_with_latin1_text_content(
                                      root, "version", summary.version) == nullptr) {
    return {};
  }
  if (!summary.logo_image_file_name.empty()) {
    xmlNode* logo = vel_xml_add_child_element(root, "logo");
    if (logo == nullptr ||
        !vel_xml_set_attribute(logo, "placement",
                               vel_layout_logo_placement_get_identifier(summary.logo_placement)) ||
        (!summary.logo_width.empty() &&
         !vel_xml_set_attribute(logo, "width", summary.logo_width)) ||
        (!summary.logo_height.empty() &&
         !vel_xml_set_attribute(logo, "height", summary.logo_height))) {
      return {};
    }
    xmlNode* file = vel_xml_add_child_element(logo, "image-file");
    if (file == nullptr ||
        !vel_xml_set_attribute(file, "file-name", summary.logo_image_file_name) ||
        !vel_xml_set_attribute(file, "type",
                               vel_file_type_get_media_type(summary.logo_image_file_type))) {
      return {};
    }
  }
  if (!summary.footer_text.translations.empty()) {
    xmlNode* footer = vel_xml_add_child_element(root, "footer");
    if (footer == nullptr || !vel_xml_add_langstr(footer, "text", summary.footer_text)) return {};
  }
  return vel_xml_write_to_string(document.get());
}

// Writes the package to summary.path; the same build as write_layout_package, which writes to an
// open stream instead.
bool save_layout_package(const VelLayoutSummary& summary, const uint8_t* logo, size_t logo_length) {
  const std::string layout_xml = build_layout_xml(summary);
  if (layout_xml.empty()) return false;
  VelGPtr<uint8_t> payload;
  size_t payload_length = 0;
  if (!build_zip(layout_xml, summary, logo, logo_length, &payload, &payload_length)) return false;
  return vel_package_encode_to_file(summary.path, VEL_PACKAGE_KIND_LAYOUT,
                                    VEL_PACKAGE_FLAG_UNSIGNED, vel_disguise_generate_key(), nullptr,
                                    0, payload.get(), payload_length);
}

bool write_layout_package(const VelLayoutSummary& summary, const uint8_t* logo, size_t logo_length,
                          FILE* file) {
  const std::string layout_xml = build_layout_xml(summary);
  if (layout_xml.empty()) return false;
  VelGPtr<uint8_t> payload;
  size_t payload_length = 0;
  if (!build_zip(layout_xml, summary, logo, logo_length, &payload, &payload_length)) return false;
  return vel_package_encode_to_stream(file, VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_UNSIGNED,
                                      vel_disguise_generate_key(), nullptr, 0, payload.get(),
                                      payload_length);
}

}  // namespace layouts_manager
