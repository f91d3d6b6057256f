/*
 * Checks the dropdown panel on a real display: where it opens relative to the pointer and the
 * screen edges, which presses close it and which reach its child, and how a refused pointer grab
 * is retried before an error dialog shows. OpenPanel wraps one panel with a weak pointer, so a
 * test can tell when the panel destroyed itself, and destroys it otherwise. Tests move or click
 * the real pointer, then iterate the main loop until the panel is mapped or gone before checking.
 */
#include "toolkit/dropdown_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"

namespace {

void screen_size(int* width, int* height) {
  // The root window's size is the screen size that the placement cases are measured against.
  GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
  *width = gdk_window_get_width(root);
  *height = gdk_window_get_height(root);
}

// A panel open at the pointer, holding a fixed-size label; watched, so that
// the test sees it go.
struct OpenPanel {
  GtkWidget* panel = nullptr;
  GtkWidget* child = nullptr;

  OpenPanel(GtkWidget* relative, bool margin, int width, int height) {
    panel = vel_dropdown_panel_new(nullptr, GTK_WINDOW(relative), margin);
    // The weak pointer sets panel to null once the panel is finalized, which is how a test sees it
    // close itself.
    g_object_add_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&panel));
    child = gtk_label_new("Panel contents");
    gtk_widget_set_size_request(child, width, height);
    gtk_container_add(GTK_CONTAINER(panel), child);
    gtk_widget_show(child);
  }
  ~OpenPanel() {
    if (panel != nullptr) {
      // Dropping the weak pointer before destroying keeps GLib from later writing into this
      // object's field if the panel outlives it.
      g_object_remove_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&panel));
      gtk_widget_destroy(panel);
    }
    // Lets the destroyed panel leave the display before the next case starts.
    vel_gui_test_flush();
  }
  OpenPanel(const OpenPanel&) = delete;
  OpenPanel& operator=(const OpenPanel&) = delete;

  void open() {
    vel_dropdown_panel_open(panel);
    // The wait also ends when the panel destroyed itself, as after a refused grab; checking null
    // first keeps gtk_widget_get_mapped off a freed widget.
    vel_gui_test_iterate_until([&] { return panel == nullptr || gtk_widget_get_mapped(panel); });
    vel_gui_test_flush();
  }
  bool is_open() const { return panel != nullptr && gtk_widget_get_mapped(panel); }
};

TEST(DropdownPanel, OpensAtThePointerAndKeepsToTheScreen) {
  VelTestWindow window;
  vel_gui_add_label(window.get(), "Relative window", 0.5f, 0.5f);
  gtk_widget_show(window.get());
  int sw = 0;
  int sh = 0;
  screen_size(&sw, &sh);
  // Where a panel fits, its corner sits at the pointer; otherwise it ends on the pointer's column
  // or row: pointer sw - 10 and width 200 give x = sw - 10 - 200 + 1 = sw - 209, while sw - 200 +
  // 200 = sw still fits; a panel too wide for either side is pushed to 0.
  const struct {
    const char* name;
    int pointer_x, pointer_y;
    int width, height;
    int x, y;
  } cases[] = {
      {"room enough", 300, 200, 200, 100, 300, 200},
      {"right edge at the pointer", sw - 10, 200, 200, 100, sw - 209, 200},
      {"exactly fits across", sw - 200, 200, 200, 100, sw - 200, 200},
      {"one pixel too wide", sw - 199, 200, 200, 100, sw - 398, 200},
      {"above the pointer at the bottom", 300, sh - 5, 200, 100, 300, sh - 104},
      {"bottom right corner", sw - 1, sh - 1, 200, 100, sw - 200, sh - 100},
      {"wider than the room on the left", 100, 200, sw - 50, 100, 0, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vel_test_x11_move_pointer(c.pointer_x, c.pointer_y);
    // With no margin the panel is exactly as wide as its child.
    OpenPanel p(window.get(), false, c.width, c.height);
    p.open();
    ASSERT_TRUE(p.is_open());
    int x = -1;
    int y = -1;
    gdk_window_get_origin(gtk_widget_get_window(p.panel), &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(gtk_widget_get_allocated_width(p.panel), c.width);
    if (c.pointer_x == sw - 1) vel_gui_test_screenshot(p.panel, "-corner");
  }
}

// Counts presses that reach the windowless box directly and those that reach the event box with
// its own window.
struct PressCounts {
  GtkWidget* event_box = nullptr;
  int child = 0;
  int child_window = 0;
};

TEST(DropdownPanel, PressesOutsideCloseItPressesInsideGoToTheChild) {
  VelTestWindow window;
  gtk_window_set_default_size(GTK_WINDOW(window.get()), 300, 200);
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* button = vel_gui_pack_button(box, "Below the panel", false);
  // Must stay 0 through every case: no press meant for the panel may reach the button below it.
  int button_clicks = 0;
  g_signal_connect(button, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer n) { ++*static_cast<int*>(n); }),
                   &button_clicks);
  ASSERT_TRUE(vel_gui_test_screenshot(window.get(), "-relative"));

  enum Where { kChild, kChildWindow, kMargin, kScreen, kRelativeWindow };
  const struct {
    const char* name;
    Where where;
    bool closes;
    int child_presses;
    int child_window_presses;
  } cases[] = {
      {"windowless child", kChild, false, 1, 0},
      {"child with its own window", kChildWindow, false, 0, 1},
      {"margin outside the child", kMargin, false, 0, 0},
      {"bare screen", kScreen, true, 0, 0},
      {"the window below", kRelativeWindow, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The panel opens at the pointer, so this fixes where every case's panel appears.
    vel_test_x11_move_pointer(700, 300);
    // With a margin the panel has room outside its child, which the kMargin case presses.
    GtkWidget* panel = vel_dropdown_panel_new(nullptr, GTK_WINDOW(window.get()), true);
    g_object_add_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&panel));
    // A windowless child: only the panel can hand it a press.
    GtkWidget* child = vel_gui_add_vbox(panel, false);
    gtk_widget_set_size_request(child, 200, 120);
    GtkWidget* event_box = gtk_event_box_new();
    gtk_widget_set_size_request(event_box, 60, 40);
    gtk_container_add(GTK_CONTAINER(event_box), gtk_label_new("Own"));
    gtk_box_pack_start(GTK_BOX(child), event_box, FALSE, FALSE, 0);
    gtk_widget_show_all(event_box);
    PressCounts counts;
    counts.event_box = event_box;
    g_signal_connect(child, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) {
                       auto* seen = static_cast<PressCounts*>(data);
                       // Presses passed up from the event box are not the panel's.
                       if (e->window != gtk_widget_get_window(seen->event_box)) ++seen->child;
                       // FALSE lets the press go on to the next handler.
                       return FALSE;
                     }),
                     &counts);
    g_signal_connect(event_box, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer data) {
                       ++static_cast<PressCounts*>(data)->child_window;
                       return FALSE;
                     }),
                     &counts);
    vel_dropdown_panel_open(panel);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_get_mapped(panel); }));
    if (c.where == kChild) vel_gui_test_screenshot(panel, "-panel");

    int x = 0;
    int y = 0;
    switch (c.where) {
      case kChild:
        vel_test_widget_to_screen(child, 150, 90, &x, &y);
        break;
      case kChildWindow:
        vel_test_widget_to_screen(event_box, 30, 20, &x, &y);
        break;
      case kMargin:
        // 3,3 from the panel's corner lies in the margin, outside the child.
        vel_test_widget_to_screen(panel, 3, 3, &x, &y);
        break;
      case kScreen:
        x = 1200;
        y = 900;
        break;
      case kRelativeWindow:
        vel_test_widget_to_screen(button, 10, 10, &x, &y);
        break;
    }
    vel_test_x11_click(x, y);
    // The weak pointer is null only if the press destroyed the panel.
    EXPECT_EQ(panel == nullptr, c.closes);
    EXPECT_EQ(counts.child, c.child_presses);
    EXPECT_EQ(counts.child_window, c.child_window_presses);
    // The press that closes the panel is not also a click below it.
    EXPECT_EQ(button_clicks, 0);
    if (panel != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(panel), reinterpret_cast<gpointer*>(&panel));
      gtk_widget_destroy(panel);
    }
    vel_gui_test_flush();
  }
  // The grab went with the panel.
  vel_test_x11_click_widget(button);
  // Exactly one click, the button's own, now that no grab holds the pointer.
  EXPECT_EQ(button_clicks, 1);
}

// What answer_error found: whether the error dialog showed, and its message.
struct ErrorAnswer {
  bool shown = false;
  std::string text;
};

// Polled every 10 ms from the main loop: until an Error dialog exists it keeps polling, then
// records and screenshots it and closes it, returning G_SOURCE_REMOVE so the timer stops.
gboolean answer_error(gpointer data) {
  auto* answer = static_cast<ErrorAnswer*>(data);
  GtkWidget* dialog = vel_test_find_dialog("Error");
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  answer->shown = true;
  answer->text = vel_test_message_dialog_text(dialog);
  vel_gui_test_screenshot(dialog, "-error");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  return G_SOURCE_REMOVE;
}

// The pause between two tries of the grab is the test's own: in the first case
// it lets the foreign grab go, so the second try must take the pointer; a grab
// never let go is tried ten times, then refused with the error.
TEST(DropdownPanel, ARefusedGrabIsRetriedBeforeTheErrorShows) {
  VelTestWindow window;
  vel_gui_add_label(window.get(), "Relative window", 0.5f, 0.5f);
  gtk_widget_show(window.get());
  vel_test_x11_move_pointer(400, 300);
  {
    SCOPED_TRACE("released after the first try");
    VelTestForeignGrab grab;
    ASSERT_TRUE(grab.grabbed());
    int pauses = 0;
    // The scope's callback runs at each pause between tries; releasing the foreign grab at the
    // first makes the second try succeed.
    VelDropdownPanelGrabPauseScope pause([&] {
      if (++pauses == 1) grab.release();
    });
    ErrorAnswer answer;
    // Polls for the error dialog while open() waits.
    guint source = g_timeout_add(10, answer_error, &answer);
    OpenPanel p(window.get(), true, 120, 60);
    p.open();
    // A source that found no dialog is still installed and would read answer after it is gone.
    if (!answer.shown) g_source_remove(source);
    EXPECT_FALSE(answer.shown);
    EXPECT_TRUE(p.is_open());
    EXPECT_EQ(pauses, 1) << "the first try is refused, the second takes the pointer";
  }
  {
    SCOPED_TRACE("never released");
    VelTestForeignGrab grab;
    ASSERT_TRUE(grab.grabbed());
    int pauses = 0;
    VelDropdownPanelGrabPauseScope pause([&] { ++pauses; });
    ErrorAnswer answer;
    guint source = g_timeout_add(10, answer_error, &answer);
    OpenPanel p(window.get(), true, 120, 60);
    p.open();
    if (!answer.shown) g_source_remove(source);
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(answer.text, "Internal error 7834");
    EXPECT_EQ(p.panel, nullptr) << "the panel outlived the refused grab";
    // Ten tries have nine pauses between them.
    EXPECT_EQ(pauses, 9) << "ten tries";
  }
}

}  // namespace
