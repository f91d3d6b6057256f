/*
 * Tests the toolkit's GUI helpers against real GTK 3 widgets: packing and attaching, spacing and
 * margins, dialogs, sensitivity, window titles, popup menus, button styling, colours, fonts,
 * entries, setters and a custom widget class that realises its own GdkWindow. Most tests build
 * widgets inside a Window holder that destroys the toplevel when the test ends, then read back GTK
 * child properties, style state or allocations and compare them with table-driven expected values.
 * SCOPED_TRACE names the failing case. Many tests take a screenshot through the test support
 * helpers, and several read allocations or pixels only after that screenshot has succeeded. The
 * menu test sends a real button press through gtk_main_do_event and polls from a timeout, so the
 * menu is acted on while the run call is still inside the handler.
 */
#include "toolkit/gui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"

namespace {

// A window that is destroyed with the test.
class Window {
 public:
  // Creates the toplevel through the toolkit and moves it to screen position 20, 20. The window is
  // not shown here; the title test checks that a window made this way is still hidden.
  explicit Window(const char* title = "Test") : window_(vel_gui_create_window(title)) {
    gtk_window_move(GTK_WINDOW(window_), 20, 20);
  }
  // Destroying the toplevel also destroys every widget packed into it, so tests never free their
  // children one by one.
  ~Window() { gtk_widget_destroy(window_); }
  // Copying is deleted so that two holders never destroy the same toplevel.
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  GtkWidget* get() const { return window_; }

 private:
  GtkWidget* window_;
};

// The widget that went into the box: the factory's widget or the alignment,
// frame or expander around it.
GtkWidget* packed_child(GtkWidget* box, GtkWidget* widget) {
  // Walks up from the returned widget until its parent is the box. A widget packed directly comes
  // back unchanged; one that is not under the box at all walks to the top and yields null, which
  // the caller asserts against.
  while (widget != nullptr && gtk_widget_get_parent(widget) != box)
    widget = gtk_widget_get_parent(widget);
  return widget;
}

// One packing helper and the expand flag that the box child it creates must carry.
struct PackCase {
  const char* name;
  std::function<GtkWidget*(GtkWidget* box)> pack;
  bool expand;  // expand and fill are always equal
};

// Each case packs one widget and reads the box child properties of whatever actually went into the
// box, so any wrapper such as an alignment or frame is judged rather than the inner widget.
TEST(GuiPacking, PackFormsExpandAndFillPerWidgetKind) {
  const std::vector<PackCase> cases = {
      // fixed kinds
      {"label", [](GtkWidget* b) { return vel_gui_pack_label(b, "L", 0, 0.5f); }, false},
      {"label with markup",
       [](GtkWidget* b) { return vel_gui_pack_label_with_markup(b, "<b>L</b>", 0, 0.5f); }, false},
      {"label for input field",
       [](GtkWidget* b) { return vel_gui_pack_label_for_input_field(b, "Name", true, 0, 0.5f); },
       false},
      {"button", [](GtkWidget* b) { return vel_gui_pack_button(b, "OK", false); }, false},
      {"check button", [](GtkWidget* b) { return vel_gui_pack_check_button(b, "C", true); }, false},
      {"radio button",
       [](GtkWidget* b) { return vel_gui_pack_radio_button(b, nullptr, "R", true); }, false},
      {"radio button from widget",
       [](GtkWidget* b) {
         // The second radio button joins the first one's group; both land in the same column, so
         // this case adds two children.
         GtkWidget* first = vel_gui_pack_radio_button(b, nullptr, "R1", true);
         return vel_gui_pack_radio_button_from_widget(b, first, "R2", false);
       },
       false},
      {"switch", [](GtkWidget* b) { return vel_gui_pack_switch(b, true); }, false},
      {"combo box", [](GtkWidget* b) { return vel_gui_pack_combo_box(b, nullptr); }, false},
      {"stack sidebar", [](GtkWidget* b) { return vel_gui_pack_stack_sidebar(b, nullptr); }, false},
      {"separator",
       [](GtkWidget* b) { return vel_gui_pack_separator(b, GTK_ORIENTATION_HORIZONTAL); }, false},
      {"expander", [](GtkWidget* b) { return vel_gui_pack_expander(b, "More"); }, false},
      {"vscrollbar", [](GtkWidget* b) { return vel_gui_pack_vscrollbar(b, nullptr); }, false},
      {"image",
       [](GtkWidget* b) {
         return vel_gui_pack_image_from_icon_name(b, "edit-copy", GTK_ICON_SIZE_BUTTON);
       },
       false},
      {"space", [](GtkWidget* b) { return vel_gui_pack_space(b, 3, 4); }, false},
      {"default margin space", [](GtkWidget* b) { return vel_gui_pack_default_margin_space(b); },
       false},
      {"table in frame",
       [](GtkWidget* b) { return vel_gui_pack_table_in_frame(b, "T", 2, 2, false); }, false},
      // full kinds
      {"drawing area", [](GtkWidget* b) { return vel_gui_pack_drawing_area(b); }, true},
      {"stack", [](GtkWidget* b) { return vel_gui_pack_stack(b); }, true},
      {"sunken frame", [](GtkWidget* b) { return vel_gui_pack_sunken_frame(b, "S"); }, true},
      {"notebook", [](GtkWidget* b) { return vel_gui_pack_notebook(b); }, true},
      {"scrolled window",
       [](GtkWidget* b) {
         return vel_gui_pack_scrolled_window(b, 10, 10, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC,
                                             GTK_SHADOW_IN);
       },
       true},
  };
  // Kinds that take the caller's flag, each packed both ways.
  const std::vector<std::pair<const char*, std::function<GtkWidget*(GtkWidget*, bool)>>>
      flag_kinds = {
          {"combo box text",
           [](GtkWidget* b, bool e) { return vel_gui_pack_combo_box_text(b, e); }},
          {"entry", [](GtkWidget* b, bool e) { return vel_gui_pack_entry(b, e, "x", false); }},
          {"frame", [](GtkWidget* b, bool e) { return vel_gui_pack_frame(b, e, "F"); }},
          {"frame with input field label",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_frame_with_input_field_label(b, e, "F", false);
           }},
          {"hbox", [](GtkWidget* b, bool e) { return vel_gui_pack_hbox(b, e, true); }},
          {"vbox", [](GtkWidget* b, bool e) { return vel_gui_pack_vbox(b, e, false); }},
          {"table", [](GtkWidget* b, bool e) { return vel_gui_pack_table(b, e, 1, 2, false); }},
          {"alignment",
           [](GtkWidget* b, bool e) { return vel_gui_pack_alignment(b, e, 0, 0, 1, 1); }},
          {"hbox in alignment",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_hbox_in_alignment(b, e, true, 0.5f, 0.5f, 0, 0);
           }},
          {"vbox in alignment",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_vbox_in_alignment(b, e, true, 0.5f, 0.5f, 0, 0);
           }},
          {"button in alignment",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_button_in_alignment(b, e, "B", false, 1, 0.5f, 0, 0);
           }},
          {"check button in alignment",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_check_button_in_alignment(b, e, "C", false, 0, 0.5f, 0, 0);
           }},
          {"toggle button in alignment",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_toggle_button_in_alignment(b, e, "T", false, 0, 0.5f, 0, 0);
           }},
          {"combo box text in alignment",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_combo_box_text_in_alignment(b, e, 0, 0.5f, 1, 0);
           }},
          {"image in alignment",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_image_from_icon_name_in_alignment(
                 b, e, "edit-copy", GTK_ICON_SIZE_BUTTON, 0, 0, 0, 0);
           }},
          {"hbox in frame",
           [](GtkWidget* b, bool e) { return vel_gui_pack_hbox_in_frame(b, e, "F", true); }},
          {"vbox in frame",
           [](GtkWidget* b, bool e) { return vel_gui_pack_vbox_in_frame(b, e, "F", true); }},
          {"vbox in frame with input field label",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_vbox_in_frame_with_input_field_label(b, e, "F", true, true);
           }},
          {"hbox in frame with input field label",
           [](GtkWidget* b, bool e) {
             return vel_gui_pack_hbox_in_frame_with_input_field_label(b, e, "F", true, true);
           }},
          {"hbox in expander",
           [](GtkWidget* b, bool e) { return vel_gui_pack_hbox_in_expander(b, e, "X", true); }},
          {"overlay in frame",
           [](GtkWidget* b, bool e) { return vel_gui_pack_overlay_in_frame(b, e, "O"); }},
      };
  // Fixed and full kinds keep their single expected flag, and every flag kind is added twice, once
  // with false and once with true. The 22 fixed or full cases and 21 flag kinds make 22 + 42 = 64
  // cases.
  std::vector<PackCase> all = cases;
  for (const auto& kind : flag_kinds) {
    for (bool expand : {false, true}) {
      // The closure copies the packing function and the flag, so it does not depend on the loop
      // variables after the loop ends.
      all.push_back({kind.first,
                     [pack = kind.second, expand](GtkWidget* b) { return pack(b, expand); },
                     expand});
    }
  }

  // Columns of boxes, so that the window fits on the screen.
  Window window;
  // The outer row holds the columns; each column is a vertical box.
  GtkWidget* columns = vel_gui_add_hbox(window.get(), true);
  GtkWidget* box = nullptr;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const PackCase& c = all[i];
    SCOPED_TRACE(std::string(c.name) + (c.expand ? " (expands)" : " (fixed)"));
    // A new column starts every 16 cases, so the 64 cases fill four columns: cases 0–15, 16–31,
    // 32–47 and 48–63.
    if (i % 16 == 0) box = vel_gui_pack_vbox(columns, false, true);
    // The helper packs into the current column and returns its inner widget, which may be wrapped.
    GtkWidget* widget = c.pack(box);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(widget));
    GtkWidget* child = packed_child(box, widget);
    ASSERT_NE(child, nullptr);
    // The start values differ from the expected ones (padding 99, pack type end), so a property
    // that gtk_container_child_get fails to write makes the check fail instead of passing by
    // chance.
    gboolean expand = FALSE;
    gboolean fill = FALSE;
    guint padding = 99;
    GtkPackType pack_type = GTK_PACK_END;
    gtk_container_child_get(GTK_CONTAINER(box), child, "expand", &expand, "fill", &fill, "padding",
                            &padding, "pack-type", &pack_type, nullptr);
    // Expand and fill must both equal the case's single flag.
    EXPECT_EQ(expand, c.expand);
    EXPECT_EQ(fill, c.expand);
    EXPECT_EQ(padding, 0u);
    EXPECT_EQ(pack_type, GTK_PACK_START);
    EXPECT_TRUE(gtk_widget_get_visible(child));
  }
  vel_gui_test_screenshot(columns);
}

// Each attach helper puts one widget into its own row of a two-column table, and the GtkTable
// child options are read back: across is x-options and down is y-options.
TEST(GuiPacking, AttachFormsSetTheTableOptions) {
  // EF marks a direction in which the widget both grows and fills; F alone fills without growing.
  constexpr auto EF = static_cast<GtkAttachOptions>(GTK_EXPAND | GTK_FILL);
  constexpr auto F = GTK_FILL;
  struct Case {
    const char* name;
    std::function<GtkWidget*(GtkWidget* table, unsigned row)> attach;
    GtkAttachOptions across;
    GtkAttachOptions down;
  };
  // Labels and sunken frames grow both ways, spaces only fill, each scrollbar grows along its own
  // direction, and the box helpers take separate across and down flags.
  const std::vector<Case> cases = {
      {"entry",
       [](GtkWidget* t, unsigned r) { return vel_gui_attach_entry(t, 0, 2, r, r + 1, "x", true); },
       EF, F},
      {"combo box text",
       [](GtkWidget* t, unsigned r) { return vel_gui_attach_combo_box_text(t, 0, 1, r, r + 1); },
       EF, F},
      {"label",
       [](GtkWidget* t, unsigned r) { return vel_gui_attach_label(t, 0, 1, r, r + 1, "L", 0, 0); },
       EF, EF},
      {"sunken frame",
       [](GtkWidget* t, unsigned r) { return vel_gui_attach_sunken_frame(t, 0, 1, r, r + 1, "S"); },
       EF, EF},
      {"space",
       [](GtkWidget* t, unsigned r) { return vel_gui_attach_space(t, 1, 2, r, r + 1, 5, 5); }, F,
       F},
      {"hscrollbar",
       [](GtkWidget* t, unsigned r) {
         return vel_gui_attach_hscrollbar(t, 0, 2, r, r + 1, nullptr);
       },
       EF, F},
      {"vscrollbar",
       [](GtkWidget* t, unsigned r) {
         return vel_gui_attach_vscrollbar(t, 1, 2, r, r + 1, nullptr);
       },
       F, EF},
      {"vbox expanding neither way",
       [](GtkWidget* t, unsigned r) {
         // The two flags after the row span choose growth across and down; false, false leaves
         // fill only in both directions.
         return vel_gui_attach_vbox(t, 0, 1, r, r + 1, false, false, true);
       },
       F, F},
      {"vbox expanding across",
       [](GtkWidget* t, unsigned r) {
         return vel_gui_attach_vbox(t, 0, 1, r, r + 1, true, false, true);
       },
       EF, F},
      {"hbox expanding down",
       [](GtkWidget* t, unsigned r) {
         return vel_gui_attach_hbox(t, 0, 1, r, r + 1, false, true, true);
       },
       F, EF},
  };
  Window window;
  // One table row per case, ten rows in all, and two columns, which the widest cases span from 0
  // to 2.
  GtkWidget* table = vel_gui_add_table(window.get(), cases.size(), 2, false);
  unsigned row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Row r is attached from r to r + 1, so top-attach must equal the loop's row counter.
    GtkWidget* widget = c.attach(table, row);
    // The case stops when the widget is not a direct child of the table, because the child
    // property read below needs a direct child.
    ASSERT_EQ(gtk_widget_get_parent(widget), table);
    EXPECT_TRUE(gtk_widget_get_visible(widget));
    GtkAttachOptions x = {};
    GtkAttachOptions y = {};
    // The sentinel 99 again catches a property that was not written.
    guint top = 99;
    guint x_padding = 99;
    guint y_padding = 99;
    gtk_container_child_get(GTK_CONTAINER(table), widget, "x-options", &x, "y-options", &y,
                            "top-attach", &top, "x-padding", &x_padding, "y-padding", &y_padding,
                            nullptr);
    EXPECT_EQ(x, c.across);
    EXPECT_EQ(y, c.down);
    EXPECT_EQ(top, row);
    EXPECT_EQ(x_padding, 0u);
    EXPECT_EQ(y_padding, 0u);
    ++row;
  }
  vel_gui_test_screenshot(table);
}

// Border widths and margins are checked case by case, then box, grid and table spacings.
TEST(GuiPacking, SpacingsBorderWidthsAndMargins) {
  struct Case {
    const char* name;
    std::function<GtkWidget*(GtkWidget* box)> make;  // the widget to look at
    int border_width;                                // -1: not a container
    int top, end, bottom, start;
  };
  const std::vector<Case> cases = {
      {"window", [](GtkWidget* b) { return gtk_widget_get_toplevel(b); }, 8, 0, 0, 0, 0},
      {"box in frame", [](GtkWidget* b) { return vel_gui_pack_vbox_in_frame(b, false, "F", true); },
       8, 0, 0, 0, 0},
      {"table in frame",
       [](GtkWidget* b) { return vel_gui_pack_table_in_frame(b, "F", 1, 1, false); }, 8, 0, 0, 0,
       0},
      {"box in expander",
       [](GtkWidget* b) { return vel_gui_pack_hbox_in_expander(b, false, "X", true); }, 0, 8, 0, 0,
       0},
      {"surrounding margin of a box",
       [](GtkWidget* b) {
         // On a container, the surrounding margin becomes its border width and leaves the margins
         // at 0. The label case below shows that on a non-container it becomes a margin of 5 on
         // all four sides.
         GtkWidget* inner = vel_gui_pack_hbox(b, false, false);
         vel_gui_set_surrounding_margin(inner, 5);
         return inner;
       },
       5, 0, 0, 0, 0},
      {"surrounding margin of a label",
       [](GtkWidget* b) {
         GtkWidget* label = vel_gui_pack_label(b, "L", 0, 0);
         vel_gui_set_surrounding_margin(label, 5);
         return label;
       },
       -1, 5, 5, 5, 5},
      {"default margin of an entry",
       [](GtkWidget* b) {
         // The default surrounding margin on an entry gives 8 on every side.
         GtkWidget* entry = vel_gui_pack_entry(b, false, nullptr, false);
         vel_gui_set_default_surrounding_margin(entry);
         return entry;
       },
       -1, 8, 8, 8, 8},
      {"margins in the order top, right, bottom, left",
       [](GtkWidget* b) {
         // The four arguments go to top, end, bottom and start. In a left-to-right layout the
         // second is therefore the right margin and the fourth the left.
         GtkWidget* label = vel_gui_pack_label(b, "L", 0, 0);
         vel_gui_set_margins(label, 1, 2, 3, 4);
         return label;
       },
       -1, 1, 2, 3, 4},
  };
  Window window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* widget = c.make(box);
    // A non-negative border width means the widget must be a container with that border. A value
    // of -1 instead requires that it is not a container at all, since only containers have a
    // border width.
    if (c.border_width >= 0) {
      EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(widget)), guint(c.border_width));
    } else {
      EXPECT_FALSE(GTK_IS_CONTAINER(widget));
    }
    EXPECT_EQ(gtk_widget_get_margin_top(widget), c.top);
    EXPECT_EQ(gtk_widget_get_margin_end(widget), c.end);
    EXPECT_EQ(gtk_widget_get_margin_bottom(widget), c.bottom);
    EXPECT_EQ(gtk_widget_get_margin_start(widget), c.start);
  }

  // Spacings: 8 with the flag, else 0; tables always 8.
  for (bool spacing : {false, true}) {
    // False gives a spacing of 0 and true gives 8, for both box kinds and for the grid's rows and
    // columns.
    int expected = spacing ? 8 : 0;
    GtkWidget* hbox = vel_gui_pack_hbox(box, false, spacing);
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(hbox)), expected);
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(vel_gui_pack_vbox(box, false, spacing))), expected);
    // The grid is made unpacked and destroyed as soon as its spacings are read.
    GtkWidget* grid = vel_gui_create_grid(spacing);
    EXPECT_EQ(gtk_grid_get_row_spacing(GTK_GRID(grid)), guint(expected));
    EXPECT_EQ(gtk_grid_get_column_spacing(GTK_GRID(grid)), guint(expected));
    gtk_widget_destroy(grid);
  }
  // The last argument true asks for spacing. Row and column spacing are read as GObject properties
  // and must both be 8.
  GtkWidget* table = vel_gui_pack_table(box, false, 2, 2, true);
  guint row_spacing = 0;
  guint column_spacing = 0;
  g_object_get(table, "row-spacing", &row_spacing, "column-spacing", &column_spacing, nullptr);
  EXPECT_EQ(row_spacing, 8u);
  EXPECT_EQ(column_spacing, 8u);
  vel_gui_test_screenshot(box);
}

// The label must get exactly its natural height, while the scrolled window takes all of the
// remaining height.
TEST(GuiPacking, ALabelNeverGrowsAndAScrolledWindowAlwaysDoes) {
  Window window;
  // The 400-pixel default height gives the allocations checked below a known total.
  gtk_window_set_default_size(GTK_WINDOW(window.get()), 300, 400);
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* label = vel_gui_pack_label(box, "A label", 0, 0.5f);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(box, 50, 50, GTK_POLICY_AUTOMATIC,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  vel_gui_add_text_view(scrolled, true);
  // Allocations are read only after this screenshot has succeeded; nothing else in the test shows
  // the window, so the sizes checked below depend on it.
  ASSERT_TRUE(vel_gui_test_screenshot(box));
  int natural = 0;
  // Only the natural height is needed; the minimum height is not requested.
  gtk_widget_get_preferred_height(label, nullptr, &natural);
  EXPECT_EQ(gtk_widget_get_allocated_height(label), natural);
  // The rest of the 400 - 2 × 8 pixels, less the spacing, goes to the scrolled window.
  EXPECT_EQ(gtk_widget_get_allocated_height(scrolled), 400 - 16 - 8 - natural);
}

// For each button code and button-order setting, the dialog's buttons are compared by label, order
// and response, and then each button is clicked.
TEST(GuiDialog, ButtonsAndResponses) {
  struct Case {
    // The button code passed to the dialog factory: 1 gives OK, 2 gives Close, 4 gives No and Yes,
    // and both 0 and 3 give no action buttons.
    int buttons;
    bool alternative_order;
    std::vector<std::string> labels;  // in the order shown
    std::vector<int> responses;
  };
  const std::vector<Case> cases = {
      {1, false, {"OK"}, {GTK_RESPONSE_OK}},
      {2, false, {"Close"}, {GTK_RESPONSE_CLOSE}},
      {4, false, {"No", "Yes"}, {GTK_RESPONSE_NO, GTK_RESPONSE_YES}},
      {4, true, {"Yes", "No"}, {GTK_RESPONSE_YES, GTK_RESPONSE_NO}},
      {0, false, {}, {}},
      {3, false, {}, {}},
  };
  GtkSettings* settings = gtk_settings_get_default();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "buttons " << c.buttons << (c.alternative_order ? " alt" : ""));
    // The global GTK setting is switched for each case and set back to FALSE after the loop, so
    // later tests see the default order.
    g_object_set(settings, "gtk-alternative-button-order", c.alternative_order, nullptr);
    GtkWidget* dialog = vel_gui_create_dialog("Question", c.buttons);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Question");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_TRUE(gtk_window_get_destroy_with_parent(GTK_WINDOW(dialog)));
    // The factory returns a dialog that is not yet shown.
    EXPECT_FALSE(gtk_widget_get_visible(dialog));

    // The action area: the parent of any response button.
    std::vector<std::string> labels;
    std::vector<int> responses;
    GtkWidget* area = nullptr;
    // Asking for each known response finds any button the dialog has, and the parent of that
    // button is the action area. With no buttons the area stays null and both lists stay empty,
    // which is what the 0 and 3 cases expect.
    for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CLOSE, GTK_RESPONSE_NO, GTK_RESPONSE_YES}) {
      GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
      if (button != nullptr) area = gtk_widget_get_parent(button);
    }
    if (area != nullptr) {
      // The buttons share out the width of the action area.
      EXPECT_EQ(gtk_button_box_get_layout(GTK_BUTTON_BOX(area)), GTK_BUTTONBOX_EXPAND);
      GList* children = gtk_container_get_children(GTK_CONTAINER(area));
      // Children are listed in the order shown, so with the alternative order set the Yes button
      // comes before No.
      for (GList* l = children; l != nullptr; l = l->next) {
        auto* button = static_cast<GtkWidget*>(l->data);
        labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
        responses.push_back(gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), button));
      }
      g_list_free(children);
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(responses, c.responses);

    // A click gives the button's response.
    for (int response : c.responses) {
      // Starting from GTK_RESPONSE_NONE means that a click which emits no response leaves a value
      // that no case expects.
      int got = GTK_RESPONSE_NONE;
      // The unary plus turns the capture-less lambda into a plain function pointer, which
      // G_CALLBACK can cast.
      gulong handler = g_signal_connect(
          dialog, "response",
          G_CALLBACK(+[](GtkDialog*, int r, gpointer out) { *static_cast<int*>(out) = r; }), &got);
      gtk_button_clicked(
          GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
      EXPECT_EQ(got, response);
      // Disconnecting before the next click keeps the handler from writing into a got that has
      // gone out of scope.
      g_signal_handler_disconnect(dialog, handler);
    }
    // Only the four-button case in alternative order gets body text and a screenshot.
    if (c.buttons == 4 && c.alternative_order) {
      GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
      vel_gui_pack_label(content, "Do you want to save the changes?", 0, 0.5f);
      vel_gui_test_screenshot(dialog);
    }
    gtk_widget_destroy(dialog);
  }
  g_object_set(settings, "gtk-alternative-button-order", FALSE, nullptr);
}

// The setter and the menu item factory both take an int state: 0 means sensitive, while 1, 2 and
// -1 all mean insensitive.
TEST(GuiSensitivity, ZeroEnablesAnyOtherValueDisables) {
  const struct {
    int state;
    bool sensitive;
  } cases[] = {{0, true}, {1, false}, {2, false}, {-1, false}};
  Window window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    GtkWidget* button = vel_gui_pack_button(box, "Button", false);
    vel_gui_set_sensitivity(button, c.state);
    EXPECT_EQ(gtk_widget_get_sensitive(button), c.sensitive);
    // The getter maps back to 0 or 1 only, so a state of 2 or -1 reads back as 1.
    EXPECT_EQ(vel_gui_get_sensitivity(button), c.sensitive ? 0 : 1);

    // Each case uses a fresh, unpacked menu and destroys it afterwards.
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* item = vel_gui_menu_append_item(menu, "Item", nullptr, c.state);
    EXPECT_EQ(gtk_widget_get_sensitive(item), c.sensitive);
    gtk_widget_destroy(menu);
  }
  // Reading counts the parents: a sensitive child of a disabled box reads 1.
  GtkWidget* inner = vel_gui_pack_hbox(box, false, false);
  GtkWidget* child = vel_gui_pack_button(inner, "Inner", false);
  // Disabling the box leaves the child's own sensitive flag TRUE, as the next check shows, yet the
  // toolkit getter reports 1 for the child.
  vel_gui_set_sensitivity(inner, 1);
  EXPECT_TRUE(gtk_widget_get_sensitive(child));
  EXPECT_EQ(vel_gui_get_sensitivity(child), 1);
  // Enabling the box again makes the child read 0.
  vel_gui_set_sensitivity(inner, 0);
  EXPECT_EQ(vel_gui_get_sensitivity(child), 0);
  vel_gui_test_screenshot(box);
}

// The title is built from the program and document names, and the version suffix ends every
// expected string.
TEST(GuiWindow, TitleCarriesTheProjectVersion) {
  const struct {
    const char* program;
    const char* document;
    const char* title;
  } cases[] = {
      {"Velmoranth Editor", nullptr, "Velmoranth Editor 3.2.3"},
      {"Velmoranth Editor", "INV 2041-7", "INV 2041-7 - Velmoranth Editor 3.2.3"},
      {"Velmoranth Organiser", "", " - Velmoranth Organiser 3.2.3"},
  };
  // A null document gives only the program name and version. A named document is put in front with
  // " - ". An empty name still gets the separator, unlike null.
  for (const auto& c : cases) {
    EXPECT_EQ(vel_gui_generate_main_window_title(c.program, c.document), c.title);
  }
  // The generated title is given to a real window, whose title must match exactly and which stays
  // hidden until the screenshot.
  Window window(vel_gui_generate_main_window_title("Velmoranth Editor", "INV 2041-7").c_str());
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window.get())),
               "INV 2041-7 - Velmoranth Editor 3.2.3");
  EXPECT_FALSE(gtk_widget_get_visible(window.get()));
  vel_gui_add_label(window.get(), "Window title test", 0.5f, 0.5f);
  vel_gui_test_screenshot(window.get());
}

// What a menu test sees while the menu is up, and what it then does.
struct MenuRun {
  // The popup under test; the run call is expected to destroy it.
  GtkWidget* menu = nullptr;
  // When choose is null, the menu is cancelled instead of activated.
  GtkWidget* choose = nullptr;  // null: close without a choice
  // The widget to pop up under, or null to pop up at the pointer.
  GtkWidget* anchor = nullptr;
  // Set once the timeout finds the menu mapped. Because no loop runs outside the run call, this
  // shows that the menu was up during that call.
  bool was_up = false;
  // Root origin and width of the menu's popup window, left at -1 until act_on_menu records them.
  int menu_x = -1, menu_y = -1, menu_width = -1;
  // Item data of the activated item, written by the activate callback.
  gpointer chosen = nullptr;
  int activations = 0;
  // Set right after the run call returns, inside the button-press handler.
  bool returned = false;
};

// Dispatches a button press at x, y of the window as if the user clicked.
void send_click(GtkWidget* window, int x, int y) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free unrefs the event's window, so the event takes its own reference here.
  event->button.window = GDK_WINDOW(g_object_ref(gdk_window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  // Button 3 is the pointer's right button.
  event->button.button = 3;
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gdk_window, &origin_x, &origin_y);
  // Root coordinates are the window origin plus the click point; for example, an origin of 20, 50
  // and a click at 150, 100 give 170, 150.
  event->button.x_root = origin_x + x;
  event->button.y_root = origin_y + y;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  // The pointer is warped to the same point, so a menu popped up at the pointer opens where the
  // click was. gdk_display_sync waits until the display server has handled the warp.
  gdk_device_warp(pointer, gdk_window_get_screen(gdk_window), origin_x + x, origin_y + y);
  gdk_display_sync(display);
  gdk_event_set_device(event, pointer);
  // gtk_main_do_event delivers the press synchronously, so the window's button-press handler, and
  // the menu run inside it, finish before send_click returns.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Timeout callback, polled every 20 milliseconds while the menu call runs its loop.
gboolean act_on_menu(gpointer data) {
  auto* run = static_cast<MenuRun*>(data);
  // The menu's toplevel is its popup window, whose origin and width give the menu's place on
  // screen.
  GtkWidget* toplevel = gtk_widget_get_toplevel(run->menu);
  // Until the menu is mapped, the source stays installed and tries again on the next tick.
  if (!gtk_widget_get_mapped(run->menu)) return G_SOURCE_CONTINUE;
  run->was_up = true;
  vel_gui_test_screenshot(run->menu, run->choose != nullptr ? "-chosen" : "-closed");
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &run->menu_x, &run->menu_y);
  run->menu_width = gtk_widget_get_allocated_width(toplevel);
  if (run->choose != nullptr) {
    // Activating with force_deactivate TRUE fires the item's activate handler and closes the menu.
    // Cancelling closes it without any activation.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(run->menu), run->choose, TRUE);
  } else {
    gtk_menu_shell_cancel(GTK_MENU_SHELL(run->menu));
  }
  // Removing the source after one action means it never acts twice on the same menu.
  return G_SOURCE_REMOVE;
}

// Four runs cover choosing an item or closing without one, each with the menu under the anchor
// button or at the pointer.
TEST(GuiMenu, RunAndDestroyReturnsOnlyAfterTheMenuClosed) {
  // Static storage gives the two records fixed, distinct addresses that outlive the menus and can
  // be compared with the item data.
  static int record_a = 1;
  static int record_b = 2;
  Window window;
  gtk_window_set_default_size(GTK_WINDOW(window.get()), 300, 120);
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* anchor = vel_gui_pack_button(box, "Menu anchor", false);
  // The screenshot is asserted before the loop. send_click below needs the window's GdkWindow, and
  // every run reuses the same window.
  ASSERT_TRUE(vel_gui_test_screenshot(box, "-window"));

  const struct {
    bool choose;
    bool anchored;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.choose ? "chosen" : "closed")
                                    << (c.anchored ? " under a widget" : " at the pointer"));
    MenuRun run;
    run.menu = gtk_menu_new();
    // A capture-less lambda shared by both items: it records the activated item's data and counts
    // activations.
    auto on_activate = +[](GtkWidget* item, gpointer data) {
      auto* r = static_cast<MenuRun*>(data);
      r->chosen = vel_gui_menu_get_item_data(item);
      ++r->activations;
    };
    vel_gui_menu_append_item_with_activate_callback(run.menu, "First", &record_a, 0,
                                                    G_CALLBACK(on_activate), &run);
    vel_gui_menu_append_separator(run.menu);
    GtkWidget* second = vel_gui_menu_append_item_with_activate_callback(
        run.menu, "Second", &record_b, 0, G_CALLBACK(on_activate), &run);
    // The disabled item is never chosen; it is only part of what the menu shows.
    vel_gui_menu_append_item(run.menu, "Disabled", nullptr, 1);
    run.choose = c.choose ? second : nullptr;
    run.anchor = c.anchored ? anchor : nullptr;
    // The weak pointer sets menu_alive to null once the menu is finalised, which is how the test
    // knows the run call destroyed the menu.
    GtkWidget* menu_alive = run.menu;
    g_object_add_weak_pointer(G_OBJECT(run.menu), reinterpret_cast<gpointer*>(&menu_alive));

    // Menus run from a click's handler, as in the programs.
    guint source = g_timeout_add(20, act_on_menu, &run);
    // The handler returns TRUE, so the press stops there once the menu run has returned.
    gulong handler = g_signal_connect(window.get(), "button-press-event",
                                      G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer data) {
                                        auto* r = static_cast<MenuRun*>(data);
                                        vel_gui_menu_run_and_destroy(r->menu, r->anchor);
                                        r->returned = true;
                                        return TRUE;
                                      }),
                                      &run);
    // Clicks at 150, 100, which lies inside the 300 by 120 window.
    send_click(window.get(), 150, 100);
    g_signal_handler_disconnect(window.get(), handler);
    // act_on_menu removes its own source once it has acted. Only when the menu never came up is
    // the source still installed, and it must be removed because it points at run on the stack.
    if (!run.was_up) g_source_remove(source);
    EXPECT_TRUE(run.returned);

    EXPECT_TRUE(run.was_up);
    EXPECT_EQ(menu_alive, nullptr) << "the menu outlived the call";
    // Closing without a choice must give no activation and no data; choosing must give exactly one
    // activation carrying the second record.
    EXPECT_EQ(run.activations, c.choose ? 1 : 0);
    EXPECT_EQ(run.chosen, c.choose ? &record_b : nullptr);
    // For an anchored menu, the popup's top-left corner must sit on the anchor's bottom-left
    // corner in root coordinates, and the menu must be at least as wide as the anchor.
    if (c.anchored && run.was_up) {
      int x = 0;
      int y = 0;
      gdk_window_get_origin(gtk_widget_get_window(anchor), &x, &y);
      GtkAllocation allocation;
      gtk_widget_get_allocation(anchor, &allocation);
      // The button has no window of its own, so its allocation is relative to the toplevel's
      // GdkWindow, whose origin was just read.
      EXPECT_EQ(run.menu_x, x + allocation.x);
      EXPECT_EQ(run.menu_y, y + allocation.y + allocation.height);
      EXPECT_GE(run.menu_width, allocation.width);
    } else if (run.was_up) {
      int x = 0;
      int y = 0;
      gdk_window_get_origin(gtk_widget_get_window(window.get()), &x, &y);
      // GTK places the corner one pixel off the pointer.
      EXPECT_NEAR(run.menu_x, x + 150, 1);
      EXPECT_NEAR(run.menu_y, y + 100, 1);
    }
    // If the menu survived, its weak pointer is removed so that it cannot write into menu_alive
    // after this iteration ends.
    if (menu_alive != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(menu_alive), reinterpret_cast<gpointer*>(&menu_alive));
    }
  }
}

// Items keep their data pointer, convert Latin-1 labels, and treat any nonzero check state as
// active.
TEST(GuiMenu, ItemsCarryDataLabelsAndCheckState) {
  static int record = 7;
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* latin1 = vel_gui_menu_append_latin1_item(menu, "Caf\xe9", &record, 0);
  // The label is stored as UTF-8, so the single Latin-1 byte becomes a two-byte sequence.
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(latin1)), "Caf\xc3\xa9");
  EXPECT_EQ(vel_gui_menu_get_item_data(latin1), &record);
  // The pointer is also stored as plain object data under this key, so code that reads the key
  // directly sees the same pointer.
  EXPECT_EQ(g_object_get_data(G_OBJECT(latin1), "velmoranth_menu_item_data"), &record);
  EXPECT_TRUE(gtk_widget_get_visible(latin1));
  // Any nonzero active value, 5 included, makes the item checked.
  for (int active : {0, 1, 5}) {
    GtkWidget* check = vel_gui_menu_append_check_item(menu, "Check", nullptr, 0, active);
    EXPECT_EQ(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(check)), active != 0);
  }
  int toggles = 0;
  // The initial state 0 leaves the item unchecked; only the explicit change to TRUE below counts
  // as a toggle.
  GtkWidget* check = vel_gui_menu_append_check_item_with_toggled_callback(
      menu, "Toggled", nullptr, 0, 0,
      G_CALLBACK(+[](GtkCheckMenuItem*, gpointer n) { ++*static_cast<int*>(n); }), &toggles);
  EXPECT_EQ(toggles, 0) << "setting the initial state is no toggle";
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(check), TRUE);
  EXPECT_EQ(toggles, 1);
  gtk_widget_destroy(menu);
}

// A check box clicked is drawn checked at once: the screenshot right after
// the click shows what one a moment later shows.
TEST(GuiStyle, AClickedCheckBoxIsDrawnWholeAtOnce) {
  Window window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* check = vel_gui_pack_check_button(box, "Include views", false);
  ASSERT_TRUE(vel_gui_test_screenshot(check, "-off"));
  // A real click goes through the X11 test helper, not a synthetic toggle.
  vel_test_x11_click_widget(check);
  ASSERT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)));
  VelGObjectPtr<GdkPixbuf> at_once = vel_gui_test_screenshot(check, "-at-once");
  // Half a second: G_USEC_PER_SEC / 2 is 500000 microseconds on the monotonic clock.
  const gint64 later = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
  // The main loop keeps iterating until that moment has passed, so any later redraw has time to
  // appear in the second screenshot.
  vel_gui_test_iterate_until([&] { return g_get_monotonic_time() > later; }, 1000);
  VelGObjectPtr<GdkPixbuf> settled = vel_gui_test_screenshot(check, "-later");
  ASSERT_TRUE(at_once && settled);
  const gsize size = gdk_pixbuf_get_byte_length(at_once.get());
  // Equal byte lengths are asserted first, so memcmp never reads past the end of the shorter
  // buffer.
  ASSERT_EQ(size, gdk_pixbuf_get_byte_length(settled.get()));
  EXPECT_EQ(
      memcmp(gdk_pixbuf_read_pixels(at_once.get()), gdk_pixbuf_read_pixels(settled.get()), size),
      0);
}

// Normalising tags each button that has an image with a CSS class and sets its padding from the
// theme's plain-button padding; a label-only button is left as it is.
TEST(GuiStyle, ImageButtonPaddingIsNormalised) {
  // The plain button's padding under the test theme.
  GtkWidget* plain = g_object_ref_sink(gtk_button_new_with_label("Dummy"));
  GtkBorder dummy = {};
  GtkStyleContext* plain_context = gtk_widget_get_style_context(plain);
  gtk_style_context_get_padding(plain_context, gtk_style_context_get_state(plain_context), &dummy);
  gtk_widget_destroy(plain);
  g_object_unref(plain);
  // t and l are the theme's top and left padding for a plain button, and every expected value
  // below is built from them.
  const int t = dummy.top;
  const int l = dummy.left;
  // l must exceed 3, so that the expected image spacing of l - 3 is positive.
  ASSERT_GT(l, 3);

  // For example, with t = 4 and l = 8 the image-and-label button gets left 4, right 8, top and
  // bottom 4 and a 5-pixel gap, while the image-only button gets 4 on every side.
  const struct {
    const char* name;
    bool image;
    const char* label;
    const char* css_class;  // null: left alone
    GtkBorder padding;      // left, right, top, bottom
    // Expected gap in pixels between image and label, or -1 when no gap is measured.
    int image_spacing;
  } cases[] = {
      {"image and label",
       true,
       "Print",
       "velmoranth-image-and-label-button",
       {gint16(t), gint16(l), gint16(t), gint16(t)},
       l - 3},
      {"image only",
       true,
       nullptr,
       "velmoranth-image-only-button",
       {gint16(t), gint16(t), gint16(t), gint16(t)},
       -1},
      {"label only", false, "Print", nullptr, {}, -1},
  };
  Window window;
  GtkWidget* box = vel_gui_add_hbox(window.get(), true);
  std::vector<std::pair<GtkWidget*, int>> spaced;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* button = vel_gui_pack_button(box, c.label, false);
    if (c.image) {
      gtk_button_set_image(GTK_BUTTON(button),
                           gtk_image_new_from_icon_name("document-print", GTK_ICON_SIZE_BUTTON));
      gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
    }
    GtkStyleContext* context = gtk_widget_get_style_context(button);
    GtkBorder before = {};
    gtk_style_context_get_padding(context, gtk_style_context_get_state(context), &before);
    // The class count taken before normalising lets the label-only case show that no class was
    // added.
    GList* classes_before = gtk_style_context_list_classes(context);
    guint class_count = g_list_length(classes_before);
    g_list_free(classes_before);

    vel_gui_style_normalize_button_padding(button);

    GtkBorder after = {};
    gtk_style_context_get_padding(context, gtk_style_context_get_state(context), &after);
    // A button without an image keeps both its classes and its padding unchanged.
    if (c.css_class == nullptr) {
      GList* classes = gtk_style_context_list_classes(context);
      EXPECT_EQ(g_list_length(classes), class_count);
      g_list_free(classes);
      EXPECT_EQ(after.top, before.top);
      EXPECT_EQ(after.left, before.left);
      EXPECT_EQ(after.right, before.right);
      EXPECT_EQ(after.bottom, before.bottom);
      continue;
    }
    EXPECT_TRUE(gtk_style_context_has_class(context, c.css_class));
    EXPECT_EQ(after.top, c.padding.top);
    EXPECT_EQ(after.right, c.padding.right);
    EXPECT_EQ(after.bottom, c.padding.bottom);
    EXPECT_EQ(after.left, c.padding.left);
    // Buttons whose gap is checked are measured after the screenshot, once they have allocations.
    if (c.image_spacing >= 0) spaced.push_back({button, c.image_spacing});
  }
  vel_gui_test_screenshot(box);
  // The gap between image and label, as drawn.
  for (const auto& [button, spacing] : spaced) {
    GtkAllocation image = {};
    GtkAllocation label = {};
    gtk_widget_get_allocation(gtk_button_get_image(GTK_BUTTON(button)), &image);
    // The label is found among the button's descendants; if there are several labels, the last one
    // read wins.
    for (GtkWidget* w : vel_gui_test_descendants(button))
      if (GTK_IS_LABEL(w)) gtk_widget_get_allocation(w, &label);
    // The gap runs from the image's right edge to the label's left edge.
    EXPECT_EQ(label.x - (image.x + image.width), spacing);
  }
  vel_gui_style_clean_up();
}

// Colours set on widgets must show up in the rendered pixels, checked inside the button.
TEST(GuiStyle, WidgetColoursWinOverTheThemeImages) {
  Window window;
  GtkWidget* box = vel_gui_add_hbox(window.get(), true);
  GtkWidget* button = vel_gui_pack_button(box, "Coloured", false);
  gtk_widget_set_size_request(button, 160, 60);
  // Colours are 0xRRGGBB integers; the label check below shows 0x0000ff reading back as red 0 and
  // blue 1.
  vel_gui_set_widget_bg(button, 0xc01020);
  vel_gui_set_widget_bg(button, 0x20a040);  // a second colour replaces the first
  GtkWidget* label = vel_gui_pack_label(box, "Blue text", 0, 0.5f);
  vel_gui_set_widget_fg(label, 0x0000ff);

  GdkRGBA colour = {};
  GtkStyleContext* context = gtk_widget_get_style_context(label);
  gtk_style_context_get_color(context, gtk_style_context_get_state(context), &colour);
  EXPECT_DOUBLE_EQ(colour.red, 0.0);
  EXPECT_DOUBLE_EQ(colour.blue, 1.0);

  auto pixels = vel_gui_test_screenshot(box);
  ASSERT_TRUE(pixels);
  GtkAllocation allocation;
  gtk_widget_get_allocation(button, &allocation);
  // Inside the button, away from its label and border.
  EXPECT_EQ(vel_gui_test_pixel(pixels.get(), allocation.x + 6, allocation.y + 6), 0x20a040u);
  // The opposite corner, also 6 pixels inside, must show the same colour, so the background covers
  // the whole button.
  EXPECT_EQ(vel_gui_test_pixel(pixels.get(), allocation.x + allocation.width - 6,
                               allocation.y + allocation.height - 6),
            0x20a040u);
}

// The style number chooses weight, slant, family and size, and every size produced is absolute.
TEST(GuiStyle, FontDescriptions) {
  const struct {
    // Style 0 is plain, 1 bold, 2 italic, and 3 bold in a family list at 1.6 times the size.
    int style;
    const char* family;
    PangoWeight weight;
    PangoStyle slant;
    int size;  // Pango units
  } cases[] = {
      {0, "Sans", PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL, 12 * PANGO_SCALE},
      {1, "Sans", PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL, 12 * PANGO_SCALE},
      {2, "Sans", PANGO_WEIGHT_NORMAL, PANGO_STYLE_ITALIC, 12 * PANGO_SCALE},
      {3, "Arial, Sans", PANGO_WEIGHT_BOLD, PANGO_STYLE_NORMAL, int(12 * 1.6 * PANGO_SCALE)},
  };
  // A size of 12 gives 12 × 1024 = 12288 Pango units. Style 3 gives 12 × 1.6 × 1024 = 19660.8,
  // which the int conversion truncates to 19660.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    PangoFontDescription* d = vel_gui_get_font_description(nullptr, c.style, 12);
    EXPECT_STREQ(pango_font_description_get_family(d), c.family);
    EXPECT_EQ(pango_font_description_get_weight(d), c.weight);
    EXPECT_EQ(pango_font_description_get_style(d), c.slant);
    EXPECT_EQ(pango_font_description_get_size(d), c.size);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(d));
    pango_font_description_free(d);
  }
  // Scaling truncates to whole units and keeps whether the size is absolute.
  PangoFontDescription* absolute = vel_gui_get_font_description(nullptr, 0, 10);
  vel_gui_scale_font_description(absolute, 0.33);
  EXPECT_EQ(pango_font_description_get_size(absolute), 3379);  // 10240 × 0.33 = 3379.2
  EXPECT_TRUE(pango_font_description_get_size_is_absolute(absolute));
  pango_font_description_free(absolute);
  // A size parsed from a string is in points, not absolute: 10 points is 10240 units, and scaling
  // by 1.5 gives 15360.
  PangoFontDescription* points = pango_font_description_from_string("Sans 10");
  vel_gui_scale_font_description(points, 1.5);
  EXPECT_EQ(pango_font_description_get_size(points), 15360);
  EXPECT_FALSE(pango_font_description_get_size_is_absolute(points));
  pango_font_description_free(points);

  // The pinned fonts: both families resolve to the Debian fonts.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* pango = pango_font_map_create_context(map);
  for (const char* family : {"Sans", "Arial"}) {
    PangoFontDescription* d = pango_font_description_from_string(family);
    PangoFont* font = pango_font_map_load_font(map, pango, d);
    ASSERT_NE(font, nullptr);
    PangoFontDescription* got = pango_font_describe(font);
    EXPECT_STREQ(pango_font_description_get_family(got),
                 g_str_equal(family, "Sans") ? "DejaVu Sans" : "Liberation Sans");
    pango_font_description_free(got);
    g_object_unref(font);
    pango_font_description_free(d);
  }
  // Only the context is released, because the font map from pango_cairo_font_map_get_default is
  // not owned here.
  g_object_unref(pango);
}

// Entries and text views made by the helpers turn off emoji input, and default buttons become the
// window's default widget.
TEST(GuiEntry, NoEmojiAndTheDefaultButton) {
  Window window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* entry = vel_gui_pack_entry(box, true, "initial", true);
  gboolean emoji_icon = TRUE;
  g_object_get(entry, "show-emoji-icon", &emoji_icon, nullptr);
  EXPECT_FALSE(emoji_icon);
  GtkInputHints hints = gtk_entry_get_input_hints(GTK_ENTRY(entry));
  EXPECT_TRUE(hints & GTK_INPUT_HINT_NO_EMOJI);
  EXPECT_FALSE(hints & GTK_INPUT_HINT_EMOJI);
  EXPECT_STREQ(vel_gui_get_entry_text(entry), "initial");
  EXPECT_TRUE(gtk_entry_get_activates_default(GTK_ENTRY(entry)));

  // A hint set before is kept; the emoji bit is cleared.
  gtk_entry_set_input_hints(GTK_ENTRY(entry),
                            GtkInputHints(GTK_INPUT_HINT_EMOJI | GTK_INPUT_HINT_SPELLCHECK));
  // Disabling keeps other hint bits such as spellcheck, clears the emoji bit and adds the no-emoji
  // bit.
  vel_gui_disable_emojis_in_entry(entry);
  EXPECT_EQ(gtk_entry_get_input_hints(GTK_ENTRY(entry)),
            GtkInputHints(GTK_INPUT_HINT_SPELLCHECK | GTK_INPUT_HINT_NO_EMOJI));

  // A text view made with false is read-only, hides its cursor and wraps at word boundaries; it
  // also carries the no-emoji hint.
  GtkWidget* view =
      vel_gui_add_text_view(vel_gui_pack_scrolled_window(box, 200, 60, GTK_POLICY_NEVER,
                                                         GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN),
                            false);
  EXPECT_TRUE(gtk_text_view_get_input_hints(GTK_TEXT_VIEW(view)) & GTK_INPUT_HINT_NO_EMOJI);
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
  EXPECT_FALSE(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(view)));
  EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(view)), GTK_WRAP_WORD);

  // The default button, whether its box is in the window already or joins later.
  GtkWidget* row = vel_gui_pack_hbox(box, false, true);
  GtkWidget* ok = vel_gui_pack_button(row, "OK", true);
  // A button packed with true can be the default and, once it is inside the window, becomes the
  // window's default widget.
  EXPECT_TRUE(gtk_widget_get_can_default(ok));
  EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(window.get())), ok);
  // The loose box has no toplevel, so its button cannot take over yet and ok stays the default.
  GtkWidget* loose = vel_gui_create_hbox(true);
  GtkWidget* later = vel_gui_pack_button(loose, "Later", true);
  EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(window.get())), ok);
  // Packing the loose box into the window makes the later button the default in place of ok.
  gtk_box_pack_start(GTK_BOX(box), loose, FALSE, FALSE, 0);
  EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(window.get())), later);
  vel_gui_test_screenshot(box);
}

TEST(GuiSetters, NotebookPagesFrameLabelsAndLists) {
  Window window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* notebook = vel_gui_pack_notebook(box);
  EXPECT_TRUE(gtk_notebook_get_scrollable(GTK_NOTEBOOK(notebook)));
  const struct {
    const char* label;
    bool margin;
  } pages[] = {{"General", true}, {nullptr, false}};
  // The append helper returns the new page's index, 0 and then 1. The margin flag gives the page
  // an 8-pixel border, and a null label leaves both the tab text and the menu text null.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    GtkWidget* page = vel_gui_create_vbox(true);
    vel_gui_pack_label(page, "Page content", 0, 0);
    EXPECT_EQ(vel_gui_append_notebook_page(notebook, page, pages[i].label, pages[i].margin), i);
    EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(page)), pages[i].margin ? 8u : 0u);
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(notebook), page), pages[i].label);
    EXPECT_STREQ(gtk_notebook_get_menu_label_text(GTK_NOTEBOOK(notebook), page), pages[i].label);
  }
  GtkWidget* second = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 1);
  // The markup is applied to both the tab label and the menu label. Their text excludes the tags,
  // and they are left-aligned and vertically centred.
  vel_gui_set_notebook_label_markup(notebook, second, "<i>Details</i>");
  for (GtkWidget* label : {gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), second),
                           gtk_notebook_get_menu_label(GTK_NOTEBOOK(notebook), second)}) {
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Details");
    EXPECT_FLOAT_EQ(gtk_label_get_xalign(GTK_LABEL(label)), 0.0f);
    EXPECT_FLOAT_EQ(gtk_label_get_yalign(GTK_LABEL(label)), 0.5f);
  }

  // Frame labels: markup as a centred label widget, none for null, and the
  // nearest frame around a widget.
  GtkWidget* inner = vel_gui_pack_vbox_in_frame(box, false, "Outer", true);
  // The frame is the direct parent of the box the helper returned.
  GtkWidget* frame = gtk_widget_get_parent(inner);
  vel_gui_set_frame_label_markup(frame, "<b>Bold</b>");
  GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(frame));
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Bold");
  EXPECT_FLOAT_EQ(gtk_label_get_xalign(GTK_LABEL(label)), 0.5f);
  EXPECT_FLOAT_EQ(gtk_label_get_yalign(GTK_LABEL(label)), 0.5f);
  // The label sits two boxes below the frame, so the setter has to search upward past more than
  // one ancestor.
  GtkWidget* deep = vel_gui_pack_label(vel_gui_pack_hbox(inner, false, false), "In frame", 0, 0);
  EXPECT_TRUE(vel_gui_set_widget_frame_label(deep, "Renamed"));
  EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(frame)), "Renamed");
  // The notebook has no frame above it, so the setter reports false.
  EXPECT_FALSE(vel_gui_set_widget_frame_label(notebook, "None"));
  // Null markup removes the label widget altogether.
  vel_gui_set_frame_label_markup(frame, nullptr);
  EXPECT_EQ(gtk_frame_get_label_widget(GTK_FRAME(frame)), nullptr);

  GtkWidget* with_label = vel_gui_pack_button(box, "Padded", false);
  GtkWidget* button_label = gtk_bin_get_child(GTK_BIN(with_label));
  // A packed button's label gets an 8-pixel margin at its start and its end.
  EXPECT_EQ(gtk_widget_get_margin_start(button_label), 8);
  EXPECT_EQ(gtk_widget_get_margin_end(button_label), 8);

  // Two string columns; the lookup must compare against column 0 only.
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  // The third row stores null in column 0, so the lookup must cope with a row that holds no text.
  for (const char* text : {"Alpha", "Beta", static_cast<const char*>(nullptr)}) {
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, text, 1, "Gamma", -1);
  }
  const struct {
    const char* text;
    bool exists;
  } lookups[] = {{"Alpha", true}, {"Beta", true},   {"alpha", false},
                 {"Alph", false}, {"Gamma", false}, {"", false}};
  // Matching is exact and case-sensitive: a lowercase or shortened name fails, text in column 1 is
  // not searched, and the empty string matches nothing.
  for (const auto& l : lookups) {
    EXPECT_EQ(vel_gui_does_text_exist_in_list_store(store, l.text), l.exists) << l.text;
  }
  g_object_unref(store);

  GtkWidget* combo = vel_gui_pack_combo_box_text(box, false);
  for (const char* text : {"One", "Two", "Three"}) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), text);
  }
  // After removal, the combo's model has no rows left.
  vel_gui_remove_all_from_combo_box_text(combo);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), nullptr),
            0);
  vel_gui_test_screenshot(box);
}

// ---- a custom class with a window of its own ----

struct TestOwnWindow {
  // Instance struct; the parent must come first for GObject casts to work.
  GtkWidget parent;
};
struct TestOwnWindowClass {
  GtkWidgetClass parent_class;
};
// G_DEFINE_TYPE defines test_own_window_get_type, which calls the class_init and init functions
// below.
G_DEFINE_TYPE(TestOwnWindow, test_own_window, GTK_TYPE_WIDGET)

constexpr auto kCanvasEvents =
    GdkEventMask(GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                 GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK);

// Fills the whole widget with one solid colour, so screenshots show where it lies. Returning FALSE
// lets other draw handlers still run.
gboolean test_own_window_draw(GtkWidget* widget, cairo_t* cr) {
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
  cairo_paint(cr);
  static_cast<void>(widget);
  return FALSE;
}
// Used for both width and height: 120 pixels, minimum and natural alike.
void test_own_window_get_preferred_size(GtkWidget*, int* minimum, int* natural) {
  *minimum = *natural = 120;
}
void test_own_window_class_init(TestOwnWindowClass* klass) {
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->draw = test_own_window_draw;
  widget_class->get_preferred_width = test_own_window_get_preferred_size;
  widget_class->get_preferred_height = test_own_window_get_preferred_size;
  // After this call, instances realise their own child GdkWindow carrying the given events, as the
  // test below checks. The true flag turns event compression off on that window.
  vel_gui_widget_attach_window_callbacks(widget_class, kCanvasEvents, true);
}
void test_own_window_init(TestOwnWindow*) {}

struct TestBar {
  GtkWidget parent;
};
struct TestBarClass {
  GtkWidgetClass parent_class;
};
G_DEFINE_TYPE(TestBar, test_bar, GTK_TYPE_WIDGET)
void test_bar_class_init(TestBarClass* klass) {
  // The bar reuses the same draw function but asks only for button presses and keeps event
  // compression on.
  GTK_WIDGET_CLASS(klass)->draw = test_own_window_draw;
  vel_gui_widget_attach_window_callbacks(GTK_WIDGET_CLASS(klass), GDK_BUTTON_PRESS_MASK, false);
}
void test_bar_init(TestBar*) {}

// Each case uses a fresh window. Its custom widget must realise a child GdkWindow with the class's
// events, follow its allocation, map and unmap with the widget, and be destroyed on unrealise.
TEST(GuiOwnWindow, CustomClassRealisesItsOwnWindowWithItsEventMask) {
  const struct {
    const char* name;
    GType type;
    GdkEventMask mask;
    bool compression;
  } cases[] = {
      {"canvas", test_own_window_get_type(), kCanvasEvents, false},
      {"bar", test_bar_get_type(), GDK_BUTTON_PRESS_MASK, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window window;
    GtkWidget* box = vel_gui_add_vbox(window.get(), true);
    vel_gui_pack_label(box, "Above the custom widget", 0, 0.5f);
    // g_object_new returns a floating widget, which packing it into the box sinks.
    GtkWidget* widget = GTK_WIDGET(g_object_new(c.type, nullptr));
    // Class setup stores the event mask as type qdata; the value is masked because other bits may
    // also be present.
    EXPECT_EQ(GPOINTER_TO_UINT(g_type_get_qdata(
                  c.type, g_quark_from_string("velmoranth-editor-widget-window-events"))) &
                  c.mask,
              guint(c.mask));
    // Compression qdata exists only for the type that turned compression off: it is present for
    // the canvas and absent for the bar.
    EXPECT_EQ(g_type_get_qdata(c.type, g_quark_from_string(
                                           "velmoranth-editor-widget-window-event-compression")) !=
                  nullptr,
              !c.compression);

    // Events added to the instance before it is realised must survive into the window's mask
    // alongside the class's events.
    gtk_widget_add_events(widget, GDK_KEY_PRESS_MASK);
    gtk_widget_set_size_request(widget, 120, 80);
    gtk_widget_show(widget);
    gtk_box_pack_start(GTK_BOX(box), widget, TRUE, TRUE, 0);
    // The screenshot is asserted because the checks below need the widget realised and mapped.
    ASSERT_TRUE(vel_gui_test_screenshot(box, std::string("-") + c.name));

    GdkWindow* own = gtk_widget_get_window(widget);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(gtk_widget_get_has_window(widget));
    // The widget's window differs from the box's window, which is the toplevel's, and is a child
    // window of it.
    EXPECT_NE(own, gtk_widget_get_window(box));
    EXPECT_EQ(gdk_window_get_parent(own), gtk_widget_get_window(window.get()));
    EXPECT_EQ(gdk_window_get_window_type(own), GDK_WINDOW_CHILD);
    gpointer user_data = nullptr;
    gdk_window_get_user_data(own, &user_data);
    // The user data points back at the widget, which is how GTK routes this window's events to it.
    EXPECT_EQ(user_data, widget);
    GdkEventMask events = gdk_window_get_events(own);
    EXPECT_EQ(events & c.mask, c.mask);
    EXPECT_TRUE(events & GDK_EXPOSURE_MASK);
    EXPECT_TRUE(events & GDK_KEY_PRESS_MASK) << "the widget's own events are kept";
    // No canvas event outside the case's own mask may be set; for the bar, this excludes motion,
    // release, crossing and scroll events.
    EXPECT_FALSE(events & (kCanvasEvents & ~c.mask));
    EXPECT_EQ(gdk_window_get_event_compression(own), c.compression);
    EXPECT_TRUE(gdk_window_is_visible(own));

    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    int x = 0;
    int y = 0;
    gdk_window_get_position(own, &x, &y);
    // The window's position and size match the allocation exactly.
    EXPECT_EQ(x, allocation.x);
    EXPECT_EQ(y, allocation.y);
    EXPECT_EQ(gdk_window_get_width(own), allocation.width);
    EXPECT_EQ(gdk_window_get_height(own), allocation.height);

    // A new allocation moves and resizes the window.
    gtk_window_resize(GTK_WINDOW(window.get()), 400, 300);
    // Resizing the toplevel forces a new allocation. Waiting until the width has changed and
    // equals the allocated width shows that the window followed it.
    ASSERT_TRUE(vel_gui_test_iterate_until([&] {
      return gdk_window_get_width(own) != allocation.width &&
             gdk_window_get_width(own) == gtk_widget_get_allocated_width(widget);
    }));
    EXPECT_EQ(gdk_window_get_height(own), gtk_widget_get_allocated_height(widget));

    // Hiding the widget hides its window, and showing the widget shows the window again.
    gtk_widget_hide(widget);
    EXPECT_FALSE(gdk_window_is_visible(own));
    gtk_widget_show(widget);
    EXPECT_TRUE(gdk_window_is_visible(own));

    // An extra reference keeps the GdkWindow object alive, so its destroyed state can still be
    // read after unrealising; the reference is dropped right after.
    g_object_ref(own);
    gtk_widget_unrealize(widget);
    EXPECT_TRUE(gdk_window_is_destroyed(own));
    EXPECT_FALSE(gtk_widget_get_realized(widget));
    g_object_unref(own);
  }
}

}  // namespace
