// The programs as installed: started from the prefix with no hint of the
// build tree, each shows its first window, carrying its desktop entry's class
// and icon, and maps nothing of the build tree. A moved copy starts as well.
// Before Xlib, whose None and Bool macros would break it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/workspace.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_support.h"

extern char** environ;

namespace {

using vel_test::ScopedEnv;
using vel_test::TempFolder;

constexpr int kStartTimeoutMs = 60000;

struct Program {
  std::string name;    // velmoranth-editor
  std::string app_id;  // org.velmoranth.Editor
};

// "name:id,name:id" of every program target the build makes.
std::vector<Program> built_programs() {
  std::vector<Program> programs;
  std::stringstream list(VEL_INSTALL_TEST_PROGRAMS);
  std::string entry;
  while (std::getline(list, entry, ',')) {
    size_t colon = entry.find(':');
    programs.push_back({entry.substr(0, colon), entry.substr(colon + 1)});
  }
  return programs;
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// A private home whose pointer file names a workspace made from the
// installed data folder.
class PrivateHome {
 public:
  explicit PrivateHome(const std::string& prefix) {
    std::filesystem::create_directories(config());
    std::filesystem::create_directories(path() + "/tmp");
    VelWorkspaceUserFoldersScope folders({path(), config()});
    ScopedEnv data("VELMORANTH_DATA_DIR", prefix + "/share/velmoranth");
    created_ = vel_workspace_create(path() + "/Velmoranth Workspace");
  }
  bool created() const { return created_; }
  const std::string& path() const { return folder_.path(); }
  std::string config() const { return path() + "/.config"; }

  // The test's environment without VELMORANTH_DATA_DIR, living in this home;
  // the prefix's share/ leads the data folders, as a desktop has it, so that
  // the windows find their icon there.
  std::vector<std::string> environment(const std::string& prefix) const {
    static const std::vector<std::string> replaced = {
        "VELMORANTH_DATA_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
        "XDG_DATA_DIRS", "TMPDIR",
        // The tests' own pinned fonts are not the user's.
        "FONTCONFIG_FILE"};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (std::find(replaced.begin(), replaced.end(), name) == replaced.end()) env.push_back(entry);
    }
    env.push_back("HOME=" + path());
    env.push_back("XDG_CONFIG_HOME=" + config());
    env.push_back("XDG_DATA_HOME=" + path() + "/.local/share");
    env.push_back("XDG_CACHE_HOME=" + path() + "/.cache");
    env.push_back("XDG_DATA_DIRS=" + prefix + "/share:/usr/share");
    env.push_back("TMPDIR=" + path() + "/tmp");
    return env;
  }

 private:
  TempFolder folder_;
  bool created_ = false;
};

// A started program, ended by its process ID when the test is done with it.
class Started {
 public:
  Started(const std::string& exe, const std::vector<std::string>& env, const std::string& log)
      : log_(log) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() {
    if (pid_ <= 0 || ended_) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) g_usleep(10000);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it has ended (and is reaped).
  bool ended() {
    if (!ended_ && pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  std::string log() const { return vel_test::read_all(log_); }
  // The files the process has mapped, as /proc gives their paths.
  std::vector<std::string> mapped_files() const {
    std::vector<std::string> files;
    std::stringstream maps(vel_test::read_all("/proc/" + std::to_string(pid_) + "/maps"));
    std::string line;
    while (std::getline(maps, line)) {
      size_t slash = line.find('/');
      if (slash != std::string::npos) files.push_back(line.substr(slash));
    }
    return files;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string log_;
};

struct TopLevel {
  Window xid = 0;
  std::string title;
  std::string wm_class;
  bool has_icon = false;
};

std::optional<std::vector<unsigned char>> window_property(Display* display, Window window,
                                                          const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False,
                         type, &actual, &format, &count, &after, &data) != Success ||
      actual == None) {
    return std::nullopt;
  }
  size_t bytes = count * (format == 32 ? sizeof(long) : static_cast<size_t>(format) / 8);
  std::vector<unsigned char> value(data, data + bytes);
  XFree(data);
  return value;
}

// The viewable top-level windows of each process, by process ID.
std::map<pid_t, TopLevel> viewable_top_levels() {
  Display* display = gdk_x11_get_default_xdisplay();
  std::map<pid_t, TopLevel> found;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    auto pid = window_property(display, children[i], "_NET_WM_PID", XA_CARDINAL);
    if (!pid || pid->size() < sizeof(long)) continue;
    TopLevel window;
    window.xid = children[i];
    auto title = window_property(display, children[i], "_NET_WM_NAME",
                                 XInternAtom(display, "UTF8_STRING", False));
    if (title) window.title.assign(title->begin(), title->end());
    XClassHint hint{};
    if (XGetClassHint(display, children[i], &hint)) {
      window.wm_class = hint.res_class != nullptr ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    window.has_icon =
        window_property(display, children[i], "_NET_WM_ICON", XA_CARDINAL).has_value();
    found[static_cast<pid_t>(*reinterpret_cast<const long*>(pid->data()))] = window;
  }
  XFree(children);
  return found;
}

// The window's pixels once it has painted them (a new window's own pixels
// start black), saved as a screenshot; null when the time-out passes first.
VelGObjectPtr<GdkPixbuf> screenshot_when_drawn(Window xid, const std::string& name) {
  auto window = VelGObjectPtr<GdkWindow>::adopt(
      gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), xid));
  VelGObjectPtr<GdkPixbuf> pixbuf;
  auto drawn = [&] {
    gdk_display_sync(gdk_display_get_default());
    pixbuf = VelGObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_get_from_window(window.get(), 0, 0, gdk_window_get_width(window.get()),
                                   gdk_window_get_height(window.get())));
    if (!pixbuf) return false;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf.get()); y += 2) {
      for (int x = 0; x < gdk_pixbuf_get_width(pixbuf.get()); x += 2) {
        if (vel_gui_test_pixel(pixbuf.get(), x, y) != 0) return true;
      }
    }
    return false;
  };
  bool done = vel_gui_test_iterate_until(drawn);
  // Saved either way: a blank one shows what was there.
  std::string path = std::string(VEL_TEST_SCREENSHOT_DIR) + "/InstalledPrograms." + name + ".png";
  if (pixbuf) gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr);
  if (!done) return {};
  return pixbuf;
}

std::string startup_wm_class(const std::string& prefix, const Program& program) {
  GKeyFile* entry = g_key_file_new();
  std::string path = prefix + "/share/applications/" + program.app_id + ".desktop";
  std::string value;
  if (g_key_file_load_from_file(entry, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    char* wm_class = g_key_file_get_string(entry, "Desktop Entry", "StartupWMClass", nullptr);
    if (wm_class != nullptr) value = wm_class;
    g_free(wm_class);
  }
  g_key_file_free(entry);
  return value;
}

// Starts the programs of the prefix side by side and checks each one's first
// window; `extra` checks every running program before it is ended.
void start_and_check(const std::string& prefix, const std::vector<Program>& programs,
                     const std::string& screenshot_suffix,
                     const std::function<void(const Program&, Started&)>& extra,
                     const std::vector<std::string>& more_env = {}) {
  PrivateHome home(prefix);
  ASSERT_TRUE(home.created()) << vel_error_get();
  std::vector<std::string> env = home.environment(prefix);
  env.insert(env.end(), more_env.begin(), more_env.end());
  std::vector<std::unique_ptr<Started>> started;
  for (const Program& program : programs) {
    started.push_back(std::make_unique<Started>(prefix + "/bin/" + program.name, env,
                                                home.path() + "/" + program.name + ".log"));
    ASSERT_GT(started.back()->pid(), 0) << program.name << " did not start";
  }
  // The windows open on top of each other, with no window manager: each is
  // kept in pixels of its own, so that its screenshot is its own.
  XCompositeRedirectSubwindows(gdk_x11_get_default_xdisplay(),
                               DefaultRootWindow(gdk_x11_get_default_xdisplay()),
                               CompositeRedirectAutomatic);
  std::map<pid_t, TopLevel> windows;
  bool all_shown = vel_gui_test_iterate_until(
      [&] {
        windows = viewable_top_levels();
        for (auto& s : started) {
          if (s->ended()) return true;  // reported below
          auto w = windows.find(s->pid());
          if (w == windows.end() || w->second.title.empty()) return false;
        }
        return true;
      },
      kStartTimeoutMs);
  for (size_t i = 0; i < programs.size(); ++i) {
    SCOPED_TRACE(programs[i].name);
    Started& s = *started[i];
    auto w = windows.find(s.pid());
    if (s.ended() || w == windows.end()) {
      ADD_FAILURE() << (s.ended() ? "ended" : "showed no window") << (all_shown ? "" : " in time")
                    << "; its output:\n"
                    << s.log();
      continue;
    }
    const TopLevel& window = w->second;
    // The frame's start-up failure is a window titled "Error".
    EXPECT_NE(window.title, "Error") << s.log();
    EXPECT_EQ(window.wm_class, startup_wm_class(prefix, programs[i]));
    EXPECT_TRUE(window.has_icon) << "no window icon " << programs[i].app_id << " was found";
    EXPECT_TRUE(screenshot_when_drawn(window.xid, programs[i].name + screenshot_suffix))
        << "the window " << window.title << " was never drawn";
    extra(programs[i], s);
  }
}

// Mapped files under the folder that are not under the allowed one.
std::vector<std::string> mapped_under(Started& program, const std::string& folder,
                                      const std::string& allowed) {
  std::vector<std::string> found;
  for (const std::string& file : program.mapped_files()) {
    if (starts_with(file, folder + "/") && !starts_with(file, allowed + "/")) {
      found.push_back(file);
    }
  }
  return found;
}

TEST(InstalledPrograms, EachShowsItsFirstWindowFromTheDataFolderOfItsPrefix) {
  const std::string prefix = VEL_INSTALL_TEST_PREFIX;
  const std::vector<Program> programs = built_programs();
  ASSERT_FALSE(programs.empty());
  start_and_check(prefix, programs, "", [&](const Program&, Started& s) {
    // The library and the view font come from the prefix, nothing from the build tree.
    std::vector<std::string> mapped = s.mapped_files();
    auto maps = [&](const std::string& path) {
      return std::find(mapped.begin(), mapped.end(), path) != mapped.end();
    };
    EXPECT_TRUE(maps(prefix + "/" VEL_INSTALL_TEST_LIBRARY));
    EXPECT_TRUE(maps(prefix + "/share/velmoranth/fonts/LiberationSans-Bold.ttf"));
    EXPECT_EQ(mapped_under(s, VEL_INSTALL_TEST_BUILD_DIR, prefix), std::vector<std::string>{});
  });
}

// A warning at start would stop the program under fatal warnings; it writes
// nothing before its first window shows.
TEST(InstalledPrograms, EachStartsWithNothingOnStandardError) {
  const std::vector<Program> programs = built_programs();
  ASSERT_EQ(programs.size(), 7u);
  start_and_check(VEL_INSTALL_TEST_PREFIX, programs, ".quiet",
                  [&](const Program&, Started& s) {
                    EXPECT_FALSE(s.ended());
                    EXPECT_EQ(s.log(), "");
                  },
                  {"G_DEBUG=fatal-warnings"});
}

TEST(InstalledPrograms, AMovedCopyOfThePrefixStartsFromItsNewPlace) {
  const std::string prefix = VEL_INSTALL_TEST_PREFIX;
  TempFolder elsewhere;
  const std::string moved = elsewhere.path() + "/moved prefix";
  // Hard links: a copy in another folder at the cost of none.
  std::filesystem::copy(prefix, moved,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::copy_symlinks |
                            std::filesystem::copy_options::create_hard_links);
  std::vector<Program> organiser;
  for (const Program& program : built_programs()) {
    if (program.name == "velmoranth-organiser") organiser.push_back(program);
  }
  ASSERT_EQ(organiser.size(), 1u);
  start_and_check(moved, organiser, ".moved", [&](const Program&, Started& s) {
    EXPECT_EQ(mapped_under(s, VEL_INSTALL_TEST_BUILD_DIR, moved), std::vector<std::string>{});
    std::vector<std::string> mapped = s.mapped_files();
    EXPECT_NE(std::find(mapped.begin(), mapped.end(),
                        moved + "/share/velmoranth/fonts/LiberationSans-Bold.ttf"),
              mapped.end());
  });
}

}  // namespace
