// Valid object files with one optional text or list empty, taken along every
// road a file goes: read, shown in the Editor's pages and menus, opened and
// written by the Editor's tool, printed, exported and listed by the
// Organiser's. A cell fails on a refusal as well as on a crash.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/display_list.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/interface_text.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/workspace.h"
#include "editor/report_gui.h"
#include "editor/view_painter.h"
#include "editor/view_sheets.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/empty_text_files.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/app_assets.h"

namespace {

using vel_test::ToolRun;

ToolRun tool(const char* name, const std::vector<std::string>& args) {
  return vel_test::run_tool(std::string(VEL_TEST_TOOLS_DIR "/") + name, args);
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool empty(const VelRectangle& r) {
  return r.width == 0 || r.height == 0;
}

std::string outcome(const ToolRun& run) {
  return run.status < 0 ? "killed by a signal"
                        : "exit " + std::to_string(run.status) + ": " + run.out;
}

class EmptyTexts : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    path_ = *vel_workspace_create_object_file_path(*workspace_, "EMPTY-1");
    std::FILE* script = std::fopen(script_.c_str(), "w");
    ASSERT_NE(script, nullptr);
    std::fclose(script);
    ASSERT_TRUE(vel_fs_utils_create_folder(export_folder_)) << vel_error_get();
  }

  // Read and written again, the file is the same. Then the Editor's pages
  // and menus of every report, in process, erased views shown: the report
  // contents menu names each view as its tab does, and each view's summary
  // has a name or comment row (a rectangle to click) only where that text
  // exists; the view's picture and the text sheet page are drawn.
  void show_in_editor(std::vector<std::string>& failures, const std::string& what) {
    context_.object_file = vel_object_file_io_read(path_);
    if (!context_.object_file) {
      failures.push_back(what + ": read: " + vel_error_get());
      return;
    }
    const std::string again = folder_.file("again.velmoranth");
    if (!vel_object_file_io_write(*context_.object_file, again) ||
        bytes_of(again) != bytes_of(path_)) {
      failures.push_back(what + ": round trip: the file written again differs");
    }
    vel_test::Canvas canvas(600, 900);
    for (VelReportType* type : context_.object_file->report_types) {
      for (VelReport* report : type->reports) {
        PainterState state;
        state.report_type = type;
        state.report = report;
        state.display.show_erased_views = true;
        state.display.show_erased_marks = true;
        state.record_hit_rectangles = true;
        std::unique_ptr<VelViewDisplayList> views = vel_view_display_list_new();
        vel_view_display_list_populate(*views, *report, state.display);
        ReportContentsMenuState menu;
        menu.view_display_list = views.get();
        const std::vector<ReportMenuEntry> entries = report_contents_menu_entries(context_, menu);
        std::vector<std::string> listed;
        for (const ReportMenuEntry& entry : entries) {
          for (const ReportMenuEntry& view : entry.submenu) listed.push_back(view.label);
        }
        view_painter_draw_text_sheet(context_, nullptr, canvas.cr.get(), state, 0, 600);
        std::vector<std::string> names;
        for (VelViewDisplayListItem* item : views->items) {
          const VelViewAppearance& shown = *item->view_appearance;
          const std::string name =
              vel_convert_latin1_to_utf8(vel_util_get_langstr_string(nullptr, shown.name));
          names.push_back(item->from_earlier_report ? "<s>" + name + "</s>" : name);
          state.view_appearance = item->view_appearance;
          view_painter_draw_view(context_, canvas.cr.get(), state, 0, 0, 0, 0, 600, 900, 80, 60);
          view_painter_draw_view_summary(context_, nullptr, canvas.cr.get(), state, 0, 600);
          if (shown.name.translations.empty() != empty(state.name_rectangle) ||
              shown.comment.translations.empty() != empty(state.comment_rectangle)) {
            failures.push_back(what + ": summary of view \"" + name +
                               "\": a name or comment row where there is no text, or none "
                               "where there is");
          }
        }
        if (listed != names) {
          failures.push_back(what + ": report contents menu: the views listed are not their names");
        }
      }
    }
    context_.object_file.reset();
  }

  // The Editor's opening of the last report's first view, written back, and
  // what the Organiser and printing make of the file; the tools run side by
  // side, as they only read the file.
  void run_tools(std::vector<std::string>& failures, const std::string& what, bool has_shown_view) {
    struct Cell {
      const char* what;
      const char* tool;
      std::vector<std::string> args;
      std::future<ToolRun> run;
    };
    std::vector<Cell> cells;
    if (has_shown_view) {
      cells.push_back({"veledit-tool edit",
                       "veledit-tool",
                       {"edit", path_, out_, "--report-type", "0", "--report", "1", "--view", "0",
                        "--script", script_},
                       {}});
    }
    cells.push_back({"veledit-tool codesets",
                     "veledit-tool",
                     {"codesets", path_, "--workspace", workspace_folder_},
                     {}});
    cells.push_back({"velprint-tool print", "velprint-tool", {"print", path_, pdf_}, {}});
    cells.push_back(
        {"velorganiser-tool export", "velorganiser-tool", {"export", path_, export_folder_}, {}});
    cells.push_back({"velorganiser-tool workspace-list",
                     "velorganiser-tool",
                     {"workspace-list", workspace_folder_},
                     {}});
    for (Cell& cell : cells) {
      cell.run = std::async(std::launch::async, [&cell] { return tool(cell.tool, cell.args); });
    }
    for (Cell& cell : cells) {
      const ToolRun run = cell.run.get();
      const bool listed =
          cell.args[0] != "workspace-list" || run.out.rfind("EMPTY-1\tok\t", 0) == 0;
      if (run.status != 0 || !listed)
        failures.push_back(what + ": " + cell.what + ": " + outcome(run));
    }
  }

  std::string path_;
  const std::string out_ = folder_.file("out.velmoranth");
  const std::string pdf_ = folder_.file("out.pdf");
  const std::string script_ = folder_.file("nothing.script");
  const std::string export_folder_ = folder_.file("export");
};

// One test per emptied file: each runs the tools, and all of them in one test
// took longer than the test runner's limit on a loaded machine.
class EmptiedFile : public EmptyTexts, public ::testing::WithParamInterface<size_t> {};

TEST_P(EmptiedFile, OpensPrintsExportsAndLists) {
  const vel_test::EmptiedFile c = vel_test::emptied_files().at(GetParam());
  std::vector<std::string> failures;
  vel_test::FullObjectFile full = vel_test::make_full_object_file();
  c.empty(full);
  const bool has_shown_view = !full.ongoing->view_appearances.empty();
  ASSERT_TRUE(vel_object_file_io_write(*full.file, path_)) << c.what << ": " << vel_error_get();
  show_in_editor(failures, c.what);
  run_tools(failures, c.what, has_shown_view);
  std::string table;
  for (const std::string& failure : failures) table += failure + "\n";
  EXPECT_TRUE(failures.empty()) << table;
}

INSTANTIATE_TEST_SUITE_P(Each, EmptiedFile,
                         ::testing::Range<size_t>(0, vel_test::emptied_files().size()),
                         [](const ::testing::TestParamInfo<size_t>& case_info) {
                           std::string name = vel_test::emptied_files().at(case_info.param).what;
                           for (char& c : name) {
                             if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                           }
                           return name;
                         });

// A mark numbered at the top of the item counter leaves no number for a new
// item; the file is still read, shown, printed, exported, listed and
// written back as it was (adding to it is refused: the Editor tool's tests).
TEST_F(EmptyTexts, AFileWhoseItemNumbersAreUsedUpOpensPrintsAndRoundTrips) {
  constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
  vel_test::FullObjectFile full = vel_test::make_full_object_file();
  full.mark2->number = kTop;
  full.file->next_item_number = kTop;
  ASSERT_TRUE(vel_object_file_io_write(*full.file, path_)) << vel_error_get();
  std::vector<std::string> failures;
  show_in_editor(failures, "used up");
  run_tools(failures, "used up", true);
  std::string table;
  for (const std::string& failure : failures) table += failure + "\n";
  EXPECT_TRUE(failures.empty()) << table;

  // The Editor's tool wrote it back as it was.
  EXPECT_EQ(bytes_of(out_), bytes_of(path_));
  std::unique_ptr<VelObjectFile> again = vel_object_file_io_read(out_);
  ASSERT_TRUE(again) << vel_error_get();
  EXPECT_EQ(again->next_item_number, kTop);
  EXPECT_EQ(again->report_types.first()->views.first()->marks.last()->number, kTop);
}

}  // namespace
