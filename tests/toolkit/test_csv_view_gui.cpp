/*
 * Shows a CSV view and its status bar in a real window and checks them from outside. The fixture
 * parses and validates kCsv, packs the view above the status bar and shows the window. Tests then
 * read a column renderer's text for a row, find a cell's rectangle in window pixels and count
 * screenshot pixels there by colour to check the marking of faulty records and fields. One test
 * builds a view of an empty table without the window.
 */
#include "toolkit/csv_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/toolkit/gui_test_support.h"

namespace {

// The header, three records and an extra field beyond the header: the second
// record holds a field without a Latin-1 form, the third one field too many.
const char kCsv[] =
    "ID,<b>,Name\r\n"
    "1,<b>,plain & simple\r\n"
    "2,\xE2\x82\xAC"
    "5,euro\r\n"
    "3,x,y,extra\r\n";

class CsvViewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    table = vel_csv_parse_string(kCsv);
    ASSERT_TRUE(table);
    vel_csv_validate(table.get());
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A fixed default size keeps every cell of the three rows visible for the screenshot.
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 220);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    view = vel_csv_view_new(*table);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    status = vel_csv_status_bar_new(*table);
    gtk_box_pack_start(GTK_BOX(box), status, FALSE, FALSE, 0);
    gtk_widget_show_all(window);
  }
  void TearDown() override {
    if (window != nullptr) gtk_widget_destroy(window);
  }

  GtkTreeView* tree() const { return vel_csv_view_get_tree_view(VEL_CSV_VIEW(view)); }

  // What the column's renderer shows for a row.
  std::string cell_text(int column, int row) {
    GtkTreeViewColumn* c = gtk_tree_view_get_column(tree(), column);
    GtkTreeIter iter;
    gtk_tree_model_iter_nth_child(gtk_tree_view_get_model(tree()), &iter, nullptr, row);
    // Fills the column's renderers for this row, as drawing would, so the "text" property holds
    // what the row shows.
    gtk_tree_view_column_cell_set_cell_data(c, gtk_tree_view_get_model(tree()), &iter, FALSE,
                                            FALSE);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c));
    char* text = nullptr;
    // Reads the first renderer of the column; g_object_get returns a copy, freed below.
    g_object_get(cells->data, "text", &text, nullptr);
    g_list_free(cells);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
  }

  // The cell's background rectangle in the window's pixels.
  GdkRectangle cell_in_window(int column, int row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle area;
    // The background area is in bin-window coordinates; it is converted to the tree view's widget
    // coordinates and then to the window's, to match the window screenshot.
    gtk_tree_view_get_background_area(tree(), path, gtk_tree_view_get_column(tree(), column),
                                      &area);
    gtk_tree_path_free(path);
    int x = 0;
    int y = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(tree(), area.x, area.y, &x, &y);
    gtk_widget_translate_coordinates(GTK_WIDGET(tree()), window, x, y, &area.x, &area.y);
    return area;
  }

  // Pixels come from vel_gui_test_pixel as 0xRRGGBB, the layout the colour tests below unpack.
  static int count_pixels(GdkPixbuf* pixels, const GdkRectangle& area, bool (*match)(guint32)) {
    int n = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        if (match(vel_gui_test_pixel(pixels, x, y))) ++n;
      }
    }
    return n;
  }

  std::unique_ptr<VelCsvTable> table;
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  GtkWidget* status = nullptr;
};

bool is_pink(guint32 p) {
  // The pink of faulty records must match exactly; red and dark text only need to fall within a
  // range, since text edges are blended.
  return p == 0xFFBFCC;
}
bool is_red(guint32 p) {
  const guint32 r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return r > 160 && g < 110 && b < 110;
}
bool is_dark(guint32 p) {
  return (p >> 16) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
}

TEST_F(CsvViewWindow, ColumnsFromTheHeaderAndRowsReadTheRecordsAsPlainText) {
  // Three header columns plus one for the extra field of the third record, titled with an empty
  // string.
  ASSERT_EQ(gtk_tree_view_get_n_columns(tree()), 4u);
  const char* titles[] = {"ID", "<b>", "Name", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(tree(), i)), titles[i]);
  }
  GtkTreeModel* model = gtk_tree_view_get_model(tree());
  ASSERT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 3);
  // The rows hold the records themselves.
  GtkTreeIter iter;
  gtk_tree_model_get_iter_first(model, &iter);
  gpointer first = nullptr;
  gtk_tree_model_get(model, &iter, 0, &first, -1);
  // Row 0 holds record 1, because record 0 is the header.
  EXPECT_EQ(first, vel_csv_table_get_record(*table, 1));
  EXPECT_EQ(cell_text(1, 0), "<b>");
  EXPECT_EQ(cell_text(2, 0), "plain & simple");
  EXPECT_EQ(cell_text(3, 0), "") << "a short record shows nothing past its fields";
  EXPECT_EQ(cell_text(3, 2), "extra");
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(tree())), GTK_SELECTION_NONE);
  EXPECT_TRUE(gtk_tree_view_get_fixed_height_mode(tree()));

  GList* children = gtk_container_get_children(GTK_CONTAINER(status));
  // The label shows the markup's text: the euro record and the record with an extra field are both
  // invalid.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(children->data)), "2 invalid CSV record(s) [3 total]");
  g_list_free(children);
}

TEST_F(CsvViewWindow, FaultyFieldsAreRedOnPinkFaultyRecords) {
  VelGObjectPtr<GdkPixbuf> pixels = vel_gui_test_screenshot(window);
  ASSERT_TRUE(pixels);
  const GdkRectangle valid_id = cell_in_window(0, 0);
  const GdkRectangle literal = cell_in_window(1, 0);
  const GdkRectangle euro = cell_in_window(1, 1);
  const GdkRectangle euro_name = cell_in_window(2, 1);
  const GdkRectangle extra = cell_in_window(3, 2);
  EXPECT_EQ(count_pixels(pixels.get(), valid_id, is_pink), 0);
  EXPECT_EQ(count_pixels(pixels.get(), valid_id, is_red), 0);
  EXPECT_GT(count_pixels(pixels.get(), valid_id, is_dark), 0);
  // More than half the cell is pink, leaving room for the text drawn on it.
  EXPECT_GT(count_pixels(pixels.get(), euro, is_pink), euro.width * euro.height / 2);
  EXPECT_GT(count_pixels(pixels.get(), euro, is_red), 0);
  EXPECT_GT(count_pixels(pixels.get(), euro_name, is_pink), euro_name.width * euro_name.height / 2);
  // The name cell of the faulty record is pink but not red, because only the euro field itself is
  // faulty.
  EXPECT_EQ(count_pixels(pixels.get(), euro_name, is_red), 0);
  EXPECT_GT(count_pixels(pixels.get(), euro_name, is_dark), 0);
  EXPECT_GT(count_pixels(pixels.get(), extra, is_red), 0);
  // "<b>" is three characters wide, not a bold nothing.
  int left = literal.x + literal.width;
  int right = literal.x;
  for (int y = literal.y; y < literal.y + literal.height; ++y) {
    for (int x = literal.x; x < literal.x + literal.width; ++x) {
      if (is_dark(vel_gui_test_pixel(pixels.get(), x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  EXPECT_GT(right - left, 12) << "the cell shows the angle brackets";
}

TEST_F(CsvViewWindow, AnEmptyTableShowsNoColumns) {
  gtk_widget_destroy(window);
  // Cleared so TearDown does not destroy the window a second time.
  window = nullptr;
  table = vel_csv_parse_string("");
  ASSERT_TRUE(table);
  GtkWidget* empty = vel_csv_view_new(*table);
  // The view is never put into a container, so its floating reference is sunk here and dropped
  // after the destroy.
  g_object_ref_sink(empty);
  EXPECT_EQ(gtk_tree_view_get_n_columns(vel_csv_view_get_tree_view(VEL_CSV_VIEW(empty))), 0u);
  gtk_widget_destroy(empty);
  g_object_unref(empty);
}

}  // namespace
