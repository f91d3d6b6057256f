/*
 * Runs the GTK window for managing images and views, built on the work logic from
 * images_and_views. It has an image picker with a details pane, and in views mode it also has a
 * list store whose rows point at the ImageManagerRow objects in the work. Signal handlers edit the
 * work and then call `update` to refresh the details text and the enabled state of the buttons. OK
 * passes the picker's images and the list's row order to `image_manager_commit`. Whichever way the
 * window closes, the destroy handler frees whatever the work still owns, so Cancel leaves the file
 * as it was.
 */
#include "editor/images_and_views_window.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/image_codec.h"
#include "core/interface_text.h"
#include "core/platform.h"
#include "editor/image_import.h"
#include "editor/image_picker.h"
#include "editor/image_thumbnails.h"
#include "editor/images_and_views.h"
#include "editor/editor_model.h"
#include "editor/view_configure_windows.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/list_control_panel.h"
#include "toolkit/message.h"
#include "toolkit/toolkit_raii.h"

namespace {

// `kRowColumn` holds a raw pointer to a row that `work.rows` owns, and `kSourceColumn` holds the
// row's source appearance. Neither column owns what it points at.
enum { kNameColumn, kRowColumn, kSourceColumn };

const char kThumbnailFailed[] = "Error when creating thumbnail for image picker.";

// Replaceable hook for importing; when it is empty, the import dialog is used.
// `image_gui_set_import_function` swaps it.
ImageGuiImportFunction& import_function() {
  static ImageGuiImportFunction function;
  return function;
}

// Replaceable hook for making thumbnails; when it is empty, `vel_image_create_thumbnail` is used.
ImageGuiThumbnailFunction& thumbnail_function() {
  static ImageGuiThumbnailFunction function;
  return function;
}

std::unique_ptr<VelImage> import_image(EditorContext& context, const std::string& path) {
  if (import_function()) return import_function()(context, path);
  return run_image_import_dialog(context, path);
}

bool make_thumbnail(VelImage& image) {
  if (thumbnail_function()) return thumbnail_function()(image);
  return vel_image_create_thumbnail(image);
}

// ---- the window ----

struct ManagerWindow {
  EditorContext* context = nullptr;
  ViewCanvas* view_canvas = nullptr;
  // True only when a report type is known and `image_gui_get_views_refusal` allowed changes to
  // views; otherwise the window runs in images mode.
  bool views = false;
  // Refusal text shown in the message frame; it stays null when views mode was granted or was
  // never asked for.
  const char* message = nullptr;
  ImageManagerWork work;
  GtkListStore* store = nullptr;
  GtkWidget* window = nullptr;
  GtkTextBuffer* details = nullptr;
  ImageGuiImagePicker* picker = nullptr;
  GtkWidget* erase_image = nullptr;
  GtkWidget* create_view = nullptr;
  GtkWidget* tree = nullptr;
  GtkWidget* configure = nullptr;
  GtkWidget* panel = nullptr;
  // Set only by `ok_clicked`; it becomes the result of `image_gui_manager_window_run`.
  bool ok = false;
  // Set once OK ran or the window goes: the widgets need no more updates.
  bool closing = false;
};

std::string name_of(const EditorContext& context, const VelViewAppearance& appearance) {
  const char* name = vel_util_get_langstr_string(settings_of(context), appearance.name);
  return vel_convert_latin1_to_utf8(name);
}

// The order of the store, which the list control panel may have changed, becomes the order of the
// report's appearances at commit.
std::vector<ImageManagerRow*> rows_in_order(ManagerWindow& m) {
  std::vector<ImageManagerRow*> rows;
  GtkTreeModel* model = GTK_TREE_MODEL(m.store);
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gpointer row = nullptr;
    gtk_tree_model_get(model, &iter, kRowColumn, &row, -1);
    rows.push_back(static_cast<ImageManagerRow*>(row));
  }
  return rows;
}

ImageManagerRow* selected_row(ManagerWindow& m, GtkTreeIter* iter) {
  // In images mode no tree is built, so nothing can be selected.
  if (m.tree == nullptr) return nullptr;
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(m.tree));
  if (!gtk_tree_selection_get_selected(selection, nullptr, iter)) return nullptr;
  gpointer row = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(m.store), iter, kRowColumn, &row, -1);
  return static_cast<ImageManagerRow*>(row);
}

void update(ManagerWindow& m) {
  // Signals can still fire while the window is being torn down or cleared after OK, so widgets and
  // rows must not be touched then.
  if (m.closing) return;
  VelImage* image = image_gui_image_picker_get_selected_image(m.picker);
  gtk_widget_set_sensitive(m.erase_image, image != nullptr);
  // The details text is rebuilt from scratch each time, with bold spans tagged through the "bold"
  // tag created in `build_images_frame`.
  gtk_text_buffer_set_text(m.details, "", 0);
  if (image != nullptr) {
    GtkTextIter end;
    for (const ImageManagerDetailsSpan& span :
         image_manager_get_details(m.work, settings_of(*m.context), *image)) {
      gtk_text_buffer_get_end_iter(m.details, &end);
      const int length = static_cast<int>(span.text.size());
      if (span.bold) {
        gtk_text_buffer_insert_with_tags_by_name(m.details, &end, span.text.c_str(), length, "bold",
                                                 nullptr);
      } else {
        gtk_text_buffer_insert(m.details, &end, span.text.c_str(), length);
      }
    }
  }
  if (m.views) {
    gtk_widget_set_sensitive(m.create_view, image != nullptr);
    GtkTreeIter iter;
    // Configure needs a selected row; Erase is handled by the list control panel.
    gtk_widget_set_sensitive(m.configure, selected_row(m, &iter) != nullptr);
  }
}

void selection_changed(ImageGuiImagePicker*, gpointer data) {
  update(*static_cast<ManagerWindow*>(data));
}

void tree_selection_changed(GtkTreeSelection*, gpointer data) {
  update(*static_cast<ManagerWindow*>(data));
}

// A removal or move through the list control panel may leave the selection signal silent, yet the
// buttons and details still need a refresh.
void row_deleted(GtkTreeModel*, GtkTreePath*, gpointer data) {
  update(*static_cast<ManagerWindow*>(data));
}

// Shows the text with the sentence appended, the out-of-memory text made
// informative first.
void show_thumbnail_error(VelWindowStack* stack, const char* sentence) {
  vel_error_make_more_informative_if_out_of_memory();
  vel_error_append(sentence);
  vel_message_show_error(stack, vel_error_get());
}

void add_images_clicked(GtkButton*, gpointer data) {
  auto* m = static_cast<ManagerWindow*>(data);
  EditorContext& context = *m->context;
  static const VelFileType kTypes[] = {VEL_FILE_TYPE_JPEG, VEL_FILE_TYPE_PNG, VEL_FILE_TYPE_TIFF};
  const std::vector<std::string> paths = vel_file_dialog_get_multiple_file_paths_for_reading_(
      context.window_stack, "Select one or more image files to load", "Raster image files", kTypes,
      3);
  for (const std::string& path : paths) {
    std::unique_ptr<VelImage> image = import_image(context, path);
    // The first import that fails or is cancelled stops the whole loop, and the remaining paths
    // are skipped.
    if (!image) break;
    // A failed thumbnail is reported, but the image is still added.
    if (!make_thumbnail(*image)) show_thumbnail_error(context.window_stack, kThumbnailFailed);
    VelImage* added = image.get();
    m->work.new_images.push_back(std::move(image));
    image_gui_image_picker_add_image(m->picker, added, true);
  }
}

void erase_image_clicked(GtkButton*, gpointer data) {
  auto* m = static_cast<ManagerWindow*>(data);
  VelImage* image = image_gui_image_picker_get_selected_image(m->picker);
  if (image == nullptr) return;
  // An image is refused when a row or a surviving view shows it, using the same rule the commit
  // applies.
  if (image_manager_image_is_in_use(m->work, image)) {
    vel_message_show_error(m->context->window_stack, "This image is in use and cannot be erased.");
    return;
  }
  // The image leaves the picker before it is freed, because the picker holds the raw pointer. A
  // file image is not freed here: it stays in the file until the commit drops it because it is
  // missing from the picker list.
  image_gui_image_picker_remove_image(m->picker, image);
  image_manager_work_erase_new_image(m->work, image);
}

void append_row(ManagerWindow& m, ImageManagerRow& row, GtkTreeIter* iter) {
  gtk_list_store_append(m.store, iter);
  // The store keeps `&row`, so the row must stay in `work.rows` for as long as this store entry
  // exists.
  gtk_list_store_set(m.store, iter, kNameColumn, name_of(*m.context, *row.working).c_str(),
                     kRowColumn, &row, kSourceColumn, row.source, -1);
}

void create_view_clicked(GtkButton*, gpointer data) {
  auto* m = static_cast<ManagerWindow*>(data);
  VelImage* image = image_gui_image_picker_get_selected_image(m->picker);
  if (image == nullptr) return;
  // The row is kept only if the configure dialog is confirmed. On Cancel the unique_ptr frees it.
  std::unique_ptr<ImageManagerRow> row = image_manager_row_new_for_image(image);
  if (!row) {
    vel_message_show_error(m->context->window_stack, vel_error_get());
    return;
  }
  if (!view_gui_configure(*m->context, m->work.report_type, m->work.report, *row->working, true)) {
    return;
  }
  GtkTreeIter iter;
  // The row is appended before it is moved into the work. Moving the unique_ptr leaves the object
  // in place, so the pointer the store holds stays valid.
  append_row(*m, *row, &iter);
  m->work.rows.push_back(std::move(row));
  gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(m->tree)), &iter);
  update(*m);
}

void configure_clicked(GtkButton*, gpointer data) {
  auto* m = static_cast<ManagerWindow*>(data);
  GtkTreeIter iter;
  ImageManagerRow* row = selected_row(*m, &iter);
  if (row == nullptr) return;
  // Framing is offered only when changing it cannot affect another report or existing marks.
  const bool framing = image_manager_is_framing_editable(m->work, *row);
  if (!view_gui_configure(*m->context, m->work.report_type, m->work.report, *row->working,
                          framing)) {
    return;
  }
  // The name may have changed in the dialog, so the list text is refreshed.
  gtk_list_store_set(m->store, &iter, kNameColumn, name_of(*m->context, *row->working).c_str(), -1);
  update(*m);
}

bool erase_view(VelListControlPanel*, GtkTreeIter* iter, gpointer data) {
  auto* m = static_cast<ManagerWindow*>(data);
  gpointer row = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(m->store), iter, kRowColumn, &row, -1);
  auto* erased = static_cast<ImageManagerRow*>(row);
  // Confirmation is asked for only when the working appearance has marks. A refusal returns false
  // and keeps the row.
  if (!erased->working->mark_appearances.empty() &&
      !vel_message_ask_yes_no_question(m->context->window_stack, false, true,
                                       "There are marks in this view. Are you sure that you want "
                                       "to erase the view and all its marks?")) {
    return false;
  }
  image_manager_work_erase_row(m->work, erased);
  return true;
}

void ok_clicked(GtkButton*, gpointer data) {
  auto* m = static_cast<ManagerWindow*>(data);
  EditorContext& context = *m->context;
  // The picker's images and the list order are read before anything is committed or cleared.
  const std::vector<VelImage*> images = image_gui_image_picker_get_images(m->picker);
  std::vector<ImageManagerRow*> rows;
  if (m->views) rows = rows_in_order(*m);
  // Set before the commit so that row-deleted signals from clearing the store skip `update` while
  // the rows are being emptied.
  m->closing = true;
  const VelViewAppearance* shown =
      m->views ? view_canvas_get_view_appearance(m->view_canvas) : nullptr;
  // The canvas is pointed at the replacement appearance while the old one still exists. In images
  // mode `shown` is null, so this callback is not called.
  image_manager_commit(context, m->work, images, rows, shown, [&](VelViewAppearance* replacement) {
    view_canvas_set_contents(m->view_canvas, m->work.report_type, m->work.report, replacement);
  });
  // The rows' copies now belong to the report.
  if (m->views) gtk_list_store_clear(m->store);
  m->ok = true;
  // Destroying the window runs `window_destroyed`, which frees any new images that the commit did
  // not take over.
  gtk_widget_destroy(m->window);
}

// Every image of the file gets its thumbnail under the busy window. False
// when the user pressed Abort.
bool make_thumbnails(EditorContext& context) {
  // Covers every image of the file, so the picker has thumbnails before it is filled. A thumbnail
  // that fails for any other reason does not stop the window from opening.
  return create_image_thumbnails(context, context.object_file->images, make_thumbnail);
}

GtkWidget* pack_button(GtkWidget* box, const char* label, GCallback callback, gpointer data) {
  GtkWidget* button = vel_gui_pack_button(box, label, false);
  g_signal_connect(button, "clicked", callback, data);
  return button;
}

void build_images_frame(ManagerWindow& m, GtkWidget* box) {
  GtkWidget* frame_box = vel_gui_pack_hbox_in_frame(box, true, "Images in this object file", true);
  m.picker = IMAGE_GUI_IMAGE_PICKER(image_gui_image_picker_new(3, m.views ? 1 : 2));
  gtk_box_pack_start(GTK_BOX(frame_box), GTK_WIDGET(m.picker), TRUE, TRUE, 0);
  GtkWidget* side = vel_gui_pack_vbox(frame_box, false, true);
  pack_button(side, "Add image(s)", G_CALLBACK(add_images_clicked), &m);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(side, 200, 100, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  GtkWidget* text = vel_gui_add_text_view(scrolled, false);
  m.details = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
  // The tag named "bold" that `update` applies to spans marked bold.
  gtk_text_buffer_create_tag(m.details, "bold", "weight", 700, nullptr);
  gtk_box_set_child_packing(GTK_BOX(side), scrolled, TRUE, TRUE, 0, GTK_PACK_START);
  m.erase_image = pack_button(side, "Erase image", G_CALLBACK(erase_image_clicked), &m);
  g_signal_connect(m.picker, "selection-changed", G_CALLBACK(selection_changed), &m);
}

void build_views_frame(ManagerWindow& m, GtkWidget* box) {
  GtkWidget* row = vel_gui_pack_hbox(box, false, true);
  m.create_view =
      pack_button(row, "Create view from selected image", G_CALLBACK(create_view_clicked), &m);
  // The frame title depends on whether the report type's `ongoing` flag is set.
  const char* title =
      m.work.report_type->ongoing ? "Views in the ongoing report" : "Views for this report type";
  GtkWidget* frame_box = vel_gui_pack_hbox_in_frame(box, true, title, true);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(frame_box, 250, 200, GTK_POLICY_NEVER,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  m.tree = vel_gui_add_tree_view(scrolled, false, false, false);
  gtk_tree_view_set_model(GTK_TREE_VIEW(m.tree), GTK_TREE_MODEL(m.store));
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(m.tree), -1, "Name",
                                              gtk_cell_renderer_text_new(), "text", kNameColumn,
                                              nullptr);
  GtkWidget* side = vel_gui_pack_vbox(frame_box, false, true);
  m.configure = pack_button(side, "Configure", G_CALLBACK(configure_clicked), &m);
  m.panel = vel_gui_pack_list_control_panel(side, m.store, GTK_TREE_VIEW(m.tree));
  vel_list_control_panel_pack_remove_button(VEL_LIST_CONTROL_PANEL(m.panel), "Erase", erase_view,
                                            &m);
  g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(m.tree)), "changed",
                   G_CALLBACK(tree_selection_changed), &m);
  // The panel's moves and erasures change the list without a selection change.
  g_signal_connect(m.store, "row-deleted", G_CALLBACK(row_deleted), &m);
}

void build_message_frame(ManagerWindow& m, GtkWidget* box) {
  GtkWidget* frame_box = vel_gui_pack_vbox_in_frame(box, false, "Views", true);
  vel_gui_pack_label(frame_box, m.message, 0.0f, 0.5f);
  vel_gui_pack_label(frame_box,
                     "(You can work with images above, but not create views from them because "
                     "the selected report is locked.)",
                     0.0f, 0.5f);
}

// Frees what the window made and OK did not take: a Cancel leaves the file
// as it was.
void window_destroyed(GtkWidget*, gpointer data) {
  auto* m = static_cast<ManagerWindow*>(data);
  m->closing = true;
  // The store is cleared before the rows are freed, so no entry in it points at a freed row. The
  // null check covers a store that was never created.
  if (m->store != nullptr) gtk_list_store_clear(m->store);
  m->work.rows.clear();
  m->work.new_images.clear();
}

}  // namespace

// Returns the previous hook, so a caller can put it back later.
ImageGuiImportFunction image_gui_set_import_function(ImageGuiImportFunction function) {
  return std::exchange(import_function(), std::move(function));
}

ImageGuiThumbnailFunction image_gui_set_thumbnail_function(ImageGuiThumbnailFunction function) {
  return std::exchange(thumbnail_function(), std::move(function));
}

// Views may be changed only for the report that `get_working_report` returns. Otherwise the text
// asks the user to select that report, or to start one when there is none.
const char* image_gui_get_views_refusal(const VelReportType& report_type, const VelReport* report) {
  const VelReport* working = get_working_report(report_type);
  if (working != nullptr && working == report) return nullptr;
  return working != nullptr ? "To make changes to views, first select the ongoing report."
                            : "To make changes to views, first start a new report.";
}

bool image_gui_manage_images(EditorContext& context) {
  return image_gui_manager_window_run(context, false, nullptr);
}

bool image_gui_manage_views(EditorContext& context, ViewCanvas* view_canvas) {
  return image_gui_manager_window_run(context, true, view_canvas);
}

// Every signal handler receives `&m`, which lives on this stack frame.
bool image_gui_manager_window_run(EditorContext& context, bool views, ViewCanvas* view_canvas) {
  ManagerWindow m;
  m.context = &context;
  m.view_canvas = view_canvas;
  m.work.file = context.object_file.get();
  // Views mode needs a canvas, a report type and no refusal. Otherwise the window manages images
  // only, with the refusal text shown when there is one.
  if (views && view_canvas != nullptr) {
    VelReportType* report_type = view_canvas_get_report_type(view_canvas);
    VelReport* report = view_canvas_get_report(view_canvas);
    if (report_type != nullptr) {
      m.message = image_gui_get_views_refusal(*report_type, report);
      if (m.message == nullptr) {
        m.views = true;
        m.work.report_type = report_type;
        m.work.report = report;
      }
    }
  }
  // Rows are built before the store and the widgets exist, so a lack of memory ends the call
  // without opening a window.
  if (!image_manager_work_add_report_rows(m.work)) {
    vel_message_show_error(context.window_stack, vel_error_get());
    return false;
  }
  // Pressing Abort while thumbnails are made cancels the whole window, and the call returns false.
  if (!make_thumbnails(context)) return false;

  auto store = VelGObjectPtr<GtkListStore>::adopt(
      gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_POINTER, G_TYPE_POINTER));
  m.store = store.get();
  GtkTreeIter iter;
  for (const auto& row : m.work.rows) append_row(m, *row, &iter);

  m.window = vel_gui_create_window(m.views ? "Manage views" : "Manage images");
  gtk_window_set_position(GTK_WINDOW(m.window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(m.window, true);
  build_images_frame(m, box);
  if (m.views) build_views_frame(m, box);
  if (m.message != nullptr) build_message_frame(m, box);
  const VelGuiOkCancelRow buttons = vel_gui_pack_ok_cancel_row(box);
  GtkWidget* ok = buttons.ok;
  GtkWidget* cancel = buttons.cancel;
  g_signal_connect(ok, "clicked", G_CALLBACK(ok_clicked), &m);
  // Cancel only destroys the window; `window_destroyed` then frees the uncommitted work.
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_widget_destroy), m.window);
  g_signal_connect(m.window, "destroy", G_CALLBACK(window_destroyed), &m);

  for (VelImage* image : context.object_file->images) {
    image_gui_image_picker_add_image(m.picker, image, false);
  }
  // Sets the initial details text and button states before the window runs.
  update(m);
  vel_window_stack_run_window(context.window_stack, m.window, false, nullptr, nullptr, nullptr);
  return m.ok;
}
