// The new object file dialog driven through its window; the shared dialogs'
// work and messages are tested without a display in test_shared_dialogs.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/workspace.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/shared_dialogs.h"

namespace {

// Fails the test for a window that stays on top of the stack for seconds
// without an answer coming, and closes it, so that a dialog the test does not
// expect fails instead of hanging.
class StuckWindowWatch {
 public:
  // Arms a timer that runs check every 3000 ms. A window is judged stuck only when it is on top at
  // two ticks in a row, so a window fails the test after roughly three to six seconds on top.
  StuckWindowWatch(VelWindowStack* stack, GtkWidget* bottom) : stack_(stack), bottom_(bottom) {
    source_ = g_timeout_add(3000, check, this);
  }
  // Removing the source keeps the timer from calling check with a destroyed object. The fixture
  // therefore resets the watch before the stack it reads.
  ~StuckWindowWatch() { g_source_remove(source_); }
  StuckWindowWatch(const StuckWindowWatch&) = delete;
  StuckWindowWatch& operator=(const StuckWindowWatch&) = delete;

 private:
  // Compares the top window with the one seen at the previous tick. After a stuck window is
  // closed, last_ is cleared, so the next window on top also gets a full tick before it can be
  // judged.
  static gboolean check(gpointer data) {
    auto* self = static_cast<StuckWindowWatch*>(data);
    GtkWidget* top = vel_window_stack_get_top_window(self->stack_);
    if (top != nullptr && top != self->bottom_ && top == self->last_) {
      // The first label's text is reported to identify which window was left unanswered.
      ADD_FAILURE() << "unexpected window: " << vel_gui_test_label_texts(top).front();
      // A dialog gets a delete-event response, so code waiting for its response receives one and
      // carries on. Any other window is destroyed.
      if (GTK_IS_DIALOG(top)) {
        gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_DELETE_EVENT);
      } else {
        gtk_widget_destroy(top);
      }
      top = nullptr;
    }
    self->last_ = top;
    // The timer keeps running until the destructor removes it.
    return G_SOURCE_CONTINUE;
  }

  VelWindowStack* stack_;
  GtkWidget* bottom_;
  GtkWidget* last_ = nullptr;
  guint source_ = 0;
};

// Opens a test workspace and pushes a main window as the bottom of the stack. Every dialog under
// test then opens above that window, and the watch ignores it.
class SharedDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test_workspace_.open());
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 500, 300);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    // The watch is created only after main_ is pushed, so the window it ignores is the bottom one.
    watch_ = std::make_unique<StuckWindowWatch>(stack_.get(), main_);
  }
  // Teardown runs in reverse order of SetUp: the watch goes first because it polls the stack, and
  // the stack goes before the main window it holds.
  void TearDown() override {
    watch_.reset();
    stack_.reset();
    gtk_widget_destroy(main_);
    test_workspace_.close();
  }

  vel_test::TestWorkspace test_workspace_;
  // These references into test_workspace_ rely on being declared after it, since members are
  // initialised in declaration order.
  const vel_test::TempFolder& folder_ = test_workspace_.folder();
  std::unique_ptr<VelWorkspace>& workspace_ = test_workspace_.workspace();
  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  std::unique_ptr<StuckWindowWatch> watch_;
};

// A blank ID is refused with an error and the dialog comes back. A padded ID entered with Enter is
// accepted, and Cancel yields no file even when text has been typed.
TEST_F(SharedDialogsTest, NewObjectFileDialogAsksUntilThereIsAnId) {
  auto settings = vel_settings_new(workspace_->folder_path);
  // A non-default mark ID style is set so the test can show that the new file takes it from the
  // settings.
  vel_settings_set_default_mark_id_style(*settings, VEL_MARK_ID_STYLE_HASH_NUMBER);
  VelGuiTestDriver driver(stack_.get());
  // Answers are queued in the order the windows are expected to appear.
  driver.answer(VelGuiTestAnswer::window("Create a new object file")
                    .fill("Object ID", "   ")
                    .click("OK")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(w))));
                      vel_gui_test_expect_ok_cancel_row(w);
                      EXPECT_TRUE(vel_gui_test_shows(w, "Object ID: (Required)"));
                      EXPECT_TRUE(vel_gui_test_shows(
                          w,
                          "Please enter the object ID. This is the unique identifier "
                          "for this\nobject, and should ideally be written exactly "
                          "like the ID used in\nany existing database."));
                      EXPECT_TRUE(vel_gui_test_shows(
                          w,
                          "If the object does not have an ID from before, then you "
                          "can\nmake something up. It can be changed later if "
                          "needed."));
                    }));
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting(
      [](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, "You forgot to enter an ID.")); }));
  // The input is kept; Enter in the entry takes the default button.
  driver.answer(VelGuiTestAnswer::window("Create a new object file")
                    .fill("Object ID", " Inv  7\xc3\xa9 ")
                    .inspecting([](GtkWidget* w) {
                      // Every entry in the window is activated instead of one found by its label.
                      for (GtkWidget* entry : vel_gui_test_descendants(w)) {
                        if (GTK_IS_ENTRY(entry)) gtk_widget_activate(entry);
                      }
                    }));
  std::unique_ptr<VelObjectFile> file =
      vel_object_file_gui_create_object_file(stack_.get(), settings.get());
  // done() confirms that every queued answer was used.
  EXPECT_TRUE(driver.done());
  ASSERT_TRUE(file);
  // The typed " Inv  7é " arrives as "Inv 7" followed by the single Latin-1 byte E9. The outer
  // spaces are dropped, the double space becomes one, and the two UTF-8 bytes of é become one
  // byte.
  EXPECT_EQ(file->object_id, "Inv 7\xe9");
  EXPECT_EQ(file->mark_id_style, VEL_MARK_ID_STYLE_HASH_NUMBER);

  // Each call to the dialog gets its own driver and its own queue of answers.
  VelGuiTestDriver cancelled(stack_.get());
  cancelled.answer(
      VelGuiTestAnswer::window("Create a new object file").fill("Object ID", "B2").click("Cancel"));
  EXPECT_EQ(vel_object_file_gui_create_object_file(stack_.get(), settings.get()), nullptr);
  EXPECT_TRUE(cancelled.done());
}

// An ID whose archive backup name would pass 255 bytes could be checked in
// once and never again: OK refuses it and the dialog stays for a shorter one.
TEST_F(SharedDialogsTest, NewObjectFileDialogRefusesAnIdTooLongForItsFileNames) {
  auto settings = vel_settings_new(workspace_->folder_path);
  // 240 bytes is the longest ID accepted. One byte more, 241, is refused, as the error text quoted
  // below shows.
  const std::string longest(240, 'L');
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Create a new object file")
                    .fill("Object ID", longest + "L")
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([](GtkWidget* w) {
    const std::vector<std::string> labels = vel_gui_test_label_texts(w);
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const std::string& text) {
      // A prefix match is used because the message carries on after the two byte counts.
      return text.starts_with(
          "The object ID is too long for a file name.\n\nIts file name would take 241 bytes, and "
          "at most 240 fit");
    })) << testing::PrintToString(labels);
  }));
  driver.answer(
      VelGuiTestAnswer::window("Create a new object file").fill("Object ID", longest).click("OK"));
  std::unique_ptr<VelObjectFile> file =
      vel_object_file_gui_create_object_file(stack_.get(), settings.get());
  EXPECT_TRUE(driver.done());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->object_id, longest);
}

}  // namespace
