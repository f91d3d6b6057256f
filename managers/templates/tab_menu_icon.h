// The small icon on a report type's notebook tab that opens the tab menu:
// three bars, "clicked" on the release of mouse button 1. GUI thread only.
#pragma once

#include <gtk/gtk.h>

G_DECLARE_FINAL_TYPE(TabMenuIcon, tab_menu_icon, TEMPLATES, TAB_MENU_ICON, GtkWidget)

namespace templates_manager {

GtkWidget* tab_menu_icon_new();

}  // namespace templates_manager
