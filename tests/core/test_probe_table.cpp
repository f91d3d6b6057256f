#include "core/probe_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <random>

namespace {

// Many entries under few keys, hashed just before the end of the block so
// that runs wrap round it: every key's entries must come out in the order
// they went in, whatever was taken out and however often the table grew.
struct Item {
  int key = 0;
  int serial = 0;
  bool taken = false;
  bool used() const { return taken; }
};

size_t hash_of(int key) {
  return SIZE_MAX - 2 + static_cast<size_t>(key);
}

struct ItemHash {
  size_t operator()(const Item& item) const { return hash_of(item.key); }
};

TEST(ProbeTable, EntriesOfAKeyKeepTheirOrderThroughRemovalsWrapAndGrowth) {
  VelProbeTable<Item, ItemHash> table;
  std::map<int, std::deque<int>> model;
  std::mt19937 random(75);
  int serial = 0;
  for (int step = 0; step < 4000; ++step) {
    const int key = static_cast<int>(random() % 5);
    std::deque<int>& serials = model[key];
    if (serials.empty() || random() % 3 != 0) {
      table.add(Item{key, ++serial, true});
      serials.push_back(serial);
    } else {
      // The first of the key, or one from the middle of its run.
      const size_t at = random() % 2 == 0 ? 0 : random() % serials.size();
      const int gone = serials[at];
      Item* found = table.find(hash_of(key), [&](const Item& i) { return i.serial == gone; });
      ASSERT_NE(found, nullptr) << gone;
      table.erase(found);
      serials.erase(serials.begin() + static_cast<std::ptrdiff_t>(at));
    }
    size_t count = 0;
    for (const auto& [k, list] : model) {
      count += list.size();
      const Item* first = table.find(hash_of(k), [k = k](const Item& i) { return i.key == k; });
      ASSERT_EQ(first != nullptr ? first->serial : 0, list.empty() ? 0 : list.front())
          << "key " << k << " at step " << step;
    }
    ASSERT_EQ(table.size(), count);
  }
}

TEST(ProbeTable, AddUnlessAddsNothingWhereASlotMatches) {
  VelProbeTable<Item, ItemHash> table;
  EXPECT_TRUE(table.add_unless(Item{1, 1, true}, [](const Item& i) { return i.key == 1; }));
  EXPECT_FALSE(table.add_unless(Item{1, 2, true}, [](const Item& i) { return i.key == 1; }));
  EXPECT_TRUE(table.add_unless(Item{2, 3, true}, [](const Item& i) { return i.key == 2; }));
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.find(hash_of(1), [](const Item& i) { return i.key == 1; })->serial, 1);
}

}  // namespace
