/*
 * Builds and runs a modal list of remark codes. Add opens the remark menu, and each returned
 * remark whose code is not yet listed moves into a sorted VelRemarkList held by the dialog,
 * gaining a row that shows its text and keeps its pointer. Remove takes away the selected row and
 * destroys its remark. OK hands over the whole list only when it holds at least one remark; Cancel
 * or closing the window yields null. All handlers share one dialog struct local to the run
 * function, whose address they receive while the window runs.
 */
#include "editor/multiple_codes_dialog.h"

#include <gtk/gtk.h>

#include <utility>

#include "editor/remark_menu.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/message.h"
#include "toolkit/toolkit_raii.h"

namespace {

// Column indices of the list store, in the order of the types given to gtk_list_store_new: the
// shown text, then the remark pointer.
enum { kTextColumn, kRemarkColumn };

struct MultipleCodesDialog {
  EditorContext* context = nullptr;
  GtkWidget* window = nullptr;
  // Borrowed from the VelGObjectPtr in the run function, which holds the store's reference until
  // that function returns.
  GtkListStore* store = nullptr;
  GtkWidget* tree = nullptr;
  GtkWidget* remove = nullptr;
  // Starts as an empty list, so OK before any Add finds it empty and does nothing; the rows point
  // at the remarks it holds.
  std::unique_ptr<VelRemarkList> selected = vel_remark_list_new();
  // Stays null unless OK moves the selected list here; the run function returns it.
  std::unique_ptr<VelRemarkList> result;
};

void on_selection_changed(GtkTreeSelection* selection, gpointer data) {
  auto* d = static_cast<MultipleCodesDialog*>(data);
  // Passes 0 when a row is selected and 1 when none is, the same 1 the run function sets while the
  // list is still empty.
  vel_gui_set_sensitivity(d->remove,
                          gtk_tree_selection_get_selected(selection, nullptr, nullptr) ? 0 : 1);
}

void on_add(GtkButton*, gpointer data) {
  auto* d = static_cast<MultipleCodesDialog*>(data);
  // The menu runs with false as its flag; a null result means nothing was picked, and the list
  // stays as it is.
  std::unique_ptr<VelRemarkList> returned = run_remark_menu(*d->context, false);
  if (!returned) return;
  // Only the remarks that were moved get rows, in the order the menu returned them; refused ones
  // stay in `returned`, which this handler drops at its end.
  for (VelRemark* remark : multiple_codes_take(d->context->window_stack, *d->selected, *returned)) {
    GtkTreeIter iter;
    gtk_list_store_append(d->store, &iter);
    // The row keeps only the pointer into the selected list, which lets Remove find the remark
    // again.
    gtk_list_store_set(d->store, &iter, kTextColumn,
                       remark_menu_get_remark_text(*d->context, *remark).c_str(), kRemarkColumn,
                       remark, -1);
  }
}

void on_remove(GtkButton*, gpointer data) {
  auto* d = static_cast<MultipleCodesDialog*>(data);
  GtkTreeIter iter;
  // Nothing happens when no row is selected.
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(d->tree)), nullptr,
                                       &iter))
    return;
  gpointer remark = nullptr;
  // The pointer is read before the row goes, because `iter` no longer names this row after
  // removal.
  gtk_tree_model_get(GTK_TREE_MODEL(d->store), &iter, kRemarkColumn, &remark, -1);
  gtk_list_store_remove(d->store, &iter);
  // The row is gone before the remark is destroyed, so the store never holds a pointer to a
  // destroyed remark.
  vel_remark_destroy(static_cast<VelRemark*>(remark));
}

void on_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<MultipleCodesDialog*>(data);
  // An empty list keeps the dialog open, with no message.
  if (d->selected->empty()) return;
  // After the move `selected` is null; the window is destroyed right after, so no handler reads it
  // again.
  d->result = std::move(d->selected);
  gtk_widget_destroy(d->window);
}

void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

// Saves each remark's successor before unlinking it, since vel_remark_remove takes the remark out
// of that chain. The duplicate test looks at `selected` as it grows, so of two remarks with the
// same code in one batch the first moves and the second is refused with its own message. Example:
// selected {B}, returned {C, B, A}: C moves, B is refused, A moves; selected ends sorted as A, B,
// C and the result is {C, A}.
std::vector<VelRemark*> multiple_codes_take(VelWindowStack* window_stack, VelRemarkList& selected,
                                            VelRemarkList& returned) {
  std::vector<VelRemark*> moved;
  VelRemark* remark = returned.first();
  while (remark != nullptr) {
    VelRemark* next = remark->next_record();
    if (vel_remark_list_get_remark_for_code(selected, remark->code) != nullptr) {
      vel_message_show_error(window_stack, "That code has already been selected.");
    } else {
      moved.push_back(vel_remark_list_add_remark_sorted(selected, vel_remark_remove(remark)));
    }
    remark = next;
  }
  return moved;
}

std::unique_ptr<VelRemarkList> run_multiple_codes_dialog(EditorContext& context) {
  MultipleCodesDialog d;
  d.context = &context;
  auto store =
      VelGObjectPtr<GtkListStore>::adopt(gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_POINTER));
  d.store = store.get();
  d.window = vel_gui_create_window("Select multiple codes");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  GtkWidget* frame_box =
      vel_gui_pack_hbox_in_frame(box, true, "Select which remark codes to place", true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(frame_box, 300, 300, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  d.tree = vel_gui_add_tree_view(scrolled, false, true, false);
  gtk_tree_view_set_model(GTK_TREE_VIEW(d.tree), GTK_TREE_MODEL(d.store));
  GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
      "Remark code", gtk_cell_renderer_text_new(), "text", kTextColumn, nullptr);
  // Fixed-height mode takes only fixed-size columns.
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_append_column(GTK_TREE_VIEW(d.tree), column);
  GtkWidget* buttons_column = vel_gui_pack_vbox(frame_box, false, true);
  GtkWidget* add = vel_gui_pack_button(buttons_column, "Add", false);
  d.remove = vel_gui_create_button("Remove");
  gtk_box_pack_end(GTK_BOX(buttons_column), d.remove, FALSE, FALSE, 0);
  // Nothing is selected yet, so Remove starts in the same state on_selection_changed gives an
  // empty selection.
  vel_gui_set_sensitivity(d.remove, 1);
  const VelGuiOkCancelRow row = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = row.ok;
  GtkWidget* cancel = row.cancel;
  // Every handler gets &d, a local of this function, so the run call below must not return while
  // the window can still fire them.
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.tree)), "changed",
                   G_CALLBACK(on_selection_changed), &d);
  g_signal_connect(add, "clicked", G_CALLBACK(on_add), &d);
  g_signal_connect(d.remove, "clicked", G_CALLBACK(on_remove), &d);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  // Cancel gets the window itself rather than &d, as it only destroys it.
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), d.window);
  // Return on the list or a double click on a row confirms, as in the other choosers.
  vel_gui_ok_cancel_row_confirm_on_row_activation(row, d.tree);
  vel_window_stack_run_window(context.window_stack, d.window, false, d.tree, nullptr, nullptr);
  // Null unless OK moved a non-empty list into `result`.
  return std::move(d.result);
}
