/*
 * Reads layout packages into summaries and lists a folder's layouts, with a per-process cache so
 * that unchanged files are not verified again. A single file goes through
 * layout_summary_read_from_file. The package layer opens the archive and reports whether it was
 * signed; then "layout.xml" is parsed, its root is checked for type and generation, and the common
 * part plus the type's own part are read into a VelLayoutSummary. Listing a folder gathers the
 * matching names and stamps each file. It then fills what it can from g_listed under
 * g_listed_mutex, reads the rest on up to four threads, and stores the outcome back in g_listed
 * before building the list. Legacy layouts are read separately, from plain ZIP files, against a
 * fixed standard text and the legacy element set.
 */
#include "core/layout.h"

#include <dirent.h>
#include <libxml/parser.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/folder_index.h"
#include "core/package.h"
#include "core/raii.h"
#include "core/workspace.h"
#include "core/xml.h"
#include "core/zip_access.h"

namespace {

// One row per placement: the enum value, the exact text stored in "layout.xml" and the text shown
// to people.
struct PlacementRow {
  VelLogoPlacement placement;
  const char* identifier;
  const char* name;
};

// The only table behind the placement functions; a value missing here reads as unknown and text
// missing here fails to parse.
constexpr PlacementRow logo_placements[] = {
    {VEL_LOGO_PLACEMENT_ALIGN_LEFT, "align left", "Align left"},
    {VEL_LOGO_PLACEMENT_ALIGN_RIGHT, "align right", "Align right"},
    {VEL_LOGO_PLACEMENT_CENTERED, "centered", "Centered"},
    {VEL_LOGO_PLACEMENT_FLOAT_LEFT, "float left", "Float left"},
    {VEL_LOGO_PLACEMENT_FLOAT_RIGHT, "float right", "Float right"},
};

// Linear search; null for any value not in the table, for example a VelLogoPlacement cast from 7.
const PlacementRow* find_placement(VelLogoPlacement placement) {
  for (const PlacementRow& row : logo_placements) {
    if (row.placement == placement) return &row;
  }
  return nullptr;
}

const char* kLayoutEntryName = "layout.xml";
const char* kTypeCustomMarkupTransform = "custom markup transform";
const char* kTypeSimple = "simple";

// Element nodes only, so text, comment and whitespace nodes between elements never match a name.
bool is_element(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && vel_xml_node_has_name(node, name);
}

// Name, author and version, shared by both types.
bool read_common_part(VelLayoutSummary& summary, xmlDoc* document, xmlNode* root) {
  // The name is required; a missing author leaves an empty langstr and a missing version an empty
  // string.
  std::optional<VelLangstr> name = vel_xml_parse_required_langstr(document, root, "name", true);
  if (!name) return false;
  summary.name = std::move(*name);
  if (!vel_xml_parse_langstr(summary.author, document, root, "author", true)) return false;
  std::optional<std::string> version;
  if (!vel_xml_get_text_content_from_distinct_child_node_as_compact_latin1(version, document, root,
                                                                           "version")) {
    return false;
  }
  summary.version = version.value_or(std::string());
  return true;
}

// Every "language" child needs a "tag"; other children are ignored here, tags are kept in file
// order, and duplicates are not rejected.
bool read_languages(VelLayoutSummary& summary, xmlNode* root) {
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (!is_element(child, "language")) continue;
    std::optional<std::string> tag = vel_xml_get_required_attribute_value_as_ascii(child, "tag");
    if (!tag) return false;
    vel_layout_summary_add_language(summary, vel_layout_language_new(*tag));
  }
  // A custom markup transform layout must name at least one language, so zero language elements
  // fail here.
  if (summary.languages.empty()) {
    vel_error_set("Missing languages.");
    return false;
  }
  return true;
}

// The logo and the footer are both optional. When a logo is present, its placement, its image
// element, a nonempty file name and a media type are all required, while width and height may be
// absent.
bool read_logo_and_footer(VelLayoutSummary& summary, xmlDoc* document, xmlNode* root) {
  xmlNode* logo = nullptr;
  if (!vel_xml_get_distinct_child_node(logo, root, "logo")) return false;
  if (logo != nullptr) {
    if (!vel_layout_logo_placement_parse_from_required_attribute(summary.logo_placement, logo,
                                                                 "placement")) {
      return false;
    }
    std::optional<std::string> width;
    std::optional<std::string> height;
    if (!vel_xml_get_attribute_value_as_utf8(width, logo, "width") ||
        !vel_xml_get_attribute_value_as_utf8(height, logo, "height")) {
      return false;
    }
    // An absent width or height stays an empty string, which the header treats as unset.
    summary.logo_width = width.value_or(std::string());
    summary.logo_height = height.value_or(std::string());
    xmlNode* image = vel_xml_get_required_distinct_child_node(logo, "image-file");
    if (image == nullptr) return false;
    std::optional<std::string> file_name =
        vel_xml_get_nonempty_required_attribute_value_as_utf8(image, "file-name");
    if (!file_name) return false;
    VelFileType type = 0;
    if (!vel_file_type_parse_media_type_from_required_attribute(type, image, "type")) return false;
    // Only these can be drawn as a logo.
    if (type != VEL_FILE_TYPE_JPEG && type != VEL_FILE_TYPE_PNG && type != VEL_FILE_TYPE_SVG) {
      vel_error_set("Unknown media type.");
      return false;
    }
    summary.logo_image_file_name = std::move(*file_name);
    summary.logo_image_file_type = type;
  }
  xmlNode* footer = nullptr;
  if (!vel_xml_get_distinct_child_node(footer, root, "footer")) return false;
  if (footer != nullptr &&
      !vel_xml_parse_langstr(summary.footer_text, document, footer, "text", true)) {
    return false;
  }
  return true;
}

// Adds the element's translation; its "lang" is required, and with
// nonempty_tag it must not be empty.
bool read_legacy_translation(VelLangstr& langstr, xmlDoc* document, xmlNode* element,
                             bool nonempty_tag) {
  return vel_xml_parse_langstr_translation(langstr, document, element, nonempty_tag, true);
}

// A paper needs an ASCII "id" and only "paper-name" element children, at least one; any other
// element child rejects the whole file. The paper is appended only after all checks, so a rejected
// one is freed by its unique_ptr.
bool read_legacy_paper(VelLegacyLayoutSummary& summary, xmlDoc* document, xmlNode* element) {
  std::optional<std::string> id = vel_xml_get_required_attribute_value_as_ascii(element, "id");
  if (!id) return false;
  auto paper = std::make_unique<VelLegacyLayoutPaper>();
  paper->id = std::move(*id);
  for (xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (!is_element(child, "paper-name")) return false;
    if (!read_legacy_translation(paper->paper_name, document, child, false)) return false;
  }
  // Zero paper-name elements give no translations and reject the paper.
  if (paper->paper_name.translations.empty()) return false;
  summary.papers.append(std::move(paper));
  return true;
}

// Walks the root once, dispatching on element name. Name and author may repeat and add
// translations, version and start-commands may appear once each, language and paper elements
// append in file order, and any other element name rejects the file.
bool read_legacy_root(VelLegacyLayoutSummary& summary, xmlDoc* document, xmlNode* root) {
  bool has_version = false;
  bool has_start_commands = false;
  for (xmlNode* child = root->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (is_element(child, "name")) {
      if (!read_legacy_translation(summary.name, document, child, true)) return false;
    } else if (is_element(child, "author")) {
      if (!read_legacy_translation(summary.author, document, child, true)) return false;
    } else if (is_element(child, "version")) {
      // A second version element rejects the file; has_version records the first.
      if (has_version) return false;
      std::optional<std::string> version =
          vel_xml_get_nonempty_text_content_as_compact_latin1(document, child);
      if (!version) return false;
      summary.version = std::move(*version);
      has_version = true;
    } else if (is_element(child, "start-commands")) {
      if (has_start_commands) return false;
      std::optional<std::string> from =
          vel_xml_get_required_attribute_value_as_ascii(child, "from");
      if (!from) return false;
      summary.start_commands = std::move(*from);
      has_start_commands = true;
    } else if (is_element(child, "language")) {
      std::optional<std::string> tag = vel_xml_get_required_attribute_value_as_ascii(child, "tag");
      if (!tag) return false;
      auto language = std::make_unique<VelLegacyLayoutLanguage>();
      language->tag = std::move(*tag);
      summary.languages.append(std::move(language));
    } else if (is_element(child, "paper")) {
      if (!read_legacy_paper(summary, document, child)) return false;
    } else {
      return false;
    }
  }
  // Required: a name, the start-commands element and a language; author, version and papers may be
  // absent. A root with name, start-commands and one language but no paper is accepted.
  return !summary.name.translations.empty() && has_start_commands && !summary.languages.empty();
}

}  // namespace

// Thin wrappers that fix the package kind to layout; is_signed is filled by the package layer.
zip_source_t* vel_layout_create_zip_source_for_reading(const std::string& path, bool* is_signed) {
  return vel_package_create_zip_source_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, is_signed);
}

zip_t* vel_layout_open_zip_archive_for_reading(const std::string& path, bool* is_signed) {
  return vel_package_open_zip_archive_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, is_signed);
}

const char* vel_layout_logo_placement_get_name(VelLogoPlacement placement) {
  const PlacementRow* row = find_placement(placement);
  // Display text; the fallback means callers never receive null.
  return row != nullptr ? row->name : "Unknown";
}

const char* vel_layout_logo_placement_get_identifier(VelLogoPlacement placement) {
  const PlacementRow* row = find_placement(placement);
  return row != nullptr ? row->identifier : "unknown";
}

// Exact, case-sensitive comparison: "centered" parses, while "Centered" and " centered" do not. On
// failure placement is not written.
bool vel_layout_logo_placement_parse(VelLogoPlacement& placement, const std::string& text) {
  for (const PlacementRow& row : logo_placements) {
    if (text == row.identifier) {
      placement = row.placement;
      return true;
    }
  }
  vel_error_set("Invalid logo placement.");
  return false;
}

bool vel_layout_logo_placement_parse_from_required_attribute(VelLogoPlacement& placement,
                                                             xmlNode* element,
                                                             const char* attribute_name) {
  // A missing attribute fails inside the XML helper; otherwise the text goes to
  // vel_layout_logo_placement_parse.
  std::optional<std::string> text =
      vel_xml_get_required_attribute_value_as_utf8(element, attribute_name);
  if (!text) return false;
  return vel_layout_logo_placement_parse(placement, *text);
}

std::unique_ptr<VelLayoutLanguage> vel_layout_language_new(const std::string& tag) {
  auto language = std::make_unique<VelLayoutLanguage>();
  language->tag = tag;
  return language;
}

std::unique_ptr<VelLayoutLanguage> vel_layout_language_clone(const VelLayoutLanguage& language) {
  // The copy starts as an unlinked record, since VelListNode's copy constructor drops the links.
  return vel_error_guard([&] { return std::make_unique<VelLayoutLanguage>(language); });
}

std::unique_ptr<VelLayoutLanguage> vel_layout_language_remove(VelLayoutLanguage* language) {
  // Works from the record's own links, so no list is needed; an unlinked record is handed back
  // unchanged.
  return VelList<VelLayoutLanguage>::remove(language);
}

void vel_layout_language_destroy(VelLayoutLanguage* language) {
  // VelList::destroy removes the record and lets the returned unique_ptr free it.
  VelList<VelLayoutLanguage>::destroy(language);
}

std::unique_ptr<VelLayoutSummary> vel_layout_summary_new(const std::string& path,
                                                         VelLayoutType type) {
  auto summary = std::make_unique<VelLayoutSummary>();
  summary->path = path;
  summary->type = type;
  return summary;
}

std::unique_ptr<VelLayoutSummary> vel_layout_summary_clone(const VelLayoutSummary& summary) {
  // Copying the summary copies its languages list record by record, so the clone shares no records
  // with the original and itself starts unlinked.
  return vel_error_guard([&] { return std::make_unique<VelLayoutSummary>(summary); });
}

VelLayoutLanguage* vel_layout_summary_add_language(VelLayoutSummary& summary,
                                                   std::unique_ptr<VelLayoutLanguage> language) {
  // Ownership moves into the summary; the returned pointer stays valid until the language is
  // removed or the summary is freed.
  return summary.languages.append(std::move(language));
}

std::unique_ptr<VelLayoutSummary> vel_layout_summary_remove(VelLayoutSummary* summary) {
  return VelLayoutSummaryList::remove(summary);
}

void vel_layout_summary_destroy(VelLayoutSummary* summary) {
  VelLayoutSummaryList::destroy(summary);
}

// Reads with the key given (null: the installed one, read for this file) and
// tells whether the package was signed.
static std::unique_ptr<VelLayoutSummary> layout_summary_read_from_file(
    const std::string& path, const VelPackagePublicKey* key, bool& is_signed) {
  // Reset first, so any early return reports an unsigned package.
  is_signed = false;
  VelZipArchivePtr archive(
      vel_package_open_zip_archive_for_reading(path, VEL_PACKAGE_KIND_LAYOUT, &is_signed, key));
  if (!archive) {
    vel_error_append("Could not read layout file.");
    return nullptr;
  }
  // Only the "layout.xml" entry is parsed; other entries, such as the logo image, are not opened
  // here.
  VelXmlDocPtr document = vel_xml_parse_zip_file(archive.get(), kLayoutEntryName);
  if (!document) {
    vel_error_append("Could not parse layout file.");
    return nullptr;
  }
  xmlNode* root = vel_xml_get_root_element(document.get());
  if (root == nullptr) {
    vel_error_append("Broken layout file.");
    return nullptr;
  }
  // Checked before the type, so a package whose root has another name fails with this text alone.
  if (!vel_xml_node_has_name(root, "layout")) {
    vel_error_set("Incompatible layout file.");
    return nullptr;
  }
  std::optional<std::string> type_text =
      vel_xml_get_nonempty_required_attribute_value_as_utf8(root, "type");
  if (!type_text) {
    vel_error_append("Incompatible layout file.");
    return nullptr;
  }
  VelLayoutType type;
  // An unsigned package that declares "custom markup transform" falls through to the rejecting
  // branch.
  if (*type_text == kTypeCustomMarkupTransform && is_signed) {
    type = VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM;
  } else if (*type_text == kTypeSimple) {
    type = VEL_LAYOUT_TYPE_SIMPLE;
  } else {
    // Only a signed package may bring its own stylesheet.
    vel_error_set("Incompatible layout file.");
    return nullptr;
  }
  // The generation must be an integer and only an upper bound applies: with VEL_LAYOUT_GENERATION
  // at 1, a file of generation 2 is refused while 0 or 1 is read.
  int generation = 0;
  if (!vel_xml_get_required_attribute_value_as_int(generation, root, "generation")) {
    vel_error_set("Incompatible layout file.");
    return nullptr;
  }
  if (generation > VEL_LAYOUT_GENERATION) {
    vel_error_set("The layout file needs more recent software.");
    return nullptr;
  }

  std::unique_ptr<VelLayoutSummary> summary = vel_layout_summary_new(path, type);
  // The common part is read for both types, then only the part of the declared type, so a simple
  // layout's language elements and a custom layout's logo are never looked at.
  bool ok = read_common_part(*summary, document.get(), root);
  if (ok && type == VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM) ok = read_languages(*summary, root);
  if (ok && type == VEL_LAYOUT_TYPE_SIMPLE)
    ok = read_logo_and_footer(*summary, document.get(), root);
  if (!ok) {
    vel_error_append("Invalid layout file.");
    return nullptr;
  }
  return summary;
}

std::unique_ptr<VelLayoutSummary> vel_layout_summary_read_from_file(const std::string& path) {
  bool is_signed = false;
  // A null key selects the installed one; whether the package was signed is found out but not
  // returned.
  return vel_error_guard([&] { return layout_summary_read_from_file(path, nullptr, is_signed); });
}

std::unique_ptr<VelLayoutSummaryList> vel_layout_summary_list_new() {
  return std::make_unique<VelLayoutSummaryList>();
}

VelLayoutSummary* vel_layout_summary_list_add_layout_summary(
    VelLayoutSummaryList& list, std::unique_ptr<VelLayoutSummary> summary) {
  // Takes ownership; the list keeps insertion order.
  return list.append(std::move(summary));
}

void vel_layout_summary_list_destroy(VelLayoutSummaryList* list) {
  // Deleting the list clears it, which frees every summary still linked.
  delete list;
}

namespace {

// One "*.layout" file of a folder and what reading it gave.
struct LayoutRead {
  std::string name;
  // Filled from the cache or by reading; null when neither worked.
  std::unique_ptr<VelLayoutSummary> summary;
  std::string reason;  // why it did not read
  // The file as examined before it was read; none when it could not be.
  std::optional<VelFileStamp> stamp = std::nullopt;
  // Set by whichever of the two filled the summary.
  bool is_signed = false;
  // Taken from the listed summaries, or unchanged while it was read: either
  // way worth keeping.
  bool keep = false;
};

// The summaries of the packages a listing read, kept per process by folder and
// name, so that a picker opened again verifies only what changed. A signed
// summary counts only under the key that verified it.
struct ListedLayout {
  // The file's stamp when it was read; the entry applies only while the file still has this stamp.
  VelFileStamp stamp;
  bool is_signed = false;
  // Held only for signed entries and shared with the listing that read them, so the key outlives
  // that listing.
  std::shared_ptr<const VelPackagePublicKey> key;
  std::unique_ptr<VelLayoutSummary> summary;
};
using ListedFolder = std::map<std::string, ListedLayout, std::less<>>;

// Guards g_listed only. Files are read outside it, so two listings of one folder may read at once,
// and the later store wins.
std::mutex g_listed_mutex;
std::map<std::string, ListedFolder, std::less<>> g_listed;

// Null when the path cannot be converted to the file-system encoding or stat fails, as for a file
// deleted since the listing.
std::optional<VelFileStamp> examine(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  struct stat st;
  if (!fs_path || stat(fs_path->c_str(), &st) != 0) return std::nullopt;
  return vel_file_stamp_from_stat(st);
}

// Fills the summaries of unchanged files from those listed before.
void take_listed(const std::string& folder_path, const VelPackagePublicKey* key,
                 std::vector<LayoutRead>& reads) {
  // The lock is held for the whole pass, including the summary clones.
  std::lock_guard<std::mutex> lock(g_listed_mutex);
  auto folder = g_listed.find(folder_path);
  if (folder == g_listed.end()) return;
  for (LayoutRead& read : reads) {
    auto found = folder->second.find(read.name);
    // A file that could not be stamped is never served from the cache.
    if (found == folder->second.end() || !read.stamp) continue;
    const ListedLayout& listed = found->second;
    if (listed.stamp != *read.stamp) continue;
    // Unsigned entries match under any key; signed ones need the same key as this listing.
    if (listed.is_signed && !vel_package_public_key_equal(listed.key.get(), key)) continue;
    read.summary = vel_layout_summary_clone(*listed.summary);
    read.is_signed = listed.is_signed;
    // A failed clone leaves the summary null, so read_layouts reads that file again.
    read.keep = read.summary != nullptr;
  }
}

// Keeps what this listing read, for the next one; files no longer listed
// are forgotten.
void keep_listed(const std::string& folder_path,
                 const std::shared_ptr<const VelPackagePublicKey>& key,
                 const std::vector<LayoutRead>& reads) {
  // Built outside the lock; only the final store into g_listed locks. Names absent from reads are
  // dropped because the whole folder entry is replaced.
  ListedFolder folder;
  for (const LayoutRead& read : reads) {
    // A signed package read without the listing's key was not verified by it.
    if (!read.keep || !read.summary || (read.is_signed && !key)) continue;
    std::unique_ptr<VelLayoutSummary> copy = vel_layout_summary_clone(*read.summary);
    if (!copy) continue;
    // keep is set only where stamp holds a value, in take_listed and in read_layouts, so the stamp
    // is present here.
    folder.emplace(read.name, ListedLayout{*read.stamp, read.is_signed,
                                           read.is_signed ? key : nullptr, std::move(copy)});
  }
  std::lock_guard<std::mutex> lock(g_listed_mutex);
  g_listed.insert_or_assign(folder_path, std::move(folder));
}

void read_layouts(const std::string& folder_path, const VelPackagePublicKey* key,
                  std::vector<LayoutRead>& reads) {
  // Reading a signed package is mostly checking its signature, so a large
  // folder is read by a few threads; each has its own error text and XML
  // messages. Fewer threads than asked for (none started) only take longer.
  constexpr size_t kFilesPerThread = 8;
  constexpr unsigned kMaxThreads = 4;
  std::vector<size_t> unread;
  for (size_t i = 0; i < reads.size(); ++i) {
    // Only files the cache did not fill are read.
    if (!reads[i].summary) unread.push_back(i);
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    // Each fetch-and-increment of next hands out one index, so every unread file is taken by
    // exactly one thread, and each thread writes only the LayoutRead it was handed.
    for (size_t i; (i = next++) < unread.size();) {
      LayoutRead& read = reads[unread[i]];
      try {
        const std::string path = vel_fs_utils_create_path_in_folder(folder_path, read.name);
        read.summary = vel_error_guard(
            [&] { return layout_summary_read_from_file(path, key, read.is_signed); });
        if (!read.summary) {
          read.reason = vel_error_get();
          continue;
        }
        // Kept only when the file did not change while it was read.
        std::optional<VelFileStamp> after = examine(path);
        // The stamp taken before reading and one taken now must match; a file rewritten meanwhile
        // is still listed but not cached.
        read.keep =
            read.stamp && after && *after == *read.stamp && vel_file_stamp_is_settled(*after);
      } catch (...) {
        read.summary.reset();
        read.reason.clear();
        read.keep = false;
      }
    }
  };
  // The calling thread counts as one. For 20 unread files on eight cores: min(4, 8, 20 / 8 = 2) =
  // 2, so one extra thread starts. Below 16 unread files the result is 0 or 1 and the caller reads
  // everything alone; a hardware_concurrency of 0 is lifted to 1.
  unsigned threads_wanted =
      std::min<unsigned>({kMaxThreads, std::max(1u, std::thread::hardware_concurrency()),
                          static_cast<unsigned>(unread.size() / kFilesPerThread)});
  std::vector<std::thread> threads;
  // libxml2 must be set up before threads use it.
  if (threads_wanted > 1) xmlInitParser();
  // Starts at 1 because the calling thread runs work too; if a thread cannot be started, the
  // remaining files are shared by those already running.
  for (unsigned i = 1; i < threads_wanted; ++i) {
    try {
      threads.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  work();
  // All threads are joined before reads is used again, as the references captured by work require.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

static std::unique_ptr<VelLayoutSummaryList> layout_summary_list_read_from_folder(
    const std::string& folder_path, std::vector<VelLayoutSkippedFile>* skipped) {
  // Cleared first so that a failed listing leaves no stale entries.
  if (skipped != nullptr) skipped->clear();
  DIR* folder = vel_fs_utils_open_folder(folder_path);
  if (folder == nullptr) return nullptr;
  const char* extension =
      vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_LAYOUT);
  std::vector<LayoutRead> reads;
  for (;;) {
    std::optional<std::string> name;
    // A failing folder read gives null for the whole listing, not a partial list.
    if (!vel_fs_utils_next_folder_entry(folder, name)) {
      vel_fs_utils_close_folder(folder);
      return nullptr;
    }
    if (!name) break;
    if (!vel_utf8_has_suffix_case_insensitive_ascii(*name, extension)) continue;
    // Only names ending in the layout extension, in any ASCII case, are taken; the reason starts
    // empty.
    reads.push_back({std::move(*name), nullptr, {}});
  }
  vel_fs_utils_close_folder(folder);
  // One key for every package of the listing. Where it cannot be loaded,
  // each signed package fails with the reason on its own.
  std::shared_ptr<const VelPackagePublicKey> key = vel_package_load_public_key();
  for (LayoutRead& read : reads) {
    // Stamps are taken before the cache lookup and before reading, so changes made during reading
    // can be detected afterwards.
    read.stamp = examine(vel_fs_utils_create_path_in_folder(folder_path, read.name));
  }
  // The order matters. take_listed fills what it can, read_layouts reads only the summaries still
  // null, and keep_listed stores both kinds; only then are the summaries moved into the list,
  // which empties them.
  take_listed(folder_path, key.get(), reads);
  read_layouts(folder_path, key.get(), reads);
  keep_listed(folder_path, key, reads);
  std::unique_ptr<VelLayoutSummaryList> list = vel_layout_summary_list_new();
  // Listing order is kept: each file goes either to the list or, when asked, to skipped.
  for (LayoutRead& read : reads) {
    if (read.summary) {
      list->append(std::move(read.summary));
    } else if (skipped != nullptr) {
      skipped->push_back({std::move(read.name), std::move(read.reason)});
    }
  }
  return list;
}

std::unique_ptr<VelLayoutSummaryList> vel_layout_summary_list_read_from_folder(
    const std::string& folder_path, std::vector<VelLayoutSkippedFile>* skipped) {
  return vel_error_guard(
      [&] { return layout_summary_list_read_from_folder(folder_path, skipped); });
}

std::unique_ptr<VelLayoutSummaryList> vel_layout_summary_list_read_from_workspace(
    const VelWorkspace& workspace, std::vector<VelLayoutSkippedFile>* skipped) {
  return vel_layout_summary_list_read_from_folder(workspace.layouts_folder_path, skipped);
}

static std::unique_ptr<VelLegacyLayoutSummary> legacy_layout_read_summary(const std::string& path) {
  // Opened as a plain archive, with no signature check.
  VelZipArchivePtr archive(vel_zip_open_archive_for_reading(path));
  if (!archive) return nullptr;
  VelXmlDocPtr document = vel_xml_parse_zip_file(archive.get(), kLayoutEntryName);
  if (!document) return nullptr;
  xmlNode* root = vel_xml_get_root_element(document.get());
  if (root == nullptr || !vel_xml_node_has_name(root, "layout")) return nullptr;
  std::optional<std::string> standard;
  // A missing "standard" attribute gives no value, which compares unequal and rejects the file
  // just like a different standard text.
  if (!vel_xml_get_attribute_value_as_utf8(standard, root, "standard") ||
      standard != VEL_LEGACY_LAYOUT_STANDARD) {
    return nullptr;
  }
  auto summary = std::make_unique<VelLegacyLayoutSummary>();
  summary->path = path;
  // The summary carries the path before the root is read; on rejection it is freed and null is
  // returned without a message.
  if (!read_legacy_root(*summary, document.get(), root)) return nullptr;
  return summary;
}

std::unique_ptr<VelLegacyLayoutSummary> vel_legacy_layout_read_summary(const std::string& path) {
  return vel_error_guard([&] { return legacy_layout_read_summary(path); });
}

std::unique_ptr<VelLegacyLayoutSummary> vel_legacy_layout_clone_summary(
    const VelLegacyLayoutSummary& summary) {
  // Copies the languages and papers record by record through VelList's copy constructor.
  return vel_error_guard([&] { return std::make_unique<VelLegacyLayoutSummary>(summary); });
}

void vel_legacy_layout_free_summary(VelLegacyLayoutSummary* summary) {
  // Deleting frees its lists and their records through the VelList destructors.
  delete summary;
}
