#include "editor/report_type_manager.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "editor/main_window.h"
#include "toolkit/gui.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/template_gui.h"
#include "toolkit/toolkit_raii.h"

namespace {

const VelSettings* settings_of(const EditorContext& context) {
  return context.workspace != nullptr ? context.workspace->settings.get() : nullptr;
}

class ViewCanvasReportTypes : public ReportTypeCanvas {
 public:
  explicit ViewCanvasReportTypes(ViewCanvas* canvas) : canvas_(canvas) {}
  VelReportType* shown_report_type() override {
    return canvas_ != nullptr ? view_canvas_get_report_type(canvas_) : nullptr;
  }
  bool has_report() override { return canvas_ != nullptr && view_canvas_has_report(canvas_); }
  void show_report_type(VelReportType* report_type) override {
    if (canvas_ != nullptr) view_canvas_set_contents(canvas_, report_type, nullptr, nullptr);
  }

 private:
  ViewCanvas* canvas_;
};

bool read_template_through_choosers(EditorContext& context) {
  if (context.workspace == nullptr) return false;
  return vel_template_gui_apply_template_to_object_file(
             context.window_stack, *context.workspace, VEL_TEMPLATE_GUI_MODE_REPORT_TYPE,
             *context.object_file, nullptr, nullptr, nullptr) == 1;
}

bool is_listed(const ReportTypeManager& manager, const VelReportType* type) {
  return std::any_of(manager.rows.begin(), manager.rows.end(),
                     [type](const ReportTypeManagerRow& row) { return row.report_type == type; });
}

std::unique_ptr<VelReportType> take_added(ReportTypeManager& manager, const VelReportType* type) {
  for (auto it = manager.added.begin(); it != manager.added.end(); ++it) {
    if (it->get() != type) continue;
    std::unique_ptr<VelReportType> owned = std::move(*it);
    manager.added.erase(it);
    return owned;
  }
  return nullptr;
}

// ---- the window ----

enum { kTextColumn };

struct ManagerDialog {
  ReportTypeManager manager;
  ViewCanvas* canvas = nullptr;
  GtkWidget* window = nullptr;
  GtkListStore* store = nullptr;
  GtkWidget* tree = nullptr;
  GtkWidget* rename = nullptr;
  GtkWidget* erase = nullptr;
  bool result = false;
};

int selected_row(const ManagerDialog& d) {
  GtkTreeIter iter;
  GtkTreeModel* model = nullptr;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.tree)), &model,
                                       &iter))
    return -1;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  const int index = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return index;
}

// The store mirrors the rows; `select` is the row to select afterwards.
void refill(ManagerDialog& d, int select) {
  gtk_list_store_clear(d.store);
  GtkTreeIter iter;
  for (int i = 0; i < static_cast<int>(d.manager.rows.size()); ++i) {
    const std::string text = report_type_manager_row_text(d.manager, i);
    gtk_list_store_append(d.store, &iter);
    gtk_list_store_set(d.store, &iter, kTextColumn, text.c_str(), -1);
    if (i == select) {
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.tree)), &iter);
    }
  }
}

void on_selection_changed(GtkTreeSelection*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  const int state = selected_row(*d) >= 0 ? 0 : 1;
  vel_gui_set_sensitivity(d->rename, state);
  vel_gui_set_sensitivity(d->erase, state);
}

bool run_name_window(ManagerDialog& d, const char* title, VelLangstr& name) {
  EditorContext& context = *d.manager.context;
  return vel_langstr_window_run(context.window_stack, settings_of(context), false, name, nullptr,
                                false, false, title, "Report type", nullptr, nullptr);
}

void on_rename(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  const int index = selected_row(*d);
  if (index < 0) return;
  VelLangstr name = d->manager.rows[static_cast<size_t>(index)].name;
  if (!run_name_window(*d, "Rename the report type", name)) return;
  report_type_manager_rename(d->manager, index, name);
  refill(*d, index);
}

void on_erase(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  const int index = selected_row(*d);
  if (index >= 0 && report_type_manager_erase(d->manager, index)) refill(*d, -1);
}

void on_add(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  VelLangstr name;
  if (!run_name_window(*d, "Name the new report type", name)) return;
  refill(*d, report_type_manager_add(d->manager, name));
}

void on_read_from_template(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  const int index = report_type_manager_read_from_template(d->manager);
  if (index >= 0) refill(*d, index);
}

void on_ok(GtkButton*, gpointer data) {
  auto* d = static_cast<ManagerDialog*>(data);
  std::unique_ptr<ReportTypeCanvas> canvas = report_type_canvas_for(d->canvas);
  if (!report_type_manager_commit(d->manager, *canvas)) return;
  d->result = true;
  gtk_widget_destroy(d->window);
}

void on_cancel(GtkButton*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

std::unique_ptr<ReportTypeCanvas> report_type_canvas_for(ViewCanvas* canvas) {
  return std::make_unique<ViewCanvasReportTypes>(canvas);
}

ReportTypeManager report_type_manager_new(EditorContext& context) {
  ReportTypeManager manager;
  manager.context = &context;
  manager.read_template = read_template_through_choosers;
  for (VelReportType* type : context.object_file->report_types) {
    manager.rows.push_back({type, type->name});
  }
  return manager;
}

std::string report_type_manager_row_text(const ReportTypeManager& manager, int index) {
  const char* latin1 = vel_util_get_langstr_string(settings_of(*manager.context),
                                                   manager.rows[static_cast<size_t>(index)].name);
  return latin1 != nullptr ? vel_convert_latin1_to_utf8(latin1) : std::string();
}

void report_type_manager_rename(ReportTypeManager& manager, int index, const VelLangstr& name) {
  manager.rows[static_cast<size_t>(index)].name = name;
}

bool report_type_manager_erase(ReportTypeManager& manager, int index) {
  const auto row = manager.rows.begin() + index;
  if (!row->report_type->no_report_yet) {
    vel_message_show_error(manager.context->window_stack,
                           "There are reports of this type, so it cannot be erased.");
    return false;
  }
  VelReportType* type = row->report_type;
  manager.rows.erase(row);
  take_added(manager, type);
  return true;
}

int report_type_manager_add(ReportTypeManager& manager, const VelLangstr& name) {
  std::unique_ptr<VelReportType> type = vel_report_type_new(name);
  if (!type) {
    vel_message_show_unknown_error(manager.context->window_stack);
    return -1;
  }
  type->no_report_yet = true;
  manager.rows.push_back({type.get(), name});
  manager.added.push_back(std::move(type));
  return static_cast<int>(manager.rows.size()) - 1;
}

int report_type_manager_read_from_template(ReportTypeManager& manager) {
  EditorContext& context = *manager.context;
  VelObjectFile& file = *context.object_file;
  const VelReportType* last = file.report_types.last();
  if (!manager.read_template(context)) return -1;
  VelReportType* read = file.report_types.last();
  // The chooser may end having added nothing.
  if (read == nullptr || read == last) return -1;
  context.modified = true;
  report_types_have_changed(context);
  manager.rows.push_back({read, read->name});
  return static_cast<int>(manager.rows.size()) - 1;
}

bool report_type_manager_commit(ReportTypeManager& manager, ReportTypeCanvas& canvas) {
  EditorContext& context = *manager.context;
  if (manager.rows.empty()) {
    vel_message_show_error(context.window_stack,
                           "The object file must have at least one report type.");
    return false;
  }
  VelObjectFile& file = *context.object_file;
  VelReportType* type = file.report_types.first();
  while (type != nullptr) {
    VelReportType* next = type->next_record();
    if (!is_listed(manager, type)) {
      if (canvas.shown_report_type() == type) canvas.show_report_type(nullptr);
      vel_report_type_destroy(type);
    }
    type = next;
  }
  for (ReportTypeManagerRow& row : manager.rows) {
    row.report_type->name = row.name;
    std::unique_ptr<VelReportType> added = take_added(manager, row.report_type);
    if (!added) continue;
    vel_report_type_add_report(*added, vel_report_new());
    vel_object_file_add_report_type(file, std::move(added));
  }
  if (!canvas.has_report()) canvas.show_report_type(file.report_types.first());
  context.modified = true;
  return true;
}

bool object_file_gui_report_type_manager_window_run(EditorContext& context, ViewCanvas* canvas) {
  ManagerDialog d;
  d.manager = report_type_manager_new(context);
  d.canvas = canvas;
  auto store = VelGObjectPtr<GtkListStore>::adopt(gtk_list_store_new(1, G_TYPE_STRING));
  d.store = store.get();

  d.window = vel_gui_create_window("Manage report types");
  gtk_window_set_position(GTK_WINDOW(d.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(d.window, true);
  GtkWidget* frame_box = vel_gui_pack_hbox_in_frame(box, true, "Report types", true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(frame_box, 300, 200, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  d.tree = vel_gui_add_tree_view(scrolled, true, false, false);
  gtk_tree_view_set_model(GTK_TREE_VIEW(d.tree), GTK_TREE_MODEL(d.store));
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(d.tree), -1, "Name",
                                              gtk_cell_renderer_text_new(), "text", kTextColumn,
                                              nullptr);
  GtkWidget* column = vel_gui_pack_vbox(frame_box, false, true);
  d.rename = vel_gui_pack_button(column, "Rename", false);
  d.erase = vel_gui_pack_button(column, "Erase", false);
  GtkWidget* add = vel_gui_pack_button(column, "Add", false);
  GtkWidget* read = vel_gui_pack_button(column, "Read from template", false);
  refill(d, -1);
  vel_gui_set_sensitivity(d.rename, 1);
  vel_gui_set_sensitivity(d.erase, 1);
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(d.tree)), "changed",
                   G_CALLBACK(on_selection_changed), &d);
  g_signal_connect(d.rename, "clicked", G_CALLBACK(on_rename), &d);
  g_signal_connect(d.erase, "clicked", G_CALLBACK(on_erase), &d);
  g_signal_connect(add, "clicked", G_CALLBACK(on_add), &d);
  g_signal_connect(read, "clicked", G_CALLBACK(on_read_from_template), &d);

  GtkWidget* buttons = vel_gui_pack_hbox(box, false, true);
  GtkWidget* ok = vel_gui_pack_button(buttons, "OK", true);
  GtkWidget* cancel = vel_gui_create_button("Cancel");
  gtk_box_pack_end(GTK_BOX(buttons), cancel, FALSE, FALSE, 0);
  g_signal_connect(ok, "clicked", G_CALLBACK(on_ok), &d);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), d.window);
  // The list would take the focus on showing and select its first row.
  gtk_widget_grab_focus(ok);
  vel_window_stack_run_window(context.window_stack, d.window, false, ok, nullptr, nullptr);
  // Types added in the dialog and never committed go with the manager.
  return d.result;
}

bool object_file_gui_manage_report_types(EditorContext& context, ViewCanvas* canvas) {
  return object_file_gui_report_type_manager_window_run(context, canvas);
}
