#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/toolkit/gui_test_support.h"

namespace {

// ctest hands each test one X display of the `displays` resource (see
// scripts/test) as CTEST_RESOURCE_GROUP_<n>=displays and
// CTEST_RESOURCE_GROUP_<n>_DISPLAYS=id:<number>,slots:1. The display number,
// or empty when ctest allocated none.
std::string display_from_ctest() {
  const char* count = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
  for (int i = 0; count != nullptr && i < std::atoi(count); ++i) {
    std::string group = "CTEST_RESOURCE_GROUP_" + std::to_string(i);
    const char* type = std::getenv(group.c_str());
    const char* allocation = std::getenv((group + "_DISPLAYS").c_str());
    if (type == nullptr || std::strcmp(type, "displays") != 0 || allocation == nullptr) continue;
    std::string id = allocation;
    if (id.rfind("id:", 0) != 0) continue;
    id = id.substr(3, id.find(',') - 3);
    // Resource ids cannot start with a digit: "x99" is display :99.
    if (!id.empty() && id.front() == 'x') id.erase(0, 1);
    return id;
  }
  return {};
}

// Without an allocation the tests share whatever display they were given,
// one at a time: screenshots read the screen's pixels. The lock lasts as long
// as the process.
void take_display_lock() {
  const char* display = std::getenv("DISPLAY");
  std::string name = display != nullptr ? display : "";
  for (char& c : name) {
    if (c == '/' || c == ':') c = '_';
  }
  std::string path = std::string(g_get_tmp_dir()) + "/velmoranth-gui-tests" + name + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) flock(fd, LOCK_EX);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Before GTK opens it; the programs the tests start inherit it.
  std::string display = display_from_ctest();
  if (!display.empty()) {
    g_setenv("DISPLAY", (":" + display).c_str(), TRUE);
  } else {
    take_display_lock();
  }
  if (!vel_gui_test_init()) {
    std::fprintf(stderr, "No display: run the GUI tests under xvfb-run (see README).\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
