/*
 * Tests a list control panel packed beside a tree view that shows a one-column list store. The
 * fixture builds the store with three rows, packs the view and the panel side by side, shows the
 * window and waits until the panel is mapped before each test runs. The tests then drive the tree
 * selection and the panel's buttons. They check which buttons are sensitive, how moves reorder
 * rows and keep the selection, and how a remove callback can keep or drop a row.
 */
#include "toolkit/list_control_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/raii.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"

namespace {

// Returns column 0 of every row, in model order; gtk_tree_model_get hands back a copy of each
// string, which is copied into the vector and then freed.
std::vector<std::string> rows(GtkListStore* store) {
  std::vector<std::string> result;
  GtkTreeIter iter;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    char* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    result.emplace_back(text);
    g_free(text);
  }
  return result;
}

// The panel's buttons in order: Move up, Move down and, when packed, remove.
std::vector<GtkWidget*> buttons_of(GtkWidget* panel) {
  std::vector<GtkWidget*> buttons;
  // The returned list is newly allocated but does not own the widgets, so only the list itself is
  // freed.
  GList* children = gtk_container_get_children(GTK_CONTAINER(panel));
  for (GList* l = children; l != nullptr; l = l->next) buttons.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return buttons;
}

// The remove callback's answer, and the rows it was asked about.
struct RemoveAsk {
  GtkListStore* store = nullptr;
  bool allow = false;
  std::vector<std::string> asked_for;
};

// Stands in for the panel's remove callback: it records the text of the row it is asked about and
// returns whatever answer the test has stored in allow.
bool ask_remove(VelListControlPanel*, GtkTreeIter* row, gpointer data) {
  auto* ask = static_cast<RemoveAsk*>(data);
  char* text = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(ask->store), row, 0, &text, -1);
  ask->asked_for.emplace_back(text);
  g_free(text);
  return ask->allow;
}

class ListControlPanel : public testing::Test {
 protected:
  void SetUp() override {
    // adopt takes over the store's initial reference, so the fixture keeps the store alive for the
    // whole test.
    store_ = VelGObjectPtr<GtkListStore>::adopt(gtk_list_store_new(1, G_TYPE_STRING));
    for (const char* text : {"Alpha", "Beta", "Gamma"})
      gtk_list_store_insert_with_values(store_.get(), nullptr, -1, 0, text, -1);
    GtkWidget* row = vel_gui_add_hbox(window_.get(), true);
    tree_view_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_.get()));
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(tree_view_), -1, "Name",
                                                gtk_cell_renderer_text_new(), "text", 0, nullptr);
    gtk_widget_set_size_request(tree_view_, 160, 120);
    gtk_box_pack_start(GTK_BOX(row), tree_view_, TRUE, TRUE, 0);
    gtk_widget_show(tree_view_);
    // The panel is packed into the same row after the tree view and is given both the store and
    // the view to act on.
    panel_ = g_gui_pack_list_control_panel(row, store_.get(), GTK_TREE_VIEW(tree_view_));
    selection_ = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_view_));
    // Shown first: a tree view that takes the focus selects its cursor row.
    gtk_widget_show(window_.get());
    // Fails the setup if the panel is never mapped; the flush then lets pending events settle
    // before the test starts.
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_get_mapped(panel_); }));
    vel_gui_test_flush();
  }

  // A negative index clears the selection; otherwise the row at that index is selected, replacing
  // any earlier choice in the selection's default single mode.
  void select(int index) {
    if (index < 0) {
      gtk_tree_selection_unselect_all(selection_);
      return;
    }
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(selection_, path);
    gtk_tree_path_free(path);
  }
  // Returns the index of the selected row, or -1 when nothing is selected.
  int selected() {
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection_, nullptr, &iter)) return -1;
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store_.get()), &iter);
    int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return index;
  }
  std::vector<bool> sensitivity() {
    std::vector<bool> result;
    for (GtkWidget* b : buttons_of(panel_)) result.push_back(gtk_widget_get_sensitive(b));
    return result;
  }

  VelTestWindow window_;
  VelGObjectPtr<GtkListStore> store_;
  GtkWidget* tree_view_ = nullptr;
  GtkWidget* panel_ = nullptr;
  GtkTreeSelection* selection_ = nullptr;
};

TEST_F(ListControlPanel, ButtonsFollowTheSelection) {
  // The second pack call below is expected to be ignored: the test asserts exactly three buttons
  // and the first label.
  vel_list_control_panel_pack_remove_button(VEL_LIST_CONTROL_PANEL(panel_), "Remove", nullptr,
                                            nullptr);
  // Once only.
  vel_list_control_panel_pack_remove_button(VEL_LIST_CONTROL_PANEL(panel_), "Again", nullptr,
                                            nullptr);
  auto buttons = buttons_of(panel_);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[0])), "Move up");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[1])), "Move down");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(buttons[2])), "Remove");
  // With three rows, row 0 cannot move up and row 2 cannot move down, and remove needs only some
  // selection; with nothing selected, every button is off.
  const struct {
    int selected;
    std::vector<bool> up_down_remove;
  } cases[] = {
      {-1, {false, false, false}},
      {0, {false, true, true}},
      {1, {true, true, true}},
      {2, {true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    select(c.selected);
    EXPECT_EQ(sensitivity(), c.up_down_remove);
    if (c.selected == 1) vel_gui_test_screenshot(panel_, "-middle");
  }
  // Without a callback the row just goes.
  select(0);
  // With no callback the selected row is removed at once: Alpha goes, leaving Beta and Gamma.
  gtk_button_clicked(GTK_BUTTON(buttons[2]));
  EXPECT_EQ(rows(store_.get()), (std::vector<std::string>{"Beta", "Gamma"}));
  // An empty store leaves no selection, so every button turns insensitive.
  gtk_list_store_clear(store_.get());
  EXPECT_EQ(sensitivity(), (std::vector<bool>{false, false, false}));
}

TEST_F(ListControlPanel, MovesCarryTheSelectionWithTheRow) {
  auto buttons = buttons_of(panel_);
  const struct {
    const char* name;
    int button;  // 0 up, 1 down
    std::vector<std::string> rows;
    int selected;
    std::vector<bool> up_down;
  } steps[] = {
      {"down from the top", 1, {"Beta", "Alpha", "Gamma"}, 1, {true, true}},
      {"down to the bottom", 1, {"Beta", "Gamma", "Alpha"}, 2, {true, false}},
      {"up from the bottom", 0, {"Beta", "Alpha", "Gamma"}, 1, {true, true}},
      {"up to the top", 0, {"Alpha", "Beta", "Gamma"}, 0, {false, true}},
  };
  // The steps run in sequence from Alpha at index 0; for example, "down from the top" swaps Alpha
  // with Beta and expects the selection to follow Alpha to index 1.
  select(0);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    gtk_button_clicked(GTK_BUTTON(buttons[s.button]));
    EXPECT_EQ(rows(store_.get()), s.rows);
    EXPECT_EQ(selected(), s.selected);
    EXPECT_EQ(sensitivity(), s.up_down);
  }
  vel_gui_test_screenshot(panel_);
}

TEST_F(ListControlPanel, TheRemoveCallbackMayKeepTheRow) {
  RemoveAsk ask;
  ask.store = store_.get();
  vel_list_control_panel_pack_remove_button(VEL_LIST_CONTROL_PANEL(panel_), "Delete", ask_remove,
                                            &ask);
  // Index 2 is the remove button, because Move up and Move down were packed first.
  GtkWidget* remove = buttons_of(panel_)[2];
  select(1);
  // A refusing callback leaves both the rows and the selection untouched.
  ask.allow = false;
  gtk_button_clicked(GTK_BUTTON(remove));
  EXPECT_EQ(rows(store_.get()), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(selected(), 1);
  // Once allowed, Beta is removed and nothing stays selected, so all three buttons turn off; the
  // callback was asked about Beta both times.
  ask.allow = true;
  gtk_button_clicked(GTK_BUTTON(remove));
  EXPECT_EQ(rows(store_.get()), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(selected(), -1);
  EXPECT_EQ(sensitivity(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(ask.asked_for, (std::vector<std::string>{"Beta", "Beta"}));
  // The theme fades buttons to insensitive.
  vel_gui_test_iterate_until([] { return false; }, 300);
  vel_gui_test_screenshot(panel_);
}

}  // namespace
