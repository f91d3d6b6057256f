/*
 * Builds and runs the modal editing window of one template file. It holds language-string editors
 * for the name and author, entries for the version and codesets, and a notebook whose page 0 holds
 * the basic data and each later page one report type's sheet. Each report-type tab carries an icon
 * whose menu renames, moves or erases that report type. Save gathers the widgets into a
 * TemplateForm, applies it and writes the file, with the notebook's page order becoming the report
 * types' order. open_editor loads or creates the template and builds the window;
 * run_editing_window runs it and reports whether it was saved.
 */
#include "managers/templates/template_editor.h"

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/interface_text.h"
#include "managers/templates/tab_menu_icon.h"
#include "managers/templates/template_form.h"
#include "managers/templates/text_sheet_editor.h"
#include "toolkit/gui.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"
#include "toolkit/template_gui.h"

namespace templates_manager {

namespace {

const VelSettings* settings_of(const TemplateEditor& e) {
  return e.record->workspace->settings.get();
}

// The name in the preferred language, UTF-8.
std::string report_type_text(const TemplateEditor& e, const VelTemplateReportType& type) {
  // The langstr text is Latin-1 and is converted here for GTK labels.
  const char* name = vel_util_get_langstr_string(settings_of(e), type.name);
  return vel_convert_latin1_to_utf8(name);
}

VelTemplateReportType* page_report_type(GtkWidget* page) {
  // Any child that is not a text sheet editor yields null.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(page));
  return TEMPLATES_IS_TEXT_SHEET_EDITOR(child)
             ? text_sheet_editor_get_report_type(TEMPLATES_TEXT_SHEET_EDITOR(child))
             : nullptr;
}

// The label beside the icon in a report type's tab.
GtkWidget* tab_text_label(GtkWidget* tab) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(tab));
  // Stops at the first label among the tab's children; null when there is none.
  for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
    if (GTK_IS_LABEL(l->data)) found = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  return found;
}

void on_tab_icon_clicked(GtkWidget* icon, TemplateEditor* e) {
  GtkNotebook* notebook = GTK_NOTEBOOK(e->notebook);
  const int pages = gtk_notebook_get_n_pages(notebook);
  // Page 0 is the basic data page and has no menu, so the search starts at 1 and picks the page
  // whose tab contains the clicked icon.
  for (int i = 1; i < pages; ++i) {
    GtkWidget* page = gtk_notebook_get_nth_page(notebook, i);
    GtkWidget* tab = gtk_notebook_get_tab_label(notebook, page);
    VelTemplateReportType* type = page_report_type(page);
    if (tab == nullptr || type == nullptr || !gtk_widget_is_ancestor(icon, tab)) continue;
    GtkWidget* label = tab_text_label(tab);
    // A tab without a label ends the search and falls through to the error.
    if (label == nullptr) break;
    run_report_type_menu(*e, label, page, *type);
    return;
  }
  // Reached when no page owns the icon or its tab has no label.
  vel_message_show_error(e->record->window_stack, "Report type menu error.");
}

void on_new_report_type(GtkWidget*, TemplateEditor* e) {
  VelLangstr name;
  if (!vel_langstr_window_run(e->record->window_stack, settings_of(*e), false, name, nullptr, false,
                              false, "Name the new report type", "Report type", nullptr, nullptr)) {
    return;
  }
  // The new report type goes into the template first; the page then shows it.
  VelTemplateReportType* type =
      vel_template_add_report_type(*e->templ, vel_template_report_type_new(name));
  if (add_notebook_page(*e, type) == 0)
    vel_message_show_error(e->record->window_stack, vel_error_get());
}

void on_report_type_from_template(GtkWidget*, TemplateEditor* e) {
  if (vel_template_gui_apply_template_to_template(e->record->window_stack, *e->record->workspace,
                                                  VEL_TEMPLATE_GUI_MODE_REPORT_TYPE, *e->templ,
                                                  nullptr, nullptr, nullptr) != 1) {
    return;
  }
  // The report type that the applied template added is the template's last one.
  if (add_notebook_page(*e, e->templ->report_types.last()) == 0) {
    vel_message_show_error(e->record->window_stack, vel_error_get());
  }
}

void on_save(GtkWidget*, TemplateEditor* e) {
  // A failed save keeps the window open.
  if (!save_template(*e)) return;
  // Set before destroying, because destroying ends the window run whose caller returns this flag.
  e->saved = true;
  gtk_widget_destroy(e->window);
}

void on_shrunk(GtkWidget*, TemplateEditor* e) {
  // Sent by the name and author editors; the window shrinks to fit them unless it is maximized.
  vel_gui_resize_window_to_minimum_unless_maximized(e->window);
}

GtkWidget* pack_entry(GtkWidget* box, const std::string& latin1) {
  GtkWidget* entry = vel_spacifying_entry_new(false);
  vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(entry), latin1);
  gtk_widget_show(entry);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  return entry;
}

GtkWidget* create_action_widget(TemplateEditor& e) {
  GtkWidget* box = vel_gui_create_hbox(true);
  vel_gui_set_margins(box, 4, 8, 4, 0);
  vel_gui_pack_space(box, 24, 0);
  vel_gui_pack_label(box, "Add report type:", 0, 0.5);
  GtkWidget* add_new = vel_gui_pack_button(box, "New", false);
  GtkWidget* from_template = vel_gui_pack_button(box, "From template", false);
  g_signal_connect(add_new, "clicked", G_CALLBACK(on_new_report_type), &e);
  g_signal_connect(from_template, "clicked", G_CALLBACK(on_report_type_from_template), &e);
  gtk_widget_show_all(box);
  return box;
}

// Joined with ", ": codesets a, b and c give "a, b, c", and no codesets give an empty string,
// which the codesets entry then starts with.
std::string joined_codeset_names(const VelTemplate& templ) {
  std::string joined;
  for (const VelTemplateCodeset* codeset : templ.codesets) {
    if (!joined.empty()) joined += ", ";
    joined += codeset->file_name;
  }
  return joined;
}

bool build_window(TemplateEditor& e) {
  const std::string title =
      "Edit template - " + std::string(vel_fs_utils_find_entry_name_in_path(e.path));
  e.window = vel_gui_create_window(title.c_str());
  VelWindowStack* stack = e.record->window_stack;
  const VelSettings* settings = settings_of(e);
  VelTemplate& t = *e.templ;
  GtkWidget* box = vel_gui_add_vbox(e.window, true);

  GtkWidget* name_box =
      vel_gui_pack_vbox_in_frame_with_input_field_label(box, false, "Template name", true, false);
  e.name_editor =
      vel_gui_pack_langstr_editor(name_box, stack, settings, false, t.name, nullptr, false);
  GtkWidget* author_box = vel_gui_pack_vbox_in_frame(box, false, "Author", false);
  e.author_editor =
      vel_gui_pack_langstr_editor(author_box, stack, settings, false, t.author, nullptr, false);
  for (GtkWidget* editor : {e.name_editor, e.author_editor}) {
    g_signal_connect(editor, "shrunk", G_CALLBACK(on_shrunk), &e);
  }
  GtkWidget* version_box = vel_gui_pack_vbox_in_frame(box, false, "Version", false);
  e.version_entry = pack_entry(version_box, t.version);

  e.notebook = vel_gui_pack_notebook(box);
  // The add buttons sit at the end of the tab row, after every report-type tab.
  gtk_notebook_set_action_widget(GTK_NOTEBOOK(e.notebook), create_action_widget(e), GTK_PACK_END);
  // The basic data page is added first as page 0, so each report type's page index is its place in
  // the template's list plus one.
  if (add_notebook_page(e, nullptr) == 0) return false;
  for (VelTemplateReportType* type : t.report_types) {
    // The first page that fails stops the build; open_editor then destroys the window and shows
    // the error.
    if (add_notebook_page(e, type) == 0) return false;
  }

  GtkWidget* codesets_box =
      vel_gui_pack_vbox_in_frame(box, false, "Codeset file name(s), comma-separated", false);
  e.codesets_entry = pack_entry(codesets_box, joined_codeset_names(t));

  GtkWidget* bottom = vel_gui_pack_hbox(box, false, true);
  GtkWidget* save = vel_gui_pack_button(bottom, "Save template", true);
  GtkWidget* close = vel_gui_pack_button_in_alignment(bottom, true, "Close", false, 1, 0.5, 0, 0);
  g_signal_connect(save, "clicked", G_CALLBACK(on_save), &e);
  // Asked every time the window would close unsaved, changed or not.
  vel_manager_connect_close_question(e.window, close, e.record->window_stack,
                                     "Are you sure you want to close the template without saving?");
  return true;
}

// kNone stays the choice when the menu is dismissed without picking an item.
enum TabMenuAction : int { kNone, kRename, kMoveLeft, kMoveRight, kErase };

// Stores the picked item's action in the menu run's int, which is read after the menu is gone.
void on_tab_menu_item(GtkMenuItem* item, gpointer data) {
  *static_cast<int*>(data) = GPOINTER_TO_INT(vel_gui_menu_get_item_data(GTK_WIDGET(item)));
}

}  // namespace

int add_notebook_page(TemplateEditor& e, VelTemplateReportType* template_report_type) {
  // A null report type means the basic data page.
  const std::string text = template_report_type != nullptr
                               ? report_type_text(e, *template_report_type)
                               : std::string("Basic data");
  GtkWidget* page =
      vel_gui_create_scrolled_window(300, 100, GTK_POLICY_NEVER, GTK_POLICY_ALWAYS, GTK_SHADOW_IN);
  // On failure the page is destroyed and 0 returned; the callers then show the current error.
  if (vel_gui_append_notebook_page(e.notebook, page, text.c_str(), true) < 0) {
    gtk_widget_destroy(page);
    return 0;
  }
  GtkWidget* sheet = nullptr;
  if (template_report_type != nullptr) {
    // Report types get a tab of their own: the label, which rename_report_type updates, and the
    // menu icon, whose click on_tab_icon_clicked traces back to this page.
    GtkWidget* tab = vel_gui_create_hbox(true);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0.5);
    gtk_box_pack_start(GTK_BOX(tab), label, FALSE, FALSE, 0);
    GtkWidget* icon = tab_menu_icon_new();
    gtk_box_pack_start(GTK_BOX(tab), icon, FALSE, FALSE, 0);
    g_signal_connect(icon, "clicked", G_CALLBACK(on_tab_icon_clicked), &e);
    gtk_widget_show_all(tab);
    gtk_notebook_set_tab_label(GTK_NOTEBOOK(e.notebook), page, tab);
    sheet = text_sheet_editor_new_for_report_type(*e.record, *e.templ, *template_report_type);
  } else {
    sheet = text_sheet_editor_new_for_basic_data(*e.record, *e.templ);
  }
  gtk_container_add(GTK_CONTAINER(page), sheet);
  gtk_widget_show_all(page);
  // 1 on success; the callers test only for 0.
  return 1;
}

void run_report_type_menu(TemplateEditor& e, GtkWidget* tab_label, GtkWidget* page,
                          VelTemplateReportType& template_report_type) {
  GtkNotebook* notebook = GTK_NOTEBOOK(e.notebook);
  const int index = gtk_notebook_page_num(notebook, page);
  // index is at least 1 here, because the menu runs only from report-type tabs.
  const bool last = index == gtk_notebook_get_n_pages(notebook) - 1;
  int chosen = kNone;
  GtkWidget* menu = gtk_menu_new();
  // Each item carries its action as data and is passed 1 when it should be insensitive;
  // on_tab_menu_item writes the action into chosen.
  const auto item = [&](const char* label, TabMenuAction action, bool sensitive) {
    vel_gui_menu_append_item_with_activate_callback(menu, label, GINT_TO_POINTER(action),
                                                    sensitive ? 0 : 1, G_CALLBACK(on_tab_menu_item),
                                                    &chosen);
  };
  item("Rename", kRename, true);
  vel_gui_menu_append_separator(menu);
  // Page 1 cannot move left past the basic data page, and the last page cannot move right.
  item("Move left", kMoveLeft, index != 1);
  item("Move right", kMoveRight, !last);
  item("Erase", kErase, true);
  // Carried out once the menu is gone, so that its dialogs open over the window.
  vel_gui_menu_run_and_destroy(menu, nullptr);
  switch (chosen) {
    case kRename:
      rename_report_type(e, tab_label, page, template_report_type);
      break;
    case kMoveLeft:
      move_report_type_page(e, page, -1);
      break;
    case kMoveRight:
      move_report_type_page(e, page, 1);
      break;
    case kErase:
      erase_report_type(e, page, template_report_type);
      break;
    default:
      break;
  }
}

void rename_report_type(TemplateEditor& e, GtkWidget* tab_label, GtkWidget* page,
                        VelTemplateReportType& template_report_type) {
  // On a false return the tab is left as it was.
  if (!vel_langstr_window_run(e.record->window_stack, settings_of(e), false,
                              template_report_type.name, nullptr, false, false,
                              "Rename the report type", "Report type", nullptr, nullptr)) {
    return;
  }
  const std::string text = report_type_text(e, template_report_type);
  // Both the tab's own label and the notebook's menu label get the new text.
  gtk_label_set_text(GTK_LABEL(tab_label), text.c_str());
  vel_gui_set_notebook_menu_label_text(e.notebook, page, text.c_str());
}

void move_report_type_page(TemplateEditor& e, GtkWidget* page, int step) {
  GtkNotebook* notebook = GTK_NOTEBOOK(e.notebook);
  const int to = gtk_notebook_page_num(notebook, page) + step;
  // Keeps every move within pages 1 to n-1; from page 1 with step -1 the target 0 is refused, so
  // the basic data page stays first.
  if (to < 1 || to >= gtk_notebook_get_n_pages(notebook)) return;
  gtk_notebook_reorder_child(notebook, page, to);
}

void erase_report_type(TemplateEditor& e, GtkWidget* page,
                       VelTemplateReportType& template_report_type) {
  if (!vel_message_ask_yes_no_question(e.record->window_stack, false, false,
                                       "Do you really want to delete this entire report type?")) {
    return;
  }
  // The page's sheet refers to the report type: it goes first.
  gtk_notebook_remove_page(GTK_NOTEBOOK(e.notebook),
                           gtk_notebook_page_num(GTK_NOTEBOOK(e.notebook), page));
  vel_template_report_type_destroy(&template_report_type);
}

bool save_template(TemplateEditor& e) {
  VelWindowStack* stack = e.record->window_stack;
  TemplateForm form;
  // The author is read only when the name has at least one translation; otherwise form.author
  // stays as TemplateForm constructs it.
  if (!vel_langstr_editor_get_text(VEL_LANGSTR_EDITOR(e.name_editor), form.name) ||
      (!form.name.translations.empty() &&
       !vel_langstr_editor_get_text(VEL_LANGSTR_EDITOR(e.author_editor), form.author))) {
    vel_message_show_error(stack, vel_error_get());
    return false;
  }
  form.version = vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(e.version_entry));
  GtkNotebook* notebook = GTK_NOTEBOOK(e.notebook);
  // The notebook's order from page 1 on, after any moves, becomes the order of the report types;
  // pages without a report type are left out.
  for (int i = 1; i < gtk_notebook_get_n_pages(notebook); ++i) {
    VelTemplateReportType* type = page_report_type(gtk_notebook_get_nth_page(notebook, i));
    if (type != nullptr) form.page_order.push_back(type);
  }
  std::optional<std::string> codesets =
      vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(e.codesets_entry));
  // A missing text from the codesets entry has no error message of its own, so the generic one is
  // shown.
  if (!codesets) {
    vel_message_show_unknown_error(stack);
    return false;
  }
  form.codesets_text = std::move(*codesets);
  // The form is applied before any writing, so a rejected form leaves the file untouched.
  if (!apply_template_form(*e.templ, form)) {
    vel_message_show_error(stack, vel_error_get());
    return false;
  }
  // The template is written through the stream callback, together with the file state taken when
  // the editor opened.
  return vel_component_file_save(stack, e.path, e.file_state, [&](FILE* file) {
    return vel_template_io_write_to_stream(*e.templ, file);
  });
}

std::unique_ptr<TemplateEditor> open_editor(ManagerRecord& record, const std::string& path) {
  VelWindowStack* stack = record.window_stack;
  VelFsInfo info;
  // Only a failed lookup ends here; a file that does not exist yet opens as a new template.
  if (!vel_fs_utils_get_info(path, info)) {
    vel_message_show_error_utf8_printf(
        stack, "Something went wrong when accessing the template file:\n\n%s", path.c_str());
    return nullptr;
  }
  auto e = std::make_unique<TemplateEditor>();
  e->record = &record;
  e->path = path;
  e->file_state = vel_component_file_take_state(path);
  if (info.exists != 0) {
    e->templ = vel_template_io_read_from_file(path);
    if (!e->templ) {
      // The read's own error comes first, and the path is appended after it.
      vel_error_append_utf8_printf("Error when loading the template file:\n\n%s", path.c_str());
      vel_message_show_error(stack, vel_error_get());
      return nullptr;
    }
  } else {
    e->templ = vel_template_new();
  }
  if (!build_window(*e)) {
    // The partly built window is destroyed here, because build_window stops at the first page that
    // fails.
    gtk_widget_destroy(e->window);
    vel_error_append("Failed creating window.");
    vel_message_show_error(stack, vel_error_get());
    return nullptr;
  }
  return e;
}

bool run_editing_window(ManagerRecord& record, const std::string& path) {
  std::unique_ptr<TemplateEditor> e = open_editor(record, path);
  if (!e) return false;
  // A modal run with the name editor focused; it returns once Save or the close question destroys
  // the window.
  vel_window_stack_run_window(record.window_stack, e->window, true, e->name_editor, nullptr,
                              nullptr);
  // True only when on_save wrote the file.
  return e->saved;
}

}  // namespace templates_manager
