/*
 * Runs the real GTK file chooser to check that the filters, selected filter, start folder and
 * suggested name built for a request reach the native dialog. The test first remembers a temporary
 * folder through the runner seam, then lets the real chooser run with a timeout callback that
 * polls for the mapped chooser, records what it shows into Seen and cancels it.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/toolkit/gui_test_support.h"
#include "toolkit/file_dialog.h"

namespace {

// Filled by look_and_cancel; waits counts the polls spent waiting for the folder.
struct Seen {
  std::string title;
  std::vector<std::string> filters;
  std::string selected;
  std::string folder;
  std::string name;
  bool screenshot = false;
  bool done = false;
  int waits = 0;
};

GtkWidget* find_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    // Keeps the last mapped chooser in the list.
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      found = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Runs inside the chooser's loop: notes what it shows, then cancels it.
gboolean look_and_cancel(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GtkWidget* dialog = find_chooser();
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  seen->filters.clear();
  seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = filters; f != nullptr; f = f->next) {
    seen->filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
  }
  g_slist_free(filters);
  if (GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser)) {
    seen->selected = gtk_file_filter_get_name(selected);
  }
  // The chooser reports its folder once it has loaded it.
  char* folder = gtk_file_chooser_get_current_folder(chooser);
  // Polls come every 50 ms, so at most 100 retries wait about five seconds; after that the rest is
  // recorded without a folder.
  if (folder == nullptr && ++seen->waits < 100) return G_SOURCE_CONTINUE;
  if (folder != nullptr) seen->folder = folder;
  g_free(folder);
  // Only a save chooser has a current name; an empty name picks the -open screenshot suffix.
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    if (char* name = gtk_file_chooser_get_current_name(chooser)) {
      seen->name = name;
      g_free(name);
    }
  }
  seen->screenshot =
      static_cast<bool>(vel_gui_test_screenshot(dialog, seen->name.empty() ? "-open" : "-save"));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  seen->done = true;
  return G_SOURCE_REMOVE;
}

TEST(FileDialogNative, TheRealChooserShowsTheFiltersAndFolderAndCancels) {
  // A fresh, empty folder, so the path it remembers is unique to this run.
  char* folder = g_dir_make_tmp("vel-dialog-XXXXXX", nullptr);
  const std::string picked = std::string(folder) + "/a.jpg";
  const VelFileType types[] = {VEL_FILE_TYPE_JPEG, VEL_FILE_TYPE_PNG};
  // Remember the folder through the seam, then let the native chooser run.
  {
    // The runner accepts a file inside the folder without it existing; the scope ends before the
    // native run.
    VelFileDialogRunnerScope runner([&](const VelFileDialogRequest&) {
      return VelFileDialogAnswer{true, {picked}};
    });
    ASSERT_EQ(
        vel_file_dialog_get_file_path_for_reading_(nullptr, "Import pictures", nullptr, types, 2),
        picked);
  }

  Seen seen;
  // look_and_cancel polls from 50 ms on until it finds the chooser.
  guint source = g_timeout_add(50, look_and_cancel, &seen);
  EXPECT_FALSE(
      vel_file_dialog_get_file_path_for_reading_(nullptr, "Import pictures", nullptr, types, 2));
  // Removes a timer that never found a chooser, since seen goes out of scope.
  if (!seen.done) g_source_remove(source);
  EXPECT_EQ(seen.title, "Import pictures");
  EXPECT_EQ(seen.filters,
            (std::vector<std::string>{"Matching files", "JPEG files", "PNG files", "All files"}));
  EXPECT_EQ(seen.selected, "Matching files");
  // The chooser starts in the folder remembered from the seam call.
  EXPECT_EQ(seen.folder, folder);
  EXPECT_TRUE(seen.screenshot);
  EXPECT_EQ(vel_file_dialog_get_remembered_folder(types, 2), folder) << "the cancel kept it";

  Seen saved;
  source = g_timeout_add(50, look_and_cancel, &saved);
  EXPECT_FALSE(vel_file_dialog_get_file_path_for_writing(nullptr, nullptr, VEL_FILE_TYPE_PDF));
  if (!saved.done) g_source_remove(source);
  EXPECT_EQ(saved.title, "Save As");
  EXPECT_EQ(saved.name, "untitled.pdf");
  EXPECT_EQ(saved.filters, (std::vector<std::string>{"PDF files", "All files"}));
  EXPECT_EQ(saved.selected, "PDF files");

  vel_file_dialog_clean_up();
  // No file was written into the folder, so g_rmdir can remove it.
  g_rmdir(folder);
  g_free(folder);
}

}  // namespace
