#include "core/record_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/list.h"
#include "core/record_pool_testing.h"
#include "core/view.h"

namespace {

bool aligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) == 0;
}

// Blocks of every size, the odd ones and those beyond the pooled sizes
// included, are aligned, hold their whole size apart from each other, and a
// freed block serves the next record of its size.
TEST(VelRecordPool, BlocksAreAlignedApartAndReused) {
  const std::size_t sizes[] = {1, 8, 9, 24, 32, 88, 200, 511, 512, 513, 4096};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<void*> blocks;
    for (int i = 0; i < 50; ++i) {
      void* block = vel_record_pool_allocate(size);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(aligned(block));
      std::memset(block, i, size);
      blocks.push_back(block);
    }
    for (int i = 0; i < 50; ++i) {
      const auto* bytes = static_cast<const unsigned char*>(blocks[static_cast<size_t>(i)]);
      EXPECT_EQ(bytes[0], i);
      EXPECT_EQ(bytes[size - 1], i);
    }
    for (void* block : blocks) vel_record_pool_free(block, size);
#if !defined(VEL_RECORD_POOL_UNDER_ASAN)
    if (size <= 512) {
      void* again = vel_record_pool_allocate(size);
      EXPECT_EQ(again, blocks.back());
      vel_record_pool_free(again, size);
    }
#endif
  }
  vel_record_pool_free(nullptr, 16);
}

// Records made and freed on several threads at once never share a block.
TEST(VelRecordPool, ThreadsNeverShareABlock) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  std::vector<int> damaged(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &damaged] {
      std::vector<std::unique_ptr<VelPoint>> kept;
      for (int i = 0; i < kRounds; ++i) {
        auto point = std::make_unique<VelPoint>();
        point->x = t;
        point->y = i;
        kept.push_back(std::move(point));
        // Every other record goes back at once, so freed blocks are reused.
        if (i % 2 == 1) kept.erase(kept.end() - 2);
      }
      for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i]->x != t || kept[i]->y != static_cast<double>(2 * i + 1)) ++damaged[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(damaged[static_cast<size_t>(t)], 0) << t;
}

// Model records go back to the pool as a list frees them: the observer sees
// each block, and the next record of that size takes it again.
TEST(VelRecordPool, ListRecordsGoBackToThePool) {
  static const void* seen = nullptr;
  VelRecordPoolFreeObserverScope observer([](const void* block) { seen = block; });
  VelList<VelPoint> points;
  VelPoint* first = points.append(std::make_unique<VelPoint>());
  points.clear();
  EXPECT_EQ(seen, static_cast<const void*>(first));
#if !defined(VEL_RECORD_POOL_UNDER_ASAN)
  auto again = std::make_unique<VelPoint>();
  EXPECT_EQ(static_cast<void*>(again.get()), static_cast<void*>(first));
#endif
}

}  // namespace
