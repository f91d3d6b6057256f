// The natural-order comparison built a second time with -funsigned-char, so a
// test can check that the order does not depend on the signedness of char.
#include <cstdint>

#include "core/natural_order.h"

namespace unsigned_char_build {
#include "core/natural_order.cpp"
}  // namespace unsigned_char_build

bool natural_order_test_char_is_unsigned() {
  return static_cast<char>(-1) > 0;
}

int natural_order_test_unsigned_char_strnatcmp0(const char* a, const char* b, bool fold_case,
                                                bool skip_zeros) {
  return unsigned_char_build::strnatcmp0(a, b, fold_case, skip_zeros);
}
