/*
 * Drives the modal windows of GUI tests and gathers the helpers that find widgets and feed them
 * input. Each answer queued on VelGuiTestDriver gets its own 10 ms timeout source. That source
 * polls for a ready window: the window stack's top window, or else the only matching mapped
 * toplevel that was not shown when the driver was made. Once the main loop has gone idle over that
 * window, the answer is given: screenshot, inspection, fields, click, close. Answers run strictly
 * in queue order: each waits until every earlier one is acting, and its time-out counts from when
 * they have all finished. The free functions read labels, lists and menus and synthesize clicks,
 * keys and close requests through GDK, and a watchdog closes windows left open past a deadline.
 */
#include "tests/toolkit/gui_test_driver.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"

// The state of one queued answer. The driver's pending_ vector owns it through a unique_ptr, so
// its address stays fixed while GLib sources hold it as their data. index is its place in the
// queue, source is the polling timeout's ID (0 once that source is gone), and started marks that
// the answer was given or failed.
struct VelGuiTestDriver::Pending {
  VelGuiTestDriver* driver;
  std::size_t index;
  VelGuiTestAnswer answer;
  guint source = 0;
  bool started = false;
  // Set once the screenshot is taken: the next answer waits for it, or it
  // would take the same window while the screenshot waits for it to be
  // drawn. It must not wait for the inspection or the click, either of which
  // may open the window the next answer is for.
  bool acting = false;
  // Set once the inspection, the fields and the click have returned.
  bool finished = false;
  // Monotonic microseconds at which poll first found every earlier answer acting (eligible_since),
  // and first found them all finished (returned_since); -1 until then.
  gint64 eligible_since = -1;
  gint64 returned_since = -1;
  // The window is answered once the main loop has been idle while it was
  // ready: what the program queued (a start-up step, a redraw) runs first.
  guint idle_source = 0;
  // Set by reach_idle and cleared by forget_idle whenever the window is not found ready. The
  // window must therefore stay ready across a whole low-priority idle pass.
  bool idle_reached = false;
};

namespace {

// Pre-order walk: each widget comes before its children. gtk_container_forall also visits internal
// children, such as a dialog's action area.
void collect(GtkWidget* widget, std::vector<GtkWidget*>* out) {
  out->push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          collect(child, static_cast<std::vector<GtkWidget*>*>(data));
        },
        out);
  }
}

// A mapped GtkWindow; an empty title accepts any such window, otherwise the title must match
// exactly, and an untitled window never matches a non-empty title.
bool is_answerable(GtkWidget* window, const std::string& title) {
  if (window == nullptr || !GTK_IS_WINDOW(window) || !gtk_widget_get_mapped(window)) return false;
  if (title.empty()) return true;
  const char* t = gtk_window_get_title(GTK_WINDOW(window));
  return t != nullptr && title == t;
}

// Only mapped windows of type GTK_WINDOW_TOPLEVEL count, so popups such as menus and tooltips are
// left out. Only the list itself is freed.
std::vector<GtkWidget*> shown_toplevels() {
  std::vector<GtkWidget*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l != nullptr; l = l->next) {
    auto* window = static_cast<GtkWidget*>(l->data);
    if (gtk_widget_get_mapped(window) &&
        gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_TOPLEVEL)
      out.push_back(window);
  }
  g_list_free(list);
  return out;
}

// With a stack, only its top window is considered. Without one, the window must be the single
// fresh match: two new windows with the same title give null, and poll keeps waiting.
GtkWidget* find_window(const VelWindowStack* stack, const std::vector<GtkWidget*>& known,
                       const std::string& title) {
  if (stack != nullptr) {
    GtkWidget* top = vel_window_stack_get_top_window(stack);
    return is_answerable(top, title) ? top : nullptr;
  }
  std::vector<GtkWidget*> fresh;
  for (GtkWidget* window : shown_toplevels()) {
    if (std::find(known.begin(), known.end(), window) == known.end() &&
        is_answerable(window, title))
      fresh.push_back(window);
  }
  return fresh.size() == 1 ? fresh.front() : nullptr;
}

// Ends the window's nested loop, whichever kind it runs.
void close_window(GtkWidget* window) {
  // The delete-event response ends gtk_dialog_run with the value it gives for a dialog closed from
  // the window manager. Windows that are not dialogs are destroyed outright.
  if (GTK_IS_DIALOG(window)) {
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_DELETE_EVENT);
  } else {
    gtk_widget_destroy(window);
  }
}

// The main-loop depth at which the window was first seen ready, kept on the
// window; 0 for none yet.
const char kReadyDepth[] = "vel-gui-test-ready-depth";

// Whether the main loop runs no deeper now than where the window was first
// ready: deeper, a handler below it is letting events through.
bool waits_in_its_own_loop(GtkWidget* window) {
  // Example: first seen ready at depth 2, so 2 is stored and the call returns true. At depth 3,
  // under a handler's nested loop, it returns false. At depth 1 it re-records 1 and returns true.
  // A stored 0 means none yet, which works because a dispatched source always runs at depth 1 or
  // more.
  const int depth = g_main_depth();
  const int first = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kReadyDepth));
  if (first == 0 || depth < first) {
    g_object_set_data(G_OBJECT(window), kReadyDepth, GINT_TO_POINTER(depth));
    return true;
  }
  return depth == first;
}

bool is_text_input(GtkWidget* w) {
  return GTK_IS_ENTRY(w) || GTK_IS_TEXT_VIEW(w);
}

// Matches the widget name exactly first. Failing that, takes the first entry or text view that
// follows, in pre-order, a label whose text starts with key. Example: key "Name" finds the entry
// after a "Name:" label.
GtkWidget* find_field(GtkWidget* window, const std::string& key) {
  std::vector<GtkWidget*> all = vel_gui_test_descendants(window);
  for (GtkWidget* w : all) {
    if (is_text_input(w) && key == gtk_widget_get_name(w)) return w;
  }
  bool after_label = false;
  for (GtkWidget* w : all) {
    if (GTK_IS_LABEL(w) && g_str_has_prefix(gtk_label_get_text(GTK_LABEL(w)), key.c_str()))
      after_label = true;
    else if (after_label && is_text_input(w))
      return w;
  }
  return nullptr;
}

// State is kept per test, keyed by suite name and test name joined together. The count restarts
// when the test changes, so a test's third screenshot gets "-3". Outside any test the key is
// empty.
std::string screenshot_suffix() {
  // The first window of a test is <test>.png, later ones <test>-2.png and so on.
  static std::string last_test;
  static int count = 0;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info != nullptr ? std::string(info->test_suite_name()) + info->name() : "";
  if (test != last_test) {
    last_test = test;
    count = 0;
  }
  count++;
  return count == 1 ? std::string() : "-" + std::to_string(count);
}

// Order matters: screenshot, acting, inspection, fields, button, close. A missing field is
// recorded as a failure and the remaining fields are still set.
void give_answer(VelGuiTestDriver::Pending& p, GtkWidget* window) {
  const VelGuiTestAnswer& a = p.answer;
  std::string what = a.title.empty() ? "the window" : "window \"" + a.title + "\"";
  vel_gui_test_screenshot(window, screenshot_suffix());
  p.acting = true;
  if (a.inspect) a.inspect(window);
  for (const auto& [key, text] : a.fields) {
    GtkWidget* field = find_field(window, key);
    if (field == nullptr) {
      ADD_FAILURE() << "no field " << key << " in " << what;
      continue;
    }
    if (GTK_IS_ENTRY(field)) {
      gtk_entry_set_text(GTK_ENTRY(field), text.c_str());
    } else {
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), text.c_str(), -1);
    }
  }
  if (!a.button.empty()) {
    GtkWidget* button = vel_gui_test_find_button(window, a.button);
    // When the button is absent, hidden or insensitive, the window is closed and the close step is
    // skipped, so that the test's nested loop still ends.
    if (button == nullptr || !gtk_widget_is_sensitive(button) || !gtk_widget_is_visible(button)) {
      ADD_FAILURE() << "no visible sensitive button \"" << a.button << "\" in " << what
                    << (button == nullptr                ? " (none)"
                        : !gtk_widget_is_visible(button) ? " (hidden)"
                                                         : " (insensitive)");
      close_window(window);
      return;
    }
    // Emits the clicked signal directly, with no pointer event, so the button's position and any
    // grabs play no part.
    gtk_button_clicked(GTK_BUTTON(button));
  }
  // The close step runs after the click as well. Escape and the close request are queued through
  // GDK, so they are handled on a later loop iteration after this function returns.
  switch (a.close) {
    case VelGuiTestAnswer::Close::escape:
      vel_gui_test_press_escape(window);
      break;
    case VelGuiTestAnswer::Close::close_request:
      vel_gui_test_request_close(window);
      break;
    case VelGuiTestAnswer::Close::none:
      break;
  }
}

// Runs at G_PRIORITY_LOW, beneath redraws and default idles, so it runs only once those queued
// sources have been dispatched. idle_source is zeroed because returning G_SOURCE_REMOVE destroys
// the source, and forget_idle must not remove it again.
gboolean reach_idle(gpointer data) {
  auto& p = *static_cast<VelGuiTestDriver::Pending*>(data);
  p.idle_reached = true;
  p.idle_source = 0;
  return G_SOURCE_REMOVE;
}

void forget_idle(VelGuiTestDriver::Pending& p) {
  if (p.idle_source != 0) g_source_remove(p.idle_source);
  p.idle_source = 0;
  p.idle_reached = false;
}

// Answers the window once it is found ready, passes the optional checks, and has survived an idle
// pass. While the earlier answers are not all acting, poll keeps polling without counting time.
gboolean poll(gpointer data) {
  auto& p = *static_cast<VelGuiTestDriver::Pending*>(data);
  if (!p.driver->started_before(p.index)) return G_SOURCE_CONTINUE;
  // The time-out counts from when the answers before have returned: a long
  // inspection (drags, screenshots on a loaded machine) is not this window's
  // delay, and closing the window it works on would spoil it. One that never
  // returns (its dialog never came) still ends, after a minute.
  const gint64 now = g_get_monotonic_time();
  if (p.eligible_since < 0) p.eligible_since = now;
  const bool before_returned = p.driver->finished_before(p.index);
  if (before_returned && p.returned_since < 0) p.returned_since = now;
  // Example with timeout_ms 5000: until the earlier answers have finished, the limit is max(5000,
  // 60000) = 60 s counted from eligible_since. After that it is 5 s counted from returned_since.
  const gint64 waited = before_returned ? now - p.returned_since : now - p.eligible_since;
  const gint64 allowed =
      gint64{before_returned ? p.answer.timeout_ms
                             : std::max(p.answer.timeout_ms, vel_test::kWatchdogMs)} *
      1000;
  // A found window counts as ready only if it also holds required_button and passes the ready
  // predicate.
  GtkWidget* window = p.driver->find_ready(p.answer.title);
  if (window != nullptr && !p.answer.required_button.empty() &&
      vel_gui_test_find_button(window, p.answer.required_button) == nullptr) {
    window = nullptr;
  }
  if (window != nullptr && p.answer.ready && !p.answer.ready(window)) window = nullptr;
  if (window == nullptr) {
    forget_idle(p);
    if (waited > allowed) {
      // All three flags are set so that later answers are no longer blocked and done() counts this
      // one. source is zeroed because the source removes itself on return.
      p.started = true;
      p.acting = true;
      p.finished = true;
      p.source = 0;
      ADD_FAILURE() << "no window" << (p.answer.title.empty() ? "" : " \"" + p.answer.title + "\"")
                    << " appeared within " << allowed / 1000 << " ms";
      // Whatever is open instead would keep the test waiting for ever.
      GtkWidget* other = p.driver->find({});
      if (other != nullptr) close_window(other);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  // Takes at least two polls: one schedules the idle check, and a later one, with the window still
  // ready, gives the answer.
  if (!p.idle_reached) {
    if (p.idle_source == 0)
      p.idle_source = g_idle_add_full(G_PRIORITY_LOW, reach_idle, &p, nullptr);
    return G_SOURCE_CONTINUE;
  }
  // Both are set before give_answer, because the source ends with this call and a nested loop
  // inside the answer keeps dispatching the other answers' sources.
  p.started = true;
  p.source = 0;
  // Without a stack, the depth of this answer is stored on the window. find_ready then ignores the
  // window while the loop runs deeper, for example inside a start-up dialog run from a handler of
  // this answer.
  if (!p.driver->has_stack())
    g_object_set_data(G_OBJECT(window), kReadyDepth, GINT_TO_POINTER(g_main_depth()));
  give_answer(p, window);
  p.finished = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

// The windows already shown now are never answered without a stack; only windows mapped later are.
VelGuiTestDriver::VelGuiTestDriver(VelWindowStack* stack)
    : stack_(stack), known_windows_(shown_toplevels()) {}

// The Pending objects die with the driver, so their remaining GLib sources are removed first.
// Every answer that never started is reported, numbered from 1.
VelGuiTestDriver::~VelGuiTestDriver() {
  for (auto& p : pending_) {
    if (p->source != 0) g_source_remove(p->source);
    forget_idle(*p);
    if (!p->started)
      ADD_FAILURE() << "answer " << p->index + 1 << " was never given (no window"
                    << (p->answer.title.empty() ? "" : " \"" + p->answer.title + "\"") << ")";
  }
}

// Polls every 10 ms. The source's data is the Pending object itself, which a reallocation of
// pending_ does not move.
void VelGuiTestDriver::answer(VelGuiTestAnswer answer) {
  auto p = std::make_unique<Pending>();
  p->driver = this;
  p->index = pending_.size();
  p->answer = std::move(answer);
  p->source = g_timeout_add(10, poll, p.get());
  pending_.push_back(std::move(p));
}

// True for index 0 (an empty range); otherwise true only when every earlier answer has at least
// taken its screenshot.
bool VelGuiTestDriver::started_before(std::size_t index) const {
  for (std::size_t i = 0; i < index; i++) {
    if (!pending_[i]->acting) return false;
  }
  return true;
}

// True for index 0; otherwise true only when every earlier answer has returned from its inspection
// and click, or has timed out.
bool VelGuiTestDriver::finished_before(std::size_t index) const {
  for (std::size_t i = 0; i < index; i++) {
    if (!pending_[i]->finished) return false;
  }
  return true;
}

GtkWidget* VelGuiTestDriver::find(const std::string& title) const {
  return find_window(stack_, known_windows_, title);
}

// A window is found, then checked against the main-loop depth: with a stack through
// waits_in_its_own_loop, without one against the depth of its last answer.
GtkWidget* VelGuiTestDriver::find_ready(const std::string& title) const {
  GtkWidget* window = find(title);
  if (window == nullptr) return nullptr;
  if (stack_ == nullptr) {
    // Without a stack nothing says which window is on top (a placeholder is
    // answered behind the start-up dialog that runs over it): the depth is
    // the one of the window's last answer.
    const int answered = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kReadyDepth));
    return answered == 0 || g_main_depth() <= answered ? window : nullptr;
  }
  return waits_in_its_own_loop(window) ? window : nullptr;
}

// Failed answers count as started; with no answers queued this is true.
bool VelGuiTestDriver::done() const {
  return std::all_of(pending_.begin(), pending_.end(), [](const auto& p) { return p->started; });
}

// With no list of known windows, any single matching mapped toplevel qualifies, even one open from
// before.
GtkWidget* vel_gui_test_find_window(VelWindowStack* stack, const std::string& title) {
  return find_window(stack, {}, title);
}

std::vector<GtkWidget*> vel_gui_test_descendants(GtkWidget* root) {
  std::vector<GtkWidget*> out;
  collect(root, &out);
  return out;
}

// The first match in pre-order, the root itself included.
GtkWidget* vel_gui_test_find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& is) {
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (is(w)) return w;
  }
  return nullptr;
}

GtkWidget* vel_gui_test_find_widget_of_type(GtkWidget* root, GType type) {
  return vel_gui_test_find_widget(
      root, [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); });
}

// The two buttons must share a parent and OK must be the default. Measured against the parent's
// allocation, OK starts at its left edge, Cancel ends at its right edge, and a gap separates them.
// The ASSERTs return early from this function on failure.
void vel_gui_test_expect_ok_cancel_row(GtkWidget* window, const std::string& ok_label,
                                       const std::string& cancel_label) {
  GtkWidget* ok = vel_gui_test_find_button(window, ok_label);
  GtkWidget* cancel = vel_gui_test_find_button(window, cancel_label);
  ASSERT_TRUE(ok != nullptr && cancel != nullptr) << ok_label << ", " << cancel_label;
  ASSERT_EQ(gtk_widget_get_parent(ok), gtk_widget_get_parent(cancel));
  EXPECT_TRUE(gtk_widget_has_default(ok)) << ok_label << " is not the default button";
  GtkAllocation row;
  GtkAllocation ok_box;
  GtkAllocation cancel_box;
  gtk_widget_get_allocation(gtk_widget_get_parent(ok), &row);
  gtk_widget_get_allocation(ok, &ok_box);
  gtk_widget_get_allocation(cancel, &cancel_box);
  EXPECT_EQ(ok_box.x, row.x);
  EXPECT_EQ(cancel_box.x + cancel_box.width, row.x + row.width);
  EXPECT_GT(cancel_box.x, ok_box.x + ok_box.width);
}

// The first button in pre-order whose label, read as vel_gui_test_button_label reads it, equals
// the text exactly.
GtkWidget* vel_gui_test_find_button(GtkWidget* root, const std::string& label) {
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (GTK_IS_BUTTON(w) && vel_gui_test_button_label(w) == label) return w;
  }
  return nullptr;
}

// The action is moved to the heap. The idle callback adopts it in a unique_ptr, runs it once at
// default idle priority, and frees it.
void vel_gui_test_later(std::function<void()> action) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
        (*f)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(action)));
}

// gtk_widget_get_tooltip_text returns a fresh copy, which is freed whether or not it matches.
GtkWidget* vel_gui_test_find_button_by_tooltip(GtkWidget* root, const std::string& tooltip) {
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (!GTK_IS_BUTTON(w)) continue;
    char* text = gtk_widget_get_tooltip_text(w);
    const bool match = text != nullptr && tooltip == text;
    g_free(text);
    if (match) return w;
  }
  return nullptr;
}

// The button's own label first; otherwise the text of the first label inside it; empty for a
// button with no label at all.
std::string vel_gui_test_button_label(GtkWidget* button) {
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  if (label != nullptr) return label;
  // The helper layer's buttons hold a padded label of their own.
  for (GtkWidget* w : vel_gui_test_descendants(button)) {
    if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
  }
  return {};
}

// Visible buttons only. A button whose own label is set, even to an empty string, is listed.
std::vector<std::string> vel_gui_test_button_labels(GtkWidget* root) {
  std::vector<std::string> labels;
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (!GTK_IS_BUTTON(w) || !gtk_widget_is_visible(w)) continue;
    // A button without any label (an icon's) has none to list.
    const std::vector<GtkWidget*> inside = vel_gui_test_descendants(w);
    if (gtk_button_get_label(GTK_BUTTON(w)) == nullptr &&
        std::none_of(inside.begin(), inside.end(), [](GtkWidget* c) { return GTK_IS_LABEL(c); }))
      continue;
    labels.push_back(vel_gui_test_button_label(w));
  }
  return labels;
}

std::vector<std::string> vel_gui_test_label_texts(GtkWidget* root) {
  std::vector<std::string> out;
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (GTK_IS_LABEL(w) && gtk_widget_is_visible(w))
      out.push_back(gtk_label_get_text(GTK_LABEL(w)));
  }
  return out;
}

// An exact match against the texts of the visible labels; a substring does not count.
bool vel_gui_test_shows(GtkWidget* root, const std::string& text) {
  const std::vector<std::string> labels = vel_gui_test_label_texts(root);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

GtkTreeView* vel_gui_test_find_tree_view(GtkWidget* root) {
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (GTK_IS_TREE_VIEW(w)) return GTK_TREE_VIEW(w);
  }
  return nullptr;
}

std::vector<std::string> vel_gui_test_list_rows(GtkWidget* root) {
  GtkTreeView* view = vel_gui_test_find_tree_view(root);
  if (view == nullptr) return {};
  return vel_gui_test_column_texts(gtk_tree_view_get_model(view), 0);
}

// The row's position in the list is used as a top-level path index, so this holds for flat lists;
// of equal texts, the first is selected.
bool vel_gui_test_select_list_row(GtkWidget* root, const std::string& text) {
  GtkTreeView* view = vel_gui_test_find_tree_view(root);
  if (view == nullptr) return false;
  const std::vector<std::string> rows = vel_gui_test_list_rows(root);
  const auto found = std::find(rows.begin(), rows.end(), text);
  if (found == rows.end()) return false;
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(found - rows.begin()), -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
  gtk_tree_path_free(path);
  return true;
}

// For each model row, the first column's cell data is applied so that its first renderer holds the
// text and colour it would draw. The colour is empty when no foreground is set, "red" only for
// exactly 1, 0, 0, and "other" for any other.
std::vector<VelGuiTestShownRow> vel_gui_test_shown_rows(GtkTreeView* view) {
  std::vector<VelGuiTestShownRow> rows;
  if (view == nullptr) return rows;
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  GtkCellRenderer* cell = GTK_CELL_RENDERER(cells->data);
  g_list_free(cells);
  GtkTreeIter iter;
  for (gboolean valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
    gchar* text = nullptr;
    gboolean foreground_set = FALSE;
    GdkRGBA* rgba = nullptr;
    g_object_get(cell, "text", &text, "foreground-set", &foreground_set, "foreground-rgba", &rgba,
                 nullptr);
    std::string colour;
    if (foreground_set && rgba != nullptr) {
      colour = rgba->red == 1 && rgba->green == 0 && rgba->blue == 0 ? "red" : "other";
    }
    rows.push_back({text != nullptr ? text : "", colour});
    g_free(text);
    if (rgba != nullptr) gdk_rgba_free(rgba);
  }
  return rows;
}

// Aims at the widget's centre. Example: a windowless button allocated at 40, 10 with size 80x30 is
// aimed at 80, 25 in its parent's GdkWindow. If it owns an input child window, the point becomes
// 40, 15 in that window.
void vel_gui_test_click(GtkWidget* widget) {
  // The widget's own input window when it has one (a button's), so that the
  // event reaches it as GDK would route a real click.
  GdkWindow* window = gtk_widget_get_window(widget);
  int x = gtk_widget_get_allocated_width(widget) / 2;
  int y = gtk_widget_get_allocated_height(widget) / 2;
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    x += allocation.x;
    y += allocation.y;
    for (GList* l = gdk_window_peek_children(window); l != nullptr; l = l->next) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
      if (owner == widget) {
        window = GDK_WINDOW(l->data);
        x -= allocation.x;
        y -= allocation.y;
        break;
      }
    }
  }
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // Each event takes its own reference on the window, which gdk_event_free drops. gdk_event_put
    // queues a copy, so the event is handled on a later loop iteration. The release carries
    // BUTTON1_MASK, the state a real release has while the button is held.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event, pointer);
    gdk_event_put(event);
    gdk_event_free(event);
  }
}

namespace {

// Unlike the queued events, this dispatches at once through gtk_main_do_event, so handlers have
// run by the time it returns. The hardware keycode and group come from the first keymap entry for
// the keyval, and stay 0 when there is none.
void send_key(GdkEventType type, GtkWidget* window, guint keyval, GdkModifierType state) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  int n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n) &&
      n > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  vel_gui_test_flush();
}

}  // namespace

void vel_gui_test_press_key(GtkWidget* window, guint keyval, GdkModifierType state) {
  send_key(GDK_KEY_PRESS, window, keyval, state);
}

void vel_gui_test_release_key(GtkWidget* window, guint keyval, GdkModifierType state) {
  send_key(GDK_KEY_RELEASE, window, keyval, state);
}

// Sends no modifier state. The keycode is 0 when the keymap has no entry for Escape.
void vel_gui_test_press_escape(GtkWidget* window) {
  // Put in GDK's queue, so it meets grabs and key bindings as a typed key does
  // whichever window the X server gives the focus to.
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  int n_keys = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Escape, &keys,
                                    &n_keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Escape;
    event->key.hardware_keycode = n_keys > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    gdk_event_set_device(event, keyboard);
    gdk_event_put(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

const char* vel_gui_test_end_key_name(VelGuiTestEndKey key) {
  switch (key) {
    case VelGuiTestEndKey::return_key:
      return "Return";
    case VelGuiTestEndKey::escape:
      return "Escape";
    case VelGuiTestEndKey::double_click:
      return "a double click on the first row";
  }
  return "";
}

// A double click is sent as two clicks on row 0 of the window's first tree view.
void vel_gui_test_give_end_key(GtkWidget* window, VelGuiTestEndKey key) {
  switch (key) {
    case VelGuiTestEndKey::return_key:
      vel_gui_test_type_key(window, GDK_KEY_Return);
      break;
    case VelGuiTestEndKey::escape:
      vel_gui_test_type_key(window, GDK_KEY_Escape);
      break;
    case VelGuiTestEndKey::double_click:
      vel_test_x11_click_list_row(vel_gui_test_find_tree_view(window), 0, 2);
      break;
  }
}

// The weak pointer becomes null if the window is finalized while handling the press, as a key that
// closes it may cause. In that case the release is skipped.
void vel_gui_test_type_key(GtkWidget* window, guint keyval) {
  GtkWidget* alive = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&alive));
  vel_gui_test_press_key(window, keyval);
  // Destroyed but not yet freed, it has no window to get the key in.
  if (alive != nullptr && gtk_widget_get_window(alive) != nullptr) {
    vel_gui_test_release_key(alive, keyval);
  }
  if (alive != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(alive), reinterpret_cast<gpointer*>(&alive));
  }
}

// Counts the layout lines that hold more glyphs than characters, taking the extra glyph as a
// hyphen inserted at a break. Example: a 6-character line shaped into 7 glyphs counts 1.
int vel_gui_test_label_break_hyphens(GtkWidget* label) {
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  const char* text = pango_layout_get_text(layout);
  int hyphens = 0;
  for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    long glyphs = 0;
    for (GSList* r = line->runs; r != nullptr; r = r->next)
      glyphs += static_cast<PangoGlyphItem*>(r->data)->glyphs->num_glyphs;
    if (glyphs > g_utf8_strlen(text + line->start_index, line->length)) ++hyphens;
  }
  return hyphens;
}

// Compares the centres of the window and its transient parent, both taken from screen origins plus
// half the allocated size. Example: widths of 301 halve to 150.
testing::AssertionResult vel_gui_test_is_centred_over_parent(GtkWidget* window) {
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(window));
  if (parent == nullptr) return testing::AssertionFailure() << "not transient for a window";
  int x = 0;
  int y = 0;
  int px = 0;
  int py = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(parent)), &px, &py);
  const int cx = x + gtk_widget_get_allocated_width(window) / 2;
  const int cy = y + gtk_widget_get_allocated_height(window) / 2;
  const int pcx = px + gtk_widget_get_allocated_width(GTK_WIDGET(parent)) / 2;
  const int pcy = py + gtk_widget_get_allocated_height(GTK_WIDGET(parent)) / 2;
  // Halves of odd sizes round apart by a pixel.
  if (std::abs(cx - pcx) > 1 || std::abs(cy - pcy) > 1) {
    return testing::AssertionFailure()
           << "centre at " << cx << ", " << cy << ", the parent's at " << pcx << ", " << pcy;
  }
  return testing::AssertionSuccess();
}

// Queued like the delete event a window manager sends on close, so the window's delete-event
// handling runs on a later loop iteration.
void vel_gui_test_request_close(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->any.send_event = TRUE;
  gdk_event_put(event);
  gdk_event_free(event);
}

// Checks every 100 ms. Before the deadline, or while the stack's top window is the main window or
// absent, it does nothing.
VelGuiTestWatchdog::VelGuiTestWatchdog(VelWindowStack* stack, GtkWidget* main, int timeout_ms)
    : stack_(stack), main_(main), deadline_(g_get_monotonic_time() + gint64{timeout_ms} * 1000) {
  source_ = g_timeout_add(100, tick, this);
}

VelGuiTestWatchdog::~VelGuiTestWatchdog() {
  g_source_remove(source_);
}

gboolean VelGuiTestWatchdog::tick(gpointer data) {
  auto* self = static_cast<VelGuiTestWatchdog*>(data);
  GtkWidget* top = vel_window_stack_get_top_window(self->stack_);
  if (g_get_monotonic_time() < self->deadline_ || top == nullptr || top == self->main_) {
    return G_SOURCE_CONTINUE;
  }
  // Keeps running after a failure, so a chain of windows left open is closed one window per tick.
  ADD_FAILURE() << "window \"" << gtk_window_get_title(GTK_WINDOW(top)) << "\" was left open";
  close_window(top);
  return G_SOURCE_CONTINUE;
}

// An open GtkMenu sits as the child of a popup toplevel; the first mapped one found is returned.
GtkWidget* vel_gui_test_find_open_menu() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* menu = nullptr;
  for (GList* l = toplevels; l != nullptr && menu == nullptr; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) menu = child;
  }
  g_list_free(toplevels);
  return menu;
}

namespace {

// An item counts as highlighted only when the text colour of its current state is exactly white.
bool is_highlighted(GtkWidget* item) {
  GdkRGBA color;
  GtkStyleContext* context = gtk_widget_get_style_context(item);
  gtk_style_context_get_color(context, gtk_style_context_get_state(context), &color);
  return color.red == 1 && color.green == 1 && color.blue == 1;
}

// The item of the label in the menu or its submenus, or null.
GtkWidget* item_labelled(GtkWidget* menu, const std::string& label) {
  GtkWidget* found = nullptr;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  // Depth first: an item's own label is checked before its submenu, and separators are skipped.
  for (GList* l = items; l != nullptr && found == nullptr; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_LABEL(child) && label == gtk_label_get_text(GTK_LABEL(child))) found = item;
    GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (found == nullptr && sub != nullptr) found = item_labelled(sub, label);
  }
  g_list_free(items);
  return found;
}

// Repeats on each interval until a menu is open, then records it. Every item, separators included,
// is given a position, and separators or items without a label are listed as "-". When both a
// position and a label are set, whichever matching item comes later in menu order is chosen.
gboolean act_on_menu(gpointer data) {
  auto* action = static_cast<VelGuiTestMenu*>(data);
  GtkWidget* menu = vel_gui_test_find_open_menu();
  if (menu == nullptr) return G_SOURCE_CONTINUE;
  action->was_up = true;
  action->entries = vel_gui_test_menu_entries(menu);
  if (action->probe) action->probe(menu);
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* chosen = nullptr;
  int position = 0;
  for (GList* l = items; l != nullptr; l = l->next, ++position) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (position == action->choose) chosen = item;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_SEPARATOR_MENU_ITEM(item) || !GTK_IS_LABEL(child)) {
      action->labels.push_back("-");
      action->markup.push_back(false);
      action->highlighted.push_back(false);
      continue;
    }
    GtkLabel* label = GTK_LABEL(child);
    action->labels.push_back(gtk_label_get_text(label));
    action->markup.push_back(gtk_label_get_use_markup(label) || gtk_label_get_use_underline(label));
    action->highlighted.push_back(is_highlighted(item));
    if (!action->choose_label.empty() && action->labels.back() == action->choose_label) {
      chosen = item;
    }
  }
  g_list_free(items);
  if (!action->screenshot.empty()) vel_gui_test_screenshot(menu, action->screenshot);
  // The submenus are searched only when the label names no top-level item.
  GtkWidget* nested = chosen == nullptr && !action->choose_label.empty()
                          ? item_labelled(menu, action->choose_label)
                          : nullptr;
  if (chosen != nullptr) {
    // The last argument asks the shell to close once the item is activated. When nothing is
    // chosen, the menu is cancelled so that it closes all the same.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), chosen, TRUE);
  } else if (nested != nullptr) {
    // An item of a submenu, as a user reaches it through its parent.
    gtk_menu_item_activate(GTK_MENU_ITEM(nested));
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  } else {
    gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

// Recurses into submenus. sensitive is read for every item, separators included; checked only for
// check items.
std::vector<VelGuiTestMenuEntry> vel_gui_test_menu_entries(GtkWidget* menu) {
  std::vector<VelGuiTestMenuEntry> seen;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = items; l != nullptr; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    VelGuiTestMenuEntry e;
    e.sensitive = gtk_widget_get_sensitive(item);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_SEPARATOR_MENU_ITEM(item) || !GTK_IS_LABEL(child)) {
      e.label = "-";
    } else {
      e.label = gtk_label_get_text(GTK_LABEL(child));
      if (GTK_IS_CHECK_MENU_ITEM(item))
        e.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
      GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
      if (sub != nullptr) e.submenu = vel_gui_test_menu_entries(sub);
    }
    seen.push_back(std::move(e));
  }
  g_list_free(items);
  return seen;
}

// Depth first: an entry is tried before its submenu, and the first match wins.
const VelGuiTestMenuEntry* vel_gui_test_menu_entry(const std::vector<VelGuiTestMenuEntry>& entries,
                                                   const std::string& label) {
  for (const VelGuiTestMenuEntry& e : entries) {
    if (e.label == label) return &e;
    if (const VelGuiTestMenuEntry* inner = vel_gui_test_menu_entry(e.submenu, label)) return inner;
  }
  return nullptr;
}

// menu must outlive the source: the source keeps firing with a pointer to it until a menu opens.
guint vel_gui_test_act_on_next_menu(VelGuiTestMenu& menu, guint interval_ms) {
  return g_timeout_add(interval_ms, act_on_menu, &menu);
}

// Negative coordinates click the widget itself; otherwise x and y, in the widget's coordinates,
// are converted to screen coordinates. came_and_went is what vel_gui_test_iterate_until returns
// for the condition that the menu was seen and has since closed.
bool vel_gui_test_click_and_act_on_menu(GtkWidget* widget, VelGuiTestMenu& menu, int x, int y) {
  guint source = vel_gui_test_act_on_next_menu(menu);
  if (x < 0 || y < 0) {
    vel_test_x11_click_widget(widget);
  } else {
    int sx = 0;
    int sy = 0;
    vel_test_widget_to_screen(widget, x, y, &sx, &sy);
    vel_test_x11_click(sx, sy);
  }
  const bool came_and_went = vel_gui_test_iterate_until(
      [&] { return menu.was_up && vel_gui_test_find_open_menu() == nullptr; });
  vel_gui_test_flush();
  // When the menu never came, the source would outlive this call and keep polling with a pointer
  // to menu, so it is removed here. Once the menu was seen, the source has already removed itself.
  if (!menu.was_up) g_source_remove(source);
  return came_and_went;
}
