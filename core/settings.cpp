/*
 * Reads and writes a workspace user's settings file as XML, one group of settings at a time,
 * chosen by a bit mask. Loading walks the root's element children and hands each to load_group,
 * which skips elements whose group is not in the mask and ignores unknown elements; a missing
 * attribute keeps the in-memory value. Saving parses the existing file, or starts a new document,
 * and rewrites only the masked groups' elements through save_group before writing the whole tree
 * back, so unknown elements and unmasked groups survive. StepResult lets both sides go on after a
 * failed group and still report the first error.
 */
#include "core/settings.h"

#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/file_system.h"
#include "core/languages.h"
#include "core/paper.h"
#include "core/platform.h"
#include "core/xml.h"

namespace {

const char kSettingsFileName[] = "settings.xml";
const char kRoot[] = "settings";

// Indexed by the VEL_SETTINGS_IDENTIFIER_* values 0 to 3; the position of each text is the number
// it reads back as.
const char* const kIdentifierTexts[] = {"None", "Object ID", "Inventory ID",
                                        "Inventory ID or Object ID"};

// ---------------------------------------------------------------------------
// Reading

// Remembers the first failure of a load or save that goes on after it.
class StepResult {
 public:
  // Keeps the error text of the first failure only; it is copied now because later failures may
  // overwrite the current error text.
  void fail() {
    if (ok_) first_error_ = vel_error_get();
    ok_ = false;
  }
  // Puts the first failure's text back as the current error before returning, so the caller sees
  // that error rather than the last one.
  bool finish() {
    if (!ok_) vel_error_set(first_error_);
    return ok_;
  }

 private:
  bool ok_ = true;
  std::string first_error_;
};

// Missing attributes leave their field unchanged.
void read_flag(uint32_t& field, xmlNode* element, const char* name) {
  std::optional<std::string> value;
  // Only the exact text "true" gives 1; any other value, such as "1" or "True", gives 0. A failed
  // read also leaves the field as it was.
  if (vel_xml_get_attribute_value_as_utf8(value, element, name) && value.has_value()) {
    field = *value == "true" ? 1 : 0;
  }
}

void read_flag(bool& field, xmlNode* element, const char* name) {
  // Seeds the temporary with the current value, so an absent attribute keeps the bool unchanged
  // through the uint32_t overload.
  uint32_t flag = field ? 1 : 0;
  read_flag(flag, element, name);
  field = flag != 0;
}

void read_text(std::string& field, xmlNode* element, const char* name) {
  std::optional<std::string> value;
  if (vel_xml_get_attribute_value_as_utf8(value, element, name) && value.has_value()) {
    field = std::move(*value);
  }
}

// Any unknown text falls back to primary codeset only, which is also what
// codeset_filter_level_text writes for unknown levels, so a round trip gives the same value.
uint32_t codeset_filter_level_from_text(const std::string& text) {
  if (text == "From all codesets") return VEL_SETTINGS_CODESET_FILTER_ALL_CODESETS;
  if (text == "From no codeset") return VEL_SETTINGS_CODESET_FILTER_NO_CODESET;
  return VEL_SETTINGS_CODESET_FILTER_PRIMARY_CODESET_ONLY;
}

// Unknown text reads as all views, which matches the default branch of mark_filter_level_text.
uint32_t mark_filter_level_from_text(const std::string& text) {
  if (text == "From this view only") return VEL_SETTINGS_MARK_FILTER_THIS_VIEW_ONLY;
  if (text == "From no view") return VEL_SETTINGS_MARK_FILTER_NO_VIEW;
  return VEL_SETTINGS_MARK_FILTER_ALL_VIEWS;
}

void read_filter_level(uint32_t& field, xmlNode* element, const char* name,
                       uint32_t (*from_text)(const std::string&)) {
  std::optional<std::string> value;
  if (vel_xml_get_attribute_value_as_utf8(value, element, name) && value.has_value()) {
    field = from_text(*value);
  }
}

// True with the name (nullopt when the attribute is absent); false with the
// error text for a name that is not a plain entry name.
bool read_entry_name(std::optional<std::string>& name, xmlNode* element, bool allow_empty) {
  if (!vel_xml_get_attribute_value_as_utf8(name, element, "filename")) return false;
  // An absent attribute gives true with nullopt; an empty name skips the plain-name check only
  // when allow_empty is set.
  if (!name.has_value() || (allow_empty && name->empty()) ||
      vel_fs_utils_is_plain_entry_name(*name)) {
    return true;
  }
  vel_error_set_utf8_printf("Invalid layout file name in the settings file: \"%s\"", name->c_str());
  // Cleared so the caller never receives a rejected name.
  name.reset();
  return false;
}

// Applies each known child element of the group to the default printout settings; unknown children
// are ignored, and only a rejected layout name is reported as a failure.
void load_default_printout_settings(VelSettings& s, xmlNode* group, StepResult& result) {
  VelPrintoutOptions& c = s.default_printout_options;
  for (xmlNode* e = group->children; e != nullptr; e = e->next) {
    if (e->type != XML_ELEMENT_NODE) continue;
    if (vel_xml_node_has_name(e, "identifier")) {
      std::optional<std::string> value;
      if (vel_xml_get_attribute_value_as_utf8(value, e, "setting") && value.has_value()) {
        // No break is needed because the texts differ; unknown text leaves the identifier
        // unchanged.
        for (uint32_t i = 0; i < G_N_ELEMENTS(kIdentifierTexts); ++i) {
          if (*value == kIdentifierTexts[i]) s.default_printout_identifier = i;
        }
      }
    } else if (vel_xml_node_has_name(e, "layout")) {
      // The built-in layout is written as a layout without a file name.
      std::optional<std::string> name;
      if (read_entry_name(name, e, false)) {
        // Assigned even when nullopt, so a layout element without a file name resets the default
        // to the built-in layout; a rejected name leaves it unchanged.
        s.default_printout_layout = std::move(name);
      } else {
        result.fail();
      }
    } else if (vel_xml_node_has_name(e, "paper")) {
      std::optional<std::string> value;
      if (vel_xml_get_attribute_value_as_utf8(value, e, "name") && value.has_value()) {
        c.paper_index = vel_printout_paper_get_for_name(value->c_str());
      }
      if (vel_xml_get_attribute_value_as_utf8(value, e, "orientation") && value.has_value()) {
        // Only the exact text "Landscape" gives 1; any other text gives 0.
        c.orientation = *value == "Landscape" ? 1 : 0;
      }
    } else if (vel_xml_node_has_name(e, "details")) {
      read_flag(c.show_comments_on_text_page, e, "show-on-text-page");
      read_flag(c.show_comments_on_view_pages, e, "show-on-view-pages");
    } else if (vel_xml_node_has_name(e, "legend")) {
      read_flag(c.show_legend_on_text_page, e, "show-on-text-page");
      read_flag(c.show_legend_on_view_pages, e, "show-on-view-pages");
      read_filter_level(c.text_page_legend_codeset_filter_level, e,
                        "text-page-codeset-filter-level", codeset_filter_level_from_text);
      read_filter_level(c.text_page_legend_mark_filter_level, e, "text-page-mark-filter-level",
                        mark_filter_level_from_text);
      read_filter_level(c.view_page_legend_codeset_filter_level, e,
                        "view-page-codeset-filter-level", codeset_filter_level_from_text);
      read_filter_level(c.view_page_legend_mark_filter_level, e, "view-page-mark-filter-level",
                        mark_filter_level_from_text);
    } else if (vel_xml_node_has_name(e, "page-numbers")) {
      read_flag(c.show_page_numbers, e, "show");
    } else if (vel_xml_node_has_name(e, "report-type")) {
      read_flag(c.show_report_type, e, "show");
    }
  }
}

// Returns the first element child with that name, or null; text and comment nodes are skipped.
xmlNode* first_child_element(xmlNode* node, const char* name) {
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && vel_xml_node_has_name(c, name)) return c;
  }
  return nullptr;
}

void load_group(VelSettings& s, xmlDoc* document, xmlNode* e, uint32_t mask, StepResult& result) {
  // Each branch checks the mask itself, so an element of an unrequested group is skipped, and an
  // element name that matches no branch is ignored.
  auto wanted = [mask](uint32_t group) { return (mask & group) != 0; };
  if (vel_xml_node_has_name(e, "archive")) {
    if (wanted(VEL_SETTINGS_GROUP_ARCHIVE)) read_text(s.archive_path, e, "path");
  } else if (vel_xml_node_has_name(e, "automatically-place-id")) {
    if (wanted(VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID)) {
      read_flag(s.automatically_place_id, e, "active");
    }
  } else if (vel_xml_node_has_name(e, "default-mark-id-style")) {
    std::optional<std::string> value;
    if (wanted(VEL_SETTINGS_GROUP_DEFAULT_MARK_ID_STYLE) &&
        vel_xml_get_attribute_value_as_utf8(value, e, "style") && value.has_value()) {
      // atoi gives 0 for text that is not a number, which is in range and so is taken; numbers
      // outside 0 to 2, for example "3" or "-1", are ignored.
      int style = atoi(value->c_str());
      if (style >= 0 && style < 3) s.default_mark_id_style = static_cast<uint32_t>(style);
    }
  } else if (vel_xml_node_has_name(e, "default-printout-settings")) {
    if (wanted(VEL_SETTINGS_GROUP_DEFAULT_PRINTOUT_SETTINGS)) {
      load_default_printout_settings(s, e, result);
    }
  } else if (vel_xml_node_has_name(e, "export")) {
    // Saving updates the first folder only, so only the first one counts.
    xmlNode* folder = first_child_element(e, "folder");
    if (wanted(VEL_SETTINGS_GROUP_EXPORT) && folder != nullptr) {
      read_text(s.export_folder_path, folder, "path");
    }
  } else if (vel_xml_node_has_name(e, "last-used-layout")) {
    if (wanted(VEL_SETTINGS_GROUP_LAST_USED_LEGACY_LAYOUT)) {
      std::optional<std::string> name;
      // Empty names pass here unchecked because an empty file name means none; an absent attribute
      // keeps the current name.
      if (!read_entry_name(name, e, true)) {
        result.fail();
      } else if (name.has_value()) {
        s.last_used_legacy_layout_file_name = std::move(*name);
      }
    }
  } else if (vel_xml_node_has_name(e, "last-used-paper")) {
    if (wanted(VEL_SETTINGS_GROUP_LAST_USED_LEGACY_PAPER)) {
      std::optional<std::string> id;
      // A failed read is recorded, and loading goes on with the next element.
      if (!vel_xml_get_attribute_value_as_ascii(id, e, "id")) {
        result.fail();
      } else if (id.has_value()) {
        s.last_used_legacy_paper_id = std::move(*id);
      }
    }
  } else if (vel_xml_node_has_name(e, "left-handed")) {
    if (wanted(VEL_SETTINGS_GROUP_LEFT_HANDED)) read_flag(s.left_handed, e, "active");
  } else if (vel_xml_node_has_name(e, "preferred-languages")) {
    if (!wanted(VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES)) return;
    // The file's list replaces the current one, including the defaults from vel_settings_new; an
    // element with no language children leaves the list empty.
    vel_settings_destroy_preferred_languages(s);
    for (xmlNode* c = e->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || !vel_xml_node_has_name(c, "language")) continue;
      std::optional<std::string> tag;
      if (!vel_xml_get_attribute_value_as_ascii(tag, c, "tag")) {
        result.fail();
      } else if (tag.has_value()) {
        vel_settings_add_preferred_language(s, *tag);
      }
    }
  } else if (vel_xml_node_has_name(e, "recent-custom-remarks")) {
    if (!wanted(VEL_SETTINGS_GROUP_RECENT_CUSTOM_REMARKS)) return;
    // The list is replaced wholesale and appended to in file order, so the saved most-recent-first
    // order is kept; the count is taken as the file gives it.
    vel_remark_list_destroy_remarks(s.recent_custom_remarks);
    for (xmlNode* c = e->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || !vel_xml_node_has_name(c, "remark")) continue;
      std::unique_ptr<VelRemark> remark = vel_xml_parse_remark(document, c);
      if (remark) {
        vel_remark_list_add_remark_last(s.recent_custom_remarks, std::move(remark));
      } else {
        // A remark that does not parse is left out and recorded as a failure; the other remarks
        // still load.
        result.fail();
      }
    }
  } else if (vel_xml_node_has_name(e, "remember-tool-choice")) {
    if (wanted(VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE)) {
      read_flag(s.remember_tool_choice, e, "active");
    }
  }
}

// ---------------------------------------------------------------------------
// Writing

// Lets the writer indent the whole document anew.
void remove_blank_text_nodes(xmlNode* node) {
  xmlNode* child = node->children;
  while (child != nullptr) {
    // next is read before the child may be freed, because a freed node's link can no longer be
    // read.
    xmlNode* next = child->next;
    // Only whitespace-only text nodes are removed; element children are cleaned recursively, and
    // text with content is kept.
    if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      remove_blank_text_nodes(child);
    }
    child = next;
  }
}

void remove_node(xmlNode* node) {
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

// The first element of that name under the root, with any further ones
// removed, or a new last child.
xmlNode* find_or_add_group_element(xmlNode* root, const char* name) {
  xmlNode* found = nullptr;
  xmlNode* child = root->children;
  while (child != nullptr) {
    xmlNode* next = child->next;
    if (child->type == XML_ELEMENT_NODE && vel_xml_node_has_name(child, name)) {
      if (found == nullptr) {
        found = child;
      } else {
        // A later duplicate would be read after the updated element on load and override it, so it
        // is removed.
        remove_node(child);
      }
    }
    child = next;
  }
  return found != nullptr ? found : vel_xml_add_child_element(root, name);
}

void remove_child_elements(xmlNode* parent, const char* name) {
  xmlNode* child = parent->children;
  while (child != nullptr) {
    xmlNode* next = child->next;
    if (child->type == XML_ELEMENT_NODE && vel_xml_node_has_name(child, name)) remove_node(child);
    child = next;
  }
}

const char* codeset_filter_level_text(uint32_t level) {
  switch (level) {
    case VEL_SETTINGS_CODESET_FILTER_ALL_CODESETS:
      return "From all codesets";
    case VEL_SETTINGS_CODESET_FILTER_NO_CODESET:
      return "From no codeset";
    default:
      return "From primary codeset only";
  }
}

const char* mark_filter_level_text(uint32_t level) {
  switch (level) {
    case VEL_SETTINGS_MARK_FILTER_THIS_VIEW_ONLY:
      return "From this view only";
    case VEL_SETTINGS_MARK_FILTER_NO_VIEW:
      return "From no view";
    default:
      return "From all views";
  }
}

bool set_flag(xmlNode* element, const char* name, uint32_t flag) {
  // A null result from the boolean setter counts as failure; any non-zero flag is written as true.
  return vel_xml_set_attribute_to_boolean(element, name, flag != 0) != nullptr;
}

// Returns false at the first element or attribute that cannot be added; what was added so far
// stays in the tree, but settings_save then writes nothing.
bool save_default_printout_settings(const VelSettings& s, xmlNode* root) {
  const VelPrintoutOptions& c = s.default_printout_options;
  // Unlike the other groups, this one is rebuilt: every existing element of the group is removed
  // and a new one is appended last, so any children this code does not write are dropped.
  remove_child_elements(root, "default-printout-settings");
  xmlNode* group = vel_xml_add_child_element(root, "default-printout-settings");
  if (group == nullptr) return false;

  // An out-of-range identifier is written as Object ID; for example, 7 saves as "Object ID" and
  // reads back as 1.
  uint32_t identifier = s.default_printout_identifier < G_N_ELEMENTS(kIdentifierTexts)
                            ? s.default_printout_identifier
                            : uint32_t{VEL_SETTINGS_IDENTIFIER_OBJECT_ID};
  xmlNode* e = vel_xml_add_child_element(group, "identifier");
  if (e == nullptr || !vel_xml_set_attribute(e, "setting", kIdentifierTexts[identifier])) {
    return false;
  }

  e = vel_xml_add_child_element(group, "layout");
  if (e == nullptr) return false;
  // The layout element is always written, but the file name only for a workspace layout, so the
  // built-in layout reads back as nullopt.
  if (s.default_printout_layout.has_value() &&
      !vel_xml_set_attribute(e, "filename", *s.default_printout_layout)) {
    return false;
  }

  const char* paper = vel_printout_paper_get_name(c.paper_index);
  // A paper index that has no name falls back to the paper table's default paper.
  if (paper == nullptr) paper = vel_printout_paper_get_name(vel_printout_paper_get_default());
  e = vel_xml_add_child_element(group, "paper");
  if (e == nullptr || !vel_xml_set_attribute(e, "name", paper) ||
      !vel_xml_set_attribute(
          e, "orientation",
          vel_printout_paper_orientation_get_name(static_cast<int>(c.orientation)))) {
    return false;
  }

  e = vel_xml_add_child_element(group, "details");
  if (e == nullptr || !set_flag(e, "show-on-text-page", c.show_comments_on_text_page) ||
      !set_flag(e, "show-on-view-pages", c.show_comments_on_view_pages)) {
    return false;
  }

  e = vel_xml_add_child_element(group, "legend");
  if (e == nullptr || !set_flag(e, "show-on-text-page", c.show_legend_on_text_page) ||
      !set_flag(e, "show-on-view-pages", c.show_legend_on_view_pages) ||
      !vel_xml_set_attribute(e, "text-page-codeset-filter-level",
                             codeset_filter_level_text(c.text_page_legend_codeset_filter_level)) ||
      !vel_xml_set_attribute(e, "text-page-mark-filter-level",
                             mark_filter_level_text(c.text_page_legend_mark_filter_level)) ||
      !vel_xml_set_attribute(e, "view-page-codeset-filter-level",
                             codeset_filter_level_text(c.view_page_legend_codeset_filter_level)) ||
      !vel_xml_set_attribute(e, "view-page-mark-filter-level",
                             mark_filter_level_text(c.view_page_legend_mark_filter_level))) {
    return false;
  }

  e = vel_xml_add_child_element(group, "page-numbers");
  if (e == nullptr || !set_flag(e, "show", c.show_page_numbers)) return false;
  e = vel_xml_add_child_element(group, "report-type");
  return e != nullptr && set_flag(e, "show", c.show_report_type);
}

// Handles exactly one group bit per call; settings_save calls it once for each bit set in the
// mask.
bool save_group(const VelSettings& s, xmlNode* root, uint32_t group) {
  xmlNode* e = nullptr;
  switch (group) {
    case VEL_SETTINGS_GROUP_ARCHIVE:
      e = find_or_add_group_element(root, "archive");
      return e != nullptr && vel_xml_set_attribute(e, "path", s.archive_path);
    case VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID:
      e = find_or_add_group_element(root, "automatically-place-id");
      return e != nullptr && set_flag(e, "active", s.automatically_place_id);
    case VEL_SETTINGS_GROUP_DEFAULT_MARK_ID_STYLE:
      e = find_or_add_group_element(root, "default-mark-id-style");
      return e != nullptr &&
             vel_xml_set_attribute_to_int(e, "style", static_cast<int>(s.default_mark_id_style));
    case VEL_SETTINGS_GROUP_DEFAULT_PRINTOUT_SETTINGS:
      return save_default_printout_settings(s, root);
    case VEL_SETTINGS_GROUP_EXPORT: {
      e = find_or_add_group_element(root, "export");
      if (e == nullptr) return false;
      // Only the first folder is updated and any others are kept, which matches load, as it reads
      // only the first.
      xmlNode* folder = first_child_element(e, "folder");
      if (folder == nullptr) folder = vel_xml_add_child_element(e, "folder");
      return folder != nullptr && vel_xml_set_attribute(folder, "path", s.export_folder_path);
    }
    case VEL_SETTINGS_GROUP_LAST_USED_LEGACY_LAYOUT:
      e = find_or_add_group_element(root, "last-used-layout");
      return e != nullptr &&
             vel_xml_set_attribute(e, "filename", s.last_used_legacy_layout_file_name);
    case VEL_SETTINGS_GROUP_LAST_USED_LEGACY_PAPER:
      e = find_or_add_group_element(root, "last-used-paper");
      return e != nullptr &&
             vel_xml_set_attribute_with_ascii_content(e, "id", s.last_used_legacy_paper_id);
    case VEL_SETTINGS_GROUP_LEFT_HANDED:
      e = find_or_add_group_element(root, "left-handed");
      return e != nullptr && set_flag(e, "active", s.left_handed);
    case VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES:
      e = find_or_add_group_element(root, "preferred-languages");
      if (e == nullptr) return false;
      // Old language children are replaced by the list in preference order; other children of the
      // element stay.
      remove_child_elements(e, "language");
      for (const VelSettingsLanguage* language : s.preferred_languages) {
        xmlNode* c = vel_xml_add_child_element(e, "language");
        if (c == nullptr || !vel_xml_set_attribute_with_ascii_content(c, "tag", language->tag)) {
          return false;
        }
      }
      return true;
    case VEL_SETTINGS_GROUP_RECENT_CUSTOM_REMARKS:
      e = find_or_add_group_element(root, "recent-custom-remarks");
      if (e == nullptr) return false;
      // Rewritten in list order, most recent first, each remark as a code element in Latin-1 text
      // plus a description.
      remove_child_elements(e, "remark");
      for (const VelRemark* remark : s.recent_custom_remarks) {
        xmlNode* c = vel_xml_add_child_element(e, "remark");
        if (c == nullptr ||
            !vel_xml_add_child_element_with_latin1_text_content(c, "code", remark->code) ||
            !vel_xml_add_langstr(c, "description", remark->description)) {
          return false;
        }
      }
      return true;
    case VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE:
      e = find_or_add_group_element(root, "remember-tool-choice");
      return e != nullptr && set_flag(e, "active", s.remember_tool_choice);
    default:
      return true;
  }
}

// Seeds the preferred languages from the user's platform language: its default dialect tag, or
// else its plain tag, then the part before the first hyphen, then en-uk and en unless the tag
// starts with "en". For example, "fr-ca" gives fr-ca, fr, en-uk, en; "en-us" gives en-us, en; no
// user language gives en-uk, en.
void add_default_preferred_languages(VelSettings& s) {
  int index = vel_platform_get_user_language_index();
  if (index >= 0) {
    const char* dialect = vel_supported_languages_get_default_dialect_tag(index);
    std::string tag = dialect != nullptr ? dialect : vel_supported_languages_get_tag(index);
    vel_settings_add_preferred_language(s, tag);
    size_t hyphen = tag.find('-');
    if (hyphen != std::string::npos) vel_settings_add_preferred_language(s, tag.substr(0, hyphen));
    if (tag.starts_with("en")) return;
  }
  vel_settings_add_preferred_language(s, "en-uk");
  vel_settings_add_preferred_language(s, "en");
}

}  // namespace

// The file path, the paper and the preferred languages are the only values set here at run time;
// the rest come from the member initialisers.
std::unique_ptr<VelSettings> vel_settings_new(const std::string& workspace_folder) {
  auto settings = std::make_unique<VelSettings>();
  settings->file_path = vel_fs_utils_create_path_in_folder(workspace_folder, kSettingsFileName);
  settings->default_printout_options.paper_index = vel_printout_paper_get_default();
  add_default_preferred_languages(*settings);
  return settings;
}

void vel_settings_destroy(VelSettings* settings) {
  delete settings;
}

static bool settings_load(VelSettings& settings, uint32_t group_mask) {
  VelFsInfo info;
  // A failed status query is an error, but a missing file is not: it returns true with every
  // setting left as it was.
  if (!vel_fs_utils_get_info(settings.file_path, info)) return false;
  if (!info.exists) return true;
  VelXmlDocPtr document = vel_xml_parse_file(settings.file_path);
  if (!document) return false;
  xmlNode* root = vel_xml_get_root_element(document.get());
  if (root == nullptr) return false;
  if (!vel_xml_node_has_name(root, kRoot)) {
    vel_error_set("The settings file has no settings element at its root.");
    return false;
  }
  StepResult result;
  // Every element child of the root is offered to load_group; a failing group is recorded in
  // result and the rest still load, so values read before and after a failure stay.
  for (xmlNode* e = root->children; e != nullptr; e = e->next) {
    if (e->type == XML_ELEMENT_NODE) load_group(settings, document.get(), e, group_mask, result);
  }
  return result.finish();
}

bool vel_settings_load(VelSettings& settings, uint32_t group_mask) {
  return vel_error_guard([&] { return settings_load(settings, group_mask); });
}

static bool settings_save(VelSettings& settings, uint32_t group_mask) {
  VelFsInfo info;
  if (!vel_fs_utils_get_info(settings.file_path, info)) return false;
  VelXmlDocPtr document;
  xmlNode* root = nullptr;
  // An existing file is parsed and edited so that elements of unmasked groups and unknown elements
  // survive the rewrite.
  if (info.exists) {
    document = vel_xml_parse_file(settings.file_path);
    if (!document) return false;
    root = vel_xml_get_root_element(document.get());
    if (root == nullptr) return false;
    if (!vel_xml_node_has_name(root, kRoot)) {
      vel_error_set("The settings file has no settings element at its root.");
      return false;
    }
    remove_blank_text_nodes(root);
  } else {
    document = vel_xml_new_doc();
    if (!document) return false;
    root = vel_xml_add_root_element(document.get(), kRoot);
    if (root == nullptr) return false;
  }

  StepResult result;
  // Walks the group bits from 0x1 to 0x400 by doubling; mask bits above 0x400 are ignored, and new
  // group elements are appended in this bit order.
  for (uint32_t group = 1; group <= VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE; group <<= 1) {
    if ((group_mask & group) != 0 && !save_group(settings, root, group)) result.fail();
  }
  // If any group failed, the document is dropped unwritten, so the file keeps its old content.
  if (!result.finish()) return false;
  return vel_xml_write_to_file(document.get(), settings.file_path, "UTF-8");
}

bool vel_settings_save(VelSettings& settings, uint32_t group_mask) {
  return vel_error_guard([&] { return settings_save(settings, group_mask); });
}

void vel_settings_set_archive_path(VelSettings& settings, std::string_view path) {
  settings.archive_path = path;
}

void vel_settings_set_export_folder_path(VelSettings& settings, std::string_view path) {
  settings.export_folder_path = path;
}

void vel_settings_set_last_used_legacy_layout_file_name(VelSettings& settings,
                                                        std::string_view file_name) {
  settings.last_used_legacy_layout_file_name = file_name;
}

void vel_settings_set_last_used_legacy_paper_id(VelSettings& settings, std::string_view id) {
  settings.last_used_legacy_paper_id = id;
}

void vel_settings_set_automatically_place_id(VelSettings& settings, bool flag) {
  settings.automatically_place_id = flag ? 1 : 0;
}

void vel_settings_set_left_handed(VelSettings& settings, bool flag) {
  settings.left_handed = flag ? 1 : 0;
}

void vel_settings_set_remember_tool_choice(VelSettings& settings, bool flag) {
  settings.remember_tool_choice = flag ? 1 : 0;
}

void vel_settings_set_default_mark_id_style(VelSettings& settings, uint32_t style) {
  if (style < 3) settings.default_mark_id_style = style;
}

void vel_settings_add_preferred_language(VelSettings& settings, std::string_view tag) {
  // Appends, so tags added later rank lower in preference; duplicates are not checked.
  settings.preferred_languages.append(vel_settings_language_new(tag));
}

void vel_settings_destroy_preferred_languages(VelSettings& settings) {
  settings.preferred_languages.clear();
}

std::unique_ptr<VelSettingsLanguage> vel_settings_language_new(std::string_view tag) {
  auto entry = std::make_unique<VelSettingsLanguage>();
  entry->tag = tag;
  return entry;
}

std::unique_ptr<VelSettingsLanguage> vel_settings_language_remove(VelSettingsLanguage* entry) {
  return VelList<VelSettingsLanguage>::remove(entry);
}

void vel_settings_language_destroy(VelSettingsLanguage* entry) {
  VelList<VelSettingsLanguage>::destroy(entry);
}

static void settings_set_most_recent_custom_remark(VelSettings& settings, std::string_view code,
                                                   const VelLangstr& description) {
  VelRemarkList& list = settings.recent_custom_remarks;
  std::unique_ptr<VelRemark> remark;
  for (VelRemark* r : list) {
    // A match needs both the same code and an identical description; the same code with a
    // different description is a separate entry.
    if (r->code == code && vel_langstr_is_identical(r->description, description)) {
      // The matching remark is unlinked and reused rather than copied.
      remark = vel_remark_remove(r);
      break;
    }
  }
  if (!remark) {
    remark = vel_remark_new();
    remark->code = code;
    remark->description = vel_langstr_clone(description);
  }
  // For example, with five remarks a new one makes six and the oldest, the last one, is dropped;
  // moving an existing remark keeps five and drops nothing.
  vel_remark_list_add_remark_first(list, std::move(remark));
  while (list.count() > VEL_SETTINGS_RECENT_CUSTOM_REMARKS_MAX) vel_remark_destroy(list.last());
}

void vel_settings_set_most_recent_custom_remark(VelSettings& settings, std::string_view code,
                                                const VelLangstr& description) {
  vel_error_guard([&] { settings_set_most_recent_custom_remark(settings, code, description); });
}
