// The tools that place and move the edited mark's tags and ID label, select
// and drag its elements, and erase them.
#include <cmath>
#include <memory>
#include <string>

#include "core/langstr.h"
#include "core/raii.h"
#include "editor/drawing_tools.h"
#include "editor/mark_history.h"
#include "editor/view_painter.h"
#include "toolkit/gfx_mark.h"
#include "toolkit/gfx_pattern.h"
#include "toolkit/message.h"

namespace {

// Symbol, text and ID tools: where the preview is, in view pixels.
struct PreviewTool : ToolRecord {
  // A negative preview_x means no preview. The draw functions test only preview_x, so preview_y is
  // left stale when the preview is turned off.
  double preview_x = -1;
  double preview_y = -1;
};

struct HandTool : ToolRecord {
  // The selection persists between presses, so a second press can pick a point inside the figure
  // that is already selected.
  ToolCanvas::MarkHit selection;
  // A point of the selected figure that is being dragged, or null.
  VelPoint* picked_point = nullptr;
  // Set only after a press that found a position to move.
  bool dragging = false;
  // The press position in view coordinates. Each move computes its offset from it.
  double press_x = 0;
  double press_y = 0;
  // The offset since the press. If both are zero on release, the drag counts as a click and
  // nothing is recorded.
  double moved_x = 0;
  double moved_y = 0;
  // The dragged position's value at the press. It is added to the offset while dragging and is
  // passed to the history as the old position.
  double start_x = 0;
  double start_y = 0;
};

void changed(ToolRecord& tool) {
  // The history buttons are updated first, then the view is told that its contents changed.
  tool.canvas->update_history_buttons();
  tool.canvas->notify_view_contents_changed();
}

// ---- previews ----

void preview_off(PreviewTool& tool) {
  tool.preview_x = -1;
  tool.canvas->tool_needs_redrawing();
}

// After a press that may have placed something: the buttons, the preview
// and the canvas catch up.
void placed(PreviewTool& tool) {
  tool.canvas->update_history_buttons();
  preview_off(tool);
  tool.canvas->notify_view_contents_changed();
}

void preview_mouse_move(ToolRecord& record, double, double, double view_x, double view_y, double) {
  // Only stores the position and asks for a redraw. The drawing happens in the tool's draw
  // function.
  auto& tool = static_cast<PreviewTool&>(record);
  tool.preview_x = view_x;
  tool.preview_y = view_y;
  tool.canvas->tool_needs_redrawing();
}

void preview_mouse_leave(ToolRecord& record) {
  preview_off(static_cast<PreviewTool&>(record));
}

// The symbol's outline of `size` device pixels centred on (x, y), black
// then white.
void stroke_symbol_outline(cairo_t* cr, int symbol, double x, double y, double size,
                           double black_width) {
  // A size of zero or less draws nothing, which also keeps the division by size below from
  // failing.
  if (size <= 0) return;
  VelCairoSaveGuard guard(cr);
  cairo_translate(cr, x - size / 2, y - size / 2);
  // The path is drawn in a unit square, so line widths are divided by size to stay in device
  // pixels. For example, size 20 with black_width 2 gives 0.1 units, which is 2 pixels.
  cairo_scale(cr, size, size);
  cairo_new_path(cr);
  vel_gfx_symbol_create_path(cr, symbol);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, black_width / size);
  // The path is kept so that the 1-pixel white line is stroked over the wider black one. The black
  // shows as an outline around it.
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1 / size);
  cairo_stroke(cr);
}

// In the edited mark's colour, as the painter draws its labels.
void draw_label(ToolRecord& tool, cairo_t* cr, const std::string& text, bool boxed,
                bool highlighted, double x, double y, double scroll_x, double scroll_y,
                double scale, double font_size) {
  const VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  VelCairoSaveGuard guard(cr);
  // Colour 0 is used when no mark is being edited.
  vel_gfx_set_color_rgb(cr, appearance != nullptr ? appearance->colour : 0);
  vel_gfx_draw_view_text(cr, text, false, boxed, false, false, x * scale - scroll_x,
                         y * scale - scroll_y, font_size, highlighted, kViewPainterResolution,
                         nullptr, nullptr);
}

std::string item_text(ToolRecord& tool) {
  const VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  // Returns empty text when there is no edited appearance, no mark or no object file.
  if (appearance == nullptr || appearance->mark == nullptr || !tool.context->object_file) return {};
  return vel_object_file_get_item_id_string(*tool.context->object_file, appearance->mark->number);
}

// ---- symbol ----

void symbol_mouse_down(ToolRecord& record, double, double, double view_x, double view_y) {
  auto& tool = static_cast<PreviewTool&>(record);
  VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  if (appearance == nullptr) return;
  // The automatic ID is placed before the tag is added.
  automatic_mark_id_maybe(*tool.context, tool.canvas->get_view(), *appearance, nullptr, view_x,
                          view_y);
  VelSymboltag* tag = vel_mark_appearance_add_symboltag(
      *appearance, vel_symboltag_new(static_cast<uint32_t>(tool.choices->symbol), view_x, view_y));
  // The history is only told about a tag that the appearance actually accepted.
  if (tag != nullptr) did_add_symboltag(*tag);
  // Runs even when nothing was added, so the preview is always turned off after a press.
  placed(tool);
}

void symbol_draw(ToolRecord& record, cairo_t* cr, double scroll_x, double scroll_y, double scale,
                 double font_size) {
  auto& tool = static_cast<PreviewTool&>(record);
  if (tool.preview_x < 0) return;
  stroke_symbol_outline(cr, tool.choices->symbol, tool.preview_x * scale - scroll_x,
                        tool.preview_y * scale - scroll_y, font_size, 2);
}

// ---- remark codes and text ----

void text_mouse_down(ToolRecord& record, double, double, double view_x, double view_y) {
  auto& tool = static_cast<PreviewTool&>(record);
  VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  if (appearance == nullptr) return;
  // Even when nothing is placed, a first click on an empty mark places its ID.
  automatic_mark_id_maybe(*tool.context, tool.canvas->get_view(), *appearance, nullptr, view_x,
                          view_y);
  // Variant 1 places the selected remark codes. Any other variant places the selected free text.
  if (tool.variant == 1) {
    const VelRemarkList* remarks = tool.choices->selected_remarks;
    VelRemarkList* mark_list = tool.context->edited_mark_remark_list;
    // Both the selected remarks and the edited mark's remark list are required. Without either,
    // the click places nothing beyond the automatic ID.
    if (remarks != nullptr && mark_list != nullptr) {
      VelRemarktag* tag =
          vel_remark_list_add_remarktag(*mark_list, *appearance, *remarks, view_x, view_y);
      if (tag != nullptr) did_add_remarktag(*tag);
    }
  } else if (const std::string* text = tool.choices->selected_text) {
    std::unique_ptr<VelTexttag> tag = vel_texttag_new();
    tag->text = *text;
    tag->x = view_x;
    tag->y = view_y;
    VelTexttag* added = vel_mark_appearance_add_texttag(*appearance, std::move(tag));
    if (added != nullptr) did_add_texttag(*added);
  }
  placed(tool);
}

void text_draw(ToolRecord& record, cairo_t* cr, double scroll_x, double scroll_y, double scale,
               double font_size) {
  auto& tool = static_cast<PreviewTool&>(record);
  const std::string* text = tool.choices->selected_text;
  // With no selected text, nothing is previewed.
  if (tool.preview_x < 0 || text == nullptr) return;
  draw_label(tool, cr, *text, false, false, tool.preview_x, tool.preview_y, scroll_x, scroll_y,
             scale, font_size);
}

// ---- ID label ----

void id_mouse_down(ToolRecord& record, double, double, double view_x, double view_y) {
  auto& tool = static_cast<PreviewTool&>(record);
  VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  if (appearance == nullptr) return;
  // The old position is saved before it is overwritten, so did_move_id can record where the label
  // was.
  const double old_x = appearance->id_x;
  const double old_y = appearance->id_y;
  appearance->id_x = view_x;
  appearance->id_y = view_y;
  // The first placement is recorded as adding the ID, and later ones as moves.
  if (!appearance->id_shown) {
    appearance->id_shown = true;
    did_add_id();
  } else {
    did_move_id(old_x, old_y);
  }
  placed(tool);
}

void id_draw(ToolRecord& record, cairo_t* cr, double scroll_x, double scroll_y, double scale,
             double font_size) {
  auto& tool = static_cast<PreviewTool&>(record);
  if (tool.preview_x < 0) return;
  draw_label(tool, cr, item_text(tool), true, false, tool.preview_x, tool.preview_y, scroll_x,
             scroll_y, scale, font_size);
}

// ---- eraser ----

void eraser_mouse_down(ToolRecord& tool, double x, double y, double view_x, double view_y) {
  VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  if (appearance == nullptr) return;
  // One element is erased per click. Remark tags come first, then text tags, symbol tags, the ID
  // label and figures.
  const ToolCanvas::MarkHit hit = tool.canvas->pick_in_edited_mark(x, y, view_x, view_y);
  if (hit.remark_tag != nullptr) {
    move_remarktag_to_history(*hit.remark_tag);
  } else if (hit.text_tag != nullptr) {
    move_texttag_to_history(*hit.text_tag);
  } else if (hit.symbol_tag != nullptr) {
    move_symboltag_to_history(*hit.symbol_tag);
  } else if (hit.id) {
    const bool commented = !appearance->comment.translations.empty();
    // The question is only asked when the appearance has a comment. Answering no returns with
    // nothing changed.
    if (commented && !vel_message_ask_yes_no_question(tool.context->window_stack, false, false,
                                                      kEraseIdQuestion))
      return;
    move_id_to_history();
  } else if (hit.figure != nullptr) {
    move_figure_to_history(*hit.figure);
  } else {
    // A click that hits nothing neither changes anything nor sends notifications.
    return;
  }
  changed(tool);
}

// ---- hand ----

bool has_selection(const ToolCanvas::MarkHit& s) {
  return s.figure != nullptr || s.text_tag != nullptr || s.remark_tag != nullptr ||
         s.symbol_tag != nullptr || s.id;
}

// The position of what the hand drags: the picked point, else the figure's
// move offset, else the tag's or the ID label's position.
void dragged_position(HandTool& tool, double*& x, double*& y) {
  // Returns pointers into the model, so writing through them moves the element itself. The picked
  // point comes before the figure because a point can only be picked inside the selected figure.
  const ToolCanvas::MarkHit& s = tool.selection;
  VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  if (tool.picked_point != nullptr) {
    x = &tool.picked_point->x;
    y = &tool.picked_point->y;
  } else if (s.figure != nullptr) {
    x = &s.figure->offset_x;
    y = &s.figure->offset_y;
  } else if (s.text_tag != nullptr) {
    x = &s.text_tag->x;
    y = &s.text_tag->y;
  } else if (s.remark_tag != nullptr) {
    x = &s.remark_tag->x;
    y = &s.remark_tag->y;
  } else if (s.symbol_tag != nullptr) {
    x = &s.symbol_tag->x;
    y = &s.symbol_tag->y;
  } else if (s.id && appearance != nullptr) {
    x = &appearance->id_x;
    y = &appearance->id_y;
  } else {
    x = y = nullptr;
  }
}

void hand_mouse_down(ToolRecord& record, double x, double y, double view_x, double view_y) {
  auto& tool = static_cast<HandTool&>(record);
  VelPoint* point = nullptr;
  // A point is only looked for when a figure is already selected. So the first click selects a
  // figure, and a second click on one of its points picks that point.
  if (tool.selection.figure != nullptr)
    point = tool.canvas->pick_point_in_figure(*tool.selection.figure, x, y);
  tool.picked_point = point;
  // Without a point, a fresh pick replaces the selection, and a miss clears it.
  if (point == nullptr) tool.selection = tool.canvas->pick_in_edited_mark(x, y, view_x, view_y);
  tool.dragging = false;
  if (has_selection(tool.selection)) {
    double* px = nullptr;
    double* py = nullptr;
    dragged_position(tool, px, py);
    // Nothing is dragged when no position was found, for example when the ID is selected but no
    // appearance is being edited.
    if (px != nullptr) {
      tool.dragging = true;
      tool.press_x = view_x;
      tool.press_y = view_y;
      tool.moved_x = tool.moved_y = 0;
      tool.start_x = *px;
      tool.start_y = *py;
    }
  }
  tool.canvas->tool_needs_redrawing();
}

void hand_mouse_move(ToolRecord& record, double, double, double view_x, double view_y, double) {
  auto& tool = static_cast<HandTool&>(record);
  move_point_inside_view_if_needed(tool.canvas->get_view(), view_x, view_y);
  if (tool.dragging) {
    // The offset is applied to the start value. With start 10, press 100 and pointer 130, the
    // element goes to 40.
    tool.moved_x = view_x - tool.press_x;
    tool.moved_y = view_y - tool.press_y;
    double* px = nullptr;
    double* py = nullptr;
    // The position is fetched again on every move rather than kept from the press.
    dragged_position(tool, px, py);
    if (px != nullptr) {
      *px = tool.start_x + tool.moved_x;
      *py = tool.start_y + tool.moved_y;
    }
  }
  tool.canvas->tool_needs_redrawing();
}

void hand_mouse_up(ToolRecord& record) {
  auto& tool = static_cast<HandTool&>(record);
  if (!tool.dragging) return;
  tool.dragging = false;
  // Release without any motion only redraws and records nothing.
  if (tool.moved_x == 0 && tool.moved_y == 0) {
    tool.canvas->tool_needs_redrawing();
    return;
  }
  const ToolCanvas::MarkHit& s = tool.selection;
  // Uses the same order as dragged_position, so the history gets the element that actually moved,
  // with its start as the old position.
  if (tool.picked_point != nullptr) {
    did_move_point(*tool.picked_point, tool.start_x, tool.start_y);
  } else if (s.figure != nullptr) {
    did_move_figure(*s.figure, tool.start_x, tool.start_y);
  } else if (s.text_tag != nullptr) {
    did_move_texttag(*s.text_tag, tool.start_x, tool.start_y);
  } else if (s.remark_tag != nullptr) {
    did_move_remarktag(*s.remark_tag, tool.start_x, tool.start_y);
  } else if (s.symbol_tag != nullptr) {
    did_move_symboltag(*s.symbol_tag, tool.start_x, tool.start_y);
  } else if (s.id) {
    did_move_id(tool.start_x, tool.start_y);
  }
  changed(tool);
  tool.canvas->tool_needs_redrawing();
}

void hand_drop_focus(ToolRecord& record) {
  auto& tool = static_cast<HandTool&>(record);
  const bool had = has_selection(tool.selection);
  // Only the selection is cleared. A redraw is requested only when something was selected.
  tool.selection = {};
  if (had) tool.canvas->tool_needs_redrawing();
}

void hand_end(ToolRecord& record) {
  auto& tool = static_cast<HandTool&>(record);
  const bool had = has_selection(tool.selection);
  // Ending the tool resets the selection, the picked point and the drag.
  tool.selection = {};
  tool.picked_point = nullptr;
  tool.dragging = false;
  if (had) tool.canvas->tool_needs_redrawing();
}

void hand_draw(ToolRecord& record, cairo_t* cr, double scroll_x, double scroll_y, double scale,
               double font_size) {
  auto& tool = static_cast<HandTool&>(record);
  const ToolCanvas::MarkHit& s = tool.selection;
  VelMarkAppearance* appearance = tool.canvas->get_edited_mark_appearance();
  if (appearance == nullptr) return;
  VelCairoSaveGuard guard(cr);
  if (s.figure != nullptr) {
    vel_gfx_draw_figure(cr, *s.figure, appearance->colour, false, static_cast<int>(scroll_x),
                        static_cast<int>(scroll_y), scale, scale, kViewPainterResolution, false,
                        true, nullptr);
    if (tool.picked_point != nullptr) {
      // Point coordinates are relative to the figure's offset. The picked point is marked by a
      // filled 9-pixel square centred on it.
      const double x = (tool.picked_point->x + s.figure->offset_x) * scale - scroll_x;
      const double y = (tool.picked_point->y + s.figure->offset_y) * scale - scroll_y;
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, x - 4.5, y - 4.5, 9, 9);
      cairo_fill(cr);
    }
  } else if (s.text_tag != nullptr) {
    draw_label(tool, cr, s.text_tag->text, false, true, s.text_tag->x, s.text_tag->y, scroll_x,
               scroll_y, scale, font_size);
  } else if (s.remark_tag != nullptr) {
    std::string codes;
    // Remark codes are joined with commas and no spaces to form the highlighted label.
    for (const VelRemarktagCode* code : s.remark_tag->codes) {
      if (!codes.empty()) codes += ',';
      codes += code->code;
    }
    draw_label(tool, cr, codes, false, true, s.remark_tag->x, s.remark_tag->y, scroll_x, scroll_y,
               scale, font_size);
  } else if (s.symbol_tag != nullptr) {
    // Stroked slightly thicker than the symbol preview (2.4 against 2), so a selected tag stands
    // out.
    stroke_symbol_outline(cr, static_cast<int>(s.symbol_tag->symbol),
                          s.symbol_tag->x * scale - scroll_x, s.symbol_tag->y * scale - scroll_y,
                          font_size, 2.4);
  } else if (s.id) {
    draw_label(tool, cr, item_text(tool), true, true, appearance->id_x, appearance->id_y, scroll_x,
               scroll_y, scale, font_size);
  }
}

void set_preview_operations(PreviewTool& tool, decltype(ToolRecord::draw) draw,
                            decltype(ToolRecord::mouse_down) mouse_down) {
  // Every preview tool shares the same handlers for moving and leaving, and differs only in how it
  // draws and places.
  tool.draw = draw;
  tool.mouse_down = mouse_down;
  tool.mouse_leave = preview_mouse_leave;
  tool.mouse_move = preview_mouse_move;
}

}  // namespace

std::unique_ptr<ToolRecord> symboltag_tool_new(EditorContext& context,
                                               const DrawingChoices& choices, ToolCanvas& canvas) {
  auto tool = drawing_tool_new<PreviewTool>(context, &choices, canvas, 0);
  // Among the preview tools, only the symbol tool sets uses_symbols.
  tool->uses_symbols = 1;
  set_preview_operations(*tool, symbol_draw, symbol_mouse_down);
  return tool;
}

std::unique_ptr<ToolRecord> text_tool_new(EditorContext& context, const DrawingChoices& choices,
                                          ToolCanvas& canvas, int variant) {
  auto tool = drawing_tool_new<PreviewTool>(context, &choices, canvas, variant);
  set_preview_operations(*tool, text_draw, text_mouse_down);
  return tool;
}

std::unique_ptr<ToolRecord> id_tool_new(EditorContext& context, ToolCanvas& canvas) {
  auto tool = drawing_tool_new<PreviewTool>(context, nullptr, canvas, 0);
  set_preview_operations(*tool, id_draw, id_mouse_down);
  return tool;
}

std::unique_ptr<ToolRecord> hand_tool_new(EditorContext& context, ToolCanvas& canvas) {
  auto tool = drawing_tool_new<HandTool>(context, nullptr, canvas, 0);
  // Among these tools, only the hand sets clip.
  tool->clip = 1;
  tool->draw = hand_draw;
  tool->drop_focus = hand_drop_focus;
  tool->end = hand_end;
  tool->mouse_down = hand_mouse_down;
  tool->mouse_move = hand_mouse_move;
  tool->mouse_up = hand_mouse_up;
  return tool;
}

std::unique_ptr<ToolRecord> eraser_tool_new(EditorContext& context, ToolCanvas& canvas) {
  auto tool = drawing_tool_new<ToolRecord>(context, nullptr, canvas, 0);
  tool->mouse_down = eraser_mouse_down;
  return tool;
}

ToolCanvas::MarkHit hand_tool_get_selection(ToolRecord& tool) {
  // The cast assumes the record was made by hand_tool_new.
  return static_cast<HandTool&>(tool).selection;
}

VelPoint* hand_tool_get_picked_point(ToolRecord& tool) {
  return static_cast<HandTool&>(tool).picked_point;
}

DrawingTools create_drawing_tools(EditorContext& context, const DrawingChoices& choices,
                                  ToolCanvas& canvas) {
  // Slots 8 and 9 are both text tools: variant 1 places remark codes and variant 0 places free
  // text, as text_mouse_down branches.
  DrawingTools t;
  t.tools[0] = freehand_tool_new(context, choices, canvas, 0);
  t.tools[1] = straight_line_tool_new(context, choices, canvas, 0);
  t.tools[2] = straight_line_tool_new(context, choices, canvas, 1);
  t.tools[3] = symboltag_tool_new(context, choices, canvas);
  t.tools[4] = freehand_tool_new(context, choices, canvas, 1);
  t.tools[5] = polygon_tool_new(context, choices, canvas);
  t.tools[6] = elipse_tool_new(context, choices, canvas, 1);
  t.tools[7] = elipse_tool_new(context, choices, canvas, 0);
  t.tools[8] = text_tool_new(context, choices, canvas, 1);
  t.tools[9] = text_tool_new(context, choices, canvas, 0);
  t.tools[10] = hand_tool_new(context, canvas);
  t.tools[11] = eraser_tool_new(context, canvas);
  t.tools[12] = id_tool_new(context, canvas);
  t.closeup = closeup_tool_new(context, canvas);
  return t;
}
