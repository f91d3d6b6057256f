// The shared dialogs driven through their windows: adding a file to the
// workspace, checking out of the archive, the new object file dialog and the
// codeset translation messages.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/workspace.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/shared_dialogs.h"

namespace {

using vel_test::list_folder;
using vel_test::read_all;
using vel_test::write_all;

const std::string kLockText =
    "This is the lock file for A1\n\nDelete this file to unlock the object file\n";

bool shows(GtkWidget* window, const std::string& text) {
  std::vector<std::string> labels = vel_gui_test_label_texts(window);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

bool shows_start(GtkWidget* window, const std::string& text) {
  for (const std::string& label : vel_gui_test_label_texts(window)) {
    if (label.starts_with(text)) return true;
  }
  return false;
}

void write_object_file(const std::string& path, const std::string& id, const char* note) {
  auto file = vel_object_file_new();
  file->object_id = id;
  file->inventory_ids.push_back(note);
  ASSERT_TRUE(vel_object_file_io_write(*file, path)) << vel_error_get();
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_folder(folder)) files[name] = read_all(folder + "/" + name);
  return files;
}

// Fails the test for a window that stays on top of the stack for seconds
// without an answer coming, and closes it, so that a dialog the test does not
// expect fails instead of hanging.
class StuckWindowWatch {
 public:
  StuckWindowWatch(VelWindowStack* stack, GtkWidget* bottom) : stack_(stack), bottom_(bottom) {
    source_ = g_timeout_add(3000, check, this);
  }
  ~StuckWindowWatch() { g_source_remove(source_); }
  StuckWindowWatch(const StuckWindowWatch&) = delete;
  StuckWindowWatch& operator=(const StuckWindowWatch&) = delete;

 private:
  static gboolean check(gpointer data) {
    auto* self = static_cast<StuckWindowWatch*>(data);
    GtkWidget* top = vel_window_stack_get_top_window(self->stack_);
    if (top != nullptr && top != self->bottom_ && top == self->last_) {
      ADD_FAILURE() << "unexpected window: " << vel_gui_test_label_texts(top).front();
      if (GTK_IS_DIALOG(top)) {
        gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_DELETE_EVENT);
      } else {
        gtk_widget_destroy(top);
      }
      top = nullptr;
    }
    self->last_ = top;
    return G_SOURCE_CONTINUE;
  }

  VelWindowStack* stack_;
  GtkWidget* bottom_;
  GtkWidget* last_ = nullptr;
  guint source_ = 0;
};

class SharedDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    vel_workspace_set_user_folders_for_testing(folder_.file("home"), folder_.file("config"));
    ASSERT_TRUE(vel_workspace_create(folder_.file("ws"))) << vel_error_get();
    workspace_.reset(vel_workspace_open().release());
    ASSERT_TRUE(workspace_);
    g_mkdir(archive_folder_.c_str(), 0700);
    archive_.reset(vel_archive_open(archive_folder_).release());
    ASSERT_TRUE(archive_);
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 500, 300);
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    watch_ = std::make_unique<StuckWindowWatch>(stack_.get(), main_);
  }
  void TearDown() override {
    vel_workspace_gui_set_copy_progress_for_testing({});
    watch_.reset();
    stack_.reset();
    gtk_widget_destroy(main_);
    vel_workspace_close(workspace_.release());
    vel_archive_close(archive_.release());
    vel_workspace_set_user_folders_for_testing(std::nullopt, std::nullopt);
  }

  std::string documents(const std::string& name = {}) const {
    return workspace_->documents_folder_path + (name.empty() ? "" : "/" + name);
  }

  vel_test::TempFolder folder_;
  const std::string archive_folder_ = folder_.file("archive");
  std::unique_ptr<VelWorkspace> workspace_;
  std::unique_ptr<VelArchive> archive_;
  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  std::unique_ptr<StuckWindowWatch> watch_;
};

TEST_F(SharedDialogsTest, AddingAFileCopiesItUnderItsIdWithoutReplacingAnything) {
  const std::string source = folder_.file("outside.velmoranth");
  write_object_file(source, "A1", "from outside");
  const std::string target = documents("A1.velmoranth");
  struct Case {
    const char* name;
    std::function<void()> before;
    std::string title;  // of the dialog shown; empty for none
    std::string message;
    bool prefix;                 // the message is followed by the reason
    std::string left_at_target;  // empty: the source's bytes
  };
  const Case cases[] = {
      {"copied", nullptr, "", "", false, ""},
      {"ID already in the workspace", [&] { write_all(target, "mine"); }, "Error",
       "You already have an object file for A1 in your workspace.", false, "mine"},
      {"file appears at the target during the copy",
       [&] {
         vel_workspace_gui_set_copy_progress_for_testing([&](uint64_t, uint64_t) {
           if (!g_file_test(target.c_str(), G_FILE_TEST_EXISTS)) write_all(target, "theirs");
           return true;
         });
       },
       "Error",
       "An error occured when copying the file for A1 to your workspace.\n\nA file of that name is "
       "already there; it was left as it was.",
       false, "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_remove(target.c_str());
    vel_workspace_gui_set_copy_progress_for_testing({});
    if (c.before) c.before();
    VelGuiTestDriver driver(stack_.get());
    if (!c.title.empty()) {
      driver.answer(VelGuiTestAnswer::window(c.title).click("Close").inspecting(
          [&](GtkWidget* w) { EXPECT_TRUE(shows(w, c.message)); }));
    }
    std::optional<std::string> added =
        vel_workspace_gui_add_file(stack_.get(), *workspace_, source);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(added.has_value(), c.title.empty());
    if (added) {
      EXPECT_EQ(*added, target);
    }
    // Nothing but the one file, and no temporary file beside it.
    EXPECT_EQ(list_folder(documents()), std::vector<std::string>{"A1.velmoranth"});
    EXPECT_EQ(read_all(target), c.left_at_target.empty() ? read_all(source) : c.left_at_target);
  }
}

TEST_F(SharedDialogsTest, AddingAFileThatCannotBeReadNamesIt) {
  const std::string source = folder_.file("broken.velmoranth");
  write_all(source, "not an object file");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting([&](GtkWidget* w) {
    EXPECT_TRUE(shows_start(w, "Couldn't read the file:\n\n" + source + "\n\n"));
  }));
  EXPECT_FALSE(vel_workspace_gui_add_file(stack_.get(), *workspace_, source));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(list_folder(documents()), std::vector<std::string>{});
}

TEST_F(SharedDialogsTest, CheckOutAsksAboutLocksAndChangesNothingWhenDeclined) {
  const std::string archived = vel_archive_create_object_file_path(*archive_, "A1");
  const std::string lock = archive_folder_ + "/A1.lock";
  const std::string locked_question =
      "The object file for A1 is locked.\n\nIt has already been checked out by someone.\n\nYou can "
      "force this check out, but that is generally not recommended. Do you want to check out the "
      "file in spite of it being locked in the archive?";
  struct Case {
    const char* name;
    bool archived;
    bool locked;
    bool in_workspace;
    std::string title;
    std::string message;
    std::string button;
    bool checked_out;
  };
  const Case cases[] = {
      {"present", true, false, false, "", "", "", true},
      {"missing", false, false, false, "Warning",
       "The object file for A1 could not be checked out, because it is no longer present in the "
       "archive.",
       "Close", false},
      {"already in the workspace", true, false, true, "Error",
       "You already have an object file for A1 in your workspace.", "Close", false},
      {"locked, declined", true, true, false, "Question", locked_question, "No", false},
      {"locked, forced", true, true, false, "Question", locked_question, "Yes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : list_folder(archive_folder_))
      g_remove((archive_folder_ + "/" + name).c_str());
    for (const std::string& name : list_folder(documents())) g_remove(documents(name).c_str());
    if (c.archived) write_object_file(archived, "A1", "archived");
    if (c.locked) write_all(lock, "someone else's lock");
    if (c.in_workspace) write_object_file(documents("A1.velmoranth"), "A1", "mine");
    const auto archive_before = snapshot(archive_folder_);
    const auto documents_before = snapshot(documents());

    VelGuiTestDriver driver(stack_.get());
    if (!c.title.empty()) {
      driver.answer(VelGuiTestAnswer::window(c.title).click(c.button).inspecting(
          [&](GtkWidget* w) { EXPECT_TRUE(shows(w, c.message)); }));
    }
    EXPECT_EQ(vel_archive_gui_check_out_object_file(stack_.get(), *workspace_, *archive_, "A1"),
              c.checked_out);
    EXPECT_TRUE(driver.done());
    if (c.checked_out) {
      EXPECT_EQ(read_all(documents("A1.velmoranth")), read_all(archived));
      EXPECT_EQ(read_all(lock), kLockText);
      EXPECT_EQ(list_folder(documents()), std::vector<std::string>{"A1.velmoranth"});
    } else {
      EXPECT_EQ(snapshot(archive_folder_), archive_before);
      EXPECT_EQ(snapshot(documents()), documents_before);
    }
  }
}

TEST_F(SharedDialogsTest, NewObjectFileDialogAsksUntilThereIsAnId) {
  auto settings = vel_settings_new(workspace_->folder_path);
  vel_settings_set_default_mark_id_style(*settings, VEL_MARK_ID_STYLE_HASH_NUMBER);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Create a new object file")
                    .fill("Object ID", "   ")
                    .click("OK")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(w))));
                      EXPECT_TRUE(shows(w, "Object ID: (Required)"));
                      EXPECT_TRUE(shows(w,
                                        "Please enter the object ID. This is the unique identifier "
                                        "for this\nobject, and should ideally be written exactly "
                                        "like the ID used in\nany existing database."));
                      EXPECT_TRUE(shows(w,
                                        "If the object does not have an ID from before, then you "
                                        "can\nmake something up. It can be changed later if "
                                        "needed."));
                    }));
  driver.answer(VelGuiTestAnswer::window("Error").click("Close").inspecting(
      [](GtkWidget* w) { EXPECT_TRUE(shows(w, "You forgot to enter an ID.")); }));
  // The input is kept; Enter in the entry takes the default button.
  driver.answer(VelGuiTestAnswer::window("Create a new object file")
                    .fill("Object ID", " Inv  7\xc3\xa9 ")
                    .inspecting([](GtkWidget* w) {
                      for (GtkWidget* entry : vel_gui_test_descendants(w)) {
                        if (GTK_IS_ENTRY(entry)) gtk_widget_activate(entry);
                      }
                    }));
  std::unique_ptr<VelObjectFile> file =
      vel_object_file_gui_create_object_file(stack_.get(), settings.get());
  EXPECT_TRUE(driver.done());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->object_id, "Inv 7\xe9");
  EXPECT_EQ(file->mark_id_style, VEL_MARK_ID_STYLE_HASH_NUMBER);

  VelGuiTestDriver cancelled(stack_.get());
  cancelled.answer(
      VelGuiTestAnswer::window("Create a new object file").fill("Object ID", "B2").click("Cancel"));
  EXPECT_EQ(vel_object_file_gui_create_object_file(stack_.get(), settings.get()), nullptr);
  EXPECT_TRUE(cancelled.done());
}

TEST_F(SharedDialogsTest, CodesetTranslationsAreToldOneMessagePerCodeset) {
  auto file = vel_object_file_new();
  auto add = [](VelRemarkList& list, const char* code, VelLangstr text) {
    auto remark = vel_remark_new();
    remark->code = code;
    remark->description = std::move(text);
    vel_remark_list_add_remark_last(list, std::move(remark));
  };
  auto langstr = [](std::vector<std::pair<const char*, const char*>> pairs) {
    VelLangstr s;
    for (const auto& [tag, text] : pairs) vel_langstr_set_translation(s, tag, text);
    return s;
  };
  add(file->active_remark_list, "AB", langstr({{"en", "Abrasion"}}));
  add(file->active_remark_list, "CR", langstr({{"en", "Crack"}}));
  for (const char* name : {"First", "Second"}) {
    auto codeset = vel_codeset_new();
    codeset->name = langstr({{"en", name}});
    add(codeset->remarks, "AB", langstr({{"en", "Abrasion"}, {name[0] == 'F' ? "sv" : "de", "x"}}));
    add(codeset->remarks, "CR", langstr({{"en", "Crack"}, {"fr", "Fissure"}}));
    file->codesets.append(std::move(codeset));
  }
  auto settings = vel_settings_new(workspace_->folder_path);
  const std::string head =
      "The following remark codes have had translations into new languages added from the remark "
      "codeset ";
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Message").click("OK").inspecting(
      [&](GtkWidget* w) { EXPECT_TRUE(shows(w, head + "\"First\":\n\nAB, CR")); }));
  driver.answer(VelGuiTestAnswer::window("Message").click("OK").inspecting(
      [&](GtkWidget* w) { EXPECT_TRUE(shows(w, head + "\"Second\":\n\nAB")); }));
  EXPECT_TRUE(vel_util_update_active_remark_list_with_codeset_translations(stack_.get(),
                                                                           settings.get(), *file));
  EXPECT_TRUE(driver.done());
}

}  // namespace
