/*
 * A button that holds a date and edits it through a calendar in a dropdown panel. A click opens
 * the panel, unless one is already open, and refs both panel and calendar. Each day the user
 * selects is written to the button's date at once, a double click closes the panel, and the
 * panel's destroy handler disconnects everything and drops the references. Destroying the button
 * first destroys an open panel.
 */
#include "toolkit/date_button.h"

#include <optional>
#include <string>

#include "core/platform.h"
#include "toolkit/dropdown_panel.h"
#include "toolkit/gui.h"

struct _VelDateButton {
  GtkButton parent_instance;
  // Handed to the dropdown panel unchanged.
  VelWindowStack* window_stack;
  GtkWindow* relative_window;
  VelDate date;
  // Non-null exactly while a panel is open, so clicks then do nothing; holds a reference of its
  // own.
  GtkWidget* panel;
  GtkWidget* calendar;
  gulong panel_destroy_handler;
  gulong day_selected_handler;
  gulong day_double_click_handler;
};

G_DEFINE_TYPE(VelDateButton, vel_date_button, GTK_TYPE_BUTTON)

namespace {

void update_label(VelDateButton* button) {
  std::optional<std::string> text = vel_platform_get_date_string(button->date);
  // With no platform string, an empty date reads "Not set" and any other date "Unknown".
  if (!text) text = vel_date_is_empty(button->date) ? "Not set" : "Unknown";
  vel_gui_set_button_label(GTK_WIDGET(button), text->c_str());
}

void on_day_selected(GtkCalendar* calendar, gpointer data) {
  VelDateButton* button = VEL_DATE_BUTTON(data);
  guint year = 0;
  guint month = 0;
  guint day = 0;
  gtk_calendar_get_date(calendar, &year, &month, &day);
  // Day 0: the calendar has no day selected, so there is nothing to take.
  if (day == 0) return;
  button->date.year = static_cast<int32_t>(year);
  // GtkCalendar counts months from 0, so its 0 becomes January, month 1.
  button->date.month = static_cast<int32_t>(month) + 1;
  button->date.day = static_cast<int32_t>(day);
  update_label(button);
}

// Destroying the panel runs on_panel_destroy, which resets the button for the next click.
void on_day_double_click(GtkCalendar*, gpointer data) {
  VelDateButton* button = VEL_DATE_BUTTON(data);
  if (button->panel != nullptr) gtk_widget_destroy(button->panel);
}

void on_panel_destroy(GtkWidget*, gpointer data) {
  VelDateButton* button = VEL_DATE_BUTTON(data);
  // Disconnected before the references are dropped, so no handler can run on a button whose panel
  // is gone.
  g_signal_handler_disconnect(button->calendar, button->day_selected_handler);
  g_signal_handler_disconnect(button->calendar, button->day_double_click_handler);
  g_signal_handler_disconnect(button->panel, button->panel_destroy_handler);
  g_clear_object(&button->calendar);
  g_clear_object(&button->panel);
}

void clicked(GtkButton* widget) {
  VelDateButton* button = VEL_DATE_BUTTON(widget);
  if (button->panel != nullptr) return;
  GtkWidget* panel = vel_dropdown_panel_new(button->window_stack, button->relative_window, true);
  GtkWidget* calendar = gtk_calendar_new();
  // The whole date goes in before anyone listens: selecting the day alone
  // would report it with the calendar's own year, and merely opening the
  // calendar would change the date.
  if (!vel_date_is_empty(button->date)) {
    // The date's month goes the other way: 1 becomes the calendar's 0.
    gtk_calendar_select_month(GTK_CALENDAR(calendar), static_cast<guint>(button->date.month - 1),
                              static_cast<guint>(button->date.year));
    gtk_calendar_select_day(GTK_CALENDAR(calendar), static_cast<guint>(button->date.day));
  }
  // These references keep both pointers valid until on_panel_destroy releases them.
  button->panel = GTK_WIDGET(g_object_ref(panel));
  button->calendar = GTK_WIDGET(g_object_ref(calendar));
  button->day_selected_handler =
      g_signal_connect(calendar, "day-selected", G_CALLBACK(on_day_selected), button);
  button->day_double_click_handler = g_signal_connect(calendar, "day-selected-double-click",
                                                      G_CALLBACK(on_day_double_click), button);
  button->panel_destroy_handler =
      g_signal_connect(panel, "destroy", G_CALLBACK(on_panel_destroy), button);
  gtk_container_add(GTK_CONTAINER(panel), calendar);
  gtk_widget_show(calendar);
  vel_dropdown_panel_open(panel);
}

void destroy(GtkWidget* widget) {
  VelDateButton* button = VEL_DATE_BUTTON(widget);
  // An open panel is destroyed first, and its destroy handler releases the references before the
  // button goes.
  if (button->panel != nullptr) gtk_widget_destroy(button->panel);
  GTK_WIDGET_CLASS(vel_date_button_parent_class)->destroy(widget);
}

}  // namespace

static void vel_date_button_init(VelDateButton*) {}

static void vel_date_button_class_init(VelDateButtonClass* klass) {
  GTK_WIDGET_CLASS(klass)->destroy = destroy;
  GTK_BUTTON_CLASS(klass)->clicked = clicked;
}

GtkWidget* vel_date_button_new(VelWindowStack* window_stack, GtkWindow* relative_window,
                               const VelDate* date) {
  auto* button = static_cast<VelDateButton*>(g_object_new(VEL_TYPE_DATE_BUTTON, nullptr));
  button->window_stack = window_stack;
  button->relative_window = relative_window;
  if (date != nullptr) button->date = *date;
  update_label(button);
  return GTK_WIDGET(button);
}

// A copy of the date, which changes with each day selected while the panel is open.
void vel_date_button_get_date(VelDateButton* button, VelDate* date) {
  *date = button->date;
}

GtkWidget* vel_gui_create_date_button(VelWindowStack* window_stack, GtkWindow* relative_window,
                                      const VelDate* date) {
  GtkWidget* button = vel_date_button_new(window_stack, relative_window, date);
  gtk_widget_show(button);
  return button;
}

GtkWidget* vel_gui_pack_date_button(GtkWidget* box, VelWindowStack* window_stack,
                                    GtkWindow* relative_window, const VelDate* date) {
  GtkWidget* button = vel_gui_create_date_button(window_stack, relative_window, date);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  return button;
}
