#include "core/natural_order.h"

#include <cstdint>

namespace {

// Fixed ASCII rules: the user's locale must not change the order of codes.
bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
unsigned char to_upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Digit runs with a leading zero compare as fractions: digit by digit, the
// shorter run first when one is a prefix of the other.
int compare_left(const unsigned char* a, const unsigned char* b, int* run) {
  for (int n = 0;; ++n) {
    const bool da = is_digit(a[n]), db = is_digit(b[n]);
    if (!da && !db) {
      *run = n;
      return 0;
    }
    if (!da) return -1;
    if (!db) return +1;
    if (a[n] != b[n]) return a[n] < b[n] ? -1 : +1;
  }
}

// Other digit runs compare as numbers: the longer run is larger, else the
// first differing digit decides.
int compare_right(const unsigned char* a, const unsigned char* b, int* run) {
  int bias = 0;
  for (int n = 0;; ++n) {
    const bool da = is_digit(a[n]), db = is_digit(b[n]);
    if (!da && !db) {
      *run = n;
      return bias;
    }
    if (!da) return -1;
    if (!db) return +1;
    if (bias == 0 && a[n] != b[n]) bias = a[n] < b[n] ? -1 : +1;
  }
}

}  // namespace

int strnatcmp0(const char* a_text, const char* b_text, bool fold_case, bool skip_zeros) {
  const auto* a = reinterpret_cast<const unsigned char*>(a_text);
  const auto* b = reinterpret_cast<const unsigned char*>(b_text);
  for (;;) {
    while (is_space(*a) || (skip_zeros && *a == '0')) ++a;
    while (is_space(*b) || (skip_zeros && *b == '0')) ++b;
    unsigned char ca = *a, cb = *b;
    if (is_digit(ca) && is_digit(cb)) {
      int run = 0;
      const int result =
          (ca == '0' || cb == '0') ? compare_left(a, b, &run) : compare_right(a, b, &run);
      if (result != 0) return result;
      // The two runs are byte-identical, so every later position inside them
      // compares equal as well: go on after them.
      a += run;
      b += run;
      continue;
    }
    if (ca == 0 && cb == 0) return 0;
    if (fold_case) {
      ca = to_upper(ca);
      cb = to_upper(cb);
    }
    // Signed on purpose: bytes 0x80-0xFF sort before all ASCII, on every platform.
    const int sa = static_cast<int8_t>(ca), sb = static_cast<int8_t>(cb);
    if (sa != sb) return sa < sb ? -1 : +1;
    ++a;
    ++b;
  }
}

int strnatcmp(const char* a, const char* b) {
  return strnatcmp0(a, b, false, false);
}
int strnatcasecmp(const char* a, const char* b) {
  return strnatcmp0(a, b, true, false);
}
int strnatzerocmp(const char* a, const char* b) {
  return strnatcmp0(a, b, false, true);
}
int strnatzerocasecmp(const char* a, const char* b) {
  return strnatcmp0(a, b, true, true);
}
