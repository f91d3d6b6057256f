/*
 * Reads and writes remark codeset XML. Readers parse through libxml into a VelCodeset, and the
 * writer prints the same element layout by hand in ISO-8859-1. Every public function runs inside
 * vel_error_guard and reports failure as null or false with the reason in the error text. The
 * workspace reader checks the file name before joining it to the codesets folder. The file writer
 * goes through VelSafeFileWriter, aborting on a failed write and committing otherwise.
 */
#include "core/codeset_file.h"

#include <libxml/tree.h>

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "core/error.h"
#include "core/file_system.h"
#include "core/langstr.h"
#include "core/util.h"
#include "core/workspace.h"
#include "core/xml.h"

namespace {

bool is_element_named(const xmlNode* node, const char* name) {
  // Text, comment and other non-element children between remarks fail the type test and are
  // skipped.
  return node->type == XML_ELEMENT_NODE && vel_xml_node_has_name(const_cast<xmlNode*>(node), name);
}

// Everything below the root; the caller puts the file-level sentence in front.
std::unique_ptr<VelCodeset> parse_codeset(xmlDoc* document, xmlNode* root) {
  std::unique_ptr<VelCodeset> codeset = vel_codeset_new();

  // A missing name, or a bad author, ends the parse with null rather than a partial codeset.
  std::optional<VelLangstr> name = vel_xml_parse_required_langstr(document, root, "name", true);
  if (!name.has_value()) return nullptr;
  codeset->name = std::move(*name);

  if (!vel_xml_parse_langstr(codeset->author, document, root, "author", true)) return nullptr;

  std::optional<std::string> version;
  if (!vel_xml_get_nonempty_text_content_from_distinct_child_node_as_compact_latin1(
          version, document, root, "version")) {
    return nullptr;
  }
  if (version.has_value()) codeset->version = std::move(*version);

  // A code seen a second time fails the insertion and with it the whole parse.
  std::unordered_set<std::string> codes;
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (!is_element_named(child, "remark")) continue;
    std::unique_ptr<VelRemark> remark = vel_xml_parse_remark(document, child);
    if (remark == nullptr) return nullptr;
    if (!codes.insert(remark->code).second) {
      vel_error_set("Duplicate remark codes.");
      return nullptr;
    }
    codeset->remarks.append(std::move(remark));
  }
  // Remarks end up sorted whatever their order in the file, so writing the codeset back may
  // reorder them.
  vel_remark_list_sort(codeset->remarks);
  if (codeset->remarks.empty()) {
    vel_error_set("Missing remarks.");
    return nullptr;
  }
  return codeset;
}

bool write_codeset(FILE* file, const VelCodeset& codeset) {
  // Writes name, then author only with translations, version only when nonempty, then each remark;
  // each || chain stops at the first failed write.
  if (!vel_util_fprintf(file, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<codeset>\n\n") ||
      !vel_xml_write_langstr(file, codeset.name, "name", 1)) {
    return false;
  }
  if (!codeset.author.translations.empty() &&
      !vel_xml_write_langstr(file, codeset.author, "author", 1)) {
    return false;
  }
  if (!codeset.version.empty() &&
      (!vel_util_fprintf(file, "\t<version>") || !vel_xml_write_string(file, codeset.version) ||
       !vel_util_fprintf(file, "</version>\n"))) {
    return false;
  }
  for (const VelRemark* remark : codeset.remarks) {
    if (!vel_util_fprintf(file, "\n\t<remark>\n\t\t<code>") ||
        !vel_xml_write_string(file, remark->code) || !vel_util_fprintf(file, "</code>\n") ||
        !vel_xml_write_langstr(file, remark->description, "description", 2) ||
        !vel_util_fprintf(file, "\t</remark>\n")) {
      return false;
    }
  }
  return vel_util_fprintf(file, "\n</codeset>\n");
}

}  // namespace

std::unique_ptr<VelCodeset> vel_codeset_io_read_from_file(const std::string& path) {
  return vel_error_guard([&]() -> std::unique_ptr<VelCodeset> {
    VelXmlDocPtr document = vel_xml_parse_file(path);
    if (document == nullptr) {
      // Appending keeps the lower-level reason in front of this sentence, while a wrong root
      // element replaces any text.
      vel_error_append("Error loading codeset file.");
      return nullptr;
    }
    xmlNode* root = vel_xml_get_root_element(document.get());
    if (root == nullptr) {
      vel_error_append("Invalid codeset file.");
      return nullptr;
    }
    if (!vel_xml_node_has_name(root, "codeset")) {
      vel_error_set("Not a codeset file.");
      return nullptr;
    }
    std::unique_ptr<VelCodeset> codeset = parse_codeset(document.get(), root);
    if (codeset == nullptr) vel_error_append("Error parsing codeset file.");
    return codeset;
  });
}

bool vel_codeset_io_check_file_name(const std::string& file_name) {
  const std::string& n = file_name;
  // Templates come from other people; their names must never lead elsewhere.
  if (!vel_fs_utils_is_plain_entry_name(n)) {
    // Cut at a NUL, which cannot be shown anyway.
    vel_error_set_utf8_printf("Invalid codeset file name: %s", n.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<VelCodeset> vel_codeset_io_read_from_file_in_workspace(
    const std::string& file_name, const VelWorkspace& workspace) {
  // The name is checked before any path is built, so a bad name fails with the check's own text.
  if (!vel_codeset_io_check_file_name(file_name)) return nullptr;
  return vel_error_guard([&] {
    const char* names[] = {file_name.c_str()};
    return vel_codeset_io_read_from_file(
        vel_fs_utils_create_path_in_folder_(workspace.codesets_folder_path, names, 1));
  });
}

bool vel_codeset_io_write_to_stream(const VelCodeset& codeset, FILE* file) {
  return vel_error_guard([&] { return write_codeset(file, codeset); });
}

bool vel_codeset_io_write_to_file(const VelCodeset& codeset, const std::string& path) {
  return vel_error_guard([&] {
    VelSafeFileWriter writer;
    if (!writer.open(path)) return false;
    FILE* file = writer.file();
    if (file == nullptr) return false;
    // Aborting on a failed write leaves an earlier file as it was; otherwise the commit's result
    // is returned.
    if (!write_codeset(file, codeset)) {
      writer.abort();
      return false;
    }
    return writer.commit();
  });
}
