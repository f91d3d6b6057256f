/*
 * Tests an intrusive owning list. Records derive from VelListNode; the list takes them as
 * unique_ptr and hands back raw pointers, while remove gives ownership back and destroy frees the
 * record. Item counts its live instances in g_alive, so each test can check that appends,
 * removals, copies and teardown leave the right number of records. g_copy_fails_at makes one
 * chosen copy throw bad_alloc. Only the removal test resets g_alive; later tests count on every
 * earlier test having destroyed all it made.
 */
#include "core/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

int g_alive = 0;
// -1 never matches, because every value used is non-negative, so copies succeed unless a test sets
// it.
int g_copy_fails_at = -1;  // the value whose copy runs out of memory

struct Item : VelListNode<Item> {
  explicit Item(int v) : value(v) { ++g_alive; }
  // The throw comes before ++g_alive, and a constructor that throws runs no destructor, so a
  // failed copy leaves the count unchanged.
  Item(const Item& o) : VelListNode<Item>(o), value(o.value) {
    if (o.value == g_copy_fails_at) throw std::bad_alloc();
    ++g_alive;
  }
  ~Item() { --g_alive; }
  int value;
};

std::vector<int> values(const VelList<Item>& list) {
  std::vector<int> out;
  for (Item* i : list) out.push_back(i->value);
  return out;
}

TEST(VelList, IndicesCountBackToTheHeadAndTheTailIsTheCount) {
  VelList<Item> list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.first(), nullptr);
  Item* a = list.append(std::make_unique<Item>(1));
  Item* b = list.append(std::make_unique<Item>(2));
  Item* c = list.append(std::make_unique<Item>(3));
  EXPECT_EQ(a->list_index(), 0);
  EXPECT_EQ(c->list_index(), 2);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(a->prev_record(), nullptr);
  EXPECT_EQ(c->next_record(), nullptr);
  EXPECT_EQ(b->next_record(), c);
  // Indices past either end give nullptr instead of failing.
  EXPECT_EQ(list.at(1), b);
  EXPECT_EQ(list.at(3), nullptr);
  EXPECT_EQ(list.at(-1), nullptr);
}

TEST(VelList, RemoveHandsOwnershipBackAndDestroyFrees) {
  g_alive = 0;
  {
    VelList<Item> list;
    Item* a = list.append(std::make_unique<Item>(1));
    Item* b = list.append(std::make_unique<Item>(2));
    list.append(std::make_unique<Item>(3));
    std::unique_ptr<Item> taken = VelList<Item>::remove(b);
    EXPECT_FALSE(taken->is_linked());
    EXPECT_EQ(taken->next_record(), nullptr);
    EXPECT_EQ(values(list), (std::vector<int>{1, 3}));
    // The removed record is unlinked but still alive in taken, so all three still count.
    EXPECT_EQ(g_alive, 3);
    VelList<Item>::destroy(a);
    VelList<Item>::destroy(nullptr);
    EXPECT_EQ(g_alive, 2);
    EXPECT_EQ(values(list), (std::vector<int>{3}));
  }
  // Leaving the scope frees the list's last record and taken's, which brings the count back to
  // zero.
  EXPECT_EQ(g_alive, 0);
}

TEST(VelList, CopiedRecordStartsUnlinked) {
  VelList<Item> list;
  Item* a = list.append(std::make_unique<Item>(1));
  list.append(std::make_unique<Item>(2));
  Item copy(*a);
  EXPECT_FALSE(copy.is_linked());
  EXPECT_EQ(copy.value, 1);
}

TEST(VelList, InsertMoveAndMoveConstruct) {
  VelList<Item> list;
  Item* b = list.append(std::make_unique<Item>(2));
  list.prepend(std::make_unique<Item>(1));
  list.insert_after(b, std::make_unique<Item>(4));
  list.insert_before(list.last(), std::make_unique<Item>(3));
  // A null position inserts at the far end: before nullptr appends the 5, and after nullptr
  // prepends the 0.
  list.insert_before(nullptr, std::make_unique<Item>(5));
  list.insert_after(nullptr, std::make_unique<Item>(0));
  EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // b (value 2) swaps with the record before it, then two move_down calls carry it from index 1 to
  // index 3.
  EXPECT_TRUE(VelList<Item>::move_up(b));
  EXPECT_EQ(values(list), (std::vector<int>{0, 2, 1, 3, 4, 5}));
  EXPECT_TRUE(VelList<Item>::move_down(b));
  EXPECT_TRUE(VelList<Item>::move_down(b));
  EXPECT_EQ(values(list), (std::vector<int>{0, 1, 3, 2, 4, 5}));
  EXPECT_FALSE(VelList<Item>::move_up(list.first()));
  EXPECT_FALSE(VelList<Item>::move_down(list.last()));

  VelList<Item> moved(std::move(list));
  // The moved list keeps its order and indices, and the source is left empty.
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(moved.count(), 6);
  EXPECT_EQ(values(moved), (std::vector<int>{0, 1, 3, 2, 4, 5}));
  EXPECT_EQ(moved.last()->list_index(), 5);
  VelList<Item> assigned;
  assigned.append(std::make_unique<Item>(9));
  assigned = std::move(moved);
  EXPECT_EQ(values(assigned), (std::vector<int>{0, 1, 3, 2, 4, 5}));
  EXPECT_EQ(assigned.first()->prev_record(), nullptr);
}

struct Uncopyable : VelListNode<Uncopyable> {
  Uncopyable() = default;
  Uncopyable(const Uncopyable&) = delete;
};
// A list of records that cannot be copied cannot be copied either, so a
// record holding one (an object file with its images) is not copyable by
// accident.
static_assert(!std::is_copy_constructible_v<VelList<Uncopyable>>);
static_assert(!std::is_copy_assignable_v<VelList<Uncopyable>>);

TEST(VelList, CopiesHoldNewCopiesOfTheRecordsInOrder) {
  {
    VelList<Item> list;
    for (int v : {1, 2, 3}) list.append(std::make_unique<Item>(v));
    VelList<Item> copy(list);
    EXPECT_EQ(values(copy), (std::vector<int>{1, 2, 3}));
    // Three originals plus three new copies make 6.
    EXPECT_EQ(g_alive, 6);
    for (Item *a = list.first(), *b = copy.first(); a != nullptr;
         a = a->next_record(), b = b->next_record()) {
      EXPECT_NE(a, b);
    }
    EXPECT_EQ(copy.last()->list_index(), 2);
    copy.first()->value = 7;
    EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3}));

    // Assigning frees the old records and copies the new ones.
    VelList<Item> assigned;
    assigned.append(std::make_unique<Item>(9));
    assigned = list;
    EXPECT_EQ(values(assigned), (std::vector<int>{1, 2, 3}));
    // The assigned 9 is freed (6 alive) and three copies are made, which gives 9.
    EXPECT_EQ(g_alive, 9);
    const VelList<Item>& same = assigned;
    // Self-assignment neither duplicates nor loses records.
    assigned = same;
    EXPECT_EQ(values(assigned), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(g_alive, 9);
  }
  EXPECT_EQ(g_alive, 0);
}

TEST(VelList, CopyThatRunsOutOfMemoryFreesWhatItMadeAndChangesNothing) {
  {
    VelList<Item> list;
    for (int v : {1, 2, 3}) list.append(std::make_unique<Item>(v));
    VelList<Item> target;
    target.append(std::make_unique<Item>(9));
    g_copy_fails_at = 3;
    // Copies of 1 and 2 are made, then the copy of 3 throws; the two finished copies are freed,
    // leaving 3 originals plus target's 9.
    EXPECT_THROW(VelList<Item>{list}, std::bad_alloc);
    EXPECT_EQ(g_alive, 4);
    EXPECT_THROW(target = list, std::bad_alloc);
    // A failed assignment leaves the target's old records in place.
    EXPECT_EQ(values(target), (std::vector<int>{9}));
    EXPECT_EQ(g_alive, 4);
    g_copy_fails_at = -1;
  }
  EXPECT_EQ(g_alive, 0);
}

}  // namespace
