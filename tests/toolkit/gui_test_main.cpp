#include <gtest/gtest.h>

#include <cstdio>

#include "tests/toolkit/gui_test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time) needs no display.
  if (!::testing::GTEST_FLAG(list_tests) && !vel_gui_test_init()) {
    std::fprintf(stderr, "No display: run the GUI tests under xvfb-run (see README).\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
