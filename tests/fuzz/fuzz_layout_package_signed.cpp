// Layout packages whose payload is the input, signed with a throwaway key
// that the reader trusts, so the ZIP and the description behind the
// signature check are reached. The first 8 bytes choose the scrambling value.
#include <cstring>

#include "tests/fuzz/fuzz_layout_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vel_fuzz::throwaway_keys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t scrambling_value = 0;
  if (size >= sizeof scrambling_value) {
    std::memcpy(&scrambling_value, data, sizeof scrambling_value);
    data += sizeof scrambling_value;
    size -= sizeof scrambling_value;
  }
  vel_fuzz::check_payload(std::string_view(reinterpret_cast<const char*>(data), size),
                          scrambling_value);
  return 0;
}
