#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/layout.h"
#include "core/object_file.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/text_sheet.h"
#include "core/workspace.h"
#include "printing/legacy_printout_dialog.h"
#include "tests/printing/legacy_printout_fixtures.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/window_stack.h"

namespace {

using printout_fixtures::text;

struct Paper {
  std::string id;
  std::string name_en;
};

// A legacy layout ZIP with the description and the extra entries.
void write_legacy_layout(const std::string& path, const std::string& name,
                         const std::vector<Paper>& papers, const vel_test::ZipEntries& extra = {}) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><layout standard=\"" +
                    std::string(VEL_LEGACY_LAYOUT_STANDARD) + "\"><name lang=\"en\">" + name +
                    "</name><author lang=\"en\">Studio</author><version>1.3</version>"
                    "<start-commands from=\"layout:start.xml\"/><language tag=\"en\"/>";
  for (const Paper& paper : papers) {
    xml += "<paper id=\"" + paper.id + "\"><paper-name lang=\"en\">" + paper.name_en +
           "</paper-name></paper>";
  }
  xml += "</layout>";
  vel_test::ZipEntries entries = {{"layout.xml", xml}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  const std::string zip = vel_test::make_zip(entries);
  ASSERT_TRUE(g_file_set_contents(path.c_str(), zip.data(), zip.size(), nullptr));
}

// A layout package of the current engine, which the legacy dialog must skip.
void write_current_layout(const std::string& path) {
  ASSERT_TRUE(printout_fixtures::write_simple_layout_package(path, "Modern")) << vel_error_get();
}

// The widgets of the dialog.
struct DialogWidgets {
  GtkComboBox* report_type = nullptr;
  GtkComboBox* report = nullptr;
  GtkComboBox* layout = nullptr;
  GtkComboBox* paper = nullptr;
  GtkToggleButton* include_text_sheet = nullptr;
  GtkTreeView* views = nullptr;

  explicit DialogWidgets(GtkWidget* window) {
    for (GtkWidget* w : vel_gui_test_descendants(window)) {
      const std::string name = gtk_widget_get_name(w);
      if (name == "report-type") report_type = GTK_COMBO_BOX(w);
      if (name == "report") report = GTK_COMBO_BOX(w);
      if (name == "layout") layout = GTK_COMBO_BOX(w);
      if (name == "paper") paper = GTK_COMBO_BOX(w);
      if (GTK_IS_CHECK_BUTTON(w)) include_text_sheet = GTK_TOGGLE_BUTTON(w);
      if (GTK_IS_TREE_VIEW(w)) views = GTK_TREE_VIEW(w);
    }
    EXPECT_TRUE(report_type && report && layout && paper && include_text_sheet && views);
  }

  // The view rows, each with "*" in front when selected.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    GtkTreeModel* model = gtk_tree_view_get_model(views);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(views);
    GtkTreeIter iter;
    for (gboolean valid = gtk_tree_model_get_iter_first(model, &iter); valid;
         valid = gtk_tree_model_iter_next(model, &iter)) {
      gchar* name = nullptr;
      gtk_tree_model_get(model, &iter, 0, &name, -1);
      out.push_back((gtk_tree_selection_iter_is_selected(selection, &iter) ? "*" : "") +
                    std::string(name));
      g_free(name);
    }
    return out;
  }
};

std::vector<std::string> combo_texts(GtkComboBox* combo) {
  std::vector<std::string> out;
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  GtkTreeIter iter;
  for (gboolean valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    gchar* value = nullptr;
    gtk_tree_model_get(model, &iter, 0, &value, -1);
    out.push_back(value);
    g_free(value);
  }
  return out;
}

std::string active_text(GtkComboBox* combo) {
  gchar* value = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
  std::string out = value != nullptr ? value : "(none)";
  g_free(value);
  return out;
}

void click(GtkWidget* window, const char* label) {
  GtkWidget* button = vel_gui_test_find_button(window, label);
  ASSERT_NE(button, nullptr) << label;
  gtk_button_clicked(GTK_BUTTON(button));
}

// The temporary printout files of this process in the private folder.
std::vector<std::string> temp_printouts() {
  std::vector<std::string> out;
  std::optional<std::string> folder = vel_platform_get_temp_files_folder_path();
  if (!folder) return out;
  const std::string prefix = "velmoranth-" + std::to_string(getpid()) + ".";
  for (const std::string& name : vel_test::list_folder(*folder)) {
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  return out;
}

class LegacyPrintoutDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(g_mkdir(layouts_.c_str(), 0700), 0);
    workspace_.folder_path = folder_.path();
    workspace_.layouts_folder_path = layouts_;
    workspace_.settings = vel_settings_new(folder_.path());
    vel_settings_destroy_preferred_languages(*workspace_.settings);
    vel_settings_add_preferred_language(*workspace_.settings, "en");
    // The first report's front is named too, so that its row reads.
    object_.first_report->view_appearances.first()->name = text("Front in 2025");
  }

  void run(VelReportType* type, VelReport* report) {
    vel_legacy_printout_gui_print_single_object_file(stack_.get(), &workspace_, object_.file.get(),
                                                     type, report, {});
  }

  // The settings as the file holds them.
  std::unique_ptr<VelSettings> saved_settings() {
    std::unique_ptr<VelSettings> settings = vel_settings_new(folder_.path());
    EXPECT_TRUE(vel_settings_load(*settings, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
    return settings;
  }

  vel_test::TempFolder folder_;
  const std::string layouts_ = folder_.file("layouts");
  VelWorkspace workspace_;
  printout_fixtures::RichObject object_ = printout_fixtures::make_rich_object();
  VelWindowStackPtr stack_ = vel_window_stack_new();
};

// Two views, the front with two close-ups: four rows, all selected; the
// report's text sheet ticks the box; the list's buttons select as named.
TEST_F(LegacyPrintoutDialog, ListsEveryViewAndCloseUpSelected) {
  write_legacy_layout(layouts_ + "/classic.layout", "Classic",
                      {{"A4_P", "A4 portrait"}, {"LETTER", "Letter"}});
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("Printout")
          .inspecting([](GtkWidget* window) {
            DialogWidgets w(window);
            EXPECT_EQ(w.rows(),
                      (std::vector<std::string>{"*Front", "*Front: C", "*Front: A", "*Back"}));
            EXPECT_TRUE(gtk_toggle_button_get_active(w.include_text_sheet));
            EXPECT_EQ(active_text(w.report_type), "Condition report");
            EXPECT_EQ(combo_texts(w.report).size(), 2u);
            EXPECT_EQ(gtk_combo_box_get_active(w.report), 1);
            EXPECT_EQ(active_text(w.layout), "Classic (Studio) 1.3");
            // The settings' default paper.
            EXPECT_EQ(active_text(w.paper), "A4 portrait");
            EXPECT_EQ(combo_texts(w.paper), (std::vector<std::string>{"A4 portrait", "Letter"}));

            GtkTreeSelection* selection = gtk_tree_view_get_selection(w.views);
            GtkTreePath* second = gtk_tree_path_new_from_indices(1, -1);
            gtk_tree_selection_unselect_path(selection, second);
            gtk_tree_path_free(second);
            click(window, "Invert");
            EXPECT_EQ(w.rows(),
                      (std::vector<std::string>{"Front", "*Front: C", "Front: A", "Back"}));
            click(window, "Select all");
            EXPECT_EQ(w.rows(),
                      (std::vector<std::string>{"*Front", "*Front: C", "*Front: A", "*Back"}));
            click(window, "Deselect all");
            EXPECT_EQ(w.rows(),
                      (std::vector<std::string>{"Front", "Front: C", "Front: A", "Back"}));
          })
          .click("Close"));
  run(object_.type, object_.report);
}

// Changing the report refills the list and ticks the text sheet by what the
// report has; changing the report type refills the report box with the
// given report for the given type, else the type's latest.
TEST_F(LegacyPrintoutDialog, ReportAndReportTypeChangesRefill) {
  VelReportType* loans =
      vel_object_file_add_report_type(*object_.file, vel_report_type_new(text("Loan check")));
  for (int day : {1, 2}) {
    VelReport* report = vel_report_type_add_report(*loans, vel_report_new());
    report->date = VelDate{2026, 5, day};
    report->description = text("Loan " + std::to_string(day));
  }
  // Either half of a text sheet ticks the box: segments in the first, basic
  // data in the second.
  VelTextSheet& first_sheet = *vel_report_type_get_report(*loans, 0)->text_sheet;
  vel_text_sheet_add_segment(first_sheet, vel_text_sheet_segment_new(nullptr));
  VelTextSheet& second_sheet = *vel_report_type_get_report(*loans, 1)->text_sheet;
  vel_text_sheet_segment_add_block(*second_sheet.leading_segment,
                                   vel_text_sheet_block_new(nullptr));
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("Printout")
          .inspecting([](GtkWidget* window) {
            DialogWidgets w(window);
            // The first report: its own empty basic data and no segments.
            EXPECT_EQ(gtk_combo_box_get_active(w.report), 0);
            EXPECT_EQ(w.rows(), (std::vector<std::string>{"*Front in 2025"}));
            EXPECT_FALSE(gtk_toggle_button_get_active(w.include_text_sheet));

            gtk_combo_box_set_active(w.report, 1);
            EXPECT_EQ(w.rows().size(), 4u);
            EXPECT_TRUE(gtk_toggle_button_get_active(w.include_text_sheet));

            gtk_combo_box_set_active(w.report_type, 1);
            EXPECT_EQ(combo_texts(w.report).size(), 2u);
            EXPECT_EQ(gtk_combo_box_get_active(w.report), 1);
            EXPECT_TRUE(w.rows().empty());
            EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(w.views)));
            EXPECT_FALSE(gtk_widget_is_sensitive(vel_gui_test_find_button(window, "Invert")));
            EXPECT_TRUE(gtk_toggle_button_get_active(w.include_text_sheet));
            gtk_combo_box_set_active(w.report, 0);
            EXPECT_TRUE(gtk_toggle_button_get_active(w.include_text_sheet));

            gtk_combo_box_set_active(w.report_type, 0);
            EXPECT_EQ(gtk_combo_box_get_active(w.report), 0);
            EXPECT_EQ(w.rows(), (std::vector<std::string>{"*Front in 2025"}));
            EXPECT_TRUE(gtk_widget_is_sensitive(vel_gui_test_find_button(window, "Invert")));
          })
          .click("Close"));
  run(object_.type, object_.first_report);
}

// Only legacy layouts with the layout extension, in any case, are listed;
// without one the layout box is empty and Generate says so.
TEST_F(LegacyPrintoutDialog, OnlyLegacyLayoutsAreListed) {
  write_current_layout(layouts_ + "/modern.layout");
  write_legacy_layout(layouts_ + "/elsewhere.zip", "Zipped", {});
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Printout")
                    .inspecting([](GtkWidget* window) {
                      DialogWidgets w(window);
                      EXPECT_TRUE(combo_texts(w.layout).empty());
                      EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(w.paper)));
                    })
                    .click("Generate printout"));
  driver.answer(
      VelGuiTestAnswer::window("Error")
          .inspecting([](GtkWidget* window) {
            std::vector<std::string> labels = vel_gui_test_label_texts(window);
            EXPECT_NE(std::find(labels.begin(), labels.end(), "You have not selected a layout."),
                      labels.end());
          })
          .click("Close"));
  driver.answer(VelGuiTestAnswer::window("Printout").click("Close"));
  run(object_.type, object_.report);
  EXPECT_TRUE(saved_settings()->last_used_legacy_layout_file_name.empty());

  write_legacy_layout(layouts_ + "/SHOUTED.LAYOUT", "Shouted", {});
  // Names in ISO-8859-1 bytes, from another system, are passed over and hide nothing.
  for (const char* odd : {"/caf\xE9.layout", "/\xE9t\xE9.layout", "/x\xFF.layout"}) {
    write_legacy_layout(layouts_ + odd, "Odd", {});
  }
  VelGuiTestDriver again(stack_.get());
  again.answer(VelGuiTestAnswer::window("Printout")
                   .inspecting([](GtkWidget* window) {
                     DialogWidgets w(window);
                     EXPECT_EQ(combo_texts(w.layout),
                               (std::vector<std::string>{"Shouted (Studio) 1.3"}));
                     EXPECT_EQ(active_text(w.layout), "Shouted (Studio) 1.3");
                     // A layout without papers.
                     EXPECT_TRUE(combo_texts(w.paper).empty());
                     EXPECT_TRUE(gtk_widget_is_sensitive(GTK_WIDGET(w.paper)));
                   })
                   .click("Close"));
  run(object_.type, object_.report);
}

// The last used layout and paper are preselected; a paper chosen by the
// user stays when the layout changes and has it; Generate saves both before
// it finds nothing to print.
TEST_F(LegacyPrintoutDialog, RemembersLayoutAndPaperAndNeedsSomethingToPrint) {
  write_legacy_layout(layouts_ + "/first.layout", "First", {{"A4_P", "A4"}, {"A3_L", "A3"}});
  write_legacy_layout(layouts_ + "/second.layout", "Second",
                      {{"A4_P", "A4"}, {"LETTER", "Letter"}, {"A3_L", "A3 wide"}});
  vel_settings_set_last_used_legacy_layout_file_name(*workspace_.settings, "second.layout");
  vel_settings_set_last_used_legacy_paper_id(*workspace_.settings, "LETTER");
  // Another group of the file that the save must leave alone.
  vel_settings_set_left_handed(*workspace_.settings, true);
  ASSERT_TRUE(vel_settings_save(*workspace_.settings, VEL_SETTINGS_GROUP_LEFT_HANDED));
  vel_settings_set_left_handed(*workspace_.settings, false);

  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Printout")
                    .inspecting([](GtkWidget* window) {
                      DialogWidgets w(window);
                      EXPECT_EQ(active_text(w.layout), "Second (Studio) 1.3");
                      EXPECT_EQ(active_text(w.paper), "Letter");
                      // First has no letter paper: its first.
                      int second = gtk_combo_box_get_active(w.layout);
                      gtk_combo_box_set_active(w.layout, 1 - second);
                      EXPECT_EQ(active_text(w.paper), "A4");
                      gtk_combo_box_set_active(w.paper, 1);
                      gtk_combo_box_set_active(w.layout, second);
                      EXPECT_EQ(active_text(w.paper), "A3 wide");

                      gtk_toggle_button_set_active(w.include_text_sheet, FALSE);
                      click(window, "Deselect all");
                    })
                    .click("Generate printout"));
  driver.answer(VelGuiTestAnswer::window("Error")
                    .inspecting([](GtkWidget* window) {
                      std::vector<std::string> labels = vel_gui_test_label_texts(window);
                      EXPECT_NE(std::find(labels.begin(), labels.end(),
                                          "You have to include the text sheet or at least one "
                                          "view."),
                                labels.end());
                    })
                    .click("Close"));
  driver.answer(VelGuiTestAnswer::window("Printout").click("Close"));
  run(object_.type, object_.report);

  std::unique_ptr<VelSettings> saved = saved_settings();
  EXPECT_EQ(saved->last_used_legacy_layout_file_name, "second.layout");
  EXPECT_EQ(saved->last_used_legacy_paper_id, "A3_L");
  EXPECT_EQ(saved->left_handed, 1u);
  EXPECT_TRUE(temp_printouts().empty());
}

// A generator failure is shown with its text, the window stays, and the
// temporary document is gone afterwards.
TEST_F(LegacyPrintoutDialog, GeneratorFailureIsShownAndTheTempFileDeleted) {
  // The start commands name a file the layout does not have.
  write_legacy_layout(layouts_ + "/broken.layout", "Broken", {{"A4_P", "A4"}});
  bool temp_file_seen = false;
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Printout").click("Generate printout"));
  driver.answer(
      VelGuiTestAnswer::window("Error")
          .inspecting([&](GtkWidget* window) {
            temp_file_seen = temp_printouts().size() == 1;
            std::vector<std::string> labels = vel_gui_test_label_texts(window);
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const std::string& label) {
              return label.rfind("Layout failure.\n", 0) == 0 ||
                     label.find("generator") != std::string::npos;
            })) << testing::PrintToString(labels);
          })
          .click("Close"));
  driver.answer(VelGuiTestAnswer::window("Printout").click("Close"));
  run(object_.type, object_.report);
  EXPECT_TRUE(temp_file_seen);
  EXPECT_TRUE(temp_printouts().empty());
}

// A working layout: the generated document is there while the output
// window is open, and gone once the dialog has it back.
TEST_F(LegacyPrintoutDialog, GeneratesTheDocumentAndOpensTheOutputWindow) {
  // No print server: the output window offers the files only.
  vel_test::ScopedEnv no_printers("CUPS_SERVER", "127.0.0.1:1");
  legacy_fixtures::write_odt_layout(layouts_ + "/plain.layout");
  std::string document;
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Printout").click("Generate printout"));
  // The output window has the dialog's title; the dialog stays on top until
  // the document is made, which a busy machine may take a while over.
  driver.answer(VelGuiTestAnswer::window("Printout")
                    .having("Save PDF file")
                    .within(60000)
                    .inspecting([&](GtkWidget*) {
                      std::vector<std::string> names = temp_printouts();
                      ASSERT_EQ(names.size(), 1u);
                      document = vel_test::read_all(*vel_platform_get_temp_files_folder_path() +
                                                    "/" + names.front());
                    })
                    .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(VelGuiTestAnswer::window("Printout").having("Generate printout").click("Close"));
  run(object_.type, object_.report);
  EXPECT_EQ(document.rfind("PK", 0), 0u) << "an OpenDocument file is a ZIP file";
  EXPECT_NE(document.find("mimetype"), std::string::npos);
  EXPECT_TRUE(temp_printouts().empty());
}

}  // namespace
