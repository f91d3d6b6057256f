// Every action that changes the object file leaves it counted as changed and
// tells the main window: closing then asks to save. Each row starts from a
// file just saved, runs one action headless and tries to close.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/langstr.h"
#include "core/remark.h"
#include "core/text_sheet.h"
#include "editor/codeset_dialog.h"
#include "editor/editor_model.h"
#include "editor/images_and_views.h"
#include "editor/main_window.h"
#include "editor/mark_editing.h"
#include "editor/mark_history.h"
#include "editor/mark_windows.h"
#include "editor/object_file_config.h"
#include "editor/report_gui.h"
#include "editor/report_type_manager.h"
#include "editor/tool_icons.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/mark_editing_headless.h"
#include "tests/scripted_prompter.h"

namespace {

using vel_test::ScriptedPrompter;
using Kind = VelMessageKind;

// The question try_to_close_object_file must raise after every row; the loop answers it with
// Cancel and then expects the close to return false.
const char kSaveChanges[] = "Do you want to save your changes before closing the object file?";

// build() sets this counter to zero, and count_window_told raises it each time the context reports
// a change; after each row the loop requires it to be at least 1.
int g_windows_told = 0;
void count_window_told(EditorContext&) {
  ++g_windows_told;
}

// A canvas for report_type_manager_commit in the "report types" row: it claims a report is
// present, shows no report type and ignores requests to show one, so the commit runs without a
// real view.
class NoCanvas : public ReportTypeCanvas {
 public:
  VelReportType* shown_report_type() override { return nullptr; }
  bool has_report() override { return true; }
  void show_report_type(VelReportType*) override {}
};

// A file of one report type: a locked report and the ongoing one, one view
// with mark 3 drawn in both, close-up 2 and a checkbox on the ongoing
// report's text sheet. The headless canvas shows the ongoing report's view.
// Public, for the table's actions.
class ObjectFileChanges : public vel_test::EditorWorkspaceTest {
 public:
  // Rebuilt for every row so each action starts from the same file; editing_ is reset first so the
  // MarkEditing from the previous row is gone before the file, canvas and panel it was built with
  // are replaced.
  void build() {
    editing_.reset();
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "F1";
    file.next_item_number = 4;
    type_ = file.report_types.append(vel_report_type_new(vel_test::en("Survey")));
    view_ = type_->views.append(vel_view_new());
    view_->mount_size = 100;
    older_ = type_->reports.append(vel_report_new());
    // The locked report's appearance of the view; mark 3's figure is drawn here first and then
    // cloned into the ongoing report, so the mark appears in both reports.
    VelViewAppearance* older_view = older_->view_appearances.append(vel_view_appearance_new(view_));
    ongoing_ = type_->reports.append(vel_report_new());
    shown_ = ongoing_->view_appearances.append(vel_view_appearance_new(view_));
    // Marks the type's last report as the ongoing one; the "report started" row clears this flag
    // before it starts a new report.
    type_->ongoing = true;

    mark_ = vel_view_add_mark(*view_, vel_mark_new());
    mark_->number = 3;
    VelMarkAppearance* first = older_view->mark_appearances.append(vel_mark_appearance_new(mark_));
    first->colour = 0x0000FF;
    auto figure = vel_figure_new();
    // The figure is a horizontal line from (50, 100) to (150, 100); the "hand" drag starts at
    // (100, 100) and the "eraser" clicks at (100, 100), both on this line.
    vel_figure_add_point(*figure, vel_point_new(50, 100));
    vel_figure_add_point(*figure, vel_point_new(150, 100));
    vel_mark_appearance_add_figure(*first, std::move(figure));
    // The ongoing view gets a copy of the locked report's appearance; old_mark_ is the appearance
    // that edit_old_mark and the comment and erase rows work on.
    old_mark_ = shown_->mark_appearances.append(vel_mark_appearance_clone(*first));
    old_mark_->id_shown = true;
    // Close-up 2, 40 by 40, is the target of the "close-up comment" and "close-up erased" rows.
    closeup_ = shown_->closeups.append(vel_closeup_new());
    closeup_->number = 2;
    closeup_->width = 40;
    closeup_->height = 40;

    VelTextSheetSegment* segment =
        ongoing_->text_sheet->segments.append(std::make_unique<VelTextSheetSegment>());
    VelTextSheetBlock* block = segment->blocks.append(std::make_unique<VelTextSheetBlock>());
    VelTextSheetRow* row = block->rows.append(std::make_unique<VelTextSheetRow>());
    VelTextSheetField* box =
        row->fields.append(vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));
    // The checkbox covers (0,0)-(50,20) inside a block covering (0,0)-(300,100); "text sheet
    // field" clicks (10,10), inside the checkbox, and "text sheet menu" clicks (100,50), inside
    // the block but outside any field.
    box->hit_rectangle = VelRectangle{0, 0, 50, 20};
    block->hit_rectangle = VelRectangle{0, 0, 300, 100};

    canvas_ = std::make_unique<HeadlessEditingCanvas>();
    panel_ = std::make_unique<HeadlessEditingPanel>();
    // The canvas starts on the ongoing report's view; the two text sheet rows call set_contents
    // again with a null view appearance before they click.
    canvas_->set_contents(type_, ongoing_, shown_);
    MarkEditingWindows windows;
    // Each finishing window is a stub that returns true, so finishing a mark, a close-up or the
    // text sheet menu needs no real window.
    windows.mark_finish = [](VelReportType&, VelReport&, VelViewAppearance&, VelMarkAppearance&) {
      return true;
    };
    windows.closeup_finish = [](VelReportType&, VelReport&, VelViewAppearance&, VelCloseup&) {
      return true;
    };
    windows.text_sheet_menu = [](VelTextSheet*, bool, VelTextSheetSegment*, VelTextSheetBlock*,
                                 VelTextSheetRow*) { return true; };
    editing_ = std::make_unique<MarkEditing>(context_, *canvas_, *panel_, std::move(windows));
    // The canvas is given the editing so that presses and releases sent to it reach the
    // MarkEditing built above.
    canvas_->editing = editing_.get();

    // As just opened or saved.
    context_.modified = false;
    context_.is_new = false;
    context_.show_object_file_changed = count_window_told;
    g_windows_told = 0;
  }
  // The editing is destroyed before mark history is stopped and before the base workspace is torn
  // down.
  void TearDown() override {
    editing_.reset();
    stop_mark_history();
    EditorWorkspaceTest::TearDown();
  }

  EditorContext& context() { return context_; }
  MarkEditing& e() { return *editing_; }
  // A click is a press and a release at the same point, with no move between them.
  void click(double x, double y) {
    headless_editing_press(e(), *canvas_, x, y);
    headless_editing_release(e());
  }
  // A drag sends one move at the midpoint and one at the end; for example, drag(20, 20, 60, 70)
  // moves through (40, 45) to (60, 70) before the release.
  void drag(double x0, double y0, double x1, double y1) {
    headless_editing_press(e(), *canvas_, x0, y0);
    headless_editing_move(*canvas_, (x0 + x1) / 2, (y0 + y1) / 2);
    headless_editing_move(*canvas_, x1, y1);
    headless_editing_release(e());
  }
  // A new mark drawn with the tool, then finished.
  void draw_new_mark(int tool, const std::function<void()>& strokes) {
    // Order matters: the add-mark button starts a new mark before a tool is picked, and
    // finish_mark_callback ends the mark after the strokes.
    add_mark_button_clicked_callback(e());
    tool_picked_callback(e(), tool);
    strokes();
    finish_mark_callback(e());
  }
  // Mark 3 edited with the tool, then finished.
  void edit_old_mark(int tool, const std::function<void()>& strokes) {
    // Edits the existing appearance of mark 3 rather than adding one; the tool is picked only
    // after editing has started.
    start_editing_mark(e(), old_mark_, false, false);
    tool_picked_callback(e(), tool);
    strokes();
    finish_mark_callback(e());
  }

  VelReportType* type_ = nullptr;
  VelView* view_ = nullptr;
  VelReport* older_ = nullptr;
  VelReport* ongoing_ = nullptr;
  VelViewAppearance* shown_ = nullptr;
  VelMark* mark_ = nullptr;
  VelMarkAppearance* old_mark_ = nullptr;
  VelCloseup* closeup_ = nullptr;
  std::unique_ptr<HeadlessEditingCanvas> canvas_;
  std::unique_ptr<HeadlessEditingPanel> panel_;
  std::unique_ptr<MarkEditing> editing_;
};

TEST_F(ObjectFileChanges, EveryChangeCountsAndClosingAsksToSave) {
  using Self = ObjectFileChanges;
  // action names the row in SCOPED_TRACE output; run gets the fixture and the prompter on which
  // the row must script every message it expects.
  struct Case {
    const char* action;
    std::function<void(Self&, ScriptedPrompter&)> run;
  };
  // Builds a stroke closure that holds the fixture by reference and drags from (20, 20) to (60,
  // 70).
  const auto drag_stroke = [](Self& t) { return [&t] { t.drag(20, 20, 60, 70); }; };
  const auto new_mark = [drag_stroke](int tool) {
    return
        [tool, drag_stroke](Self& t, ScriptedPrompter&) { t.draw_new_mark(tool, drag_stroke(t)); };
  };
  // Stands in for the text window: it writes the typed words as English text and returns true, as
  // OK would.
  const auto text_runner = [](const char* typed) {
    return [typed](EditorContext&, VelLangstr& text, const MarkWindowsTextRequest&) {
      text = vel_test::en(typed);
      return true;
    };
  };
  const std::vector<Case> cases = {
      {"freehand line", new_mark(TOOL_FREEHAND_LINE)},
      {"straight line", new_mark(TOOL_STRAIGHT_LINE)},
      {"arrow", new_mark(TOOL_ARROW)},
      {"closed freehand", new_mark(TOOL_CLOSED_FREEHAND)},
      {"ellipse", new_mark(TOOL_ELLIPSE)},
      {"rectangle", new_mark(TOOL_RECTANGLE)},
      {"polygon",
       [](Self& t, ScriptedPrompter&) {
         // Five clicks, the last back on the first point (10, 10), outline a square 50 units wide.
         t.draw_new_mark(TOOL_POLYGON, [&t] {
           for (const auto& [x, y] : {std::pair{10, 10}, {60, 10}, {60, 60}, {10, 60}, {10, 10}})
             t.click(x, y);
         });
       }},
      {"symbol",
       [](Self& t, ScriptedPrompter&) {
         t.draw_new_mark(TOOL_SYMBOL, [&t] {
           // Symbol 2 is picked before its spot (40, 40) is clicked.
           symbol_picked_callback(t.e(), 2);
           t.click(40, 40);
         });
       }},
      {"remark codes",
       [](Self& t, ScriptedPrompter&) {
         auto remark = vel_remark_new();
         remark->code = "A";
         vel_langstr_set_translation(remark->description, "en", "Crack");
         // The panel is given one selected remark, code "A", for the remark-codes tool to place at
         // the click.
         t.panel_->selected_remarks = std::make_unique<VelRemarkList>();
         vel_remark_list_add_remark_last(*t.panel_->selected_remarks, std::move(remark));
         t.draw_new_mark(TOOL_REMARK_CODES, [&t] { t.click(40, 40); });
       }},
      {"text",
       [](Self& t, ScriptedPrompter&) {
         // The text tool takes the panel's selected text, "Loose".
         t.panel_->has_selected_text = true;
         t.panel_->selected_text = "Loose";
         t.draw_new_mark(TOOL_TEXT, [&t] { t.click(40, 40); });
       }},
      {"hand",
       [](Self& t, ScriptedPrompter&) {
         t.edit_old_mark(TOOL_HAND, [&t] { t.drag(100, 100, 120, 130); });
       }},
      {"eraser",
       [](Self& t, ScriptedPrompter&) {
         t.edit_old_mark(TOOL_ERASER, [&t] { t.click(100, 100); });
       }},
      {"mark ID",
       [](Self& t, ScriptedPrompter&) {
         t.edit_old_mark(TOOL_MARK_ID, [&t] { t.click(30, 160); });
       }},
      {"close-up",
       [](Self& t, ScriptedPrompter&) {
         add_closeup_button_clicked_callback(t.e());
         t.drag(20, 20, 150, 150);
         finish_closeup_button_clicked_callback(t.e());
       }},
      {"text sheet field",
       [](Self& t, ScriptedPrompter&) {
         // A null view appearance, so the click goes to the ongoing report's text sheet and lands
         // in the checkbox's hit rectangle.
         t.canvas_->set_contents(t.type_, t.ongoing_, nullptr);
         t.click(10, 10);
       }},
      {"text sheet menu",
       [](Self& t, ScriptedPrompter&) {
         // A null view appearance again; (100, 50) is inside the block but outside the checkbox,
         // so the stubbed text_sheet_menu answers.
         t.canvas_->set_contents(t.type_, t.ongoing_, nullptr);
         t.click(100, 50);
       }},
      {"mark comment",
       [text_runner](Self& t, ScriptedPrompter&) {
         MarkWindowsTextRunnerScope window(text_runner("chip"));
         mark_gui_edit_comment(t.context(), *t.type_, *t.ongoing_, *t.old_mark_);
       }},
      {"removal comment",
       [text_runner](Self& t, ScriptedPrompter&) {
         // The ongoing report's appearance of mark 3 is destroyed and id_placed is set on the mark
         // before its removal comment is edited through the mark itself.
         vel_mark_appearance_destroy(t.old_mark_);
         t.mark_->id_placed = true;
         MarkWindowsTextRunnerScope window(text_runner("lost"));
         mark_gui_edit_removal_comment(t.context(), *t.type_, *t.ongoing_, *t.mark_);
       }},
      {"close-up comment",
       [text_runner](Self& t, ScriptedPrompter&) {
         MarkWindowsTextRunnerScope window(text_runner("edge"));
         closeup_gui_edit_comment(t.context(), *t.type_, *t.ongoing_, *t.closeup_);
       }},
      {"close-up erased",
       [](Self& t, ScriptedPrompter& prompter) {
         // The erase question must be answered Yes for the close-up to go.
         prompter.expect(Kind::question, "Do you really want to erase this close-up?", "Yes");
         closeup_gui_erase_closeup(t.context(), *t.type_, *t.ongoing_, *t.closeup_);
       }},
      {"mark erased",
       [text_runner](Self& t, ScriptedPrompter&) {
         MarkWindowsTextRunnerScope window(text_runner("gone"));
         // Erasing the mark opens the text window, and the runner answers it with "gone".
         mark_gui_erase_mark(t.context(), *t.type_, *t.ongoing_, t.old_mark_);
       }},
      {"report started",
       [](Self& t, ScriptedPrompter&) {
         // The ongoing flag is cleared before start_new; the details runner dates the new report
         // today and returns 1, as accepting the details would.
         t.type_->ongoing = false;
         ReportDetailsWindowRunnerScope details(
             [](EditorContext&, VelReport& report, const VelDate*) {
               vel_date_init_to_today(report.date);
               return 1;
             });
         // Starts a new report of type "Survey" through the report GUI.
         report_gui_start_new(t.context(), *t.type_);
       }},
      {"report details",
       [](Self& t, ScriptedPrompter&) {
         ReportDetailsWindowRunnerScope details(
             [](EditorContext&, VelReport&, const VelDate*) { return 1; });
         report_gui_edit_details(t.context(), *t.ongoing_, nullptr);
       }},
      {"report locked",
       [](Self& t, ScriptedPrompter& prompter) {
         // The lock question is answered Yes, so report_gui_lock goes ahead.
         prompter.expect(Kind::question, kReportLockQuestion, "Yes");
         report_gui_lock(t.context(), *t.type_);
       }},
      {"report types",
       [](Self& t, ScriptedPrompter&) {
         // A type named "Loan" is added to the manager and committed with the NoCanvas above.
         ReportTypeManager manager = report_type_manager_new(t.context());
         report_type_manager_add(manager, vel_test::en("Loan"));
         NoCanvas canvas;
         report_type_manager_commit(manager, canvas);
       }},
      {"report type from a template",
       [](Self& t, ScriptedPrompter&) {
         ReportTypeManager manager = report_type_manager_new(t.context());
         // The template reader is replaced by a closure that appends a type straight to the file
         // and returns true, so no template file is read.
         manager.read_template = [](EditorContext& context) {
           vel_object_file_add_report_type(*context.object_file,
                                           vel_report_type_new(vel_test::en("Loan")));
           return true;
         };
         report_type_manager_read_from_template(manager);
       }},
      {"views and images",
       [](Self& t, ScriptedPrompter&) {
         // The work starts from the ongoing report's rows; one 8 by 8 photo and a row for it are
         // added, and the commit is given every row.
         ImageManagerWork work;
         work.file = t.context().object_file.get();
         work.report_type = t.type_;
         work.report = t.ongoing_;
         image_manager_work_add_report_rows(work);
         work.new_images.push_back(vel_test::make_photo(8, 8, 0x808080));
         work.rows.push_back(image_manager_row_new_for_image(work.new_images.back().get()));
         std::vector<ImageManagerRow*> rows;
         for (const auto& row : work.rows) rows.push_back(row.get());
         image_manager_commit(t.context(), work, {work.new_images.back().get()}, rows, nullptr, {});
       }},
      {"codesets",
       [](Self& t, ScriptedPrompter&) {
         // The codeset is released from its owner and passed as the only chosen codeset.
         VelCodeset* codeset =
             vel_test::make_codeset("Paint", "Lab", {{"P1", "Peeling"}}).release();
         apply_codeset_choice(t.context(), {codeset}, {});
       }},
      {"object ID", [](Self& t, ScriptedPrompter&) { change_object_id(t.context(), "F2"); }},
      {"inventory IDs",
       [](Self& t, ScriptedPrompter&) { apply_inventory_ids(t.context(), {"INV-1"}); }},
  };
  // Each row runs on a fresh file from build(); its prompter lives in an inner block, so that
  // prompter's done() is checked before the closing prompter is made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    build();
    {
      ScriptedPrompter prompter;
      c.run(*this, prompter);
      EXPECT_TRUE(prompter.done());
    }
    // The action must leave no mark or close-up editing open.
    EXPECT_EQ(e().state, MainWindowEditState::none);
    EXPECT_TRUE(context_.modified);
    EXPECT_GE(g_windows_told, 1) << "the main window was not told";
    ScriptedPrompter prompter;
    prompter.expect(Kind::question, kSaveChanges, "Cancel");
    EXPECT_FALSE(try_to_close_object_file(context_));
    EXPECT_TRUE(prompter.done());
    // The callback is cleared after each row; the next build() sets it again.
    context_.show_object_file_changed = nullptr;
  }
}

}  // namespace
