// Views of an object's images, the marks drawn on them and how views and marks
// look in one report. A mark belongs to its view and lives across all reports
// of a report type; its appearance holds what it looks like in one report.
// Coordinates are pixels of the view's image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/langstr.h"
#include "core/list.h"
#include "core/remark.h"

struct VelImage;

// Rectangles of close-ups, crops and hit areas.
struct VelRectangle {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

void vel_rectangle_copy(VelRectangle& target, const VelRectangle& source);
// True when r.x <= x < r.x + r.width and r.y <= y < r.y + r.height.
bool vel_rectangle_test(const VelRectangle& rectangle, int x, int y);
void vel_rectangle_set_empty(VelRectangle& rectangle);

// Hit rectangles are filled by the view painter while drawing so that clicks
// can be matched. They are run-time state: the difference tests ignore them,
// files never hold them, and a copied record has not been drawn yet, so its
// copy starts empty. Assigning one hit rectangle to another would be a silent
// surprise either way, so only a plain rectangle can be assigned.
struct VelHitRectangle : VelRectangle {
  VelHitRectangle() = default;
  VelHitRectangle(const VelHitRectangle&) : VelRectangle{} {}
  VelHitRectangle& operator=(const VelHitRectangle&) = delete;
  VelHitRectangle& operator=(const VelRectangle& drawn) {
    VelRectangle::operator=(drawn);
    return *this;
  }
};

struct VelPoint : VelListNode<VelPoint> {
  double x = 0.0;
  double y = 0.0;
};

enum VelFigureKind : uint32_t {
  VEL_FIGURE_KIND_CURVE = 0,  // freehand and straight lines through the points
  VEL_FIGURE_KIND_ELLIPSE = 1,
  VEL_FIGURE_KIND_RECTANGLE = 2,
  VEL_FIGURE_KIND_POLYGON = 3,
};

enum VelLineType : uint32_t {
  VEL_LINE_TYPE_SOLID = 0,
  VEL_LINE_TYPE_DASHED = 1,
  VEL_LINE_TYPE_NONE = 2,
};

struct VelFigure : VelListNode<VelFigure> {
  uint32_t kind = VEL_FIGURE_KIND_CURVE;     // VelFigureKind
  uint32_t line_type = VEL_LINE_TYPE_SOLID;  // VelLineType
  bool arrow = false;
  bool closed = false;
  uint32_t pattern = 0;
  uint32_t density = 0;
  // Set when the figure is moved with the hand tool; added to every point
  // wherever the figure is drawn, hit-tested or compared.
  double offset_x = 0.0;
  double offset_y = 0.0;
  // Normally at least one point, but stored files can hold figures without
  // any: whoever takes the first point checks that there is one.
  VelList<VelPoint> points;
};

struct VelTexttag : VelListNode<VelTexttag> {
  std::string text;  // ISO-8859-1
  double x = 0.0;
  double y = 0.0;
  VelHitRectangle hit_rectangle;
};

struct VelRemarktagCode : VelListNode<VelRemarktagCode> {
  std::string code;  // ISO-8859-1; names a remark of the active remark list
};

struct VelRemarktag : VelListNode<VelRemarktag> {
  double x = 0.0;
  double y = 0.0;
  VelList<VelRemarktagCode> codes;
  VelHitRectangle hit_rectangle;
};

struct VelSymboltag : VelListNode<VelSymboltag> {
  uint32_t symbol = 0;  // index of a built-in symbol
  double x = 0.0;
  double y = 0.0;
  VelHitRectangle hit_rectangle;
};

struct VelMark : VelListNode<VelMark> {
  int32_t number = 0;  // item number of the ID label, shared with close-ups
  bool id_placed = false;
  // The mark's own ID label position, for reports that show the mark without
  // an appearance of their own.
  double id_x = 0.0;
  double id_y = 0.0;
  VelLangstr removal_comment;
  // Run-time only. While files older than version 19 are read, x holds the
  // position of the report whose copy of the mark is dropped.
  VelHitRectangle id_hit_rectangle;
};

struct VelMarkAppearance : VelListNode<VelMarkAppearance> {
  VelMark* mark = nullptr;  // not owned
  uint32_t colour = 0;      // 0xRRGGBB
  bool id_shown = false;
  double id_x = 0.0;
  double id_y = 0.0;
  VelLangstr comment;
  VelList<VelRemarktag> remark_tags;
  VelList<VelFigure> figures;
  VelList<VelSymboltag> symbol_tags;
  VelList<VelTexttag> text_tags;
};

struct VelCloseup : VelListNode<VelCloseup> {
  uint32_t number = 0;  // from the same counter as the marks' numbers
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  VelLangstr comment;
  VelHitRectangle hit_rectangle;  // of its label
};

struct VelView : VelListNode<VelView> {
  VelImage* image = nullptr;  // not owned: the object file owns its images
  int32_t sides_size = 0;
  int32_t frame_size = 0;
  int32_t mount_size = 0;
  VelList<VelMark> marks;  // in creation order
};

struct VelViewAppearance : VelListNode<VelViewAppearance> {
  VelView* view = nullptr;  // not owned
  VelLangstr name;
  VelLangstr comment;
  bool hide_name = false;
  bool hide_legend = false;
  bool extra_copy_without_closeups = false;
  VelList<VelMarkAppearance> mark_appearances;
  VelList<VelCloseup> closeups;
};

// Every record type has new, clone, remove, destroy and get_index. New and
// clone give null only when memory runs out (with the error text set); clones
// are unlinked and deep. Remove unlinks and hands the record back; destroy
// unlinks and frees it and accepts null; the index counts back to the head.

std::unique_ptr<VelView> vel_view_new();
// The image pointer is shared; the marks are cloned.
std::unique_ptr<VelView> vel_view_clone(const VelView& view);
VelMark* vel_view_add_mark(VelView& view, std::unique_ptr<VelMark> mark);
VelMark* vel_view_get_mark(const VelView& view, int index);
// The image plus the sides, frame and mount bands on both sides; a view
// without image counts the bands only.
int vel_view_get_width(const VelView& view);
int vel_view_get_height(const VelView& view);
std::unique_ptr<VelView> vel_view_remove(VelView* view);
void vel_view_destroy(VelView* view);
int vel_view_get_index(const VelView& view);

std::unique_ptr<VelMark> vel_mark_new();
std::unique_ptr<VelMark> vel_mark_clone(const VelMark& mark);
std::unique_ptr<VelMark> vel_mark_remove(VelMark* mark);
void vel_mark_destroy(VelMark* mark);
int vel_mark_get_index(const VelMark& mark);

std::unique_ptr<VelMarkAppearance> vel_mark_appearance_new(VelMark* mark);
// Shows the same mark; tags and figures are cloned in order.
std::unique_ptr<VelMarkAppearance> vel_mark_appearance_clone(const VelMarkAppearance& appearance);
VelRemarktag* vel_mark_appearance_add_remarktag(VelMarkAppearance& appearance,
                                                std::unique_ptr<VelRemarktag> tag);
VelFigure* vel_mark_appearance_add_figure(VelMarkAppearance& appearance,
                                          std::unique_ptr<VelFigure> figure);
VelSymboltag* vel_mark_appearance_add_symboltag(VelMarkAppearance& appearance,
                                                std::unique_ptr<VelSymboltag> tag);
VelTexttag* vel_mark_appearance_add_texttag(VelMarkAppearance& appearance,
                                            std::unique_ptr<VelTexttag> tag);
// Colour, comment or drawing differ. The mark itself is not compared.
bool vel_mark_appearance_is_different(const VelMarkAppearance& a, const VelMarkAppearance& b);
// The ID label state or position, or the remark tags, figures, symbol tags
// or text tags differ.
bool vel_mark_appearance_drawing_is_different(const VelMarkAppearance& a,
                                              const VelMarkAppearance& b);
bool vel_mark_appearance_has_remark_code(const VelMarkAppearance& appearance,
                                         const std::string& code);
std::unique_ptr<VelMarkAppearance> vel_mark_appearance_remove(VelMarkAppearance* appearance);
void vel_mark_appearance_destroy(VelMarkAppearance* appearance);
int vel_mark_appearance_get_index(const VelMarkAppearance& appearance);

std::unique_ptr<VelFigure> vel_figure_new();
std::unique_ptr<VelFigure> vel_figure_clone(const VelFigure& figure);
VelPoint* vel_figure_add_point(VelFigure& figure, std::unique_ptr<VelPoint> point);
// Compares the six words and the absolute point positions (offset + point),
// so moving the offset or the points by the same amount gives equal figures.
bool vel_figure_is_different(const VelFigure& a, const VelFigure& b);
std::unique_ptr<VelFigure> vel_figure_remove(VelFigure* figure);
void vel_figure_destroy(VelFigure* figure);
int vel_figure_get_index(const VelFigure& figure);

std::unique_ptr<VelPoint> vel_point_new(double x, double y);
std::unique_ptr<VelPoint> vel_point_clone(const VelPoint& point);
std::unique_ptr<VelPoint> vel_point_remove(VelPoint* point);
void vel_point_destroy(VelPoint* point);
int vel_point_get_index(const VelPoint& point);

std::unique_ptr<VelTexttag> vel_texttag_new();
std::unique_ptr<VelTexttag> vel_texttag_clone(const VelTexttag& tag);
bool vel_texttag_is_different(const VelTexttag& a, const VelTexttag& b);
std::unique_ptr<VelTexttag> vel_texttag_remove(VelTexttag* tag);
void vel_texttag_destroy(VelTexttag* tag);
int vel_texttag_get_index(const VelTexttag& tag);

std::unique_ptr<VelRemarktag> vel_remarktag_new();
std::unique_ptr<VelRemarktag> vel_remarktag_clone(const VelRemarktag& tag);
VelRemarktagCode* vel_remarktag_add_code(VelRemarktag& tag, std::unique_ptr<VelRemarktagCode> code);
// Position, or the codes in order, differ.
bool vel_remarktag_is_different(const VelRemarktag& a, const VelRemarktag& b);
bool vel_remarktag_has_remark_code(const VelRemarktag& tag, const std::string& code);
std::unique_ptr<VelRemarktag> vel_remarktag_remove(VelRemarktag* tag);
void vel_remarktag_destroy(VelRemarktag* tag);
int vel_remarktag_get_index(const VelRemarktag& tag);

std::unique_ptr<VelRemarktagCode> vel_remarktag_code_new();
std::unique_ptr<VelRemarktagCode> vel_remarktag_code_clone(const VelRemarktagCode& code);
bool vel_remarktag_code_is_different(const VelRemarktagCode& a, const VelRemarktagCode& b);
std::unique_ptr<VelRemarktagCode> vel_remarktag_code_remove(VelRemarktagCode* code);
void vel_remarktag_code_destroy(VelRemarktagCode* code);
int vel_remarktag_code_get_index(const VelRemarktagCode& code);

std::unique_ptr<VelSymboltag> vel_symboltag_new(uint32_t symbol, double x, double y);
std::unique_ptr<VelSymboltag> vel_symboltag_clone(const VelSymboltag& tag);
bool vel_symboltag_is_different(const VelSymboltag& a, const VelSymboltag& b);
std::unique_ptr<VelSymboltag> vel_symboltag_remove(VelSymboltag* tag);
void vel_symboltag_destroy(VelSymboltag* tag);
int vel_symboltag_get_index(const VelSymboltag& tag);

std::unique_ptr<VelCloseup> vel_closeup_new();
std::unique_ptr<VelCloseup> vel_closeup_clone(const VelCloseup& closeup);
// The rectangle or the comment differ; the number is not compared.
bool vel_closeup_is_different(const VelCloseup& a, const VelCloseup& b);
std::unique_ptr<VelCloseup> vel_closeup_remove(VelCloseup* closeup);
void vel_closeup_destroy(VelCloseup* closeup);
int vel_closeup_get_index(const VelCloseup& closeup);

std::unique_ptr<VelViewAppearance> vel_view_appearance_new(VelView* view);
// Shows the same view; mark appearances and close-ups are cloned in order.
std::unique_ptr<VelViewAppearance> vel_view_appearance_clone(const VelViewAppearance& appearance);
VelMarkAppearance* vel_view_appearance_add_mark_appearance(
    VelViewAppearance& appearance, std::unique_ptr<VelMarkAppearance> mark_appearance);
VelCloseup* vel_view_appearance_add_closeup(VelViewAppearance& appearance,
                                            std::unique_ptr<VelCloseup> closeup);
void vel_view_appearance_set_name(VelViewAppearance& appearance, const VelLangstr& name);
void vel_view_appearance_set_comment(VelViewAppearance& appearance, const VelLangstr& comment);
VelMarkAppearance* vel_view_appearance_get_mark_appearance_for_mark(
    const VelViewAppearance& appearance, const VelMark* mark);
bool vel_view_appearance_has_remark_code(const VelViewAppearance& appearance,
                                         const std::string& code);
VelCloseup* vel_view_appearance_get_closeup(const VelViewAppearance& appearance, uint32_t number);
std::unique_ptr<VelViewAppearance> vel_view_appearance_remove(VelViewAppearance* appearance);
void vel_view_appearance_destroy(VelViewAppearance* appearance);
int vel_view_appearance_get_index(const VelViewAppearance& appearance);

// Places a remark tag with the chosen remarks' codes at (x, y) on the
// appearance and brings the chosen remarks into the active remark list. Null,
// with nothing changed, when a chosen description cannot be merged with the
// list's remark of the same code. A code chosen twice counts once.
VelRemarktag* vel_remark_list_add_remarktag(VelRemarkList& list, VelMarkAppearance& appearance,
                                            const VelRemarkList& chosen, double x, double y);
// The remark tag at (x, y) for a choice of remarks, the list left alone: the
// first remark of each chosen code counts, in the choice's order, and goes to
// `picked`. Null with the error text when it cannot be made.
std::unique_ptr<VelRemarktag> vel_remarktag_new_from_remarks(const VelRemarkList& chosen, double x,
                                                             double y,
                                                             std::vector<const VelRemark*>& picked);
