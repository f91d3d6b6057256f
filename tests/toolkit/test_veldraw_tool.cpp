// veldraw-tool run on object files the test writes: the picture it makes and
// its failures.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/gfx_text_sheet.h"

namespace {

using vel_test::ToolRun;

// Runs veldraw-tool from the test tools folder and returns its exit status and printed text.
ToolRun run_tool(const std::vector<std::string>& args) {
  return vel_test::run_tool(VEL_TEST_TOOLS_DIR "/veldraw-tool", args);
}

VelLangstr text(std::string_view s) {
  return vel_test::untagged(s);
}

// Adds one block with the given header and the given number of rows. Captions alternate by index:
// "Condition" on even rows and "Notes" on odd ones. Each row has a text field and a checkbox
// ticked on even rows only, so rows = 3 gives Condition ticked, Notes unticked, Condition ticked.
void fill_segment(VelTextSheetSegment& segment, const char* block_header, int rows) {
  VelLangstr header = text(block_header);
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(segment, vel_text_sheet_block_new(&header));
  for (int i = 0; i < rows; ++i) {
    VelLangstr caption = text(i % 2 == 0 ? "Condition" : "Notes");
    VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&caption));
    auto field = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
    field->text = text("Some text in the field");
    vel_text_sheet_row_add_field(*row, std::move(field));
    auto box = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
    box->text = text("Checked");
    box->selected = i % 2 == 0;
    vel_text_sheet_row_add_field(*row, std::move(box));
  }
}

class VeldrawTool : public ::testing::Test {
 protected:
  // Writes one object file with one report type holding two reports. Report 0 has only its leading
  // segment, with a one-row block. Report 1, kept in report_, has a two-row "Basic data" block in
  // its leading segment, then segments "Frame" and "Canvas" with a three-row block each. file_
  // keeps the object alive, since report_ points into it.
  void SetUp() override {
    // g_dir_make_tmp gives a newly allocated path, which is copied into dir_ and then freed.
    char* dir = g_dir_make_tmp("veldraw-XXXXXX", nullptr);
    dir_ = dir;
    g_free(dir);
    auto file = vel_object_file_new();
    file->object_id = "OBJ-1";
    VelReportType* type = file->report_types.append(vel_report_type_new(text("Survey")));
    auto first = vel_report_new();
    fill_segment(*first->text_sheet->leading_segment, "Basic", 1);
    type->reports.append(std::move(first));
    auto second = vel_report_new();
    report_ = second.get();
    fill_segment(*second->text_sheet->leading_segment, "Basic data", 2);
    for (const char* header : {"Frame", "Canvas"}) {
      VelLangstr h = text(header);
      fill_segment(*vel_text_sheet_add_segment(*second->text_sheet, vel_text_sheet_segment_new(&h)),
                   "Block", 3);
    }
    type->reports.append(std::move(second));
    path_ = dir_ + "/object.elq";
    // On failure, the error text is printed with the assertion.
    ASSERT_TRUE(vel_object_file_io_write(*file, path_)) << vel_error_get();
    file_ = std::move(file);
  }
  void TearDown() override { vel_test::remove_tree(dir_); }

  std::string dir_;
  std::string path_;
  std::unique_ptr<VelObjectFile> file_;
  VelReport* report_ = nullptr;
};

TEST_F(VeldrawTool, DrawsTheReportTextSheet) {
  const std::string png = dir_ + "/sheet.png";
  ToolRun run =
      run_tool({"text-sheet", path_, png, "--report-type", "0", "--report", "1", "--width", "640"});
  ASSERT_EQ(run.status, 0) << run.out;
  // A successful run prints nothing.
  EXPECT_EQ(run.out, "");
  VelCairoSurfacePtr image(cairo_image_surface_create_from_png(png.c_str()));
  ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);

  // The same drawing made here: white, black, line width 1, the leading
  // segment at y = 25, separators of style 1 between segments, 25 below.
  ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
  // The height comes from the tool's picture; the check below ties it to where the drawing ends
  // plus the 25 below.
  const int height = cairo_image_surface_get_height(image.get());
  ASSERT_EQ(cairo_image_surface_get_width(image.get()), 640);
  VelCairoSurfacePtr expected(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, height));
  VelCairoPtr cr(cairo_create(expected.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  cairo_set_line_width(cr.get(), 1);
  VelGfxTextSheetContext context;
  context.cr = cr.get();
  context.width = 640;
  // Each draw call is given the y to start at, and its result is the start for the next part.
  int y = vel_gfx_text_sheet_draw_segment(context, 25, *report_->text_sheet->leading_segment, false,
                                          false);
  for (VelTextSheetSegment* segment : report_->text_sheet->segments) {
    y = vel_gfx_text_sheet_draw_separator(context, y, 1);
    y = vel_gfx_text_sheet_draw_segment(context, y, *segment, false, false);
  }
  EXPECT_EQ(height, y + 25);
  cairo_surface_flush(expected.get());
  // An opaque picture reads back as RGB24: compare the colours.
  int differing = 0;
  for (int row = 0; row < height; ++row) {
    const auto* got =
        reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image.get()) +
                                          row * cairo_image_surface_get_stride(image.get()));
    const auto* want =
        reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected.get()) +
                                          row * cairo_image_surface_get_stride(expected.get()));
    // In ARGB32 and RGB24 each pixel is a native 32-bit word with the colour in its low 24 bits.
    // The mask therefore drops the alpha byte, which the tool's RGB24 picture leaves unused.
    for (int x = 0; x < 640; ++x) differing += (got[x] & 0xffffff) != (want[x] & 0xffffff) ? 1 : 0;
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(VeldrawTool, FailuresPrintTheErrorAndLeaveNoFile) {
  const std::string png = dir_ + "/out.png";
  const std::string garbage = dir_ + "/garbage.elq";
  // The garbage file is the second of the two object files the folder ends with.
  vel_test::write_all(garbage, "This is no object file at all");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* expected;  // the start of the printed text
  } cases[] = {
      {"report type out of range",
       {"text-sheet", path_, png, "--report-type", "1", "--report", "0", "--width", "600"},
       "The object file has no report type 1."},
      {"report out of range",
       {"text-sheet", path_, png, "--report-type", "0", "--report", "2", "--width", "600"},
       "The report type has no report 2."},
      {"width 0",
       {"text-sheet", path_, png, "--report-type", "0", "--report", "0", "--width", "0"},
       "The value of --width must be a whole number from 1 to 32767."},
      {"width not a number",
       {"text-sheet", path_, png, "--report-type", "0", "--report", "0", "--width", "wide"},
       "The value of --width must be"},
      {"negative index",
       {"text-sheet", path_, png, "--report-type", "-1", "--report", "0", "--width", "600"},
       "The value of --report-type must be"},
      {"unreadable file",
       {"text-sheet", garbage, png, "--report-type", "0", "--report", "0", "--width", "600"},
       ""},
      {"missing file",
       {"text-sheet", dir_ + "/none.elq", png, "--report-type", "0", "--report", "0", "--width",
        "600"},
       ""},
      {"output folder missing",
       {"text-sheet", path_, dir_ + "/no/such/folder.png", "--report-type", "0", "--report", "0",
        "--width", "600"},
       ""},
      {"option missing",
       {"text-sheet", path_, png, "--report-type", "0", "--width", "600"},
       "Usage: veldraw-tool text-sheet"},
      {"unknown command", {"draw", path_, png}, "Usage:"},
  };
  // Every failure exits with 1 and prints at least two characters ending in a newline.
  // rfind(expected, 0) == 0 is a starts-with test, so an empty expected text only demands that
  // something was printed. Neither the PNG nor the missing output folder may be made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.rfind(c.expected, 0), 0u) << run.out;
    EXPECT_GT(run.out.size(), 1u);
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_FALSE(g_file_test(png.c_str(), G_FILE_TEST_EXISTS));
    EXPECT_FALSE(g_file_test((dir_ + "/no").c_str(), G_FILE_TEST_EXISTS));
  }
  // Nothing but the two object files is left in the folder.
  EXPECT_EQ(vel_test::list_folder(dir_).size(), 2u);
}

}  // namespace
