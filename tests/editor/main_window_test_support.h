// What the Editor's GUI tests need of the main window: a toplevel on the
// context's window stack to run it over, its buttons found by their tooltips,
// and its object file menu.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_start.h"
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

// Runs the Editor as its command line does, with these arguments after the
// program's name.
inline void run_editor(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "velmoranth-editor");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  run(static_cast<int>(argv.size()), argv.data());
}

// Runs the action once the current handler has returned, so that a window it
// opens is answered by the driver's next answer.
inline void later(std::function<void()> action) {
  g_idle_add(
      [](gpointer data) {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
        (*f)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(action)));
}

// The first column of the window's first list, row by row.
inline std::vector<std::string> tree_rows(GtkWidget* window) {
  std::vector<std::string> rows;
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (!GTK_IS_TREE_VIEW(w)) continue;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(w));
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      gchar* row = nullptr;
      gtk_tree_model_get(model, &iter, 0, &row, -1);
      rows.emplace_back(row != nullptr ? row : "");
      g_free(row);
    }
    break;
  }
  return rows;
}

}  // namespace vel_test
