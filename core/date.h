// The calendar date of a report.
#pragma once

#include <cstdint>

// Empty when any of the three is 0.
struct VelDate {
  int32_t year = 0;
  int32_t month = 0;  // 1-12
  int32_t day = 0;
};

// -1, 0 or +1 by year, then month, then day.
int vel_date_compare(const VelDate& a, const VelDate& b);
void vel_date_init_to_empty(VelDate& date);
// Today's local date.
void vel_date_init_to_today(VelDate& date);
bool vel_date_is_empty(const VelDate& date);
