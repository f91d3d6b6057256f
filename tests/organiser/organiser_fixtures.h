// Object files, workspaces and archive folders for the Organiser's tests.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/date.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/langstr.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/platform.h"
#include "core/uuid.h"
#include "core/workspace.h"
#include "organiser/organiser_lists.h"
#include "tests/test_support.h"
#include "tests/toolkit/tree_model_test_support.h"

namespace organiser_fixtures {

// What the latest report of a fixture file says; no signature, no report.
struct LatestReport {
  std::string signature;  // ISO-8859-1
  std::string description_en;
  std::string description_de;  // none when empty
  VelDate date{2024, 5, 17};
};

// An object file of the ID (ISO-8859-1) at the path, with one report type
// whose only report is the latest one when `latest` names a signature, and
// the inventory IDs.
inline void write_object_file(const std::string& path, const std::string& id,
                              const LatestReport& latest = {},
                              const std::vector<std::string>& inventory_ids = {}) {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  vel_object_file_set_id(*file, id);
  for (const std::string& inventory_id : inventory_ids)
    vel_object_file_add_inventory_id(*file, inventory_id);
  if (!latest.signature.empty()) {
    VelLangstr name;
    vel_langstr_set_translation(name, "en", "Condition");
    VelReportType* type = vel_object_file_add_report_type(*file, vel_report_type_new(name));
    std::unique_ptr<VelReport> report = vel_report_new();
    vel_uuid_generate(report->identifier);
    report->date = latest.date;
    vel_langstr_set_translation(report->description, "en", latest.description_en);
    if (!latest.description_de.empty())
      vel_langstr_set_translation(report->description, "de", latest.description_de);
    report->signature = latest.signature;
    type->reports.append(std::move(report));
  }
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();
}

// A workspace in the folder's "ws", with its settings made but not loaded.
inline std::unique_ptr<VelWorkspace> open_workspace(const vel_test::TempFolder& folder) {
  const std::string path = folder.file("ws");
  EXPECT_TRUE(vel_fs_utils_create_folder(path)) << vel_error_get();
  std::unique_ptr<VelWorkspace> workspace = vel_workspace_open_folder(path);
  EXPECT_TRUE(workspace) << vel_error_get();
  return workspace;
}

// The texts of one column of the model's rows in order; "-" for none.
inline std::vector<std::string> column_texts(GtkTreeModel* model, int column) {
  return vel_gui_test_column_texts(model, column, "-");
}

// The IDs of a list's rows in order; "-" for none.
inline std::vector<std::string> row_ids(GtkTreeModel* model) {
  std::vector<std::string> ids;
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    const char* id = list_row_id(model, &iter);
    ids.emplace_back(id != nullptr ? id : "-");
  }
  return ids;
}

// A workspace, an archive folder and an export folder side by side, for
// the check-in and check-out tests.
class CheckInFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    workspace_ = open_workspace(folder_);
    ASSERT_TRUE(workspace_);
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
    ASSERT_TRUE(vel_fs_utils_create_folder(export_folder_));
    archive_ = vel_archive_open(archive_folder_);
    ASSERT_TRUE(archive_) << vel_error_get();
  }
  void TearDown() override { vel_workspace_close(workspace_.release()); }
  // The path of the ID's (ISO-8859-1) file in the documents folder.
  std::string local(const std::string& id) const {
    return vel_workspace_create_object_file_path(*workspace_, id).value_or("");
  }

  vel_test::TempFolder folder_;
  const std::string archive_folder_ = folder_.file("archive");
  const std::string export_folder_ = folder_.file("export");
  std::unique_ptr<VelWorkspace> workspace_;
  std::unique_ptr<VelArchive> archive_;
};

// The Editor's stand-in: the argv recorder under the Editor's name in a
// folder of programs that the starters use; each start leaves a record.
class EditorStandIn {
 public:
  explicit EditorStandIn(const vel_test::TempFolder& folder)
      : programs_(folder.file("programs")),
        records_(folder.file("starts")),
        programs_scope_(programs_),
        records_env_("VEL_ARGV_RECORDER_DIR", records_) {
    EXPECT_TRUE(vel_fs_utils_create_folder(programs_));
    EXPECT_TRUE(vel_fs_utils_create_folder(records_));
    EXPECT_EQ(
        symlink(VEL_TEST_TOOLS_DIR "/argv-recorder", (programs_ + "/velmoranth-editor").c_str()),
        0);
  }

  // No Editor to start: every start fails.
  void remove() { EXPECT_EQ(unlink((programs_ + "/velmoranth-editor").c_str()), 0); }

  // The arguments after the program's path of the starts so far, sorted (the
  // started programs write in any order); waits for `count` of them to be
  // written, letting the main loop run meanwhile.
  std::vector<std::string> starts(size_t count) const {
    std::vector<std::string> names;
    vel_test::run_main_loop_until(
        [&] {
          names = vel_test::list_folder(records_);
          std::erase_if(names, [](const std::string& n) { return n.find(".part") != n.npos; });
          return names.size() >= count;
        },
        10000);
    std::vector<std::string> starts;
    for (const std::string& name : names) {
      const std::string record = vel_test::read_all(records_ + "/" + name);
      std::string args = record.substr(record.find('\0') + 1);
      std::replace(args.begin(), args.end(), '\0', ' ');
      if (!args.empty()) args.pop_back();
      starts.push_back(args);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
  }

 private:
  std::string programs_;
  std::string records_;
  VelPlatformProgramFolderScope programs_scope_;
  vel_test::ScopedEnv records_env_;
};

inline std::string documents_path(const VelWorkspace& workspace, const std::string& file_name) {
  return workspace.documents_folder_path + "/" + file_name;
}

}  // namespace organiser_fixtures
