// Parsers shared by the painter's command runners: lengths, enumerations,
// colours, fonts, images and text content of markup attributes and elements.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

#include "printing/printout_painter_private.h"

// Lengths: a number ('.' decimal point) with no unit or "pt", "mm", "cm" or
// "in", converted to points.
bool vel_printout_painter_utils_parse_to_points(double& out, const std::string& text);
bool vel_printout_painter_utils_parse_to_points_in_range(double& out, const std::string& text,
                                                         double minimum, double maximum);
bool vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
    double& out, xmlNode* element, const char* name, double minimum, double maximum,
    double fallback);
bool vel_printout_painter_utils_parse_to_points_in_range_from_required_attribute(
    double& out, xmlNode* element, const char* name, double minimum, double maximum);

bool vel_printout_painter_utils_parse_alignment(VelPrintoutPainterAlignment& out,
                                                const std::string& text);
bool vel_printout_painter_utils_parse_alignment_from_attribute_with_fallback(
    VelPrintoutPainterAlignment& out, xmlNode* element, const char* name,
    VelPrintoutPainterAlignment fallback);
bool vel_printout_painter_utils_parse_horizontal_trim(VelPrintoutPainterHorizontalTrim& out,
                                                      const std::string& text);
bool vel_printout_painter_utils_parse_horizontal_trim_from_attribute_with_fallback(
    VelPrintoutPainterHorizontalTrim& out, xmlNode* element, const char* name,
    VelPrintoutPainterHorizontalTrim fallback);
bool vel_printout_painter_utils_parse_type_alignment(VelPrintoutPainterTypeAlignment& out,
                                                     const std::string& text);
bool vel_printout_painter_utils_parse_type_alignment_from_attribute_with_fallback(
    VelPrintoutPainterTypeAlignment& out, xmlNode* element, const char* name,
    VelPrintoutPainterTypeAlignment fallback);

// A number 0 to 1.
bool vel_printout_painter_utils_parse_color_component_from_required_attribute(double& out,
                                                                              xmlNode* element,
                                                                              const char* name);
bool vel_printout_painter_utils_parse_color_component_from_attribute_with_fallback(double& out,
                                                                                   xmlNode* element,
                                                                                   const char* name,
                                                                                   double fallback);

// The defined colour's solid pattern, or one of the fallback values when the
// attribute is absent.
VelCairoPatternPtr vel_printout_painter_utils_get_color_pattern_from_attribute_with_fallback(
    PrintoutPainterContext& context, xmlNode* element, const char* name, double red, double green,
    double blue, double alpha);
VelPangoFontDescriptionPtr vel_printout_painter_utils_get_font_description_from_required_attribute(
    PrintoutPainterContext& context, xmlNode* element, const char* name);
const VelGfxImage* vel_printout_painter_utils_get_image_from_required_attribute(
    PrintoutPainterContext& context, xmlNode* element, const char* name);

// The text of a node list from `first` on: text and CDATA as they are,
// entities resolved; with `allow_page_number` a `page-number` element adds
// the current page number, any other element fails.
std::optional<std::string> vel_printout_painter_utils_parse_text_content(
    PrintoutPainterContext& context, xmlDoc* document, xmlNode* first,
    bool allow_page_number = true);
