/*
 * Wraps a horizontal ToolBar in a GtkBin and re-emits the bar's "picked" signal as its own. For
 * the text tool and the remark-codes tool it first runs the text dialog or the remark menu.
 * Cancelling drops the pick, so neither the emission nor the stored value changes. The chosen text
 * and remarks live in a private struct that is allocated in init, cleared in destroy and deleted
 * in finalize. tool_picker_set_active_tool only forwards the highlight; a pick never sets it.
 */
#include "editor/tool_picker.h"

#include <memory>
#include <optional>

#include "editor/chooser_drawing.h"
#include "editor/remark_menu.h"
#include "editor/text_dialog.h"
#include "editor/tool_bar.h"
#include "editor/tool_icons.h"

namespace {

// selected_text holds either the typed text or the tag text of the chosen remarks, whichever tool
// was picked last. selected_remarks is set only by the remark-codes tool.
struct ToolPickerPrivate {
  std::unique_ptr<VelRemarkList> selected_remarks;
  std::optional<std::string> selected_text;
};

guint picked_signal = 0;

}  // namespace

struct _ToolPicker {
  GtkBin parent_instance;
  EditorContext* context;
  ViewCanvas* view_canvas;
  int32_t active_tool;
  // GObject does not run C++ constructors on instance memory, so the members that have
  // constructors live in this separately allocated struct.
  ToolPickerPrivate* priv;
  GtkWidget* tool_bar;
  gulong bar_picked_handler;
};

G_DEFINE_TYPE(ToolPicker, tool_picker, GTK_TYPE_BIN)

namespace {

void on_bar_picked(GtkWidget*, int tool, gpointer data) {
  ToolPicker* picker = TOOL_PICKER(data);
  ToolPickerPrivate& p = *picker->priv;
  if (tool == TOOL_TEXT) {
    std::optional<std::string> text = run_text_dialog(*picker->context);
    // A cancelled dialog returns before the emission, and the earlier text is kept.
    if (!text) return;
    p.selected_text = std::move(text);
  } else if (tool == TOOL_REMARK_CODES) {
    std::unique_ptr<VelRemarkList> remarks = run_remark_menu(*picker->context, true);
    if (!remarks) return;
    // For example, remarks with codes A and B give "A,B". The text is set next to the remarks so
    // that both describe the same choice.
    p.selected_text = tool_picker_get_remark_codes_text(*remarks);
    p.selected_remarks = std::move(remarks);
  }
  // Only non-negative tool numbers are passed on.
  if (tool >= 0) g_signal_emit(picker, picked_signal, 0, tool);
}

void destroy(GtkWidget* widget) {
  ToolPicker* picker = TOOL_PICKER(widget);
  // Destroy can run more than once; clearing tool_bar makes the disconnect happen only once.
  if (picker->tool_bar != nullptr) {
    g_signal_handler_disconnect(picker->tool_bar, picker->bar_picked_handler);
    picker->tool_bar = nullptr;
  }
  picker->priv->selected_remarks.reset();
  picker->priv->selected_text.reset();
  // The parent's destroy is chained last, so it runs only after the handler is disconnected.
  GTK_WIDGET_CLASS(tool_picker_parent_class)->destroy(widget);
}

void finalize(GObject* object) {
  // priv stays valid after destroy, with empty members, until it is deleted here once.
  delete TOOL_PICKER(object)->priv;
  G_OBJECT_CLASS(tool_picker_parent_class)->finalize(object);
}

}  // namespace

static void tool_picker_class_init(ToolPickerClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GTK_WIDGET_CLASS(klass)->destroy = destroy;
  GTK_WIDGET_CLASS(klass)->size_allocate = chooser_bin_size_allocate;
  picked_signal = chooser_picked_signal_new(G_TYPE_FROM_CLASS(klass));
}

static void tool_picker_init(ToolPicker* picker) {
  gtk_widget_set_has_window(GTK_WIDGET(picker), FALSE);
  picker->context = nullptr;
  picker->view_canvas = nullptr;
  picker->active_tool = -1;
  picker->priv = new ToolPickerPrivate;
  picker->tool_bar = nullptr;
  picker->bar_picked_handler = 0;
}

GtkWidget* tool_picker_new(EditorContext& context, ViewCanvas* view_canvas) {
  ToolPicker* picker = TOOL_PICKER(g_object_new(TYPE_TOOL_PICKER, nullptr));
  picker->context = &context;
  picker->view_canvas = view_canvas;
  picker->tool_bar = tool_bar_new(context, false);
  picker->bar_picked_handler =
      g_signal_connect(picker->tool_bar, "picked", G_CALLBACK(on_bar_picked), picker);
  gtk_container_add(GTK_CONTAINER(picker), picker->tool_bar);
  // Adding a child does not show it, so the strip is shown explicitly.
  gtk_widget_show(picker->tool_bar);
  return GTK_WIDGET(picker);
}

void tool_picker_set_active_tool(ToolPicker* picker, int tool) {
  picker->active_tool = tool;
  if (picker->tool_bar != nullptr) tool_bar_set_active_tool(TOOL_BAR(picker->tool_bar), tool);
}

const VelRemarkList* tool_picker_get_selected_remarks(ToolPicker* picker) {
  return picker->priv->selected_remarks.get();
}

const std::string* tool_picker_get_selected_text(ToolPicker* picker) {
  return picker->priv->selected_text ? &*picker->priv->selected_text : nullptr;
}

std::string tool_picker_get_remark_codes_text(const VelRemarkList& remarks) {
  std::string text;
  for (const VelRemark* remark : remarks) {
    if (!text.empty()) text += ',';
    text += remark->code;
  }
  // With no remarks the loop leaves the string empty, and "X" is returned instead.
  return remarks.empty() ? "X" : text;
}

GtkWidget* tool_picker_get_tool_bar_for_testing(ToolPicker* picker) {
  return picker->tool_bar;
}
