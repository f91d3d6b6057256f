/*
 * Creates object files and fills them from a template: codesets read from the workspace, clones of
 * the basic-data blocks, and report types whose one report holds clones of the template's
 * segments. Each public function runs inside vel_error_guard. The internal helper throws
 * std::bad_alloc instead of returning null, so the guard of whichever public function called it
 * handles the failure. New records are built in local lists first and moved into the target only
 * once nothing more can fail.
 */
#include "core/template_fill.h"

#include <new>
#include <string>
#include <utility>

#include "core/codeset_file.h"
#include "core/encoding.h"
#include "core/error.h"

namespace {

// Throws on exhausted memory.
std::unique_ptr<VelReportType> report_type_from_template(const VelTemplateReportType& type) {
  std::unique_ptr<VelReportType> report_type = vel_report_type_new(type.name);
  std::unique_ptr<VelReport> report = vel_report_new();
  // Both records are held by unique_ptrs, so throwing here, or at the check below, frees whatever
  // was made.
  if (report_type == nullptr || report == nullptr) throw std::bad_alloc();
  report_type->no_report_yet = true;
  // The segments go into the report's text sheet before the report is handed to the report type; a
  // false result is turned back into an exception for the calling function's guard.
  if (!vel_util_add_segments_from_template(*report->text_sheet, type)) throw std::bad_alloc();
  vel_report_type_add_report(*report_type, std::move(report));
  return report_type;
}

// Moves every record of `from` to the end of `to`; allocates nothing.
template <class T>
void move_all(VelList<T>& from, VelList<T>& to) {
  while (!from.empty()) to.append(VelList<T>::remove(from.first()));
}

}  // namespace

std::unique_ptr<VelObjectFile> vel_util_create_object_file(const std::string& object_id,
                                                           const VelSettings* settings) {
  return vel_error_guard([&]() -> std::unique_ptr<VelObjectFile> {
    std::unique_ptr<VelObjectFile> file = vel_object_file_new();
    if (file == nullptr) return nullptr;
    file->object_id = object_id;
    // Without settings, the mark ID style keeps whatever vel_object_file_new gave it.
    if (settings != nullptr) file->mark_id_style = settings->default_mark_id_style;
    return file;
  });
}

bool vel_util_apply_template_to_object_file(VelObjectFile& file, const VelTemplate& templ,
                                            const VelWorkspace& workspace) {
  return vel_error_guard([&] {
    // Everything is made first, so that a failure leaves the file untouched.
    VelList<VelCodeset> codesets;
    for (const VelTemplateCodeset* entry : templ.codesets) {
      const std::string name = vel_convert_latin1_to_utf8(entry->file_name);
      std::unique_ptr<VelCodeset> codeset =
          vel_codeset_io_read_from_file_in_workspace(name, workspace);
      // Returning here drops the codesets read so far along with the local list, so the object
      // file stays as it was.
      if (codeset == nullptr) {
        vel_error_append_utf8_printf("Error for codeset file: %s", name.c_str());
        return false;
      }
      codesets.append(std::move(codeset));
    }
    VelList<VelTextSheetBlock> blocks;
    for (const VelTextSheetBlock* block : templ.basic_data->blocks) {
      std::unique_ptr<VelTextSheetBlock> copy = vel_text_sheet_block_clone(*block);
      if (copy == nullptr) return false;
      blocks.append(std::move(copy));
    }
    VelList<VelReportType> report_types;
    for (const VelTemplateReportType* type : templ.report_types) {
      // A throw from the helper unwinds out of the lambda and frees all three local lists.
      report_types.append(report_type_from_template(*type));
    }

    // From here on records are only relinked, which allocates nothing, so the three moves cannot
    // stop halfway.
    move_all(codesets, file.codesets);
    move_all(blocks, file.basic_data->blocks);
    move_all(report_types, file.report_types);
    return true;
  });
}

VelReportType* vel_util_add_report_type_from_template(VelObjectFile& file,
                                                      const VelTemplateReportType& type) {
  return vel_error_guard([&] { return file.report_types.append(report_type_from_template(type)); });
}

bool vel_util_add_segments_from_template(VelTextSheet& sheet, const VelTemplateReportType& type) {
  return vel_error_guard([&] {
    VelList<VelTextSheetSegment> segments;
    for (const VelTextSheetSegment* segment : type.segments) {
      std::unique_ptr<VelTextSheetSegment> copy = vel_text_sheet_segment_clone(*segment);
      if (copy == nullptr) return false;
      segments.append(std::move(copy));
    }
    move_all(segments, sheet.segments);
    return true;
  });
}
