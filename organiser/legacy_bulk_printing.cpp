/*
 * Prints a selection of object files in bulk through the legacy printout generator and an office
 * session. legacy_bulk_printing first reads the structure of each selected file, merging the
 * report type names offered in the parameters window and keeping the paths of the files it could
 * read. Then, with one temporary document path and one session, it calls
 * legacy_bulk_print_one_file for each kept path. Each call generates the printout into the
 * temporary document and sends it to the printer and/or writes OpenDocument, PDF and Word copies
 * to their folders. A failure in one file shows an error and the run goes on; the abort button is
 * checked between steps.
 */
#include "organiser/legacy_bulk_printing.h"

#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/interface_text.h"
#include "core/object_file_reader.h"
#include "core/platform.h"
#include "core/progress.h"
#include "core/text_sheet.h"
#include "organiser/legacy_bulk_printing_window.h"
#include "organiser/print_selection.h"
#include "toolkit/message.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// Object IDs and names are held as Latin-1; messages take UTF-8.
std::string utf8(const std::string& latin1) {
  return vel_convert_latin1_to_utf8(latin1);
}

// The target is the folder plus a file name built from the object ID and the kind's file type; a
// failed path or a failed status query shows an error, a refused overwrite skips the file without
// a message, and a failed write adds its own line to the error.
void output_legacy_bulk_printout_to_file(
    OrganiserContext& context, VelLegacyPrintoutOpenofficeSession& session,
    const std::string& document_path, const VelLegacyPrintoutOutputKind& kind,
    const std::string& folder, const LegacyBulkPrintingParameters& parameters, int view_count) {
  VelWindowStack* stack = context.window_stack;
  const std::string& id = parameters.generator.object_file->object_id;
  const std::string id_utf8 = utf8(id);
  const std::optional<std::string> target = vel_object_file_create_fat_safe_file_path(
      folder.c_str(), id, static_cast<VelFileType>(kind.file_type));
  VelFsInfo info;
  if (!target || !vel_fs_utils_get_info(*target, info)) {
    vel_error_append_utf8_printf(
        "Error when accessing the filesystem location for the %s file for %s.", kind.name,
        id_utf8.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  if (info.exists && !vel_message_ask_yes_no_question_utf8_printf(
                         stack, false, true,
                         "A file with format %s for %s already exists in the destination folder. "
                         "Really overwrite?",
                         kind.name, id_utf8.c_str()))
    return;
  if (!vel_legacy_printout_output_to_file(stack, session, document_path, *target, kind, id,
                                          view_count)) {
    vel_error_append_utf8_printf("Error when writing the %s file for %s.", kind.name,
                                 id_utf8.c_str());
    vel_message_show_error(stack, vel_error_get());
  }
}

// The views of the report in printing order: each view appearance whole,
// then each of its close-ups.
void collect_views(VelReport& report, VelLegacyPrintoutGeneratorParams& params) {
  // views and closeups are parallel lists, with a null close-up meaning the whole view; an
  // appearance A with close-ups c1 and c2 gives views [A, A, A] and closeups [null, c1, c2].
  for (VelViewAppearance* appearance : report.view_appearances) {
    params.views.push_back(appearance);
    params.closeups.push_back(nullptr);
    for (VelCloseup* closeup : appearance->closeups) {
      params.views.push_back(appearance);
      params.closeups.push_back(closeup);
    }
  }
}

// Without a report only the file's basic data counts; with one, the report's basic data segment
// counts if it has contents, and any segment in the report's text sheet counts even if empty.
bool text_sheet_has_contents(const VelObjectFile& file, const VelReportType& type,
                             const VelReport* report) {
  if (report == nullptr) return vel_text_sheet_segment_has_contents(*file.basic_data);
  const VelTextSheetSegment* basic =
      vel_object_file_get_basic_data_segment_for_report(file, type, *report);
  return (basic != nullptr && vel_text_sheet_segment_has_contents(*basic)) ||
         !report->text_sheet->segments.empty();
}

}  // namespace

// number and total count from 1 and only feed the busy messages; every error ends with this file,
// leaving the caller to take the next path.
void legacy_bulk_print_one_file(OrganiserContext& context,
                                VelLegacyPrintoutOpenofficeSession& session,
                                const std::string& document_path, const std::string& path,
                                LegacyBulkPrintingParameters& p, size_t number, size_t total) {
  VelWindowStack* stack = context.window_stack;
  vel_window_stack_set_busy_window_message_utf8_printf(stack, "Loading object file %zu of %zu",
                                                       number, total);
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
  if (!file) {
    vel_error_make_more_informative_if_out_of_memory();
    vel_error_append_utf8_printf("Couldn't read the object file:\n\n%s", path.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  const std::string id_utf8 = utf8(file->object_id);
  vel_window_stack_set_busy_window_message_utf8_printf(
      stack, "Generating printout for %s (%zu of %zu)", id_utf8.c_str(), number, total);
  VelReportType* type = find_report_type_for_merged_name(*file, p.report_type_name);
  // A file without the chosen report type is skipped with a plain message, not an error.
  if (type == nullptr) {
    const char* name = vel_util_get_langstr_string(p.generator.settings, p.report_type_name);
    vel_message_show_utf8_printf(
        stack, "Skipping the printout for %s because it does not have a report of type \"%s\".",
        id_utf8.c_str(), utf8(name).c_str());
    return;
  }
  // The report may be null; then no views are collected and the text sheet check uses the file's
  // basic data.
  VelReport* report = printable_report_of(*type);
  VelLegacyPrintoutGeneratorParams& g = p.generator;
  g.object_file = file.get();
  g.report_type = type;
  g.report = report;
  g.views.clear();
  g.closeups.clear();
  // Mode 1 always includes the text sheet, mode 2 only when it has contents, any other value
  // never.
  g.include_text_sheet = p.text_sheet_mode == 1 ||
                         (p.text_sheet_mode == 2 && text_sheet_has_contents(*file, *type, report));
  if (p.include_views && report != nullptr) collect_views(*report, g);
  if (!g.include_text_sheet && g.views.empty()) {
    vel_message_show_utf8_printf(stack, "Skipping the printout for %s because it has no contents.",
                                 id_utf8.c_str());
    // The file is freed on return, so the generator must not keep pointing at it.
    g.object_file = nullptr;
    return;
  }
  if (!vel_legacy_printout_generator_run(document_path, g,
                                         vel_progress_letting_events_through([stack] {
                                           return vel_window_stack_is_abort_requested(stack);
                                         }))) {
    // After an abort the failed run shows no error.
    if (!vel_window_stack_is_abort_requested(stack)) {
      vel_error_append_utf8_printf("Error when generating printout for %s.", id_utf8.c_str());
      vel_message_show_error(stack, vel_error_get());
    }
  } else {
    // A file without a printable report passes 0 views to the outputs.
    const int view_count = report != nullptr ? report->view_appearances.count() : 0;
    if (p.printer_name && !vel_window_stack_is_abort_requested(stack) &&
        !vel_legacy_printout_output_to_printer(stack, session, document_path, *p.printer_name,
                                               file->object_id, view_count)) {
      vel_error_append_utf8_printf("Error when sending %s to printer.", id_utf8.c_str());
      vel_message_show_error(stack, vel_error_get());
    }
    // Each output folder paired with its file kind; every folder that is set gets one file, with
    // abort checked before each.
    const std::pair<const std::optional<std::string>*, const VelLegacyPrintoutOutputKind*> files[] =
        {{&p.opendocument_folder, &vel_legacy_printout_output_opendocument},
         {&p.pdf_folder, &vel_legacy_printout_output_pdf},
         {&p.msword_folder, &vel_legacy_printout_output_msword}};
    for (const auto& [folder, kind] : files) {
      if (*folder && !vel_window_stack_is_abort_requested(stack))
        output_legacy_bulk_printout_to_file(context, session, document_path, *kind, **folder, p,
                                            view_count);
    }
  }
  // Reset after each file so the shared generator holds no pointers into the file freed on return.
  g.views.clear();
  g.closeups.clear();
  g.object_file = nullptr;
  g.report_type = nullptr;
  g.report = nullptr;
}

void legacy_bulk_printing(OrganiserContext& context) {
  VelWindowStack* stack = context.window_stack;
  // Nothing is read or shown when there isn't enough disk space for printing.
  if (!vel_util_assert_enough_disk_space_for_printing(stack)) return;
  std::vector<std::string> paths;
  std::vector<VelLangstr> merged_names;
  {
    VelWindowStackBusyScope busy(stack, true, "Reading object files");
    const std::vector<PrintSourceFile> files = selected_print_source_files(context);
    const VelProgress progress = vel_window_stack_busy_progress(stack, "Reading object files");
    vel_window_stack_show_abort_button(stack);
    for (size_t i = 0; i < files.size(); ++i) {
      // A false answer stops reading; the files read so far are still offered for printing.
      if (!vel_progress_report(progress, i + 1, files.size())) break;
      if (!check_print_source_file(context, files[i])) continue;
      // Only files read here are printed, and only their report types make up the merged names
      // offered in the window.
      std::unique_ptr<VelObjectFile> file = read_object_file_structure(files[i].path);
      if (!file) {
        vel_error_append_utf8_printf("Couldn't read the object file for %s.",
                                     utf8(files[i].object_id).c_str());
        vel_message_show_error(stack, vel_error_get());
        continue;
      }
      for (const VelReportType* type : file->report_types)
        bulk_printing_utils_merge_report_type_name(merged_names, type->name);
      paths.push_back(files[i].path);
    }
    vel_window_stack_hide_abort_button(stack);
  }

  std::unique_ptr<LegacyBulkPrintingParameters> parameters =
      run_legacy_bulk_printing_window(context, merged_names);
  // Null means the parameters window was cancelled, and nothing is printed.
  if (!parameters) return;
  VelWindowStackBusyScope busy(stack, true, "Initialising the printing backend");
  const std::optional<std::string> document_path =
      vel_platform_get_temp_legacy_printout_file_path();
  if (!document_path) {
    vel_message_show_error(stack, "Couldn't get path for temp file.");
    return;
  }
  std::unique_ptr<VelLegacyPrintoutOpenofficeSession> session =
      vel_legacy_printout_openoffice_session_start();
  if (!session) {
    // The temporary document is still deleted at the end when the session fails to start.
    vel_message_show_error(stack, "An error occured when initialising the printing backend.");
  } else {
    vel_window_stack_show_abort_button(stack);
    for (size_t i = 0; i < paths.size(); ++i) {
      // Checked before each file as well as within it, so an abort stops before the next file is
      // loaded.
      if (vel_window_stack_is_abort_requested(stack)) break;
      legacy_bulk_print_one_file(context, *session, *document_path, paths[i], *parameters, i + 1,
                                 paths.size());
    }
    vel_window_stack_hide_abort_button(stack);
    vel_window_stack_set_busy_window_message(stack, "Shutting down the printing backend");
    // The session's ownership passes to the end call.
    vel_legacy_printout_openoffice_session_end(session.release());
  }
  // Every way out of the run leaves no temporary document behind.
  vel_fs_utils_delete_file_if_exists(*document_path);
}
