// The "CSV import" window under Xvfb: which boxes validation shows, the error
// text with its tags, the template chooser and "Create object files" with the
// busy window's Abort.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/workspace.h"
#include "organiser/csv_import_window.h"
#include "tests/organiser/csv_import_fixtures.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/message.h"
#include "toolkit/window_stack.h"

namespace {

// The template chooser is taken as the first GtkComboBoxText under the window, and shown() turns a
// failed search into "not shown".
GtkWidget* chooser_of(GtkWidget* window) {
  return vel_gui_test_find_widget(window, [](GtkWidget* w) { return GTK_IS_COMBO_BOX_TEXT(w); });
}

// The error text is read from the first text view under the window; this returns nullptr when no
// text view is found, which is why callers assert on the buffer before reading it.
GtkTextBuffer* errors_of(GtkWidget* window) {
  GtkWidget* view =
      vel_gui_test_find_widget(window, [](GtkWidget* w) { return GTK_IS_TEXT_VIEW(w); });
  return view != nullptr ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)) : nullptr;
}

// A null widget reads as hidden rather than crashing, and gtk_widget_is_visible also needs every
// ancestor to be visible, so a box inside a hidden container counts as hidden.
bool shown(GtkWidget* widget) {
  return widget != nullptr && gtk_widget_is_visible(widget);
}

// Each run of the buffer with the tag it carries, "-" for none.
std::vector<std::pair<std::string, std::string>> tagged_runs(GtkTextBuffer* buffer) {
  std::vector<std::pair<std::string, std::string>> runs;
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(buffer, &start);
  // Each pass moves end to the next place where any tag starts or stops (a null tag means any), so
  // the text between start and end carries one set of tags; an empty buffer gives an empty vector.
  while (!gtk_text_iter_is_end(&start)) {
    GtkTextIter end = start;
    gtk_text_iter_forward_to_tag_toggle(&end, nullptr);
    gchar* text = gtk_text_iter_get_text(&start, &end);
    // Only the first tag at the run's start names the run, so a run under two tags reports just
    // one of them.
    GSList* tags = gtk_text_iter_get_tags(&start);
    std::string tag = "-";
    if (tags != nullptr) {
      gchar* name = nullptr;
      g_object_get(tags->data, "name", &name, nullptr);
      tag = name;
      g_free(name);
    }
    g_slist_free(tags);
    runs.emplace_back(text, tag);
    g_free(text);
    start = end;
  }
  return runs;
}

// The driver and run_csv_import_window share this window stack, so the driver can find and answer
// the windows that the import opens on it.
class CsvImportWindowTest : public csv_import_fixtures::CsvImportTest {
 protected:
  VelWindowStackPtr stack_ = vel_window_stack_new();
};

TEST_F(CsvImportWindowTest, ErrorsShowInBoldAndPlainWithTinyGapsAndNoButton) {
  // The header's language code xx and the repeated A1 give exactly two error sections, with the
  // language section first.
  const std::string csv = write_csv("errors.csv", "Object ID,xx: Title\nA1,a\nA1,b\n");
  VelGuiTestDriver driver(stack_.get());
  // The driver waits for the window titled "CSV import", checks it and closes it with Close; while
  // errors are shown, neither the chooser nor the create button may be visible.
  driver.answer(VelGuiTestAnswer::window("CSV import").click("Close").inspecting([](GtkWidget* w) {
    EXPECT_FALSE(shown(chooser_of(w)));
    EXPECT_FALSE(shown(vel_gui_test_find_button(w, "Create object files")));
    // Headings carry the bold tag, each blank-line gap carries the tiny tag, and the values carry
    // none; there is no gap after the last value, so there are seven runs in all.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Unsupported languages(s):", "bold"}, {"\n\n", "tiny"}, {"xx", "-"}, {"\n\n", "tiny"},
        {"Duplicate object ID(s):", "bold"},   {"\n\n", "tiny"}, {"A1", "-"}};
    GtkTextBuffer* buffer = errors_of(w);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(tagged_runs(buffer), expected);
    // The tiny tag is fetched by name from the buffer's tag table and its scale is compared
    // exactly, so any change to that factor fails here.
    GtkTextTag* tiny = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "tiny");
    double scale = 0;
    g_object_get(tiny, "scale", &scale, nullptr);
    EXPECT_DOUBLE_EQ(scale, 0.33489797668037974);
  }));
  // Closing without creating anything makes the run return 0.
  EXPECT_EQ(run_csv_import_window(stack_.get(), *workspace_, csv), 0);
  EXPECT_TRUE(driver.done());
}

// Escape closes the window as its Close button does.
TEST_F(CsvImportWindowTest, EscapeClosesTheWindowAsCloseDoes) {
  const std::string csv = write_csv("plain.csv", "Object ID,en: Title\nA1,Vase\n");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("CSV import").inspecting([](GtkWidget* w) {
    // The Escape key goes to the window itself; the answer clicks nothing.
    vel_gui_test_type_key(w, GDK_KEY_Escape);
  }));
  EXPECT_EQ(run_csv_import_window(stack_.get(), *workspace_, csv), 0);
  EXPECT_TRUE(driver.done());
  // Status 0 for A1 shows that closing by Escape created no object file.
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A1"), 0);
}

// Without a Template column the button waits for a template; the run then
// creates the files and reports that it ran.
TEST_F(CsvImportWindowTest, ChoosingATemplateOffersTheButtonThatCreatesTheFiles) {
  // There is no Template column, so validation passes but a template must still be chosen.
  const std::string csv = write_csv("plain.csv", "Object ID,en: Title\nA1,Vase\nA2,Bowl\n");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("CSV import")
                    .click("Create 2 object files")
                    .inspecting([](GtkWidget* w) {
                      GtkWidget* chooser = chooser_of(w);
                      ASSERT_TRUE(shown(chooser));
                      EXPECT_FALSE(shown(vel_gui_test_find_button(w, "Create object files")));
                      EXPECT_EQ(gtk_text_buffer_get_char_count(errors_of(w)), 0);
                      // Choosing the first template makes the create button appear, with a label
                      // that counts the two rows.
                      gtk_combo_box_set_active(GTK_COMBO_BOX(chooser), 0);
                      EXPECT_TRUE(shown(vel_gui_test_find_button(w, "Create 2 object files")));
                      vel_gui_test_screenshot(w, "-chosen");
                    }));
  // The run returns 1 once files were created, and both IDs then have status 1.
  EXPECT_EQ(run_csv_import_window(stack_.get(), *workspace_, csv), 1);
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A1"), 1);
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A2"), 1);
}

// The first record's error is where the user presses Abort: the busy window
// counts the records, and the next one is not made.
TEST_F(CsvImportWindowTest, AbortStopsAfterTheCurrentRecord) {
  // This file is named as a JPEG but its bytes are not one, so the import meets an error while
  // making A1.
  vel_test::write_all(csv_file("fake.jpg"), "not a JPEG");
  const std::string csv = write_csv(
      "table.csv", "Object ID,Template,JPEG\nA1,basic.template,fake.jpg\nA2,basic.template,\n");
  std::vector<std::string> shown_texts;
  // Each message is caught here instead of showing a dialog; while A1's error is pending, the busy
  // window is the top of the stack, and its Abort is clicked before the message returns its
  // default answer.
  VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
    shown_texts.push_back(request.text);
    GtkWidget* busy = vel_window_stack_get_top_window(stack_.get());
    EXPECT_NE(vel_gui_test_find_button(busy, "Abort"), nullptr);
    const std::vector<std::string> labels = vel_gui_test_label_texts(busy);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Creating object file for A1 (1 of 2)"),
              labels.end());
    vel_gui_test_screenshot(busy, "-busy");
    gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(busy, "Abort")));
    return request.default_response;
  });
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("CSV import").click("Create 2 object files"));
  EXPECT_EQ(run_csv_import_window(stack_.get(), *workspace_, csv), 1);
  EXPECT_TRUE(driver.done());
  // There is one message only: A2 names no JPEG, and after Abort it is never reached.
  ASSERT_EQ(shown_texts.size(), 1u);
  // rfind with position 0 matches only at the start, so this checks that the message begins with
  // the A1 prefix.
  EXPECT_EQ(shown_texts[0].rfind("Invalid JPEG file for A1:", 0), 0u) << shown_texts[0];
  // A1's file still exists after its JPEG error; A2's does not.
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A1"), 1);
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A2"), 0);
}

}  // namespace
