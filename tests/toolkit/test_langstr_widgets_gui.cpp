/*
 * GUI tests of the langstr editor window, editors packed into windows, the read-only display and
 * the picker. The fixture sets three preferred languages (en-us, sv, de) and pushes a main window
 * onto a window stack; run() opens the editor window on that stack under a watchdog. Window tests
 * first queue answers on a VelGuiTestDriver: each answer matches a window by title, runs its
 * inspecting callback, which may edit the widgets before the button is clicked, and then clicks a
 * button or sends a close request. Answers are used in queue order, and done() checks that all of
 * them were used. The helpers read and write row text through a GtkEntry for single-line editors
 * or a GtkTextView for multi-line ones.
 */
#include "toolkit/langstr_widgets.h"

#include <gspell/gspell.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/toolkit/langstr_test_support.h"
#include "core/settings.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/spacifying_entry.h"

namespace {

// The title of the editor window, which the queued answers match on.
constexpr const char* kTitle = "Enter multilingual text";

using vel_test::text_of;

using vel_test::describe;

// Returns the first langstr editor among the window's descendants, or null when there is none.
VelLangstrEditor* editor_in(GtkWidget* window) {
  for (GtkWidget* w : vel_gui_test_descendants(window))
    if (VEL_IS_LANGSTR_EDITOR(w)) return VEL_LANGSTR_EDITOR(w);
  return nullptr;
}

GtkWidget* text_widget(VelLangstrEditor* editor, int row) {
  return vel_langstr_editor_get_row_text_widget(editor, row);
}

void set_row_text(VelLangstrEditor* editor, int row, const char* utf8) {
  // A single-line editor's row holds a GtkEntry and a multi-line one a GtkTextView; the -1 length
  // makes the buffer take the whole null-terminated string.
  GtkWidget* text = text_widget(editor, row);
  if (GTK_IS_ENTRY(text))
    gtk_entry_set_text(GTK_ENTRY(text), utf8);
  else
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), utf8, -1);
}

std::string row_text(VelLangstrEditor* editor, int row) {
  GtkWidget* text = text_widget(editor, row);
  if (GTK_IS_ENTRY(text)) return gtk_entry_get_text(GTK_ENTRY(text));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // FALSE leaves out hidden characters; the returned copy is owned by the caller, hence the g_free
  // after copying.
  char* chars = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = chars;
  g_free(chars);
  return out;
}

std::string row_language(VelLangstrEditor* editor, int row) {
  // The active text is the combo box's display label, e.g. "Swedish [sv]", not the bare tag; with
  // no active item it is null, which gives "".
  char* text = gtk_combo_box_text_get_active_text(
      GTK_COMBO_BOX_TEXT(vel_langstr_editor_get_row_combo_box(editor, row)));
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

void choose_language(VelLangstrEditor* editor, int row, int index) {
  // Indexes follow the combo box's list, which starts with the preferred languages from SetUp: 0
  // en-us, 1 sv, 2 de.
  gtk_combo_box_set_active(GTK_COMBO_BOX(vel_langstr_editor_get_row_combo_box(editor, row)), index);
}

// Answers the error dialog, checking its text.
VelGuiTestAnswer error_dialog(std::string text) {
  return VelGuiTestAnswer::window("Error").click("Close").inspecting(
      [text](GtkWidget* dialog) { EXPECT_EQ(vel_test_message_dialog_text(dialog), text); });
}

class LangstrWidgets : public testing::Test {
 protected:
  void SetUp() override {
    settings = vel_settings_new("/nonexistent-workspace");
    // Whatever preferred languages the settings held are dropped first, so the tests see exactly
    // en-us, sv and de in that order.
    vel_settings_destroy_preferred_languages(*settings);
    for (const char* tag : {"en-us", "sv", "de"})
      vel_settings_add_preferred_language(*settings, tag);
    main = vel_gui_create_window("Main");
    gtk_window_set_default_size(GTK_WINDOW(main), 300, 100);
    stack = vel_window_stack_new();
    vel_window_stack_push_window(stack.get(), main);
    gtk_widget_show_all(main);
  }
  void TearDown() override {
    // The stack holding the main window is released before the window itself is destroyed.
    stack.reset();
    gtk_widget_destroy(main);
  }

  // Runs the window with the usual arguments.
  bool run(VelLangstr& text, const VelLangstr* locked = nullptr, bool read_only = false,
           bool empty_allowed = false, bool multi_line = false, const char* note = nullptr) {
    // Lives for the whole run, which returns true on an accepted OK and false on Cancel or a close
    // request.
    VelGuiTestWatchdog watchdog(stack.get(), main);
    return vel_langstr_window_run(stack.get(), settings.get(), multi_line, text, locked, read_only,
                                  empty_allowed, nullptr, nullptr, note, nullptr);
  }

  // Preferred languages and other settings handed to every editor and window.
  std::unique_ptr<VelSettings> settings;
  GtkWidget* main = nullptr;
  VelWindowStackPtr stack;
};

// OK is pressed three times: with nothing entered, with en-us on two rows, and finally with en-us
// and de, which is accepted. Each error dialog returns to the window with the rows as they were.
TEST_F(LangstrWidgets, WindowChecksOnOKAndKeepsTheInputAfterEachError) {
  VelLangstr text;
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    std::vector<std::string> labels = vel_gui_test_label_texts(window);
    // "(Required)" is shown because empty_allowed is false in this run.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Text: (Required)"), labels.end());
  }));
  driver.answer(error_dialog("You haven't entered anything."));
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    VelLangstrEditor* editor = editor_in(window);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(row_language(editor, 0), "English/United States [en-us]");
    set_row_text(editor, 0, "crack");
    gtk_button_clicked(GTK_BUTTON(vel_langstr_editor_get_add_button(editor)));
    ASSERT_EQ(vel_langstr_editor_get_row_count(editor), 2);
    // A new row takes the first language no other row shows.
    EXPECT_EQ(row_language(editor, 1), "Swedish [sv]");
    set_row_text(editor, 1, "Riss");
    // Index 0 is en-us, which row 0 already shows.
    choose_language(editor, 1, 0);
  }));
  driver.answer(error_dialog(
      "Each language may only appear once. Language \"en-us\" appears several times."));
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    VelLangstrEditor* editor = editor_in(window);
    ASSERT_EQ(vel_langstr_editor_get_row_count(editor), 2);
    EXPECT_EQ(row_text(editor, 0), "crack");
    EXPECT_EQ(row_text(editor, 1), "Riss");
    // Index 2 is de, which ends the duplicate.
    choose_language(editor, 1, 2);
  }));
  EXPECT_TRUE(run(text));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(describe(text), "[en-us:crack][de:Riss]");
}

// With empty_allowed, clearing every row and pressing OK empties the text; Cancel and a close
// request return false and leave the text as it was, even after a row was edited.
TEST_F(LangstrWidgets, EmptyAllowedAndCancel) {
  VelLangstr text = text_of({{"sv", "spricka"}});
  {
    VelGuiTestDriver driver(stack.get());
    driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
      std::vector<std::string> labels = vel_gui_test_label_texts(window);
      EXPECT_NE(std::find(labels.begin(), labels.end(), "Text:"), labels.end());
      vel_langstr_editor_clear(editor_in(window));
    }));
    // The fourth argument sets empty_allowed.
    EXPECT_TRUE(run(text, nullptr, false, true));
  }
  EXPECT_TRUE(text.translations.empty());
  text = text_of({{"sv", "spricka"}});
  {
    VelGuiTestDriver driver(stack.get());
    driver.answer(VelGuiTestAnswer::window(kTitle).click("Cancel").inspecting(
        [](GtkWidget* window) { set_row_text(editor_in(window), 0, "changed"); }));
    EXPECT_FALSE(run(text));
  }
  {
    VelGuiTestDriver driver(stack.get());
    driver.answer(VelGuiTestAnswer::window(kTitle).closing(VelGuiTestAnswer::Close::close_request));
    EXPECT_FALSE(run(text));
  }
  EXPECT_EQ(describe(text), "[sv:spricka]");
}

TEST_F(LangstrWidgets, TheLastRowCannotBeDeleted) {
  VelLangstr text = text_of({{"sv", "spricka"}});
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).click("Cancel").inspecting([](GtkWidget* window) {
    VelLangstrEditor* editor = editor_in(window);
    GtkWidget* only = vel_langstr_editor_get_row_delete_button(editor, 0);
    // A single row's delete button is insensitive, but gtk_button_clicked still emits the click.
    EXPECT_FALSE(gtk_widget_get_sensitive(only));
    // Even when the click comes through, the row stays.
    gtk_button_clicked(GTK_BUTTON(only));
    EXPECT_EQ(vel_langstr_editor_get_row_count(editor), 1);
  }));
  // The driver also expects this error dialog; the run still ends in Cancel and returns false.
  driver.answer(error_dialog("There must be at least one row."));
  EXPECT_FALSE(run(text));
  EXPECT_TRUE(driver.done());
}

TEST_F(LangstrWidgets, ReadOnlyOKLeavesTheTextAlone) {
  VelLangstr text = text_of({{"sv", "spricka"}, {"", "crack"}});
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    VelLangstrEditor* editor = editor_in(window);
    // With read_only the whole editor is insensitive and the note is shown.
    EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(editor)));
    std::vector<std::string> labels = vel_gui_test_label_texts(window);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Shown only"), labels.end());
    EXPECT_EQ(row_language(editor, 1), "Undefined");
    // What the widgets hold now never reaches the caller.
    set_row_text(editor, 0, "");
  }));
  // OK returns true, yet the text is left exactly as it came in.
  EXPECT_TRUE(run(text, nullptr, true, false, false, "Shown only"));
  EXPECT_EQ(describe(text), "[sv:spricka][:crack]");
}

// Without locked rows and without read_only, the note passed to the window is not shown.
TEST_F(LangstrWidgets, NoteShowsOnlyWithLockedRowsOrReadOnly) {
  VelLangstr text = text_of({{"sv", "spricka"}});
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).click("Cancel").inspecting([](GtkWidget* window) {
    std::vector<std::string> labels = vel_gui_test_label_texts(window);
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "The note"), labels.end());
  }));
  EXPECT_FALSE(run(text, nullptr, false, false, false, "The note"));
}

TEST_F(LangstrWidgets, LockedRowsAndAnUnknownLanguageComeBackUnchanged) {
  // The last one is a language the suite does not know.
  VelLangstr text = text_of({{"en-us", "crack"}, {"", "old"}, {"x-old", "legacy"}});
  // x-old is locked by its tag, so its row is wholly locked; the untagged lock matches row 1 by
  // its text, which locks that text only.
  VelLangstr locked = text_of({{"x-old", "legacy"}, {"", "old"}});
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    VelLangstrEditor* editor = editor_in(window);
    ASSERT_EQ(vel_langstr_editor_get_row_count(editor), 3);
    EXPECT_TRUE(vel_langstr_editor_has_locked_texts(editor));
    std::vector<std::string> labels = vel_gui_test_label_texts(window);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Some texts are locked."), labels.end());
    EXPECT_EQ(row_language(editor, 2), "Unknown language [x-old]");
    struct Expect {
      bool text, combo, remove;
    };
    // Per row, whether the text field, combo box and delete button are sensitive: row 0 is free,
    // row 1 has only its combo box free and row 2 nothing.
    const Expect expected[] = {{true, true, true}, {false, true, false}, {false, false, false}};
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(gtk_widget_get_sensitive(text_widget(editor, i)), expected[i].text);
      EXPECT_EQ(gtk_widget_get_sensitive(vel_langstr_editor_get_row_combo_box(editor, i)),
                expected[i].combo);
      EXPECT_EQ(gtk_widget_get_sensitive(vel_langstr_editor_get_row_delete_button(editor, i)),
                expected[i].remove);
    }
    set_row_text(editor, 0, "crazed");
    // The untagged locked row keeps its text, not its language.
    choose_language(editor, 1, 1);
  }));
  EXPECT_TRUE(run(text, &locked, false, false, false, "Some texts are locked."));
  EXPECT_EQ(describe(text), "[en-us:crazed][sv:old][x-old:legacy]");
}

// The de lock fits no row, so matching fails: an error dialog appears when the window opens and
// again on each OK, and only Cancel ends the run, with the text unchanged.
TEST_F(LangstrWidgets, LocksThatFitNoRowMakeOKImpossible) {
  VelLangstr text = text_of({{"en-us", "crack"}});
  VelLangstr locked = text_of({{"de", "Riss"}});
  VelGuiTestDriver driver(stack.get());
  driver.answer(error_dialog("An error occured with the user interface."));
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK"));
  driver.answer(error_dialog("An error occured with the user interface."));
  driver.answer(VelGuiTestAnswer::window(kTitle).click("Cancel"));
  EXPECT_FALSE(run(text, &locked));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(describe(text), "[en-us:crack]");
}

TEST_F(LangstrWidgets, DeletingARowShrinksTheWindow) {
  VelLangstr text = text_of({{"en-us", "first\nline"}, {"sv", "andra"}, {"de", "dritte"}});
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    VelLangstrEditor* editor = editor_in(window);
    int shrunk = 0;
    // The unary + turns the captureless lambda into a plain function pointer, as G_CALLBACK needs.
    g_signal_connect(editor, "shrunk", G_CALLBACK(+[](VelLangstrEditor*, gpointer count) {
                       ++*static_cast<int*>(count);
                     }),
                     &shrunk);
    int width = 0;
    int before = 0;
    // Only the height is compared; width receives the window's width and is not checked.
    gtk_window_get_size(GTK_WINDOW(window), &width, &before);
    gtk_button_clicked(GTK_BUTTON(vel_langstr_editor_get_row_delete_button(editor, 1)));
    EXPECT_EQ(shrunk, 1);
    ASSERT_EQ(vel_langstr_editor_get_row_count(editor), 2);
    EXPECT_EQ(row_language(editor, 1), "German [de]");
    int after = before;
    // The new size appears only after the main loop has run, so it is polled until the window is
    // lower than before.
    EXPECT_TRUE(vel_gui_test_iterate_until([&] {
      gtk_window_get_size(GTK_WINDOW(window), &width, &after);
      return after < before;
    }));
    vel_gui_test_screenshot(window, "-after-delete");
    // The counter lives in this callback's frame, so the handler is disconnected before the
    // callback returns.
    g_signal_handlers_disconnect_matched(editor, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         &shrunk);
  }));
  // The fifth argument sets multi_line, so the first row's two-line text keeps its line break.
  EXPECT_TRUE(run(text, nullptr, false, false, true));
  EXPECT_EQ(describe(text), "[en-us:first\nline][de:dritte]");
}

TEST_F(LangstrWidgets, ClearKeepsTheLockedRowsOrOneEmptyRow) {
  GtkWidget* window = vel_gui_create_window("Clear");
  GtkWidget* box = vel_gui_add_vbox(window, true);
  VelLangstr text = text_of({{"de", "Riss"}, {"sv", "spricka"}, {"en-us", "crack"}});
  VelLangstr locked = text_of({{"sv", "spricka"}});
  auto* with_lock = VEL_LANGSTR_EDITOR(
      vel_gui_pack_langstr_editor(box, stack.get(), settings.get(), true, text, &locked, false));
  auto* without = VEL_LANGSTR_EDITOR(
      vel_gui_pack_langstr_editor(box, stack.get(), settings.get(), false, text, nullptr, false));
  gtk_widget_show(window);
  // The editor with a lock keeps only its locked row; the other is left with one empty row showing
  // the first preferred language.
  vel_langstr_editor_clear(with_lock);
  vel_langstr_editor_clear(without);
  vel_gui_test_screenshot(window);
  VelLangstr out;
  ASSERT_TRUE(vel_langstr_editor_get_text(with_lock, out));
  EXPECT_EQ(describe(out), "[sv:spricka]");
  ASSERT_EQ(vel_langstr_editor_get_row_count(without), 1);
  EXPECT_EQ(row_text(without, 0), "");
  EXPECT_EQ(row_language(without, 0), "English/United States [en-us]");
  ASSERT_TRUE(vel_langstr_editor_get_text(without, out));
  EXPECT_TRUE(out.translations.empty());
  // Destroying the editor lets go of every row widget and the add button.
  std::vector<GtkWidget*> watched = {text_widget(with_lock, 0),
                                     vel_langstr_editor_get_row_combo_box(with_lock, 0),
                                     vel_langstr_editor_get_row_delete_button(without, 0),
                                     vel_langstr_editor_get_add_button(without)};
  for (GtkWidget*& w : watched)
    g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer*>(&w));
  gtk_widget_destroy(window);
  for (GtkWidget* w : watched) EXPECT_EQ(w, nullptr);
}

void press(GtkWidget* window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  vel_gui_test_press_key(window, keyval, state);
}

TEST_F(LangstrWidgets, KeyboardFocusMovesAlongTheTextFields) {
  VelLangstr text = text_of({{"en-us", "a"}, {"sv", "b"}, {"de", "c"}});
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).click("Cancel").inspecting([](GtkWidget* window) {
    VelLangstrEditor* editor = editor_in(window);
    GtkWindow* w = GTK_WINDOW(window);
    auto focus_is = [&](GtkWidget* expected) {
      // Focus changes are polled while the main loop runs, rather than checked at once.
      return vel_gui_test_iterate_until([&] { return gtk_window_get_focus(w) == expected; });
    };
    GtkWidget* ok = vel_gui_test_find_button(window, "OK");
    // The editor, the window's focus widget, hands the focus to its first row.
    EXPECT_TRUE(focus_is(text_widget(editor, 0)));
    gtk_widget_grab_focus(text_widget(editor, 0));
    press(window, GDK_KEY_Tab);
    EXPECT_TRUE(focus_is(text_widget(editor, 1)));
    press(window, GDK_KEY_Down);
    EXPECT_TRUE(focus_is(text_widget(editor, 2)));
    press(window, GDK_KEY_Up);
    EXPECT_TRUE(focus_is(text_widget(editor, 1)));
    press(window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_TRUE(focus_is(text_widget(editor, 0)));
    // The last row's Tab leaves the editor; coming back goes to the last row.
    gtk_widget_grab_focus(text_widget(editor, 2));
    press(window, GDK_KEY_Tab);
    EXPECT_TRUE(focus_is(ok));
    // Coming back from outside, backwards, lands on the last row.
    ASSERT_TRUE(gtk_widget_child_focus(GTK_WIDGET(editor), GTK_DIR_TAB_BACKWARD));
    EXPECT_TRUE(focus_is(text_widget(editor, 2)));
    gtk_widget_grab_focus(ok);
    ASSERT_TRUE(gtk_widget_child_focus(GTK_WIDGET(editor), GTK_DIR_TAB_FORWARD));
    EXPECT_TRUE(focus_is(text_widget(editor, 0)));
    // From a combo box, a delete button and the add button.
    gtk_widget_grab_focus(vel_langstr_editor_get_row_combo_box(editor, 0));
    press(window, GDK_KEY_Tab);
    EXPECT_TRUE(focus_is(text_widget(editor, 1)));
    gtk_widget_grab_focus(vel_langstr_editor_get_row_delete_button(editor, 0));
    press(window, GDK_KEY_Left);
    EXPECT_TRUE(focus_is(text_widget(editor, 0)));
    gtk_widget_grab_focus(vel_langstr_editor_get_add_button(editor));
    press(window, GDK_KEY_Up);
    EXPECT_TRUE(focus_is(text_widget(editor, 1)));
    gtk_widget_grab_focus(vel_langstr_editor_get_add_button(editor));
    press(window, GDK_KEY_Left);
    EXPECT_TRUE(focus_is(text_widget(editor, 2)));
  }));
  EXPECT_FALSE(run(text));
}

// Row 0 (en-us) has an installed dictionary and is checked, row 1 (en) has no dictionary, row 2
// (sw) has one listed but not installed, and row 3 has no language. Each unchecked row carries a
// tooltip that explains why.
TEST_F(LangstrWidgets, SpellCheckingFollowsTheRowsLanguage) {
  GtkWidget* window = vel_gui_create_window("Spelling");
  GtkWidget* box = vel_gui_add_vbox(window, true);
  // Swahili's dictionary is in the table but not installed; plain English has none.
  VelLangstr text = text_of(
      {{"en-us", "Thiss sentense is misspeled"}, {"en", "colour"}, {"sw", "ufa"}, {"", "plain"}});
  auto* single = VEL_LANGSTR_EDITOR(
      vel_gui_pack_langstr_editor(box, stack.get(), settings.get(), false, text, nullptr, false));
  auto* multi = VEL_LANGSTR_EDITOR(
      vel_gui_pack_langstr_editor(box, stack.get(), settings.get(), true, text, nullptr, false));
  gtk_widget_show(window);
  vel_gui_test_screenshot(window);

  // Without the en_US dictionary the expected results cannot hold, so the test stops with a hint.
  ASSERT_NE(gspell_language_lookup("en_US"), nullptr) << "the hunspell-en-us package is missing";
  const bool swahili_installed = gspell_language_lookup("sw_TZ") != nullptr;
  struct Expect {
    bool checking;
    const char* tooltip;
  };
  const Expect expected[] = {
      {true, nullptr},
      {false, "No spell checking: there is no dictionary for English [en]."},
      {false, "No spell checking: the dictionary sw_TZ for Swahili [sw] is not installed."},
      {false, "No spell checking: the text has no language."},
  };
  auto checking = [](GtkWidget* text_widget_) -> bool {
    if (GTK_IS_ENTRY(text_widget_))
      return gspell_entry_get_inline_spell_checking(
          gspell_entry_get_from_gtk_entry(GTK_ENTRY(text_widget_)));
    return gspell_text_view_get_inline_spell_checking(
        gspell_text_view_get_from_gtk_text_view(GTK_TEXT_VIEW(text_widget_)));
  };
  auto language = [](GtkWidget* text_widget_) -> std::string {
    GspellChecker* checker = nullptr;
    if (GTK_IS_ENTRY(text_widget_))
      checker = gspell_entry_buffer_get_spell_checker(gspell_entry_buffer_get_from_gtk_entry_buffer(
          gtk_entry_get_buffer(GTK_ENTRY(text_widget_))));
    else
      checker = gspell_text_buffer_get_spell_checker(gspell_text_buffer_get_from_gtk_text_buffer(
          gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_widget_))));
    const GspellLanguage* l = checker != nullptr ? gspell_checker_get_language(checker) : nullptr;
    return l != nullptr ? gspell_language_get_code(l) : "";
  };
  for (VelLangstrEditor* editor : {single, multi}) {
    for (int i = 0; i < 4; i++) {
      // Row 2's expected tooltip holds only while the Swahili dictionary is missing, so the row is
      // skipped where it is installed.
      if (i == 2 && swahili_installed) continue;
      SCOPED_TRACE(std::to_string(i) + (editor == single ? " single-line" : " multi-line"));
      GtkWidget* field = text_widget(editor, i);
      EXPECT_EQ(checking(field), expected[i].checking);
      // gspell reports the dictionary code, e.g. "en_US", not the row's tag.
      EXPECT_EQ(language(field), expected[i].checking ? "en_US" : "");
      char* tooltip = gtk_widget_get_tooltip_text(field);
      EXPECT_STREQ(tooltip, expected[i].tooltip);
      g_free(tooltip);
    }
    // The language menu of the multi-line editor's first text view is switched off; both passes
    // read the same widget.
    EXPECT_FALSE(gspell_text_view_get_enable_language_menu(
        gspell_text_view_get_from_gtk_text_view(GTK_TEXT_VIEW(text_widget(multi, 0)))));
    // Choosing a language with a dictionary switches checking on.
    choose_language(editor, 1, 0);
    EXPECT_TRUE(checking(text_widget(editor, 1)));
    EXPECT_EQ(gtk_widget_get_tooltip_text(text_widget(editor, 1)), nullptr);
  }
  gtk_widget_destroy(window);
}

TEST_F(LangstrWidgets, DisplayShowsEveryTranslation) {
  // Each translation is shown as its language label in bold, a blank line, its text, and a blank
  // line before the next.
  VelLangstr text = text_of({{"sv", "spricka i f\xe4rgen"}, {"", "crack"}, {"x-old", "old"}});
  GtkWidget* display = vel_langstr_display_new(200, 100);
  g_object_ref_sink(display);
  ASSERT_TRUE(vel_langstr_display_set_text(VEL_LANGSTR_DISPLAY(display), text));
  GtkTextBuffer* buffer =
      gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(display))));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* shown = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  // GTK text is UTF-8, so the one stored byte above 0x7f appears as two bytes in the buffer.
  EXPECT_STREQ(shown,
               "Swedish [sv]\n\nspricka i f\xc3\xa4rgen\n\nUndefined\n\ncrack\n\n"
               "Unknown language [x-old]\n\nold");
  g_free(shown);
  GtkTextTag* bold = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "bold");
  ASSERT_NE(bold, nullptr);
  gtk_text_buffer_get_start_iter(buffer, &start);
  EXPECT_TRUE(gtk_text_iter_has_tag(&start, bold));
  // "Swedish [sv]" is 12 characters and "\n\n" two more, so character 14 starts the text, which is
  // not bold.
  gtk_text_iter_forward_chars(&start, 14);
  EXPECT_FALSE(gtk_text_iter_has_tag(&start, bold));
  // An empty text leaves the buffer empty and still counts as success.
  ASSERT_TRUE(vel_langstr_display_set_text(VEL_LANGSTR_DISPLAY(display), VelLangstr{}));
  EXPECT_EQ(gtk_text_buffer_get_char_count(buffer), 0);
  gtk_widget_destroy(display);
  // Once the display is destroyed, setting text fails; the reference taken by g_object_ref_sink
  // keeps the object alive for this call, and g_object_unref then releases it.
  EXPECT_FALSE(vel_langstr_display_set_text(VEL_LANGSTR_DISPLAY(display), text));
  g_object_unref(display);

  VelGuiTestDriver driver(stack.get());
  // The display window is closed by a close request, and its note label is checked first.
  driver.answer(VelGuiTestAnswer::window("Display multilingual text")
                    .closing(VelGuiTestAnswer::Close::close_request)
                    .inspecting([](GtkWidget* window) {
                      std::vector<std::string> labels = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(labels.begin(), labels.end(), "Below the text"),
                                labels.end());
                    }));
  vel_langstr_display_window_run(stack.get(), text, "Below the text");
  EXPECT_TRUE(driver.done());
}

TEST_F(LangstrWidgets, PickerShowsThePreferredTranslationAndHandsOutCopies) {
  vel_settings_destroy_preferred_languages(*settings);
  // Only sv is preferred, so the picker's label shows an option's Swedish translation.
  vel_settings_add_preferred_language(*settings, "sv");
  GtkWidget* window = vel_gui_create_window("Picker");
  GtkWidget* box = vel_gui_add_vbox(window, true);
  auto* picker = VEL_LANGSTR_PICKER(vel_gui_pack_langstr_picker(box, settings.get()));
  // An empty picker has no current option.
  EXPECT_EQ(vel_langstr_picker_get_current_option(picker), std::nullopt);
  vel_langstr_picker_add_option(picker, text_of({{"en", "crack"}, {"sv", "spricka i f\xe4rg"}}));
  vel_langstr_picker_add_option(picker, text_of({{"de", "Riss"}}));
  vel_langstr_picker_set_current_option_index(picker, 0);
  gtk_widget_show(window);
  vel_gui_test_screenshot(window);
  std::vector<std::string> labels = vel_gui_test_label_texts(window);
  // The label holds UTF-8, so its expected bytes differ from the stored text's at one character.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "spricka i f\xc3\xa4rg"), labels.end());
  std::optional<VelLangstr> chosen = vel_langstr_picker_get_current_option(picker);
  ASSERT_TRUE(chosen.has_value());
  // The current option is the whole multilingual text in its stored order, not only the
  // translation on show.
  EXPECT_EQ(describe(*chosen), "[en:crack][sv:spricka i f\xe4rg]");
  vel_langstr_picker_set_current_option_index(picker, 1);
  EXPECT_EQ(describe(*vel_langstr_picker_get_current_option(picker)), "[de:Riss]");
  gtk_widget_destroy(window);
}

}  // namespace
