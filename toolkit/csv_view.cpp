/*
 * Shows a CSV table in a tree view backed by a custom list model whose one column holds a pointer
 * to each record after the first. vel_csv_view_new sizes one fixed-width column per field position
 * from the first record and up to fifty after it, fills the store, and only then hands it to the
 * tree view. draw_cell reads the record and field each time a cell is drawn and turns on the red
 * text and pink background for flagged fields and records. The status bar turns the same records
 * into counts, and the view drops its model and store when destroyed.
 */
#include "toolkit/csv_view.h"

#include <algorithm>
#include <vector>
#include <string>
#include <string_view>

#include "toolkit/gui.h"

// ---- record store ----

// A list model of one pointer column over the table's records: eight bytes a
// row, where a list store would spend a node and a value cell on each.
#define VEL_TYPE_CSV_RECORD_STORE (vel_csv_record_store_get_type())
G_DECLARE_FINAL_TYPE(VelCsvRecordStore, vel_csv_record_store, VEL, CSV_RECORD_STORE, GObject)

struct RecordStorePrivate {
  // Filled once by vel_csv_view_new before the store becomes the tree view's model; nothing in
  // this file changes it afterwards, which is what lets row indices serve as persistent iterators.
  std::vector<const VelCsvRecord*> records;
  // Copied into every iterator this store hands out, so an iterator from another model fails the
  // check in iter_index.
  int stamp = g_random_int();
};

struct _VelCsvRecordStore {
  GObject parent_instance;
  RecordStorePrivate* p;
};

namespace {

void record_store_model_init(GtkTreeModelIface* iface);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(VelCsvRecordStore, vel_csv_record_store, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, record_store_model_init))

namespace {

RecordStorePrivate& priv(GtkTreeModel* model) {
  return *VEL_CSV_RECORD_STORE(model)->p;
}

// An iterator is just the row index in user_data plus the stamp. Out of range it is marked invalid
// (stamp 0) and false is returned, so iter_next on the last row ends a walk as GtkTreeModel
// expects.
bool set_iter(GtkTreeModel* model, GtkTreeIter* iter, int index) {
  RecordStorePrivate& p = priv(model);
  if (index < 0 || static_cast<size_t>(index) >= p.records.size()) {
    iter->stamp = 0;
    return false;
  }
  iter->stamp = p.stamp;
  iter->user_data = GINT_TO_POINTER(index);
  return true;
}

// On a foreign stamp GLib logs a critical and the result is -1, which store_get_value treats as no
// record.
int iter_index(GtkTreeModel* model, const GtkTreeIter* iter) {
  g_return_val_if_fail(iter->stamp == priv(model).stamp, -1);
  return GPOINTER_TO_INT(iter->user_data);
}

GtkTreeModelFlags store_get_flags(GtkTreeModel*) {
  // Indices never move once the model is set, so iterators persist; the rows have no children.
  return GtkTreeModelFlags(GTK_TREE_MODEL_ITERS_PERSIST | GTK_TREE_MODEL_LIST_ONLY);
}
int store_get_n_columns(GtkTreeModel*) {
  return 1;
}
GType store_get_column_type(GtkTreeModel*, int) {
  return G_TYPE_POINTER;
}
gboolean store_get_iter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
  if (gtk_tree_path_get_depth(path) != 1) return FALSE;
  return set_iter(model, iter, gtk_tree_path_get_indices(path)[0]);
}
GtkTreePath* store_get_path(GtkTreeModel* model, GtkTreeIter* iter) {
  return gtk_tree_path_new_from_indices(iter_index(model, iter), -1);
}
// The value is initialised even for a bad iterator, so the caller always gets a pointer value,
// null when the index is -1.
void store_get_value(GtkTreeModel* model, GtkTreeIter* iter, int, GValue* value) {
  g_value_init(value, G_TYPE_POINTER);
  const int index = iter_index(model, iter);
  if (index >= 0) {
    g_value_set_pointer(value, const_cast<VelCsvRecord*>(priv(model).records[size_t(index)]));
  }
}
gboolean store_iter_next(GtkTreeModel* model, GtkTreeIter* iter) {
  return set_iter(model, iter, iter_index(model, iter) + 1);
}
gboolean store_iter_previous(GtkTreeModel* model, GtkTreeIter* iter) {
  return set_iter(model, iter, iter_index(model, iter) - 1);
}
// Only the root (a null parent) has children: the first row, or false when the table has no
// records.
gboolean store_iter_children(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
  return parent == nullptr && set_iter(model, iter, 0);
}
gboolean store_iter_has_child(GtkTreeModel*, GtkTreeIter*) {
  return FALSE;
}
// A null iterator asks about the root, which holds every record; rows themselves have none.
int store_iter_n_children(GtkTreeModel* model, GtkTreeIter* iter) {
  return iter == nullptr ? static_cast<int>(priv(model).records.size()) : 0;
}
gboolean store_iter_nth_child(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, int n) {
  return parent == nullptr && set_iter(model, iter, n);
}
gboolean store_iter_parent(GtkTreeModel*, GtkTreeIter* iter, GtkTreeIter*) {
  iter->stamp = 0;
  return FALSE;
}

void record_store_model_init(GtkTreeModelIface* iface) {
  iface->get_flags = store_get_flags;
  iface->get_n_columns = store_get_n_columns;
  iface->get_column_type = store_get_column_type;
  iface->get_iter = store_get_iter;
  iface->get_path = store_get_path;
  iface->get_value = store_get_value;
  iface->iter_next = store_iter_next;
  iface->iter_previous = store_iter_previous;
  iface->iter_children = store_iter_children;
  iface->iter_has_child = store_iter_has_child;
  iface->iter_n_children = store_iter_n_children;
  iface->iter_nth_child = store_iter_nth_child;
  iface->iter_parent = store_iter_parent;
}

// The private block is plain C++ and not a GObject, so it is deleted by hand before the parent's
// finalize.
void record_store_finalize(GObject* object) {
  delete VEL_CSV_RECORD_STORE(object)->p;
  G_OBJECT_CLASS(vel_csv_record_store_parent_class)->finalize(object);
}

}  // namespace

static void vel_csv_record_store_class_init(VelCsvRecordStoreClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = record_store_finalize;
}

static void vel_csv_record_store_init(VelCsvRecordStore* store) {
  store->p = new RecordStorePrivate;
}

// ---- view ----

struct _VelCsvView {
  GtkScrolledWindow parent_instance;
  // One column of record pointers: the rows read the table, never copy it.
  VelCsvRecordStore* store;
  GtkWidget* tree_view;
};

G_DEFINE_TYPE(VelCsvView, vel_csv_view, GTK_TYPE_SCROLLED_WINDOW)

namespace {

constexpr int kMinColumnWidth = 40;
constexpr int kMaxColumnWidth = 320;
// Rows measured for a column's width; the rest take what those need.
constexpr int kMeasuredRows = 50;

// Set once on every cell renderer; draw_cell only switches the matching "-set" properties on and
// off per cell.
const GdkRGBA kFaultyText = {1.0, 0.0, 0.0, 1.0};
const GdkRGBA kFaultyRecord = {1.0, 0.75, 0.8, 1.0};

// The column index comes in as the data pointer given to gtk_tree_view_column_set_cell_data_func.
// A record with fewer fields than the table's widest draws an empty cell for the missing
// positions.
void draw_cell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
               gpointer column_index) {
  gpointer pointer = nullptr;
  gtk_tree_model_get(model, iter, 0, &pointer, -1);
  const auto* record = static_cast<const VelCsvRecord*>(pointer);
  const VelCsvField* field = record != nullptr
                                 ? vel_csv_record_get_field(*record, GPOINTER_TO_INT(column_index))
                                 : nullptr;
  // The table's texts are not NUL-terminated: made a string only while drawn.
  const std::string text = field != nullptr
                               ? std::string(vel_csv_record_get_field_text(*record, *field))
                               : std::string();
  // Set as text, never markup: the file's cells are the user's data.
  g_object_set(cell, "text", text.c_str(), "foreground-set", field != nullptr && field->flags != 0,
               "cell-background-set", record != nullptr && record->flags != 0, nullptr);
}

// The length is passed explicitly because the view's texts are not NUL-terminated.
int text_width(PangoLayout* layout, std::string_view text) {
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  return width;
}

// The tree view is detached first so it drops its own reference and stops drawing from the store
// before the store is released; clearing the pointers makes a second destroy do nothing.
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
  // Null adjustments let the scrolled window create its own.
  auto* view = static_cast<VelCsvView*>(
      g_object_new(VEL_TYPE_CSV_VIEW, "hadjustment", nullptr, "vadjustment", nullptr, nullptr));
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(view);
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
  gtk_scrolled_window_set_shadow_type(scrolled, GTK_SHADOW_IN);
  view->store = static_cast<VelCsvRecordStore*>(g_object_new(VEL_TYPE_CSV_RECORD_STORE, nullptr));
  view->tree_view = vel_gui_add_tree_view(GTK_WIDGET(view), true, true, false);
  GtkTreeView* tree = GTK_TREE_VIEW(view->tree_view);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tree), GTK_SELECTION_NONE);

  // One column per field position of the widest record; the first record supplies the titles.
  const int columns = vel_csv_table_get_max_field_count(table);
  const VelCsvRecord* header = vel_csv_table_get_record(table, 0);
  if (columns > 0 && header != nullptr) {
    // Widths start at 40 and grow to the widest measured text plus 16 pixels. For example, a
    // 100-pixel text gives 116, a 400-pixel text gives 416, and an empty column stays at 40.
    std::vector<int> widths(static_cast<size_t>(columns), kMinColumnWidth);
    PangoLayout* layout = gtk_widget_create_pango_layout(view->tree_view, nullptr);
    int measured = 0;
    for (const VelCsvRecord* r = header; r != nullptr && measured <= kMeasuredRows;
         r = r->next_record(), ++measured) {
      int i = 0;
      for (const VelCsvField& f : vel_csv_record_get_fields(*r)) {
        // Fields past the column count are not measured.
        if (i >= columns) break;
        widths[size_t(i)] = std::max(widths[size_t(i)],
                                     text_width(layout, vel_csv_record_get_field_text(*r, f)) + 16);
        ++i;
      }
    }
    g_object_unref(layout);
    for (int i = 0; i < columns; ++i) {
      // A header shorter than the widest record leaves the extra columns untitled.
      const std::string title(vel_csv_record_get_text(*header, i).value_or(""));
      GtkCellRenderer* cell = gtk_cell_renderer_text_new();
      g_object_set(cell, "foreground-rgba", &kFaultyText, "cell-background-rgba", &kFaultyRecord,
                   nullptr);
      GtkTreeViewColumn* column = gtk_tree_view_column_new();
      gtk_tree_view_column_set_title(column, title.c_str());
      gtk_tree_view_column_pack_start(column, cell, TRUE);
      gtk_tree_view_column_set_cell_data_func(column, cell, draw_cell, GINT_TO_POINTER(i), nullptr);
      // Fixed-height rows need fixed columns.
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      // The cap applies only here, so a 416-pixel measure becomes 320; the user can still widen
      // the column by hand.
      gtk_tree_view_column_set_fixed_width(column, std::min(widths[size_t(i)], kMaxColumnWidth));
      gtk_tree_view_column_set_resizable(column, TRUE);
      gtk_tree_view_append_column(tree, column);
      // The header's button has padding of its own, more than a cell's.
      int header_width = 0;
      // Asked after append_column, when the column has its button; a title wider than its cells
      // widens the column, again to at most 320.
      gtk_widget_get_preferred_width(gtk_tree_view_column_get_button(column), nullptr,
                                     &header_width);
      if (header_width > gtk_tree_view_column_get_fixed_width(column))
        gtk_tree_view_column_set_fixed_width(column, std::min(header_width, kMaxColumnWidth));
    }
    std::vector<const VelCsvRecord*>& records = view->store->p->records;
    records.reserve(table.records.size());
    // The first record is the header and becomes no row.
    for (const VelCsvRecord* r = header->next_record(); r != nullptr; r = r->next_record()) {
      records.push_back(r);
    }
  }
  // Also reached with an empty store when the table has no columns or no records, so the view
  // always has a model.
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

// Faulty means a record whose flags are not zero. For example, 10 records below the header with 2
// flagged give a red "2 invalid CSV record(s)" followed by "[10 total]"; with none flagged, "10
// valid CSV records".
std::string vel_csv_status_bar_make_markup(const VelCsvTable& table) {
  const VelCsvRecord* header = vel_csv_table_get_record(table, 0);
  // No header, or no fields at all, counts as empty data before any record is counted.
  if (header == nullptr || vel_csv_table_get_max_field_count(table) == 0) return "Empty data";
  int total = 0;
  int faulty = 0;
  for (const VelCsvRecord* r = header->next_record(); r != nullptr; r = r->next_record()) {
    ++total;
    if (r->flags != 0) ++faulty;
  }
  if (total == 0) return "No records";
  if (faulty > 0) {
    // Only the two counts go into the format string, so the text needs no markup escaping.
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
  // The label's padding comes from CSS on the label alone.
  vel_css_style_widget(label, "label { padding: 2px 4px; }");
  gtk_widget_show(bar);
  return bar;
}
