// Natural order of NUL-terminated byte strings: digit runs compare as numbers
// and white space is skipped. Characters are classified by fixed ASCII rules
// and bytes compared as signed 8-bit values, so the order is the same in every
// locale and whatever the signedness of char. Each returns -1, 0 or +1.
#pragma once

#include <string>

int strnatcmp0(const char* a, const char* b, bool fold_case, bool skip_zeros);
int strnatcmp(const char* a, const char* b);
int strnatcasecmp(const char* a, const char* b);
// As above, with the character '0' skipped like white space.
int strnatzerocmp(const char* a, const char* b);
int strnatzerocasecmp(const char* a, const char* b);

// Appends the text's key in the order of strnatcmp0 with the same flags: two
// texts' keys compare as strings (byte by byte, unsigned, a prefix first) as
// strnatcmp0 compares the texts, equal exactly where it returns 0. A key
// ends itself, so keys of several orders appended one after the other
// compare as those orders applied in turn. For sorting many texts, where
// each is then read once instead of once per comparison.
void vel_natural_order_append_key(std::string& key, const char* text, bool fold_case,
                                  bool skip_zeros);
