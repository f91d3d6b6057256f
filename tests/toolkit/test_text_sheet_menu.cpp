/*
 * Checks the text sheet menu's logic without opening windows: which items the context menu offers
 * at each level of a sheet, how a field's contents are flattened and shortened for the fields
 * list, and how committing an edited fields list rebuilds a row. The Sheet fixture builds the tree
 * that the menu cases point into. shown() turns an item list into one line, so each case is a
 * single string comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/text_sheet_menu.h"

namespace {

using vel_test::en;

// "Label" for a sensitive item, "(Label)" for an insensitive one, "|" for a separator.
std::string shown(const std::vector<VelTextSheetMenuItem>& items) {
  std::string out;
  for (const VelTextSheetMenuItem& item : items) {
    // The separator goes before every item but the first, so an empty list gives an empty string,
    // which the last menu case expects.
    if (!out.empty()) out += ", ";
    if (item.label == nullptr) {
      out += "|";
    } else {
      out += item.sensitive ? std::string(item.label) : "(" + std::string(item.label) + ")";
    }
  }
  return out;
}

// A segment of two blocks (the first with a header) of two rows each.
struct Sheet {
  // Only the first segment and the first block get headers, and both rows go into the first block.
  // The last block and the last segment stay empty.
  Sheet() {
    VelLangstr header = en("Segment");
    first_segment = vel_text_sheet_add_segment(*sheet, vel_text_sheet_segment_new(&header));
    last_segment = vel_text_sheet_add_segment(*sheet, vel_text_sheet_segment_new(nullptr));
    VelLangstr block_header = en("Block");
    first_block =
        vel_text_sheet_segment_add_block(*first_segment, vel_text_sheet_block_new(&block_header));
    last_block =
        vel_text_sheet_segment_add_block(*first_segment, vel_text_sheet_block_new(nullptr));
    VelLangstr row_header = en("Row");
    first_row = vel_text_sheet_block_add_row(*first_block, vel_text_sheet_row_new(&row_header));
    last_row = vel_text_sheet_block_add_row(*first_block, vel_text_sheet_row_new(&row_header));
  }
  // Members are initialised before the constructor body runs, so sheet already exists when the
  // constructor above adds segments to it, even though it is declared below.
  std::unique_ptr<VelTextSheet> sheet = vel_text_sheet_new();
  VelTextSheetSegment* first_segment;
  VelTextSheetSegment* last_segment;
  VelTextSheetBlock* first_block;
  VelTextSheetBlock* last_block;
  VelTextSheetRow* first_row;
  VelTextSheetRow* last_row;
};

TEST(TextSheetMenuItems, EachLevelOffersItsItemsWithMovesAtTheEndsInsensitive) {
  Sheet s;
  struct Case {
    const char* what;
    bool basic_data;
    VelTextSheetSegment* segment;
    VelTextSheetBlock* block;
    VelTextSheetRow* row;
    const char* items;
  };
  // The non-null pointers choose the level: a row gives row items, a block with no row gives block
  // items, a segment alone gives segment items, and none gives the empty area. A header that is
  // present gives Edit and Delete header items, an absent one gives Set header. The first of two
  // items cannot move up and the last cannot move down, so those moves show in parentheses. The
  // basic-data segment offers no header, move, delete or add-around items, and the empty area of
  // basic data offers nothing at all.
  const Case cases[] = {
      {"first row", false, s.first_segment, s.first_block, s.first_row,
       "Edit row header, Set up fields, |, (Move row up), Move row down, Delete row, |, "
       "Add row above, Add row below"},
      {"last row", false, s.first_segment, s.first_block, s.last_row,
       "Edit row header, Set up fields, |, Move row up, (Move row down), Delete row, |, "
       "Add row above, Add row below"},
      {"first block, with header", false, s.first_segment, s.first_block, nullptr,
       "Edit block header, Delete block header, Add row, |, Read one row from a template, |, "
       "(Move block up), Move block down, Delete block, |, Add block above, Add block below"},
      {"last block, no header", false, s.first_segment, s.last_block, nullptr,
       "Set block header, Add row, |, Read one row from a template, |, Move block up, "
       "(Move block down), Delete block, |, Add block above, Add block below"},
      {"first segment, with header", false, s.first_segment, nullptr, nullptr,
       "Edit segment header, Delete segment header, Add block, |, "
       "Read one block from a template, |, (Move segment up), Move segment down, "
       "Delete segment, |, Add segment above, Add segment below"},
      {"last segment, no header", false, s.last_segment, nullptr, nullptr,
       "Set segment header, Add block, |, Read one block from a template, |, Move segment up, "
       "(Move segment down), Delete segment, |, Add segment above, Add segment below"},
      {"basic-data segment", true, s.sheet->leading_segment.get(), nullptr, nullptr,
       "Add block, |, Read one block from a template, "
       "Read all basic data blocks from a template"},
      {"empty area", false, nullptr, nullptr, nullptr,
       "Add segment, |, Read one segment from a template, "
       "Read all segments of one report type from a template"},
      {"empty area of basic data", true, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(vel_text_sheet_menu_get_items(c.basic_data, c.segment, c.block, c.row)),
              c.items)
        << c.what;
  }
}

// Whitespace at the ends is dropped and each inner run of spaces, newlines or tabs becomes one
// space. Up to 52 characters pass whole; from 53 on, the text is cut to 50 and "..." is added. So
// 50 x's plus "ab" stay as they are, while 50 plus "abc" become 50 x's and "...". The last case
// gives a byte that is not valid UTF-8 and expects valid UTF-8 back.
TEST(TextSheetFieldsList, ContentsAreSpacifiedAndCutFrom53Characters) {
  const std::string fifty(50, 'x');
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"  two\n\tlines  ", "two lines"},
      {fifty + "ab", fifty + "ab"},
      {fifty + "abc", fifty + "..."},
      {fifty + "abcdef", fifty + "..."},
      {"caf\xE9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    VelLangstr text;
    // An empty case leaves the text with no translation at all, rather than an empty English one.
    if (!c.text.empty()) vel_langstr_set_translation(text, "en", c.text);
    EXPECT_EQ(vel_text_sheet_fields_get_contents_text(nullptr, text), c.shown) << c.text;
  }
}

// The row's fields after OK: the listed ones in list order with their edited
// labels; a field left out goes, an added one comes.
TEST(TextSheetFieldsList, CommitTakesTheListedFieldsInOrder) {
  // Three fields: a text field "contents", a checkbox "Old label" and an untitled text field that
  // the commit list below leaves out.
  auto row = vel_text_sheet_row_new(nullptr);
  VelTextSheetField* text =
      vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));
  text->text = en("contents");
  VelTextSheetField* box = vel_text_sheet_row_add_field(
      *row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));
  box->text = en("Old label");
  vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT));

  VelTextSheetFieldsEntry kept_box;
  kept_box.field = box;
  kept_box.edited_label = en("New label");
  // A new field travels in added, which owns it, while field points at it just as it does for the
  // kept entries.
  VelTextSheetFieldsEntry added;
  added.added = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  added.added->text = en("Added");
  added.field = added.added.get();
  VelTextSheetFieldsEntry kept_text;
  kept_text.field = text;
  // The list order (checkbox, new field, text) becomes the row's order. kept_text has no edited
  // label, so its text stays.
  vel_text_sheet_fields_commit(*row, {&kept_box, &added, &kept_text});

  std::vector<std::string> fields;
  for (const VelTextSheetField* field : row->fields) {
    fields.push_back(std::to_string(field->type) + ":" +
                     vel_langstr_get_string(field->text, "en", false));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"1:New label", "1:Added", "0:contents"}));
  EXPECT_EQ(row->fields.first(), box) << "a field of the row keeps its identity";
  // The commit takes the new field out of the entry, leaving added.added empty.
  EXPECT_EQ(added.added, nullptr);

  vel_text_sheet_fields_commit(*row, {});
  EXPECT_TRUE(row->fields.empty()) << "every field deleted leaves none";
}

}  // namespace
