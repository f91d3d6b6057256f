#include "core/record_pool.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "core/record_pool_testing.h"

namespace {

#if defined(VEL_RECORD_POOL_UNDER_ASAN)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGranule = alignof(std::max_align_t);
constexpr std::size_t kLargestPooled = 512;
constexpr std::size_t kClasses = kLargestPooled / kGranule;
// Chunks double from the first size, so a program with a small model keeps
// a small pool, up to the largest; huge pages from their size on.
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kLargestChunk = std::size_t{8} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::atomic<VelRecordPoolFreeObserver> g_free_observer{nullptr};

struct FreeBlock {
  FreeBlock* next;
};

struct Pool {
  std::mutex mutex;
  FreeBlock* free[kClasses] = {};
  char* next = nullptr;
  char* end = nullptr;
  std::size_t chunk_size = kFirstChunk;
};

Pool* g_pool = nullptr;

Pool& pool() {
  // Never destroyed: records of static lifetime may be freed after main.
  static Pool* p = [] {
    g_pool = new Pool;
    // As malloc does: a child forked while another thread held the lock
    // would wait for it forever at its first record.
    pthread_atfork([] { g_pool->mutex.lock(); }, [] { g_pool->mutex.unlock(); },
                   [] { g_pool->mutex.unlock(); });
    return g_pool;
  }();
  return *p;
}

// A chunk of `size` bytes; huge-page sized chunks start on a huge page.
char* map_chunk(std::size_t size) {
  const bool huge = size >= kHugePage;
  const std::size_t mapped = huge ? size + kHugePage : size;
  void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(m);
  if (!huge) return start;
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  char* aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
  if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
  char* tail = aligned + size;
  const std::size_t tail_size = static_cast<std::size_t>(start + mapped - tail);
  if (tail_size > 0) munmap(tail, tail_size);
  // Only advice: where huge pages are off, the chunk works as it is.
  madvise(aligned, size, MADV_HUGEPAGE);
  return aligned;
}

}  // namespace

void* vel_record_pool_allocate(std::size_t size) {
  if (!kPooled || size > kLargestPooled) return ::operator new(size);
  const std::size_t rounded = size == 0 ? kGranule : (size + kGranule - 1) / kGranule * kGranule;
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  FreeBlock*& head = p.free[rounded / kGranule - 1];
  if (head != nullptr) {
    FreeBlock* block = head;
    head = block->next;
    return block;
  }
  if (static_cast<std::size_t>(p.end - p.next) < rounded) {
    // The rest of the old chunk, less than one block, is left unused.
    char* chunk = map_chunk(p.chunk_size);
    p.next = chunk;
    p.end = chunk + p.chunk_size;
    if (p.chunk_size < kLargestChunk) p.chunk_size *= 2;
  }
  void* block = p.next;
  p.next += rounded;
  return block;
}

void vel_record_pool_free(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (VelRecordPoolFreeObserver observer = g_free_observer.load(std::memory_order_acquire)) {
    observer(block);
  }
  if (!kPooled || size > kLargestPooled) {
    ::operator delete(block);
    return;
  }
  const std::size_t rounded = size == 0 ? kGranule : (size + kGranule - 1) / kGranule * kGranule;
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  FreeBlock*& head = p.free[rounded / kGranule - 1];
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = head;
  head = freed;
}

VelRecordPoolFreeObserver vel_record_pool_set_free_observer_for_testing(
    VelRecordPoolFreeObserver observer) {
  return g_free_observer.exchange(observer, std::memory_order_acq_rel);
}
