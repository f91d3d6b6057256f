// Test tool that runs the Organiser's list and refresh code without a window,
// for checks from outside.
//
//   velorganiser-tool workspace-list WORKSPACE
//       refreshes the workspace's list once; a line per row in list order:
//       the object ID, a tab, "red" or "ok", a tab, the Latest report text
//   velorganiser-tool archive-list ARCHIVE [--filter TEXT]
//       refreshes the archive's list once; a line per row the filter shows:
//       the object ID, a tab, and "locked" or nothing
//   velorganiser-tool refresh-timer PAGE ARCHIVE_OPEN ACTIVE ELAPSED
//       what one run of the refresh timer decides: PAGE 0 or 1, the flags 0
//       or 1, ELAPSED whole seconds since the last refresh or "never";
//       prints "refresh N", "wait N" (the next check in N seconds) or "stop"
//   velorganiser-tool export OBJFILE FOLDER
//       writes the object file's export file into the folder
//   velorganiser-tool check-in WORKSPACE ARCHIVE [--export-folder F]
//                     ID KEEP EXPORT [ID KEEP EXPORT]...
//       checks the files of the UTF-8 IDs in as "Proceed" does, KEEP and
//       EXPORT 0 or 1 (EXPORT 1 needs F); the loop's messages are printed
//   velorganiser-tool check-out WORKSPACE ARCHIVE ID [--answer LABEL]...
//       the check-out dialog's steps; prints "result: 1" when the file was
//       checked out, else "result: 0"
//   velorganiser-tool lock ARCHIVE ID...
//   velorganiser-tool unlock ARCHIVE ID...
//       the archive page's Lock or Unlock on the rows of the UTF-8 IDs; an ID
//       that does not convert is skipped as a row's is; the messages are printed
//   csv-check, csv-import, bulk-scan: see velorganiser_tool_import_print.h
//
// archive-list, check-in and check-out take --unserialised: the archive's
// commit locks are off, as where a share's locks reach no other machine,
// so that tests can show what the steps alone protect. check-in and
// check-out take --print-waits: "waiting" is printed (and flushed) each time
// the command begins to wait for another user's commit.
//
// Dialogs print "dialog: TITLE<TAB>TEXT"; a question takes the next --answer
// and prints "answer: LABEL". Success exits 0. Any failure prints the error text to standard output
// and exits 1.
#include <gtk/gtk.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/util.h"
#include "organiser/archive_actions.h"
#include "organiser/check_in.h"
#include "organiser/object_file_export.h"
#include "organiser/organiser_context.h"
#include "organiser/organiser_lists.h"
#include "organiser/refresh_rules.h"
#include "tests/tools/tool_kit.h"
#include "tests/tools/velorganiser_tool_import_print.h"
#include "toolkit/message.h"
#include "toolkit/shared_dialogs.h"

namespace {

using vel_tool::CommandLine;

const vel_tool::OptionSpec kUnserialisedOption{"unserialised", false, false};

const vel_tool::OptionSpec kPrintWaitsOption{"print-waits", false, false};

// The archive's commit locks off for the command, and its waits printed,
// where it asks so.
class Unserialised {
 public:
  explicit Unserialised(const CommandLine& line) {
    if (line.has("unserialised")) off_.emplace(true);
    if (line.has("print-waits")) {
      waits_.emplace([](VelArchiveCheckInStep step) {
        if (step != VelArchiveCheckInStep::waiting) return;
        std::fputs("waiting\n", stdout);
        std::fflush(stdout);
      });
    }
  }

 private:
  std::optional<VelArchiveSerialisationOffScope> off_;
  std::optional<VelArchiveCheckInHookScope> waits_;
};

// The context of a list made without a window, released at the end.
class Lists {
 public:
  Lists() { create_list_stores(context); }
  ~Lists() {
    if (context.workspace != nullptr) {
      disconnect_workspace_list(context);
      release_workspace_row_handles(context);
    }
    close_archive(context);
    release_list_stores(context);
  }
  Lists(const Lists&) = delete;
  Lists& operator=(const Lists&) = delete;

  OrganiserContext context;
};

bool run_workspace_list(const CommandLine& line) {
  std::unique_ptr<VelWorkspace> workspace = vel_tool::open_workspace(line.positional[0]);
  if (!workspace) return false;
  std::string out;
  {
    Lists lists;
    OrganiserContext& context = lists.context;
    context.workspace = workspace.get();
    connect_workspace_list(context);
    context.current_page = 0;
    refresh_current_list(context);
    GtkTreeModel* model = GTK_TREE_MODEL(context.workspace_list_store);
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      const char* id = list_row_id(model, &iter);
      const VelWorkspaceObjectFile* entry = workspace_list_get_entry(model, &iter);
      out += vel_tool::escape(id != nullptr ? id : "");
      out += workspace_entry_is_red(*entry) ? "\tred\t" : "\tok\t";
      out += vel_tool::escape(workspace_entry_report_text(workspace->settings.get(), *entry));
      out += '\n';
    }
  }
  vel_workspace_close(workspace.release());
  std::fputs(out.c_str(), stdout);
  return true;
}

std::unique_ptr<VelArchive> open_archive_folder(const std::string& folder) {
  std::unique_ptr<VelArchive> archive = vel_archive_open(folder);
  if (!archive)
    vel_error_set_utf8_printf("The archive folder \"%s\" does not exist.", folder.c_str());
  return archive;
}

bool run_archive_list(const CommandLine& line) {
  const Unserialised unserialised(line);
  std::unique_ptr<VelArchive> archive = open_archive_folder(line.positional[0]);
  if (!archive) return false;
  const std::string filter = line.value("filter").value_or("");
  if (!g_utf8_validate(filter.data(), static_cast<gssize>(filter.size()), nullptr)) {
    vel_error_set("The filter text is not valid UTF-8.");
    return false;
  }
  // The process ends right after the lines are written, and its exit frees
  // the lists and the archive at once: freed row by row they cost a seventh
  // of the listing. A refreshed archive holds no commit lock, and its open
  // files close with the process. Kept reachable, so not a leak.
  static Lists* const kept = new Lists;
  OrganiserContext& context = kept->context;
  attach_archive(context, std::move(archive));
  context.current_page = 1;
  refresh_current_list(context);
  set_archive_filter_text(context, filter.c_str());
  std::string out;
  GtkTreeModel* model = context.archive_filter_model;
  GtkTreeModel* store = GTK_TREE_MODEL(context.archive_list_store);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    // The filter's rows are the store's: its values read from the store
    // spare the filter's look-up of the row for each column.
    GtkTreeIter row;
    gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(model), &row, &iter);
    const char* id = list_row_id(store, &row);
    GValue icon = G_VALUE_INIT;
    gtk_tree_model_get_value(store, &row, ARCHIVE_COLUMN_ICON, &icon);
    const bool locked = g_value_get_string(&icon) != nullptr;
    g_value_unset(&icon);
    // Most IDs have nothing to escape.
    if (id != nullptr && std::strpbrk(id, "\\\t\n") == nullptr) {
      out += id;
    } else {
      out += vel_tool::escape(id != nullptr ? id : "");
    }
    out += locked ? "\tlocked\n" : "\t\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return true;
}

bool parse_flag(const std::string& text, const char* what, int max, int& value) {
  if (vel_util_parse_int_in_range(value, text, 0, max)) return true;
  vel_error_set_utf8_printf("%s must be %s.", what, max == 1 ? "0 or 1" : "a whole number");
  return false;
}

bool run_refresh_timer(const CommandLine& line) {
  int page = 0;
  int archive_open = 0;
  int active = 0;
  if (!parse_flag(line.positional[0], "PAGE", 1, page) ||
      !parse_flag(line.positional[1], "ARCHIVE_OPEN", 1, archive_open) ||
      !parse_flag(line.positional[2], "ACTIVE", 1, active))
    return false;
  std::optional<int64_t> elapsed;
  if (line.positional[3] != "never") {
    int64_t seconds = 0;
    if (!vel_util_parse_int64_in_range(seconds, line.positional[3], 0, INT64_MAX)) {
      vel_error_set("ELAPSED must be a whole number of seconds from 0, or \"never\".");
      return false;
    }
    elapsed = seconds;
  }
  const RefreshTimerDecision decision =
      refresh_timer_decide(page, archive_open != 0, active != 0, elapsed, false);
  switch (decision.action) {
    case RefreshTimerAction::stop:
      std::printf("stop\n");
      break;
    case RefreshTimerAction::refresh:
      std::printf("refresh %d\n", decision.next_check_seconds);
      break;
    case RefreshTimerAction::wait:
      std::printf("wait %d\n", decision.next_check_seconds);
      break;
  }
  return true;
}

bool run_export(const CommandLine& line) {
  return vel_object_file_export_write(line.positional[1], line.positional[0]);
}

// The workspace and archive of a command's first two arguments, closed at the end.
struct WorkspaceAndArchive {
  ~WorkspaceAndArchive() { vel_workspace_close(workspace.release()); }
  bool open(const CommandLine& line) {
    workspace = vel_tool::open_workspace(line.positional[0]);
    if (!workspace) return false;
    archive = open_archive_folder(line.positional[1]);
    return archive != nullptr;
  }
  std::unique_ptr<VelWorkspace> workspace;
  std::unique_ptr<VelArchive> archive;
};

bool run_check_in(const CommandLine& line) {
  const Unserialised unserialised(line);
  const std::optional<std::string> export_folder = line.value("export-folder");
  std::vector<std::string> ids;
  std::vector<std::pair<int, int>> flags;
  for (size_t i = 2; i + 2 < line.positional.size(); i += 3) {
    int keep = 0;
    int export_file = 0;
    if (!parse_flag(line.positional[i + 1], "KEEP", 1, keep) ||
        !parse_flag(line.positional[i + 2], "EXPORT", 1, export_file))
      return false;
    if (export_file != 0 && !export_folder) {
      vel_error_set("EXPORT 1 needs --export-folder.");
      return false;
    }
    ids.push_back(line.positional[i]);
    flags.emplace_back(keep, export_file);
  }
  WorkspaceAndArchive open;
  if (!open.open(line)) return false;
  vel_tool::Prompter prompter(line);
  VelMessageRunnerScope messages(
      [&prompter](const VelMessageRequest& request) { return prompter.run_message(request); });
  std::optional<std::vector<CheckInChoice>> choices =
      make_check_in_choices(nullptr, *open.archive, ids);
  if (!choices) return true;
  for (size_t i = 0; i < choices->size(); ++i) {
    (*choices)[i].keep = flags[i].first != 0;
    (*choices)[i].export_file = flags[i].second != 0;
  }
  check_in_object_files(nullptr, *open.workspace, *open.archive, export_folder.value_or(""),
                        *choices);
  return true;
}

bool run_check_out(const CommandLine& line) {
  const Unserialised unserialised(line);
  const std::optional<std::string> id = vel_convert_utf8_to_latin1(line.positional[2]);
  if (!id) {
    vel_error_set("Invalid object ID.");
    return false;
  }
  WorkspaceAndArchive open;
  if (!open.open(line)) return false;
  vel_tool::Prompter prompter(line);
  VelMessageRunnerScope messages(
      [&prompter](const VelMessageRequest& request) { return prompter.run_message(request); });
  const bool checked_out =
      vel_archive_gui_check_out_object_file(nullptr, *open.workspace, *open.archive, *id);
  vel_tool::print_field("result", checked_out ? "1" : "0");
  return true;
}

// Lock and Unlock of the archive page, each the user's override of a lock.
bool run_lock_or_unlock(const CommandLine& line, bool lock) {
  std::unique_ptr<VelArchive> archive = open_archive_folder(line.positional[0]);
  if (!archive) return false;
  std::vector<std::string> ids;
  for (size_t i = 1; i < line.positional.size(); ++i) {
    if (std::optional<std::string> id = vel_convert_utf8_to_latin1(line.positional[i]))
      ids.push_back(*id);
  }
  vel_tool::Prompter prompter(line);
  VelMessageRunnerScope messages(
      [&prompter](const VelMessageRequest& request) { return prompter.run_message(request); });
  if (lock) {
    lock_object_files(nullptr, *archive, ids);
  } else {
    unlock_object_files(nullptr, *archive, ids);
  }
  return true;
}

bool run_lock(const CommandLine& line) {
  return run_lock_or_unlock(line, true);
}

bool run_unlock(const CommandLine& line) {
  return run_lock_or_unlock(line, false);
}

const vel_tool::Tool kTool = {
    "velorganiser-tool",
    {
        {"workspace-list", 1, {}, "workspace-list WORKSPACE", run_workspace_list},
        {"archive-list",
         1,
         {{"filter", true, false}, kUnserialisedOption},
         "archive-list ARCHIVE [--filter TEXT]",
         run_archive_list},
        {"refresh-timer",
         4,
         {},
         "refresh-timer PAGE ARCHIVE_OPEN ACTIVE ELAPSED",
         run_refresh_timer},
        {"export", 2, {}, "export OBJFILE FOLDER", run_export},
        {"check-in",
         5,
         {{"export-folder", true, false},
          vel_tool::kAnswerOption,
          kUnserialisedOption,
          kPrintWaitsOption},
         "check-in WORKSPACE ARCHIVE [--export-folder F] ID KEEP EXPORT [ID KEEP EXPORT]...",
         run_check_in,
         3},
        {"check-out",
         3,
         {vel_tool::kAnswerOption, kUnserialisedOption, kPrintWaitsOption},
         "check-out WORKSPACE ARCHIVE ID [--answer LABEL]...",
         run_check_out},
        {"lock", 2, {}, "lock ARCHIVE ID...", run_lock, 1},
        {"unlock", 2, {}, "unlock ARCHIVE ID...", run_unlock, 1},
        // The CSV import and bulk printing (velorganiser_tool_import_print.h).
        {"csv-check",
         2,
         {{"template", true, false}},
         "csv-check CSVFILE WORKSPACE [--template NAME]",
         run_csv_check},
        {"csv-import",
         2,
         {{"template", true, false}, vel_tool::kAnswerOption},
         "csv-import CSVFILE WORKSPACE [--template NAME]",
         run_csv_import},
        {"bulk-scan", 1, {}, "bulk-scan FILE...", run_bulk_scan, 1},
    },
};

}  // namespace

int main(int argc, char** argv) {
  return vel_tool::run(kTool, argc, argv);
}
