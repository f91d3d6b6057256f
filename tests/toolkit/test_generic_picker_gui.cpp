/*
 * GUI tests for the string picker and the generic picker beneath it, run in a test window that
 * also saves screenshots. The helpers walk from the picker to its toggle button and then to the
 * first child of the button's box, which the tests read as the label showing the current option.
 * The first test uses only setters and checks sensitivity, indices, option lookup and label text.
 * The second opens the menu as a user would and records every "picked" emission. The third checks
 * that a bare generic picker hands its options to the destroy callback only when the widget is
 * destroyed.
 */
#include "toolkit/generic_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/string_picker.h"

namespace {

// The picker is a bin, and its single child is the toggle button that opens the menu.
GtkWidget* toggle_button_of(GtkWidget* picker) {
  return gtk_bin_get_child(GTK_BIN(picker));
}

GtkWidget* label_of(GtkWidget* picker) {
  // The label is taken as the first child of the box inside the toggle button, so that box must
  // have at least one child.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(toggle_button_of(picker)));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget* label = GTK_WIDGET(children->data);
  // Only the list is freed; the widgets stay owned by the box.
  g_list_free(children);
  return label;
}

std::string label_text(GtkWidget* picker) {
  // Copying into std::string lets EXPECT_EQ compare text rather than pointers.
  return gtk_label_get_text(GTK_LABEL(label_of(picker)));
}

TEST(StringPicker, SensitivityLabelsAndOptions) {
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* picker = vel_gui_pack_string_picker(box);
  gtk_widget_set_size_request(picker, 220, -1);
  auto* strings = VEL_STRING_PICKER(picker);
  auto* generic = VEL_GENERIC_PICKER(picker);
  int picks = 0;
  // The unary plus turns the captureless lambda into a plain function pointer that G_CALLBACK can
  // cast; the counter must still be zero at the end.
  g_signal_connect(picker, "picked",
                   G_CALLBACK(+[](GtkWidget*, int, gpointer n) { ++*static_cast<int*>(n); }),
                   &picks);

  // With no entries the toggle button is insensitive and the current index is -1.
  EXPECT_FALSE(gtk_widget_get_sensitive(toggle_button_of(picker)));
  EXPECT_EQ(vel_string_picker_get_current_option_index(strings), -1);
  vel_generic_picker_set_no_options_text(generic, "No papers");
  EXPECT_EQ(label_text(picker), "No papers");
  vel_gui_test_screenshot(picker, "-empty");

  // A separator alone makes the picker usable and takes an index.
  EXPECT_EQ(vel_generic_picker_add_separator(generic), 0);
  EXPECT_TRUE(gtk_widget_get_sensitive(toggle_button_of(picker)));
  EXPECT_EQ(label_text(picker), "");
  // Once any entry exists, the no-options text no longer reaches the label.
  vel_generic_picker_set_no_options_text(generic, "Ignored now");
  EXPECT_EQ(label_text(picker), "");
  // Separators and options share one index sequence: separator 0, options 1 and 2, separator 3,
  // option 4.
  EXPECT_EQ(vel_string_picker_add_option(strings, "A4_portrait"), 1);
  EXPECT_EQ(vel_string_picker_add_option(strings, "<b>Letter</b>"), 2);
  EXPECT_EQ(vel_generic_picker_add_separator(generic), 3);
  EXPECT_EQ(vel_string_picker_add_option(strings, "Legal & more"), 4);

  const struct {
    int index;
    const char* option;  // null: none
  } options[] = {{-1, nullptr}, {0, nullptr},        {1, "A4_portrait"}, {2, "<b>Letter</b>"},
                 {3, nullptr},  {4, "Legal & more"}, {5, nullptr}};
  // Index -1, the separator slots 0 and 3, and index 5 past the end all give no value; only real
  // options return their text.
  for (const auto& o : options) {
    SCOPED_TRACE(o.index);
    auto option = vel_string_picker_get_option_at_index(strings, o.index);
    EXPECT_EQ(option.has_value(), o.option != nullptr);
    if (option && o.option != nullptr) {
      EXPECT_EQ(*option, o.option);
    }
  }

  // The label shows option texts as they are: no markup, no mnemonic.
  const struct {
    int index;
    const char* label;
  } labels[] = {{2, "<b>Letter</b>"}, {1, "A4_portrait"}, {3, ""}, {4, "Legal & more"}, {-1, ""}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.index);
    vel_string_picker_set_current_option_index(strings, l.index);
    EXPECT_EQ(vel_string_picker_get_current_option_index(strings), l.index);
    // Index 3 is a separator and -1 clears the choice, so both leave an empty label.
    EXPECT_EQ(label_text(picker), l.label);
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(label_of(picker))));
    EXPECT_FALSE(gtk_label_get_use_underline(GTK_LABEL(label_of(picker))));
  }

  // Setting by pointer: only the picker's own option pointers count.
  vel_string_picker_set_current_option_index(strings, 2);
  // This array has equal text but is not one of the picker's pointers, so the set fails and index
  // 2 stays current.
  char foreign[] = "A4_portrait";
  EXPECT_FALSE(vel_generic_picker_set_current_option(generic, foreign));
  EXPECT_EQ(vel_string_picker_get_current_option_index(strings), 2);
  EXPECT_EQ(label_text(picker), "<b>Letter</b>");
  // The pointer from get_option_at_index is the picker's own, so it matches index 1.
  EXPECT_TRUE(vel_generic_picker_set_current_option(
      generic, vel_generic_picker_get_option_at_index(generic, 1)));
  EXPECT_EQ(vel_string_picker_get_current_option_index(strings), 1);
  EXPECT_EQ(label_text(picker), "A4_portrait");
  EXPECT_EQ(picks, 0) << "a setter emitted \"picked\"";
  vel_gui_test_screenshot(picker, "-set");
}

// Clicks the picker as a user does and acts on its menu.
void pick(GtkWidget* picker, VelGuiTestMenu& action) {
  vel_gui_test_click_and_act_on_menu(toggle_button_of(picker), action);
}

TEST(StringPicker, EveryUserPickIsSignalledTheCurrentOptionIncluded) {
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* picker = vel_gui_pack_string_picker(box);
  gtk_widget_set_size_request(picker, 220, -1);
  vel_gui_pack_label(box, "Below the picker", 0, 0.5f);
  auto* strings = VEL_STRING_PICKER(picker);
  vel_string_picker_add_option(strings, "A4_portrait");
  vel_string_picker_add_option(strings, "<b>Letter</b>");
  vel_generic_picker_add_separator(VEL_GENERIC_PICKER(picker));
  vel_string_picker_add_option(strings, "Legal");
  vel_string_picker_set_current_option_index(strings, 0);
  std::vector<int> picks;
  // Each emission appends its index, so the vector keeps both the order and any repeats.
  g_signal_connect(picker, "picked", G_CALLBACK(+[](GtkWidget*, int index, gpointer data) {
                     static_cast<std::vector<int>*>(data)->push_back(index);
                   }),
                   &picks);
  ASSERT_TRUE(vel_gui_test_screenshot(picker, "-window"));

  // The cases share one picker and run in order, so picks_after accumulates: choosing 3 twice
  // gives {3, 3}, closing with -1 adds nothing, and choosing 1 then adds 1.
  const struct {
    const char* name;
    int choose;
    std::vector<int> picks_after;
    int current;
    const char* label;
  } cases[] = {
      {"another option", 3, {3}, 3, "Legal"},
      {"the current option again", 3, {3, 3}, 3, "Legal"},
      {"closed without a choice", -1, {3, 3}, 3, "Legal"},
      {"an option with markup characters", 1, {3, 3, 1}, 1, "<b>Letter</b>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VelGuiTestMenu action;
    action.choose = c.choose;
    // Only the case with markup characters saves a screenshot of the open menu.
    if (c.choose == 1) action.screenshot = "-menu";
    pick(picker, action);
    ASSERT_TRUE(action.was_up);
    // The separator appears in the menu as "-", and no item uses markup.
    EXPECT_EQ(action.labels,
              (std::vector<std::string>{"A4_portrait", "<b>Letter</b>", "-", "Legal"}));
    EXPECT_EQ(action.markup, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(picks, c.picks_after);
    EXPECT_EQ(vel_string_picker_get_current_option_index(strings), c.current);
    EXPECT_EQ(label_text(picker), c.label);
    // After the menu closes, the toggle button must be released again.
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle_button_of(picker))));
  }
}

TEST(GenericPicker, OwnsItsOptionsUntilDestroyed) {
  // These are static because the destroy callback is a captureless lambda and can reach only
  // statics; clearing keeps repeated runs independent.
  static std::vector<std::string> destroyed;
  destroyed.clear();
  static std::string names[] = {"first", "second"};
  GtkWidget* picker = vel_generic_picker_new();
  // Sinking the floating reference keeps the object alive after gtk_widget_destroy, so the final
  // unref is what frees it.
  g_object_ref_sink(picker);
  auto* generic = VEL_GENERIC_PICKER(picker);
  vel_generic_picker_set_option_destroy_callback(
      generic, [](gpointer option) { destroyed.push_back(*static_cast<std::string*>(option)); });
  vel_generic_picker_add_option(generic, &names[0]);
  vel_generic_picker_add_separator(generic);
  vel_generic_picker_add_option(generic, nullptr);
  vel_generic_picker_add_option(generic, &names[1]);
  // Without a text callback there is no text to show.
  vel_generic_picker_set_current_option_index(generic, 0);
  EXPECT_EQ(label_text(picker), "");
  EXPECT_TRUE(destroyed.empty());
  gtk_widget_destroy(picker);
  // Only the two string options reach the callback; the separator and the null option do not, and
  // nothing was destroyed before gtk_widget_destroy.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"first", "second"}));
  g_object_unref(picker);
}

}  // namespace
