/*
 * Drives the dialog that edits a custom remark's code and multilingual description. The fixture
 * sets the preferred languages en-us then sv, builds a codeset with remarks A1 and B2 and shows a
 * main window on a window stack. Each test queues answers on a driver, which fill, inspect and
 * click the dialog and the error windows in the order they open, then runs edit under a watchdog.
 * The tests check the order of the dialog's checks, that input survives each error, that the own
 * code is no clash, and that Cancel or closing leaves the remark unchanged.
 */
#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/custom_remark_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/langstr_widgets.h"

namespace {

constexpr const char* kTitle = "New remark code";

using vel_test::describe;

// Returns the first editor among the window's descendants, or null.
VelLangstrEditor* editor_in(GtkWidget* window) {
  for (GtkWidget* w : vel_gui_test_descendants(window))
    if (VEL_IS_LANGSTR_EDITOR(w)) return VEL_LANGSTR_EDITOR(w);
  return nullptr;
}

GtkEntry* code_entry(GtkWidget* window) {
  // The first entry in descendant order is taken as the code entry.
  for (GtkWidget* w : vel_gui_test_descendants(window))
    if (GTK_IS_ENTRY(w)) return GTK_ENTRY(w);
  return nullptr;
}

GtkEntry* description_entry(GtkWidget* window, int row) {
  return GTK_ENTRY(vel_langstr_editor_get_row_text_widget(editor_in(window), row));
}

VelGuiTestAnswer error_dialog(std::string text) {
  // Closes the error window and checks its message text.
  return VelGuiTestAnswer::window("Error").click("Close").inspecting(
      [text](GtkWidget* dialog) { EXPECT_EQ(vel_test_message_dialog_text(dialog), text); });
}

// The user's input as the window shows it now.
struct Shown {
  std::string code;
  std::vector<std::string> rows;
};

Shown shown(GtkWidget* window) {
  Shown s;
  s.code = gtk_entry_get_text(code_entry(window));
  VelLangstrEditor* editor = editor_in(window);
  for (int i = 0; i < vel_langstr_editor_get_row_count(editor); i++)
    s.rows.push_back(gtk_entry_get_text(description_entry(window, i)));
  return s;
}

class CustomRemarkDialog : public testing::Test {
 protected:
  void SetUp() override {
    settings = vel_settings_new("/nonexistent-workspace");
    // The preferred languages are cleared first so only en-us and sv are offered, in that order.
    vel_settings_destroy_preferred_languages(*settings);
    vel_settings_add_preferred_language(*settings, "en-us");
    vel_settings_add_preferred_language(*settings, "sv");
    codeset = vel_codeset_new();
    for (const char* code : {"A1", "B2"}) {
      auto remark = vel_remark_new();
      remark->code = code;
      vel_langstr_set_translation(remark->description, "en-us", std::string("remark ") + code);
      vel_remark_list_add_remark_sorted(codeset->remarks, std::move(remark));
    }
    main = vel_gui_create_window("Main");
    gtk_window_set_default_size(GTK_WINDOW(main), 300, 100);
    stack = vel_window_stack_new();
    vel_window_stack_push_window(stack.get(), main);
    gtk_widget_show_all(main);
  }
  void TearDown() override {
    // The stack is released before the main window it holds is destroyed.
    stack.reset();
    gtk_widget_destroy(main);
  }

  bool edit(VelRemark& remark, const VelCodeset* with) {
    // The watchdog guards the call, which runs the dialog until it is answered.
    VelGuiTestWatchdog watchdog(stack.get(), main);
    return vel_remark_gui_edit_remark(stack.get(), settings.get(), remark, with, kTitle);
  }

  std::unique_ptr<VelSettings> settings;
  std::unique_ptr<VelCodeset> codeset;
  GtkWidget* main = nullptr;
  VelWindowStackPtr stack;
};

TEST_F(CustomRemarkDialog, ChecksInOrderAndKeepsTheInputAfterEachError) {
  auto remark = vel_remark_new();
  VelGuiTestDriver driver(stack.get());
  // Everything missing: the code is checked first.
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .fill("Remark code", "   ")
          .click("OK")
          .inspecting([](GtkWidget* window) {
            EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), GTK_WIDGET(code_entry(window)));
            std::vector<std::string> labels = vel_gui_test_label_texts(window);
            for (const char* label : {"Remark code: (Required)", "Short description: (Required)"})
              EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
          }));
  driver.answer(error_dialog("Missing a code."));
  // A taken code comes before the missing description.
  driver.answer(VelGuiTestAnswer::window(kTitle).fill("Remark code", " B2 ").click("OK"));
  driver.answer(error_dialog("That code is already taken."));
  // Two rows of one language.
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    // The untrimmed code " B2 " clashed with B2 and is still shown as typed.
    EXPECT_EQ(shown(window).code, " B2 ");
    gtk_entry_set_text(code_entry(window), "b2");
    VelLangstrEditor* editor = editor_in(window);
    gtk_entry_set_text(description_entry(window, 0), "dent");
    gtk_button_clicked(GTK_BUTTON(vel_langstr_editor_get_add_button(editor)));
    gtk_entry_set_text(description_entry(window, 1), "buckla");
    // Index 0 of the language combo is the first preferred language, en-us, the same as row 0.
    gtk_combo_box_set_active(GTK_COMBO_BOX(vel_langstr_editor_get_row_combo_box(editor, 1)), 0);
  }));
  // A duplicate language is reported before the empty description rows below are checked.
  driver.answer(error_dialog(
      "Each language may only appear once. Language \"en-us\" appears several times."));
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    Shown s = shown(window);
    EXPECT_EQ(s.code, "b2");
    EXPECT_EQ(s.rows, (std::vector<std::string>{"dent", "buckla"}));
    gtk_entry_set_text(description_entry(window, 0), " ");
    // A row of one space still counts as no description.
    gtk_entry_set_text(description_entry(window, 1), "");
  }));
  driver.answer(error_dialog("Missing a description."));
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    Shown s = shown(window);
    EXPECT_EQ(s.code, "b2");
    VelLangstrEditor* editor = editor_in(window);
    gtk_entry_set_text(description_entry(window, 0), "dent");
    gtk_entry_set_text(description_entry(window, 1), "buckla");
    // Index 1 is sv, so the two rows now differ and the dialog is accepted.
    gtk_combo_box_set_active(GTK_COMBO_BOX(vel_langstr_editor_get_row_combo_box(editor, 1)), 1);
  }));
  EXPECT_TRUE(edit(*remark, codeset.get()));
  EXPECT_TRUE(driver.done());
  // Codes are compared byte for byte: "b2" is not "B2".
  EXPECT_EQ(remark->code, "b2");
  // Each row becomes one translation, in row order.
  EXPECT_EQ(describe(remark->description), "[en-us:dent][sv:buckla]");
}

TEST_F(CustomRemarkDialog, KeepingTheOwnCodeIsNoClash) {
  VelRemark* existing = vel_remark_list_get_remark_for_code(codeset->remarks, "A1");
  // A clone of A1 keeps the code A1, which the codeset already holds.
  auto remark = vel_remark_clone(*existing);
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle).click("OK").inspecting([](GtkWidget* window) {
    Shown s = shown(window);
    EXPECT_EQ(s.code, "A1");
    EXPECT_EQ(s.rows, std::vector<std::string>{"remark A1"});
    gtk_entry_set_text(description_entry(window, 0), "remark A1 changed");
  }));
  EXPECT_TRUE(edit(*remark, codeset.get()));
  EXPECT_EQ(remark->code, "A1");
  EXPECT_EQ(describe(remark->description), "[en-us:remark A1 changed]");
}

TEST_F(CustomRemarkDialog, WithoutACodesetAnyCodeIsTaken) {
  auto remark = vel_remark_new();
  VelGuiTestDriver driver(stack.get());
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .fill("Remark code", "B2")
                    .click("OK")
                    .inspecting([](GtkWidget* window) {
                      gtk_entry_set_text(description_entry(window, 0), "dent");
                    }));
  // With no codeset nothing clashes, so "B2" is accepted.
  EXPECT_TRUE(edit(*remark, nullptr));
  EXPECT_EQ(remark->code, "B2");
}

TEST_F(CustomRemarkDialog, CancelAndClosingLeaveTheRemarkAsItWas) {
  VelRemark* existing = vel_remark_list_get_remark_for_code(codeset->remarks, "B2");
  // Once with the Cancel button and once with a close request on the window.
  for (auto close : {VelGuiTestAnswer::Close::none, VelGuiTestAnswer::Close::close_request}) {
    VelGuiTestDriver driver(stack.get());
    VelGuiTestAnswer answer = VelGuiTestAnswer::window(kTitle)
                                  .fill("Remark code", "Z9")
                                  .inspecting([](GtkWidget* window) {
                                    gtk_entry_set_text(description_entry(window, 0), "other");
                                  });
    if (close == VelGuiTestAnswer::Close::none)
      answer.click("Cancel");
    else
      answer.closing(close);
    driver.answer(answer);
    // The dialog returns false and leaves both code and description of B2 unchanged.
    EXPECT_FALSE(edit(*existing, codeset.get()));
    EXPECT_EQ(existing->code, "B2");
    EXPECT_EQ(describe(existing->description), "[en-us:remark B2]");
  }
}

}  // namespace
