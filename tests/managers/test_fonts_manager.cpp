// The Fonts Manager's font names: what fontconfig's own scanner gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "managers/component_kinds.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Collects the ".ttf" files at the top level of the test fonts folder and of a system DejaVu
// folder. Either folder is skipped when it is absent.
std::vector<std::string> font_files() {
  std::vector<std::string> files;
  for (const char* folder : {VEL_TEST_FONTS_DIR, "/usr/share/fonts/truetype/dejavu"}) {
    if (!fs::is_directory(folder)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".ttf") files.push_back(entry.path().string());
    }
  }
  return files;
}

// The last non-empty full name of each file as fc-scan prints it.
std::map<std::string, std::string> fc_scan_full_names(const std::vector<std::string>& files) {
  // fc-scan runs once over all the files and prints each face as the file path, a tab, then the
  // full name.
  std::vector<std::string> args = {"--format", "%{file}\t%{fullname}\n"};
  args.insert(args.end(), files.begin(), files.end());
  vel_test::ToolRun run = vel_test::run_tool("/usr/bin/fc-scan", args);
  EXPECT_EQ(run.status, 0) << run.out;
  std::map<std::string, std::string> names;
  size_t start = 0;
  while (start < run.out.size()) {
    size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    // A line with no tab, or with nothing after it, is skipped, so an empty name never replaces a
    // found one. A later line for the same file overwrites an earlier one, which keeps the last
    // non-empty name.
    if (tab == std::string::npos || tab + 1 == line.size()) continue;
    names[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return names;
}

TEST(FontsManager, FullNamesAreFcScansLastNonEmptyOnes) {
  const std::vector<std::string> files = font_files();
  // At least four files are needed, so the comparison covers more than one or two fonts.
  ASSERT_GE(files.size(), 4u);
  const std::map<std::string, std::string> expected = fc_scan_full_names(files);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto found = expected.find(file);
    // Every file must have a name from fc-scan before the manager's own reading is compared with
    // it.
    ASSERT_NE(found, expected.end());
    EXPECT_EQ(vel_component_kind_font_text(nullptr, file), found->second);
  }
}

TEST(FontsManager, FilesFontconfigCannotReadHaveNoName) {
  vel_test::TempFolder folder;
  ASSERT_TRUE(vel_test::write_all(folder.file("notes.ttf"), "Just some text, not a font.\n"));
  ASSERT_TRUE(vel_test::write_all(folder.file("empty.ttf"), ""));
  fs::create_directory(folder.file("folder.ttf"));
  // A text file, an empty file, a folder and a missing path each give nullopt rather than a name.
  for (const char* name : {"notes.ttf", "empty.ttf", "folder.ttf", "missing.ttf"}) {
    EXPECT_EQ(vel_component_kind_font_text(nullptr, folder.file(name)), std::nullopt) << name;
  }
}

}  // namespace
