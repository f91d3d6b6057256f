/*
 * Tests the object file writer by building models in memory, writing them into a temporary folder
 * with vel_object_file_io_write or its without-replacing variant, and comparing the result byte
 * for byte with a layout spelled out through the Bytes builder. make_rich builds one model that
 * holds each record kind and keeps pointers to the records tests alter. rich_bytes gives the bytes
 * that model must produce, so the two change together. The safety tests check that refused models,
 * a file size limit, a full file system and a file appearing at the target all leave the earlier
 * file as it was, with no temporary file beside it. Tests that change process limits or mount
 * namespaces do so in a child process through run_in_child.
 */
#include "core/object_file_writer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "core/error.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/test_support.h"

namespace {

using objfile_fixtures::Bytes;
using objfile_fixtures::read_file;
using objfile_fixtures::TempFolder;
using vel_test::expect_same_bytes;

// Puts the bytes in an anonymous temporary file, rewound to its start, and hands that stream and
// the byte count to vel_image_new. The appended image is returned so tests can point views at it
// or alter it later.
VelImage* add_image(VelObjectFile& file, const std::string& bytes, int width, int height) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return file.images.append(vel_image_new(f, static_cast<uint32_t>(bytes.size()), width, height));
}

// The basic data segment has no header, and everything else keeps its default; this is the model
// whose layout MinimalFileIsSixtyTwoBytes spells out.
std::unique_ptr<VelObjectFile> new_file(const char* id) {
  auto file = std::make_unique<VelObjectFile>();
  file->object_id = id;
  file->basic_data = vel_text_sheet_segment_new(nullptr);
  return file;
}

// Only the text sheet is made here; make_rich fills its leading segment and adds further segments.
std::unique_ptr<VelReport> new_report() {
  auto report = std::make_unique<VelReport>();
  report->text_sheet = vel_text_sheet_new();
  return report;
}

// A model that touches every record of the format once, with the records that
// tests change at hand.
struct Rich {
  // Owns the whole model. Every pointer below points into it, so the pointers stay valid while
  // file lives. Moving a Rich moves only the unique_ptr, not the records it points to.
  std::unique_ptr<VelObjectFile> file;
  VelImage* image0;
  VelImage* image1;
  VelReportType* type;
  VelView* view0;
  VelView* view1;
  VelMark* mark0;
  VelMark* mark1;
  VelReport* report0;
  VelReport* report1;
  VelViewAppearance* view_appearance;
  VelMarkAppearance* mark_appearance;
  VelFigure* figure;
  VelTexttag* text_tag;
  VelCloseup* closeup;
  VelTextSheetField* checkbox;
};

Rich make_rich() {
  Rich r;
  r.file = new_file("OBJ-1");
  VelObjectFile& f = *r.file;
  // The second inventory ID is deliberately empty. The refusal test replaces it, which is why its
  // message names "Inventory ID 2": locations count from 1.
  f.inventory_ids = {"inv-1", ""};
  // The two images hold 7 and 3 bytes; rich_bytes writes these as their size words, and the image
  // refusals quote the same counts.
  r.image0 = add_image(f, "\xFF\xD8JPEG0", 40, 30);
  r.image1 = add_image(f, "\xFF\xD8\x01", 10, 20);

  auto codeset = std::make_unique<VelCodeset>();
  // Only the name is set. The empty author and version come out as an empty language string and a
  // single NUL in rich_bytes.
  codeset->name = objfile_fixtures::ls({{"", "Set"}});
  auto remark = std::make_unique<VelRemark>();
  remark->code = "A1";
  remark->description = objfile_fixtures::ls({{"en", "crack"}});
  codeset->remarks.append(std::move(remark));
  f.codesets.append(std::move(codeset));

  auto type = std::make_unique<VelReportType>();
  type->name = objfile_fixtures::ls({{"en", "a"}});
  // ongoing is written as a four-byte word, after a flag byte that stays 0.
  type->ongoing = true;
  r.type = type.get();

  auto view0 = std::make_unique<VelView>();
  view0->image = r.image1;  // views name images by their place in the list
  view0->sides_size = 1;
  view0->frame_size = 2;
  view0->mount_size = 3;
  auto mark0 = std::make_unique<VelMark>();
  mark0->number = 7;
  mark0->id_placed = true;
  mark0->id_x = 1.5;
  mark0->id_y = 2.5;
  // mark0 is placed, so its ID position is written unchanged, as (1.5, 2.5).
  r.mark0 = view0->marks.append(std::move(mark0));
  auto mark1 = std::make_unique<VelMark>();
  mark1->number = 8;
  mark1->id_x = 9;  // not placed: the file holds (0, 0)
  mark1->id_y = 9;
  mark1->removal_comment = objfile_fixtures::ls({{"", "gone"}});
  r.mark1 = view0->marks.append(std::move(mark1));
  r.view0 = type->views.append(std::move(view0));
  auto view1 = std::make_unique<VelView>();
  // view1 names image0, which is index 0. It has zero band sizes and no marks, so rich_bytes
  // writes only zeros for it.
  view1->image = r.image0;
  r.view1 = type->views.append(std::move(view1));

  auto report0 = new_report();
  // The identifier bytes 1 to 16 appear raw and in order in rich_bytes.
  for (int i = 0; i < 16; ++i) report0->identifier.bytes[i] = static_cast<uint8_t>(i + 1);
  report0->date = {2021, 3, 4};
  report0->description = objfile_fixtures::ls({{"", "First"}, {"sv", "F\xF6rsta"}});
  report0->signature = "Sig";
  auto block = vel_text_sheet_block_new(nullptr);
  VelLangstr row_header = objfile_fixtures::ls({{"en", "Row"}});
  auto row = vel_text_sheet_row_new(&row_header);
  auto text_field = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  text_field->text = objfile_fixtures::ls({{"", "t"}});
  row->fields.append(std::move(text_field));
  // The checkbox is the field that gets a selected byte. Keeping it in r.checkbox lets the refusal
  // test give it an unknown type.
  auto checkbox = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  checkbox->text = objfile_fixtures::ls({{"", "c"}});
  checkbox->selected = true;
  r.checkbox = row->fields.append(std::move(checkbox));
  block->rows.append(std::move(row));
  report0->text_sheet->leading_segment->blocks.append(std::move(block));
  VelLangstr segment_header = objfile_fixtures::ls({{"en", "Seg"}});
  // A second segment with a header and no blocks, written as a count of 1, the header and a block
  // count of 0.
  report0->text_sheet->segments.append(vel_text_sheet_segment_new(&segment_header));

  auto view_appearance = std::make_unique<VelViewAppearance>();
  // view0 is the first of the report type's views, so the appearance writes view index 0.
  view_appearance->view = r.view0;
  view_appearance->name = objfile_fixtures::ls({{"", "Front"}});
  view_appearance->hide_name = true;
  view_appearance->extra_copy_without_closeups = true;
  auto mark_appearance = std::make_unique<VelMarkAppearance>();
  // mark1 is index 1 among view0's marks, and that index is what the file holds.
  mark_appearance->mark = r.mark1;
  mark_appearance->colour = 0x112233;
  mark_appearance->id_x = 5;  // not shown: the file holds (0, 0)
  mark_appearance->id_y = 5;
  auto figure = std::make_unique<VelFigure>();
  figure->kind = VEL_FIGURE_KIND_RECTANGLE;
  figure->line_type = VEL_LINE_TYPE_DASHED;
  figure->arrow = true;
  figure->pattern = 4;
  figure->density = 5;
  figure->offset_x = 0.5;  // a pending move ends up in the points
  // With offset_x 0.5, the points (1, 2) and (3, 4) are written as (1.5, 2) and (3.5, 4).
  figure->points.append(vel_point_new(1, 2));
  figure->points.append(vel_point_new(3, 4));
  r.figure = mark_appearance->figures.append(std::move(figure));
  auto text_tag = std::make_unique<VelTexttag>();
  text_tag->text = "T";
  text_tag->x = 6;
  text_tag->y = 7;
  r.text_tag = mark_appearance->text_tags.append(std::move(text_tag));
  auto remark_tag = std::make_unique<VelRemarktag>();
  remark_tag->x = 8;
  remark_tag->y = 9;
  // The codes are written as a count and ztexts before the tag's position.
  for (const char* code : {"A1", "B"}) {
    auto c = std::make_unique<VelRemarktagCode>();
    c->code = code;
    remark_tag->codes.append(std::move(c));
  }
  mark_appearance->remark_tags.append(std::move(remark_tag));
  mark_appearance->symbol_tags.append(vel_symboltag_new(3, 10, 11));
  r.mark_appearance = view_appearance->mark_appearances.append(std::move(mark_appearance));
  auto closeup = std::make_unique<VelCloseup>();
  closeup->number = 9;
  closeup->x = 1;
  closeup->y = 2;
  closeup->width = 3;
  closeup->height = 4;
  closeup->comment = objfile_fixtures::ls({{"", "cu"}});
  r.closeup = view_appearance->closeups.append(std::move(closeup));
  r.view_appearance = report0->view_appearances.append(std::move(view_appearance));
  auto report_remark = std::make_unique<VelRemark>();
  report_remark->code = "A1";
  report_remark->description = objfile_fixtures::ls({{"en", "crack"}});
  report0->remark_list.append(std::move(report_remark));
  r.report0 = type->reports.append(std::move(report0));

  auto report1 = new_report();
  // With a zero month, the year 2022 is not written either.
  report1->date = {2022, 0, 1};  // empty: the file holds three zeros
  r.report1 = type->reports.append(std::move(report1));
  f.report_types.append(std::move(type));

  VelLangstr block_header = objfile_fixtures::ls({{"", "B"}});
  f.basic_data->blocks.append(vel_text_sheet_block_new(&block_header));
  auto active = std::make_unique<VelRemark>();
  active->code = "B";
  f.active_remark_list.append(std::move(active));
  // These three settings close the file: an i32 item number, a method byte and a style word.
  f.next_item_number = 9;
  f.view_text_size_method = VEL_VIEW_TEXT_SIZE_METHOD_HEIGHT;
  f.mark_id_style = VEL_MARK_ID_STYLE_HASH_NUMBER;
  return r;
}

// Mirrors make_rich record by record in write order; a change to one needs the same change in the
// other.
std::string rich_bytes() {
  Bytes b;
  // Magic, the version word, then the object ID as a length word followed by its bytes.
  b.magic().u32(22).l("OBJ-1");
  b.u32(2).z("inv-1").z("");
  // Image count, then for each image its size word (7, then 3) and its raw bytes.
  b.u32(2).u32(7).raw("\xFF\xD8JPEG0").u32(3).raw("\xFF\xD8\x01");
  // A codeset without author or version.
  b.u32(1).ls({{"", "Set"}}).ls({}).z("").u32(1).z("A1").ls({{"en", "crack"}});
  b.u32(1).ls({{"en", "a"}}).u8(0).u32(1);  // flag byte, then the four-byte ongoing flag
  b.u32(2);
  // View 1: image index 1, the sides, frame and mount sizes, then a count of two marks.
  b.u32(1).i32(1).i32(2).i32(3).u32(2);
  b.i32(7).u8(1).f64(1.5).f64(2.5).ls({});
  // mark1 is unplaced, so a 0 byte and (0, 0) are written instead of its (9, 9).
  b.i32(8).u8(0).f64(0).f64(0).ls({{"", "gone"}});
  b.u32(0).i32(0).i32(0).i32(0).u32(0);
  // Two reports follow.
  b.u32(2);
  b.raw("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10");
  b.i32(2021).i32(3).i32(4).ls({{"", "First"}, {"sv", "F\xF6rsta"}}).z("Sig");
  // Leading segment: a text field has no selected byte, a checkbox has one.
  b.u32(1).ls({}).u32(1).ls({{"en", "Row"}}).u32(2);
  b.u32(0).ls({{"", "t"}});
  b.u32(1).ls({{"", "c"}}).u8(1);
  b.u32(1).ls({{"en", "Seg"}}).u32(0);
  // One view appearance: view index 0, name, an empty language string, then three flag bytes with
  // the middle one unset.
  b.u32(1).u32(0).ls({{"", "Front"}}).ls({}).u8(1).u8(0).u8(1);
  // Mark index 1, the colour word, an unshown ID written as a 0 byte and (0, 0), then an empty
  // language string.
  b.u32(1).u32(1).u32(0x112233).u8(0).f64(0).f64(0).ls({});
  // Figures: line type, arrow, kind, closed, pattern, density; points with the offset.
  b.u32(1).u32(1).u32(1).u32(2).u32(0).u32(4).u32(5).u32(2).f64(1.5).f64(2).f64(3.5).f64(4);
  b.u32(1).l("T").f64(6).f64(7);
  b.u32(1).u32(2).z("A1").z("B").f64(8).f64(9);
  b.u32(1).u32(3).f64(10).f64(11);
  b.u32(1).u32(9).i32(1).i32(2).i32(3).i32(4).ls({{"", "cu"}});
  b.u32(1).z("A1").ls({{"en", "crack"}});
  // Report 2: a zero identifier, a zero date, an empty description and signature, then four zero
  // counts: leading-segment blocks, segments, view appearances and remarks.
  b.raw(std::string(16, '\0')).i32(0).i32(0).i32(0).ls({}).z("").u32(0).u32(0).u32(0).u32(0);
  // Basic data: one block with header B and no rows.
  b.u32(1).ls({{"", "B"}}).u32(0);
  b.u32(1).z("B").ls({});
  b.i32(9).u8(1).u32(2);
  return b.s;
}

// Every message from a failed write of the model holds this text. Most refusals append it after a
// blank line, but the image refusals end with an I/O message instead.
const char* const kWriteError = "File I/O error when writing to file.";

TEST(ObjectFileWriterLayout, MinimalFileIsSixtyTwoBytes) {
  TempFolder folder;
  auto file = new_file("X");
  ASSERT_TRUE(vel_object_file_io_write(*file, folder.file("x.velmoranth"))) << vel_error_get();
  std::string expected = Bytes()
                             .magic()
                             .raw(std::string_view("\x16\x00\x00\x00"
                                                   "\x01\x00\x00\x00X",
                                                   9))
                             .raw(std::string(16, '\0'))  // inventory IDs to report types
                             .raw(std::string(12, '\0'))  // blocks, remarks, item number
                             .raw(std::string(5, '\0'))   // method byte, style word
                             .s;
  // Guards the builder itself, so a wrong expectation fails here rather than in the byte
  // comparison.
  ASSERT_EQ(expected.size(), 62u);
  expect_same_bytes(read_file(folder.file("x.velmoranth")), expected);
}

TEST(ObjectFileWriterLayout, LangstrAndCodesetWithoutVersion) {
  TempFolder folder;
  auto file = new_file("X");
  auto codeset = std::make_unique<VelCodeset>();
  codeset->name = objfile_fixtures::ls({{"en", "a"}});
  file->codesets.append(std::move(codeset));
  ASSERT_TRUE(vel_object_file_io_write(*file, folder.file("x.velmoranth"))) << vel_error_get();
  std::string bytes = read_file(folder.file("x.velmoranth"));
  // After magic, version, object ID and the empty inventory ID and image lists.
  ASSERT_GE(bytes.size(), 45u + 18);
  // The codeset count of 1.
  EXPECT_EQ(bytes.substr(37, 4), std::string("\x01\x00\x00\x00", 4));
  // A language string: a count of 1, then the language tag and the text, each ending in a NUL.
  EXPECT_EQ(bytes.substr(41, 9), std::string("\x01\x00\x00\x00"
                                             "en\0a\0",
                                             9));
  // No author, then the missing version as one NUL, then no remarks.
  EXPECT_EQ(bytes.substr(50, 9), std::string("\0\0\0\0\0\0\0\0\0", 9));
}

// Every record once, with the format's quirks: the byte and word flags, the
// figure word order, the order of a mark appearance's sections, the selected
// byte of checkboxes only, an empty date as zeros, an unplaced ID at (0, 0)
// and a figure's pending move added to its points.
TEST(ObjectFileWriterLayout, RichModelByteForByte) {
  TempFolder folder;
  Rich r = make_rich();
  ASSERT_TRUE(vel_object_file_io_write(*r.file, folder.file("rich.velmoranth"))) << vel_error_get();
  expect_same_bytes(read_file(folder.file("rich.velmoranth")), rich_bytes());
}

TEST(ObjectFileWriterLayout, LongestTextAndLargeImageAreWrittenWhole) {
  TempFolder folder;
  auto file = new_file("X");
  // 99989 bytes is the longest ztext accepted; one more is refused in
  // RefusesWhatTheFileCannotKeep.
  file->inventory_ids.push_back(std::string(99989, 'i'));
  // Larger than the copy's pieces, and not a multiple of them.
  std::string image(700001, '\0');
  // A varying pattern, so a piece that is copied twice, dropped or misplaced shows in the
  // comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7919) >> 3);
  VelImage* added = add_image(*file, image, 1, 1);
  // The stream is moved to offset 5, yet the whole image is expected from its first byte. The
  // writer therefore reads from the start, and the check below shows that it puts the position
  // back.
  ASSERT_EQ(std::fseek(added->file.get(), 5, SEEK_SET), 0);

  ASSERT_TRUE(vel_object_file_io_write(*file, folder.file("x.velmoranth"))) << vel_error_get();
  std::string bytes = read_file(folder.file("x.velmoranth"));
  std::string expected = Bytes()
                             .magic()
                             .u32(22)
                             .l("X")
                             .u32(1)
                             .z(std::string(99989, 'i'))
                             .u32(1)
                             .u32(700001)
                             .raw(image)
                             .raw(std::string(25, '\0'))
                             .s;
  expect_same_bytes(bytes, expected);
  // The image's own file position is the caller's.
  EXPECT_EQ(std::ftell(added->file.get()), 5);
}

TEST(ObjectFileWriterSafety, ReplacesAnEarlierFileAndLeavesNoTemporaryFile) {
  TempFolder folder;
  std::string path = folder.file("x.velmoranth");
  // The old file is far longer than the new one, so any leftover tail would break the byte
  // comparison below.
  objfile_fixtures::write_file(path, std::string(100000, 'o'));
  Rich r = make_rich();
  ASSERT_TRUE(vel_object_file_io_write(*r.file, path)) << vel_error_get();
  expect_same_bytes(read_file(path), rich_bytes());
  // Only the target remains in the folder, so no temporary file survives.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"x.velmoranth"});
}

// A file at the target, there before or made while the bytes are written, is
// never replaced; the write fails and leaves no temporary file.
TEST(ObjectFileWriterSafety, WithoutReplacingLeavesAnyFileAtThePath) {
  TempFolder folder;
  const std::string path = folder.file("x.velmoranth");
  Rich r = make_rich();
  ASSERT_TRUE(vel_object_file_io_write_without_replacing(*r.file, path)) << vel_error_get();
  expect_same_bytes(read_file(path), rich_bytes());

  const std::string theirs = "their file";
  // The second write must fail because a file is now at the path.
  objfile_fixtures::write_file(path, theirs);
  vel_error_clear();
  EXPECT_FALSE(vel_object_file_io_write_without_replacing(*r.file, path));
  EXPECT_STREQ(vel_error_get(),
               "File I/O error when writing to file.\n\nA file of that name is already there; "
               "it was left as it was.");
  EXPECT_EQ(read_file(path), theirs);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"x.velmoranth"});
  // Removed, so the race below starts with no file at the target.
  ASSERT_EQ(unlink(path.c_str()), 0);

  // Another program makes the file as soon as the temporary one appears; the
  // large image keeps the writer busy long after that.
  auto large = new_file("X");
  // 32 MiB keeps the writer busy well after its temporary file appears.
  add_image(*large, std::string(32 << 20, 'j'), 1, 1);
  // The first create event in the folder is the writer's temporary file. The thread answers by
  // creating the target then, while the writer is still busy.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);
  bool made = false;
  std::thread other([&] {
    alignas(inotify_event) char events[4096];
    // Blocks until an event arrives. An error or end of input returns with made still false, and
    // the assertion below then reports it.
    if (read(watch, events, sizeof events) <= 0) return;
    // O_EXCL, so the thread never overwrites a file of its own.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return;
    made = write(fd, theirs.data(), theirs.size()) == static_cast<ssize_t>(theirs.size());
    close(fd);
  });
  vel_error_clear();
  const bool written = vel_object_file_io_write_without_replacing(*large, path);
  // made is written by the thread; join orders that write before the read below.
  other.join();
  close(watch);
  ASSERT_TRUE(made) << "the other file was not made while writing";
  EXPECT_FALSE(written);
  EXPECT_STREQ(vel_error_get(),
               "File I/O error when writing to file.\n\nA file of that name is already there; "
               "it was left as it was.");
  EXPECT_EQ(read_file(path), theirs);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"x.velmoranth"});
}

// name labels the case in the trace, change alters a fresh rich model, and message is the exact
// error text expected.
struct Refusal {
  const char* name;
  std::function<void(Rich&)> change;
  std::string message;
};

// The model is checked before the disk is touched: every refusal leaves the
// earlier file as it was and no temporary file, and says what and where.
TEST(ObjectFileWriterSafety, RefusesWhatTheFileCannotKeep) {
  const std::string write_error = std::string("\n\n") + kWriteError;
  // The location prefix shared by every refusal inside the single mark appearance.
  const std::string mark_appearance =
      "Report type 1, report 1, view appearance 1, mark appearance 1";
  // Records that belong to no list of the model, used as foreign targets. Because they are static,
  // the captureless lambdas below can refer to them.
  static VelView foreign_view;
  static VelImage foreign_image;
  const std::vector<Refusal> refusals = {
      {"empty object ID", [](Rich& r) { r.file->object_id.clear(); },
       "Object ID: the text is empty." + write_error},
      {"empty text tag", [](Rich& r) { r.text_tag->text.clear(); },
       mark_appearance + ", text tag 1: the text is empty." + write_error},
      {"NUL in a text tag", [](Rich& r) { r.text_tag->text = std::string("a\0b", 3); },
       mark_appearance + ", text tag 1: the text holds a NUL byte." + write_error},
      {"over-long ztext", [](Rich& r) { r.file->inventory_ids[1] = std::string(99990, 'i'); },
       "Inventory ID 2: the text is longer than 99,989 bytes." + write_error},
      {"NUL in a ztext", [](Rich& r) { r.report0->signature = std::string("S\0g", 3); },
       "Report type 1, report 1, signature: the text holds a NUL byte." + write_error},
      {"language tag not ASCII",
       [](Rich& r) {
         r.file->codesets.first()->remarks.first()->description =
             objfile_fixtures::ls({{"\xE9", "x"}});
       },
       "Codeset 1, remark 1, description, translation 1: the language tag is not ASCII." +
           write_error},
      {"view's image from elsewhere", [](Rich& r) { r.view0->image = &foreign_image; },
       "Report type 1, view 1: its image is not one of the object file's images." + write_error},
      {"view without image", [](Rich& r) { r.view1->image = nullptr; },
       "Report type 1, view 2: its image is not one of the object file's images." + write_error},
      {"appearance of a foreign view", [](Rich& r) { r.view_appearance->view = &foreign_view; },
       "Report type 1, report 1, view appearance 1: its view is not one of the report type's "
       "views." +
           write_error},
      {"appearance of another view's mark",
       [](Rich& r) { r.mark_appearance->mark = r.view1->marks.append(vel_mark_new()); },
       mark_appearance + ": its mark is not one of the marks of its view." + write_error},
      {"negative band", [](Rich& r) { r.view1->frame_size = -1; },
       "Report type 1, view 2: the sides, frame and mount sizes must not be negative." +
           write_error},
      {"overflowing bands",
       [](Rich& r) { r.view1->mount_size = std::numeric_limits<int32_t>::max() / 2; },
       "Report type 1, view 2: the sides, frame and mount sizes make the view too large." +
           write_error},
      {"negative close-up size", [](Rich& r) { r.closeup->height = -4; },
       "Report type 1, report 1, view appearance 1, close-up 1: the width and height must not "
       "be negative." +
           write_error},
      {"point not finite", [](Rich& r) { r.figure->points.last()->y = std::nan(""); },
       mark_appearance + ", figure 1, point 2: the position is not a finite number." + write_error},
      {"placed ID not finite",
       [](Rich& r) { r.mark0->id_x = std::numeric_limits<double>::infinity(); },
       "Report type 1, view 1, mark 1: the ID position is not a finite number." + write_error},
      {"unknown field type", [](Rich& r) { r.checkbox->type = 2; },
       "Report type 1, report 1, leading segment, block 1, row 1, field 2: the field type 2 is "
       "unknown." +
           write_error},
      {"unknown view text size method", [](Rich& r) { r.file->view_text_size_method = 2; },
       "The view text size method 2 is unknown." + write_error},
      {"image shorter than its size", [](Rich& r) { r.image0->size = 8; },
       "Image 1: its file holds 7 bytes, not the 8 bytes of its stored size.\n\n"
       "I/O error: Image data truncated."},
      {"image longer than its size", [](Rich& r) { r.image1->size = 2; },
       "Image 2: its file holds 3 bytes, not the 2 bytes of its stored size.\n\n"
       "I/O error: Image data truncated."},
      {"image without data", [](Rich& r) { r.image1->file.reset(); },
       "Image 2: it has no data.\n\nI/O error reading image."},
  };
  // Each case gets a fresh folder holding "old". A refusal that touched the disk would show as
  // changed bytes or an extra entry.
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    TempFolder folder;
    std::string path = folder.file("x.velmoranth");
    objfile_fixtures::write_file(path, "old");
    Rich r = make_rich();
    refusal.change(r);
    // Cleared, so the text compared comes from this write only.
    vel_error_clear();
    EXPECT_FALSE(vel_object_file_io_write(*r.file, path));
    EXPECT_EQ(vel_error_get(), refusal.message);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"x.velmoranth"});
  }
}

// A model with enough image bytes that a small size limit or file system
// stops the write in the middle.
std::unique_ptr<VelObjectFile> big_model() {
  auto file = new_file("X");
  // 400 KiB is more than both the 64 KiB size limit and the 256 KiB file system below, so either
  // one stops the write partway.
  add_image(*file, std::string(400 * 1024, 'j'), 1, 1);
  return file;
}

// What a failed write must leave: the old bytes, and nothing else in the folder.
int check_failed_write(const VelObjectFile& file, const std::string& folder,
                       const std::string& old_bytes, const char* reason) {
  // Returns 0 when all checks pass, and 1 to 4 for the first one that fails, so the child's exit
  // value tells the parent which check failed.
  std::string path = folder + "/x.velmoranth";
  if (vel_object_file_io_write(file, path)) return 1;
  std::string message = vel_error_get();
  if (message.find(kWriteError) == std::string::npos || message.find(reason) == std::string::npos) {
    std::fprintf(stderr, "unexpected message: %s\n", message.c_str());
    return 2;
  }
  if (read_file(path) != old_bytes) return 3;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  int count = 0;
  while (dir != nullptr && g_dir_read_name(dir) != nullptr) ++count;
  if (dir != nullptr) g_dir_close(dir);
  return count == 1 ? 0 : 4;
}

TEST(ObjectFileWriterSafety, FileSizeLimitLeavesTheOldFile) {
  TempFolder folder;
  std::string old_bytes = rich_bytes();
  objfile_fixtures::write_file(folder.file("x.velmoranth"), old_bytes);
  auto file = big_model();
  // The size limit is set in a child, so the test process itself is never limited; 10 means the
  // limit could not be set.
  int result = vel_test::run_in_child([&] {
    if (!vel_test::limit_file_size(64 * 1024)) return 10;
    return check_failed_write(*file, folder.path(), old_bytes, "Error 27:");
  });
  // The parent checks again once the child has ended.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_file(folder.file("x.velmoranth")), old_bytes);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"x.velmoranth"});
}

bool write_text(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  bool ok = std::fputs(text.c_str(), f) >= 0;
  // fclose is checked too, since buffered output can first fail when it is flushed at close.
  return std::fclose(f) == 0 && ok;
}

// A small file system of its own in a private mount namespace; skipped where
// the system allows none.
TEST(ObjectFileWriterSafety, FullFileSystemLeavesTheOldFile) {
  // The child's value for "no private mount here", which becomes a skip.
  constexpr int kNoMount = 77;
  TempFolder folder;
  std::string mount_point = folder.file("small");
  ASSERT_EQ(g_mkdir(mount_point.c_str(), 0700), 0);
  uid_t uid = getuid();
  gid_t gid = getgid();
  auto file = big_model();
  int result = vel_test::run_in_child([&] {
    // A mount namespace alone needs privilege. Failing that, a user namespace maps the caller's
    // uid and gid to root inside it.
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kNoMount;
      // The kernel requires setgroups to be denied before an unprivileged process writes gid_map.
      // The result is not checked, because a failed gid_map write below returns kNoMount anyway.
      write_text("/proc/self/setgroups", "deny");
      if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return kNoMount;
      }
    }
    // Making mounts private keeps the tmpfs from propagating outside the child's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0) {
      return kNoMount;
    }
    std::string old_bytes = rich_bytes();
    objfile_fixtures::write_file(mount_point + "/x.velmoranth", old_bytes);
    return check_failed_write(*file, mount_point, old_bytes,
                              "There is not enough disk space on this computer.");
  });
  // Only the empty directory remains for the parent, because the tmpfs existed only in the child's
  // namespace.
  g_rmdir(mount_point.c_str());
  if (result == kNoMount) GTEST_SKIP() << "no private mount possible here";
  EXPECT_EQ(result, 0);
}

}  // namespace
