// Natural order of NUL-terminated byte strings: digit runs compare as numbers
// and white space is skipped. Characters are classified by fixed ASCII rules
// and bytes compared as signed 8-bit values, so the order is the same in every
// locale and whatever the signedness of char. Each returns -1, 0 or +1.
#pragma once

int strnatcmp0(const char* a, const char* b, bool fold_case, bool skip_zeros);
int strnatcmp(const char* a, const char* b);
int strnatcasecmp(const char* a, const char* b);
// As above, with the character '0' skipped like white space.
int strnatzerocmp(const char* a, const char* b);
int strnatzerocasecmp(const char* a, const char* b);
