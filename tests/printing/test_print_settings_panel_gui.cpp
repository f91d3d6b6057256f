// The print settings panel in its three uses, under Xvfb: its pages, the
// wiring of its widgets to the getters and parameter records, and when the
// preview is made.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/package.h"
#include "core/paper.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "printing/preview_display.h"
#include "printing/print_settings_panel.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"
#include "toolkit/printout_pickers.h"
#include "toolkit/resources.h"
#include "toolkit/string_picker.h"
#include "toolkit/window_stack.h"

namespace {

// The three ways the panel is packed: for one object file with a preview, for bulk printing, and
// for the default settings. The last two have no preview.
enum class Use { single_file, bulk, default_settings };

// Each test packs one panel into a vertical box of a window on its own window stack. The temporary
// folder serves as the workspace.
class PrintSettingsPanelGui : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    vel_resources_open();  // the built-in stylesheet's logo
    workspace_.folder_path = dir_;
    workspace_.layouts_folder_path = path("layouts");
    workspace_.fonts_folder_path = path("fonts");
    // Only the layouts folder is created. The rendering-failure test writes its layout package
    // into it.
    ASSERT_EQ(g_mkdir(workspace_.layouts_folder_path.c_str(), 0700), 0);
    workspace_.settings = vel_settings_new(dir_);
    window_ = vel_gui_create_window("Print");
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 640);
    // The window goes on the test's stack, which the watchdog and the test drivers below are
    // given.
    vel_window_stack_push_window(stack_.get(), window_);
    box_ = vel_gui_add_vbox(window_, true);
    gtk_widget_show_all(window_);
    // Clears any error left over from setup, so tests that read vel_error_get see only their own.
    vel_error_clear();
  }

  void TearDown() override {
    // The watchdog goes first, then the window, then the stack the window was pushed on. The flush
    // in between lets pending destroy work run before the stack goes away.
    watchdog_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
    vel_gui_test_flush();
    stack_.reset();
  }

  VelPrintingGuiSettingsPanel* make_panel(Use use) {
    // A new watchdog for each panel. Assigning it destroys the one left by an earlier make_panel
    // in the same test.
    watchdog_ = std::make_unique<VelGuiTestWatchdog>(stack_.get(), window_);
    GtkWidget* widget = nullptr;
    switch (use) {
      case Use::single_file:
        // Only this use gets the rich fixture's object file, report type and report, with default
        // view display options.
        widget = vel_printing_gui_pack_settings_panel_for_single_file_printing(
            box_, stack_.get(), &workspace_, object_.file.get(), object_.type, object_.report,
            VelViewDisplayOptions{});
        break;
      case Use::bulk:
        widget =
            vel_printing_gui_pack_settings_panel_for_bulk_printing(box_, stack_.get(), &workspace_);
        break;
      case Use::default_settings:
        widget = vel_printing_gui_pack_settings_panel_for_default_settings(box_, stack_.get(),
                                                                           &workspace_);
        break;
    }
    panel_ = VEL_PRINTING_GUI_SETTINGS_PANEL(widget);
    // Waits for the first preview, if any, so every test starts from a settled panel.
    settle();
    return panel_;
  }

  // Until no preview rebuild waits or runs, and everything is drawn.
  void settle() {
    // The condition is polled while the main loop runs, for up to 30 seconds. A timeout fails the
    // test, but the test goes on.
    EXPECT_TRUE(vel_gui_test_iterate_until(
        [&] { return !vel_printing_gui_settings_panel_is_preview_rebuild_pending(panel_); },
        30000));
    vel_gui_test_flush();
  }

  // Called anew after each change, so a check made after a click sees that click.
  VelPrintoutChoices choices() { return vel_printing_gui_settings_panel_get_choices(panel_); }
  // The count includes failed rebuilds, as the failed-preview test shows.
  int rebuilds() { return vel_printing_gui_settings_panel_get_preview_rebuild_count(panel_); }

  VelPrintingGuiPreviewDisplay* display() {
    return VEL_PRINTING_GUI_PREVIEW_DISPLAY(
        vel_printing_gui_settings_panel_get_preview_display(panel_));
  }

  GtkStack* page_stack() {
    // The first GtkStack below the panel holds the sidebar's pages. It is found by type, not by
    // name.
    for (GtkWidget* widget : vel_gui_test_descendants(GTK_WIDGET(panel_))) {
      if (GTK_IS_STACK(widget)) return GTK_STACK(widget);
    }
    return nullptr;
  }

  void show_page(const char* name) {
    // Page names are the sidebar's titles, such as "Preview".
    gtk_stack_set_visible_child_name(page_stack(), name);
    vel_gui_test_flush();
  }

  std::vector<GtkWidget*> all_of(GType type) {
    std::vector<GtkWidget*> found;
    for (GtkWidget* widget : vel_gui_test_descendants(GTK_WIDGET(panel_))) {
      // The type check also matches subclasses. Results come in descendant order, and the
      // index-based lookups below rely on that order.
      if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) found.push_back(widget);
    }
    return found;
  }

  std::vector<GtkWidget*> check_buttons(const std::string& label) {
    std::vector<GtkWidget*> found;
    for (GtkWidget* widget : all_of(GTK_TYPE_CHECK_BUTTON)) {
      // Buttons without a label give nullptr and are skipped before the comparison.
      const char* text = gtk_button_get_label(GTK_BUTTON(widget));
      if (text != nullptr && label == text) found.push_back(widget);
    }
    return found;
  }

  // Text page marks, text page codesets, view page marks, view page codesets.
  std::vector<GtkWidget*> legend_pickers() {
    return all_of(VEL_TYPE_PRINTING_GUI_LEGEND_FILTER_LEVEL_PICKER);
  }

  GtkWidget* picker_of_type(GType type) {
    std::vector<GtkWidget*> found = all_of(type);
    // The first match in descendant order, or nullptr when the panel has none.
    return found.empty() ? nullptr : found.front();
  }

  // As the user would: the option becomes current and "picked" is emitted.
  static void pick(GtkWidget* picker, int index) {
    // The index is a position among the picker's options, not a setting value.
    vel_generic_picker_set_current_option_index(VEL_GENERIC_PICKER(picker), index);
    g_signal_emit_by_name(picker, "picked", index);
  }

  bool has_label(const std::string& text) {
    std::vector<std::string> texts = vel_gui_test_label_texts(GTK_WIDGET(panel_));
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  VelWorkspace workspace_;
  // The rich fixture's object file supplies the object ID and inventory IDs that the expected
  // identifiers come from.
  printout_fixtures::RichObject object_ = printout_fixtures::make_rich_object();
  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  // Set by make_panel. The identifier test destroys the panel at the end of each pass and packs a
  // new one.
  VelPrintingGuiSettingsPanel* panel_ = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog_;
};

// The sidebar's pages one after another; the preview is made once, for the
// first page, and a page shown again keeps its images.
TEST_F(PrintSettingsPanelGui, SingleFilePagesShowEveryRowAndThePreviewOnce) {
  make_panel(Use::single_file);
  // One rebuild, for the Preview page, which the sidebar shows first.
  EXPECT_EQ(rebuilds(), 1);
  EXPECT_TRUE(vel_printing_gui_preview_display_has_images(display()));
  // The rich object's printout has two or more pages.
  EXPECT_GE(vel_printing_gui_preview_display_get_image_count(display()), 2);
  EXPECT_EQ(gtk_frame_get_shadow_type(GTK_FRAME(panel_)), GTK_SHADOW_IN);
  // The sidebar marks the page that shows.
  std::vector<GtkWidget*> rows = all_of(GTK_TYPE_LIST_BOX);
  ASSERT_EQ(rows.size(), 1u);
  GtkListBoxRow* marked = gtk_list_box_get_selected_row(GTK_LIST_BOX(rows[0]));
  ASSERT_NE(marked, nullptr);
  // Row 0 is the Preview page, which shows when the panel opens.
  EXPECT_EQ(gtk_list_box_row_get_index(marked), 0);
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-preview");

  show_page("Content settings");
  for (const char* text :
       {"Object identifier:", "Show report type:", "Mark and close-up comments",
        "Remark code legend", "...include remark codes from:", "Marks:", "Codesets:"}) {
    EXPECT_TRUE(has_label(text)) << text;
  }
  // There is one "On text page" button for comments and one for the legend, and the same pair for
  // each view page.
  EXPECT_EQ(check_buttons("On text page").size(), 2u);
  EXPECT_EQ(check_buttons("On each view page").size(), 2u);
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-content");

  show_page("Presentation settings");
  for (const char* text : {"Layout:", "Paper size:", "Page numbers:"}) {
    EXPECT_TRUE(has_label(text)) << text;
  }
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-presentation");

  show_page("Preview");
  // Settling after coming back gives any rebuild a chance to run. A count still at 1 shows that
  // the kept images are reused.
  settle();
  EXPECT_EQ(rebuilds(), 1);
}

// The identifier setting decides between the object ID and the first
// inventory ID; what is chosen goes into the transformer's parameters.
TEST_F(PrintSettingsPanelGui, SingleFileIdentifierFollowsTheSetting) {
  // The first inventory ID holds a Latin-1 byte, so the chosen text must be its UTF-8 form.
  object_.file->inventory_ids = {"INV \xe5", "INV 2"};
  struct Case {
    uint32_t setting;
    std::optional<std::string> identifier;
  } cases[] = {{VEL_SETTINGS_IDENTIFIER_OBJECT_ID, "OBJ-17"},
               {VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID, "INV \xc3\xa5"},
               {VEL_SETTINGS_IDENTIFIER_NONE, std::nullopt}};
  for (const Case& c : cases) {
    // The setting is read when the panel is made, so it is set before each make_panel.
    workspace_.settings->default_printout_identifier = c.setting;
    make_panel(Use::single_file);
    const VelPrintoutChoices chosen = choices();
    EXPECT_EQ(chosen.identifier, c.identifier) << c.setting;
    // identifier_setting stays NONE: the panel hands over the resolved text, not the rule.
    EXPECT_EQ(chosen.identifier_setting, VEL_SETTINGS_IDENTIFIER_NONE)
        << "the text alone decides for one object file";
    // The parameters take the choices, no display options, and the object file, report type and
    // report. Their identifier must equal the chosen text.
    const VelPrintoutTransformerParams params = vel_printout_choices_make_transformer_params(
        workspace_.settings.get(), chosen, {}, object_.file.get(), object_.type, object_.report);
    EXPECT_EQ(params.identifier, c.identifier);
    // Destroying the panel empties the box, so the next pass packs a fresh panel into it.
    gtk_widget_destroy(GTK_WIDGET(panel_));
  }
}

// Every value of the choices comes from its own widget, which starts from its
// own setting: the settings here differ from the defaults and from each other
// where they can.
TEST_F(PrintSettingsPanelGui, DefaultSettingsPanelStartsFromTheSettings) {
  VelSettings& s = *workspace_.settings;
  s.default_printout_identifier = VEL_SETTINGS_IDENTIFIER_INVENTORY_ID;
  VelPrintoutOptions& o = s.default_printout_options;
  // The last paper, so that a picker starting from the first paper would differ whenever more than
  // one paper exists.
  o.paper_index = vel_printout_paper_get_count() - 1;
  o.orientation = 1;
  o.show_comments_on_text_page = false;
  o.show_comments_on_view_pages = true;
  o.show_legend_on_text_page = true;
  o.show_legend_on_view_pages = false;
  o.show_page_numbers = false;
  o.show_report_type = false;
  o.text_page_legend_codeset_filter_level = 1;
  o.text_page_legend_mark_filter_level = 3;
  o.view_page_legend_codeset_filter_level = 3;
  o.view_page_legend_mark_filter_level = 2;
  // Checks that these options differ from a default-constructed record, so the equality below
  // proves the widgets read the settings.
  ASSERT_NE(o, VelPrintoutOptions{});
  make_panel(Use::default_settings);
  EXPECT_FALSE(vel_printing_gui_settings_panel_has_preview(panel_));
  const VelPrintoutChoices chosen = choices();
  EXPECT_EQ(chosen.identifier_setting, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID);
  // With no object file there is nothing to resolve the rule against, so there is no identifier
  // text. The layouts folder is empty and the layout is nullptr.
  EXPECT_EQ(chosen.identifier, std::nullopt);
  EXPECT_EQ(chosen.layout, nullptr);
  // Every option field round-trips from the settings, through its own widget, back into the
  // choices.
  EXPECT_EQ(chosen.options, o);
  // The view-page legend is off: its rows cannot be changed.
  std::vector<GtkWidget*> pickers = legend_pickers();
  // The four pickers come in the order given at legend_pickers.
  ASSERT_EQ(pickers.size(), 4u);
  EXPECT_TRUE(gtk_widget_is_sensitive(pickers[0]));
  // pickers[2] is the view page marks picker. It is insensitive because show_legend_on_view_pages
  // is false.
  EXPECT_FALSE(gtk_widget_is_sensitive(pickers[2]));
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-content");
  show_page("Presentation settings");
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-presentation");
}

// Bulk printing: the generic choices, and per object file the identifier it
// has; "Inventory ID if one exists" gives none without inventory IDs.
TEST_F(PrintSettingsPanelGui, BulkIdentifierIsDecidedPerObjectFile) {
  workspace_.settings->default_printout_identifier = VEL_SETTINGS_IDENTIFIER_INVENTORY_ID;
  make_panel(Use::bulk);
  EXPECT_FALSE(vel_printing_gui_settings_panel_has_preview(panel_));
  // Bulk printing shows the generic texts, since there is no single file to list IDs from.
  EXPECT_TRUE(has_label("Inventory ID if one exists"));
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-content");

  std::unique_ptr<VelObjectFile> without = vel_object_file_new();
  without->object_id = "OBJ-2";
  // The transformer parameters, built from the panel's current choices, decide the identifier for
  // each file. Report type and report are passed as null.
  const auto identifier_for = [&](VelObjectFile* file) {
    return vel_printout_choices_make_transformer_params(workspace_.settings.get(), choices(), {},
                                                        file, nullptr, nullptr)
        .identifier;
  };
  // In bulk printing the choices carry the rule, not a resolved text.
  EXPECT_EQ(choices().identifier, std::nullopt);
  // Under INVENTORY_ID a file without inventory IDs gets no identifier and does not fall back to
  // its object ID.
  EXPECT_EQ(identifier_for(without.get()), std::nullopt);
  // The fixture's object file has inventory IDs, so one of them is used.
  EXPECT_EQ(identifier_for(object_.file.get()), "INV 2231");

  // The identifier picker is taken to be the first string picker below the panel.
  GtkWidget* identifier = picker_of_type(VEL_TYPE_STRING_PICKER);
  // The generic options are in setting order (see the generic-choices test), so the setting value
  // serves as the option index.
  pick(identifier, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID);
  // Under the OR setting the same file now falls back to its object ID.
  EXPECT_EQ(identifier_for(without.get()), "OBJ-2");
}

// A picker's menu as the user sees it, opened by a click and dismissed.
std::vector<std::string> menu_texts(GtkWidget* picker) {
  VelGuiTestMenu read;
  // The click goes to the picker's child, the widget a user would press. The menu it opens is read
  // and then dismissed.
  vel_gui_test_click_and_act_on_menu(gtk_bin_get_child(GTK_BIN(picker)), read);
  return read.labels;
}

// "Marks in this view only" needs a view page; codesets offer all three.
TEST_F(PrintSettingsPanelGui, LegendPickersOfferTheirLevelsInOrder) {
  workspace_.settings->default_printout_options.show_legend_on_text_page = true;
  // Both legends are on, so every picker is sensitive and can take a click.
  workspace_.settings->default_printout_options.show_legend_on_view_pages = true;
  make_panel(Use::default_settings);
  // Mapped and drawn where the clicks go.
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-content");
  std::vector<GtkWidget*> pickers = legend_pickers();
  ASSERT_EQ(pickers.size(), 4u);
  using Texts = std::vector<std::string>;
  // Text page marks lack "Marks in this view only". Every menu lists from "No ..." to "All ...",
  // which is levels 3 to 1.
  EXPECT_EQ(menu_texts(pickers[0]), (Texts{"No marks", "Marks in all views"}));
  EXPECT_EQ(menu_texts(pickers[1]), (Texts{"No codesets", "Primary codeset only", "All codesets"}));
  EXPECT_EQ(menu_texts(pickers[2]),
            (Texts{"No marks", "Marks in this view only", "Marks in all views"}));
  EXPECT_EQ(menu_texts(pickers[3]), (Texts{"No codesets", "Primary codeset only", "All codesets"}));

  auto* text_marks = VEL_PRINTING_GUI_LEGEND_FILTER_LEVEL_PICKER(pickers[0]);
  // Level 2 is not among this picker's options, so setting it fails and the current level stays as
  // it was, 1 here.
  EXPECT_FALSE(vel_printing_gui_legend_filter_level_picker_set_current(text_marks, 2));
  EXPECT_EQ(vel_printing_gui_legend_filter_level_picker_get_current(text_marks), 1u);
  // Level 3 is accepted and shows in the choices at once.
  EXPECT_TRUE(vel_printing_gui_legend_filter_level_picker_set_current(text_marks, 3));
  EXPECT_EQ(choices().options.text_page_legend_mark_filter_level, 3u);
}

// Comments always appear somewhere; the legend rows follow their button.
TEST_F(PrintSettingsPanelGui, CommentButtonsAreCoupledAndLegendRowsFollowTheirButton) {
  workspace_.settings->default_printout_options.show_comments_on_text_page = true;
  workspace_.settings->default_printout_options.show_comments_on_view_pages = false;
  workspace_.settings->default_printout_options.show_legend_on_text_page = true;
  // Starting state: comments on the text page only, with the text-page legend on.
  make_panel(Use::default_settings);
  GtkWidget* text_comments = check_buttons("On text page")[0];
  GtkWidget* view_comments = check_buttons("On each view page")[0];

  // Unticking the only ticked comments button ticks the other one.
  gtk_button_clicked(GTK_BUTTON(text_comments));
  EXPECT_FALSE(choices().options.show_comments_on_text_page);
  EXPECT_TRUE(choices().options.show_comments_on_view_pages);
  // The view button is now the only one on, so unticking it ticks the text button back.
  gtk_button_clicked(GTK_BUTTON(view_comments));
  EXPECT_TRUE(choices().options.show_comments_on_text_page);
  EXPECT_FALSE(choices().options.show_comments_on_view_pages);
  // Ticking adds without taking away.
  gtk_button_clicked(GTK_BUTTON(view_comments));
  EXPECT_TRUE(choices().options.show_comments_on_text_page);
  EXPECT_TRUE(choices().options.show_comments_on_view_pages);

  // The second "On text page" button in descendant order belongs to the legend.
  GtkWidget* text_legend = check_buttons("On text page")[1];
  std::vector<GtkWidget*> pickers = legend_pickers();
  EXPECT_TRUE(gtk_widget_is_sensitive(pickers[0]));
  // Unticking the text-page legend makes both of its pickers insensitive.
  gtk_button_clicked(GTK_BUTTON(text_legend));
  EXPECT_FALSE(choices().options.show_legend_on_text_page);
  EXPECT_FALSE(gtk_widget_is_sensitive(pickers[0]));
  EXPECT_FALSE(gtk_widget_is_sensitive(pickers[1]));
}

// Hidden, the preview is only marked out of date; shown, it is made once.
TEST_F(PrintSettingsPanelGui, PaperChangedWhileThePreviewIsHiddenIsMadeOnceWhenShown) {
  make_panel(Use::single_file);
  ASSERT_EQ(rebuilds(), 1);
  // Leaving the Preview page hides the display, so later changes do not trigger a rebuild straight
  // away.
  show_page("Presentation settings");
  GtkWidget* paper = picker_of_type(VEL_TYPE_PRINTOUT_PAPER_PICKER);
  // The last paper. The check below makes sure it differs from the current one, so the pick is a
  // real change.
  const int other = vel_printout_paper_get_count() - 1;
  ASSERT_NE(choices().options.paper_index, other);
  pick(paper, other);
  settle();
  // Runs the loop for another 200 ms, so a rebuild that started late would still be counted.
  vel_gui_test_iterate_until([] { return false; }, 200);
  EXPECT_EQ(rebuilds(), 1);
  // The old images are dropped rather than kept out of date.
  EXPECT_FALSE(vel_printing_gui_preview_display_has_images(display()));

  show_page("Preview");
  settle();
  vel_gui_test_iterate_until([] { return false; }, 200);
  // Showing the page again makes exactly one rebuild for the change.
  EXPECT_EQ(rebuilds(), 2);
  EXPECT_TRUE(vel_printing_gui_preview_display_has_images(display()));
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-preview");
}

// Ten changes before the rebuild runs make one rebuild; changes while it
// runs make exactly one more.
TEST_F(PrintSettingsPanelGui, ChangesInQuickSuccessionMakeOneRebuild) {
  make_panel(Use::single_file);
  ASSERT_EQ(rebuilds(), 1);
  // The first GtkSwitch below the panel. Each flip of it is a change that calls for a rebuild.
  GtkWidget* numbers = picker_of_type(GTK_TYPE_SWITCH);
  // Ten flips within one stretch of code, before the queued rebuild can start.
  for (int i = 0; i < 10; ++i) {
    gtk_switch_set_active(GTK_SWITCH(numbers), !gtk_switch_get_active(GTK_SWITCH(numbers)));
  }
  settle();
  // The ten flips are merged into a single rebuild: 1 plus 1 gives 2.
  EXPECT_EQ(rebuilds(), 2);

  // Five changes from inside the running rebuild (its busy window lets
  // events through between pages).
  struct Inject {
    VelPrintingGuiSettingsPanel* panel;
    GtkWidget* toggle;
    // Counts the flips made inside the running rebuild. It stays at zero until the rebuild is seen
    // running.
    int made = 0;
  } inject{panel_, numbers};
  // Polls every millisecond. The timer keeps firing, but it acts only once, since made is 5 after
  // the first time.
  guint source = g_timeout_add(
      1,
      +[](gpointer data) -> gboolean {
        auto* in = static_cast<Inject*>(data);
        if (in->made == 0 &&
            vel_printing_gui_settings_panel_is_preview_rebuild_running(in->panel)) {
          for (; in->made < 5; ++in->made) {
            gtk_switch_set_active(GTK_SWITCH(in->toggle),
                                  !gtk_switch_get_active(GTK_SWITCH(in->toggle)));
          }
        }
        return G_SOURCE_CONTINUE;
      },
      &inject);
  // This flip queues rebuild 3, and the timer adds its five flips while that rebuild runs.
  gtk_switch_set_active(GTK_SWITCH(numbers), !gtk_switch_get_active(GTK_SWITCH(numbers)));
  settle();
  // Removed before inject goes out of scope, because the timer holds its address.
  g_source_remove(source);
  EXPECT_EQ(inject.made, 5);
  // Rebuild 3, plus one more for the five flips made during it, gives 4.
  EXPECT_EQ(rebuilds(), 4);
  EXPECT_TRUE(vel_printing_gui_preview_display_has_images(display()));
}

// A report type without a report cannot be printed: the error is shown, the
// display stays empty and the panel goes on working.
TEST_F(PrintSettingsPanelGui, FailedPreviewIsShownAndLeavesNoPages) {
  make_panel(Use::single_file);
  ASSERT_EQ(rebuilds(), 1);
  VelGuiTestDriver driver(stack_.get());
  std::string shown;
  // The answer is queued before the change that brings up the error dialog, so the driver can
  // close it.
  driver.answer(
      VelGuiTestAnswer::window("Error")
          .inspecting([&](GtkWidget* dialog) { shown = vel_test_message_dialog_text(dialog); })
          .click("Close"));
  // A report type without a report leaves the transformer nothing to print.
  vel_printing_gui_settings_panel_set_report(panel_, object_.type, nullptr);
  settle();
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(shown,
            "Could not generate preview.\n\n"
            "Nothing to print: no object file, report type or report.");
  EXPECT_FALSE(vel_printing_gui_preview_display_has_images(display()));
  // The failed attempt still counts as a rebuild.
  EXPECT_EQ(rebuilds(), 2);
  vel_gui_test_screenshot(GTK_WIDGET(panel_), "-empty");

  // Restoring the report lets the next rebuild succeed, which shows the panel still works after a
  // failure.
  vel_printing_gui_settings_panel_set_report(panel_, object_.type, object_.report);
  settle();
  EXPECT_EQ(rebuilds(), 3);
  EXPECT_TRUE(vel_printing_gui_preview_display_has_images(display()));
}

// A layout whose logo is not in its package: the printout is made, but
// painting it fails.
TEST_F(PrintSettingsPanelGui, FailedRenderingIsShownAndLeavesNoPages) {
  // The layout names a logo file that the package below does not contain.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layout type=\"simple\" generation=\"1\">"
      "<name lang=\"en\">Lost logo</name><logo placement=\"align right\" width=\"3cm\" "
      "height=\"1cm\"><image-file file-name=\"missing.png\" type=\"image/png\"/></logo>"
      "</layout>";
  // The zip holds only layout.xml, not missing.png.
  const std::string zip = vel_test::make_zip({{"layout.xml", xml}});
  // Written as an unsigned layout package, with a freshly generated key, into the layouts folder
  // the panel lists.
  ASSERT_TRUE(vel_package_encode_to_file(
      workspace_.layouts_folder_path + "/lost.layout", VEL_PACKAGE_KIND_LAYOUT,
      VEL_PACKAGE_FLAG_UNSIGNED, vel_disguise_generate_key(), nullptr, 0, zip.data(), zip.size()))
      << vel_error_get();
  // The default layout is read when the panel is made, so it is set before make_panel.
  workspace_.settings->default_printout_layout = "lost.layout";
  // The driver is ready before make_panel, since the rendering error comes during the panel's
  // first settle.
  VelGuiTestDriver driver(stack_.get());
  std::string shown;
  driver.answer(
      VelGuiTestAnswer::window("Error")
          .inspecting([&](GtkWidget* dialog) { shown = vel_test_message_dialog_text(dialog); })
          .click("Close"));
  make_panel(Use::single_file);
  EXPECT_TRUE(driver.done());
  // The layout itself was loaded; only the rendering failed.
  ASSERT_NE(choices().layout, nullptr);
  // A prefix check: the text begins with the sentence, followed by the renderer's own message.
  EXPECT_EQ(shown.rfind("Could not render preview.\n\n", 0), 0u) << shown;
  EXPECT_FALSE(vel_printing_gui_preview_display_has_images(display()));
  // Only the first rebuild ran, and it failed.
  EXPECT_EQ(rebuilds(), 1);
}

}  // namespace
