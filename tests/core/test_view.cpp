/*
 * Checks the view model through its public functions: comparing mark appearances, figures, tags
 * and close-ups, testing rectangles, cloning at every level, unlinking records from their lists,
 * searching for remark codes and close-ups, and merging chosen remarks into a remark list. The
 * builders langstr, figure, remarktag and texttag, and the Drawing fixture, make records with
 * known values. Each case can then change one thing and check which comparison notices it. The
 * clone tests use the record_walk helpers to check the copied fields. Each test builds its own
 * records and shares no state with the others.
 */
#include "core/view.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/image.h"
#include "tests/core/record_walk.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

// Lets a test write a multilingual string as a list of language code and text pairs, in the order
// given.
VelLangstr langstr(std::vector<VelLangstrTranslation> translations) {
  return vel_test::text_of(std::move(translations));
}

// Points are added in the order of the pairs, so points.first() and points.last() are the first
// and last pair; an empty list gives a figure without points.
std::unique_ptr<VelFigure> figure(double offset_x, std::vector<std::pair<double, double>> points) {
  auto f = vel_figure_new();
  f->offset_x = offset_x;
  for (auto [x, y] : points) vel_figure_add_point(*f, vel_point_new(x, y));
  return f;
}

// Codes keep the given order, so {"A", "B"} and {"B", "A"} give two tags that compare as
// different.
std::unique_ptr<VelRemarktag> remarktag(double x, double y, std::vector<std::string> codes) {
  auto tag = vel_remarktag_new();
  tag->x = x;
  tag->y = y;
  for (const std::string& c : codes) {
    auto code = vel_remarktag_code_new();
    code->code = c;
    vel_remarktag_add_code(*tag, std::move(code));
  }
  return tag;
}

std::unique_ptr<VelTexttag> texttag(const std::string& text, double x, double y) {
  auto tag = vel_texttag_new();
  tag->text = text;
  tag->x = x;
  tag->y = y;
  return tag;
}

// A mark appearance with one of everything, and a close-up.
struct Drawing {
  // The mark the appearance points at; each Drawing has its own, so the comparison test points one
  // side at the other's mark.
  VelMark mark;
  // Used only to show that which mark an appearance shows is not counted as a difference.
  VelMark other_mark;
  std::unique_ptr<VelMarkAppearance> appearance;
  std::unique_ptr<VelCloseup> closeup;

  // Adds one child of each kind, so each DifferenceCase can reach its record through first() or
  // last().
  Drawing() {
    appearance = vel_mark_appearance_new(&mark);
    appearance->colour = 0xff0000;
    appearance->id_shown = true;
    appearance->id_x = 3.5;
    appearance->id_y = 4.5;
    // Two translations in a fixed order; one case swaps them to show that the order counts.
    appearance->comment = langstr({{"en", "crack"}, {"sv", "spricka"}});
    vel_mark_appearance_add_remarktag(*appearance, remarktag(1, 2, {"A", "B"}));
    vel_mark_appearance_add_figure(*appearance, figure(5, {{0, 0}, {10, 0}}));
    vel_mark_appearance_add_symboltag(*appearance, vel_symboltag_new(4, 7, 8));
    vel_mark_appearance_add_texttag(*appearance, texttag("note", 9, 10));
    closeup = vel_closeup_new();
    closeup->number = 12;
    closeup->x = 1;
    closeup->y = 2;
    closeup->width = 30;
    closeup->height = 40;
    closeup->comment = langstr({{"", "detail"}});
  }
};

// One row of the comparison table: a change made to a fresh Drawing and what the three comparisons
// are expected to say.
struct DifferenceCase {
  const char* name;
  std::function<void(Drawing&)> change;
  // Expected from vel_mark_appearance_is_different, checked in both argument orders.
  bool appearance_differs;
  // Expected from vel_mark_appearance_drawing_is_different; the rows show it ignores colour and
  // comment but not positions, figures or tags.
  bool drawing_differs;
  // Expected from vel_closeup_is_different on the two close-ups.
  bool closeup_differs;
  bool both_sides = false;  // the change is made to both records
};

TEST(VelViewDifference, ChangesAreTellingOrNotAsTheModelRequires) {
  // The NaN rows make the same change on both sides and still expect a difference, so a NaN field
  // never equals the same NaN.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<DifferenceCase> cases = {
      {"unchanged", [](Drawing&) {}, false, false, false},
      {"colour only", [](Drawing& d) { d.appearance->colour = 0x00ff00; }, true, false, false},
      {"comment text",
       [](Drawing& d) {
         // Only one translation's text changes; the appearance differs while the drawing does not,
         // so the comment is not part of the drawing.
         d.appearance->comment = langstr({{"en", "crack"}, {"sv", "hål"}});
       },
       true, false, false},
      {"comment translations reordered",
       [](Drawing& d) {
         // The same two translations in swapped order still count as a change to the appearance.
         d.appearance->comment = langstr({{"sv", "spricka"}, {"en", "crack"}});
       },
       true, false, false},
      {"ID label hidden", [](Drawing& d) { d.appearance->id_shown = false; }, true, true, false},
      {"ID label moved", [](Drawing& d) { d.appearance->id_y = 4.75; }, true, true, false},
      {"ID position NaN on both sides", [&](Drawing& d) { d.appearance->id_x = nan; }, true, true,
       false, true},
      {"another mark, same look", [](Drawing& d) { d.appearance->mark = &d.other_mark; }, false,
       false, false},
      {"offset moved into the points",
       [](Drawing& d) {
         // Moves the offset into the points: offset 5 with x 0 and 10 becomes offset 0 with x 5
         // and 15, and no difference is expected, so figures compare by where their points end up.
         VelFigure* f = d.appearance->figures.first();
         f->offset_x = 0;
         f->points.first()->x = 5;
         f->points.last()->x = 15;
       },
       false, false, false},
      {"figure moved by its offset",
       [](Drawing& d) { d.appearance->figures.first()->offset_y = 1; }, true, true, false},
      {"figure gets an arrow", [](Drawing& d) { d.appearance->figures.first()->arrow = true; },
       true, true, false},
      {"figure pattern", [](Drawing& d) { d.appearance->figures.first()->pattern = 2; }, true, true,
       false},
      {"figure point added",
       [](Drawing& d) {
         // A third point at (20, 0) makes the figures unequal in length, which counts as a drawing
         // difference.
         vel_figure_add_point(*d.appearance->figures.first(), vel_point_new(20, 0));
       },
       true, true, false},
      {"figure point NaN on both sides",
       [&](Drawing& d) { d.appearance->figures.first()->points.first()->y = nan; }, true, true,
       false, true},
      {"figure without points", [](Drawing& d) { d.appearance->figures.first()->points.clear(); },
       true, true, false},
      {"second figure",
       [](Drawing& d) { vel_mark_appearance_add_figure(*d.appearance, figure(0, {})); }, true, true,
       false},
      {"remark codes reversed",
       [](Drawing& d) {
         // Removes the tag and adds one at the same place with the codes reversed, so only the
         // code order changes.
         vel_remarktag_destroy(d.appearance->remark_tags.first());
         vel_mark_appearance_add_remarktag(*d.appearance, remarktag(1, 2, {"B", "A"}));
       },
       true, true, false},
      {"remark code dropped",
       [](Drawing& d) {
         // Drops the last code, B, leaving a tag that holds only A.
         vel_remarktag_code_destroy(d.appearance->remark_tags.first()->codes.last());
       },
       true, true, false},
      {"remark tag moved", [](Drawing& d) { d.appearance->remark_tags.first()->x = 1.5; }, true,
       true, false},
      {"other symbol", [](Drawing& d) { d.appearance->symbol_tags.first()->symbol = 5; }, true,
       true, false},
      {"text tag text", [](Drawing& d) { d.appearance->text_tags.first()->text = "Note"; }, true,
       true, false},
      {"text tag moved", [](Drawing& d) { d.appearance->text_tags.first()->y = 11; }, true, true,
       false},
      {"hit rectangles filled",
       [](Drawing& d) {
         // Hit rectangles are filled on every tag kind and on the close-up; all three flags are
         // false, so no comparison looks at them.
         d.appearance->remark_tags.first()->hit_rectangle = {1, 2, 3, 4};
         d.appearance->symbol_tags.first()->hit_rectangle = {1, 2, 3, 4};
         d.appearance->text_tags.first()->hit_rectangle = {1, 2, 3, 4};
         d.closeup->hit_rectangle = {1, 2, 3, 4};
       },
       false, false, false},
      {"close-up renumbered", [](Drawing& d) { d.closeup->number = 13; }, false, false, false},
      {"close-up widened", [](Drawing& d) { d.closeup->width = 31; }, false, false, true},
      {"close-up moved", [](Drawing& d) { d.closeup->y = 3; }, false, false, true},
      {"close-up comment",
       [](Drawing& d) {
         d.closeup->comment = langstr({{"en", "detail"}});
       },
       false, false, true},
  };
  // Each case starts from two fresh Drawings, so no change reaches the next case.
  for (const DifferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing before;
    Drawing after;
    // Both appearances show one mark, so the only difference between them is what the case
    // changes.
    after.appearance->mark = &before.mark;
    // For the NaN rows the before side gets the same change, so both hold NaN in the same field.
    if (c.both_sides) c.change(before);
    c.change(after);
    // Checked in both orders, so the comparison must give the same answer whichever side comes
    // first.
    EXPECT_EQ(vel_mark_appearance_is_different(*before.appearance, *after.appearance),
              c.appearance_differs);
    EXPECT_EQ(vel_mark_appearance_is_different(*after.appearance, *before.appearance),
              c.appearance_differs);
    // Only one order is checked for the drawing and close-up comparisons.
    EXPECT_EQ(vel_mark_appearance_drawing_is_different(*before.appearance, *after.appearance),
              c.drawing_differs);
    EXPECT_EQ(vel_closeup_is_different(*before.closeup, *after.closeup), c.closeup_differs);
  }
}

TEST(VelViewDifference, SmallRecordsCompareTheirOwnFields) {
  // Stored files can hold figures without points; they clone and compare.
  auto bare = figure(3, {});
  // The kind is set so that the clone check shows it is copied even when there are no points.
  bare->kind = VEL_FIGURE_KIND_POLYGON;
  auto bare_clone = vel_figure_clone(*bare);
  ASSERT_NE(bare_clone, nullptr);
  EXPECT_TRUE(bare_clone->points.empty());
  EXPECT_EQ(bare_clone->kind, VEL_FIGURE_KIND_POLYGON);
  EXPECT_FALSE(vel_figure_is_different(*bare_clone, *bare));
  // Pointless figures with offsets 3 and 0 compare equal: with no points the offset moves nothing.
  EXPECT_FALSE(vel_figure_is_different(*figure(3, {}), *figure(0, {})));
  // A tag differs when one side has a code the other lacks; two tags with no codes are equal.
  EXPECT_TRUE(vel_remarktag_is_different(*remarktag(0, 0, {"A", "B"}), *remarktag(0, 0, {"A"})));
  EXPECT_FALSE(vel_remarktag_is_different(*remarktag(0, 0, {}), *remarktag(0, 0, {})));
  // The texts differ by one added byte, which is enough to make the tags differ.
  EXPECT_TRUE(vel_texttag_is_different(*texttag("a", 0, 0), *texttag("a\xe9", 0, 0)));
  // A coordinate of -0.5 against 0 counts as different, while -0.0 against 0 does not, so
  // coordinates compare by value and not by bits.
  EXPECT_TRUE(
      vel_symboltag_is_different(*vel_symboltag_new(1, 0, 0), *vel_symboltag_new(1, 0, -0.5)));
  EXPECT_FALSE(
      vel_symboltag_is_different(*vel_symboltag_new(1, 0, 0), *vel_symboltag_new(1, -0.0, 0)));
}

TEST(VelRectangle, PointTestIsHalfOpenAndDoesNotWrap) {
  // Covers x and y from 10 to 14: the left and top edges are inside, the right and bottom edges at
  // 15 are not.
  const VelRectangle r{10, 10, 5, 5};
  struct Case {
    int x, y;
    bool inside;
  };
  for (const Case& c : std::vector<Case>{{10, 10, true},
                                         {14, 14, true},
                                         {15, 12, false},
                                         {12, 15, false},
                                         {9, 12, false},
                                         {12, 9, false}}) {
    EXPECT_EQ(vel_rectangle_test(r, c.x, c.y), c.inside) << c.x << "," << c.y;
  }
  VelRectangle empty{1, 2, 3, 4};
  // Setting it empty zeroes all four fields, and a zero-sized rectangle holds no point, not even
  // the origin.
  vel_rectangle_set_empty(empty);
  EXPECT_FALSE(vel_rectangle_test(empty, 0, 0));
  EXPECT_EQ(empty.x + empty.y + empty.width + empty.height, 0);

  // The right edge lies beyond the integer range.
  const VelRectangle far{INT_MAX - 5, 0, 100, 10};
  // INT_MAX - 5 plus a width of 100 is beyond int, yet INT_MAX tests inside, so the right edge is
  // not found by a sum that wraps in int.
  EXPECT_TRUE(vel_rectangle_test(far, INT_MAX, 5));
  VelRectangle copy;
  // The copy must keep all four fields, shown by its top-left corner still testing inside.
  vel_rectangle_copy(copy, far);
  EXPECT_TRUE(vel_rectangle_test(copy, INT_MAX - 5, 0));
}

// Every owned record of the clone is a new one; only the mark and view
// pointers, which never own, are shared.
TEST(VelViewClone, ViewAppearanceCloneIsDeepAndSharesOnlyTheNonOwningPointers) {
  VelView view;
  VelMark* mark = vel_view_add_mark(view, vel_mark_new());
  // The view appearance points at the view without owning it, and its clone must keep that same
  // pointer.
  auto original = vel_view_appearance_new(&view);
  original->name = langstr({{"en", "front"}});
  original->comment = langstr({{"", "overall"}});
  original->hide_legend = true;
  original->extra_copy_without_closeups = true;
  Drawing d;
  d.appearance->mark = mark;
  // Hit rectangles are filled here so the clone can be shown to start them again at width 0.
  d.appearance->remark_tags.first()->hit_rectangle = {1, 1, 5, 5};
  d.closeup->hit_rectangle = {2, 2, 5, 5};
  VelMarkAppearance* ma =
      vel_view_appearance_add_mark_appearance(*original, std::move(d.appearance));
  VelCloseup* cu = vel_view_appearance_add_closeup(*original, std::move(d.closeup));
  // A second, bare appearance of the same mark, so the clone must hold two in order.
  vel_view_appearance_add_mark_appearance(*original, vel_mark_appearance_new(mark));

  auto clone = vel_view_appearance_clone(*original);
  ASSERT_NE(clone, nullptr);
  // The clone is returned in no list, ready to be added to one.
  EXPECT_FALSE(clone->is_linked());
  EXPECT_EQ(clone->view, &view);
  EXPECT_TRUE(vel_langstr_is_identical(clone->name, original->name));
  EXPECT_TRUE(vel_langstr_is_identical(clone->comment, original->comment));
  // hide_name was left at its default and must stay false in the clone.
  EXPECT_FALSE(clone->hide_name);
  EXPECT_TRUE(clone->hide_legend);
  EXPECT_TRUE(clone->extra_copy_without_closeups);
  ASSERT_EQ(clone->mark_appearances.count(), 2);
  ASSERT_EQ(clone->closeups.count(), 1);

  VelMarkAppearance* cma = clone->mark_appearances.first();
  EXPECT_NE(cma, ma);
  EXPECT_EQ(cma->mark, mark);
  // Equal by comparison, yet distinct down to the figures, the points and the codes, so the copy
  // is deep.
  EXPECT_FALSE(vel_mark_appearance_is_different(*cma, *ma));
  EXPECT_NE(cma->figures.first(), ma->figures.first());
  EXPECT_NE(cma->figures.first()->points.first(), ma->figures.first()->points.first());
  EXPECT_NE(cma->remark_tags.first()->codes.first(), ma->remark_tags.first()->codes.first());
  // Hit rectangles are not copied; the cloned tag and close-up start with width 0.
  EXPECT_EQ(cma->remark_tags.first()->hit_rectangle.width, 0);
  VelCloseup* ccu = clone->closeups.first();
  EXPECT_NE(ccu, cu);
  EXPECT_EQ(ccu->number, 12u);
  EXPECT_FALSE(vel_closeup_is_different(*ccu, *cu));
  EXPECT_EQ(ccu->hit_rectangle.width, 0);

  // Changing and then freeing the original leaves the clone whole.
  ma->figures.first()->points.first()->x = 99;
  cu->comment = langstr({{"", "changed"}});
  original.reset();
  // The clone still holds the first values: x 0 for the first point, code B last, comment detail.
  EXPECT_EQ(cma->figures.first()->points.first()->x, 0);
  EXPECT_EQ(cma->remark_tags.first()->codes.last()->code, "B");
  EXPECT_STREQ(vel_langstr_get_string(ccu->comment, "", false), "detail");
}

// Texts longer than any in-place string buffer, so that a shared buffer
// would show.
std::string long_text(const char* what) {
  // Appends a fixed tail to the given word, so each text built here is long and differs from the
  // others.
  return std::string(what) + " with a text too long to live inside the string";
}

// Shows the image with bands of 1, 2 and 3 around it, and gives it a mark
// with every field set.
VelMark* fill_view(VelView& view, VelImage& image) {
  // The view keeps a pointer to the image; the view clone test expects this pointer to be shared,
  // not copied.
  view.image = &image;
  // Bands of 1, 2 and 3 add 2 * (1 + 2 + 3) = 12 to each side of the image, which gives 412 by 312
  // for the 400 by 300 image below.
  view.sides_size = 1;
  view.frame_size = 2;
  view.mount_size = 3;
  VelMark* mark = vel_view_add_mark(view, vel_mark_new());
  mark->number = 7;
  mark->id_placed = true;
  mark->id_x = 1.25;
  mark->id_y = -2;
  mark->removal_comment = langstr({{"en", long_text("gone")}});
  // A filled hit rectangle, which the mark clone is expected to reset to zero.
  mark->id_hit_rectangle = {3, 4, 5, 6};
  return mark;
}

TEST(VelViewClone, EveryCloneCopiesEveryFieldAndSharesNothing) {
  VelImage image;
  VelView view;
  VelMark* mark = fill_view(view, image);

  VelViewAppearance appearance;
  appearance.view = &view;
  appearance.name = langstr({{"en", long_text("front")}, {"sv", "fram"}});
  appearance.comment = langstr({{"", "overall"}});
  appearance.hide_name = true;
  appearance.hide_legend = true;
  appearance.extra_copy_without_closeups = true;
  VelMarkAppearance* ma =
      vel_view_appearance_add_mark_appearance(appearance, vel_mark_appearance_new(mark));
  ma->colour = 0x123456;
  ma->id_shown = true;
  ma->id_x = 3.5;
  ma->id_y = 4.5;
  ma->comment = langstr({{"en", long_text("crack")}});
  VelRemarktag* rt = vel_mark_appearance_add_remarktag(*ma, remarktag(1, 2, {long_text("A"), "B"}));
  rt->hit_rectangle = {1, 1, 5, 5};
  VelFigure* f = vel_mark_appearance_add_figure(*ma, figure(5, {{0.5, 0.25}, {10, 3}}));
  f->kind = VEL_FIGURE_KIND_POLYGON;
  f->line_type = VEL_LINE_TYPE_DASHED;
  f->arrow = true;
  f->closed = true;
  f->pattern = 2;
  f->density = 3;
  f->offset_y = -1;
  vel_mark_appearance_add_symboltag(*ma, vel_symboltag_new(4, 7, 8))->hit_rectangle = {2, 2, 1, 1};
  vel_mark_appearance_add_texttag(*ma, texttag(long_text("note"), 9, 10))->hit_rectangle = {0, 0, 4,
                                                                                            4};
  VelCloseup* cu = vel_view_appearance_add_closeup(appearance, vel_closeup_new());
  cu->number = 12;
  cu->x = 1;
  cu->y = 2;
  cu->width = 30;
  cu->height = 40;
  cu->comment = langstr({{"", long_text("detail")}});
  cu->hit_rectangle = {2, 2, 5, 5};

  // Checks that the records below have their fields filled, so the copy checks cannot pass on
  // default values.
  record_walk::expect_every_field_filled(view);
  record_walk::expect_every_field_filled(appearance);

  using record_walk::expect_faithful_copy;
  // Each record type is cloned on its own and compared with its source by the record_walk helper.
  expect_faithful_copy(view, vel_view_clone(view).get());
  expect_faithful_copy(*mark, vel_mark_clone(*mark).get());
  expect_faithful_copy(appearance, vel_view_appearance_clone(appearance).get());
  expect_faithful_copy(*ma, vel_mark_appearance_clone(*ma).get());
  expect_faithful_copy(*rt, vel_remarktag_clone(*rt).get());
  expect_faithful_copy(*rt->codes.first(), vel_remarktag_code_clone(*rt->codes.first()).get());
  expect_faithful_copy(*f, vel_figure_clone(*f).get());
  expect_faithful_copy(*f->points.last(), vel_point_clone(*f->points.last()).get());
  expect_faithful_copy(*ma->symbol_tags.first(),
                       vel_symboltag_clone(*ma->symbol_tags.first()).get());
  expect_faithful_copy(*ma->text_tags.first(), vel_texttag_clone(*ma->text_tags.first()).get());
  expect_faithful_copy(*cu, vel_closeup_clone(*cu).get());
}

TEST(VelViewClone, ViewCloneSharesTheImageAndClonesTheMarks) {
  VelImage image;
  image.width = 400;
  image.height = 300;
  VelView view;
  VelMark* mark = fill_view(view, image);
  // A second mark numbered 8, so the clone's count and order can be checked.
  vel_view_add_mark(view, vel_mark_new())->number = 8;

  auto clone = vel_view_clone(view);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->image, &image);
  // The image's 400 by 300 plus 12 from the bands on each axis.
  EXPECT_EQ(vel_view_get_width(*clone), 412);
  EXPECT_EQ(vel_view_get_height(*clone), 312);
  ASSERT_EQ(clone->marks.count(), 2);
  VelMark* cm = vel_view_get_mark(*clone, 0);
  EXPECT_NE(cm, mark);
  EXPECT_EQ(cm->number, 7);
  EXPECT_TRUE(cm->id_placed);
  EXPECT_EQ(cm->id_x, 1.25);
  EXPECT_EQ(cm->id_y, -2);
  EXPECT_TRUE(vel_langstr_is_identical(cm->removal_comment, mark->removal_comment));
  // The clone resets the mark's hit rectangle, which was filled with x 3.
  EXPECT_EQ(cm->id_hit_rectangle.x, 0);
  EXPECT_EQ(vel_view_get_mark(*clone, 1)->number, 8);
  // An index past the last mark gives null.
  EXPECT_EQ(vel_view_get_mark(*clone, 2), nullptr);

  // Without image only the bands count.
  VelView bare;
  // A frame of 10 on each side and no image gives 20 on both axes.
  bare.frame_size = 10;
  EXPECT_EQ(vel_view_get_width(bare), 20);
  EXPECT_EQ(vel_view_get_height(bare), 20);
}

TEST(VelViewLists, RemovingUnlinksWithoutFreeing) {
  // Made with a null view; this test uses only its list of mark appearances.
  auto appearance = vel_view_appearance_new(nullptr);
  VelMark marks[3];
  VelMarkAppearance* a =
      vel_view_appearance_add_mark_appearance(*appearance, vel_mark_appearance_new(&marks[0]));
  VelMarkAppearance* b =
      vel_view_appearance_add_mark_appearance(*appearance, vel_mark_appearance_new(&marks[1]));
  VelMarkAppearance* c =
      vel_view_appearance_add_mark_appearance(*appearance, vel_mark_appearance_new(&marks[2]));
  vel_mark_appearance_add_texttag(*b, texttag("kept", 1, 1));
  // Indexes count from 0 along the list, so the third appearance is at 2.
  EXPECT_EQ(vel_mark_appearance_get_index(*c), 2);

  // Remove hands back ownership of the same record, unlinked, with its text tag still attached.
  std::unique_ptr<VelMarkAppearance> taken = vel_mark_appearance_remove(b);
  EXPECT_EQ(taken.get(), b);
  EXPECT_FALSE(taken->is_linked());
  EXPECT_EQ(taken->text_tags.first()->text, "kept");
  EXPECT_EQ(a->next_record(), c);
  // After b is gone, c moves up to index 1 and b's mark is no longer found.
  EXPECT_EQ(vel_mark_appearance_get_index(*c), 1);
  EXPECT_EQ(vel_view_appearance_get_mark_appearance_for_mark(*appearance, &marks[1]), nullptr);
  EXPECT_EQ(vel_view_appearance_get_mark_appearance_for_mark(*appearance, &marks[2]), c);

  // A removed record can join another list; destroy takes linked, unlinked and null.
  auto other = vel_view_appearance_new(nullptr);
  // The removed record joins another view appearance as it is.
  vel_view_appearance_add_mark_appearance(*other, std::move(taken));
  EXPECT_EQ(other->mark_appearances.first(), b);
  // Destroying a linked record also unlinks it, so c becomes the first.
  vel_mark_appearance_destroy(a);
  vel_mark_appearance_destroy(nullptr);
  EXPECT_EQ(appearance->mark_appearances.first(), c);
  // The record is unlinked and released from its owner before destroy gets it.
  vel_mark_appearance_destroy(vel_mark_appearance_remove(c).release());
  EXPECT_TRUE(appearance->mark_appearances.empty());
}

TEST(VelViewQueries, RemarkCodesAndCloseupsAreFoundThroughEveryLevel) {
  auto view_appearance = vel_view_appearance_new(nullptr);
  VelMark mark;
  VelMarkAppearance* first =
      vel_view_appearance_add_mark_appearance(*view_appearance, vel_mark_appearance_new(&mark));
  VelMarkAppearance* second =
      vel_view_appearance_add_mark_appearance(*view_appearance, vel_mark_appearance_new(&mark));
  // Codes are only under the second appearance, so the view-level search must reach them through
  // each appearance and each tag.
  vel_mark_appearance_add_remarktag(*second, remarktag(0, 0, {"K1"}));
  vel_mark_appearance_add_remarktag(*second, remarktag(0, 0, {"A", "K10"}));
  EXPECT_TRUE(vel_view_appearance_has_remark_code(*view_appearance, "K10"));
  EXPECT_TRUE(vel_mark_appearance_has_remark_code(*second, "A"));
  EXPECT_FALSE(vel_mark_appearance_has_remark_code(*first, "A"));
  // Matching is exact and case-sensitive: neither k1 nor the prefix K finds K1 or K10.
  EXPECT_FALSE(vel_view_appearance_has_remark_code(*view_appearance, "k1"));
  EXPECT_FALSE(vel_view_appearance_has_remark_code(*view_appearance, "K"));
  // The first appearance of a mark is the one found.
  EXPECT_EQ(vel_view_appearance_get_mark_appearance_for_mark(*view_appearance, &mark), first);

  // Numbers 4, 9 and 4: the repeated 4 shows that the first close-up with a number is the one
  // returned.
  for (uint32_t n : {4u, 9u, 4u})
    vel_view_appearance_add_closeup(*view_appearance, vel_closeup_new())->number = n;
  EXPECT_EQ(vel_view_appearance_get_closeup(*view_appearance, 4),
            view_appearance->closeups.first());
  // Close-up 9 was added second, so its list index is 1.
  EXPECT_EQ(vel_view_appearance_get_closeup(*view_appearance, 9)->list_index(), 1);
  EXPECT_EQ(vel_view_appearance_get_closeup(*view_appearance, 5), nullptr);
}

// Remarks for the tests below.
std::unique_ptr<VelRemark> remark(const std::string& code, VelLangstr description) {
  // Builds a remark with the given code and description, for adding to a remark list.
  auto r = vel_remark_new();
  r->code = code;
  r->description = std::move(description);
  return r;
}

// Codes of a remark list in list order, so tests can see the sorting.
std::vector<std::string> codes_of(const VelRemarkList& list) {
  std::vector<std::string> out;
  for (const VelRemark* r : list) out.push_back(r->code);
  return out;
}

// Codes of a tag in tag order.
std::vector<std::string> codes_of(const VelRemarktag& tag) {
  std::vector<std::string> out;
  for (const VelRemarktagCode* c : tag.codes) out.push_back(c->code);
  return out;
}

TEST(VelRemarkListAddRemarktag, BringsChosenRemarksIntoTheListAndTagsTheirCodes) {
  VelRemarkList list;
  // The list already knows B2, with an English description only.
  vel_remark_list_add_remark_sorted(list, remark("B2", langstr({{"en", "crack"}})));
  VelMark mark;
  auto appearance = vel_mark_appearance_new(&mark);

  VelRemarkList chosen;
  // Chosen in the order C, B2, A10; the tag keeps this order while the list stays sorted.
  vel_remark_list_add_remark_last(chosen, remark("C", langstr({{"en", "dent"}})));
  vel_remark_list_add_remark_last(chosen, remark("B2", langstr({{"en", "crack"}, {"de", "Riss"}})));
  vel_remark_list_add_remark_last(chosen, remark("A10", langstr({{"en", "loss"}})));
  // Adds a tag at (12.5, -3) to the appearance and merges the chosen remarks into the list.
  VelRemarktag* tag = vel_remark_list_add_remarktag(list, *appearance, chosen, 12.5, -3);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag, appearance->remark_tags.last());
  EXPECT_EQ(tag->x, 12.5);
  EXPECT_EQ(tag->y, -3);
  EXPECT_EQ(codes_of(*tag), (std::vector<std::string>{"C", "B2", "A10"}));
  // New codes are added in order, known ones get the new translations.
  EXPECT_EQ(codes_of(list), (std::vector<std::string>{"A10", "B2", "C"}));
  // B2 now also holds the German translation that came with the chosen copy.
  const VelRemark* b2 = vel_remark_list_get_remark_for_code(list, "B2");
  EXPECT_STREQ(vel_langstr_get_string(b2->description, "de", false), "Riss");
  // The list holds clones, not the chosen remarks.
  EXPECT_NE(vel_remark_list_get_remark_for_code(list, "C"), chosen.first());
}

TEST(VelRemarkListAddRemarktag, ConflictingDescriptionChangesNothing) {
  VelRemarkList list;
  vel_remark_list_add_remark_sorted(list, remark("B", langstr({{"en", "crack"}})));
  VelMark mark;
  auto appearance = vel_mark_appearance_new(&mark);
  VelRemarkList chosen;
  vel_remark_list_add_remark_last(chosen, remark("A", langstr({{"en", "dent"}})));
  // B is chosen with an English text that differs from the stored one.
  vel_remark_list_add_remark_last(chosen, remark("B", langstr({{"en", "split"}})));
  // The conflict fails the whole call: null comes back, A is not added and no tag is made.
  EXPECT_EQ(vel_remark_list_add_remarktag(list, *appearance, chosen, 0, 0), nullptr);
  EXPECT_EQ(codes_of(list), (std::vector<std::string>{"B"}));
  EXPECT_STREQ(vel_langstr_get_string(list.first()->description, "en", false), "crack");
  EXPECT_TRUE(appearance->remark_tags.empty());
}

TEST(VelRemarkListAddRemarktag, CodeChosenTwiceCountsOnce) {
  struct Case {
    const char* name;
    VelLangstr repeat;
  };
  const std::vector<Case> cases = {
      {"same description", langstr({{"en", "crack"}})},
      {"conflicting description", langstr({{"en", "split"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelRemarkList list;
    VelMark mark;
    auto appearance = vel_mark_appearance_new(&mark);
    VelRemarkList chosen;
    vel_remark_list_add_remark_last(chosen, remark("A", langstr({{"en", "crack"}})));
    vel_remark_list_add_remark_last(chosen, remark("B", langstr({{"en", "dent"}})));
    // A third choice repeats code A, with this case's description.
    vel_remark_list_add_remark_last(chosen, remark("A", c.repeat));
    VelRemarktag* tag = vel_remark_list_add_remarktag(list, *appearance, chosen, 0, 0);
    ASSERT_NE(tag, nullptr);
    // Only the first A counts, in the tag and in the list, and its description is kept even when
    // the repeat conflicts, unlike a conflict with a stored remark.
    EXPECT_EQ(codes_of(*tag), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(codes_of(list), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(vel_langstr_is_identical(list.first()->description, langstr({{"en", "crack"}})));
  }
}

}  // namespace
