/*
 * Runs the Organiser's main window through run_main_window and drives the test from an idle
 * callback queued just before it, so the body runs inside the window's own main loop. The callback
 * waits up to 15 seconds for the first refresh and the mapping, puts the pointer at the window's
 * middle, runs the body under a watchdog, then destroys the window.
 */
#include "tests/organiser/organiser_window_fixture.h"

#include <gtest/gtest.h>

#include <utility>

#include "organiser/main_window.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"

void vel_test_run_organiser_window(OrganiserContext& context, VelWindowStack* stack,
                                   std::function<void()> body) {
  // The idle callback gets this struct's address, so it is only valid while this frame lasts, that
  // is, while run_main_window runs.
  struct Pending {
    OrganiserContext& context;
    VelWindowStack* stack;
    std::function<void()> body;
  } pending{context, stack, std::move(body)};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        OrganiserContext& c = p->context;
        EXPECT_TRUE(vel_gui_test_iterate_until(
            [&] { return c.last_refresh_time.has_value() && gtk_widget_get_mapped(c.main_window); },
            15000));
        int x = 0;
        int y = 0;
        vel_test_widget_to_screen(c.main_window, gtk_widget_get_allocated_width(c.main_window) / 2,
                                  gtk_widget_get_allocated_height(c.main_window) / 2, &x, &y);
        vel_test_x11_move_pointer(x, y);
        vel_gui_test_flush();
        {
          VelGuiTestWatchdog watchdog(p->stack, c.main_window);
          p->body();
        }
        gtk_widget_destroy(c.main_window);
        return G_SOURCE_REMOVE;
      },
      &pending);
  run_main_window(context);
}
