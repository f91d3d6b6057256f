#include "core/sticky.h"

#include <array>
#include <cstdint>
#include <memory>

#include "core/list.h"

namespace {

struct VelStickyEntry : VelListNode<VelStickyEntry> {
  const void* object = nullptr;
  uint32_t key = 0;
  void* value = nullptr;
};

using Bucket = VelList<VelStickyEntry>;

// Objects are at least 8-byte aligned, so the low three bits carry nothing.
Bucket& bucket_for(const void* object) {
  static std::array<Bucket, 256> buckets;
  return buckets[(reinterpret_cast<uintptr_t>(object) >> 3) & 255];
}

template <class Match>
bool remove_first(const void* object, Match match) {
  for (VelStickyEntry* e = bucket_for(object).first(); e != nullptr; e = e->next_record()) {
    if (e->object == object && match(*e)) {
      bucket_for(object).remove(e);
      return true;
    }
  }
  return false;
}

}  // namespace

void vel_sticky_add(const void* object, uint32_t key, void* value) {
  auto entry = std::make_unique<VelStickyEntry>();
  entry->object = object;
  entry->key = key;
  entry->value = value;
  bucket_for(object).append(std::move(entry));
}

void* vel_sticky_get(const void* object, uint32_t key) {
  for (VelStickyEntry* e = bucket_for(object).first(); e != nullptr; e = e->next_record()) {
    if (e->object == object && e->key == key) return e->value;
  }
  return nullptr;
}

bool vel_sticky_remove(const void* object, void* value) {
  return remove_first(object, [value](const VelStickyEntry& e) { return e.value == value; });
}

bool vel_sticky_remove_for_key(const void* object, uint32_t key) {
  return remove_first(object, [key](const VelStickyEntry& e) { return e.key == key; });
}
