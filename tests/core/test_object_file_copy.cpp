/*
 * Tests copying an object file to a new path without ever replacing a file that is already there.
 * A successful copy must match the source byte for byte. Each refusal must leave no temporary file
 * and must leave any other file at the target untouched. The refusals tested are a target that
 * exists, a target that appears mid-copy, a copy whose object ID differs from the expected one, a
 * progress callback that returns false, and a missing source.
 */
#include "core/object_file_copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "tests/test_support.h"

namespace {

using vel_test::read_all;
using vel_test::write_all;

class ObjectFileCopyTest : public vel_test::TempFolderTest {
 protected:
  // An object file of the ID; padding makes it take several copy steps.
  std::string object_file(const std::string& name, const std::string& id, size_t padding = 0) {
    auto file = vel_object_file_new();
    file->object_id = id;
    // Each pass adds one 1000-byte inventory ID, so a padding of 600000 gives 600 of them and a
    // padding of 0 adds none.
    for (size_t done = 0; done < padding; done += 1000) {
      file->inventory_ids.push_back(std::string(1000, 'x'));
    }
    const std::string p = path(name);
    EXPECT_TRUE(vel_object_file_io_write(*file, p)) << vel_error_get();
    return p;
  }
};

TEST_F(ObjectFileCopyTest, CopiesByteForByteAndLeavesOnlyTheTwoFiles) {
  const std::string source = object_file("source.velmoranth", "A1", 600000);
  const std::string id = "A1";
  ASSERT_TRUE(vel_object_file_copy_without_replacing(source, path("A1.velmoranth"), &id))
      << vel_error_get();
  EXPECT_EQ(read_all(path("A1.velmoranth")), read_all(source));
  // Exactly these two entries, so no temporary file may remain beside the copy.
  EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"A1.velmoranth", "source.velmoranth"}));
}

// Every refusal keeps what is at the target and leaves no temporary file.
TEST_F(ObjectFileCopyTest, RefusalsKeepTheTargetAndLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string expected_id;
    bool target_before;
    // Whether someone else's file is at the target in the end.
    bool other_file;
    // Runs at each copy step; returns false to stop.
    std::function<bool(const std::string& target)> step;
    const char* error;
  };
  const Case cases[] = {
      {"target exists", "A1", true, true, nullptr,
       "A file of that name is already there; it was left as it was."},
      {"target appears during the copy", "A1", false, true,
       [](const std::string& target) {
         // Writes only while the target is still empty, so the foreign content appears once,
         // during the copy, and later steps leave it alone.
         if (read_all(target).empty()) write_all(target, "someone else's");
         return true;
       },
       "A file of that name is already there; it was left as it was."},
      {"copy names another object", "B2", false, false, nullptr,
       "The copy does not read back as the object file that was copied."},
      {"stopped", "A1", false, false, [](const std::string&) { return false; },
       "The operation was aborted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_test::TempFolder folder;
    const std::string source = object_file("source.velmoranth", "A1", 600000);
    const std::string target = folder.file("A1.velmoranth");
    if (c.target_before) write_all(target, "someone else's");
    VelProgress progress;
    // Without a step the progress stays empty; otherwise every report, whatever its two counts,
    // runs the case's step on this target.
    if (c.step) progress = [&](uint64_t, uint64_t) { return c.step(target); };
    // Clears the error so that a message left by an earlier case cannot satisfy the check below.
    vel_error_clear();
    EXPECT_FALSE(vel_object_file_copy_without_replacing(source, target, &c.expected_id, progress));
    EXPECT_NE(std::string(vel_error_get()).find(c.error), std::string::npos) << vel_error_get();
    EXPECT_EQ(folder.entries(), c.other_file ? std::vector<std::string>{"A1.velmoranth"}
                                             : std::vector<std::string>{});
    if (c.other_file) {
      EXPECT_EQ(read_all(target), "someone else's");
    }
  }
}

TEST_F(ObjectFileCopyTest, MissingSourceFailsWithNothingMade) {
  vel_test::TempFolder folder;
  EXPECT_FALSE(
      vel_object_file_copy_without_replacing(path("none.velmoranth"), folder.file("A1"), nullptr));
  EXPECT_TRUE(folder.entries().empty());
}

}  // namespace
