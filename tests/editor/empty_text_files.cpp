/*
 * Builds one object file in which every optional text and list is filled, and a list of named
 * changes that each empty part of it. make_full_object_file fills the file through small helpers
 * that add an English text, a remark, a captioned text sheet block, a drawn mark appearance, a
 * close-up and a dated report. It keeps pointers to the parts it built in FullObjectFile. Each
 * EmptiedFile change takes that struct and reaches the file only through those pointers, so it
 * needs a file just built by make_full_object_file.
 */
#include "tests/editor/empty_text_files.h"

#include <utility>

#include "core/langstr.h"
#include "core/remark.h"
#include "core/text_sheet.h"
#include "core/uuid.h"
#include "core/view.h"
#include "tests/editor/editor_test_support.h"

namespace vel_test {

namespace {

// Wraps the text as a langstr that holds only an English translation, the form every translatable
// text in this file takes.
VelLangstr en(const char* text) {
  VelLangstr out;
  vel_langstr_set_translation(out, "en", text);
  return out;
}

// Adds through the list's sorted add rather than appending, so the list keeps that function's
// order whatever order the calls come in.
void add_remark(VelRemarkList& list, const char* code, const char* description) {
  auto remark = vel_remark_new();
  remark->code = code;
  remark->description = en(description);
  vel_remark_list_add_remark_sorted(list, std::move(remark));
}

// A block with a captioned row of a text field and a checkbox.
void fill_segment(VelTextSheetSegment& segment, const char* block_header) {
  const VelLangstr header = en(block_header);
  VelTextSheetBlock* block = segment.blocks.append(vel_text_sheet_block_new(&header));
  const VelLangstr caption = en("Owner");
  VelTextSheetRow* row = block->rows.append(vel_text_sheet_row_new(&caption));
  // The text field is the row's first field and the checkbox its last; the "text field" and
  // "checkbox label" changes reach them through first() and last(), so this order must stay.
  row->fields.append(vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT))->text = en("Museum");
  VelTextSheetField* box =
      row->fields.append(vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));
  box->text = en("Insured");
  box->selected = true;
}

// Gives the mark one drawn appearance with one of each kind of content: a two-point figure, a text
// tag, a remark tag naming code A1 and a symbol tag. Each can then be emptied on its own. Returns
// the appearance so that the caller can keep a pointer to it.
VelMarkAppearance* draw(VelViewAppearance& shown, VelMark* mark, const char* comment,
                        const char* text) {
  VelMarkAppearance* a = shown.mark_appearances.append(vel_mark_appearance_new(mark));
  a->colour = 0xFF0000;
  a->id_shown = true;
  a->id_x = 30;
  a->id_y = 30;
  a->comment = en(comment);
  VelFigure* figure = a->figures.append(vel_figure_new());
  vel_figure_add_point(*figure, vel_point_new(10, 10));
  vel_figure_add_point(*figure, vel_point_new(60, 40));
  auto tag = vel_texttag_new();
  tag->text = text;
  tag->x = 20;
  tag->y = 50;
  a->text_tags.append(std::move(tag));
  auto remarktag = vel_remarktag_new();
  remarktag->x = 40;
  remarktag->y = 20;
  auto code = vel_remarktag_code_new();
  // A1 is the code of the codeset's only remark and of the remarks added to the lists, so the tag
  // names a code the file defines.
  code->code = "A1";
  remarktag->codes.append(std::move(code));
  a->remark_tags.append(std::move(remarktag));
  a->symbol_tags.append(vel_symboltag_new(1, 50, 50));
  return a;
}

void add_closeup(VelViewAppearance& shown, uint32_t number, const char* comment) {
  auto closeup = vel_closeup_new();
  closeup->number = number;
  closeup->x = 5;
  closeup->y = 5;
  closeup->width = 20;
  closeup->height = 20;
  closeup->comment = en(comment);
  shown.closeups.append(std::move(closeup));
}

// Appends the report to the type with a freshly generated identifier and returns it, so that the
// caller can fill its text sheet and views.
VelReport* add_report(VelReportType& type, VelDate date, const char* description,
                      const char* signature) {
  VelReport* report = type.reports.append(vel_report_new());
  vel_uuid_generate(report->identifier);
  report->date = date;
  report->description = en(description);
  report->signature = signature;
  return report;
}

// Both marks' appearances and the marks themselves.
void erase_marks(FullObjectFile& f) {
  // Appearances are cleared in every report before the marks go, since each appearance was made
  // from a mark that the last step removes from the front view.
  for (VelReport* report : f.type->reports) {
    for (VelViewAppearance* shown : report->view_appearances) shown->mark_appearances.clear();
  }
  f.front->marks.clear();
}

}  // namespace

FullObjectFile make_full_object_file() {
  FullObjectFile f;
  f.file = vel_object_file_new();
  VelObjectFile& file = *f.file;
  file.object_id = "EMPTY-1";
  file.inventory_ids = {"Inv 1"};
  // The codeset holds one remark, A1 "crack", the same code and description that the active list
  // and the earlier report's list get.
  f.codeset = file.codesets.append(make_codeset("Damage", "Ann", {{"A1", "crack"}}));
  add_remark(file.active_remark_list, "A1", "crack");
  fill_segment(*file.basic_data, "Basic");

  f.type = file.report_types.append(vel_report_type_new(en("Survey")));
  f.type->ongoing = true;
  // Both views share this one 80 by 60 white photo.
  VelImage* photo = file.images.append(make_photo(80, 60, 0xFFFFFF));
  f.front = f.type->views.append(vel_view_new());
  f.front->image = photo;
  f.back = f.type->views.append(vel_view_new());
  f.back->image = photo;
  // Both marks belong to the front view; the back view has none, so the back's appearances carry
  // only a name and a comment.
  f.mark1 = vel_view_add_mark(*f.front, vel_mark_new());
  f.mark1->number = 1;
  // Only mark 1 gets a removal comment, which the "removal comment" change empties.
  f.mark1->removal_comment = en("Mended");
  f.mark2 = vel_view_add_mark(*f.front, vel_mark_new());
  f.mark2->number = 2;

  // Added first, so the earlier report comes before the ongoing one in the type's list of reports.
  f.earlier = add_report(*f.type, VelDate{2021, 3, 4}, "First", "AB");
  fill_segment(*f.earlier->text_sheet->leading_segment, "Basic");
  add_remark(f.earlier->remark_list, "A1", "crack");
  f.earlier_front = f.earlier->view_appearances.append(vel_view_appearance_new(f.front));
  f.earlier_front->name = en("Front");
  f.earlier_front->comment = en("Before");
  // Mark 1 is drawn here and again in the ongoing report; the "carried mark comment" change
  // empties the ongoing drawing's comment, which leaves this one filled.
  draw(*f.earlier_front, f.mark1, "Old crack", "T1");
  add_closeup(*f.earlier_front, 3, "Corner");
  VelViewAppearance* earlier_back =
      f.earlier->view_appearances.append(vel_view_appearance_new(f.back));
  earlier_back->name = en("Back");
  earlier_back->comment = en("Plain");

  f.ongoing = add_report(*f.type, VelDate{2022, 5, 6}, "Second", "CD");
  fill_segment(*f.ongoing->text_sheet->leading_segment, "Basic");
  const VelLangstr extra = en("Extra");
  // Only the ongoing report gets a segment besides its leading one; f.segment is the target of the
  // segment, block, row and field changes.
  f.segment = f.ongoing->text_sheet->segments.append(vel_text_sheet_segment_new(&extra));
  fill_segment(*f.segment, "Frame");
  f.shown = f.ongoing->view_appearances.append(vel_view_appearance_new(f.front));
  f.shown->name = en("Front");
  f.shown->comment = en("After");
  f.shown_mark1 = draw(*f.shown, f.mark1, "Crack", "T2");
  f.shown_mark2 = draw(*f.shown, f.mark2, "Dent", "T3");
  add_closeup(*f.shown, 4, "Edge");
  VelViewAppearance* back = f.ongoing->view_appearances.append(vel_view_appearance_new(f.back));
  back->name = en("Back");
  back->comment = en("Plain");
  // Set to 4, the highest number given out above: marks 1 and 2 and close-ups 3 and 4.
  file.next_item_number = 4;
  return f;
}

std::vector<EmptiedFile> emptied_files() {
  // The first case changes nothing, so the full file itself is among the cases. Text cases set a
  // langstr to empty or clear a string; list cases clear a list or destroy its remarks.
  std::vector<EmptiedFile> cases = {
      {"nothing emptied", [](FullObjectFile&) {}},
      // Texts.
      {"inventory ID", [](FullObjectFile& f) { f.file->inventory_ids = {""}; }},
      {"codeset name", [](FullObjectFile& f) { f.codeset->name = {}; }},
      {"codeset author", [](FullObjectFile& f) { f.codeset->author = {}; }},
      {"codeset version", [](FullObjectFile& f) { f.codeset->version.clear(); }},
      {"remark descriptions",
       [](FullObjectFile& f) {
         // The same remark description sits in three lists, the codeset's, the file's active list
         // and the earlier report's, and all three are emptied together.
         f.codeset->remarks.first()->description = {};
         f.file->active_remark_list.first()->description = {};
         f.earlier->remark_list.first()->description = {};
       }},
      {"report type name", [](FullObjectFile& f) { f.type->name = {}; }},
      {"report description", [](FullObjectFile& f) { f.ongoing->description = {}; }},
      {"report signature", [](FullObjectFile& f) { f.ongoing->signature.clear(); }},
      {"earlier report description and signature",
       [](FullObjectFile& f) {
         f.earlier->description = {};
         f.earlier->signature.clear();
       }},
      {"view name", [](FullObjectFile& f) { f.shown->name = {}; }},
      {"view comment", [](FullObjectFile& f) { f.shown->comment = {}; }},
      {"view name and comment",
       [](FullObjectFile& f) {
         f.shown->name = {};
         f.shown->comment = {};
       }},
      {"every view's name and comment",
       [](FullObjectFile& f) {
         // Covers both reports and both views of each, the back views included.
         for (VelReport* report : f.type->reports) {
           for (VelViewAppearance* shown : report->view_appearances) {
             shown->name = {};
             shown->comment = {};
           }
         }
       }},
      {"earlier report's view name", [](FullObjectFile& f) { f.earlier_front->name = {}; }},
      {"close-up comment", [](FullObjectFile& f) { f.shown->closeups.first()->comment = {}; }},
      {"mark comment", [](FullObjectFile& f) { f.shown_mark2->comment = {}; }},
      {"carried mark comment", [](FullObjectFile& f) { f.shown_mark1->comment = {}; }},
      {"removal comment", [](FullObjectFile& f) { f.mark1->removal_comment = {}; }},
      {"basic data texts",
       [](FullObjectFile& f) {
         // The file's basic data is paired with each report's leading segment, so it is emptied
         // once per report; emptying it again leaves it as it was.
         for (VelReport* report : f.type->reports) {
           for (VelTextSheetSegment* s :
                {f.file->basic_data.get(), report->text_sheet->leading_segment.get()}) {
             // Each of these segments has just the one block with one row that fill_segment made.
             VelTextSheetBlock* block = s->blocks.first();
             block->header = {};
             block->rows.first()->header = {};
             for (VelTextSheetField* field : block->rows.first()->fields) field->text = {};
           }
         }
       }},
      {"segment header", [](FullObjectFile& f) { f.segment->header = {}; }},
      {"block header", [](FullObjectFile& f) { f.segment->blocks.first()->header = {}; }},
      {"row header",
       [](FullObjectFile& f) { f.segment->blocks.first()->rows.first()->header = {}; }},
      {"text field",
       [](FullObjectFile& f) {
         f.segment->blocks.first()->rows.first()->fields.first()->text = {};
       }},
      {"checkbox label",
       [](FullObjectFile& f) {
         // last() is the checkbox, so this empties its label and keeps its selected state.
         f.segment->blocks.first()->rows.first()->fields.last()->text = {};
       }},
      // Lists.
      {"no inventory IDs", [](FullObjectFile& f) { f.file->inventory_ids.clear(); }},
      {"no codesets", [](FullObjectFile& f) { f.file->codesets.clear(); }},
      {"no remarks in the codeset",
       [](FullObjectFile& f) { vel_remark_list_destroy_remarks(f.codeset->remarks); }},
      {"no marks",
       [](FullObjectFile& f) {
         // Besides the marks and their appearances, the remarks of the active list and of the
         // earlier report's list are removed.
         erase_marks(f);
         vel_remark_list_destroy_remarks(f.file->active_remark_list);
         vel_remark_list_destroy_remarks(f.earlier->remark_list);
       }},
      {"no mark appearances in the shown view",
       [](FullObjectFile& f) { f.shown->mark_appearances.clear(); }},
      {"no figures, tags or symbols",
       [](FullObjectFile& f) {
         for (VelMarkAppearance* a : {f.shown_mark1, f.shown_mark2}) {
           a->figures.clear();
           a->text_tags.clear();
           a->remark_tags.clear();
           a->symbol_tags.clear();
         }
       }},
      {"a figure without points",
       [](FullObjectFile& f) { f.shown_mark2->figures.first()->points.clear(); }},
      {"a remark tag without codes",
       [](FullObjectFile& f) { f.shown_mark2->remark_tags.first()->codes.clear(); }},
      {"no close-ups", [](FullObjectFile& f) { f.shown->closeups.clear(); }},
      {"no views in the ongoing report",
       [](FullObjectFile& f) { f.ongoing->view_appearances.clear(); }},
      {"no segments", [](FullObjectFile& f) { f.ongoing->text_sheet->segments.clear(); }},
      {"a segment without blocks", [](FullObjectFile& f) { f.segment->blocks.clear(); }},
      {"a block without rows", [](FullObjectFile& f) { f.segment->blocks.first()->rows.clear(); }},
      {"a row without fields",
       [](FullObjectFile& f) { f.segment->blocks.first()->rows.first()->fields.clear(); }},
      {"no basic data",
       [](FullObjectFile& f) {
         // Basic data lives in the file and in each report's leading segment, and all of them lose
         // their blocks.
         f.file->basic_data->blocks.clear();
         for (VelReport* report : f.type->reports) {
           report->text_sheet->leading_segment->blocks.clear();
         }
       }},
      {"a report type without reports or views",
       [](FullObjectFile& f) { f.file->report_types.append(vel_report_type_new({})); }},
      {"everything at once",
       [](FullObjectFile& f) {
         // Empties most lists and texts together; the view appearances stay, with an empty name
         // and comment and no close-ups.
         f.file->inventory_ids.clear();
         f.file->codesets.clear();
         erase_marks(f);
         vel_remark_list_destroy_remarks(f.file->active_remark_list);
         f.type->name = {};
         f.file->basic_data->blocks.clear();
         for (VelReport* report : f.type->reports) {
           report->description = {};
           report->signature.clear();
           // This loop also empties the earlier report's remark list, which the "no marks" case
           // destroys as well.
           vel_remark_list_destroy_remarks(report->remark_list);
           report->text_sheet->leading_segment->blocks.clear();
           report->text_sheet->segments.clear();
           for (VelViewAppearance* shown : report->view_appearances) {
             shown->name = {};
             shown->comment = {};
             shown->closeups.clear();
           }
         }
       }},
  };
  // The cases come back in the order listed above.
  return cases;
}

}  // namespace vel_test
