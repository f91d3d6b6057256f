#include "core/date.h"

#include <glib.h>

int vel_date_compare(const VelDate& a, const VelDate& b) {
  if (a.year != b.year) return a.year < b.year ? -1 : 1;
  if (a.month != b.month) return a.month < b.month ? -1 : 1;
  if (a.day != b.day) return a.day < b.day ? -1 : 1;
  return 0;
}

void vel_date_init_to_empty(VelDate& date) {
  date = VelDate{};
}

void vel_date_init_to_today(VelDate& date) {
  GDateTime* now = g_date_time_new_now_local();
  if (now == nullptr) {
    // Only when the clock is outside GLib's range; an empty date is the safe answer.
    date = VelDate{};
    return;
  }
  g_date_time_get_ymd(now, &date.year, &date.month, &date.day);
  g_date_time_unref(now);
}

bool vel_date_is_empty(const VelDate& date) {
  return date.year == 0 || date.month == 0 || date.day == 0;
}
