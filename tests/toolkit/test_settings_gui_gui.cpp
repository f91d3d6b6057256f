// The "Settings" window and its section dialogs, driven through their
// windows: the sections of each program's mask, the groups each dialog
// reports, what it leaves in the settings file, and a save that fails.
#include "toolkit/settings_gui.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/languages.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/file_dialog.h"

namespace {

using Close = VelGuiTestAnswer::Close;

// Keeps the descendants of root that the predicate accepts, in the order vel_gui_test_descendants
// yields them. The tests that compare ordered lists of frames and buttons rely on that order.
template <class Predicate>
std::vector<GtkWidget*> widgets(GtkWidget* root, Predicate predicate) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (predicate(w)) out.push_back(w);
  }
  return out;
}

// Expects exactly one descendant of the given GType. On zero or several matches it records a
// failure naming the type and returns null or the first match, so the caller goes on.
GtkWidget* only(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> found =
      widgets(root, [&](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); });
  EXPECT_EQ(found.size(), 1u) << g_type_name(type);
  return found.empty() ? nullptr : found.front();
}

std::vector<std::string> frame_titles(GtkWidget* window) {
  std::vector<std::string> out;
  for (GtkWidget* frame : widgets(window, [](GtkWidget* w) { return GTK_IS_FRAME(w); })) {
    out.emplace_back(gtk_frame_get_label(GTK_FRAME(frame)));
  }
  return out;
}

// A button without label text is listed as an empty string, so the positions of the others still
// line up.
std::vector<std::string> button_labels(GtkWidget* window) {
  std::vector<std::string> out;
  for (GtkWidget* button : widgets(window, [](GtkWidget* w) {
         // Not the inner buttons of combo boxes and tree view headers.
         return GTK_IS_BUTTON(w) && !gtk_widget_get_ancestor(w, GTK_TYPE_COMBO_BOX) &&
                !gtk_widget_get_ancestor(w, GTK_TYPE_TREE_VIEW);
       })) {
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    out.emplace_back(label != nullptr ? label : "");
  }
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ASSERT_NE only returns from this helper, so after a missing button the caller carries on with
// the failure recorded.
void click(GtkWidget* window, const std::string& label) {
  GtkWidget* button = vel_gui_test_find_button(window, label);
  ASSERT_NE(button, nullptr) << label;
  gtk_button_clicked(GTK_BUTTON(button));
}

// Reads column 0 of each row as text, in model order. gtk_tree_model_get hands back a copy, which
// is freed once stored.
std::vector<std::string> rows(GtkTreeModel* model) {
  std::vector<std::string> out;
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    char* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    out.emplace_back(text);
    g_free(text);
  }
  return out;
}

// Returns the top-level index of the selected row, or -1 when nothing is selected. Only the first
// index of the path is read, which suits flat lists.
int selected_row(GtkWidget* tree) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), &model,
                                       &iter))
    return -1;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  const int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return row;
}

std::vector<std::string> preferred_tags(const VelSettings& settings) {
  std::vector<std::string> out;
  for (const VelSettingsLanguage* language : settings.preferred_languages) {
    out.push_back(language->tag);
  }
  return out;
}

// What the Settings window shows for one section bit: its frame title, its explanation label and
// its button label.
struct SectionTexts {
  uint32_t bit;
  std::string frame;
  std::string explanation;  // empty: the workspace folder's path
  std::string button;       // empty: none
};

// Listed in the order the window shows its frames, which SectionsFollowTheMaskInTheirOrder
// compares against.
const SectionTexts kSections[] = {
    {0x01, "Archive",
     "Click this button to specify the folder used for storing the archive contents.",
     "Archive folder"},
    {0x02, "Printing", "Set your personal defaults for printouts.", "Default printout settings"},
    {0x04, "Integrations", "Click this button to edit integration settings.",
     "Integration settings"},
    {0x08, "Object file defaults",
     "Click this button to set defaults for when creating new object files.",
     "Object file defaults"},
    {0x10, "Editing",
     "These settings control the behaviour of program functions related to\nthe editing of marks.",
     "Editing settings"},
    {0x20, "User interface", "Left-handed?", "User interface settings"},
    {0x40, "Languages",
     "Click this button to select in which languages you would prefer to\nhave object file "
     "contents presented.",
     "Preferred languages"},
    {0x80, "Workspace location", "", ""},
};

// SetUp opens a temporary workspace with settings and pushes a shown top-level window titled Main
// onto the stack, so the dialogs under test have a parent. It then starts a watchdog over the
// stack. TearDown releases these in reverse order.
class SettingsGui : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test_workspace_.open());
    ASSERT_TRUE(workspace_->settings);
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 500, 300);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    watchdog_ = std::make_unique<VelGuiTestWatchdog>(stack_.get(), main_);
  }
  void TearDown() override {
    watchdog_.reset();
    stack_.reset();
    gtk_widget_destroy(main_);
    test_workspace_.close();
  }

  VelSettings& settings() { return *workspace_->settings; }
  // Returns the settings file's bytes, or an empty string when no file exists, so tests can tell
  // that nothing was written.
  std::string file() const {
    std::string bytes;
    if (g_file_test(workspace_->settings->file_path.c_str(), G_FILE_TEST_EXISTS))
      bytes = vel_test::read_all(workspace_->settings->file_path);
    return bytes;
  }

  // folder_ and workspace_ are references into test_workspace_. It is declared first, so it is
  // constructed before they bind.
  vel_test::TestWorkspace test_workspace_;
  const vel_test::TempFolder& folder_ = test_workspace_.folder();
  std::unique_ptr<VelWorkspace>& workspace_ = test_workspace_.workspace();
  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog_;
};

TEST_F(SettingsGui, SectionsFollowTheMaskInTheirOrder) {
  // Per kSections, 0x7A is Printing, Object file defaults, Editing, User interface and Languages.
  // 0xEF is every section except Editing.
  const uint32_t masks[] = {VEL_SETTINGS_GUI_EDITOR_SECTIONS, VEL_SETTINGS_GUI_ORGANISER_SECTIONS};
  EXPECT_EQ(VEL_SETTINGS_GUI_EDITOR_SECTIONS, 0x7Au);
  EXPECT_EQ(VEL_SETTINGS_GUI_ORGANISER_SECTIONS, 0xEFu);
  // Without the program's printing section there is no Printing section.
  const VelSettingsGuiPrintingSection no_printing_section;
  // An empty lambda is enough, since only whether the section is set decides that Printing is
  // shown.
  const VelSettingsGuiPrintingSection printing_section = [](VelWindowStack*, VelWorkspace*) {};
  for (uint32_t mask : masks) {
    for (const VelSettingsGuiPrintingSection* printing :
         {&printing_section, &no_printing_section}) {
      SCOPED_TRACE(mask);
      SCOPED_TRACE(*printing ? "with a printing section" : "without a printing section");
      // Without a printing section the Printing bit 0x02 is cleared, so 0x7A shows as 0x78 and
      // 0xEF as 0xED.
      const uint32_t shown = *printing ? mask : mask & ~uint32_t{VEL_SETTINGS_GUI_SECTION_PRINTING};
      std::vector<std::string> frames, buttons, absent;
      // Builds the expected frame titles and button labels in table order, skipping sections
      // outside the mask. Workspace location adds a frame but no button.
      for (const SectionTexts& s : kSections) {
        if ((shown & s.bit) == 0) {
          absent.push_back(s.explanation);
          continue;
        }
        frames.push_back(s.frame);
        if (!s.button.empty()) buttons.push_back(s.button);
      }
      VelGuiTestDriver driver(stack_.get());
      driver.answer(VelGuiTestAnswer::window("Settings")
                        .closing(Close::close_request)
                        .inspecting([&](GtkWidget* w) {
                          EXPECT_EQ(frame_titles(w), frames);
                          EXPECT_EQ(button_labels(w), buttons);
                          // Each section's explanation must be shown exactly when its bit is.
                          // Workspace location is recognised by the workspace folder path rather
                          // than a fixed text.
                          for (const SectionTexts& s : kSections) {
                            const std::string text =
                                s.explanation.empty() ? workspace_->folder_path : s.explanation;
                            EXPECT_EQ(vel_gui_test_shows(w, text), (shown & s.bit) != 0) << text;
                          }
                          // Explanations are laid out from the top left, like the rest.
                          for (GtkWidget* label :
                               widgets(w, [](GtkWidget* x) { return GTK_IS_LABEL(x); })) {
                            // Labels that are frame titles or button texts are skipped; every
                            // other label must be aligned at 0, 0.
                            if (GTK_IS_FRAME(gtk_widget_get_parent(label)) ||
                                GTK_IS_BUTTON(gtk_widget_get_parent(label)))
                              continue;
                            EXPECT_EQ(gtk_label_get_xalign(GTK_LABEL(label)), 0.0f);
                            EXPECT_EQ(gtk_label_get_yalign(GTK_LABEL(label)), 0.0f);
                          }
                        }));
      // Closing the window without opening any dialog must report no changed group.
      EXPECT_EQ(vel_settings_gui_run(stack_.get(), *workspace_, mask, *printing), 0u);
      EXPECT_TRUE(driver.done());
    }
  }
  EXPECT_EQ(file(), "") << "looking changes nothing";
}

// The two folder dialogs: the entry, trimming, Browse and what OK saves.
TEST_F(SettingsGui, FolderDialogsTrimBrowseAndSaveTheirGroup) {
  // Each case holds the dialog's title and run function, the frame around its row if any, and the
  // entry's label. It also holds the folder chooser's title, whether Enter in the entry triggers
  // OK, and the settings member and group the dialog writes. element gives the line that must
  // appear in the file.
  struct Case {
    const char* title;
    uint32_t (*run)(VelWindowStack*, VelSettings&);
    const char* frame;  // around the row, or null
    const char* field;
    const char* question;
    bool enter_activates_ok;
    std::string VelSettings::*member;
    uint32_t group;
    std::function<std::string(const std::string& path)> element;
  };
  const Case cases[] = {
      {"Archive folder", vel_settings_gui_archive_run, nullptr, "Archive folder",
       "Select the archive folder", true, &VelSettings::archive_path, VEL_SETTINGS_GROUP_ARCHIVE,
       [](const std::string& p) { return "<archive path=\"" + p + "\"/>"; }},
      {"Integration settings", vel_settings_gui_integrations_run, "Export", "Export folder",
       "Select the export folder", false, &VelSettings::export_folder_path,
       VEL_SETTINGS_GROUP_EXPORT,
       [](const std::string& p) { return "<folder path=\"" + p + "\"/>"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A folder typed with white space around it is stored without it.
    {
      VelGuiTestDriver driver(stack_.get());
      driver.answer(VelGuiTestAnswer::window(c.title)
                        .fill(c.field, "  /srv/shared folder ")
                        .click("OK")
                        .inspecting([&](GtkWidget* w) {
                          if (c.frame != nullptr) {
                            EXPECT_EQ(frame_titles(w), std::vector<std::string>{c.frame});
                          }
                          EXPECT_TRUE(vel_gui_test_shows(w, std::string(c.field) + ":"));
                          GtkWidget* entry = only(w, GTK_TYPE_ENTRY);
                          // The entry is 70 characters wide and takes the focus, and OK is the
                          // default widget. Only the archive dialog lets Enter activate it.
                          EXPECT_EQ(gtk_entry_get_width_chars(GTK_ENTRY(entry)), 70);
                          EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(w)), entry);
                          EXPECT_EQ(gtk_entry_get_activates_default(GTK_ENTRY(entry)),
                                    c.enter_activates_ok);
                          EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(w)),
                                    vel_gui_test_find_button(w, "OK"));
                          EXPECT_EQ(button_labels(w),
                                    (std::vector<std::string>{"Browse...", "OK", "Cancel"}));
                        }));
      // The stored value changed, so the run returns the case's group bit, and the trimmed path is
      // written to the file.
      EXPECT_EQ(c.run(stack_.get(), settings()), c.group);
      EXPECT_TRUE(driver.done());
      EXPECT_EQ(settings().*c.member, "/srv/shared folder");
      EXPECT_TRUE(contains(file(), c.element("/srv/shared folder"))) << file();
    }
    // Browse asks for a folder and puts it into the entry.
    {
      std::vector<VelFileDialogRequest> asked;
      // For its lifetime the scope replaces the folder chooser: each request is recorded and
      // answered as accepted with one folder.
      VelFileDialogRunnerScope browse([&](const VelFileDialogRequest& request) {
        asked.push_back(request);
        return VelFileDialogAnswer{true, {"/picked/folder"}};
      });
      VelGuiTestDriver driver(stack_.get());
      driver.answer(VelGuiTestAnswer::window(c.title).click("OK").inspecting([&](GtkWidget* w) {
        click(w, "Browse...");
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(only(w, GTK_TYPE_ENTRY))), "/picked/folder");
      }));
      EXPECT_EQ(c.run(stack_.get(), settings()), c.group);
      EXPECT_TRUE(driver.done());
      // Exactly one request is made: a folder request titled with the case's question.
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].kind, VelFileDialogKind::folder);
      EXPECT_EQ(asked[0].title, c.question);
      EXPECT_EQ(settings().*c.member, "/picked/folder");
    }
    // OK without a change reports nothing but still writes the group.
    {
      // The file is removed first, so finding the element afterwards shows that OK wrote the group
      // even though 0 is returned.
      g_remove(settings().file_path.c_str());
      VelGuiTestDriver driver(stack_.get());
      driver.answer(VelGuiTestAnswer::window(c.title).click("OK"));
      EXPECT_EQ(c.run(stack_.get(), settings()), 0u);
      EXPECT_TRUE(driver.done());
      EXPECT_TRUE(contains(file(), c.element("/picked/folder"))) << file();
    }
    // Cancel changes nothing.
    {
      // The bytes before the run are kept, so the comparison shows that Cancel wrote nothing.
      const std::string before = file();
      VelGuiTestDriver driver(stack_.get());
      driver.answer(VelGuiTestAnswer::window(c.title).fill(c.field, "/elsewhere").click("Cancel"));
      EXPECT_EQ(c.run(stack_.get(), settings()), 0u);
      EXPECT_TRUE(driver.done());
      EXPECT_EQ(settings().*c.member, "/picked/folder");
      EXPECT_EQ(file(), before);
    }
  }
}

// Activating the entry stands for pressing Enter. The archive dialog treats it as OK, so the run
// ends without a click and stores the trimmed path.
TEST_F(SettingsGui, EnterInTheArchiveFolderConfirms) {
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Archive folder").inspecting([](GtkWidget* w) {
    GtkWidget* entry = only(w, GTK_TYPE_ENTRY);
    gtk_entry_set_text(GTK_ENTRY(entry), "/srv/archive ");
    gtk_widget_activate(entry);
  }));
  EXPECT_EQ(vel_settings_gui_archive_run(stack_.get(), settings()), VEL_SETTINGS_GROUP_ARCHIVE);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(settings().archive_path, "/srv/archive");
}

TEST_F(SettingsGui, ObjectFileDefaultsChooseTheMarkIdStyle) {
  // Style 1 is set first, so the second radio button must start active.
  vel_settings_set_default_mark_id_style(settings(), 1);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("Object file defaults").click("OK").inspecting([](GtkWidget* w) {
        EXPECT_EQ(frame_titles(w), std::vector<std::string>{"Default mark ID style"});
        std::vector<GtkWidget*> radios =
            widgets(w, [](GtkWidget* x) { return GTK_IS_RADIO_BUTTON(x); });
        ASSERT_EQ(radios.size(), 3u);
        const char* labels[] = {"A, B, C... AA, AB...", "M1, M2, M3... M10, M11...",
                                "#1, #2, #3... #10, #11..."};
        // The radio buttons map to styles by position, index i being style i. That is why clicking
        // the third stores style 2.
        for (int i = 0; i < 3; i++) {
          EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(radios[i])), labels[i]);
          EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radios[i])), i == 1)
              << "the current default is chosen";
        }
        // The button row: OK, twenty spaces, Cancel.
        GtkWidget* row = gtk_widget_get_parent(vel_gui_test_find_button(w, "OK"));
        // The row's children come back as a list that must be freed. The middle child must be the
        // spacer label.
        GList* children = gtk_container_get_children(GTK_CONTAINER(row));
        ASSERT_EQ(g_list_length(children), 3u);
        GtkWidget* middle = GTK_WIDGET(g_list_nth_data(children, 1));
        ASSERT_TRUE(GTK_IS_LABEL(middle));
        EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(middle))), std::string(20, ' '));
        g_list_free(children);
        gtk_button_clicked(GTK_BUTTON(radios[2]));
      }));
  EXPECT_EQ(vel_settings_gui_object_file_defaults_run(stack_.get(), settings()),
            VEL_SETTINGS_GROUP_DEFAULT_MARK_ID_STYLE);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(settings().default_mark_id_style, 2u);
  EXPECT_TRUE(contains(file(), "<default-mark-id-style style=\"2\"/>")) << file();
}

// Editing saves both of its groups whichever changed, and reports only the
// changed ones; the user interface dialog likewise its one.
TEST_F(SettingsGui, CheckButtonDialogsReportTheirChangedGroups) {
  // toggled lists the check buttons clicked, expected the group bits the run must return, and
  // elements the lines the file must hold afterwards.
  struct Case {
    const char* title;
    uint32_t (*run)(VelWindowStack*, VelSettings&);
    const char* frame;
    std::vector<const char*> toggled;  // check buttons clicked
    uint32_t expected;
    std::vector<const char*> elements;
  };
  // The cases run in order against the same settings. The first turns both editing flags on and
  // the second turns remember off again. The third changes nothing, yet both elements are still in
  // the freshly written file.
  const Case cases[] = {
      {"Editing settings",
       vel_settings_gui_editing_run,
       "Drawing tools",
       {"Automatically place mark ID when a new mark is drawn",
        "Remember the tool choice between drawing sessions"},
       VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID | VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE,
       {"<automatically-place-id active=\"true\"/>", "<remember-tool-choice active=\"true\"/>"}},
      {"Editing settings",
       vel_settings_gui_editing_run,
       "Drawing tools",
       {"Remember the tool choice between drawing sessions"},
       VEL_SETTINGS_GROUP_REMEMBER_TOOL_CHOICE,
       {"<automatically-place-id active=\"true\"/>", "<remember-tool-choice active=\"false\"/>"}},
      {"Editing settings",
       vel_settings_gui_editing_run,
       "Drawing tools",
       {},
       0,
       {"<automatically-place-id active=\"true\"/>", "<remember-tool-choice active=\"false\"/>"}},
      {"User interface settings",
       vel_settings_gui_user_interface_run,
       "Left-handed",
       {"Enable left-handed user interface"},
       VEL_SETTINGS_GROUP_LEFT_HANDED,
       {"<left-handed active=\"true\"/>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.expected));
    // The file is removed before each case, so its contents hold only what that OK wrote.
    g_remove(settings().file_path.c_str());
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window(c.title).click("OK").inspecting([&](GtkWidget* w) {
      EXPECT_EQ(frame_titles(w), std::vector<std::string>{c.frame});
      for (const char* label : c.toggled) click(w, label);
    }));
    EXPECT_EQ(c.run(stack_.get(), settings()), c.expected);
    EXPECT_TRUE(driver.done());
    const std::string bytes = file();
    for (const char* element : c.elements) EXPECT_TRUE(contains(bytes, element)) << bytes;
    EXPECT_FALSE(contains(bytes, "<archive")) << "only the dialog's groups";
  }
  // The flags as the last case of each dialog left them.
  EXPECT_EQ(settings().automatically_place_id, 1u);
  EXPECT_EQ(settings().remember_tool_choice, 0u);
  EXPECT_EQ(settings().left_handed, 1u);
}

TEST_F(SettingsGui, LanguagesAreAddedTwiceReorderedAndSavedInOrder) {
  // The list starts from de-ch and sv only.
  vel_settings_destroy_preferred_languages(settings());
  vel_settings_add_preferred_language(settings(), "de-ch");
  vel_settings_add_preferred_language(settings(), "sv");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("Preferred languages").click("OK").inspecting([](GtkWidget* w) {
        EXPECT_EQ(frame_titles(w), std::vector<std::string>{"Languages in order of preference"});
        EXPECT_EQ(button_labels(w), (std::vector<std::string>{"Move up", "Move down", "Remove",
                                                              "Add", "OK", "Cancel"}));
        GtkWidget* tree = only(w, GTK_TYPE_TREE_VIEW);
        GtkWidget* combo = only(w, GTK_TYPE_COMBO_BOX_TEXT);
        GtkWidget* add = vel_gui_test_find_button(w, "Add");
        GtkWidget* scrolled = gtk_widget_get_parent(tree);
        int width = 0, height = 0;
        gtk_widget_get_size_request(scrolled, &width, &height);
        EXPECT_EQ(width, 200);
        EXPECT_EQ(height, 150);
        EXPECT_FALSE(gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(tree)));
        EXPECT_STREQ(
            gtk_tree_view_column_get_title(gtk_tree_view_get_column(GTK_TREE_VIEW(tree), 0)),
            "Language");
        GtkTreeModel* store = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
        EXPECT_EQ(rows(store),
                  (std::vector<std::string>{"German/Switzerland [de-ch]", "Swedish [sv]"}));
        // Every supported language, in the table's order.
        std::vector<std::string> offered = rows(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)));
        // The combo offers all 71 supported languages, each row formatted the way the language
        // table formats its tag.
        ASSERT_EQ(offered.size(), 71u);
        for (int i = 0; i < 71; i++) {
          EXPECT_EQ(offered[i], vel_supported_languages_format_language_string(
                                    vel_supported_languages_get_tag(i)));
        }
        EXPECT_EQ(offered[40], "Norwegian Bokmål [nb]");

        EXPECT_EQ(selected_row(tree), -1) << "no row is picked for the user";
        EXPECT_FALSE(gtk_widget_is_sensitive(add)) << "nothing chosen yet";
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 7);  // English [en]
        ASSERT_TRUE(gtk_widget_is_sensitive(add));
        // Clicking Add twice appends two English rows, since duplicates are accepted, and the last
        // one added is selected.
        gtk_button_clicked(GTK_BUTTON(add));
        gtk_button_clicked(GTK_BUTTON(add));
        EXPECT_EQ(rows(store),
                  (std::vector<std::string>{"German/Switzerland [de-ch]", "Swedish [sv]",
                                            "English [en]", "English [en]"}));
        EXPECT_EQ(selected_row(tree), 3) << "the added row is selected";
        vel_gui_test_screenshot(w, "-added");
        // The panel works on the same list: the new row moves up once.
        gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Move up")));
        gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Move up")));
        // Two clicks take the selected row from index 3 to 1. The first swaps the two English
        // rows, so the list reads de-ch, en, sv, en, the order saved below.
        EXPECT_EQ(selected_row(tree), 1);
      }));
  // OK reports the group, and the file lists the tags in the panel's order, duplicates included.
  EXPECT_EQ(vel_settings_gui_languages_run(stack_.get(), settings()),
            VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(preferred_tags(settings()), (std::vector<std::string>{"de-ch", "en", "sv", "en"}));
  EXPECT_TRUE(contains(file(),
                       "<preferred-languages>\n    <language tag=\"de-ch\"/>\n    <language "
                       "tag=\"en\"/>\n    <language tag=\"sv\"/>\n    <language tag=\"en\"/>\n"))
      << file();
}

TEST_F(SettingsGui, AnEmptyLanguagesListStillReportsItsGroup) {
  // The workspace's default settings hold languages, so emptying the list is a real change.
  ASSERT_FALSE(preferred_tags(settings()).empty()) << "the defaults hold languages";
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("Preferred languages").click("OK").inspecting([](GtkWidget* w) {
        GtkWidget* tree = only(w, GTK_TYPE_TREE_VIEW);
        GtkTreeModel* store = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree));
        GtkTreeIter first;
        // Selects and removes the first row until the model is empty.
        while (gtk_tree_model_get_iter_first(store, &first)) {
          gtk_tree_selection_select_iter(selection, &first);
          gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(w, "Remove")));
        }
      }));
  EXPECT_EQ(vel_settings_gui_languages_run(stack_.get(), settings()),
            VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(preferred_tags(settings()).empty());
  const std::string bytes = file();
  EXPECT_TRUE(contains(bytes, "<preferred-languages/>")) << bytes;

  // A fresh settings object loaded from the same folder reads the empty element back as no
  // languages.
  auto reloaded = vel_settings_new(workspace_->folder_path);
  ASSERT_TRUE(vel_settings_load(*reloaded, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
  EXPECT_TRUE(preferred_tags(*reloaded).empty());
}

// The window gathers what its dialogs changed; Cancel adds nothing.
TEST_F(SettingsGui, TheWindowReportsTheGroupsItsDialogsChanged) {
  // The answers are listed in the order the windows appear. The Settings window opens a dialog,
  // the dialog is answered, and control returns to Settings.
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Settings").click("Archive folder"));
  driver.answer(
      VelGuiTestAnswer::window("Archive folder").fill("Archive folder", "/srv/a").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Settings").click("Integration settings"));
  driver.answer(
      VelGuiTestAnswer::window("Integration settings").fill("Export folder", "/x").click("Cancel"));
  driver.answer(VelGuiTestAnswer::window("Settings").click("User interface settings"));
  driver.answer(
      VelGuiTestAnswer::window("User interface settings").click("OK").inspecting([](GtkWidget* w) {
        click(w, "Enable left-handed user interface");
      }));
  driver.answer(VelGuiTestAnswer::window("Settings").click("Object file defaults"));
  driver.answer(VelGuiTestAnswer::window("Object file defaults").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Settings").click("Preferred languages"));
  driver.answer(VelGuiTestAnswer::window("Preferred languages").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Settings").closing(Close::close_request));
  // Archive was changed, export cancelled and left-handed toggled, while object file defaults and
  // languages were confirmed unchanged. Languages is still reported because applying the list
  // always reports its group; the unchanged style only writes its element.
  EXPECT_EQ(vel_settings_gui_run(stack_.get(), *workspace_, VEL_SETTINGS_GUI_ORGANISER_SECTIONS),
            VEL_SETTINGS_GROUP_ARCHIVE | VEL_SETTINGS_GROUP_LEFT_HANDED |
                VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES);
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(settings().export_folder_path.empty());
  const std::string bytes = file();
  EXPECT_TRUE(contains(bytes, "<archive path=\"/srv/a\"/>")) << bytes;
  EXPECT_TRUE(contains(bytes, "<default-mark-id-style style=\"0\"/>")) << bytes;
  // The cancelled export leaves no export element in the file.
  EXPECT_FALSE(contains(bytes, "<export")) << bytes;
}

// The Printing button runs the program's section with the window stack and
// the workspace; it changes no bit of the result.
TEST_F(SettingsGui, PrintingRunsTheProgramsSection) {
  std::vector<std::pair<VelWindowStack*, VelWorkspace*>> calls;
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Settings").click("Default printout settings"));
  driver.answer(VelGuiTestAnswer::window("Settings").closing(Close::close_request));
  // The editor mask 0x7A includes Printing. The callback must run once with the same stack and
  // workspace, and the result stays 0.
  EXPECT_EQ(vel_settings_gui_run(stack_.get(), *workspace_, VEL_SETTINGS_GUI_EDITOR_SECTIONS,
                                 [&](VelWindowStack* stack, VelWorkspace* workspace) {
                                   calls.emplace_back(stack, workspace);
                                 }),
            0u);
  EXPECT_TRUE(driver.done());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, stack_.get());
  EXPECT_EQ(calls[0].second, workspace_.get());
}

// A settings file that cannot be written: the error is shown and the dialog
// stays, so that OK can be tried again once the cause is gone, or the dialog
// cancelled; either way the changed group is reported and stays in memory.
TEST_F(SettingsGui, AFailedSaveIsShownAndKeepsTheDialogOpen) {
  // The settings file is pointed into a folder that does not exist, so saving fails with "Cannot
  // create file".
  const std::string folder = folder_.file("moved");
  settings().file_path = folder + "/settings.xml";
  // In the first round the folder is created while the dialog is back, and OK is clicked again. In
  // the second round the dialog is cancelled after the error.
  for (bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retry" : "cancel");
    // Reset to off, so each round's click turns left-handed on.
    vel_settings_set_left_handed(settings(), false);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Settings").click("User interface settings"));
    driver.answer(
        VelGuiTestAnswer::window("User interface settings")
            .click("OK")
            .inspecting([](GtkWidget* w) { click(w, "Enable left-handed user interface"); }));
    driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([&](GtkWidget* w) {
      std::vector<std::string> labels = vel_gui_test_label_texts(w);
      EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const std::string& text) {
        return text.starts_with("The settings could not be saved to " + folder +
                                "/settings.xml.\n\nCannot create file.");
      })) << testing::PrintToString(labels);
    }));
    driver.answer(VelGuiTestAnswer::window("User interface settings")
                      .click(retry ? "OK" : "Cancel")
                      .inspecting([&](GtkWidget* w) {
                        EXPECT_TRUE(gtk_toggle_button_get_active(
                            GTK_TOGGLE_BUTTON(only(w, GTK_TYPE_CHECK_BUTTON))))
                            << "the dialog kept what the user chose";
                        // Creating the folder before the second OK lets that save succeed.
                        if (retry) g_mkdir(folder.c_str(), 0700);
                      }));
    driver.answer(VelGuiTestAnswer::window("Settings").closing(Close::close_request));
    // 0x20 shows only the User interface section.
    EXPECT_EQ(vel_settings_gui_run(stack_.get(), *workspace_, 0x20),
              VEL_SETTINGS_GROUP_LEFT_HANDED);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(settings().left_handed, 1u);
    if (retry) {
      EXPECT_TRUE(contains(file(), "<left-handed active=\"true\"/>")) << file();
      // Removed, so the cancel round starts with the folder missing again.
      vel_test::remove_tree(folder);
    } else {
      EXPECT_FALSE(g_file_test(folder.c_str(), G_FILE_TEST_EXISTS)) << "nothing was written";
    }
  }
}

}  // namespace
