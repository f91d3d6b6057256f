#include "organiser/object_file_export.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/date.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/remark.h"
#include "core/util.h"
#include "core/uuid.h"
#include "core/view.h"
#include "core/xml.h"

namespace {

// Older files lack what the export describes (report identifiers among it).
constexpr uint32_t kOldestExportableVersion = 22;

bool write_element(FILE* file, int tabs, const char* name, const std::string& text_latin1) {
  return vel_xml_write_tabs(file, tabs) && vel_util_fprintf(file, "<%s>", name) &&
         vel_xml_write_string(file, text_latin1) && vel_util_fprintf(file, "</%s>\n", name);
}

const char* mark_appearance_status(const VelReport& report, const VelMarkAppearance& appearance) {
  const VelReport* previous = report.prev_record();
  if (previous == nullptr) return "new";
  const VelMarkAppearance* before =
      vel_report_get_mark_appearance_for_mark(*previous, appearance.mark);
  if (before == nullptr) return "new";
  return vel_mark_appearance_is_different(appearance, *before) ? "changed" : "unchanged";
}

bool write_view(FILE* file, const VelObjectFile& object_file, const VelView& view) {
  if (!vel_util_fprintf(file, "\n\t\t<view>\n")) return false;
  for (const VelMark* mark : view.marks) {
    // The item ID text is letters, digits and '#' only, so it needs no escaping.
    const std::string id_text = vel_object_file_get_item_id_string(object_file, mark->number);
    if (!vel_util_fprintf(file, "\t\t\t<mark id=\"%d\" id-text=\"%s\"",
                          static_cast<int>(mark->number), id_text.c_str())) {
      return false;
    }
    if (mark->removal_comment.translations.empty()) {
      if (!vel_util_fprintf(file, "/>\n")) return false;
    } else if (!vel_util_fprintf(file, ">\n") ||
               !vel_xml_write_langstr(file, mark->removal_comment, "removal-comment", 4) ||
               !vel_util_fprintf(file, "\t\t\t</mark>\n")) {
      return false;
    }
  }
  return vel_util_fprintf(file, "\t\t</view>\n");
}

bool write_mark_appearance(FILE* file, const VelReport& report,
                           const VelMarkAppearance& appearance) {
  if (!vel_util_fprintf(file, "\n\t\t\t\t<mark-appearance mark-id=\"%d\" status=\"%s\"",
                        static_cast<int>(appearance.mark != nullptr ? appearance.mark->number : 0),
                        mark_appearance_status(report, appearance))) {
    return false;
  }
  if (appearance.comment.translations.empty() && appearance.remark_tags.empty()) {
    return vel_util_fprintf(file, "/>\n");
  }
  if (!vel_util_fprintf(file, ">\n") ||
      !vel_xml_write_langstr(file, appearance.comment, "description", 5)) {
    return false;
  }
  for (const VelRemarktag* tag : appearance.remark_tags) {
    if (!vel_util_fprintf(file, "\t\t\t\t\t<remark-tag>\n")) return false;
    for (const VelRemarktagCode* code : tag->codes) {
      if (!write_element(file, 6, "remark-code", code->code)) return false;
    }
    if (!vel_util_fprintf(file, "\t\t\t\t\t</remark-tag>\n")) return false;
  }
  return vel_util_fprintf(file, "\t\t\t\t</mark-appearance>\n");
}

bool write_report(FILE* file, const VelObjectFile& object_file, const VelReportType& type,
                  const VelReport& report) {
  char uuid[37];
  vel_uuid_to_char_buf(report.identifier, uuid, true);
  const bool ongoing = type.ongoing && report.next_record() == nullptr;
  const VelDate& d = report.date;
  const bool empty_date = vel_date_is_empty(d);
  if (!vel_util_fprintf(file, "\n\t\t<report uuid=\"%s\" locked=\"%s\">\n", uuid,
                        ongoing ? "false" : "true") ||
      !vel_util_fprintf(file, "\t\t\t<date>%04d-%02d-%02d</date>\n", empty_date ? 0 : d.year,
                        empty_date ? 0 : d.month, empty_date ? 0 : d.day) ||
      !vel_xml_write_langstr(file, report.description, "description", 3)) {
    return false;
  }
  if (!report.signature.empty() && !write_element(file, 3, "signature", report.signature)) {
    return false;
  }
  std::unique_ptr<VelRemarkList> remarks =
      vel_object_file_get_remark_list_for_report(object_file, type, report, false);
  if (remarks == nullptr) return false;
  for (const VelRemark* remark : *remarks) {
    if (!vel_util_fprintf(file, "\t\t\t<remark>\n") ||
        !write_element(file, 4, "code", remark->code) ||
        !vel_xml_write_langstr(file, remark->description, "description", 4) ||
        !vel_util_fprintf(file, "\t\t\t</remark>\n")) {
      return false;
    }
  }
  for (const VelViewAppearance* view_appearance : report.view_appearances) {
    const int view_index =
        view_appearance->view != nullptr ? vel_view_get_index(*view_appearance->view) : 0;
    if (!vel_util_fprintf(file, "\n\t\t\t<view-appearance view-index=\"%d\">\n", view_index) ||
        !vel_xml_write_langstr(file, view_appearance->name, "name", 4) ||
        !vel_xml_write_langstr(file, view_appearance->comment, "description", 4)) {
      return false;
    }
    for (const VelMarkAppearance* appearance : view_appearance->mark_appearances) {
      if (!write_mark_appearance(file, report, *appearance)) return false;
    }
    if (!vel_util_fprintf(file, "\t\t\t</view-appearance>\n")) return false;
  }
  return vel_util_fprintf(file, "\t\t</report>\n");
}

bool write_export(FILE* file, const VelObjectFile& object_file, const std::string& path_latin1) {
  if (!vel_util_fprintf(
          file, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<object-file-export>\n\n") ||
      !write_element(file, 1, "id", object_file.object_id)) {
    return false;
  }
  if (!object_file.inventory_ids.empty()) {
    if (!vel_util_fprintf(file, "\n")) return false;
    for (const std::string& inventory_id : object_file.inventory_ids) {
      if (!write_element(file, 1, "inventory-id", inventory_id)) return false;
    }
  }
  if (!vel_util_fprintf(file, "\n\t<object-file path=\"") ||
      !vel_xml_write_string(file, path_latin1) || !vel_util_fprintf(file, "\"/>\n")) {
    return false;
  }
  for (const VelReportType* type : object_file.report_types) {
    if (!vel_util_fprintf(file, "\n\t<report-type>\n") ||
        !vel_xml_write_langstr(file, type->name, "name", 2)) {
      return false;
    }
    for (const VelView* view : type->views) {
      if (!write_view(file, object_file, *view)) return false;
    }
    if (!type->no_report_yet) {
      for (const VelReport* report : type->reports) {
        if (!write_report(file, object_file, *type, *report)) return false;
      }
    }
    if (!vel_util_fprintf(file, "\t</report-type>\n")) return false;
  }
  return vel_util_fprintf(file, "\n</object-file-export>\n");
}

}  // namespace

bool vel_object_file_export_write(const std::string& export_folder, const std::string& path) {
  return vel_error_guard([&] {
    // The export carries no images, so their bytes are passed over.
    std::unique_ptr<VelObjectFile> object_file = vel_object_file_io_read_without_image_data(path);
    if (object_file == nullptr) return false;
    if (object_file->format_version < kOldestExportableVersion) {
      vel_error_set(
          "The object file is too old to be exported. Please open and resave the file first.");
      return false;
    }
    std::optional<std::string> path_latin1 = vel_convert_utf8_to_latin1(path);
    if (!path_latin1) {
      vel_error_set_utf8_printf("Unsupported characters in object file name: %s", path.c_str());
      return false;
    }
    std::optional<std::string> export_path = vel_object_file_create_fat_safe_file_path(
        export_folder.c_str(), object_file->object_id, VEL_FILE_TYPE_XML);
    if (!export_path) return false;
    // The earlier export is replaced only by a complete new one. A writer
    // that cannot start says "Cannot create file." with the system's reason.
    VelSafeFileWriter writer;
    FILE* file = writer.open(*export_path) ? writer.file() : nullptr;
    if (file == nullptr) return false;
    if (!write_export(file, *object_file, *path_latin1)) {
      writer.abort();
      return false;
    }
    return writer.commit();
  });
}
