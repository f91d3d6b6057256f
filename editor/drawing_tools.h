// The drawing tools of an edited mark or close-up: a record of capability
// flags and optional operations that the view canvas calls with the mouse
// and the main window asks about undo, redo and the end of a tool's use.
// Tools reach the canvas only through `ToolCanvas` and the drawing panel's
// choices only through a `DrawingChoices` value, so every tool runs without
// a display. GUI thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/remark.h"
#include "core/view.h"
#include "editor/editor_context.h"

// What a tool needs of the view canvas and the main window.
class ToolCanvas {
 public:
  virtual ~ToolCanvas() = default;
  // Displayed pixels per view pixel, and the scroll offsets in displayed pixels.
  virtual double get_scale() const = 0;
  virtual double get_scroll_x() const = 0;
  virtual double get_scroll_y() const = 0;
  // The view being edited, and the mark appearance or close-up being
  // edited (null where none is).
  virtual const VelView& get_view() const = 0;
  virtual VelMarkAppearance* get_edited_mark_appearance() = 0;
  virtual VelCloseup* get_edited_closeup() = 0;
  // The first point of the figure within 4 displayed pixels of (x, y), in
  // displayed pixels, or null.
  virtual VelPoint* pick_point_in_figure(const VelFigure& figure, double x, double y) = 0;
  // What the pointer hits in the edited mark: remark tags, text tags, symbol
  // tags, the ID label, then the nearest figure within 10 displayed pixels.
  // At most one result is set.
  struct MarkHit {
    VelFigure* figure = nullptr;
    VelTexttag* text_tag = nullptr;
    VelRemarktag* remark_tag = nullptr;
    VelSymboltag* symbol_tag = nullptr;
    bool id = false;
  };
  virtual MarkHit pick_in_edited_mark(double x, double y, double view_x, double view_y) = 0;
  virtual void notify_view_contents_changed() = 0;
  virtual void tool_needs_redrawing() = 0;
  // The main window's Undo and Redo buttons.
  virtual void update_history_buttons() = 0;
};

// The drawing panel's choices as the tools read them.
struct DrawingChoices {
  uint32_t line_type = VEL_LINE_TYPE_SOLID;
  uint32_t pattern = 0;
  uint32_t density = 0;
  int symbol = 0;
  // Chosen with the remark code and text tools; null while none was.
  const VelRemarkList* selected_remarks = nullptr;
  const std::string* selected_text = nullptr;
};

struct ToolRecord;
// Makes a zero-filled record of the tool's own type with the crosshair
// pointer and the tool's references.
template <class T>
std::unique_ptr<T> drawing_tool_new(EditorContext& context, const DrawingChoices* choices,
                                    ToolCanvas& canvas, int variant);
using ToolPredicate = bool (*)(ToolRecord& tool);
using ToolAction = void (*)(ToolRecord& tool);

struct ToolRecord {
  virtual ~ToolRecord() = default;

  // The canvas passes presses inside the corner squares of the sides band.
  uint32_t works_in_corner_squares = 0;
  // The canvas clips the overlay to the view less those corner squares.
  uint32_t clip = 0;
  // The panel shows its line type bar.
  uint32_t uses_line_type = 0;
  // The panel offers the no-line choice and shows the pattern picker.
  uint32_t allows_no_line = 0;
  // The panel shows its symbol bar.
  uint32_t uses_symbols = 0;
  // 1: the canvas shows the crosshair pointer.
  uint32_t cursor_kind = 0;

  ToolPredicate can_redo = nullptr;
  ToolPredicate can_undo = nullptr;
  void (*draw)(ToolRecord& tool, cairo_t* cr, double scroll_x, double scroll_y, double scale,
               double view_font_size) = nullptr;
  ToolAction drop_focus = nullptr;
  ToolAction end = nullptr;
  ToolAction line_type_changed = nullptr;
  // x, y in displayed pixels inside the frame; view_x, view_y in view pixels.
  void (*mouse_down)(ToolRecord& tool, double x, double y, double view_x, double view_y) = nullptr;
  ToolAction mouse_leave = nullptr;
  void (*mouse_move)(ToolRecord& tool, double x, double y, double view_x, double view_y,
                     double scale) = nullptr;
  ToolAction mouse_up = nullptr;
  ToolAction redo = nullptr;
  ToolAction undo = nullptr;

  EditorContext* context = nullptr;
  ToolCanvas* canvas = nullptr;
  const DrawingChoices* choices = nullptr;
  int variant = 0;
};

template <class T>
std::unique_ptr<T> drawing_tool_new(EditorContext& context, const DrawingChoices* choices,
                                    ToolCanvas& canvas, int variant) {
  auto tool = std::make_unique<T>();
  tool->cursor_kind = 1;
  tool->context = &context;
  tool->choices = choices;
  tool->canvas = &canvas;
  tool->variant = variant;
  return tool;
}

// The figure tools. The variant picks open (0) or closed (1) freehand, a
// plain line (0) or an arrow (1), a rectangle (0) or an ellipse (1).
std::unique_ptr<ToolRecord> freehand_tool_new(EditorContext& context, const DrawingChoices& choices,
                                              ToolCanvas& canvas, int variant);
std::unique_ptr<ToolRecord> straight_line_tool_new(EditorContext& context,
                                                   const DrawingChoices& choices,
                                                   ToolCanvas& canvas, int variant);
std::unique_ptr<ToolRecord> elipse_tool_new(EditorContext& context, const DrawingChoices& choices,
                                            ToolCanvas& canvas, int variant);
std::unique_ptr<ToolRecord> polygon_tool_new(EditorContext& context, const DrawingChoices& choices,
                                             ToolCanvas& canvas);
std::unique_ptr<ToolRecord> closeup_tool_new(EditorContext& context, ToolCanvas& canvas);
// Frees any tool record with what it holds (a figure in progress
// included); null is accepted. Each tool's destroy function is this one.
void drawing_tool_destroy(ToolRecord* tool);
using ToolDestroy = void (*)(ToolRecord* tool);
inline constexpr ToolDestroy freehand_tool_destroy = drawing_tool_destroy;
inline constexpr ToolDestroy straight_line_tool_destroy = drawing_tool_destroy;
inline constexpr ToolDestroy elipse_tool_destroy = drawing_tool_destroy;
inline constexpr ToolDestroy polygon_tool_destroy = drawing_tool_destroy;
inline constexpr ToolDestroy closeup_tool_destroy = drawing_tool_destroy;

// For tests and the overlay: the figure a tool is drawing, or null.
const VelFigure* figure_tool_get_figure_in_progress(ToolRecord& tool);

// A close-up's range on one axis from the two dragged corners, clamped to
// 0 ... limit and widened to at least 100 around its centre, shifted back
// inside where that leaves the view; false when the corners do not differ.
bool closeup_tool_fit_range(int a, int b, int limit, int& low, int& high);

// The tools of the edited mark's tags and ID label, the hand and the eraser.
// The text tool's variant picks remark codes (1) or text (0).
std::unique_ptr<ToolRecord> symboltag_tool_new(EditorContext& context,
                                               const DrawingChoices& choices, ToolCanvas& canvas);
std::unique_ptr<ToolRecord> text_tool_new(EditorContext& context, const DrawingChoices& choices,
                                          ToolCanvas& canvas, int variant);
std::unique_ptr<ToolRecord> id_tool_new(EditorContext& context, ToolCanvas& canvas);
std::unique_ptr<ToolRecord> hand_tool_new(EditorContext& context, ToolCanvas& canvas);
std::unique_ptr<ToolRecord> eraser_tool_new(EditorContext& context, ToolCanvas& canvas);
inline constexpr ToolDestroy symboltag_tool_destroy = drawing_tool_destroy;
inline constexpr ToolDestroy text_tool_destroy = drawing_tool_destroy;
inline constexpr ToolDestroy id_tool_destroy = drawing_tool_destroy;
inline constexpr ToolDestroy hand_tool_destroy = drawing_tool_destroy;
inline constexpr ToolDestroy eraser_tool_destroy = drawing_tool_destroy;

// The question before the ID label of a commented mark is erased.
inline constexpr const char* kEraseIdQuestion =
    "Erasing the ID also erases the mark comment. Are you sure?";

// For tests: what the hand tool has selected, and the picked point.
ToolCanvas::MarkHit hand_tool_get_selection(ToolRecord& tool);
VelPoint* hand_tool_get_picked_point(ToolRecord& tool);

// The tools of a main window in tool-number order (the tool picker's
// numbers), then the close-up tool.
inline constexpr int kDrawingToolCount = 13;
struct DrawingTools {
  std::unique_ptr<ToolRecord> tools[kDrawingToolCount];
  std::unique_ptr<ToolRecord> closeup;
};
DrawingTools create_drawing_tools(EditorContext& context, const DrawingChoices& choices,
                                  ToolCanvas& canvas);
