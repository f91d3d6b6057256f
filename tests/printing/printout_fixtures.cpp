/*
 * Builds the shared rich object file for the printing tests, and the transformer params, settings,
 * layout package and XPath dump that go with it. make_rich_object moves each new record into its
 * parent through the engine's add functions and keeps the returned pointers in RichObject, so
 * those pointers stay tied to the object file. The anonymous helpers each create one record, fill
 * it and add it. Callers build the object first, then hand it to make_params or to the legacy
 * fixtures, which change it further.
 */
#include "tests/printing/printout_fixtures.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <libxml/xpath.h>

#include "core/display_list.h"
#include "core/image_codec.h"
#include "core/object_file_writer.h"
#include "core/uuid.h"
#include "core/text_sheet.h"

namespace printout_fixtures {

// English is always set; Swedish is set only when the second text is non-empty, so a langstr may
// carry English alone.
VelLangstr text(const std::string& en, const std::string& sv) {
  VelLangstr langstr;
  vel_langstr_set_translation(langstr, "en", en);
  if (!sv.empty()) vel_langstr_set_translation(langstr, "sv", sv);
  return langstr;
}

namespace {

// Fills the code and an English-only description, then moves the remark into the list; codesets
// and the active remark list both go through here.
VelRemark* add_remark(VelRemarkList& list, const std::string& code, const std::string& en) {
  auto remark = vel_remark_new();
  remark->code = code;
  remark->description = text(en);
  return vel_remark_list_add_remark_sorted(list, std::move(remark));
}

// A remark tag with the codes at (x, y), beside its mark.
void add_codes(VelMarkAppearance& appearance, double x, double y,
               const std::vector<std::string>& codes) {
  // One tag holds all the codes in the given order, at absolute picture coordinates; for mark 5
  // that is A1 then B1 at (350, 275), just below and right of its outline.
  auto tag = vel_remarktag_new();
  tag->x = x;
  tag->y = y;
  for (const std::string& c : codes) {
    auto code = vel_remarktag_code_new();
    code->code = c;
    vel_remarktag_add_code(*tag, std::move(code));
  }
  vel_mark_appearance_add_remarktag(appearance, std::move(tag));
}

VelMark* add_mark(VelView& view, int32_t number) {
  auto mark = vel_mark_new();
  mark->number = number;
  return vel_view_add_mark(view, std::move(mark));
}

// A non-empty comment gets the English text and a Swedish text that is the English plus " (sv)",
// for example "Old crack" and "Old crack (sv)", so tests can tell which language was printed; an
// empty comment leaves the appearance's comment untouched.
VelMarkAppearance* show(VelViewAppearance& view, VelMark* mark, const std::string& comment = "") {
  auto appearance = vel_mark_appearance_new(mark);
  if (!comment.empty()) appearance->comment = text(comment, comment + " (sv)");
  return vel_view_appearance_add_mark_appearance(view, std::move(appearance));
}

// The position depends only on the number: close-up 3 sits at (380, 300) and any other number at
// (150, 240); every close-up is 200 by 150. An empty comment leaves it without one, as close-up 1
// is.
VelCloseup* add_closeup(VelViewAppearance& view, uint32_t number, const std::string& comment) {
  auto closeup = vel_closeup_new();
  closeup->number = number;
  closeup->x = number == 3 ? 380 : 150;
  closeup->y = number == 3 ? 300 : 240;
  closeup->width = 200;
  closeup->height = 150;
  if (!comment.empty()) closeup->comment = text(comment);
  return vel_view_appearance_add_closeup(view, std::move(closeup));
}

// The type is passed through unchanged; empty content leaves the field without text, otherwise it
// gets the English text and the " (sv)" Swedish text, as in show.
VelTextSheetField* add_field(VelTextSheetRow& row, uint32_t type, const std::string& content,
                             bool selected = false) {
  auto field = vel_text_sheet_field_new(type);
  if (!content.empty()) field->text = text(content, content + " (sv)");
  field->selected = selected;
  return vel_text_sheet_row_add_field(row, std::move(field));
}

// A photograph-like picture: a warm gradient with a darker oval "painting".
VelImage* add_photo(VelObjectFile& file, int width, int height, uint32_t tint) {
  // Pixels are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Outside the
  // oval, red runs from 150 at the top to under 230 at the bottom, and green from 130 at the left
  // to under 190 at the right, with integer division. The oval's radii are 0.38 of each side: for
  // width 640, dx reaches 1 at x = 320 ± 243.2, so it spans x from about 77 to 563.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double dx = (x - width / 2.0) / (width * 0.38);
      double dy = (y - height / 2.0) / (height * 0.38);
      bool inside = dx * dx + dy * dy < 1.0;
      int r = 150 + 80 * y / height;
      int g = 130 + 60 * x / width;
      int b = 110;
      if (inside) {
        // Inside the oval each tint channel is scaled by a factor between 0.2 and 1, so every
        // value stays within 0 to 255.
        r = static_cast<int>(((tint >> 16) & 0xFF) * (0.6 + 0.4 * std::sin(x * 0.05)));
        g = static_cast<int>(((tint >> 8) & 0xFF) * (0.6 + 0.4 * std::cos(y * 0.04)));
        b = static_cast<int>((tint & 0xFF) * 0.8);
      }
      pixels[static_cast<size_t>(y) * width + x] =
          (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
    }
  }
  size_t length = 0;
  // Compressed at quality 85; length receives the size of the JPEG data, which is the byte count
  // given to the image.
  VelGPtr<uint8_t> data = vel_jpeg_compress_to_memory(pixels.data(), width, height, 85, &length);
  // The JPEG goes to a temporary file that is flushed and rewound, so the image record reads it
  // from the first byte.
  FILE* f = std::tmpfile();
  std::fwrite(data.get(), 1, length, f);
  std::fflush(f);
  std::rewind(f);
  return vel_object_file_add_image(file,
                                   vel_image_new(f, static_cast<uint32_t>(length), width, height));
}

// A closed outline around (x, y) and the mark's label beside it.
void draw(VelMarkAppearance& appearance, double x, double y, uint32_t colour) {
  // The label sits 40 to the right of and 30 above the point: for (200, 300) it lands at (240,
  // 270). draw always shows the label, so the legacy fixtures hide mark 3's label after drawing.
  appearance.colour = colour;
  appearance.id_shown = true;
  appearance.id_x = x + 40;
  appearance.id_y = y - 30;
  auto figure = vel_figure_new();
  figure->kind = VEL_FIGURE_KIND_POLYGON;
  figure->closed = true;
  for (auto [px, py] :
       {std::pair{x - 30, y - 20}, {x + 25, y - 25}, {x + 30, y + 20}, {x - 20, y + 28}}) {
    // The four corners around (200, 300) are (170, 280), (225, 275), (230, 320) and (180, 328).
    vel_figure_add_point(*figure, vel_point_new(px, py));
  }
  vel_mark_appearance_add_figure(appearance, std::move(figure));
}

}  // namespace

RichObject make_rich_object() {
  RichObject o;
  o.file = vel_object_file_new();
  o.file->object_id = "OBJ-17";
  o.file->inventory_ids.push_back("INV 2231");

  auto codeset1 = vel_codeset_new();
  codeset1->name = text("Paintings");
  add_remark(codeset1->remarks, "A1", "Crack");
  add_remark(codeset1->remarks, "A2", "Flaking paint");
  add_remark(codeset1->remarks, "A3", "Yellowed varnish");
  vel_object_file_add_codeset(*o.file, std::move(codeset1));
  auto codeset2 = vel_codeset_new();
  codeset2->name = text("Frames");
  add_remark(codeset2->remarks, "B1", "Loose joint");
  add_remark(codeset2->remarks, "B2", "Missing ornament");
  vel_object_file_add_codeset(*o.file, std::move(codeset2));
  // C1 is in no codeset, so its only description is the active list's own; A1, A2 and B1 start
  // with a placeholder that the next lines replace.
  for (const char* code : {"A1", "A2", "B1", "C1"}) {
    add_remark(o.file->active_remark_list, code,
               std::string(code) == "C1" ? "Custom: dust" : "described in codeset");
  }
  // The active list's own descriptions win for the legend.
  vel_remark_list_get_remark_for_code(o.file->active_remark_list, "A1")->description =
      text("Crack", "Spricka");
  vel_remark_list_get_remark_for_code(o.file->active_remark_list, "A2")->description =
      text("Flaking paint", "Flagnande f\xE4rg");
  vel_remark_list_get_remark_for_code(o.file->active_remark_list, "B1")->description =
      text("Loose joint");

  // The type name has both languages, and ongoing is set so the printed report is the open one.
  auto type = vel_report_type_new(text("Condition report", "Tillst\xE5ndsrapport"));
  o.type = vel_object_file_add_report_type(*o.file, std::move(type));
  o.type->ongoing = true;
  VelView* front_view = vel_report_type_add_view(*o.type, vel_view_new());
  VelView* back_view = vel_report_type_add_view(*o.type, vel_view_new());
  // The two pictures differ in size and orientation, 640 by 480 and 480 by 600, so page fitting is
  // exercised both ways.
  front_view->image = add_photo(*o.file, 640, 480, 0x4060A0);
  back_view->image = add_photo(*o.file, 480, 600, 0x806040);
  // Mark numbers are set by hand and start at 2; marks 2 to 5 belong to the front view and mark 6
  // to the back.
  VelMark* mark2 = add_mark(*front_view, 2);
  VelMark* mark3 = add_mark(*front_view, 3);
  VelMark* mark4 = add_mark(*front_view, 4);
  VelMark* mark5 = add_mark(*front_view, 5);
  VelMark* mark6 = add_mark(*back_view, 6);
  // The Swedish literal is split so that the hex escape stops before the following letters, since
  // "d" would otherwise be read as a further hex digit.
  mark4->removal_comment = text("Cleaned away",
                                "Bortst\xE4"
                                "dad");
  // Mark 2 carries a removal comment although it stays in the printed report, so tests can check
  // that such a comment is not printed.
  mark2->removal_comment = text("Not removed, never shown");

  // The first report: the front with marks 2 and 4.
  o.first_report = vel_report_type_add_report(*o.type, vel_report_new());
  o.first_report->date = VelDate{2025, 3, 1};
  // Each report gets its own generated identifier.
  vel_uuid_generate(o.first_report->identifier);
  {
    VelViewAppearance* front =
        vel_report_add_view_appearance(*o.first_report, vel_view_appearance_new(front_view));
    // Mark 4 appears only in this earlier report; leaving it out of the printed report is what
    // makes it an erased mark there.
    draw(*show(*front, mark2), 200, 300, 0xFF0000);
    draw(*show(*front, mark4, "Small stain"), 420, 120, 0x00A000);
  }

  // The printed report.
  o.report = vel_report_type_add_report(*o.type, vel_report_new());
  o.report->date = VelDate{2026, 11, 20};
  vel_uuid_generate(o.report->identifier);
  o.front = vel_report_add_view_appearance(*o.report, vel_view_appearance_new(front_view));
  o.front->name = text("Front", "Framsida");
  o.front->comment = text("Seen in raking light");
  o.front->extra_copy_without_closeups = true;
  // Marks are added 5, 3, 2 and close-ups 3 then 1, neither in number order, so any sorting must
  // come from the printing code.
  VelMarkAppearance* m5 = show(*o.front, mark5, "Old crack");
  draw(*m5, 320, 240, 0xFF0000);
  add_codes(*m5, 350, 275, {"A1", "B1"});
  VelMarkAppearance* m3 = show(*o.front, mark3);
  draw(*m3, 500, 380, 0x0000FF);
  add_codes(*m3, 470, 415, {"A2"});
  // Mark 2 keeps the outline and colour it had in the first report, at (200, 300) in red.
  draw(*show(*o.front, mark2, "Scratch"), 200, 300, 0xFF0000);
  o.closeup_3 = add_closeup(*o.front, 3, "Detail of the signature");
  o.closeup_1 = add_closeup(*o.front, 1, "");
  o.back = vel_report_add_view_appearance(*o.report, vel_view_appearance_new(back_view));
  o.back->name = text("Back", "Baksida");
  VelMarkAppearance* m6 = show(*o.back, mark6, "Dust on the stretcher");
  draw(*m6, 240, 400, 0xA000A0);
  add_codes(*m6, 270, 435, {"C1"});
  // Equals the highest mark number used, 6.
  o.file->next_item_number = 6;

  // Basic data: one block with a text row and a row of checkbox runs.
  VelTextSheetSegment& basic = *o.file->basic_data;
  auto block = vel_text_sheet_block_new(nullptr);
  block->header = text("Object", "Objekt");
  auto title_row = vel_text_sheet_row_new(nullptr);
  title_row->header = text("Title", "Titel");
  add_field(*title_row, VEL_TEXT_SHEET_FIELD_TYPE_TEXT, "Harbour at dusk");
  add_field(*title_row, VEL_TEXT_SHEET_FIELD_TYPE_TEXT, "");  // empty: left out
  vel_text_sheet_block_add_row(*block, std::move(title_row));
  auto checks = vel_text_sheet_row_new(nullptr);
  checks->header = text("Support", "Underlag");
  add_field(*checks, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX, "Canvas", true);
  add_field(*checks, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX, "Panel", false);
  // This text field between checkboxes splits the row into the checkbox run Canvas and Panel, the
  // text, and then a second run with Paper.
  add_field(*checks, VEL_TEXT_SHEET_FIELD_TYPE_TEXT, "Lined in 1950");
  add_field(*checks, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX, "Paper", false);
  vel_text_sheet_block_add_row(*block, std::move(checks));
  vel_text_sheet_segment_add_block(basic, std::move(block));
  // A header-less block without rows is left out.
  vel_text_sheet_segment_add_block(basic, vel_text_sheet_block_new(nullptr));

  // This segment goes onto the printed report's own text sheet, not into the file's basic data.
  auto segment = vel_text_sheet_segment_new(nullptr);
  segment->header = text("Examination", "Unders\xF6kning");
  auto exam = vel_text_sheet_block_new(nullptr);
  auto method = vel_text_sheet_row_new(nullptr);
  method->header = text("Method", "Metod");
  // The ampersand must come out escaped in any XML that carries this text.
  add_field(*method, VEL_TEXT_SHEET_FIELD_TYPE_TEXT, "UV light & loupe");
  vel_text_sheet_block_add_row(*exam, std::move(method));
  vel_text_sheet_segment_add_block(*segment, std::move(exam));
  vel_text_sheet_add_segment(*o.report->text_sheet, std::move(segment));
  return o;
}

// The file is named after the object's identifier; a failed write is reported with the engine's
// error, but the path is returned anyway.
std::string write_rich_object_file(const std::string& folder) {
  RichObject object = make_rich_object();
  std::string file = folder + "/OBJ-17.vel";
  EXPECT_TRUE(vel_object_file_io_write(*object.file, file)) << vel_error_get();
  return file;
}

// Comments on view pages is the only display option turned off; the two pages' legends use
// different mark filter levels, 1 on the text page and 2 on view pages, while both codeset levels
// are 3.
VelPrintoutTransformerParams make_params(const RichObject& object, const VelSettings* settings) {
  VelPrintoutTransformerParams p;
  p.settings = settings;
  p.object_file = object.file.get();
  p.report_type = object.type;
  p.report = object.report;
  p.identifier = "OBJ-17";
  p.options.show_report_type = true;
  p.options.show_page_numbers = true;
  p.options.show_comments_on_text_page = true;
  p.options.show_comments_on_view_pages = false;
  p.options.show_legend_on_text_page = true;
  p.options.show_legend_on_view_pages = true;
  p.options.text_page_legend_codeset_filter_level = 3;
  p.options.text_page_legend_mark_filter_level = 1;
  p.options.view_page_legend_codeset_filter_level = 3;
  p.options.view_page_legend_mark_filter_level = 2;
  return p;
}

// The package holds only layout.xml, with the name placed raw into its XML; it is unsigned, so no
// key and a zero length are passed, and each call generates a new disguise key.
bool write_simple_layout_package(const std::string& path, const std::string& name) {
  const std::string zip = vel_test::make_zip(
      {{"layout.xml", "<layout type=\"simple\" generation=\"1\"><name lang=\"en\">" + name +
                          "</name></layout>"}});
  return vel_package_encode_to_file(path, VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_UNSIGNED,
                                    vel_disguise_generate_key(), nullptr, 0, zip.data(),
                                    zip.size());
}

// The settings point at a folder that does not exist; the default preferred languages are cleared
// first, so only the given tags remain, in order, and an empty list leaves none.
std::unique_ptr<VelSettings> make_settings(const std::vector<std::string>& languages) {
  std::unique_ptr<VelSettings> settings = vel_settings_new("/nonexistent");
  vel_settings_destroy_preferred_languages(*settings);
  for (const std::string& tag : languages) vel_settings_add_preferred_language(*settings, tag);
  return settings;
}

// Every node that the XPath expression selects, serialised and joined.
std::string dump(xmlDoc* document, const char* xpath) {
  // Node texts are joined with no separator and no added indentation; a failed evaluation or an
  // empty match yields an empty string.
  std::string out;
  xmlXPathContextPtr context = xmlXPathNewContext(document);
  xmlXPathObjectPtr result =
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), context);
  if (result != nullptr && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlBufferPtr buffer = xmlBufferCreate();
      xmlNodeDump(buffer, document, result->nodesetval->nodeTab[i], 0, 0);
      out += reinterpret_cast<const char*>(xmlBufferContent(buffer));
      xmlBufferFree(buffer);
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return out;
}

}  // namespace printout_fixtures
