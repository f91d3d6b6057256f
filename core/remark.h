// Remarks (a code with a multilingual description), remark lists kept in the
// natural order of their codes, and remark codesets.
#pragma once

#include "core/langstr.h"
#include "core/list.h"
#include "core/natural_order.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct VelRemark : VelListNode<VelRemark> {
  std::string code;  // ISO-8859-1; empty only while the remark is being built
  VelLangstr description;
};

// Owns its remarks. Lists built with vel_remark_list_add_remark_sorted are in
// natural code order; equal codes keep their order of insertion.
using VelRemarkList = VelList<VelRemark>;

struct VelCodeset : VelListNode<VelCodeset> {
  VelLangstr name;
  VelLangstr author;    // empty when there is none
  std::string version;  // ISO-8859-1; empty when not set
  VelRemarkList remarks;
  // Set at run time when a workspace codeset supersedes this one; never saved.
  uint32_t outdated = 0;
};

// The natural order of remark codes, with every tie broken: negative, zero
// (for equal codes only) or positive.
int vel_remark_code_compare(const std::string& a, const std::string& b);

std::unique_ptr<VelRemark> vel_remark_new();
std::unique_ptr<VelRemark> vel_remark_clone(const VelRemark& remark);
// Unlinks the remark from its list and hands it back; nothing is freed.
std::unique_ptr<VelRemark> vel_remark_remove(VelRemark* remark);
// Unlinks and frees; null is accepted.
void vel_remark_destroy(VelRemark* remark);
int vel_remark_get_index(const VelRemark& remark);

std::unique_ptr<VelRemarkList> vel_remark_list_new();
void vel_remark_list_destroy(VelRemarkList* list);
void vel_remark_list_destroy_remarks(VelRemarkList& list);
VelRemark* vel_remark_list_add_remark_first(VelRemarkList& list, std::unique_ptr<VelRemark> remark);
VelRemark* vel_remark_list_add_remark_last(VelRemarkList& list, std::unique_ptr<VelRemark> remark);
// Links the remark at its place in natural code order, after any equal codes.
// A remark without a code goes last.
VelRemark* vel_remark_list_add_remark_sorted(VelRemarkList& list,
                                             std::unique_ptr<VelRemark> remark);
// Puts the remarks into the order that adding them one by one with
// vel_remark_list_add_remark_sorted would give: natural code order, equal
// codes and remarks without a code in their present order, the latter last.
// A stable merge sort, so it takes n log n comparisons where adding them one
// by one takes n squared; nothing is allocated and it cannot fail.
void vel_remark_list_sort(VelRemarkList& list);
// Appends clones of source's remarks in source order, without sorting; false
// with the error text, and the target as it was, when they cannot be made.
bool vel_remark_list_copy_remarks(VelRemarkList& target, const VelRemarkList& source);
// The first remark with exactly this code, or null.
VelRemark* vel_remark_list_get_remark_for_code(const VelRemarkList& list, std::string_view code);
bool vel_remark_list_has_remark(const VelRemarkList& list, std::string_view code,
                                const VelLangstr& description);
bool vel_remark_list_is_subset(const VelRemarkList& a, const VelRemarkList& b);
bool vel_remark_list_remark_is_mergeable(const VelRemarkList& list, const VelRemark& remark);
bool vel_remark_list_remarks_are_mergeable(const VelRemarkList& list, const VelRemarkList& other);
// Adds a clone sorted when the code is new, else merges the description into
// the first remark with that code (which may decline).
void vel_remark_list_merge_remark(VelRemarkList& list, const VelRemark& remark);

std::unique_ptr<VelCodeset> vel_codeset_new();
std::unique_ptr<VelCodeset> vel_codeset_clone(const VelCodeset& codeset);
std::unique_ptr<VelCodeset> vel_codeset_remove(VelCodeset* codeset);
void vel_codeset_destroy(VelCodeset* codeset);
int vel_codeset_get_index(const VelCodeset& codeset);
