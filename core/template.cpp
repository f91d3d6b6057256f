/*
 * Reads template XML files into VelTemplate records through libxml, writes them back with
 * formatted output, and builds the list of a workspace's templates. Reading goes top-down from
 * parse_template through parse_report_type or parse_blocks to parse_block, parse_row and the field
 * parsers; each returns null or false at the first failure, and the unique_ptrs free whatever was
 * already built. A Form argument decides whether field contents and checkbox states are read and
 * written or left out. Writing mirrors the reader with write_template, write_segment_blocks and
 * write_field, always using the current element names. A mutex-guarded map, keyed by path and file
 * stamp and kept for the whole process, lets vel_template_io_get_ui_text skip reading files that
 * have not changed.
 */
#include "core/template.h"

#include <libxml/tree.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/codeset_file.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/folder_index.h"
#include "core/interface_text.h"
#include "core/util.h"
#include "core/workspace.h"
#include "core/xml.h"

namespace {

// The details form is the basic data with its contents; the structure form is
// a report type's segment, whose contents templates never keep.
enum class Form { details, structure };

// Element names of the older releases, by form.
struct OlderNames {
  const char* group;
  const char* group_header;
  const char* item;
  const char* item_header;
};
constexpr OlderNames kDetailsNames = {"details-group", "details-group-header", "details-item",
                                      "details-item-header"};
constexpr OlderNames kConditionNames = {"condition-group", "condition-group-header",
                                        "condition-item", "condition-item-header"};

// Structure segments, including the single one parse_condition builds, look for the condition-*
// names; the basic data looks for the details-* names.
const OlderNames& older_names(Form form) {
  return form == Form::details ? kDetailsNames : kConditionNames;
}

// Text, comment and other non-element children fail the type check, so the loops below can test
// every child without filtering them first.
bool is_element_named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && vel_xml_node_has_name(const_cast<xmlNode*>(node), name);
}

// ---------------------------------------------------------------------------
// Reading

std::unique_ptr<VelTextSheetField> parse_text_field(xmlDoc* document, xmlNode* element, Form form) {
  // Under Form::structure any contents element is ignored and the field stays empty, which is how
  // report types stay structure-only when they are read.
  std::unique_ptr<VelTextSheetField> field =
      vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  if (field == nullptr) return nullptr;
  // Contents keep their line breaks.
  if (form == Form::details &&
      !vel_xml_parse_langstr(field->text, document, element, "contents", false)) {
    return nullptr;
  }
  return field;
}

std::unique_ptr<VelTextSheetField> parse_checkbox(xmlDoc* document, xmlNode* element, Form form) {
  std::unique_ptr<VelTextSheetField> field =
      vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  if (field == nullptr) return nullptr;
  std::optional<VelLangstr> label =
      vel_xml_parse_required_langstr(document, element, "label", true);
  if (!label.has_value()) return nullptr;
  field->text = std::move(*label);
  // The selected state is read only for the basic data, with false passed as the fallback; a false
  // return from the attribute reader fails the whole checkbox.
  if (form == Form::details) {
    bool selected = false;
    if (!vel_xml_get_attribute_value_as_boolean_with_fallback(selected, element, "selected",
                                                              false)) {
      return nullptr;
    }
    field->selected = selected;
  }
  return field;
}

std::unique_ptr<VelTextSheetRow> parse_row(xmlDoc* document, xmlNode* element, Form form) {
  std::optional<VelLangstr> header =
      vel_xml_parse_required_langstr(document, element, "header", true);
  if (!header.has_value()) return nullptr;
  std::unique_ptr<VelTextSheetRow> row = vel_text_sheet_row_new(&*header);
  if (row == nullptr) return nullptr;
  // Children other than textfield and checkbox are skipped, but a field that fails to parse fails
  // the row, and with it the enclosing block and template.
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    std::unique_ptr<VelTextSheetField> field;
    if (is_element_named(child, "textfield")) {
      field = parse_text_field(document, child, form);
    } else if (is_element_named(child, "checkbox")) {
      field = parse_checkbox(document, child, form);
    } else {
      continue;
    }
    if (field == nullptr) return nullptr;
    vel_text_sheet_row_add_field(*row, std::move(field));
  }
  return row;
}

// The older item: a row of one text field.
std::unique_ptr<VelTextSheetRow> parse_older_item(xmlDoc* document, xmlNode* element, Form form) {
  // The header comes from the form's older item-header element and is required, just as for a
  // current row.
  std::optional<VelLangstr> header =
      vel_xml_parse_required_langstr(document, element, older_names(form).item_header, true);
  if (!header.has_value()) return nullptr;
  std::unique_ptr<VelTextSheetRow> row = vel_text_sheet_row_new(&*header);
  std::unique_ptr<VelTextSheetField> field =
      vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  // Both parts are made before one test covers them, so a failure of either frees the other on
  // return.
  if (row == nullptr || field == nullptr) return nullptr;
  // The text is read from details-item-text only for the basic data; an older item in a structure
  // segment becomes a row with one empty text field.
  if (form == Form::details &&
      !vel_xml_parse_langstr(field->text, document, element, "details-item-text", true)) {
    return nullptr;
  }
  vel_text_sheet_row_add_field(*row, std::move(field));
  return row;
}

std::unique_ptr<VelTextSheetBlock> parse_block(xmlDoc* document, xmlNode* element, Form form) {
  VelLangstr header;
  if (!vel_xml_parse_langstr(header, document, element, "header", true)) return nullptr;
  // The older group-header element is tried only when the current header gave no translations.
  if (header.translations.empty() &&
      !vel_xml_parse_langstr(header, document, element, older_names(form).group_header, true)) {
    return nullptr;
  }
  // With neither header present the block is made header-less by passing null.
  std::unique_ptr<VelTextSheetBlock> block =
      vel_text_sheet_block_new(header.translations.empty() ? nullptr : &header);
  if (block == nullptr) return nullptr;
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    std::unique_ptr<VelTextSheetRow> row;
    // Current rows and older items may be mixed within one block and are appended in document
    // order.
    if (is_element_named(child, "row")) {
      row = parse_row(document, child, form);
    } else if (is_element_named(child, older_names(form).item)) {
      row = parse_older_item(document, child, form);
    } else {
      continue;
    }
    if (row == nullptr) return nullptr;
    vel_text_sheet_block_add_row(*block, std::move(row));
  }
  return block;
}

bool parse_blocks(VelTextSheetSegment& segment, xmlDoc* document, xmlNode* element, Form form) {
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    // Three names are taken as blocks: block, group and the form's older group name; each one is
    // appended to the segment in document order.
    if (!is_element_named(child, "block") && !is_element_named(child, "group") &&
        !is_element_named(child, older_names(form).group)) {
      continue;
    }
    std::unique_ptr<VelTextSheetBlock> block = parse_block(document, child, form);
    if (block == nullptr) return false;
    vel_text_sheet_segment_add_block(segment, std::move(block));
  }
  return true;
}

bool parse_codesets(VelTemplate& templ, xmlNode* element) {
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (!is_element_named(child, "codeset")) continue;
    std::optional<std::string> name =
        vel_xml_get_nonempty_required_attribute_value_as_latin1(child, "filename");
    // The name is checked in its UTF-8 form but stored as the ISO-8859-1 bytes that were read; a
    // single bad codeset entry fails the whole template.
    if (!name.has_value() || !vel_codeset_io_check_file_name(vel_convert_latin1_to_utf8(*name))) {
      return false;
    }
    std::unique_ptr<VelTemplateCodeset> codeset = vel_template_codeset_new(*name);
    if (codeset == nullptr) return false;
    vel_template_add_codeset(templ, std::move(codeset));
  }
  return true;
}

std::unique_ptr<VelTemplateReportType> parse_report_type(xmlDoc* document, xmlNode* element) {
  std::optional<VelLangstr> name = vel_xml_parse_required_langstr(document, element, "name", true);
  if (!name.has_value()) return nullptr;
  std::unique_ptr<VelTemplateReportType> type = vel_template_report_type_new(*name);
  if (type == nullptr) return nullptr;
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (!is_element_named(child, "segment")) continue;
    VelLangstr header;
    // The segment header is optional; with no translations the segment is made header-less.
    if (!vel_xml_parse_langstr(header, document, child, "header", true)) return nullptr;
    std::unique_ptr<VelTextSheetSegment> segment =
        vel_text_sheet_segment_new(header.translations.empty() ? nullptr : &header);
    if (segment == nullptr || !parse_blocks(*segment, document, child, Form::structure)) {
      return nullptr;
    }
    vel_template_report_type_add_segment(*type, std::move(segment));
  }
  return type;
}

// The older single report type.
std::unique_ptr<VelTemplateReportType> parse_condition(xmlDoc* document, xmlNode* element) {
  VelLangstr name;
  // The element carries no name of its own, so one is filled in, and all its blocks go into one
  // header-less segment.
  vel_util_fill_in_legacy_report_type_name(name);
  std::unique_ptr<VelTemplateReportType> type = vel_template_report_type_new(name);
  std::unique_ptr<VelTextSheetSegment> segment = vel_text_sheet_segment_new(nullptr);
  if (type == nullptr || segment == nullptr ||
      !parse_blocks(*segment, document, element, Form::structure)) {
    return nullptr;
  }
  vel_template_report_type_add_segment(*type, std::move(segment));
  return type;
}

// Everything below the root; the caller puts the file-level sentence in front.
std::unique_ptr<VelTemplate> parse_template(xmlDoc* document, xmlNode* root) {
  std::unique_ptr<VelTemplate> templ = vel_template_new();
  if (templ == nullptr) return nullptr;

  std::optional<VelLangstr> name = vel_xml_parse_required_langstr(document, root, "name", true);
  if (!name.has_value()) return nullptr;
  templ->name = std::move(*name);
  // The author is optional and stays empty when the element is absent.
  if (!vel_xml_parse_langstr(templ->author, document, root, "author", true)) return nullptr;
  std::optional<std::string> version;
  if (!vel_xml_get_nonempty_text_content_from_distinct_child_node_as_compact_latin1(
          version, document, root, "version")) {
    return nullptr;
  }
  // Without a version element the field keeps the empty default that vel_template_new gives it.
  if (version.has_value()) templ->version = std::move(*version);

  // Children are dispatched by name and unknown ones are skipped. Several details elements all add
  // blocks to the same basic-data segment, and report-type and condition elements may be mixed,
  // appended in document order.
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (is_element_named(child, "codesets")) {
      if (!parse_codesets(*templ, child)) return nullptr;
    } else if (is_element_named(child, "details")) {
      if (!parse_blocks(*templ->basic_data, document, child, Form::details)) return nullptr;
    } else if (is_element_named(child, "report-type") || is_element_named(child, "condition")) {
      std::unique_ptr<VelTemplateReportType> type = is_element_named(child, "condition")
                                                        ? parse_condition(document, child)
                                                        : parse_report_type(document, child);
      if (type == nullptr) return nullptr;
      vel_template_add_report_type(*templ, std::move(type));
    }
  }
  // A file without any report-type or condition element is refused, so a template read from a file
  // always has at least one report type.
  if (templ->report_types.empty()) {
    vel_error_set("Missing report types.");
    return nullptr;
  }
  return templ;
}

// ---------------------------------------------------------------------------
// Writing

bool write_tabs_and(FILE* file, int tabs, const char* text) {
  // The text is written only when the tabs were written, and the result is true only when both
  // succeed.
  return vel_xml_write_tabs(file, tabs) && vel_util_fprintf(file, "%s", text);
}

bool write_field(FILE* file, const VelTextSheetField& field, Form form, int tabs) {
  if (!vel_xml_write_tabs(file, tabs)) return false;
  if (field.type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) {
    // Checkbox state is written only for the basic data, so report-type structure is saved
    // unselected even when a record in memory says otherwise.
    const bool selected = form == Form::details && field.selected;
    return vel_util_fprintf(file, selected ? "<checkbox selected=\"true\">\n" : "<checkbox>\n") &&
           vel_xml_write_langstr(file, field.text, "label", tabs + 1) &&
           write_tabs_and(file, tabs, "</checkbox>\n");
  }
  if (field.type != VEL_TEXT_SHEET_FIELD_TYPE_TEXT) {
    vel_error_set_utf8_printf("Unknown text sheet field type: %u", field.type);
    return false;
  }
  // A text field with contents keeps them only in the basic data; inside a structure segment the
  // contents are not written.
  if (form == Form::details && !field.text.translations.empty()) {
    return vel_util_fprintf(file, "<textfield>\n") &&
           vel_xml_write_langstr(file, field.text, "contents", tabs + 1) &&
           write_tabs_and(file, tabs, "</textfield>\n");
  }
  // An empty text field, and every text field of a structure segment, is written self-closing, and
  // parse_text_field reads that back as empty.
  return vel_util_fprintf(file, "<textfield/>\n");
}

bool write_segment_blocks(FILE* file, const VelTextSheetSegment& segment, Form form) {
  // The indent follows the nesting: blocks sit inside template and details at 2 tabs, or inside
  // template, report-type and segment at 3.
  const int tabs = form == Form::details ? 2 : 3;
  for (const VelTextSheetBlock* block : segment.blocks) {
    if (!write_tabs_and(file, tabs, "<block>\n") ||
        !vel_xml_write_langstr(file, block->header, "header", tabs + 1)) {
      return false;
    }
    for (const VelTextSheetRow* row : block->rows) {
      if (!write_tabs_and(file, tabs + 1, "<row>\n") ||
          !vel_xml_write_langstr(file, row->header, "header", tabs + 2)) {
        return false;
      }
      for (const VelTextSheetField* field : row->fields) {
        if (!write_field(file, *field, form, tabs + 2)) return false;
      }
      if (!write_tabs_and(file, tabs + 1, "</row>\n")) return false;
    }
    if (!write_tabs_and(file, tabs, "</block>\n")) return false;
  }
  return true;
}

bool write_template(FILE* file, const VelTemplate& templ) {
  // The declaration names ISO-8859-1, so every byte written below must be in that encoding for the
  // file to read back.
  if (!vel_util_fprintf(file,
                        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<template>\n\n") ||
      !vel_xml_write_langstr(file, templ.name, "name", 1) ||
      !vel_xml_write_langstr(file, templ.author, "author", 1)) {
    return false;
  }
  // The version is left out when empty and then reads back as empty, so the round trip keeps the
  // field unchanged.
  if (!templ.version.empty() &&
      (!vel_util_fprintf(file, "\t<version>") || !vel_xml_write_string(file, templ.version) ||
       !vel_util_fprintf(file, "</version>\n"))) {
    return false;
  }

  if (!templ.codesets.empty()) {
    if (!vel_util_fprintf(file, "\n\t<codesets>\n")) return false;
    for (const VelTemplateCodeset* codeset : templ.codesets) {
      if (!vel_util_fprintf(file, "\t\t<codeset filename=\"") ||
          !vel_xml_write_string(file, codeset->file_name) || !vel_util_fprintf(file, "\"/>\n")) {
        return false;
      }
    }
    if (!vel_util_fprintf(file, "\t</codesets>\n")) return false;
  }

  const VelTextSheetSegment& basic_data = *templ.basic_data;
  // Details are written only when the basic data has a header or blocks; otherwise the file reads
  // back with the same empty segment vel_template_new makes.
  if (!basic_data.header.translations.empty() || !basic_data.blocks.empty()) {
    if (!vel_util_fprintf(file, "\n\t<details>\n") ||
        !write_segment_blocks(file, basic_data, Form::details) ||
        !vel_util_fprintf(file, "\t</details>\n")) {
      return false;
    }
  }

  // Report types always go out as report-type with segment children, so a file read from older
  // condition elements is saved in the current form.
  for (const VelTemplateReportType* type : templ.report_types) {
    if (!vel_util_fprintf(file, "\n\t<report-type>\n") ||
        !vel_xml_write_langstr(file, type->name, "name", 2)) {
      return false;
    }
    for (const VelTextSheetSegment* segment : type->segments) {
      if (!vel_util_fprintf(file, "\t\t<segment>\n") ||
          !vel_xml_write_langstr(file, segment->header, "header", 3) ||
          !write_segment_blocks(file, *segment, Form::structure) ||
          !vel_util_fprintf(file, "\t\t</segment>\n")) {
        return false;
      }
    }
    if (!vel_util_fprintf(file, "\t</report-type>\n")) return false;
  }
  return vel_util_fprintf(file, "\n</template>\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

std::unique_ptr<VelTemplate> vel_template_new() {
  return vel_error_guard([]() -> std::unique_ptr<VelTemplate> {
    auto templ = std::make_unique<VelTemplate>();
    // The basic-data segment is made at once, so the record never has a null segment; if it cannot
    // be made the whole template is null.
    templ->basic_data = vel_text_sheet_segment_new(nullptr);
    if (templ->basic_data == nullptr) return nullptr;
    return templ;
  });
}

void vel_template_destroy(VelTemplate* templ) {
  delete templ;
}

VelTemplateCodeset* vel_template_add_codeset(VelTemplate& templ,
                                             std::unique_ptr<VelTemplateCodeset> codeset) {
  // A null argument is not appended and gives null; otherwise the list takes ownership and the
  // returned pointer points at the appended element.
  return codeset != nullptr ? templ.codesets.append(std::move(codeset)) : nullptr;
}

VelTemplateReportType* vel_template_add_report_type(VelTemplate& templ,
                                                    std::unique_ptr<VelTemplateReportType> type) {
  return type != nullptr ? templ.report_types.append(std::move(type)) : nullptr;
}

std::unique_ptr<VelTemplateCodeset> vel_template_codeset_new(const std::string& file_name) {
  return vel_error_guard([&] {
    auto codeset = std::make_unique<VelTemplateCodeset>();
    codeset->file_name = file_name;
    return codeset;
  });
}

std::unique_ptr<VelTemplateCodeset> vel_template_codeset_remove(VelTemplateCodeset* codeset) {
  // Only unlinks; the caller owns the returned record from then on.
  return VelList<VelTemplateCodeset>::remove(codeset);
}

void vel_template_codeset_destroy(VelTemplateCodeset* codeset) {
  VelList<VelTemplateCodeset>::destroy(codeset);
}

std::unique_ptr<VelTemplateReportType> vel_template_report_type_new(const VelLangstr& name) {
  return vel_error_guard([&] {
    auto type = std::make_unique<VelTemplateReportType>();
    type->name = name;
    return type;
  });
}

std::unique_ptr<VelTemplateReportType> vel_template_report_type_clone(
    const VelTemplateReportType& type) {
  return vel_error_guard([&] { return std::make_unique<VelTemplateReportType>(type); });
}

VelTextSheetSegment* vel_template_report_type_add_segment(
    VelTemplateReportType& type, std::unique_ptr<VelTextSheetSegment> segment) {
  return segment != nullptr ? type.segments.append(std::move(segment)) : nullptr;
}

std::unique_ptr<VelTemplateReportType> vel_template_report_type_remove(
    VelTemplateReportType* type) {
  return VelList<VelTemplateReportType>::remove(type);
}

void vel_template_report_type_destroy(VelTemplateReportType* type) {
  VelList<VelTemplateReportType>::destroy(type);
}

// ---------------------------------------------------------------------------
// Files

std::unique_ptr<VelTemplate> vel_template_io_read_from_file(const std::string& path) {
  return vel_error_guard([&]() -> std::unique_ptr<VelTemplate> {
    VelXmlDocPtr document = vel_xml_parse_file(path);
    // Load and missing-root failures add to the error text, while a wrong root name sets it anew.
    if (document == nullptr) {
      vel_error_append("Error loading template file.");
      return nullptr;
    }
    xmlNode* root = vel_xml_get_root_element(document.get());
    if (root == nullptr) {
      vel_error_append("Invalid template file.");
      return nullptr;
    }
    if (!vel_xml_node_has_name(root, "template")) {
      vel_error_set("Not a template file.");
      return nullptr;
    }
    // Parse failures already set their own error text, and the file-level sentence is added after
    // it.
    std::unique_ptr<VelTemplate> templ = parse_template(document.get(), root);
    if (templ == nullptr) vel_error_append("Error parsing template file.");
    return templ;
  });
}

bool vel_template_io_write_to_stream(const VelTemplate& templ, FILE* file) {
  return vel_error_guard([&] { return write_template(file, templ); });
}

bool vel_template_io_write_to_file(const VelTemplate& templ, const std::string& path) {
  return vel_error_guard([&] {
    VelSafeFileWriter writer;
    // If the writer cannot be opened, or gives no stream, nothing is written.
    if (!writer.open(path)) return false;
    FILE* file = writer.file();
    if (file == nullptr) return false;
    // On a write failure abort is called instead of commit; on success the result of commit
    // decides what is returned.
    if (!write_template(file, templ)) {
      writer.abort();
      return false;
    }
    return writer.commit();
  });
}

namespace {

// What a listing needs of a template file that read whole, kept per process
// so that the template list, opened again and again, reads only files that
// changed.
struct ListedTemplate {
  VelFileStamp stamp;
  VelLangstr name;
  VelLangstr author;
  std::string version;
};

std::mutex g_listed_mutex;
// Keyed by the path exactly as given, so one file reached through two different spellings is
// cached twice.
std::map<std::string, ListedTemplate> g_listed;

}  // namespace

std::optional<std::string> vel_template_io_get_ui_text(const VelSettings* settings,
                                                       const std::string& path) {
  struct stat before {};
  // When stat fails the cache is neither used nor filled, but the file is still read in full.
  const bool known = stat(path.c_str(), &before) == 0;
  if (known) {
    std::lock_guard<std::mutex> lock(g_listed_mutex);
    auto found = g_listed.find(path);
    // A cached entry is used only when its stamp equals the file's current one.
    if (found != g_listed.end() && found->second.stamp == vel_file_stamp_from_stat(before)) {
      const ListedTemplate& entry = found->second;
      // The lock stays held while the text is built, because entry is a reference into the map
      // that another thread's insert_or_assign could replace.
      return vel_error_guard([&]() -> std::optional<std::string> {
        return vel_util_get_component_string(settings, entry.name, entry.author, entry.version);
      });
    }
  }
  // The read runs without the lock, so two threads may read the same file at once; the later
  // insert then replaces the earlier entry.
  std::unique_ptr<VelTemplate> templ = vel_template_io_read_from_file(path);
  if (templ == nullptr) return std::nullopt;
  return vel_error_guard([&]() -> std::optional<std::string> {
    // Kept only when the file did not change while it was read.
    struct stat after {};
    // Besides matching the stamp taken before the read, the stamp must pass
    // vel_file_stamp_is_settled before the entry is kept.
    if (known && stat(path.c_str(), &after) == 0) {
      ListedTemplate entry{vel_file_stamp_from_stat(after), templ->name, templ->author,
                           templ->version};
      if (entry.stamp == vel_file_stamp_from_stat(before) &&
          vel_file_stamp_is_settled(entry.stamp)) {
        std::lock_guard<std::mutex> lock(g_listed_mutex);
        g_listed.insert_or_assign(path, std::move(entry));
      }
    }
    // The text is built from the record just read, whether or not it was cached.
    return vel_util_get_component_string(settings, templ->name, templ->author, templ->version);
  });
}

// ---------------------------------------------------------------------------
// The list of a folder's templates

std::unique_ptr<VelTemplateList> vel_template_list_load(const VelWorkspace& workspace) {
  const std::string& templates_folder = workspace.templates_folder_path;
  const VelSettings* settings = workspace.settings.get();
  std::unique_ptr<VelTemplateList> list = vel_template_list_new();
  if (list == nullptr) return nullptr;
  DIR* folder = vel_fs_utils_open_folder(templates_folder);
  // A folder that cannot be opened gives an empty list, not null.
  if (folder == nullptr) return list;
  const bool ok = vel_error_guard([&] {
    const char* extension =
        vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_TEMPLATE);
    for (;;) {
      std::optional<std::string> name;
      // Iteration stops at the end of the folder or when the next entry cannot be read; entries
      // are taken in the order the folder yields them.
      if (!vel_fs_utils_next_folder_entry(folder, name) || !name.has_value()) break;
      // The extension is compared ignoring ASCII letter case, so "A.TEMPLATE" is listed as well.
      if (!vel_utf8_has_suffix_case_insensitive_ascii(*name, extension)) continue;
      std::string path = vel_fs_utils_create_path_in_folder(templates_folder, *name);
      std::optional<std::string> ui_text = vel_template_io_get_ui_text(settings, path);
      // Files that cannot be read are left out instead of failing the whole list.
      if (!ui_text.has_value()) continue;
      // A null entry from vel_template_list_entry_new is dropped by add_entry, not appended.
      vel_template_list_add_entry(*list, vel_template_list_entry_new(path, *ui_text));
    }
    return true;
  });
  // The folder is closed whether or not the loop succeeded, and before the result is returned.
  vel_fs_utils_close_folder(folder);
  return ok ? std::move(list) : nullptr;
}

std::unique_ptr<VelTemplateList> vel_template_list_new() {
  return vel_error_guard([] { return std::make_unique<VelTemplateList>(); });
}

void vel_template_list_destroy(VelTemplateList* list) {
  delete list;
}

VelTemplateListEntry* vel_template_list_add_entry(VelTemplateList& list,
                                                  std::unique_ptr<VelTemplateListEntry> entry) {
  // As with the other add functions, a null entry gives null and nothing is appended.
  return entry != nullptr ? list.append(std::move(entry)) : nullptr;
}

VelTemplateListEntry* vel_template_list_get_entry(const VelTemplateList& list, int index) {
  return list.at(index);
}

std::unique_ptr<VelTemplateListEntry> vel_template_list_entry_new(const std::string& path,
                                                                  const std::string& ui_text) {
  return vel_error_guard([&] {
    auto entry = std::make_unique<VelTemplateListEntry>();
    entry->path = path;
    entry->ui_text = ui_text;
    return entry;
  });
}

std::unique_ptr<VelTemplateListEntry> vel_template_list_entry_remove(VelTemplateListEntry* entry) {
  return VelList<VelTemplateListEntry>::remove(entry);
}

void vel_template_list_entry_destroy(VelTemplateListEntry* entry) {
  VelList<VelTemplateListEntry>::destroy(entry);
}
