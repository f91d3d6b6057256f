// The report menu and the report contents menu as popups at the pointer.
#include <gtk/gtk.h>

#include <vector>

#include "editor/report_gui.h"
#include "toolkit/gui.h"

namespace {

// Stores the activated item's result, kept as its data pointer, into the int that run_at_pointer
// reads.
void on_activate(GtkMenuItem* item, gpointer chosen) {
  *static_cast<int*>(chosen) = GPOINTER_TO_INT(vel_gui_menu_get_item_data(GTK_WIDGET(item)));
}

// Check items report their result on every toggle, whether the item is being switched on or off.
void on_toggled(GtkCheckMenuItem* item, gpointer chosen) {
  *static_cast<int*>(chosen) = GPOINTER_TO_INT(vel_gui_menu_get_item_data(GTK_WIDGET(item)));
}

void fill_menu(GtkWidget* menu, const std::vector<ReportMenuEntry>& entries, int* chosen) {
  for (const ReportMenuEntry& entry : entries) {
    // The toolkit's state argument is 0 for a sensitive entry and 1 otherwise.
    const int state = entry.sensitive ? 0 : 1;
    gpointer data = GINT_TO_POINTER(entry.result);
    switch (entry.kind) {
      case ReportMenuEntry::Kind::separator:
        vel_gui_menu_append_separator(menu);
        break;
      case ReportMenuEntry::Kind::check:
        vel_gui_menu_append_check_item_with_toggled_callback(menu, entry.label.c_str(), data, state,
                                                             entry.active ? 1 : 0,
                                                             G_CALLBACK(on_toggled), chosen);
        break;
      case ReportMenuEntry::Kind::submenu: {
        GtkWidget* item = vel_gui_menu_append_item(menu, entry.label.c_str(), data, state);
        GtkWidget* submenu = gtk_menu_new();
        // Submenus share the same `chosen` pointer, so a pick at any depth lands in one result.
        fill_menu(submenu, entry.submenu, chosen);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        break;
      }
      case ReportMenuEntry::Kind::item: {
        // A markup entry is created with an empty label, and its child label then gets the markup,
        // so Pango markup is rendered rather than shown as text.
        GtkWidget* item = vel_gui_menu_append_item_with_activate_callback(
            menu, entry.markup ? "" : entry.label.c_str(), data, state, G_CALLBACK(on_activate),
            chosen);
        if (entry.markup) {
          gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(item))), entry.label.c_str());
        }
        break;
      }
    }
  }
}

int run_at_pointer(const std::vector<ReportMenuEntry>& entries) {
  // Stays 0 when the menu closes without a pick, which looks the same as choosing an entry whose
  // result is 0.
  int chosen = 0;
  GtkWidget* menu = gtk_menu_new();
  fill_menu(menu, entries, &chosen);
  vel_gui_menu_run_and_destroy(menu, nullptr);
  return chosen;
}

}  // namespace

int run_report_menu(const ReportMenuState& state) {
  return run_at_pointer(report_menu_entries(state));
}

int run_report_contents_menu(EditorContext& context, const ReportContentsMenuState& state) {
  return run_at_pointer(report_contents_menu_entries(context, state));
}
