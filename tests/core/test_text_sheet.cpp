/*
 * Tests the text sheet record tree, in which a sheet holds segments, each segment holds blocks,
 * each block holds rows and each row holds fields, all kept in VelList containers. Small helpers
 * build one-language headers, read them back and capture a list's order as a vector of pointers.
 * sample_segment builds a fixed tree that most tests start from. The tests cover moving a record
 * among its siblings, inserting next to a sibling, deep cloning, copying children, and creating
 * and destroying records whether or not they sit in a list.
 */
#include "core/text_sheet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/core/record_walk.h"

namespace {

// Builds a header holding one English translation, the only language the tests read back.
VelLangstr header(const std::string& text) {
  return VelLangstr{{{"en", text}}};
}

// Reads the English translation and gives an empty string when there is none, so a header with no
// translations compares equal to "" instead of a string being built from a null pointer.
std::string text_of(const VelLangstr& s) {
  const char* t = vel_langstr_get_string(s, "en", false);
  return t != nullptr ? t : "";
}

// Copies the list's record pointers into a vector in list order, so EXPECT_EQ can compare a whole
// order at once, such as {r1, r3, r2} after r3 moves up.
template <class T>
std::vector<T*> records(const VelList<T>& list) {
  return std::vector<T*>(list.begin(), list.end());
}

// A segment of two blocks; the first has rows "r1".."r3", r1 with a text
// field and a ticked checkbox.
std::unique_ptr<VelTextSheetSegment> sample_segment(const std::string& name) {
  VelLangstr h = header(name);
  auto segment = vel_text_sheet_segment_new(&h);
  VelLangstr b1 = header(name + ".b1");
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&b1));
  for (const char* r : {"r1", "r2", "r3"}) {
    VelLangstr rh = header(r);
    vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&rh));
  }
  // The rows were appended in order, so first() is r1.
  VelTextSheetRow* r1 = block->rows.first();
  // add_field hands back the field it took, so its text can be set in the same statement.
  vel_text_sheet_row_add_field(*r1, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_TEXT))
      ->text = header("value");
  VelTextSheetField* box = vel_text_sheet_row_add_field(
      *r1, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));
  box->text = header("done");
  box->selected = true;
  // The second block has no header; the clone test expects its translations to stay empty.
  vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(nullptr));
  return segment;
}

TEST(VelTextSheetMove, MovesSwapNeighboursAndKeepEveryRecord) {
  auto segment = sample_segment("s");
  VelTextSheetBlock* block = segment->blocks.first();
  std::vector<VelTextSheetRow*> rows = records(block->rows);
  VelTextSheetRow *r1 = rows[0], *r2 = rows[1], *r3 = rows[2];

  // At the ends nothing changes.
  EXPECT_FALSE(vel_text_sheet_row_move_up(r1));
  EXPECT_FALSE(vel_text_sheet_row_move_down(r3));
  // A failed move leaves the order exactly as captured.
  EXPECT_EQ(records(block->rows), rows);

  // Moving r3 up swaps it with r2 only: r1, r2, r3 becomes r1, r3, r2.
  EXPECT_TRUE(vel_text_sheet_row_move_up(r3));
  EXPECT_EQ(records(block->rows), (std::vector<VelTextSheetRow*>{r1, r3, r2}));
  // r1 then swaps with its new neighbour r3, giving r3, r1, r2.
  EXPECT_TRUE(vel_text_sheet_row_move_down(r1));
  EXPECT_EQ(records(block->rows), (std::vector<VelTextSheetRow*>{r3, r1, r2}));
  // Indexes count from zero, so r2, last of three rows, is at 2.
  EXPECT_EQ(vel_text_sheet_row_get_index(*r2), 2);
  EXPECT_EQ(block->rows.count(), 3);
  // The moved row still holds its own fields.
  ASSERT_EQ(r1->fields.count(), 2);
  EXPECT_EQ(text_of(r1->fields.first()->text), "value");

  VelTextSheetField* field = r1->fields.first();
  // r1 holds two fields, so moving the first one down makes it the last, and a second move down
  // fails at the end.
  EXPECT_TRUE(vel_text_sheet_field_move_down(field));
  EXPECT_EQ(r1->fields.last(), field);
  EXPECT_FALSE(vel_text_sheet_field_move_down(field));

  VelTextSheetBlock* second = segment->blocks.last();
  // Moving the header-less block up puts it first, while the rows of the other block keep the
  // order the row moves left, with r3 first.
  EXPECT_TRUE(vel_text_sheet_block_move_up(second));
  EXPECT_EQ(segment->blocks.first(), second);
  EXPECT_EQ(block->rows.first(), r3);

  auto sheet = vel_text_sheet_new();
  VelTextSheetSegment* a = vel_text_sheet_add_segment(*sheet, sample_segment("a"));
  VelTextSheetSegment* b = vel_text_sheet_add_segment(*sheet, sample_segment("b"));
  // With segments a, b, moving a down gives b, a, after which b is first and cannot move up.
  EXPECT_TRUE(vel_text_sheet_segment_move_down(a));
  EXPECT_EQ(records(sheet->segments), (std::vector<VelTextSheetSegment*>{b, a}));
  EXPECT_FALSE(vel_text_sheet_segment_move_up(b));
}

TEST(VelTextSheetInsert, NewRecordsGoRightNextToTheirSibling) {
  auto segment = sample_segment("s");
  VelTextSheetBlock* block = segment->blocks.first();
  std::vector<VelTextSheetRow*> rows = records(block->rows);

  // Each add_after or add_before returns the record it inserted. Starting from r1, r2, r3:
  // inserting after r1 gives r1, n1, r2, r3; inserting before r1 gives n2, r1, n1, r2, r3;
  // inserting after r3 appends n3 at the end.
  VelTextSheetRow* after_first =
      vel_text_sheet_row_add_after(vel_text_sheet_row_new(nullptr), rows[0]);
  VelTextSheetRow* before_first =
      vel_text_sheet_row_add_before(vel_text_sheet_row_new(nullptr), rows[0]);
  VelTextSheetRow* after_last =
      vel_text_sheet_row_add_after(vel_text_sheet_row_new(nullptr), rows[2]);
  EXPECT_EQ(records(block->rows), (std::vector<VelTextSheetRow*>{before_first, rows[0], after_first,
                                                                 rows[1], rows[2], after_last}));

  VelTextSheetBlock* b0 = segment->blocks.first();
  // Inserting before the last of two blocks places the new block between them.
  VelTextSheetBlock* inserted =
      vel_text_sheet_block_add_before(vel_text_sheet_block_new(nullptr), segment->blocks.last());
  EXPECT_EQ(records(segment->blocks),
            (std::vector<VelTextSheetBlock*>{b0, inserted, segment->blocks.last()}));

  auto sheet = vel_text_sheet_new();
  VelTextSheetSegment* only =
      vel_text_sheet_add_segment(*sheet, vel_text_sheet_segment_new(nullptr));
  // Adding after the only segment makes the new one last.
  VelTextSheetSegment* next =
      vel_text_sheet_segment_add_after(vel_text_sheet_segment_new(nullptr), only);
  EXPECT_EQ(sheet->segments.last(), next);

  // A sibling outside any list has no place to insert at.
  VelTextSheetRow loose;
  EXPECT_EQ(vel_text_sheet_row_add_after(vel_text_sheet_row_new(nullptr), &loose), nullptr);
  // A null sibling is refused the same way, with nullptr returned.
  EXPECT_EQ(vel_text_sheet_segment_add_before(vel_text_sheet_segment_new(nullptr), nullptr),
            nullptr);
}

TEST(VelTextSheetClone, EveryCloneCopiesEveryFieldAndSharesNothing) {
  const std::string tail = " with a text too long to live inside the string";
  VelLangstr h = header("segment" + tail);
  VelTextSheetSegment segment;
  // This segment lives on the stack rather than in a list, and is cloned and copied as it stands.
  segment.header = h;
  segment.hit_rectangle = {1, 2, 3, 4};
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(segment, vel_text_sheet_block_new(&h));
  block->hit_rectangle = {5, 6, 7, 8};
  VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&h));
  row->hit_rectangle = {1, 1, 1, 1};
  VelTextSheetField* text = vel_text_sheet_row_add_field(*row, vel_text_sheet_field_new(0));
  text->text = header("contents" + tail);
  VelTextSheetField* box = vel_text_sheet_row_add_field(
      *row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));
  box->text = header("label");
  box->selected = true;
  text->hit_rectangle = {2, 2, 2, 2};
  box->hit_rectangle = {3, 3, 3, 3};
  // Before this walk, the code above has given every record a header or text and a hit_rectangle,
  // and has set selected on the checkbox.
  record_walk::expect_every_field_filled(segment);

  using record_walk::expect_faithful_copy;
  // Each level is cloned on its own and compared with its source, from the whole segment down to a
  // single field; each clone's unique_ptr lives only until the end of its statement.
  expect_faithful_copy(segment, vel_text_sheet_segment_clone(segment).get());
  expect_faithful_copy(*block, vel_text_sheet_block_clone(*block).get());
  expect_faithful_copy(*row, vel_text_sheet_row_clone(*row).get());
  expect_faithful_copy(*box, vel_text_sheet_field_clone(*box).get());

  // Copying the contents of a segment into itself doubles them.
  ASSERT_TRUE(vel_text_sheet_segment_copy_contents(segment, segment));
  ASSERT_EQ(segment.blocks.count(), 2);
  record_walk::expect_same_fields_sharing_nothing(*segment.blocks.first(), *segment.blocks.last());
}

TEST(VelTextSheetClone, SegmentCloneIsDeepAndUnlinked) {
  auto sheet = vel_text_sheet_new();
  // The segment is linked into a sheet so the clone can be checked for coming out unlinked, and so
  // the original can be freed by resetting the sheet.
  VelTextSheetSegment* original = vel_text_sheet_add_segment(*sheet, sample_segment("s"));
  original->hit_rectangle = {1, 2, 3, 4};
  original->blocks.first()->rows.first()->hit_rectangle = {1, 2, 3, 4};

  auto clone = vel_text_sheet_segment_clone(*original);
  ASSERT_NE(clone, nullptr);
  EXPECT_FALSE(clone->is_linked());
  EXPECT_EQ(text_of(clone->header), "s");
  // The original's hit rectangle was set to 1, 2, 3, 4, yet the clone's width is 0, and the same
  // holds for the first row below.
  EXPECT_EQ(clone->hit_rectangle.width, 0);
  ASSERT_EQ(clone->blocks.count(), 2);
  VelTextSheetBlock* block = clone->blocks.first();
  EXPECT_NE(block, original->blocks.first());
  EXPECT_EQ(text_of(block->header), "s.b1");
  // The block made with a null header keeps an empty translation map in the clone.
  EXPECT_TRUE(clone->blocks.last()->header.translations.empty());
  ASSERT_EQ(block->rows.count(), 3);
  EXPECT_EQ(text_of(block->rows.at(2)->header), "r3");
  VelTextSheetRow* row = block->rows.first();
  EXPECT_EQ(row->hit_rectangle.width, 0);
  ASSERT_EQ(row->fields.count(), 2);
  EXPECT_EQ(row->fields.first()->type, VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  EXPECT_FALSE(row->fields.first()->selected);
  EXPECT_EQ(row->fields.last()->type, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  EXPECT_TRUE(row->fields.last()->selected);
  EXPECT_EQ(text_of(row->fields.last()->text), "done");

  // The clone outlives its original untouched.
  original->blocks.first()->rows.first()->fields.first()->text = header("changed");
  // Resetting the sheet frees the original tree. Reading the clone's row afterwards shows that it
  // holds its own fields, which still say "value" and not "changed".
  sheet.reset();
  EXPECT_EQ(text_of(row->fields.first()->text), "value");
}

TEST(VelTextSheetCopy, CopyingChildrenAppendsClonesAndSkipsTheLeadingSegment) {
  auto source = vel_text_sheet_new();
  VelLangstr basic = header("basic");
  // The leading segment is separate from the segments list; giving it a block shows whether
  // copying reaches it.
  vel_text_sheet_segment_add_block(*source->leading_segment, vel_text_sheet_block_new(&basic));
  vel_text_sheet_add_segment(*source, sample_segment("a"));
  vel_text_sheet_add_segment(*source, sample_segment("b"));

  auto target = vel_text_sheet_new();
  EXPECT_FALSE(vel_text_sheet_has_segments(*target));
  // The target's own segment must stay first, ahead of the copies.
  VelTextSheetSegment* own =
      vel_text_sheet_add_segment(*target, vel_text_sheet_segment_new(nullptr));
  // Copying appends clones of a and b, which gives three segments (own, a, b), and leaves the
  // target's leading segment without contents.
  ASSERT_TRUE(vel_text_sheet_copy_segments(*target, *source));
  EXPECT_TRUE(vel_text_sheet_has_segments(*target));
  std::vector<VelTextSheetSegment*> segments = records(target->segments);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0], own);
  EXPECT_EQ(text_of(segments[1]->header), "a");
  EXPECT_EQ(text_of(segments[2]->header), "b");
  // The copy is a new record, not the source's segment moved over.
  EXPECT_NE(segments[1], source->segments.first());
  EXPECT_FALSE(vel_text_sheet_segment_has_contents(*target->leading_segment));

  // Blocks go after the target's own; its header stays.
  VelLangstr keep = header("keep");
  auto segment = vel_text_sheet_segment_new(&keep);
  EXPECT_FALSE(vel_text_sheet_segment_has_contents(*segment));
  vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&keep));
  // Source segment a holds two blocks, so appending them after the one own block gives three, with
  // a.b1 at index 1.
  ASSERT_TRUE(vel_text_sheet_segment_copy_contents(*segment, *source->segments.first()));
  ASSERT_EQ(segment->blocks.count(), 3);
  EXPECT_EQ(text_of(segment->header), "keep");
  EXPECT_EQ(text_of(segment->blocks.first()->header), "keep");
  EXPECT_EQ(text_of(segment->blocks.at(1)->header), "a.b1");
  // The source keeps both of its blocks after the copy.
  EXPECT_EQ(source->segments.first()->blocks.count(), 2);
}

TEST(VelTextSheetNew, RecordsStartEmptyAndDestroyTakesAnything) {
  // A new field has the requested type, is not selected and has no text.
  auto field = vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  EXPECT_EQ(field->type, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  EXPECT_FALSE(field->selected);
  EXPECT_TRUE(field->text.translations.empty());
  // field_strings is indexed by the field type constant.
  EXPECT_STREQ(field_strings[VEL_TEXT_SHEET_FIELD_TYPE_TEXT], "Text field");
  EXPECT_STREQ(field_strings[VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX], "Checkbox");

  auto sheet = vel_text_sheet_new();
  // A new sheet comes with a leading segment, which is kept outside the segments list and so is
  // not linked.
  ASSERT_NE(sheet->leading_segment, nullptr);
  EXPECT_TRUE(sheet->leading_segment->header.translations.empty());
  EXPECT_FALSE(sheet->leading_segment->is_linked());
  // destroy takes a released pointer and also accepts nullptr.
  vel_text_sheet_destroy(sheet.release());
  vel_text_sheet_destroy(nullptr);

  // Destroy frees linked and unlinked records with their children.
  auto segment = sample_segment("s");
  VelTextSheetBlock* block = segment->blocks.first();
  // Destroying a linked row also unlinks it, which drops the count from 3 to 2.
  vel_text_sheet_row_destroy(block->rows.at(1));
  EXPECT_EQ(block->rows.count(), 2);
  // remove unlinks r1 and hands back ownership with both of its fields still attached.
  std::unique_ptr<VelTextSheetRow> row = vel_text_sheet_row_remove(block->rows.first());
  EXPECT_EQ(text_of(row->header), "r1");
  EXPECT_EQ(row->fields.count(), 2);
  vel_text_sheet_row_destroy(row.release());
  // The block is destroyed while it is still linked in the segment, and then the segment is
  // destroyed with what remains.
  vel_text_sheet_block_destroy(block);
  vel_text_sheet_segment_destroy(segment.release());
}

}  // namespace
