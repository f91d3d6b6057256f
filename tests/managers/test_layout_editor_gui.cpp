// The layout editor under Xvfb: a new layout's defaults, loading, erasing and
// saving a logo, the save checks and the question before closing unsaved.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/langstr.h"
#include "core/layout.h"
#include "core/platform.h"
#include "core/util.h"
#include "managers/component_kinds.h"
#include "managers/layouts/layout_document.h"
#include "managers/layouts/layout_editor.h"
#include "managers/layouts/layout_widgets.h"
#include "tests/managers/managers_gui_fixture.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/file_dialog.h"
#include "toolkit/langstr_widgets.h"

namespace {

using namespace layouts_manager;

// Collects every descendant of the window whose instance is of the given GType or derives from it,
// in the order vel_gui_test_descendants returns them. The tests treat the first LengthEntry found
// as the logo width and the second as the logo height.
template <class T>
std::vector<T*> widgets_of(GtkWidget* window, GType type) {
  std::vector<T*> found;
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) found.push_back(reinterpret_cast<T*>(w));
  }
  return found;
}

std::vector<LengthEntry*> length_entries(GtkWidget* window) {
  return widgets_of<LengthEntry>(window, length_entry_get_type());
}

// Reads only the number part of a LengthEntry. The unit is read with length_entry_get_unit.
std::string number_text(LengthEntry* entry) {
  return gtk_entry_get_text(GTK_ENTRY(length_entry_get_number_entry(entry)));
}

// Sets the text straight on the inner entry, as typing would, so the editor reads it when it
// saves.
void set_number_text(LengthEntry* entry, const char* text) {
  gtk_entry_set_text(GTK_ENTRY(length_entry_get_number_entry(entry)), text);
}

// The first langstr editor in the window is used as the name editor. at(0) throws, and so fails
// the test, if the window has none.
VelLangstrEditor* name_editor(GtkWidget* window) {
  return widgets_of<VelLangstrEditor>(window, vel_langstr_editor_get_type()).at(0);
}

// Only row 0 of the name editor is set.
void set_name(GtkWidget* window, const char* text) {
  gtk_entry_set_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(name_editor(window), 0)),
                     text);
}

ImageDisplay* display_of(GtkWidget* window) {
  return widgets_of<ImageDisplay>(window, image_display_get_type()).at(0);
}

// Looks the button up by its label and reports whether the user could press it.
bool sensitive(GtkWidget* window, const char* button) {
  return gtk_widget_is_sensitive(vel_gui_test_find_button(window, button));
}

// Fills a width by height RGB24 surface with one colour and writes it as a PNG file. The path is
// returned so a caller can pass the file straight on.
std::string write_png(const std::string& path, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  return path;
}

// edit runs the layout editor on a file over the fixture's stack and workspace. The tests expect
// it to return 1 after a save and 0 after closing without one.
class LayoutEditorGui : public ManagersGuiTest {
 protected:
  int edit(const std::string& path) {
    ManagerRecord record{stack_.get(), workspace_.get()};
    return run_editing_window(record, path);
  }
  // Layout files live under the workspace's layouts folder.
  std::string path(const std::string& name) const { return workspace_path("layouts/" + name); }
};

// The driver answers are used in order, and each answer's inspection sees the window before its
// click. The first inspection sees the new layout's defaults, and only then is "Load image file"
// clicked; the second sees the loaded 60-pixel-wide image before Save. The first save fails on the
// missing name; the last answer fills the name and saves again.
TEST_F(LayoutEditorGui, ANewLayoutTakesALogoAndSavesWithTheDefaultHeight) {
  // The height shows in the locale's format and is written with ".".
  VelUtilDecimalCharacterScope comma(',');
  const std::string png = write_png(folder_.file("logo.png"), 60, 30);
  std::deque<std::string> chosen = {png};
  std::vector<VelFileDialogRequest> requests;
  // Each request is recorded and accepted with the front chosen file. The deque is never popped,
  // and the test checks that only one dialog was asked for.
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
    requests.push_back(request);
    VelFileDialogAnswer answer;
    answer.accepted = true;
    answer.file_names.push_back(chosen.front());
    return answer;
  });
  const std::string title = "Edit layout - house.layout";
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(title).click("Load image file").inspecting([](GtkWidget* w) {
    std::vector<LengthEntry*> lengths = length_entries(w);
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(number_text(lengths[0]), "");
    EXPECT_EQ(length_entry_get_unit(lengths[0]), "cm");
    // The default height shows as "1,5" under ',', while the width starts empty.
    EXPECT_EQ(number_text(lengths[1]), "1,5");
    EXPECT_EQ(length_entry_get_unit(lengths[1]), "cm");
    auto* picker = widgets_of<LogoPlacementPicker>(w, logo_placement_picker_get_type()).at(0);
    EXPECT_EQ(logo_placement_picker_get_current(picker), VEL_LOGO_PLACEMENT_FLOAT_RIGHT);
    EXPECT_EQ(image_display_get_image(display_of(w)), nullptr);
    EXPECT_FALSE(sensitive(w, "Erase logo"));
    // With no logo the height entry is greyed out.
    EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(lengths[1])));
  }));
  driver.answer(managers_window(title).click("Save layout").inspecting([](GtkWidget* w) {
    ASSERT_NE(image_display_get_image(display_of(w)), nullptr);
    EXPECT_DOUBLE_EQ(image_display_get_image(display_of(w))->width, 60);
    EXPECT_TRUE(sensitive(w, "Erase logo"));
    EXPECT_TRUE(gtk_widget_is_sensitive(GTK_WIDGET(length_entries(w)[1])));
  }));
  driver.answer(managers_error("The layout must have a name."));
  driver.answer(managers_window(title).click("Save layout").inspecting([](GtkWidget* w) {
    set_name(w, "House");
  }));
  // The return of 1 reports that the layout was saved.
  EXPECT_EQ(edit(path("house.layout")), 1);
  EXPECT_TRUE(driver.done());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Select an image file to use as logo");
  ASSERT_FALSE(requests[0].filters.empty());
  EXPECT_EQ(requests[0].filters[0].name, "Image files");

  // Lengths entered under ',' are stored with ".", so the file holds "1.5cm".
  std::unique_ptr<VelLayoutSummary> read = vel_layout_summary_read_from_file(path("house.layout"));
  ASSERT_TRUE(read) << vel_error_get();
  ASSERT_EQ(read->name.translations.size(), 1u);
  EXPECT_EQ(read->name.translations[0].text, "House");
  EXPECT_EQ(read->logo_image_file_name, "logo.png");
  EXPECT_EQ(read->logo_height, "1.5cm");
  EXPECT_EQ(read->logo_width, "");
  EXPECT_EQ(read->logo_placement, VEL_LOGO_PLACEMENT_FLOAT_RIGHT);
}

// The file is first saved outside the window with a 20 by 40 PNG and a width of "2in". Its bytes
// are then kept, so the end of the first run can check that two refused saves, an erase and a
// cancelled close did not write it.
TEST_F(LayoutEditorGui, SaveChecksTheLengthsAndClosingUnsavedAsks) {
  // A saved layout with a logo opens with it; erasing it and the checks
  // leave the file alone until the user closes without saving.
  {
    std::unique_ptr<VelLayoutSummary> summary = new_layout_summary(path("logo.layout"));
    vel_langstr_set_translation(summary->name, "", "Logo");
    const std::string bytes = vel_test::read_all(write_png(folder_.file("l.png"), 20, 40));
    set_logo_file(*summary, VEL_FILE_TYPE_PNG);
    summary->logo_width = "2in";
    ASSERT_TRUE(
        save_layout_package(*summary, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        << vel_error_get();
  }
  const std::string before = vel_test::read_all(path("logo.layout"));
  VelUtilDecimalCharacterScope point('.');
  const std::string title = "Edit layout - logo.layout";
  const std::string really = "Are you sure you want to close the layout without saving?";
  // Answers the question before closing unsaved with the given button, and checks the question's
  // text.
  auto really_close = [&](const char* button) {
    return managers_window("Really close?").click(button).inspecting([&](GtkWidget* w) {
      EXPECT_EQ(vel_test_message_dialog_text(w), really);
    });
  };
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(title).click("Save layout").inspecting([](GtkWidget* w) {
    ASSERT_NE(image_display_get_image(display_of(w)), nullptr);
    EXPECT_DOUBLE_EQ(image_display_get_image(display_of(w))->height, 40);
    std::vector<LengthEntry*> lengths = length_entries(w);
    EXPECT_EQ(number_text(lengths[0]), "2");
    EXPECT_EQ(length_entry_get_unit(lengths[0]), "in");
    // "wide" does not read as a number, so this save must be refused with the width message.
    set_number_text(lengths[0], "wide");
  }));
  // The parser's own text follows.
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([](GtkWidget* w) {
    EXPECT_TRUE(vel_test_message_dialog_text(w).starts_with("Illegal value for logo width.\n\n"))
        << vel_test_message_dialog_text(w);
  }));
  driver.answer(managers_window(title).click("Save layout").inspecting([](GtkWidget* w) {
    set_number_text(length_entries(w)[0], "");
    // With the width cleared, the trailing second "." in "1.5." makes the height the failing
    // length.
    set_number_text(length_entries(w)[1], "1.5.");
  }));
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([](GtkWidget* w) {
    EXPECT_TRUE(vel_test_message_dialog_text(w).starts_with("Illegal value for logo height.\n\n"))
        << vel_test_message_dialog_text(w);
  }));
  driver.answer(managers_window(title).click("Erase logo").inspecting([](GtkWidget* w) {
    // The height is blanked before the logo is erased, but no save follows in this run.
    set_number_text(length_entries(w)[1], " ");
  }));
  // The window manager's close request brings up the question. gtk-cancel keeps the window open;
  // the Close button then asks again, and gtk-close discards the changes.
  driver.answer(managers_window(title).closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(really_close("gtk-cancel"));
  driver.answer(managers_window(title).click("Close"));
  driver.answer(really_close("gtk-close"));
  // Nothing was saved, so the editor returns 0.
  EXPECT_EQ(edit(path("logo.layout")), 0);
  EXPECT_TRUE(driver.done());
  // The file is byte for byte what it was before the window opened.
  EXPECT_EQ(vel_test::read_all(path("logo.layout")), before);

  // Without a logo no height is required: the greyed, emptied field lets the
  // layout be saved, without a logo element.
  driver.answer(managers_window(title).click("Erase logo").inspecting([](GtkWidget* w) {
    // The logo is erased in this second run with the height blank as well. The save that follows
    // must succeed, because a greyed height is not required.
    set_number_text(length_entries(w)[1], " ");
  }));
  driver.answer(managers_window(title).click("Save layout").inspecting([](GtkWidget* w) {
    EXPECT_EQ(image_display_get_image(display_of(w)), nullptr);
    EXPECT_FALSE(sensitive(w, "Erase logo"));
    EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(length_entries(w)[1])));
    // The image is gone, and "Erase logo" and the height entry are both insensitive.
    vel_gui_test_screenshot(w, "-no-logo");
  }));
  EXPECT_EQ(edit(path("logo.layout")), 1);
  EXPECT_TRUE(driver.done());
  std::unique_ptr<VelLayoutSummary> read = vel_layout_summary_read_from_file(path("logo.layout"));
  ASSERT_TRUE(read) << vel_error_get();
  // The saved layout has no logo file name but keeps the name it had.
  EXPECT_EQ(read->logo_image_file_name, "");
  EXPECT_STREQ(vel_langstr_get_string(read->name, "", false), "Logo");
}

// Another manager writing the file while it is open here: Save asks before
// overwriting, and No leaves their file and the window open.
TEST_F(LayoutEditorGui, AFileChangedOnDiskSinceOpeningIsOverwrittenOnlyAfterAsking) {
  {
    std::unique_ptr<VelLayoutSummary> summary = new_layout_summary(path("plain.layout"));
    vel_langstr_set_translation(summary->name, "", "Plain");
    ASSERT_TRUE(save_layout_package(*summary, nullptr, 0)) << vel_error_get();
  }
  const std::string file = path("plain.layout");
  VelUtilDecimalCharacterScope point('.');
  const std::string title = "Edit layout - plain.layout";
  VelGuiTestDriver driver(stack_.get());
  // The inspection runs before the click, so "theirs" is written between opening the file and
  // saving it. The editor then finds the file changed on disk.
  driver.answer(managers_window(title).click("Save layout").inspecting([&](GtkWidget*) {
    ASSERT_TRUE(vel_test::write_all(file, "theirs"));
  }));
  driver.answer(managers_question("The file \"" + file +
                                      "\" has been changed on disk since you opened or last saved "
                                      "it, perhaps in another manager.\n\nDo you want to "
                                      "overwrite it with your version?",
                                  "No"));
  driver.answer(managers_window(title).click("Close"));
  driver.answer(managers_window("Really close?").click("gtk-close"));
  // Answering No keeps the window open without saving, so the run ends with the close question and
  // returns 0.
  EXPECT_EQ(edit(file), 0);
  EXPECT_TRUE(driver.done());
  // The other writer's content is left untouched.
  EXPECT_EQ(vel_test::read_all(file), "theirs");
}

TEST_F(LayoutEditorGui, TheManagerListsEveryKindAndEditsOnlySimpleLayouts) {
  // Beside the shipped layouts the new workspace holds: a custom markup
  // transform layout as shipped (signed), a simple one and a legacy one.
  const std::string shipped = *vel_platform_get_install_folder_path() + "/layouts/";
  // The shipped layout is copied byte for byte into the workspace.
  ASSERT_TRUE(vel_test::write_all(path("modern.layout"),
                                  vel_test::read_all(shipped + "bundled_modern.layout")));
  {
    std::unique_ptr<VelLayoutSummary> summary = new_layout_summary(path("plain.layout"));
    vel_langstr_set_translation(summary->name, "", "Plain");
    ASSERT_TRUE(save_layout_package(*summary, nullptr, 0)) << vel_error_get();
  }
  // This zip holds only a layout.xml naming an older standard, with start commands.
  ASSERT_TRUE(vel_test::write_all(
      path("classic.layout"),
      vel_test::make_zip({{"layout.xml",
                           "<layout standard=\"Velmoranth Layout Standard 1.3\">"
                           "<name lang=\"en\">Classic</name><start-commands from=\"s\"/>"
                           "<language tag=\"en\"/></layout>"}})));
  ManagerRecord record{stack_.get(), workspace_.get()};
  const VelComponentKind& kind = *vel_component_kind_find("layouts");
  const std::string title = kind.title;
  auto text = [&](const char* name) {
    // value_or("") turns a missing list text into "", which the ASSERT_FALSE checks below reject.
    return kind.text(workspace_->settings.get(), path(name)).value_or("");
  };
  const std::string modern = text("modern.layout");
  const std::string plain = text("plain.layout");
  const std::string classic = text("classic.layout");
  ASSERT_FALSE(modern.empty());
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(classic.empty());
  // Of the three files, only the one saved by save_layout_package is editable.
  EXPECT_FALSE(kind.is_editable(path("modern.layout")));
  EXPECT_FALSE(kind.is_editable(path("classic.layout")));
  EXPECT_TRUE(kind.is_editable(path("plain.layout")));

  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(title).click("Edit").inspecting([&](GtkWidget* w) {
    std::vector<std::string> texts;
    for (const ManagersListRow& row : managers_list_rows(w)) {
      texts.push_back(row.text);
      // No row is shown in a colour.
      EXPECT_EQ(row.colour, "") << row.text;
    }
    for (const std::string& t : {modern, plain, classic}) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    }
    for (const std::string& t : {modern, classic}) {
      ASSERT_TRUE(managers_select_row(w, t));
      // Selecting either of the other kinds greys the Edit button out.
      EXPECT_FALSE(sensitive(w, "Edit")) << t;
    }
    ASSERT_TRUE(managers_select_row(w, plain));
    EXPECT_TRUE(sensitive(w, "Edit"));
  }));
  driver.answer(managers_window("Edit layout - plain.layout").click("Close"));
  // The close question comes up even though nothing in the editor was changed.
  driver.answer(managers_window("Really close?").click("gtk-close"));
  driver.answer(managers_window(title).closing(VelGuiTestAnswer::Close::close_request));
  // The driver's answers are used while the list window runs; done() checks that every one was
  // used.
  run_components_window(record, kind);
  EXPECT_TRUE(driver.done());
}

}  // namespace
