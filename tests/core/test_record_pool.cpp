#include "core/record_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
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

// Records made on one thread and freed on another, while both keep making
// records: every record still holds what was written into it when it is read.
TEST(VelRecordPool, RecordsFreedOnAnotherThreadAreNeverHandedOutTwice) {
  constexpr int kRecords = 40000;
  constexpr size_t kBatch = 100;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::unique_ptr<VelPoint>>> handed;
  bool done = false;
  int damaged_made = 0;
  int damaged_own = 0;
  std::thread maker([&] {
    std::vector<std::unique_ptr<VelPoint>> batch;
    for (int i = 0; i < kRecords; ++i) {
      auto point = std::make_unique<VelPoint>();
      point->x = 1;
      point->y = i;
      batch.push_back(std::move(point));
      if (batch.size() == kBatch) {
        std::lock_guard<std::mutex> lock(mutex);
        handed.push_back(std::move(batch));
        batch.clear();
        changed.notify_one();
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_one();
  });
  std::thread taker([&] {
    std::vector<std::unique_ptr<VelPoint>> own;
    int next = 0;
    for (;;) {
      std::vector<std::vector<std::unique_ptr<VelPoint>>> taken;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done || !handed.empty(); });
        if (handed.empty() && done) break;
        taken.swap(handed);
      }
      for (auto& batch : taken) {
        for (auto& point : batch) {
          if (point->x != 1 || point->y != next) ++damaged_made;
          ++next;
          point.reset();
          // The taker makes records of its own from the blocks it frees.
          auto mine = std::make_unique<VelPoint>();
          mine->x = 2;
          mine->y = static_cast<double>(own.size());
          own.push_back(std::move(mine));
          if (own.size() % 3 == 0) own.erase(own.begin() + static_cast<long>(own.size()) / 2);
        }
      }
    }
    for (const auto& mine : own) {
      if (mine->x != 2) ++damaged_own;
    }
    if (next != kRecords) ++damaged_made;
  });
  maker.join();
  taker.join();
  EXPECT_EQ(damaged_made, 0);
  EXPECT_EQ(damaged_own, 0);
}

// The blocks a thread freed and kept for itself go back to the pool when the
// thread ends, for the next thread to take.
TEST(VelRecordPool, AnEndedThreadsBlocksServeTheNextThread) {
  constexpr size_t kSize = 472;  // a size of block no record has
  constexpr int kBlocks = 64;
  std::set<void*> freed_by_first;
  std::thread([&] {
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(vel_record_pool_allocate(kSize));
    for (void* block : blocks) {
      freed_by_first.insert(block);
      vel_record_pool_free(block, kSize);
    }
  }).join();
  std::set<void*> taken_by_second;
  std::thread([&] {
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) blocks.push_back(vel_record_pool_allocate(kSize));
    taken_by_second.insert(blocks.begin(), blocks.end());
    for (void* block : blocks) vel_record_pool_free(block, kSize);
  }).join();
  EXPECT_EQ(taken_by_second.size(), static_cast<size_t>(kBlocks));
#if !defined(VEL_RECORD_POOL_UNDER_ASAN)
  EXPECT_EQ(taken_by_second, freed_by_first);
#endif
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
