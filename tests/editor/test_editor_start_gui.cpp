// The Editor's whole run from its command line, with its windows: creating
// a file in a fresh workspace and saving it there, editing it again, peeking
// at it, a broken file and an archived one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "editor/editor_start.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"

namespace {

using vel_test::read_all;
using vel_test::write_object_file;

void run_editor(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "velmoranth-editor");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  run(static_cast<int>(argv.size()), argv.data());
}

bool shows(GtkWidget* window, const std::string& text) {
  std::vector<std::string> labels = vel_gui_test_label_texts(window);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

class EditorRun : public vel_test::EditorWorkspaceTest {};

TEST_F(EditorRun, CreateSaveEditAndPeek) {
  const std::string saved = documents("E1.velmoranth");
  {
    SCOPED_TRACE("-n");
    VelGuiTestDriver driver;
    // The grey placeholder stays behind the start-up dialogs.
    driver.answer(VelGuiTestAnswer::window("Velmoranth Editor 3.2.3").inspecting([](GtkWidget* w) {
      EXPECT_GE(gtk_widget_get_allocated_width(w), 750);
      EXPECT_GE(gtk_widget_get_allocated_height(w), 500);
      VelGObjectPtr<GdkPixbuf> pixels = vel_gui_test_screenshot(w, "-placeholder");
      ASSERT_TRUE(pixels);
      EXPECT_EQ(vel_gui_test_pixel(pixels.get(), 2, gdk_pixbuf_get_height(pixels.get()) - 3),
                0x404040u);
    }));
    driver.answer(
        VelGuiTestAnswer::window("Create a new object file").fill("Object ID", "E1").click("OK"));
    driver.answer(VelGuiTestAnswer::window("Choose template")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(
                            shows(w, "You can select an object file template if you want:"));
                        EXPECT_TRUE(vel_gui_test_find_button(w, "Use template"));
                      })
                      .click("No thanks"));
    // Closing the new file offers to save it first.
    driver.answer(
        VelGuiTestAnswer::window("E1 - Velmoranth Editor 3.2.3").inspecting([](GtkWidget* w) {
          EXPECT_TRUE(shows(w, "Text sheet"));
          vel_test::choose_from_object_file_menu(w, "Close");
        }));
    driver.answer(
        VelGuiTestAnswer::window("Save before closing?")
            .inspecting([](GtkWidget* w) {
              EXPECT_TRUE(shows(w, "Do you want to save your new object file before closing it?"));
            })
            .click("Save"));
    driver.answer(VelGuiTestAnswer::window("Save where?").click("Save to workspace"));
    driver.answer(VelGuiTestAnswer::window("Message")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(shows(w, "The object file was saved successfully."));
                      })
                      .click("OK"));
    run_editor({"-n"});
    EXPECT_TRUE(driver.done());
  }
  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(saved);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->object_id, "E1");
  ASSERT_EQ(file->report_types.count(), 1);
  EXPECT_TRUE(file->report_types.first()->no_report_yet);
  EXPECT_EQ(file->report_types.first()->reports.count(), 1);
  EXPECT_EQ(vel_test::list_folder(documents()), std::vector<std::string>{"E1.velmoranth"});

  {
    SCOPED_TRACE("-e");
    VelGuiTestDriver driver;
    driver.answer(
        VelGuiTestAnswer::window("E1 - Velmoranth Editor 3.2.3").inspecting([](GtkWidget* w) {
          vel_test::choose_from_object_file_menu(w, "Save");
        }));
    driver.answer(VelGuiTestAnswer::window("Overwrite?")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(shows(w, "Overwrite the file for E1 in your workspace?"));
                      })
                      .click("Cancel"));
    driver.answer(
        VelGuiTestAnswer::window("E1 - Velmoranth Editor 3.2.3").inspecting([](GtkWidget* w) {
          vel_test::choose_from_object_file_menu(w, "Close");
        }));
    run_editor({"-e", saved});
    EXPECT_TRUE(driver.done());
  }

  {
    SCOPED_TRACE("-p");
    const std::string bytes = read_all(saved);
    // Peeking: the object file menu is off and closing asks nothing, so no
    // prompt at all.
    vel_test::ScriptedPrompter no_prompts;
    VelGuiTestDriver driver;
    driver.answer(VelGuiTestAnswer::window("E1 - Velmoranth Editor 3.2.3")
                      .inspecting([](GtkWidget* w) {
                        GtkWidget* menu = vel_test::find_button_by_tooltip(w, "Object file menu");
                        ASSERT_NE(menu, nullptr);
                        EXPECT_FALSE(gtk_widget_is_sensitive(menu));
                      })
                      .closing(VelGuiTestAnswer::Close::kCloseRequest));
    run_editor({"-p", saved});
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(read_all(saved), bytes);
  }
}

TEST_F(EditorRun, ABrokenFileAndAnArchivedOneEndTheRunCleanly) {
  const std::string broken = documents("broken.velmoranth");
  ASSERT_TRUE(vel_test::write_all(broken, "not an object file"));
  {
    SCOPED_TRACE("broken");
    VelGuiTestDriver driver;
    driver.answer(
        VelGuiTestAnswer::window("Error")
            .inspecting([&](GtkWidget* w) {
              std::vector<std::string> labels = vel_gui_test_label_texts(w);
              EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const std::string& t) {
                return t.starts_with("Could not open the file with Velmoranth Editor 3.2.3.") &&
                       t.ends_with("File name:\n" + broken);
              }));
            })
            .click("Close"));
    run_editor({broken});
    EXPECT_TRUE(driver.done());
  }
  {
    SCOPED_TRACE("archive");
    write_object_file(archive("A1.velmoranth"), "A1", "archived");
    const auto before = vel_test::snapshot(archive_folder_);
    VelGuiTestDriver driver;
    driver.answer(VelGuiTestAnswer::window("A1 - Velmoranth Editor 3.2.3")
                      .having("Peek")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(shows(w,
                                          "File in archive: A1\n\nWhat would you like to do with "
                                          "this object file?"));
                        EXPECT_TRUE(vel_gui_test_find_button(w, "Check out"));
                      })
                      .click("Cancel"));
    // Editing in the archive asks as a plain path does.
    run_editor({"-e", archive("A1.velmoranth")});
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(vel_test::snapshot(archive_folder_), before);
    EXPECT_FALSE(g_file_test(documents("A1.velmoranth").c_str(), G_FILE_TEST_EXISTS));
  }
}

}  // namespace
