// "Configure object file" under Xvfb, reached through the main window's object
// file menu: its groups, the two radio dialogs, the identity dialogs and the
// report type manager, each answered as a user does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/remark.h"
#include "core/template.h"
#include "core/view.h"
#include "editor/main_window.h"
#include "editor/object_file_config.h"
#include "editor/report_type_manager.h"
#include "editor/view_canvas.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/report_picker.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

using Strings = std::vector<std::string>;

// The main window's title begins with the object ID "W1" set in SetUp; IdentityDialogs expects the
// title to begin with "W2" after the ID changes.
const char kMainTitle[] = "W1 - Velmoranth Editor 3.2.3";
// Used both as the menu item's label and as the title of the dialog it opens.
const char kConfigure[] = "Configure object file";

// Type and view names are built as untagged multilingual text.
VelLangstr text(std::string_view s) {
  return vel_test::untagged(s);
}

GtkWidget* tree_of(GtkWidget* window) {
  return GTK_WIDGET(vel_gui_test_find_tree_view(window));
}

// Returns -1 when nothing is selected; otherwise it returns the first index of the selected row's
// path, which is the row number in a flat list.
int selected_row(GtkWidget* window) {
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_of(window)));
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return -1;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  const int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return row;
}

// The path is built from a single index ended by -1, and that row is selected in the window's tree
// view.
void select_row(GtkWidget* window, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_of(window))), path);
  gtk_tree_path_free(path);
}

// Clicks the button; a dialog it opens runs until its answer closes it.
void click(GtkWidget* window, const char* label) {
  // ASSERT_NE returns only from this helper, so after a missing button the caller goes on, though
  // the failure is recorded.
  GtkWidget* button = vel_gui_test_find_button(window, label);
  ASSERT_NE(button, nullptr) << label;
  gtk_button_clicked(GTK_BUTTON(button));
}

// A button that is not found counts as not sensitive.
bool sensitive(GtkWidget* window, const char* label) {
  GtkWidget* button = vel_gui_test_find_button(window, label);
  return button != nullptr && gtk_widget_is_sensitive(button);
}

// The labels of the radio buttons and which one is on.
Strings radios_of(GtkWidget* window, int* active) {
  Strings labels;
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (!GTK_IS_RADIO_BUTTON(w)) continue;
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) *active = int(labels.size());
    labels.emplace_back(gtk_button_get_label(GTK_BUTTON(w)));
  }
  return labels;
}

// Turns on the first radio button with the label; turning on a radio button turns off the others
// in its group.
void choose_radio(GtkWidget* window, const std::string& label) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (GTK_IS_RADIO_BUTTON(w) && label == gtk_button_get_label(GTK_BUTTON(w))) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
      return;
    }
  }
  ADD_FAILURE() << "no radio button " << label;
}

// Writes into the first row's entry of the first multilingual editor found; the ASSERT inside
// returns only from this helper.
void enter_langstr(GtkWidget* window, const char* value) {
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (!VEL_IS_LANGSTR_EDITOR(w)) continue;
    GtkWidget* field = vel_langstr_editor_get_row_text_widget(VEL_LANGSTR_EDITOR(w), 0);
    ASSERT_TRUE(GTK_IS_ENTRY(field));
    gtk_entry_set_text(GTK_ENTRY(field), value);
    return;
  }
  ADD_FAILURE() << "no multilingual editor";
}

// Answers a window titled "Error": it checks that the message is shown and then closes the window
// with Close.
VelGuiTestAnswer error_answer(const std::string& message) {
  return VelGuiTestAnswer::window("Error")
      .inspecting(
          [message](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, message)) << message; })
      .click("Close");
}

class ObjectFileConfigGui : public vel_test::EditorWindowTest {
 protected:
  // Resources and drawing assets are loaded before the base SetUp; each ASSERT stops the test and
  // shows the library's error text.
  void SetUp() override {
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWindowTest::SetUp();
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "W1";
    // The IDs are stored unsorted; the inventory dialog lists them as "A", "b".
    file.inventory_ids = {"b", "A"};
    // A path is set so that IdentityDialogs can check that changing the object ID clears it.
    context_.path = documents("W1.velmoranth");
    // "Survey" has an ongoing report with a view; "Loan" has no report yet.
    survey_ = file.report_types.append(vel_report_type_new(text("Survey")));
    VelView* front = survey_->views.append(vel_view_new());
    VelReport* ongoing = survey_->reports.append(vel_report_new());
    ongoing->view_appearances.append(vel_view_appearance_new(front))->name = text("Front");
    survey_->ongoing = true;
    loan_ = file.report_types.append(vel_report_type_new(text("Loan")));
    // Loan is flagged as having no report yet but still gets one report; ManagingReportTypes and
    // ReadingFromTemplateThenCancel expect types they add to look the same.
    loan_->no_report_yet = true;
    loan_->reports.append(vel_report_new());

    show_main(900, 600);
  }

  // Runs the main window: `body` chooses "Configure object file" from its menu
  // (the dialogs it opens answered by `driver`), then the window is closed
  // without saving.
  void run_configure(VelGuiTestDriver& driver, const std::function<void()>& before = {}) {
    // The watchdog is set on the stack and the main window for the whole run.
    VelGuiTestWatchdog watchdog(stack_.get(), main_);
    VelGuiTestDriver main_driver(stack_.get());
    // The main driver answers the main window. It runs the before hook, opens the object file menu
    // by its tooltip and chooses Configure, which runs while the driver answers the dialogs.
    main_driver.answer(VelGuiTestAnswer::window(kMainTitle).inspecting([&](GtkWidget* w) {
      if (before) before();
      VelGuiTestMenu menu;
      menu.choose_label = kConfigure;
      menu.screenshot = "-object-file-menu";
      GtkWidget* button = vel_test::find_button_by_tooltip(w, "Object file menu");
      ASSERT_NE(button, nullptr);
      vel_gui_test_click_and_act_on_menu(button, menu);
      EXPECT_TRUE(menu.was_up);
      EXPECT_EQ(menu.labels,
                (Strings{"Close", "Save", "-", "Manage images", "Configure object file"}));
      // By this point every answer queued on the test's driver must have been used.
      EXPECT_TRUE(driver.done());
      after_configure_(w);
      // Closing must raise the save question, answered with Close without saving; the second
      // answer is scripted for this, and main_driver.done() checks it ran.
      vel_gui_test_request_close(w);
    }));
    main_driver.answer(VelGuiTestAnswer::window("Save before closing?")
                           .inspecting([](GtkWidget* w) {
                             EXPECT_TRUE(
                                 vel_gui_test_shows(w,
                                                    "Do you want to save your changes before "
                                                    "closing the object file?"));
                           })
                           .click("Close without saving"));
    // Runs the main window until it closes; the answers above run inside it, in the order they
    // were queued.
    run_main_window_gui(context_, main_);
    EXPECT_TRUE(main_driver.done());
  }

  VelReportType* survey_ = nullptr;
  VelReportType* loan_ = nullptr;
  // Tests replace this hook to check the main window after the Configure dialog has closed and
  // before the main window is closed; by default it does nothing.
  std::function<void(GtkWidget*)> after_configure_ = [](GtkWidget*) {};
};

// The four groups with their texts and no OK. OK in a visuals dialog stores
// the choice and marks the file modified, also when nothing changed; Cancel
// changes nothing.
TEST_F(ObjectFileConfigGui, GroupsAndTheVisualsDialogs) {
  VelGuiTestDriver driver(stack_.get());
  // The three dialog answers queued after this one are used in order: the text size dialog by the
  // first click, Cancel by the second and OK by the third.
  driver.answer(VelGuiTestAnswer::window(kConfigure).inspecting([this](GtkWidget* w) {
    const Strings labels = vel_gui_test_label_texts(w);
    for (const char* expected : {
             "Object identity",
             "Edit these properties only if you know what you are doing.",
             "Remark codes",
             "View and edit the descriptions of remark codes that are used\nin this object file:",
             "Change which remark codesets are included in this object file:",
             "Report types",
             "Add, erase or rename report types:",
             "Visuals",
             "Change how mark IDs are displayed:",
             "Select how the software calculates the size of text in views:",
         }) {
      EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
    }
    for (const char* button : {"Change object ID", "Edit inventory IDs", "Remark code descriptions",
                               "Included remark codesets", "Manage report types",
                               "Change mark ID style", "Select view text size method"}) {
      EXPECT_NE(vel_gui_test_find_button(w, button), nullptr) << button;
    }
    EXPECT_EQ(vel_gui_test_find_button(w, "OK"), nullptr);
    click(w, "Select view text size method");
    // OK with the preset method unchanged still marks the file modified.
    EXPECT_TRUE(context_.modified);
    context_.modified = false;
    click(w, "Change mark ID style");
    // The first Mark ID style dialog was cancelled, so the style stays M_NUMBER and the file stays
    // unmodified.
    EXPECT_EQ(context_.object_file->mark_id_style, VEL_MARK_ID_STYLE_M_NUMBER);
    EXPECT_FALSE(context_.modified);
    click(w, "Change mark ID style");
    // The second dialog's OK with "#1, #2..." marks the file modified; the test checks the stored
    // style after the run.
    EXPECT_TRUE(context_.modified);
    vel_gui_test_request_close(w);
  }));
  // OK with the preset method.
  driver.answer(VelGuiTestAnswer::window("View text size method")
                    .inspecting([](GtkWidget* w) {
                      int active = -1;
                      EXPECT_EQ(radios_of(w, &active), (Strings{"New method", "Old method"}));
                      // Index 1, "Old method", is on because the test presets
                      // VEL_VIEW_TEXT_SIZE_METHOD_HEIGHT before the run.
                      EXPECT_EQ(active, 1);
                      EXPECT_EQ(vel_gui_test_label_texts(w),
                                (Strings{"Select how the software calculates the size of all "
                                         "text elements\nin the views for this object file.",
                                         "The new method is the recommended choice:", "New method",
                                         "The old method exists for compatibility with reports "
                                         "made\nwith old versions of Velmoranth:",
                                         "Old method", "OK", std::string(20, ' '), "Cancel"}));
                    })
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Mark ID style")
                    .inspecting([](GtkWidget* w) { choose_radio(w, "A, B, C... AA, AB..."); })
                    .click("Cancel"));
  driver.answer(VelGuiTestAnswer::window("Mark ID style")
                    .inspecting([](GtkWidget* w) {
                      int active = -1;
                      EXPECT_EQ(radios_of(w, &active),
                                (Strings{"A, B, C... AA, AB...", "M1, M2, M3... M10, M11...",
                                         "#1, #2, #3... #10, #11..."}));
                      // Index 1, "M1, M2...", matches the VEL_MARK_ID_STYLE_M_NUMBER preset.
                      EXPECT_EQ(active, 1);
                      EXPECT_TRUE(vel_gui_test_shows(w, "Mark ID style"));
                      EXPECT_TRUE(vel_gui_test_shows(w, std::string(20, ' ')));
                      choose_radio(w, "#1, #2, #3... #10, #11...");
                    })
                    .click("OK"));
  // These presets take effect before the answers above run, because the answers only run once
  // run_configure opens the menu.
  context_.object_file->mark_id_style = VEL_MARK_ID_STYLE_M_NUMBER;
  context_.object_file->view_text_size_method = VEL_VIEW_TEXT_SIZE_METHOD_HEIGHT;
  run_configure(driver);
  EXPECT_EQ(context_.object_file->mark_id_style, VEL_MARK_ID_STYLE_HASH_NUMBER);
  EXPECT_EQ(context_.object_file->view_text_size_method, VEL_VIEW_TEXT_SIZE_METHOD_HEIGHT);
}

// A blank object ID is refused and the dialog stays; a new one renames the
// window and forgets the path. The inventory list is sorted, refuses a
// duplicate, selects what was added and its OK replaces the file's IDs.
TEST_F(ObjectFileConfigGui, IdentityDialogs) {
  VelGuiTestDriver driver(stack_.get());
  // The object ID dialog runs first, then the inventory dialog, each nested in its click, so the
  // queued answers below follow that order.
  driver.answer(VelGuiTestAnswer::window(kConfigure).inspecting([](GtkWidget* w) {
    click(w, "Change object ID");
    click(w, "Edit inventory IDs");
    vel_gui_test_request_close(w);
  }));
  driver.answer(VelGuiTestAnswer::window("Enter object ID")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(
                          vel_gui_test_shows(w,
                                             "Please enter the object ID. This is the unique "
                                             "identifier for this\nobject, and should ideally be "
                                             "written exactly like the ID used in\nany existing "
                                             "database."));
                      EXPECT_TRUE(vel_gui_test_shows(w, "Object ID:"));
                    })
                    .fill("Object ID", "   ")
                    .click("OK"));
  // A field of spaces counts as empty: the error closes and the same ID dialog comes back for the
  // next answer.
  driver.answer(error_answer("Missing ID in field."));
  // The spaces around " W2 " are not kept; the object ID ends up as "W2".
  driver.answer(VelGuiTestAnswer::window("Enter object ID").fill("Object ID", " W2 ").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Edit inventory IDs").inspecting([](GtkWidget* w) {
    EXPECT_TRUE(vel_gui_test_shows(w, "Inventory IDs"));
    // The list shows the file's "b", "A" in sorted order.
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"A", "b"}));
    EXPECT_FALSE(sensitive(w, "Edit"));
    EXPECT_FALSE(sensitive(w, "Erase"));
    // The first Add is cancelled, with "C" typed, and leaves the list as it was; the second adds
    // "B", which sorts between "A" and "b" and is selected at row 1.
    click(w, "Add");
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"A", "b"}));
    click(w, "Add");
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"A", "B", "b"}));
    EXPECT_EQ(selected_row(w), 1);
    EXPECT_TRUE(sensitive(w, "Edit"));
    // The third Add tries "A", which is refused as a duplicate; then row 2, "b", is renamed, and
    // the new name sorts after "b".
    click(w, "Add");
    select_row(w, 2);
    click(w, "Edit");
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"A", "B", "\xC3\x85"}));
    select_row(w, 0);
    // After "A" is erased no row is selected, so Erase turns insensitive.
    click(w, "Erase");
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"B", "\xC3\x85"}));
    EXPECT_FALSE(sensitive(w, "Erase"));
    vel_gui_test_screenshot(w, "-changed");
    // OK writes the list, "B" and the renamed ID, to the file.
    click(w, "OK");
  }));
  driver.answer(VelGuiTestAnswer::window("Enter inventory ID")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(w, "Inventory ID:"));
                      EXPECT_FALSE(vel_gui_test_shows(w, "Object ID:"));
                    })
                    .fill("Inventory ID", "C")
                    .click("Cancel"));
  // The queued answers match the three Adds in order: Cancel, "B", then "A", which is refused with
  // the duplicate error.
  driver.answer(
      VelGuiTestAnswer::window("Enter inventory ID").fill("Inventory ID", "B").click("OK"));
  driver.answer(
      VelGuiTestAnswer::window("Enter inventory ID").fill("Inventory ID", "A").click("OK"));
  driver.answer(error_answer("The entered inventory ID already exists for this object."));
  // The Edit dialog opens with the selected ID "b" already in its entry.
  driver.answer(VelGuiTestAnswer::window("Enter inventory ID")
                    .inspecting([](GtkWidget* w) {
                      GtkWidget* entry = nullptr;
                      for (GtkWidget* c : vel_gui_test_descendants(w)) {
                        if (GTK_IS_ENTRY(c)) entry = c;
                      }
                      ASSERT_NE(entry, nullptr);
                      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "b");
                    })
                    .fill("Inventory ID", "\xC3\x85")
                    .click("OK"));
  // After Configure closes, the main window's title has the new object ID.
  after_configure_ = [](GtkWidget* w) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "W2 - Velmoranth Editor 3.2.3");
  };
  // The main window is found by its title once more to close it.
  run_configure(driver);
  EXPECT_EQ(context_.object_file->object_id, "W2");
  // Changing the object ID clears the file's path.
  EXPECT_FALSE(context_.path);
  // The list showed the renamed ID in UTF-8, but the file keeps its single Latin-1 byte, 0xC5.
  EXPECT_EQ(context_.object_file->inventory_ids, (Strings{"B", "\xC5"}));
}

// Erasing the shown type moves the main window to the first type; an added
// type joins the file with one report; a type with reports cannot go.
TEST_F(ObjectFileConfigGui, ManagingReportTypes) {
  VelGuiTestDriver driver(stack_.get());
  // Only the manager is opened; its nested dialogs are answered by the answers queued after it.
  driver.answer(VelGuiTestAnswer::window(kConfigure).inspecting([](GtkWidget* w) {
    click(w, "Manage report types");
    vel_gui_test_request_close(w);
  }));
  driver.answer(VelGuiTestAnswer::window("Manage report types").inspecting([](GtkWidget* w) {
    EXPECT_TRUE(vel_gui_test_shows(w, "Report types"));
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"Survey", "Loan"}));
    // With no row selected, Rename and Erase are insensitive; Read from template is not.
    EXPECT_FALSE(sensitive(w, "Rename"));
    EXPECT_FALSE(sensitive(w, "Erase"));
    EXPECT_TRUE(sensitive(w, "Read from template"));
    select_row(w, 0);
    // Erasing "Survey", which has reports, raises the error answered next and leaves it in the
    // list; erasing "Loan", which has no report yet, removes it.
    click(w, "Erase");
    select_row(w, 1);
    click(w, "Erase");
    // Add opens the naming dialog; the new "Exhibition" is selected at row 1 and is then renamed.
    click(w, "Add");
    EXPECT_EQ(selected_row(w), 1);
    click(w, "Rename");
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"Survey", "Exhibitions"}));
    vel_gui_test_screenshot(w, "-changed");
    click(w, "OK");
  }));
  driver.answer(error_answer("There are reports of this type, so it cannot be erased."));
  driver.answer(VelGuiTestAnswer::window("Name the new report type")
                    .inspecting([](GtkWidget* w) {
                      const Strings labels = vel_gui_test_label_texts(w);
                      EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](auto& label) {
                        return label.rfind("Report type:", 0) == 0;
                      }));
                      enter_langstr(w, "Exhibition");
                    })
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Rename the report type")
                    .inspecting([](GtkWidget* w) { enter_langstr(w, "Exhibitions"); })
                    .click("OK"));
  // Loan was shown when the manager opened and is now erased, so the canvas falls back to Survey's
  // last report, and the notebook is expected to have 2 pages.
  after_configure_ = [this](GtkWidget* w) {
    ViewCanvas* canvas = main_window_get_view_canvas(context_);
    EXPECT_EQ(view_canvas_get_report_type(canvas), survey_);
    EXPECT_EQ(view_canvas_get_report(canvas), survey_->reports.last());
    EXPECT_EQ(
        gtk_notebook_get_n_pages(GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_))), 2);
    vel_gui_test_screenshot(w, "-after-manager");
  };
  // The main window shows "Loan" when the manager opens.
  run_configure(driver, [this] {
    // Before Configure is chosen, the main window is switched to Loan's last report.
    update_notebook_pages_and_layout_gui(context_, loan_, loan_->reports.last());
    EXPECT_EQ(view_canvas_get_report_type(main_window_get_view_canvas(context_)), loan_);
  });
  VelObjectFile& file = *context_.object_file;
  ASSERT_EQ(file.report_types.count(), 2);
  EXPECT_EQ(file.report_types.first(), survey_);
  // The added type is last in the file, and like Loan in SetUp it has no report yet but holds one
  // report.
  const VelReportType* added = file.report_types.last();
  EXPECT_EQ(added->name.translations.front().text, "Exhibitions");
  EXPECT_TRUE(added->no_report_yet);
  EXPECT_EQ(added->reports.count(), 1);
}

// Cancel drops what the dialog added and leaves the file unmarked; closing the
// window as the window manager does is a Cancel too.
TEST_F(ObjectFileConfigGui, CancellingTheManager) {
  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  // Runs twice: once with the Cancel button and once with a close request from the window manager;
  // both must leave the file as built in SetUp.
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "Cancel");
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window("Manage report types").inspecting([close](GtkWidget* w) {
      click(w, "Add");
      select_row(w, 1);
      click(w, "Erase");
      // After the Add, row 1 is Loan, so erasing it leaves Survey and the added type.
      EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"Survey", "Exhibition"}));
      if (close) {
        vel_gui_test_request_close(w);
      } else {
        click(w, "Cancel");
      }
    }));
    driver.answer(VelGuiTestAnswer::window("Name the new report type")
                      .inspecting([](GtkWidget* w) { enter_langstr(w, "Exhibition"); })
                      .click("OK"));
    // The manager is called directly rather than through the menu; false is expected on Cancel and
    // on close.
    EXPECT_FALSE(object_file_gui_manage_report_types(context_, nullptr));
    EXPECT_TRUE(driver.done());
    ASSERT_EQ(context_.object_file->report_types.count(), 2);
    // Loan is still last and the added type is gone, so nothing from the dialog reached the file.
    EXPECT_EQ(context_.object_file->report_types.last(), loan_);
    EXPECT_FALSE(context_.modified);
  }
}

// A mark drawn on the placeholder of a type without reports: Erase asks
// first, and the codes only the mark used leave the active list with OK.
TEST_F(ObjectFileConfigGui, ErasingAPreparedTypeAsksFirst) {
  VelObjectFile& file = *context_.object_file;
  auto remark = vel_remark_new();
  remark->code = "L1";
  // L1 is added to the active list and used only by the mark tagged below, on Loan's placeholder
  // report.
  vel_remark_list_add_remark_sorted(file.active_remark_list, std::move(remark));
  VelView* view = loan_->views.append(vel_view_new());
  VelViewAppearance* shown =
      loan_->reports.last()->view_appearances.append(vel_view_appearance_new(view));
  VelMarkAppearance* mark = shown->mark_appearances.append(
      vel_mark_appearance_new(vel_view_add_mark(*view, vel_mark_new())));
  VelRemarktag* tag = vel_mark_appearance_add_remarktag(*mark, vel_remarktag_new());
  vel_remarktag_add_code(*tag, vel_remarktag_code_new())->code = "L1";

  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Manage report types").inspecting([](GtkWidget* w) {
    // Erase on Loan asks first: the first answer, No, keeps it in the list, and the second, Yes,
    // removes it.
    select_row(w, 1);
    click(w, "Erase");
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"Survey", "Loan"}));
    click(w, "Erase");
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"Survey"}));
    click(w, "OK");
  }));
  driver.answer(VelGuiTestAnswer::window("Question")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(w, kErasePreparedReportTypeQuestion));
                    })
                    .click("No"));
  driver.answer(VelGuiTestAnswer::window("Question").click("Yes"));
  // OK makes the manager return true.
  EXPECT_TRUE(object_file_gui_manage_report_types(context_, nullptr));
  EXPECT_TRUE(driver.done());
  ASSERT_EQ(file.report_types.count(), 1);
  // L1 leaves the active list because the erased type held the only mark that used it.
  EXPECT_TRUE(file.active_remark_list.empty());
}

// A type read from a template is listed and selected, and stays in the file,
// marked modified, after Cancel.
TEST_F(ObjectFileConfigGui, ReadingFromTemplateThenCancel) {
  // A template named "Lending" with two types is written into the workspace's templates folder,
  // where Read from template looks for it.
  auto templ = vel_template_new();
  templ->name = text("Lending");
  vel_template_add_report_type(*templ, vel_template_report_type_new(text("Insurance")));
  vel_template_add_report_type(*templ, vel_template_report_type_new(text("Transport")));
  ASSERT_TRUE(vel_template_io_write_to_file(
      *templ, workspace_->templates_folder_path + "/lending.template"))
      << vel_error_get();

  VelGuiTestWatchdog watchdog(stack_.get(), main_);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Manage report types").inspecting([](GtkWidget* w) {
    click(w, "Read from template");
    // Only the chosen "Transport" is added; it is listed last and selected.
    EXPECT_EQ(vel_gui_test_list_rows(w), (Strings{"Survey", "Loan", "Transport"}));
    EXPECT_EQ(selected_row(w), 2);
    click(w, "Cancel");
  }));
  // The workspace may hold other templates: the rows are chosen by their text.
  const auto pick = [](const char* title, const char* row_text) {
    // Picks the first row whose text contains row_text and then clicks OK.
    return VelGuiTestAnswer::window(title)
        .inspecting([row_text](GtkWidget* w) {
          const Strings rows = vel_gui_test_list_rows(w);
          const auto found = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
            return row.find(row_text) != std::string::npos;
          });
          ASSERT_NE(found, rows.end()) << row_text;
          select_row(w, static_cast<int>(found - rows.begin()));
        })
        .click("OK");
  };
  driver.answer(pick("Choose template", "Lending"));
  driver.answer(pick("Choose report type", "Transport"));
  // Cancel makes the manager return false, yet the type read from the template stays in the file
  // and the file is marked modified.
  EXPECT_FALSE(object_file_gui_manage_report_types(context_, nullptr));
  EXPECT_TRUE(driver.done());
  const VelReportType* read = context_.object_file->report_types.last();
  ASSERT_EQ(context_.object_file->report_types.count(), 3);
  EXPECT_EQ(read->name.translations.front().text, "Transport");
  // Like a type added by name, the read type has no report yet but holds one report.
  EXPECT_TRUE(read->no_report_yet);
  EXPECT_EQ(read->reports.count(), 1);
  EXPECT_TRUE(context_.modified);
}

}  // namespace
