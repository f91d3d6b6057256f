#include "core/remark.h"

#include <cstring>
#include <utility>

#include "core/error.h"

namespace {

bool sorts_after(const std::string& a, const std::string& b) {
  return vel_remark_code_compare(a, b) > 0;
}

// Whether remark a goes strictly before remark b: remarks without a code go
// behind every coded one.
bool goes_before(const VelRemark& a, const VelRemark& b) {
  if (a.code.empty()) return false;
  return b.code.empty() || sorts_after(b.code, a.code);
}

// Moves the records of a and b into target in order; on a tie a's record
// goes first, which keeps the sort stable.
void merge(VelRemarkList& target, VelRemarkList& a, VelRemarkList& b) {
  while (!a.empty() && !b.empty()) {
    VelRemarkList& from = goes_before(*b.first(), *a.first()) ? b : a;
    target.append(VelRemarkList::remove(from.first()));
  }
  for (VelRemarkList* rest : {&a, &b})
    while (!rest->empty()) target.append(VelRemarkList::remove(rest->first()));
}

// Sorts the n records of list by moving them between lists: nothing is copied
// or allocated, so it cannot fail half-way, and the depth is log n.
void merge_sort(VelRemarkList& list, int n) {
  if (n < 2) return;
  const int half = n / 2;
  VelRemarkList left;
  for (int i = 0; i < half; ++i) left.append(VelRemarkList::remove(list.first()));
  VelRemarkList right(std::move(list));
  merge_sort(left, half);
  merge_sort(right, n - half);
  merge(list, left, right);
}

bool is_sorted(const VelRemarkList& list) {
  for (const VelRemark* r = list.first(); r != nullptr && r->next_record() != nullptr;
       r = r->next_record()) {
    if (goes_before(*r->next_record(), *r)) return false;
  }
  return true;
}

}  // namespace

int vel_remark_code_compare(const std::string& a, const std::string& b) {
  // Each comparison breaks the ties of the one before, so "A07" and "a7"
  // still get a fixed order; strcmp last makes the order total.
  int result = strnatzerocasecmp(a.c_str(), b.c_str());
  if (result == 0) result = strnatcasecmp(a.c_str(), b.c_str());
  if (result == 0) result = strnatzerocmp(a.c_str(), b.c_str());
  if (result == 0) result = strnatcmp(a.c_str(), b.c_str());
  if (result == 0) result = std::strcmp(a.c_str(), b.c_str());
  return result;
}

std::unique_ptr<VelRemark> vel_remark_new() {
  return std::make_unique<VelRemark>();
}

std::unique_ptr<VelRemark> vel_remark_clone(const VelRemark& remark) {
  return vel_error_guard([&] { return std::make_unique<VelRemark>(remark); });
}

std::unique_ptr<VelRemark> vel_remark_remove(VelRemark* remark) {
  return VelRemarkList::remove(remark);
}

void vel_remark_destroy(VelRemark* remark) {
  VelRemarkList::destroy(remark);
}

int vel_remark_get_index(const VelRemark& remark) {
  return remark.list_index();
}

std::unique_ptr<VelRemarkList> vel_remark_list_new() {
  return std::make_unique<VelRemarkList>();
}

void vel_remark_list_destroy(VelRemarkList* list) {
  delete list;
}

void vel_remark_list_destroy_remarks(VelRemarkList& list) {
  list.clear();
}

VelRemark* vel_remark_list_add_remark_first(VelRemarkList& list,
                                            std::unique_ptr<VelRemark> remark) {
  return list.prepend(std::move(remark));
}

VelRemark* vel_remark_list_add_remark_last(VelRemarkList& list, std::unique_ptr<VelRemark> remark) {
  return list.append(std::move(remark));
}

VelRemark* vel_remark_list_add_remark_sorted(VelRemarkList& list,
                                             std::unique_ptr<VelRemark> remark) {
  if (remark == nullptr) return nullptr;
  if (remark->code.empty()) return list.append(std::move(remark));
  // Remarks still without a code stay behind every coded one.
  for (VelRemark* r : list)
    if (r->code.empty() || sorts_after(r->code, remark->code))
      return list.insert_before(r, std::move(remark));
  return list.append(std::move(remark));
}

void vel_remark_list_sort(VelRemarkList& list) {
  // Files keep their remarks sorted, so most lists need no more than a look.
  if (is_sorted(list)) return;
  merge_sort(list, list.count());
}

bool vel_remark_list_copy_remarks(VelRemarkList& target, const VelRemarkList& source) {
  return vel_error_guard([&] {
    // Clone first: target and source may be the same list, and a failed copy
    // leaves the target as it was.
    VelRemarkList copies;
    for (const VelRemark* r : source) copies.append(std::make_unique<VelRemark>(*r));
    while (VelRemark* r = copies.first()) target.append(VelRemarkList::remove(r));
    return true;
  });
}

VelRemark* vel_remark_list_get_remark_for_code(const VelRemarkList& list, std::string_view code) {
  for (VelRemark* r : list)
    if (r->code == code) return r;
  return nullptr;
}

bool vel_remark_list_has_remark(const VelRemarkList& list, std::string_view code,
                                const VelLangstr& description) {
  const VelRemark* r = vel_remark_list_get_remark_for_code(list, code);
  return r != nullptr && vel_langstr_is_identical(r->description, description);
}

bool vel_remark_list_is_subset(const VelRemarkList& a, const VelRemarkList& b) {
  for (const VelRemark* x : a) {
    bool found = false;
    for (const VelRemark* y : b) {
      if (y->code == x->code && vel_langstr_is_subset(x->description, y->description)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool vel_remark_list_remark_is_mergeable(const VelRemarkList& list, const VelRemark& remark) {
  const VelRemark* r = vel_remark_list_get_remark_for_code(list, remark.code);
  return r == nullptr || vel_langstr_is_mergeable(r->description, remark.description);
}

bool vel_remark_list_remarks_are_mergeable(const VelRemarkList& list, const VelRemarkList& other) {
  for (const VelRemark* o : other)
    if (!vel_remark_list_remark_is_mergeable(list, *o)) return false;
  return true;
}

void vel_remark_list_merge_remark(VelRemarkList& list, const VelRemark& remark) {
  vel_error_guard([&] {
    VelRemark* r = vel_remark_list_get_remark_for_code(list, remark.code);
    if (r == nullptr)
      vel_remark_list_add_remark_sorted(list, vel_remark_clone(remark));
    else
      vel_langstr_merge(r->description, remark.description);
  });
}

std::unique_ptr<VelCodeset> vel_codeset_new() {
  return std::make_unique<VelCodeset>();
}

std::unique_ptr<VelCodeset> vel_codeset_clone(const VelCodeset& codeset) {
  return vel_error_guard([&] { return std::make_unique<VelCodeset>(codeset); });
}

std::unique_ptr<VelCodeset> vel_codeset_remove(VelCodeset* codeset) {
  return VelList<VelCodeset>::remove(codeset);
}

void vel_codeset_destroy(VelCodeset* codeset) {
  VelList<VelCodeset>::destroy(codeset);
}

int vel_codeset_get_index(const VelCodeset& codeset) {
  return codeset.list_index();
}
