// Print layouts: the description "layout.xml" inside a layout package, the
// summaries that pickers and printing use, the list of a workspace's layouts,
// and the older legacy layouts of the legacy printout engine.
//
// A simple layout carries a logo and a footer for the built-in stylesheet; a
// custom markup transform layout brings its own stylesheet and is accepted
// only from a signed package.
#pragma once

#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "core/file_types.h"
#include "core/langstr.h"
#include "core/list.h"

#include <libxml/tree.h>

struct VelWorkspace;

enum VelLayoutType : int {
  VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM = 0,
  VEL_LAYOUT_TYPE_SIMPLE = 1,
};

enum VelLogoPlacement : int {
  VEL_LOGO_PLACEMENT_ALIGN_LEFT = 0,
  VEL_LOGO_PLACEMENT_ALIGN_RIGHT = 1,
  VEL_LOGO_PLACEMENT_CENTERED = 2,
  VEL_LOGO_PLACEMENT_FLOAT_LEFT = 3,
  VEL_LOGO_PLACEMENT_FLOAT_RIGHT = 4,
};

// The newest generation of "layout.xml" this code reads and writes.
inline constexpr int VEL_LAYOUT_GENERATION = 1;

struct VelLayoutLanguage : VelListNode<VelLayoutLanguage> {
  std::string tag;  // ASCII
};

struct VelLayoutSummary : VelListNode<VelLayoutSummary> {
  std::string path;  // UTF-8, as handed to the reader
  VelLayoutType type = VEL_LAYOUT_TYPE_SIMPLE;
  VelLangstr name;
  VelLangstr author;    // empty when there is none
  std::string version;  // ISO-8859-1; empty when there is none

  // Custom markup transform only: at least one, in file order.
  VelList<VelLayoutLanguage> languages;

  // Simple only.
  VelLogoPlacement logo_placement = VEL_LOGO_PLACEMENT_ALIGN_LEFT;
  // Length texts exactly as stored (a number with a unit); empty when unset.
  std::string logo_width;
  std::string logo_height;
  // The image's entry name in the package; empty when there is no logo.
  std::string logo_image_file_name;
  // JPEG, PNG or SVG.
  VelFileType logo_image_file_type = VEL_FILE_TYPE_PNG;
  VelLangstr footer_text;  // empty when there is none
};

// In the order of the folder listing.
using VelLayoutSummaryList = VelList<VelLayoutSummary>;

// The package layer with the layout kind.
zip_source_t* vel_layout_create_zip_source_for_reading(const std::string& path, bool* is_signed);
zip_t* vel_layout_open_zip_archive_for_reading(const std::string& path, bool* is_signed);

// "Unknown" and "unknown" for values outside the table.
const char* vel_layout_logo_placement_get_name(VelLogoPlacement placement);
const char* vel_layout_logo_placement_get_identifier(VelLogoPlacement placement);
// The value whose identifier equals the text exactly; else "Invalid logo
// placement." and the out is left alone.
bool vel_layout_logo_placement_parse(VelLogoPlacement& placement, const std::string& text);
bool vel_layout_logo_placement_parse_from_required_attribute(VelLogoPlacement& placement,
                                                             xmlNode* element,
                                                             const char* attribute_name);

std::unique_ptr<VelLayoutLanguage> vel_layout_language_new(const std::string& tag);
std::unique_ptr<VelLayoutLanguage> vel_layout_language_clone(const VelLayoutLanguage& language);
// Unlinks from its summary and hands it back.
std::unique_ptr<VelLayoutLanguage> vel_layout_language_remove(VelLayoutLanguage* language);
// Unlinks and frees; null is accepted.
void vel_layout_language_destroy(VelLayoutLanguage* language);

std::unique_ptr<VelLayoutSummary> vel_layout_summary_new(const std::string& path,
                                                         VelLayoutType type);
std::unique_ptr<VelLayoutSummary> vel_layout_summary_clone(const VelLayoutSummary& summary);
VelLayoutLanguage* vel_layout_summary_add_language(VelLayoutSummary& summary,
                                                   std::unique_ptr<VelLayoutLanguage> language);
std::unique_ptr<VelLayoutSummary> vel_layout_summary_remove(VelLayoutSummary* summary);
void vel_layout_summary_destroy(VelLayoutSummary* summary);

// The summary of one layout package; null with the error text.
std::unique_ptr<VelLayoutSummary> vel_layout_summary_read_from_file(const std::string& path);

std::unique_ptr<VelLayoutSummaryList> vel_layout_summary_list_new();
VelLayoutSummary* vel_layout_summary_list_add_layout_summary(
    VelLayoutSummaryList& list, std::unique_ptr<VelLayoutSummary> summary);
void vel_layout_summary_list_destroy(VelLayoutSummaryList* list);

// A "*.layout" file that the list left out, and why.
struct VelLayoutSkippedFile {
  std::string file_name;  // as in the folder (file-system encoding)
  std::string reason;     // the reader's error text
};

// Every "*.layout" file of the folder (the extension in any ASCII case), in
// listing order; null when the folder cannot be listed. Files that cannot be
// read are left out of the list and, when `skipped` is given, named there in
// listing order (it is cleared first). A large folder is read by a few
// threads of its own.
std::unique_ptr<VelLayoutSummaryList> vel_layout_summary_list_read_from_folder(
    const std::string& folder_path, std::vector<VelLayoutSkippedFile>* skipped = nullptr);
// The same for the workspace's layouts folder.
std::unique_ptr<VelLayoutSummaryList> vel_layout_summary_list_read_from_workspace(
    const VelWorkspace& workspace, std::vector<VelLayoutSkippedFile>* skipped = nullptr);

// Legacy layouts: plain ZIP files of the legacy printout engine.

struct VelLegacyLayoutLanguage : VelListNode<VelLegacyLayoutLanguage> {
  std::string tag;  // ASCII
};

struct VelLegacyLayoutPaper : VelListNode<VelLegacyLayoutPaper> {
  std::string id;  // ASCII
  VelLangstr paper_name;
};

struct VelLegacyLayoutSummary {
  std::string path;
  VelLangstr name;
  VelLangstr author;    // empty when there is none
  std::string version;  // ISO-8859-1; empty when there is none
  // The reference of the engine's start command file; ASCII.
  std::string start_commands;
  VelList<VelLegacyLayoutLanguage> languages;  // at least one, in file order
  VelList<VelLegacyLayoutPaper> papers;        // in file order
};

inline constexpr const char* VEL_LEGACY_LAYOUT_STANDARD = "Velmoranth Layout Standard 1.3";

// Null for any file that is not a usable legacy layout; the callers list a
// folder and skip such files, so there is no message of its own.
std::unique_ptr<VelLegacyLayoutSummary> vel_legacy_layout_read_summary(const std::string& path);
std::unique_ptr<VelLegacyLayoutSummary> vel_legacy_layout_clone_summary(
    const VelLegacyLayoutSummary& summary);
void vel_legacy_layout_free_summary(VelLegacyLayoutSummary* summary);
