/*
 * Lays out and draws a text sheet from top to bottom: segments hold blocks, blocks hold rows, and
 * rows hold checkbox and text fields. Each drawing function takes the y where its part starts and
 * returns where the next part starts, and measure_only runs the same layout without painting. When
 * context.places is set, each drawn part's top, height and, for blocks, caption width are
 * remembered. On later draws a part wholly outside the clip is not drawn; only its place and hit
 * rectangles are shifted by how far it moved. Fonts and the space size are cached globally until
 * vel_gfx_text_sheet_clean_up.
 */
#include "toolkit/gfx_text_sheet.h"

#include "toolkit/gui.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "core/raii.h"
#include "toolkit/app_assets.h"

namespace {

// Every style is requested at this one size; only the style differs.
constexpr double kFontSize = 12;
// The icons' own sizes, used for the layout also when they are not loaded.
constexpr int kMenuIconSize = 13;
constexpr int kCheckboxIconSize = 11;

// Indexed by style 0 to 3 and created on first use.
PangoFontDescription* g_styles[4] = {};
// -1 marks "not measured yet"; measure_space fills both at once.
int g_space_width = -1;
int g_space_height = -1;

PangoFontDescription* style_font(int style) {
  // Out-of-range styles fall back to plain rather than reading past the array.
  if (style < 0 || style > 3) style = VEL_GFX_TEXT_SHEET_STYLE_PLAIN;
  if (g_styles[style] == nullptr) {
    g_styles[style] = vel_gui_get_font_description(nullptr, style, kFontSize);
  }
  return g_styles[style];
}

int ceil_int(double v) {
  return static_cast<int>(std::ceil(v));
}

void set_black(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
}

void set_grey(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0xc0 / 255.0, 0xc0 / 255.0, 0xc0 / 255.0);
}

int menu_icon_width() {
  const VelGfxImage* icon = vel_get_text_tab_menu_icon_image();
  return icon != nullptr ? static_cast<int>(icon->width) : kMenuIconSize;
}

int menu_icon_height() {
  const VelGfxImage* icon = vel_get_text_tab_menu_icon_image();
  return icon != nullptr ? static_cast<int>(icon->height) : kMenuIconSize;
}

void draw_menu_icon(cairo_t* cr, int x, int y) {
  if (const VelGfxImage* icon = vel_get_text_tab_menu_icon_image()) {
    vel_gfx_image_draw(*icon, cr, x, y);
  }
}

void set_hit(const VelGfxTextSheetContext& context, VelRectangle& hit, int x, int y, int width,
             int height) {
  // Hit rectangles are written only when the context records them; otherwise the part keeps
  // whatever it had.
  if (context.record_hit_rectangles) hit = VelRectangle{x, y, width, height};
}

// The preferred translation, or null when the text is empty.
const char* text_of(const VelGfxTextSheetContext& context, const VelLangstr& text) {
  // Reads the first byte, so the lookup must return a string, possibly empty, never null.
  const char* s = vel_util_get_langstr_string(context.settings, text);
  return s[0] != '\0' ? s : nullptr;
}

void move_rectangle(VelHitRectangle& rectangle, int dy) {
  // Parts that were not drawn keep their empty rectangle.
  if (rectangle.width == 0 && rectangle.height == 0) return;
  VelRectangle moved = rectangle;
  moved.y += dy;
  rectangle = moved;
}

// A part's place moves with its hit rectangles.
void move_place(const VelGfxTextSheetContext& context, const void* part, int dy) {
  auto place = context.places->find(part);
  // Parts with no remembered place are left alone.
  if (place != context.places->end()) place->second.top += dy;
}

void move_row(const VelGfxTextSheetContext& context, VelTextSheetRow& row, int dy) {
  move_place(context, &row, dy);
  move_rectangle(row.hit_rectangle, dy);
  for (VelTextSheetField* field : row.fields) move_rectangle(field->hit_rectangle, dy);
}

void move_block(const VelGfxTextSheetContext& context, VelTextSheetBlock& block, int dy) {
  move_place(context, &block, dy);
  move_rectangle(block.hit_rectangle, dy);
  for (VelTextSheetRow* row : block.rows) move_row(context, *row, dy);
}

void move_segment(const VelGfxTextSheetContext& context, VelTextSheetSegment& segment, int dy) {
  move_place(context, &segment, dy);
  move_rectangle(segment.hit_rectangle, dy);
  for (VelTextSheetBlock* block : segment.blocks) move_block(context, *block, dy);
}

// Headers reach a little above their y, and the gap below a part belongs to
// it: the margin keeps every pixel of a skipped part outside the clip.
constexpr int kClipMargin = 26;

// The place of a part drawn before that lies wholly outside the clip when it
// starts at y, or null when the part must be drawn.
const VelGfxTextSheetPlace* skippable(const VelGfxTextSheetContext& context, const void* part,
                                      int y) {
  // Without a places map nothing is ever skipped.
  if (context.places == nullptr) return nullptr;
  auto found = context.places->find(part);
  if (found == context.places->end()) return nullptr;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  cairo_clip_extents(context.cr, &left, &top, &right, &bottom);
  const VelGfxTextSheetPlace& place = found->second;
  // The part is drawn when it overlaps the clip widened by the margin. Example with clip rows 0 to
  // 500 and height 100: at y = -130, -130 + 100 + 26 = -4 is not above 0, so it is skipped; at y =
  // -120 it is drawn.
  if (y + place.height + kClipMargin > top && y - kClipMargin < bottom) return nullptr;
  return &found->second;
}

void remember(const VelGfxTextSheetContext& context, const void* part, int top, int end,
              int caption_width = -1) {
  // Stored as {height, top, caption width}; rows and segments store -1 for the width.
  if (context.places != nullptr) (*context.places)[part] = {end - top, top, caption_width};
}

struct RowGeometry {
  // Width of the caption column on the left of a row.
  int caption_width;  // C
  // Width available to the fields to the right of the divider.
  int field_width;    // F
};

// Draws (or only measures) one row with its top at y; returns where it ends.
int draw_row(const VelGfxTextSheetContext& context, int y, VelTextSheetRow& row, bool click_wording,
             const RowGeometry& g, bool measure_only) {
  cairo_t* cr = context.cr;
  const int w = context.width;
  const int sw = vel_gfx_text_sheet_get_space_width(context);
  const int iw = menu_icon_width();

  const char* caption = vel_util_get_langstr_string(context.settings, row.header);
  double caption_height = 0;
  // The caption sits 36 pixels in and 11 below the row top, wrapped 20 short of its column.
  vel_gfx_text_sheet_draw_latin1_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_HEADER, caption,
                                            measure_only, nullptr, &caption_height, 36, y + 11,
                                            g.caption_width - 20);
  // The row is at least 10 pixels taller than the caption on each side: with y = 100 and a
  // 15-pixel caption it ends no earlier than 136.
  const int min_end = y + ceil_int(caption_height) + 21;
  if (!measure_only && context.editing) draw_menu_icon(cr, w - 36 - iw, y + 10);

  // The fields start 11 pixels right of the divider drawn at 26 + caption width.
  const int x0 = g.caption_width + 37;
  const int right = g.caption_width + g.field_width + 37;
  int t = y + 11;
  int h = 0;
  int x = x0;
  for (VelTextSheetField* field : row.fields) {
    if (field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) {
      const char* label = vel_util_get_langstr_string(context.settings, field->text);
      const VelGfxImage* icon = vel_get_checkbox_icon_image(field->selected);
      const int icon_w = icon != nullptr ? static_cast<int>(icon->width) : kCheckboxIconSize;
      const int icon_h = icon != nullptr ? static_cast<int>(icon->height) : kCheckboxIconSize;
      double label_w = 0;
      double label_h = 0;
      // A first unwrapped measurement decides whether the checkbox still fits on the current line.
      vel_gfx_text_sheet_draw_latin1_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_PLAIN, label,
                                                true, &label_w, &label_h, 0, 0, 0);
      // A checkbox wraps to a new line only when the line already holds something, so one that is
      // too wide on its own stays and its label wraps instead.
      if (h > 0 && x + icon_w + sw + ceil_int(label_w) > right) {
        x = x0;
        t += h + 10;
        h = 0;
      }
      if (!measure_only && icon != nullptr) {
        // Centres the icon on the label's height; a missing icon still takes its nominal space.
        vel_gfx_image_draw(*icon, cr, x, t + (ceil_int(label_h) - icon_h) / 2);
      }
      // A label too wide for the rest of the line wraps there; its box is
      // the wrapped one.
      const int label_x = x + icon_w + sw;
      vel_gfx_text_sheet_draw_latin1_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_PLAIN, label,
                                                measure_only, &label_w, &label_h, label_x, t,
                                                right - label_x);
      const int label_end = label_x + ceil_int(label_w);
      // The hit box covers icon and label with 5 pixels to spare on each side.
      set_hit(context, field->hit_rectangle, x - 5, t - 5, label_end + 5 - (x - 5),
              ceil_int(label_h) + 10);
      x = label_end + 10;
      h = std::max(h, ceil_int(label_h));
      continue;
    }
    const char* text = text_of(context, field->text);
    // An empty field is shown only while editing, where it can be clicked to fill.
    if (text == nullptr && !context.editing) {
      // Takes no space; nothing here can be clicked.
      set_hit(context, field->hit_rectangle, 0, 0, 0, 0);
      continue;
    }
    // A text field always starts its own line below any pending checkbox line.
    if (h > 0) {
      x = x0;
      t += h + 10;
    }
    double text_w = 0;
    double text_h = 0;
    if (text != nullptr) {
      vel_gfx_text_sheet_draw_latin1_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_PLAIN, text,
                                                measure_only, &text_w, &text_h, x, t,
                                                g.field_width);
    } else {
      if (!measure_only) set_grey(cr);
      // The placeholder is grey and the colour goes back to black after it, since later text
      // assumes black.
      vel_gfx_text_sheet_draw_utf8_text_block(
          context, VEL_GFX_TEXT_SHEET_STYLE_PLAIN,
          click_wording ? "Click here to add text" : "Text field", measure_only, &text_w, &text_h,
          x, t, g.field_width);
      if (!measure_only) set_black(cr);
    }
    const int bottom = t + ceil_int(text_h);
    set_hit(context, field->hit_rectangle, x - 5, t - 5, ceil_int(text_w) + 10,
            bottom + 5 - (t - 5));
    t = bottom + 10;
    h = 0;
  }
  // A checkbox line still open at the end adds its height and gap before comparing with the
  // caption's end.
  return std::max(t + (h > 0 ? h + 10 : 0), min_end);
}

// A caption width of -1 is measured from the rows' captions; the one used
// is given back.
int draw_block_at(const VelGfxTextSheetContext& context, int y, VelTextSheetBlock& block,
                  bool click_wording, int known_caption_width, int* caption_width_out) {
  cairo_t* cr = context.cr;
  const int w = context.width;
  const int sw = vel_gfx_text_sheet_get_space_width(context);
  const int sh = vel_gfx_text_sheet_get_space_height(context);
  const int iw = menu_icon_width();
  const int ih = menu_icon_height();

  const char* header = text_of(context, block.header);
  // Without a header the block shows no title unless editing, where a grey placeholder offers one.
  if (header != nullptr || context.editing) {
    double tw = 0;
    double th = 0;
    if (header != nullptr) {
      vel_gfx_text_sheet_draw_latin1_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_HEADER, header,
                                                false, &tw, &th, 25, y - 5, w - 50 - sw - iw);
    } else {
      set_grey(cr);
      vel_gfx_text_sheet_draw_utf8_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_HEADER,
                                              "Untitled block", false, &tw, &th, 25, y - 5,
                                              w - 50 - sw - iw);
      set_black(cr);
    }
    const int bh = ceil_int(th);
    // The menu icon follows the header text by one space width, centred on the header's height.
    if (context.editing) draw_menu_icon(cr, ceil_int(tw) + 25 + sw, y + (bh - ih) / 2 - 6);
    set_hit(context, block.hit_rectangle, 25, y - 5, w - 50, bh);
    y = y - 5 + bh;
    // One space height separates the header from the first row, and only when there are rows.
    if (!block.rows.empty()) y += sh;
  } else {
    set_hit(context, block.hit_rectangle, 0, 0, 0, 0);
  }

  RowGeometry g;
  g.caption_width = known_caption_width;
  if (g.caption_width < 0) {
    int widest = 0;
    for (const VelTextSheetRow* row : block.rows) {
      const char* caption = vel_util_get_langstr_string(context.settings, row->header);
      double cw = 0;
      vel_gfx_text_sheet_draw_latin1_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_HEADER, caption,
                                                true, &cw, nullptr, 0, 0, 0);
      widest = std::max(widest, ceil_int(cw));
    }
    // Widest caption plus 20, at most a third of the usable width, never below 50. With w = 650
    // the cap is 200, so a 120-pixel caption gives 140 and a 300-pixel one gives 200.
    g.caption_width = std::max(std::min((w - 50) / 3, widest + 20), 50);
  }
  *caption_width_out = g.caption_width;
  // While editing, 30 pixels plus an icon width are kept back for the row's menu icon.
  g.field_width =
      std::max(w - 50 - g.caption_width - 3, iw + 60) - (context.editing ? 30 + iw : 20);

  for (VelTextSheetRow* row : block.rows) {
    // Starting one pixel below the previous end makes neighbouring row frames land on the same
    // pixel row, so they share one border.
    const int top = y + 1;
    if (const VelGfxTextSheetPlace* place =
            row != context.selected_row ? skippable(context, row, top) : nullptr) {
      y = top + place->height;
      move_row(context, *row, top - place->top);
      continue;
    }
    if (row == context.selected_row) {
      // A measuring pass gives the row's height so its grey background can be filled before the
      // text is drawn over it.
      const int end = draw_row(context, top, *row, click_wording, g, true);
      cairo_set_source_rgb(cr, 0xe0 / 255.0, 0xe0 / 255.0, 0xe0 / 255.0);
      cairo_rectangle(cr, 26, top, w - 52, end - top);
      cairo_fill(cr);
      set_black(cr);
    }
    const int end = draw_row(context, top, *row, click_wording, g, false);
    // Half-pixel coordinates place the frame edges on pixel centres.
    cairo_rectangle(cr, 25.5, top - 0.5, w - 51, end - top + 1);
    cairo_stroke(cr);
    cairo_move_to(cr, 26 + g.caption_width + 0.5, top);
    cairo_rel_line_to(cr, 0, end - top);
    cairo_stroke(cr);
    set_hit(context, row->hit_rectangle, 26, top, w - 52, end - top);
    remember(context, row, top, end);
    y = end;
  }
  // 26 pixels of space follow every block.
  return y + 26;
}

int draw_block(const VelGfxTextSheetContext& context, int y, VelTextSheetBlock& block,
               bool click_wording) {
  int known_caption_width = -1;
  if (context.places != nullptr) {
    if (const VelGfxTextSheetPlace* place = skippable(context, &block, y)) {
      const int height = place->height;
      move_block(context, block, y - place->top);
      return y + height;
    }
    auto found = context.places->find(&block);
    // A block drawn before reuses its stored caption width without measuring again, so the column
    // stays where its first full layout put it.
    if (found != context.places->end()) known_caption_width = found->second.caption_width;
  }
  int caption_width = -1;
  const int end =
      draw_block_at(context, y, block, click_wording, known_caption_width, &caption_width);
  remember(context, &block, y, end, caption_width);
  return end;
}

void draw_text_block(const VelGfxTextSheetContext& context, int style, const char* utf8,
                     bool measure_only, double* width, double* height, double x, double y,
                     double wrap_width) {
  auto layout = VelGObjectPtr<PangoLayout>::adopt(pango_cairo_create_layout(context.cr));
  pango_layout_set_font_description(layout.get(), style_font(style));
  pango_layout_set_text(layout.get(), utf8, -1);
  // With no positive wrap width the layout is one unbroken width, which the measuring calls rely
  // on.
  if (wrap_width > 0) {
    pango_layout_set_width(layout.get(), static_cast<int>(wrap_width * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  if (!measure_only) {
    // Draws with the context's current source, so callers set grey or black around it.
    cairo_move_to(context.cr, x, y);
    pango_cairo_show_layout(context.cr, layout.get());
  }
  int w = 0;
  int h = 0;
  pango_layout_get_size(layout.get(), &w, &h);
  // Pango reports sizes in its own units; dividing by PANGO_SCALE gives device pixels.
  if (width != nullptr) *width = static_cast<double>(w) / PANGO_SCALE;
  if (height != nullptr) *height = static_cast<double>(h) / PANGO_SCALE;
}

}  // namespace

void vel_gfx_text_sheet_draw_utf8_text_block(const VelGfxTextSheetContext& context, int style,
                                             const char* text, bool measure_only, double* width,
                                             double* height, double x, double y,
                                             double wrap_width) {
  // Null text is measured and drawn as empty.
  draw_text_block(context, style, text != nullptr ? text : "", measure_only, width, height, x, y,
                  wrap_width);
}

void vel_gfx_text_sheet_draw_latin1_text_block(const VelGfxTextSheetContext& context, int style,
                                               const char* text, bool measure_only, double* width,
                                               double* height, double x, double y,
                                               double wrap_width) {
  // The sheet's strings are Latin-1, and Pango expects UTF-8.
  const std::string utf8 = vel_convert_latin1_to_utf8(text != nullptr ? text : "");
  draw_text_block(context, style, utf8.c_str(), measure_only, width, height, x, y, wrap_width);
}

int vel_gfx_text_sheet_draw_large_header(const VelGfxTextSheetContext& context, int y,
                                         const char* text, bool with_menu_icon,
                                         VelRectangle* hit_rectangle) {
  const int w = context.width;
  const int sw = vel_gfx_text_sheet_get_space_width(context);
  const int iw = menu_icon_width();
  const int ih = menu_icon_height();
  double tw = 0;
  double th = 0;
  vel_gfx_text_sheet_draw_latin1_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_LARGE_HEADER, text,
                                            false, &tw, &th, 24, y - 4,
                                            w - 50 - (with_menu_icon ? sw + iw : 0));
  const int height = ceil_int(th);
  if (with_menu_icon) draw_menu_icon(context.cr, ceil_int(tw) + 25 + sw, y + (height - ih) / 2 - 5);
  if (hit_rectangle != nullptr) set_hit(context, *hit_rectangle, 25, y - 4, w - 50, height);
  // The next part starts 8 pixels above the header's bottom edge.
  return y + height - 8;
}

int vel_gfx_text_sheet_draw_segment(const VelGfxTextSheetContext& context, int y,
                                    VelTextSheetSegment& segment, bool show_untitled,
                                    bool click_wording) {
  if (const VelGfxTextSheetPlace* place = skippable(context, &segment, y)) {
    const int height = place->height;
    move_segment(context, segment, y - place->top);
    return y + height;
  }
  const int top = y;
  const char* header = text_of(context, segment.header);
  if (header != nullptr) {
    // Segment headers get a menu icon only while editing.
    y = vel_gfx_text_sheet_draw_large_header(context, y, header, context.editing,
                                             &segment.hit_rectangle) +
        25;
  } else if (show_untitled && context.editing) {
    set_grey(context.cr);
    // Latin-1 and UTF-8 agree on this text.
    y = vel_gfx_text_sheet_draw_large_header(context, y, "Untitled segment", true,
                                             &segment.hit_rectangle) +
        25;
    set_black(context.cr);
  } else {
    set_hit(context, segment.hit_rectangle, 0, 0, 0, 0);
  }
  for (VelTextSheetBlock* block : segment.blocks) {
    y = draw_block(context, y, *block, click_wording);
  }
  remember(context, &segment, top, y);
  return y;
}

int vel_gfx_text_sheet_draw_separator(const VelGfxTextSheetContext& context, int y,
                                      int style_flag) {
  cairo_t* cr = context.cr;
  // The style flag picks long or short dashes; the offset of 1 shifts where the first dash begins.
  static const double kDashes[2][2] = {{4, 1}, {1, 4}};
  set_grey(cr);
  cairo_set_dash(cr, kDashes[style_flag != 0 ? 1 : 0], 2, 1);
  cairo_move_to(cr, 0, y + 0.5);
  cairo_line_to(cr, context.width, y + 0.5);
  cairo_stroke(cr);
  set_black(cr);
  // Turns dashing off again so later strokes are solid.
  cairo_set_dash(cr, nullptr, 0, 0);
  return y + 26;
}

int vel_gfx_text_sheet_draw_add_segments(const VelGfxTextSheetContext& context, int y,
                                         VelRectangle* hit_rectangle) {
  cairo_t* cr = context.cr;
  const int w = context.width;
  const int sw = vel_gfx_text_sheet_get_space_width(context);
  const int iw = menu_icon_width();
  const int ih = menu_icon_height();
  const char* hint = "Add segments";
  double hw = 0;
  double hh = 0;
  vel_gfx_text_sheet_draw_utf8_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_PLAIN, hint, true, &hw,
                                          &hh, 0, 0, w - 50 - sw - iw);
  // Right-aligns the hint and icon 25 pixels from the sheet's right edge, one space width apart.
  const int x = w - 25 - ceil_int(hw) - sw - iw;
  set_grey(cr);
  vel_gfx_text_sheet_draw_utf8_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_PLAIN, hint, false,
                                          nullptr, nullptr, x, y - 3, 0);
  set_black(cr);
  if (hit_rectangle != nullptr) {
    // The hit box reaches 12 pixels left and 15 above the text, larger than what is drawn, so it
    // is easy to click.
    set_hit(context, *hit_rectangle, x - 12, y - 15, iw + ceil_int(hw) + sw + 25,
            ceil_int(hh) + 25);
  }
  draw_menu_icon(cr, w - 25 - iw, y + (ceil_int(hh) - ih) / 2 - 4);
  return y + ceil_int(hh) + 22;
}

namespace {

void measure_space(const VelGfxTextSheetContext& context) {
  // The size is measured once from the first context that asks; later contexts reuse it until
  // clean_up.
  if (g_space_width >= 0) return;
  double w = 0;
  double h = 0;
  vel_gfx_text_sheet_draw_utf8_text_block(context, VEL_GFX_TEXT_SHEET_STYLE_PLAIN, "T", true, &w,
                                          &h, 0, 0, 0);
  g_space_width = ceil_int(w);
  g_space_height = ceil_int(h);
}

}  // namespace

int vel_gfx_text_sheet_get_space_width(const VelGfxTextSheetContext& context) {
  measure_space(context);
  return g_space_width;
}

int vel_gfx_text_sheet_get_space_height(const VelGfxTextSheetContext& context) {
  measure_space(context);
  return g_space_height;
}

void vel_gfx_text_sheet_clean_up() {
  // Frees each cached font and clears the slot, so the next use creates it anew rather than
  // reusing a freed pointer.
  for (PangoFontDescription*& d : g_styles) {
    if (d != nullptr) pango_font_description_free(d);
    d = nullptr;
  }
  g_space_width = -1;
  g_space_height = -1;
}
