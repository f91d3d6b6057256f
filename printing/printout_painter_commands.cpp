/*
 * Turns one command element of the printout markup into parsed values and a call on the painter
 * context. vel_printout_painter_run_command looks up the element name in COMMANDS and calls that
 * command's runner. Runners that read text content also get the context's document. Each runner
 * reads and range-checks its attributes and resolves font, color and image attributes through the
 * context before it draws or defines anything, so a bad attribute ends the command with nothing
 * painted. Failures set or append a message through the vel_error functions and return false. Only
 * the error command records a layout error and still returns true.
 */
#include "printing/printout_painter_commands.h"

#include <array>
#include <cstring>

#include "core/error.h"
#include "core/file_types.h"
#include "core/xml.h"
#include "printing/printout_painter_utils.h"

namespace {

// Upper bound, in points, for the lengths parsed here: paddings, table widths, box and image
// margins, and image and vertical-margin sizes. It is also the fallback for
// max-row-header-column-width, so leaving that attribute out gives the largest allowed value.
constexpr double MAX_LENGTH = 10000;

// Callers walk every child, including text and comment nodes, and use this to keep only element
// nodes whose name matches exactly; the match is case-sensitive.
bool is_element(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Used for every required nonempty string attribute, not only ids: family, source, file-name, type
// and view-image go through it too. An empty optional means the helper rejected the attribute.
std::optional<std::string> required_id(xmlNode* element, const char* name) {
  return vel_xml_get_nonempty_required_attribute_value_as_utf8(element, name);
}

// When the color attribute is absent the fallback is opaque black (red, green, blue 0, alpha 1).
// Callers treat a null pattern as failure.
VelCairoPatternPtr color_or_black(PrintoutPainterContext& context, xmlNode* element) {
  return vel_printout_painter_utils_get_color_pattern_from_attribute_with_fallback(
      context, element, "color", 0, 0, 0, 1);
}

// The index of each name equals its Pango enum value, so the index found by parse_font_enumeration
// is cast straight to PangoStretch, PangoStyle or PangoVariant. For example, "semi expanded" at
// index 5 is PANGO_STRETCH_SEMI_EXPANDED. Reordering any of these arrays changes which style is
// chosen.
constexpr std::array<const char*, 9> STRETCHES = {
    "ultra condensed", "extra condensed", "condensed",      "semi condensed", "normal",
    "semi expanded",   "expanded",        "extra expanded", "ultra expanded"};
constexpr std::array<const char*, 3> STYLES = {"normal", "oblique", "italic"};
constexpr std::array<const char*, 2> VARIANTS = {"normal", "small caps"};

// Has four outcomes: an absent attribute yields the fallback and true; an empty one fails; a value
// that exactly equals an entry yields that entry's index; anything else fails with the message
// followed by the value. Matching is case-sensitive, so "Italic" is rejected.
template <size_t N>
bool parse_font_enumeration(int& out, xmlNode* element, const char* name,
                            const std::array<const char*, N>& values, int fallback,
                            const char* message) {
  std::optional<std::string> value;
  // A false result here means the attribute could not be read at all. Absence is not a failure and
  // arrives as an empty optional.
  if (!vel_xml_get_attribute_value_as_utf8(value, element, name)) return false;
  if (!value.has_value()) {
    out = fallback;
    return true;
  }
  if (value->empty()) {
    vel_error_set_utf8_printf("Empty XML attribute: %s", name);
    return false;
  }
  for (size_t i = 0; i < N; ++i) {
    if (*value == values[i]) {
      out = static_cast<int>(i);
      return true;
    }
  }
  // The message ends in ": ", so style="bold" yields "Invalid style value in font definition:
  // bold".
  vel_error_set_utf8_printf("%s%s", message, value->c_str());
  return false;
}

// Reads in this order: id, family, size (0.1 to 500 points), stretch, style, variant, then weight
// (100 to 1000, default 400). It stops at the first failure, so font and id may be partly filled
// on false, and the caller discards them.
bool read_font(PrintoutPainterFont& font, std::string& id, xmlNode* element) {
  std::optional<std::string> read_id = required_id(element, "id");
  if (!read_id.has_value()) return false;
  id = *read_id;
  std::optional<std::string> family = required_id(element, "family");
  if (!family.has_value()) return false;
  font.family_utf8 = *family;
  if (!vel_printout_painter_utils_parse_to_points_in_range_from_required_attribute(
          font.size, element, "size", 0.1, 500)) {
    return false;
  }
  int stretch = 0;
  int style = 0;
  int variant = 0;
  // The || chain short-circuits, so after the first bad enumeration the later ones are not read
  // and only its message is set.
  if (!parse_font_enumeration(stretch, element, "stretch", STRETCHES, PANGO_STRETCH_NORMAL,
                              "Invalid stretch value in font definition: ") ||
      !parse_font_enumeration(style, element, "style", STYLES, PANGO_STYLE_NORMAL,
                              "Invalid style value in font definition: ") ||
      !parse_font_enumeration(variant, element, "variant", VARIANTS, PANGO_VARIANT_NORMAL,
                              "Invalid variant value in font definition: ")) {
    return false;
  }
  font.stretch = static_cast<PangoStretch>(stretch);
  font.style = static_cast<PangoStyle>(style);
  font.variant = static_cast<PangoVariant>(variant);
  return vel_xml_get_attribute_value_as_int_in_range_with_fallback(font.weight, element, "weight",
                                                                   100, 1000, 400);
}

// The text of an element with entities resolved and no elements inside.
std::optional<std::string> plain_text(PrintoutPainterContext& context, xmlDoc* document,
                                      xmlNode* element) {
  return vel_printout_painter_utils_parse_text_content(context, document, element->children, false);
}

// header is true for the first cell of a row. Such a cell may hold at most one text-field and no
// checkbox group. Children that are neither text-field nor checkbox-group are ignored. A cell with
// no fields is allowed and comes back empty.
std::unique_ptr<VelPrintoutPainterTableCell> read_cell(PrintoutPainterContext& context,
                                                       xmlDoc* document, xmlNode* element,
                                                       bool header) {
  // Index order matches the names below and the argument order of
  // vel_printout_painter_table_cell_new. Each value defaults to 0 and must lie in 0 to MAX_LENGTH.
  double paddings[5];
  const char* names[5] = {"top-padding", "left-padding", "right-padding", "bottom-padding",
                          "field-margin"};
  for (int i = 0; i < 5; ++i) {
    if (!vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
            paddings[i], element, names[i], 0, MAX_LENGTH, 0)) {
      return nullptr;
    }
  }
  std::unique_ptr<VelPrintoutPainterTableCell> cell = vel_printout_painter_table_cell_new(
      paddings[0], paddings[1], paddings[2], paddings[3], paddings[4]);
  int text_fields = 0;
  for (xmlNode* n = element->children; n != nullptr; n = n->next) {
    if (is_element(n, "text-field")) {
      // The counter only advances in a header cell because && short-circuits. In a header cell the
      // second text-field fails here before its font is read.
      if (header && ++text_fields > 1) {
        vel_error_set("More than one text field in the first column is not allowed.");
        return nullptr;
      }
      VelPangoFontDescriptionPtr font =
          vel_printout_painter_utils_get_font_description_from_required_attribute(context, n,
                                                                                  "font");
      // Each step runs only if the one before succeeded. A missing font, color or text therefore
      // all leave text empty, and the single check below appends "Text field error." to whatever
      // message the failing helper set.
      VelCairoPatternPtr color = font ? color_or_black(context, n) : nullptr;
      std::optional<std::string> text;
      if (color) text = plain_text(context, document, n);
      if (!text.has_value()) {
        vel_error_append("Text field error.");
        return nullptr;
      }
      // The font, the color and the text are moved into the new field, which the cell takes over.
      vel_printout_painter_table_cell_add_text_field(
          *cell, vel_printout_painter_table_text_field_new(std::move(font), std::move(color),
                                                           std::move(*text)));
    } else if (is_element(n, "checkbox-group")) {
      if (header) {
        vel_error_set("Checkbox groups in the first column is not allowed.");
        return nullptr;
      }
      VelPangoFontDescriptionPtr font =
          vel_printout_painter_utils_get_font_description_from_required_attribute(context, n,
                                                                                  "font");
      VelCairoPatternPtr color = font ? color_or_black(context, n) : nullptr;
      double width = 0;
      double height = 0;
      // Same chaining as for text fields. The symbol size is read as a plain number in 0.1 to 50
      // through the XML helper, not through the points parser used for the other lengths.
      if (!color ||
          !vel_xml_get_required_attribute_value_as_double_in_range(width, n, "symbol-width", 0.1,
                                                                   50) ||
          !vel_xml_get_required_attribute_value_as_double_in_range(height, n, "symbol-height", 0.1,
                                                                   50)) {
        vel_error_append("Checkbox group error.");
        return nullptr;
      }
      // The group is added to the cell first; its checkboxes are then added through the returned
      // pointer while the cell owns it.
      VelPrintoutPainterTableItem* group = vel_printout_painter_table_cell_add_checkbox_group(
          *cell, vel_printout_painter_table_checkbox_group_new(std::move(font), std::move(color),
                                                               width, height));
      // Non-checkbox children are skipped, so a group may end up with no checkboxes.
      for (xmlNode* c = n->children; c != nullptr; c = c->next) {
        if (!is_element(c, "checkbox")) continue;
        std::optional<std::string> label = plain_text(context, document, c);
        if (!label.has_value()) {
          vel_error_append("Checkbox text error.");
          return nullptr;
        }
        // The symbol image comes from the context by the id in symbol-image and is passed on by
        // reference.
        const VelGfxImage* symbol = vel_printout_painter_utils_get_image_from_required_attribute(
            context, c, "symbol-image");
        if (symbol == nullptr) {
          vel_error_append("Checkbox symbol error.");
          return nullptr;
        }
        vel_printout_painter_table_checkbox_group_add_checkbox(
            *group, vel_printout_painter_table_checkbox_new(*symbol, std::move(*label)));
      }
    }
  }
  return cell;
}

// Reads the rule line width (default 0) and the bounds for the row-header column (default 0 and
// MAX_LENGTH), then one row per row element. Other children are ignored, and a table with no rows
// is accepted. An early return frees the partly built table and any cells read so far through
// their unique_ptrs.
std::unique_ptr<VelPrintoutPainterTable> read_table(PrintoutPainterContext& context,
                                                    xmlDoc* document, xmlNode* element) {
  double line_width = 0;
  double min_width = 0;
  double max_width = 0;
  if (!vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          line_width, element, "line-width", 0, MAX_LENGTH, 0) ||
      !vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          min_width, element, "min-row-header-column-width", 0, MAX_LENGTH, 0) ||
      !vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          max_width, element, "max-row-header-column-width", 0, MAX_LENGTH, MAX_LENGTH)) {
    return nullptr;
  }
  std::unique_ptr<VelPrintoutPainterTable> table =
      vel_printout_painter_table_new(line_width, min_width, max_width);
  for (xmlNode* r = element->children; r != nullptr; r = r->next) {
    if (!is_element(r, "row")) continue;
    // Holds the row's two cells until both are read; only then are they moved into the new row.
    std::unique_ptr<VelPrintoutPainterTableCell> cells[2];
    int count = 0;
    for (xmlNode* c = r->children; c != nullptr; c = c->next) {
      if (!is_element(c, "cell")) continue;
      // A third cell element fails before it is read, so a row must contain exactly two cell
      // elements.
      if (count == 2) {
        vel_error_set("Too many cells in row.");
        return nullptr;
      }
      // count == 0 makes the first cell obey the header rules of read_cell.
      cells[count] = read_cell(context, document, c, count == 0);
      if (!cells[count]) return nullptr;
      ++count;
    }
    if (count < 2) {
      vel_error_set("Too few cells in row.");
      return nullptr;
    }
    vel_printout_painter_table_add_row(
        *table, vel_printout_painter_table_row_new(std::move(cells[0]), std::move(cells[1])));
  }
  return table;
}

using PlainRunner = bool (*)(PrintoutPainterContext&, xmlNode*);
using DocumentRunner = bool (*)(PrintoutPainterContext&, xmlDoc*, xmlNode*);

// In every entry exactly one of plain and with_document is set. Dispatch relies on this: an entry
// without plain calls with_document.
struct CommandEntry {
  const char* name;
  PlainRunner plain;
  DocumentRunner with_document;
};

// Looked up by a linear strcmp scan, so the order of entries does not matter. The runners that
// take the document are those that read text content: error, multi-column-list, paragraph and
// table.
constexpr CommandEntry COMMANDS[] = {
    {"blank-line-margin", vel_printout_painter_blank_line_margin_command_run, nullptr},
    {"box", vel_printout_painter_box_command_run, nullptr},
    {"define-color", vel_printout_painter_define_color_command_run, nullptr},
    {"define-font", vel_printout_painter_define_font_command_run, nullptr},
    {"error", nullptr, vel_printout_painter_error_command_run},
    {"image", vel_printout_painter_image_command_run, nullptr},
    {"keep-with-next", vel_printout_painter_keep_with_next_command_run, nullptr},
    {"load-font-file", vel_printout_painter_load_font_file_command_run, nullptr},
    {"load-image-file", vel_printout_painter_load_image_file_command_run, nullptr},
    {"multi-column-list", nullptr, vel_printout_painter_multi_column_list_command_run},
    {"page-margins", vel_printout_painter_page_margins_command_run, nullptr},
    {"paragraph", nullptr, vel_printout_painter_paragraph_command_run},
    {"squeeze", vel_printout_painter_squeeze_command_run, nullptr},
    {"table", nullptr, vel_printout_painter_table_command_run},
    {"vertical-margin", vel_printout_painter_vertical_margin_command_run, nullptr},
    {"view-image", vel_printout_painter_view_image_command_run, nullptr},
};

}  // namespace

// A non-element node fails with the same "Unknown command." as an element whose name is not in
// COMMANDS. The document handed to text-reading runners is context.document, not one taken from
// the node.
bool vel_printout_painter_run_command(PrintoutPainterContext& context, xmlNode* node) {
  return vel_error_guard([&] {
    if (node->type == XML_ELEMENT_NODE) {
      for (const CommandEntry& entry : COMMANDS) {
        if (strcmp(entry.name, reinterpret_cast<const char*>(node->name)) != 0) continue;
        if (entry.plain != nullptr) return entry.plain(context, node);
        return entry.with_document(context, context.document, node);
      }
    }
    vel_error_set("Unknown command.");
    return false;
  });
}

// The font comes from the required font attribute. If it does not resolve, the command fails
// before anything is drawn.
bool vel_printout_painter_blank_line_margin_command_run(PrintoutPainterContext& context,
                                                        xmlNode* element) {
  VelPangoFontDescriptionPtr font =
      vel_printout_painter_utils_get_font_description_from_required_attribute(context, element,
                                                                              "font");
  return font && vel_printout_painter_draw_blank_line_margin(context, *font);
}

// Defaults when an attribute is absent: trim-top-margin false, horizontal-trim none, alignment
// left, and both margins 0. The element itself goes to vel_printout_painter_draw_box with the
// parsed values.
bool vel_printout_painter_box_command_run(PrintoutPainterContext& context, xmlNode* element) {
  bool trim = false;
  VelPrintoutPainterHorizontalTrim horizontal_trim = VEL_PRINTOUT_PAINTER_TRIM_NONE;
  VelPrintoutPainterAlignment alignment = VEL_PRINTOUT_PAINTER_ALIGN_LEFT;
  double float_margin = 0;
  double bottom_margin = 0;
  if (!vel_xml_get_attribute_value_as_boolean_with_fallback(trim, element, "trim-top-margin",
                                                            false) ||
      !vel_printout_painter_utils_parse_horizontal_trim_from_attribute_with_fallback(
          horizontal_trim, element, "horizontal-trim", VEL_PRINTOUT_PAINTER_TRIM_NONE) ||
      !vel_printout_painter_utils_parse_alignment_from_attribute_with_fallback(
          alignment, element, "alignment", VEL_PRINTOUT_PAINTER_ALIGN_LEFT) ||
      !vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          float_margin, element, "float-margin", 0, MAX_LENGTH, 0) ||
      !vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          bottom_margin, element, "bottom-margin", 0, MAX_LENGTH, 0)) {
    return false;
  }
  return vel_printout_painter_draw_box(context, trim, horizontal_trim, alignment, element,
                                       float_margin, bottom_margin);
}

// red, green and blue are required; alpha falls back to 1. The color is only defined under id when
// every part parses; otherwise the command fails with a general message appended.
bool vel_printout_painter_define_color_command_run(PrintoutPainterContext& context,
                                                   xmlNode* element) {
  PrintoutPainterColor color;
  std::optional<std::string> id = required_id(element, "id");
  if (!id.has_value() ||
      !vel_printout_painter_utils_parse_color_component_from_required_attribute(color.red, element,
                                                                                "red") ||
      !vel_printout_painter_utils_parse_color_component_from_required_attribute(color.green,
                                                                                element, "green") ||
      !vel_printout_painter_utils_parse_color_component_from_required_attribute(color.blue, element,
                                                                                "blue") ||
      !vel_printout_painter_utils_parse_color_component_from_attribute_with_fallback(
          color.alpha, element, "alpha", 1)) {
    vel_error_append("Error parsing color definition.");
    return false;
  }
  vel_printout_painter_define_color(context, *id, color);
  return true;
}

// A failure in read_font gets "Error parsing font definition." appended, and nothing is defined.
bool vel_printout_painter_define_font_command_run(PrintoutPainterContext& context,
                                                  xmlNode* element) {
  PrintoutPainterFont font;
  std::string id;
  if (!read_font(font, id, element)) {
    vel_error_append("Error parsing font definition.");
    return false;
  }
  vel_printout_painter_define_font(context, id, font);
  return true;
}

// Unlike the other runners, this one turns a parsed error text into a recorded layout error and
// returns true, so the remaining commands still run. As the run options describe, the run still
// fails with that error in the end. Only a failure to read the text returns false.
bool vel_printout_painter_error_command_run(PrintoutPainterContext& context, xmlDoc* document,
                                            xmlNode* element) {
  std::optional<std::string> text =
      vel_printout_painter_utils_parse_text_content(context, document, element->children);
  if (!text.has_value()) return false;
  // vel_error_set replaces the message with the element's text and the append adds "Layout error."
  // after it. The record call comes after both, so it captures the combined message.
  vel_error_set(*text);
  vel_error_append("Layout error.");
  printout_painter_record_first_error(context);
  return true;
}

// width and height fall back to -1, outside their allowed range of 0.1 to MAX_LENGTH, and that
// value is what vel_printout_painter_draw_image receives when the attribute is absent. A given
// size below 0.1 points is rejected.
bool vel_printout_painter_image_command_run(PrintoutPainterContext& context, xmlNode* element) {
  const VelGfxImage* image =
      vel_printout_painter_utils_get_image_from_required_attribute(context, element, "image");
  if (image == nullptr) return false;
  double width = -1;
  double height = -1;
  VelPrintoutPainterAlignment alignment = VEL_PRINTOUT_PAINTER_ALIGN_LEFT;
  double float_margin = 0;
  double bottom_margin = 0;
  if (!vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          width, element, "width", 0.1, MAX_LENGTH, -1) ||
      !vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          height, element, "height", 0.1, MAX_LENGTH, -1) ||
      !vel_printout_painter_utils_parse_alignment_from_attribute_with_fallback(
          alignment, element, "alignment", VEL_PRINTOUT_PAINTER_ALIGN_LEFT) ||
      !vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          float_margin, element, "float-margin", 0, MAX_LENGTH, 0) ||
      !vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
          bottom_margin, element, "bottom-margin", 0, MAX_LENGTH, 0)) {
    return false;
  }
  return vel_printout_painter_draw_image(context, *image, alignment, width, height, float_margin,
                                         bottom_margin);
}

// trim-top-margin defaults to true here, unlike box and squeeze where it defaults to false.
bool vel_printout_painter_keep_with_next_command_run(PrintoutPainterContext& context,
                                                     xmlNode* element) {
  bool trim = true;
  if (!vel_xml_get_attribute_value_as_boolean_with_fallback(trim, element, "trim-top-margin",
                                                            true)) {
    return false;
  }
  return vel_printout_painter_keep_with_next(context, trim, element);
}

// source and file-name must both be present and nonempty; the first one missing ends the command.
bool vel_printout_painter_load_font_file_command_run(PrintoutPainterContext& context,
                                                     xmlNode* element) {
  std::optional<std::string> source = required_id(element, "source");
  if (!source.has_value()) return false;
  std::optional<std::string> file_name = required_id(element, "file-name");
  if (!file_name.has_value()) return false;
  return vel_printout_painter_load_font_file(context, *source, *file_name);
}

// id, source, file-name and type are all required and nonempty, checked in that order. type is a
// media type string that must parse into a VelFileType, or the command fails with "Unknown media
// type.".
bool vel_printout_painter_load_image_file_command_run(PrintoutPainterContext& context,
                                                      xmlNode* element) {
  std::optional<std::string> id = required_id(element, "id");
  if (!id.has_value()) return false;
  std::optional<std::string> source = required_id(element, "source");
  if (!source.has_value()) return false;
  std::optional<std::string> file_name = required_id(element, "file-name");
  if (!file_name.has_value()) return false;
  std::optional<std::string> type = required_id(element, "type");
  if (!type.has_value()) return false;
  VelFileType file_type;
  if (!vel_file_type_parse_media_type(file_type, *type)) {
    vel_error_set("Unknown media type.");
    return false;
  }
  return vel_printout_painter_load_image_file(context, *id, *source, *file_name, file_type);
}

// Collects the text of each list-item child in document order and ignores other children; an empty
// list is passed on too. The color pattern stays owned here and is lent by raw pointer for the
// duration of the draw call.
bool vel_printout_painter_multi_column_list_command_run(PrintoutPainterContext& context,
                                                        xmlDoc* document, xmlNode* element) {
  VelPangoFontDescriptionPtr font =
      vel_printout_painter_utils_get_font_description_from_required_attribute(context, element,
                                                                              "font");
  if (!font) return false;
  VelCairoPatternPtr color = color_or_black(context, element);
  if (!color) return false;
  std::vector<std::string> items;
  for (xmlNode* n = element->children; n != nullptr; n = n->next) {
    if (!is_element(n, "list-item")) continue;
    std::optional<std::string> text = plain_text(context, document, n);
    if (!text.has_value()) return false;
    items.push_back(std::move(*text));
  }
  return vel_printout_painter_draw_multi_column_list(context, *font, color.get(), items);
}

// Each margin lies in 0 to 500 points, a tighter limit than MAX_LENGTH, and defaults to 0. The
// array order top, left, right, bottom matches the arguments of
// vel_printout_painter_draw_page_margins.
bool vel_printout_painter_page_margins_command_run(PrintoutPainterContext& context,
                                                   xmlNode* element) {
  double margins[4];
  const char* names[4] = {"top", "left", "right", "bottom"};
  for (int i = 0; i < 4; ++i) {
    if (!vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
            margins[i], element, names[i], 0, 500, 0)) {
      return false;
    }
  }
  return vel_printout_painter_draw_page_margins(context, margins[0], margins[1], margins[2],
                                                margins[3]);
}

// The font is resolved first, then type-alignment (default flush left), then color (default
// black), then the text. The text is read with the three-argument form, unlike the plain_text
// helper used for fields and list items.
bool vel_printout_painter_paragraph_command_run(PrintoutPainterContext& context, xmlDoc* document,
                                                xmlNode* element) {
  VelPangoFontDescriptionPtr font =
      vel_printout_painter_utils_get_font_description_from_required_attribute(context, element,
                                                                              "font");
  if (!font) return false;
  VelPrintoutPainterTypeAlignment type_alignment = VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT;
  if (!vel_printout_painter_utils_parse_type_alignment_from_attribute_with_fallback(
          type_alignment, element, "type-alignment", VEL_PRINTOUT_PAINTER_TYPE_FLUSH_LEFT)) {
    return false;
  }
  VelCairoPatternPtr color = color_or_black(context, element);
  if (!color) return false;
  std::optional<std::string> text =
      vel_printout_painter_utils_parse_text_content(context, document, element->children);
  if (!text.has_value()) return false;
  return vel_printout_painter_draw_paragraph_full_width_across_pages(context, *font, type_alignment,
                                                                     color.get(), *text);
}

// draw and reserve-room-for may each appear at most once. When the helper fails for either one,
// the message is replaced with the duplicate-node text.
bool vel_printout_painter_squeeze_command_run(PrintoutPainterContext& context, xmlNode* element) {
  bool trim = false;
  if (!vel_xml_get_attribute_value_as_boolean_with_fallback(trim, element, "trim-top-margin",
                                                            false)) {
    return false;
  }
  xmlNode* draw = nullptr;
  xmlNode* reserve = nullptr;
  if (!vel_xml_get_distinct_child_node(draw, element, "draw") ||
      !vel_xml_get_distinct_child_node(reserve, element, "reserve-room-for")) {
    vel_error_set("Duplicate XML nodes found where not allowed.");
    return false;
  }
  return vel_printout_painter_squeeze(context, trim, draw, reserve);
}

// The whole table is read and checked before drawing, so a bad cell or row stops the command with
// no part of the table painted.
bool vel_printout_painter_table_command_run(PrintoutPainterContext& context, xmlDoc* document,
                                            xmlNode* element) {
  std::unique_ptr<VelPrintoutPainterTable> table = read_table(context, document, element);
  return table && vel_printout_painter_draw_table(context, *table);
}

// size is required and must be at least 0.1 points, so a zero margin is rejected rather than
// ignored.
bool vel_printout_painter_vertical_margin_command_run(PrintoutPainterContext& context,
                                                      xmlNode* element) {
  double size = 0;
  return vel_printout_painter_utils_parse_to_points_in_range_from_required_attribute(
             size, element, "size", 0.1, MAX_LENGTH) &&
         vel_printout_painter_draw_vertical_margin(context, size);
}

// The view-image attribute holds the image's number as a string, and it is passed on unparsed.
bool vel_printout_painter_view_image_command_run(PrintoutPainterContext& context,
                                                 xmlNode* element) {
  std::optional<std::string> number = required_id(element, "view-image");
  return number.has_value() && vel_printout_painter_draw_view_image(context, *number);
}
