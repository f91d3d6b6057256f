// The Organiser's two lists: the workspace's and the archive's object files,
// kept current by the announcements of the incremental refreshes. Each row
// belongs to one entry, whose row handle (an iterator of the list store and
// the ID the row sorts by) is attached to it in the sticky table, so that a change or removal finds
// its row at once; rows change in place and are never rebuilt. Needs no display, so the test tool
// lists through the same code. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive.h"
#include "core/workspace.h"
#include "organiser/organiser_context.h"

// The sticky-table key of the row handles.
inline constexpr uint32_t kRowHandleKey = 0;

// What a row's key column points at, held by the row's handle: the sort and
// the search filter read it without copying text out of the store.
struct ListRowKey {
  const char* id_utf8;
  const char* folded_id;  // case-folded for the search; null in the workspace list
};

// The rows of both lists keep their ID only in the key, in their first
// column: a text column would copy every ID into the store. The ID cells
// show it through list_row_id().
enum {
  WORKSPACE_COLUMN_SORT_KEY = 0,  // G_TYPE_POINTER, const ListRowKey*
  WORKSPACE_COLUMN_ENTRY = 1,     // G_TYPE_POINTER, VelWorkspaceObjectFile*
};
enum {
  ARCHIVE_COLUMN_SORT_KEY = 0,  // G_TYPE_POINTER, const ListRowKey*
  // Last, so that a row that is not locked has no value stored for it.
  ARCHIVE_COLUMN_ICON = 1,  // G_TYPE_STRING, null when not locked
};

inline constexpr const char* kLockedIconName = "changes-prevent-symbolic";

// Object IDs in the lists' order: strnatzerocasecmp, then strnatcasecmp,
// strnatzerocmp, strnatcmp and a byte comparison; the first that tells them
// apart decides. A missing text comes first.
int compare_object_ids(const char* a, const char* b);
// A key whose byte order (std::string's) is compare_object_ids' order of the
// IDs: made once per ID for a sort of many, it spares the sort every natural
// comparison, each of which reads both IDs up to five times.
std::string object_id_sort_key(const char* id_utf8);
// Compares the rows' IDs; the data is the store's sort state, which
// create_list_stores sets up.
gint list_store_sort_func(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer data);

// The ID (UTF-8) of a row of either list, of the store or the archive's
// filter; null for a row without a key. Not for the rows left behind when
// the row handles are dropped (a closed archive, a released workspace list).
const char* list_row_id(GtkTreeModel* model, GtkTreeIter* iter);

// The UTF-8 text case-folded for the search filter.
std::string fold_for_search(std::string_view text_utf8);
// Whether a row of the folded ID shows under the folded filter: every row
// with an empty filter, else one whose ID contains the filter (a row without
// an ID text never).
bool archive_filter_matches(std::string_view folded_filter, const char* folded_id);
// The filter model's visible function; the data is the context.
gboolean archive_filter_func(GtkTreeModel* model, GtkTreeIter* iter, gpointer data);
// Keeps the filter's folded text and filters the archive list again. When
// many rows come or go, the archive list view gets a new filter model rather
// than hearing of them row by row. Either way the view keeps its cursor row
// if shown (else it has none) and the row at its top (if hidden, the next
// shown row below it, else the last above it), also when the keystroke comes
// before the view laid out the last one's rows; the selected rows afterwards
// are exactly those selected before that stay shown, so a row the filter hid
// comes back unselected. The selection's "changed" is emitted once, when it
// changed (always on the first way).
void set_archive_filter_text(OrganiserContext& context, const char* text_utf8);

// The filter model updates every later row on each row the store gains or
// loses, which makes filling or emptying a long list quadratic. Around such a
// bulk change the archive list view goes without a filter, and the new one
// made over the changed store costs one pass.
// Rows added meanwhile are held back and go in at the end, sorted once
// outside the store: one row at a time into a sorted store costs a search and
// a move each. A held-back row follows its entry's changes and removal.
void begin_archive_bulk_change(OrganiserContext& context);
void end_archive_bulk_change(OrganiserContext& context);
// The same for the workspace list, whose view has no filter.
void begin_workspace_bulk_change(OrganiserContext& context);
void end_workspace_bulk_change(OrganiserContext& context);

// The three models, sorted on their ID column; false when a store cannot
// keep its iterators across changes, which the row handles need.
bool create_list_stores(OrganiserContext& context);
void release_list_stores(OrganiserContext& context);

// The workspace's announcements, with the context as data.
void workspace_entry_added(VelWorkspaceObjectFile* entry, void* data);
void workspace_entry_changed(VelWorkspaceObjectFile* entry, void* data);
// Called before the entry is freed: the row goes with it.
void workspace_entry_removed(VelWorkspaceObjectFile* entry, void* data);
// Points the workspace's announcements at the lists, or clears them.
void connect_workspace_list(OrganiserContext& context);
void disconnect_workspace_list(OrganiserContext& context);
// Drops the row handle of every workspace entry (the rows stay, their keys
// and so their IDs gone with the handles, so the store goes unsorted until it
// is emptied).
void release_workspace_row_handles(OrganiserContext& context);

// The archive's announcements, with the context as data.
void archive_entry_added(VelArchiveEntry* entry, void* data);
void archive_entry_lock_changed(VelArchiveEntry* entry, void* data);
void archive_entry_removed(VelArchiveEntry* entry, void* data);
// Takes the opened archive and points its announcements at the list.
void attach_archive(OrganiserContext& context, std::unique_ptr<VelArchive> archive);
// Clears the announcements, drops every entry's row handle and closes the
// archive; the rows stay, without their keys and so without their IDs, and
// the store unsorted, until the caller clears it.
void close_archive(OrganiserContext& context);

// What the workspace list's cells show of an entry: the ID in red when the
// file could not be read or names another object, and the latest report
// ("Date  Description  (Signature)") when the summary has one and the row
// is not red, else "".
bool workspace_entry_is_red(const VelWorkspaceObjectFile& entry);
std::string workspace_entry_report_text(const VelSettings* settings,
                                        const VelWorkspaceObjectFile& entry);

// The entry of a workspace row, or null.
VelWorkspaceObjectFile* workspace_list_get_entry(GtkTreeModel* model, GtkTreeIter* iter);

// The IDs (UTF-8) of the list view's selected rows in list order. Actions
// work on this copy: a refresh during one of their questions may remove rows.
std::vector<std::string> selected_object_ids_utf8(GtkWidget* list_view);
// The same in ISO-8859-1; an ID that does not convert is left out.
std::vector<std::string> selected_object_ids_latin1(GtkWidget* list_view);

// Refreshes the list of the current page (the archive's only while one is
// open; its first fill as a bulk change) and notes the stack's clock
// afterwards as the last refresh time.
void refresh_current_list(OrganiserContext& context);

// Sets the workspace list view's ID column as wide as its heading or its
// widest ID, whichever is wider, but no wider than the most below (a longer
// ID is cut short). Only the IDs of the most characters are laid out:
// measuring every row would lay out every ID. No view: nothing.
void fit_workspace_id_column(OrganiserContext& context);
// About 60 characters of an ID: the window's width never depends on its
// longest ID.
inline constexpr int kWorkspaceIdColumnMostWidth = 480;
// An ID of any length takes no more room than the list view's ID column
// has: cut short at its end, the full ID in a tooltip over a row's cut ID.
// The column's first cell is a text cell showing the ID.
void cut_ids_short(GtkTreeView* view, GtkTreeViewColumn* id_column);
// The closing refresh of an action that removes the selected workspace rows
// (Check in, Delete): the selection is cleared first, and again afterwards,
// since the list hands the selection to the neighbour of a removed cursor
// row.
void refresh_current_list_clearing_selection(OrganiserContext& context);

// A save or check-out killed mid-write leaves its hidden temporary file
// behind; one untouched for a day belongs to no write still running. The
// refresh removes such leftovers from the listing it makes anyway.
inline constexpr int64_t kStaleTemporaryFileSeconds = 24 * 60 * 60;
