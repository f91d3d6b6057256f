#include "core/sticky.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

struct StickyValue {
  uint32_t key;
  void* value;
};

// Each object's values in the order they were added.
using Table = std::unordered_map<const void*, std::vector<StickyValue>>;

Table& table() {
  // Never destroyed: values may be dropped by objects of static lifetime.
  static Table* t = new Table;
  return *t;
}

template <class Match>
bool remove_first(const void* object, Match match) {
  Table& t = table();
  const auto values = t.find(object);
  if (values == t.end()) return false;
  std::vector<StickyValue>& list = values->second;
  const auto found = std::find_if(list.begin(), list.end(), match);
  if (found == list.end()) return false;
  list.erase(found);
  if (list.empty()) t.erase(values);
  return true;
}

}  // namespace

void vel_sticky_add(const void* object, uint32_t key, void* value) {
  table()[object].push_back({key, value});
}

void* vel_sticky_get(const void* object, uint32_t key) {
  const Table& t = table();
  const auto values = t.find(object);
  if (values == t.end()) return nullptr;
  for (const StickyValue& v : values->second)
    if (v.key == key) return v.value;
  return nullptr;
}

bool vel_sticky_remove(const void* object, void* value) {
  return remove_first(object, [value](const StickyValue& v) { return v.value == value; });
}

bool vel_sticky_remove_for_key(const void* object, uint32_t key) {
  return remove_first(object, [key](const StickyValue& v) { return v.key == key; });
}
