// Starting and locking reports without a display: the details window is
// answered through its runner, messages through the scripted prompter; the
// two menus as laid out and the main window's choice of what they offer; the
// overview's scroll and overlay at the view's edges.
#include <gtest/gtest.h>

#include <cairo.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/display_list.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "core/remark.h"
#include "core/text_sheet.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/report_gui.h"
#include "editor/teleporter.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

using vel_test::ScriptedPrompter;

// A langstr with no language tag, used for every description, name and header in these tests.
VelLangstr text(std::string_view s) {
  return vel_test::untagged(s);
}

VelDate date(int y, int m, int d) {
  VelDate result;
  result.year = y;
  result.month = m;
  result.day = d;
  return result;
}

// Dates are compared through vel_date_compare rather than field by field.
bool same_date(const VelDate& a, const VelDate& b) {
  return vel_date_compare(a, b) == 0;
}

// The header text serves both as the new segment's header and as its single block's header. The
// returned segment belongs to the sheet.
VelTextSheetSegment* add_segment_with_block(VelTextSheet& sheet, const char* header) {
  const VelLangstr h = text(header);
  VelTextSheetSegment* segment = vel_text_sheet_add_segment(sheet, vel_text_sheet_segment_new(&h));
  vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&h));
  return segment;
}

// A remark tag with the code on a new mark's appearance in the view appearance.
VelMarkAppearance* add_mark(VelView& view, VelViewAppearance& appearance, int number,
                            const char* code) {
  // The mark is added to the view itself, so copies of the appearance can refer to the same mark.
  VelMark* mark = vel_view_add_mark(view, vel_mark_new());
  mark->number = number;
  VelMarkAppearance* ma = appearance.mark_appearances.append(vel_mark_appearance_new(mark));
  VelRemarktag* tag = vel_mark_appearance_add_remarktag(*ma, vel_remarktag_new());
  vel_remarktag_add_code(*tag, vel_remarktag_code_new())->code = code;
  return ma;
}

void add_remark(VelRemarkList& list, const char* code, const char* description) {
  // Appended, not sorted, so the list keeps the order of the calls; the fixture adds A, C, B.
  VelRemark* remark = list.append(vel_remark_new());
  remark->code = code;
  remark->description = text(description);
}

std::vector<std::string> codes(const VelRemarkList& list) {
  std::vector<std::string> result;
  for (const VelRemark* remark : list) result.push_back(remark->code);
  return result;
}

// What the details window is answered with: a date for OK, or Cancel. A
// refused date takes the next answer, as a user tries again.
struct DetailsAnswer {
  std::optional<VelDate> ok_date;  // none: Cancel
  // Null stores an empty description; a null signature likewise stores an empty string.
  const char* description = nullptr;
  const char* signature = nullptr;
};

class DetailsScript {
 public:
  // The scope installs run as the details window runner for as long as this object lives. answers_
  // is declared before scope_, so the answers exist before the runner can be called.
  explicit DetailsScript(std::deque<DetailsAnswer> answers)
      : answers_(std::move(answers)),
        scope_([this](EditorContext& context, VelReport& report, const VelDate* previous) {
          return run(context, report, previous);
        }) {}

  int runs = 0;
  std::optional<VelDate> shown_date;     // the date the window showed
  std::optional<VelDate> previous_date;  // the lower bound it was given
  // True once every answer was used, so a test can check that none was left over.
  bool done() const { return answers_.empty(); }

 private:
  // Answers one opening of the details window. It records the date shown and the lower bound, then
  // takes answers from the front until one of them ends the run.
  int run(EditorContext& context, VelReport& report, const VelDate* previous) {
    ++runs;
    shown_date = report.date;
    // A null bound is recorded as no value, which lets tests tell "no lower bound" apart from any
    // date.
    previous_date = previous != nullptr ? std::optional<VelDate>(*previous) : std::nullopt;
    while (!answers_.empty()) {
      const DetailsAnswer answer = answers_.front();
      answers_.pop_front();
      // An answer without a date is Cancel: 0, and nothing is stored.
      if (!answer.ok_date) return 0;
      // A refused date brings the error message the test's prompter expects, and the loop takes
      // the next answer as a user trying again.
      if (!report_details_accept_date(context, previous, *answer.ok_date)) continue;
      // Only an accepted date stores the details, so a Cancel after a refusal leaves description
      // and signature untouched.
      report_details_store(report, *answer.ok_date,
                           answer.description != nullptr ? text(answer.description) : VelLangstr{},
                           answer.signature != nullptr ? answer.signature : "");
      return 1;
    }
    // Running out of answers fails the test and counts as Cancel.
    ADD_FAILURE() << "the details window ran out of answers";
    return 0;
  }

  std::deque<DetailsAnswer> answers_;
  ReportDetailsWindowRunnerScope scope_;
};

// A file whose "Survey" type has a locked report of 2024-05-10 (a view with
// two marks and a close-up, a text sheet of its own, a remark snapshot) and a
// "Loan" type without report yet, whose placeholder has a description and a
// signature.
class ReportGuiTest : public testing::Test {
 protected:
  void SetUp() override { build(); }

  // A test can call this again to start over. It replaces context_.object_file and with it every
  // pointer below.
  void build() {
    // Cleared so that tests can tell whether an action marked the file modified.
    context_.modified = false;
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "R1";
    const VelLangstr basic = text("Measurements");
    // The live basic data: one block headed "Measurements", which is copied into a report when it
    // is locked.
    vel_text_sheet_segment_add_block(*file.basic_data, vel_text_sheet_block_new(&basic));
    add_remark(file.active_remark_list, "A", "Abrasion");
    add_remark(file.active_remark_list, "C", "Crack");
    // No mark uses it any more, but the locked report's snapshot does.
    add_remark(file.active_remark_list, "B", "Blister");

    survey_ = file.report_types.append(vel_report_type_new(text("Survey")));
    view_ = survey_->views.append(vel_view_new());
    locked_ = survey_->reports.append(vel_report_new());
    // Only the locked report gets an identifier; the placeholder's stays nil until a start
    // succeeds.
    vel_uuid_generate(locked_->identifier);
    locked_->date = date(2024, 5, 10);
    locked_->description = text("First look");
    locked_->signature = "AB";
    // The locked report's own copy of the basic data goes into its leading segment, followed by
    // its own "Frame" and "Canvas" segments.
    vel_text_sheet_segment_add_block(*locked_->text_sheet->leading_segment,
                                     vel_text_sheet_block_new(&basic));
    add_segment_with_block(*locked_->text_sheet, "Frame");
    add_segment_with_block(*locked_->text_sheet, "Canvas");
    VelViewAppearance* front = locked_->view_appearances.append(vel_view_appearance_new(view_));
    front->name = text("Front");
    // Marks 1 and 2 are tagged A and C, so a report that copies this appearance carries those
    // codes.
    add_mark(*view_, *front, 1, "A");
    add_mark(*view_, *front, 2, "C");
    front->closeups.append(vel_closeup_new())->number = 3;
    // The remark snapshot taken at locking: only B, which no mark uses.
    add_remark(locked_->remark_list, "B", "Blister");

    loan_ = file.report_types.append(vel_report_type_new(text("Loan")));
    // The placeholder has a description and a signature but no date and a nil identifier.
    loan_->no_report_yet = true;
    placeholder_ = loan_->reports.append(vel_report_new());
    placeholder_->description = text("Prepared");
    placeholder_->signature = "CD";
  }

  // The remark tags' codes of the first view appearance.
  static std::vector<std::string> tag_codes(const VelReport& report) {
    // Takes every tag code of every mark appearance in the report's first view appearance, in list
    // order. The report must have at least one view appearance.
    std::vector<std::string> result;
    for (const VelMarkAppearance* ma : report.view_appearances.first()->mark_appearances)
      for (const VelRemarktag* tag : ma->remark_tags)
        for (const VelRemarktagCode* code : tag->codes) result.push_back(code->code);
    return result;
  }

  // context_ owns the object file; the raw pointers below point into it and are reset by build.
  EditorContext context_;
  VelReportType* survey_ = nullptr;
  VelView* view_ = nullptr;
  VelReport* locked_ = nullptr;
  VelReportType* loan_ = nullptr;
  VelReport* placeholder_ = nullptr;
};

TEST_F(ReportGuiTest, TheFirstStartTakesOverThePlaceholderWithoutADateCheck) {
  ScriptedPrompter prompter;
  // No previous report: even an empty date is taken.
  DetailsScript details({{VelDate{}, "Outgoing", "EF"}});
  ASSERT_EQ(report_gui_start_new(context_, *loan_), 1);
  EXPECT_EQ(details.runs, 1);
  VelDate today;
  // The window opens on today's date, although the placeholder has none.
  vel_date_init_to_today(today);
  EXPECT_TRUE(same_date(*details.shown_date, today));
  EXPECT_FALSE(details.previous_date.has_value());

  // The placeholder is taken over in place: the same report object, still the only one. The type's
  // flags switch from no report yet to ongoing.
  ASSERT_EQ(loan_->reports.count(), 1);
  EXPECT_EQ(loan_->reports.first(), placeholder_);
  EXPECT_FALSE(loan_->no_report_yet);
  EXPECT_TRUE(loan_->ongoing);
  EXPECT_TRUE(context_.modified);
  EXPECT_FALSE(vel_uuid_is_nil(placeholder_->identifier));
  // The empty date that was answered is kept as it is.
  EXPECT_TRUE(vel_date_is_empty(placeholder_->date));
  EXPECT_TRUE(vel_langstr_is_identical(placeholder_->description, text("Outgoing")));
  EXPECT_EQ(placeholder_->signature, "EF");
}

TEST_F(ReportGuiTest, ALaterReportCarriesMarksAndTextSheetForwardButNoRemarks) {
  ScriptedPrompter prompter;
  DetailsScript details({{date(2024, 6, 1), "Second look", "GH"}});
  ASSERT_EQ(report_gui_start_new(context_, *survey_), 1);
  // The window's lower bound is the locked report's date.
  EXPECT_TRUE(same_date(*details.previous_date, date(2024, 5, 10)));

  ASSERT_EQ(survey_->reports.count(), 2);
  VelReport* report = survey_->reports.last();
  EXPECT_TRUE(survey_->ongoing);
  EXPECT_TRUE(context_.modified);
  EXPECT_FALSE(vel_uuid_is_nil(report->identifier));
  // A new identifier, not a copy of the locked report's.
  EXPECT_NE(vel_uuid_to_string(report->identifier), vel_uuid_to_string(locked_->identifier));
  EXPECT_TRUE(same_date(report->date, date(2024, 6, 1)));
  EXPECT_TRUE(vel_langstr_is_identical(report->description, text("Second look")));
  EXPECT_EQ(report->signature, "GH");

  // The segments after the basic data, as copies; the report's own basic
  // data stays empty until it is locked.
  EXPECT_FALSE(vel_text_sheet_segment_has_contents(*report->text_sheet->leading_segment));
  // Only the segments after the basic data, "Frame" and "Canvas", are copied.
  ASSERT_EQ(report->text_sheet->segments.count(), 2);
  EXPECT_TRUE(
      vel_langstr_is_identical(report->text_sheet->segments.first()->header, text("Frame")));
  // The copied segments are distinct objects from the locked report's.
  EXPECT_NE(report->text_sheet->segments.first(), locked_->text_sheet->segments.first());
  // The view appearance with its marks and close-up, as copies of the same marks.
  ASSERT_EQ(report->view_appearances.count(), 1);
  const VelViewAppearance* copy = report->view_appearances.first();
  EXPECT_NE(copy, locked_->view_appearances.first());
  // The copied appearance refers to the same view, and its mark appearances to the same marks,
  // while the appearances themselves are new.
  EXPECT_EQ(copy->view, view_);
  ASSERT_EQ(copy->mark_appearances.count(), 2);
  EXPECT_EQ(copy->mark_appearances.first()->mark, view_->marks.first());
  EXPECT_NE(copy->mark_appearances.first(),
            locked_->view_appearances.first()->mark_appearances.first());
  EXPECT_EQ(tag_codes(*report), (std::vector<std::string>{"A", "C"}));
  ASSERT_EQ(copy->closeups.count(), 1);
  EXPECT_EQ(copy->closeups.first()->number, 3u);
  // The locked report's snapshot, B, is not carried over.
  EXPECT_TRUE(report->remark_list.empty());
}

TEST_F(ReportGuiTest, DatesBeforeThePreviousReportAreRefused) {
  struct Case {
    const char* name;
    std::deque<DetailsAnswer> answers;
    int refusals;
    int started;
  };
  // Each case gives the answers, the number of refused dates and whether a report was started (0
  // or 1).
  const Case cases[] = {
      {"the same day", {{date(2024, 5, 10)}}, 0, 1},
      {"a day earlier, then Cancel", {{date(2024, 5, 9)}, {}}, 1, 0},
      {"a year earlier", {{date(2023, 12, 31)}, {}}, 1, 0},
      {"empty, then a later date", {{VelDate{}}, {date(2024, 5, 11)}}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for each case, so survey_ again holds only the locked report and nothing is ongoing.
    build();
    ScriptedPrompter prompter;
    // One error message is expected per refused date.
    for (int i = 0; i < c.refusals; ++i)
      prompter.expect(VelMessageKind::error, "Date cannot be before the previous report.");
    DetailsScript details(c.answers);
    EXPECT_EQ(report_gui_start_new(context_, *survey_), c.started);
    // The report count and the ongoing flag change only when a report was started.
    EXPECT_EQ(survey_->reports.count(), 1 + c.started);
    EXPECT_EQ(survey_->ongoing, c.started == 1);
    // Every answer was used, so the Cancel after a refusal was really reached.
    EXPECT_TRUE(details.done());
  }
}

TEST_F(ReportGuiTest, APreviousReportWithoutADateSetsNoLowerBound) {
  // With an empty date the earlier report sets no lower bound, so even 1990 is accepted.
  vel_date_init_to_empty(locked_->date);
  ScriptedPrompter prompter;
  DetailsScript details({{date(1990, 1, 1)}});
  ASSERT_EQ(report_gui_start_new(context_, *survey_), 1);
  EXPECT_FALSE(details.previous_date.has_value());
  EXPECT_EQ(report_get_previous_date(*survey_->reports.last()), nullptr);
  // With a date, it is the bound the details window gets.
  locked_->date = date(2024, 5, 10);
  ASSERT_NE(report_get_previous_date(*survey_->reports.last()), nullptr);
  EXPECT_TRUE(same_date(*report_get_previous_date(*survey_->reports.last()), locked_->date));
  // The first report of a type has no previous report, so it has no previous date.
  EXPECT_EQ(report_get_previous_date(*locked_), nullptr);
}

TEST_F(ReportGuiTest, CancelOrAFailedIdentifierLeavesTheModelAsBefore) {
  // A generator that always fails, setting the error text the prompter expects.
  const auto failing = [](VelUuid&) {
    vel_error_set("The system UUID generator created an invalid UUID.");
    return false;
  };
  for (bool uuid_fails : {false, true}) {
    SCOPED_TRACE(uuid_fails ? "the UUID fails after OK stored the details" : "Cancel");
    ScriptedPrompter prompter;
    // Two errors in the failing pass, one for each of the two starts below; the Cancel pass
    // expects none.
    for (int i = 0; uuid_fails && i < 2; ++i)
      prompter.expect(VelMessageKind::error, "The system UUID generator created an invalid UUID.");
    ReportUuidGeneratorScope generator(uuid_fails ? ReportUuidGenerator(failing) : nullptr);
    // Each answer stores other details first when it gets the chance.
    const std::deque<DetailsAnswer> answer = {
        uuid_fails ? DetailsAnswer{date(2025, 1, 1), "Changed", "XY"} : DetailsAnswer{}};

    DetailsScript on_placeholder(answer);
    // Returns 0, and the placeholder keeps its flags, empty date, nil identifier, "Prepared" and
    // "CD". So any details stored before the failure are undone.
    EXPECT_EQ(report_gui_start_new(context_, *loan_), 0);
    EXPECT_TRUE(loan_->no_report_yet);
    EXPECT_FALSE(loan_->ongoing);
    EXPECT_EQ(loan_->reports.count(), 1);
    EXPECT_TRUE(vel_date_is_empty(placeholder_->date));
    EXPECT_TRUE(vel_uuid_is_nil(placeholder_->identifier));
    EXPECT_TRUE(vel_langstr_is_identical(placeholder_->description, text("Prepared")));
    EXPECT_EQ(placeholder_->signature, "CD");

    DetailsScript on_survey(answer);
    // On Survey too, no report is added, nothing is ongoing and the file is not marked modified.
    EXPECT_EQ(report_gui_start_new(context_, *survey_), 0);
    EXPECT_EQ(survey_->reports.count(), 1);
    EXPECT_FALSE(survey_->ongoing);
    // context_ is not rebuilt between passes; the second pass's checks hold only because the first
    // changed nothing.
    EXPECT_FALSE(context_.modified);
  }
}

TEST_F(ReportGuiTest, EditingDetailsStoresThemAndMarksTheFile) {
  survey_->ongoing = true;
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "Date cannot be before the previous report.");
  // Three answers over two runs. The first run takes the refused 2020 date and then Cancel; the
  // second run takes the last answer.
  DetailsScript details({{date(2020, 1, 1)}, {}, {date(2024, 7, 1), "Revised", "IJ"}});
  const VelDate previous = date(2024, 5, 10);
  // The lower bound is passed in directly rather than derived from the report list.
  EXPECT_EQ(report_gui_edit_details(context_, *locked_, &previous), 0);
  // Cancel stores nothing and leaves the file unmodified.
  EXPECT_FALSE(context_.modified);
  EXPECT_TRUE(vel_langstr_is_identical(locked_->description, text("First look")));
  EXPECT_EQ(report_gui_edit_details(context_, *locked_, &previous), 1);
  EXPECT_TRUE(context_.modified);
  EXPECT_TRUE(same_date(locked_->date, date(2024, 7, 1)));
  EXPECT_TRUE(vel_langstr_is_identical(locked_->description, text("Revised")));
  EXPECT_EQ(locked_->signature, "IJ");
}

TEST_F(ReportGuiTest, LockingSnapshotsTheBasicDataAndTheRemarks) {
  {
    ScriptedPrompter prompter;
    DetailsScript details({{date(2024, 6, 1)}});
    // A second Survey report, dated after the locked one, so that there is something ongoing to
    // lock.
    ASSERT_EQ(report_gui_start_new(context_, *survey_), 1);
  }
  VelReport* ongoing = survey_->reports.last();
  // Cleared so the checks below see only what locking does.
  context_.modified = false;

  // No keeps everything as it was.
  {
    ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::question, kReportLockQuestion, "No");
    EXPECT_EQ(report_gui_lock(context_, *survey_), 0);
    EXPECT_TRUE(prompter.done());
  }
  EXPECT_TRUE(survey_->ongoing);
  EXPECT_FALSE(context_.modified);
  // No answers No, so the ongoing report still has no basic data of its own.
  EXPECT_FALSE(vel_text_sheet_segment_has_contents(*ongoing->text_sheet->leading_segment));

  {
    ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::question, kReportLockQuestion, "Yes");
    EXPECT_EQ(report_gui_lock(context_, *survey_), 1);
  }
  EXPECT_FALSE(survey_->ongoing);
  EXPECT_TRUE(context_.modified);
  // The live basic data, copied.
  const VelTextSheetSegment& own = *ongoing->text_sheet->leading_segment;
  ASSERT_EQ(own.blocks.count(), 1);
  // A copy of the live basic data's block, not the same object.
  EXPECT_NE(own.blocks.first(), context_.object_file->basic_data->blocks.first());
  EXPECT_TRUE(vel_langstr_is_identical(own.blocks.first()->header, text("Measurements")));
  // The codes of its own tags, with the active list's descriptions, and those
  // of the report before it.
  EXPECT_EQ(codes(ongoing->remark_list), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(
      vel_langstr_is_identical(ongoing->remark_list.first()->description, text("Abrasion")));

  // Nothing ongoing any more: no question, nothing locked.
  ScriptedPrompter prompter;
  EXPECT_EQ(report_gui_lock(context_, *survey_), 0);
  EXPECT_EQ(report_gui_lock(context_, *loan_), 0);
}

// ---- menus ----

struct Shown {
  std::string label;
  int result;
  bool sensitive;
};

// Every separator is shown as "-", whatever its label field holds.
std::vector<Shown> shown(const std::vector<ReportMenuEntry>& entries) {
  std::vector<Shown> result;
  for (const ReportMenuEntry& e : entries) {
    result.push_back(
        {e.kind == ReportMenuEntry::Kind::separator ? "-" : e.label, e.result, e.sensitive});
  }
  return result;
}

// Needed by EXPECT_EQ on vectors of Shown.
bool operator==(const Shown& a, const Shown& b) {
  return a.label == b.label && a.result == b.result && a.sensitive == b.sensitive;
}

TEST(ReportMenus, TheReportMenuOffersWhatTheShownReportAllows) {
  // One type with two reports; older is shown beside the latest in one case.
  auto type = vel_report_type_new(text("T"));
  VelReport* older = type->reports.append(vel_report_new());
  VelReport* latest = type->reports.append(vel_report_new());
  struct Case {
    const char* name;
    bool read_only, no_report_yet, ongoing;
    VelReport* shown;
    const char* print;
    bool new_report, edit_and_lock;
  };
  // Each case gives the flags, the shown report and the expectations: the print label and whether
  // New report and the two editing entries are sensitive.
  const Case cases[] = {
      {"the ongoing report", false, false, true, latest, "Print report", false, true},
      {"an older report beside the ongoing one", false, false, true, older, "Print report", false,
       false},
      {"all locked", false, false, false, latest, "Print report", true, false},
      {"no report yet", false, true, false, latest, "Print", true, false},
      {"read-only", true, false, true, latest, "Print report", false, false},
      {"read-only, all locked", true, false, false, latest, "Print report", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same type is reused, and each case sets both flags afresh.
    type->no_report_yet = c.no_report_yet;
    type->ongoing = c.ongoing;
    const ReportMenuState state = main_window_get_report_menu_state(c.read_only, *type, c.shown);
    // The results are fixed (1 print, 0 separator, 2 new, 3 edit, 4 lock). Only the sensitivity
    // and the print label vary.
    const std::vector<Shown> expected = {
        {c.print, 1, true},
        {"-", 0, true},
        {"New report", 2, c.new_report},
        {"Edit report details", 3, c.edit_and_lock},
        {"Finish and lock report", 4, c.edit_and_lock},
    };
    EXPECT_EQ(shown(report_menu_entries(state)), expected);
  }
}

TEST(ReportMenus, TheContentsMenuNamesEveryPageAndEscapesStruckNames) {
  EditorContext context;
  VelView front_view;
  VelView gone_view;
  VelViewAppearance front;
  front.view = &front_view;
  front.name = text("Front");
  VelViewAppearance gone;
  gone.view = &gone_view;
  gone.name = text("A & <B>");
  auto list = vel_view_display_list_new();

  // An empty list: no "Go to view"; the text sheet is always there.
  ReportContentsMenuState state =
      main_window_get_report_contents_menu_state(false, false, false, list.get());
  // With no views there is no "Go to view" submenu. "Go to text sheet" still appears, with result
  // -1.
  EXPECT_EQ(shown(report_contents_menu_entries(context, state)),
            (std::vector<Shown>{{"Manage views", 1, true},
                                {"-", 0, true},
                                {"Go to text sheet", -1, true},
                                {"Show erased views", 2, true}}));

  vel_view_display_list_add_item(*list, vel_view_display_list_item_new(&front));
  // This item comes from an earlier report, which its label shows below.
  vel_view_display_list_add_item(*list, vel_view_display_list_item_new(&gone))
      ->from_earlier_report = true;
  // "Manage views" is sensitive only when neither read-only nor editing is set, checked over all
  // four combinations.
  for (bool read_only : {false, true}) {
    for (bool editing : {false, true}) {
      state = main_window_get_report_contents_menu_state(read_only, editing, true, list.get());
      const std::vector<ReportMenuEntry> entries = report_contents_menu_entries(context, state);
      EXPECT_EQ(entries[0].sensitive, !read_only && !editing);
    }
  }
  // Built from the loop's last state, with read-only, editing and the third argument all true.
  const std::vector<ReportMenuEntry> entries = report_contents_menu_entries(context, state);
  ASSERT_EQ(entries.size(), 5u);
  // "Go to view" sits between the text sheet entry and the check entry. It holds one entry per
  // item, in list order.
  EXPECT_EQ(entries[3].kind, ReportMenuEntry::Kind::submenu);
  EXPECT_EQ(entries[3].label, "Go to view");
  ASSERT_EQ(entries[3].submenu.size(), 2u);
  EXPECT_EQ(entries[3].submenu[0].label, "Front");
  EXPECT_FALSE(entries[3].submenu[0].markup);
  EXPECT_EQ(entries[3].submenu[0].result, -2);
  // An item from an earlier report is struck through as markup, so its name is escaped: & becomes
  // &amp;, < becomes &lt; and > becomes &gt;. Other names are not markup and stay as given.
  EXPECT_EQ(entries[3].submenu[1].label, "<s>A &amp; &lt;B&gt;</s>");
  EXPECT_TRUE(entries[3].submenu[1].markup);
  EXPECT_EQ(entries[3].submenu[1].result, -3);
  // The third argument, true, shows as the check entry being active.
  EXPECT_EQ(entries[4].kind, ReportMenuEntry::Kind::check);
  EXPECT_TRUE(entries[4].active);

  // Negative results are pages: the text sheet first, then the views.
  EXPECT_EQ(report_contents_menu_page(-1), 0);
  EXPECT_EQ(report_contents_menu_page(-2), 1);
  EXPECT_EQ(report_contents_menu_page(-3), 2);
}

// ---- the overview ----

TEST(Teleporter, AClickNearTheEdgeScrollsOnlyAsFarAsTheViewReaches) {
  // The main canvas shows 400 x 300 of a view displayed at 1000 x 800 (scale 2).
  ViewCanvasScaleAndScroll main;
  main.scale = 2.0;
  main.displayed_width = 1000;
  main.displayed_height = 800;
  main.visible_width = 400;
  main.visible_height = 300;
  struct Case {
    const char* name;
    double x, y;
    int left, top;
  };
  const Case cases[] = {
      {"the centre", 250, 200, 300, 250},
      {"the top left corner", 0, 0, 0, 0},
      {"just inside the top left", 99.6, 74.6, 0, 0},
      {"the first point that scrolls", 101, 76, 2, 2},
      {"the bottom right corner", 499.9, 399.9, 600, 500},
      {"just inside the bottom right", 400.5, 325.5, 600, 500},
      {"the left edge, halfway down", 0, 200, 0, 250},
      // The 0.5 rounds: 100.2 x 2 + 0.5 - 200 = 0.9.
      {"rounding below a pixel", 100.2, 75.2, 0, 0},
      {"rounding to a pixel", 100.3, 75.3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to -1 so that a call leaving them unset fails the check.
    int left = -1;
    int top = -1;
    teleporter_compute_scroll(main, c.x, c.y, &left, &top);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(top, c.top);
  }
  // A view the main canvas shows whole never scrolls.
  main.visible_width = 1000;
  main.visible_height = 800;
  int left = -1;
  int top = -1;
  teleporter_compute_scroll(main, 480, 390, &left, &top);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
}

// The alpha of a pixel of an ARGB32 surface.
int alpha_at(cairo_surface_t* surface, int x, int y) {
  // Flushed so that cairo's pending drawing reaches the pixel data before it is read.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows can be padded, so the offset uses the stride rather than width x 4.
  const int stride = cairo_image_surface_get_stride(surface);
  const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  // ARGB32 keeps each pixel as a native-endian 32-bit value with alpha in the top 8 bits, so
  // shifting by 24 gives 0 to 255.
  return static_cast<int>(pixel >> 24);
}

TEST(Teleporter, TheOverlayDarkensAllButWhatTheMainCanvasWouldShow) {
  // A 500 x 400 view, shown in the overview at half size (250 x 200); the
  // main canvas shows a quarter of each side at scale 1.
  TeleporterOverlay overlay;
  overlay.main.scale = 1.0;
  overlay.main.displayed_width = 500;
  overlay.main.displayed_height = 400;
  overlay.main.visible_width = 125;
  overlay.main.visible_height = 100;
  overlay.view_width = 500;
  overlay.view_height = 400;
  overlay.overview_scale = 0.5;
  // 0.35 x 255 + 0.5 = 89.75, truncated to 89; the checks allow 1 either way.
  const int dark = static_cast<int>(0.35 * 255 + 0.5);

  // Each call paints on a new 250 x 200 surface, which cairo starts fully transparent, so alpha 0
  // means nothing was drawn there.
  const auto paint = [&](double px, double py) {
    VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 250, 200));
    VelCairoPtr cr(cairo_create(surface.get()));
    // The pointer is given in view pixels: 495, 395 lies inside the 500 x 400 view but past the
    // overview's 250 x 200.
    overlay.pointer_x = px;
    overlay.pointer_y = py;
    teleporter_draw_overlay(cr.get(), overlay);
    return surface;
  };

  // The pointer outside: all of it.
  VelCairoSurfacePtr outside = paint(-1, -1);
  for (auto [x, y] : {std::pair{0, 0}, {125, 100}, {249, 199}})
    EXPECT_NEAR(alpha_at(outside.get(), x, y), dark, 1) << x << "," << y;

  // Near the bottom right corner: the clear part is the last 125 x 100 view
  // pixels, 62.5 x 50 in the overview, and ends at the view's edge.
  VelCairoSurfacePtr corner = paint(495, 395);
  EXPECT_EQ(alpha_at(corner.get(), 240, 190), 0);
  EXPECT_EQ(alpha_at(corner.get(), 200, 160), 0);
  // 180, 140 lies left of and above the clear part.
  EXPECT_NEAR(alpha_at(corner.get(), 180, 140), dark, 1);
  EXPECT_NEAR(alpha_at(corner.get(), 100, 100), dark, 1);
  // The outline is black and opaque along the clear part's left side.
  EXPECT_EQ(alpha_at(corner.get(), 187, 175), 255);

  // At the top left corner the clear part starts at the origin.
  VelCairoSurfacePtr origin = paint(3, 3);
  EXPECT_EQ(alpha_at(origin.get(), 20, 20), 0);
  EXPECT_NEAR(alpha_at(origin.get(), 100, 20), dark, 1);
  EXPECT_NEAR(alpha_at(origin.get(), 20, 80), dark, 1);
}

}  // namespace
