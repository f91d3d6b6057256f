// The report type manager without a display: what its rows do before OK, and
// what OK and Cancel leave in the object file and on the canvas. The window
// itself is tested in test_object_file_config_gui.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object_file.h"
#include "core/remark.h"
#include "core/text_sheet.h"
#include "core/view.h"
#include "editor/report_type_manager.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

using vel_test::ScriptedPrompter;
using Kind = VelMessageKind;

const char kHasReports[] = "There are reports of this type, so it cannot be erased.";

VelLangstr text(std::string_view s) {
  return vel_test::en(s);
}

// Empty for no text at all.
VelLangstr text_of_case(const char* s) {
  return s[0] != '\0' ? text(s) : VelLangstr();
}

// Records what the commit asked of it, with the number of report types the
// file had at that moment: the canvas must let go of a type before it dies.
class FakeCanvas : public ReportTypeCanvas {
 public:
  explicit FakeCanvas(const VelObjectFile& file) : file_(file) {}
  VelReportType* shown_report_type() override { return shown; }
  bool has_report() override { return report; }
  void show_report_type(VelReportType* type) override {
    calls.push_back({type, file_.report_types.count()});
    shown = type;
    report = false;
  }

  struct Call {
    VelReportType* type;
    int types_in_file;
  };
  VelReportType* shown = nullptr;
  bool report = true;
  std::vector<Call> calls;

 private:
  const VelObjectFile& file_;
};

class ReportTypeManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    // "Survey" has a locked report; "Loan" only its working report.
    survey_ = file.report_types.append(vel_report_type_new(text("Survey")));
    survey_->reports.append(vel_report_new());
    loan_ = file.report_types.append(vel_report_type_new(text("Loan")));
    loan_->no_report_yet = true;
    loan_->reports.append(vel_report_new());
  }

  std::vector<std::string> file_names() const {
    std::vector<std::string> names;
    for (const VelReportType* type : context_.object_file->report_types)
      names.push_back(type->name.translations.front().text);
    return names;
  }
  static std::vector<std::string> row_texts(const ReportTypeManager& manager) {
    std::vector<std::string> out;
    for (int i = 0; i < static_cast<int>(manager.rows.size()); ++i)
      out.push_back(report_type_manager_row_text(manager, i));
    return out;
  }

  EditorContext context_;
  VelReportType* survey_ = nullptr;
  VelReportType* loan_ = nullptr;
};

TEST_F(ReportTypeManagerTest, RowsCopyTheNamesAndOnlyOkTakesRenames) {
  ReportTypeManager manager = report_type_manager_new(context_);
  EXPECT_EQ(row_texts(manager), (std::vector<std::string>{"Survey", "Loan"}));
  report_type_manager_rename(manager, 1, text("Lending"));
  EXPECT_EQ(row_texts(manager), (std::vector<std::string>{"Survey", "Lending"}));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey", "Loan"}));

  FakeCanvas canvas(*context_.object_file);
  canvas.shown = survey_;
  ASSERT_TRUE(report_type_manager_commit(manager, canvas));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey", "Lending"}));
  EXPECT_TRUE(context_.modified);
  EXPECT_TRUE(canvas.calls.empty());
}

// Erasing is refused while the type has reports; a type of the file goes by
// OK, one added in the dialog at once.
TEST_F(ReportTypeManagerTest, EraseWithAndWithoutReports) {
  ReportTypeManager manager = report_type_manager_new(context_);
  {
    ScriptedPrompter prompter;
    prompter.expect(Kind::error, kHasReports);
    EXPECT_FALSE(report_type_manager_erase(manager, 0));
  }
  EXPECT_EQ(manager.rows.size(), 2u);
  EXPECT_TRUE(report_type_manager_erase(manager, 1));

  const int added = report_type_manager_add(manager, text("Exhibition"));
  EXPECT_EQ(added, 1);
  ASSERT_EQ(manager.added.size(), 1u);
  EXPECT_TRUE(report_type_manager_erase(manager, added));
  EXPECT_TRUE(manager.added.empty());
  EXPECT_EQ(row_texts(manager), (std::vector<std::string>{"Survey"}));
  // Nothing reached the file yet.
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey", "Loan"}));

  FakeCanvas canvas(*context_.object_file);
  canvas.shown = survey_;
  ASSERT_TRUE(report_type_manager_commit(manager, canvas));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey"}));
}

// A type without reports yet may already hold work on its placeholder:
// marks on its views or filled-in fields. Erasing it asks first, and OK drops
// the remark codes that only its marks used from the active list.
TEST_F(ReportTypeManagerTest, ErasingAPreparedTypeAsksAndDropsItsCodes) {
  VelObjectFile& file = *context_.object_file;
  for (const char* code : {"A1", "B2", "C3"}) {
    auto remark = vel_remark_new();
    remark->code = code;
    vel_remark_list_add_remark_sorted(file.active_remark_list, std::move(remark));
  }
  // A mark of the survey with A1 and B2; the loan's placeholder's with C3.
  const auto add_mark = [](VelReportType& type, std::vector<const char*> codes) {
    VelView* view = type.views.append(vel_view_new());
    VelViewAppearance* shown =
        type.reports.last()->view_appearances.append(vel_view_appearance_new(view));
    VelMarkAppearance* appearance = shown->mark_appearances.append(
        vel_mark_appearance_new(vel_view_add_mark(*view, vel_mark_new())));
    VelRemarktag* tag = vel_mark_appearance_add_remarktag(*appearance, vel_remarktag_new());
    for (const char* code : codes)
      vel_remarktag_add_code(*tag, vel_remarktag_code_new())->code = code;
    return shown;
  };
  add_mark(*survey_, {"A1", "B2"});
  VelViewAppearance* loan_view = add_mark(*loan_, {"C3"});
  VelMarkAppearance* loan_mark = loan_view->mark_appearances.first();
  VelTextSheetSegment* segment = vel_text_sheet_add_segment(
      *loan_->reports.last()->text_sheet, std::make_unique<VelTextSheetSegment>());
  VelTextSheetRow* row = segment->blocks.append(std::make_unique<VelTextSheetBlock>())
                             ->rows.append(std::make_unique<VelTextSheetRow>());
  VelTextSheetField* text =
      row->fields.append(vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
  VelTextSheetField* box =
      row->fields.append(vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));

  struct Case {
    const char* what;
    bool mark;
    const char* text;
    bool ticked;
    bool asks;
  };
  const Case cases[] = {
      {"a mark", true, "", false, true},
      {"a text field filled in", false, "Crate 4", false, true},
      {"a ticked box", false, "", true, true},
      {"only the template's empty fields", false, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<VelMarkAppearance> kept;
    if (!c.mark) kept = vel_mark_appearance_remove(loan_mark);
    text->text = text_of_case(c.text);
    box->selected = c.ticked;
    ReportTypeManager manager = report_type_manager_new(context_);
    if (c.asks) {
      ScriptedPrompter prompter;
      prompter.expect(Kind::warning_question, kErasePreparedReportTypeQuestion, "No");
      EXPECT_FALSE(report_type_manager_erase(manager, 1));
      EXPECT_EQ(manager.rows.size(), 2u);
      prompter.expect(Kind::warning_question, kErasePreparedReportTypeQuestion, "Yes");
      EXPECT_TRUE(report_type_manager_erase(manager, 1));
      EXPECT_TRUE(prompter.done());
    } else {
      ScriptedPrompter nothing;
      EXPECT_TRUE(report_type_manager_erase(manager, 1));
    }
    EXPECT_EQ(manager.rows.size(), 1u);
    if (kept) loan_view->mark_appearances.append(std::move(kept));
  }

  // OK: the loan's code goes with it, the survey's stay.
  ReportTypeManager manager = report_type_manager_new(context_);
  {
    ScriptedPrompter prompter;
    prompter.expect(Kind::warning_question, kErasePreparedReportTypeQuestion, "Yes");
    ASSERT_TRUE(report_type_manager_erase(manager, 1));
  }
  FakeCanvas canvas(file);
  canvas.shown = survey_;
  ASSERT_TRUE(report_type_manager_commit(manager, canvas));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey"}));
  std::vector<std::string> codes;
  for (const VelRemark* remark : file.active_remark_list) codes.push_back(remark->code);
  EXPECT_EQ(codes, (std::vector<std::string>{"A1", "B2"}));
}

// An added type joins the file by OK with exactly one report, not yet
// started, after the file's own types and in list order.
TEST_F(ReportTypeManagerTest, AddedTypesGetOneReportInListOrder) {
  ReportTypeManager manager = report_type_manager_new(context_);
  report_type_manager_add(manager, text("Exhibition"));
  report_type_manager_add(manager, text("Transport"));
  FakeCanvas canvas(*context_.object_file);
  canvas.shown = survey_;
  ASSERT_TRUE(report_type_manager_commit(manager, canvas));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey", "Loan", "Exhibition", "Transport"}));
  for (const VelReportType* type : context_.object_file->report_types) {
    if (type == survey_ || type == loan_) continue;
    EXPECT_TRUE(type->no_report_yet);
    EXPECT_FALSE(type->ongoing);
    EXPECT_EQ(type->reports.count(), 1);
  }
  EXPECT_TRUE(manager.added.empty());
}

TEST_F(ReportTypeManagerTest, CancelLeavesTheFileAsItWas) {
  {
    ReportTypeManager manager = report_type_manager_new(context_);
    report_type_manager_rename(manager, 0, text("Renamed"));
    report_type_manager_erase(manager, 1);
    report_type_manager_add(manager, text("Exhibition"));
  }
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey", "Loan"}));
  EXPECT_FALSE(context_.modified);
}

TEST_F(ReportTypeManagerTest, AnEmptyListIsRefused) {
  ReportTypeManager manager = report_type_manager_new(context_);
  ASSERT_TRUE(report_type_manager_erase(manager, 1));
  manager.rows.clear();  // as if "Survey" could go too
  FakeCanvas canvas(*context_.object_file);
  canvas.shown = survey_;
  ScriptedPrompter prompter;
  prompter.expect(Kind::error, "The object file must have at least one report type.");
  EXPECT_FALSE(report_type_manager_commit(manager, canvas));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey", "Loan"}));
  EXPECT_FALSE(context_.modified);
  EXPECT_TRUE(canvas.calls.empty());
}

// The canvas lets go of an erased type before it is destroyed, then shows the
// first type; a canvas that showed no report gets it as well.
TEST_F(ReportTypeManagerTest, TheCanvasMovesToTheFirstType) {
  struct Case {
    const char* name;
    bool erase_loan;
    bool shows_loan;
    bool has_report;
    std::vector<int> types_in_file_at_calls;
    std::vector<bool> calls_empty_the_canvas;
  };
  const Case cases[] = {
      {"the shown type erased", true, true, true, {2, 1}, {true, false}},
      {"another type erased", true, false, true, {}, {}},
      {"nothing shown", false, false, false, {2}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ReportTypeManager manager = report_type_manager_new(context_);
    if (c.erase_loan) {
      ASSERT_TRUE(report_type_manager_erase(manager, 1));
    }
    FakeCanvas canvas(*context_.object_file);
    canvas.shown = c.shows_loan ? loan_ : survey_;
    canvas.report = c.has_report;
    ASSERT_TRUE(report_type_manager_commit(manager, canvas));
    std::vector<int> counts;
    std::vector<bool> empties;
    for (const FakeCanvas::Call& call : canvas.calls) {
      counts.push_back(call.types_in_file);
      empties.push_back(call.type == nullptr);
    }
    EXPECT_EQ(counts, c.types_in_file_at_calls);
    EXPECT_EQ(empties, c.calls_empty_the_canvas);
    if (!canvas.calls.empty()) {
      EXPECT_EQ(canvas.shown, context_.object_file->report_types.first());
    }
  }
}

// A type read from a template is in the file at once: the file is modified
// then, and it stays after Cancel. A reading that adds nothing adds no row.
TEST_F(ReportTypeManagerTest, ReadingFromTemplate) {
  ReportTypeManager manager = report_type_manager_new(context_);
  manager.read_template = [](EditorContext&) { return false; };
  EXPECT_EQ(report_type_manager_read_from_template(manager), -1);
  // A chooser that reports success without adding must not list the last
  // type twice.
  manager.read_template = [](EditorContext&) { return true; };
  EXPECT_EQ(report_type_manager_read_from_template(manager), -1);
  EXPECT_EQ(manager.rows.size(), 2u);
  EXPECT_FALSE(context_.modified);

  manager.read_template = [](EditorContext& context) {
    auto type = vel_report_type_new(text("Insurance"));
    type->no_report_yet = true;
    type->reports.append(vel_report_new());
    vel_object_file_add_report_type(*context.object_file, std::move(type));
    return true;
  };
  EXPECT_EQ(report_type_manager_read_from_template(manager), 2);
  EXPECT_EQ(row_texts(manager), (std::vector<std::string>{"Survey", "Loan", "Insurance"}));
  EXPECT_TRUE(context_.modified);
  EXPECT_TRUE(manager.added.empty());

  // Dropped without OK, as Cancel does.
  manager = ReportTypeManager();
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey", "Loan", "Insurance"}));

  // Erased again in a later run, OK removes it like any type of the file.
  ReportTypeManager again = report_type_manager_new(context_);
  ASSERT_TRUE(report_type_manager_erase(again, 2));
  FakeCanvas canvas(*context_.object_file);
  canvas.shown = survey_;
  ASSERT_TRUE(report_type_manager_commit(again, canvas));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Survey", "Loan"}));
}

}  // namespace
