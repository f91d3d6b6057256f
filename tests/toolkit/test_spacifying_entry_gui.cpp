/*
 * Runs spacifying widgets inside a real window. The fixture stacks a spacifying entry, a
 * spacifying text view and a plain entry, and counts bell rings instead of sounding them. The
 * paste test goes through the system clipboard and checks that the fixed copy lands at the cursor
 * and that a beep comes only when something was changed. The getter and setter test shows Latin-1
 * on the outside and UTF-8 inside, with the ends trimmed. The focus test shows that Tab leaves the
 * text view instead of being typed.
 */
#include "toolkit/spacifying_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"

namespace {

// A window with a spacifying entry above a spacifying text view and a plain
// entry below, the bell replaced by a counter.
class SpacifyingWidgets : public ::testing::Test {
 protected:
  // The entry is made with false, unlike the compact entry in the getter test, so runs of spaces
  // inside it are kept.
  void SetUp() override {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 200);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 8);
    gtk_container_add(GTK_CONTAINER(window), box);
    entry = vel_spacifying_entry_new(false);
    view = vel_spacifying_text_view_new();
    after = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), after, FALSE, FALSE, 0);
    gtk_widget_show_all(window);
  }
  void TearDown() override { gtk_widget_destroy(window); }

  void press(guint keyval, GdkModifierType state) { vel_gui_test_press_key(window, keyval, state); }

  std::string entry_text() const { return gtk_entry_get_text(GTK_ENTRY(entry)); }
  // Reads the whole buffer as UTF-8. GTK returns a newly allocated string, so it is copied and
  // then freed.
  std::string view_text() const {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text;
    g_free(text);
    return result;
  }
  // Pastes through the clipboard as a user would, and waits for the text.
  void paste(GtkWidget* widget, const std::string& text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<int>(text.size()));
    // The text before the paste is recorded so the wait can tell when it has changed.
    const std::string before = widget == entry ? entry_text() : view_text();
    const int beeps_before = beeps;
    g_signal_emit_by_name(widget, "paste-clipboard");
    vel_gui_test_iterate_until(
        [&] {
          return beeps != beeps_before || (widget == entry ? entry_text() : view_text()) != before;
        },
        1000);
    vel_gui_test_flush();
  }

  int beeps = 0;
  // The scope replaces the bell with a counter for as long as the fixture lives. It is declared
  // after beeps, so the counter exists before the lambda can reach it.
  VelSpacifyingBeepScope beep_scope{[this](GtkWidget*) { ++beeps; }};
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* view = nullptr;
  GtkWidget* after = nullptr;
};

struct PasteCase {
  const char* label;
  std::string pasted;
  std::string in_entry;
  std::string in_view;
  int entry_beeps;
  int view_beeps;
};

// The entry turns a line feed into a space and beeps. The text view keeps the line feed and stays
// silent, as in the "two lines" case.
TEST_F(SpacifyingWidgets, PastingInsertsTheFixedCopyAndBeepsOnlyWhenItChangedSomething) {
  const PasteCase cases[] = {
      {"tab and emoji", "tab\there\xF0\x9F\x98\x80", "tab here", "tab here", 1, 1},
      {"two lines", "one\ntwo", "one two", "one\ntwo", 1, 0},
      {"control characters",
       std::string("a\x01"
                   "b\x1B"
                   "c\x7F"
                   "d"),
       "abcd", "abcd", 1, 1},
      {"plain Latin-1", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9", 0, 0},
      {"only an emoji", "\xF0\x9F\x98\x80", "", "", 1, 1},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.label);
    gtk_entry_set_text(GTK_ENTRY(entry), "[]");
    // The cursor is placed between the brackets so the test can see where the paste goes.
    gtk_editable_set_position(GTK_EDITABLE(entry), 1);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "", 0);
    beeps = 0;
    paste(entry, c.pasted);
    EXPECT_EQ(entry_text(), "[" + c.in_entry + "]") << "the fixed copy goes where the paste went";
    // Positions count characters, not bytes. For example, "café" is 5 bytes but 4 characters, so
    // the cursor ends at 1 + 4 = 5.
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)),
              1 + g_utf8_strlen(c.in_entry.c_str(), -1))
        << "the cursor follows the fixed copy";
    EXPECT_EQ(beeps, c.entry_beeps);
    beeps = 0;
    paste(view, c.pasted);
    EXPECT_EQ(view_text(), c.in_view);
    EXPECT_EQ(beeps, c.view_beeps);
  }
  gtk_entry_set_text(GTK_ENTRY(entry), "Tab\there \xF0\x9F\x98\x80 ok");
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                           "Line one\nline\ttwo \x01", -1);
  vel_gui_test_screenshot(window);
}

// " caf\xE9 \t a b " is set as Latin-1 and is shown as UTF-8 "café a b". The outer spaces are
// trimmed, the tab becomes a space, and the inner runs are kept.
TEST_F(SpacifyingWidgets, GettersAndSettersSpeakLatin1AndKeepTheSpacing) {
  beeps = 0;
  vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(entry), "  caf\xE9 \t a   b  ");
  EXPECT_EQ(entry_text(), "caf\xC3\xA9   a   b");
  EXPECT_EQ(vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(entry)), "caf\xE9   a   b");
  // A compact entry collapses runs of spaces to one.
  GtkWidget* compact = vel_spacifying_entry_new(true);
  // The compact entry is never put in a container, so the test takes ownership of its floating
  // reference and later drops it.
  g_object_ref_sink(compact);
  vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(compact), "a   b");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(compact)), "a b");
  int end = 3;
  // Three spaces inserted after "a b" still read back as "a b".
  gtk_editable_insert_text(GTK_EDITABLE(compact), "   ", 3, &end);
  EXPECT_EQ(vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(compact)), "a b");
  g_object_unref(compact);
  gtk_entry_set_text(GTK_ENTRY(entry), "    ");
  // Text made only of spaces reads back as empty.
  EXPECT_EQ(vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(entry)), "");
  EXPECT_EQ(beeps, 0) << "nothing above needed fixing";

  // The leading line feed and space and the trailing space go. The tab becomes a space, while the
  // space ending the first line and the empty line are kept.
  vel_spacifying_text_view_set_text(VEL_SPACIFYING_TEXT_VIEW(view), "\n first\tline \n\nthird ");
  EXPECT_EQ(view_text(), "first line \n\nthird");
  EXPECT_EQ(vel_spacifying_text_view_get_text(VEL_SPACIFYING_TEXT_VIEW(view)),
            "first line \n\nthird");
  EXPECT_EQ(beeps, 0);
}

TEST_F(SpacifyingWidgets, TabInTheTextViewMovesTheFocus) {
  vel_gui_test_screenshot(window);
  gtk_widget_grab_focus(view);
  ASSERT_TRUE(gtk_widget_is_focus(view));
  // Tab moves the focus on to the plain entry below and types nothing.
  press(GDK_KEY_Tab, GdkModifierType(0));
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_focus(after); }));
  EXPECT_EQ(view_text(), "");
  // Other keys still reach the text view.
  gtk_widget_grab_focus(view);
  press(GDK_KEY_x, GdkModifierType(0));
  EXPECT_TRUE(vel_gui_test_iterate_until([&] { return view_text() == "x"; }));
  // Shift+Tab goes back.
  press(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_focus(entry); }));
  EXPECT_EQ(view_text(), "x");
}

}  // namespace
