// What the Editor's GUI tests need of the main window: a toplevel on the
// context's window stack to run it over, its buttons found by their tooltips,
// and its object file menu.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "tests/editor/editor_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "toolkit/window_stack.h"

namespace vel_test {

// A workspace test whose windows run over a plain toplevel on the context's
// window stack.
class EditorWindowTest : public EditorWorkspaceTest {
 protected:
  // At the end of SetUp, once the model is in place.
  void show_main(int width, int height) {
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(main_), width, height);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    context_.window_stack = stack_.get();
  }
  void TearDown() override {
    context_.window_stack = nullptr;
    stack_.reset();
    if (main_ != nullptr) gtk_widget_destroy(main_);
    EditorWorkspaceTest::TearDown();
  }

  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
};

// The first button of the window with this tooltip, or null.
inline GtkWidget* find_button_by_tooltip(GtkWidget* window, const std::string& tooltip) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (!GTK_IS_BUTTON(w)) continue;
    char* text = gtk_widget_get_tooltip_text(w);
    const bool match = text != nullptr && tooltip == text;
    g_free(text);
    if (match) return w;
  }
  return nullptr;
}

// Chooses the item of the object file menu as a user does.
inline void choose_from_object_file_menu(GtkWidget* window, const std::string& item) {
  GtkWidget* button = find_button_by_tooltip(window, "Object file menu");
  ASSERT_NE(button, nullptr);
  VelGuiTestMenu menu;
  menu.choose_label = item;
  vel_gui_test_click_and_act_on_menu(button, menu);
  EXPECT_TRUE(menu.was_up);
}

}  // namespace vel_test
