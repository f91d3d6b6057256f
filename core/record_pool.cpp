#include "core/record_pool.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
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

// At least one block of `rounded` bytes left in the current chunk; the
// rest of an old chunk, less than one block, is left unused.
void make_room(Pool& p, std::size_t rounded) {
  if (static_cast<std::size_t>(p.end - p.next) >= rounded) return;
  char* chunk = map_chunk(p.chunk_size);
  p.next = chunk;
  p.end = chunk + p.chunk_size;
  if (p.chunk_size < kLargestChunk) p.chunk_size *= 2;
}

// Each thread keeps a few blocks of each size, so that making and freeing
// records takes the pool's lock once per batch rather than once per record.
// A thread's blocks go back to the pool when it ends; records freed later on
// that thread (by its own thread-locals' destructors) go straight back.
constexpr std::size_t kBatch = 32;
constexpr std::size_t kKeptPerSize = 128;

struct ThreadBlocks {
  FreeBlock* head[kClasses];
  FreeBlock* tail[kClasses];
  std::size_t count[kClasses];
  bool armed;
  bool ended;
};

// Initial-exec: the library is linked at start, and the general model costs
// a call per record.
thread_local constinit ThreadBlocks t_blocks __attribute__((tls_model("initial-exec"))) = {};

// Hands the blocks from `head` to `tail` back to the pool.
void give_back(std::size_t index, FreeBlock* head, FreeBlock* tail) {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  tail->next = p.free[index];
  p.free[index] = head;
}

struct ThreadEnd {
  bool registered = false;
  ~ThreadEnd() {
    ThreadBlocks& t = t_blocks;
    for (std::size_t i = 0; i < kClasses; ++i) {
      if (t.head[i] != nullptr) give_back(i, t.head[i], t.tail[i]);
      t.head[i] = t.tail[i] = nullptr;
      t.count[i] = 0;
    }
    t.ended = true;
  }
};

thread_local ThreadEnd t_end;

// Takes up to a batch of blocks of class `index` from the pool into the
// thread's own, carving new ones where the pool has none freed.
void refill(ThreadBlocks& t, std::size_t index, std::size_t rounded) {
  if (!t.armed) {
    // Its first use registers its destructor for this thread.
    t_end.registered = true;
    t.armed = true;
  }
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  FreeBlock* head = p.free[index];
  if (head != nullptr) {
    FreeBlock* tail = head;
    std::size_t n = 1;
    for (; n < kBatch && tail->next != nullptr; ++n) tail = tail->next;
    p.free[index] = tail->next;
    tail->next = nullptr;
    t.head[index] = head;
    t.tail[index] = tail;
    t.count[index] = n;
    return;
  }
  make_room(p, rounded);
  const std::size_t n = std::min(kBatch, static_cast<std::size_t>(p.end - p.next) / rounded);
  FreeBlock* first = reinterpret_cast<FreeBlock*>(p.next);
  FreeBlock* block = first;
  for (std::size_t i = 1; i < n; ++i) {
    FreeBlock* following = reinterpret_cast<FreeBlock*>(p.next + i * rounded);
    block->next = following;
    block = following;
  }
  block->next = nullptr;
  p.next += n * rounded;
  t.head[index] = first;
  t.tail[index] = block;
  t.count[index] = n;
}

std::size_t rounded_size(std::size_t size) {
  return size == 0 ? kGranule : (size + kGranule - 1) / kGranule * kGranule;
}

}  // namespace

void* vel_record_pool_allocate(std::size_t size) {
  if (!kPooled || size > kLargestPooled) return ::operator new(size);
  const std::size_t rounded = rounded_size(size);
  const std::size_t index = rounded / kGranule - 1;
  ThreadBlocks& t = t_blocks;
  if (t.ended) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    FreeBlock*& head = p.free[index];
    if (head != nullptr) {
      FreeBlock* block = head;
      head = block->next;
      return block;
    }
    make_room(p, rounded);
    void* block = p.next;
    p.next += rounded;
    return block;
  }
  if (t.head[index] == nullptr) refill(t, index, rounded);
  FreeBlock* block = t.head[index];
  t.head[index] = block->next;
  if (t.head[index] == nullptr) t.tail[index] = nullptr;
  --t.count[index];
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
  const std::size_t index = rounded_size(size) / kGranule - 1;
  auto* freed = static_cast<FreeBlock*>(block);
  ThreadBlocks& t = t_blocks;
  if (t.ended) {
    freed->next = nullptr;
    give_back(index, freed, freed);
    return;
  }
  if (t.count[index] >= kKeptPerSize) {
    give_back(index, t.head[index], t.tail[index]);
    t.head[index] = t.tail[index] = nullptr;
    t.count[index] = 0;
  }
  freed->next = t.head[index];
  if (t.head[index] == nullptr) t.tail[index] = freed;
  t.head[index] = freed;
  ++t.count[index];
}

VelRecordPoolFreeObserver vel_record_pool_set_free_observer_for_testing(
    VelRecordPoolFreeObserver observer) {
  return g_free_observer.exchange(observer, std::memory_order_acq_rel);
}
