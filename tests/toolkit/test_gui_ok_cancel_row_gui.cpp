// The keys of every window built with the OK/Cancel row, typed as a user
// types them: Return in the window's entry or on its chooser list and a
// double click on a row do what OK does, Escape what Cancel does, and no key
// makes GTK complain. Each window opens centred over the one below it.
#include "toolkit/gui_ok_cancel_row.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/settings.h"
#include "core/template.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/shared_dialogs.h"
#include "toolkit/template_gui.h"

namespace {

using vel_test::en;
using vel_test::english;

using Key = VelGuiTestEndKey;

// One window of the table: what the user has put in when the key comes, and
// how its run ended.
struct KeyWindow {
  const char* title;
  // The widget with the focus when the window opens: the keys go there.
  GType focus_type;
  // Fills in what OK needs, so that only the key decides.
  std::function<void(GtkWidget* window)> fill;
  // Runs the window; whether it ended as OK ends it.
  std::function<bool()> run;
};

// Types the text into the window's first entry.
std::function<void(GtkWidget*)> typing(const char* text) {
  return [text](GtkWidget* window) {
    GtkWidget* entry = vel_gui_test_find_widget_of_type(window, GTK_TYPE_ENTRY);
    ASSERT_NE(entry, nullptr);
    gtk_entry_set_text(GTK_ENTRY(entry), text);
  };
}

// Paintings: one report type of one segment of one block of two rows.
std::unique_ptr<VelTemplate> paintings() {
  auto templ = vel_template_new();
  templ->name = en("Paintings");
  VelTemplateReportType* type =
      vel_template_add_report_type(*templ, vel_template_report_type_new(en("Condition")));
  const VelLangstr support = en("Support");
  VelTextSheetSegment* segment =
      vel_template_report_type_add_segment(*type, vel_text_sheet_segment_new(&support));
  const VelLangstr canvas = en("Canvas");
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&canvas));
  for (const char* row : {"Tears", "Distortions"}) {
    const VelLangstr header = en(row);
    vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&header));
  }
  return templ;
}

class OkCancelRowKeys : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    vel_test::TempFolderTest::SetUp();
    workspace_.templates_folder_path = dir_;
    workspace_.codesets_folder_path = dir_;
    workspace_.settings = vel_settings_new(dir_);
    templ_ = paintings();
    ASSERT_TRUE(vel_template_io_write_to_file(*templ_, path("paintings.template")))
        << vel_error_get();
    // The window below, with room around it to centre the others on.
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 700, 500);
    gtk_window_move(GTK_WINDOW(main_), 400, 300);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
  }
  void TearDown() override {
    stack_.reset();
    gtk_widget_destroy(main_);
    vel_test::TempFolderTest::TearDown();
  }

  // Runs the window and gives it the key once it is ready; whether the run
  // ended as OK ends it.
  bool run_with_key(const KeyWindow& w, Key key) {
    // A key that does nothing leaves its window open: closed after a while,
    // the case fails without holding up the next.
    VelGuiTestWatchdog watchdog(stack_.get(), main_);
    VelGuiTestDriver driver(stack_.get());
    driver.answer(VelGuiTestAnswer::window(w.title).inspecting([&](GtkWidget* window) {
      EXPECT_TRUE(vel_gui_test_is_centred_over_parent(window));
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
      ASSERT_NE(focus, nullptr);
      EXPECT_TRUE(g_type_is_a(G_OBJECT_TYPE(focus), w.focus_type))
          << G_OBJECT_TYPE_NAME(focus) << " has the focus";
      if (w.fill) w.fill(window);
      ASSERT_TRUE(vel_test_x11_focus_window(window));
      VelGuiTestFatalLogScope fatal;
      vel_gui_test_give_end_key(window, key);
    }));
    const bool confirmed = w.run();
    EXPECT_TRUE(driver.done());
    return confirmed;
  }

  VelWorkspace workspace_;
  std::unique_ptr<VelTemplate> templ_;
  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
};

TEST_F(OkCancelRowKeys, ReturnAndRowsConfirmAndEscapeCancelsInEveryWindow) {
  VelTemplateReportType* type = templ_->report_types.first();
  VelTextSheetSegment* segment = type->segments.first();
  VelTextSheetBlock* block = segment->blocks.first();
  const std::vector<KeyWindow> windows = {
      // The caller's text is replaced only on OK.
      {"Name the new report type", GTK_TYPE_ENTRY, typing("Loan"),
       [&] {
         VelLangstr name = en("Survey");
         const bool ok = vel_langstr_window_run(
             stack_.get(), workspace_.settings.get(), false, name, nullptr, false, false,
             "Name the new report type", "Name", nullptr, nullptr);
         EXPECT_EQ(english(name), ok ? "Loan" : "Survey");
         return ok;
       }},
      {"Create a new object file", GTK_TYPE_ENTRY, typing("OBJ-7"),
       [&] {
         std::unique_ptr<VelObjectFile> file =
             vel_object_file_gui_create_object_file(stack_.get(), workspace_.settings.get());
         if (file != nullptr) {
           EXPECT_EQ(file->object_id, "OBJ-7");
         }
         return file != nullptr;
       }},
      {"Choose template", GTK_TYPE_TREE_VIEW, nullptr,
       [&] {
         auto target = vel_object_file_new();
         return vel_template_gui_apply_template_to_object_file(
                    stack_.get(), workspace_, VEL_TEMPLATE_GUI_MODE_WHOLE_TEMPLATE, *target,
                    nullptr, nullptr, nullptr) == 1;
       }},
      {"Choose report type", GTK_TYPE_TREE_VIEW, nullptr,
       [&] {
         return vel_template_gui_report_type_window_run(stack_.get(), workspace_.settings.get(),
                                                        *templ_, VEL_TEMPLATE_GUI_MODE_REPORT_TYPE)
                    .report_type == type;
       }},
      {"Choose segment", GTK_TYPE_TREE_VIEW, nullptr,
       [&] {
         return vel_template_gui_segment_window_run(stack_.get(), workspace_.settings.get(), *type,
                                                    VEL_TEMPLATE_GUI_MODE_SEGMENT)
                    .segment == segment;
       }},
      {"Choose block", GTK_TYPE_TREE_VIEW, nullptr,
       [&] {
         return vel_template_gui_block_window_run(stack_.get(), workspace_.settings.get(), *segment,
                                                  VEL_TEMPLATE_GUI_MODE_BLOCK)
                    .block == block;
       }},
      {"Choose row", GTK_TYPE_TREE_VIEW, nullptr,
       [&] {
         return vel_template_gui_row_window_run(stack_.get(), workspace_.settings.get(), *block)
                    .row == block->rows.first();
       }},
  };
  for (const KeyWindow& w : windows) {
    std::vector<Key> keys = {Key::return_key, Key::escape};
    if (w.focus_type == GTK_TYPE_TREE_VIEW) keys.push_back(Key::double_click);
    for (Key key : keys) {
      SCOPED_TRACE(std::string(w.title) + ", " + vel_gui_test_end_key_name(key));
      EXPECT_EQ(run_with_key(w, key), key != Key::escape);
    }
  }
}

}  // namespace
