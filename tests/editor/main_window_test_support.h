// What the Editor's GUI tests need of the main window: a toplevel on the
// context's window stack to run it over, its buttons found by their tooltips,
// its object file menu, and the image pickers of the windows it opens.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_start.h"
#include "editor/image_picker.h"
#include "tests/editor/editor_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/widget_test_support.h"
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

// The driver's readers under the names these tests have used.
inline GtkWidget* find_button_by_tooltip(GtkWidget* window, const std::string& tooltip) {
  return vel_gui_test_find_button_by_tooltip(window, tooltip);
}
inline bool shows(GtkWidget* window, const std::string& text) {
  return vel_gui_test_shows(window, text);
}
inline void later(std::function<void()> action) {
  vel_gui_test_later(std::move(action));
}
inline std::vector<std::string> tree_rows(GtkWidget* window) {
  return vel_gui_test_list_rows(window);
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

// The widgets of the type in the window, in packing order.
template <class T>
std::vector<T*> widgets_of_type(GtkWidget* root, GType type) {
  std::vector<T*> found;
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) found.push_back(reinterpret_cast<T*>(w));
  }
  return found;
}

// The scales of the "View framing" window: sides, frame and mount, by their
// rows beside the labels.
inline std::vector<GtkRange*> framing_scales(GtkWidget* window) {
  std::vector<GtkRange*> scales = widgets_of_type<GtkRange>(window, GTK_TYPE_SCALE);
  const auto row = [](GtkRange* scale) {
    GtkWidget* child = GTK_WIDGET(scale);
    int top = -1;
    gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(child)), child, "top-attach", &top,
                            nullptr);
    return top;
  };
  std::sort(scales.begin(), scales.end(),
            [&](GtkRange* a, GtkRange* b) { return row(a) < row(b); });
  return scales;
}

// Clicks the image picker's cell through the X server as a user does.
inline void click_picker_cell(ImageGuiImagePicker* picker, int column, int row) {
  GtkWidget* area = image_gui_image_picker_get_drawing_area_for_testing(picker);
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(area, 10 + column * 160 + 75, 10 + row * 160 + 75, &x, &y);
  vel_test_x11_click(x, y);
}

}  // namespace vel_test
