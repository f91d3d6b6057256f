// A strip of the mark symbols; a press reports the symbol's index through
// "picked". GUI thread only.
#pragma once

#include <gtk/gtk.h>

#define TYPE_SYMBOL_BAR (symbol_bar_get_type())
G_DECLARE_FINAL_TYPE(SymbolBar, symbol_bar, SYMBOL, BAR, GtkWidget)

// The orientation is fixed at creation.
GtkWidget* symbol_bar_new(bool vertical);
// Stores and redraws; emits nothing.
void symbol_bar_set_active_symbol(SymbolBar* bar, int symbol);

// The symbol for a press at `along` pixels along the bar, or -1.
int symbol_bar_symbol_at(double along);
