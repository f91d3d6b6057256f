// The template editor under Xvfb: the window of a new template, adding
// report types, the tab menu (moves, rename, erase), saving in page order and
// the question before closing unsaved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/template.h"
#include "managers/templates/tab_menu_icon.h"
#include "managers/templates/template_editor.h"
#include "tests/managers/managers_gui_fixture.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/widget_test_support.h"

namespace {

using namespace templates_manager;

using vel_test::en;

// Turns a null result into an empty string, so a missing name fails the comparison instead of
// building a std::string from null.
std::string text_of(const VelLangstr& text) {
  // The editors' rows carry the workspace's language.
  const char* value = vel_langstr_get_string(text, "en", true);
  return value != nullptr ? value : "";
}

// Takes the first notebook among the window's descendants and returns null when the window holds
// none.
GtkNotebook* notebook_of(GtkWidget* window) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (GTK_IS_NOTEBOOK(w)) return GTK_NOTEBOOK(w);
  }
  return nullptr;
}

// Each page's tab text and menu text, "tab|menu".
std::vector<std::string> pages_of(GtkWidget* window) {
  GtkNotebook* notebook = notebook_of(window);
  std::vector<std::string> pages;
  for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
    GtkWidget* page = gtk_notebook_get_nth_page(notebook, i);
    std::string tab;
    // The tab label can hold more than a label (the menu icon sits in it too), so every descendant
    // is walked and the last GtkLabel found gives the tab text.
    for (GtkWidget* w : vel_gui_test_descendants(gtk_notebook_get_tab_label(notebook, page))) {
      if (GTK_IS_LABEL(w)) tab = gtk_label_get_text(GTK_LABEL(w));
    }
    const char* menu = gtk_notebook_get_menu_label_text(notebook, page);
    // A page without menu label text yields "tab|", so a missing menu label shows up against the
    // expected strings.
    pages.push_back(tab + "|" + (menu != nullptr ? menu : ""));
  }
  return pages;
}

// Types into the codesets entry, the entry in the frame of that name.
void set_codesets(GtkWidget* window, const char* text) {
  // The frame is matched by its exact label, and the first entry inside it is filled; the early
  // return leaves any later entries untouched.
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    const char* label = GTK_IS_FRAME(w) ? gtk_frame_get_label(GTK_FRAME(w)) : nullptr;
    if (label == nullptr || std::string(label) != "Codeset file name(s), comma-separated") continue;
    for (GtkWidget* entry : vel_gui_test_descendants(w)) {
      if (GTK_IS_ENTRY(entry)) {
        gtk_entry_set_text(GTK_ENTRY(entry), text);
        return;
      }
    }
  }
  // Reached only when no frame with that label holds an entry; the failure is not fatal, so the
  // scripted test goes on.
  ADD_FAILURE() << "no codesets entry";
}

// Looks in the tab label of the page at index page for the tab menu icon; null when that tab has
// none, which tab_menu reports.
GtkWidget* tab_icon(GtkWidget* window, int page) {
  GtkNotebook* notebook = notebook_of(window);
  GtkWidget* tab = gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, page));
  for (GtkWidget* w : vel_gui_test_descendants(tab)) {
    if (TEMPLATES_IS_TAB_MENU_ICON(w)) return w;
  }
  return nullptr;
}

// Opens the tab menu of the page through its icon and chooses the item.
std::vector<ManagersMenuItem> tab_menu(GtkWidget* window, int page, const std::string& choose) {
  GtkWidget* icon = tab_icon(window, page);
  if (icon == nullptr) {
    ADD_FAILURE() << "no icon on page " << page;
    return {};
  }
  // Clicks 5 pixels from the icon's left, half way down it, which is the column the icon draws its
  // bars in. An empty choose picks no item, as in the check of a page's menu without moving it.
  return managers_click_for_menu(icon, 5, gtk_widget_get_allocated_height(icon) / 2, choose);
}

// The tab menu expected on a report type page: Rename, a separator written "-", the two moves
// whose sensitivity depends on the page's place, and Erase, which is sensitive as Rename is.
std::vector<ManagersMenuItem> menu_items(bool move_left, bool move_right) {
  return {{"Rename", true},
          {"-", true},
          {"Move left", move_left},
          {"Move right", move_right},
          {"Erase", true}};
}

class TemplateEditorGui : public ManagersGuiTest {
 protected:
  // Runs the editing window on the fixture's stack and workspace; the tests expect true after a
  // successful save and false when the window is closed unsaved or the file cannot be read.
  bool edit(const std::string& path) {
    ManagerRecord record{stack_.get(), workspace_.get()};
    return run_editing_window(record, path);
  }
  // Names are resolved inside the workspace's templates folder, where the editor's title takes its
  // file name from.
  std::string path(const std::string& name) const { return workspace_path("templates/" + name); }
};

TEST_F(TemplateEditorGui, ANewTemplateTakesReportTypesAndSavesThemInPageOrder) {
  const std::string title = "Edit template - house.template";
  // Answers are used in order: each waits for its window, runs its inspecting step first and then
  // clicks the button, so values set while inspecting are in place for that click.
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(title).click("Save template").inspecting([](GtkWidget* w) {
    EXPECT_EQ(pages_of(w), std::vector<std::string>{"Basic data|Basic data"});
    EXPECT_TRUE(managers_shows(w, "Add report type:"));
    EXPECT_TRUE(managers_shows(w, "Codeset file name(s), comma-separated"));
    std::vector<std::string> buttons = managers_button_labels(w);
    for (const char* b : {"New", "From template", "Save template", "Close"}) {
      EXPECT_NE(std::find(buttons.begin(), buttons.end(), b), buttons.end()) << b;
    }
    EXPECT_TRUE(gtk_window_is_maximized(GTK_WINDOW(w)));
  }));
  // A save with no name is refused before anything else is looked at; only then, with a name set,
  // is the missing report type reported.
  driver.answer(managers_error("The template must have a name."));
  driver.answer(managers_window(title).click("Save template").inspecting([](GtkWidget* w) {
    managers_set_langstr_row(w, 0, "House");
  }));
  driver.answer(managers_error("The template must have at least one report type."));
  // Each New opens a naming dialog, and the named type becomes a new page after the existing ones,
  // as the next pages_of check shows.
  for (const char* name : {"Paintings", "Frames"}) {
    driver.answer(managers_window(title).click("New"));
    driver.answer(
        managers_window("Name the new report type").click("OK").inspecting([name](GtkWidget* w) {
          managers_set_langstr_row(w, 0, name);
        }));
  }
  driver.answer(managers_window(title).click("Save template").inspecting([](GtkWidget* w) {
    EXPECT_EQ(pages_of(w), (std::vector<std::string>{"Basic data|Basic data", "Paintings|Paintings",
                                                     "Frames|Frames"}));
    // The last page moves left only; once first, right only.
    EXPECT_EQ(tab_menu(w, 2, "Move left"), menu_items(true, false));
    // Move left on index 2 swaps it with index 1; Basic data stays at index 0, which is why the
    // page now at index 1 cannot move further left.
    EXPECT_EQ(pages_of(w), (std::vector<std::string>{"Basic data|Basic data", "Frames|Frames",
                                                     "Paintings|Paintings"}));
    EXPECT_EQ(tab_menu(w, 1, ""), menu_items(false, true));
    vel_gui_test_screenshot(w, "_moved");
    // Blanks around names and the empty pieces between commas are dropped, so two codesets are
    // saved in typed order.
    set_codesets(w, " paint.codeset , , frame.codeset,");
  }));
  // True here follows the third save going through.
  EXPECT_TRUE(edit(path("house.template")));
  EXPECT_TRUE(driver.done());

  // Read back from disk, the report types follow page order, Frames ahead of Paintings, and not
  // the order they were added in.
  std::unique_ptr<VelTemplate> saved = vel_template_io_read_from_file(path("house.template"));
  ASSERT_TRUE(saved) << vel_error_get();
  EXPECT_EQ(text_of(saved->name), "House");
  std::vector<std::string> types;
  for (const VelTemplateReportType* type : saved->report_types)
    types.push_back(text_of(type->name));
  EXPECT_EQ(types, (std::vector<std::string>{"Frames", "Paintings"}));
  std::vector<std::string> codesets;
  for (const VelTemplateCodeset* codeset : saved->codesets) codesets.push_back(codeset->file_name);
  EXPECT_EQ(codesets, (std::vector<std::string>{"paint.codeset", "frame.codeset"}));
}

// "Add new" checked that the name was free; a file another manager made under
// it before the first save is never replaced without asking.
TEST_F(TemplateEditorGui, ANewFileMadeMeanwhileUnderItsNameIsKept) {
  const std::string file = path("house.template");
  const std::string title = "Edit template - house.template";
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(title).click("New"));
  driver.answer(
      managers_window("Name the new report type").click("OK").inspecting([](GtkWidget* w) {
        managers_set_langstr_row(w, 0, "Paintings");
      }));
  driver.answer(managers_window(title).click("Save template").inspecting([&](GtkWidget* w) {
    managers_set_langstr_row(w, 0, "House");
    // The other writer runs in a child process, so the file appears between the report type being
    // added and the save, with content the test can recognise.
    ASSERT_EQ(vel_test::run_in_child([&] { return vel_test::write_all(file, "theirs") ? 0 : 1; }),
              0);
  }));
  // Answering No keeps the other file and leaves the editor open, so it must still be closed and
  // the close confirmed.
  driver.answer(managers_question(
      "The file \"" + file +
          "\" was created by someone else, perhaps in another manager, after you chose its "
          "name.\n\nYour version was not saved, and that file was left as it was. Do you want to "
          "overwrite it with your version?",
      "No"));
  driver.answer(managers_window(title).click("Close"));
  driver.answer(managers_window("Really close?").click("gtk-close"));
  // False because nothing of this session was saved.
  EXPECT_FALSE(edit(file));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_test::read_all(file), "theirs");
}

TEST_F(TemplateEditorGui, TheTabMenuRenamesAndErasesAndClosingAsksFirst) {
  {
    // The template is written through the core API and its bytes kept, so the end can check that
    // closing without saving leaves the file exactly as it was.
    std::unique_ptr<VelTemplate> templ = vel_template_new();
    templ->name = en("House");
    for (const char* name : {"Paintings", "Frames"}) {
      vel_template_add_report_type(*templ, vel_template_report_type_new(en(name)));
    }
    vel_template_add_codeset(*templ, vel_template_codeset_new("paint.codeset"));
    ASSERT_TRUE(vel_template_io_write_to_file(*templ, path("house.template"))) << vel_error_get();
  }
  const std::string before = vel_test::read_all(path("house.template"));
  const std::string title = "Edit template - house.template";
  const std::string really = "Are you sure you want to close the template without saving?";
  // Every close confirmation is checked for its question text before the given stock button is
  // clicked.
  auto really_close = [&](const char* button) {
    return managers_window("Really close?").click(button).inspecting([&](GtkWidget* w) {
      EXPECT_EQ(vel_test_message_dialog_text(w), really);
    });
  };
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window(title).inspecting([](GtkWidget* w) {
    EXPECT_EQ(pages_of(w), (std::vector<std::string>{"Basic data|Basic data", "Paintings|Paintings",
                                                     "Frames|Frames"}));
    // The rename window opens once the menu has gone.
    tab_menu(w, 1, "Rename");
  }));
  driver.answer(managers_window("Rename the report type").click("OK").inspecting([](GtkWidget* w) {
    managers_set_langstr_row(w, 0, "Oil paintings");
  }));
  driver.answer(managers_window(title).inspecting([](GtkWidget* w) {
    EXPECT_EQ(pages_of(w),
              (std::vector<std::string>{"Basic data|Basic data", "Oil paintings|Oil paintings",
                                        "Frames|Frames"}));
    tab_menu(w, 2, "Erase");
  }));
  // Answering No keeps the page; the next step checks there are still three.
  driver.answer(managers_question("Do you really want to delete this entire report type?", "No"));
  driver.answer(managers_window(title).inspecting([](GtkWidget* w) {
    EXPECT_EQ(pages_of(w).size(), 3u);
    tab_menu(w, 2, "Erase");
  }));
  driver.answer(managers_question("Do you really want to delete this entire report type?", "Yes"));
  // The window is asked to close as the window manager would, rather than through its Close
  // button.
  driver.answer(managers_window(title)
                    .closing(VelGuiTestAnswer::Close::close_request)
                    .inspecting([](GtkWidget* w) {
                      EXPECT_EQ(pages_of(w),
                                (std::vector<std::string>{"Basic data|Basic data",
                                                          "Oil paintings|Oil paintings"}));
                    }));
  // The window manager's close is refused unless the user chooses to close.
  driver.answer(really_close("gtk-cancel"));
  // The Close button leads to the same question; this time the user confirms.
  driver.answer(managers_window(title).click("Close"));
  driver.answer(really_close("gtk-close"));
  // False since the session ended without saving.
  EXPECT_FALSE(edit(path("house.template")));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_test::read_all(path("house.template")), before);
}

// The first part shows that an unparsable file only brings up an error; the second part starts a
// new template under another name in the same driver.
TEST_F(TemplateEditorGui, AnUnreadableFileIsNotEditedAndAPlainNameIsRequired) {
  const std::string broken = path("broken.template");
  ASSERT_TRUE(g_file_set_contents(broken.c_str(), "<nonsense", -1, nullptr));
  VelGuiTestDriver driver(stack_.get());
  driver.answer(managers_window("Error").click("Close").inspecting([&](GtkWidget* w) {
    const std::string text = vel_test_message_dialog_text(w);
    // rfind at position 0 checks only that the text starts with the message and the path; what
    // follows is not compared.
    EXPECT_EQ(text.rfind("Error when loading the template file:\n\n" + broken, 0), 0u) << text;
  }));
  EXPECT_FALSE(edit(broken));
  EXPECT_TRUE(driver.done());

  const std::string title = "Edit template - plain.template";
  // The name and the codesets are set while inspecting, before New is clicked, so they are already
  // in the form when the report type is added.
  driver.answer(managers_window(title).click("New").inspecting([](GtkWidget* w) {
    managers_set_langstr_row(w, 0, "Plain");
    set_codesets(w, "good.codeset, ../other/paint.codeset");
  }));
  driver.answer(
      managers_window("Name the new report type").click("OK").inspecting([](GtkWidget* w) {
        managers_set_langstr_row(w, 0, "Paintings");
      }));
  driver.answer(managers_window(title).click("Save template"));
  // Refused here rather than by the template reader later.
  driver.answer(managers_error("Invalid codeset file name: ../other/paint.codeset"));
  driver.answer(managers_window(title).click("Close"));
  driver.answer(managers_window("Really close?").click("gtk-close"));
  EXPECT_FALSE(edit(path("plain.template")));
  EXPECT_TRUE(driver.done());
  // No file exists afterwards, so the refusal of the codeset name came before anything was
  // written.
  EXPECT_FALSE(g_file_test(path("plain.template").c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
