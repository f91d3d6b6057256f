/*
 * Checks the modal message dialogs by driving them from a test driver. Each test queues an answer
 * that names the dialog's title and the button to press, and may add an inspecting callback that
 * runs while the dialog is up. It then calls the show or ask function and checks `driver.done()`
 * afterwards. The helpers read the dialog's visible icon, button labels and label texts by walking
 * its descendants. A parameterised test covers each message kind with its title, icon and buttons,
 * and further tests cover dialogs without a window stack, wrapping of long text, and the values
 * the yes/no and custom-button questions return.
 */
#include "toolkit/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/gui.h"

namespace {

// The icon name of the dialog's image, or "" without one.
std::string icon_of(GtkWidget* dialog) {
  // Only visible images count, and the first one that has an icon name wins. An image not set from
  // an icon name reports a null name and is skipped.
  for (GtkWidget* w : vel_gui_test_descendants(dialog)) {
    if (GTK_IS_IMAGE(w) && gtk_widget_get_visible(w)) {
      const char* name = nullptr;
      gtk_image_get_icon_name(GTK_IMAGE(w), &name, nullptr);
      if (name != nullptr) return name;
    }
  }
  return "";
}

// Labels come in descendant order, so each case's expected vector fixes both which buttons are
// shown and their order. Buttons without a label, such as image-only ones, are left out.
std::vector<std::string> buttons_of(GtkWidget* dialog) {
  std::vector<std::string> out;
  for (GtkWidget* w : vel_gui_test_descendants(dialog)) {
    if (GTK_IS_BUTTON(w) && gtk_widget_get_visible(w) && gtk_button_get_label(GTK_BUTTON(w)))
      out.push_back(gtk_button_get_label(GTK_BUTTON(w)));
  }
  return out;
}

// The text must equal one label's whole text. A text split across labels, or one rendered from
// markup so that its tags vanish, does not match.
bool shows_text(GtkWidget* dialog, const std::string& text) {
  std::vector<std::string> labels = vel_gui_test_label_texts(dialog);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

// One row per dialog kind. `show` calls the function under test with the stack and the text, and
// `title` is how the driver finds the dialog. `icon` is "" when no image is expected, and
// `buttons` lists the buttons in shown order; the last one is clicked to dismiss.
struct KindCase {
  const char* name;
  std::function<void(VelWindowStack*, const char*)> show;
  const char* title;
  const char* icon;
  std::vector<std::string> buttons;
};

// gtest prints a failing parameter through this, by its name.
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.name;
}

class MessageTest : public testing::TestWithParam<KindCase> {};

// Markup and printf characters in the text are shown as typed.
constexpr const char* kText = "<b>x</b> & 100% <i>done";

// `main` is pushed on a stack so the dialog can be checked as its transient child. While the
// dialog is up, `main` must be insensitive. After the click, `main` must be sensitive again and
// back on top of the stack, so the dialog has left the stack.
TEST_P(MessageTest, KindHasItsTitleIconAndButtonAndShowsTheTextLiterally) {
  const KindCase& c = GetParam();
  GtkWidget* main = vel_gui_create_window("Main");
  gtk_window_set_default_size(GTK_WINDOW(main), 400, 200);
  VelWindowStackPtr stack = vel_window_stack_new();
  vel_window_stack_push_window(stack.get(), main);
  gtk_widget_show_all(main);
  VelGuiTestDriver driver(stack.get());
  // The answer is queued before `c.show`, because `show` does not return until the dialog is
  // dismissed. For a question this clicks "Yes", the last button.
  driver.answer(
      VelGuiTestAnswer::window(c.title).click(c.buttons.back()).inspecting([&](GtkWidget* d) {
        EXPECT_EQ(icon_of(d), c.icon);
        EXPECT_EQ(buttons_of(d), c.buttons);
        EXPECT_TRUE(shows_text(d, kText));
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d)));
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), GTK_WINDOW(main));
        EXPECT_FALSE(gtk_widget_get_sensitive(main));
      }));
  c.show(stack.get(), kText);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_window_stack_get_top_window(stack.get()), main);
  EXPECT_TRUE(gtk_widget_get_sensitive(main));
  // The stack is released while `main` still exists, and the window is destroyed last.
  stack.reset();
  gtk_widget_destroy(main);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageTest,
    testing::Values(
        KindCase{"error",
                 [](VelWindowStack* s, const char* text) { vel_message_show_error(s, text); },
                 "Error",
                 "dialog-error",
                 {"Close"}},
        KindCase{"error_printf",
                 [](VelWindowStack* s, const char* text) {
                   // The printf variants get "%s" with the text as its argument. The % in `kText`
                   // is therefore never read as a conversion, and the shown text must match the
                   // plain variant's.
                   vel_message_show_error_utf8_printf(s, "%s", text);
                 },
                 "Error",
                 "dialog-error",
                 {"Close"}},
        KindCase{"message",
                 [](VelWindowStack* s, const char* text) { vel_message_show(s, text); },
                 "Message",
                 "",
                 {"OK"}},
        KindCase{"message_printf",
                 [](VelWindowStack* s, const char* text) {
                   vel_message_show_utf8_printf(s, "%s", text);
                 },
                 "Message",
                 "",
                 {"OK"}},
        KindCase{"warning",
                 [](VelWindowStack* s, const char* text) { vel_message_show_warning(s, text); },
                 "Warning",
                 "dialog-warning",
                 {"Close"}},
        KindCase{"warning_printf",
                 [](VelWindowStack* s, const char* text) {
                   vel_message_show_warning_utf8_printf(s, "%s", text);
                 },
                 "Warning",
                 "dialog-warning",
                 {"Close"}},
        KindCase{"question",
                 [](VelWindowStack* s, const char* text) {
                   // The third argument chooses the warning icon. It is false here, so the
                   // question icon is expected, while the next case passes true and expects
                   // dialog-warning.
                   vel_message_ask_yes_no_question(s, false, false, text);
                 },
                 "Question",
                 "dialog-question",
                 {"No", "Yes"}},
        KindCase{"question_with_warning_icon",
                 [](VelWindowStack* s, const char* text) {
                   vel_message_ask_yes_no_question_utf8_printf(s, false, true, "%s", text);
                 },
                 "Question",
                 "dialog-warning",
                 {"No", "Yes"}}),
    [](const testing::TestParamInfo<KindCase>& kind) { return kind.param.name; });

// With a null stack the dialog has no transient parent. The call still blocks until Close is
// clicked, and only then does `driver.done()` hold.
TEST(Message, ErrorWithoutStackIsATopLevelDialogAndReturnsAfterClose) {
  VelGuiTestDriver driver;
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([](GtkWidget* d) {
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), nullptr);
    EXPECT_TRUE(shows_text(d, "An unknown program error has occured."));
  }));
  vel_message_show_unknown_error(nullptr);
  EXPECT_TRUE(driver.done());
}

// One long sentence, and a path without spaces, wrap at a readable width;
// the text stays whole.
TEST(Message, LongTextsWrapAtAReadableWidth) {
  const std::string sentence =
      "The object file for A1 was checked in, but the local file could not be deleted. Perhaps "
      "it is in use by some application? Close every program that may hold it open, then try "
      "again from the Organiser's workspace page.";
  // The prefix is 42 characters including one space, and 160 'x' follow it, 202 in all. The run of
  // x's has no space, so staying under 700 pixels wide means breaking inside it.
  const std::string path = "/home/user/Velmoranth Workspace/documents/" + std::string(160, 'x');
  // The path comes after a blank line, the way a message naming a file would show it.
  for (const std::string& text : {sentence, "Could not read:\n\n" + path}) {
    VelGuiTestDriver driver;
    driver.answer(VelGuiTestAnswer::window("Message").click("OK").inspecting([&](GtkWidget* d) {
      EXPECT_TRUE(shows_text(d, text));
      // Width stays below 700 pixels for both texts, whether they break at spaces or inside the
      // path.
      EXPECT_LT(gtk_widget_get_allocated_width(d), 700);
      // No room beyond the lines the text takes.
      EXPECT_LT(gtk_widget_get_allocated_height(d), 300);
      // The suffix keeps the two screenshots apart.
      vel_gui_test_screenshot(d, text == sentence ? "-sentence" : "-path");
    }));
    vel_message_show(nullptr, text.c_str());
    EXPECT_TRUE(driver.done());
  }
}

// A message naming an object of a 240-character ID without a space wraps it
// within the screen and without a hyphen that would read as part of the ID.
TEST(Message, LongIdWrapsWithoutHyphens) {
  // "Long240-" is 8 characters and each block adds 8, so 29 blocks reach 240 exactly. The resize
  // caps the length at 240 whatever the block.
  std::string id = "Long240-";
  while (id.size() < 240) id += "WamqLilt";
  id.resize(240);
  GdkRectangle screen;
  // Monitor 0's width is the limit the dialog must stay within.
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  VelGuiTestDriver driver;
  driver.answer(VelGuiTestAnswer::window("Warning").click("Close").inspecting([&](GtkWidget* d) {
    GtkWidget* label = vel_gui_test_find_widget(d, [&](GtkWidget* w) {
      // Matching at position 0 picks the label that begins with the ID, which is the message
      // label, not the title or a button.
      return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).find(id) == 0;
    });
    ASSERT_NE(label, nullptr);
    // More than 3 lines shows the ID itself was broken, not only the sentence after it.
    EXPECT_GT(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label))), 3);
    // No break may add a hyphen. The ID already contains hyphens of its own, as "Long240-" shows.
    EXPECT_EQ(vel_gui_test_label_break_hyphens(label), 0);
    EXPECT_LT(gtk_widget_get_allocated_width(d), screen.width);
    vel_gui_test_screenshot(d);
  }));
  vel_message_show_warning_utf8_printf(
      nullptr,
      "%s\n\nThe object file could not be checked out, because it is no longer present "
      "in the archive.",
      id.c_str());
  EXPECT_TRUE(driver.done());
}

// `button` is the one clicked, or "" when the dialog is closed by `close` instead. `expected` is
// the boolean the question returns.
struct AnswerCase {
  const char* name;
  bool default_answer;
  std::string button;
  VelGuiTestAnswer::Close close;
  bool expected;
};

// One stack serves all cases. After each case the stack's top is null again, so the dialog leaves
// the stack however it was ended.
TEST(Message, YesNoQuestionGivesTheDefaultWhenClosedOtherwise) {
  using Close = VelGuiTestAnswer::Close;
  // A click gives that button's answer whatever the default is: "Yes" with default no gives true.
  // Escape and the window's close request both give `default_answer`.
  const AnswerCase cases[] = {
      {"Yes", false, "Yes", Close::none, true},
      {"No", true, "No", Close::none, false},
      {"Escape, default yes", true, "", Close::escape, true},
      {"Escape, default no", false, "", Close::escape, false},
      {"close button, default yes", true, "", Close::close_request, true},
      {"close button, default no", false, "", Close::close_request, false},
  };
  VelWindowStackPtr stack = vel_window_stack_new();
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    VelGuiTestDriver driver(stack.get());
    driver.answer(VelGuiTestAnswer::window("Question").click(c.button).closing(c.close));
    EXPECT_EQ(vel_message_ask_yes_no_question(stack.get(), c.default_answer, FALSE, "Go on?"),
              c.expected);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(vel_window_stack_get_top_window(stack.get()), nullptr);
  }
}

// `vel_message_ask` takes label and value pairs plus the value to return on closing. A null title
// shows "Question".
TEST(Message, AskShowsTheCallersButtonsInOrderAndClosingGivesTheDefault) {
  using Close = VelGuiTestAnswer::Close;
  struct Case {
    const char* title;
    const char* shown;
    std::string button;
    Close close;
    int expected;
  };
  // Clicking "Replace_it" returns 8. Escape and the close request both return 9, the closing value
  // passed last, which here equals Cancel's value.
  const Case cases[] = {
      {nullptr, "Question", "Keep both", Close::none, 7},
      {"Replace file", "Replace file", "Replace_it", Close::none, 8},
      {"Replace file", "Replace file", "", Close::escape, 9},
      {"Replace file", "Replace file", "", Close::close_request, 9},
  };
  for (const Case& c : cases) {
    // The trace names the clicked button, or "closed" for the two closing cases.
    SCOPED_TRACE(c.button.empty() ? "closed" : c.button);
    VelGuiTestDriver driver;
    driver.answer(VelGuiTestAnswer::window(c.shown).click(c.button).closing(c.close).inspecting(
        [](GtkWidget* d) {
          EXPECT_EQ(icon_of(d), "dialog-question");
          // The buttons appear in the order the caller gave them, with labels exactly as passed.
          EXPECT_EQ(buttons_of(d), (std::vector<std::string>{"Keep both", "Replace_it", "Cancel"}));
          // "a<b>?" must appear as typed, so the question text is not read as markup.
          EXPECT_TRUE(shows_text(d, "Replace a<b>?"));
        }));
    EXPECT_EQ(vel_message_ask(nullptr, c.title, "Replace a<b>?",
                              {{"Keep both", 7}, {"Replace_it", 8}, {"Cancel", 9}}, 9),
              c.expected);
    EXPECT_TRUE(driver.done());
  }
}

}  // namespace
