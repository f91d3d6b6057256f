// The application frame seen from outside: the demo program under Xvfb, its
// windows printed and closed by its own auto-answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/toolkit/gui_test_support.h"
#include "tests/test_support.h"

namespace {

// One window the demo printed, with escapes already undone.
struct DemoWindow {
  std::string title;
  std::string text;
};

struct DemoRun {
  bool ended = false;
  // Stays -1 unless the demo exited normally; a killed demo keeps it.
  int exit_status = -1;
  std::vector<DemoWindow> windows;
  // "run" and "present", in the order the frame called them.
  std::vector<std::string> calls;
  // The application menu: "section<TAB>label<TAB>action" per item.
  std::vector<std::string> menu;
};

std::string unescape(const std::string& text) {
  // g_strcompress turns backslash escapes such as "\n" back into characters, so a window text with
  // line breaks can arrive on one tab-separated line.
  VelGPtr<char> plain(g_strcompress(text.c_str()));
  return plain.get();
}

// Runs the demo with the extra environment until it ends or the time-out
// passes (then it is killed and `ended` stays false).
DemoRun run_demo(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env,
                 int timeout_ms = vel_test::kWatchdogMs) {
  VelGObjectPtr<GSubprocessLauncher> launcher = VelGObjectPtr<GSubprocessLauncher>::adopt(
      g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE));
  // Set before the caller's variables, so a caller passing the same name overwrites it.
  g_subprocess_launcher_setenv(launcher.get(), "VEL_FRAME_DEMO_AUTO", "1", TRUE);
  for (const auto& [name, value] : env) {
    g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
  }
  // The demo's path is argv[0]; the arguments test expects it first in the recorded list.
  std::vector<const char*> argv{VEL_TEST_TOOLS_DIR "/frame-demo"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  // g_subprocess_launcher_spawnv needs the null terminator.
  argv.push_back(nullptr);
  GError* error = nullptr;
  VelGObjectPtr<GSubprocess> process = VelGObjectPtr<GSubprocess>::adopt(
      g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
  DemoRun run;
  // On a failed start the returned run has ended false, no exit status and no windows.
  if (!process) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return run;
  }
  struct Result {
    bool done = false;
    std::string out;
  } result;
  // The callback only runs while the main loop is iterated below; it stores the whole standard
  // output and marks the run done.
  g_subprocess_communicate_utf8_async(
      process.get(), nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* r = static_cast<Result*>(data);
        char* out = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), async, &out, nullptr, nullptr);
        r->out = out != nullptr ? out : "";
        g_free(out);
        r->done = true;
      },
      &result);
  // Iterates the main loop until the output is collected or the time-out passes; the result tells
  // whether the demo ended in time.
  run.ended = vel_gui_test_iterate_until([&] { return result.done; }, timeout_ms);
  if (!run.ended) {
    // After a kill the callback is given up to five more seconds to deliver what the demo had
    // already written.
    g_subprocess_force_exit(process.get());
    vel_gui_test_iterate_until([&] { return result.done; }, 5000);
  }
  g_subprocess_wait(process.get(), nullptr, nullptr);
  // A process ended by a signal has no exit status, so exit_status keeps -1.
  if (g_subprocess_get_if_exited(process.get())) {
    run.exit_status = g_subprocess_get_exit_status(process.get());
  }
  VelGStrv lines(g_strsplit(result.out.c_str(), "\n", -1));
  for (char** line = lines.get(); *line != nullptr; ++line) {
    // Splitting into at most three fields keeps any further tabs inside the text. For example
    // "window\tError\tStartup failed.\n\n…" gives the title "Error" and the unescaped text; lines
    // of any other kind are ignored.
    VelGStrv fields(g_strsplit(*line, "\t", 3));
    if (g_strv_length(fields.get()) == 3 && g_strcmp0(fields.get()[0], "window") == 0) {
      run.windows.push_back({unescape(fields.get()[1]), unescape(fields.get()[2])});
    } else if (g_strcmp0(*line, "run") == 0 || g_strcmp0(*line, "present") == 0) {
      run.calls.push_back(*line);
    } else if (g_str_has_prefix(*line, "menu\t")) {
      // Skips the five characters of "menu\t", so an item is stored as "0\tWorkspace
      // Tool\tapp.workspace-tool".
      run.menu.push_back(*line + 5);
    }
  }
  return run;
}

// The demo saves <suite>.<test>-1.png and so on, one per window it prints.
std::string screenshot_prefix() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(VEL_TEST_SCREENSHOT_DIR) + "/" + info->test_suite_name() + "." + info->name();
}

std::vector<std::string> titles(const DemoRun& run) {
  std::vector<std::string> result;
  for (const DemoWindow& window : run.windows) result.push_back(window.title);
  return result;
}

// A process id that no longer runs.
long ended_process_id() {
  pid_t child = vel_test::start_child([] { return 0; });
  vel_test::wait_for_child(child);
  return child;
}

class AppFrameDemo : public ::testing::Test {
 protected:
  // Every run gets a temporary files folder of its own.
  std::vector<std::pair<std::string, std::string>> env(
      std::vector<std::pair<std::string, std::string>> more = {}) const {
    // Appended after the caller's variables, so these two overwrite a caller's TMPDIR or
    // screenshot prefix.
    more.emplace_back("TMPDIR", tmp_.path());
    more.emplace_back("VEL_FRAME_DEMO_SCREENSHOTS", screenshots_);
    return more;
  }

  // tmp_ is the demo's TMPDIR; work_ holds the test's own files, such as the data copy and the
  // recorded arguments.
  vel_test::TempFolder tmp_;
  vel_test::TempFolder work_;
  std::string screenshots_ = screenshot_prefix();
};

TEST_F(AppFrameDemo, AMissingFontShowsOneStartupErrorAndTheProgramEnds) {
  // A copy of the data folder without fonts/.
  const std::string data = work_.file("data");
  std::filesystem::create_directory(data);
  // Copies the data folder that the test process itself was given, so VELMORANTH_DATA_DIR must be
  // set for the test.
  for (const auto& entry : std::filesystem::directory_iterator(g_getenv("VELMORANTH_DATA_DIR"))) {
    if (entry.path().filename() == "fonts") continue;
    std::filesystem::copy(entry.path(), data + "/" + entry.path().filename().string(),
                          std::filesystem::copy_options::recursive);
  }
  const std::string argv_out = work_.file("argv");
  DemoRun run =
      run_demo({}, env({{"VELMORANTH_DATA_DIR", data}, {"VEL_FRAME_DEMO_ARGV_OUT", argv_out}}));
  ASSERT_TRUE(run.ended) << "the program kept running after its error was closed";
  ASSERT_EQ(run.windows.size(), 1u);
  EXPECT_EQ(run.windows[0].title, "Error");
  EXPECT_EQ(run.windows[0].text,
            "Startup failed.\n\nCouldn't open required fonts.\n\nLooked for "
            "fonts/LiberationSans-Bold.ttf in the data folder \"" +
                data + "\".");
  // The demo only writes the arguments file from run, so its absence shows run was never called.
  EXPECT_NE(access(argv_out.c_str(), F_OK), 0) << "run was called after a failed start-up";
}

TEST_F(AppFrameDemo, ArgumentsReachRunUnchangedAndWindowsOpen) {
  const std::string argv_out = work_.file("argv");
  // Options that GTK could claim, such as --display and --gtk-debug, plus --help and "--", must
  // all reach run unchanged.
  const std::vector<std::string> args{
      "--display=:1234",       "--gtk-debug=all", "--name", "x", "-e",
      "a file \"quoted\".vel", "--help",          "--"};
  DemoRun run = run_demo(args, env({{"VEL_FRAME_DEMO_ARGV_OUT", argv_out}}));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_status, 0);
  // The recorder writes each argument followed by a NUL byte, the program path first.
  std::string expected = std::string(VEL_TEST_TOOLS_DIR "/frame-demo") + '\0';
  for (const std::string& arg : args) expected += arg + '\0';
  EXPECT_EQ(vel_test::read_all(argv_out), expected);
  EXPECT_EQ(titles(run), (std::vector<std::string>{"Demo Dialog", "Frame Demo"}));
}

TEST_F(AppFrameDemo, LaterActivationsPresentInsteadOfRunningAgain) {
  DemoRun run = run_demo({}, env({{"VEL_FRAME_DEMO_ACTIVATE_AGAIN", "1"}}));
  ASSERT_TRUE(run.ended);
  // The frame calls run on the first activation only; the two later activations only present.
  EXPECT_EQ(run.calls, (std::vector<std::string>{"run", "present", "present"}));
}

TEST_F(AppFrameDemo, StaleTemporaryFilesArePurgedAtStart) {
  const std::string private_folder = tmp_.file("velmoranth-" + std::to_string(geteuid()));
  ASSERT_EQ(mkdir(private_folder.c_str(), 0700), 0);
  // The pid no longer runs, so the file is stale whatever its size part holds.
  const std::string stale = "velmoranth-" + std::to_string(ended_process_id()) + ".123.odt";
  const std::string other = "velmoranth-1.2.pdf";
  for (const std::string& name : {stale, other}) {
    ASSERT_TRUE(vel_test::write_all(private_folder + "/" + name, "x"));
  }
  // A file of the same name directly in TMPDIR must keep its content, because only the private
  // folder is purged.
  ASSERT_TRUE(vel_test::write_all(tmp_.file(stale), "shared"));
  DemoRun run = run_demo({}, env());
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(vel_test::list_folder(private_folder), std::vector<std::string>{other});
  EXPECT_EQ(vel_test::read_all(tmp_.file(stale)), "shared");
}

TEST_F(AppFrameDemo, TheMenuActionStartsTheWorkspaceTool) {
  const std::string programs = work_.file("programs");
  ASSERT_EQ(mkdir(programs.c_str(), 0700), 0);
  // argv-recorder stands in for the tool under the name the frame starts, inside the folder the
  // demo is told to look in.
  ASSERT_EQ(symlink(VEL_TEST_TOOLS_DIR "/argv-recorder",
                    (programs + "/velmoranth-workspace-tool").c_str()),
            0);
  const std::string recorded = work_.file("recorded");
  DemoRun run = run_demo({"--ignored"}, env({{"VEL_FRAME_DEMO_PROGRAM_FOLDER", programs},
                                             {"VEL_FRAME_DEMO_ACTION", "workspace-tool"},
                                             {"VEL_ARGV_RECORDER_OUT", recorded}}));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.menu, std::vector<std::string>{"0\tWorkspace Tool\tapp.workspace-tool"});
  EXPECT_EQ(titles(run), (std::vector<std::string>{"Demo Dialog", "Frame Demo"}));
  // The recorder's file may appear only after the demo has ended, so the main loop is iterated
  // until it exists.
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return access(recorded.c_str(), F_OK) == 0; }));
  // Only the program path is recorded: the demo's own argument "--ignored" does not reach the
  // tool.
  EXPECT_EQ(vel_test::read_all(recorded), programs + "/velmoranth-workspace-tool" + '\0');
}

TEST_F(AppFrameDemo, AWorkspaceToolThatCannotStartShowsItsFailure) {
  const std::string programs = work_.file("programs");
  ASSERT_EQ(mkdir(programs.c_str(), 0700), 0);
  // The programs folder is empty, so the tool cannot start; its error window comes before the
  // demo's other windows.
  DemoRun run = run_demo({}, env({{"VEL_FRAME_DEMO_PROGRAM_FOLDER", programs},
                                  {"VEL_FRAME_DEMO_ACTION", "workspace-tool"}}));
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(titles(run), (std::vector<std::string>{"Error", "Demo Dialog", "Frame Demo"}));
  EXPECT_EQ(run.windows[0].text, "An error occured when trying to start the workspace tool.");
}

}  // namespace
