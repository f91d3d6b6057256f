/*
 * Exercises the date button on a real display: its label, the calendar it opens in a dropdown
 * panel, and how clicks on that calendar change or keep its date. The helpers read the button's
 * label and date, find the open panel among the toplevel windows and count the visible ones. The
 * fixture builds the button, opens the panel with a real pointer click and waits for it, then
 * closes it with a distant press.
 */
#include "toolkit/date_button.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/platform.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/dropdown_panel.h"
#include "toolkit/gui.h"

namespace {

std::string label_of(GtkWidget* button) {
  return gtk_button_get_label(GTK_BUTTON(button));
}

VelDate date_of(GtkWidget* button) {
  VelDate date;
  vel_date_button_get_date(VEL_DATE_BUTTON(button), &date);
  return date;
}

bool same_date(const VelDate& a, const VelDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::string shown(const VelDate& date) {
  // A date the platform cannot format gives "?" instead of an empty optional, so every expectation
  // still compares two strings.
  return vel_platform_get_date_string(date).value_or("?");
}

GtkWidget* open_panel() {
  return vel_test_find_toplevel(VEL_TYPE_DROPDOWN_PANEL);
}

GtkWidget* calendar_of(GtkWidget* panel) {
  // The calendar is the panel's child; a null panel passes through as null, so the caller's ASSERT
  // reports it instead of the cast failing.
  return panel != nullptr ? gtk_bin_get_child(GTK_BIN(panel)) : nullptr;
}

int count_open_panels() {
  GList* toplevels = gtk_window_list_toplevels();
  int n = 0;
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    // Only visible panels count, so a panel that is hidden but not yet destroyed already counts as
    // closed.
    if (VEL_IS_DROPDOWN_PANEL(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) ++n;
  }
  g_list_free(toplevels);
  return n;
}

TEST(DateButtonLabel, ShowsTheDateOrNotSet) {
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  const VelDate set = {2019, 3, 17};
  // Month 0 leaves the date incomplete, and such a date is labelled like no date at all.
  const VelDate partial = {2019, 0, 17};
  const struct {
    const char* name;
    const VelDate* date;
    std::string label;
  } cases[] = {
      {"no date", nullptr, "Not set"},
      {"a date", &set, shown(set)},
      {"a date without a month", &partial, "Not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case packs a new button into the same box, so the one screenshot at the end shows all
    // three labels.
    GtkWidget* button = vel_gui_pack_date_button(box, nullptr, GTK_WINDOW(window.get()), c.date);
    EXPECT_EQ(label_of(button), c.label);
  }
  EXPECT_EQ(shown(set), "03/17/19");  // the C locale's own form
  vel_gui_test_screenshot(box);
}

class DateButton : public testing::Test {
 protected:
  void make(const VelDate* date) {
    gtk_window_set_default_size(GTK_WINDOW(window_.get()), 260, 60);
    GtkWidget* box = vel_gui_add_vbox(window_.get(), true);
    button_ = vel_gui_pack_date_button(box, nullptr, GTK_WINDOW(window_.get()), date);
    // A failing ASSERT here returns only from make, and the test body then runs on with whatever
    // button was built.
    ASSERT_TRUE(vel_gui_test_screenshot(button_, "-closed"));
  }
  void open() {
    vel_test_x11_click_widget(button_);
    // The panel is a separate toplevel, so the click only counts once one shows up; pending work
    // is then flushed before checks and screenshots.
    ASSERT_TRUE(vel_gui_test_iterate_until([] { return open_panel() != nullptr; }));
    vel_gui_test_flush();
  }
  // A press far from every window.
  void close_outside() {
    vel_test_x11_click(1300, 1000);
    vel_gui_test_iterate_until([] { return count_open_panels() == 0; });
  }

  VelTestWindow window_;
  GtkWidget* button_ = nullptr;
};

TEST_F(DateButton, OpeningAndClosingLeavesTheDateAlone) {
  // A year other than the current one: the calendar's own year must not leak in.
  const VelDate date = {2019, 3, 17};
  make(&date);
  open();
  GtkWidget* calendar = calendar_of(open_panel());
  ASSERT_TRUE(GTK_IS_CALENDAR(calendar));
  guint year = 0;
  guint month = 0;
  guint day = 0;
  gtk_calendar_get_date(GTK_CALENDAR(calendar), &year, &month, &day);
  EXPECT_EQ(year, 2019u);
  // GtkCalendar counts months from 0, so March, month 3 in VelDate, reads back as 2.
  EXPECT_EQ(month, 2u);
  EXPECT_EQ(day, 17u);
  EXPECT_TRUE(same_date(date_of(button_), date));
  vel_gui_test_screenshot(calendar, "-open");

  // A second click while the calendar is open opens no second one.
  gtk_button_clicked(GTK_BUTTON(button_));
  EXPECT_EQ(count_open_panels(), 1);

  close_outside();
  EXPECT_EQ(count_open_panels(), 0);
  EXPECT_TRUE(same_date(date_of(button_), date));
  EXPECT_EQ(label_of(button_), shown(date));
}

TEST_F(DateButton, AnUnsetDateStaysUnsetWhenTheCalendarOnlyOpens) {
  make(nullptr);
  open();
  close_outside();
  EXPECT_EQ(count_open_panels(), 0);
  VelDate date = date_of(button_);
  EXPECT_TRUE(vel_date_is_empty(date));
  EXPECT_EQ(label_of(button_), "Not set");
}

TEST_F(DateButton, ASingleClickPicksADayADoubleClickCloses) {
  const VelDate date = {2019, 3, 17};
  make(&date);
  open();
  GtkWidget* calendar = calendar_of(open_panel());
  ASSERT_NE(calendar, nullptr);
  // A day in the fourth week is always of the month shown.
  int x = 0;
  int y = 0;
  // 3/14 of the width is the middle of the second of seven day columns (1.5 of 7), and 7/10 of the
  // height falls in the fourth week row.
  vel_test_widget_to_screen(calendar, gtk_widget_get_allocated_width(calendar) * 3 / 14,
                            gtk_widget_get_allocated_height(calendar) * 7 / 10, &x, &y);
  vel_test_x11_click(x, y);
  guint year = 0;
  guint month = 0;
  guint day = 0;
  gtk_calendar_get_date(GTK_CALENDAR(calendar), &year, &month, &day);
  // If the press missed the grid, the calendar still shows the 17th.
  ASSERT_NE(day, 17u) << "the click missed the days";
  // Adding 1 turns the calendar's 0-based month back into VelDate's, so 2 becomes 3.
  const VelDate picked = {static_cast<int32_t>(year), static_cast<int32_t>(month) + 1,
                          static_cast<int32_t>(day)};
  EXPECT_EQ(picked.year, 2019);
  EXPECT_EQ(picked.month, 3);
  EXPECT_TRUE(same_date(date_of(button_), picked));
  EXPECT_EQ(label_of(button_), shown(picked));
  EXPECT_EQ(count_open_panels(), 1) << "a single click closed the calendar";
  vel_gui_test_screenshot(calendar, "-picked");

  // A press count of 2 makes a double click on the same day.
  vel_test_x11_click(x, y, 2);
  vel_gui_test_iterate_until([] { return count_open_panels() == 0; });
  EXPECT_EQ(count_open_panels(), 0) << "a double click left the calendar open";
  EXPECT_TRUE(same_date(date_of(button_), picked));
}

TEST_F(DateButton, DestroyingTheButtonClosesItsCalendar) {
  make(nullptr);
  open();
  // The panel was opened by this button, so destroying the button must take its panel with it.
  gtk_widget_destroy(button_);
  vel_gui_test_flush();
  EXPECT_EQ(count_open_panels(), 0);
}

}  // namespace
