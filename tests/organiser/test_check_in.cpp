// The check-in loop on the file system: what reaches the archive, the lock,
// the local copy and the export, and every message on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "organiser/check_in.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

using organiser_fixtures::LatestReport;
using organiser_fixtures::write_object_file;
using vel_test::ScriptedPrompter;

const std::string kLockTextABC =
    "This is the lock file for ABC\n\nDelete this file to unlock the object file\n";

class CheckInTest : public organiser_fixtures::CheckInFoldersTest {
 protected:
  std::string archived(const std::string& id, const char* suffix = "") const {
    return vel_object_file_create_fat_safe_file_path(archive_folder_.c_str(), id,
                                                     VEL_FILE_TYPE_OBJECT)
               .value_or("") +
           suffix;
  }
  std::string lock(const std::string& id) const { return archive_folder_ + "/" + id + ".lock"; }
  std::string exported(const std::string& id) const { return export_folder_ + "/" + id + ".xml"; }
  // An archived version, checked out: its local copy differs by its report.
  void archive_and_check_out(const std::string& id) {
    write_object_file(archived(id), id, LatestReport{"Old", "", ""});
    ASSERT_TRUE(vel_archive_lock_object_file(*archive_, id)) << vel_error_get();
    write_object_file(local(id), id, LatestReport{"New", "", ""});
  }
  void check_in(const std::vector<CheckInChoice>& choices) {
    check_in_object_files(nullptr, *workspace_, *archive_, export_folder_, choices);
  }
};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST_F(CheckInTest, EachKeepAndExportChoiceForNewAndArchivedFiles) {
  struct Case {
    bool archived;
    bool keep;
    bool export_file;
  };
  for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true},
                        Case{true, true, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "archived " << c.archived << " keep " << c.keep << " export " << c.export_file);
    const std::string id = "ABC";
    std::string old_bytes;
    if (c.archived) {
      archive_and_check_out(id);
      old_bytes = vel_test::read_all(archived(id));
    } else {
      write_object_file(local(id), id, LatestReport{"New", "", ""});
    }
    const std::string bytes = vel_test::read_all(local(id));
    std::optional<std::vector<CheckInChoice>> choices =
        make_check_in_choices(nullptr, *archive_, {id});
    ASSERT_TRUE(choices);
    EXPECT_EQ((*choices)[0].in_archive, c.archived);
    (*choices)[0].keep = c.keep;
    (*choices)[0].export_file = c.export_file;
    {
      ScriptedPrompter no_prompts;
      check_in(*choices);
    }
    EXPECT_EQ(vel_test::read_all(archived(id)), bytes);
    EXPECT_EQ(exists(archived(id, ".bak")), c.archived);
    if (c.archived) {
      EXPECT_EQ(vel_test::read_all(archived(id, ".bak")), old_bytes);
    }
    if (c.keep) {
      EXPECT_EQ(vel_test::read_all(lock(id)), kLockTextABC);
      EXPECT_EQ(vel_test::read_all(local(id)), bytes);
    } else {
      EXPECT_FALSE(exists(lock(id)));
      EXPECT_FALSE(exists(local(id)));
    }
    EXPECT_EQ(exists(exported(id)), c.export_file);
    vel_test::remove_tree(archive_folder_);
    vel_test::remove_tree(export_folder_);
    vel_fs_utils_delete_file_if_exists(local(id));
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
    ASSERT_TRUE(vel_fs_utils_create_folder(export_folder_));
  }
}

TEST_F(CheckInTest, AFailingFileIsReportedAndTheOthersGoOn) {
  write_object_file(local("ABC"), "XYZ");  // an ID the name does not give
  write_object_file(local("DEF"), "DEF");
  const std::string junk = local("JUNK");
  ASSERT_TRUE(vel_file_write_safely(junk, "not an object file"));
  {
    ScriptedPrompter prompter;
    prompter
        .expect(VelMessageKind::error,
                "The object ID in the file for ABC is inconsistent. Aborting check in. Click the "
                "[Show details] button for more information.")
        .expect(VelMessageKind::error,
                "The object file for GONE is no longer in your workspace. Perhaps someone has "
                "removed it?")
        .expect_containing(VelMessageKind::error, "Couldn't read the object file for JUNK.");
    check_in({{"ABC"}, {"GONE"}, {"JUNK"}, {"DEF"}});
  }
  EXPECT_FALSE(exists(archived("ABC")));
  EXPECT_TRUE(exists(local("ABC")));
  EXPECT_TRUE(exists(archived("DEF")));
  EXPECT_FALSE(exists(local("DEF")));
}

TEST_F(CheckInTest, AMissingExportFolderStillChecksIn) {
  write_object_file(local("ABC"), "ABC");
  vel_test::remove_tree(export_folder_);
  {
    ScriptedPrompter prompter;
    prompter.expect_containing(VelMessageKind::error,
                               "The object file for ABC was checked in, but an error occurred "
                               "when creating the export file.\n\nCannot create file.");
    CheckInChoice choice{"ABC"};
    choice.export_file = true;
    check_in({choice});
  }
  EXPECT_TRUE(exists(archived("ABC")));
  EXPECT_FALSE(exists(local("ABC")));
}

TEST_F(CheckInTest, AFailedCopyLeavesArchiveAndLocalCopyAsTheyWere) {
  archive_and_check_out("ABC");
  const std::string archived_bytes = vel_test::read_all(archived("ABC"));
  const std::string local_bytes = vel_test::read_all(local("ABC"));
  std::vector<std::string> shown;
  const int status = vel_test::run_in_child([&] {
    VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
      shown.push_back(request.text);
      return request.default_response;
    });
    if (!vel_test::limit_file_size(64)) return 2;
    check_in({{"ABC", true, false, false}});
    return shown ==
                   std::vector<std::string>{
                       "An error occurred when checking in the object file for ABC."}
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vel_test::read_all(archived("ABC")), archived_bytes);
  EXPECT_EQ(vel_test::read_all(local("ABC")), local_bytes);
  EXPECT_EQ(vel_test::read_all(lock("ABC")), kLockTextABC);
}

TEST_F(CheckInTest, AFailedRelockOrUnlockWarnsThatTheFileWasCheckedIn) {
  struct Case {
    bool keep;
    const char* warning;
  };
  for (const Case& c :
       {Case{true,
             "The object file for ABC was checked in, but it could not be locked in the "
             "archive."},
        Case{false,
             "The object file for ABC was checked in, but it could not be unlocked in "
             "the archive."}}) {
    SCOPED_TRACE(c.warning);
    archive_and_check_out("ABC");
    const std::string bytes = vel_test::read_all(local("ABC"));
    // A folder where the lock file belongs can be neither written nor deleted.
    vel_fs_utils_delete_file_if_exists(lock("ABC"));
    ASSERT_TRUE(vel_fs_utils_create_folder(lock("ABC")));
    ASSERT_TRUE(vel_file_write_safely(lock("ABC") + "/x", "x"));
    {
      ScriptedPrompter prompter;
      prompter.expect_containing(VelMessageKind::warning, c.warning);
      check_in({{"ABC", true, c.keep, true}});
      ASSERT_FALSE(prompter.requests().empty());
      EXPECT_EQ(prompter.requests()[0].text.rfind(c.warning, 0), 0u);
    }
    EXPECT_EQ(vel_test::read_all(archived("ABC")), bytes);
    EXPECT_TRUE(exists(exported("ABC")));
    EXPECT_EQ(exists(local("ABC")), c.keep);
    vel_test::remove_tree(archive_folder_);
    vel_test::remove_tree(export_folder_);
    vel_fs_utils_delete_file_if_exists(local("ABC"));
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
    ASSERT_TRUE(vel_fs_utils_create_folder(export_folder_));
  }
}

TEST_F(CheckInTest, ChoicesRefuseAnIdOutsideLatin1) {
  ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "Invalid object ID.");
  EXPECT_FALSE(make_check_in_choices(nullptr, *archive_, {"ABC", "\xe2\x82\xac"}));
}

}  // namespace
