/*
 * Builds, copies, compares, links and unlinks the records of views, marks and their per-report
 * appearances, and places remark tags from a choice of remarks. Each record type follows one
 * pattern: constructors build the record inside vel_error_guard, add functions hand ownership to a
 * VelList through append_to, and remove, destroy and get_index defer to VelList or the node. The
 * is_different functions compare scalar fields and then walk child lists in step with
 * lists_differ, so order matters and hit rectangles never count. Placing a remark tag first builds
 * the tag, then checks every code against the active list, and only then merges and links it.
 */
#include "core/view.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/image.h"

namespace {

// A NaN is never equal to anything, so it always makes records differ.
bool differ(double a, double b) {
  // 0.0 and -0.0 compare equal, so a change in the sign of zero never counts as a difference.
  return !(a == b);
}

// Lists differ when their lengths differ or some pair differs, in order.
template <class T, class Different>
bool lists_differ(const VelList<T>& a, const VelList<T>& b, Different different) {
  // Both cursors move together. The loop stops at the first pair the comparator reports as
  // different, or when either list runs out.
  T* x = a.first();
  T* y = b.first();
  for (; x != nullptr && y != nullptr; x = x->next_record(), y = y->next_record()) {
    if (different(*x, *y)) return true;
  }
  // Reaching here means every pair matched, so a node left on either side means the lengths
  // differ. Example: a with three records and b with two matching ones leaves x on a's third
  // record and gives true; two empty lists give false.
  return x != nullptr || y != nullptr;
}

int clamp_to_int(int64_t value) {
  // The width and height sums are done in 64 bits and may exceed int; this pins them to
  // INT_MIN..INT_MAX instead of letting them wrap.
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Appends a record to a list; the null that a failed new or clone gives is
// passed through.
template <class T>
T* append_to(VelList<T>& list, std::unique_ptr<T> record) {
  // A null record leaves the list untouched and returns null, so callers can pass a failed new or
  // clone straight through without their own check.
  if (record == nullptr) return nullptr;
  return list.append(std::move(record));
}

}  // namespace

// Rectangles

void vel_rectangle_copy(VelRectangle& target, const VelRectangle& source) {
  // Plain assignment of all four fields; a VelHitRectangle passed as target takes the values
  // through its base.
  target = source;
}

bool vel_rectangle_test(const VelRectangle& rectangle, int x, int y) {
  // In 64 bits, so that a rectangle near the integer limits cannot wrap.
  const int64_t right = int64_t{rectangle.x} + rectangle.width;
  const int64_t bottom = int64_t{rectangle.y} + rectangle.height;
  // Right and bottom edges are exclusive, and a zero or negative width or height leaves no point
  // inside. Example: x 10 and width 5 match x from 10 to 14, not 15.
  return rectangle.x <= x && rectangle.y <= y && x < right && y < bottom;
}

void vel_rectangle_set_empty(VelRectangle& rectangle) {
  rectangle = VelRectangle{};
}

// Views

std::unique_ptr<VelView> vel_view_new() {
  // Default member initializers give a view with no image, zero bands and no marks.
  return vel_error_guard([] { return std::make_unique<VelView>(); });
}

std::unique_ptr<VelView> vel_view_clone(const VelView& view) {
  // The copy constructor does the work; each hit rectangle in the copy starts empty through
  // VelHitRectangle's copy constructor.
  return vel_error_guard([&] { return std::make_unique<VelView>(view); });
}

VelMark* vel_view_add_mark(VelView& view, std::unique_ptr<VelMark> mark) {
  // The mark goes on the end, which keeps the marks in creation order.
  return append_to(view.marks, std::move(mark));
}

VelMark* vel_view_get_mark(const VelView& view, int index) {
  return view.marks.at(index);
}

int vel_view_get_width(const VelView& view) {
  const int64_t image = view.image != nullptr ? view.image->width : 0;
  // Each band counts on both sides of the image. Example: image width 100 with sides 5, frame 10
  // and mount 20 gives 100 + 2 × 35 = 170; with no image it gives 70.
  return clamp_to_int(image + 2 * (int64_t{view.sides_size} + view.frame_size + view.mount_size));
}

int vel_view_get_height(const VelView& view) {
  const int64_t image = view.image != nullptr ? view.image->height : 0;
  return clamp_to_int(image + 2 * (int64_t{view.sides_size} + view.frame_size + view.mount_size));
}

std::unique_ptr<VelView> vel_view_remove(VelView* view) {
  // VelList does the unlinking; the caller owns the returned record.
  return VelList<VelView>::remove(view);
}

void vel_view_destroy(VelView* view) {
  VelList<VelView>::destroy(view);
}

int vel_view_get_index(const VelView& view) {
  return view.list_index();
}

// Marks

std::unique_ptr<VelMark> vel_mark_new() {
  return vel_error_guard([] { return std::make_unique<VelMark>(); });
}

std::unique_ptr<VelMark> vel_mark_clone(const VelMark& mark) {
  return vel_error_guard([&] { return std::make_unique<VelMark>(mark); });
}

std::unique_ptr<VelMark> vel_mark_remove(VelMark* mark) {
  return VelList<VelMark>::remove(mark);
}

void vel_mark_destroy(VelMark* mark) {
  VelList<VelMark>::destroy(mark);
}

int vel_mark_get_index(const VelMark& mark) {
  return mark.list_index();
}

// Mark appearances

std::unique_ptr<VelMarkAppearance> vel_mark_appearance_new(VelMark* mark) {
  return vel_error_guard([&] {
    auto appearance = std::make_unique<VelMarkAppearance>();
    // The mark pointer is stored as given and is not owned; the appearance holds no copy of the
    // mark.
    appearance->mark = mark;
    return appearance;
  });
}

std::unique_ptr<VelMarkAppearance> vel_mark_appearance_clone(const VelMarkAppearance& appearance) {
  return vel_error_guard([&] { return std::make_unique<VelMarkAppearance>(appearance); });
}

VelRemarktag* vel_mark_appearance_add_remarktag(VelMarkAppearance& appearance,
                                                std::unique_ptr<VelRemarktag> tag) {
  return append_to(appearance.remark_tags, std::move(tag));
}

VelFigure* vel_mark_appearance_add_figure(VelMarkAppearance& appearance,
                                          std::unique_ptr<VelFigure> figure) {
  return append_to(appearance.figures, std::move(figure));
}

VelSymboltag* vel_mark_appearance_add_symboltag(VelMarkAppearance& appearance,
                                                std::unique_ptr<VelSymboltag> tag) {
  return append_to(appearance.symbol_tags, std::move(tag));
}

VelTexttag* vel_mark_appearance_add_texttag(VelMarkAppearance& appearance,
                                            std::unique_ptr<VelTexttag> tag) {
  return append_to(appearance.text_tags, std::move(tag));
}

bool vel_mark_appearance_drawing_is_different(const VelMarkAppearance& a,
                                              const VelMarkAppearance& b) {
  // The ID label fields come first, so an appearance that differs there returns before any list is
  // walked.
  if (a.id_shown != b.id_shown || differ(a.id_x, b.id_x) || differ(a.id_y, b.id_y)) return true;
  // Each list is compared in order with its own record test, so the same tags in another order
  // count as different.
  return lists_differ(a.remark_tags, b.remark_tags, vel_remarktag_is_different) ||
         lists_differ(a.figures, b.figures, vel_figure_is_different) ||
         lists_differ(a.symbol_tags, b.symbol_tags, vel_symboltag_is_different) ||
         lists_differ(a.text_tags, b.text_tags, vel_texttag_is_different);
}

bool vel_mark_appearance_is_different(const VelMarkAppearance& a, const VelMarkAppearance& b) {
  // Colour and comment are tested first; the drawing test and its list walks run only when both
  // match.
  return a.colour != b.colour || !vel_langstr_is_identical(a.comment, b.comment) ||
         vel_mark_appearance_drawing_is_different(a, b);
}

bool vel_mark_appearance_has_remark_code(const VelMarkAppearance& appearance,
                                         const std::string& code) {
  // True as soon as any remark tag on the appearance carries the code; an appearance without
  // remark tags gives false.
  for (const VelRemarktag* tag : appearance.remark_tags) {
    if (vel_remarktag_has_remark_code(*tag, code)) return true;
  }
  return false;
}

std::unique_ptr<VelMarkAppearance> vel_mark_appearance_remove(VelMarkAppearance* appearance) {
  return VelList<VelMarkAppearance>::remove(appearance);
}

void vel_mark_appearance_destroy(VelMarkAppearance* appearance) {
  VelList<VelMarkAppearance>::destroy(appearance);
}

int vel_mark_appearance_get_index(const VelMarkAppearance& appearance) {
  return appearance.list_index();
}

// Figures and points

std::unique_ptr<VelFigure> vel_figure_new() {
  return vel_error_guard([] { return std::make_unique<VelFigure>(); });
}

std::unique_ptr<VelFigure> vel_figure_clone(const VelFigure& figure) {
  return vel_error_guard([&] { return std::make_unique<VelFigure>(figure); });
}

VelPoint* vel_figure_add_point(VelFigure& figure, std::unique_ptr<VelPoint> point) {
  return append_to(figure.points, std::move(point));
}

bool vel_figure_is_different(const VelFigure& a, const VelFigure& b) {
  if (a.kind != b.kind || a.line_type != b.line_type || a.arrow != b.arrow ||
      a.closed != b.closed || a.pattern != b.pattern || a.density != b.density) {
    return true;
  }
  // Reached only when all six words match. Each point is compared at offset plus coordinate.
  // Example: a with offset_x 10 and a point at x 5, and b with offset_x 0 and a point at x 15,
  // both give 15 and match. With no points on either side, the offsets play no part.
  return lists_differ(a.points, b.points, [&](const VelPoint& p, const VelPoint& q) {
    return differ(a.offset_x + p.x, b.offset_x + q.x) || differ(a.offset_y + p.y, b.offset_y + q.y);
  });
}

std::unique_ptr<VelFigure> vel_figure_remove(VelFigure* figure) {
  return VelList<VelFigure>::remove(figure);
}

void vel_figure_destroy(VelFigure* figure) {
  VelList<VelFigure>::destroy(figure);
}

int vel_figure_get_index(const VelFigure& figure) {
  return figure.list_index();
}

std::unique_ptr<VelPoint> vel_point_new(double x, double y) {
  return vel_error_guard([&] {
    auto point = std::make_unique<VelPoint>();
    point->x = x;
    point->y = y;
    return point;
  });
}

std::unique_ptr<VelPoint> vel_point_clone(const VelPoint& point) {
  return vel_error_guard([&] { return std::make_unique<VelPoint>(point); });
}

std::unique_ptr<VelPoint> vel_point_remove(VelPoint* point) {
  return VelList<VelPoint>::remove(point);
}

void vel_point_destroy(VelPoint* point) {
  VelList<VelPoint>::destroy(point);
}

int vel_point_get_index(const VelPoint& point) {
  return point.list_index();
}

// Text tags

std::unique_ptr<VelTexttag> vel_texttag_new() {
  return vel_error_guard([] { return std::make_unique<VelTexttag>(); });
}

std::unique_ptr<VelTexttag> vel_texttag_clone(const VelTexttag& tag) {
  return vel_error_guard([&] { return std::make_unique<VelTexttag>(tag); });
}

bool vel_texttag_is_different(const VelTexttag& a, const VelTexttag& b) {
  // The text is compared byte for byte; the hit rectangle is ignored, like every other run-time
  // field.
  return a.text != b.text || differ(a.x, b.x) || differ(a.y, b.y);
}

std::unique_ptr<VelTexttag> vel_texttag_remove(VelTexttag* tag) {
  return VelList<VelTexttag>::remove(tag);
}

void vel_texttag_destroy(VelTexttag* tag) {
  VelList<VelTexttag>::destroy(tag);
}

int vel_texttag_get_index(const VelTexttag& tag) {
  return tag.list_index();
}

// Remark tags

std::unique_ptr<VelRemarktag> vel_remarktag_new() {
  return vel_error_guard([] { return std::make_unique<VelRemarktag>(); });
}

std::unique_ptr<VelRemarktag> vel_remarktag_clone(const VelRemarktag& tag) {
  return vel_error_guard([&] { return std::make_unique<VelRemarktag>(tag); });
}

VelRemarktagCode* vel_remarktag_add_code(VelRemarktag& tag,
                                         std::unique_ptr<VelRemarktagCode> code) {
  return append_to(tag.codes, std::move(code));
}

bool vel_remarktag_is_different(const VelRemarktag& a, const VelRemarktag& b) {
  // Position first, then the codes in order, so the same codes in another order count as
  // different.
  return differ(a.x, b.x) || differ(a.y, b.y) ||
         lists_differ(a.codes, b.codes, vel_remarktag_code_is_different);
}

bool vel_remarktag_has_remark_code(const VelRemarktag& tag, const std::string& code) {
  // Exact string match on the code; the first match ends the search.
  for (const VelRemarktagCode* c : tag.codes) {
    if (c->code == code) return true;
  }
  return false;
}

std::unique_ptr<VelRemarktag> vel_remarktag_remove(VelRemarktag* tag) {
  return VelList<VelRemarktag>::remove(tag);
}

void vel_remarktag_destroy(VelRemarktag* tag) {
  VelList<VelRemarktag>::destroy(tag);
}

int vel_remarktag_get_index(const VelRemarktag& tag) {
  return tag.list_index();
}

std::unique_ptr<VelRemarktagCode> vel_remarktag_code_new() {
  return vel_error_guard([] { return std::make_unique<VelRemarktagCode>(); });
}

std::unique_ptr<VelRemarktagCode> vel_remarktag_code_clone(const VelRemarktagCode& code) {
  return vel_error_guard([&] { return std::make_unique<VelRemarktagCode>(code); });
}

bool vel_remarktag_code_is_different(const VelRemarktagCode& a, const VelRemarktagCode& b) {
  return a.code != b.code;
}

std::unique_ptr<VelRemarktagCode> vel_remarktag_code_remove(VelRemarktagCode* code) {
  return VelList<VelRemarktagCode>::remove(code);
}

void vel_remarktag_code_destroy(VelRemarktagCode* code) {
  VelList<VelRemarktagCode>::destroy(code);
}

int vel_remarktag_code_get_index(const VelRemarktagCode& code) {
  return code.list_index();
}

// Symbol tags

std::unique_ptr<VelSymboltag> vel_symboltag_new(uint32_t symbol, double x, double y) {
  return vel_error_guard([&] {
    auto tag = std::make_unique<VelSymboltag>();
    // The symbol index is stored as given; no range check happens here.
    tag->symbol = symbol;
    tag->x = x;
    tag->y = y;
    return tag;
  });
}

std::unique_ptr<VelSymboltag> vel_symboltag_clone(const VelSymboltag& tag) {
  return vel_error_guard([&] { return std::make_unique<VelSymboltag>(tag); });
}

bool vel_symboltag_is_different(const VelSymboltag& a, const VelSymboltag& b) {
  return a.symbol != b.symbol || differ(a.x, b.x) || differ(a.y, b.y);
}

std::unique_ptr<VelSymboltag> vel_symboltag_remove(VelSymboltag* tag) {
  return VelList<VelSymboltag>::remove(tag);
}

void vel_symboltag_destroy(VelSymboltag* tag) {
  VelList<VelSymboltag>::destroy(tag);
}

int vel_symboltag_get_index(const VelSymboltag& tag) {
  return tag.list_index();
}

// Close-ups

std::unique_ptr<VelCloseup> vel_closeup_new() {
  return vel_error_guard([] { return std::make_unique<VelCloseup>(); });
}

std::unique_ptr<VelCloseup> vel_closeup_clone(const VelCloseup& closeup) {
  return vel_error_guard([&] { return std::make_unique<VelCloseup>(closeup); });
}

bool vel_closeup_is_different(const VelCloseup& a, const VelCloseup& b) {
  // The rectangle fields are integers and are compared exactly; the hit rectangle of the label
  // plays no part.
  return a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height ||
         !vel_langstr_is_identical(a.comment, b.comment);
}

std::unique_ptr<VelCloseup> vel_closeup_remove(VelCloseup* closeup) {
  return VelList<VelCloseup>::remove(closeup);
}

void vel_closeup_destroy(VelCloseup* closeup) {
  VelList<VelCloseup>::destroy(closeup);
}

int vel_closeup_get_index(const VelCloseup& closeup) {
  return closeup.list_index();
}

// View appearances

std::unique_ptr<VelViewAppearance> vel_view_appearance_new(VelView* view) {
  return vel_error_guard([&] {
    auto appearance = std::make_unique<VelViewAppearance>();
    appearance->view = view;
    return appearance;
  });
}

std::unique_ptr<VelViewAppearance> vel_view_appearance_clone(const VelViewAppearance& appearance) {
  return vel_error_guard([&] { return std::make_unique<VelViewAppearance>(appearance); });
}

VelMarkAppearance* vel_view_appearance_add_mark_appearance(
    VelViewAppearance& appearance, std::unique_ptr<VelMarkAppearance> mark_appearance) {
  return append_to(appearance.mark_appearances, std::move(mark_appearance));
}

VelCloseup* vel_view_appearance_add_closeup(VelViewAppearance& appearance,
                                            std::unique_ptr<VelCloseup> closeup) {
  return append_to(appearance.closeups, std::move(closeup));
}

void vel_view_appearance_set_name(VelViewAppearance& appearance, const VelLangstr& name) {
  // Copying the langstr may allocate, so it runs inside vel_error_guard as the constructors do.
  vel_error_guard([&] { appearance.name = name; });
}

void vel_view_appearance_set_comment(VelViewAppearance& appearance, const VelLangstr& comment) {
  vel_error_guard([&] { appearance.comment = comment; });
}

VelMarkAppearance* vel_view_appearance_get_mark_appearance_for_mark(
    const VelViewAppearance& appearance, const VelMark* mark) {
  // Matches by pointer identity, not by mark number. The first appearance for the mark wins, and
  // null means the mark has none in this report.
  for (VelMarkAppearance* a : appearance.mark_appearances) {
    if (a->mark == mark) return a;
  }
  return nullptr;
}

bool vel_view_appearance_has_remark_code(const VelViewAppearance& appearance,
                                         const std::string& code) {
  for (const VelMarkAppearance* a : appearance.mark_appearances) {
    // True when any mark appearance of the view carries the code in any of its remark tags.
    if (vel_mark_appearance_has_remark_code(*a, code)) return true;
  }
  return false;
}

VelCloseup* vel_view_appearance_get_closeup(const VelViewAppearance& appearance, uint32_t number) {
  // Linear search on the number: the first close-up with that number is returned, and null when
  // there is none.
  for (VelCloseup* c : appearance.closeups) {
    if (c->number == number) return c;
  }
  return nullptr;
}

std::unique_ptr<VelViewAppearance> vel_view_appearance_remove(VelViewAppearance* appearance) {
  return VelList<VelViewAppearance>::remove(appearance);
}

void vel_view_appearance_destroy(VelViewAppearance* appearance) {
  VelList<VelViewAppearance>::destroy(appearance);
}

int vel_view_appearance_get_index(const VelViewAppearance& appearance) {
  return appearance.list_index();
}

// Remark tags placed from a choice of remarks

std::unique_ptr<VelRemarktag> vel_remarktag_new_from_remarks(
    const VelRemarkList& chosen, double x, double y, std::vector<const VelRemark*>& picked) {
  // Builds the tag without touching any remark list, so the caller can check the picked remarks
  // before anything is committed.
  return vel_error_guard([&]() -> std::unique_ptr<VelRemarktag> {
    // A repeated code would otherwise reach the tag twice, and a repeat with a
    // conflicting description would slip past the callers' merge checks.
    // Legacy files can hold very many remarks, hence the set.
    picked.clear();
    // The set holds string_views into the chosen remarks' codes; they stay valid because chosen
    // outlives this call.
    std::unordered_set<std::string_view> codes;
    for (const VelRemark* remark : chosen) {
      // The second member of insert's result is false for a code already seen, so only the first
      // remark of each code is picked. Example: chosen codes A, B, A give picked A, B and a tag
      // with codes A then B.
      if (codes.insert(remark->code).second) picked.push_back(remark);
    }
    auto tag = std::make_unique<VelRemarktag>();
    tag->x = x;
    tag->y = y;
    for (const VelRemark* remark : picked) {
      auto code = std::make_unique<VelRemarktagCode>();
      code->code = remark->code;
      // Appended directly rather than through append_to, since make_unique has just returned a
      // non-null record.
      tag->codes.append(std::move(code));
    }
    return tag;
  });
}

VelRemarktag* vel_remark_list_add_remarktag(VelRemarkList& list, VelMarkAppearance& appearance,
                                            const VelRemarkList& chosen, double x, double y) {
  // Works in three steps: build the tag, check every picked remark against the list, then merge
  // and link.
  return vel_error_guard([&]() -> VelRemarktag* {
    std::vector<const VelRemark*> picked;
    std::unique_ptr<VelRemarktag> tag = vel_remarktag_new_from_remarks(chosen, x, y, picked);
    // A tag that could not be built leaves both the list and the appearance unchanged.
    if (!tag) return nullptr;
    // Every check finishes before the first merge, so a conflicting description returns null with
    // the list as it was. A code that is not in the list yet passes the check.
    for (const VelRemark* remark : picked) {
      const VelRemark* known = vel_remark_list_get_remark_for_code(list, remark->code);
      if (known != nullptr && !vel_langstr_is_mergeable(known->description, remark->description)) {
        return nullptr;
      }
    }
    // The tag is complete before the list changes.
    for (const VelRemark* remark : picked) vel_remark_list_merge_remark(list, *remark);
    // Linking last means the appearance gains the tag only after every merge; ownership moves to
    // the appearance's list.
    return appearance.remark_tags.append(std::move(tag));
  });
}
