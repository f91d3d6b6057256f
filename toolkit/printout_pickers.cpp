/*
 * Defines four final GObject types derived from VelGenericPicker that differ only in what they
 * store as options and how they name them. The printer and layout pickers take heap records out of
 * their lists and own them; the option destroy callbacks free them. The paper and orientation
 * pickers store indices shifted up by one as pointer values and read names by option position. The
 * layout picker keeps a private struct holding the workspace and the files the last populate
 * skipped, freed in finalize. Its option 0 is a null entry for the built-in layout, and populate
 * appends a separator and the read layouts after it.
 */
#include "toolkit/printout_pickers.h"

#include <memory>
#include <utility>

#include "core/error.h"
#include "core/interface_text.h"
#include "core/paper.h"
#include "core/raii.h"
#include "core/workspace.h"

struct _VelPrinterPicker {
  VelGenericPicker parent_instance;
};

G_DEFINE_TYPE(VelPrinterPicker, vel_printer_picker, VEL_TYPE_GENERIC_PICKER)

struct _VelPrintoutPaperPicker {
  VelGenericPicker parent_instance;
};

G_DEFINE_TYPE(VelPrintoutPaperPicker, vel_printout_paper_picker, VEL_TYPE_GENERIC_PICKER)

struct _VelPrintoutPaperOrientationPicker {
  VelGenericPicker parent_instance;
};

G_DEFINE_TYPE(VelPrintoutPaperOrientationPicker, vel_printout_paper_orientation_picker,
              VEL_TYPE_GENERIC_PICKER)

struct VelLayoutPickerPrivate {
  // This pointer is not owned. vel_layout_picker_new sets it, and layout_text and populate read
  // its settings, so it must stay valid for the picker's whole life.
  const VelWorkspace* workspace = nullptr;
  // Filled while reading the workspace and kept after populate for the tooltip and the skipped
  // accessors.
  std::vector<VelLayoutSkippedFile> skipped;
};

struct _VelLayoutPicker {
  VelGenericPicker parent_instance;
  // The state sits in a separate struct created with new, because GObject instance memory runs no
  // C++ constructors for members such as std::vector.
  VelLayoutPickerPrivate* priv;
};

G_DEFINE_TYPE(VelLayoutPicker, vel_layout_picker, VEL_TYPE_GENERIC_PICKER)

namespace {

VelGenericPicker* generic(gpointer picker) {
  return VEL_GENERIC_PICKER(picker);
}

// Index options are stored one up, so that no option is a null pointer.
gpointer index_option(int index) {
  // For example, paper index 0 is stored as pointer 1. The text callbacks and getters use the
  // option's position instead, which matches the index because options are added in index order.
  return GINT_TO_POINTER(index + 1);
}

// ---- printers ----

void destroy_printer(gpointer option) {
  // The generic picker calls this for each printer option it drops; populate has already unlinked
  // the record from its list.
  vel_printer_destroy(static_cast<VelPrinter*>(option));
}

std::string printer_text(int, gpointer option, gpointer) {
  const auto* printer = static_cast<const VelPrinter*>(option);
  // Shows the printer-info description when CUPS gave one, else the name, so an instance shows as
  // destination/instance.
  return printer->description.value_or(printer->name);
}

// ---- papers and orientations ----

std::string paper_text(int index, gpointer, gpointer) {
  // A null paper name is shown as empty text.
  const char* name = vel_printout_paper_get_name(index);
  return name != nullptr ? name : "";
}

std::string orientation_text(int index, gpointer, gpointer) {
  return vel_printout_paper_orientation_get_name(index);
}

// ---- layouts ----

constexpr int kFirstLayoutIndex = 2;

void destroy_layout(gpointer option) {
  vel_layout_summary_destroy(static_cast<VelLayoutSummary*>(option));
}

std::string layout_text(int, gpointer option, gpointer data) {
  // The null option at index 0 is the built-in layout, which needs no workspace.
  if (option == nullptr) return "Velmoranth default layout";
  // data is the picker, registered at init, so the settings are read afresh on each call.
  const VelSettings* settings =
      static_cast<VelLayoutPicker*>(data)->priv->workspace->settings.get();
  return vel_util_get_layout_string(settings, *static_cast<const VelLayoutSummary*>(option));
}

std::string file_name_of(const std::string& path) {
  // Keeps everything after the last slash: layouts/a.xml gives a.xml, and a path without a slash
  // is its own file name.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void finalize_layout_picker(GObject* object) {
  // The private struct is freed first, then the parent's finalize runs, which GObject needs to
  // finish tearing the object down.
  delete VEL_LAYOUT_PICKER(object)->priv;
  G_OBJECT_CLASS(vel_layout_picker_parent_class)->finalize(object);
}

}  // namespace

static void vel_printer_picker_init(VelPrinterPicker* picker) {
  vel_generic_picker_set_option_destroy_callback(generic(picker), destroy_printer);
  vel_generic_picker_set_option_text_callback(generic(picker), printer_text, nullptr);
  vel_generic_picker_set_no_options_text(generic(picker), "No available printers found");
}

static void vel_printer_picker_class_init(VelPrinterPickerClass*) {}

GtkWidget* vel_printer_picker_new() {
  return GTK_WIDGET(g_object_new(VEL_TYPE_PRINTER_PICKER, nullptr));
}

void vel_printer_picker_populate(VelPrinterPicker* picker, int time_out_ms) {
  // The list is never null; on failure it is empty and the picker keeps its no-options text.
  std::unique_ptr<VelPrinterList> printers = vel_printer_get_available_printers(time_out_ms);
  const VelPrinter* default_printer = vel_printer_list_find_default(*printers);
  int current = -1;
  while (!printers->empty()) {
    // The comparison happens before remove takes the first record off. release hands ownership to
    // the picker, which frees it through destroy_printer.
    bool is_default = printers->first() == default_printer;
    int index = vel_generic_picker_add_option(generic(picker),
                                              VelPrinterList::remove(printers->first()).release());
    if (is_default) current = index;
  }
  // Without a default printer, the current option is left as the generic picker set it.
  if (current >= 0) vel_generic_picker_set_current_option_index(generic(picker), current);
}

VelPrinter* vel_printer_picker_get_current(VelPrinterPicker* picker) {
  return static_cast<VelPrinter*>(vel_generic_picker_get_option_at_index(
      generic(picker), vel_generic_picker_get_current_option_index(generic(picker))));
}

static void vel_printout_paper_picker_init(VelPrintoutPaperPicker* picker) {
  vel_generic_picker_set_option_text_callback(generic(picker), paper_text, nullptr);
  // Each position equals the paper table index, because options are added from 0 upwards.
  for (int i = 0; i < vel_printout_paper_get_count(); ++i) {
    vel_generic_picker_add_option(generic(picker), index_option(i));
  }
  vel_generic_picker_set_current_option_index(generic(picker), vel_printout_paper_get_default());
}

static void vel_printout_paper_picker_class_init(VelPrintoutPaperPickerClass*) {}

GtkWidget* vel_printout_paper_picker_new() {
  return GTK_WIDGET(g_object_new(VEL_TYPE_PRINTOUT_PAPER_PICKER, nullptr));
}

void vel_printout_paper_picker_set_current(VelPrintoutPaperPicker* picker, int paper_index) {
  vel_generic_picker_set_current_option_index(generic(picker), paper_index);
}

int vel_printout_paper_picker_get_current(VelPrintoutPaperPicker* picker) {
  return vel_generic_picker_get_current_option_index(generic(picker));
}

static void vel_printout_paper_orientation_picker_init(VelPrintoutPaperOrientationPicker* picker) {
  vel_generic_picker_set_option_text_callback(generic(picker), orientation_text, nullptr);
  vel_generic_picker_add_option(generic(picker), index_option(VEL_PAPER_ORIENTATION_PORTRAIT));
  vel_generic_picker_add_option(generic(picker), index_option(VEL_PAPER_ORIENTATION_LANDSCAPE));
  // Portrait was added first, at position 0, so its enum value doubles as the option index.
  vel_generic_picker_set_current_option_index(generic(picker), VEL_PAPER_ORIENTATION_PORTRAIT);
}

static void vel_printout_paper_orientation_picker_class_init(
    VelPrintoutPaperOrientationPickerClass*) {}

GtkWidget* vel_printout_paper_orientation_picker_new() {
  return GTK_WIDGET(g_object_new(VEL_TYPE_PRINTOUT_PAPER_ORIENTATION_PICKER, nullptr));
}

void vel_printout_paper_orientation_picker_set_current(VelPrintoutPaperOrientationPicker* picker,
                                                       int orientation) {
  vel_generic_picker_set_current_option_index(generic(picker), orientation);
}

int vel_printout_paper_orientation_picker_get_current(VelPrintoutPaperOrientationPicker* picker) {
  return vel_generic_picker_get_current_option_index(generic(picker));
}

static void vel_layout_picker_init(VelLayoutPicker* picker) {
  // The private struct exists from init on, so finalize can always delete it.
  picker->priv = new VelLayoutPickerPrivate;
  vel_generic_picker_set_option_destroy_callback(generic(picker), destroy_layout);
  // The picker itself is the callback data, which layout_text casts back.
  vel_generic_picker_set_option_text_callback(generic(picker), layout_text, picker);
}

static void vel_layout_picker_class_init(VelLayoutPickerClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize_layout_picker;
}

GtkWidget* vel_layout_picker_new(const VelWorkspace& workspace) {
  auto* picker = VEL_LAYOUT_PICKER(g_object_new(VEL_TYPE_LAYOUT_PICKER, nullptr));
  picker->priv->workspace = &workspace;
  // The null built-in option is added and made current, so a picker that is never populated, or
  // whose populate fails, still offers it.
  vel_generic_picker_add_option(generic(picker), nullptr);
  vel_generic_picker_set_current_option_index(generic(picker), 0);
  return GTK_WIDGET(picker);
}

bool vel_layout_picker_populate(VelLayoutPicker* picker) {
  VelLayoutPickerPrivate* p = picker->priv;
  std::unique_ptr<VelLayoutSummaryList> layouts =
      vel_layout_summary_list_read_from_workspace(*p->workspace, &p->skipped);
  // On failure, any files recorded as skipped are dropped, so the tooltip and the skipped count
  // show nothing.
  if (!layouts) p->skipped.clear();
  std::string tooltip = vel_layout_picker_make_skipped_tooltip(p->skipped);
  // A null tooltip unsets any tooltip instead of showing an empty one.
  gtk_widget_set_tooltip_text(GTK_WIDGET(picker), tooltip.empty() ? nullptr : tooltip.c_str());
  if (!layouts) return false;
  // A folder without layouts adds no separator and leaves only the built-in option.
  if (layouts->empty()) return true;
  const VelSettings* settings = p->workspace->settings.get();
  // Without settings no name is looked up, and the built-in option stays current.
  const VelLayoutSummary* last_used = vel_layout_picker_find_last_used(
      *layouts, settings != nullptr ? settings->default_printout_layout : std::nullopt);
  int current = 0;
  // The separator takes index 1, so layouts start at 2: three layouts land at 2, 3 and 4.
  vel_generic_picker_add_separator(generic(picker));
  while (!layouts->empty()) {
    // The comparison happens before remove; the picker then owns the summary and frees it through
    // destroy_layout.
    bool is_last_used = layouts->first() == last_used;
    int index = vel_generic_picker_add_option(
        generic(picker), VelLayoutSummaryList::remove(layouts->first()).release());
    if (is_last_used) current = index;
  }
  vel_generic_picker_set_current_option_index(generic(picker), current);
  return true;
}

VelLayoutSummary* vel_layout_picker_get_current(VelLayoutPicker* picker) {
  int index = vel_generic_picker_get_current_option_index(generic(picker));
  // Indices 0 and 1 are the built-in layout and the separator, and both give null.
  if (index < kFirstLayoutIndex) return nullptr;
  return static_cast<VelLayoutSummary*>(
      vel_generic_picker_get_option_at_index(generic(picker), index));
}

int vel_layout_picker_get_skipped_count(VelLayoutPicker* picker) {
  return static_cast<int>(picker->priv->skipped.size());
}

const std::vector<VelLayoutSkippedFile>& vel_layout_picker_get_skipped_files(
    VelLayoutPicker* picker) {
  return picker->priv->skipped;
}

VelLayoutSummary* vel_layout_picker_find_last_used(const VelLayoutSummaryList& list,
                                                   const std::optional<std::string>& file_name) {
  // A missing or empty name matches nothing.
  if (!file_name || file_name->empty()) return nullptr;
  VelLayoutSummary* found = nullptr;
  // The loop keeps the last match: two files named a.xml in different folders give the later one
  // in list order.
  for (VelLayoutSummary* summary : list) {
    if (file_name_of(summary->path) == *file_name) found = summary;
  }
  return found;
}

std::string vel_layout_picker_make_skipped_tooltip(const std::vector<VelLayoutSkippedFile>& files) {
  if (files.empty()) return {};
  // One file gives the singular heading; three give "3 layout files could not be read and are not
  // listed:".
  std::string text = files.size() == 1 ? "1 layout file could not be read and is not listed:"
                                       : std::to_string(files.size()) +
                                             " layout files could not be read and are not listed:";
  for (const VelLayoutSkippedFile& file : files) {
    // g_filename_display_name turns the on-disk file name into UTF-8 for display.
    VelGPtr<char> name(g_filename_display_name(file.file_name.c_str()));
    // The reason on one line: its paragraphs joined by spaces.
    std::string reason;
    // g_utf8_make_valid replaces invalid bytes, so the tooltip stays valid UTF-8.
    VelGPtr<char> valid(g_utf8_make_valid(file.reason.c_str(), -1));
    for (const char* c = valid.get(); *c != '\0'; ++c) {
      if (*c == '\n') {
        // Each run of newlines becomes at most one space: "a\n\nb" gives "a b", and a leading
        // newline adds nothing.
        if (!reason.empty() && reason.back() != ' ') reason += ' ';
      } else {
        reason += *c;
      }
    }
    text += "\n" + std::string(name.get());
    // A reason that is empty or only newlines leaves just the file name on its line.
    if (!reason.empty()) text += ": " + reason;
  }
  return text;
}
