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

// ---- placement ----
// Where a window goes is decided here for every window of the stack: over
// the window below it, centred on that window's size as the X server has it
// when the window is shown (a window manager's maximising may not have
// reached GTK yet), and always inside the work area of its monitor, also
// when it grows.

constexpr const char* kPlacementKey = "velmoranth-window-placement";

struct Placement {
  int width = -1;  // the size last seen, to tell a change of size from a move
  int height = -1;
  // Set by vel_window_stack_keep_window_centre: the next size keeps this centre.
  bool keep_centre = false;
  int centre_x = 0;
  int centre_y = 0;
  // The busy window: centred over the window below at every size.
  bool always_centred = false;
  // Where the stack last put the window's frame: a window still there follows
  // its parent's changes of size; one the user moved stays where it is.
  bool placed = false;
  int placed_x = 0;
  int placed_y = 0;
};

Placement* placement_of(GtkWidget* window) {
  return static_cast<Placement*>(g_object_get_data(G_OBJECT(window), kPlacementKey));
}

GdkRectangle monitor_work_area(GdkDisplay* display, GdkWindow* at, const GdkRectangle& near) {
  GdkMonitor* monitor = at != nullptr ? gdk_display_get_monitor_at_window(display, at) : nullptr;
  if (monitor == nullptr)
    monitor = gdk_display_get_monitor_at_point(display, near.x + near.width / 2,
                                               near.y + near.height / 2);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The window with its frame as the X server has it now; before it is shown,
// the size GTK will ask for.
GdkRectangle outer_rect(GtkWidget* window) {
  GdkRectangle rect{0, 0, 0, 0};
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gtk_widget_get_mapped(window) && gdk_window != nullptr) {
    gdk_window_get_frame_extents(gdk_window, &rect);
  } else {
    gtk_window_get_position(GTK_WINDOW(window), &rect.x, &rect.y);
    gtk_window_get_size(GTK_WINDOW(window), &rect.width, &rect.height);
  }
  return rect;
}

int clamp_into(int position, int size, int area_start, int area_size) {
  // A window larger than the area shows its top left corner, where its title
  // and first controls are.
  return std::max(area_start, std::min(position, area_start + area_size - size));
}

bool is_maximized(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  return gdk_window != nullptr && (gdk_window_get_state(gdk_window) &
                                   (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
}

Placement& watch_placement(GtkWidget* window);

void move_to(GtkWidget* window, int x, int y) {
  Placement& p = watch_placement(window);
  p.placed = true;
  p.placed_x = x;
  p.placed_y = y;
  if (gtk_widget_get_mapped(window)) {
    const GdkRectangle rect = outer_rect(window);
    if (rect.x == x && rect.y == y) return;
  }
  gtk_window_move(GTK_WINDOW(window), x, y);
}

// Whether the window stands where the stack put it over its parent.
bool stands_where_placed(GtkWidget* window) {
  const Placement* p = placement_of(window);
  if (p == nullptr || !p->placed || !gtk_widget_get_mapped(window) || is_maximized(window))
    return false;
  const GdkRectangle rect = outer_rect(window);
  return rect.x == p->placed_x && rect.y == p->placed_y;
}

// Centres the window over the one it is transient for (over its monitor
// without one), inside that monitor's work area.
void place_over_parent(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(window));
  GdkRectangle size = outer_rect(window);
  GdkRectangle over{0, 0, 0, 0};
  GdkRectangle area;
  if (parent != nullptr && gtk_widget_get_mapped(GTK_WIDGET(parent))) {
    over = outer_rect(GTK_WIDGET(parent));
    area = monitor_work_area(display, gtk_widget_get_window(GTK_WIDGET(parent)), over);
  } else {
    area = monitor_work_area(display, nullptr, over);
    over = area;
  }
  const int x = clamp_into(over.x + (over.width - size.width) / 2, size.width, area.x, area.width);
  const int y =
      clamp_into(over.y + (over.height - size.height) / 2, size.height, area.y, area.height);
  move_to(window, x, y);
}

// A window that changed its size goes back inside its monitor's work area,
// keeping its centre where that was asked for.
gboolean on_placed_configure(GtkWidget* window, GdkEventConfigure* event, gpointer) {
  Placement* p = placement_of(window);
  if (p == nullptr) return FALSE;
  const bool resized = p->width >= 0 && (event->width != p->width || event->height != p->height);
  p->width = event->width;
  p->height = event->height;
  if (!resized || is_maximized(window)) return FALSE;
  if (p->always_centred) {
    place_over_parent(window);
    return FALSE;
  }
  GdkRectangle rect = outer_rect(window);
  if (p->keep_centre) {
    p->keep_centre = false;
    rect.x = p->centre_x - rect.width / 2;
    rect.y = p->centre_y - rect.height / 2;
  }
  const GdkRectangle area =
      monitor_work_area(gtk_widget_get_display(window), gtk_widget_get_window(window), rect);
  move_to(window, clamp_into(rect.x, rect.width, area.x, area.width),
          clamp_into(rect.y, rect.height, area.y, area.height));
  return FALSE;
}

Placement& watch_placement(GtkWidget* window) {
  Placement* p = placement_of(window);
  if (p != nullptr) return *p;
  p = new Placement();
  g_object_set_data_full(G_OBJECT(window), kPlacementKey, p,
                         [](gpointer data) { delete static_cast<Placement*>(data); });
  g_signal_connect(window, "configure-event", G_CALLBACK(on_placed_configure), nullptr);
  return *p;
}

// A window of the stack changed its size (a window manager maximised it
// after its dialog came up): the windows shown over it that still stand
// where the stack put them are centred on its new size.
gboolean on_entry_configure(GtkWidget* window, GdkEventConfigure* event, gpointer data) {
  auto* entry = static_cast<VelWindowStackEntry*>(data);
  const bool resized =
      entry->width >= 0 && (event->width != entry->width || event->height != entry->height);
  entry->width = event->width;
  entry->height = event->height;
  if (!resized) return FALSE;
  VelWindowStack* stack = entry->stack;
  for (std::size_t i = 0; i < stack->entries.size(); i++) {
    GtkWidget* above = shown_window(*stack->entries[i]);
    if (above != nullptr && above != window &&
        gtk_window_get_transient_for(GTK_WINDOW(above)) == GTK_WINDOW(window) &&
        stands_where_placed(above)) {
      place_over_parent(above);
    }
  }
  return FALSE;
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
  g_signal_connect(window, "configure-event", G_CALLBACK(on_entry_configure), entry);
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
      // Centred over its parent unless it chose another place: left to the
      // window manager, it opens at the screen's corner where there is none.
      // GTK's own centring takes the parent's size from before a maximising
      // it has not yet seen, and keeps the window on the screen only at first.
      GtkWindowPosition position = GTK_WIN_POS_NONE;
      g_object_get(w, "window-position", &position, nullptr);
      // It stays inside its monitor when it changes size; the program's main
      // window is the user's to place, across monitors too.
      watch_placement(window);
      if (below_window != nullptr &&
          (position == GTK_WIN_POS_NONE || position == GTK_WIN_POS_CENTER_ON_PARENT)) {
        gtk_window_set_position(w, GTK_WIN_POS_NONE);
        if (!gtk_widget_get_mapped(window)) place_over_parent(window);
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
        place_over_parent(below.busy->window);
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
  // Centred over the window whose work it stands for, at every size.
  watch_placement(window).always_centred = true;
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
  place_over_parent(window);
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

void vel_window_stack_keep_window_centre(GtkWidget* window) {
  Placement& p = watch_placement(window);
  const GdkRectangle rect = outer_rect(window);
  p.keep_centre = true;
  p.centre_x = rect.x + rect.width / 2;
  p.centre_y = rect.y + rect.height / 2;
}
