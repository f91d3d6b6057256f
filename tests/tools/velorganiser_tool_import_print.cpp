/*
 * Runs velorganiser-tool's csv-check, csv-import and bulk-scan commands on the CSV import and bulk
 * printing code, printing what their windows would show. Each command installs a message runner
 * that sends message requests to a Prompter built from the command line. run_csv validates an
 * import and, for csv-import, also creates the files.
 */
#include "tests/tools/velorganiser_tool_import_print.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/workspace.h"
#include "organiser/csv_import.h"
#include "organiser/printing.h"
#include "toolkit/message.h"

namespace {

// The drop-down entry of the name: a template's file name or its text.
bool choose_template(CsvImport& import, const std::string& name) {
  // Takes the first entry in drop-down order that matches by file name in its path or by its shown
  // text, so a later entry with the same name is never chosen.
  for (const VelTemplateListEntry* entry : *import.templates) {
    if (vel_fs_utils_is_file_name_in_path(entry->path, name) || entry->ui_text == name) {
      import.chosen_template_path = entry->path;
      return true;
    }
  }
  vel_error_set_utf8_printf("The drop-down offers no template \"%s\".", name.c_str());
  return false;
}

bool run_csv(const vel_tool::CommandLine& line, bool create) {
  std::unique_ptr<VelWorkspace> workspace = vel_tool::open_workspace(line.positional[1]);
  if (!workspace) return false;
  vel_tool::Prompter prompter(line);
  VelMessageRunnerScope messages(
      [&prompter](const VelMessageRequest& request) { return prompter.run_message(request); });
  bool ok = true;
  {
    // Held inside this block so the import is released before the workspace it was opened with is
    // closed below.
    std::unique_ptr<CsvImport> import = open_csv_import(line.positional[0], *workspace);
    if (!import) {
      // The window shows the error and closes.
      vel_message_show_error(nullptr, vel_error_get());
    } else if (const std::optional<std::string> name = line.value("template");
               name && !choose_template(*import, *name)) {
      ok = false;
    } else {
      const CsvImportValidation v = validate_csv_import(*import);
      std::printf("chooser: %s\n", v.show_chooser ? "shown" : "hidden");
      std::printf("button: %s\n", v.show_button ? v.button_label.c_str() : "hidden");
      std::fputs(csv_import_error_text(v.headings).c_str(), stdout);
      // Only csv-import creates files, and only when validation would show the button.
      if (create && v.show_button) {
        create_csv_object_files(nullptr, *import);
      }
    }
  }
  // release() hands the workspace to vel_workspace_close, so the unique_ptr does not also delete
  // it.
  vel_workspace_close(workspace.release());
  return ok;
}

}  // namespace

bool run_csv_check(const vel_tool::CommandLine& line) {
  return run_csv(line, false);
}

bool run_csv_import(const vel_tool::CommandLine& line) {
  return run_csv(line, true);
}

bool run_bulk_scan(const vel_tool::CommandLine& line) {
  vel_tool::Prompter prompter(line);
  VelMessageRunnerScope messages(
      [&prompter](const VelMessageRequest& request) { return prompter.run_message(request); });
  const BulkPrintingScan scan = bulk_printing_scan(nullptr, line.positional);
  const std::vector<std::string> clashes = find_pdf_name_clashes(scan.pdf_names);
  vel_tool::print_field("clash", clashes.empty() ? "none" : make_pdf_clash_warning(clashes));
  return true;
}
