#include "toolkit/window_stack.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/raii.h"
#include "toolkit/gui.h"
#include "toolkit/gui_util.h"

namespace {

using Entry = VelWindowStackEntry;

// One cursor of each name per display, made on first use and kept.
GdkCursor* cursor_for(GdkDisplay* display, const char* name) {
  static std::map<std::pair<GdkDisplay*, std::string>, GdkCursor*> cursors;
  auto key = std::make_pair(display, std::string(name));
  auto found = cursors.find(key);
  if (found != cursors.end()) return found->second;
  GdkCursor* cursor = gdk_cursor_new_from_name(display, name);
  cursors.emplace(key, cursor);
  return cursor;
}

bool is_busy_entry(const Entry& entry) {
  return entry.busy != nullptr;
}

Entry* top_entry(const VelWindowStack* stack) {
  return stack->entries.empty() ? nullptr : stack->entries.back().get();
}

// The window the stack shows for the entry: its own, or a busy entry's busy window.
GtkWidget* shown_window(const Entry& entry) {
  return entry.busy ? entry.busy->window : entry.window;
}

std::size_t index_of(const VelWindowStack* stack, const Entry* entry) {
  for (std::size_t i = 0; i < stack->entries.size(); i++) {
    if (stack->entries[i].get() == entry) return i;
  }
  return stack->entries.size();
}

// Going down from the entry at index: hides the busy windows of the busy
// entries directly below and returns the first entry that is not busy.
Entry* hide_busy_below(VelWindowStack* stack, std::size_t index) {
  for (std::size_t i = index; i-- > 0;) {
    Entry* entry = stack->entries[i].get();
    if (!is_busy_entry(*entry)) return entry;
    if (entry->busy->window != nullptr) gtk_widget_hide(entry->busy->window);
  }
  return nullptr;
}

// One pass from the bottom to the top. `others` goes on every window but the
// top one; `top` on the top one, where null clears it; `touch_top` false
// leaves the top window alone.
void set_cursors(VelWindowStack* stack, const char* others, bool touch_top, const char* top) {
  for (std::size_t i = 0; i < stack->entries.size(); i++) {
    Entry& entry = *stack->entries[i];
    bool is_top = i + 1 == stack->entries.size();
    if (is_top && !touch_top) continue;
    const char* name = is_top ? top : others;
    GtkWidget* window = shown_window(entry);
    if (window != nullptr && gtk_widget_get_realized(window)) {
      GdkWindow* gdk_window = gtk_widget_get_window(window);
      gdk_window_set_cursor(gdk_window, name != nullptr
                                            ? cursor_for(gdk_window_get_display(gdk_window), name)
                                            : nullptr);
    }
    if (entry.mouse_cursor_callback != nullptr)
      entry.mouse_cursor_callback(name != nullptr, entry.mouse_cursor_callback_data);
  }
}

// While a busy entry is on top, button and key events for the stack's windows
// go to a grab widget that ignores them, so a Save or Close cannot run in the
// middle of the work and free what it uses. The shown busy window's own box
// holds the grab, so its Abort button still answers.
void update_input_guard(VelWindowStack* stack) {
  GtkWidget* wanted = nullptr;
  Entry* top = top_entry(stack);
  if (top != nullptr && is_busy_entry(*top)) {
    for (std::size_t i = stack->entries.size(); i-- > 0;) {
      Entry& entry = *stack->entries[i];
      if (!is_busy_entry(entry)) break;
      GtkWidget* window = entry.busy->window;
      if (window != nullptr && gtk_widget_get_visible(window)) {
        wanted = gtk_bin_get_child(GTK_BIN(window));
        break;
      }
    }
    if (wanted == nullptr) {
      if (stack->input_guard == nullptr) {
        stack->input_guard = gtk_invisible_new();
        g_object_ref_sink(stack->input_guard);
      }
      wanted = stack->input_guard;
    }
  }
  if (wanted == stack->grabbed) return;
  if (stack->grabbed != nullptr) {
    gtk_grab_remove(stack->grabbed);
    g_object_unref(stack->grabbed);
    stack->grabbed = nullptr;
  }
  if (wanted != nullptr) {
    gtk_grab_add(wanted);
    stack->grabbed = GTK_WIDGET(g_object_ref(wanted));
  }
}

void release_input_guard(VelWindowStack* stack) {
  if (stack->grabbed != nullptr) {
    gtk_grab_remove(stack->grabbed);
    g_object_unref(stack->grabbed);
    stack->grabbed = nullptr;
  }
}

VelWindowStackClock& installed_clock() {
  static VelWindowStackClock clock;
  return clock;
}

gint64 now() {
  const VelWindowStackClock& clock = installed_clock();
  return clock ? clock() : g_get_monotonic_time();
}

bool any_window_has_focus(const VelWindowStack* stack) {
  for (const auto& entry : stack->entries) {
    GtkWidget* window = entry->window;
    if (window != nullptr && gtk_window_has_toplevel_focus(GTK_WINDOW(window))) return true;
    if (entry->busy && entry->busy->window != nullptr &&
        gtk_window_has_toplevel_focus(GTK_WINDOW(entry->busy->window)))
      return true;
  }
  return false;
}

gboolean on_focus_timeout(gpointer data) {
  auto* stack = static_cast<VelWindowStack*>(data);
  stack->focus_timeout = 0;
  if (!any_window_has_focus(stack)) stack->lost_focus = true;
  return G_SOURCE_REMOVE;
}

// Below GTK's redrawing, so the focus has settled on the new window first.
constexpr int kFocusPriority = 300;

gboolean on_focus_idle(gpointer data) {
  auto* stack = static_cast<VelWindowStack*>(data);
  stack->focus_idle = 0;
  if (stack->focus_timeout == 0)
    stack->focus_timeout =
        g_timeout_add_full(kFocusPriority, 500, on_focus_timeout, stack, nullptr);
  return G_SOURCE_REMOVE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* stack = static_cast<Entry*>(data)->stack;
  stack->focus_out_time = now();
  if (stack->focus_idle == 0)
    stack->focus_idle = g_idle_add_full(kFocusPriority, on_focus_idle, stack, nullptr);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* stack = static_cast<Entry*>(data)->stack;
  if (stack->lost_focus) {
    stack->lost_focus = false;
    // The monotonic clock never runs backwards, whatever the wall clock does.
    gint64 away = std::max<gint64>(0, now() - stack->focus_out_time);
    if (stack->focus_callback != nullptr)
      stack->focus_callback(static_cast<int>(std::min<gint64>(away / G_USEC_PER_SEC, G_MAXINT)),
                            stack->focus_callback_data);
  }
  return FALSE;
}

// The window manager's close button reaches windows that are greyed out, so
// only the top window may close, and never while a busy entry is on top.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* entry = static_cast<Entry*>(data);
  Entry* top = top_entry(entry->stack);
  return top == nullptr || top->window != widget;
}

gboolean refuse_delete(GtkWidget*, GdkEvent*, gpointer) {
  return TRUE;
}

void watch_window(Entry* entry, GtkWidget* window, bool guard_delete) {
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&entry->window));
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), entry);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), entry);
  if (guard_delete) g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), entry);
}

void free_entry(std::unique_ptr<Entry> entry) {
  if (entry->window != nullptr) {
    g_signal_handlers_disconnect_by_data(entry->window, entry.get());
    g_object_remove_weak_pointer(G_OBJECT(entry->window),
                                 reinterpret_cast<gpointer*>(&entry->window));
  }
  if (entry->busy && entry->busy->window != nullptr) {
    VelBusyRecord& busy = *entry->busy;
    VelWindowStack* stack = entry->stack;
    if (stack->grabbed != nullptr && gtk_widget_get_toplevel(stack->grabbed) == busy.window)
      release_input_guard(stack);
    gtk_widget_destroy(busy.window);
    busy.window = nullptr;
  }
}

// Links a new entry at the top; the entry below that is not a busy entry, or null.
Entry* link_entry(VelWindowStack* stack, GtkWidget* window, Entry** linked) {
  auto entry = std::make_unique<Entry>();
  entry->stack = stack;
  entry->window = window;
  *linked = entry.get();
  stack->entries.push_back(std::move(entry));
  if (window != nullptr) watch_window(*linked, window, true);
  return hide_busy_below(stack, stack->entries.size() - 1);
}

void push_entry(VelWindowStack* stack, GtkWidget* window) {
  Entry* entry = nullptr;
  Entry* below = link_entry(stack, window, &entry);
  GtkWidget* below_window = below != nullptr ? below->window : nullptr;
  if (window != nullptr) {
    GtkWindow* w = GTK_WINDOW(window);
    if (below == nullptr) {
      gtk_window_set_transient_for(w, nullptr);
      gtk_window_set_destroy_with_parent(w, FALSE);
      gtk_window_set_modal(w, FALSE);
      gtk_window_set_skip_taskbar_hint(w, FALSE);
    } else {
      gtk_window_set_transient_for(w, below_window != nullptr ? GTK_WINDOW(below_window) : nullptr);
      // Centred over its parent unless it chose its own place: left to the
      // window manager, it opens at the screen's corner where there is none.
      GtkWindowPosition position = GTK_WIN_POS_NONE;
      g_object_get(w, "window-position", &position, nullptr);
      if (below_window != nullptr && position == GTK_WIN_POS_NONE) {
        gtk_window_set_position(w, GTK_WIN_POS_CENTER_ON_PARENT);
      }
      gtk_window_set_destroy_with_parent(w, TRUE);
      gtk_window_set_modal(w, TRUE);
      gtk_window_set_skip_taskbar_hint(w, TRUE);
    }
  }
  if (below != nullptr) {
    if (below_window != nullptr) gtk_widget_set_sensitive(below_window, FALSE);
    set_cursors(stack, "default", false, nullptr);
  }
  update_input_guard(stack);
}

// Removes the given entry; when it was the top one, the new top takes over.
void remove_entry(VelWindowStack* stack, Entry* entry) {
  std::size_t index = index_of(stack, entry);
  if (index == stack->entries.size()) return;
  bool was_top = index + 1 == stack->entries.size();
  std::unique_ptr<Entry> owned = std::move(stack->entries[index]);
  stack->entries.erase(stack->entries.begin() + static_cast<std::ptrdiff_t>(index));
  free_entry(std::move(owned));
  Entry* top = top_entry(stack);
  if (!was_top || top == nullptr) {
    update_input_guard(stack);
    return;
  }
  if (!is_busy_entry(*top)) {
    if (top->window != nullptr) gtk_widget_set_sensitive(top->window, TRUE);
    set_cursors(stack, "default", true, nullptr);
  } else {
    for (std::size_t i = stack->entries.size(); i-- > 0;) {
      Entry& below = *stack->entries[i];
      if (!is_busy_entry(below)) break;
      if (below.busy->window != nullptr) {
        gtk_widget_show(below.busy->window);
        break;
      }
    }
    set_cursors(stack, "wait", true, "wait");
  }
  update_input_guard(stack);
}

void remove_window_entry(VelWindowStack* stack, GtkWidget* window) {
  for (const auto& entry : stack->entries) {
    if (entry->window == window) {
      remove_entry(stack, entry.get());
      return;
    }
  }
}

struct RunState {
  VelWindowStack* stack;
  GMainLoop* loop;
  bool destroyed = false;
};

void on_run_window_destroy(GtkWidget* window, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  state->destroyed = true;
  if (state->stack != nullptr) remove_window_entry(state->stack, window);
  g_main_loop_quit(state->loop);
}

gboolean maximize_again(gpointer data) {
  gtk_window_maximize(GTK_WINDOW(data));
  g_object_unref(data);
  return G_SOURCE_REMOVE;
}

void on_realize_maximize(GtkWidget* window, gpointer) {
  g_idle_add(maximize_again, g_object_ref(window));
}

VelBusyRecord* top_busy(VelWindowStack* stack) {
  if (stack == nullptr) return nullptr;
  Entry* top = top_entry(stack);
  return top != nullptr ? top->busy.get() : nullptr;
}

// The busy window's message wraps at this width.
constexpr int kBusyMessageMostChars = 60;

void apply_busy_message(VelBusyRecord& busy) {
  if (busy.window == nullptr) return;
  gtk_window_set_title(GTK_WINDOW(busy.window), busy.message.c_str());
  VelGPtr<char> markup(g_markup_printf_escaped("<b>%s</b>", busy.message.c_str()));
  gtk_label_set_markup(GTK_LABEL(busy.message_label), markup.get());
  // A message may name an object of a 240-character ID: it wraps rather than
  // widen the window past the screen.
  vel_gui_wrap_label_anywhere(busy.message_label, kBusyMessageMostChars);
  gtk_window_resize(GTK_WINDOW(busy.window), 1, 1);
}

void on_abort_clicked(GtkWidget* button, gpointer data) {
  static_cast<VelBusyRecord*>(data)->abort_requested = true;
  gtk_widget_set_sensitive(button, FALSE);
  vel_util_let_through_gtk_events();
}

void make_abort_button(VelBusyRecord& busy) {
  if (busy.window == nullptr || busy.abort_button != nullptr) return;
  busy.abort_holder = vel_gui_create_alignment(0.5f, 0.5f, 0, 0);
  gtk_box_pack_start(GTK_BOX(busy.content_box), busy.abort_holder, FALSE, FALSE, 0);
  busy.abort_button = vel_gui_add_button(busy.abort_holder, "Abort");
  g_signal_connect(busy.abort_button, "clicked", G_CALLBACK(on_abort_clicked), &busy);
  if (busy.abort_requested) gtk_widget_set_sensitive(busy.abort_button, FALSE);
}

}  // namespace

VelWindowStackPtr vel_window_stack_new() {
  return VelWindowStackPtr(new VelWindowStack());
}

VelWindowStackClock vel_window_stack_set_clock(VelWindowStackClock clock) {
  return std::exchange(installed_clock(), std::move(clock));
}

gint64 vel_window_stack_get_time() {
  return now();
}

void vel_window_stack_destroy(VelWindowStack* stack) {
  if (stack == nullptr) return;
  release_input_guard(stack);
  while (!stack->entries.empty()) {
    std::unique_ptr<Entry> entry = std::move(stack->entries.back());
    stack->entries.pop_back();
    free_entry(std::move(entry));
  }
  if (stack->focus_idle != 0) g_source_remove(stack->focus_idle);
  if (stack->focus_timeout != 0) g_source_remove(stack->focus_timeout);
  if (stack->input_guard != nullptr) {
    gtk_widget_destroy(stack->input_guard);
    g_object_unref(stack->input_guard);
  }
  delete stack;
}

void vel_window_stack_push_window(VelWindowStack* stack, GtkWidget* window) {
  if (stack == nullptr) return;
  push_entry(stack, window);
  vel_util_let_through_gtk_events();
}

GtkWidget* vel_window_stack_push_native_window(VelWindowStack* stack) {
  if (stack == nullptr) return nullptr;
  Entry* top = nullptr;
  for (std::size_t i = stack->entries.size(); i-- > 0;) {
    if (!is_busy_entry(*stack->entries[i])) {
      top = stack->entries[i].get();
      break;
    }
  }
  GtkWidget* below = top != nullptr ? top->window : nullptr;
  push_entry(stack, nullptr);
  vel_util_let_through_gtk_events();
  return below;
}

void vel_window_stack_pop_window(VelWindowStack* stack) {
  if (stack == nullptr) return;
  Entry* top = top_entry(stack);
  if (top == nullptr || is_busy_entry(*top)) return;
  remove_entry(stack, top);
  vel_util_let_through_gtk_events();
}

void vel_window_stack_run_window(VelWindowStack* stack, GtkWidget* window, bool maximize,
                                 GtkWidget* focus_widget,
                                 VelWindowStackMouseCursorCallback mouse_cursor_callback,
                                 gpointer mouse_cursor_callback_data) {
  GtkWidget* alive = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&alive));
  if (stack != nullptr) push_entry(stack, window);
  if (stack != nullptr && mouse_cursor_callback != nullptr) {
    Entry* top = top_entry(stack);
    top->mouse_cursor_callback = mouse_cursor_callback;
    top->mouse_cursor_callback_data = mouse_cursor_callback_data;
  }
  RunState state{stack, g_main_loop_new(nullptr, FALSE)};
  gulong destroy_handler =
      g_signal_connect(window, "destroy", G_CALLBACK(on_run_window_destroy), &state);
  if (maximize) {
    gtk_window_maximize(GTK_WINDOW(window));
    g_signal_connect(window, "realize", G_CALLBACK(on_realize_maximize), nullptr);
  }
  gtk_widget_show(window);
  // A hidden widget (a row shown only on demand) would take the keys without
  // a window to get them in: GTK warns of each and acts on none.
  if (focus_widget != nullptr && !state.destroyed && gtk_widget_is_visible(focus_widget)) {
    gtk_widget_grab_focus(focus_widget);
  }
  if (!state.destroyed) g_main_loop_run(state.loop);
  g_main_loop_unref(state.loop);
  if (alive != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&alive));
    // A window destroyed by its own handler is only waiting to be freed.
    if (!state.destroyed) {
      g_signal_handler_disconnect(window, destroy_handler);
      if (stack != nullptr) remove_window_entry(stack, window);
      gtk_widget_destroy(window);
    } else {
      g_signal_handler_disconnect(window, destroy_handler);
    }
  }
}

void vel_window_stack_set_mouse_cursor_callback(VelWindowStack* stack,
                                                VelWindowStackMouseCursorCallback callback,
                                                gpointer data) {
  if (stack == nullptr) return;
  Entry* top = top_entry(stack);
  if (top == nullptr) return;
  top->mouse_cursor_callback = callback;
  top->mouse_cursor_callback_data = data;
}

void vel_window_stack_set_focus_callback(VelWindowStack* stack,
                                         VelWindowStackFocusCallback callback, gpointer data) {
  if (stack == nullptr) return;
  stack->focus_callback = callback;
  stack->focus_callback_data = data;
}

void vel_window_stack_present(VelWindowStack* stack) {
  if (stack == nullptr) return;
  for (std::size_t i = stack->entries.size(); i-- > 0;) {
    GtkWidget* window = shown_window(*stack->entries[i]);
    if (window != nullptr) {
      gtk_window_present(GTK_WINDOW(window));
      return;
    }
  }
}

void vel_window_stack_busy_begin(VelWindowStack* stack, bool show_window) {
  if (stack == nullptr) return;
  auto entry = std::make_unique<Entry>();
  entry->stack = stack;
  entry->busy = std::make_unique<VelBusyRecord>();
  stack->entries.push_back(std::move(entry));
  update_input_guard(stack);
  if (show_window) {
    vel_window_stack_show_busy_window(stack);
  } else {
    set_cursors(stack, "wait", true, "wait");
    vel_util_let_through_gtk_events();
  }
}

void vel_window_stack_show_busy_window(VelWindowStack* stack) {
  VelBusyRecord* busy = top_busy(stack);
  if (busy == nullptr || busy->window != nullptr) return;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  busy->window = window;
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ALWAYS);
  vel_gui_set_widget_bg(window, 0x000000);
  vel_gui_set_surrounding_margin(window, 1);
  GtkWidget* event_box = vel_gui_add_event_box(window);
  vel_gui_set_widget_bg(event_box, 0xFFFFFF);
  GtkWidget* hbox = vel_gui_add_hbox(event_box, false);
  vel_gui_pack_space(hbox, 20, 1);
  GtkWidget* vbox = vel_gui_pack_vbox(hbox, true, false);
  vel_gui_pack_space(hbox, 20, 1);
  vel_gui_pack_space(vbox, 1, 20);
  busy->content_box = vel_gui_pack_vbox(vbox, true, false);
  vel_gui_set_box_spacing(busy->content_box, 15);
  vel_gui_pack_space(vbox, 280, 20);
  busy->message_label = vel_gui_create_label(nullptr, 0.5f, 0.5f);
  gtk_label_set_justify(GTK_LABEL(busy->message_label), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(busy->content_box), busy->message_label, TRUE, TRUE, 0);
  apply_busy_message(*busy);
  if (busy->abort_shown) make_abort_button(*busy);

  Entry* entry = top_entry(stack);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), entry);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), entry);
  g_signal_connect(window, "delete-event", G_CALLBACK(refuse_delete), nullptr);
  Entry* below = hide_busy_below(stack, stack->entries.size() - 1);
  if (below != nullptr && below->window != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(below->window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_widget_set_sensitive(below->window, FALSE);
  }
  gtk_widget_show_all(window);
  update_input_guard(stack);
  vel_util_let_through_gtk_events();
  set_cursors(stack, "wait", true, "wait");
}

void vel_window_stack_set_busy_window_message(VelWindowStack* stack, const char* text) {
  VelBusyRecord* busy = top_busy(stack);
  if (busy == nullptr) return;
  busy->message = text != nullptr ? text : "Please wait";
  apply_busy_message(*busy);
  vel_util_let_through_gtk_events();
}

void vel_window_stack_set_busy_window_message_utf8_printf(VelWindowStack* stack, const char* format,
                                                          ...) {
  va_list args;
  va_start(args, format);
  VelGPtr<char> text(g_strdup_vprintf(format, args));
  va_end(args);
  vel_window_stack_set_busy_window_message(stack, text.get());
}

void vel_window_stack_show_abort_button(VelWindowStack* stack) {
  VelBusyRecord* busy = top_busy(stack);
  if (busy == nullptr) return;
  busy->abort_shown = true;
  make_abort_button(*busy);
  if (busy->abort_holder != nullptr) gtk_widget_show(busy->abort_holder);
  vel_util_let_through_gtk_events();
}

void vel_window_stack_hide_abort_button(VelWindowStack* stack) {
  VelBusyRecord* busy = top_busy(stack);
  if (busy == nullptr) return;
  busy->abort_shown = false;
  if (busy->abort_holder != nullptr) {
    gtk_widget_hide(busy->abort_holder);
    gtk_window_resize(GTK_WINDOW(busy->window), 1, 1);
  }
  vel_util_let_through_gtk_events();
}

bool vel_window_stack_is_abort_requested(VelWindowStack* stack) {
  VelBusyRecord* busy = top_busy(stack);
  return busy != nullptr && busy->abort_requested;
}

void vel_window_stack_busy_end(VelWindowStack* stack) {
  if (stack == nullptr) return;
  Entry* top = top_entry(stack);
  if (top == nullptr || !is_busy_entry(*top)) return;
  remove_entry(stack, top);
  vel_util_let_through_gtk_events();
}

bool vel_window_stack_is_busy(const VelWindowStack* stack) {
  if (stack == nullptr) return false;
  if (stack->entries.size() > 1) return true;
  return std::any_of(stack->entries.begin(), stack->entries.end(),
                     [](const auto& entry) { return is_busy_entry(*entry); });
}

VelProgress vel_window_stack_busy_progress(VelWindowStack* stack, std::string what) {
  if (stack == nullptr) return [](uint64_t, uint64_t) { return true; };
  constexpr gint64 kUpdateInterval = G_USEC_PER_SEC / 10;
  return [stack, what = std::move(what), last = gint64{-1}](uint64_t done, uint64_t total) mutable {
    gint64 t = now();
    if (last < 0 || t - last >= kUpdateInterval) {
      last = t;
      std::string text = what;
      if (total > 0) text += " (" + std::to_string(done) + " of " + std::to_string(total) + ")";
      vel_window_stack_set_busy_window_message(stack, text.c_str());
    } else {
      vel_util_let_through_gtk_events();
    }
    return !vel_window_stack_is_abort_requested(stack);
  };
}

VelProgress vel_window_stack_busy_waiting_progress(VelWindowStack* stack, std::string what) {
  if (stack == nullptr) return [](uint64_t, uint64_t) { return true; };
  return [stack, shown = false, report = vel_window_stack_busy_progress(stack, std::move(what))](
             uint64_t done, uint64_t total) mutable {
    // A busy entry without a window (a check-out meant to be quick) would
    // take the message where nobody sees it and offer no way out.
    if (!std::exchange(shown, true)) {
      vel_window_stack_show_busy_window(stack);
      vel_window_stack_show_abort_button(stack);
    }
    return report(done, total);
  };
}

GtkWidget* vel_window_stack_get_top_window(const VelWindowStack* stack) {
  if (stack == nullptr) return nullptr;
  Entry* top = top_entry(stack);
  return top != nullptr ? shown_window(*top) : nullptr;
}
