/*
 * Carries out printing of the organiser's selected print source files. print_selected_files counts
 * the selected rows and sends one file to single_printing_func, which reads it, finds the first
 * report type's printable report and hands both to the print window. Several files go to
 * bulk_printing, which either runs the current-engine configuration window over their paths or
 * turns to the legacy engine. The current engine works in two passes: bulk_printing_scan reads
 * each file's structure for its ID, PDF name and report type names, then bulk_print reads each
 * file in full and paints the chosen report type to a printer or into a PDF file. Both passes keep
 * results in vectors parallel to the paths, so index i refers to the same file throughout.
 */
#include "organiser/printing.h"

#include <glib.h>

#include <memory>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/interface_text.h"
#include "core/object_file_reader.h"
#include "core/view_display_options.h"
#include "organiser/legacy_bulk_printing.h"
#include "printing/print_window.h"
#include "printing/printout_painter.h"
#include "toolkit/message.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/window_stack_busy_scope.h"

namespace {

// The UTF-8 ID of a Latin-1 one, for messages.
std::string utf8(const std::string& latin1) {
  // Object IDs are held in Latin-1 while every message text is built as UTF-8, so each ID passes
  // through here before it is formatted.
  return vel_convert_latin1_to_utf8(latin1);
}

// Reads the whole file; null with the error text refined when memory ran out.
std::unique_ptr<VelObjectFile> read_object_file(const std::string& path) {
  // On a null result the pending error text gets the out-of-memory refinement before the caller
  // appends its own line and shows it.
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
  if (!file) vel_error_make_more_informative_if_out_of_memory();
  return file;
}

// One PDF file of the bulk output; false when the user declined to replace
// an existing file or it failed (the failure was shown).
void output_pdf_file(VelWindowStack* stack, const std::string& folder, const std::string& pdf_name,
                     const std::string& id_utf8, const VelPrintoutPainterParams& params,
                     const VelPrintoutPainterRunOptions& options) {
  // The info lookup both catches a location that cannot be reached and tells whether an existing
  // file would be overwritten.
  const std::string path = vel_fs_utils_create_path_in_folder(folder, pdf_name);
  VelFsInfo info;
  if (!vel_fs_utils_get_info(path, info)) {
    vel_error_append_utf8_printf(
        "Error when accessing the filesystem location for the PDF file for %s:\n\n%s",
        id_utf8.c_str(), path.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  // Declining the question skips only this file; bulk_print goes on with the next one.
  if (info.exists && !vel_message_ask_yes_no_question_utf8_printf(
                         stack, false, true,
                         "A file with this name already exists in the destination folder. Really "
                         "overwrite?\n\n%s",
                         pdf_name.c_str()))
    return;
  if (!vel_printout_painter_create_pdf_file(path, params, options)) {
    // A failed painting is reported only while the progress still answers true, so a run stopped
    // by the user shows no error for the file it interrupted.
    if (vel_progress_report(options.progress, 0, 0)) {
      vel_error_append_utf8_printf("Error when creating the PDF file for %s:\n\n%s",
                                   id_utf8.c_str(), path.c_str());
      vel_message_show_error(stack, vel_error_get());
    }
  }
}

}  // namespace

// ---- single printing ----

bool find_first_report(const VelObjectFile& file, VelReportType** type, VelReport** report) {
  // Only the first report type is looked at: when it has no printable report, the function returns
  // false even if a later type has one.
  VelReportType* first = file.report_types.first();
  VelReport* latest = first != nullptr ? printable_report_of(*first) : nullptr;
  if (latest == nullptr) return false;
  *type = first;
  *report = latest;
  return true;
}

// The disk space check and the source file's own check come before the full read, so a file
// refused by either is never loaded.
void single_printing_func(OrganiserContext& context, const PrintSourceFile& file) {
  VelWindowStack* stack = context.window_stack;
  if (!vel_util_assert_enough_disk_space_for_printing(stack)) return;
  if (!check_print_source_file(context, file)) return;
  const std::string id_utf8 = utf8(file.object_id);
  std::unique_ptr<VelObjectFile> object_file = read_object_file(file.path);
  if (!object_file) {
    vel_error_append_utf8_printf("Couldn't read the object file for %s.", id_utf8.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  // The print window and the transformer need a report to start from.
  VelReportType* type = nullptr;
  VelReport* report = nullptr;
  if (!find_first_report(*object_file, &type, &report)) {
    vel_message_show_error_utf8_printf(stack, "The object file for %s has no report to print.",
                                       id_utf8.c_str());
    return;
  }
  vel_printing_gui_print_single_file(stack, context.workspace, object_file.get(), type, report,
                                     true, VelViewDisplayOptions{});
}

// ---- bulk printing, current engine ----

BulkPrintingScan bulk_printing_scan(VelWindowStack* window_stack,
                                    const std::vector<std::string>& paths,
                                    const VelProgress& progress) {
  // Readable files fill their slot; a file that fails to read or to yield a PDF name keeps nullopt
  // in both object_ids and pdf_names, and bulk_print then passes it over.
  BulkPrintingScan scan;
  scan.paths = paths;
  scan.object_ids.resize(paths.size());
  scan.pdf_names.resize(paths.size());
  const uint64_t total = paths.size();
  for (size_t i = 0; i < paths.size(); ++i) {
    // Progress is reported before each file as i+1 of total, e.g. 3 of 10 while the third file is
    // read; a false answer leaves every later slot empty.
    if (!vel_progress_report(progress, i + 1, total)) break;
    // Only the structure is read here, enough for the ID and the report type names; bulk_print
    // reads each file in full later.
    std::unique_ptr<VelObjectFile> file = read_object_file_structure(paths[i]);
    if (!file) {
      vel_error_append_utf8_printf("Could not read this object file:\n\n%s", paths[i].c_str());
      vel_message_show_error(window_stack, vel_error_get());
      continue;
    }
    std::optional<std::string> pdf_name =
        vel_object_file_create_ntfs_safe_file_name(file->object_id, VEL_FILE_TYPE_PDF);
    if (!pdf_name) {
      vel_error_append_utf8_printf("Could not read this object file:\n\n%s", paths[i].c_str());
      vel_message_show_error(window_stack, vel_error_get());
      continue;
    }
    // The ID is stored only after the PDF name succeeded, so a set object_ids[i] always comes with
    // a set pdf_names[i].
    scan.object_ids[i] = utf8(file->object_id);
    scan.pdf_names[i] = std::move(pdf_name);
    // The names of every readable file are merged into one list, which offers the report type
    // choice for the whole selection.
    for (const VelReportType* type : file->report_types)
      bulk_printing_utils_merge_report_type_name(scan.merged_names, type->name);
  }
  return scan;
}

std::vector<std::string> find_pdf_name_clashes(
    const std::vector<std::optional<std::string>>& pdf_names) {
  std::vector<std::string> clashes;
  // Names that differ only in ASCII letter case count as the same.
  auto same = [](const std::string& a, const std::string& b) {
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
  };
  for (size_t i = 0; i < pdf_names.size(); ++i) {
    if (!pdf_names[i]) continue;
    const std::string& name = *pdf_names[i];
    bool earlier = false;
    // Each name is checked against all earlier names; a file without a name takes part on neither
    // side.
    for (size_t j = 0; j < i && !earlier; ++j) earlier = pdf_names[j] && same(*pdf_names[j], name);
    if (!earlier) continue;
    bool noted = false;
    for (const std::string& c : clashes) noted = noted || same(c, name);
    // New clashes go to the front and keep the later file's spelling. Example: a.pdf, B.pdf,
    // A.PDF, b.pdf adds A.PDF at i=2, then b.pdf at i=3, giving b.pdf, A.PDF.
    if (!noted) clashes.insert(clashes.begin(), name);
  }
  return clashes;
}

std::string make_pdf_clash_warning(const std::vector<std::string>& clashes) {
  std::string text =
      "Bulk printing to PDF files is not possible with this selection of object files.\n\nThe "
      "following PDF file name(s) would be used for several files,\nwhich would cause some PDF "
      "files to overwrite others:\n";
  // Each clashing name gets its own line after the explanation.
  for (const std::string& name : clashes) text += "\n" + name;
  text += "\n\nThis does not affect printing with a printer. That will still work.";
  return text;
}

void bulk_print(VelWindowStack* window_stack, VelWorkspace& workspace, const BulkPrintingScan& scan,
                const VelLangstr* chosen_name, const VelPrintoutChoices& choices,
                const BulkPrintingTarget& target, const VelProgress& progress) {
  if (chosen_name == nullptr) {
    vel_message_show_error(window_stack, "You have not selected a report type.");
    return;
  }
  // The chosen name is turned into text once through the workspace settings, for the skip messages
  // of all files.
  const char* chosen_text = vel_util_get_langstr_string(workspace.settings.get(), *chosen_name);
  const std::string chosen_utf8 = utf8(chosen_text);
  const uint64_t total = scan.paths.size();
  for (size_t i = 0; i < scan.paths.size(); ++i) {
    // Files the scan left without an ID are passed over before any progress is reported for them.
    if (!scan.object_ids[i]) continue;
    if (!vel_progress_report(progress, i + 1, total)) break;
    const std::string& id_utf8 = *scan.object_ids[i];
    // The scan kept only names, so the full file is read again here.
    std::unique_ptr<VelObjectFile> file = read_object_file(scan.paths[i]);
    if (!file) {
      vel_error_append_utf8_printf("Could not read the object file for %s.", id_utf8.c_str());
      vel_message_show_error(window_stack, vel_error_get());
      continue;
    }
    // The merged name is looked up in this file's own report types, since each file may hold a
    // different set.
    VelReportType* type = find_report_type_for_merged_name(*file, *chosen_name);
    VelReport* report = type != nullptr ? printable_report_of(*type) : nullptr;
    // A report type without a report has nothing the transformer could print.
    if (report == nullptr) {
      vel_message_show_utf8_printf(
          window_stack,
          "Skipping the printout for %s because it does not have a report of type \"%s\".",
          id_utf8.c_str(), chosen_utf8.c_str());
      continue;
    }
    // The painting stops with the run, and leaves no file then.
    VelPrintoutPainterRunOptions options;
    // The painter's own counts are ignored: every call reports this file's position, i+1 of total,
    // while its answer still stops the painting.
    options.progress = [&progress, i, total](uint64_t, uint64_t) {
      return vel_progress_report(progress, i + 1, total);
    };
    std::unique_ptr<VelPrintoutPainterParams> params = vel_printout_choices_create_painter_params(
        workspace, choices, VelViewDisplayOptions{}, file.get(), type, report, options.progress);
    if (!params) {
      // A report with zero counts only asks whether the run goes on; when it was stopped, the
      // whole loop ends without a message.
      if (!vel_progress_report(options.progress, 0, 0)) break;
      vel_error_append_utf8_printf("Could not generate printout for %s.", id_utf8.c_str());
      vel_message_show_error(window_stack, vel_error_get());
      continue;
    }
    // A printer wins over a PDF folder when both are set; with neither, nothing is output for the
    // file.
    if (target.printer != nullptr) {
      if (!vel_printout_painter_send_to_printer(*target.printer, *params, options) &&
          vel_progress_report(options.progress, 0, 0)) {
        vel_error_append_utf8_printf("Error when printing %s.", id_utf8.c_str());
        vel_message_show_error(window_stack, vel_error_get());
      }
    } else if (target.pdf_folder && scan.pdf_names[i]) {
      output_pdf_file(window_stack, *target.pdf_folder, *scan.pdf_names[i], id_utf8, *params,
                      options);
    }
  }
  // Shown also after the run was stopped or every file failed.
  vel_message_show(window_stack, "Bulk printing finished.");
}

// ---- dispatch ----

void bulk_printing(OrganiserContext& context) {
  VelWindowStack* stack = context.window_stack;
  // When the workspace is set to go straight to the legacy engine, the disk check and the
  // configuration window are skipped.
  if (!vel_printing_gui_go_straight_to_legacy_engine(*context.workspace)) {
    if (!vel_util_assert_enough_disk_space_for_printing(stack)) return;
    std::vector<std::string> paths;
    vel_window_stack_while_busy(stack, false, [&] {
      for (const PrintSourceFile& file : selected_print_source_files(context))
        paths.push_back(file.path);
    });
    // A result of 1 means the user asked for the legacy engine from within the window, which then
    // runs below.
    if (run_bulk_printing_configuration_window(context, paths) == 0) return;
  }
  legacy_bulk_printing(context);
}

void print_selected_files(OrganiserContext& context) {
  GtkTreeView* list = print_source_list(context);
  if (list == nullptr) return;
  // The count comes from the tree selection while the files come from selected_print_source_files;
  // one selected row that yields no file prints nothing.
  const int count = gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(list));
  if (count == 0) return;
  if (count == 1) {
    const std::vector<PrintSourceFile> files = selected_print_source_files(context);
    if (!files.empty()) single_printing_func(context, files.front());
  } else {
    bulk_printing(context);
  }
}
