#include "core/sticky.h"

#include <gtest/gtest.h>

namespace {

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
  // 2048 bytes apart: the same bucket of the 256, told apart by the object.
  alignas(8) static char block[4096];
  void* a = &block[0];
  void* b = &block[2048];
  int va0 = 0, va1 = 1, vb0 = 2;
  vel_sticky_add(a, 0, &va0);
  vel_sticky_add(a, 1, &va1);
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
  EXPECT_FALSE(vel_sticky_remove_for_key(b, 1));

  EXPECT_TRUE(vel_sticky_remove(a, &va1));
  EXPECT_TRUE(vel_sticky_remove_for_key(b, 0));
  EXPECT_EQ(vel_sticky_get(a, 1), nullptr);
  EXPECT_EQ(vel_sticky_get(b, 0), nullptr);
}

}  // namespace
