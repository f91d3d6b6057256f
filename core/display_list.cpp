#include "core/display_list.h"

#include <cstdint>
#include <exception>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error.h"

namespace {

template <class F>
auto guard(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    vel_error_set_out_of_memory();
  } catch (const std::exception&) {
    vel_error_set_unknown();
  }
  if constexpr (!std::is_void_v<decltype(f())>) return {};
}

// What one populate knows of a mark: the last report (by its position in the
// walk) that holds it, and its appearance in the report before the shown one.
struct MarkSlot {
  const VelMark* mark = nullptr;
  uint32_t present_in = 0;
  const VelMarkAppearance* previous = nullptr;
};

// An open-addressing table keyed by the mark's address. Populating runs for
// every view on every repaint, so the per-mark cost must stay close to that
// of walking the appearances.
class MarkTable {
 public:
  MarkTable() : slots_(64) {}

  MarkSlot& get(const VelMark* mark) {
    if (mark == nullptr) return null_slot_;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    MarkSlot* slot = probe(slots_, mark);
    if (slot->mark == nullptr) {
      slot->mark = mark;
      ++count_;
    }
    return *slot;
  }

 private:
  static MarkSlot* probe(std::vector<MarkSlot>& slots, const VelMark* mark) {
    const size_t mask = slots.size() - 1;
    // Fibonacci hashing spreads the aligned addresses over the table.
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mark)) *
                       UINT64_C(0x9E3779B97F4A7C15);
    size_t i = static_cast<size_t>(h >> 32) & mask;
    while (slots[i].mark != nullptr && slots[i].mark != mark) i = (i + 1) & mask;
    return &slots[i];
  }

  void grow() {
    std::vector<MarkSlot> bigger(slots_.size() * 2);
    for (const MarkSlot& s : slots_) {
      if (s.mark != nullptr) *probe(bigger, s.mark) = s;
    }
    slots_ = std::move(bigger);
  }

  std::vector<MarkSlot> slots_;
  size_t count_ = 0;
  MarkSlot null_slot_;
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
  return guard([] { return std::make_unique<VelMarkDisplayList>(); });
}

void vel_mark_display_list_destroy(VelMarkDisplayList* list) {
  delete list;
}

bool vel_mark_display_list_populate(VelMarkDisplayList& list, const VelReportType& /*type*/,
                                    const VelView& view, const VelReport& report,
                                    bool hide_all_marks, bool show_erased_marks,
                                    bool hide_unchanged_marks, int32_t highlighted_mark_number) {
  if (hide_all_marks) return true;
  return guard([&] {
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

    MarkTable marks;
    if (hide_unchanged_marks && previous != nullptr) {
      if (const VelViewAppearance* va = vel_report_get_view_appearance_for_view(*previous, &view)) {
        for (const VelMarkAppearance* ma : va->mark_appearances) {
          MarkSlot& slot = marks.get(ma->mark);
          if (slot.previous == nullptr) slot.previous = ma;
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

    // Each report's marks are entered once, as the next report of the one
    // before it, so the walk stays linear however many marks there are.
    uint32_t position = 1;
    const VelViewAppearance* va = vel_report_get_view_appearance_for_view(*first, &view);
    for (const VelReport* r = first; r != nullptr; r = r->next_record(), ++position) {
      const bool shown = r == &report;
      const VelViewAppearance* next_va = nullptr;
      if (!shown && r->next_record() != nullptr) {
        next_va = vel_report_get_view_appearance_for_view(*r->next_record(), &view);
        if (next_va != nullptr) {
          for (const VelMarkAppearance* ma : next_va->mark_appearances) {
            marks.get(ma->mark).present_in = position + 1;
          }
        }
      }
      if (va != nullptr) {
        for (VelMarkAppearance* ma : va->mark_appearances) {
          if (!shown) {
            // Shown from a later report, unless erased in the next one.
            if (marks.get(ma->mark).present_in != position + 1) add(ma, true);
          } else if (hide_unchanged_marks && previous != nullptr) {
            const VelMarkAppearance* before = marks.get(ma->mark).previous;
            if (before == nullptr || vel_mark_appearance_is_different(*before, *ma)) add(ma, false);
          } else {
            add(ma, false);
          }
        }
      }
      if (shown) break;
      va = next_va;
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
  return guard([&] {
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
  return guard([] { return std::make_unique<VelViewDisplayList>(); });
}

void vel_view_display_list_destroy(VelViewDisplayList* list) {
  delete list;
}

bool vel_view_display_list_populate(VelViewDisplayList& list, const VelReport& report,
                                    bool show_erased_views) {
  return guard([&] {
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
  return guard([&] {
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
