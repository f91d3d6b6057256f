// The parsed and validated CSV table as the user sees it before an import:
// the records under column titles taken from the first record, faulty fields
// in red on pink faulty records, and a status line that sums the table up.
// The table must outlive the widgets, which read it while drawing.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/csv.h"

G_BEGIN_DECLS
#define VEL_TYPE_CSV_VIEW (vel_csv_view_get_type())
G_DECLARE_FINAL_TYPE(VelCsvView, vel_csv_view, VEL, CSV_VIEW, GtkScrolledWindow)
#define VEL_TYPE_CSV_STATUS_BAR (vel_csv_status_bar_get_type())
G_DECLARE_FINAL_TYPE(VelCsvStatusBar, vel_csv_status_bar, VEL, CSV_STATUS_BAR, GtkFrame)
G_END_DECLS

GtkWidget* vel_csv_view_new(const VelCsvTable& table);
// The view's tree view (for tests and the import window's focus).
GtkTreeView* vel_csv_view_get_tree_view(VelCsvView* view);

GtkWidget* vel_csv_status_bar_new(const VelCsvTable& table);
// The status line's Pango markup; no text of the table ever reaches it.
std::string vel_csv_status_bar_make_markup(const VelCsvTable& table);
