// veledit-tool edit on files the tests make: a script that draws, tags,
// comments, cancels and adds a close-up, what it prints and writes, and the
// scripts that fail without writing anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/langstr.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "tests/editor/editor_test_support.h"

namespace {

using vel_test::ToolRun;

// Runs the built veledit-tool from the tests' tools folder and returns its exit status and printed
// output.
ToolRun run_tool(const std::vector<std::string>& args) {
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/veledit-tool", args);
}

class VeleditToolEdit : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    // One report type, a 200 x 200 view, mark A drawn in the locked report
    // and carried on in the ongoing one; K1 known to an included codeset.
    auto file = vel_object_file_new();
    file->object_id = "E1";
    file->next_item_number = 1;
    // K1 must come from an included codeset so that "codes K1" and "tool 8" in the scripts can
    // answer with it.
    auto codeset = vel_test::make_codeset("Damage", "", {{"K1", "Crack"}});
    file->codesets.append(std::move(codeset));
    VelLangstr name;
    vel_langstr_set_translation(name, "", "Survey");
    VelReportType* type = file->report_types.append(vel_report_type_new(name));
    VelView* view = type->views.append(vel_view_new());
    // A white 10 x 10 photo in a mount: 200 x 200.
    const std::vector<uint32_t> pixels(100, 0xFFFFFF);
    size_t length = 0;
    // A 10 x 10 white image, JPEG-encoded at quality 90; length receives the encoded size.
    VelGPtr<uint8_t> jpeg = vel_jpeg_compress_to_memory(pixels.data(), 10, 10, 90, &length);
    FILE* f = std::tmpfile();
    std::fwrite(jpeg.get(), 1, length, f);
    // The temporary file is rewound to its start before it is passed to vel_image_new with that
    // length.
    std::rewind(f);
    view->image = file->images.append(vel_image_new(f, static_cast<uint32_t>(length), 10, 10));
    // A 95-pixel mount on each side of the 10-pixel photo gives 10 + 2 x 95 = 200, the view size
    // the scripts' coordinates use.
    view->mount_size = 95;
    VelMark* mark = vel_view_add_mark(*view, vel_mark_new());
    mark->number = 1;
    // Two reports, 0 and 1, each show mark A as a vertical line from (150,20) to (150,180) in
    // colour 0x0000FF; a "down 150 100" lands on that line.
    for (int i = 0; i < 2; ++i) {
      VelReport* report = type->reports.append(vel_report_new());
      VelViewAppearance* shown = report->view_appearances.append(vel_view_appearance_new(view));
      VelMarkAppearance* a = shown->mark_appearances.append(vel_mark_appearance_new(mark));
      a->colour = 0x0000FF;
      auto figure = vel_figure_new();
      vel_figure_add_point(*figure, vel_point_new(150, 20));
      vel_figure_add_point(*figure, vel_point_new(150, 180));
      vel_mark_appearance_add_figure(*a, std::move(figure));
    }
    type->ongoing = true;
    ASSERT_TRUE(vel_object_file_io_write(*file, object_file_)) << vel_error_get();
  }
  // Writes the script, closing the stream at the end of the block so the file is complete before
  // the tool reads it, then edits report 1, view 0, writing to out_.
  ToolRun edit(const std::string& script) {
    {
      std::ofstream out(script_);
      out << script;
    }
    return run_tool({"edit", object_file_, out_, "--report-type", "0", "--report", "1", "--view",
                     "0", "--script", script_});
  }
  // Lets the failure tests check that the output file was never created.
  bool out_exists() const { return g_file_test(out_.c_str(), G_FILE_TEST_EXISTS); }

  const std::string object_file_ = folder_.file("in.velmoranth");
  const std::string out_ = folder_.file("out.velmoranth");
  const std::string script_ = folder_.file("script.txt");
};

TEST_F(VeleditToolEdit, AScriptDrawsCancelsAndAddsACloseup) {
  const ToolRun run = edit(
      "# a new mark: a stroke, a remark code, its ID placed and a comment\n"
      "set auto-place-id 1\n"
      "add-mark\n"
      "down 20 20\nmove 40 40\nmove 60 50\nup\n"
      "codes K1\n"
      "tool 8\n"
      "down 30 90\nup\n"
      "finish Fine crack é\n"
      "\n"
      "# the old mark recoloured, then its changes cancelled\n"
      "answer Edit mark\n"
      "down 150 100\n"
      "color 0x00ff00\n"
      "answer No\n"
      "cancel\n"
      "answer Yes\n"
      "cancel\n"
      "# a close-up at twice the scale\n"
      "geometry 2 0 0\n"
      "add-closeup\n"
      "down 20 20\nmove 300 300\nup\n"
      "finish-closeup Detail\n");
  ASSERT_EQ(run.status, 0) << run.out;
  // The new mark, its codes and its comment print nothing. Only the old mark's details window and
  // the two cancel questions appear, each followed by the answer that was consumed.
  EXPECT_EQ(run.out,
            "window: Mark details\tA\n"
            "answer: Edit mark\n"
            "dialog: Question\tDo you really want to cancel the changes made to this mark?\n"
            "answer: No\n"
            "dialog: Question\tDo you really want to cancel the changes made to this mark?\n"
            "answer: Yes\n");
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(out_);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->format_version, 22u);
  // The counter ends at 3: the new mark took 2 and the close-up took 3.
  EXPECT_EQ(file->next_item_number, 3);
  const VelViewAppearance& shown =
      *file->report_types.first()->reports.last()->view_appearances.first();
  ASSERT_EQ(shown.mark_appearances.count(), 2);
  const VelMarkAppearance& old = *shown.mark_appearances.first();
  // The old mark keeps 0x0000FF because its recolouring was cancelled.
  EXPECT_EQ(old.colour, 0x0000FFu);
  const VelMarkAppearance& made = *shown.mark_appearances.last();
  EXPECT_EQ(made.mark->number, 2);
  EXPECT_EQ(made.colour, 0xFF0000u);
  ASSERT_EQ(made.figures.count(), 1);
  EXPECT_EQ(made.figures.first()->points.first()->x, 20);
  EXPECT_TRUE(made.id_shown);
  // The script wrote é, but the stored comment is expected as the single byte 0xE9.
  EXPECT_STREQ(vel_langstr_get_string(made.comment, "", true), "Fine crack \xe9");
  ASSERT_EQ(made.remark_tags.count(), 1);
  EXPECT_EQ(made.remark_tags.first()->codes.first()->code, "K1");
  // Tagging with K1 adds one entry to the active remark list, carrying the codeset's description
  // "Crack".
  ASSERT_EQ(file->active_remark_list.count(), 1);
  EXPECT_STREQ(vel_langstr_get_string(file->active_remark_list.first()->description, "en", true),
               "Crack");
  ASSERT_EQ(shown.closeups.count(), 1);
  const VelCloseup& closeup = *shown.closeups.first();
  // At scale 2, the drag from (20,20) to (300,300) covers view x 10 to 150, so x is 10 and the
  // width is 150 - 10 = 140.
  EXPECT_EQ(closeup.number, 3u);
  EXPECT_EQ(closeup.x, 10);
  EXPECT_EQ(closeup.width, 140);
  EXPECT_STREQ(vel_langstr_get_string(closeup.comment, "", true), "Detail");
}

// The next item number comes from the file. One below the marks' own numbers
// gave the new mark the number of an existing one; one that can no longer
// grow overflowed when the mark was added. The first is mended on reading;
// a file with the second still opens and is written back unchanged, and only
// adding a mark or a close-up to it is refused with its reason.
TEST_F(VeleditToolEdit, TheItemCounterFromTheFileIsMendedOrRefused) {
  // The largest number an item can take; a counter already there cannot grow.
  constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t counter;
    int32_t mark_number;
    uint32_t closeup_number;  // 0: none
    int32_t new_number;       // 0: adding is refused
  };
  // The new number is one above the highest of the counter, the mark's number and the close-up's
  // number. For example, {-5, 7} gives 8 and {1, 1, 9} gives 10. Once that would pass kTop, adding
  // is refused.
  const Case cases[] = {
      {0, 1, 0, 2},
      {-5, 7, 0, 8},
      {1, 1, 9, 10},
      {kTop - 2, 1, 0, kTop - 1},
      {kTop, 1, 0, 0},
      {1, kTop, 0, 0},
      {1, 1, static_cast<uint32_t>(kTop) + 1, 0},
  };
  // Each case starts from the file of the fixture: a refused one cannot be read again.
  std::unique_ptr<VelObjectFile> original = vel_object_file_io_read(object_file_);
  ASSERT_TRUE(original) << vel_error_get();
  const std::string pristine = folder_.file("pristine.velmoranth");
  ASSERT_TRUE(vel_object_file_io_write(*original, pristine)) << vel_error_get();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.counter << " " << c.mark_number << " " << c.closeup_number);
    {
      std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(pristine);
      ASSERT_TRUE(file) << vel_error_get();
      // The bad counter and numbers are set on the in-memory file and written out, so the tool
      // meets them only when it reads the file.
      file->next_item_number = c.counter;
      VelReportType& type = *file->report_types.first();
      type.views.first()->marks.first()->number = c.mark_number;
      if (c.closeup_number != 0) {
        std::unique_ptr<VelCloseup> closeup = vel_closeup_new();
        closeup->number = c.closeup_number;
        closeup->width = closeup->height = 50;
        type.reports.first()->view_appearances.first()->closeups.append(std::move(closeup));
      }
      ASSERT_TRUE(vel_object_file_io_write(*file, object_file_)) << vel_error_get();
    }
    const ToolRun run = edit("add-mark\ndown 20 20\nmove 40 40\nup\nfinish\n");
    // A refused mark ends with status 1 and its error dialog, and writes no output file.
    if (c.new_number == 0) {
      const std::string refusal =
          "dialog: Error\tThe file's item numbers are used up: no further mark or close-up "
          "could be numbered.";
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.out.find(refusal), std::string::npos) << run.out;
      EXPECT_FALSE(out_exists());
      // The refused close-up leaves nothing to edit; the file is written
      // back as it was read, the counter at the top.
      const ToolRun closeup = edit("add-closeup\n");
      EXPECT_NE(closeup.out.find(refusal), std::string::npos) << closeup.out;
      ASSERT_EQ(closeup.status, 0) << closeup.out;
      std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(out_);
      ASSERT_TRUE(file) << vel_error_get();
      EXPECT_EQ(file->next_item_number, kTop);
      const VelReportType& type = *file->report_types.first();
      EXPECT_EQ(type.views.first()->marks.first()->number, c.mark_number);
      EXPECT_EQ(type.reports.first()->view_appearances.first()->closeups.count(),
                c.closeup_number != 0 ? 1 : 0);
      // Removing the output keeps out_exists meaningful for the next case.
      std::remove(out_.c_str());
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.out;
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(out_);
    ASSERT_TRUE(file) << vel_error_get();
    const VelViewAppearance& shown =
        *file->report_types.first()->reports.last()->view_appearances.first();
    EXPECT_EQ(shown.mark_appearances.last()->mark->number, c.new_number);
    // After a successful add, the counter equals the number just given to the new mark.
    EXPECT_EQ(file->next_item_number, c.new_number);
    std::remove(out_.c_str());
  }
}

TEST_F(VeleditToolEdit, FailingScriptsWriteNothing) {
  struct Case {
    const char* script;
    const char* out;
    int status;
  };
  // Each case names the line and command that failed. A script that ends mid-edit, or a dialog or
  // window left without an answer, also fails with status 1.
  const Case cases[] = {
      {"undo\n", "Line 1 (undo): The button of \"undo\" is not there.\n", 1},
      {"add-mark\nadd-mark\n", "Line 2 (add-mark): The button of \"add-mark\" is not there.\n", 1},
      {"add-mark\ndown 10 10\nup\n", "The script ended while a mark was being edited.\n", 1},
      {"add-mark\ntool 8\n", "Line 2 (tool): The remark menu has no codes to answer with.\n", 1},
      {"add-mark\ncodes Z9\n",
       "Line 2 (codes): No included codeset or the active remark list has the code Z9.\n", 1},
      {"add-closeup\nfinish-closeup\n",
       "Line 2 (finish-closeup): The button of \"finish-closeup\" is not there.\n", 1},
      {"add-mark\ncancel\n",
       "dialog: Question\tDo you really want to cancel this mark?\n"
       "The question has no --answer left.\n",
       1},
      {"down 150 100\n", "window: Mark details\tA\nThe window has no answer left.\n", 1},
      {"wave\n", "Line 1 (wave): Unknown command: wave\n", 1},
  };
  // Every failing script must print exactly the expected text and leave no output file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ToolRun run = edit(c.script);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_FALSE(out_exists());
  }
  // The locked report's details window offers no editing.
  {
    std::ofstream out(script_);
    out << "answer Edit mark\ndown 150 100\n";
  }
  // Report 0 is the locked one; the details window there has no "Edit mark" button.
  ToolRun locked = run_tool({"edit", object_file_, out_, "--report-type", "0", "--report", "0",
                             "--view", "0", "--script", script_});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.out,
            "window: Mark details\tA\nanswer: Edit mark\n"
            "The window has no button \"Edit mark\" for this report.\n");
  // A report the file does not have, and a bad command line.
  ToolRun run = run_tool({"edit", object_file_, out_, "--report-type", "0", "--report", "2",
                          "--view", "0", "--script", script_});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "The report type has no report 2.\n");
  run = run_tool({"edit", object_file_, out_, "--report-type", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Usage: veledit-tool edit OBJFILE OUT --report-type I --report J --view K --script "
            "FILE\n");
  // None of the runs above may have created the output file.
  EXPECT_FALSE(out_exists());
}

}  // namespace
