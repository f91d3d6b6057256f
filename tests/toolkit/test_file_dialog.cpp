/*
 * Tests the file dialog's logic without a native chooser: how a list of file types becomes filters
 * and a key, and how each open, save and folder call builds a request, turns the scripted answer
 * into paths and remembers a folder per key. FileDialogSeam installs a runner that records each
 * request and hands back the next queued answer, with a ScriptedPrompter for messages; TearDown
 * clears the remembered folders so tests share none.
 */
#include "toolkit/file_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "tests/scripted_prompter.h"

// Lets gtest print a filter in failure messages as its name, media types and patterns.
void PrintTo(const VelFileDialogFilter& f, std::ostream* os) {
  *os << "{" << f.name << ",";
  for (const auto& m : f.media_types) *os << " " << m;
  *os << ",";
  for (const auto& p : f.patterns) *os << " " << p;
  *os << "}";
}

namespace {

using Filters = std::vector<VelFileDialogFilter>;

const VelFileDialogFilter kAll{"All files", {}, {"*"}};
const VelFileDialogFilter kJpeg{"JPEG files", {"image/jpeg"}, {"*.jpg", "*.jpeg"}};
const VelFileDialogFilter kPng{"PNG files", {"image/png"}, {"*.png"}};
const VelFileDialogFilter kTiff{"TIFF files", {"image/tiff"}, {"*.tif", "*.tiff"}};
const VelFileDialogFilter kTemplate{"Template files", {}, {"*.template"}};

// One row: the types and filter name passed in, and the key, filters and selected index expected
// back.
struct FilterCase {
  const char* label;
  std::vector<VelFileType> types;
  const char* filter_name;
  std::string key;
  Filters filters;
  int selected;
};

TEST(FileDialogFilters, OrderSelectionAndKeyFollowTheTypes) {
  // The rows show the rule: one type gives its own filter then All files; two or more put a
  // combined filter first, named by filter_name or "Matching files", joining media types and
  // patterns in the given order; the key joins the type names with # and is empty for no types; a
  // single type ignores filter_name.
  const FilterCase cases[] = {
      {"no type", {}, nullptr, "", {kAll}, 0},
      {"one type", {VEL_FILE_TYPE_JPEG}, nullptr, "JPEG", {kJpeg, kAll}, 0},
      {"a type without media type",
       {VEL_FILE_TYPE_TEMPLATE},
       "Ignored",
       "Template",
       {kTemplate, kAll},
       0},
      {"two types, default name",
       {VEL_FILE_TYPE_PNG, VEL_FILE_TYPE_JPEG},
       nullptr,
       "PNG#JPEG",
       {{"Matching files", {"image/png", "image/jpeg"}, {"*.png", "*.jpg", "*.jpeg"}},
        kPng,
        kJpeg,
        kAll},
       0},
      {"three types, own name, given order",
       {VEL_FILE_TYPE_TIFF, VEL_FILE_TYPE_JPEG, VEL_FILE_TYPE_PNG},
       "Images",
       "TIFF#JPEG#PNG",
       {{"Images",
         {"image/tiff", "image/jpeg", "image/png"},
         {"*.tif", "*.tiff", "*.jpg", "*.jpeg", "*.png"}},
        kTiff,
        kJpeg,
        kPng,
        kAll},
       0},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int count = static_cast<int>(c.types.size());
    // -2 is not a valid filter index, so a call that leaves it unwritten fails the check.
    int selected = -2;
    EXPECT_EQ(vel_file_dialog_make_filters(c.filter_name, c.types.data(), count, &selected),
              c.filters);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(vel_file_dialog_make_key(c.types.data(), count), c.key);
  }
}

// Answers every dialog from a script and keeps what each one was shown; a
// message nobody scripted fails the test.
class FileDialogSeam : public ::testing::Test {
 protected:
  void TearDown() override { vel_file_dialog_clean_up(); }
  // Queues an accepted answer with these names.
  void answer(std::vector<std::string> names) { answers.push_back({true, std::move(names)}); }
  // Queues a default answer, which the dialog functions treat as cancelled.
  void cancel() { answers.push_back({}); }

  std::vector<VelFileDialogAnswer> answers;
  std::vector<VelFileDialogRequest> shown;
  // Each request is recorded, then the oldest queued answer is taken; with none queued the default
  // answer is returned.
  VelFileDialogRunnerScope runner{[this](const VelFileDialogRequest& request) {
    shown.push_back(request);
    VelFileDialogAnswer answer = answers.empty() ? VelFileDialogAnswer{} : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return answer;
  }};
  vel_test::ScriptedPrompter prompter;
};

// The same types in another order make another key, as kPngJpeg and kJpegPng show below.
const VelFileType kPngOnly[] = {VEL_FILE_TYPE_PNG};
const VelFileType kPngJpeg[] = {VEL_FILE_TYPE_PNG, VEL_FILE_TYPE_JPEG};
const VelFileType kJpegPng[] = {VEL_FILE_TYPE_JPEG, VEL_FILE_TYPE_PNG};

TEST_F(FileDialogSeam, OpenShowsItsButtonsAndRemembersTheFolderPerKey) {
  answer({"/data/photos/a.png"});
  EXPECT_EQ(vel_file_dialog_get_file_path_for_reading_(nullptr, "Import", nullptr, kPngOnly, 1),
            "/data/photos/a.png");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, VelFileDialogKind::open);
  EXPECT_EQ(shown[0].title, "Import");
  EXPECT_EQ(shown[0].accept_label, "_Open");
  EXPECT_EQ(shown[0].cancel_label, "_Cancel");
  // Nothing has been remembered yet, so there is no start folder.
  EXPECT_EQ(shown[0].start_folder, "");

  // The same key opens there; another list of types, even the same ones in
  // another order, does not.
  cancel();
  cancel();
  cancel();
  // Each of these three calls takes one of the cancels queued above.
  vel_file_dialog_get_file_path_for_reading_(nullptr, "Again", nullptr, kPngOnly, 1);
  vel_file_dialog_get_file_path_for_reading_(nullptr, "Two", nullptr, kPngJpeg, 2);
  vel_file_dialog_get_file_path_for_writing(nullptr, nullptr, VEL_FILE_TYPE_PNG);
  ASSERT_EQ(shown.size(), 4u);
  // The remembered folder is the chosen file's parent: /data/photos/a.png gives /data/photos.
  EXPECT_EQ(shown[1].start_folder, "/data/photos");
  EXPECT_EQ(shown[2].start_folder, "");
  EXPECT_EQ(shown[3].start_folder, "/data/photos") << "save dialogs share the key";

  // A later choice replaces the folder; the first of several names decides.
  answer({"/other/b.jpg", "/third/c.png"});
  EXPECT_EQ(vel_file_dialog_get_multiple_file_paths_for_reading_(nullptr, "Many", "Pictures",
                                                                 kJpegPng, 2),
            (std::vector<std::string>{"/other/b.jpg", "/third/c.png"}));
  EXPECT_EQ(shown.back().kind, VelFileDialogKind::open_multiple);
  // Only the first name's folder is kept: /other from /other/b.jpg.
  EXPECT_EQ(vel_file_dialog_get_remembered_folder(kJpegPng, 2), "/other");
  // kPngJpeg only ever got a cancel, so it has no folder.
  EXPECT_FALSE(vel_file_dialog_get_remembered_folder(kPngJpeg, 2));
  EXPECT_EQ(vel_file_dialog_get_remembered_folder(kPngOnly, 1), "/data/photos");

  // Clears every remembered folder, as TearDown also does between tests.
  vel_file_dialog_clean_up();
  EXPECT_FALSE(vel_file_dialog_get_remembered_folder(kPngOnly, 1));
}

TEST_F(FileDialogSeam, CancelReturnsNothingAndRemembersNothing) {
  cancel();
  EXPECT_FALSE(vel_file_dialog_get_file_path_for_reading_(nullptr, "Open", nullptr, kPngOnly, 1));
  // A dialog that was cancelled with names still selected keeps nothing either.
  answers.push_back({false, {"/tmp/x.png"}});
  EXPECT_FALSE(vel_file_dialog_get_file_path_for_writing(nullptr, "x.png", VEL_FILE_TYPE_PNG));
  cancel();
  EXPECT_TRUE(
      vel_file_dialog_get_multiple_file_paths_for_reading_(nullptr, "Open", nullptr, kPngOnly, 1)
          .empty());
  EXPECT_FALSE(vel_file_dialog_get_remembered_folder(kPngOnly, 1));
}

TEST_F(FileDialogSeam, SaveSuggestsUntitledWithTheExtensionAndConfirmsOverwriting) {
  cancel();
  cancel();
  cancel();
  vel_file_dialog_get_file_path_for_writing(nullptr, nullptr, VEL_FILE_TYPE_OBJECT);
  vel_file_dialog_get_file_path_for_writing(nullptr, "report.pdf", VEL_FILE_TYPE_PDF);
  vel_file_dialog_get_printout_file_path(nullptr, "OBJ-7", VEL_FILE_TYPE_PDF);
  ASSERT_EQ(shown.size(), 3u);
  // With no name given, the suggestion is untitled plus the type's extension.
  EXPECT_EQ(shown[0].suggested_name, "untitled.velmoranth");
  EXPECT_EQ(shown[0].title, "Save As");
  EXPECT_EQ(shown[0].kind, VelFileDialogKind::save);
  EXPECT_EQ(shown[0].accept_label, "_Save");
  EXPECT_TRUE(shown[0].confirm_overwrite);
  EXPECT_EQ(shown[0].filters, (Filters{{"Velmoranth object files", {}, {"*.velmoranth"}}, kAll}));
  EXPECT_EQ(shown[0].selected_filter, 0);
  EXPECT_EQ(shown[1].suggested_name, "report.pdf");
  // A printout name goes through the object file's name maker for the type.
  EXPECT_EQ(shown[2].suggested_name,
            *vel_object_file_create_ntfs_safe_file_name("OBJ-7", VEL_FILE_TYPE_PDF));
}

TEST_F(FileDialogSeam, FolderDialogsHaveNoFiltersAndNeverUseTheRememberedFolders) {
  answer({"/data/photos/a.png"});
  // Null types with a count of 0 still remember a folder, under the no-types key.
  vel_file_dialog_get_file_path_for_reading_(nullptr, "Open", nullptr, nullptr, 0);
  answer({"/chosen/folder"});
  EXPECT_EQ(vel_file_dialog_get_folder_path(nullptr, "Choose"), "/chosen/folder");
  const VelFileDialogRequest& folder = shown.back();
  EXPECT_EQ(folder.kind, VelFileDialogKind::folder);
  EXPECT_EQ(folder.accept_label, "_OK");
  EXPECT_TRUE(folder.filters.empty());
  EXPECT_EQ(folder.start_folder, "") << "the empty key of no types must not leak into folders";
  EXPECT_EQ(vel_file_dialog_get_remembered_folder(nullptr, 0), "/data/photos");
}

TEST_F(FileDialogSeam, NamesThatAreNotUtf8AreRefusedAndTheUserIsTold) {
  // The name is shown with a replacement character.
  const std::string one =
      "The name of the chosen file cannot be used, because it is not valid in the file system's "
      "character encoding:\n\n/data/caf\xEF\xBF\xBD.png\n\nPlease rename the file or choose "
      "another one.";
  answer({"/data/caf\xE9.png"});
  // The same text is shown to the user and left as the current error.
  prompter.expect(VelMessageKind::error, one);
  EXPECT_FALSE(vel_file_dialog_get_file_path_for_reading_(nullptr, "Open", nullptr, kPngOnly, 1));
  EXPECT_EQ(vel_error_get(), one);
  EXPECT_FALSE(vel_file_dialog_get_remembered_folder(kPngOnly, 1));

  // Of several names, the unusable ones are left out and named.
  answer({"/bad/\xFF.png", "/good/a.png", "/good/\xFE.png"});
  // Only the start of the message is checked, up to and including the list of bad names.
  prompter.expect_containing(VelMessageKind::error,
                             "The names of these chosen files cannot be used, because they are not "
                             "valid in the file system's character encoding:\n\n/bad/"
                             "\xEF\xBF\xBD.png\n/good/\xEF\xBF\xBD.png\n\n");
  EXPECT_EQ(
      vel_file_dialog_get_multiple_file_paths_for_reading_(nullptr, "Open", nullptr, kPngOnly, 1),
      std::vector<std::string>{"/good/a.png"});
  // Every expected prompt was shown.
  EXPECT_TRUE(prompter.done());
  // The usable name still sets the remembered folder.
  EXPECT_EQ(vel_file_dialog_get_remembered_folder(kPngOnly, 1), "/good");
}

}  // namespace
