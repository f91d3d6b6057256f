#include "toolkit/csv_view.h"

#include <algorithm>
#include <vector>

#include "toolkit/gui.h"

// ---- view ----

struct _VelCsvView {
  GtkScrolledWindow parent_instance;
  // One column of record pointers: the rows read the table, never copy it.
  GtkListStore* store;
  GtkWidget* tree_view;
};

G_DEFINE_TYPE(VelCsvView, vel_csv_view, GTK_TYPE_SCROLLED_WINDOW)

namespace {

constexpr int kMinColumnWidth = 40;
constexpr int kMaxColumnWidth = 320;
// Rows measured for a column's width; the rest take what those need.
constexpr int kMeasuredRows = 50;

const GdkRGBA kFaultyText = {1.0, 0.0, 0.0, 1.0};
const GdkRGBA kFaultyRecord = {1.0, 0.75, 0.8, 1.0};

void draw_cell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
               gpointer column_index) {
  gpointer pointer = nullptr;
  gtk_tree_model_get(model, iter, 0, &pointer, -1);
  const auto* record = static_cast<const VelCsvRecord*>(pointer);
  const VelCsvField* field = record != nullptr
                                 ? vel_csv_record_get_field(*record, GPOINTER_TO_INT(column_index))
                                 : nullptr;
  // Set as text, never markup: the file's cells are the user's data.
  g_object_set(cell, "text", field != nullptr ? field->text.c_str() : "", "foreground-set",
               field != nullptr && field->flags != 0, "cell-background-set",
               record != nullptr && record->flags != 0, nullptr);
}

int text_width(PangoLayout* layout, const std::string& text) {
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  return width;
}

void vel_csv_view_destroy(GtkWidget* widget) {
  VelCsvView* view = VEL_CSV_VIEW(widget);
  if (view->store != nullptr) {
    if (view->tree_view != nullptr)
      gtk_tree_view_set_model(GTK_TREE_VIEW(view->tree_view), nullptr);
    g_clear_object(&view->store);
  }
  view->tree_view = nullptr;
  GTK_WIDGET_CLASS(vel_csv_view_parent_class)->destroy(widget);
}

}  // namespace

static void vel_csv_view_class_init(VelCsvViewClass* klass) {
  GTK_WIDGET_CLASS(klass)->destroy = vel_csv_view_destroy;
}

static void vel_csv_view_init(VelCsvView*) {}

GtkWidget* vel_csv_view_new(const VelCsvTable& table) {
  auto* view = static_cast<VelCsvView*>(
      g_object_new(VEL_TYPE_CSV_VIEW, "hadjustment", nullptr, "vadjustment", nullptr, nullptr));
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(view);
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
  gtk_scrolled_window_set_shadow_type(scrolled, GTK_SHADOW_IN);
  view->store = gtk_list_store_new(1, G_TYPE_POINTER);
  view->tree_view = vel_gui_add_tree_view(GTK_WIDGET(view), true, true, false);
  GtkTreeView* tree = GTK_TREE_VIEW(view->tree_view);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tree), GTK_SELECTION_NONE);

  const int columns = vel_csv_table_get_max_field_count(table);
  const VelCsvRecord* header = table.records.first();
  if (columns > 0 && header != nullptr) {
    std::vector<int> widths(static_cast<size_t>(columns), kMinColumnWidth);
    PangoLayout* layout = gtk_widget_create_pango_layout(view->tree_view, nullptr);
    int measured = 0;
    for (const VelCsvRecord* r = header; r != nullptr && measured <= kMeasuredRows;
         r = r->next_record(), ++measured) {
      int i = 0;
      for (const VelCsvField* f = r->fields.first(); f != nullptr && i < columns;
           f = f->next_record(), ++i) {
        widths[size_t(i)] = std::max(widths[size_t(i)], text_width(layout, f->text) + 16);
      }
    }
    g_object_unref(layout);
    const VelCsvField* title = header->fields.first();
    for (int i = 0; i < columns; ++i) {
      GtkCellRenderer* cell = gtk_cell_renderer_text_new();
      g_object_set(cell, "foreground-rgba", &kFaultyText, "cell-background-rgba", &kFaultyRecord,
                   nullptr);
      GtkTreeViewColumn* column = gtk_tree_view_column_new();
      gtk_tree_view_column_set_title(column, title != nullptr ? title->text.c_str() : "");
      gtk_tree_view_column_pack_start(column, cell, TRUE);
      gtk_tree_view_column_set_cell_data_func(column, cell, draw_cell, GINT_TO_POINTER(i), nullptr);
      // Fixed-height rows need fixed columns.
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(column, std::min(widths[size_t(i)], kMaxColumnWidth));
      gtk_tree_view_column_set_resizable(column, TRUE);
      gtk_tree_view_append_column(tree, column);
      if (title != nullptr) title = title->next_record();
    }
    GtkTreeIter iter;
    for (const VelCsvRecord* r = header->next_record(); r != nullptr; r = r->next_record()) {
      gtk_list_store_insert_with_values(view->store, &iter, -1, 0, r, -1);
    }
  }
  gtk_tree_view_set_model(tree, GTK_TREE_MODEL(view->store));
  gtk_widget_show(GTK_WIDGET(view));
  return GTK_WIDGET(view);
}

GtkTreeView* vel_csv_view_get_tree_view(VelCsvView* view) {
  return GTK_TREE_VIEW(view->tree_view);
}

// ---- status bar ----

struct _VelCsvStatusBar {
  GtkFrame parent_instance;
};

G_DEFINE_TYPE(VelCsvStatusBar, vel_csv_status_bar, GTK_TYPE_FRAME)

static void vel_csv_status_bar_class_init(VelCsvStatusBarClass*) {}
static void vel_csv_status_bar_init(VelCsvStatusBar*) {}

std::string vel_csv_status_bar_make_markup(const VelCsvTable& table) {
  const VelCsvRecord* header = table.records.first();
  if (header == nullptr || vel_csv_table_get_max_field_count(table) == 0) return "Empty data";
  int total = 0;
  int faulty = 0;
  for (const VelCsvRecord* r = header->next_record(); r != nullptr; r = r->next_record()) {
    ++total;
    if (r->flags != 0) ++faulty;
  }
  if (total == 0) return "No records";
  if (faulty > 0) {
    char* text = g_strdup_printf("<span color=\"red\">%d invalid CSV record(s)</span> [%d total]",
                                 faulty, total);
    std::string markup = text;
    g_free(text);
    return markup;
  }
  return std::to_string(total) + " valid CSV records";
}

GtkWidget* vel_csv_status_bar_new(const VelCsvTable& table) {
  GtkWidget* bar = GTK_WIDGET(g_object_new(VEL_TYPE_CSV_STATUS_BAR, nullptr));
  gtk_frame_set_shadow_type(GTK_FRAME(bar), GTK_SHADOW_IN);
  GtkWidget* label = vel_gui_add_label(bar, nullptr, 0.0f, 0.5f);
  gtk_label_set_markup(GTK_LABEL(label), vel_csv_status_bar_make_markup(table).c_str());
  vel_css_style_widget(label, "label { padding: 2px 4px; }");
  gtk_widget_show(bar);
  return bar;
}
