// What the layout editor reads and writes apart from its window: the length
// texts of the logo size, the logo's bytes turned into a picture, the fit of
// that picture into the display, and the simple layout package written from
// a summary. No GTK here, so the tests and velmanagers-tool use it headless.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/file_types.h"
#include "core/layout.h"
#include "core/raii.h"
#include "toolkit/gfx_image.h"

namespace layouts_manager {

// The length entry's units in the order it offers them.
inline constexpr std::array<const char*, 4> length_units = {"cm", "in", "mm", "pt"};
// The unit a length entry starts with.
inline constexpr const char* default_length_unit = "pt";
// Written "." always; the entry shows it in the locale's format.
inline constexpr const char* default_logo_height = "1.5cm";

// The stored length for the entry's number text and unit: none for a text of
// only white space, else the trimmed number read in the locale's format and
// written with "." and the unit (1.5cm). False with the parser's error text.
bool length_value_from_entry(std::optional<std::string>& value, const std::string& number_text,
                             const std::string& unit);
// The entry's number text (the locale's format) and unit for a stored length;
// "Unsupported length unit." for a unit other than the four. The outs are
// written only on success.
bool length_value_to_entry(std::string& number_text, std::string& unit, const std::string& value);

// Where the display draws an image: fitted into the display less a margin of
// 10 on each side, keeping its aspect, centred. Zero size when there is no room.
struct ImageFit {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
ImageFit image_display_fit(double display_width, double display_height, double image_width,
                           double image_height);

// The picture of a logo's bytes, recognised by signature: JPEG (type 4) and
// PNG (type 11) through the core's decoders, anything else parsed as SVG
// (type 12). Null with the decoder's text, or "Decoding image data failed."
// for data that is no SVG either; the type is written only on success.
VelGfxImagePtr decode_logo(const uint8_t* bytes, size_t length, VelFileType& type);

// Names the summary's logo entry for the type ("logo.png"), or clears it
// when there is no logo.
void set_logo_file(VelLayoutSummary& summary, std::optional<VelFileType> type);

// A new simple layout for the path: floating right, 1.5cm high.
std::unique_ptr<VelLayoutSummary> new_layout_summary(const std::string& path);

// A layout as the editor opens it: the summary and the logo file's bytes.
struct LayoutFile {
  std::unique_ptr<VelLayoutSummary> summary;
  VelGPtr<uint8_t> logo;  // none when there is no logo
  size_t logo_length = 0;
};

// Opens the simple layout at the path for editing, a new one when no file is
// there; a layout without a logo gets the new layout's placement and height.
// False with the message to show.
bool open_layout_file(LayoutFile& file, const std::string& path);

// What "Save layout" reads from the window's widgets.
struct LayoutForm {
  VelLangstr name;
  VelLangstr author;
  std::string version;  // ISO-8859-1; empty for none
  VelLangstr footer_text;
  VelLogoPlacement placement = VEL_LOGO_PLACEMENT_FLOAT_RIGHT;
  std::string width_text;  // as typed into the number entries
  std::string width_unit = default_length_unit;
  std::string height_text;
  std::string height_unit = default_length_unit;
};

// The form as the editor's window first shows the summary: a length that is
// unset or cannot be shown leaves its number empty with the unit "cm".
LayoutForm layout_form_from_summary(const VelLayoutSummary& summary);

// Takes the form into the summary, checked in the window's order: a name,
// then, while there is a logo, the width and the height; false with the
// message to show, and the summary then as it was.
bool apply_layout_form(VelLayoutSummary& summary, const LayoutForm& form);

// "layout.xml" for a simple layout summary, in the format's element and
// attribute order; the logo element only when there is a logo file name.
std::string build_layout_xml(const VelLayoutSummary& summary);

// Writes the summary and the logo bytes (none when null) as an unsigned
// layout package at the summary's path, with a fresh scrambling value.
// False with the error text; the old file then stays.
bool save_layout_package(const VelLayoutSummary& summary, const uint8_t* logo, size_t logo_length);
// The same package's bytes into the stream, for a caller that commits them
// itself.
bool write_layout_package(const VelLayoutSummary& summary, const uint8_t* logo, size_t logo_length,
                          FILE* file);

}  // namespace layouts_manager
