// malloc_trim made a no-op (LD_PRELOAD), so that bench_print_trim can print
// with and without it from one build.
#include <cstddef>

extern "C" int malloc_trim(size_t) {
  return 0;
}
