#include "organiser/organiser_lists.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "core/natural_order.h"
#include "core/sticky.h"
#include "toolkit/gui.h"
#include "toolkit/window_stack.h"

namespace {

// A row's handle: the row's iterator, first, so that the handle reads as it,
// and the texts its key points at, which follow it in the same block. During
// a bulk change the row waits outside the store (pending) until the change
// ends.
struct RowHandle {
  GtkTreeIter iter;
  ListRowKey key;
  // The entry of a pending row; null once it was removed while pending.
  const void* pending_entry;
  bool pending;
  // Its place among the store's live rows, where the store keeps them, and
  // whether the search filter showed it at the last keystroke.
  uint32_t live_index;
  bool shown;
};

RowHandle* row_handle(const void* entry) {
  return static_cast<RowHandle*>(vel_sticky_get(entry, kRowHandleKey));
}

// One block per row: the handle, the UTF-8 ID and (in the archive's rows)
// the folded ID. Most IDs are ASCII, whose UTF-8 is the ID itself and whose
// folding is lowering A to Z: those take no text of their own on the way.
RowHandle* new_row_handle(const std::string& id_latin1, bool with_folded_id) {
  const bool ascii = std::all_of(id_latin1.begin(), id_latin1.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string converted;
  std::string folded;
  std::string_view id_utf8 = id_latin1;
  if (!ascii) {
    converted = vel_convert_latin1_to_utf8(id_latin1);
    id_utf8 = converted;
    if (with_folded_id) folded = fold_for_search(converted);
  }
  const size_t folded_size = !with_folded_id ? 0 : ascii ? id_utf8.size() + 1 : folded.size() + 1;
  auto* handle =
      static_cast<RowHandle*>(g_malloc(sizeof(RowHandle) + id_utf8.size() + 1 + folded_size));
  *handle = RowHandle{};
  char* texts = reinterpret_cast<char*>(handle + 1);
  std::memcpy(texts, id_utf8.data(), id_utf8.size());
  texts[id_utf8.size()] = '\0';
  handle->key.id_utf8 = texts;
  if (with_folded_id) {
    char* folded_text = texts + id_utf8.size() + 1;
    if (ascii) {
      for (size_t i = 0; i < id_utf8.size(); ++i) folded_text[i] = g_ascii_tolower(id_utf8[i]);
      folded_text[id_utf8.size()] = '\0';
    } else {
      std::memcpy(folded_text, folded.c_str(), folded.size() + 1);
    }
    handle->key.folded_id = folded_text;
  }
  return handle;
}

void free_row_handle(RowHandle* handle) {
  g_free(handle);
}

void attach_row_handle(const void* entry, RowHandle* handle) {
  vel_sticky_add(entry, kRowHandleKey, handle);
}

// The rows a bulk change holds back, kept on the store while it lasts: they
// go in at its end, sorted once, so the store never searches or moves them.
constexpr const char* kPendingRowsKey = "vel-pending-rows";
using PendingRows = std::vector<RowHandle*>;

void free_pending_rows(gpointer data) {
  auto* rows = static_cast<PendingRows*>(data);
  for (RowHandle* handle : *rows) free_row_handle(handle);
  delete rows;
}

PendingRows* pending_rows(GtkListStore* store) {
  return static_cast<PendingRows*>(g_object_get_data(G_OBJECT(store), kPendingRowsKey));
}

void hold_back_rows(GtkListStore* store) {
  if (pending_rows(store) == nullptr)
    g_object_set_data_full(G_OBJECT(store), kPendingRowsKey, new PendingRows, free_pending_rows);
}

// Adds the row of the entry at once, or holds it back during a bulk change.
// False when it was held back.
bool add_row(GtkListStore* store, const void* entry, RowHandle* handle) {
  attach_row_handle(entry, handle);
  PendingRows* pending = pending_rows(store);
  if (pending == nullptr) return true;
  handle->pending = true;
  handle->pending_entry = entry;
  pending->push_back(handle);
  return false;
}

// The archive store's rows by their handles, in no order, and the folded
// filter text their shown flags are of: a keystroke in the search filter
// looks at every row, which through the store would cost a copy of the
// row's value each, and matching each row against the text before it as
// well as after, most of the keystroke.
constexpr const char* kLiveRowsKey = "vel-live-rows";
struct LiveRows {
  std::vector<RowHandle*> rows;
  std::string folded_filter;
};

LiveRows* live_rows(GtkListStore* store) {
  return static_cast<LiveRows*>(g_object_get_data(G_OBJECT(store), kLiveRowsKey));
}

void keep_live_rows(GtkListStore* store) {
  g_object_set_data_full(G_OBJECT(store), kLiveRowsKey, new LiveRows,
                         [](gpointer data) { delete static_cast<LiveRows*>(data); });
}

void add_live_row(GtkListStore* store, RowHandle& handle) {
  LiveRows* live = live_rows(store);
  if (live == nullptr) return;
  handle.live_index = static_cast<uint32_t>(live->rows.size());
  handle.shown = archive_filter_matches(live->folded_filter, handle.key.folded_id);
  live->rows.push_back(&handle);
}

void drop_live_row(GtkListStore* store, RowHandle& handle) {
  LiveRows* live = live_rows(store);
  if (live == nullptr) return;
  RowHandle* last = live->rows.back();
  live->rows[handle.live_index] = last;
  last->live_index = handle.live_index;
  live->rows.pop_back();
}

void remove_row(GtkListStore* store, const void* entry) {
  RowHandle* handle = row_handle(entry);
  if (handle == nullptr) return;
  vel_sticky_remove(entry, handle);
  if (handle->pending) {
    // The pending list owns it until the bulk change ends.
    handle->pending_entry = nullptr;
    return;
  }
  if (store != nullptr) {
    drop_live_row(store, *handle);
    gtk_list_store_remove(store, &handle->iter);
  }
  free_row_handle(handle);
}

// What a store's sort function knows of the store: its key column, and
// whether the rows going in come in order, into an empty store. Then each
// row's place is where it is put, and telling the store so spares it a
// search of about twenty comparisons per row: a sorted store checks a new
// row against its neighbours first and leaves it where it is when one
// compares equal.
struct StoreSort {
  int key_column;
  bool rows_in_order;
};

constexpr const char* kStoreSortKey = "vel-store-sort";

StoreSort& store_sort(GtkListStore* store) {
  return *static_cast<StoreSort*>(g_object_get_data(G_OBJECT(store), kStoreSortKey));
}

void set_sorted_on_ids(GtkListStore* store, int key_column) {
  auto* sort = new StoreSort{key_column, false};
  g_object_set_data_full(G_OBJECT(store), kStoreSortKey, sort,
                         [](gpointer data) { delete static_cast<StoreSort*>(data); });
  GtkTreeSortable* sortable = GTK_TREE_SORTABLE(store);
  gtk_tree_sortable_set_sort_func(sortable, 0, list_store_sort_func, sort, nullptr);
  gtk_tree_sortable_set_sort_column_id(sortable, 0, GTK_SORT_ASCENDING);
}

bool is_sorted(GtkListStore* store) {
  gint column = 0;
  GtkSortType order = GTK_SORT_ASCENDING;
  return gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(store), &column, &order) &&
         column == 0;
}

// Dropping row handles leaves the rows' sort keys dangling: the store goes
// unsorted until it is emptied.
void set_unsorted(GtkListStore* store) {
  gtk_tree_sortable_set_sort_column_id(
      GTK_TREE_SORTABLE(store), GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, GTK_SORT_ASCENDING);
}

// Ends holding back rows: sorts them on their IDs' sort keys, each made once,
// and inserts them in that order. Into an empty store they go one after the
// other; into rows already there each is placed by the store's own sort.
void add_pending_rows(GtkListStore* store, const std::function<void(RowHandle&)>& insert) {
  PendingRows* pending = pending_rows(store);
  if (pending == nullptr) return;
  PendingRows rows;
  rows.swap(*pending);
  g_object_set_data(G_OBJECT(store), kPendingRowsKey, nullptr);
  // The rows' first keys (natural order, case folded, zeros skipped) one
  // after the other in one text: that order alone tells most IDs apart, and
  // the whole comparison decides only between IDs it finds equal.
  std::string keys;
  keys.reserve(rows.size() * 32);
  // Each key's first bytes go with its item, so that most comparisons read
  // no key: the keys are spread over megabytes once the sort has moved the
  // items.
  struct SortItem {
    uint64_t prefix[4];
    uint32_t key_at;
    uint32_t key_size;
    RowHandle* handle;
  };
  std::vector<SortItem> items;
  items.reserve(rows.size());
  for (RowHandle* handle : rows) {
    if (handle->pending_entry == nullptr) {
      free_row_handle(handle);
      continue;
    }
    const size_t at = keys.size();
    vel_natural_order_append_key(keys, handle->key.id_utf8, true, true);
    SortItem item{{}, static_cast<uint32_t>(at), static_cast<uint32_t>(keys.size() - at), handle};
    // Big-endian, so that the numbers compare as the bytes; a short key is
    // padded with zero bytes, which only ties, never misorders.
    for (size_t i = 0; i < sizeof item.prefix && i < item.key_size; ++i)
      item.prefix[i / 8] |= uint64_t{static_cast<unsigned char>(keys[at + i])}
                            << (56 - 8 * (i % 8));
    items.push_back(item);
  }
  rows = PendingRows();
  auto key_of = [&keys](const SortItem& item) {
    return std::string_view(keys.data() + item.key_at, item.key_size);
  };
  std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
    for (size_t i = 0; i < std::size(a.prefix); ++i) {
      if (a.prefix[i] != b.prefix[i]) return a.prefix[i] < b.prefix[i];
    }
    const int first = key_of(a).compare(key_of(b));
    if (first != 0) return first < 0;
    const int whole = compare_object_ids(a.handle->key.id_utf8, b.handle->key.id_utf8);
    // Equal IDs keep the order they were added in, as one row at a time
    // goes after the equal ones.
    return whole != 0 ? whole < 0 : a.key_at < b.key_at;
  });
  const bool empty = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr) == 0;
  StoreSort& sort = store_sort(store);
  if (empty && !is_sorted(store)) set_sorted_on_ids(store, sort.key_column);
  store_sort(store).rows_in_order = empty;
  for (SortItem& item : items) {
    item.handle->pending = false;
    insert(*item.handle);
  }
  store_sort(store).rows_in_order = false;
}

// Fills the values of one insert; the strings are the caller's, not copied
// here (the store copies them).
class RowValues {
 public:
  explicit RowValues(std::initializer_list<GType> types) : count_(types.size()) {
    int column = 0;
    for (GType type : types) {
      columns_[column] = column;
      g_value_init(&values_[column], type);
      ++column;
    }
  }
  RowValues(const RowValues&) = delete;
  RowValues& operator=(const RowValues&) = delete;
  ~RowValues() {
    for (size_t i = 0; i < count_; ++i) g_value_unset(&values_[i]);
  }
  void set_string(int column, const char* text) {
    g_value_set_static_string(&values_[column], text);
  }
  void set_pointer(int column, const void* pointer) {
    g_value_set_pointer(&values_[column], const_cast<void*>(pointer));
  }
  // The first `count` values, all by default.
  void append(GtkListStore* store, GtkTreeIter* iter, size_t count = kMaxColumns) {
    gtk_list_store_insert_with_valuesv(store, iter, -1, columns_, values_,
                                       static_cast<gint>(std::min(count, count_)));
  }

 private:
  static constexpr size_t kMaxColumns = 4;
  size_t count_;
  gint columns_[kMaxColumns] = {};
  GValue values_[kMaxColumns] = {};
};

// The values are the key and the entry, in that order.
void insert_workspace_row(GtkListStore* store, const VelWorkspaceObjectFile* entry,
                          RowHandle& handle, RowValues& values) {
  values.set_pointer(WORKSPACE_COLUMN_SORT_KEY, &handle.key);
  values.set_pointer(WORKSPACE_COLUMN_ENTRY, entry);
  values.append(store, &handle.iter);
}

// The values are the key and the icon, in that order; a row that is not
// locked leaves the icon out, and stores one value.
void insert_archive_row(GtkListStore* store, const VelArchiveEntry* entry, RowHandle& handle,
                        RowValues& values) {
  values.set_pointer(ARCHIVE_COLUMN_SORT_KEY, &handle.key);
  values.set_string(ARCHIVE_COLUMN_ICON, kLockedIconName);
  values.append(store, &handle.iter, entry->locked ? 2 : 1);
  add_live_row(store, handle);
}

// The announcements go to the lists with the context, or nowhere (null).
void point_workspace_announcements(VelWorkspace& workspace, OrganiserContext* context) {
  const bool on = context != nullptr;
  workspace.added_callback = on ? workspace_entry_added : nullptr;
  workspace.added_callback_data = context;
  workspace.changed_callback = on ? workspace_entry_changed : nullptr;
  workspace.changed_callback_data = context;
  workspace.removed_callback = on ? workspace_entry_removed : nullptr;
  workspace.removed_callback_data = context;
}

void point_archive_announcements(VelArchive& archive, OrganiserContext* context) {
  const bool on = context != nullptr;
  archive.added_callback = on ? archive_entry_added : nullptr;
  archive.added_callback_data = context;
  archive.lock_changed_callback = on ? archive_entry_lock_changed : nullptr;
  archive.lock_changed_callback_data = context;
  archive.removed_callback = on ? archive_entry_removed : nullptr;
  archive.removed_callback_data = context;
}

bool iters_persist(GtkListStore* store) {
  return (gtk_tree_model_get_flags(GTK_TREE_MODEL(store)) & GTK_TREE_MODEL_ITERS_PERSIST) != 0;
}

}  // namespace

int compare_object_ids(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  using Compare = int (*)(const char*, const char*);
  for (Compare compare : {Compare{strnatzerocasecmp}, Compare{strnatcasecmp},
                          Compare{strnatzerocmp}, Compare{strnatcmp}}) {
    int result = compare(a, b);
    if (result != 0) return result;
  }
  return std::strcmp(a, b);
}

std::string object_id_sort_key(const char* id_utf8) {
  std::string key;
  // Each order's key is about as long as the ID.
  key.reserve(6 * std::strlen(id_utf8) + 16);
  vel_natural_order_append_key(key, id_utf8, true, true);
  vel_natural_order_append_key(key, id_utf8, true, false);
  vel_natural_order_append_key(key, id_utf8, false, true);
  vel_natural_order_append_key(key, id_utf8, false, false);
  // Last, where nothing follows: a byte comparison, the shorter text first.
  key += id_utf8;
  return key;
}

namespace {

const ListRowKey* row_key(GtkTreeModel* model, GtkTreeIter* iter, int key_column) {
  GValue value = G_VALUE_INIT;
  gtk_tree_model_get_value(model, iter, key_column, &value);
  return static_cast<const ListRowKey*>(g_value_get_pointer(&value));
}

}  // namespace

static_assert(int{WORKSPACE_COLUMN_SORT_KEY} == int{ARCHIVE_COLUMN_SORT_KEY},
              "both lists keep the key in the same column");

const char* list_row_id(GtkTreeModel* model, GtkTreeIter* iter) {
  const ListRowKey* key = row_key(model, iter, ARCHIVE_COLUMN_SORT_KEY);
  return key != nullptr ? key->id_utf8 : nullptr;
}

gint list_store_sort_func(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer data) {
  const auto* sort = static_cast<const StoreSort*>(data);
  if (sort->rows_in_order) return 0;
  // The key column points at each row's ID: a text column's value would be
  // a copy of the text, two allocations per comparison.
  const ListRowKey* key_a = row_key(model, a, sort->key_column);
  const ListRowKey* key_b = row_key(model, b, sort->key_column);
  return compare_object_ids(key_a != nullptr ? key_a->id_utf8 : nullptr,
                            key_b != nullptr ? key_b->id_utf8 : nullptr);
}

std::string fold_for_search(std::string_view text_utf8) {
  // Most IDs are ASCII, whose case folding is lowering A to Z.
  if (std::all_of(text_utf8.begin(), text_utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string folded(text_utf8);
    for (char& c : folded) c = g_ascii_tolower(c);
    return folded;
  }
  gchar* folded = g_utf8_casefold(text_utf8.data(), static_cast<gssize>(text_utf8.size()));
  std::string result = folded != nullptr ? folded : "";
  g_free(folded);
  return result;
}

bool archive_filter_matches(std::string_view folded_filter, const char* folded_id) {
  if (folded_filter.empty()) return true;
  if (folded_id == nullptr) return false;
  return std::string_view(folded_id).find(folded_filter) != std::string_view::npos;
}

gboolean archive_filter_func(GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
  const auto* context = static_cast<const OrganiserContext*>(data);
  if (context->archive_filter_folded.empty()) return TRUE;
  const ListRowKey* key = row_key(model, iter, ARCHIVE_COLUMN_SORT_KEY);
  return archive_filter_matches(context->archive_filter_folded,
                                key != nullptr ? key->folded_id : nullptr);
}

namespace {

void create_archive_filter(OrganiserContext& context);

bool archive_row_shown(GtkTreeModel* store, GtkTreeIter* iter, std::string_view folded_filter) {
  const ListRowKey* key = row_key(store, iter, ARCHIVE_COLUMN_SORT_KEY);
  return archive_filter_matches(folded_filter, key != nullptr ? key->folded_id : nullptr);
}

// What a list view forgets when its model goes, kept as store rows, whose
// iterators persist: the selected rows, the cursor row and the row at the top.
struct ArchiveViewPlace {
  std::vector<GtkTreeIter> selected;
  std::optional<GtkTreeIter> cursor;
  std::optional<GtkTreeIter> top;
};

std::optional<GtkTreeIter> store_row_at(GtkTreeModel* filter, GtkTreePath* path) {
  GtkTreeIter iter;
  if (path == nullptr || !gtk_tree_model_get_iter(filter, &iter, path)) return std::nullopt;
  GtkTreeIter child;
  gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(filter), &child, &iter);
  return child;
}

// The row a keystroke put at the top, until the view has laid out and shows
// it there: until then the view reports the top of a list it has not placed
// yet, and a second keystroke would lose the row. A reference on the store,
// so that a row removed meanwhile is no longer named.
constexpr const char* kPendingTopKey = "vel-pending-top";
constexpr const char* kPendingTopWatchKey = "vel-pending-top-watch";

GtkTreeRowReference* pending_top(GtkTreeView* view) {
  return static_cast<GtkTreeRowReference*>(g_object_get_data(G_OBJECT(view), kPendingTopKey));
}

// Drawn, the view has laid out its rows and scrolled to the pending top.
gboolean forget_pending_top(GtkWidget* view, cairo_t*, gpointer) {
  g_object_set_data(G_OBJECT(view), kPendingTopKey, nullptr);
  return FALSE;
}

void set_pending_top(GtkTreeView* view, GtkTreeModel* store, GtkTreeIter* top) {
  GtkTreeRowReference* reference = nullptr;
  if (top != nullptr) {
    GtkTreePath* path = gtk_tree_model_get_path(store, top);
    reference = gtk_tree_row_reference_new(store, path);
    gtk_tree_path_free(path);
  }
  g_object_set_data_full(G_OBJECT(view), kPendingTopKey, reference,
                         reinterpret_cast<GDestroyNotify>(gtk_tree_row_reference_free));
  if (g_object_get_data(G_OBJECT(view), kPendingTopWatchKey) == nullptr) {
    g_signal_connect(view, "draw", G_CALLBACK(forget_pending_top), nullptr);
    g_object_set_data(G_OBJECT(view), kPendingTopWatchKey, GINT_TO_POINTER(1));
  }
}

// The store row of the pending top, if one is pending and still listed.
std::optional<GtkTreeIter> pending_top_row(GtkTreeView* view, GtkTreeModel* store) {
  GtkTreeRowReference* reference = pending_top(view);
  if (reference == nullptr) return std::nullopt;
  GtkTreePath* path = gtk_tree_row_reference_get_path(reference);
  GtkTreeIter iter;
  const bool listed = path != nullptr && gtk_tree_model_get_iter(store, &iter, path);
  gtk_tree_path_free(path);
  if (!listed) return std::nullopt;
  return iter;
}

ArchiveViewPlace archive_view_place(GtkTreeView* view, GtkTreeModel* store, GtkTreeModel* filter) {
  ArchiveViewPlace place;
  gtk_tree_selection_selected_foreach(
      gtk_tree_view_get_selection(view),
      [](GtkTreeModel* model, GtkTreePath*, GtkTreeIter* iter, gpointer data) {
        GtkTreeIter child;
        gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(model), &child,
                                                         iter);
        static_cast<std::vector<GtkTreeIter>*>(data)->push_back(child);
      },
      &place.selected);
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(view, &cursor, nullptr);
  place.cursor = store_row_at(filter, cursor);
  gtk_tree_path_free(cursor);
  place.top = pending_top_row(view, store);
  if (place.top) return place;
  // The row at the top edge: at its first pixel line, as the line above it
  // counts as the row that ends there.
  GtkTreePath* top = nullptr;
  if (gtk_tree_view_get_path_at_pos(view, 0, 1, &top, nullptr, nullptr, nullptr)) {
    place.top = store_row_at(filter, top);
    gtk_tree_path_free(top);
  }
  return place;
}

// The filter's path of a store row it shows.
GtkTreePath* shown_path(GtkTreeModel* filter, GtkTreeIter* store_row) {
  GtkTreeIter iter;
  if (!gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &iter,
                                                        store_row)) {
    return nullptr;
  }
  return gtk_tree_model_get_path(filter, &iter);
}

// The row at the top if still shown, else the next shown row below it, else
// the last shown row above it.
std::optional<GtkTreeIter> new_top_row(GtkTreeModel* store, GtkTreeIter top,
                                       std::string_view folded_filter) {
  GtkTreeIter iter = top;
  do {
    if (archive_row_shown(store, &iter, folded_filter)) return iter;
  } while (gtk_tree_model_iter_next(store, &iter));
  iter = top;
  while (gtk_tree_model_iter_previous(store, &iter)) {
    if (archive_row_shown(store, &iter, folded_filter)) return iter;
  }
  return std::nullopt;
}

// Scrolls the row (or the next shown below it, else the last above it) to
// the top, and keeps it as the pending top until the view has laid out.
void scroll_to_top_row(GtkTreeView* view, GtkTreeModel* store, GtkTreeModel* filter,
                       GtkTreeIter top, std::string_view folded_filter) {
  std::optional<GtkTreeIter> row = new_top_row(store, top, folded_filter);
  GtkTreePath* path = row ? shown_path(filter, &*row) : nullptr;
  if (path != nullptr) gtk_tree_view_scroll_to_cell(view, path, nullptr, TRUE, 0.0f, 0.0f);
  gtk_tree_path_free(path);
  set_pending_top(view, store, path != nullptr ? &*row : nullptr);
}

void restore_archive_view_place(GtkTreeView* view, GtkTreeModel* store, GtkTreeModel* filter,
                                ArchiveViewPlace& place, std::string_view folded_filter) {
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  if (place.cursor && archive_row_shown(store, &*place.cursor, folded_filter)) {
    GtkTreePath* path = shown_path(filter, &*place.cursor);
    // Setting the cursor selects its row; the selection is put back below.
    if (path != nullptr) gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
    gtk_tree_path_free(path);
    gtk_tree_selection_unselect_all(selection);
  }
  // Contiguous runs at a time: rows one by one would cost a walk each.
  int run_start = -1;
  int run_end = -1;
  auto select_run = [&] {
    if (run_start < 0) return;
    GtkTreePath* start = gtk_tree_path_new_from_indices(run_start, -1);
    GtkTreePath* end = gtk_tree_path_new_from_indices(run_end, -1);
    gtk_tree_selection_select_range(selection, start, end);
    gtk_tree_path_free(start);
    gtk_tree_path_free(end);
  };
  for (GtkTreeIter& row : place.selected) {
    if (!archive_row_shown(store, &row, folded_filter)) continue;
    GtkTreePath* path = shown_path(filter, &row);
    if (path == nullptr) continue;
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    if (run_start >= 0 && index == run_end + 1) {
      run_end = index;
      continue;
    }
    select_run();
    run_start = run_end = index;
  }
  select_run();
  if (place.top) scroll_to_top_row(view, store, filter, *place.top, folded_filter);
}

// The selection's handlers hear of the outcome of a filter change once, not
// of each row and step: the window's counts the selected rows, so once a row
// would be quadratic. Emitted at the end when the selection changed, or
// always when asked.
class SelectionChangedOnce {
 public:
  explicit SelectionChangedOnce(GtkTreeSelection* selection, bool always)
      : selection_(selection), changed_(always) {
    signal_ = g_signal_lookup("changed", GTK_TYPE_TREE_SELECTION);
    while (const gulong handler = g_signal_handler_find(
               selection,
               static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), signal_,
               0, nullptr, nullptr, nullptr)) {
      g_signal_handler_block(selection, handler);
      blocked_.push_back(handler);
    }
    watch_ = g_signal_connect_swapped(
        selection, "changed", G_CALLBACK(+[](bool* changed) { *changed = true; }), &changed_);
  }
  SelectionChangedOnce(const SelectionChangedOnce&) = delete;
  SelectionChangedOnce& operator=(const SelectionChangedOnce&) = delete;
  ~SelectionChangedOnce() {
    g_signal_handler_disconnect(selection_, watch_);
    for (gulong handler : blocked_) g_signal_handler_unblock(selection_, handler);
    if (changed_) g_signal_emit(selection_, signal_, 0);
  }

 private:
  GtkTreeSelection* selection_;
  guint signal_ = 0;
  std::vector<gulong> blocked_;
  gulong watch_ = 0;
  bool changed_;
};

// A list view whose cursor row goes moves the cursor to a neighbour and
// selects it in place of the user's selection. A cursor row about to be
// hidden is let go first: set past the last row, the cursor is unset and the
// selection left alone.
void let_go_of_hidden_cursor(GtkTreeView* view, GtkTreeModel* store, GtkTreeModel* filter,
                             std::string_view folded_filter) {
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(view, &cursor, nullptr);
  std::optional<GtkTreeIter> row = store_row_at(filter, cursor);
  gtk_tree_path_free(cursor);
  if (!row || archive_row_shown(store, &*row, folded_filter)) return;
  GtkTreePath* past_end =
      gtk_tree_path_new_from_indices(gtk_tree_model_iter_n_children(filter, nullptr), -1);
  gtk_tree_view_set_cursor(view, past_end, nullptr, FALSE);
  gtk_tree_path_free(past_end);
}

// Over 20,000 rows, a row that comes or goes costs the filter and the view
// about 4.5 us told one by one; taken afresh, the view costs about 1 us for
// each row it shows before and after the keystroke.
constexpr size_t kDetachedRowCost = 4;
// Below this the rows told one by one take a few milliseconds at most, and
// the view keeps its place to the pixel.
constexpr size_t kFewestRowsToDetach = 1000;

bool view_better_detached(size_t changed, size_t shown_before, size_t shown_after) {
  return changed >= kFewestRowsToDetach && changed * kDetachedRowCost >= shown_before + shown_after;
}

}  // namespace

void set_archive_filter_text(OrganiserContext& context, const char* text_utf8) {
  const std::string before = std::exchange(context.archive_filter_folded,
                                           fold_for_search(text_utf8 != nullptr ? text_utf8 : ""));
  if (before == context.archive_filter_folded || context.archive_list_store == nullptr) return;
  const std::string& after = context.archive_filter_folded;
  // Only the rows that come or go are told to the filter: a refilter tells
  // the view of every row it keeps showing too, which for a keystroke that
  // leaves most of a long list shown was most of its time.
  GtkTreeModel* store = GTK_TREE_MODEL(context.archive_list_store);
  GtkTreeModel* filter = context.archive_filter_model;
  LiveRows& live = *live_rows(context.archive_list_store);
  live.folded_filter = after;
  std::vector<GtkTreeIter> changed;
  size_t shown_after = 0;
  for (RowHandle* handle : live.rows) {
    const bool shown = archive_filter_matches(after, handle->key.folded_id);
    shown_after += shown;
    if (handle->shown != shown) {
      handle->shown = shown;
      changed.push_back(handle->iter);
    }
  }
  // During a bulk change the filter is made afresh at its end.
  if (filter == nullptr) return;
  auto tell_filter = [&] {
    for (GtkTreeIter& row : changed) {
      GtkTreePath* path = gtk_tree_model_get_path(store, &row);
      gtk_tree_model_row_changed(store, path, &row);
      gtk_tree_path_free(path);
    }
  };
  auto* view = GTK_TREE_VIEW(context.archive_page.list_view);
  if (view == nullptr || gtk_tree_view_get_model(view) != filter) {
    tell_filter();
    return;
  }
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
  const size_t shown_before = static_cast<size_t>(gtk_tree_model_iter_n_children(filter, nullptr));
  if (!view_better_detached(changed.size(), shown_before, shown_after)) {
    // The selected rows that stay shown stay selected, and no other row is.
    SelectionChangedOnce once(selection, false);
    std::optional<GtkTreeIter> top = pending_top_row(view, store);
    let_go_of_hidden_cursor(view, store, filter, after);
    tell_filter();
    // The view has not scrolled to that top yet; told of these rows, it may
    // have lost it.
    if (top) scroll_to_top_row(view, store, filter, *top, after);
    return;
  }
  ArchiveViewPlace place = archive_view_place(view, store, filter);
  SelectionChangedOnce once(selection, true);
  // A new filter builds its rows in one pass; the old one, told of each row,
  // would take about as long as the view took for them.
  gtk_tree_view_set_model(view, nullptr);
  g_clear_object(&context.archive_filter_model);
  create_archive_filter(context);
  filter = context.archive_filter_model;
  gtk_tree_view_set_model(view, filter);
  restore_archive_view_place(view, store, filter, place, after);
}

namespace {

void create_archive_filter(OrganiserContext& context) {
  context.archive_filter_model =
      gtk_tree_model_filter_new(GTK_TREE_MODEL(context.archive_list_store), nullptr);
  gtk_tree_model_filter_set_visible_func(GTK_TREE_MODEL_FILTER(context.archive_filter_model),
                                         archive_filter_func, &context, nullptr);
}

}  // namespace

void begin_archive_bulk_change(OrganiserContext& context) {
  if (context.archive_page.list_view != nullptr)
    gtk_tree_view_set_model(GTK_TREE_VIEW(context.archive_page.list_view), nullptr);
  g_clear_object(&context.archive_filter_model);
  hold_back_rows(context.archive_list_store);
}

void end_archive_bulk_change(OrganiserContext& context) {
  GtkListStore* store = context.archive_list_store;
  RowValues values{G_TYPE_POINTER, G_TYPE_STRING};
  add_pending_rows(store, [&](RowHandle& handle) {
    insert_archive_row(store, static_cast<const VelArchiveEntry*>(handle.pending_entry), handle,
                       values);
  });
  create_archive_filter(context);
  if (context.archive_page.list_view != nullptr)
    gtk_tree_view_set_model(GTK_TREE_VIEW(context.archive_page.list_view),
                            context.archive_filter_model);
}

void begin_workspace_bulk_change(OrganiserContext& context) {
  if (context.workspace_page.list_view != nullptr)
    gtk_tree_view_set_model(GTK_TREE_VIEW(context.workspace_page.list_view), nullptr);
  hold_back_rows(context.workspace_list_store);
}

void end_workspace_bulk_change(OrganiserContext& context) {
  GtkListStore* store = context.workspace_list_store;
  RowValues values{G_TYPE_POINTER, G_TYPE_POINTER};
  add_pending_rows(store, [&](RowHandle& handle) {
    insert_workspace_row(store, static_cast<const VelWorkspaceObjectFile*>(handle.pending_entry),
                         handle, values);
  });
  if (context.workspace_page.list_view != nullptr)
    gtk_tree_view_set_model(GTK_TREE_VIEW(context.workspace_page.list_view),
                            GTK_TREE_MODEL(context.workspace_list_store));
}

bool create_list_stores(OrganiserContext& context) {
  context.workspace_list_store = gtk_list_store_new(2, G_TYPE_POINTER, G_TYPE_POINTER);
  context.archive_list_store = gtk_list_store_new(2, G_TYPE_POINTER, G_TYPE_STRING);
  set_sorted_on_ids(context.workspace_list_store, WORKSPACE_COLUMN_SORT_KEY);
  set_sorted_on_ids(context.archive_list_store, ARCHIVE_COLUMN_SORT_KEY);
  keep_live_rows(context.archive_list_store);
  create_archive_filter(context);
  return iters_persist(context.workspace_list_store) && iters_persist(context.archive_list_store);
}

void release_list_stores(OrganiserContext& context) {
  g_clear_object(&context.archive_filter_model);
  g_clear_object(&context.archive_list_store);
  g_clear_object(&context.workspace_list_store);
}

void workspace_entry_added(VelWorkspaceObjectFile* entry, void* data) {
  auto* context = static_cast<OrganiserContext*>(data);
  GtkListStore* store = context->workspace_list_store;
  RowHandle* handle = new_row_handle(entry->object_id, false);
  if (!add_row(store, entry, handle)) return;
  RowValues values{G_TYPE_POINTER, G_TYPE_POINTER};
  insert_workspace_row(store, entry, *handle, values);
}

void workspace_entry_changed(VelWorkspaceObjectFile* entry, void* data) {
  auto* context = static_cast<OrganiserContext*>(data);
  RowHandle* handle = row_handle(entry);
  // A pending row shows the entry as it is when it goes in.
  if (handle == nullptr || handle->pending) return;
  GtkTreeModel* model = GTK_TREE_MODEL(context->workspace_list_store);
  GtkTreePath* path = gtk_tree_model_get_path(model, &handle->iter);
  gtk_tree_model_row_changed(model, path, &handle->iter);
  gtk_tree_path_free(path);
}

void workspace_entry_removed(VelWorkspaceObjectFile* entry, void* data) {
  remove_row(static_cast<OrganiserContext*>(data)->workspace_list_store, entry);
}

void connect_workspace_list(OrganiserContext& context) {
  point_workspace_announcements(*context.workspace, &context);
}

void disconnect_workspace_list(OrganiserContext& context) {
  point_workspace_announcements(*context.workspace, nullptr);
}

void release_workspace_row_handles(OrganiserContext& context) {
  // The rows keep pointers to the handles' IDs: no sort may read them after.
  if (context.workspace_list_store != nullptr) set_unsorted(context.workspace_list_store);
  for (VelWorkspaceObjectFile* entry : context.workspace->object_files) remove_row(nullptr, entry);
}

void archive_entry_added(VelArchiveEntry* entry, void* data) {
  auto* context = static_cast<OrganiserContext*>(data);
  GtkListStore* store = context->archive_list_store;
  RowHandle* handle = new_row_handle(entry->object_id, true);
  if (!add_row(store, entry, handle)) return;
  RowValues values{G_TYPE_POINTER, G_TYPE_STRING};
  insert_archive_row(store, entry, *handle, values);
}

void archive_entry_lock_changed(VelArchiveEntry* entry, void* data) {
  auto* context = static_cast<OrganiserContext*>(data);
  RowHandle* handle = row_handle(entry);
  // A pending row takes the lock as it is when it goes in.
  if (handle == nullptr || handle->pending) return;
  gtk_list_store_set(context->archive_list_store, &handle->iter, ARCHIVE_COLUMN_ICON,
                     entry->locked ? kLockedIconName : nullptr, -1);
}

void archive_entry_removed(VelArchiveEntry* entry, void* data) {
  remove_row(static_cast<OrganiserContext*>(data)->archive_list_store, entry);
}

void attach_archive(OrganiserContext& context, std::unique_ptr<VelArchive> archive) {
  context.archive = std::move(archive);
  point_archive_announcements(*context.archive, &context);
}

void close_archive(OrganiserContext& context) {
  if (!context.archive) return;
  VelArchive& a = *context.archive;
  point_archive_announcements(a, nullptr);
  // The rows keep pointers to the handles' IDs: no sort may read them after.
  if (context.archive_list_store != nullptr) set_unsorted(context.archive_list_store);
  for (VelArchiveEntry* entry : a.entries) remove_row(nullptr, entry);
  if (context.archive_list_store != nullptr) live_rows(context.archive_list_store)->rows.clear();
  vel_archive_close(context.archive.release());
}

bool workspace_entry_is_red(const VelWorkspaceObjectFile& entry) {
  return entry.id_matches == 0;
}

std::string workspace_entry_report_text(const VelSettings* settings,
                                        const VelWorkspaceObjectFile& entry) {
  // A red row's summary is of no use or of another object.
  if (workspace_entry_is_red(entry) || !entry.summary || !entry.summary->latest_report) return {};
  return vel_util_get_report_string(settings, *entry.summary->latest_report);
}

VelWorkspaceObjectFile* workspace_list_get_entry(GtkTreeModel* model, GtkTreeIter* iter) {
  gpointer entry = nullptr;
  gtk_tree_model_get(model, iter, WORKSPACE_COLUMN_ENTRY, &entry, -1);
  return static_cast<VelWorkspaceObjectFile*>(entry);
}

void fit_workspace_id_column(OrganiserContext& context) {
  GtkWidget* view = context.workspace_page.list_view;
  GtkTreeViewColumn* column =
      view != nullptr ? gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0) : nullptr;
  if (column == nullptr || context.workspace == nullptr) return;
  const auto& files = context.workspace->object_files;
  size_t longest = 0;
  for (const VelWorkspaceObjectFile* entry : files)
    longest = std::max(longest, entry->object_id.size());
  // Letters differ in width: a few characters fewer may still be wider.
  const size_t shortest_measured = longest - std::min<size_t>(longest, 3);
  constexpr int kMostMeasured = 256;
  int widest = 0;
  int measured = 0;
  PangoLayout* layout = gtk_widget_create_pango_layout(view, nullptr);
  for (const VelWorkspaceObjectFile* entry : files) {
    if (entry->object_id.size() < shortest_measured) continue;
    const std::string id = vel_convert_latin1_to_utf8(entry->object_id);
    pango_layout_set_text(layout, id.c_str(), static_cast<int>(id.size()));
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    widest = std::max(widest, width);
    if (++measured == kMostMeasured) break;
  }
  g_object_unref(layout);
  int padding = 0;
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  if (cells != nullptr)
    gtk_cell_renderer_get_padding(GTK_CELL_RENDERER(cells->data), &padding, nullptr);
  g_list_free(cells);
  int heading = 0;
  gtk_widget_get_preferred_width(gtk_tree_view_column_get_button(column), nullptr, &heading);
  // The column's own spacing around its cell, as the view measures it.
  constexpr int kColumnSpacing = 4;
  // The list never scrolls sideways: a wider column would widen the window.
  const int width = std::max(
      heading, std::min(widest + 2 * padding + kColumnSpacing, kWorkspaceIdColumnMostWidth));
  if (gtk_tree_view_column_get_fixed_width(column) != width)
    gtk_tree_view_column_set_fixed_width(column, width);
}

void refresh_current_list(OrganiserContext& context) {
  if (context.current_page == 0) {
    const bool first_fill =
        gtk_tree_model_iter_n_children(GTK_TREE_MODEL(context.workspace_list_store), nullptr) == 0;
    if (first_fill) begin_workspace_bulk_change(context);
    // One listing serves the clean-up and the refresh.
    vel_workspace_clean_up_and_refresh(*context.workspace, kStaleTemporaryFileSeconds);
    if (first_fill) end_workspace_bulk_change(context);
    fit_workspace_id_column(context);
  } else if (context.current_page == 1 && context.archive) {
    const bool first_fill =
        gtk_tree_model_iter_n_children(GTK_TREE_MODEL(context.archive_list_store), nullptr) == 0;
    if (first_fill) begin_archive_bulk_change(context);
    // One listing serves the clean-up, the repair and the refresh.
    vel_archive_clean_up_and_refresh(*context.archive, kStaleTemporaryFileSeconds);
    if (first_fill) end_archive_bulk_change(context);
  } else {
    return;
  }
  context.last_refresh_time = vel_window_stack_get_time();
}

void refresh_current_list_clearing_selection(OrganiserContext& context) {
  GtkTreeSelection* selection =
      gtk_tree_view_get_selection(GTK_TREE_VIEW(context.workspace_page.list_view));
  gtk_tree_selection_unselect_all(selection);
  refresh_current_list(context);
  gtk_tree_selection_unselect_all(selection);
}

std::vector<std::string> selected_object_ids_utf8(GtkWidget* list_view) {
  std::vector<std::string> ids;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list_view));
  GtkTreeModel* model = nullptr;
  GList* rows = gtk_tree_selection_get_selected_rows(selection, &model);
  for (GList* row = rows; row != nullptr; row = row->next) {
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath*>(row->data))) continue;
    const char* id = list_row_id(model, &iter);
    if (id != nullptr) ids.emplace_back(id);
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return ids;
}

std::vector<std::string> selected_object_ids_latin1(GtkWidget* list_view) {
  std::vector<std::string> ids;
  for (const std::string& id_utf8 : selected_object_ids_utf8(list_view)) {
    std::optional<std::string> id = vel_convert_utf8_to_latin1(id_utf8);
    if (id) ids.push_back(std::move(*id));
  }
  return ids;
}

namespace {

// A tooltip line as long as a message's; narrower where the monitor is.
constexpr int kIdTooltipMostChars = 70;
constexpr const char* kIdTooltipLabel = "velmoranth-id-tooltip-label";

// The list's own label for the tooltip: GTK's wraps only between words, and
// an ID may be 240 characters without a space.
GtkWidget* id_tooltip_label(GtkWidget* view, const char* id) {
  auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kIdTooltipLabel));
  if (label == nullptr) {
    label = vel_gui_create_label(nullptr, 0.0f, 0.0f);
    // The tooltip takes its own reference while it shows the label.
    g_object_set_data_full(G_OBJECT(view), kIdTooltipLabel, g_object_ref_sink(label),
                           g_object_unref);
  }
  gtk_label_set_text(GTK_LABEL(label), id);
  int most_chars = kIdTooltipMostChars;
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(view));
  if (monitor != nullptr) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(gtk_widget_get_pango_context(label), nullptr, nullptr);
    const int char_width = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                    pango_font_metrics_get_approximate_digit_width(metrics));
    pango_font_metrics_unref(metrics);
    // Room for the tooltip's border and padding on either side.
    constexpr int kTooltipFrame = 32;
    const int fitting = (area.width - kTooltipFrame) * PANGO_SCALE / std::max(char_width, 1);
    most_chars = std::clamp(fitting, 1, kIdTooltipMostChars);
  }
  vel_gui_wrap_label_anywhere(label, most_chars);
  return label;
}

// The full ID of a row whose ID the list shows cut short, over its ID cell.
gboolean on_id_query_tooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard_mode,
                             GtkTooltip* tooltip, gpointer data) {
  GtkTreeView* view = GTK_TREE_VIEW(widget);
  auto* id_column = static_cast<GtkTreeViewColumn*>(data);
  GtkTreeModel* model = nullptr;
  GtkTreePath* path = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_view_get_tooltip_context(view, &x, &y, keyboard_mode, &model, &path, &iter))
    return FALSE;
  GtkTreeViewColumn* column = id_column;
  if (!keyboard_mode) {
    // The context gave the place in the rows' coordinates.
    column = nullptr;
    gtk_tree_view_get_path_at_pos(view, x, y, nullptr, &column, nullptr, nullptr);
  }
  gchar* id = nullptr;
  if (column == id_column) {
    // What the cell shows, whether from a column of the store or a data function.
    gtk_tree_view_column_cell_set_cell_data(id_column, model, &iter, FALSE, FALSE);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(id_column));
    if (cells != nullptr) g_object_get(cells->data, "text", &id, nullptr);
    g_list_free(cells);
  }
  bool cut_short = false;
  if (id != nullptr) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, id);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(view, path, id_column, &cell);
    cut_short = width > cell.width;
  }
  if (cut_short) {
    gtk_tooltip_set_custom(tooltip, id_tooltip_label(widget, id));
    gtk_tree_view_set_tooltip_cell(view, tooltip, path, id_column, nullptr);
  }
  g_free(id);
  gtk_tree_path_free(path);
  return cut_short;
}

}  // namespace

void cut_ids_short(GtkTreeView* view, GtkTreeViewColumn* id_column) {
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(id_column));
  for (GList* cell = cells; cell != nullptr; cell = cell->next)
    g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  g_list_free(cells);
  gtk_widget_set_has_tooltip(GTK_WIDGET(view), TRUE);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(on_id_query_tooltip), id_column);
}
