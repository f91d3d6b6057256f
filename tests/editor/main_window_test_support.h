// What the Editor's GUI tests need of the main window: its buttons found by
// their tooltips, and its object file menu.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "tests/toolkit/gui_test_driver.h"

namespace vel_test {

// The first button of the window with this tooltip, or null.
inline GtkWidget* find_button_by_tooltip(GtkWidget* window, const std::string& tooltip) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (!GTK_IS_BUTTON(w)) continue;
    char* text = gtk_widget_get_tooltip_text(w);
    const bool match = text != nullptr && tooltip == text;
    g_free(text);
    if (match) return w;
  }
  return nullptr;
}

// Chooses the item of the object file menu as a user does.
inline void choose_from_object_file_menu(GtkWidget* window, const std::string& item) {
  GtkWidget* button = find_button_by_tooltip(window, "Object file menu");
  ASSERT_NE(button, nullptr);
  VelGuiTestMenu menu;
  menu.choose_label = item;
  vel_gui_test_click_and_act_on_menu(button, menu);
  EXPECT_TRUE(menu.was_up);
}

}  // namespace vel_test
