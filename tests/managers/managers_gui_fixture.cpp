#include "tests/managers/managers_gui_fixture.h"

#include <algorithm>

#include "core/error.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/resources.h"
#include "toolkit/langstr_widgets.h"

void ManagersGuiTest::SetUp() {
  // The icons the sheets and buttons draw, as the program's frame loads them.
  ASSERT_TRUE(vel_resources_open() && vel_app_assets_load_icons()) << vel_error_get();
  user_folders_.emplace(VelWorkspaceUserFolders{folder_.file("home"), folder_.file("config")});
  ASSERT_TRUE(vel_workspace_create(folder_.file("ws"))) << vel_error_get();
  workspace_.reset(vel_workspace_open().release());
  ASSERT_TRUE(workspace_) << vel_error_get();
}

void ManagersGuiTest::TearDown() {
  vel_workspace_close(workspace_.release());
}

VelGuiTestAnswer managers_window(std::string title) {
  VelGuiTestAnswer answer = VelGuiTestAnswer::window(std::move(title));
  answer.idle_turns = 10;
  return answer;
}

VelGuiTestAnswer managers_error(std::string text) {
  return VelGuiTestAnswer::window("Error").click("Close").inspecting(
      [text](GtkWidget* dialog) { EXPECT_EQ(vel_test_message_dialog_text(dialog), text); });
}

VelGuiTestAnswer managers_question(std::string text, std::string button) {
  return VelGuiTestAnswer::window("Question").click(button).inspecting([text](GtkWidget* dialog) {
    EXPECT_EQ(vel_test_message_dialog_text(dialog), text);
  });
}

GtkWidget* managers_list_view(GtkWidget* window) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (GTK_IS_TREE_VIEW(w)) return w;
  }
  return nullptr;
}

std::vector<ManagersListRow> managers_list_rows(GtkWidget* window) {
  std::vector<ManagersListRow> rows;
  GtkWidget* view = managers_list_view(window);
  if (view == nullptr) return rows;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0);
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  GtkCellRenderer* cell = GTK_CELL_RENDERER(cells->data);
  g_list_free(cells);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
    gchar* text = nullptr;
    gboolean foreground_set = FALSE;
    GdkRGBA* rgba = nullptr;
    g_object_get(cell, "text", &text, "foreground-set", &foreground_set, "foreground-rgba", &rgba,
                 nullptr);
    std::string colour;
    if (foreground_set && rgba != nullptr) {
      colour = rgba->red == 1 && rgba->green == 0 && rgba->blue == 0 ? "red" : "other";
    }
    rows.push_back({text != nullptr ? text : "", colour});
    g_free(text);
    if (rgba != nullptr) gdk_rgba_free(rgba);
  }
  return rows;
}

bool managers_select_row(GtkWidget* window, const std::string& text) {
  std::vector<ManagersListRow> rows = managers_list_rows(window);
  auto found = std::find_if(rows.begin(), rows.end(),
                            [&](const ManagersListRow& row) { return row.text == text; });
  if (found == rows.end()) return false;
  GtkWidget* view = managers_list_view(window);
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(found - rows.begin()), -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
  gtk_tree_path_free(path);
  return true;
}

std::vector<std::string> managers_button_labels(GtkWidget* window) {
  std::vector<std::string> labels;
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (!GTK_IS_BUTTON(w) || !gtk_widget_is_visible(w)) continue;
    if (const char* label = gtk_button_get_label(GTK_BUTTON(w))) {
      labels.push_back(label);
      continue;
    }
    // The helper layer's buttons hold a padded label of their own.
    for (GtkWidget* child : vel_gui_test_descendants(w)) {
      if (GTK_IS_LABEL(child)) {
        labels.push_back(gtk_label_get_text(GTK_LABEL(child)));
        break;
      }
    }
  }
  return labels;
}

bool managers_shows(GtkWidget* window, const std::string& text) {
  std::vector<std::string> labels = vel_gui_test_label_texts(window);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

void managers_set_langstr_row(GtkWidget* window, int editor_index, const char* text) {
  int index = 0;
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (!VEL_IS_LANGSTR_EDITOR(w) || index++ != editor_index) continue;
    gtk_entry_set_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(VEL_LANGSTR_EDITOR(w), 0)),
                       text);
    return;
  }
  ADD_FAILURE() << "no multilingual editor " << editor_index;
}

std::vector<ManagersMenuItem> managers_click_for_menu(GtkWidget* widget, int x, int y,
                                                      const std::string& choose,
                                                      std::function<void()> probe) {
  struct Pending {
    std::function<void()> probe;
    VelGuiTestMenu menu;
    std::vector<ManagersMenuItem> items;
    bool probed = false;
  } pending;
  pending.probe = std::move(probe);
  pending.menu.choose_label = choose;
  const guint source = g_timeout_add(
      10,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        GtkWidget* menu = vel_gui_test_find_open_menu();
        if (menu == nullptr) return G_SOURCE_CONTINUE;
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* l = children; l != nullptr; l = l->next) {
          GtkWidget* item = GTK_WIDGET(l->data);
          GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
          p->items.push_back({GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "-",
                              gtk_widget_is_sensitive(item) != FALSE});
        }
        g_list_free(children);
        if (p->probe) p->probe();
        p->probed = true;
        vel_gui_test_act_on_next_menu(p->menu, 1);
        return G_SOURCE_REMOVE;
      },
      &pending);
  int sx = 0;
  int sy = 0;
  vel_test_widget_to_screen(widget, x, y, &sx, &sy);
  vel_test_x11_click(sx, sy);
  const bool closed = vel_gui_test_iterate_until(
      [&] { return pending.menu.was_up && vel_gui_test_find_open_menu() == nullptr; });
  vel_gui_test_flush();
  if (!pending.probed) g_source_remove(source);
  EXPECT_TRUE(closed) << "no menu at " << x << "," << y;
  return pending.items;
}
