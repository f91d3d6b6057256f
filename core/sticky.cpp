#include "core/sticky.h"

#include <cstddef>
#include <cstdint>

#include "core/probe_table.h"

namespace {

struct StickyValue {
  const void* object = nullptr;
  void* value = nullptr;
  uint32_t key = 0;
  bool taken = false;
  bool used() const { return taken; }
};

size_t hash_of(const void* object) {
  // Objects lie a few dozen bytes apart: their addresses' bits are spread
  // so that neighbours do not fill one run.
  const uint64_t mixed = reinterpret_cast<uintptr_t>(object) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(mixed ^ (mixed >> 29));
}

struct StickyHash {
  size_t operator()(const StickyValue& v) const { return hash_of(v.object); }
};

// Every object's values, each object's in the order they were added.
using Table = VelProbeTable<StickyValue, StickyHash>;

Table& table() {
  // Never destroyed: values may be dropped by objects of static lifetime.
  static Table* t = new Table;
  return *t;
}

template <class Match>
bool remove_first(const void* object, Match match) {
  Table& t = table();
  StickyValue* found = t.find(hash_of(object), [object, &match](const StickyValue& v) {
    return v.object == object && match(v);
  });
  if (found == nullptr) return false;
  t.erase(found);
  return true;
}

}  // namespace

void vel_sticky_add(const void* object, uint32_t key, void* value) {
  table().add(StickyValue{object, value, key, true});
}

void* vel_sticky_get(const void* object, uint32_t key) {
  const StickyValue* found = table().find(hash_of(object), [object, key](const StickyValue& v) {
    return v.object == object && v.key == key;
  });
  return found != nullptr ? found->value : nullptr;
}

bool vel_sticky_remove(const void* object, void* value) {
  return remove_first(object, [value](const StickyValue& v) { return v.value == value; });
}

bool vel_sticky_remove_for_key(const void* object, uint32_t key) {
  return remove_first(object, [key](const StickyValue& v) { return v.key == key; });
}
