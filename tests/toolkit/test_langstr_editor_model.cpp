/*
 * Table-driven tests of the langstr editor's model functions, with no widgets involved: matching
 * locked translations to editor rows, choosing the languages a row's combo box offers, collecting
 * the rows back into a VelLangstr, and finding where keyboard focus moves. Each section pairs a
 * case struct with a PrintTo overload and a parameterised suite whose test names come from the
 * case names. Failures are reported through the toolkit's global error text, which a test clears
 * before the call it checks.
 */
#include "toolkit/langstr_editor_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

using vel_test::text_of;

using vel_test::describe;

// ---- lock matching ----

struct LockCase {
  // Used as the gtest test name, so it may hold only letters, digits and underscores.
  const char* name;
  VelLangstr text;
  VelLangstr locked;
  // Per row: '-' free, 't' text locked, 'L' text and language locked; empty
  // when matching fails.
  std::string rows;
};

// gtest calls this to print a parameter in failure messages; without it the struct would be shown
// as raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) {
  *os << c.name;
}

class LockMatching : public testing::TestWithParam<LockCase> {};

TEST_P(LockMatching, LocksTheRowsOfTheLockedTranslations) {
  const LockCase& c = GetParam();
  std::vector<VelLangstrRowLock> rows;
  // Cleared so that the error-text check below sees only what this call set.
  vel_error_clear();
  const bool matched = vel_langstr_editor_match_locks(c.text, c.locked, rows);
  if (c.rows.empty()) {
    EXPECT_FALSE(matched);
    EXPECT_STREQ(vel_error_get(), "An error occured with the user interface.");
    return;
  }
  ASSERT_TRUE(matched) << vel_error_get();
  std::string got;
  for (const VelLangstrRowLock& row : rows)
    got += row.language_locked ? (row.locked ? 'L' : '?') : (row.locked ? 't' : '-');
  EXPECT_EQ(got, c.rows);
}

// Tagged locks match rows by tag, and untagged ones match a free row by text. In
// "untagged_skips_a_row_already_locked_by_its_tag" the en row is taken by its tag, so the untagged
// "a" falls to the de row, giving "Lt". With several untagged locks the last one counts: "b"
// matches the only row, while "a" alone would match nowhere and fail. An empty text still gets one
// free row.
INSTANTIATE_TEST_SUITE_P(
    Table, LockMatching,
    testing::Values(
        LockCase{"nothing_locked", text_of({{"en", "a"}, {"de", "b"}}), {}, "--"},
        LockCase{"tagged_locks_text_and_language", text_of({{"en", "a"}, {"de", "b"}}),
                 text_of({{"de", "b"}}), "-L"},
        // Matching is by tag alone: the row's text may have changed since.
        LockCase{"tagged_matches_by_tag_whatever_the_text", text_of({{"en", "a"}}),
                 text_of({{"en", "other"}}), "L"},
        LockCase{"untagged_locks_the_untagged_row_text_only", text_of({{"en", "a"}, {"", "b"}}),
                 text_of({{"", "b"}}), "-t"},
        LockCase{"untagged_without_untagged_row_locks_first_free_row_with_its_text",
                 text_of({{"en", "x"}, {"de", "a"}, {"fr", "a"}}), text_of({{"", "a"}}), "-t-"},
        LockCase{"untagged_skips_a_row_already_locked_by_its_tag",
                 text_of({{"en", "a"}, {"de", "a"}}), text_of({{"en", "a"}, {"", "a"}}), "Lt"},
        LockCase{"several_untagged_locks_the_last_one_counts", text_of({{"en", "b"}}),
                 text_of({{"", "a"}, {"", "b"}}), "t"},
        LockCase{"unknown_language_is_matched_like_any_other", text_of({{"xx", "a"}, {"en", "b"}}),
                 text_of({{"xx", "a"}}), "L-"},
        LockCase{"tag_missing_from_the_text_fails", text_of({{"en", "a"}}), text_of({{"fr", "a"}}),
                 ""},
        LockCase{"untagged_text_nowhere_fails", text_of({{"en", "a"}}), text_of({{"", "b"}}), ""},
        LockCase{"untagged_text_only_in_locked_rows_fails", text_of({{"en", "a"}}),
                 text_of({{"en", "a"}, {"", "a"}}), ""},
        LockCase{"empty_text_has_one_free_row", {}, {}, "-"},
        LockCase{"empty_text_cannot_hold_a_lock", {}, text_of({{"", "a"}}), ""}),
    [](const testing::TestParamInfo<LockCase>& param_info) {
      // Each case name must be unique within the suite, since it becomes the test name.
      return std::string(param_info.param.name);
    });

// ---- the language combo box ----

struct ComboCase {
  const char* name;
  // The user's preferred language tags, in the order the combo box lists them.
  std::vector<std::string> preferred;
  // The tag of the row's translation; nullopt for a new row that has no translation yet.
  std::optional<std::string> translation_tag;
  // Tags that other rows already show.
  std::vector<std::string> in_use;
  std::vector<std::string> tags;
  // Expected index of the chosen entry in tags.
  int active;
};

void PrintTo(const ComboCase& c, std::ostream* os) {
  *os << c.name;
}

class ComboRules : public testing::TestWithParam<ComboCase> {};

TEST_P(ComboRules, OffersAndChoosesTheLanguages) {
  const ComboCase& c = GetParam();
  VelLangstrLanguageChoice choice =
      vel_langstr_editor_choose_languages(c.preferred, c.translation_tag, c.in_use);
  EXPECT_EQ(choice.tags, c.tags);
  EXPECT_EQ(choice.active, c.active);
  // The chosen tag must be the entry of the expected list at the active index.
  EXPECT_EQ(vel_langstr_editor_chosen_tag(choice), c.tags[static_cast<size_t>(c.active)]);
}

const std::vector<std::string> kPreferred = {"en-us", "sv", "de"};

// A tag among the preferred ones is chosen where it stands; any other tag, the empty one included,
// is appended and chosen. A new row takes the first preferred tag not in use, e.g. with en-us and
// de in use it takes sv at index 1, and takes index 0 when every tag is in use. With no preferred
// languages the empty tag is listed first.
INSTANTIATE_TEST_SUITE_P(
    Table, ComboRules,
    testing::Values(
        ComboCase{"translation_in_a_preferred_language", kPreferred, "sv", {"sv"}, kPreferred, 1},
        ComboCase{"other_language_is_appended_and_chosen",
                  kPreferred,
                  "fr",
                  {},
                  {"en-us", "sv", "de", "fr"},
                  3},
        ComboCase{"unknown_language_keeps_its_tag",
                  kPreferred,
                  "x-old",
                  {},
                  {"en-us", "sv", "de", "x-old"},
                  3},
        ComboCase{"untagged_translation_gets_undefined",
                  kPreferred,
                  "",
                  {},
                  {"en-us", "sv", "de", ""},
                  3},
        ComboCase{"new_row_takes_the_first_language_not_in_use",
                  kPreferred,
                  std::nullopt,
                  {"en-us", "de"},
                  kPreferred,
                  1},
        ComboCase{"new_row_with_every_language_in_use_takes_the_first",
                  kPreferred,
                  std::nullopt,
                  {"de", "sv", "en-us"},
                  kPreferred,
                  0},
        ComboCase{"no_preferred_languages_untagged", {}, "", {}, {""}, 0},
        ComboCase{
            "no_preferred_languages_new_row_shares_undefined", {}, std::nullopt, {""}, {""}, 0},
        ComboCase{"no_preferred_languages_tagged", {}, "en", {}, {"", "en"}, 1}),
    [](const testing::TestParamInfo<ComboCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(ComboRules, NothingChosenIsUntagged) {
  // An active index outside the list, negative or past the end, yields the empty tag, the same as
  // an untagged choice.
  EXPECT_EQ(vel_langstr_editor_chosen_tag(VelLangstrLanguageChoice{{"en"}, -1}), "");
  EXPECT_EQ(vel_langstr_editor_chosen_tag(VelLangstrLanguageChoice{{"en"}, 4}), "");
}

// ---- collecting ----

struct CollectCase {
  const char* name;
  // Each row is its text followed by its language tag; a text of nullopt marks a row whose text
  // could not be read.
  std::vector<VelLangstrEditorRowText> rows;
  VelLangstr expected;
  // The expected error text when collecting fails.
  const char* error;  // null on success
};

void PrintTo(const CollectCase& c, std::ostream* os) {
  *os << c.name;
}

class Collecting : public testing::TestWithParam<CollectCase> {};

TEST_P(Collecting, BuildsTheTextOfTheRowsInOrder) {
  const CollectCase& c = GetParam();
  // Preset with a stale translation, so the test shows collect replaces the output on success and
  // leaves it empty on failure.
  VelLangstr out = text_of({{"stale", "x"}});
  vel_error_clear();
  const bool ok = vel_langstr_editor_collect(c.rows, out);
  if (c.error != nullptr) {
    EXPECT_FALSE(ok);
    EXPECT_STREQ(vel_error_get(), c.error);
    EXPECT_TRUE(out.translations.empty());
    return;
  }
  ASSERT_TRUE(ok) << vel_error_get();
  EXPECT_EQ(describe(out), describe(c.expected));
}

// Rows with empty text are skipped before duplicates are counted, so an en row beside an empty en
// row passes, while two filled en rows fail. Two untagged rows fail with the empty tag in the
// message, and an unreadable row fails with a general error.
INSTANTIATE_TEST_SUITE_P(
    Table, Collecting,
    testing::Values(
        CollectCase{"every_row_empty_gives_no_text", {{"", "en"}, {"", "de"}}, {}, nullptr},
        CollectCase{"rows_in_order_empty_ones_skipped",
                    {{"b", "sv"}, {"", "de"}, {"a", "en"}},
                    text_of({{"sv", "b"}, {"en", "a"}}),
                    nullptr},
        CollectCase{"untagged_row", {{"a", ""}}, text_of({{"", "a"}}), nullptr},
        CollectCase{"unknown_language_comes_back_unchanged",
                    {{"a", "x-old"}, {"b", "en"}},
                    text_of({{"x-old", "a"}, {"en", "b"}}),
                    nullptr},
        CollectCase{"same_language_twice_one_empty",
                    {{"a", "en"}, {"", "en"}},
                    text_of({{"en", "a"}}),
                    nullptr},
        CollectCase{"same_language_twice",
                    {{"a", "en"}, {"b", "de"}, {"c", "en"}},
                    {},
                    "Each language may only appear once. Language \"en\" appears several times."},
        CollectCase{"untagged_twice",
                    {{"a", ""}, {"b", ""}},
                    {},
                    "Each language may only appear once. Language \"\" appears several times."},
        CollectCase{"unreadable_row",
                    {{"a", "en"}, {std::nullopt, "de"}},
                    {},
                    "An unknown program error has occured."}),
    [](const testing::TestParamInfo<CollectCase>& param_info) {
      return std::string(param_info.param.name);
    });

// ---- focus moves ----

using F = VelLangstrFocusFrom;
using D = VelLangstrFocusDirection;

struct FocusCase {
  // The kind of widget the focus is moving from.
  F from;
  // The row of that widget; the add button and outside cases pass 0.
  int row;
  D direction;
  // The row whose text field gets the focus, or -1 when the focus leaves the editor.
  int target;
};

TEST(FocusChain, MovesBetweenTheRowsTextFields) {
  constexpr int kRows = 3;
  // With three rows: from a text field focus follows the rows and leaves past either end, while
  // Left and Right leave at once. From a combo box or delete button, moves past the last or first
  // row wrap round, e.g. Tab from row 2's combo box reaches row 0. Backward moves from outside
  // enter at the last row.
  const FocusCase cases[] = {
      // From a text field: along the rows, leaving at either end.
      {F::text_field, 0, D::tab_forward, 1},
      {F::text_field, 1, D::down, 2},
      {F::text_field, 2, D::tab_forward, -1},
      {F::text_field, 2, D::tab_backward, 1},
      {F::text_field, 1, D::up, 0},
      {F::text_field, 0, D::up, -1},
      {F::text_field, 1, D::left, -1},
      {F::text_field, 1, D::right, -1},
      // From a combo box or delete button: next row, own row, previous row.
      {F::combo_box, 0, D::tab_forward, 1},
      {F::combo_box, 1, D::down, 2},
      {F::combo_box, 1, D::tab_backward, 1},
      {F::delete_button, 2, D::left, 2},
      {F::delete_button, 2, D::up, 1},
      // ... where that row does not exist, and Right, the fallback.
      {F::combo_box, 2, D::tab_forward, 0},
      {F::delete_button, 2, D::down, 0},
      {F::combo_box, 0, D::up, 2},
      {F::delete_button, 1, D::right, 0},
      // From the add button.
      {F::add_button, 0, D::left, 2},
      {F::add_button, 0, D::tab_backward, 2},
      {F::add_button, 0, D::up, 1},
      {F::add_button, 0, D::tab_forward, -1},
      {F::add_button, 0, D::down, -1},
      {F::add_button, 0, D::right, -1},
      // Entering from outside.
      {F::outside, 0, D::tab_forward, 0},
      {F::outside, 0, D::down, 0},
      {F::outside, 0, D::left, 0},
      {F::outside, 0, D::right, 0},
      {F::outside, 0, D::tab_backward, 2},
      {F::outside, 0, D::up, 2},
  };
  for (const FocusCase& c : cases) {
    // The enums are printed as integers, so a failing case names its source, row and direction.
    EXPECT_EQ(vel_langstr_editor_focus_target(c.from, c.row, kRows, c.direction), c.target)
        << "from " << static_cast<int>(c.from) << " row " << c.row << " direction "
        << static_cast<int>(c.direction);
  }
  // The add button's Up needs a row before the last.
  EXPECT_EQ(vel_langstr_editor_focus_target(F::add_button, 0, 1, D::up), -1);
  EXPECT_EQ(vel_langstr_editor_focus_target(F::add_button, 0, 1, D::left), 0);
}

}  // namespace
