/*
 * Builds and queries the object file's records: the object file itself, its report types, and each
 * type's chain of reports. Adders hand a new record to the owning VelList and return the stored
 * pointer, and getters index those lists. History lookups walk a report's chain through
 * prev_record and next_record, testing each report with a predicate for one mark or close-up.
 * Whether a report is live decides if its basic data and remarks come from the object file or from
 * the report's own copies. File name helpers join an object ID's converted form with the file
 * type's extension and, when given, a folder.
 */
#include "core/object_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/object_id_file_name.h"
#include "core/util.h"

namespace {

// Ownership passes to the list only for a non-null record; a null record, such as a failed new
// function's result passed straight in, leaves the list untouched and comes back as null.
template <class T>
T* append_to(VelList<T>& list, std::unique_ptr<T> record) {
  if (record == nullptr) return nullptr;
  return list.append(std::move(record));
}

// The history lookups hand back reports of the chain the given one is in;
// they belong to lists their caller may change.
VelReport* chain_member(const VelReport* report) {
  // Casts away const so the lookups, which take const reports, can return mutable pointers into
  // the lists.
  return const_cast<VelReport*>(report);
}

// The live report of a type: its latest, while that is ongoing or not yet
// started. The object file then holds its basic data and remark list.
bool is_live_report(const VelReportType& type, const VelReport& report) {
  // Both tests are needed: a latest report that has been locked (neither flag set) reads from its
  // own copies, as does any older report even while the type is ongoing.
  return (type.no_report_yet || type.ongoing) && vel_report_type_get_latest_report(type) == &report;
}

// Walks from the first report of the chain up to and including the given one.
template <class Has>
VelReport* first_report_having(const VelReport& report, Has has) {
  // Rewinds to the head of the chain so that the search below runs oldest first.
  const VelReport* first = &report;
  while (first->prev_record() != nullptr) first = first->prev_record();
  for (const VelReport* r = first; r != nullptr; r = r->next_record()) {
    if (has(*r)) return chain_member(r);
    // Reports after the given one are never looked at, so a record that first appears later gives
    // null.
    if (r == &report) break;
  }
  return nullptr;
}

// Scans backward from the report before the given one; the first report found having the record is
// the nearest, and the one after it is where the record vanished. Example: R1 and R2 have it, R3
// and R4 lack it; from R4, R3 fails and R2 passes, so R3 is returned.
template <class Has>
VelReport* erasing_report(const VelReport& report, Has has) {
  // The record is still present here, so nothing has erased it yet.
  if (has(report)) return nullptr;
  for (const VelReport* r = report.prev_record(); r != nullptr; r = r->prev_record()) {
    if (has(*r)) return r->next_record();
  }
  return nullptr;
}

// Look gives the record's appearance in a report or null; the result is the
// report from which on the latest appearance up to the given report has
// looked as it does, or null when it has looked so since it appeared.
template <class Look, class Different>
VelReport* last_change_report(const VelReport& report, Look look, Different different) {
  // First steps back to the latest report at or before the given one where the record is present;
  // if it is absent all the way to the head, there is nothing to report.
  const VelReport* holder = &report;
  auto present = look(*holder);
  while (present == nullptr) {
    holder = holder->prev_record();
    if (holder == nullptr) return nullptr;
    present = look(*holder);
  }
  // Then walks back while the predecessor still has the record and looks the same; the first
  // report whose predecessor looks different is where the present look began. Example: R1 and R2
  // show look X, R3 shows Y, R4 lacks it; from R4 the holder is R3, R2 differs, so R3 is returned.
  for (const VelReport* r = holder;;) {
    const VelReport* before = r->prev_record();
    // Reaching the head, or a predecessor without the record, means the look is unchanged since it
    // appeared.
    if (before == nullptr) return nullptr;
    auto earlier = look(*before);
    if (earlier == nullptr) return nullptr;
    if (different(*earlier, *present)) return chain_member(r);
    r = before;
  }
}

constexpr double kViewFontScale = 1.1333333333333333;
constexpr char kItemIdAlphabet[] = "ABCDEFGHJKLMNPRTUVWY";
// The assert keeps the divisor used in item_id_in_letters in step with the alphabet's length.
constexpr int kItemIdAlphabetSize = sizeof(kItemIdAlphabet) - 1;
static_assert(kItemIdAlphabetSize == 20);

// Numbers of 0 and below give an empty string; the letter style handles them before calling.
std::string item_id_in_letters(int32_t number) {
  // Bijective base 20: 1 is "A", 20 "Y", 21 "AA".
  std::string id;
  for (int64_t n = number; n > 0; n = (n - 1) / kItemIdAlphabetSize) {
    // Digits come least significant first, so each is put in front. Example: 400 gives index 399 %
    // 20 = 19 ("Y"), then n = 399 / 20 = 19 and index 18 ("W"), so "WY".
    id.insert(id.begin(), kItemIdAlphabet[(n - 1) % kItemIdAlphabetSize]);
  }
  return id;
}

std::string fat_safe_file_name(const std::string& object_id, VelFileType type) {
  return vel_convert_object_id_to_fat_safe_file_name_format(std::string_view(object_id)) +
         vel_file_type_get_default_file_name_extension_with_period(type);
}

std::string ntfs_safe_file_name(const std::string& object_id, VelFileType type) {
  return vel_convert_object_id_to_ntfs_safe_file_name_format(std::string_view(object_id)) +
         vel_file_type_get_default_file_name_extension_with_period(type);
}

std::string in_folder(const char* folder, std::string name) {
  // A null folder means the bare file name is returned as the path.
  if (folder == nullptr) return name;
  return vel_fs_utils_create_path_in_folder(folder, name);
}

}  // namespace

// Object files

std::unique_ptr<VelObjectFile> vel_object_file_new() {
  return vel_error_guard([] {
    auto file = std::make_unique<VelObjectFile>();
    // Filled at once so that basic_data is never null, as the struct requires.
    file->basic_data = std::make_unique<VelTextSheetSegment>();
    return file;
  });
}

void vel_object_file_destroy(VelObjectFile* file) {
  delete file;
}

void vel_object_file_set_id(VelObjectFile& file, const std::string& id) {
  vel_error_guard([&] { file.object_id = id; });
}

void vel_object_file_add_inventory_id(VelObjectFile& file, const std::string& id) {
  vel_error_guard([&] { file.inventory_ids.push_back(id); });
}

void vel_object_file_destroy_all_inventory_ids(VelObjectFile& file) {
  file.inventory_ids.clear();
}

VelImage* vel_object_file_add_image(VelObjectFile& file, std::unique_ptr<VelImage> image) {
  return append_to(file.images, std::move(image));
}

VelCodeset* vel_object_file_add_codeset(VelObjectFile& file, std::unique_ptr<VelCodeset> codeset) {
  return append_to(file.codesets, std::move(codeset));
}

VelReportType* vel_object_file_add_report_type(VelObjectFile& file,
                                               std::unique_ptr<VelReportType> type) {
  return append_to(file.report_types, std::move(type));
}

VelImage* vel_object_file_get_image(const VelObjectFile& file, int index) {
  return file.images.at(index);
}

VelReportType* vel_object_file_get_report_type(const VelObjectFile& file, int index) {
  return file.report_types.at(index);
}

VelTextSheetSegment* vel_object_file_get_basic_data_segment_for_report(const VelObjectFile& file,
                                                                       const VelReportType& type,
                                                                       const VelReport& report) {
  // A report with a null text sheet gives null; vel_report_new never makes one.
  if (is_live_report(type, report)) return file.basic_data.get();
  return report.text_sheet != nullptr ? report.text_sheet->leading_segment.get() : nullptr;
}

std::unique_ptr<VelRemarkList> vel_object_file_get_remark_list_for_report(const VelObjectFile& file,
                                                                          const VelReportType& type,
                                                                          const VelReport& report,
                                                                          bool include_previous) {
  return vel_error_guard([&] {
    // Only the descriptions' source changes with liveness; the codes still come from the report's
    // tags.
    const VelRemarkList& source =
        is_live_report(type, report) ? file.active_remark_list : report.remark_list;
    auto list = std::make_unique<VelRemarkList>();
    // Codes that the source does not describe are left out.
    auto bring_in = [&](const std::string& code) {
      const VelRemark* remark = vel_remark_list_get_remark_for_code(source, code);
      if (remark != nullptr) vel_remark_list_merge_remark(*list, *remark);
    };
    const VelReport* previous = report.prev_record();
    if (include_previous && previous != nullptr) {
      // Codes of the previous report's own remark list are brought in first, but their
      // descriptions come from the source chosen above, so a code the source lacks is dropped.
      for (const VelRemark* remark : previous->remark_list) bring_in(remark->code);
    }
    // Walks every code of every remark tag on every mark appearance of every view appearance of
    // the report.
    for (const VelViewAppearance* view : report.view_appearances) {
      for (const VelMarkAppearance* mark : view->mark_appearances) {
        for (const VelRemarktag* tag : mark->remark_tags) {
          for (const VelRemarktagCode* code : tag->codes) bring_in(code->code);
        }
      }
    }
    return list;
  });
}

double vel_object_file_get_view_font_size(const VelObjectFile& file, int width, int height) {
  // The height method scales with height alone. Example: 1100 pixels high gives 1100 / 55 = 20,
  // times the scale about 22.67.
  if (file.view_text_size_method == VEL_VIEW_TEXT_SIZE_METHOD_HEIGHT) {
    return height / 55.0 * kViewFontScale;
  }
  // Otherwise the longer side decides. Example: 1400 x 700 gives 1400 / 70 = 20, the same 22.67.
  return std::max(width, height) / 70.0 * kViewFontScale;
}

std::string vel_object_file_get_item_id_string(const VelObjectFile& file, int32_t number) {
  return vel_error_guard([&]() -> std::string {
    switch (file.mark_id_style) {
      case VEL_MARK_ID_STYLE_M_NUMBER:
        return "M" + std::to_string(number);
      case VEL_MARK_ID_STYLE_HASH_NUMBER:
        return "#" + std::to_string(number);
      default:
        // Bijective base 20 has no digit for zero, so 0 and negatives fall back to the hash form,
        // as "#0" or "#-3".
        if (number <= 0) return "#" + std::to_string(number);
        return item_id_in_letters(number);
    }
  });
}

std::optional<std::string> vel_object_file_create_fat_safe_file_path(const char* folder,
                                                                     const std::string& object_id,
                                                                     VelFileType type) {
  return vel_error_guard([&]() -> std::optional<std::string> {
    return in_folder(folder, fat_safe_file_name(object_id, type));
  });
}

std::optional<std::string> vel_object_file_extract_object_id_from_fat_safe_file_name(
    std::string_view name, VelFileType type) {
  return vel_error_guard([&]() -> std::optional<std::string> {
    // A listing's names are ASCII as a rule: only the others are copied, for
    // the error text.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && vel_ascii_assert_in_utf8(std::string(name)) == nullptr) return std::nullopt;
    // A NUL would end the name early in the decoder.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string_view extension =
        vel_file_type_get_default_file_name_extension_with_period(type);
    // The name must be longer than the extension so that the ID part is non-empty; a name that is
    // just the extension fails.
    if (name.size() <= extension.size()) return std::nullopt;
    if (!vel_utf8_has_suffix_case_insensitive_ascii(name, extension)) return std::nullopt;
    // Only the part before the extension is decoded, and its length is passed because that view is
    // not NUL-terminated there.
    return vel_convert_fat_safe_file_name_format_to_object_id(name.data(),
                                                              name.size() - extension.size());
  });
}

std::optional<std::string> vel_object_file_extract_object_id_from_fat_safe_file_path(
    const std::string& path, VelFileType type) {
  return vel_error_guard([&]() -> std::optional<std::string> {
    // Only the path's last component is checked, so the folder part may hold any text.
    return vel_object_file_extract_object_id_from_fat_safe_file_name(
        vel_fs_utils_find_entry_name_in_path(path), type);
  });
}

std::optional<std::string> vel_object_file_create_ntfs_safe_file_name(const std::string& object_id,
                                                                      VelFileType type) {
  return vel_error_guard(
      [&]() -> std::optional<std::string> { return ntfs_safe_file_name(object_id, type); });
}

std::optional<std::string> vel_object_file_create_ntfs_safe_file_path(const char* folder,
                                                                      const std::string& object_id,
                                                                      VelFileType type) {
  return vel_error_guard([&]() -> std::optional<std::string> {
    return in_folder(folder, ntfs_safe_file_name(object_id, type));
  });
}

std::unique_ptr<VelObjectFileSummary> vel_object_file_summary_new() {
  return vel_error_guard([] { return std::make_unique<VelObjectFileSummary>(); });
}

void vel_object_file_summary_destroy(VelObjectFileSummary* summary) {
  delete summary;
}

// Report types

std::unique_ptr<VelReportType> vel_report_type_new(const VelLangstr& name) {
  return vel_error_guard([&] {
    auto type = std::make_unique<VelReportType>();
    type->name = name;
    return type;
  });
}

std::unique_ptr<VelReportType> vel_report_type_new_legacy() {
  return vel_error_guard([] {
    auto type = std::make_unique<VelReportType>();
    vel_util_fill_in_legacy_report_type_name(type->name);
    return type;
  });
}

VelView* vel_report_type_add_view(VelReportType& type, std::unique_ptr<VelView> view) {
  return append_to(type.views, std::move(view));
}

VelReport* vel_report_type_add_report(VelReportType& type, std::unique_ptr<VelReport> report) {
  return append_to(type.reports, std::move(report));
}

VelView* vel_report_type_get_view(const VelReportType& type, int index) {
  return type.views.at(index);
}

VelReport* vel_report_type_get_report(const VelReportType& type, int index) {
  return type.reports.at(index);
}

VelReport* vel_report_type_get_latest_report(const VelReportType& type) {
  return type.reports.last();
}

VelReport* vel_report_type_get_ongoing_report(const VelReportType& type) {
  // The last report is ongoing only while the flag is set; the type may also have no reports,
  // giving null either way.
  return type.ongoing ? type.reports.last() : nullptr;
}

std::unique_ptr<VelReportType> vel_report_type_remove(VelReportType* type) {
  return VelList<VelReportType>::remove(type);
}

void vel_report_type_destroy(VelReportType* type) {
  VelList<VelReportType>::destroy(type);
}

int vel_report_type_get_index(const VelReportType& type) {
  return type.list_index();
}

// Reports

std::unique_ptr<VelReport> vel_report_new() {
  return vel_error_guard([]() -> std::unique_ptr<VelReport> {
    auto report = std::make_unique<VelReport>();
    report->text_sheet = vel_text_sheet_new();
    // A failed text sheet makes the whole report null, so a report handed out always has a text
    // sheet.
    if (report->text_sheet == nullptr) return nullptr;
    return report;
  });
}

void vel_report_set_description(VelReport& report, const VelLangstr& description) {
  vel_error_guard([&] { report.description = description; });
}

void vel_report_set_signature(VelReport& report, const std::string& signature) {
  vel_error_guard([&] { report.signature = signature; });
}

VelViewAppearance* vel_report_add_view_appearance(VelReport& report,
                                                  std::unique_ptr<VelViewAppearance> appearance) {
  return append_to(report.view_appearances, std::move(appearance));
}

VelViewAppearance* vel_report_get_view_appearance(const VelReport& report, int index) {
  return report.view_appearances.at(index);
}

VelViewAppearance* vel_report_get_view_appearance_for_view(const VelReport& report,
                                                           const VelView* view) {
  for (VelViewAppearance* appearance : report.view_appearances) {
    if (appearance->view == view) return appearance;
  }
  return nullptr;
}

bool vel_report_copy_view_appearances(VelReport& target, const VelReport& source) {
  // Every copy is made before the first is linked, so a failure changes nothing.
  return vel_error_guard([&] {
    // Constructing the list from the source clones every appearance; if that throws, the target
    // has not yet been touched.
    VelList<VelViewAppearance> copies(source.view_appearances);
    // Moves the clones one by one: removing the first hands back ownership, and appending links it
    // to the target, until the temporary list is empty.
    while (VelViewAppearance* copy = copies.first()) {
      target.view_appearances.append(VelList<VelViewAppearance>::remove(copy));
    }
    return true;
  });
}

VelMarkAppearance* vel_report_get_mark_appearance_for_mark(const VelReport& report,
                                                           const VelMark* mark) {
  for (const VelViewAppearance* view : report.view_appearances) {
    // The first view appearance that has the mark decides, in list order.
    VelMarkAppearance* appearance = vel_view_appearance_get_mark_appearance_for_mark(*view, mark);
    if (appearance != nullptr) return appearance;
  }
  return nullptr;
}

VelCloseup* vel_report_get_closeup(const VelReport& report, uint32_t number) {
  for (const VelViewAppearance* view : report.view_appearances) {
    // Searches the view appearances in order and returns the first close-up with that number.
    VelCloseup* closeup = vel_view_appearance_get_closeup(*view, number);
    if (closeup != nullptr) return closeup;
  }
  return nullptr;
}

VelReport* vel_report_get_first_report_for_mark(const VelReport& report, const VelMark* mark) {
  return first_report_having(report, [&](const VelReport& r) {
    return vel_report_get_mark_appearance_for_mark(r, mark) != nullptr;
  });
}

VelReport* vel_report_get_erasing_report_for_mark(const VelReport& report, const VelMark* mark) {
  return erasing_report(report, [&](const VelReport& r) {
    return vel_report_get_mark_appearance_for_mark(r, mark) != nullptr;
  });
}

VelReport* vel_report_get_last_change_report_for_mark(const VelReport& report,
                                                      const VelMark* mark) {
  return last_change_report(
      report, [&](const VelReport& r) { return vel_report_get_mark_appearance_for_mark(r, mark); },
      vel_mark_appearance_is_different);
}

VelReport* vel_report_get_last_modified_report_for_mark(const VelReport& report,
                                                        const VelMark* mark) {
  VelReport* changed = vel_report_get_last_change_report_for_mark(report, mark);
  // When the mark has looked the same since it appeared, the report that first had it counts as
  // its last modification; the close-up version below has no such fallback.
  return changed != nullptr ? changed : vel_report_get_first_report_for_mark(report, mark);
}

VelReport* vel_report_get_first_report_for_closeup(const VelReport& report, uint32_t number) {
  return first_report_having(
      report, [&](const VelReport& r) { return vel_report_get_closeup(r, number) != nullptr; });
}

VelReport* vel_report_get_erasing_report_for_closeup(const VelReport& report, uint32_t number) {
  return erasing_report(
      report, [&](const VelReport& r) { return vel_report_get_closeup(r, number) != nullptr; });
}

VelReport* vel_report_get_last_modified_report_for_closeup(const VelReport& report,
                                                           uint32_t number) {
  // Unlike the mark version, this gives null for a close-up unchanged since it was made.
  return last_change_report(
      report, [&](const VelReport& r) { return vel_report_get_closeup(r, number); },
      vel_closeup_is_different);
}

int vel_report_compare_dates(const VelReport& a, const VelReport& b) {
  // Reports are ordered by date alone; two reports on one date compare as vel_date_compare says.
  return vel_date_compare(a.date, b.date);
}

std::unique_ptr<VelReport> vel_report_remove(VelReport* report) {
  // The removed report is handed back to the caller, who then owns it.
  return VelList<VelReport>::remove(report);
}

void vel_report_destroy(VelReport* report) {
  VelList<VelReport>::destroy(report);
}

int vel_report_get_index(const VelReport& report) {
  return report.list_index();
}
