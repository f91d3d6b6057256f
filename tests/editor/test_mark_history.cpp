// The mark history on the model alone: order of relinked elements, swaps,
// the ID label, and which elements the history destroys when.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/view.h"
#include "editor/mark_history.h"

// Counts the frees of watched addresses, so that the tests see exactly which
// elements the history destroys. The sanitizers bring their own allocator;
// there the leak checker and the use-after-free checks take over.
#if defined(__SANITIZE_ADDRESS__)
#define VEL_TEST_COUNTS_DESTROYS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC signals AddressSanitizer through __SANITIZE_ADDRESS__ and Clang through __has_feature;
// either one turns counting off.
#define VEL_TEST_COUNTS_DESTROYS 0
#endif
#endif
#ifndef VEL_TEST_COUNTS_DESTROYS
// Without a sanitizer, counting is on, and the global operator new and delete below replace the
// standard library's.
#define VEL_TEST_COUNTS_DESTROYS 1
#endif

namespace {

// Tests read this to skip only their destroy-count expectations under a sanitizer; the rest of
// each test still runs.
constexpr bool kCountsDestroys = VEL_TEST_COUNTS_DESTROYS != 0;
// There are eight slots, so a DestroyCounter may be given at most eight elements.
std::atomic<const void*> watched_addresses[8];
// This counts frees of watched addresses since the last DestroyCounter reset it.
std::atomic<int> watched_frees{0};

}  // namespace

#if VEL_TEST_COUNTS_DESTROYS
namespace {

// Every freed pointer is checked against each slot. compare_exchange_strong clears a matching slot
// in the same step as the match, so a single address is counted at most once.
void note_free(void* p) {
  if (p == nullptr) return;
  for (auto& w : watched_addresses) {
    const void* expected = p;
    // Forgotten once freed: the address may come back for something else.
    if (w.compare_exchange_strong(expected, nullptr)) {
      ++watched_frees;
      return;
    }
  }
}

}  // namespace

// A size of 0 is raised to 1, because operator new must return a distinct non-null pointer even
// for zero bytes. A failed allocation throws std::bad_alloc as the standard requires. The default
// array forms call these, so they are counted too.
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// The plain and the sized delete both note the free, so an element is counted whichever form the
// compiler picks to delete it.
void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  note_free(p);
  std::free(p);
}
#endif

namespace {

// Watches the given elements from now on; destroyed() says how many of them
// have been freed since.
class DestroyCounter {
 public:
  // The count and every slot are reset before watching, so frees from earlier tests do not count.
  explicit DestroyCounter(std::initializer_list<const void*> elements) {
    watched_frees = 0;
    for (auto& w : watched_addresses) w = nullptr;
    size_t i = 0;
    for (const void* e : elements) watched_addresses[i++] = e;
  }
  // Clearing the slots stops later frees of addresses that the allocator reuses from being
  // counted.
  ~DestroyCounter() {
    for (auto& w : watched_addresses) w = nullptr;
  }
  int destroyed() const { return watched_frees; }
};

// A two-point figure from (x0, y0) to (x1, y1).
std::unique_ptr<VelFigure> figure(double x0, double y0, double x1, double y1) {
  auto f = vel_figure_new();
  vel_figure_add_point(*f, vel_point_new(x0, y0));
  vel_figure_add_point(*f, vel_point_new(x1, y1));
  return f;
}

std::unique_ptr<VelTexttag> texttag(const char* text, double x = 0, double y = 0) {
  auto t = vel_texttag_new();
  t->text = text;
  t->x = x;
  t->y = y;
  return t;
}

// A remark tag holding the single given code.
std::unique_ptr<VelRemarktag> remarktag(const char* code, double x = 0, double y = 0) {
  auto t = vel_remarktag_new();
  auto c = vel_remarktag_code_new();
  c->code = code;
  vel_remarktag_add_code(*t, std::move(c));
  t->x = x;
  t->y = y;
  return t;
}

class MarkHistoryTest : public ::testing::Test {
 protected:
  // The colour, the comment and the ID place set here are the values that undo must bring back:
  // colour 0x112233 and the ID at (40, 50).
  void SetUp() override {
    mark_ = vel_mark_new();
    mark_->number = 3;
    appearance_ = vel_mark_appearance_new(mark_.get());
    appearance_->colour = 0x112233;
    appearance_->comment.translations.push_back({"en", "Loose flake"});
    appearance_->id_shown = true;
    appearance_->id_x = 40;
    appearance_->id_y = 50;
  }
  // The history is global state, since undo and redo take no appearance, so each test stops it
  // before its appearance is destroyed.
  void TearDown() override { stop_mark_history(); }

  // The texts of the text tags in list order.
  std::string texts() const {
    // Tags with single-letter texts give strings such as "acd".
    std::string s;
    for (const VelTexttag* t : appearance_->text_tags) s += t->text;
    return s;
  }

  std::unique_ptr<VelMark> mark_;
  std::unique_ptr<VelMarkAppearance> appearance_;
};

// Erasing and undoing puts an element back where it was, every time, for
// each kind of list and each place in it.
template <class T>
struct Kind;
// Kind<T> gives, for one element type, its list in an appearance, a maker of distinct elements and
// the history call that erases one, so a single typed test covers all four kinds.
template <>
struct Kind<VelFigure> {
  static VelList<VelFigure>& list(VelMarkAppearance& a) { return a.figures; }
  static std::unique_ptr<VelFigure> make(int i) { return figure(i, i, i + 1, i + 1); }
  static void erase(VelFigure& e) { move_figure_to_history(e); }
};
template <>
struct Kind<VelTexttag> {
  static VelList<VelTexttag>& list(VelMarkAppearance& a) { return a.text_tags; }
  static std::unique_ptr<VelTexttag> make(int i) { return texttag("t", i, i); }
  static void erase(VelTexttag& e) { move_texttag_to_history(e); }
};
template <>
struct Kind<VelRemarktag> {
  static VelList<VelRemarktag>& list(VelMarkAppearance& a) { return a.remark_tags; }
  static std::unique_ptr<VelRemarktag> make(int i) { return remarktag("R1", i, i); }
  static void erase(VelRemarktag& e) { move_remarktag_to_history(e); }
};
template <>
struct Kind<VelSymboltag> {
  static VelList<VelSymboltag>& list(VelMarkAppearance& a) { return a.symbol_tags; }
  static std::unique_ptr<VelSymboltag> make(int i) { return vel_symboltag_new(1, i, i); }
  static void erase(VelSymboltag& e) { move_symboltag_to_history(e); }
};

template <class T>
class MarkHistoryErase : public MarkHistoryTest {};
using ElementKinds = ::testing::Types<VelFigure, VelTexttag, VelRemarktag, VelSymboltag>;
TYPED_TEST_SUITE(MarkHistoryErase, ElementKinds);

TYPED_TEST(MarkHistoryErase, UndoPutsTheElementBackInItsPlaceEachTime) {
  using K = Kind<TypeParam>;
  // erased takes the values 0, 1 and 2, which erase the first, the middle and the last of three
  // elements.
  for (int erased = 0; erased < 3; ++erased) {
    SCOPED_TRACE(erased);
    // Each pass uses a fresh appearance, so elements from an earlier pass cannot shift the
    // positions.
    auto appearance = vel_mark_appearance_new(this->mark_.get());
    VelList<TypeParam>& list = K::list(*appearance);
    std::vector<TypeParam*> order;
    for (int i = 0; i < 3; ++i) order.push_back(list.append(K::make(i)));
    // The history starts after the list is filled, so the appends are not recorded.
    start_mark_history(*appearance);
    // Erasing unlinks the element without freeing it, so order[erased] stays usable for the checks
    // and for the undo.
    K::erase(*order[erased]);
    EXPECT_EQ(list.count(), 2);
    EXPECT_FALSE(order[erased]->is_linked());
    // Two rounds show that the element finds its place again after a redo, not only the first
    // time.
    for (int round = 0; round < 2; ++round) {
      undo();
      std::vector<TypeParam*> now(list.begin(), list.end());
      EXPECT_EQ(now, order);
      redo();
      EXPECT_EQ(list.count(), 2);
      EXPECT_FALSE(order[erased]->is_linked());
    }
    // The test ends with the erasure undone, so stopping keeps the element; checking after the
    // stop shows that stopping leaves the order as it is.
    undo();
    stop_mark_history();
    std::vector<TypeParam*> now(list.begin(), list.end());
    EXPECT_EQ(now, order);
  }
}

TEST_F(MarkHistoryTest, ElementsErasedOneAfterTheOtherComeBackInOrder) {
  for (const char* t : {"a", "b", "c", "d"}) appearance_->text_tags.append(texttag(t));
  start_mark_history(*appearance_);
  // b's successor c goes too, then the last element: each undo finds its
  // successor back in place.
  move_texttag_to_history(*appearance_->text_tags.at(1));
  move_texttag_to_history(*appearance_->text_tags.at(1));
  move_texttag_to_history(*appearance_->text_tags.at(1));
  EXPECT_EQ(texts(), "a");
  undo();
  EXPECT_EQ(texts(), "ad");
  undo();
  EXPECT_EQ(texts(), "acd");
  undo();
  EXPECT_EQ(texts(), "abcd");
  EXPECT_FALSE(can_undo());
  // Two redos erase b and then c again, giving "ad"; d stays, because its erasure is not redone.
  redo();
  redo();
  EXPECT_EQ(texts(), "ad");
}

TEST_F(MarkHistoryTest, AdditionsLeaveOnUndoAndReturnAtTheEndOnRedo) {
  start_mark_history(*appearance_);
  VelTexttag* a = appearance_->text_tags.append(texttag("a"));
  // Each addition is made first and only then reported, and undo removes it from the list again.
  did_add_texttag(*a);
  VelTexttag* b = appearance_->text_tags.append(texttag("b"));
  did_add_texttag(*b);
  undo();
  undo();
  EXPECT_EQ(texts(), "");
  EXPECT_TRUE(can_redo());
  EXPECT_FALSE(can_undo());
  redo();
  redo();
  EXPECT_EQ(texts(), "ab");
  EXPECT_FALSE(can_redo());
}

TEST_F(MarkHistoryTest, MovesSwapBothWays) {
  // The figure's last point is the one moved; its first point, at x 1, must stay where it is.
  VelFigure* f = appearance_->figures.append(figure(1, 2, 3, 4));
  VelPoint* point = f->points.last();
  VelTexttag* text = appearance_->text_tags.append(texttag("t", 5, 6));
  VelRemarktag* remark = appearance_->remark_tags.append(remarktag("R", 7, 8));
  VelSymboltag* symbol = appearance_->symbol_tags.append(vel_symboltag_new(2, 9, 10));
  // Each case changes the model first, then reports the old position to did_move_*; undo and redo
  // swap between the two positions.
  struct Case {
    const char* name;
    std::function<void()> move_and_record;
    std::function<std::pair<double, double>()> position;
  };
  const std::vector<Case> cases = {
      {"figure",
       [&] {
         f->offset_x = 100;
         f->offset_y = 200;
         did_move_figure(*f, 0, 0);
       },
       [&] { return std::pair(f->offset_x, f->offset_y); }},
      {"point",
       [&] {
         point->x = 30;
         point->y = 40;
         did_move_point(*point, 3, 4);
       },
       [&] { return std::pair(point->x, point->y); }},
      {"text tag",
       [&] {
         text->x = 50;
         text->y = 60;
         did_move_texttag(*text, 5, 6);
       },
       [&] { return std::pair(text->x, text->y); }},
      {"remark tag",
       [&] {
         remark->x = 70;
         remark->y = 80;
         did_move_remarktag(*remark, 7, 8);
       },
       [&] { return std::pair(remark->x, remark->y); }},
      {"symbol tag",
       [&] {
         symbol->x = 90;
         symbol->y = 100;
         did_move_symboltag(*symbol, 9, 10);
       },
       [&] { return std::pair(symbol->x, symbol->y); }},
      {"ID",
       [&] {
         appearance_->id_x = 400;
         appearance_->id_y = 500;
         did_move_id(40, 50);
       },
       [&] { return std::pair(appearance_->id_x, appearance_->id_y); }},
  };
  // Each case ends undone, so the next case starts from the positions set above.
  start_mark_history(*appearance_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = c.position();
    c.move_and_record();
    const auto after = c.position();
    undo();
    EXPECT_EQ(c.position(), before);
    redo();
    EXPECT_EQ(c.position(), after);
    undo();
    EXPECT_EQ(c.position(), before);
  }
  // Nothing else moved along: the figure's other point and the ID.
  EXPECT_EQ(f->points.first()->x, 1);
  EXPECT_EQ(appearance_->id_x, 40);
}

// Each report passes the colour from before its change, so two undos walk back from 0x00FF00 to
// 0xFF0000 to 0x112233.
TEST_F(MarkHistoryTest, ColourChangedTwiceComesBackStepByStep) {
  start_mark_history(*appearance_);
  appearance_->colour = 0xFF0000;
  did_change_color(0x112233);
  appearance_->colour = 0x00FF00;
  did_change_color(0xFF0000);
  undo();
  EXPECT_EQ(appearance_->colour, 0xFF0000u);
  undo();
  EXPECT_EQ(appearance_->colour, 0x112233u);
  redo();
  redo();
  EXPECT_EQ(appearance_->colour, 0x00FF00u);
}

TEST_F(MarkHistoryTest, ErasingTheIdKeepsTheCommentAndUndoShowsItAgain) {
  start_mark_history(*appearance_);
  // Erasing the ID hides it and zeroes its x, while the comment stays on the appearance.
  move_id_to_history();
  EXPECT_FALSE(appearance_->id_shown);
  EXPECT_EQ(appearance_->id_x, 0);
  EXPECT_STREQ(vel_langstr_get_string(appearance_->comment, "en", false), "Loose flake");
  undo();
  EXPECT_TRUE(appearance_->id_shown);
  EXPECT_EQ(appearance_->id_x, 40);
  EXPECT_EQ(appearance_->id_y, 50);
  redo();
  EXPECT_FALSE(appearance_->id_shown);
  undo();
  EXPECT_EQ(appearance_->id_y, 50);
}

TEST_F(MarkHistoryTest, AnAddedIdIsHiddenByUndoAndShownAgainWhereItWas) {
  appearance_->id_shown = false;
  start_mark_history(*appearance_);
  appearance_->id_shown = true;
  appearance_->id_x = 7;
  appearance_->id_y = 8;
  // Undoing the addition hides the ID and zeroes its x; redo shows it again at (7, 8).
  did_add_id();
  undo();
  EXPECT_FALSE(appearance_->id_shown);
  EXPECT_EQ(appearance_->id_x, 0);
  redo();
  EXPECT_TRUE(appearance_->id_shown);
  EXPECT_EQ(appearance_->id_x, 7);
  EXPECT_EQ(appearance_->id_y, 8);
}

TEST_F(MarkHistoryTest, ANewRecordDestroysTheUndoneAdditionsOnly) {
  VelFigure* kept = appearance_->figures.append(figure(0, 0, 1, 1));
  start_mark_history(*appearance_);
  VelTexttag* undone = appearance_->text_tags.append(texttag("undone"));
  did_add_texttag(*undone);
  VelSymboltag* moved = appearance_->symbol_tags.append(vel_symboltag_new(0, 1, 1));
  did_add_symboltag(*moved);
  undo();
  undo();
  // Watching starts after the two undos, so only frees caused by the new record count. kept was in
  // place before the history started.
  DestroyCounter counter({undone, moved, kept});
  VelFigure* drawn = appearance_->figures.append(figure(5, 5, 6, 6));
  // A new record after undos drops the redo branch. The two undone additions, undone and moved,
  // are not in the appearance and are destroyed now, making 2.
  did_add_figure(*drawn);
  EXPECT_FALSE(can_redo());
  if (kCountsDestroys) {
    EXPECT_EQ(counter.destroyed(), 2);
  }
  EXPECT_EQ(appearance_->figures.count(), 2);
  EXPECT_TRUE(appearance_->text_tags.empty());
  stop_mark_history();
  // Additions that were not undone stay in the appearance.
  if (kCountsDestroys) {
    // Stopping frees none of the watched elements, so the count stays at 2.
    EXPECT_EQ(counter.destroyed(), 2);
  }
  EXPECT_EQ(appearance_->figures.last(), drawn);
}

// Three elements are erased; undo brings back the text tag first and then the second figure, so
// only the first figure is still erased when the history stops.
TEST_F(MarkHistoryTest, StoppingDestroysWhatWasErasedAndKeepsWhatWasRestored) {
  VelFigure* erased = appearance_->figures.append(figure(0, 0, 1, 1));
  VelFigure* restored = appearance_->figures.append(figure(2, 2, 3, 3));
  VelTexttag* redone = appearance_->text_tags.append(texttag("r"));
  start_mark_history(*appearance_);
  move_figure_to_history(*erased);
  move_figure_to_history(*restored);
  move_texttag_to_history(*redone);
  undo();  // the text tag is back
  undo();  // so is the second figure
  DestroyCounter counter({erased, restored, redone});
  // Stopping destroys what is still erased, which is the one figure, and keeps the two restored
  // elements linked in the appearance.
  stop_mark_history();
  if (kCountsDestroys) {
    EXPECT_EQ(counter.destroyed(), 1);
  }
  // With the erased figure gone, the restored one is first in the list.
  EXPECT_EQ(appearance_->figures.first(), restored);
  EXPECT_EQ(appearance_->text_tags.first(), redone);
  EXPECT_FALSE(can_undo());
  EXPECT_FALSE(can_redo());
}

TEST_F(MarkHistoryTest, UndoingEverythingRestoresTheAppearanceExactly) {
  appearance_->figures.append(figure(1, 1, 20, 20));
  appearance_->figures.append(figure(5, 5, 8, 30));
  appearance_->text_tags.append(texttag("note", 3, 3));
  appearance_->remark_tags.append(remarktag("C4", 9, 9));
  appearance_->symbol_tags.append(vel_symboltag_new(4, 12, 12));
  // The clone is taken before the history starts and is the state that undoing everything must
  // match.
  std::unique_ptr<VelMarkAppearance> before = vel_mark_appearance_clone(*appearance_);

  start_mark_history(*appearance_);
  VelFigure* added = appearance_->figures.append(figure(30, 30, 40, 45));
  did_add_figure(*added);
  VelPoint* point = appearance_->figures.first()->points.first();
  point->x = 2;
  did_move_point(*point, 1, 1);
  // The erased figure is the one whose point was just moved, so undo must relink it before putting
  // the point back.
  move_figure_to_history(*appearance_->figures.first());
  move_remarktag_to_history(*appearance_->remark_tags.first());
  VelSymboltag* symbol = appearance_->symbol_tags.first();
  symbol->x = 60;
  did_move_symboltag(*symbol, 12, 12);
  appearance_->colour = 0xABCDEF;
  did_change_color(0x112233);
  appearance_->id_x = 1;
  // The ID is moved and then erased, so undo first shows it at x 1 and then moves it back to 40.
  did_move_id(40, 50);
  move_id_to_history();
  VelTexttag* text = appearance_->text_tags.append(texttag("more", 1, 2));
  did_add_texttag(*text);
  ASSERT_TRUE(vel_mark_appearance_is_different(*before, *appearance_));

  while (can_undo()) undo();
  EXPECT_FALSE(vel_mark_appearance_is_different(*before, *appearance_));
  EXPECT_FALSE(vel_mark_appearance_drawing_is_different(*before, *appearance_));
  stop_mark_history();
  EXPECT_FALSE(vel_mark_appearance_is_different(*before, *appearance_));
}

TEST_F(MarkHistoryTest, NothingIsRecordedWithoutARunningHistory) {
  VelTexttag* tag = appearance_->text_tags.append(texttag("t"));
  // No history is running here, since SetUp starts none: the erasure leaves the tag linked, and
  // the colour change is not recorded.
  move_texttag_to_history(*tag);
  did_change_color(0);
  EXPECT_EQ(get_new_undo_node(), nullptr);
  EXPECT_FALSE(can_undo());
  EXPECT_TRUE(tag->is_linked());
  // If the colour change had been recorded, this undo would set the colour to 0; it stays
  // 0x112233.
  undo();
  EXPECT_EQ(appearance_->colour, 0x112233u);
}

TEST_F(MarkHistoryTest, ALongHistoryEndsWithoutExhaustingTheStack) {
  start_mark_history(*appearance_);
  // With 300000 records, a release that recursed once per record would run out of stack.
  for (uint32_t i = 0; i < 300000; ++i) {
    appearance_->colour = i;
    did_change_color(i == 0 ? 0x112233 : i - 1);
  }
  for (int i = 0; i < 1000; ++i) undo();
  // Undoing records 299999 down to 299000 restores the colour passed with the last of them,
  // 298999, which is 300000 - 1001.
  EXPECT_EQ(appearance_->colour, 300000u - 1001u);
  stop_mark_history();
  EXPECT_FALSE(can_undo());
  EXPECT_FALSE(can_redo());
}

TEST_F(MarkHistoryTest, StartingAgainDropsTheEarlierHistory) {
  start_mark_history(*appearance_);
  appearance_->colour = 1;
  did_change_color(0x112233);
  auto other = vel_mark_appearance_new(mark_.get());
  // Starting a history for another appearance drops the first one, so this undo leaves the first
  // appearance's colour at 1.
  start_mark_history(*other);
  EXPECT_FALSE(can_undo());
  undo();
  EXPECT_EQ(appearance_->colour, 1u);
}

}  // namespace
