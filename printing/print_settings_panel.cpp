/*
 * Builds the printout settings panel in three uses (single-file printing, bulk printing and
 * default settings) as a framed GtkStack of pages with a sidebar, together with the pure rules its
 * widgets follow and the legend filter level picker. new_panel creates the widgets from the
 * workspace settings and connects each to a handler that ends in update_preview, which empties the
 * preview display and schedules an idle rebuild while the Preview page shows. The rebuild reads
 * every widget through vel_printing_gui_settings_panel_get_choices, builds painter parameters and
 * renders the images under a busy window; changes that arrive meanwhile ask for exactly one
 * further rebuild. Only the single-file use has a Preview page, so the other uses never rebuild.
 */
#include "printing/print_settings_panel.h"

#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "printing/preview_display.h"
#include "printing/printout_painter.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/printout_pickers.h"
#include "toolkit/string_picker.h"
#include "toolkit/window_stack_busy_scope.h"

// ---- the rules ----

std::vector<uint32_t> vel_printing_gui_legend_filter_levels(bool view_page, bool marks) {
  // Only a view page has a view of its own to restrict marks to.
  if (marks && !view_page) return {3, 1};
  // So text-page marks offer levels 3 and 1, leaving out "Marks in this view only", while every
  // other pairing offers all three, in the order 3, 2, 1.
  return {3, 2, 1};
}

// Level n picks entry n - 1: level 2 gives "Marks in this view only" with marks and "Primary
// codeset only" without; 0 and anything above 3 give an empty string.
std::string vel_printing_gui_legend_filter_level_text(uint32_t level, bool marks) {
  static const char* const kMarks[] = {"Marks in all views", "Marks in this view only", "No marks"};
  static const char* const kCodesets[] = {"All codesets", "Primary codeset only", "No codesets"};
  if (level < 1 || level > 3) return {};
  return marks ? kMarks[level - 1] : kCodesets[level - 1];
}

// One of four stored defaults, chosen by page kind and by marks versus codesets.
uint32_t vel_printing_gui_legend_filter_level_from_settings(const VelSettings& settings,
                                                            bool view_page, bool marks) {
  const VelPrintoutOptions& o = settings.default_printout_options;
  if (view_page) {
    return marks ? o.view_page_legend_mark_filter_level : o.view_page_legend_codeset_filter_level;
  }
  return marks ? o.text_page_legend_mark_filter_level : o.text_page_legend_codeset_filter_level;
}

// Without an object file the four generic texts are offered and the option index is the setting
// value itself, which get_choices reads back as identifier_setting. With one, the options are
// "None", the object ID and then each inventory ID, all converted from Latin-1 to UTF-8.
VelPrintingGuiIdentifierChoices vel_printing_gui_make_identifier_choices(
    const VelObjectFile* object_file, uint32_t identifier_setting) {
  VelPrintingGuiIdentifierChoices choices;
  choices.texts_utf8.emplace_back("None");
  if (object_file == nullptr) {
    choices.texts_utf8.emplace_back("Object ID");
    choices.texts_utf8.emplace_back("Inventory ID if one exists");
    choices.texts_utf8.emplace_back("Inventory ID, or object ID if one does not exist");
    // A setting past the last generic choice falls back to "None".
    choices.preselected = identifier_setting <= VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID
                              ? static_cast<int>(identifier_setting)
                              : 0;
    return choices;
  }
  choices.texts_utf8.push_back(vel_convert_latin1_to_utf8(object_file->object_id));
  for (const std::string& id : object_file->inventory_ids) {
    choices.texts_utf8.push_back(vel_convert_latin1_to_utf8(id));
  }
  // Index 2 is the first inventory ID, so the inventory flag wins only when the file has one; when
  // neither flag applies, preselected keeps the value it was constructed with.
  if ((identifier_setting & VEL_SETTINGS_IDENTIFIER_INVENTORY_ID) != 0 &&
      !object_file->inventory_ids.empty()) {
    choices.preselected = 2;
  } else if ((identifier_setting & VEL_SETTINGS_IDENTIFIER_OBJECT_ID) != 0) {
    choices.preselected = 1;
  }
  return choices;
}

// Clearing the error after taking its text means the next operation starts with no pending error.
std::string vel_printing_gui_take_preview_failure_text(const char* sentence) {
  vel_error_make_more_informative_if_out_of_memory();
  vel_error_append(sentence);
  std::string text = vel_error_get();
  vel_error_clear();
  return text;
}

// Keeps at least one place on when the user turns one off: if the text page button was toggled and
// is now off, view pages is switched on, and the other way round. Example: text on, views off, the
// text button toggled off gives {false, false}, which becomes {false, true}. Turning a button on
// changes nothing.
VelPrintingGuiCommentFlags vel_printing_gui_couple_comment_flags(VelPrintingGuiCommentFlags flags,
                                                                 bool text_page_toggled) {
  if (text_page_toggled && !flags.on_text_page) flags.on_view_pages = true;
  if (!text_page_toggled && !flags.on_view_pages) flags.on_text_page = true;
  return flags;
}

// ---- the legend filter level picker ----

struct _VelPrintingGuiLegendFilterLevelPicker {
  VelGenericPicker parent_instance;
  // settings is the fallback for get_current when no option is chosen, and may be null.
  const VelSettings* settings;  // not owned
  bool view_page;
  bool marks;
};

G_DEFINE_TYPE(VelPrintingGuiLegendFilterLevelPicker, vel_printing_gui_legend_filter_level_picker,
              VEL_TYPE_GENERIC_PICKER)

static void vel_printing_gui_legend_filter_level_picker_class_init(
    VelPrintingGuiLegendFilterLevelPickerClass*) {}

static void vel_printing_gui_legend_filter_level_picker_init(
    VelPrintingGuiLegendFilterLevelPicker* picker) {
  picker->settings = nullptr;
  picker->view_page = false;
  picker->marks = false;
}

namespace {

// Options are the levels themselves, never null (levels start at 1).
std::string legend_option_text(int, gpointer option, gpointer user_data) {
  // user_data is the picker itself; its marks flag picks between the two text sets.
  auto* picker = static_cast<VelPrintingGuiLegendFilterLevelPicker*>(user_data);
  return vel_printing_gui_legend_filter_level_text(GPOINTER_TO_UINT(option), picker->marks);
}

}  // namespace

// view_page and marks are stored before the options are added, since the option list and the text
// callback both depend on them. Each option is a level value packed into a pointer.
GtkWidget* vel_printing_gui_legend_filter_level_picker_new(const VelSettings* settings,
                                                           bool view_page, bool marks) {
  auto* picker = static_cast<VelPrintingGuiLegendFilterLevelPicker*>(
      g_object_new(VEL_TYPE_PRINTING_GUI_LEGEND_FILTER_LEVEL_PICKER, nullptr));
  picker->settings = settings;
  picker->view_page = view_page;
  picker->marks = marks;
  VelGenericPicker* generic = VEL_GENERIC_PICKER(picker);
  vel_generic_picker_set_option_text_callback(generic, legend_option_text, picker);
  for (uint32_t level : vel_printing_gui_legend_filter_levels(view_page, marks)) {
    vel_generic_picker_add_option(generic, GUINT_TO_POINTER(level));
  }
  // Without settings no option is made current, and get_current then returns 0; the result of
  // set_current is not used.
  if (settings != nullptr) {
    vel_printing_gui_legend_filter_level_picker_set_current(
        picker, vel_printing_gui_legend_filter_level_from_settings(*settings, view_page, marks));
  }
  return GTK_WIDGET(picker);
}

// Returns the chosen option's level; when nothing is chosen it falls back to the stored default
// for this picker's page kind and marks flag, or 0 without settings. Example: a view-page marks
// picker with no current option and a stored level of 2 returns 2.
uint32_t vel_printing_gui_legend_filter_level_picker_get_current(
    VelPrintingGuiLegendFilterLevelPicker* picker) {
  VelGenericPicker* generic = VEL_GENERIC_PICKER(picker);
  const int index = vel_generic_picker_get_current_option_index(generic);
  gpointer option = index >= 0 ? vel_generic_picker_get_option_at_index(generic, index) : nullptr;
  if (option != nullptr) return GPOINTER_TO_UINT(option);
  if (picker->settings == nullptr) return 0;
  return vel_printing_gui_legend_filter_level_from_settings(*picker->settings, picker->view_page,
                                                            picker->marks);
}

bool vel_printing_gui_legend_filter_level_picker_set_current(
    VelPrintingGuiLegendFilterLevelPicker* picker, uint32_t level) {
  // Level 0 would pack into a null pointer, which is never an option, so it is refused up front.
  if (level == 0) return false;
  return vel_generic_picker_set_current_option(VEL_GENERIC_PICKER(picker), GUINT_TO_POINTER(level));
}

GtkWidget* vel_printing_gui_create_legend_filter_level_picker(const VelSettings* settings,
                                                              bool view_page, bool marks) {
  GtkWidget* picker = vel_printing_gui_legend_filter_level_picker_new(settings, view_page, marks);
  gtk_widget_show(picker);
  return picker;
}

GtkWidget* vel_printing_gui_pack_legend_filter_level_picker(GtkWidget* box,
                                                            const VelSettings* settings,
                                                            bool view_page, bool marks) {
  GtkWidget* picker =
      vel_printing_gui_create_legend_filter_level_picker(settings, view_page, marks);
  // Packed at natural size, neither expanding nor filling.
  gtk_box_pack_start(GTK_BOX(box), picker, FALSE, FALSE, 0);
  return picker;
}

// ---- the panel ----

namespace {

// Only single_file is ever tested for: it alone gets the Preview page, the object file's
// identifiers and the chosen identifier text.
enum class PanelUse { single_file, bulk, default_settings };

// These names serve both as stack child names and as sidebar titles, so preview_page_visible
// compares the visible child's name against kPreviewPage.
constexpr const char* kPreviewPage = "Preview";
constexpr const char* kContentPage = "Content settings";
constexpr const char* kPresentationPage = "Presentation settings";

}  // namespace

struct VelPrintingGuiSettingsPanelPrivate {
  PanelUse use = PanelUse::default_settings;
  VelWindowStack* window_stack = nullptr;
  VelWorkspace* workspace = nullptr;
  VelObjectFile* object_file = nullptr;
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;
  // display, object_file, report_type and report are only handed on to the painter parameters; the
  // panel never frees them.
  VelViewDisplayOptions display;  // single-file use only

  GtkWidget* stack = nullptr;
  // A null preview_display marks a panel without a preview; update_preview and
  // preview_page_visible return early on it.
  GtkWidget* preview_display = nullptr;  // single-file use only
  GtkWidget* identifier_picker = nullptr;
  GtkWidget* show_report_type_switch = nullptr;
  GtkWidget* comments_on_text_page = nullptr;
  GtkWidget* comments_on_view_pages = nullptr;
  GtkWidget* legend_on_text_page = nullptr;
  GtkWidget* legend_on_view_pages = nullptr;
  GtkWidget* text_page_legend_rows = nullptr;
  GtkWidget* view_page_legend_rows = nullptr;
  GtkWidget* text_page_mark_picker = nullptr;
  GtkWidget* text_page_codeset_picker = nullptr;
  GtkWidget* view_page_mark_picker = nullptr;
  GtkWidget* view_page_codeset_picker = nullptr;
  GtkWidget* layout_picker = nullptr;
  GtkWidget* paper_picker = nullptr;
  GtkWidget* orientation_picker = nullptr;
  GtkWidget* page_numbers_switch = nullptr;

  // The preview's rebuild: at most one waits at idle, and changes that come
  // while one runs ask for exactly one more.
  guint rebuild_source = 0;
  bool rebuilding = false;
  bool changed_while_rebuilding = false;
  // Counts finished rebuild runs, failed ones included, for tests.
  int rebuild_count = 0;
  bool coupling = false;  // the comment buttons set each other
  // Set in dispose; the idle handler, the rebuild and update_preview check it, because events let
  // through during a rebuild can dispose the panel.
  bool disposed = false;
};

struct _VelPrintingGuiSettingsPanel {
  GtkFrame parent_instance;
  VelPrintingGuiSettingsPanelPrivate* priv;
};

G_DEFINE_TYPE(VelPrintingGuiSettingsPanel, vel_printing_gui_settings_panel, GTK_TYPE_FRAME)

namespace {

VelPrintingGuiSettingsPanelPrivate* priv_of(VelPrintingGuiSettingsPanel* panel) {
  return panel->priv;
}

// Always false for bulk and default-settings panels, which have no preview display.
bool preview_page_visible(VelPrintingGuiSettingsPanelPrivate* p) {
  if (p->preview_display == nullptr || p->stack == nullptr) return false;
  const char* name = gtk_stack_get_visible_child_name(GTK_STACK(p->stack));
  return name != nullptr && g_strcmp0(name, kPreviewPage) == 0;
}

VelPrintingGuiPreviewDisplay* display_of(VelPrintingGuiSettingsPanelPrivate* p) {
  return VEL_PRINTING_GUI_PREVIEW_DISPLAY(p->preview_display);
}

void show_preview_error(VelWindowStack* stack, const char* sentence) {
  vel_message_show_error(stack, vel_printing_gui_take_preview_failure_text(sentence).c_str());
}

// One rebuild: transformer, painter, display. Failures leave the display
// empty and are shown once the busy window is gone.
void rebuild_preview_once(VelPrintingGuiSettingsPanel* panel) {
  // Emptying the display first means a failed rebuild shows nothing rather than the previous, now
  // stale, pages.
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  vel_printing_gui_preview_display_set_images(display_of(p), nullptr);
  const char* failure = nullptr;
  {
    VelWindowStackBusyScope busy(p->window_stack, true);
    std::unique_ptr<VelPrintoutPreviewImageList> images;
    // The painter parameters come from the widgets' current choices; the progress callback lets
    // events through and reports the busy window's Abort request, so widgets can change and the
    // panel can be disposed while this runs.
    std::unique_ptr<VelPrintoutPainterParams> painter_params =
        vel_printout_choices_create_painter_params(
            *p->workspace, vel_printing_gui_settings_panel_get_choices(panel), p->display,
            p->object_file, p->report_type, p->report,
            vel_progress_letting_events_through(
                [stack = p->window_stack] { return vel_window_stack_is_abort_requested(stack); }));
    if (painter_params == nullptr) {
      failure = "Could not generate preview.";
    } else {
      VelPrintoutPainterRunOptions options;
      options.progress = vel_window_stack_busy_progress(p->window_stack, "Rendering the preview");
      images = vel_printout_painter_create_preview_images(*painter_params, options);
      if (images == nullptr) failure = "Could not render preview.";
    }
    // Images are placed only while the panel lives; the display keeps a clone, so the local list
    // can go when the scope ends.
    if (images != nullptr && !p->disposed) {
      vel_printing_gui_preview_display_set_images(display_of(p), images.get());
    }
  }
  if (failure != nullptr) show_preview_error(p->window_stack, failure);
}

gboolean run_scheduled_rebuild(gpointer data) {
  auto* panel = VEL_PRINTING_GUI_SETTINGS_PANEL(data);
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  // Cleared first, because returning G_SOURCE_REMOVE ends this source and schedule_rebuild treats
  // 0 as nothing waiting.
  p->rebuild_source = 0;
  if (p->disposed || !preview_page_visible(p)) return G_SOURCE_REMOVE;
  // The extra reference keeps the panel alive to the end of this function even if events during
  // the rebuild dispose it and drop its last other reference.
  g_object_ref(panel);
  p->rebuilding = true;
  // Reset before the run so that only changes made during this run ask for another.
  p->changed_while_rebuilding = false;
  rebuild_preview_once(panel);
  ++p->rebuild_count;
  p->rebuilding = false;
  // One change or many during the run lead to exactly one more idle rebuild, and only while the
  // Preview page still shows; otherwise the empty display makes on_visible_page_changed rebuild
  // later.
  if (p->changed_while_rebuilding && !p->disposed) {
    p->changed_while_rebuilding = false;
    // What was just shown is already out of date.
    vel_printing_gui_preview_display_set_images(display_of(p), nullptr);
    if (preview_page_visible(p)) {
      p->rebuild_source = g_idle_add(run_scheduled_rebuild, panel);
    }
  }
  g_object_unref(panel);
  return G_SOURCE_REMOVE;
}

// Repeated changes collapse: while a rebuild runs they only set the flag, and otherwise at most
// one idle source is added.
void schedule_rebuild(VelPrintingGuiSettingsPanelPrivate* p, VelPrintingGuiSettingsPanel* panel) {
  if (p->rebuilding) {
    p->changed_while_rebuilding = true;
  } else if (p->rebuild_source == 0) {
    p->rebuild_source = g_idle_add(run_scheduled_rebuild, panel);
  }
}

// Every change: the preview is out of date; it is made again only while its
// page shows.
void update_preview(VelPrintingGuiSettingsPanel* panel) {
  // While a rebuild runs the display is left alone, since run_scheduled_rebuild empties it
  // afterwards and schedules the next run. Otherwise the stale preview is removed at once and
  // rebuilt only if its page shows.
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  if (p->preview_display == nullptr || p->disposed) return;
  if (p->rebuilding) {
    p->changed_while_rebuilding = true;
    return;
  }
  vel_printing_gui_preview_display_set_images(display_of(p), nullptr);
  if (preview_page_visible(p)) schedule_rebuild(p, panel);
}

// The filter rows under each legend check button can be used only while that button is on.
void update_legend_sensitivity(VelPrintingGuiSettingsPanelPrivate* p) {
  gtk_widget_set_sensitive(p->text_page_legend_rows,
                           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p->legend_on_text_page)));
  gtk_widget_set_sensitive(
      p->view_page_legend_rows,
      gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p->legend_on_view_pages)));
}

void update_gui_and_preview(VelPrintingGuiSettingsPanel* panel) {
  update_legend_sensitivity(priv_of(panel));
  update_preview(panel);
}

void on_picked(GtkWidget*, int, gpointer data) {
  update_preview(VEL_PRINTING_GUI_SETTINGS_PANEL(data));
}

void on_switch_changed(GObject*, GParamSpec*, gpointer data) {
  update_preview(VEL_PRINTING_GUI_SETTINGS_PANEL(data));
}

void on_legend_toggled(GtkToggleButton*, gpointer data) {
  update_gui_and_preview(VEL_PRINTING_GUI_SETTINGS_PANEL(data));
}

// gtk_toggle_button_set_active emits toggled again whenever it changes a button and so re-enters
// this handler; coupling stops those nested calls from coupling once more. Each nested call still
// reaches update_preview, where schedule_rebuild merges them.
void on_comments_toggled(GtkToggleButton* button, gpointer data) {
  auto* panel = VEL_PRINTING_GUI_SETTINGS_PANEL(data);
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  if (!p->coupling) {
    GtkToggleButton* text = GTK_TOGGLE_BUTTON(p->comments_on_text_page);
    GtkToggleButton* views = GTK_TOGGLE_BUTTON(p->comments_on_view_pages);
    // button == text tells the rule which of the two buttons the user changed.
    const VelPrintingGuiCommentFlags coupled = vel_printing_gui_couple_comment_flags(
        {static_cast<bool>(gtk_toggle_button_get_active(text)),
         static_cast<bool>(gtk_toggle_button_get_active(views))},
        button == text);
    p->coupling = true;
    gtk_toggle_button_set_active(text, coupled.on_text_page);
    gtk_toggle_button_set_active(views, coupled.on_view_pages);
    p->coupling = false;
  }
  update_preview(panel);
}

// A page switch alone does not rebuild: only an empty display, left by a change or a failure, is
// rebuilt when the Preview page comes up.
void on_visible_page_changed(GObject*, GParamSpec*, gpointer data) {
  auto* panel = VEL_PRINTING_GUI_SETTINGS_PANEL(data);
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  if (p->disposed || !preview_page_visible(p)) return;
  if (!vel_printing_gui_preview_display_has_images(display_of(p))) schedule_rebuild(p, panel);
}

// "Label:" at the left of a row; the labels of a page share one width.
GtkWidget* pack_row(GtkWidget* page, GtkSizeGroup* labels, const char* text) {
  GtkWidget* row = vel_gui_pack_hbox(page, false, true);
  GtkWidget* label = vel_gui_pack_label(row, text, 0.0f, 0.5f);
  if (labels != nullptr) gtk_size_group_add_widget(labels, label);
  return row;
}

// Centred vertically so the switch keeps its own height instead of stretching to the row's.
GtkWidget* pack_switch_row(GtkWidget* page, GtkSizeGroup* labels, const char* text, bool active) {
  GtkWidget* row = pack_row(page, labels, text);
  GtkWidget* toggle = vel_gui_pack_switch(row, active);
  gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
  return toggle;
}

// The three rows under a legend check button; returns their box.
GtkWidget* pack_legend_rows(GtkWidget* box, const VelSettings* settings, bool view_page,
                            GtkWidget** mark_picker, GtkWidget** codeset_picker) {
  GtkWidget* rows = vel_gui_pack_vbox(box, false, true);
  // Indents the rows under their check button.
  gtk_widget_set_margin_start(rows, 24);
  vel_gui_pack_label(rows, "...include remark codes from:", 0.0f, 0.5f);
  GtkSizeGroup* labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  GtkWidget* marks_row = pack_row(rows, labels, "Marks:");
  *mark_picker =
      vel_printing_gui_pack_legend_filter_level_picker(marks_row, settings, view_page, true);
  GtkWidget* codesets_row = pack_row(rows, labels, "Codesets:");
  *codeset_picker =
      vel_printing_gui_pack_legend_filter_level_picker(codesets_row, settings, view_page, false);
  // Each widget in a GtkSizeGroup holds a reference to it, so the initial reference can be dropped
  // once the labels are added.
  g_object_unref(labels);
  return rows;
}

GtkWidget* add_page(GtkWidget* stack, GtkWidget* child, const char* name) {
  gtk_stack_add_titled(GTK_STACK(stack), child, name, name);
  return child;
}

void build_content_page(VelPrintingGuiSettingsPanel* panel, const VelSettings& settings) {
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  // The content page scrolls only vertically.
  GtkWidget* scrolled = vel_gui_create_scrolled_window(-1, 400, GTK_POLICY_NEVER,
                                                       GTK_POLICY_AUTOMATIC, GTK_SHADOW_NONE);
  add_page(p->stack, scrolled, kContentPage);
  GtkWidget* page = vel_gui_add_vbox(scrolled, true);
  vel_gui_set_default_surrounding_margin(page);
  GtkSizeGroup* labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

  GtkWidget* identifier_row = pack_row(page, labels, "Object identifier:");
  p->identifier_picker = vel_gui_pack_string_picker(identifier_row);
  const VelPrintingGuiIdentifierChoices choices = vel_printing_gui_make_identifier_choices(
      p->use == PanelUse::single_file ? p->object_file : nullptr,
      settings.default_printout_identifier);
  VelStringPicker* identifier = VEL_STRING_PICKER(p->identifier_picker);
  for (const std::string& text : choices.texts_utf8) {
    vel_string_picker_add_option(identifier, text.c_str());
  }
  vel_string_picker_set_current_option_index(identifier, choices.preselected);
  // Connected after the preselection, so setting up the picker cannot reach on_picked.
  g_signal_connect(p->identifier_picker, "picked", G_CALLBACK(on_picked), panel);

  p->show_report_type_switch = pack_switch_row(
      page, labels, "Show report type:", settings.default_printout_options.show_report_type);
  g_signal_connect(p->show_report_type_switch, "notify::active", G_CALLBACK(on_switch_changed),
                   panel);
  g_object_unref(labels);

  vel_gui_pack_separator(page, GTK_ORIENTATION_HORIZONTAL);
  GtkWidget* comments = vel_gui_pack_expander(page, "Mark and close-up comments");
  gtk_expander_set_expanded(GTK_EXPANDER(comments), TRUE);
  GtkWidget* comments_box = vel_gui_add_vbox(comments, true);
  gtk_widget_set_margin_top(comments_box, vel_gui_default_margin);
  p->comments_on_text_page = vel_gui_pack_check_button(
      comments_box, "On text page", settings.default_printout_options.show_comments_on_text_page);
  p->comments_on_view_pages =
      vel_gui_pack_check_button(comments_box, "On each view page",
                                settings.default_printout_options.show_comments_on_view_pages);
  // Both buttons share one handler, which tells them apart by the button it receives.
  g_signal_connect(p->comments_on_text_page, "toggled", G_CALLBACK(on_comments_toggled), panel);
  g_signal_connect(p->comments_on_view_pages, "toggled", G_CALLBACK(on_comments_toggled), panel);

  vel_gui_pack_separator(page, GTK_ORIENTATION_HORIZONTAL);
  GtkWidget* legend = vel_gui_pack_expander(page, "Remark code legend");
  gtk_expander_set_expanded(GTK_EXPANDER(legend), TRUE);
  GtkWidget* legend_box = vel_gui_add_vbox(legend, true);
  gtk_widget_set_margin_top(legend_box, vel_gui_default_margin);
  p->legend_on_text_page = vel_gui_pack_check_button(
      legend_box, "On text page", settings.default_printout_options.show_legend_on_text_page);
  // Each legend check button is followed by its own rows, text page first, then view pages.
  p->text_page_legend_rows = pack_legend_rows(
      legend_box, &settings, false, &p->text_page_mark_picker, &p->text_page_codeset_picker);
  p->legend_on_view_pages = vel_gui_pack_check_button(
      legend_box, "On each view page", settings.default_printout_options.show_legend_on_view_pages);
  p->view_page_legend_rows = pack_legend_rows(
      legend_box, &settings, true, &p->view_page_mark_picker, &p->view_page_codeset_picker);
  g_signal_connect(p->legend_on_text_page, "toggled", G_CALLBACK(on_legend_toggled), panel);
  g_signal_connect(p->legend_on_view_pages, "toggled", G_CALLBACK(on_legend_toggled), panel);
  for (GtkWidget* picker : {p->text_page_mark_picker, p->text_page_codeset_picker,
                            p->view_page_mark_picker, p->view_page_codeset_picker}) {
    g_signal_connect(picker, "picked", G_CALLBACK(on_picked), panel);
  }
  // Applied once here, since on_legend_toggled runs only when a button changes later.
  update_legend_sensitivity(p);
}

void build_presentation_page(VelPrintingGuiSettingsPanel* panel, const VelSettings& settings) {
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  GtkWidget* page = vel_gui_create_vbox(true);
  vel_gui_set_default_surrounding_margin(page);
  add_page(p->stack, page, kPresentationPage);
  GtkSizeGroup* labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

  GtkWidget* layout_row = pack_row(page, labels, "Layout:");
  p->layout_picker = vel_layout_picker_new(*p->workspace);
  gtk_widget_show(p->layout_picker);
  gtk_box_pack_start(GTK_BOX(layout_row), p->layout_picker, FALSE, FALSE, 0);
  {
    VelWindowStackBusyScope busy(p->window_stack, true);
    // A folder that cannot be listed leaves the built-in layout alone, which
    // always prints.
    if (!vel_layout_picker_populate(VEL_LAYOUT_PICKER(p->layout_picker))) vel_error_clear();
  }
  g_signal_connect(p->layout_picker, "picked", G_CALLBACK(on_picked), panel);

  GtkWidget* paper_row = pack_row(page, labels, "Paper size:");
  p->paper_picker = vel_printout_paper_picker_new();
  gtk_widget_show(p->paper_picker);
  gtk_box_pack_start(GTK_BOX(paper_row), p->paper_picker, FALSE, FALSE, 0);
  vel_printout_paper_picker_set_current(VEL_PRINTOUT_PAPER_PICKER(p->paper_picker),
                                        settings.default_printout_options.paper_index);
  p->orientation_picker = vel_printout_paper_orientation_picker_new();
  gtk_widget_show(p->orientation_picker);
  gtk_box_pack_start(GTK_BOX(paper_row), p->orientation_picker, FALSE, FALSE, 0);
  // The stored orientation is unsigned and the picker takes an int; get_choices casts it back.
  vel_printout_paper_orientation_picker_set_current(
      VEL_PRINTOUT_PAPER_ORIENTATION_PICKER(p->orientation_picker),
      static_cast<int>(settings.default_printout_options.orientation));
  g_signal_connect(p->paper_picker, "picked", G_CALLBACK(on_picked), panel);
  g_signal_connect(p->orientation_picker, "picked", G_CALLBACK(on_picked), panel);

  vel_gui_pack_separator(page, GTK_ORIENTATION_HORIZONTAL);
  p->page_numbers_switch = pack_switch_row(
      page, labels, "Page numbers:", settings.default_printout_options.show_page_numbers);
  g_signal_connect(p->page_numbers_switch, "notify::active", G_CALLBACK(on_switch_changed), panel);
  g_object_unref(labels);
}

// workspace is dereferenced for its settings, which seed the widgets; the legend pickers also keep
// a pointer to those settings as their fallback.
GtkWidget* new_panel(PanelUse use, VelWindowStack* window_stack, VelWorkspace* workspace,
                     VelObjectFile* object_file, VelReportType* report_type, VelReport* report,
                     const VelViewDisplayOptions& display) {
  auto* panel =
      VEL_PRINTING_GUI_SETTINGS_PANEL(g_object_new(VEL_TYPE_PRINTING_GUI_SETTINGS_PANEL, nullptr));
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  p->use = use;
  p->window_stack = window_stack;
  p->workspace = workspace;
  p->object_file = object_file;
  p->report_type = report_type;
  p->report = report;
  p->display = display;
  const VelSettings& settings = *workspace->settings;

  gtk_frame_set_shadow_type(GTK_FRAME(panel), GTK_SHADOW_IN);
  GtkWidget* row = vel_gui_add_hbox(GTK_WIDGET(panel), false);
  p->stack = vel_gui_create_stack();
  // Given its stack once the pages are in, so that it marks the first one.
  GtkWidget* sidebar = vel_gui_pack_stack_sidebar(row, nullptr);
  gtk_widget_set_vexpand(sidebar, TRUE);
  vel_gui_pack_separator(row, GTK_ORIENTATION_VERTICAL);
  gtk_box_pack_start(GTK_BOX(row), p->stack, TRUE, TRUE, 0);

  // Added before the other pages, so the Preview page comes first in the sidebar.
  if (use == PanelUse::single_file) {
    GtkWidget* scrolled = vel_gui_create_scrolled_window(600, -1, GTK_POLICY_ALWAYS,
                                                         GTK_POLICY_NEVER, GTK_SHADOW_NONE);
    add_page(p->stack, scrolled, kPreviewPage);
    p->preview_display = vel_printing_gui_add_preview_display(scrolled);
  }
  build_content_page(panel, settings);
  build_presentation_page(panel, settings);
  gtk_stack_set_visible_child_name(GTK_STACK(p->stack),
                                   use == PanelUse::single_file ? kPreviewPage : kContentPage);
  gtk_stack_sidebar_set_stack(GTK_STACK_SIDEBAR(sidebar), GTK_STACK(p->stack));
  // Connected after the first page is chosen, so the first rebuild is scheduled by the next line
  // and not by this handler.
  g_signal_connect(p->stack, "notify::visible-child", G_CALLBACK(on_visible_page_changed), panel);
  // The first page shows the preview, which is made once the window is up.
  if (preview_page_visible(p)) schedule_rebuild(p, panel);
  return GTK_WIDGET(panel);
}

// Removing a pending idle source keeps run_scheduled_rebuild from running on a disposed panel; the
// zero check and reset make a repeated dispose harmless.
void panel_dispose(GObject* object) {
  VelPrintingGuiSettingsPanelPrivate* p = VEL_PRINTING_GUI_SETTINGS_PANEL(object)->priv;
  p->disposed = true;
  if (p->rebuild_source != 0) {
    g_source_remove(p->rebuild_source);
    p->rebuild_source = 0;
  }
  G_OBJECT_CLASS(vel_printing_gui_settings_panel_parent_class)->dispose(object);
}

// priv is freed here rather than in dispose, since dispose may run more than once and
// run_scheduled_rebuild reads the disposed flag after it.
void panel_finalize(GObject* object) {
  auto* panel = VEL_PRINTING_GUI_SETTINGS_PANEL(object);
  delete panel->priv;
  panel->priv = nullptr;
  G_OBJECT_CLASS(vel_printing_gui_settings_panel_parent_class)->finalize(object);
}

GtkWidget* shown(GtkWidget* widget) {
  gtk_widget_show(widget);
  return widget;
}

// Packed to expand and fill the box.
GtkWidget* packed(GtkWidget* box, GtkWidget* widget) {
  gtk_box_pack_start(GTK_BOX(box), shown(widget), TRUE, TRUE, 0);
  return widget;
}

}  // namespace

static void vel_printing_gui_settings_panel_class_init(VelPrintingGuiSettingsPanelClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = panel_dispose;
  G_OBJECT_CLASS(klass)->finalize = panel_finalize;
}

static void vel_printing_gui_settings_panel_init(VelPrintingGuiSettingsPanel* panel) {
  panel->priv = new VelPrintingGuiSettingsPanelPrivate();
}

GtkWidget* vel_printing_gui_settings_panel_new_for_single_file_printing(
    VelWindowStack* window_stack, VelWorkspace* workspace, VelObjectFile* object_file,
    VelReportType* report_type, VelReport* report, const VelViewDisplayOptions& display) {
  return new_panel(PanelUse::single_file, window_stack, workspace, object_file, report_type, report,
                   display);
}

GtkWidget* vel_printing_gui_settings_panel_new_for_bulk_printing(VelWindowStack* window_stack,
                                                                 VelWorkspace* workspace) {
  // Bulk and default-settings panels get no object file or report and default display options.
  return new_panel(PanelUse::bulk, window_stack, workspace, nullptr, nullptr, nullptr, {});
}

GtkWidget* vel_printing_gui_settings_panel_new_for_default_settings(VelWindowStack* window_stack,
                                                                    VelWorkspace* workspace) {
  return new_panel(PanelUse::default_settings, window_stack, workspace, nullptr, nullptr, nullptr,
                   {});
}

GtkWidget* vel_printing_gui_create_settings_panel_for_single_file_printing(
    VelWindowStack* window_stack, VelWorkspace* workspace, VelObjectFile* object_file,
    VelReportType* report_type, VelReport* report, const VelViewDisplayOptions& display) {
  return shown(vel_printing_gui_settings_panel_new_for_single_file_printing(
      window_stack, workspace, object_file, report_type, report, display));
}

GtkWidget* vel_printing_gui_create_settings_panel_for_bulk_printing(VelWindowStack* window_stack,
                                                                    VelWorkspace* workspace) {
  return shown(vel_printing_gui_settings_panel_new_for_bulk_printing(window_stack, workspace));
}

GtkWidget* vel_printing_gui_create_settings_panel_for_default_settings(VelWindowStack* window_stack,
                                                                       VelWorkspace* workspace) {
  return shown(vel_printing_gui_settings_panel_new_for_default_settings(window_stack, workspace));
}

GtkWidget* vel_printing_gui_pack_settings_panel_for_single_file_printing(
    GtkWidget* box, VelWindowStack* window_stack, VelWorkspace* workspace,
    VelObjectFile* object_file, VelReportType* report_type, VelReport* report,
    const VelViewDisplayOptions& display) {
  return packed(box, vel_printing_gui_settings_panel_new_for_single_file_printing(
                         window_stack, workspace, object_file, report_type, report, display));
}

GtkWidget* vel_printing_gui_pack_settings_panel_for_bulk_printing(GtkWidget* box,
                                                                  VelWindowStack* window_stack,
                                                                  VelWorkspace* workspace) {
  return packed(box,
                vel_printing_gui_settings_panel_new_for_bulk_printing(window_stack, workspace));
}

GtkWidget* vel_printing_gui_pack_settings_panel_for_default_settings(GtkWidget* box,
                                                                     VelWindowStack* window_stack,
                                                                     VelWorkspace* workspace) {
  return packed(box,
                vel_printing_gui_settings_panel_new_for_default_settings(window_stack, workspace));
}

// ---- getters ----

namespace {

int identifier_index(VelPrintingGuiSettingsPanelPrivate* p) {
  return vel_string_picker_get_current_option_index(VEL_STRING_PICKER(p->identifier_picker));
}

bool toggle_active(GtkWidget* button) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) != FALSE;
}

bool switch_active(GtkWidget* toggle) {
  return gtk_switch_get_active(GTK_SWITCH(toggle)) != FALSE;
}

uint32_t level_of(GtkWidget* picker) {
  return vel_printing_gui_legend_filter_level_picker_get_current(
      VEL_PRINTING_GUI_LEGEND_FILTER_LEVEL_PICKER(picker));
}

}  // namespace

// Reads every widget afresh, so the result matches the current state whenever the rebuild or a
// caller asks.
VelPrintoutChoices vel_printing_gui_settings_panel_get_choices(VelPrintingGuiSettingsPanel* panel) {
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  VelPrintoutChoices choices;
  choices.layout = vel_layout_picker_get_current(VEL_LAYOUT_PICKER(p->layout_picker));
  const int index = identifier_index(p);
  // For a single file the identifier is the chosen option's UTF-8 text; elsewhere the option index
  // is the identifier setting itself. Index 0 or no choice leaves both at their defaults.
  if (p->use == PanelUse::single_file) {
    // The first option is "None".
    if (index > 0) {
      choices.identifier =
          vel_string_picker_get_option_at_index(VEL_STRING_PICKER(p->identifier_picker), index);
    }
  } else if (index > 0) {
    choices.identifier_setting = static_cast<uint32_t>(index);
  }
  VelPrintoutOptions& o = choices.options;
  o.show_report_type = switch_active(p->show_report_type_switch);
  o.show_page_numbers = switch_active(p->page_numbers_switch);
  o.show_comments_on_text_page = toggle_active(p->comments_on_text_page);
  o.show_comments_on_view_pages = toggle_active(p->comments_on_view_pages);
  o.show_legend_on_text_page = toggle_active(p->legend_on_text_page);
  o.show_legend_on_view_pages = toggle_active(p->legend_on_view_pages);
  // A level is 0 only when its picker has no current option and no settings.
  o.text_page_legend_codeset_filter_level = level_of(p->text_page_codeset_picker);
  o.text_page_legend_mark_filter_level = level_of(p->text_page_mark_picker);
  o.view_page_legend_codeset_filter_level = level_of(p->view_page_codeset_picker);
  o.view_page_legend_mark_filter_level = level_of(p->view_page_mark_picker);
  o.paper_index = vel_printout_paper_picker_get_current(VEL_PRINTOUT_PAPER_PICKER(p->paper_picker));
  o.orientation = static_cast<uint32_t>(vel_printout_paper_orientation_picker_get_current(
      VEL_PRINTOUT_PAPER_ORIENTATION_PICKER(p->orientation_picker)));
  return choices;
}

// Any report change makes the preview out of date; the pointers are stored as given and never
// freed by the panel.
void vel_printing_gui_settings_panel_set_report(VelPrintingGuiSettingsPanel* panel,
                                                VelReportType* report_type, VelReport* report) {
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  p->report_type = report_type;
  p->report = report;
  update_preview(panel);
}

// ---- the preview ----

bool vel_printing_gui_settings_panel_has_preview(VelPrintingGuiSettingsPanel* panel) {
  return priv_of(panel)->preview_display != nullptr;
}

GtkWidget* vel_printing_gui_settings_panel_get_preview_display(VelPrintingGuiSettingsPanel* panel) {
  return priv_of(panel)->preview_display;
}

int vel_printing_gui_settings_panel_get_preview_rebuild_count(VelPrintingGuiSettingsPanel* panel) {
  return priv_of(panel)->rebuild_count;
}

bool vel_printing_gui_settings_panel_is_preview_rebuild_running(
    VelPrintingGuiSettingsPanel* panel) {
  return priv_of(panel)->rebuilding;
}

// A rebuild waiting at idle and one already running both count as pending.
bool vel_printing_gui_settings_panel_is_preview_rebuild_pending(
    VelPrintingGuiSettingsPanel* panel) {
  VelPrintingGuiSettingsPanelPrivate* p = priv_of(panel);
  return p->rebuild_source != 0 || p->rebuilding;
}
