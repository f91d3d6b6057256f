/*
 * Exercises the printout pickers as widgets in a real window. The printer picker runs against a
 * private CUPS server or an unreachable one, the paper and orientation pickers against the paper
 * table, and the layout picker against layout packages written into a temporary workspace folder.
 * Each picker is a bin around a toggle button whose child box starts with the label showing the
 * current option. Tests read that label, open the menu by clicking the button and read its
 * entries, and take screenshots along the way. Layout tests build a new picker for each case from
 * the workspace's settings and folder.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/package.h"
#include "core/paper.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "tests/cups_test_support.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/printout_pickers.h"

namespace {

// The picker's child is the toggle button that opens its menu.
GtkWidget* toggle_button_of(GtkWidget* picker) {
  return gtk_bin_get_child(GTK_BIN(picker));
}

// The box must have at least one child. The first child is read as the label showing the current
// option.
std::string label_text(GtkWidget* picker) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(toggle_button_of(picker)));
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  std::string text = gtk_label_get_text(GTK_LABEL(children->data));
  g_list_free(children);
  return text;
}

// The options as the user sees them in the picker's menu, opened by a click
// and dismissed.
std::vector<std::string> menu_labels(GtkWidget* picker, const std::string& screenshot = {}) {
  // The window is shot before the menu opens, with "-window" added to a non-empty name. An empty
  // name is passed on as empty.
  vel_gui_test_screenshot(picker, screenshot.empty() ? "" : screenshot + "-window");
  VelGuiTestMenu read;
  read.screenshot = screenshot;
  // Checking `was_up` makes a menu that never opened fail here, instead of returning an empty
  // label list.
  vel_gui_test_click_and_act_on_menu(toggle_button_of(picker), read);
  EXPECT_TRUE(read.was_up);
  return read.labels;
}

// The first call adds a vbox to the window and later calls reuse it, so several pickers stack in
// one window. Each picker is fixed at 280 pixels wide.
GtkWidget* pack_in_window(VelTestWindow& window, GtkWidget* picker) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window.get()));
  if (box == nullptr) {
    box = vel_gui_add_vbox(window.get(), true);
    // Room below the picker for its menu.
    gtk_widget_set_size_request(box, -1, 260);
  }
  gtk_box_pack_start(GTK_BOX(box), picker, FALSE, FALSE, 0);
  gtk_widget_set_size_request(picker, 280, -1);
  gtk_widget_show(picker);
  return picker;
}

TEST(PrinterPicker, ListsThePrivateServersPrintersWithTheDefaultCurrent) {
  vel_test::PrivateCupsServer cups;
  // The test is skipped, not failed, when the private server cannot start.
  if (!cups.started()) GTEST_SKIP() << "no private print server: " << cups.failure();
  VelTestWindow window;
  GtkWidget* widget = pack_in_window(window, vel_printer_picker_new());
  auto* picker = VEL_PRINTER_PICKER(widget);
  vel_printer_picker_populate(picker);
  EXPECT_TRUE(gtk_widget_get_sensitive(toggle_button_of(widget)));
  // A description where there is one, plain text, else the name; the two
  // instances of alpha are listed by name after it.
  EXPECT_EQ(menu_labels(widget, "-menu"),
            (std::vector<std::string>{"Alpha & <b>first</b> floor", "alpha/copies2", "alpha/draft",
                                      "Beta"}))
      << cups.error_log();
  // Index 3 is Beta, the fourth option, because beta is the server's default destination.
  EXPECT_EQ(vel_generic_picker_get_current_option_index(VEL_GENERIC_PICKER(widget)), 3);
  ASSERT_NE(vel_printer_picker_get_current(picker), nullptr);
  EXPECT_EQ(vel_printer_picker_get_current(picker)->name, "beta");
  EXPECT_EQ(label_text(widget), "Beta");
  vel_gui_test_screenshot(widget);
  // Setting index 1 makes the second listed option current, the copies2 instance of alpha.
  vel_generic_picker_set_current_option_index(VEL_GENERIC_PICKER(widget), 1);
  EXPECT_EQ(vel_printer_picker_get_current(picker)->name, "alpha/copies2");
}

// A closed loopback port as CUPS_SERVER makes the listing fail, and populate gets 1000 as its
// limit. The picker then shows a message instead of a printer, its button takes no clicks, and
// nothing is current.
TEST(PrinterPicker, WithoutAServerSaysSoAndHasNoCurrent) {
  const int port = vel_test::closed_loopback_port();
  ASSERT_NE(port, 0);
  vel_test::ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(port));
  VelTestWindow window;
  GtkWidget* widget = pack_in_window(window, vel_printer_picker_new());
  vel_printer_picker_populate(VEL_PRINTER_PICKER(widget), 1000);
  EXPECT_EQ(label_text(widget), "No available printers found");
  EXPECT_FALSE(gtk_widget_get_sensitive(toggle_button_of(widget)));
  EXPECT_EQ(vel_printer_picker_get_current(VEL_PRINTER_PICKER(widget)), nullptr);
  vel_gui_test_screenshot(widget);
}

TEST(PaperPickers, OfferThePaperTableAndTheTwoOrientations) {
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* paper_widget = vel_printout_paper_picker_new();
  GtkWidget* orientation_widget = vel_printout_paper_orientation_picker_new();
  for (GtkWidget* w : {paper_widget, orientation_widget}) {
    gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
    gtk_widget_set_size_request(w, 200, -1);
    gtk_widget_show(w);
  }
  auto* paper = VEL_PRINTOUT_PAPER_PICKER(paper_widget);
  auto* orientation = VEL_PRINTOUT_PAPER_ORIENTATION_PICKER(orientation_widget);

  // A new paper picker starts at the default paper, which is labelled A4.
  EXPECT_EQ(vel_printout_paper_picker_get_current(paper), vel_printout_paper_get_default());
  EXPECT_EQ(label_text(paper_widget), "A4");
  std::vector<std::string> papers;
  for (int i = 0; i < vel_printout_paper_get_count(); ++i) {
    papers.push_back(vel_printout_paper_get_name(i));
  }
  // The menu must list the paper table's names in table order.
  EXPECT_EQ(menu_labels(paper_widget, "-paper-menu"), papers);
  // Orientation 0 is Portrait and 1 is Landscape, as the menu and label checks below show.
  EXPECT_EQ(vel_printout_paper_orientation_picker_get_current(orientation), 0);
  EXPECT_EQ(menu_labels(orientation_widget), (std::vector<std::string>{"Portrait", "Landscape"}));
  EXPECT_EQ(label_text(orientation_widget), "Portrait");
  vel_gui_test_screenshot(box, "-new");

  // The last index checks that the top of the range is accepted and shown.
  const int last = vel_printout_paper_get_count() - 1;
  vel_printout_paper_picker_set_current(paper, last);
  EXPECT_EQ(vel_printout_paper_picker_get_current(paper), last);
  EXPECT_EQ(label_text(paper_widget), vel_printout_paper_get_name(last));
  vel_printout_paper_orientation_picker_set_current(orientation, 1);
  EXPECT_EQ(vel_printout_paper_orientation_picker_get_current(orientation), 1);
  EXPECT_EQ(label_text(orientation_widget), "Landscape");
}

// Each test's workspace has its layouts folder at "layouts" inside the temporary folder. The
// folder exists only after `make_layouts_folder`, so a test can also run without it.
class LayoutPickerTest : public vel_test::TempFolderTest {
 protected:
  LayoutPickerTest() {
    workspace_.layouts_folder_path = path("layouts");
    workspace_.settings = vel_settings_new(dir_);
  }

  void make_layouts_folder() {
    ASSERT_EQ(g_mkdir(workspace_.layouts_folder_path.c_str(), 0700), 0);
  }

  // An unsigned simple layout package named in English.
  void write_layout(const std::string& file_name, const std::string& name) {
    // The name goes into the XML unescaped. Callers pass entities such as &amp; to put markup
    // characters into the stored name.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layout type=\"simple\" generation=\"1\">"
        "<name lang=\"en\">" +
        name + "</name></layout>";
    // The XML is zipped as layout.xml and encoded as an unsigned layout package with a freshly
    // generated key. A failure prints `vel_error_get`.
    std::string zip = vel_test::make_zip({{"layout.xml", xml}});
    ASSERT_TRUE(vel_package_encode_to_file(
        workspace_.layouts_folder_path + "/" + file_name, VEL_PACKAGE_KIND_LAYOUT,
        VEL_PACKAGE_FLAG_UNSIGNED, vel_disguise_generate_key(), nullptr, 0, zip.data(), zip.size()))
        << vel_error_get();
  }

  // Before populating, a new picker already shows the built-in layout. Populate's result must
  // equal `expect_success`, and each call packs another picker into the same window.
  GtkWidget* populated_picker(bool expect_success = true) {
    GtkWidget* widget = pack_in_window(window_, vel_layout_picker_new(workspace_));
    EXPECT_EQ(label_text(widget), "Velmoranth default layout");
    EXPECT_EQ(vel_layout_picker_populate(VEL_LAYOUT_PICKER(widget)), expect_success)
        << vel_error_get();
    return widget;
  }

  VelWorkspace workspace_;
  VelTestWindow window_;
};

// With an empty folder the menu has the built-in layout alone, with no separator. A null current
// stands for the built-in layout, and no skipped files means no tooltip.
TEST_F(LayoutPickerTest, WithoutLayoutsOffersTheBuiltInLayoutAlone) {
  make_layouts_folder();
  GtkWidget* widget = populated_picker();
  EXPECT_EQ(menu_labels(widget), (std::vector<std::string>{"Velmoranth default layout"}));
  EXPECT_EQ(vel_layout_picker_get_current(VEL_LAYOUT_PICKER(widget)), nullptr);
  EXPECT_EQ(vel_layout_picker_get_skipped_count(VEL_LAYOUT_PICKER(widget)), 0);
  EXPECT_EQ(gtk_widget_get_tooltip_text(widget), nullptr);
}

// The folder is never created, so populate returns false and sets an error. The built-in layout is
// still offered and current.
TEST_F(LayoutPickerTest, AnUnreadableFolderLeavesTheBuiltInLayoutAndFails) {
  vel_error_clear();
  GtkWidget* widget = populated_picker(false);
  EXPECT_STRNE(vel_error_get(), "");
  EXPECT_EQ(menu_labels(widget), (std::vector<std::string>{"Velmoranth default layout"}));
  EXPECT_EQ(vel_layout_picker_get_current(VEL_LAYOUT_PICKER(widget)), nullptr);
}

// The last-used layout is found by file name; a name whose file is gone, or
// none, leaves the built-in layout current.
TEST_F(LayoutPickerTest, OffersTheWorkspacesLayoutsWithTheLastUsedCurrent) {
  make_layouts_folder();
  // The entity-escaped name reads back as "Plain & <b>simple</b>", which the menu and label show
  // as text.
  write_layout("plain.layout", "Plain &amp; &lt;b&gt;simple&lt;/b&gt;");
  write_layout("letter.layout", "Letter");
  std::vector<std::string> in_listing_order;
  // The picker keeps the folder's listing order; read it the same way.
  GDir* dir = g_dir_open(workspace_.layouts_folder_path.c_str(), 0, nullptr);
  while (const char* name = g_dir_read_name(dir)) in_listing_order.push_back(name);
  g_dir_close(dir);
  // Any file other than plain.layout maps to "Letter".
  auto shown_name = [](const std::string& file) {
    return file == "plain.layout" ? "Plain & <b>simple</b>" : "Letter";
  };

  const struct {
    std::optional<std::string> last_used;
    std::string current;  // file name, or empty for the built-in layout
  } cases[] = {
      {"letter.layout", "letter.layout"},
      {"plain.layout", "plain.layout"},
      {"deleted.layout", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_used.value_or("(none)"));
    // `last_used` is a bare file name. "deleted.layout" has no file and nullopt has no setting,
    // and both leave the built-in layout current at index 0.
    workspace_.settings->default_printout_layout = c.last_used;
    GtkWidget* widget = populated_picker();
    auto* picker = VEL_LAYOUT_PICKER(widget);
    EXPECT_EQ(
        menu_labels(widget, c.last_used == "plain.layout" ? "-menu" : ""),
        (std::vector<std::string>{"Velmoranth default layout", "-", shown_name(in_listing_order[0]),
                                  shown_name(in_listing_order[1])}));
    VelLayoutSummary* current = vel_layout_picker_get_current(picker);
    if (c.current.empty()) {
      EXPECT_EQ(current, nullptr);
      EXPECT_EQ(vel_generic_picker_get_current_option_index(VEL_GENERIC_PICKER(widget)), 0);
      EXPECT_EQ(label_text(widget), "Velmoranth default layout");
    } else {
      ASSERT_NE(current, nullptr);
      EXPECT_EQ(current->path, workspace_.layouts_folder_path + "/" + c.current);
      EXPECT_EQ(label_text(widget), shown_name(c.current));
    }
    if (c.last_used == "plain.layout") vel_gui_test_screenshot(widget);
    // Destroying the picker leaves the window with one picker per case.
    gtk_widget_destroy(widget);
  }
}

// Files that do not read are left out, and the picker says which.
TEST_F(LayoutPickerTest, NamesTheLayoutFilesItLeftOut) {
  // The checks show that notes.txt is neither listed nor counted as skipped, while broken.layout
  // with its junk content is counted as skipped.
  make_layouts_folder();
  write_layout("good.layout", "Good");
  ASSERT_TRUE(vel_test::write_all(workspace_.layouts_folder_path + "/broken.layout", "junk"));
  ASSERT_TRUE(vel_test::write_all(workspace_.layouts_folder_path + "/notes.txt", "not a layout"));
  GtkWidget* widget = populated_picker();
  auto* picker = VEL_LAYOUT_PICKER(widget);
  EXPECT_EQ(menu_labels(widget),
            (std::vector<std::string>{"Velmoranth default layout", "-", "Good"}));
  ASSERT_EQ(vel_layout_picker_get_skipped_count(picker), 1);
  EXPECT_EQ(vel_layout_picker_get_skipped_files(picker)[0].file_name, "broken.layout");
  // The tooltip text is a newly allocated copy, held in `VelGPtr`.
  VelGPtr<char> tooltip(gtk_widget_get_tooltip_text(widget));
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(g_str_has_prefix(tooltip.get(),
                               "1 layout file could not be read and is not listed:\nbroken.layout"))
      << tooltip.get();
  vel_gui_test_screenshot(widget);

  // The tooltip shows when the pointer rests on the picker.
  int x = 0;
  int y = 0;
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  // The picker's centre is converted to screen coordinates and the X pointer is moved there, so
  // GTK sees a real hover.
  vel_test_widget_to_screen(widget, allocation.width / 2, allocation.height / 2, &x, &y);
  vel_test_x11_move_pointer(x, y);
  GtkWidget* shown = nullptr;
  // The main loop is iterated until a mapped toplevel whose type name is GtkTooltipWindow appears.
  vel_gui_test_iterate_until([&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l != nullptr; l = l->next) {
      if (g_str_equal(G_OBJECT_TYPE_NAME(l->data), "GtkTooltipWindow") &&
          gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
        shown = GTK_WIDGET(l->data);
      }
    }
    g_list_free(toplevels);
    return shown != nullptr;
  });
  ASSERT_NE(shown, nullptr);
  vel_gui_test_screenshot(shown, "-tooltip");
  // Moving the pointer to 0,0 takes it off the picker.
  vel_test_x11_move_pointer(0, 0);
}

}  // namespace
