// The legacy generator's own bytes, against layouts worked out by hand from the
// format's tables of differences.
#include "tests/tools/legacy_object_file_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/object_file_writer.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/test_support.h"

namespace {

using objfile_fixtures::Bytes;
using vel_test::expect_same_bytes;

// What every file of these tests starts with: the magic, the version, one
// report type and the object ID "X".
Bytes head(uint32_t version) {
  return Bytes().magic().u32(version).u32(1).raw("X");
}

// The two-byte image of the small models, inline or in the images section.
const std::string kImage("\xFF\xD8", 2);

std::string generate(const VelObjectFile& file, uint32_t version) {
  std::string bytes;
  EXPECT_TRUE(legacy_object_file_write_to_memory(file, version, bytes)) << vel_error_get();
  return bytes;
}

using objfile_fixtures::ls;

// Builds the small models of these tests.
struct Model {
  std::unique_ptr<VelObjectFile> file = std::make_unique<VelObjectFile>();
  VelImage* image = nullptr;
  VelReportType* type = nullptr;
  VelView* view = nullptr;

  Model() {
    file->object_id = "X";
    file->basic_data = vel_text_sheet_segment_new(nullptr);
    FILE* f = std::tmpfile();
    std::fwrite("\xFF\xD8", 1, 2, f);
    std::rewind(f);
    image = file->images.append(vel_image_new(f, 2, 1, 1));
    auto t = std::make_unique<VelReportType>();
    t->name = ls({{"en", "T"}});
    type = file->report_types.append(std::move(t));
    auto v = std::make_unique<VelView>();
    v->image = image;
    view = type->views.append(std::move(v));
  }

  VelMark* add_mark(int32_t number) {
    auto m = vel_mark_new();
    m->number = number;
    return view->marks.append(std::move(m));
  }
  VelReport* add_report(VelDate date, const char* view_name) {
    auto r = std::make_unique<VelReport>();
    r->text_sheet = vel_text_sheet_new();
    r->date = date;
    auto va = vel_view_appearance_new(view);
    va->name = ls({{"", view_name}});
    r->view_appearances.append(std::move(va));
    return type->reports.append(std::move(r));
  }
  static VelMarkAppearance* show(VelReport* report, VelMark* mark, uint32_t colour, double x,
                                 double y) {
    auto ma = vel_mark_appearance_new(mark);
    ma->colour = colour;
    auto figure = vel_figure_new();
    figure->points.append(vel_point_new(x, y));
    ma->figures.append(std::move(figure));
    return report->view_appearances.first()->mark_appearances.append(std::move(ma));
  }
};

// One view with one mark in one locked report; the mark's figure sets every
// word to a value of its own, and its point has a negative coordinate.
Model small_model() {
  Model m;
  m.view->sides_size = 3;
  m.view->frame_size = 1;
  m.view->mount_size = 2;
  VelMark* mark = m.add_mark(1);
  mark->id_placed = true;
  mark->id_x = 0.5;
  mark->id_y = -1;
  VelReport* report = m.add_report({2020, 1, 2}, "v");
  report->identifier.bytes.fill(0xAA);
  report->description = ls({{"", "d"}});
  report->signature = "s";
  auto block = vel_text_sheet_block_new(nullptr);
  VelLangstr row_header = ls({{"", "h"}});
  auto row = vel_text_sheet_row_new(&row_header);
  auto field = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  field->text = ls({{"", "f"}});
  row->fields.append(std::move(field));
  block->rows.append(std::move(row));
  report->text_sheet->leading_segment->blocks.append(std::move(block));
  VelMarkAppearance* ma = Model::show(report, mark, 0xFF, 0.5, -1);
  ma->id_shown = true;
  ma->id_x = 0.5;
  ma->id_y = -1;
  VelFigure* figure = ma->figures.first();
  figure->kind = VEL_FIGURE_KIND_ELLIPSE;
  figure->line_type = VEL_LINE_TYPE_NONE;
  figure->arrow = true;
  figure->closed = true;
  figure->pattern = 3;
  figure->density = 4;
  m.file->next_item_number = 1;
  m.file->view_text_size_method = 1;
  m.file->mark_id_style = 2;
  return m;
}

// 2^28 - 1: how versions 12 to 14 store the coordinate -1.
constexpr double kWrappedMinusOne = 268435455.0;

Bytes name200() {
  return Bytes().raw("v").raw(std::string(199, '\0'));
}

TEST(LegacyWriterLayout, SmallModelInEveryVersionGroup) {
  Model m = small_model();
  struct Case {
    uint32_t version;
    Bytes expected;
  };
  std::vector<Case> cases;

  // 9: no arrow word, positions in sixteenths, no text sheets, marks with the report.
  Bytes v9 = head(9);
  v9.i32(0).u32(1).raw(name200().s).image(kImage).i32s({1, 2}).u32s({0, 1}).i32s({2020, 1, 2});
  v9.z("d").z("s").u32s({1, 0, 0xFF}).i32(0).u32s({1, 2, 1}).i32s({8, -16}).u32s({0, 0});
  cases.push_back({9, v9});
  // 10: one more word after the mount size.
  Bytes v10 = head(10);
  v10.i32(0).u32(1).raw(name200().s).image(kImage).i32s({1, 2}).u32s({0x0A0A0A0A, 0, 1});
  v10.i32s({2020, 1, 2}).z("d").z("s").u32s({1, 0, 0xFF}).i32(0).u32s({1, 2, 1}).i32s({8, -16});
  v10.u32s({0, 0});
  cases.push_back({10, v10});
  // 11: the arrow word.
  Bytes v11 = head(11);
  v11.i32(0).u32(1).raw(name200().s).image(kImage).i32s({1, 2}).u32s({0, 1}).i32s({2020, 1, 2});
  v11.z("d").z("s").u32s({1, 0, 0xFF}).i32(0).u32s({1, 2, 1, 1}).i32s({8, -16}).u32s({0, 0});
  cases.push_back({11, v11});
  // 12: doubles, with negative coordinates wrapped at 2^28.
  Bytes v12 = head(12);
  v12.i32(0).u32(1).raw(name200().s).image(kImage).i32s({1, 2}).u32s({0, 1}).i32s({2020, 1, 2});
  v12.z("d").z("s").u32s({1, 0, 0xFF}).i32(0).u32s({1, 2, 1, 1}).f64s({0.5, kWrappedMinusOne});
  v12.u32s({0, 0});
  cases.push_back({12, v12});
  // 13: all six figure words, and symbol tags.
  Bytes v13 = head(13);
  v13.i32(0).u32(1).raw(name200().s).image(kImage).i32s({1, 2}).u32s({0, 1}).i32s({2020, 1, 2});
  v13.z("d").z("s").u32s({1, 0, 0xFF}).i32(0).u32s({1, 2, 1, 1, 1, 3, 4, 1});
  v13.f64s({0.5, kWrappedMinusOne}).u32s({0, 0, 0});
  cases.push_back({13, v13});
  // 15: view names as langstr, the mark's own fields, text sheets with
  // one-langstr rows, the working text sheet and the item number.
  Bytes v15 = head(15);
  v15.i32(0).u32(1).ls({{"", "v"}}).image(kImage).i32s({1, 2}).u32s({0, 1}).i32s({2020, 1, 2});
  v15.z("d").z("s").u32s({1, 0, 0xFF}).i32s({0, 1, 1}).f64s({0.5, -1}).ls({}).ls({});
  v15.u32s({1, 2, 1, 1, 1, 3, 4, 1}).f64s({0.5, -1}).u32s({0, 0, 0, 1}).ls({}).u32(1);
  v15.ls({{"", "h"}}).ls({{"", "f"}}).u32s({0, 0, 0}).i32(1);
  cases.push_back({15, v15});
  // 17: the description as langstr (from 16), method and style at the end.
  Bytes v17 = head(17);
  v17.i32(0).u32(1).ls({{"", "v"}}).image(kImage).i32s({1, 2}).u32s({0, 1}).i32s({2020, 1, 2});
  v17.ls({{"", "d"}}).z("s").u32s({1, 0, 0xFF}).i32s({0, 1, 1}).f64s({0.5, -1}).ls({}).ls({});
  v17.u32s({1, 2, 1, 1, 1, 3, 4, 1}).f64s({0.5, -1}).u32s({0, 0, 0, 1}).ls({}).u32(1);
  v17.ls({{"", "h"}}).ls({{"", "f"}}).u32s({0, 0, 0}).i32(1).u8(1).u32(2);
  cases.push_back({17, v17});
  // 18: the no-report-yet byte, rows with fields, view appearances by name.
  Bytes v18 = head(18);
  v18.u8(0).i32(0).u32(1).image(kImage).i32s({1, 2}).u32s({0, 1}).i32s({2020, 1, 2});
  v18.ls({{"", "d"}}).z("s").u32s({1, 0, 0xFF}).i32s({0, 1, 1}).f64s({0.5, -1}).ls({}).ls({});
  v18.u32s({1, 2, 1, 1, 1, 3, 4, 1}).f64s({0.5, -1}).u32s({0, 0, 0, 1}).ls({}).u32(1);
  v18.ls({{"", "h"}}).u32s({1, 0}).ls({{"", "f"}}).u32s({0, 1, 0}).ls({{"", "v"}}).i32(1).u8(1);
  v18.u32(2);
  cases.push_back({18, v18});
  // 19: sides and marks with the view, appearances of marks, report remark lists.
  Bytes v19 = head(19);
  v19.u8(0).i32(0).u32(1).image(kImage).i32s({3, 1, 2}).u32(1).i32(1).u8(1).f64s({0.5, -1});
  v19.ls({}).u32s({0, 1}).i32s({2020, 1, 2}).ls({{"", "d"}}).z("s").u32(1).ls({}).u32(1);
  v19.ls({{"", "h"}}).u32s({1, 0}).ls({{"", "f"}}).u32s({0, 1, 0}).ls({{"", "v"}});
  v19.u32s({1, 0, 0xFF}).u8(1).f64s({0.5, -1}).ls({}).u32s({1, 2, 1, 1, 1, 3, 4, 1});
  v19.f64s({0.5, -1}).u32s({0, 0, 0, 0, 0}).i32(1).u8(1).u32(2);
  cases.push_back({19, v19});
  // 20: a view appearance's comment and flags.
  Bytes v20 = head(20);
  v20.u8(0).i32(0).u32(1).image(kImage).i32s({3, 1, 2}).u32(1).i32(1).u8(1).f64s({0.5, -1});
  v20.ls({}).u32s({0, 1}).i32s({2020, 1, 2}).ls({{"", "d"}}).z("s").u32(1).ls({}).u32(1);
  v20.ls({{"", "h"}}).u32s({1, 0}).ls({{"", "f"}}).u32s({0, 1, 0}).ls({{"", "v"}}).ls({}).u8(0);
  v20.u8(0).u8(0).u32s({1, 0, 0xFF}).u8(1).f64s({0.5, -1}).ls({}).u32s({1, 2, 1, 1, 1, 3, 4, 1});
  v20.f64s({0.5, -1}).u32s({0, 0, 0, 0, 0}).i32(1).u8(1).u32(2);
  cases.push_back({20, v20});
  // 21: images, codesets and report types counted up front; basic data and
  // active remark list at the end; segments with headers.
  Bytes v21 = head(21);
  v21.u32(1).image(kImage).u32s({0, 1}).ls({{"en", "T"}}).u8(0).i32(0).u32s({1, 0});
  v21.i32s({3, 1, 2}).u32(1).i32(1).u8(1).f64s({0.5, -1}).ls({}).u32(1).i32s({2020, 1, 2});
  v21.ls({{"", "d"}}).z("s").u32(1).ls({}).u32(1).ls({{"", "h"}}).u32s({1, 0}).ls({{"", "f"}});
  v21.u32s({0, 1, 0}).ls({{"", "v"}}).ls({}).u8(0).u8(0).u8(0).u32s({1, 0, 0xFF}).u8(1);
  v21.f64s({0.5, -1}).ls({}).u32s({1, 2, 1, 1, 1, 3, 4, 1}).f64s({0.5, -1});
  v21.u32s({0, 0, 0, 0, 0, 0, 0}).i32(1).u8(1).u32(2);
  cases.push_back({21, v21});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    expect_same_bytes(generate(*m.file, c.version), c.expected.s);
  }
}

// The generator and the writer, written apart, agree on the current layout.
TEST(LegacyWriterLayout, CurrentVersionMatchesTheWriter) {
  Model m = small_model();
  m.file->inventory_ids = {"inv"};
  vel_test::TempFolder folder;
  const std::string path = folder.file("x.velmoranth");
  ASSERT_TRUE(vel_object_file_io_write(*m.file, path)) << vel_error_get();
  expect_same_bytes(generate(*m.file, 22), vel_test::read_all(path));
}

// Two reports of an ongoing type: mark A is made in the first and gone in the
// second, which makes mark B with a remark tag.
Model two_report_model() {
  Model m;
  m.type->ongoing = true;
  VelMark* a = m.add_mark(1);
  VelMark* b = m.add_mark(2);
  Model::show(m.add_report({2020, 1, 1}, "v"), a, 1, 1, 1);
  VelMarkAppearance* shown_b = Model::show(m.add_report({2020, 2, 1}, "v"), b, 2, 2, 2);
  auto tag = vel_remarktag_new();
  tag->x = 3;
  tag->y = 3;
  auto code = vel_remarktag_code_new();
  code->code = "K";
  tag->codes.append(std::move(code));
  shown_b->remark_tags.append(std::move(tag));
  auto remark = vel_remark_new();
  remark->code = "K";
  remark->description = ls({{"en", "k"}});
  m.file->active_remark_list.append(std::move(remark));
  m.file->next_item_number = 2;
  return m;
}

TEST(LegacyWriterLayout, MarksLiveWithTheReportThatMadeThem) {
  Model m = two_report_model();
  // Version 14: the working report is position 0, so the second report is 2.
  Bytes v14 = head(14);
  v14.i32(1).u32(1).raw(name200().s).image(kImage).i32s({0, 0}).u32s({0, 2});
  v14.i32s({2020, 1, 1}).z("").z("");
  v14.u32s({1, 0, 1}).i32(2);
  v14.u32s({1, 0, 0, 0, 0, 0, 0, 1}).f64s({1, 1});
  v14.u32s({0, 0, 0});
  v14.i32s({2020, 2, 1}).z("").z("");
  v14.u32s({1, 0, 2}).i32(0);
  v14.u32s({1, 0, 0, 0, 0, 0, 0, 1}).f64s({2, 2});
  // The remark tag carries the whole remark, from the live active remark list.
  v14.u32s({0, 1, 1}).z("K").ls({{"en", "k"}}).f64s({3, 3}).u32(0);
  expect_same_bytes(generate(*m.file, 14), v14.s);

  // Version 18: no working report, so the second report is 1.
  Bytes v18 = head(18);
  v18.u8(0).i32(1).u32(1).image(kImage).i32s({0, 0}).u32s({0, 2});
  v18.i32s({2020, 1, 1}).ls({}).z("");
  v18.u32s({1, 0, 1}).i32s({1, 1, 0}).f64s({0, 0}).ls({}).ls({});
  v18.u32s({1, 0, 0, 0, 0, 0, 0, 1}).f64s({1, 1});
  v18.u32s({0, 0, 0});
  v18.u32s({0, 0, 1, 0}).ls({{"", "v"}});
  v18.i32s({2020, 2, 1}).ls({}).z("");
  v18.u32s({1, 0, 2}).i32s({0, 2, 0}).f64s({0, 0}).ls({}).ls({});
  v18.u32s({1, 0, 0, 0, 0, 0, 0, 1}).f64s({2, 2});
  v18.u32s({0, 1, 1}).z("K").ls({{"en", "k"}}).f64s({3, 3}).u32(0);
  v18.u32s({0, 0, 1, 0}).ls({{"", "v"}});
  v18.i32(2).u8(0).u32(0);
  expect_same_bytes(generate(*m.file, 18), v18.s);
}

// A type with only its unstarted working report: before 18 the file holds no
// report, only the view names and (from 15) the working text sheet with the
// basic data; from 18 the working report is an ordinary report.
TEST(LegacyWriterLayout, WorkingReportOfAnUnstartedType) {
  Model m;
  m.type->no_report_yet = true;
  VelReport* working = m.add_report({}, "");
  working->view_appearances.first()->name = ls({{"en", "w"}});
  VelLangstr segment_block = ls({{"", "sb"}});
  auto segment = vel_text_sheet_segment_new(nullptr);
  segment->blocks.append(vel_text_sheet_block_new(&segment_block));
  working->text_sheet->segments.append(std::move(segment));
  VelLangstr basic_block = ls({{"", "bd"}});
  m.file->basic_data->blocks.append(vel_text_sheet_block_new(&basic_block));

  Bytes v15 = head(15);
  v15.i32(0).u32(1).ls({{"en", "w"}}).image(kImage).i32s({0, 0}).u32s({0, 0});
  v15.u32(1).ls({{"", "bd"}}).u32s({0, 1}).ls({{"", "sb"}}).u32(0);
  v15.i32(0);
  expect_same_bytes(generate(*m.file, 15), v15.s);

  Bytes v18 = head(18);
  v18.u8(1).i32(0).u32(1).image(kImage).i32s({0, 0}).u32s({0, 1});
  v18.i32s({0, 0, 0}).ls({}).z("").u32(0);
  v18.u32(1).ls({{"", "bd"}}).u32s({0, 1}).ls({{"", "sb"}}).u32(0);
  v18.u32s({1, 0}).ls({{"en", "w"}});
  v18.i32(0).u8(0).u32(0);
  expect_same_bytes(generate(*m.file, 18), v18.s);
}

TEST(LegacyWriterLayout, ViewNameFillsItsTwoHundredBytesWithoutNul) {
  Model m = small_model();
  std::string name(200, 'n');
  m.file->report_types.first()->reports.first()->view_appearances.first()->name =
      ls({{"", name.c_str()}});
  std::string bytes = generate(*m.file, 14);
  // Magic, version, object ID, ongoing flag, view count.
  EXPECT_EQ(bytes.substr(37, 204), name + std::string("\x02\x00\x00\x00", 4));
}

struct Refusal {
  const char* name;
  uint32_t version;
  std::function<void(Model&)> change;
  const char* message;
};

TEST(LegacyWriterLayout, RefusesModelsTheVersionCannotHold) {
  const std::vector<Refusal> refusals = {
      {"version 8", 8, [](Model&) {}, "The legacy writer knows versions 9 to 22 only."},
      {"version 23", 23, [](Model&) {}, "The legacy writer knows versions 9 to 22 only."},
      {"two report types", 20,
       [](Model& m) { m.file->report_types.append(std::make_unique<VelReportType>()); },
       "Before version 21 a file holds exactly one report type."},
      {"two segments", 20,
       [](Model& m) {
         VelTextSheet& sheet = *m.type->reports.first()->text_sheet;
         sheet.segments.append(vel_text_sheet_segment_new(nullptr));
         sheet.segments.append(vel_text_sheet_segment_new(nullptr));
       },
       "Before version 21 a report holds at most one segment besides its leading one."},
      {"checkbox row", 17,
       [](Model& m) {
         m.type->reports.first()
             ->text_sheet->leading_segment->blocks.first()
             ->rows.first()
             ->fields.first()
             ->type = VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX;
       },
       "Before version 18 every row holds exactly one text field."},
      {"mark that comes back", 18,
       [](Model& m) {
         VelMark* mark = m.view->marks.first();
         m.add_report({2021, 1, 1}, "v");
         Model::show(m.add_report({2022, 1, 1}, "v"), mark, 1, 0, 0);
       },
       "Before version 19 a mark cannot come back after it disappeared."},
      {"long view name", 14,
       [](Model& m) {
         m.type->reports.first()->view_appearances.first()->name =
             ls({{"", std::string(201, 'n').c_str()}});
       },
       "A view name is longer than 200 bytes."},
      {"unstarted type with two reports", 17,
       [](Model& m) {
         m.type->no_report_yet = true;
         m.add_report({}, "v");
       },
       "Before version 18 a report type without report holds only its working report."},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    Model m = small_model();
    refusal.change(m);
    std::string bytes = "left over";
    vel_error_clear();
    EXPECT_FALSE(legacy_object_file_write_to_memory(*m.file, refusal.version, bytes));
    EXPECT_STREQ(vel_error_get(), refusal.message);
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
