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

// A key's bytes. A character compares as its signed value, so it becomes
// that value plus 128; the text's end (0) becomes 128, between the bytes
// 0x80-0xFF and ASCII. A digit run starts with the byte of '0', which stands
// for any digit against a character that is none; then a run with a leading
// zero (compared left-aligned, and before any other run, since its first
// digit is smaller) is its digits and a byte below them, and any other run
// its length, in a byte count and big-endian bytes, and its digits.
constexpr unsigned char kKeyEnd = 0x80;
constexpr unsigned char kLeftAlignedRun = 1;
constexpr unsigned char kNumberRun = 2;
constexpr unsigned char kLeftAlignedRunEnd = 1;

unsigned char key_byte(unsigned char c) {
  return static_cast<unsigned char>(static_cast<int8_t>(c) + 128);
}

void append_length(std::string& key, size_t length) {
  unsigned char bytes[sizeof length];
  size_t count = 0;
  for (size_t rest = length; rest != 0; rest >>= 8) bytes[count++] = rest & 0xFF;
  key += static_cast<char>(count);
  while (count > 0) key += static_cast<char>(bytes[--count]);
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

void vel_natural_order_append_key(std::string& key, const char* text, bool fold_case,
                                  bool skip_zeros) {
  // The same walk as strnatcmp0's over one side.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    while (is_space(*p) || (skip_zeros && *p == '0')) ++p;
    if (is_digit(*p)) {
      const unsigned char* run = p;
      while (is_digit(*p)) ++p;
      key += static_cast<char>(key_byte('0'));
      if (*run == '0') {
        key += static_cast<char>(kLeftAlignedRun);
        key.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        key += static_cast<char>(kLeftAlignedRunEnd);
      } else {
        key += static_cast<char>(kNumberRun);
        append_length(key, static_cast<size_t>(p - run));
        key.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      }
      continue;
    }
    if (*p == 0) {
      key += static_cast<char>(kKeyEnd);
      return;
    }
    key += static_cast<char>(key_byte(fold_case ? to_upper(*p) : *p));
    ++p;
  }
}
