// The one list of model records: doubly linked between a head and a tail
// sentinel, owning its records. Records derive from VelListNode<T>, so a record
// alone knows its neighbours and its index, as the file writers need.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

template <class T>
class VelList;

template <class T>
class VelListNode {
 public:
  VelListNode() = default;
  // A copied record starts unlinked: links belong to the list, not the value.
  VelListNode(const VelListNode&) {}
  VelListNode& operator=(const VelListNode&) { return *this; }

  // The neighbouring records, or null at either end of the list (and for an
  // unlinked record).
  T* next_record() const { return is_record(next_) ? static_cast<T*>(next_) : nullptr; }
  T* prev_record() const { return is_record(prev_) ? static_cast<T*>(prev_) : nullptr; }

  bool is_linked() const { return prev_ != nullptr; }

  // Steps back to the head: the first record has index 0, the tail sentinel
  // the number of records. An unlinked record has index 0.
  int list_index() const {
    int index = 0;
    for (const VelListNode* p = prev_; p != nullptr && p->prev_ != nullptr; p = p->prev_) ++index;
    return index;
  }

 private:
  friend class VelList<T>;
  // Sentinels have one null link; linked records have none.
  static bool is_record(const VelListNode* n) {
    return n != nullptr && n->prev_ != nullptr && n->next_ != nullptr;
  }

  VelListNode* prev_ = nullptr;
  VelListNode* next_ = nullptr;
};

template <class T>
class VelList {
 public:
  VelList() { link_sentinels(); }
  ~VelList() { clear(); }

  // A copy holds copies of the records, in order; records that cannot be
  // copied make the list uncopyable too.
  VelList(const VelList& other) requires std::is_copy_constructible_v<T> {
    link_sentinels();
    try {
      for (const T* r : other) append(std::make_unique<T>(*r));
    } catch (...) {
      clear();  // no destructor runs for a half-built list
      throw;
    }
  }
  VelList& operator=(const VelList& other) requires std::is_copy_constructible_v<T> {
    // Copy first, so that running out of memory leaves this list as it was.
    if (this != &other) {
      VelList copy(other);
      clear();
      take_from(copy);
    }
    return *this;
  }

  VelList(VelList&& other) noexcept {
    link_sentinels();
    take_from(other);
  }
  VelList& operator=(VelList&& other) noexcept {
    if (this != &other) {
      clear();
      take_from(other);
    }
    return *this;
  }

  bool empty() const { return head_.next_ == &tail_; }
  T* first() const { return empty() ? nullptr : static_cast<T*>(head_.next_); }
  T* last() const { return empty() ? nullptr : static_cast<T*>(tail_.prev_); }

  // The tail sentinel's index: the number of records.
  int count() const { return tail_.list_index(); }

  // The record at a 0-based position, or null.
  T* at(int index) const {
    if (index < 0) return nullptr;
    T* r = first();
    while (r != nullptr && index-- > 0) r = r->next_record();
    return r;
  }

  T* append(std::unique_ptr<T> record) { return link_before(&tail_, std::move(record)); }
  T* prepend(std::unique_ptr<T> record) { return link_before(head_.next_, std::move(record)); }

  // Links a record before `pos`, or at the end when `pos` is null.
  T* insert_before(T* pos, std::unique_ptr<T> record) {
    return link_before(pos != nullptr ? static_cast<VelListNode<T>*>(pos) : &tail_,
                       std::move(record));
  }
  // Links a record after `pos`, or at the start when `pos` is null.
  T* insert_after(T* pos, std::unique_ptr<T> record) {
    VelListNode<T>* p = pos != nullptr ? static_cast<VelListNode<T>*>(pos) : &head_;
    return link_before(p->next_, std::move(record));
  }

  // Links a record next to a linked sibling, whichever list holds it; null when
  // the sibling is in no list.
  static T* link_after(T* sibling, std::unique_ptr<T> record) {
    if (sibling == nullptr || !sibling->is_linked()) return nullptr;
    return link_after_node(sibling, std::move(record));
  }
  static T* link_before(T* sibling, std::unique_ptr<T> record) {
    if (sibling == nullptr || !sibling->is_linked()) return nullptr;
    return link_before(static_cast<VelListNode<T>*>(sibling), std::move(record));
  }

  // Unlinks a record of this list and hands ownership back; nothing is freed.
  static std::unique_ptr<T> remove(T* record) {
    if (record == nullptr) return nullptr;
    VelListNode<T>* n = record;
    if (n->prev_ != nullptr) {
      n->prev_->next_ = n->next_;
      n->next_->prev_ = n->prev_;
      n->prev_ = nullptr;
      n->next_ = nullptr;
    }
    return std::unique_ptr<T>(record);
  }

  // Unlinks and frees a record; null is accepted.
  static void destroy(T* record) { remove(record); }

  void clear() {
    while (!empty()) remove(first());
  }

  // Swaps a record with its predecessor or successor; records keep their identity.
  static bool move_up(T* record) {
    T* p = record != nullptr ? record->prev_record() : nullptr;
    if (p == nullptr) return false;
    VelListNode<T>* before = static_cast<VelListNode<T>*>(p)->prev_;
    std::unique_ptr<T> r = remove(record);
    link_after_node(before, std::move(r));
    return true;
  }
  static bool move_down(T* record) {
    T* n = record != nullptr ? record->next_record() : nullptr;
    if (n == nullptr) return false;
    std::unique_ptr<T> r = remove(record);
    link_after_node(n, std::move(r));
    return true;
  }

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T*;
    using difference_type = std::ptrdiff_t;
    using pointer = T**;
    using reference = T*;
    explicit iterator(T* r) : r_(r) {}
    T* operator*() const { return r_; }
    iterator& operator++() {
      r_ = r_->next_record();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return r_ == o.r_; }
    bool operator!=(const iterator& o) const { return r_ != o.r_; }

   private:
    T* r_;
  };
  iterator begin() const { return iterator(first()); }
  iterator end() const { return iterator(nullptr); }

 private:
  void link_sentinels() {
    head_.prev_ = nullptr;
    head_.next_ = &tail_;
    tail_.prev_ = &head_;
    tail_.next_ = nullptr;
  }

  void take_from(VelList& other) {
    if (other.empty()) return;
    head_.next_ = other.head_.next_;
    tail_.prev_ = other.tail_.prev_;
    head_.next_->prev_ = &head_;
    tail_.prev_->next_ = &tail_;
    other.link_sentinels();
  }

  static T* link_before(VelListNode<T>* pos, std::unique_ptr<T> record) {
    return link_after_node(pos->prev_, std::move(record));
  }

  static T* link_after_node(VelListNode<T>* pos, std::unique_ptr<T> record) {
    T* r = record.release();
    VelListNode<T>* n = r;
    n->prev_ = pos;
    n->next_ = pos->next_;
    pos->next_->prev_ = n;
    pos->next_ = n;
    return r;
  }

  VelListNode<T> head_;
  VelListNode<T> tail_;
};
