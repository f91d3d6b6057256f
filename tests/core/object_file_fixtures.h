// Fixtures shared by the object-file reader and summary tests: small real
// JPEG images, models that touch every record, files spelled out byte by
// byte, and a text dump that compares two models field by field.
#pragma once

#include <dirent.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/text_sheet.h"
#include "core/util.h"
#include "core/view.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"

namespace objfile_fixtures {

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Any earlier contents of the file are discarded.
inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using vel_test::TempFolder;

// Points TMPDIR, where images are kept while a file is open, at a folder of
// its own for the scope, so tests can see that nothing is left there.
class ScopedTmpdir {
 public:
  // The old value is kept before it is replaced so the destructor can put it back.
  ScopedTmpdir() {
    const char* old = g_getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    g_setenv("TMPDIR", folder_.path().c_str(), TRUE);
  }
  ~ScopedTmpdir() {
    // An empty old value is taken as unset, so a TMPDIR that was set to the empty string is
    // removed, not restored.
    if (old_.empty()) {
      g_unsetenv("TMPDIR");
    } else {
      g_setenv("TMPDIR", old_.c_str(), TRUE);
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::string old_;
};

// Counts the entries of /proc/self/fd, including "." and ".." and the descriptor that opendir
// itself holds, so only the difference between two counts is meaningful; where the folder cannot
// be opened it returns 0.
inline int count_open_descriptors() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
  }
  return n;
}

// With VEL_FUZZ_SEED_DIR set, the files tests make become fuzzing seeds.
inline void export_seed(const std::string& name, std::string_view bytes) {
  // An unset or empty VEL_FUZZ_SEED_DIR writes nothing; otherwise the seed is written under
  // `name`, replacing a file already there.
  const char* dir = g_getenv("VEL_FUZZ_SEED_DIR");
  if (dir != nullptr && dir[0] != '\0') write_file(std::string(dir) + "/" + name, bytes);
}

// A real JPEG file of the size, made once per size.
inline const std::string& jpeg_bytes(int width, int height) {
  // The cache lives for the whole test process and is keyed by width and height, so equal sizes
  // share identical bytes, which the reader tests rely on when comparing checksums.
  static std::map<std::pair<int, int>, std::string> made;
  std::string& bytes = made[{width, height}];
  // An empty entry means not yet made; if compressing fails, the expectation records it and an
  // empty string is returned, and the next call tries again.
  if (bytes.empty()) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // Each pixel is its index times a constant, wrapping in 32 bits, so neighbouring pixels differ
    // and the image does not compress to almost nothing.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    size_t length = 0;
    VelGPtr<uint8_t> data = vel_jpeg_compress_to_memory(pixels.data(), width, height, 80, &length);
    EXPECT_NE(data, nullptr);
    if (data != nullptr) bytes.assign(reinterpret_cast<const char*>(data.get()), length);
  }
  return bytes;
}

// Writes the bytes into an anonymous temporary file and rewinds it, so the image starts reading at
// offset 0; the new image is given that file and the byte count as its size.
inline VelImage* add_image_bytes(VelObjectFile& file, const std::string& bytes, int width,
                                 int height) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
  std::rewind(f);
  return file.images.append(vel_image_new(f, static_cast<uint32_t>(bytes.size()), width, height));
}

// A photo of smooth colour ramps (up to 300 x 200), as a real JPEG: what is
// drawn on it shows plainly in screenshots.
inline VelImage* add_ramp_jpeg(VelObjectFile& file, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = 0x406080 + (x / 3) * 0x010000 + y / 2;
  }
  size_t length = 0;
  VelGPtr<uint8_t> data = vel_jpeg_compress_to_memory(pixels.data(), width, height, 90, &length);
  EXPECT_NE(data, nullptr);
  // A failed compression is recorded by the expectation above and adds no image.
  if (data == nullptr) return nullptr;
  return add_image_bytes(file, std::string(reinterpret_cast<const char*>(data.get()), length),
                         width, height);
}

inline VelImage* add_jpeg(VelObjectFile& file, int width, int height) {
  // Every call adds a separate image holding the same cached bytes for its size.
  return add_image_bytes(file, jpeg_bytes(width, height), width, height);
}

inline VelLangstr ls(std::vector<VelLangstrTranslation> translations) {
  return vel_test::text_of(std::move(translations));
}

// Expected file bytes, spelled out field by field.
struct Bytes : vel_test::ByteBuilder<Bytes> {
  // The 19 characters of the marker followed by their terminating NUL, 20 bytes in all.
  Bytes& magic() { return raw(std::string_view("This is an ELQ file\0", 20)); }
  Bytes& ls(std::initializer_list<std::pair<const char*, const char*>> translations) {
    // A translated text is its count as u32, then each pair as z(tag) followed by z(text).
    u32(static_cast<uint32_t>(translations.size()));
    for (const auto& [tag, text] : translations) z(tag).z(text);
    return *this;
  }
  Bytes& image(const std::string& jpeg) {
    // An image is written as its byte length followed by the JPEG bytes themselves.
    return u32(static_cast<uint32_t>(jpeg.size())).raw(jpeg);
  }
};

// ---- Building models ----

inline std::unique_ptr<VelObjectFile> new_file(const char* id) {
  auto file = vel_object_file_new();
  file->object_id = id;
  return file;
}

inline VelTextSheetField* add_field(VelTextSheetRow& row, uint32_t type, VelLangstr text,
                                    bool selected = false) {
  auto field = vel_text_sheet_field_new(type);
  field->text = std::move(text);
  field->selected = selected;
  // Fields are appended in order, so the order of calls is the order of the fields in the row.
  return row.fields.append(std::move(field));
}

inline VelTextSheetRow* add_row(VelTextSheetBlock& block, VelLangstr header) {
  // The header is passed by address to the constructor.
  return block.rows.append(vel_text_sheet_row_new(&header));
}

inline VelTextSheetBlock* add_block(VelTextSheetSegment& segment, VelLangstr header) {
  return segment.blocks.append(vel_text_sheet_block_new(&header));
}

inline VelRemark* add_remark(VelRemarkList& list, const char* code, VelLangstr description) {
  auto remark = vel_remark_new();
  remark->code = code;
  remark->description = std::move(description);
  return list.append(std::move(remark));
}

inline VelMark* add_mark(VelView& view, int32_t number, bool placed, double x, double y,
                         VelLangstr removal = {}) {
  auto mark = vel_mark_new();
  mark->number = number;
  mark->id_placed = placed;
  mark->id_x = x;
  mark->id_y = y;
  mark->removal_comment = std::move(removal);
  return view.marks.append(std::move(mark));
}

inline VelMarkAppearance* add_mark_appearance(VelViewAppearance& va, VelMark* mark,
                                              uint32_t colour) {
  auto ma = vel_mark_appearance_new(mark);
  ma->colour = colour;
  // The appearance starts from the mark's own identifier placement, shown only when the mark is
  // placed.
  ma->id_shown = mark->id_placed;
  ma->id_x = mark->id_x;
  ma->id_y = mark->id_y;
  return va.mark_appearances.append(std::move(ma));
}

inline VelFigure* add_figure(VelMarkAppearance& ma, uint32_t kind, uint32_t line_type, bool arrow,
                             bool closed, uint32_t pattern, uint32_t density,
                             std::initializer_list<std::pair<double, double>> points) {
  auto figure = vel_figure_new();
  figure->kind = kind;
  figure->line_type = line_type;
  figure->arrow = arrow;
  figure->closed = closed;
  figure->pattern = pattern;
  figure->density = density;
  // Points keep the order of the list; an empty list gives a figure with no points.
  for (const auto& [x, y] : points) figure->points.append(vel_point_new(x, y));
  return ma.figures.append(std::move(figure));
}

inline VelTexttag* add_texttag(VelMarkAppearance& ma, const char* text, double x, double y) {
  auto tag = vel_texttag_new();
  tag->text = text;
  tag->x = x;
  tag->y = y;
  return ma.text_tags.append(std::move(tag));
}

inline VelRemarktag* add_remarktag(VelMarkAppearance& ma, std::initializer_list<const char*> codes,
                                   double x, double y) {
  auto tag = vel_remarktag_new();
  tag->x = x;
  tag->y = y;
  // An empty list of codes gives a remark tag with no codes, which the rich model uses on purpose.
  for (const char* c : codes) {
    auto code = vel_remarktag_code_new();
    code->code = c;
    tag->codes.append(std::move(code));
  }
  return ma.remark_tags.append(std::move(tag));
}

inline VelViewAppearance* add_view_appearance(VelReport& report, VelView* view, VelLangstr name) {
  auto va = vel_view_appearance_new(view);
  va->name = std::move(name);
  return report.view_appearances.append(std::move(va));
}

inline VelReport* add_report(VelReportType& type, int32_t year, int32_t month, int32_t day,
                             VelLangstr description, const char* signature) {
  auto report = vel_report_new();
  // Only a report with a non-zero year gets a generated identifier; the year-0 working reports
  // keep what vel_report_new gave them.
  if (year != 0) vel_uuid_generate(report->identifier);
  report->date = VelDate{year, month, day};
  report->description = std::move(description);
  report->signature = signature;
  return type.reports.append(std::move(report));
}

inline VelView* add_view(VelReportType& type, VelImage* image, int32_t sides, int32_t frame,
                         int32_t mount) {
  auto view = vel_view_new();
  view->image = image;
  view->sides_size = sides;
  view->frame_size = frame;
  view->mount_size = mount;
  return type.views.append(std::move(view));
}

inline void fill_blocks(VelTextSheetSegment& segment, const char* tag, bool checkbox) {
  // Builds one block whose row has an untagged translation beside the tagged one, a text field
  // and, with `checkbox`, one checked and one unchecked checkbox plus a row without header; a
  // block without header follows in every case.
  VelTextSheetBlock* block = add_block(segment, ls({{tag, "Block"}}));
  VelTextSheetRow* row = add_row(*block, ls({{tag, "Owner"}, {"", "Eigner"}}));
  add_field(*row, VEL_TEXT_SHEET_FIELD_TYPE_TEXT, ls({{tag, "Museum"}}));
  if (checkbox) {
    add_field(*row, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX, ls({{tag, "Insured"}}), true);
    add_field(*row, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX, ls({{tag, "Lent"}}), false);
    add_row(*block, {});
  }
  add_block(segment, {});
}

// A version-22 model that touches every record and the corners of the
// format: shared images, unknown enumeration values kept as read, empty
// texts, a report type without report and one without anything.
inline std::unique_ptr<VelObjectFile> make_rich_model() {
  // The non-ASCII bytes here and in later texts are single bytes, not UTF-8, and the dump writes
  // them in hex so they compare exactly.
  auto file = new_file("OBJ-\xE9-1");
  file->inventory_ids = {"inv-1", "", "Inv\xF6"};
  VelImage* image0 = add_jpeg(*file, 16, 8);
  VelImage* image1 = add_jpeg(*file, 8, 24);
  // This image is kept in the file although no view refers to it.
  add_jpeg(*file, 9, 9);  // no view shows it

  auto codeset = vel_codeset_new();
  codeset->name = ls({{"en", "Damage"}, {"sv", "Skada"}});
  codeset->author = ls({{"", "Ann \xC5"}});
  codeset->version = "2.1";
  add_remark(codeset->remarks, "A10", ls({{"en", "crack"}, {"de", "Riss"}}));
  add_remark(codeset->remarks, "b2", ls({{"en", "dent"}}));
  file->codesets.append(std::move(codeset));
  auto bare = vel_codeset_new();
  bare->name = ls({{"", "Bare"}});
  file->codesets.append(std::move(bare));

  VelReportType* survey = file->report_types.append(vel_report_type_new(ls({{"en", "Survey"}})));
  survey->ongoing = true;
  VelView* v0 = add_view(*survey, image0, 1, 2, 3);
  VelView* v1 = add_view(*survey, image1, 0, 0, 0);
  // v2 shares image0 with v0, so the reader must keep one image for both views; its pointer is
  // otherwise unused.
  VelView* v2 = add_view(*survey, image0, 0, 7, 0);  // a second framing of one image
  VelMark* m0 = add_mark(*v0, 4, true, 12.5, -3.25, ls({{"en", "gone"}}));
  VelMark* m1 = add_mark(*v0, 5, false, 0, 0);
  // Extreme coordinates, near the largest double and a tiny negative, check that id positions
  // survive writing and reading exactly.
  VelMark* m2 = add_mark(*v1, -2, true, 1e300, -1e-300);
  (void)v2;

  VelReport* r0 = add_report(*survey, 2019, 3, 4, ls({{"en", "First"}, {"", "Erste"}}), "Sig \xE4");
  fill_blocks(*r0->text_sheet->leading_segment, "en", true);
  VelTextSheetSegment* seg = r0->text_sheet->segments.append(vel_text_sheet_segment_new(nullptr));
  seg->header = ls({{"en", "Extra"}});
  fill_blocks(*seg, "sv", false);
  // A segment with nothing set in it, added after the filled one.
  r0->text_sheet->segments.append(vel_text_sheet_segment_new(nullptr));
  VelViewAppearance* va0 = add_view_appearance(*r0, v0, ls({{"en", "Front"}}));
  va0->comment = ls({{"en", "Note"}, {"fr", "Remarque"}});
  va0->hide_name = true;
  va0->extra_copy_without_closeups = true;
  VelMarkAppearance* ma0 = add_mark_appearance(*va0, m0, 0xFF0000);
  ma0->comment = ls({{"en", "crack here"}});
  // Enumeration values the program does not know are kept as they are.
  add_figure(*ma0, 7, 9, true, true, 99, 42, {{1.5, -0.5}, {-134217727.0, 3.0}, {0.1, 1e10}});
  add_figure(*ma0, 0, 0, false, false, 0, 0, {{0, 0}});
  add_figure(*ma0, 3, 2, false, true, 5, 1, {});
  add_texttag(*ma0, "T1", 4.0, 5.0);
  add_texttag(*ma0, "Text \xFF", -4.0, 0.0);
  add_remarktag(*ma0, {"A10", "b2"}, 6.0, 7.0);
  add_remarktag(*ma0, {}, 0.0, 0.0);
  ma0->symbol_tags.append(vel_symboltag_new(1234, 8.0, 9.0));
  ma0->symbol_tags.append(vel_symboltag_new(0, -8.0, -9.0));
  VelMarkAppearance* ma1 = add_mark_appearance(*va0, m1, 0x00FF00);
  add_figure(*ma1, 1, 1, false, false, 2, 3, {{2, 2}, {3, 3}});
  auto closeup = vel_closeup_new();
  closeup->number = 10;
  closeup->x = -1;
  closeup->y = 2;
  closeup->width = 3;
  closeup->height = 0;
  closeup->comment = ls({{"en", "zoom"}});
  va0->closeups.append(std::move(closeup));
  // A closeup left as vel_closeup_new made it.
  va0->closeups.append(vel_closeup_new());
  // A view appearance with an empty name.
  VelViewAppearance* va1 = add_view_appearance(*r0, v1, {});
  va1->hide_legend = true;
  add_mark_appearance(*va1, m2, 0x123456);
  add_remark(r0->remark_list, "A10", ls({{"en", "crack"}}));
  add_remark(r0->remark_list, "b2", ls({{"en", "dent"}}));

  // A report with an empty description and an empty signature.
  VelReport* r1 = add_report(*survey, 2020, 1, 2, {}, "");
  VelViewAppearance* r1va = add_view_appearance(*r1, v1, ls({{"en", "Back"}}));
  add_mark_appearance(*r1va, m2, 0xABCDEF);
  // This appearance has no mark appearances at all.
  add_view_appearance(*r1, v0, ls({{"en", "Front"}}));

  VelReportType* waiting =
      file->report_types.append(vel_report_type_new(ls({{"sv", "V\xE4ntar"}})));
  waiting->no_report_yet = true;
  VelView* w0 = add_view(*waiting, image1, 0, 0, 0);
  // Year 0 leaves the working report's identifier as vel_report_new made it and its date as 0-0-0.
  VelReport* working = add_report(*waiting, 0, 0, 0, {}, "");
  add_view_appearance(*working, w0, ls({{"en", "Only"}}));

  // A report type with an empty name, no views and no reports.
  file->report_types.append(vel_report_type_new({}));

  fill_blocks(*file->basic_data, "en", true);
  add_remark(file->active_remark_list, "A10", ls({{"en", "crack"}, {"de", "Riss"}}));
  // A remark whose code and description are both empty.
  add_remark(file->active_remark_list, "", {});
  file->next_item_number = 77;
  file->view_text_size_method = 1;
  file->mark_id_style = 7;
  return file;
}

// What an older format version can hold of a report type, built as a model
// that a file of that version holds without loss: a reader that puts every
// field where it belongs gives the same model back.
enum class LegacyScenario { ongoing, locked, no_report_yet };

// Every feature is added only from the version that can store it, so writing this model at version
// `v` and reading it back must give the same dump; each `v >=` test marks where the format gained
// that feature.
inline std::unique_ptr<VelObjectFile> make_versioned_model(uint32_t v, LegacyScenario scenario) {
  auto file = new_file("OBJ-7");
  if (v >= 22) file->inventory_ids = {"inv-a", "inv-b"};
  VelImage* image0 = add_jpeg(*file, 16, 8);
  VelImage* image1 = add_jpeg(*file, 8, 16);

  auto codeset = vel_codeset_new();
  codeset->name = ls({{"en", "Damage"}, {"sv", "Skada"}});
  codeset->author = ls({{"", "Ann"}});
  if (v >= 16) codeset->version = "2.1";
  add_remark(codeset->remarks, "A10", ls({{"en", "crack"}}));
  add_remark(codeset->remarks, "b2", ls({{"en", "dent"}}));
  file->codesets.append(std::move(codeset));

  // Before 21 a report type has no stored name, so the legacy constructor is used.
  VelReportType* type = file->report_types.append(
      v >= 21 ? vel_report_type_new(ls({{"en", "Survey"}})) : vel_report_type_new_legacy());
  // Side bands are stored only from 19, so earlier files get 0 there.
  VelView* v0 = add_view(*type, image0, v >= 19 ? 3 : 0, 2, 1);
  VelView* v1 = add_view(*type, image1, 0, 0, 5);
  // Before 15 a view name is one untagged text.
  const VelLangstr name0 = v >= 15 ? ls({{"en", "Front"}, {"sv", "Fram"}}) : ls({{"", "Front"}});
  const VelLangstr name1 = v >= 15 ? ls({{"en", "Back"}}) : ls({{"", "Back"}});
  const bool sheets = v >= 15;
  const bool checkboxes = v >= 18;
  auto add_extra_segment = [&](VelReport& r) {
    if (!sheets) return;
    VelTextSheetSegment* s = r.text_sheet->segments.append(vel_text_sheet_segment_new(nullptr));
    if (v >= 21) s->header = ls({{"en", "Extra"}});
    fill_blocks(*s, "sv", checkboxes);
  };

  if (scenario == LegacyScenario::no_report_yet) {
    type->no_report_yet = true;
    VelReport* working = add_report(*type, 0, 0, 0, {}, "");
    add_view_appearance(*working, v0, name0);
    add_view_appearance(*working, v1, name1);
    add_extra_segment(*working);
    if (sheets) fill_blocks(*file->basic_data, "en", checkboxes);
    // From 21 the live report keeps its own copy beside the object's.
    if (v >= 21) fill_blocks(*working->text_sheet->leading_segment, "en", checkboxes);
    if (v >= 15) file->next_item_number = 5;
  } else {
    const bool ongoing = scenario == LegacyScenario::ongoing;
    type->ongoing = ongoing;
    // Before 21 the file keeps the live data only in the latest report, which
    // gives it up to the object file; from 21 the report keeps its own copy.
    const bool own_copy = !ongoing || v >= 21;
    const bool ids = v >= 15;
    // Before 15 marks have no stored identifiers, so they are numbered 1, 2 and 3 in order and
    // left unplaced at the origin; from 15 they are 4, 7 and 9.
    VelMark* m1 = add_mark(*v0, ids ? 4 : 1, ids, ids ? 12.5 : 0, ids ? -3.25 : 0);
    VelMark* m2 =
        add_mark(*v1, ids ? 7 : 2, false, 0, 0, ids ? ls({{"en", "gone"}}) : VelLangstr{});
    VelMark* m3 = add_mark(*v0, ids ? 9 : 3, ids, ids ? 1.0 : 0, ids ? 2.0 : 0);

    // The first report: every kind of record its version has.
    VelReport* r1 = add_report(
        *type, 2019, 3, 4,
        v >= 16 ? ls({{"en", "First"}, {"sv", "F\xF6rsta"}}) : ls({{"", "First"}}), "Sig1");
    if (sheets) fill_blocks(*r1->text_sheet->leading_segment, "en", checkboxes);
    add_extra_segment(*r1);
    VelViewAppearance* va0 = add_view_appearance(*r1, v0, name0);
    if (v >= 20) {
      va0->comment = ls({{"en", "Note"}});
      va0->hide_name = true;
      va0->extra_copy_without_closeups = true;
    }
    VelMarkAppearance* ma1 = add_mark_appearance(*va0, m1, 0xFF0000);
    if (v >= 15) ma1->comment = ls({{"en", "crack here"}});
    const bool words = v >= 13;
    // Before 13 a figure has kind, closed, pattern and density all 0; the arrow is stored only
    // from 11.
    VelFigure* figure = add_figure(*ma1, words ? 2 : 0, 1, v >= 11, words, words ? 3 : 0,
                                   words ? 2 : 0, {{1.5, -0.5}, {2.0, 3.0}});
    // Versions 12 to 14 stored negative coordinates wrapped into 28 bits.
    if (v >= 12) figure->points.append(vel_point_new(-134217727.0, 0.25));
    add_texttag(*ma1, "T1", 4.0, 5.0);
    add_remarktag(*ma1, {"A10", "b2"}, 6.0, 7.0);
    if (v >= 13) ma1->symbol_tags.append(vel_symboltag_new(5, 8.0, 9.0));
    if (v >= 19) {
      auto closeup = vel_closeup_new();
      closeup->number = 10;
      closeup->x = 1;
      closeup->y = 2;
      closeup->width = 3;
      closeup->height = 4;
      closeup->comment = ls({{"en", "zoom"}});
      va0->closeups.append(std::move(closeup));
    }
    VelViewAppearance* va1 = add_view_appearance(*r1, v1, name1);
    add_figure(*add_mark_appearance(*va1, m2, 0x00FF00), 0, 0, false, false, 0, 0, {{1, 1}});
    add_remark(r1->remark_list, "A10", ls({{"en", "crack"}}));
    add_remark(r1->remark_list, "b2", ls({{"en", "dent"}}));

    // The second report keeps the first mark, erases the second and adds a third.
    VelReport* r2 = add_report(*type, 2020, 1, 2,
                               v >= 16 ? ls({{"en", "Second"}}) : ls({{"", "Second"}}), "Sig2");
    if (sheets && own_copy) fill_blocks(*r2->text_sheet->leading_segment, "en", checkboxes);
    add_extra_segment(*r2);
    // From 18 each report names its views itself.
    VelViewAppearance* vb0 =
        add_view_appearance(*r2, v0, v >= 18 ? ls({{"en", "Front 2"}}) : name0);
    if (v >= 20) vb0->comment = ls({{"en", "Note 2"}});
    // The clone is released into a raw pointer so it can still be changed after the list takes
    // ownership of it.
    VelMarkAppearance* mb1 = vel_mark_appearance_clone(*ma1).release();
    vb0->mark_appearances.append(std::unique_ptr<VelMarkAppearance>(mb1));
    // Before 19 a mark keeps the look of the report it first appears in.
    if (v >= 19) mb1->colour = 0x0000FF;
    VelMarkAppearance* mb3 = add_mark_appearance(*vb0, m3, 0x123456);
    add_figure(*mb3, 0, 0, false, false, 0, 0, {{5, 5}, {6, 6}});
    add_remarktag(*mb3, {"C1"}, 1.0, 1.0);
    add_view_appearance(*r2, v1, v >= 18 ? ls({{"en", "Back 2"}}) : name1);
    if (own_copy) {
      add_remark(r2->remark_list, "A10", ls({{"en", "crack"}}));
      add_remark(r2->remark_list, "b2", ls({{"en", "dent"}}));
      add_remark(r2->remark_list, "C1", ls({{"en", "chip"}}));
    }

    if (sheets) fill_blocks(*file->basic_data, "en", checkboxes);
    add_remark(file->active_remark_list, "A10", ls({{"en", "crack"}}));
    add_remark(file->active_remark_list, "b2", ls({{"en", "dent"}}));
    add_remark(file->active_remark_list, "C1", ls({{"en", "chip"}}));
    // The next number follows the highest mark number: 12 after 9 with identifiers, 3 after 1 to 3
    // without.
    file->next_item_number = ids ? 12 : 3;
  }
  // From 17 both settings are 1; at 15 and 16 the mark style is 2; below 15 they keep the defaults
  // of vel_object_file_new.
  if (v >= 17) {
    file->view_text_size_method = 1;
    file->mark_id_style = 1;
  } else if (v >= 15) {
    file->view_text_size_method = 1;
    file->mark_id_style = 2;
  }
  return file;
}

// ---- Comparing models ----

inline std::string hex(std::string_view bytes) {
  // Texts are written in base 16 so that every byte, including NUL and non-UTF-8, shows in the
  // comparison.
  return vel_util_encode_base16(bytes.data(), bytes.size());
}

inline std::string dump_langstr(const VelLangstr& text) {
  std::string out = "{";
  // Translations are listed in their stored order, so two texts with the same pairs in another
  // order compare as different.
  for (const VelLangstrTranslation& t : text.translations) out += t.tag + "=" + hex(t.text) + ";";
  return out + "}";
}

inline std::string dump_xy(double x, double y) {
  char buffer[64];
  // Seventeen significant digits write each double so that values which differ in any bit print
  // differently.
  std::snprintf(buffer, sizeof buffer, "(%.17g,%.17g)", x, y);
  return buffer;
}

inline std::string dump_rectangle(const VelRectangle& r) {
  return "[" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
         "," + std::to_string(r.height) + "]";
}

inline std::string dump_blocks(const VelTextSheetSegment& segment) {
  std::string out;
  for (const VelTextSheetBlock* block : segment.blocks) {
    out += "    block " + dump_langstr(block->header) + "\n";
    for (const VelTextSheetRow* row : block->rows) {
      out += "      row " + dump_langstr(row->header);
      for (const VelTextSheetField* field : row->fields) {
        out += " field " + std::to_string(field->type) + dump_langstr(field->text) +
               (field->selected ? "x" : "-");
      }
      out += "\n";
    }
  }
  return out;
}

inline std::string dump_remarks(const VelRemarkList& remarks) {
  std::string out;
  for (const VelRemark* r : remarks) out += " " + hex(r->code) + dump_langstr(r->description);
  return out;
}

inline std::string image_contents(const VelImage& image) {
  if (image.file == nullptr) return "no data";
  std::string bytes(image.size, '\0');
  // pread reads from offset 0 without moving the file's position, so dumping does not disturb
  // later reads of the image.
  ssize_t n = pread(fileno(image.file.get()), bytes.data(), bytes.size(), 0);
  // A short read shows as "unreadable", so a truncated image dumps differently from its full
  // bytes.
  if (n != static_cast<ssize_t>(bytes.size())) return "unreadable";
  return bytes;
}

// Every stored field, with records that point at others named by position.
// Identifiers are written out when `exact_identifiers`, else only whether
// they are nil: files before version 22 get new ones.
inline std::string dump(const VelObjectFile& file, bool exact_identifiers) {
  std::string out = "id " + hex(file.object_id) + "\n";
  for (const std::string& id : file.inventory_ids) out += "inventory " + hex(id) + "\n";
  std::map<const VelImage*, int> images;
  for (const VelImage* image : file.images) {
    // Images are numbered by their position in the file, so views name an image by that number; an
    // image pointer not in the file prints as "?".
    const int index = static_cast<int>(images.size());
    images[image] = index;
    // Each image is summarized by size, dimensions and an MD5 of its bytes instead of the bytes
    // themselves.
    GChecksum* sum = g_checksum_new(G_CHECKSUM_MD5);
    std::string bytes = image_contents(*image);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    out += "image " + std::to_string(image->size) + " " + std::to_string(image->width) + "x" +
           std::to_string(image->height) + " " + g_checksum_get_string(sum) + "\n";
    g_checksum_free(sum);
  }
  for (const VelCodeset* c : file.codesets) {
    out += "codeset " + dump_langstr(c->name) + dump_langstr(c->author) + " " + hex(c->version) +
           dump_remarks(c->remarks) + "\n";
  }
  for (const VelReportType* type : file.report_types) {
    out += "type " + dump_langstr(type->name) + (type->no_report_yet ? " no-report-yet" : "") +
           (type->ongoing ? " ongoing" : "") + "\n";
    // View numbers and mark names start again for each report type, so a pointer into another type
    // prints as "?".
    std::map<const VelView*, int> views;
    std::map<const VelMark*, std::string> marks;
    for (const VelView* view : type->views) {
      const int v = static_cast<int>(views.size());
      views[view] = v;
      auto image = images.find(view->image);
      out += "  view image " + (image != images.end() ? std::to_string(image->second) : "?") +
             " bands " + std::to_string(view->sides_size) + "," + std::to_string(view->frame_size) +
             "," + std::to_string(view->mount_size) + "\n";
      int m = 0;
      for (const VelMark* mark : view->marks) {
        // A mark is named "view.position", for example "0.1" for the second mark of the first
        // view.
        marks[mark] = std::to_string(v) + "." + std::to_string(m++);
        out += "    mark " + std::to_string(mark->number) + (mark->id_placed ? " placed" : "") +
               dump_xy(mark->id_x, mark->id_y) + dump_langstr(mark->removal_comment) +
               dump_rectangle(mark->id_hit_rectangle) + "\n";
      }
    }
    for (const VelReport* r : type->reports) {
      out += "  report ";
      // With `exact_identifiers` off, two dumps agree whenever the same reports do or do not have
      // identifiers, whatever their values.
      if (exact_identifiers) {
        out += vel_uuid_to_string(r->identifier);
      } else {
        out += vel_uuid_is_nil(r->identifier) ? "nil" : "set";
      }
      out += " " + std::to_string(r->date.year) + "-" + std::to_string(r->date.month) + "-" +
             std::to_string(r->date.day) + " " + dump_langstr(r->description) + " " +
             hex(r->signature) + "\n";
      out += "   leading\n" + dump_blocks(*r->text_sheet->leading_segment);
      for (const VelTextSheetSegment* s : r->text_sheet->segments) {
        out += "   segment " + dump_langstr(s->header) + "\n" + dump_blocks(*s);
      }
      for (const VelViewAppearance* va : r->view_appearances) {
        auto view = views.find(va->view);
        out += "   view " + (view != views.end() ? std::to_string(view->second) : "?") + " " +
               dump_langstr(va->name) + dump_langstr(va->comment) + (va->hide_name ? "n" : "-") +
               (va->hide_legend ? "l" : "-") + (va->extra_copy_without_closeups ? "e" : "-") + "\n";
        for (const VelMarkAppearance* ma : va->mark_appearances) {
          auto mark = marks.find(ma->mark);
          out += "    appearance " + (mark != marks.end() ? mark->second : "?") + " " +
                 std::to_string(ma->colour) + (ma->id_shown ? " shown" : "") +
                 dump_xy(ma->id_x, ma->id_y) + dump_langstr(ma->comment) + "\n";
          for (const VelFigure* f : ma->figures) {
            out += "     figure " + std::to_string(f->kind) + "," + std::to_string(f->line_type) +
                   "," + std::to_string(f->arrow) + "," + std::to_string(f->closed) + "," +
                   std::to_string(f->pattern) + "," + std::to_string(f->density) +
                   dump_xy(f->offset_x, f->offset_y);
            for (const VelPoint* p : f->points) out += dump_xy(p->x, p->y);
            out += "\n";
          }
          for (const VelTexttag* t : ma->text_tags) {
            out += "     text " + hex(t->text) + dump_xy(t->x, t->y) + "\n";
          }
          for (const VelRemarktag* t : ma->remark_tags) {
            out += "     remarks";
            for (const VelRemarktagCode* c : t->codes) out += " " + hex(c->code);
            out += dump_xy(t->x, t->y) + "\n";
          }
          for (const VelSymboltag* t : ma->symbol_tags) {
            out += "     symbol " + std::to_string(t->symbol) + dump_xy(t->x, t->y) + "\n";
          }
        }
        for (const VelCloseup* c : va->closeups) {
          out += "    closeup " + std::to_string(c->number) + " " + std::to_string(c->x) + "," +
                 std::to_string(c->y) + "," + std::to_string(c->width) + "," +
                 std::to_string(c->height) + dump_langstr(c->comment) + "\n";
        }
      }
      out += "   remark list" + dump_remarks(r->remark_list) + "\n";
    }
  }
  out += "basic data\n" + dump_blocks(*file.basic_data);
  out += "active" + dump_remarks(file.active_remark_list) + "\n";
  out += "numbers " + std::to_string(file.next_item_number) + " " +
         std::to_string(file.view_text_size_method) + " " + std::to_string(file.mark_id_style) +
         "\n";
  return out;
}

}  // namespace objfile_fixtures
