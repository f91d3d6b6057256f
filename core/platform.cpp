#include "core/platform.h"

#include <fcntl.h>
#include <sched.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "core/error.h"
#include "core/file_system.h"
#include "core/languages.h"
#include "core/progress.h"
#include "core/raii.h"

namespace {

constexpr const char* kExePathError = "Error getting exe path from system.";

// Room for the legacy document, its view images and the office suite's output.
constexpr uint64_t kDiskSpaceNeededForPrinting = 100ull * 1024 * 1024;

std::optional<std::string> g_program_folder_for_testing;

// Read on every call, unlike g_get_tmp_dir(), so a changed TMPDIR counts.
std::string temp_folder() {
  const char* dir = g_getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') return dir;
  return "/tmp";
}

std::string folder_of(const std::string& path) {
  VelGPtr<char> dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

// Tries one name of the user's language list: "pt_BR" as "pt-br", then "pt".
int language_index_for_name(const char* name) {
  if (name == nullptr || !g_str_is_ascii(name)) return -1;
  VelGPtr<char> lower(g_ascii_strdown(name, -1));
  std::string tag = lower.get();
  size_t underscore = tag.find('_');
  if (underscore == std::string::npos) return vel_supported_languages_get_index_for_tag(tag);
  std::string dialect = tag;
  dialect[underscore] = '-';
  int index = vel_supported_languages_get_index_for_tag(dialect);
  if (index >= 0) return index;
  return vel_supported_languages_get_index_for_tag(tag.substr(0, underscore));
}

std::string numeric_date(const VelDate& date) {
  VelGPtr<char> text(g_strdup_printf("%04d-%02d-%02d", date.year, date.month, date.day));
  return text.get();
}

bool is_valid_calendar_date(const VelDate& date) {
  if (date.year < 1 || date.year > G_MAXUINT16) return false;
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return false;
  return g_date_valid_dmy(static_cast<GDateDay>(date.day), static_cast<GDateMonth>(date.month),
                          static_cast<GDateYear>(date.year));
}

// Swedish users expect ISO dates whatever their language's usual form.
bool is_time_locale_of_sweden() {
  const char* name = std::setlocale(LC_TIME, nullptr);
  return name != nullptr && std::strlen(name) >= 5 && std::strncmp(name + 2, "_SE", 3) == 0;
}

// The argument vector in the file-system encoding; false with the error text
// when there is no program or an argument cannot be converted.
bool to_fs_argv(const std::vector<std::string>& argv, std::vector<std::string>& fs_argv) {
  if (argv.empty() || argv[0].empty()) {
    vel_error_set("No program to start was given.");
    return false;
  }
  fs_argv.clear();
  for (const std::string& arg : argv) {
    std::optional<std::string> converted = vel_fs_utils_convert_utf8_to_osfsenc(arg);
    if (!converted) {
      vel_error_append_utf8_printf("Couldn't start the program %s.", argv[0].c_str());
      return false;
    }
    fs_argv.push_back(std::move(*converted));
  }
  return true;
}

// Starts a program detached, without a shell: GLib forks twice, so it never
// becomes a zombie of ours.
bool spawn_detached(const std::vector<std::string>& argv) {
  std::vector<std::string> fs_argv;
  if (!to_fs_argv(argv, fs_argv)) return false;
  std::vector<char*> c_argv;
  for (std::string& arg : fs_argv) c_argv.push_back(arg.data());
  c_argv.push_back(nullptr);
  // posix_spawn does without copying this process's memory map, so a start
  // costs the same in a large process; a fork cost tens of milliseconds.
  // The program gets the standard descriptors only, and the signal state a
  // fresh program expects.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int failure = posix_spawnp(&pid, c_argv[0], &actions, &attributes, c_argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    vel_error_set_from_errno_value(failure);
    vel_error_append_utf8_printf("Couldn't start the program %s.", argv[0].c_str());
    return false;
  }
  // Reaped when it ends; the program outlives this one if it must.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return true;
}

// A program ended on time-out or abort gets this long to go by itself.
constexpr guint kGraceMilliseconds = 2000;
// How often a wait asks its progress callback whether to go on.
constexpr guint kAbortPollMilliseconds = 100;

// The thread that loaded the library: the program's main thread.
const std::thread::id g_main_thread_id = std::this_thread::get_id();

// The main context a wait runs: the thread's own. The main thread without one
// may run the default context while nobody else does. A worker always waits in
// a private context: acquiring the default one before the main thread's loop
// has would dispatch the main thread's sources on the worker and stall that loop.
class WaitContext {
 public:
  WaitContext() {
    context_ = g_main_context_ref_thread_default();
    if (g_main_context_get_thread_default() != nullptr) return;
    if (std::this_thread::get_id() == g_main_thread_id && g_main_context_acquire(context_)) {
      acquired_ = true;
      return;
    }
    g_main_context_unref(context_);
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    pushed_ = true;
  }
  ~WaitContext() {
    if (pushed_) g_main_context_pop_thread_default(context_);
    if (acquired_) g_main_context_release(context_);
    g_main_context_unref(context_);
  }
  WaitContext(const WaitContext&) = delete;
  WaitContext& operator=(const WaitContext&) = delete;
  GMainContext* get() const { return context_; }

 private:
  GMainContext* context_ = nullptr;
  bool acquired_ = false;
  bool pushed_ = false;
};

// A timer of the wait's context that raises a flag; gone with the object.
class FlagTimer {
 public:
  FlagTimer(GMainContext* context, guint milliseconds, bool repeat, bool* flag)
      : repeat_(repeat), flag_(flag) {
    source_ = g_timeout_source_new(milliseconds);
    g_source_set_callback(source_, &FlagTimer::fire, this, nullptr);
    g_source_attach(source_, context);
  }
  ~FlagTimer() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  FlagTimer(const FlagTimer&) = delete;
  FlagTimer& operator=(const FlagTimer&) = delete;

 private:
  static gboolean fire(gpointer data) {
    auto* self = static_cast<FlagTimer*>(data);
    *self->flag_ = true;
    return self->repeat_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  GSource* source_ = nullptr;
  bool repeat_;
  bool* flag_;
};

void on_child_ended(GObject* source, GAsyncResult* result, gpointer data) {
  g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
  *static_cast<bool*>(data) = true;
}

// Runs the program and waits for it while the thread's main context goes on
// dispatching: windows redraw, and the progress callback is asked every
// poll whether to go on. A program past its time-out or aborted is asked to
// end, and killed when it does not within the grace period; the wait always
// lasts until it is gone, so no child is left behind.
bool run_and_wait(const std::vector<std::string>& argv, int timeout_seconds,
                  const VelProgress& progress) {
  std::vector<std::string> fs_argv;
  if (!to_fs_argv(argv, fs_argv)) return false;
  std::vector<const char*> c_argv;
  for (const std::string& arg : fs_argv) c_argv.push_back(arg.c_str());
  c_argv.push_back(nullptr);

  WaitContext context;
  GError* error = nullptr;
  // A process group of its own, so that a time-out or an abort also ends what
  // the program started (an office suite runs its work in a child).
  auto launcher =
      VelGObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
  g_subprocess_launcher_set_child_setup(
      launcher.get(), [](gpointer) { setpgid(0, 0); }, nullptr, nullptr);
  auto child = VelGObjectPtr<GSubprocess>::adopt(
      g_subprocess_launcher_spawnv(launcher.get(), c_argv.data(), &error));
  if (!child) {
    vel_error_set_from_gerror_and_free(error);
    vel_error_append_utf8_printf("Couldn't start the program %s.", argv[0].c_str());
    return false;
  }
  const char* identifier = g_subprocess_get_identifier(child.get());
  const pid_t group = identifier != nullptr ? static_cast<pid_t>(std::atoi(identifier)) : 0;
  auto signal_group = [&](int signal_number) {
    if (group > 0) kill(-group, signal_number);
  };
  bool ended = false;
  g_subprocess_wait_async(child.get(), nullptr, on_child_ended, &ended);

  bool timed_out = false;
  bool poll_due = false;
  bool grace_over = false;
  std::optional<FlagTimer> deadline;
  if (timeout_seconds > 0) {
    deadline.emplace(context.get(), static_cast<guint>(timeout_seconds) * 1000u, false, &timed_out);
  }
  std::optional<FlagTimer> poll;
  if (progress) poll.emplace(context.get(), kAbortPollMilliseconds, true, &poll_due);
  std::optional<FlagTimer> grace;
  bool aborted = false;
  bool killed = false;
  while (!ended) {
    if (!grace) {
      if (poll_due) {
        poll_due = false;
        aborted = !vel_progress_report(progress, 0, 0);
      }
      if (timed_out || aborted) {
        signal_group(SIGTERM);
        grace.emplace(context.get(), kGraceMilliseconds, false, &grace_over);
      }
    } else if (grace_over && !killed) {
      signal_group(SIGKILL);
      g_subprocess_force_exit(child.get());
      killed = true;
    }
    g_main_context_iteration(context.get(), TRUE);
  }
  // What the program left running of its group goes with it.
  if (grace) signal_group(SIGKILL);

  if (aborted) return false;  // the abort sentence stands
  if (timed_out) {
    vel_error_set_utf8_printf("The program %s did not finish within %d seconds.", argv[0].c_str(),
                              timeout_seconds);
    return false;
  }
  if (g_subprocess_get_if_exited(child.get())) {
    int status = g_subprocess_get_exit_status(child.get());
    if (status == 0) return true;
    vel_error_set_utf8_printf("The program %s failed with exit status %d.", argv[0].c_str(),
                              status);
  } else {
    vel_error_set_utf8_printf("The program %s was ended by signal %d.", argv[0].c_str(),
                              g_subprocess_get_term_sig(child.get()));
  }
  return false;
}

// Makes the folder when missing and accepts it only when nobody else could
// have put anything in it: a real folder of ours with no group or other bits.
bool ensure_private_folder(const std::string& fs_path) {
  if (mkdir(fs_path.c_str(), 0700) != 0 && errno != EEXIST) {
    vel_error_set_from_errno();
    vel_error_append("Couldn't create the folder for temporary files.");
    return false;
  }
  int fd = open(fs_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  bool is_private = fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
                    st.st_uid == geteuid() && (st.st_mode & 077) == 0;
  if (fd >= 0) close(fd);
  if (!is_private) {
    vel_error_set_utf8_printf(
        "The folder for temporary files %s is not a private folder of this user.", fs_path.c_str());
    return false;
  }
  return true;
}

bool start_suite_program(const char* name, const std::vector<std::string>& args) {
  std::optional<std::string> folder = vel_platform_get_program_folder_path();
  if (!folder) return false;
  std::string path = vel_fs_utils_create_path_in_folder(*folder, name);
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_osfsenc(path);
  if (!fs_path) return false;
  if (!g_file_test(fs_path->c_str(), G_FILE_TEST_IS_REGULAR) ||
      !g_file_test(fs_path->c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
    vel_error_set_utf8_printf("The program %s was not found in the folder %s.", name,
                              folder->c_str());
    return false;
  }
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_detached(argv);
}

}  // namespace

int vel_platform_get_user_language_index() {
  int index = language_index_for_name(g_getenv("VELMORANTH_USER_LANGUAGE"));
  if (index >= 0) return index;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
    index = language_index_for_name(*name);
    if (index >= 0) return index;
  }
  return -1;
}

std::optional<std::string> vel_platform_get_date_string(const VelDate& date) {
  if (vel_date_is_empty(date)) return std::nullopt;
  if (!is_valid_calendar_date(date)) return numeric_date(date);
  GDate g;
  g_date_clear(&g, 1);
  g_date_set_dmy(&g, static_cast<GDateDay>(date.day), static_cast<GDateMonth>(date.month),
                 static_cast<GDateYear>(date.year));
  // As g_date_strftime, without its two conversions through iconv on every
  // call: windows that list hundreds of reports format one date each.
  struct tm tm;
  g_date_to_struct_tm(&g, &tm);
  const char* format = is_time_locale_of_sweden() ? "%F" : "%x";
  char buffer[256];
  // The locale's own date representation, however it writes the year.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
#pragma GCC diagnostic pop
  if (n == 0) return numeric_date(date);
  std::string text(buffer, n);
  // ASCII reads the same in every encoding the locale may use.
  if (g_get_charset(nullptr) || g_str_is_ascii(text.c_str())) return text;
  gsize written = 0;
  VelGPtr<char> utf8(
      g_locale_to_utf8(text.data(), static_cast<gssize>(n), nullptr, &written, nullptr));
  if (!utf8) return numeric_date(date);
  return std::string(utf8.get(), written);
}

FILE* vel_platform_create_temp_file() {
  std::string dir = temp_folder();
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // File systems without unnamed files: create, then unlink at once.
    std::string name = dir + "/velmoranth-XXXXXX";
    fd = g_mkstemp_full(name.data(), O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) {
    vel_error_set_from_errno();
    return nullptr;
  }
  FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    vel_error_set_from_errno();
    close(fd);
  }
  return file;
}

std::optional<std::string> vel_platform_get_temp_files_folder_path() {
  // One folder per user: a shared /tmp would let others guess and plant names.
  std::string fs_path = temp_folder() + "/velmoranth-" + std::to_string(geteuid());
  if (!ensure_private_folder(fs_path)) return std::nullopt;
  return vel_fs_utils_convert_osfsenc_to_utf8(fs_path);
}

std::optional<std::string> vel_platform_get_temp_legacy_printout_file_path() {
  pid_t pid = getpid();
  if (!vel_platform_get_exe_path(pid)) {
    vel_error_set("Couldn't locate program file.");
    return std::nullopt;
  }
  // The link itself reaches the running file even after a rebuild replaced it.
  struct stat st;
  if (stat("/proc/self/exe", &st) != 0) {
    vel_error_set("Couldn't analyse program file.");
    return std::nullopt;
  }
  std::optional<std::string> folder = vel_platform_get_temp_files_folder_path();
  if (!folder) return std::nullopt;
  VelGPtr<char> name(g_strdup_printf("velmoranth-%ld.%d%s", static_cast<long>(pid),
                                     static_cast<int>(st.st_size & 0x7FFFFFFF), ".odt"));
  std::string path = vel_fs_utils_create_path_in_folder(*folder, name.get());
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_osfsenc(path);
  if (!fs_path) return std::nullopt;
  // The folder is ours alone, so a file already there is a leftover of an
  // earlier process with this id, or of this one.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(fs_path->c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && unlink(fs_path->c_str()) == 0) {
    fd = open(fs_path->c_str(), flags, 0600);
  }
  if (fd < 0) {
    vel_error_set_from_errno();
    vel_error_append("Couldn't create the temporary printout file.");
    return std::nullopt;
  }
  close(fd);
  return path;
}

std::optional<std::string> vel_platform_get_exe_path(pid_t process_id, VelProcessLookup* lookup) {
  VelProcessLookup result = VelProcessLookup::no_such_process;
  std::string target;
  if (process_id > 0) {
    std::string link = "/proc/" + std::to_string(process_id) + "/exe";
    std::vector<char> buffer(4096);
    for (;;) {
      ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
      if (n < 0) break;
      if (static_cast<size_t>(n) < buffer.size()) {
        target.assign(buffer.data(), static_cast<size_t>(n));
        result = VelProcessLookup::found;
        break;
      }
      if (buffer.size() >= 65536) break;
      buffer.resize(buffer.size() * 2);
    }
    // A kernel thread, a zombie or another user's process shows no link but
    // still exists; only ESRCH means it is gone.
    if (result != VelProcessLookup::found && (kill(process_id, 0) == 0 || errno != ESRCH)) {
      result = VelProcessLookup::not_allowed;
    }
  }
  if (lookup != nullptr) *lookup = result;
  if (result != VelProcessLookup::found) {
    vel_error_set(kExePathError);
    return std::nullopt;
  }
  return vel_fs_utils_convert_osfsenc_to_utf8(target);
}

std::optional<std::string> vel_platform_get_install_folder_path() {
  const char* data_dir = g_getenv("VELMORANTH_DATA_DIR");
  if (data_dir != nullptr && data_dir[0] != '\0') {
    return vel_fs_utils_convert_osfsenc_to_utf8(data_dir);
  }
  std::optional<std::string> exe = vel_platform_get_exe_path(getpid());
  if (!exe) return std::nullopt;
  VelGPtr<char> path(
      g_build_filename(folder_of(*exe).c_str(), "..", "share", "velmoranth", nullptr));
  VelGPtr<char> canonical(g_canonicalize_filename(path.get(), nullptr));
  return std::string(canonical.get());
}

std::optional<std::string> vel_platform_get_program_folder_path() {
  if (g_program_folder_for_testing) return g_program_folder_for_testing;
  std::optional<std::string> exe = vel_platform_get_exe_path(getpid());
  if (!exe) return std::nullopt;
  return folder_of(*exe);
}

std::optional<std::string> vel_platform_set_program_folder_path_for_testing(
    std::optional<std::string> path) {
  return std::exchange(g_program_folder_for_testing, std::move(path));
}

bool vel_platform_has_enough_disk_space_for_printing(const std::string& path) {
  std::string checked = path;
  if (checked.empty()) {
    std::optional<std::string> folder = vel_platform_get_temp_files_folder_path();
    if (!folder) return false;
    checked = *folder;
  }
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_osfsenc(checked);
  if (!fs_path) return false;
  struct statvfs st;
  if (statvfs(fs_path->c_str(), &st) != 0) {
    vel_error_set_from_errno();
    vel_error_append("Couldn't find out how much disk space is free.");
    return false;
  }
  if (static_cast<uint64_t>(st.f_bavail) * st.f_frsize < kDiskSpaceNeededForPrinting) {
    vel_error_set_not_enough_diskspace();
    return false;
  }
  return true;
}

bool vel_platform_run_command_line(const std::vector<std::string>& argv) {
  return vel_error_guard([&] { return spawn_detached(argv); });
}

bool vel_platform_run_command_line_and_wait(const std::vector<std::string>& argv,
                                            int timeout_seconds, const VelProgress& progress) {
  return vel_error_guard([&] { return run_and_wait(argv, timeout_seconds, progress); });
}

size_t vel_platform_get_usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool vel_platform_open_file_with_default_app(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_osfsenc(path);
  if (!fs_path) return false;
  VelGPtr<char> absolute(g_canonicalize_filename(fs_path->c_str(), nullptr));
  GError* error = nullptr;
  VelGPtr<char> uri(g_filename_to_uri(absolute.get(), nullptr, &error));
  if (uri && g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) return true;
  vel_error_set_from_gerror_and_free(error);
  vel_error_append_utf8_printf("Couldn't open %s with its default application.", path.c_str());
  return false;
}

bool vel_platform_compare_file_system_paths(const std::string& path1, const std::string& path2) {
  std::string ids[2];
  const std::string* paths[2] = {&path1, &path2};
  for (int i = 0; i < 2; ++i) {
    std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_osfsenc(*paths[i]);
    if (!fs_path) return false;
    auto file = VelGObjectPtr<GFile>::adopt(g_file_new_for_path(fs_path->c_str()));
    auto info = VelGObjectPtr<GFileInfo>::adopt(g_file_query_info(
        file.get(), G_FILE_ATTRIBUTE_ID_FILE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    const char* id =
        info ? g_file_info_get_attribute_string(info.get(), G_FILE_ATTRIBUTE_ID_FILE) : nullptr;
    if (id == nullptr) return false;
    ids[i] = id;
  }
  return ids[0] == ids[1];
}

bool vel_exe_create_new_object_file() {
  return start_suite_program("velmoranth-editor", {"-n"});
}

bool vel_exe_open_object_file(const std::string& path) {
  return start_suite_program("velmoranth-editor", {"-e", path});
}

bool vel_exe_peek_at_object_file(const std::string& path) {
  return start_suite_program("velmoranth-editor", {"-p", path});
}

bool vel_exe_launch_fonts_manager() {
  return start_suite_program("velmoranth-fonts-manager", {});
}

bool vel_exe_launch_layouts_manager() {
  return start_suite_program("velmoranth-layouts-manager", {});
}

bool vel_exe_launch_remark_codesets_manager() {
  return start_suite_program("velmoranth-codesets-manager", {});
}

bool vel_exe_launch_templates_manager() {
  return start_suite_program("velmoranth-templates-manager", {});
}

bool vel_exe_launch_workspace_tool() {
  return start_suite_program("velmoranth-workspace-tool", {});
}
