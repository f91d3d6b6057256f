/*
 * Tests the object file readers: the full reader, the summary reader and the reader without image
 * data. Header cases check that the readers refuse bad magic, too old or newer versions, and cut
 * bytes with one exact message each. Version-22 files, built by the writer or spelled out byte by
 * byte through Knobs, must read back and write out to the same bytes. Images are checked for the
 * pixel cap, JPEG errors and finding dimensions behind metadata. Files from the legacy writer for
 * versions 9 to 22 must give their model back, with the conversions of each range of versions.
 */
#include "core/object_file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file_writer.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/tools/legacy_object_file_writer.h"

namespace {

using namespace objfile_fixtures;

// Refusal for a file that begins with the full magic but cannot be read to its end or holds a
// value the reader rejects.
constexpr const char* kBroken = "File I/O error when reading file: The file is broken.";
// Refusal for bytes that do not begin with the complete 20-byte magic, including files shorter
// than it.
constexpr const char* kNotValid = "The file is not a valid object file.";

// Labels each scenario for failure messages and seed names; the final return covers values outside
// the enumeration.
const char* scenario_name(LegacyScenario s) {
  switch (s) {
    case LegacyScenario::ongoing:
      return "ongoing";
    case LegacyScenario::locked:
      return "locked";
    case LegacyScenario::no_report_yet:
      return "no-report-yet";
  }
  return "?";
}

constexpr LegacyScenario kScenarios[] = {LegacyScenario::ongoing, LegacyScenario::locked,
                                         LegacyScenario::no_report_yet};

// Writes the model with the real writer and returns its bytes, removing the file so the next call
// starts fresh.
std::string written_bytes(const VelObjectFile& file, const TempFolder& dir) {
  const std::string path = dir.file("written.velmoranth");
  EXPECT_TRUE(vel_object_file_io_write(file, path)) << vel_error_get();
  std::string bytes = read_file(path);
  g_remove(path.c_str());
  return bytes;
}

// Both readers refuse the bytes with exactly this message.
void expect_refused(const TempFolder& dir, const std::string& bytes, const std::string& message,
                    const std::string& what) {
  const std::string path = dir.file("refused.velmoranth");
  write_file(path, bytes);
  // The error is read after each reader separately, so both must set the same message, not merely
  // the first one.
  EXPECT_EQ(vel_object_file_io_read(path), nullptr) << what;
  EXPECT_EQ(vel_error_get(), message) << what;
  EXPECT_EQ(vel_object_file_io_read_summary(path), nullptr) << what;
  EXPECT_EQ(vel_error_get(), message) << what << " (summary)";
}

// Magic and 32-bit version make 24 bytes; cases append the fields that follow them.
Bytes header(uint32_t version) {
  Bytes b;
  b.magic().u32(version);
  return b;
}

TEST(ObjectFileReadHeader, EveryHeaderMessageFromBothReaders) {
  TempFolder dir;
  // The magic's final NUL is part of it, so the length must be given explicitly.
  const std::string magic("This is an ELQ file\0", 20);
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // Versions 0 and 8 are too old. From 23 up, a byte follows the version; when it is nonzero, a
  // NUL-terminated message follows that becomes the error, and an empty message falls back to the
  // default text. 99,989 bytes is the longest message accepted; one more makes the file broken.
  const std::vector<Case> cases = {
      {"empty file", "", kNotValid},
      {"19 bytes", magic.substr(0, 19), kNotValid},
      {"other magic", "This is an ELQ filE" + std::string(1, '\0') + header(22).s.substr(20),
       kNotValid},
      {"magic without NUL", "This is an ELQ file!" + header(22).s.substr(20), kNotValid},
      {"magic only", magic, kBroken},
      {"version cut short", magic + "\x16", kBroken},
      {"version 0", header(0).s, "The file is too old for this version of the software."},
      {"version 8", header(8).s, "The file is too old for this version of the software."},
      {"version 23 without message", header(23).u8(0).s, "The file needs more recent software."},
      {"version 23 with message", header(23).u8(1).z("Please update.").s, "Please update."},
      // The newer program writes ISO-8859-1; the error text is UTF-8.
      {"latest version with message", header(0xFFFFFFFF).u8(7).z("Uppdatera n\xE5!").s,
       "Uppdatera n\xC3\xA5!"},
      {"empty message", header(30).u8(1).z("").s, "The file needs more recent software."},
      {"longest message", header(23).u8(1).z(std::string(99989, 'm')).s, std::string(99989, 'm')},
      {"message too long", header(23).u8(1).z(std::string(99990, 'm')).s, kBroken},
      {"message without NUL", header(23).u8(1).raw("Please").s, kBroken},
      {"version 23 cut before its byte", header(23).s, kBroken},
  };
  for (const Case& c : cases) expect_refused(dir, c.bytes, c.message, c.what);

  // A missing file gives some nonempty message, and the summary reader must give that same one.
  EXPECT_EQ(vel_object_file_io_read(dir.file("missing.velmoranth")), nullptr);
  const std::string message = vel_error_get();
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(vel_object_file_io_read_summary(dir.file("missing.velmoranth")), nullptr);
  EXPECT_EQ(vel_error_get(), message);
}

TEST(ObjectFileReadCurrent, MinimalFile) {
  TempFolder dir;
  Bytes b = header(22);
  // The 62 bytes are 24 of header, 5 for the length-prefixed ID "X" and 33 of zero counts,
  // counters and flags.
  b.l("X").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).i32(0).u8(0).u32(0);
  ASSERT_EQ(b.s.size(), 62u);
  const std::string path = dir.file("minimal.velmoranth");
  write_file(path, b.s);
  export_seed("minimal.velmoranth", b.s);

  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
  ASSERT_NE(file, nullptr) << vel_error_get();
  EXPECT_EQ(file->format_version, 22u);
  auto expected = new_file("X");
  // The read model must equal a fresh file with ID "X" and nothing else.
  EXPECT_EQ(dump(*file, true), dump(*expected, true));
  // Writing the read model must give the input bytes back, so the reader keeps every field the
  // writer emits.
  EXPECT_EQ(written_bytes(*file, dir), b.s);
}

// Rich models written, read and written again give the same bytes and the
// same model, identifiers included.
TEST(ObjectFileReadCurrent, RichFilesRoundTripByteForByte) {
  TempFolder dir;
  std::vector<std::unique_ptr<VelObjectFile>> models;
  models.push_back(make_rich_model());
  // Beside the rich model, one model per legacy scenario, built as version 22.
  for (LegacyScenario s : kScenarios) models.push_back(make_versioned_model(22, s));
  int n = 0;
  for (const auto& model : models) {
    SCOPED_TRACE("model " + std::to_string(n));
    const std::string first = written_bytes(*model, dir);
    const std::string path = dir.file("rich.velmoranth");
    write_file(path, first);
    export_seed("rich-" + std::to_string(n++) + ".velmoranth", first);

    std::unique_ptr<VelObjectFile> read = vel_object_file_io_read(path);
    ASSERT_NE(read, nullptr) << vel_error_get();
    EXPECT_EQ(read->format_version, 22u);
    EXPECT_EQ(dump(*read, true), dump(*model, true));
    // A second write from the read model must equal the first, byte for byte.
    EXPECT_EQ(written_bytes(*read, dir), first);
  }
}

TEST(ObjectFileReadCurrent, ViewsAndAppearancesPointIntoTheirLists) {
  TempFolder dir;
  const std::string path = dir.file("rich.velmoranth");
  write_file(path, written_bytes(*make_rich_model(), dir));
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
  ASSERT_NE(file, nullptr) << vel_error_get();
  // The rich model's first report type, whose views and reports are checked below.
  const VelReportType* survey = file->report_types.first();
  // Two views framing the same image share one record.
  EXPECT_EQ(survey->views.at(0)->image, file->images.first());
  EXPECT_EQ(survey->views.at(2)->image, file->images.first());
  EXPECT_EQ(survey->views.at(1)->image, file->images.at(1));
  for (const VelReport* report : survey->reports) {
    for (const VelViewAppearance* va : report->view_appearances) {
      for (const VelMarkAppearance* ma : va->mark_appearances) {
        bool found = false;
        // Each mark appearance must point at one of its own view's marks, not at a copy or a mark
        // of another view.
        for (const VelMark* mark : va->view->marks) found = found || mark == ma->mark;
        EXPECT_TRUE(found);
      }
    }
  }
  // Images are kept out of memory, in files read from their start.
  const VelImage* image = file->images.first();
  EXPECT_EQ(image->width, 16);
  EXPECT_EQ(image->height, 8);
  EXPECT_EQ(ftello(image->file.get()), 0);
  // The file must hold exactly the JPEG bytes that were written.
  EXPECT_EQ(image_contents(*image), jpeg_bytes(16, 8));
}

// A small version-22 file spelled out by hand, with knobs for the fields
// that a broken file gets wrong.
struct Knobs {
  // Declared length of the object ID whose single byte "X" follows; 0 and lengths past the end of
  // the file are broken.
  uint32_t object_id_length = 1;
  // Count of inventory IDs; only one, "inv", follows.
  uint32_t inventory_count = 1;
  // Index into the file's single image, so 0 is the only valid value.
  uint32_t image_index = 0;
  // Too large a value makes the bands exceed the largest view, which is broken.
  int32_t sides = 0;
  // A negative frame is broken.
  int32_t frame = 2;
  uint32_t view_index = 0;
  uint32_t mark_index = 2;  // of three marks
  // Close-up sides may be 0, as the empty close-up case shows, but not negative.
  int32_t closeup_width = 3;
  int32_t closeup_height = 4;
  // Positions must be finite; NaN or infinity makes the file broken.
  double tag_x = 4.0;
  double id_y = 1.0;
  std::string texttag = "T";
  // Type 1 is the checkbox, followed by its selected byte; type 2 is broken.
  uint32_t field_type = 1;
  // Language tag of the report type's name; it must be ASCII.
  const char* tag = "en";
  std::string signature = "S";
  // Only 1 of the values tried is accepted here; 2 is broken.
  uint8_t method = 1;
  uint32_t style = 2;
  // The one figure's six words, read back in the order line type, arrow, kind, closed, pattern,
  // density.
  uint32_t figure_words[6] = {1, 0, 2, 1, 3, 2};
  uint32_t symbol = 4;
};

// Lays the fields out in the order the version-22 reader takes them; each knob replaces one value,
// so every case changes one field of an otherwise valid file.
std::string v22_file(const Knobs& k) {
  Bytes b = header(22);
  b.u32(k.object_id_length).raw("X");
  b.u32(k.inventory_count).z("inv");
  b.u32(1).image(jpeg_bytes(16, 8));
  b.u32(0);                                       // codesets
  b.u32(1).ls({{k.tag, "Survey"}}).u8(0).u32(1);  // report type, ongoing
  // The single view: image index, sides, frame, then a zero.
  b.u32(1).u32(k.image_index).i32(k.sides).i32(k.frame).i32(0);
  b.u32(3);
  // Three marks numbered 1 to 3, with all their other fields zero.
  for (int i = 0; i < 3; ++i) b.i32(i + 1).u8(0).f64(0).f64(0).u32(0);
  b.u32(1);  // reports
  // The 16 raw bytes become the report's identifier, checked below, and the signature is
  // NUL-terminated text.
  b.raw("0123456789abcdef").i32(2020).i32(1).i32(2).u32(0).z(k.signature);
  b.u32(1).u32(0).u32(1).u32(0).u32(1).u32(k.field_type).ls({{"en", "v"}});
  // Only the checkbox type carries the selected byte, so the layout follows the knob.
  if (k.field_type == 1) b.u8(1);
  b.u32(0);  // segments
  b.u32(1).u32(k.view_index).u32(0).u32(0).u8(0).u8(1).u8(0);
  // The mark appearance names its mark by index into the view's three marks; the Y of its position
  // is a knob.
  b.u32(1).u32(k.mark_index).u32(0xABCDEF).u8(1).f64(1.0).f64(k.id_y).u32(0);
  b.u32(1);  // figures
  for (uint32_t word : k.figure_words) b.u32(word);
  // After the figure words come its one point, then one text tag whose text and X are knobs.
  b.u32(1).f64(-1.0).f64(2.5);
  b.u32(1).l(k.texttag).f64(k.tag_x).f64(5.0);
  b.u32(1).u32(2).z("A").z("B").f64(6.0).f64(7.0);
  b.u32(1).u32(k.symbol).f64(8.0).f64(9.0);
  // Close-up number 11 with the two side knobs; the item counter below matches it.
  b.u32(1).u32(11).i32(-1).i32(0).i32(k.closeup_width).i32(k.closeup_height).u32(0);
  b.u32(1).z("A").ls({{"en", "a"}});  // report remark list
  // The item counter: close-up 11 is the highest number in use.
  b.u32(0).u32(0).i32(11).u8(k.method).u32(k.style);
  return b.s;
}

TEST(ObjectFileReadCurrent, HandMadeFileIsReadAndWrittenBackAsItWas) {
  TempFolder dir;
  struct Case {
    const char* what;
    Knobs knobs;
  };
  // Every case must be written back to the very bytes it was read from.
  std::vector<Case> cases = {{"plain", {}}};
  cases.push_back({"longest ztext", {}});
  cases.back().knobs.signature = std::string(99989, 's');
  // Enumerations beyond the known values are kept, so saving writes them back.
  cases.push_back({"unknown enumerations", {}});
  cases.back().knobs.figure_words[0] = 77;
  cases.back().knobs.figure_words[2] = 0xFFFFFFFF;
  cases.back().knobs.figure_words[4] = 500;
  cases.back().knobs.figure_words[5] = 9;
  cases.back().knobs.symbol = 123456;
  cases.back().knobs.style = 40;
  cases.push_back({"empty close-up", {}});
  cases.back().knobs.closeup_width = 0;
  cases.back().knobs.closeup_height = 0;
  for (const Case& c : cases) {
    const std::string bytes = v22_file(c.knobs);
    const std::string path = dir.file("hand.velmoranth");
    write_file(path, bytes);
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(path);
    ASSERT_NE(file, nullptr) << c.what << ": " << vel_error_get();
    EXPECT_EQ(written_bytes(*file, dir), bytes) << c.what;
  }
  export_seed("hand.velmoranth", v22_file({}));

  // The plain file's records hold what the bytes say.
  write_file(dir.file("hand.velmoranth"), v22_file({}));
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(dir.file("hand.velmoranth"));
  ASSERT_NE(file, nullptr);
  const VelReport* report = file->report_types.first()->reports.first();
  // The identifier is the ASCII codes of the 16 raw bytes, in the order written.
  EXPECT_EQ(vel_uuid_to_string(report->identifier), "30313233-3435-3637-3839-616263646566");
  const VelMarkAppearance* ma = report->view_appearances.first()->mark_appearances.first();
  // Mark index 2 picks the third mark of the view.
  EXPECT_EQ(ma->mark, file->report_types.first()->views.first()->marks.at(2));
  const VelFigure* figure = ma->figures.first();
  EXPECT_EQ(figure->line_type, 1u);
  EXPECT_FALSE(figure->arrow);
  EXPECT_EQ(figure->kind, 2u);
  EXPECT_TRUE(figure->closed);
  EXPECT_EQ(figure->pattern, 3u);
  EXPECT_EQ(figure->density, 2u);
  const VelTextSheetField* field =
      report->text_sheet->leading_segment->blocks.first()->rows.first()->fields.first();
  EXPECT_EQ(field->type, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  EXPECT_TRUE(field->selected);
}

TEST(ObjectFileReadCurrent, FieldsThatMakeTheFileBroken) {
  TempFolder dir;
  struct Case {
    const char* what;
    Knobs knobs;
  };
  std::vector<Case> cases;
  // Appends a case with valid defaults and returns its knobs for one field to be changed; the
  // reference is used at once, before the next push_back can move the vector.
  auto add = [&](const char* what) -> Knobs& {
    cases.push_back({what, {}});
    return cases.back().knobs;
  };
  add("object ID longer than the file").object_id_length = 0xFFFFFFFF;
  add("empty object ID").object_id_length = 0;
  add("inventory count beyond the file").inventory_count = 0xFFFFFFFF;
  add("image index beyond the images").image_index = 1;
  add("negative frame").frame = -1;
  add("bands beyond the largest view").sides = std::numeric_limits<int32_t>::max() / 2;
  add("view index beyond the views").view_index = 1;
  add("mark index 5 of three marks").mark_index = 5;
  add("negative close-up width").closeup_width = -1;
  add("negative close-up height").closeup_height = -5;
  add("position not a number").tag_x = std::nan("");
  add("infinite position").tag_x = std::numeric_limits<double>::infinity();
  add("infinite ID position").id_y = -std::numeric_limits<double>::infinity();
  add("field type 2").field_type = 2;
  add("language tag not ASCII").tag = "s\xE9";
  add("empty text tag").texttag = "";
  add("text tag holding a NUL").texttag = std::string("a\0b", 3);
  add("ztext of 99,990 bytes").signature = std::string(99990, 's');
  add("view text size method 2").method = 2;
  // Every case gives the same broken message, whichever field is wrong.
  for (const Case& c : cases) {
    const std::string path = dir.file("broken.velmoranth");
    write_file(path, v22_file(c.knobs));
    EXPECT_EQ(vel_object_file_io_read(path), nullptr) << c.what;
    EXPECT_EQ(vel_error_get(), std::string(kBroken)) << c.what;
  }
}

TEST(ObjectFileReadImages, DimensionsBeyondThePixelCapAreRefused) {
  TempFolder dir;
  // The header of a real JPEG with both sides set to 65,500, the codec's
  // largest side: each side passes, their product does not.
  std::string huge = jpeg_bytes(16, 8);
  // In this frame header the height is the two bytes 5 and 6 after the marker and the width bytes
  // 7 and 8, both big-endian.
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // 0xFFDC in each side is 65,500; 65,500 x 65,500 = 4,290,250,000, over the cap of 268,435,456.
  huge[sof + 5] = huge[sof + 7] = '\xFF';
  huge[sof + 6] = huge[sof + 8] = '\xDC';
  auto model = new_file("X");
  // The error's numbers show that the reader goes by the JPEG's own header, not by the 16 x 8
  // given here.
  add_image_bytes(*model, huge, 16, 8);
  const std::string path = dir.file("huge.velmoranth");
  write_file(path, written_bytes(*model, dir));
  EXPECT_EQ(vel_object_file_io_read(path), nullptr);
  EXPECT_STREQ(vel_error_get(),
               "Image too large: 65500 x 65500 pixels exceed the limit of 268435456 pixels.");

  // Bytes that are no JPEG at all fail with the codec's message.
  auto junk = new_file("X");
  add_image_bytes(*junk, "no JPEG here", 16, 8);
  write_file(path, written_bytes(*junk, dir));
  EXPECT_EQ(vel_object_file_io_read(path), nullptr);
  // Only "JPEG" is required in the codec's message; its wording is left open.
  EXPECT_NE(std::string(vel_error_get()).find("JPEG"), std::string::npos) << vel_error_get();
}

// Read without image data, a file gives the same model with images of the
// same size and dimensions that hold no bytes, and the same refusals.
TEST(ObjectFileReadImages, WithoutImageDataOnlyTheBytesAreMissing) {
  TempFolder dir;
  const std::string path = dir.file("rich.velmoranth");
  write_file(path, written_bytes(*make_rich_model(), dir));
  std::unique_ptr<VelObjectFile> full = vel_object_file_io_read(path);
  std::unique_ptr<VelObjectFile> bare = vel_object_file_io_read_without_image_data(path);
  ASSERT_NE(full, nullptr) << vel_error_get();
  ASSERT_NE(bare, nullptr) << vel_error_get();
  ASSERT_FALSE(bare->images.empty());
  for (const VelImage* image : bare->images) EXPECT_EQ(image->file, nullptr);
  // The dumps differ only in the images' checksums, the last word of their lines.
  auto without_checksums = [](const std::string& dumped) {
    std::string out;
    size_t start = 0;
    while (start < dumped.size()) {
      size_t end = dumped.find('\n', start);
      if (end == std::string::npos) end = dumped.size();
      std::string line = dumped.substr(start, end - start);
      if (line.rfind("image ", 0) == 0) line.erase(line.rfind(' '));
      out += line + "\n";
      start = end + 1;
    }
    return out;
  };
  EXPECT_EQ(without_checksums(dump(*bare, true)), without_checksums(dump(*full, true)));

  std::string huge = jpeg_bytes(16, 8);
  const size_t sof = huge.find("\xFF\xC0");
  huge[sof + 5] = huge[sof + 7] = '\xFF';
  huge[sof + 6] = huge[sof + 8] = '\xDC';
  // The bare reader still parses every image header, so it refuses both images with the full
  // reader's exact message.
  for (const std::string& bytes : {huge, std::string("no JPEG here")}) {
    auto model = new_file("X");
    add_image_bytes(*model, bytes, 16, 8);
    write_file(path, written_bytes(*model, dir));
    EXPECT_EQ(vel_object_file_io_read(path), nullptr);
    const std::string reason = vel_error_get();
    EXPECT_EQ(vel_object_file_io_read_without_image_data(path), nullptr);
    EXPECT_EQ(vel_error_get(), reason);
  }
}

// A JPEG with `metadata` bytes of APP1 segments between its start and its
// tables, as cameras and editors put them there.
std::string jpeg_behind_metadata(const std::string& jpeg, size_t metadata) {
  // Keeps the two-byte start marker, inserts the APP1 segments, then appends the rest of the JPEG
  // unchanged.
  std::string out = jpeg.substr(0, 2);
  for (size_t left = metadata; left > 0;) {
    // A length field counts its own two bytes and holds at most 65,535, so a segment carries up to
    // 65,533 bytes; 200 KiB = 204,800 gives three full segments and one of 8,201.
    const size_t n = std::min<size_t>(left, 65533);
    out += "\xFF\xE1";
    // Big-endian length, the payload plus the two length bytes.
    out += static_cast<char>((n + 2) >> 8);
    out += static_cast<char>((n + 2) & 0xFF);
    out += std::string(n, 'm');
    left -= n;
  }
  return out + jpeg.substr(2);
}

// Without image data, an image is read only as far as its dimensions need,
// and both readers agree on every image: the same dimensions wherever the
// frame header lies, or the same refusal. A second image behind the first
// shows that the walk goes on exactly at its end.
TEST(ObjectFileReadImages, WithoutImageDataTheDimensionsAreFoundWhereTheWholeReaderFindsThem) {
  TempFolder dir;
  const std::string jpeg = jpeg_bytes(16, 8);
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  struct Case {
    const char* what;
    std::string bytes;
    bool readable;
  };
  const Case cases[] = {
      {"plain", jpeg, true},
      {"behind 200 KiB of metadata", jpeg_behind_metadata(jpeg, 200 * 1024), true},
      {"behind 3 MiB of metadata", jpeg_behind_metadata(jpeg, 3 << 20), true},
      {"cut before its frame header", jpeg.substr(0, sof), false},
      {"cut inside its frame header", jpeg.substr(0, sof + 6), false},
      // An APP1 segment that claims 65,520 bytes, of which 3 follow.
      {"a segment running past the image", jpeg.substr(0, 2) + "\xFF\xE1\xFF\xF2" + "abc", false},
      {"no JPEG", "no JPEG here", false},
  };
  const std::string path = dir.file("images.velmoranth");
  for (const Case& c : cases) {
    auto model = new_file("X");
    add_image_bytes(*model, c.bytes, 16, 8);
    // If the bare reader stopped anywhere but at the first image's end, this 8 x 24 image would
    // come out wrong.
    add_jpeg(*model, 8, 24);
    write_file(path, written_bytes(*model, dir));
    std::unique_ptr<VelObjectFile> full = vel_object_file_io_read(path);
    const std::string full_error = vel_error_get();
    std::unique_ptr<VelObjectFile> bare = vel_object_file_io_read_without_image_data(path);
    if (!c.readable) {
      EXPECT_EQ(full, nullptr) << c.what;
      EXPECT_EQ(bare, nullptr) << c.what;
      EXPECT_NE(full_error.find("JPEG"), std::string::npos) << c.what << ": " << full_error;
      // A failing bare read must give the full reader's message.
      EXPECT_EQ(vel_error_get(), full_error) << c.what;
      continue;
    }
    EXPECT_NE(full, nullptr) << c.what << ": " << full_error;
    EXPECT_NE(bare, nullptr) << c.what << ": " << vel_error_get();
    if (full == nullptr || bare == nullptr) continue;
    std::vector<std::string> sides;
    for (const VelImage* image : bare->images) {
      sides.push_back(std::to_string(image->size) + ":" + std::to_string(image->width) + "x" +
                      std::to_string(image->height));
    }
    // The size is the whole stored byte count, metadata included, while the dimensions are those
    // of the frame header.
    const std::vector<std::string> expected = {std::to_string(c.bytes.size()) + ":16x8",
                                               std::to_string(jpeg_bytes(8, 24).size()) + ":8x24"};
    EXPECT_EQ(sides, expected) << c.what;
  }
}

// Every strict prefix of a file is refused with the exact message, and a
// refused file leaves no descriptor and no temporary file behind.
TEST(ObjectFileReadTruncated, EveryStrictPrefixIsRefused) {
  ScopedTmpdir tmp;
  TempFolder dir;
  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back("rich", written_bytes(*make_rich_model(), dir));
  for (uint32_t v : {9u, 10u, 14u, 17u, 18u, 20u}) {
    std::string bytes;
    ASSERT_TRUE(legacy_object_file_write_to_memory(
        *make_versioned_model(v, LegacyScenario::ongoing), v, bytes))
        << vel_error_get();
    files.emplace_back("version " + std::to_string(v), bytes);
  }
  const std::string path = dir.file("cut.velmoranth");
  // Counted before any read, so a descriptor left open by a refusal shows up at the end.
  const int descriptors = count_open_descriptors();
  for (const auto& [what, bytes] : files) {
    write_file(path, bytes);
    // The whole file must read, so each refusal below comes from the cut alone.
    ASSERT_NE(vel_object_file_io_read(path), nullptr) << what << ": " << vel_error_get();
    // Counts n down from size - 1 to 0; the test before the decrement stops after 0 without
    // wrapping the unsigned counter.
    for (size_t n = bytes.size(); n-- > 0;) {
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(n)), 0);
      // Below 20 bytes even the magic is incomplete, so the file is not valid; from 20 bytes on it
      // is broken.
      const std::string expected = n < 20 ? kNotValid : kBroken;
      EXPECT_EQ(vel_object_file_io_read(path), nullptr) << what << ", " << n << " bytes";
      EXPECT_EQ(vel_error_get(), expected) << what << ", " << n << " bytes";
      EXPECT_EQ(vel_object_file_io_read_summary(path), nullptr) << what << ", " << n << " bytes";
      EXPECT_EQ(vel_error_get(), expected) << what << ", " << n << " bytes (summary)";
    }
  }
  EXPECT_EQ(count_open_descriptors(), descriptors);
  // No refusal may leave a file in the scoped temporary folder.
  EXPECT_TRUE(tmp.folder().entries().empty());
  // Only the cut file itself may remain in the test folder.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"cut.velmoranth"});
}

TEST(ObjectFileReadLegacy, EveryVersionGivesItsModelBack) {
  TempFolder dir;
  const std::string path = dir.file("legacy.velmoranth");
  // Every version from 9 to 22 with every scenario, each written in that version's own layout.
  for (uint32_t v = 9; v <= 22; ++v) {
    for (LegacyScenario s : kScenarios) {
      const std::string what = "version " + std::to_string(v) + ", " + scenario_name(s);
      std::unique_ptr<VelObjectFile> model = make_versioned_model(v, s);
      std::string bytes;
      ASSERT_TRUE(legacy_object_file_write_to_memory(*model, v, bytes))
          << what << ": " << vel_error_get();
      write_file(path, bytes);
      export_seed("legacy-" + std::to_string(v) + "-" + scenario_name(s) + ".velmoranth", bytes);

      std::unique_ptr<VelObjectFile> read = vel_object_file_io_read(path);
      ASSERT_NE(read, nullptr) << what << ": " << vel_error_get();
      EXPECT_EQ(read->format_version, v) << what;
      EXPECT_EQ(dump(*read, v >= 22), dump(*model, v >= 22)) << what;
    }
  }
}

// A file of version 9 to 14 with one view, one report and one mark whose
// text tag has the position given.
std::string old_file(uint32_t v, std::string_view name_field, const Bytes& position) {
  // The oldest layout spelled out by hand; the view name field is passed in whole, 200 bytes in
  // these tests.
  Bytes b = header(v);
  b.l("X").i32(0).u32(1);
  b.raw(name_field).image(jpeg_bytes(16, 8)).i32(2).i32(1);
  // Version 10 alone carries one more 32-bit word here.
  if (v == 10) b.u32(99);
  b.u32(0).u32(1);                                // codesets, reports
  b.i32(2001).i32(2).i32(3).z("Old").z("Sig");    // the report
  b.u32(1).u32(0).u32(0xFF).i32(0);               // one mark of view 0, never erased
  b.u32(0).u32(1).l("T").raw(position.s).u32(0);  // figures, text tags, remark tags
  // Versions 13 and 14 end with one more 32-bit zero.
  if (v >= 13) b.u32(0);
  return b.s;
}

TEST(ObjectFileReadLegacy, PositionsOfEachPeriod) {
  TempFolder dir;
  const std::string name = "Front" + std::string(195, '\0');
  struct Case {
    uint32_t version;
    Bytes position;
    double x, y;
  };
  // Sixteenths: 16 / 16 = 1.0, -8 / 16 = -0.5, INT32_MIN / 16 = -134,217,728 and 1 / 16 = 0.0625.
  // From 12 on, values from 134,217,728 up lose 268,435,456: 134,217,728 becomes -134,217,728,
  // 134,217,729 becomes -134,217,727 and 268,435,455.5 becomes -0.5, while 134,217,727 stays.
  const std::vector<Case> cases = {
      // Sixteenths of a pixel before 12.
      {9, Bytes().i32(16).i32(-8), 1.0, -0.5},
      {11, Bytes().i32(16).i32(-8), 1.0, -0.5},
      {11, Bytes().i32(std::numeric_limits<int32_t>::min()).i32(1), -134217728.0, 0.0625},
      // 12 to 14 undo the wrap of 28-bit values.
      {12, Bytes().f64(134217728.0).f64(3.5), -134217728.0, 3.5},
      {13, Bytes().f64(134217729.0).f64(-2.0), -134217727.0, -2.0},
      {14, Bytes().f64(134217727.0).f64(268435455.5), 134217727.0, -0.5},
  };
  for (const Case& c : cases) {
    const std::string what = "version " + std::to_string(c.version);
    write_file(dir.file("old.velmoranth"), old_file(c.version, name, c.position));
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(dir.file("old.velmoranth"));
    ASSERT_NE(file, nullptr) << what << ": " << vel_error_get();
    const VelReportType* type = file->report_types.first();
    ASSERT_EQ(type->reports.count(), 1) << what;
    const VelTexttag* tag = type->reports.first()
                                ->view_appearances.first()
                                ->mark_appearances.first()
                                ->text_tags.first();
    EXPECT_EQ(tag->x, c.x) << what;
    EXPECT_EQ(tag->y, c.y) << what;
  }

  // A non-finite position is refused in every period.
  write_file(dir.file("old.velmoranth"), old_file(13, name, Bytes().f64(std::nan("")).f64(0.0)));
  EXPECT_EQ(vel_object_file_io_read(dir.file("old.velmoranth")), nullptr);
  EXPECT_STREQ(vel_error_get(), kBroken);
}

TEST(ObjectFileReadLegacy, OldestFilesNumberTheirMarksAndNameTheirViews) {
  TempFolder dir;
  struct Case {
    std::string field;
    std::string name;
  };
  // The name ends at the first NUL; bytes after it, even non-NUL ones, are dropped, and an all-NUL
  // field gives no name.
  const std::vector<Case> cases = {
      {"Front" + std::string(195, '\0'), "Front"},
      {"Fr\xF6nt" + std::string(1, '\0') + std::string(194, 'x'), "Fr\xF6nt"},
      // Without a NUL the name is the whole field, and nothing past it.
      {std::string(200, 'n'), std::string(200, 'n')},
      {std::string(200, '\0'), ""},
  };
  for (const Case& c : cases) {
    write_file(dir.file("old.velmoranth"), old_file(14, c.field, Bytes().f64(1).f64(2)));
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(dir.file("old.velmoranth"));
    ASSERT_NE(file, nullptr) << vel_error_get();
    const VelReportType* type = file->report_types.first();
    EXPECT_FALSE(type->no_report_yet);
    const VelReport* report = type->reports.first();
    // The old layout stores no identifier, yet each report gets one that is not nil.
    EXPECT_FALSE(vel_uuid_is_nil(report->identifier));
    EXPECT_TRUE(vel_langstr_is_identical(report->description, ls({{"", "Old"}})));
    const VelViewAppearance* va = report->view_appearances.first();
    // An empty name must match an empty VelLangstr, not one holding an empty text.
    const VelLangstr expected = c.name.empty() ? VelLangstr{} : ls({{"", c.name.c_str()}});
    EXPECT_EQ(dump_langstr(va->name), dump_langstr(expected));
    // Old files number the single mark 1, start the item counter at 1 and leave both view settings
    // at 0.
    EXPECT_EQ(va->mark_appearances.first()->mark->number, 1);
    EXPECT_EQ(file->next_item_number, 1);
    EXPECT_EQ(file->view_text_size_method, 0u);
    EXPECT_EQ(file->mark_id_style, 0u);
  }
}

// Files of 18 and older get the codesets' translations in their active
// remark list; newer files keep theirs as stored.
TEST(ObjectFileReadLegacy, CodesetTranslationsAreMergedUpToVersion18) {
  TempFolder dir;
  // Two versions on each side of the boundary between 18 and 19.
  for (uint32_t v : {14u, 18u, 19u, 22u}) {
    std::unique_ptr<VelObjectFile> model = make_versioned_model(v, LegacyScenario::ongoing);
    model->codesets.first()->remarks.first()->description = ls({{"en", "crack"}, {"de", "Riss"}});
    std::string bytes;
    ASSERT_TRUE(legacy_object_file_write_to_memory(*model, v, bytes)) << vel_error_get();
    write_file(dir.file("merge.velmoranth"), bytes);
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(dir.file("merge.velmoranth"));
    ASSERT_NE(file, nullptr) << vel_error_get();
    const VelRemark* a10 = vel_remark_list_get_remark_for_code(file->active_remark_list, "A10");
    ASSERT_NE(a10, nullptr);
    const VelLangstr expected =
        v <= 18 ? ls({{"en", "crack"}, {"de", "Riss"}}) : ls({{"en", "crack"}});
    EXPECT_EQ(dump_langstr(a10->description), dump_langstr(expected)) << "version " << v;
  }
}

TEST(ObjectFileReadLegacy, RepeatedReportRemarksAreDroppedIn19And20Only) {
  TempFolder dir;
  for (uint32_t v : {19u, 20u, 21u, 22u}) {
    std::unique_ptr<VelObjectFile> model = make_versioned_model(v, LegacyScenario::locked);
    VelReport* latest = model->report_types.first()->reports.last();
    // Adds a second remark with code A10 to the latest report, repeating one it already holds.
    add_remark(latest->remark_list, "A10", ls({{"en", "again"}}));
    std::string bytes;
    ASSERT_TRUE(legacy_object_file_write_to_memory(*model, v, bytes)) << vel_error_get();
    write_file(dir.file("repeat.velmoranth"), bytes);
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(dir.file("repeat.velmoranth"));
    ASSERT_NE(file, nullptr) << vel_error_get();
    const VelReport* read = file->report_types.first()->reports.last();
    // Versions 19 and 20 drop the repeat, leaving 3 remarks; 21 and 22 keep all 4, and the first
    // remark keeps its description either way.
    EXPECT_EQ(read->remark_list.count(), v <= 20 ? 3 : 4) << "version " << v;
    EXPECT_EQ(dump_langstr(read->remark_list.first()->description),
              dump_langstr(ls({{"en", "crack"}})));
  }
}

}  // namespace
