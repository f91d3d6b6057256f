// The Organiser's window while its check-in, check-out or Lock waits for
// another user's commit of the same object: another process holds the
// object's commit lock in the middle of its commit, the user clicks, and the
// window keeps answering, says what it waits for, and its Abort ends the wait
// quietly with the archive and the workspace as they were.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/settings.h"
#include "organiser/main_window.h"
#include "organiser/organiser_context.h"
#include "tests/organiser/organiser_fixtures.h"
#include "tests/organiser/organiser_window_fixture.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

using organiser_fixtures::LatestReport;
using organiser_fixtures::write_object_file;

const std::string kWaiting = "Waiting for another user's check-in of ABC\u2026";

// The longest time the default main context went without polling, between
// start() and stop(): how long the windows could neither redraw nor answer.
class PollGaps {
 public:
  PollGaps() : previous_(g_main_context_get_poll_func(nullptr)) {
    instance_ = this;
    g_main_context_set_poll_func(nullptr, &PollGaps::poll);
  }
  ~PollGaps() {
    g_main_context_set_poll_func(nullptr, previous_);
    instance_ = nullptr;
  }
  PollGaps(const PollGaps&) = delete;
  PollGaps& operator=(const PollGaps&) = delete;

  void start() {
    measuring_ = true;
    started_ = last_ = g_get_monotonic_time();
  }
  void stop() {
    if (!measuring_) return;
    note(g_get_monotonic_time());
    measuring_ = false;
  }
  gint64 longest_us() const { return longest_; }
  // Microseconds from start() to the longest gap's beginning, or to `time`.
  gint64 longest_at_us() const { return longest_at_ - started_; }
  gint64 since_start_us(gint64 time) const { return time - started_; }

 private:
  void note(gint64 now) {
    if (now - last_ <= longest_) return;
    longest_ = now - last_;
    longest_at_ = last_;
  }
  static gint poll(GPollFD* fds, guint count, gint timeout) {
    PollGaps* self = instance_;
    if (self->measuring_) self->note(g_get_monotonic_time());
    const gint result = self->previous_(fds, count, timeout);
    self->last_ = g_get_monotonic_time();
    return result;
  }

  static inline PollGaps* instance_ = nullptr;
  GPollFunc previous_;
  bool measuring_ = false;
  gint64 started_ = 0;
  gint64 last_ = 0;
  gint64 longest_ = 0;
  gint64 longest_at_ = 0;
};

// Another user's check-in in a process of its own, held with the archived
// version moved aside, where it holds the object's commit lock.
class HeldCommit {
 public:
  bool start(VelArchive& archive, const std::string& source) {
    if (pipe(up_) != 0 || pipe(down_) != 0) return false;
    child_ = vel_test::start_child([&] {
      close(up_[0]);
      close(down_[1]);
      VelArchiveCheckInHookScope hook([&](VelArchiveCheckInStep step) {
        if (step != VelArchiveCheckInStep::moved_aside) return;
        char go = 0;
        if (write(up_[1], "m", 1) != 1 || read(down_[0], &go, 1) != 1) _exit(90);
      });
      return vel_archive_check_in_object_file(archive, source, false).outcome ==
                     VelArchiveCheckInOutcome::checked_in
                 ? 0
                 : 1;
    });
    close(up_[1]);
    close(down_[0]);
    char point = 0;
    return child_ > 0 && read(up_[0], &point, 1) == 1 && point == 'm';
  }
  bool held() const { return child_ > 0 && !released_; }
  // Lets the commit go on; its exit status once it has ended.
  int finish() {
    released_ = true;
    if (write(down_[1], "g", 1) != 1) return -1;
    close(down_[1]);
    close(up_[0]);
    return vel_test::wait_for_child(std::exchange(child_, -1));
  }
  ~HeldCommit() {
    if (child_ > 0) finish();
  }

 private:
  int up_[2] = {-1, -1};
  int down_[2] = {-1, -1};
  pid_t child_ = -1;
  bool released_ = false;
};

// The folder's names and bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : vel_test::list_folder(folder))
    files[name] = vel_test::read_all(folder + "/" + name);
  return files;
}

// Presses and releases the first mouse button at x, y of the widget through
// the X server, waiting until GTK has had each.
void click_at(GtkWidget* widget, int x, int y) {
  int screen_x = 0;
  int screen_y = 0;
  vel_test_widget_to_screen(widget, x, y, &screen_x, &screen_y);
  ASSERT_TRUE(vel_test_x11_pointer_to(screen_x, screen_y));
  ASSERT_TRUE(vel_test_x11_button(1, true));
  ASSERT_TRUE(vel_test_x11_button(1, false));
}

void click(GtkWidget* widget) {
  click_at(widget, gtk_widget_get_allocated_width(widget) / 2,
           gtk_widget_get_allocated_height(widget) / 2);
}

void click_first_row(GtkTreeView* view) {
  GtkTreePath* path = gtk_tree_path_new_first();
  GdkRectangle cell;
  gtk_tree_view_get_cell_area(view, path, nullptr, &cell);
  gtk_tree_path_free(path);
  int x = 0;
  int y = 0;
  gtk_tree_view_convert_bin_window_to_widget_coords(view, 10, cell.y + cell.height / 2, &x, &y);
  click_at(GTK_WIDGET(view), x, y);
}

// Watches the busy window from the main loop. Once it says it waits, a
// callback queued then checks that the peer still holds its commit and the
// check-in still waits, and clicks Abort.
struct Watch {
  VelWindowStack* stack;
  HeldCommit* peer;
  const char* screenshot;  // the suffix of the busy window's screenshot
  bool waiting_seen = false;
  bool turned_while_waiting = false;
  bool abort_clicked = false;
  gint64 abort_released_at = 0;

  bool waiting_shown() const {
    GtkWidget* top = vel_window_stack_get_top_window(stack);
    return top != nullptr && vel_window_stack_is_busy(stack) && vel_gui_test_shows(top, kWaiting);
  }
  static gboolean look(gpointer data) {
    auto* self = static_cast<Watch*>(data);
    if (!self->waiting_shown()) return G_SOURCE_CONTINUE;
    self->waiting_seen = true;
    vel_gui_test_screenshot(vel_window_stack_get_top_window(self->stack), self->screenshot);
    g_idle_add(&Watch::act, self);
    return G_SOURCE_REMOVE;
  }
  static gboolean act(gpointer data) {
    auto* self = static_cast<Watch*>(data);
    self->turned_while_waiting = self->peer->held() && self->waiting_shown();
    GtkWidget* busy = vel_window_stack_get_top_window(self->stack);
    GtkWidget* abort = busy != nullptr ? vel_gui_test_find_button(busy, "Abort") : nullptr;
    EXPECT_TRUE(abort != nullptr && gtk_widget_is_visible(abort)) << "no Abort in the busy window";
    if (abort != nullptr && gtk_widget_is_visible(abort)) {
      click(abort);
      self->abort_clicked = true;
      self->abort_released_at = g_get_monotonic_time();
    }
    return G_SOURCE_REMOVE;
  }
};

// Every error dialog that comes up, closed and kept: Abort is what the user
// asked for, so none may come.
struct ErrorWatch {
  VelWindowStack* stack;
  std::vector<std::string> shown;

  static gboolean look(gpointer data) {
    auto* self = static_cast<ErrorWatch*>(data);
    GtkWidget* error = vel_gui_test_find_window(self->stack, "Error");
    if (error == nullptr) return G_SOURCE_CONTINUE;
    std::string text;
    for (const std::string& label : vel_gui_test_label_texts(error)) text += label + "\n";
    self->shown.push_back(text);
    if (GtkWidget* close = vel_gui_test_find_button(error, "Close")) {
      gtk_button_clicked(GTK_BUTTON(close));
    }
    return G_SOURCE_CONTINUE;
  }
};

class OrganiserWaitsForAPeersCommit : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    user_folders_.emplace(VelWorkspaceUserFolders{folder_.file("home"), folder_.file("config")});
    workspace_ = organiser_fixtures::open_workspace(folder_);
    ASSERT_TRUE(workspace_);
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
    archive_ = vel_archive_open(archive_folder_);
    ASSERT_TRUE(archive_) << vel_error_get();
    vel_settings_set_archive_path(*workspace_->settings, archive_folder_);
    context_.window_stack = stack_.get();
    context_.workspace = workspace_.get();
  }
  void TearDown() override { vel_workspace_close(workspace_.release()); }

  // Runs the main window as the program does; the body runs once the window
  // is up and its first refresh is done, then the window is closed.
  void run_window(std::function<void()> body) {
    vel_test_run_organiser_window(context_, stack_.get(), std::move(body));
    EXPECT_EQ(context_.main_window, nullptr);
  }

  vel_test::TempFolder folder_;
  vel_test::TempFolder peer_folder_;
  const std::string archive_folder_ = folder_.file("archive");
  std::optional<VelWorkspaceUserFoldersScope> user_folders_;
  std::unique_ptr<VelWorkspace> workspace_;
  std::unique_ptr<VelArchive> archive_;
  VelWindowStackPtr stack_ = vel_window_stack_new();
  OrganiserContext context_;
};

// The user's operation on ABC, clicked while another user's commit of ABC
// holds its commit lock: the busy window says it waits and the main loop goes
// on turning (a callback queued once the text is up runs while the peer
// still holds the lock and the operation has not ended); a click on Abort
// ends it without an error, leaving the workspace and the archive's files as
// they were, and the peer, let go, completes its commit. The check-out meets
// the peer's lock first and is forced.
TEST_F(OrganiserWaitsForAPeersCommit, TheWindowAnswersWhileWaitingAndAbortEndsTheWait) {
  const std::string archived = vel_archive_create_object_file_path(*archive_, "ABC");
  const std::string local = *vel_workspace_create_object_file_path(*workspace_, "ABC");
  write_object_file(peer_folder_.file("ABC.velmoranth"), "ABC", LatestReport{"Sam", "", ""});
  const std::string peer_bytes = vel_test::read_all(peer_folder_.file("ABC.velmoranth"));
  enum class Op { check_in, check_out, lock };
  const struct {
    Op op;
    const char* name;
    const char* screenshot;  // the suffix of the busy window's screenshot
  } ops[] = {{Op::check_in, "check-in", "-check-in-waiting"},
             {Op::check_out, "forced check-out", "-check-out-waiting"},
             {Op::lock, "Lock", "-lock-waiting"}};
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    const bool on_archive_page = op.op != Op::check_in;
    vel_test::remove_tree(archive_folder_);
    ASSERT_TRUE(vel_fs_utils_create_folder(archive_folder_));
    write_object_file(archived, "ABC", LatestReport{"Ann", "", ""});
    const std::string first_bytes = vel_test::read_all(archived);
    ASSERT_TRUE(vel_fs_utils_delete_file_if_exists(local));
    if (op.op == Op::check_in) write_object_file(local, "ABC", LatestReport{"Kim", "", ""});
    const std::map<std::string, std::string> documents =
        snapshot(workspace_->documents_folder_path);

    HeldCommit peer;
    Watch watch{stack_.get(), &peer, op.screenshot};
    ErrorWatch errors{stack_.get(), {}};
    std::map<std::string, std::string> before;
    PollGaps gaps;
    guint watcher = 0;
    gint64 ended_at = 0;
    run_window([&] {
      if (on_archive_page) {
        // The row is chosen while the version is archived: during the peer's
        // commit it is aside, and a refresh would list nothing.
        gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 1);
        GtkTreeView* list = GTK_TREE_VIEW(context_.archive_page.list_view);
        ASSERT_TRUE(vel_gui_test_iterate_until([&] {
          return gtk_widget_get_mapped(GTK_WIDGET(list)) &&
                 gtk_tree_model_iter_n_children(gtk_tree_view_get_model(list), nullptr) == 1;
        }));
        g_source_remove(std::exchange(context_.refresh_timer, 0));
        click_first_row(list);
      }
      ASSERT_TRUE(peer.start(*archive_, peer_folder_.file("ABC.velmoranth")));
      before = snapshot(archive_folder_);
      ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const auto& entry) {
        return entry.first.starts_with(".ABC.aside");
      })) << "the peer holds no version aside";

      // What the user sees while the operation runs, looked at from the main
      // loop: only a loop that turns ever gets here.
      watcher = g_timeout_add(10, &Watch::look, &watch);
      const guint error_watcher = g_timeout_add(10, &ErrorWatch::look, &errors);
      VelGuiTestDriver driver(stack_.get());
      switch (op.op) {
        case Op::check_in:
          driver.answer(VelGuiTestAnswer::window("Check in object files")
                            .click("Proceed")
                            .inspecting([&](GtkWidget*) { gaps.start(); }));
          click_first_row(GTK_TREE_VIEW(context_.workspace_page.list_view));
          click(context_.workspace_page.check_in_button);
          break;
        case Op::check_out:
          driver.answer(
              VelGuiTestAnswer::window("Question").click("Yes").inspecting([&](GtkWidget*) {
                gaps.start();
              }));
          click(context_.archive_page.check_out_button);
          break;
        case Op::lock:
          gaps.start();
          click(context_.archive_page.lock_button);
          break;
      }
      // A wait nobody ends is refused after ten seconds.
      EXPECT_TRUE(vel_gui_test_iterate_until(
          [&] { return driver.done() && !vel_window_stack_is_busy(stack_.get()); }, 15000));
      gaps.stop();
      ended_at = g_get_monotonic_time();
      g_source_remove(error_watcher);
      if (!watch.waiting_seen) g_source_remove(watcher);
      if (on_archive_page) gtk_notebook_set_current_page(GTK_NOTEBOOK(context_.notebook), 0);
    });

    // For the record; no verdict hangs on a time.
    const auto ms = [](gint64 us) { return double(us) / 1000; };
    std::printf(
        "[ gap      ] %s: longest gap between the main loop's polls: %.1f ms, from %.1f ms after "
        "the last answer; Abort at %.1f ms, the operation ended at %.1f ms\n",
        op.name, ms(gaps.longest_us()), ms(gaps.longest_at_us()),
        watch.abort_clicked ? ms(gaps.since_start_us(watch.abort_released_at)) : -1.0,
        ended_at != 0 ? ms(gaps.since_start_us(ended_at)) : -1.0);
    EXPECT_TRUE(watch.waiting_seen)
        << "the busy window never said \"" << kWaiting << "\" while the operation ran";
    EXPECT_TRUE(watch.turned_while_waiting)
        << "no callback ran while the peer held the lock and the operation waited";
    EXPECT_TRUE(watch.abort_clicked);
    for (const std::string& text : errors.shown)
      ADD_FAILURE() << "Abort brought an error:\n" << text;
    EXPECT_EQ(snapshot(workspace_->documents_folder_path), documents);
    EXPECT_EQ(snapshot(archive_folder_), before);

    EXPECT_EQ(peer.finish(), 0);
    EXPECT_EQ(vel_test::read_all(archived), peer_bytes);
    EXPECT_EQ(vel_test::read_all(archived + ".bak"), first_bytes);
  }
}

}  // namespace
