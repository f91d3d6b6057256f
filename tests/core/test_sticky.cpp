/*
 * Tests a table that attaches values to an object address and an integer key. Several values may
 * be added under the same object and key; get returns the earliest one still present. Entries are
 * removed either by key, which takes that earliest one, or by value, searching only the given
 * object's entries. Objects here are just addresses of ints and of a static char block, and each
 * test removes what it added.
 */
#include "core/sticky.h"

#include <gtest/gtest.h>

namespace {

// Both adds are kept rather than the second replacing the first. Each remove_for_key takes out the
// entry get would have returned, which exposes the next one. Once none is left, get gives nullptr
// and remove_for_key returns false.
TEST(StickyValues, FirstEntryOfObjectAndKeyWins) {
  int object = 0;
  int first = 1, second = 2;
  vel_sticky_add(&object, 7, &first);
  vel_sticky_add(&object, 7, &second);
  EXPECT_EQ(vel_sticky_get(&object, 7), &first);
  EXPECT_TRUE(vel_sticky_remove_for_key(&object, 7));
  EXPECT_EQ(vel_sticky_get(&object, 7), &second);
  EXPECT_TRUE(vel_sticky_remove_for_key(&object, 7));
  EXPECT_EQ(vel_sticky_get(&object, 7), nullptr);
  EXPECT_FALSE(vel_sticky_remove_for_key(&object, 7));
}

TEST(StickyValues, ObjectsSharingABucketStayApart) {
  // Two objects close together, told apart by the object.
  alignas(8) static char block[4096];
  void* a = &block[0];
  void* b = &block[2048];
  int va0 = 0, va1 = 1, vb0 = 2;
  vel_sticky_add(a, 0, &va0);
  vel_sticky_add(a, 1, &va1);
  // b has key 0 but not key 1, so a lookup has to match the object as well as the key, not the key
  // alone.
  vel_sticky_add(b, 0, &vb0);
  EXPECT_EQ(vel_sticky_get(a, 0), &va0);
  EXPECT_EQ(vel_sticky_get(a, 1), &va1);
  EXPECT_EQ(vel_sticky_get(b, 0), &vb0);
  EXPECT_EQ(vel_sticky_get(b, 1), nullptr);

  // Removing by value looks only at that object's entries.
  EXPECT_FALSE(vel_sticky_remove(b, &va0));
  EXPECT_TRUE(vel_sticky_remove(a, &va0));
  EXPECT_EQ(vel_sticky_get(a, 0), nullptr);
  EXPECT_EQ(vel_sticky_get(b, 0), &vb0);
  // b never had key 1, and a's key 1 must not be taken for it.
  EXPECT_FALSE(vel_sticky_remove_for_key(b, 1));

  EXPECT_TRUE(vel_sticky_remove(a, &va1));
  EXPECT_TRUE(vel_sticky_remove_for_key(b, 0));
  EXPECT_EQ(vel_sticky_get(a, 1), nullptr);
  EXPECT_EQ(vel_sticky_get(b, 0), nullptr);
}

TEST(StickyValues, EntriesKeepTheirOrderAsTheTableGrows) {
  // Enough objects for the table to grow several times between an object's
  // first and second entry: the first must still be found first after.
  constexpr int kObjects = 20000;
  // Static storage keeps these 60000 ints (about 240 KB) off the stack, so their addresses stay
  // fixed for the whole test.
  static int objects[kObjects];
  static int firsts[kObjects], seconds[kObjects];
  for (int i = 0; i < kObjects; ++i) vel_sticky_add(&objects[i], 3, &firsts[i]);
  for (int i = 0; i < kObjects; ++i) vel_sticky_add(&objects[i], 3, &seconds[i]);
  for (int i = 0; i < kObjects; ++i) ASSERT_EQ(vel_sticky_get(&objects[i], 3), &firsts[i]) << i;
  // Only the even-indexed objects lose their first entry, so get must now give seconds for even i
  // and still firsts for odd i.
  for (int i = 0; i < kObjects; i += 2) ASSERT_TRUE(vel_sticky_remove(&objects[i], &firsts[i]));
  for (int i = 0; i < kObjects; ++i) {
    ASSERT_EQ(vel_sticky_get(&objects[i], 3), i % 2 == 0 ? &seconds[i] : &firsts[i]) << i;
  }
  for (int i = 0; i < kObjects; ++i) {
    // Odd objects still hold two entries and even ones hold one, so the loop removes until
    // remove_for_key reports nothing left.
    while (vel_sticky_remove_for_key(&objects[i], 3)) {
    }
    ASSERT_EQ(vel_sticky_get(&objects[i], 3), nullptr) << i;
  }
}

}  // namespace
