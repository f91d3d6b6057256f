/*
 * Runs the window that edits one simple layout. open_editor reads the file through
 * open_layout_file, builds the widgets from the summary, then decodes the held logo bytes into the
 * display, and run_editing_window shows the window and reports whether it was saved. One
 * LayoutEditor is shared by every handler and owns the summary and the logo bytes. load_logo_file
 * and erase_logo replace those bytes, while show_logo keeps the summary's logo file name and the
 * display in step with them. save_layout gathers the widgets into a LayoutForm, applies it to the
 * summary, and writes the package using the file state taken before the file was read.
 */
#include "managers/layouts/layout_editor.h"

#include "core/error.h"
#include "core/file_system.h"
#include "core/image_codec.h"
#include "core/stream.h"
#include "managers/layouts/layout_document.h"
#include "managers/layouts/layout_widgets.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gui.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"

namespace layouts_manager {

namespace {

const VelSettings* settings_of(const LayoutEditor& e) {
  return e.record->workspace->settings.get();
}

// Ties the erase button and the placement and size widgets to whether logo bytes are held; nothing
// else updates them, so call this after every change to e.logo.
void update_logo_sensitivity(LayoutEditor& e) {
  const int state = e.logo ? 0 : 1;
  vel_gui_set_sensitivity(e.erase_logo_button, state);
  vel_gui_set_sensitivity(e.logo_settings, state);
}

// A cancelled dialog gives no path and does nothing; a file that cannot be read or decoded shows
// the error text and keeps the current logo.
void on_load_image(GtkWidget*, LayoutEditor* e) {
  const VelFileType types[] = {VEL_FILE_TYPE_JPEG, VEL_FILE_TYPE_PNG, VEL_FILE_TYPE_SVG};
  std::optional<std::string> path = vel_file_dialog_get_file_path_for_reading_(
      e->record->window_stack, "Select an image file to use as logo", "Image files", types, 3);
  if (!path) return;
  if (!load_logo_file(*e, *path)) vel_message_show_error(e->record->window_stack, vel_error_get());
}

void on_erase_logo(GtkWidget*, LayoutEditor* e) {
  erase_logo(*e);
}

// The window closes only after a successful save, and saved is set before the window is destroyed
// so run_editing_window can return 1; a failed save has already shown its message and keeps the
// window open.
void on_save(GtkWidget*, LayoutEditor* e) {
  if (!save_layout(*e)) return;
  e->saved = true;
  gtk_widget_destroy(e->window);
}

// Fired when a language-string editor gets smaller, so the window gives back the space unless the
// user maximized it.
void on_shrunk(GtkWidget*, LayoutEditor* e) {
  vel_gui_resize_window_to_minimum_unless_maximized(e->window);
}

GtkWidget* pack_length_entry(GtkWidget* box, const char* label, bool required,
                             const std::string& number_text, const std::string& unit) {
  vel_gui_pack_label_for_input_field(box, label, required, 0, 0.5);
  GtkWidget* entry = length_entry_new(false);
  gtk_widget_show(entry);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  length_entry_set_unit(LAYOUTS_LENGTH_ENTRY(entry), unit);
  gtk_entry_set_text(GTK_ENTRY(length_entry_get_number_entry(LAYOUTS_LENGTH_ENTRY(entry))),
                     number_text.c_str());
  return entry;
}

// Handlers receive &e, so the LayoutEditor must stay at one address for the window's life, which
// the heap allocation in open_editor gives.
void build_window(LayoutEditor& e) {
  const std::string file_name(vel_fs_utils_find_entry_name_in_path(e.path));
  const std::string title = "Edit layout - " + file_name;
  e.window = vel_gui_create_window(title.c_str());
  VelWindowStack* stack = e.record->window_stack;
  const VelSettings* settings = settings_of(e);
  const VelLayoutSummary& s = *e.summary;
  GtkWidget* box = vel_gui_add_vbox(e.window, true);

  GtkWidget* name_box =
      vel_gui_pack_vbox_in_frame_with_input_field_label(box, false, "Layout name", true, false);
  e.name_editor =
      vel_gui_pack_langstr_editor(name_box, stack, settings, false, s.name, nullptr, false);
  GtkWidget* author_box = vel_gui_pack_vbox_in_frame(box, false, "Author", false);
  e.author_editor =
      vel_gui_pack_langstr_editor(author_box, stack, settings, false, s.author, nullptr, false);
  GtkWidget* version_box = vel_gui_pack_vbox_in_frame(box, false, "Version", false);
  e.version_entry = vel_spacifying_entry_new(true);
  vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(e.version_entry), s.version);
  gtk_widget_show(e.version_entry);
  gtk_box_pack_start(GTK_BOX(version_box), e.version_entry, FALSE, FALSE, 0);

  GtkWidget* logo_box = vel_gui_pack_hbox_in_frame(box, true, "Logo", true);
  GtkWidget* image_column = vel_gui_pack_vbox(logo_box, true, true);
  e.image_display = image_display_new();
  gtk_widget_show(e.image_display);
  gtk_box_pack_start(GTK_BOX(image_column), e.image_display, TRUE, TRUE, 0);
  GtkWidget* image_buttons = vel_gui_pack_hbox(image_column, false, true);
  GtkWidget* load = vel_gui_pack_button(image_buttons, "Load image file", false);
  e.erase_logo_button = vel_gui_pack_button(image_buttons, "Erase logo", false);
  g_signal_connect(load, "clicked", G_CALLBACK(on_load_image), &e);
  g_signal_connect(e.erase_logo_button, "clicked", G_CALLBACK(on_erase_logo), &e);

  e.logo_settings = vel_gui_pack_vbox(logo_box, false, true);
  vel_gui_pack_label_for_input_field(e.logo_settings, "Placement", true, 0, 0.5);
  e.placement_picker = logo_placement_picker_new();
  logo_placement_picker_set_current(LAYOUTS_LOGO_PLACEMENT_PICKER(e.placement_picker),
                                    s.logo_placement);
  gtk_widget_show(e.placement_picker);
  gtk_box_pack_start(GTK_BOX(e.logo_settings), e.placement_picker, FALSE, FALSE, 0);
  // The length texts come from the form conversion, so an unset or unshowable width or height
  // starts as an empty number with the unit cm.
  const LayoutForm shown = layout_form_from_summary(s);
  e.width_entry =
      pack_length_entry(e.logo_settings, "Width", false, shown.width_text, shown.width_unit);
  e.height_entry =
      pack_length_entry(e.logo_settings, "Height", true, shown.height_text, shown.height_unit);
  vel_gui_pack_label(e.logo_settings,
                     "Leave the width value empty to have it calculated\nautomatically, "
                     "preserving the image aspect ratio.",
                     0, 0.5);

  GtkWidget* footer_box = vel_gui_pack_vbox_in_frame(box, false, "Footer text", false);
  e.footer_editor = vel_gui_pack_langstr_editor(footer_box, stack, settings, false, s.footer_text,
                                                nullptr, false);
  for (GtkWidget* editor : {e.name_editor, e.author_editor, e.footer_editor}) {
    g_signal_connect(editor, "shrunk", G_CALLBACK(on_shrunk), &e);
  }

  GtkWidget* bottom = vel_gui_pack_hbox(box, false, true);
  GtkWidget* save = vel_gui_pack_button(bottom, "Save layout", true);
  GtkWidget* close = vel_gui_pack_button_in_alignment(bottom, true, "Close", false, 1, 0.5, 0, 0);
  g_signal_connect(save, "clicked", G_CALLBACK(on_save), &e);
  // Asked every time the window would close unsaved, changed or not.
  vel_manager_connect_close_question(e.window, close, e.record->window_stack,
                                     "Are you sure you want to close the layout without saving?");
}

bool read_langstr(GtkWidget* editor, VelLangstr& out) {
  return vel_langstr_editor_get_text(VEL_LANGSTR_EDITOR(editor), out);
}

}  // namespace

// A null pointer clears the logo. Otherwise the bytes are decoded first, and the summary and
// display change only after that succeeds, so a failure leaves both as they were; the display
// keeps its own copy, so the decoded image may be freed on return.
bool show_logo(LayoutEditor& e, const uint8_t* bytes, size_t length) {
  if (bytes == nullptr) {
    set_logo_file(*e.summary, std::nullopt);
    image_display_set_image(LAYOUTS_IMAGE_DISPLAY(e.image_display), nullptr);
    return true;
  }
  // Only a starting value: decode_logo writes the type solely on success, and a failed decode
  // returns before it is used.
  VelFileType type = VEL_FILE_TYPE_PNG;
  VelGfxImagePtr image = decode_logo(bytes, length, type);
  if (!image) return false;
  set_logo_file(*e.summary, type);
  image_display_set_image(LAYOUTS_IMAGE_DISPLAY(e.image_display), image.get());
  return true;
}

// Reads at most VEL_IMAGE_FILE_MAX_SIZE bytes. The new bytes are shown before they replace e.logo,
// so a file that fails to decode keeps the previous bytes, picture and logo file name.
bool load_logo_file(LayoutEditor& e, const std::string& path) {
  VelGPtr<uint8_t> bytes;
  size_t length = 0;
  if (!vel_stream_copy_from_file_path_to_memory(path, VEL_IMAGE_FILE_MAX_SIZE, &bytes, &length))
    return false;
  if (!show_logo(e, bytes.get(), length)) return false;
  e.logo = std::move(bytes);
  e.logo_length = length;
  update_logo_sensitivity(e);
  return true;
}

void erase_logo(LayoutEditor& e) {
  // Clearing with null cannot fail, so the result is not checked.
  show_logo(e, nullptr, 0);
  e.logo.reset();
  e.logo_length = 0;
  update_logo_sensitivity(e);
}

// Reads every widget into a LayoutForm, lets apply_layout_form check it and change the summary,
// and only then writes the file; each failure shows its message and returns false before anything
// is written.
bool save_layout(LayoutEditor& e) {
  VelWindowStack* stack = e.record->window_stack;
  LayoutForm form;
  if (!read_langstr(e.name_editor, form.name)) {
    vel_message_show_error(stack, vel_error_get());
    return false;
  }
  // Author and footer are read only when the name has a translation; with no name,
  // apply_layout_form reports the missing name before anything else.
  if (!form.name.translations.empty() && (!read_langstr(e.author_editor, form.author) ||
                                          !read_langstr(e.footer_editor, form.footer_text))) {
    vel_message_show_error(stack, vel_error_get());
    return false;
  }
  std::optional<std::string> version =
      vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(e.version_entry));
  // This failure leaves no error text, so a generic message is shown.
  if (!version) {
    vel_message_show_unknown_error(stack);
    return false;
  }
  form.version = std::move(*version);
  form.placement =
      logo_placement_picker_get_current(LAYOUTS_LOGO_PLACEMENT_PICKER(e.placement_picker));
  auto* width = LAYOUTS_LENGTH_ENTRY(e.width_entry);
  auto* height = LAYOUTS_LENGTH_ENTRY(e.height_entry);
  form.width_text = gtk_entry_get_text(GTK_ENTRY(length_entry_get_number_entry(width)));
  form.width_unit = length_entry_get_unit(width);
  form.height_text = gtk_entry_get_text(GTK_ENTRY(length_entry_get_number_entry(height)));
  form.height_unit = length_entry_get_unit(height);
  if (!apply_layout_form(*e.summary, form)) {
    vel_message_show_error(stack, vel_error_get());
    return false;
  }
  // Passes the file state taken when the editor opened, with a writer that streams the package
  // into the FILE the save routine provides.
  return vel_component_file_save(stack, e.path, e.file_state, [&](FILE* file) {
    return write_layout_package(*e.summary, e.logo.get(), e.logo_length, file);
  });
}

// The file state is taken before reading, so the later save works from the file as it was opened.
// The window must exist before show_logo fills its display; a logo that fails to decode destroys
// the built window and returns null instead of a half-built editor.
std::unique_ptr<LayoutEditor> open_editor(ManagerRecord& record, const std::string& path) {
  const VelComponentFileState file_state = vel_component_file_take_state(path);
  LayoutFile file;
  if (!open_layout_file(file, path)) {
    vel_message_show_error(record.window_stack, vel_error_get());
    return nullptr;
  }
  auto e = std::make_unique<LayoutEditor>();
  e->record = &record;
  e->path = path;
  e->file_state = file_state;
  e->summary = std::move(file.summary);
  e->logo = std::move(file.logo);
  e->logo_length = file.logo_length;
  build_window(*e);
  // Also renames the summary's logo entry after the decoded type.
  if (!show_logo(*e, e->logo.get(), e->logo_length)) {
    vel_error_append("Error when loading logo image from layout file.");
    vel_message_show_error(record.window_stack, vel_error_get());
    gtk_widget_destroy(e->window);
    return nullptr;
  }
  update_logo_sensitivity(*e);
  return e;
}

// 0 both when the editor could not be opened and when the window closed without a successful save.
int run_editing_window(ManagerRecord& record, const std::string& path) {
  std::unique_ptr<LayoutEditor> e = open_editor(record, path);
  if (!e) return 0;
  vel_window_stack_run_window(record.window_stack, e->window, true, e->name_editor, nullptr,
                              nullptr);
  return e->saved ? 1 : 0;
}

}  // namespace layouts_manager
