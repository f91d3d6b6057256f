// The object file: everything known about one object. It owns the images, the
// included codesets, the report types (each with its views and its chain of
// dated reports), the basic data and the active remark list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/file_types.h"
#include "core/image.h"
#include "core/langstr.h"
#include "core/list.h"
#include "core/remark.h"
#include "core/text_sheet.h"
#include "core/uuid.h"
#include "core/view.h"

struct VelReport : VelListNode<VelReport> {
  VelUuid identifier;  // nil while the report is a working report not yet started
  VelDate date;        // empty while not started
  VelLangstr description;
  std::string signature;  // ISO-8859-1
  // Its leading segment is the report's copy of the basic data. Never null.
  std::unique_ptr<VelTextSheet> text_sheet;
  VelList<VelViewAppearance> view_appearances;  // at most one per view
  // The remarks that the report's remark tags use; filled when it is locked.
  VelRemarkList remark_list;
};

struct VelReportType : VelListNode<VelReportType> {
  VelLangstr name;
  // The type holds one working report that has not been started.
  bool no_report_yet = false;
  // The latest report may still be changed; cleared by locking. Only the
  // latest report can be ongoing.
  bool ongoing = false;
  VelList<VelView> views;
  VelList<VelReport> reports;  // oldest first
};

// View text size methods.
enum : uint32_t {
  VEL_VIEW_TEXT_SIZE_METHOD_LONGER_SIDE = 0,
  VEL_VIEW_TEXT_SIZE_METHOD_HEIGHT = 1,
};

// Mark ID styles.
enum : uint32_t {
  VEL_MARK_ID_STYLE_LETTERS = 0,
  VEL_MARK_ID_STYLE_M_NUMBER = 1,
  VEL_MARK_ID_STYLE_HASH_NUMBER = 2,
};

struct VelObjectFile {
  std::string object_id;                   // ISO-8859-1; non-empty in files
  std::vector<std::string> inventory_ids;  // ISO-8859-1, in order of entry
  VelList<VelImage> images;                // views refer to them
  VelList<VelCodeset> codesets;
  VelList<VelReportType> report_types;
  // Header-less; the basic data as currently edited. Never null.
  std::unique_ptr<VelTextSheetSegment> basic_data;
  // Every remark that marks of the working report use.
  VelRemarkList active_remark_list;
  int32_t next_item_number = 0;  // the last number given to a mark or close-up
  uint32_t view_text_size_method = VEL_VIEW_TEXT_SIZE_METHOD_LONGER_SIDE;
  uint32_t mark_id_style = VEL_MARK_ID_STYLE_LETTERS;
  // The version of the file this record was read from; 0 when made in memory.
  uint32_t format_version = 0;
};

// What a listing needs of an object file without reading it whole.
struct VelObjectFileSummary {
  std::string object_id;
  std::vector<std::string> inventory_ids;
  bool ongoing = false;  // of the last report type
  // Only date, description and signature are filled; null when no report
  // type has been started.
  std::unique_ptr<VelReport> latest_report;
  uint32_t format_version = 0;
};

// Object files. New functions give null only when memory runs out, with the
// error text set; so do the texts that are built.

std::unique_ptr<VelObjectFile> vel_object_file_new();
void vel_object_file_destroy(VelObjectFile* file);
void vel_object_file_set_id(VelObjectFile& file, const std::string& id);
void vel_object_file_add_inventory_id(VelObjectFile& file, const std::string& id);
void vel_object_file_destroy_all_inventory_ids(VelObjectFile& file);
VelImage* vel_object_file_add_image(VelObjectFile& file, std::unique_ptr<VelImage> image);
VelCodeset* vel_object_file_add_codeset(VelObjectFile& file, std::unique_ptr<VelCodeset> codeset);
VelReportType* vel_object_file_add_report_type(VelObjectFile& file,
                                               std::unique_ptr<VelReportType> type);
VelImage* vel_object_file_get_image(const VelObjectFile& file, int index);
VelReportType* vel_object_file_get_report_type(const VelObjectFile& file, int index);

// The object file's live basic data when the type's latest report is ongoing
// or not yet started and the report is that one; else the report's own copy.
VelTextSheetSegment* vel_object_file_get_basic_data_segment_for_report(const VelObjectFile& file,
                                                                       const VelReportType& type,
                                                                       const VelReport& report);
// The remarks that the report's remark tags use (with include_previous also
// those of the report before it), with descriptions from the active remark
// list when the report is live, else from the report's own list.
std::unique_ptr<VelRemarkList> vel_object_file_get_remark_list_for_report(const VelObjectFile& file,
                                                                          const VelReportType& type,
                                                                          const VelReport& report,
                                                                          bool include_previous);
// The font size of labels drawn on a view of width x height pixels.
double vel_object_file_get_view_font_size(const VelObjectFile& file, int width, int height);
// The label of an item number in the file's mark ID style: "A".."Y", "AA"..,
// "M7" or "#7"; numbers of 0 and below are "#n" in the letter style.
std::string vel_object_file_get_item_id_string(const VelObjectFile& file, int32_t number);

// Paths (UTF-8) of the object ID's FAT-safe file name with the file type's
// extension, in the folder when one is given.
std::optional<std::string> vel_object_file_create_fat_safe_file_path(const char* folder,
                                                                     const std::string& object_id,
                                                                     VelFileType type);
// The object ID (ISO-8859-1) of a FAT-safe file name of the type; null when
// the name is not ASCII (with the error text set), is no longer than the
// extension, does not end in it (in any case) or does not decode.
std::optional<std::string> vel_object_file_extract_object_id_from_fat_safe_file_name(
    std::string_view name, VelFileType type);
// The same for the last component of a path.
std::optional<std::string> vel_object_file_extract_object_id_from_fat_safe_file_path(
    const std::string& path, VelFileType type);
// The readable NTFS-safe name (UTF-8) suggested for saving elsewhere.
std::optional<std::string> vel_object_file_create_ntfs_safe_file_name(const std::string& object_id,
                                                                      VelFileType type);
std::optional<std::string> vel_object_file_create_ntfs_safe_file_path(const char* folder,
                                                                      const std::string& object_id,
                                                                      VelFileType type);

std::unique_ptr<VelObjectFileSummary> vel_object_file_summary_new();
void vel_object_file_summary_destroy(VelObjectFileSummary* summary);

// Report types.

std::unique_ptr<VelReportType> vel_report_type_new(const VelLangstr& name);
// Named "Condition Report" (en-uk) and "Tillståndsrapport" (sv), for old files.
std::unique_ptr<VelReportType> vel_report_type_new_legacy();
VelView* vel_report_type_add_view(VelReportType& type, std::unique_ptr<VelView> view);
VelReport* vel_report_type_add_report(VelReportType& type, std::unique_ptr<VelReport> report);
VelView* vel_report_type_get_view(const VelReportType& type, int index);
VelReport* vel_report_type_get_report(const VelReportType& type, int index);
// The last report, or null when the type has none.
VelReport* vel_report_type_get_latest_report(const VelReportType& type);
// The last report when the ongoing flag is set, else null.
VelReport* vel_report_type_get_ongoing_report(const VelReportType& type);
std::unique_ptr<VelReportType> vel_report_type_remove(VelReportType* type);
void vel_report_type_destroy(VelReportType* type);
int vel_report_type_get_index(const VelReportType& type);

// Reports.

// Nil identifier, empty date, signature "", an empty text sheet.
std::unique_ptr<VelReport> vel_report_new();
void vel_report_set_description(VelReport& report, const VelLangstr& description);
void vel_report_set_signature(VelReport& report, const std::string& signature);
VelViewAppearance* vel_report_add_view_appearance(VelReport& report,
                                                  std::unique_ptr<VelViewAppearance> appearance);
VelViewAppearance* vel_report_get_view_appearance(const VelReport& report, int index);
VelViewAppearance* vel_report_get_view_appearance_for_view(const VelReport& report,
                                                           const VelView* view);
// Appends a clone of every view appearance of source to target. False, with
// the target unchanged, when memory runs out.
bool vel_report_copy_view_appearances(VelReport& target, const VelReport& source);
VelMarkAppearance* vel_report_get_mark_appearance_for_mark(const VelReport& report,
                                                           const VelMark* mark);
VelCloseup* vel_report_get_closeup(const VelReport& report, uint32_t number);

// History along the chain of reports, oldest first. A report has a mark when
// one of its view appearances has an appearance of the mark.

// The oldest report up to and including this one that has the mark.
VelReport* vel_report_get_first_report_for_mark(const VelReport& report, const VelMark* mark);
// The report in which the mark disappeared: null when this report has it or
// no earlier one does, else the report after the nearest earlier one that has it.
VelReport* vel_report_get_erasing_report_for_mark(const VelReport& report, const VelMark* mark);
// The report from which on the mark has had its present look; null when it
// has looked the same since it appeared (or never was present).
VelReport* vel_report_get_last_change_report_for_mark(const VelReport& report, const VelMark* mark);
// The last change report, else the report that created the mark.
VelReport* vel_report_get_last_modified_report_for_mark(const VelReport& report,
                                                        const VelMark* mark);
VelReport* vel_report_get_first_report_for_closeup(const VelReport& report, uint32_t number);
VelReport* vel_report_get_erasing_report_for_closeup(const VelReport& report, uint32_t number);
// As the last change report of a mark: null for a close-up unchanged since it
// was made.
VelReport* vel_report_get_last_modified_report_for_closeup(const VelReport& report,
                                                           uint32_t number);

int vel_report_compare_dates(const VelReport& a, const VelReport& b);
std::unique_ptr<VelReport> vel_report_remove(VelReport* report);
void vel_report_destroy(VelReport* report);
int vel_report_get_index(const VelReport& report);
