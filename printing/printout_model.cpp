/*
 * Builds the XML model of a printout for one report. Under a "model" root it adds the language and
 * options, the identifier, the report type, the text sheet, a legend, one merged list of all marks
 * and closeups, and view pages, then optional simple data. Each view page registers a renderer
 * config, and its index links the page to the view image. Any failed step sets the error text and
 * throws ModelFailure, which vel_printout_model_build catches and turns into null. The legend's
 * inputs are worked out once, on the first legend, and reused for every page.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/display_list.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_types.h"
#include "core/interface_text.h"
#include "core/util.h"
#include "core/xml.h"
#include "printing/printout_model_private.h"
#include "printing/printout_painter_utils.h"

namespace {

// Layout logo sizes, in points: above 0 and at most this.
constexpr double kMaxLogoSize = 480.0;

// Thrown out of the builder to end the run; the error text is already set.
struct ModelFailure {};

// Any null from an XML or list helper ends the whole build; the error text set with it is what the
// caller sees.
void check(const void* made) {
  if (made == nullptr) throw ModelFailure{};
}

// Old files and pasted text may carry control characters that XML cannot
// hold; one of them must not stop the whole printout, so each prints as
// U+FFFD. Tab, line feed and carriage return are kept.
std::string printable_utf8(std::string_view utf8) {
  // This works byte by byte on UTF-8, because every byte of a multi-byte sequence is at least 0x80
  // and is never replaced. Example: "a\x01b" becomes "a", U+FFFD and "b", with the one byte
  // growing to three.
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

xmlNode* add_printable_latin1(xmlNode* parent, const char* name, std::string_view latin1) {
  // The text is converted from Latin-1 before cleaning; the helper's null result is left for
  // check.
  return vel_xml_add_child_element_with_utf8_text_content(
      parent, name, printable_utf8(vel_convert_latin1_to_utf8(latin1)));
}

class ModelBuilder {
 public:
  ModelBuilder(const VelPrintoutTransformerParams& params, VelPrintoutViewRenderer& renderer)
      : p_(params), renderer_(renderer) {}

  VelXmlDocPtr build(VelPrintoutSimpleData simple_data);

 private:
  // Texts ------------------------------------------------------------------

  // The preferred translation, or null when the text is empty.
  const char* preferred(const VelLangstr& text) const {
    const char* latin1 = vel_util_get_langstr_string(p_.settings, text);
    // Empty texts map to null, so callers add no element for them.
    return latin1[0] != '\0' ? latin1 : nullptr;
  }

  void add_langstr(xmlNode* parent, const char* name, const VelLangstr& text) {
    if (const char* latin1 = preferred(text)) check(add_printable_latin1(parent, name, latin1));
  }

  void add_latin1(xmlNode* parent, const char* name, const std::string& latin1) {
    check(add_printable_latin1(parent, name, latin1));
  }

  xmlNode* add_element(xmlNode* parent, const char* name) {
    xmlNode* element = vel_xml_add_child_element(parent, name);
    check(element);
    return element;
  }

  std::string item_id(int64_t number) const {
    // Mark and closeup numbers are narrowed to int32_t for the ID text.
    return vel_object_file_get_item_id_string(*p_.object_file, static_cast<int32_t>(number));
  }

  // Sections ---------------------------------------------------------------

  void add_blocks(xmlNode* parent, const VelTextSheetSegment& segment);
  void add_text_sheet(xmlNode* root);
  void add_legend(xmlNode* parent, const VelViewAppearance* current, uint32_t codeset_level,
                  uint32_t mark_level);
  void add_marks_and_closeups(xmlNode* parent, VelMarkDisplayList& marks,
                              const std::vector<const VelCloseup*>& closeups, bool show_comments);
  void add_view_page(xmlNode* root, VelViewAppearance& view_appearance, VelCloseup* closeup,
                     bool hide_closeups);
  void add_simple_data(xmlNode* root, VelPrintoutSimpleData simple_data);

  // Each call fills a fresh list; a populate failure throws.
  std::unique_ptr<VelMarkDisplayList> marks_of(const VelViewAppearance& view_appearance) {
    std::unique_ptr<VelMarkDisplayList> list = vel_mark_display_list_new();
    check(list.get());
    if (!vel_mark_display_list_populate(*list, *p_.report_type, *view_appearance.view, *p_.report,
                                        p_.display, 0)) {
      throw ModelFailure{};
    }
    return list;
  }

  // The legend's inputs, worked out once per run: every remark that can
  // enter a legend in code order, with what each page's filter needs.
  struct LegendCandidate {
    // Not owned: it points into report_remarks_ or an object file codeset.
    const VelRemark* remark;
    bool in_any_view = false;
    bool in_primary_codeset = false;
    bool in_any_codeset = false;
  };
  void prepare_legend();

  const VelPrintoutTransformerParams& p_;
  VelPrintoutViewRenderer& renderer_;
  std::unique_ptr<VelViewDisplayList> views_;
  bool legend_prepared_ = false;
  std::unique_ptr<VelRemarkList> report_remarks_;
  std::vector<LegendCandidate> candidates_;  // in remark-code order
  // Per view appearance: the candidates its marks use (indices into candidates_).
  std::map<const VelViewAppearance*, std::vector<bool>> used_in_view_;
};

void ModelBuilder::add_blocks(xmlNode* parent, const VelTextSheetSegment& segment) {
  for (const VelTextSheetBlock* block : segment.blocks) {
    const char* header = preferred(block->header);
    // A block is skipped only when it has neither a header nor rows. A row is still added when all
    // its fields are empty.
    if (header == nullptr && block->rows.empty()) continue;
    xmlNode* block_element = add_element(parent, "block");
    if (header != nullptr) add_latin1(block_element, "header", header);
    for (const VelTextSheetRow* row : block->rows) {
      xmlNode* row_element = add_element(block_element, "row");
      add_langstr(row_element, "header", row->header);
      for (const VelTextSheetField* field : row->fields) {
        const char* text = preferred(field->text);
        if (text == nullptr) continue;
        xmlNode* field_element = add_printable_latin1(row_element, "field", text);
        check(field_element);
        bool checkbox = field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX;
        check(vel_xml_set_attribute(field_element, "type", checkbox ? "checkbox" : "text"));
        // Only checkboxes carry "selected"; text fields carry just the type.
        if (checkbox)
          check(vel_xml_set_attribute_to_boolean(field_element, "selected", field->selected));
      }
    }
  }
}

void ModelBuilder::add_text_sheet(xmlNode* root) {
  xmlNode* sheet = add_element(root, "text-sheet");
  xmlNode* basic_data = add_element(sheet, "basic-data");
  const VelTextSheetSegment* basic = vel_object_file_get_basic_data_segment_for_report(
      *p_.object_file, *p_.report_type, *p_.report);
  // The basic-data element is always present, even when the report has no basic data segment.
  if (basic != nullptr) add_blocks(basic_data, *basic);
  for (const VelTextSheetSegment* segment : p_.report->text_sheet->segments) {
    xmlNode* segment_element = add_element(sheet, "segment");
    add_langstr(segment_element, "header", segment->header);
    add_blocks(segment_element, *segment);
  }
}

void ModelBuilder::prepare_legend() {
  // It runs once per builder, whichever legend comes first; it needs views_ to be populated
  // already.
  if (legend_prepared_) return;
  legend_prepared_ = true;
  report_remarks_ = vel_object_file_get_remark_list_for_report(*p_.object_file, *p_.report_type,
                                                               *p_.report, true);
  check(report_remarks_.get());

  // Collected by code; the first remark met for a code stays.
  std::map<std::string, const VelRemark*> by_code;
  std::map<const VelViewAppearance*, std::set<std::string>> view_codes;
  std::set<std::string> any_view;
  for (const VelViewDisplayListItem* item : views_->items) {
    std::set<std::string>& codes = view_codes[item->view_appearance];
    std::unique_ptr<VelMarkDisplayList> marks = marks_of(*item->view_appearance);
    for (const VelMarkDisplayListItem* mark : marks->items) {
      vel_printout_for_each_mark_remark(*report_remarks_, *mark->mark_appearance,
                                        [&](const VelRemark& remark) {
                                          codes.insert(remark.code);
                                          any_view.insert(remark.code);
                                          // View remarks are collected before codeset remarks, and
                                          // emplace keeps the first, so a code used by a mark
                                          // keeps the report's remark.
                                          by_code.emplace(remark.code, &remark);
                                        });
    }
  }
  std::set<std::string> any_codeset;
  std::set<std::string> primary;
  vel_printout_for_each_codeset_remark(*p_.object_file,
                                       [&](const VelRemark& remark, bool in_primary) {
                                         by_code.emplace(remark.code, &remark);
                                         any_codeset.insert(remark.code);
                                         if (in_primary) primary.insert(remark.code);
                                       });

  for (const auto& [code, remark] : by_code) {
    LegendCandidate candidate{remark};
    candidate.in_any_view = any_view.count(code) != 0;
    candidate.in_primary_codeset = primary.count(code) != 0;
    candidate.in_any_codeset = any_codeset.count(code) != 0;
    candidates_.push_back(candidate);
  }
  // by_code iterates in plain string order, so this re-sorts into remark-code order; ties keep
  // that string order.
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const LegendCandidate& a, const LegendCandidate& b) {
                     return vel_remark_code_compare(a.remark->code, b.remark->code) < 0;
                   });
  // The flags are built only after the sort, so each index matches candidates_ as add_legend reads
  // it.
  for (const auto& entry : view_codes) {
    const std::set<std::string>& codes = entry.second;
    std::vector<bool>& used = used_in_view_[entry.first];
    used.reserve(candidates_.size());
    for (const LegendCandidate& candidate : candidates_) {
      used.push_back(codes.count(candidate.remark->code) != 0);
    }
  }
}

void ModelBuilder::add_legend(xmlNode* parent, const VelViewAppearance* current,
                              uint32_t codeset_level, uint32_t mark_level) {
  prepare_legend();
  const std::vector<bool>* this_view = nullptr;
  if (current != nullptr) {
    auto found = used_in_view_.find(current);
    if (found != used_in_view_.end()) this_view = &found->second;
  }
  xmlNode* legend = nullptr;
  for (size_t i = 0; i < candidates_.size(); ++i) {
    const LegendCandidate& candidate = candidates_[i];
    // mark_grade is 2 for a code used in this page's view, 1 for one used in any view, and 0
    // otherwise. The text page passes null, so its grade is at most 1.
    uint32_t mark_grade = this_view != nullptr && (*this_view)[i] ? 2
                          : candidate.in_any_view                 ? 1
                                                                  : 0;
    uint32_t codeset_grade = candidate.in_primary_codeset ? 2 : candidate.in_any_codeset ? 1 : 0;
    // A remark shows when either level is met. Example: with mark level 2 and codeset level 3, a
    // code seen only in another view (1) and in a secondary codeset (1) is skipped; with mark
    // level 1 it shows. Level 0 lets every candidate through.
    if (!(mark_level <= mark_grade || codeset_level <= codeset_grade)) continue;
    // The legend element is created at the first shown remark, so a legend with no remarks is
    // never added.
    if (legend == nullptr) legend = add_element(parent, "legend");
    xmlNode* remark = add_element(legend, "remark");
    add_latin1(remark, "code", candidate.remark->code);
    add_langstr(remark, "description", candidate.remark->description);
  }
}

void ModelBuilder::add_marks_and_closeups(xmlNode* parent, VelMarkDisplayList& marks,
                                          const std::vector<const VelCloseup*>& closeups,
                                          bool show_comments) {
  if (marks.items.empty() && closeups.empty()) return;
  xmlNode* list = add_element(parent, "marks-and-closeups");
  check(vel_xml_set_attribute_to_boolean(list, "show-comments", show_comments));
  VelMarkDisplayListItem* mark = marks.items.first();
  size_t next_closeup = 0;
  // A merge of two ascending sequences. Example: marks 1 and 3 with closeups 2 and 3 give mark 1,
  // closeup 2, mark 3, closeup 3, because a tie goes to the mark.
  while (mark != nullptr || next_closeup < closeups.size()) {
    // An exhausted sequence counts as larger than any number.
    int64_t mark_number = mark != nullptr ? mark->mark_appearance->mark->number : INT64_MAX;
    int64_t closeup_number =
        next_closeup < closeups.size() ? closeups[next_closeup]->number : INT64_MAX;
    if (mark != nullptr && mark_number <= closeup_number) {
      xmlNode* element = add_element(list, "mark");
      add_latin1(element, "id", item_id(mark_number));
      add_langstr(element, "comment", mark->mark_appearance->comment);
      // Inherited marks also carry the mark's removal comment.
      if (mark->inherited)
        add_langstr(element, "removal-comment", mark->mark_appearance->mark->removal_comment);
      mark = mark->next_record();
    } else {
      const VelCloseup* closeup = closeups[next_closeup++];
      xmlNode* element = add_element(list, "closeup");
      add_latin1(element, "id", item_id(closeup->number));
      add_langstr(element, "comment", closeup->comment);
    }
  }
}

std::vector<const VelCloseup*> sorted_closeups(std::vector<const VelCloseup*> closeups) {
  // The stable sort keeps closeups with equal numbers in their input order.
  std::stable_sort(closeups.begin(), closeups.end(),
                   [](const VelCloseup* a, const VelCloseup* b) { return a->number < b->number; });
  return closeups;
}

void ModelBuilder::add_view_page(xmlNode* root, VelViewAppearance& view_appearance,
                                 VelCloseup* closeup, bool hide_closeups) {
  xmlNode* page = add_element(root, "view-page");
  VelPrintoutViewRendererConfig* config = vel_printout_view_renderer_add_config(
      renderer_, vel_printout_view_renderer_config_new(&view_appearance, closeup, hide_closeups));
  check(config);
  // The index the renderer gives this config becomes the page's view-image attribute, which links
  // the page to its image.
  check(vel_xml_set_attribute_to_int(page, "view-image",
                                     vel_printout_view_renderer_config_get_index(*config)));
  xmlNode* view = add_element(page, "view");
  if (!view_appearance.hide_name) add_langstr(view, "name", view_appearance.name);
  add_langstr(view, "comment", view_appearance.comment);
  if (closeup != nullptr) {
    xmlNode* element = add_element(page, "closeup");
    add_latin1(element, "id", item_id(closeup->number));
    add_langstr(element, "comment", closeup->comment);
  }
  if (p_.options.show_legend_on_view_pages && !view_appearance.hide_legend) {
    add_legend(page, &view_appearance, p_.options.view_page_legend_codeset_filter_level,
               p_.options.view_page_legend_mark_filter_level);
  }
  std::vector<const VelCloseup*> closeups;
  // With hide_closeups the page lists marks only.
  if (!hide_closeups) {
    for (const VelCloseup* c : view_appearance.closeups) closeups.push_back(c);
    closeups = sorted_closeups(std::move(closeups));
  }
  std::unique_ptr<VelMarkDisplayList> marks = marks_of(view_appearance);
  // Always sorted: the merge needs ascending numbers, and a sorted list stays
  // as it was.
  vel_mark_display_list_sort_by_id(*marks);
  add_marks_and_closeups(page, *marks, closeups, p_.options.show_comments_on_view_pages);
}

// A layout logo size: the painter's length syntax, above 0 and at most
// kMaxLogoSize points. Nullopt when the layout leaves it unset.
std::optional<double> parse_logo_size(const std::string& text, const char* what) {
  if (text.empty()) return std::nullopt;
  double points = 0.0;
  bool ok =
      vel_printout_painter_utils_parse_to_points_in_range(points, text.c_str(), 0.0, kMaxLogoSize);
  // The range check accepts 0, so 0 is refused here with its own text. Example: "0" parses in
  // range, then fails as not above 0.
  if (ok && points <= 0.0) {
    ok = false;
    vel_error_set_utf8_printf("The value %s is not above 0.", text.c_str());
  }
  if (!ok) {
    // Both kinds of failure get the layout sentence appended and stop the build.
    vel_error_append_utf8_printf(
        "The layout's logo %s must be above 0 and at most 480 points (6.67 inches).", what);
    throw ModelFailure{};
  }
  return points;
}

void ModelBuilder::add_simple_data(xmlNode* root, VelPrintoutSimpleData simple_data) {
  xmlNode* data = add_element(root, "simple-data");
  // The built-in data is a fixed logo from the resources with a fixed footer text, and the layout
  // is not read.
  if (simple_data == VelPrintoutSimpleData::built_in) {
    xmlNode* logo = add_element(data, "logo");
    check(vel_xml_set_attribute(logo, "placement", "float right"));
    xmlNode* file = add_element(logo, "image-file");
    check(vel_xml_set_attribute(file, "file-name", "logo.svg"));
    check(vel_xml_set_attribute(file, "source", "resources"));
    check(vel_xml_set_attribute(file, "type", "image/svg+xml"));
    std::string footer = std::string("Created with Velmoranth - for more information visit ") +
                         VEL_PRINTOUT_WEB_ADDRESS;
    check(vel_xml_add_child_element_with_utf8_text_content(data, "footer-text", footer));
    return;
  }
  const VelLayoutSummary& layout = *p_.layout;
  // A logo is added only when the layout names an image file. Its sizes are parsed first, so a bad
  // size throws before any logo element exists.
  if (!layout.logo_image_file_name.empty()) {
    std::optional<double> width = parse_logo_size(layout.logo_width, "width");
    std::optional<double> height = parse_logo_size(layout.logo_height, "height");
    xmlNode* logo = add_element(data, "logo");
    check(vel_xml_set_attribute(logo, "placement",
                                vel_layout_logo_placement_get_identifier(layout.logo_placement)));
    // Shortest text that reads back, with a full stop whatever the locale.
    for (const char* page : {"text-page", "view-page"}) {
      if (width) {
        check(vel_xml_set_attribute(logo, ("width-on-" + std::string(page)).c_str(),
                                    vel_util_format_double(*width)));
      }
      if (height) {
        check(vel_xml_set_attribute(logo, ("height-on-" + std::string(page)).c_str(),
                                    vel_util_format_double(*height)));
      }
    }
    xmlNode* file = add_element(logo, "image-file");
    check(
        vel_xml_set_attribute_with_latin1_content(file, "file-name", layout.logo_image_file_name));
    check(vel_xml_set_attribute(file, "source", "layout"));
    check(vel_xml_set_attribute(file, "type",
                                vel_file_type_get_media_type(layout.logo_image_file_type)));
  }
  add_langstr(data, "footer-text", layout.footer_text);
}

VelXmlDocPtr ModelBuilder::build(VelPrintoutSimpleData simple_data) {
  std::optional<std::string> language =
      vel_printing_utils_get_preferred_layout_langtag(p_.settings, p_.layout);
  // A missing language ends the build with null and no throw, before any document exists.
  if (!language) {
    vel_error_append("Missing value for XML attribute.");
    return nullptr;
  }
  VelXmlDocPtr document = vel_xml_new_doc();
  if (!document) return nullptr;
  xmlNode* root = vel_xml_add_root_element(document.get(), "model");
  check(root);
  check(vel_xml_set_attribute_with_ascii_content(root, "layout-language", *language));
  check(vel_xml_set_attribute_to_boolean(root, "show-page-numbers", p_.options.show_page_numbers));
  if (p_.identifier) {
    check(vel_xml_add_child_element_with_utf8_text_content(root, "identifier",
                                                           printable_utf8(*p_.identifier)));
  }
  if (p_.options.show_report_type) add_langstr(root, "report-type", p_.report_type->name);
  add_text_sheet(root);

  views_ = vel_view_display_list_new();
  check(views_.get());
  // views_ must be filled before the first add_legend, because prepare_legend reads it.
  if (!vel_view_display_list_populate(*views_, *p_.report, p_.display)) {
    throw ModelFailure{};
  }

  if (p_.options.show_legend_on_text_page) {
    add_legend(root, nullptr, p_.options.text_page_legend_codeset_filter_level,
               p_.options.text_page_legend_mark_filter_level);
  }

  std::vector<const VelCloseup*> all_closeups;
  std::unique_ptr<VelMarkDisplayList> all_marks = vel_mark_display_list_new();
  check(all_marks.get());
  // One list is populated for every view, then sorted once, so the text page's merge sees
  // ascending mark numbers.
  for (const VelViewDisplayListItem* item : views_->items) {
    for (const VelCloseup* closeup : item->view_appearance->closeups) {
      all_closeups.push_back(closeup);
    }
    if (!vel_mark_display_list_populate(*all_marks, *p_.report_type, *item->view_appearance->view,
                                        *p_.report, p_.display, 0)) {
      throw ModelFailure{};
    }
  }
  vel_mark_display_list_sort_by_id(*all_marks);
  add_marks_and_closeups(root, *all_marks, sorted_closeups(std::move(all_closeups)),
                         p_.options.show_comments_on_text_page);

  for (const VelViewDisplayListItem* item : views_->items) {
    VelViewAppearance& view_appearance = *item->view_appearance;
    // The extra copy without closeups comes first, and only when there are closeups to leave out
    // and they are not hidden globally. Then come the main page and one page for each closeup.
    if (view_appearance.extra_copy_without_closeups && !view_appearance.closeups.empty() &&
        !p_.display.hide_closeups) {
      add_view_page(root, view_appearance, nullptr, true);
    }
    add_view_page(root, view_appearance, nullptr, p_.display.hide_closeups);
    for (VelCloseup* closeup : view_appearance.closeups) {
      add_view_page(root, view_appearance, closeup, true);
    }
  }

  if (simple_data != VelPrintoutSimpleData::none) add_simple_data(root, simple_data);
  return document;
}

}  // namespace

void vel_printout_for_each_mark_remark(const VelRemarkList& report_remarks,
                                       const VelMarkAppearance& appearance,
                                       const std::function<void(const VelRemark&)>& visit) {
  // Codes with no remark in the report's list are skipped silently; a code in several tags is
  // visited each time.
  for (const VelRemarktag* tag : appearance.remark_tags) {
    for (const VelRemarktagCode* code : tag->codes) {
      const VelRemark* remark = vel_remark_list_get_remark_for_code(report_remarks, code->code);
      if (remark != nullptr) visit(*remark);
    }
  }
}

void vel_printout_for_each_codeset_remark(
    const VelObjectFile& file, const std::function<void(const VelRemark&, bool)>& visit) {
  // Only the first codeset counts as primary.
  bool first = true;
  for (const VelCodeset* codeset : file.codesets) {
    for (const VelRemark* remark : codeset->remarks) visit(*remark, first);
    first = false;
  }
}

VelXmlDocPtr vel_printout_model_build(const VelPrintoutTransformerParams& params,
                                      VelPrintoutSimpleData simple_data,
                                      VelPrintoutViewRenderer& renderer) {
  return vel_error_guard([&]() -> VelXmlDocPtr {
    // A missing input sets its own text and returns null without building anything.
    if (params.object_file == nullptr || params.report_type == nullptr ||
        params.report == nullptr) {
      vel_error_set("Nothing to print: no object file, report type or report.");
      return nullptr;
    }
    if (simple_data == VelPrintoutSimpleData::layout && params.layout == nullptr) {
      vel_error_set_unknown();
      return nullptr;
    }
    // The catch is inside the error guard, so a ModelFailure becomes a null result with its text
    // kept.
    try {
      ModelBuilder builder(params, renderer);
      return builder.build(simple_data);
    } catch (const ModelFailure&) {
      return nullptr;
    }
  });
}
