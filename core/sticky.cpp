#include "core/sticky.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/record_pool.h"

namespace {

// A chained hash table on the object's address, grown with its entries, so
// that add, get and remove stay constant however many rows a list holds. An
// object's entries share one chain, kept in the order they were added.
struct Entry {
  Entry* next;
  const void* object;
  uint32_t key;
  void* value;
};

class Table {
 public:
  void add(const void* object, uint32_t key, void* value) {
    if (count_ + 1 > chains_.size()) grow();
    auto* entry = static_cast<Entry*>(vel_record_pool_allocate(sizeof(Entry)));
    *entry = Entry{nullptr, object, key, value};
    append(entry);
    ++count_;
  }

  template <class Match>
  Entry* find(const void* object, Match match) const {
    for (Entry* e = chains_[index_of(object)]; e != nullptr; e = e->next) {
      if (e->object == object && match(*e)) return e;
    }
    return nullptr;
  }

  template <class Match>
  bool remove_first(const void* object, Match match) {
    for (Entry** link = &chains_[index_of(object)]; *link != nullptr; link = &(*link)->next) {
      Entry* e = *link;
      if (e->object != object || !match(*e)) continue;
      *link = e->next;
      vel_record_pool_free(e, sizeof(Entry));
      --count_;
      return true;
    }
    return false;
  }

 private:
  size_t index_of(const void* object) const {
    // Fibonacci hashing: records from one pool lie a fixed stride apart, which
    // masking the low bits would crowd into a few chains.
    const uint64_t h =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) * UINT64_C(0x9E3779B97F4A7C15);
    return static_cast<size_t>(h >> (64 - bits_));
  }

  void append(Entry* entry) {
    Entry** link = &chains_[index_of(entry->object)];
    while (*link != nullptr) link = &(*link)->next;
    *link = entry;
  }

  // Rehashing walks each old chain in order, so an object's entries keep
  // their order in the new chain.
  void grow() {
    std::vector<Entry*> old;
    old.swap(chains_);
    bits_ = old.empty() ? 8 : bits_ + 1;
    chains_.assign(size_t{1} << bits_, nullptr);
    for (Entry* chain : old) {
      while (chain != nullptr) {
        Entry* next = chain->next;
        chain->next = nullptr;
        append(chain);
        chain = next;
      }
    }
  }

  std::vector<Entry*> chains_;
  unsigned bits_ = 0;
  size_t count_ = 0;
};

Table& table() {
  // Never destroyed: values may be dropped by objects of static lifetime.
  static Table* t = new Table;
  return *t;
}

}  // namespace

void vel_sticky_add(const void* object, uint32_t key, void* value) {
  table().add(object, key, value);
}

void* vel_sticky_get(const void* object, uint32_t key) {
  const Entry* e =
      table().find(object, [key](const Entry& candidate) { return candidate.key == key; });
  return e != nullptr ? e->value : nullptr;
}

bool vel_sticky_remove(const void* object, void* value) {
  return table().remove_first(object, [value](const Entry& e) { return e.value == value; });
}

bool vel_sticky_remove_for_key(const void* object, uint32_t key) {
  return table().remove_first(object, [key](const Entry& e) { return e.key == key; });
}
