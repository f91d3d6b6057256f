#include "core/view.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/image.h"

namespace {

// A NaN is never equal to anything, so it always makes records differ.
bool differ(double a, double b) {
  return !(a == b);
}

// Lists differ when their lengths differ or some pair differs, in order.
template <class T, class Different>
bool lists_differ(const VelList<T>& a, const VelList<T>& b, Different different) {
  T* x = a.first();
  T* y = b.first();
  for (; x != nullptr && y != nullptr; x = x->next_record(), y = y->next_record()) {
    if (different(*x, *y)) return true;
  }
  return x != nullptr || y != nullptr;
}

// The cloning below throws on exhausted memory; the public clone functions
// catch it. Hit rectangles stay empty in every clone.

template <class T, class Clone>
void clone_children(VelList<T>& target, const VelList<T>& source, Clone clone) {
  for (const T* child : source) target.append(clone(*child));
}

std::unique_ptr<VelPoint> clone_point(const VelPoint& point) {
  auto copy = std::make_unique<VelPoint>();
  copy->x = point.x;
  copy->y = point.y;
  return copy;
}

std::unique_ptr<VelFigure> clone_figure(const VelFigure& figure) {
  auto copy = std::make_unique<VelFigure>();
  copy->kind = figure.kind;
  copy->line_type = figure.line_type;
  copy->arrow = figure.arrow;
  copy->closed = figure.closed;
  copy->pattern = figure.pattern;
  copy->density = figure.density;
  copy->offset_x = figure.offset_x;
  copy->offset_y = figure.offset_y;
  clone_children(copy->points, figure.points, clone_point);
  return copy;
}

std::unique_ptr<VelTexttag> clone_texttag(const VelTexttag& tag) {
  auto copy = std::make_unique<VelTexttag>();
  copy->text = tag.text;
  copy->x = tag.x;
  copy->y = tag.y;
  return copy;
}

std::unique_ptr<VelRemarktagCode> clone_remarktag_code(const VelRemarktagCode& code) {
  auto copy = std::make_unique<VelRemarktagCode>();
  copy->code = code.code;
  return copy;
}

std::unique_ptr<VelRemarktag> clone_remarktag(const VelRemarktag& tag) {
  auto copy = std::make_unique<VelRemarktag>();
  copy->x = tag.x;
  copy->y = tag.y;
  clone_children(copy->codes, tag.codes, clone_remarktag_code);
  return copy;
}

std::unique_ptr<VelSymboltag> clone_symboltag(const VelSymboltag& tag) {
  auto copy = std::make_unique<VelSymboltag>();
  copy->symbol = tag.symbol;
  copy->x = tag.x;
  copy->y = tag.y;
  return copy;
}

std::unique_ptr<VelMark> clone_mark(const VelMark& mark) {
  auto copy = std::make_unique<VelMark>();
  copy->number = mark.number;
  copy->id_placed = mark.id_placed;
  copy->id_x = mark.id_x;
  copy->id_y = mark.id_y;
  copy->removal_comment = mark.removal_comment;
  return copy;
}

std::unique_ptr<VelMarkAppearance> clone_mark_appearance(const VelMarkAppearance& appearance) {
  auto copy = std::make_unique<VelMarkAppearance>();
  copy->mark = appearance.mark;
  copy->colour = appearance.colour;
  copy->id_shown = appearance.id_shown;
  copy->id_x = appearance.id_x;
  copy->id_y = appearance.id_y;
  copy->comment = appearance.comment;
  clone_children(copy->remark_tags, appearance.remark_tags, clone_remarktag);
  clone_children(copy->figures, appearance.figures, clone_figure);
  clone_children(copy->symbol_tags, appearance.symbol_tags, clone_symboltag);
  clone_children(copy->text_tags, appearance.text_tags, clone_texttag);
  return copy;
}

std::unique_ptr<VelCloseup> clone_closeup(const VelCloseup& closeup) {
  auto copy = std::make_unique<VelCloseup>();
  copy->number = closeup.number;
  copy->x = closeup.x;
  copy->y = closeup.y;
  copy->width = closeup.width;
  copy->height = closeup.height;
  copy->comment = closeup.comment;
  return copy;
}

std::unique_ptr<VelView> clone_view(const VelView& view) {
  auto copy = std::make_unique<VelView>();
  copy->image = view.image;
  copy->sides_size = view.sides_size;
  copy->frame_size = view.frame_size;
  copy->mount_size = view.mount_size;
  clone_children(copy->marks, view.marks, clone_mark);
  return copy;
}

std::unique_ptr<VelViewAppearance> clone_view_appearance(const VelViewAppearance& appearance) {
  auto copy = std::make_unique<VelViewAppearance>();
  copy->view = appearance.view;
  copy->name = appearance.name;
  copy->comment = appearance.comment;
  copy->hide_name = appearance.hide_name;
  copy->hide_legend = appearance.hide_legend;
  copy->extra_copy_without_closeups = appearance.extra_copy_without_closeups;
  clone_children(copy->mark_appearances, appearance.mark_appearances, clone_mark_appearance);
  clone_children(copy->closeups, appearance.closeups, clone_closeup);
  return copy;
}

int clamp_to_int(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Appends a record to a list; the null that a failed new or clone gives is
// passed through.
template <class T>
T* append_to(VelList<T>& list, std::unique_ptr<T> record) {
  if (record == nullptr) return nullptr;
  return list.append(std::move(record));
}

}  // namespace

// Rectangles

void vel_rectangle_copy(VelRectangle& target, const VelRectangle& source) {
  target = source;
}

bool vel_rectangle_test(const VelRectangle& rectangle, int x, int y) {
  // In 64 bits, so that a rectangle near the integer limits cannot wrap.
  const int64_t right = int64_t{rectangle.x} + rectangle.width;
  const int64_t bottom = int64_t{rectangle.y} + rectangle.height;
  return rectangle.x <= x && rectangle.y <= y && x < right && y < bottom;
}

void vel_rectangle_set_empty(VelRectangle& rectangle) {
  rectangle = VelRectangle{};
}

// Views

std::unique_ptr<VelView> vel_view_new() {
  return vel_error_guard([] { return std::make_unique<VelView>(); });
}

std::unique_ptr<VelView> vel_view_clone(const VelView& view) {
  return vel_error_guard([&] { return clone_view(view); });
}

VelMark* vel_view_add_mark(VelView& view, std::unique_ptr<VelMark> mark) {
  return append_to(view.marks, std::move(mark));
}

VelMark* vel_view_get_mark(const VelView& view, int index) {
  return view.marks.at(index);
}

int vel_view_get_width(const VelView& view) {
  const int64_t image = view.image != nullptr ? view.image->width : 0;
  return clamp_to_int(image + 2 * (int64_t{view.sides_size} + view.frame_size + view.mount_size));
}

int vel_view_get_height(const VelView& view) {
  const int64_t image = view.image != nullptr ? view.image->height : 0;
  return clamp_to_int(image + 2 * (int64_t{view.sides_size} + view.frame_size + view.mount_size));
}

std::unique_ptr<VelView> vel_view_remove(VelView* view) {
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
  return vel_error_guard([&] { return clone_mark(mark); });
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
    appearance->mark = mark;
    return appearance;
  });
}

std::unique_ptr<VelMarkAppearance> vel_mark_appearance_clone(const VelMarkAppearance& appearance) {
  return vel_error_guard([&] { return clone_mark_appearance(appearance); });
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
  if (a.id_shown != b.id_shown || differ(a.id_x, b.id_x) || differ(a.id_y, b.id_y)) return true;
  return lists_differ(a.remark_tags, b.remark_tags, vel_remarktag_is_different) ||
         lists_differ(a.figures, b.figures, vel_figure_is_different) ||
         lists_differ(a.symbol_tags, b.symbol_tags, vel_symboltag_is_different) ||
         lists_differ(a.text_tags, b.text_tags, vel_texttag_is_different);
}

bool vel_mark_appearance_is_different(const VelMarkAppearance& a, const VelMarkAppearance& b) {
  return a.colour != b.colour || !vel_langstr_is_identical(a.comment, b.comment) ||
         vel_mark_appearance_drawing_is_different(a, b);
}

bool vel_mark_appearance_has_remark_code(const VelMarkAppearance& appearance,
                                         const std::string& code) {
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
  return vel_error_guard([&] { return clone_figure(figure); });
}

VelPoint* vel_figure_add_point(VelFigure& figure, std::unique_ptr<VelPoint> point) {
  return append_to(figure.points, std::move(point));
}

bool vel_figure_is_different(const VelFigure& a, const VelFigure& b) {
  if (a.kind != b.kind || a.line_type != b.line_type || a.arrow != b.arrow ||
      a.closed != b.closed || a.pattern != b.pattern || a.density != b.density) {
    return true;
  }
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
  return vel_error_guard([&] { return clone_point(point); });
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
  return vel_error_guard([&] { return clone_texttag(tag); });
}

bool vel_texttag_is_different(const VelTexttag& a, const VelTexttag& b) {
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
  return vel_error_guard([&] { return clone_remarktag(tag); });
}

VelRemarktagCode* vel_remarktag_add_code(VelRemarktag& tag,
                                         std::unique_ptr<VelRemarktagCode> code) {
  return append_to(tag.codes, std::move(code));
}

bool vel_remarktag_is_different(const VelRemarktag& a, const VelRemarktag& b) {
  return differ(a.x, b.x) || differ(a.y, b.y) ||
         lists_differ(a.codes, b.codes, vel_remarktag_code_is_different);
}

bool vel_remarktag_has_remark_code(const VelRemarktag& tag, const std::string& code) {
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
  return vel_error_guard([&] { return clone_remarktag_code(code); });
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
    tag->symbol = symbol;
    tag->x = x;
    tag->y = y;
    return tag;
  });
}

std::unique_ptr<VelSymboltag> vel_symboltag_clone(const VelSymboltag& tag) {
  return vel_error_guard([&] { return clone_symboltag(tag); });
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
  return vel_error_guard([&] { return clone_closeup(closeup); });
}

bool vel_closeup_is_different(const VelCloseup& a, const VelCloseup& b) {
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
  return vel_error_guard([&] { return clone_view_appearance(appearance); });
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
  vel_error_guard([&] { appearance.name = vel_langstr_clone(name); });
}

void vel_view_appearance_set_comment(VelViewAppearance& appearance, const VelLangstr& comment) {
  vel_error_guard([&] { appearance.comment = vel_langstr_clone(comment); });
}

VelMarkAppearance* vel_view_appearance_get_mark_appearance_for_mark(
    const VelViewAppearance& appearance, const VelMark* mark) {
  for (VelMarkAppearance* a : appearance.mark_appearances) {
    if (a->mark == mark) return a;
  }
  return nullptr;
}

bool vel_view_appearance_has_remark_code(const VelViewAppearance& appearance,
                                         const std::string& code) {
  for (const VelMarkAppearance* a : appearance.mark_appearances) {
    if (vel_mark_appearance_has_remark_code(*a, code)) return true;
  }
  return false;
}

VelCloseup* vel_view_appearance_get_closeup(const VelViewAppearance& appearance, uint32_t number) {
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

VelRemarktag* vel_remark_list_add_remarktag(VelRemarkList& list, VelMarkAppearance& appearance,
                                            const VelRemarkList& chosen, double x, double y) {
  return vel_error_guard([&]() -> VelRemarktag* {
    // Only the first remark of each chosen code counts: a repeated code would
    // otherwise reach the tag twice, and a repeat with a conflicting
    // description would slip past the check below.
    std::vector<const VelRemark*> picked;
    for (const VelRemark* remark : chosen) {
      const bool repeated = std::any_of(picked.begin(), picked.end(), [&](const VelRemark* p) {
        return p->code == remark->code;
      });
      if (!repeated) picked.push_back(remark);
    }

    for (const VelRemark* remark : picked) {
      const VelRemark* known = vel_remark_list_get_remark_for_code(list, remark->code);
      if (known != nullptr && !vel_langstr_is_mergeable(known->description, remark->description)) {
        return nullptr;
      }
    }

    // The tag is complete before the list changes.
    auto tag = std::make_unique<VelRemarktag>();
    tag->x = x;
    tag->y = y;
    for (const VelRemark* remark : picked) {
      auto code = std::make_unique<VelRemarktagCode>();
      code->code = remark->code;
      tag->codes.append(std::move(code));
    }
    for (const VelRemark* remark : picked) vel_remark_list_merge_remark(list, *remark);
    return appearance.remark_tags.append(std::move(tag));
  });
}
