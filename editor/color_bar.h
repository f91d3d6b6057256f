// The palette of mark colours in two rows; a press reports the colour
// through "picked". GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#define TYPE_COLOR_BAR (color_bar_get_type())
G_DECLARE_FINAL_TYPE(ColorBar, color_bar, COLOR, BAR, GtkWidget)

inline constexpr int kPaletteColorCount = 18;
// 0xRRGGBB; 0 to 8 the top row, 9 to 17 the bottom one.
extern const uint32_t palette_colors[kPaletteColorCount];
// Marks no colour.
inline constexpr uint32_t kNoColor = 0xFFFFFFFF;

GtkWidget* color_bar_new();
// Stores and redraws; emits nothing.
void color_bar_set_active_color(ColorBar* bar, uint32_t colour);

// The palette index for a press at (x, y), or -1.
int color_bar_index_at(double x, double y);
