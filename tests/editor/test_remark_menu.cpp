// The remark menu as a model: which codes it offers where, which it greys
// out, and what choosing one does to the recent custom remarks in the
// settings file; the multiple-codes list and the locked description texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/langstr.h"
#include "core/settings.h"
#include "editor/multiple_codes_dialog.h"
#include "editor/remark_code_descriptions_dialog.h"
#include "editor/remark_menu.h"
#include "tests/editor/editor_test_support.h"
#include "tests/scripted_prompter.h"

namespace {

using vel_test::make_codeset;

// Returns a remark owned by the caller whose description holds only an "en" text. Every label the
// tests look for is built from this code and English text, so make_remark("A", "Crack") is looked
// up as "A. Crack".
std::unique_ptr<VelRemark> make_remark(const char* code, const char* english) {
  auto remark = vel_remark_new();
  remark->code = code;
  vel_langstr_set_translation(remark->description, "en", english);
  return remark;
}

// The menu flattened: "-" for a separator, "name>" then the submenu's
// entries indented, "(x)" around an insensitive remark.
void flatten(const std::vector<RemarkMenuEntry>& entries, const std::string& indent,
             std::vector<std::string>& out) {
  for (const RemarkMenuEntry& e : entries) {
    if (e.kind == RemarkMenuEntryKind::separator) {
      out.push_back(indent + "-");
    } else if (e.kind == RemarkMenuEntryKind::submenu) {
      out.push_back(indent + e.label + ">");
      // Each nesting level adds two spaces, so a remark under the "Paper" submenu reads "  P.
      // Tear".
      flatten(e.submenu, indent + "  ", out);
    } else {
      // A greyed-out remark keeps its label but in parentheses, as in "(B. Dent)". One string
      // comparison then checks both the text and the sensitivity.
      out.push_back(indent + (e.sensitive ? e.label : "(" + e.label + ")"));
    }
  }
}

std::vector<std::string> flat(const std::vector<RemarkMenuEntry>& entries) {
  std::vector<std::string> out;
  flatten(entries, "", out);
  return out;
}

// Searches depth first and returns the first entry with this label that is not a submenu. A
// submenu never matches, but its children are searched, which is how "R1. One" is found inside the
// recent submenu. The pointer points into the given vector, so it is usable only while that vector
// lives; nullptr means no such entry.
const RemarkMenuEntry* find(const std::vector<RemarkMenuEntry>& entries, const std::string& label) {
  for (const RemarkMenuEntry& e : entries) {
    if (e.label == label && e.kind != RemarkMenuEntryKind::submenu) return &e;
    if (const RemarkMenuEntry* inner = find(e.submenu, label)) return inner;
  }
  return nullptr;
}

// Keeps list order, so comparisons check order as well as membership.
std::vector<std::string> codes(const VelRemarkList& list) {
  std::vector<std::string> out;
  for (const VelRemark* r : list) out.push_back(r->code);
  return out;
}

// Each test gets a workspace with a settings file and, in context_, an object file that the menu
// functions read.
class RemarkMenu : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    // The menu builder reads the active remark list and the codesets from here, so every test
    // starts from an object file with neither.
    context_.object_file = vel_object_file_new();
  }
  VelSettings& settings() { return *workspace_->settings; }
  // Comparing these bytes before and after an action shows whether it wrote the settings file at
  // all.
  std::string settings_bytes() const { return vel_test::read_all(workspace_->settings->file_path); }
  void add_active(const char* code, const char* english) {
    // Inserted in sorted order, unlike vel_remark_list_add_remark_last used below, which keeps the
    // order of the calls.
    vel_remark_list_add_remark_sorted(context_.object_file->active_remark_list,
                                      make_remark(code, english));
  }
  // Written as another program would, behind this one's back.
  void save_recent_elsewhere(std::initializer_list<std::pair<const char*, const char*>> remarks) {
    // A second settings object on the same file plays the other program. It loads every group
    // first so that its save leaves the rest of the file as it was.
    auto other = vel_settings_new(workspace_folder_);
    other->file_path = settings().file_path;
    ASSERT_TRUE(vel_settings_load(*other, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
    // Each remark in turn is made most recent, so the last one given ends up first: {{"R1", ...},
    // {"R2", ...}} is stored as R2, R1.
    for (const auto& [code, english] : remarks) {
      auto remark = make_remark(code, english);
      vel_settings_set_most_recent_custom_remark(*other, remark->code, remark->description);
    }
    // Only the recent custom remarks group is written back.
    ASSERT_TRUE(vel_settings_save(*other, VEL_SETTINGS_GROUP_RECENT_CUSTOM_REMARKS));
  }
  std::vector<std::string> saved_recent_codes() {
    // A fresh settings object reads what is on disk, independent of the list this program's
    // settings hold in memory.
    auto other = vel_settings_new(workspace_folder_);
    other->file_path = settings().file_path;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_TRUE(vel_settings_load(*other, VEL_SETTINGS_GROUP_ALL));
    return codes(other->recent_custom_remarks);
  }
};

TEST_F(RemarkMenu, WithoutCodesetsThereAreNoCodesetItemsAndNoLeadingSeparator) {
  // With no codesets and an empty active list, the menu begins at the recent submenu, which is
  // listed even with nothing under it.
  EXPECT_EQ(flat(remark_menu_build(context_, false)),
            (std::vector<std::string>{"Recent custom remark codes>", "New custom remark code...",
                                      "-", "Included remark codesets..."}));
  // The flag adds "Select multiple codes..." between two separators.
  EXPECT_EQ(
      flat(remark_menu_build(context_, true)),
      (std::vector<std::string>{"Recent custom remark codes>", "New custom remark code...", "-",
                                "Select multiple codes...", "-", "Included remark codesets..."}));
}

TEST_F(RemarkMenu, CodesetsComeFirstAndOtherCodesHoldWhatNoCodesetCovers) {
  VelObjectFile& file = *context_.object_file;
  // The first codeset's remarks are listed at the top level; each later codeset becomes a submenu
  // named after it.
  file.codesets.append(make_codeset("Main", "Ann", {{"A", "Crack"}, {"B", "Dent"}}));
  file.codesets.append(make_codeset("Paper", "Bo", {{"P", "Tear"}}));
  file.codesets.append(make_codeset("Metal", "Cy", {{"M", "Rust"}}));
  // A: contained in the codeset's description, so only there. B: a
  // description of its own, so also among the others. The rest in natural
  // code order, not the order of the list.
  add_active("A", "Crack");
  // Added last rather than sorted, so the expected order below shows that the menu sorts by
  // itself.
  vel_remark_list_add_remark_last(file.active_remark_list, make_remark("B", "Bend"));
  vel_remark_list_add_remark_last(file.active_remark_list, make_remark("X10", "Loss"));
  vel_remark_list_add_remark_last(file.active_remark_list, make_remark("X2", "Stain"));
  // X2 is added twice with the same description and is listed once.
  vel_remark_list_add_remark_last(file.active_remark_list, make_remark("X2", "Stain"));
  // B is greyed out in the codeset because the active list holds B as "Bend". X2 comes before X10,
  // so the numbers in the codes are compared as numbers.
  EXPECT_EQ(
      flat(remark_menu_build(context_, false)),
      (std::vector<std::string>{"A. Crack", "(B. Dent)", "-", "Paper>", "  P. Tear", "Metal>",
                                "  M. Rust", "-", "Other remark codes>", "  B. Bend", "  X2. Stain",
                                "  X10. Loss", "Recent custom remark codes>",
                                "New custom remark code...", "-", "Included remark codesets..."}));
}

TEST_F(RemarkMenu, ARemarkIsGreyedOutWhenEitherListHasItsCodeWithAnotherDescription) {
  add_active("A", "Crack");
  VelRemarkList mark_list;
  // M is only in the edited mark's list and never shows among the other codes, yet it greys out
  // the recent "M. Mildew".
  vel_remark_list_add_remark_sorted(mark_list, make_remark("M", "Mould"));
  context_.edited_mark_remark_list = &mark_list;
  // Stored as N, A, M, which is the order the recent submenu shows.
  save_recent_elsewhere({{"M", "Mildew"}, {"A", "Chip"}, {"N", "New"}});
  EXPECT_EQ(
      flat(remark_menu_build(context_, false)),
      (std::vector<std::string>{"Other remark codes>", "  A. Crack", "Recent custom remark codes>",
                                "  N. New", "  (A. Chip)", "  (M. Mildew)",
                                "New custom remark code...", "-", "Included remark codesets..."}));
  // mark_list is local to this test, so the pointer is cleared before it goes out of scope.
  context_.edited_mark_remark_list = nullptr;
}

TEST_F(RemarkMenu, LabelsKeepMarkupAndUnderscoresAsText) {
  add_active("A_1", "<b>Crack</b> & \xE9");
  const std::vector<std::string> menu = flat(remark_menu_build(context_, false));
  // menu[0] is the "Other remark codes>" submenu, so index 1 is the remark. The underscore, angle
  // brackets and ampersand stay as typed, and the description's lone \xE9 byte comes back as the
  // two bytes \xC3\xA9.
  EXPECT_EQ(menu[1], "  A_1. <b>Crack</b> & \xC3\xA9");
}

TEST_F(RemarkMenu, ChoosingARecentRemarkMakesItMostRecentInTheFileAndOthersTouchNothing) {
  context_.object_file->codesets.append(make_codeset("Main", "Ann", {{"A", "Crack"}}));
  save_recent_elsewhere({{"R1", "One"}, {"R2", "Two"}});
  std::vector<RemarkMenuEntry> menu = remark_menu_build(context_, false);
  const std::string before = settings_bytes();

  // "A. Crack" comes from the codeset and matches no recent remark. Choosing it returns a
  // one-remark list and leaves the settings file byte for byte as it was.
  std::unique_ptr<VelRemarkList> chosen = remark_menu_carry_out(context_, *find(menu, "A. Crack"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(codes(*chosen), (std::vector<std::string>{"A"}));
  EXPECT_EQ(settings_bytes(), before);

  // Another program adds R3 meanwhile: the choice reloads before it saves.
  save_recent_elsewhere({{"R3", "Three"}});
  chosen = remark_menu_carry_out(context_, *find(menu, "R1. One"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(codes(*chosen), (std::vector<std::string>{"R1"}));
  EXPECT_STREQ(vel_langstr_get_string(chosen->first()->description, "en", false), "One");
  // R1 moves to the front and R3 is kept, giving R1, R3, R2 on disk and in memory alike.
  EXPECT_EQ(saved_recent_codes(), (std::vector<std::string>{"R1", "R3", "R2"}));
  EXPECT_EQ(codes(settings().recent_custom_remarks), (std::vector<std::string>{"R1", "R3", "R2"}));

  // The codeset's remark is also among the recent ones, behind another
  // description of its code: it is the one made most recent.
  save_recent_elsewhere({{"A", "Crack"}, {"A", "Chip"}});
  // Rebuilt so that the entry found below belongs to a menu built after the latest save.
  menu = remark_menu_build(context_, false);
  ASSERT_TRUE(remark_menu_carry_out(context_, *find(menu, "A. Crack")));
  // Moving "A. Crack" ahead of "A. Chip" gives the same codes as before, and the list stays at
  // five entries. The description check below tells which of the two was moved.
  EXPECT_EQ(saved_recent_codes(), (std::vector<std::string>{"A", "A", "R1", "R3", "R2"}));
  EXPECT_STREQ(
      vel_langstr_get_string(settings().recent_custom_remarks.first()->description, "en", false),
      "Crack");
}

TEST_F(RemarkMenu, BuildingTheMenuSeesRecentRemarksSavedElsewhere) {
  // Only compared with nullptr, because the pointer refers into a temporary menu that is gone
  // after the expression. The second build finds R only because building reads the recent remarks
  // from the file again.
  EXPECT_TRUE(find(remark_menu_build(context_, false), "R. Seen") == nullptr);
  save_recent_elsewhere({{"R", "Seen"}});
  EXPECT_TRUE(find(remark_menu_build(context_, false), "R. Seen") != nullptr);
}

TEST_F(RemarkMenu, ANewCustomRemarkIsRefusedOnAClashElseRememberedAmongTheLastFive) {
  add_active("A", "Crack");
  {
    vel_test::ScriptedPrompter prompter;
    // The clash is with the active A "Crack" and is reported as an error before anything is saved.
    prompter.expect(VelMessageKind::error,
                    "That remark code is already used in this object file, but with a different "
                    "description.");
    const std::string before = settings_bytes();
    // A refused remark gives a null list.
    EXPECT_FALSE(remark_menu_accept_new_custom_remark(context_, make_remark("A", "Chip")));
    EXPECT_TRUE(prompter.done());
    EXPECT_EQ(settings_bytes(), before);
  }
  // Stored R5 first and R1 last.
  save_recent_elsewhere({{"R1", "1"}, {"R2", "2"}, {"R3", "3"}, {"R4", "4"}, {"R5", "5"}});
  std::unique_ptr<VelRemarkList> made =
      remark_menu_accept_new_custom_remark(context_, make_remark("N", "New"));
  ASSERT_TRUE(made);
  EXPECT_EQ(codes(*made), (std::vector<std::string>{"N"}));
  // N goes in front and R1, the oldest, drops out, so the file keeps five.
  EXPECT_EQ(saved_recent_codes(), (std::vector<std::string>{"N", "R5", "R4", "R3", "R2"}));
}

TEST(MultipleCodes, TakesNewCodesInNaturalOrderAndRefusesOnesAlreadySelected) {
  VelRemarkList selected;
  VelRemarkList returned;
  vel_remark_list_add_remark_last(returned, make_remark("B10", "x"));
  vel_remark_list_add_remark_last(returned, make_remark("B2", "y"));
  // Every remark in returned moves into selected.
  std::vector<VelRemark*> moved = multiple_codes_take(nullptr, selected, returned);
  ASSERT_EQ(moved.size(), 2u);
  // moved keeps the order of returned, B10 then B2, while selected is sorted naturally, with B2
  // before B10.
  EXPECT_EQ(moved[0]->code, "B10");
  EXPECT_EQ(codes(selected), (std::vector<std::string>{"B2", "B10"}));
  EXPECT_TRUE(returned.empty());

  vel_test::ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "That code has already been selected.");
  // Refused by its code alone, although its description differs.
  vel_remark_list_add_remark_last(returned, make_remark("B2", "other"));
  vel_remark_list_add_remark_last(returned, make_remark("A", "z"));
  moved = multiple_codes_take(nullptr, selected, returned);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0]->code, "A");
  EXPECT_EQ(codes(selected), (std::vector<std::string>{"A", "B2", "B10"}));
  // The refused remark stays in returned. Only A is moved, and it goes ahead of B2 in the
  // selection.
  EXPECT_EQ(codes(returned), (std::vector<std::string>{"B2"}));
  EXPECT_TRUE(prompter.done());
}

// Report types whose latest report is locked, ongoing or a placeholder, and a
// codeset: only the locked reports and the codeset lock texts, and only
// where the descriptions can merge.
TEST(RemarkCodeDescriptions, LockedTextsComeFromTheLastLockedReportsAndTheCodesets) {
  auto file = vel_object_file_new();
  // Each pair becomes a report of its own holding one remark, with an "en" text and the same text
  // plus "-de" as "de". Reports are appended in order, so the last pair is the type's latest
  // report.
  auto add_type = [&](bool ongoing, bool placeholder,
                      std::initializer_list<std::pair<const char*, const char*>> per_report) {
    auto type = std::make_unique<VelReportType>();
    type->ongoing = ongoing;
    type->no_report_yet = placeholder;
    for (const auto& [code, text] : per_report) {
      auto report = std::make_unique<VelReport>();
      auto remark = make_remark(code, text);
      vel_langstr_set_translation(remark->description, "de", std::string(text) + "-de");
      vel_remark_list_add_remark_sorted(report->remark_list, std::move(remark));
      type->reports.append(std::move(report));
    }
    vel_object_file_add_report_type(*file, std::move(type));
  };
  // The latest report, A "Crack", matches the remark and gives en=Crack and de=Crack-de.
  add_type(false, false, {{"A", "Old"}, {"A", "Crack"}});  // latest locked
  add_type(true, false, {{"A", "Crack"}, {"A", "Ongoing"}});
  // No text of this type appears in the result, including A "Placeholder".
  add_type(false, true, {{"B", "x"}, {"A", "Placeholder"}});
  // "Mismatch" cannot merge with "Crack", so this report's texts are left out.
  add_type(false, false, {{"A", "Mismatch"}});
  file->codesets.append(make_codeset("Main", "Ann", {{"A", "Crack"}}));
  // The codeset's only remark, given a Swedish text after make_codeset built it.
  auto codeset_remark = file->codesets.first()->remarks.first();
  vel_langstr_set_translation(codeset_remark->description, "sv", "Spricka");

  auto remark = make_remark("A", "Crack");
  const VelLangstr locked = remark_code_descriptions_get_locked_texts(*file, *remark);
  std::vector<std::string> texts;
  // Flattened as "tag=text" in stored order.
  for (const VelLangstrTranslation& t : locked.translations) texts.push_back(t.tag + "=" + t.text);
  // Each language appears once, even though both a locked report and the codeset have en=Crack.
  // The codeset's sv text comes after the reports' texts.
  EXPECT_EQ(texts, (std::vector<std::string>{"en=Crack", "de=Crack-de", "sv=Spricka"}));
}

}  // namespace
