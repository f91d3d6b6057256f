// A hash table in one block: linear probing, and a removal shifts the rest
// of its run back instead of leaving a mark. So the entries of one hash stay
// in the order they were added, through removals and growth, and a lookup
// finds the earliest first. A node per entry, as node-based maps make, costs
// a list's first fill and its end more than the rest of the work.
//
// Slot: a default-made slot is free and used() tells a taken one; HashOf
// gives a taken slot's hash.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <class Slot, class HashOf>
class VelProbeTable {
 public:
  // The first taken slot of that hash, in the order added, that matches.
  template <class Match>
  Slot* find(size_t hash, Match match) {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & mask();; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (!slot.used()) return nullptr;
      if (match(slot)) return &slot;
    }
  }
  template <class Match>
  const Slot* find(size_t hash, Match match) const {
    return const_cast<VelProbeTable*>(this)->find(hash, match);
  }

  // After every slot of the same hash.
  void add(const Slot& slot) {
    add_unless(slot, [](const Slot&) { return false; });
  }
  // As add(), but false, adding nothing, where a slot of the same hash
  // matches.
  template <class Match>
  bool add_unless(const Slot& slot, Match match) {
    reserve(size_ + 1);
    size_t i = HashOf{}(slot)&mask();
    for (; slots_[i].used(); i = (i + 1) & mask()) {
      if (match(slots_[i])) return false;
    }
    slots_[i] = slot;
    ++size_;
    return true;
  }

  // A slot that find() returned.
  void erase(Slot* slot) {
    size_t hole = static_cast<size_t>(slot - slots_.data());
    // The later slots of the run move up where their search passes the hole,
    // so that no search stops short at it; they keep their order.
    for (size_t i = (hole + 1) & mask(); slots_[i].used(); i = (i + 1) & mask()) {
      const size_t from_home = (i - HashOf{}(slots_[i])) & mask();
      if (from_home >= ((i - hole) & mask())) {
        slots_[hole] = std::move(slots_[i]);
        hole = i;
      }
    }
    slots_[hole] = Slot{};
    --size_;
  }

  // Room for `count` entries without growing.
  void reserve(size_t count) {
    if (count + count / 2 <= slots_.size()) return;
    size_t capacity = 16;
    while (capacity < count + count / 2) capacity *= 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    // Each run from its start, so that its slots go in in their order; a
    // run may wrap round the end of the block.
    size_t start = 0;
    while (start < old.size() && old[start].used()) ++start;
    for (size_t n = 0; n < old.size(); ++n) {
      const Slot& slot = old[(start + n) & (old.size() - 1)];
      if (slot.used()) place(slot);
    }
  }

  size_t size() const { return size_; }

 private:
  size_t mask() const { return slots_.size() - 1; }
  void place(const Slot& slot) {
    size_t i = HashOf{}(slot)&mask();
    while (slots_[i].used()) i = (i + 1) & mask();
    slots_[i] = slot;
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};
