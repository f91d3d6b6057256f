/*
 * Turns markup attribute values and text content into the lengths, enumerations, colour patterns,
 * fonts, images and strings that the painter's command runners use. Each parser returns false,
 * null or nullopt after setting the error text. The attribute forms build on one another:
 * read_optional tells an absent attribute, which takes the caller's fallback, from an empty one,
 * which fails. Lengths are converted to points and then range-checked. An enumeration name maps to
 * the enum value that equals its index in a name table. Text content walks a node list and
 * recurses through declared entities up to a fixed depth, with page-number elements resolved from
 * the context's current page.
 */
#include "printing/printout_painter_utils.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/error.h"
#include "core/util.h"
#include "core/xml.h"

namespace {

constexpr double POINTS_PER_MM = 72.0 / 25.4;
// Entities that name entities can nest; a document could make them loop.
constexpr int MAX_ENTITY_DEPTH = 16;

// An optional attribute: nullopt when absent; false when present but empty or
// unreadable.
bool read_optional(std::optional<std::string>& value, xmlNode* element, const char* name) {
  // A failed read keeps the error text that the XML helper set. The empty check then rejects "",
  // so an attribute that is written but empty never quietly takes the fallback.
  if (!vel_xml_get_attribute_value_as_utf8(value, element, name)) return false;
  if (value.has_value() && value->empty()) {
    vel_error_set_utf8_printf("Empty XML attribute: %s", name);
    return false;
  }
  return true;
}

// The result is the enumerator whose value is the name's index in names, so each table's order
// must follow its enum's order. For example, "centered" is index 3 of ALIGNMENTS and gives
// static_cast<E>(3). The comparison is exact and case-sensitive, and an unknown name fails with
// message followed by the text.
template <class E, size_t N>
bool parse_enumeration(E& out, const std::string& text, const std::array<const char*, N>& names,
                       const char* message) {
  for (size_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      out = static_cast<E>(i);
      return true;
    }
  }
  vel_error_set_utf8_printf("%s%s", message, text.c_str());
  return false;
}

// The shared shape of the *_from_attribute_with_fallback parsers. An absent attribute gives
// fallback and true, an empty one fails in read_optional, and any other value goes to parse, whose
// failure leaves its own error text.
template <class E, class Parser>
bool parse_enumeration_attribute(E& out, xmlNode* element, const char* name, E fallback,
                                 Parser parse) {
  std::optional<std::string> value;
  if (!read_optional(value, element, name)) return false;
  if (!value.has_value()) {
    out = fallback;
    return true;
  }
  return parse(out, *value);
}

// Each index is the enum value that parse_enumeration produces. "centered" appears twice, at index
// 3 here and at index 0 in TYPE_ALIGNMENTS, because the two tables belong to different enums.
constexpr std::array<const char*, 6> ALIGNMENTS = {"align left", "align right", "bottom left",
                                                   "centered",   "float left",  "float right"};
constexpr std::array<const char*, 4> TRIMS = {"none", "both", "left", "right"};
constexpr std::array<const char*, 4> TYPE_ALIGNMENTS = {"centered", "flush left", "flush right",
                                                        "justified"};

// Declared ahead because append_text and append_entity_text call each other.
bool append_entity_text(PrintoutPainterContext& context, xmlDoc* document, xmlNode* node,
                        bool allow_page_number, int depth, std::string& text);

// Appends the text of first and of its following siblings, but not of their children. Comments,
// processing instructions and other node types add nothing. The walk stops at the first failure
// and leaves text partly appended.
bool append_text(PrintoutPainterContext& context, xmlDoc* document, xmlNode* first,
                 bool allow_page_number, int depth, std::string& text) {
  for (xmlNode* n = first; n != nullptr; n = n->next) {
    switch (n->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (n->content != nullptr) text += reinterpret_cast<const char*>(n->content);
        break;
      case XML_ELEMENT_NODE:
        // page-number is recognised only when allowed. In every other case an element fails with
        // its name in the error.
        if (allow_page_number && vel_xml_node_has_name(n, "page-number")) {
          text += std::to_string(vel_printout_painter_get_current_page_number(context));
          break;
        }
        vel_error_set_utf8_printf("Unsupported element in text content: %s",
                                  reinterpret_cast<const char*>(n->name));
        return false;
      case XML_ENTITY_REF_NODE:
        // Each enclosing reference appends its own name to the error, so a failure deep inside
        // nested entities reports the whole chain of references.
        if (!append_entity_text(context, document, n, allow_page_number, depth, text)) {
          vel_error_append_utf8_printf("Error parsing entity ref: %s",
                                       reinterpret_cast<const char*>(n->name));
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

bool append_entity_text(PrintoutPainterContext& context, xmlDoc* document, xmlNode* node,
                        bool allow_page_number, int depth, std::string& text) {
  // The caller starts depth at 0 and each expansion adds one, so references at depths 0 to 15
  // expand and one at depth 16 fails. This also ends an entity that refers to itself.
  if (depth >= MAX_ENTITY_DEPTH) {
    vel_error_set("Entity references are nested too deeply.");
    return false;
  }
  // Without a document there is nothing to look the name up in, so the reference is treated like
  // an undeclared entity.
  xmlEntity* entity = document != nullptr ? xmlGetDocEntity(document, node->name) : nullptr;
  if (entity == nullptr) {
    // No such entity declared: the reference's own content.
    if (node->content != nullptr) text += reinterpret_cast<const char*>(node->content);
    return true;
  }
  // An entity with no parsed children contributes its raw content, if it has any.
  if (entity->children == nullptr) {
    if (entity->content != nullptr) text += reinterpret_cast<const char*>(entity->content);
    return true;
  }
  // The entity's children pass through the same rules, so a page-number element inside an entity
  // also resolves, or fails when not allowed.
  return append_text(context, document, entity->children, allow_page_number, depth + 1, text);
}

}  // namespace

// Splits the number from its unit, then scales it: no unit or pt stays as is, mm is multiplied by
// 72/25.4, cm counts as ten mm and in is multiplied by 72. For example, "2cm" gives 20 × 2.8346 ≈
// 56.69 pt and "1in" gives 72 pt. Any other unit fails.
bool vel_printout_painter_utils_parse_to_points(double& out, const std::string& text) {
  double number;
  std::string unit;
  if (!vel_util_parse_double_with_unit(number, unit, text)) return false;
  if (unit.empty() || unit == "pt") {
    out = number;
  } else if (unit == "mm") {
    out = number * POINTS_PER_MM;
  } else if (unit == "cm") {
    out = number * 10 * POINTS_PER_MM;
  } else if (unit == "in") {
    out = number * 72;
  } else {
    vel_error_set_utf8_printf("Invalid length unit: %s", unit.c_str());
    return false;
  }
  return true;
}

bool vel_printout_painter_utils_parse_to_points_in_range(double& out, const std::string& text,
                                                         double minimum, double maximum) {
  double points;
  if (!vel_printout_painter_utils_parse_to_points(points, text)) return false;
  // Both bounds are inclusive. The test is written negated so that NaN, which fails every
  // comparison, also counts as out of range. out is written only on success.
  if (!(points >= minimum && points <= maximum)) {
    vel_error_set("Length out of valid range.");
    return false;
  }
  out = points;
  return true;
}

bool vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
    double& out, xmlNode* element, const char* name, double minimum, double maximum,
    double fallback) {
  std::optional<std::string> value;
  if (!read_optional(value, element, name)) return false;
  // An absent attribute takes the fallback without a range check, so the caller must pass a
  // fallback inside minimum and maximum.
  if (!value.has_value()) {
    out = fallback;
    return true;
  }
  if (!vel_printout_painter_utils_parse_to_points_in_range(out, *value, minimum, maximum)) {
    vel_error_append_utf8_printf("Problem with length value in XML attribute: %s", name);
    return false;
  }
  return true;
}

bool vel_printout_painter_utils_parse_to_points_in_range_from_required_attribute(
    double& out, xmlNode* element, const char* name, double minimum, double maximum) {
  // In the required form, an attribute that is missing or empty fails inside the XML helper, which
  // sets the error.
  std::optional<std::string> value =
      vel_xml_get_nonempty_required_attribute_value_as_utf8(element, name);
  if (!value.has_value()) return false;
  if (!vel_printout_painter_utils_parse_to_points_in_range(out, *value, minimum, maximum)) {
    vel_error_append_utf8_printf("Problem with length value in XML attribute: %s", name);
    return false;
  }
  return true;
}

bool vel_printout_painter_utils_parse_alignment(VelPrintoutPainterAlignment& out,
                                                const std::string& text) {
  return parse_enumeration(out, text, ALIGNMENTS, "Invalid alignment: ");
}

bool vel_printout_painter_utils_parse_alignment_from_attribute_with_fallback(
    VelPrintoutPainterAlignment& out, xmlNode* element, const char* name,
    VelPrintoutPainterAlignment fallback) {
  return parse_enumeration_attribute(out, element, name, fallback,
                                     vel_printout_painter_utils_parse_alignment);
}

bool vel_printout_painter_utils_parse_horizontal_trim(VelPrintoutPainterHorizontalTrim& out,
                                                      const std::string& text) {
  return parse_enumeration(out, text, TRIMS, "Invalid trim: ");
}

bool vel_printout_painter_utils_parse_horizontal_trim_from_attribute_with_fallback(
    VelPrintoutPainterHorizontalTrim& out, xmlNode* element, const char* name,
    VelPrintoutPainterHorizontalTrim fallback) {
  return parse_enumeration_attribute(out, element, name, fallback,
                                     vel_printout_painter_utils_parse_horizontal_trim);
}

bool vel_printout_painter_utils_parse_type_alignment(VelPrintoutPainterTypeAlignment& out,
                                                     const std::string& text) {
  return parse_enumeration(out, text, TYPE_ALIGNMENTS, "Invalid type alignment: ");
}

bool vel_printout_painter_utils_parse_type_alignment_from_attribute_with_fallback(
    VelPrintoutPainterTypeAlignment& out, xmlNode* element, const char* name,
    VelPrintoutPainterTypeAlignment fallback) {
  return parse_enumeration_attribute(out, element, name, fallback,
                                     vel_printout_painter_utils_parse_type_alignment);
}

// Colour components are range-checked to 0 to 1 inclusive by the XML helper.
bool vel_printout_painter_utils_parse_color_component_from_required_attribute(double& out,
                                                                              xmlNode* element,
                                                                              const char* name) {
  return vel_xml_get_required_attribute_value_as_double_in_range(out, element, name, 0, 1);
}

bool vel_printout_painter_utils_parse_color_component_from_attribute_with_fallback(
    double& out, xmlNode* element, const char* name, double fallback) {
  return vel_xml_get_attribute_value_as_double_in_range_with_fallback(out, element, name, 0, 1,
                                                                      fallback);
}

// A present attribute names a colour id, and whatever the context returns for it is passed on
// unchanged. When the attribute is absent, a solid pattern is built from the four fallback
// components. An empty attribute gives null.
VelCairoPatternPtr vel_printout_painter_utils_get_color_pattern_from_attribute_with_fallback(
    PrintoutPainterContext& context, xmlNode* element, const char* name, double red, double green,
    double blue, double alpha) {
  std::optional<std::string> id;
  if (!read_optional(id, element, name)) return nullptr;
  if (id.has_value()) return vel_printout_painter_get_pattern_from_color_id(context, *id);
  VelCairoPatternPtr pattern(cairo_pattern_create_rgba(red, green, blue, alpha));
  // A failed cairo pattern creation returns an object in an error state rather than null, so only
  // the status shows the failure.
  if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(cairo_pattern_status(pattern.get()));
    vel_error_append("Could not create a solid colour pattern.");
    return nullptr;
  }
  return pattern;
}

VelPangoFontDescriptionPtr vel_printout_painter_utils_get_font_description_from_required_attribute(
    PrintoutPainterContext& context, xmlNode* element, const char* name) {
  std::optional<std::string> id =
      vel_xml_get_nonempty_required_attribute_value_as_utf8(element, name);
  if (!id.has_value()) return nullptr;
  // The id is looked up in the context; an empty or missing attribute has already failed above.
  return vel_printout_painter_get_font_description_from_font_id(context, *id);
}

const VelGfxImage* vel_printout_painter_utils_get_image_from_required_attribute(
    PrintoutPainterContext& context, xmlNode* element, const char* name) {
  std::optional<std::string> id =
      vel_xml_get_nonempty_required_attribute_value_as_utf8(element, name);
  if (!id.has_value()) return nullptr;
  return vel_printout_painter_get_image_from_id(context, *id);
}

// The walk starts at entity depth 0. Any failure gives nullopt, with the error text from the step
// that failed, and discards the partial text.
std::optional<std::string> vel_printout_painter_utils_parse_text_content(
    PrintoutPainterContext& context, xmlDoc* document, xmlNode* first, bool allow_page_number) {
  return vel_error_guard([&]() -> std::optional<std::string> {
    std::string text;
    if (!append_text(context, document, first, allow_page_number, 0, text)) return std::nullopt;
    return text;
  });
}
