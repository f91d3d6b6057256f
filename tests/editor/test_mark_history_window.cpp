// The mark history text: one block per report that created, changed or
// erased the mark, compared with the last block written; the remark code
// lines; and veledit-tool's history command on files the tests write.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "editor/mark_history_window.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/test_support.h"

namespace {

using objfile_fixtures::add_figure;
using objfile_fixtures::add_mark;
using objfile_fixtures::add_remarktag;
using objfile_fixtures::add_report;
using objfile_fixtures::add_view;
using objfile_fixtures::ls;

// The text as veledit-tool prints it: bold ranges inside <b> and </b>.
std::string tagged(const MarkHistoryText& history) {
  // bold holds byte ranges [start, end) in ascending order. The text before each range is copied
  // plain and the range is wrapped; with bold {0, 2}, "R0\n\n- Created" becomes "<b>R0</b>\n\n-
  // Created".
  std::string out;
  size_t at = 0;
  for (const auto& [start, end] : history.bold) {
    out += history.text.substr(at, start - at) + "<b>" + history.text.substr(start, end - start) +
           "</b>";
    at = end;
  }
  return out + history.text.substr(at);
}

// How the mark looks in one report; `present` false: no appearance there.
struct Look {
  // When present is false, the report shows the view but has no appearance of the mark.
  bool present = true;
  uint32_t colour = 0xFF0000;
  bool id = false;
  const char* comment = nullptr;  // English
  // Each inner list becomes one remark tag holding those codes.
  std::vector<std::vector<const char*>> codes;
  // This is the start x of the curve from (x, 5) to (20, 5), so changing it changes the drawing.
  double x = 10;  // of its one line
};

Look absent() {
  Look look;
  look.present = false;
  return look;
}

// A report type whose reports "R0", "R1", ... show one mark as the looks say.
struct History {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  VelReportType* type = nullptr;
  VelMark* mark = nullptr;

  explicit History(const std::vector<Look>& looks) {
    file->object_id = "OBJ";
    type = file->report_types.append(vel_report_type_new(ls({{"en", "Survey"}})));
    // Every report shows this one view, and the single mark, number 3, is placed on it.
    VelView* view = add_view(*type, objfile_fixtures::add_jpeg(*file, 8, 8), 10, 0, 0);
    mark = add_mark(*view, 3, false, 0, 0);
    for (size_t r = 0; r < looks.size(); ++r) {
      const std::string name = "R" + std::to_string(r);
      VelReport* report = add_report(*type, 0, 0, 0, ls({{"en", name.c_str()}}), "");
      // The view appearance is added even for an absent look, so only the mark's appearance is
      // missing.
      VelViewAppearance* va = report->view_appearances.append(vel_view_appearance_new(view));
      const Look& look = looks[r];
      if (!look.present) continue;
      VelMarkAppearance* ma = va->mark_appearances.append(vel_mark_appearance_new(mark));
      ma->colour = look.colour;
      ma->id_shown = look.id;
      if (look.comment != nullptr) ma->comment = ls({{"en", look.comment}});
      add_figure(*ma, VEL_FIGURE_KIND_CURVE, 0, false, false, 0, 0, {{look.x, 5}, {20, 5}});
      for (const auto& codes : look.codes) {
        VelRemarktag* tag = add_remarktag(*ma, {}, 15, 15);
        for (const char* c : codes) {
          auto code = vel_remarktag_code_new();
          code->code = c;
          tag->codes.append(std::move(code));
        }
      }
    }
  }

  // The builder gets null as its first argument, and the result is tagged as the tool prints it.
  std::string text() const { return tagged(mark_history_build_text(nullptr, *type, *mark)); }
};

// The look starts from the defaults, and only the given change is applied.
Look with(std::function<void(Look&)> change) {
  Look look;
  change(look);
  return look;
}

TEST(MarkHistoryText, TellsEachWrittenReportWhatChangedSinceTheLastOne) {
  const Look plain;
  const Look red_id = with([](Look& l) { l.id = true; });
  struct Case {
    const char* name;
    std::vector<Look> looks;
    std::string expected;
  };
  // Blocks are separated by a blank line and headed by the report's name in bold. A report that
  // equals the last one written adds no block, and the walk stops at the first report without the
  // mark.
  const std::vector<Case> cases = {
      {"created and never changed", {plain, plain, plain}, "<b>R0</b>\n\n- Created"},
      {"created later, with its ID",
       {absent(), absent(), red_id},
       "<b>R2</b>\n\n- Created\n- Added ID"},
      {"created with ID and comment",
       {with([](Look& l) {
         l.id = true;
         l.comment = "chip";
       })},
       "<b>R0</b>\n\n- Created\n- Added ID and comment"},
      {"recoloured; an unchanged report between writes nothing",
       {plain, plain, with([](Look& l) { l.colour = 0x00FF00; })},
       "<b>R0</b>\n\n- Created\n\n<b>R2</b>\n\n- Changed colour"},
      {"drawing changed",
       {plain, with([](Look& l) { l.x = 12; })},
       "<b>R0</b>\n\n- Created\n\n<b>R1</b>\n\n- Changed drawing"},
      {"codes added and removed",
       {with([](Look& l) {
          l.codes = {{"B", "A"}};
        }),
        with([](Look& l) {
          l.codes = {{"A"}, {"C10", "C9"}};
        })},
       "<b>R0</b>\n\n- Created\n- Added remark codes A and B\n\n<b>R1</b>\n\n- Changed "
       "drawing\n- Added remark codes C9 and C10\n- Removed remark code B"},
      {"comment added, changed, removed",
       {red_id, with([](Look& l) {
          l.id = true;
          l.comment = "chip";
        }),
        with([](Look& l) {
          l.id = true;
          l.comment = "large chip";
        }),
        red_id},
       "<b>R0</b>\n\n- Created\n- Added ID\n\n<b>R1</b>\n\n- Added comment\n\n<b>R2</b>\n\n- "
       "Changed comment\n\n<b>R3</b>\n\n- Removed comment"},
      {"ID added, then removed with its comment",
       {plain, red_id, with([](Look& l) {
          l.id = true;
          l.comment = "chip";
        }),
        plain},
       "<b>R0</b>\n\n- Created\n\n<b>R1</b>\n\n- Changed drawing\n- Added ID\n\n<b>R2</b>\n\n- "
       "Added comment\n\n<b>R3</b>\n\n- Changed drawing\n- Removed ID and comment"},
      {"ID removed without a comment",
       {red_id, plain},
       "<b>R0</b>\n\n- Created\n- Added ID\n\n<b>R1</b>\n\n- Changed drawing\n- Removed ID"},
      {"erased; the walk ends there even when the mark comes back",
       {plain, absent(), plain},
       "<b>R0</b>\n\n- Created\n\n<b>R1</b>\n\n- Erased"},
  };
  for (const Case& c : cases) {
    History h(c.looks);
    EXPECT_EQ(h.text(), c.expected) << c.name;
  }
}

TEST(MarkHistoryText, ErasureTellsWhatTheMarksOwnIdLabelAdded) {
  const Look plain;
  const Look shown = with([](Look& l) { l.id = true; });
  struct Case {
    Look before;
    bool id_placed;
    const char* removal_comment;
    const char* last_line;
  };
  const std::vector<Case> cases = {
      {plain, false, "gone", "- Erased"},
      {plain, true, nullptr, "- Erased\n- Added ID"},
      {plain, true, "gone", "- Erased\n- Added ID and removal comment"},
      {shown, true, nullptr, "- Erased"},
      {shown, true, "gone", "- Erased\n- Added removal comment"},
  };
  // The mark is erased in R1; its own ID placement and removal comment decide what the erasure
  // block adds. An ID that was already shown before is not reported as added.
  for (const Case& c : cases) {
    History h({c.before, absent()});
    h.mark->id_placed = c.id_placed;
    if (c.removal_comment != nullptr) h.mark->removal_comment = ls({{"en", c.removal_comment}});
    const std::string text = h.text();
    const std::string tail = std::string("<b>R1</b>\n\n") + c.last_line;
    // min keeps the substr position at 0 or above, so a text shorter than the tail still compares
    // instead of throwing.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail)
        << c.last_line << " / " << text;
  }
}

TEST(MarkHistoryText, RemarkCodeLinesJoinCodesOnceEachInNaturalOrder) {
  struct Case {
    std::vector<std::vector<const char*>> a;
    std::vector<std::vector<const char*>> b;
    bool b_present;
    std::string expected;
  };
  // Codes from all tags are joined, each listed once, in natural order, so A2 comes before A10.
  // Codes also present in the second appearance are left out, and null stands for no second
  // appearance.
  const std::vector<Case> cases = {
      {{{"A"}}, {}, false, "\n- Added remark code A"},
      {{{"B"}, {"A"}}, {}, false, "\n- Added remark codes A and B"},
      {{{"C", "A2"}, {"A10", "C"}}, {}, false, "\n- Added remark codes A2, A10 and C"},
      {{{"A", "B"}}, {{"B"}}, true, "\n- Added remark code A"},
      {{{"A"}}, {{"A"}}, true, ""},
      {{}, {}, false, ""},
      // Latin-1 codes are written in UTF-8.
      {{{"\xC4"}}, {}, false, "\n- Added remark code \xC3\x84"},
  };
  for (const Case& c : cases) {
    Look a;
    a.codes = c.a;
    Look b;
    b.codes = c.b;
    History h({a, b});
    const VelMarkAppearance* first =
        vel_report_get_mark_appearance_for_mark(*h.type->reports.first(), h.mark);
    const VelMarkAppearance* second =
        vel_report_get_mark_appearance_for_mark(*h.type->reports.last(), h.mark);
    MarkHistoryText out;
    // "Added" is the verb written in the line; the call writes text only, never bold ranges.
    output_remark_code_diff(out, *first, c.b_present ? second : nullptr, "Added");
    EXPECT_EQ(out.text, c.expected);
    EXPECT_TRUE(out.bold.empty());
  }
}

TEST(MarkHistoryText, BoldRangesCountBytesOfUtf8ReportTexts) {
  History h({Look{}, with([](Look& l) { l.colour = 1; })});
  // The report's description replaces its name as the bold heading, so the second bold range
  // covers the description converted to UTF-8.
  h.type->reports.last()->description = ls({{"en", "\xC5rlig"}});  // Latin-1 "Årlig"
  const MarkHistoryText history = mark_history_build_text(nullptr, *h.type, *h.mark);
  ASSERT_EQ(history.bold.size(), 2u);
  const auto [start, end] = history.bold[1];
  EXPECT_EQ(history.text.substr(start, end - start), "\xC3\x85rlig");
  EXPECT_EQ(mark_history_get_label(*h.file, *h.mark), "Complete history for mark C:");
}

// The window tags characters, the text's ranges count bytes: each range must
// land on the same characters however many multi-byte texts come before it.
TEST(MarkHistoryText, BoldRangesBecomeCharacterOffsetsOfTheSameText) {
  struct Case {
    const char* what;
    std::vector<std::string> descriptions;  // Latin-1, one report each
  };
  const Case cases[] = {
      {"ASCII only", {"spring", "autumn", "winter"}},
      {"multi-byte in the first bold range", {"\xC5rlig", "autumn"}},
      {"multi-byte in every range", {"\xE9t\xE9", "\xC5r \xE5r", "\xFC\xFC\xFC"}},
      {"many reports with multi-byte texts", std::vector<std::string>(400, "Gr\xFCn \xE9t\xE9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The colour changes in every report, so every report writes a block.
    std::vector<Look> looks;
    for (size_t i = 0; i < c.descriptions.size(); ++i) {
      // Looks get colours 1, 2, 3 and so on, so each one differs from the one before it.
      looks.push_back(with([i](Look& l) { l.colour = static_cast<uint32_t>(i + 1); }));
    }
    History h(looks);
    size_t i = 0;
    // The descriptions are set after the model is built, in report order.
    for (VelReport* report : h.type->reports) {
      report->description = ls({{"en", c.descriptions[i++].c_str()}});
    }
    const MarkHistoryText history = mark_history_build_text(nullptr, *h.type, *h.mark);
    ASSERT_EQ(history.bold.size(), c.descriptions.size());
    // These are character ranges [first, second) over the same text. With 400 multi-byte reports,
    // any drift between bytes and characters would build up.
    const std::vector<std::pair<int, int>> ranges = mark_history_get_bold_character_ranges(history);
    ASSERT_EQ(ranges.size(), history.bold.size());
    // Character k of the text is its k-th UTF-8 sequence.
    std::vector<std::string> characters;
    // Splitting the text at each g_utf8_next_char gives one string per character, so character k
    // is characters[k].
    for (const char* p = history.text.c_str(); *p != '\0';) {
      const char* next = g_utf8_next_char(p);
      characters.emplace_back(p, next);
      p = next;
    }
    for (size_t r = 0; r < ranges.size(); ++r) {
      const auto [start, end] = history.bold[r];
      ASSERT_LE(ranges[r].first, ranges[r].second);
      ASSERT_LE(static_cast<size_t>(ranges[r].second), characters.size());
      std::string tagged_characters;
      for (int k = ranges[r].first; k < ranges[r].second; ++k) tagged_characters += characters[k];
      EXPECT_EQ(tagged_characters, history.text.substr(start, end - start)) << "range " << r;
    }
  }
}

class VeleditToolHistory : public vel_test::TempFolderTest {};

TEST_F(VeleditToolHistory, PrintsTheLabelAndTheTaggedTextOrFails) {
  History h({Look{}, with([](Look& l) { l.codes = {{"A", "B"}}; })});
  const std::string path = folder_.file("history.velmoranth");
  ASSERT_TRUE(vel_object_file_io_write(*h.file, path)) << vel_error_get();
  const std::string tool = VEL_TEST_TOOLS_DIR "/veledit-tool";
  // --report-type takes the index of the type, where 0 is the only one, and --mark takes the
  // mark's number. The output is the label line followed by the tagged text.
  vel_test::ToolRun run =
      vel_test::run_tool(tool, {"history", path, "--report-type", "0", "--mark", "3"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "Complete history for mark C:\n<b>R0</b>\n\n- Created\n\n<b>R1</b>\n\n- Changed "
            "drawing\n- Added remark codes A and B");

  struct Failure {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Failure> failures = {
      {{"history", path, "--report-type", "1", "--mark", "3"},
       "The object file has no report type 1.\n"},
      {{"history", path, "--report-type", "0", "--mark", "4"}, "The report type has no mark 4.\n"},
      {{"history", path, "--report-type", "0", "--mark", "x"},
       "The value of --mark must be a whole number from 1 to 1073741824.\n"},
  };
  // Each bad argument makes the tool exit with status 1 and print one fixed line.
  for (const Failure& f : failures) {
    run = vel_test::run_tool(tool, f.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, f.out);
  }
  // Leaving out --report-type prints the usage text instead.
  run = vel_test::run_tool(tool, {"history", path, "--mark", "3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Usage: veledit-tool history OBJFILE --report-type I --mark N"),
            std::string::npos)
      << run.out;
  // For a file that does not exist, only a non-empty message is required, not its wording.
  run = vel_test::run_tool(
      tool, {"history", folder_.file("missing.velmoranth"), "--report-type", "0", "--mark", "3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.out.empty());
}

}  // namespace
