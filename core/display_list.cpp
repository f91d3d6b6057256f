#include "core/display_list.h"

#include <cstdint>
#include <exception>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error.h"

namespace {

// Gives every mark met by one populate a dense number, so what is known of
// the marks lives in plain arrays. Open addressing keyed by the mark's
// address: populating runs for every view on every repaint, so the cost per
// appearance must stay close to that of walking the appearances.
class MarkIndex {
 public:
  MarkIndex() : slots_(1024) {}

  uint32_t get(const VelMark* mark) {
    if (mark == nullptr) {
      if (null_index_ == kNone) null_index_ = count_++;
      return null_index_;
    }
    if ((used_ + 1) * 2 > slots_.size()) grow();
    Slot* slot = probe(slots_, mark);
    if (slot->mark == nullptr) {
      slot->mark = mark;
      slot->index = count_++;
      ++used_;
    }
    return slot->index;
  }

  // The number of marks met so far; their numbers are below it.
  uint32_t count() const { return count_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Slot {
    const VelMark* mark = nullptr;
    uint32_t index = 0;
  };

  static Slot* probe(std::vector<Slot>& slots, const VelMark* mark) {
    const size_t mask = slots.size() - 1;
    // Fibonacci hashing spreads the evenly spaced addresses of the marks
    // over the table.
    const uint64_t h =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mark)) * UINT64_C(0x9E3779B97F4A7C15);
    size_t i = static_cast<size_t>(h >> 32) & mask;
    while (slots[i].mark != nullptr && slots[i].mark != mark) i = (i + 1) & mask;
    return &slots[i];
  }

  void grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    for (const Slot& s : slots_) {
      if (s.mark != nullptr) *probe(bigger, s.mark) = s;
    }
    slots_ = std::move(bigger);
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  uint32_t count_ = 0;
  uint32_t null_index_ = kNone;
};

// An appearance waiting for the decision that the next report makes.
struct Pending {
  VelMarkAppearance* appearance;
  uint32_t mark;  // its MarkIndex number
};

int32_t mark_number(const VelMarkAppearance* appearance) {
  return appearance != nullptr && appearance->mark != nullptr ? appearance->mark->number : 0;
}

// Merges two sorted lists into target; on equal numbers the first list's
// item goes first, which keeps the sort stable.
void merge(VelList<VelMarkDisplayListItem>& target, VelList<VelMarkDisplayListItem>& a,
           VelList<VelMarkDisplayListItem>& b) {
  while (!a.empty() && !b.empty()) {
    VelList<VelMarkDisplayListItem>& from =
        mark_number(b.first()->mark_appearance) < mark_number(a.first()->mark_appearance) ? b : a;
    target.append(VelList<VelMarkDisplayListItem>::remove(from.first()));
  }
  for (VelList<VelMarkDisplayListItem>* rest : {&a, &b}) {
    while (!rest->empty()) target.append(VelList<VelMarkDisplayListItem>::remove(rest->first()));
  }
}

// Sorts the first n items of list by moving them between lists: no item is
// copied and nothing is allocated.
void merge_sort(VelList<VelMarkDisplayListItem>& list, size_t n) {
  if (n < 2) return;
  VelList<VelMarkDisplayListItem> left;
  VelList<VelMarkDisplayListItem> right;
  const size_t half = n / 2;
  for (size_t i = 0; i < half; ++i) {
    left.append(VelList<VelMarkDisplayListItem>::remove(list.first()));
  }
  for (size_t i = half; i < n; ++i) {
    right.append(VelList<VelMarkDisplayListItem>::remove(list.first()));
  }
  merge_sort(left, half);
  merge_sort(right, n - half);
  merge(list, left, right);
}

}  // namespace

std::unique_ptr<VelMarkDisplayList> vel_mark_display_list_new() {
  return vel_error_guard([] { return std::make_unique<VelMarkDisplayList>(); });
}

void vel_mark_display_list_destroy(VelMarkDisplayList* list) {
  delete list;
}

bool vel_mark_display_list_populate(VelMarkDisplayList& list, const VelReportType& /*type*/,
                                    const VelView& view, const VelReport& report,
                                    const VelViewDisplayOptions& display,
                                    int32_t highlighted_mark_number) {
  if (display.hide_all_marks) return true;
  const bool show_erased_marks = display.show_erased_marks;
  const bool hide_unchanged_marks = display.hide_unchanged_marks;
  return vel_error_guard([&] {
    // The report's own chain gives the type's reports, so a report is never
    // walked past when it is not in the type given.
    const VelReport* previous = report.prev_record();
    const VelReport* first = &report;
    if (show_erased_marks) {
      if (hide_unchanged_marks) {
        if (previous != nullptr) first = previous;
      } else {
        while (first->prev_record() != nullptr) first = first->prev_record();
      }
    }

    MarkIndex index;
    // By mark number: the position in the walk of the last report seen to
    // hold the mark, and its first appearance in the report before the shown one.
    std::vector<uint32_t> present_in;
    std::vector<const VelMarkAppearance*> look_before;
    auto number_of = [&](const VelMark* mark) {
      uint32_t i = index.get(mark);
      if (i >= present_in.size()) {
        present_in.resize(static_cast<size_t>(i) * 2 + 64, 0);
        if (hide_unchanged_marks) look_before.resize(present_in.size(), nullptr);
      }
      return i;
    };

    if (hide_unchanged_marks && previous != nullptr) {
      if (const VelViewAppearance* va = vel_report_get_view_appearance_for_view(*previous, &view)) {
        for (const VelMarkAppearance* ma : va->mark_appearances) {
          uint32_t i = number_of(ma->mark);
          if (look_before[i] == nullptr) look_before[i] = ma;
        }
      }
    }

    auto add = [&](VelMarkAppearance* ma, bool inherited) {
      auto item = std::make_unique<VelMarkDisplayListItem>();
      item->mark_appearance = ma;
      item->inherited = inherited;
      item->dimmed = highlighted_mark_number != 0 && mark_number(ma) != highlighted_mark_number;
      list.items.append(std::move(item));
    };

    // Each report's appearances are walked once: a report's marks are entered
    // as it is walked, and then decide which appearances of the report before
    // it are inherited.
    std::vector<Pending> pending;
    std::vector<Pending> current;
    uint32_t position = 0;
    for (const VelReport* r = first; r != nullptr; r = r->next_record()) {
      ++position;
      current.clear();
      if (const VelViewAppearance* va = vel_report_get_view_appearance_for_view(*r, &view)) {
        for (VelMarkAppearance* ma : va->mark_appearances) {
          uint32_t i = number_of(ma->mark);
          present_in[i] = position;
          current.push_back({ma, i});
        }
      }
      // Shown from this report, unless it erased them.
      for (const Pending& p : pending) {
        if (present_in[p.mark] != position) add(p.appearance, true);
      }
      if (r == &report) {
        for (const Pending& p : current) {
          if (hide_unchanged_marks && previous != nullptr) {
            const VelMarkAppearance* before = look_before[p.mark];
            if (before != nullptr && !vel_mark_appearance_is_different(*before, *p.appearance)) {
              continue;
            }
          }
          add(p.appearance, false);
        }
        break;
      }
      pending.swap(current);
    }
    return true;
  });
}

void vel_mark_display_list_sort_by_id(VelMarkDisplayList& list) {
  merge_sort(list.items, static_cast<size_t>(list.items.count()));
}

VelMarkDisplayListItem* vel_mark_display_list_add_item(
    VelMarkDisplayList& list, std::unique_ptr<VelMarkDisplayListItem> item) {
  if (item == nullptr) return nullptr;
  return list.items.append(std::move(item));
}

std::unique_ptr<VelMarkDisplayListItem> vel_mark_display_list_item_new(
    VelMarkAppearance* appearance) {
  return vel_error_guard([&] {
    auto item = std::make_unique<VelMarkDisplayListItem>();
    item->mark_appearance = appearance;
    return item;
  });
}

std::unique_ptr<VelMarkDisplayListItem> vel_mark_display_list_item_remove(
    VelMarkDisplayListItem* item) {
  return VelList<VelMarkDisplayListItem>::remove(item);
}

void vel_mark_display_list_item_destroy(VelMarkDisplayListItem* item) {
  VelList<VelMarkDisplayListItem>::destroy(item);
}

int vel_mark_display_list_item_get_index(const VelMarkDisplayListItem& item) {
  return item.list_index();
}

std::unique_ptr<VelViewDisplayList> vel_view_display_list_new() {
  return vel_error_guard([] { return std::make_unique<VelViewDisplayList>(); });
}

void vel_view_display_list_destroy(VelViewDisplayList* list) {
  delete list;
}

bool vel_view_display_list_populate(VelViewDisplayList& list, const VelReport& report,
                                    const VelViewDisplayOptions& display) {
  const bool show_erased_views = display.show_erased_views;
  return vel_error_guard([&] {
    auto add = [&](VelViewAppearance* va, bool from_earlier_report) {
      auto item = std::make_unique<VelViewDisplayListItem>();
      item->view_appearance = va;
      item->from_earlier_report = from_earlier_report;
      list.items.append(std::move(item));
    };
    for (VelViewAppearance* va : report.view_appearances) add(va, false);
    if (!show_erased_views) return true;

    // The views that the reports from the one being visited up to the shown
    // one have; a report's own views join only after it was visited.
    std::unordered_set<const VelView*> later;
    for (const VelViewAppearance* va : report.view_appearances) later.insert(va->view);
    for (const VelReport* r = report.prev_record(); r != nullptr; r = r->prev_record()) {
      for (VelViewAppearance* va : r->view_appearances) {
        if (later.count(va->view) == 0) add(va, true);
      }
      for (const VelViewAppearance* va : r->view_appearances) later.insert(va->view);
    }
    return true;
  });
}

VelViewDisplayListItem* vel_view_display_list_get_item(const VelViewDisplayList& list, int index) {
  return list.items.at(index);
}

VelViewDisplayListItem* vel_view_display_list_add_item(
    VelViewDisplayList& list, std::unique_ptr<VelViewDisplayListItem> item) {
  if (item == nullptr) return nullptr;
  return list.items.append(std::move(item));
}

std::unique_ptr<VelViewDisplayListItem> vel_view_display_list_item_new(
    VelViewAppearance* appearance) {
  return vel_error_guard([&] {
    auto item = std::make_unique<VelViewDisplayListItem>();
    item->view_appearance = appearance;
    return item;
  });
}

std::unique_ptr<VelViewDisplayListItem> vel_view_display_list_item_remove(
    VelViewDisplayListItem* item) {
  return VelList<VelViewDisplayListItem>::remove(item);
}

void vel_view_display_list_item_destroy(VelViewDisplayListItem* item) {
  VelList<VelViewDisplayListItem>::destroy(item);
}
