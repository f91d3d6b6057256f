#include "toolkit/app_frame.h"

#include <dirent.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxslt/xsltutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <utility>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "toolkit/app_assets.h"
#include "toolkit/file_dialog.h"
#include "toolkit/gfx_text_sheet.h"
#include "toolkit/gui.h"
#include "toolkit/message.h"
#include "toolkit/resources.h"

// Each program defines it; weak, so that the library links into programs
// and tests that never start through the frame.
void vel_init_application_configuration(VelAppConf& configuration) __attribute__((weak));

namespace {

int g_argc = 0;
char** g_argv = nullptr;
VelAppConf g_configuration;
bool g_startup_succeeded = false;
bool g_running = false;

constexpr const char* kWorkspaceToolFailure =
    "An error occured when trying to start the workspace tool.";

// Reads the digits from `pos` up to the character `end`; false when there
// are none or the number exceeds `max`.
bool read_number(const std::string& text, size_t& pos, char end, int64_t max, int64_t& value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    if (value > max) return false;
    ++pos;
  }
  return pos > start && pos < text.size() && text[pos] == end;
}

// "velmoranth-PID.SIZE.odt" or ".out": the names of the temporary printout
// files. False for any other name, and for numbers that do not fit.
bool parse_temp_file_name(const std::string& name, int64_t& pid, int64_t& size) {
  static const std::string prefix = "velmoranth-";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t pos = prefix.size();
  if (!read_number(name, pos, '.', INT_MAX, pid)) return false;
  ++pos;
  // Sizes are masked to 31 bits, so a larger number came from no build.
  if (!read_number(name, pos, '.', 0x7FFFFFFF, size)) return false;
  ++pos;
  std::string ending = name.substr(pos);
  return ending == "odt" || ending == "out";
}

void on_workspace_tool(GSimpleAction*, GVariant*, gpointer) {
  if (!vel_exe_launch_workspace_tool()) vel_message_show_error(nullptr, kWorkspaceToolFailure);
}

void add_application_menu(GtkApplication* application) {
  static const GActionEntry entries[] = {
      {"workspace-tool", on_workspace_tool, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                  nullptr);
  GMenu* menu = g_menu_new();
  GMenu* section = g_menu_new();
  g_menu_append(section, "Workspace Tool", "app.workspace-tool");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
  gtk_application_set_app_menu(application, G_MENU_MODEL(menu));
  g_object_unref(section);
  g_object_unref(menu);
}

void adjust_screen_resolution() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  double dpi = gdk_screen_get_resolution(screen);
  if (dpi <= 0) return;
  double adjusted = vel_app_frame_adjusted_resolution(
      dpi, vel_app_frame_backend_reports_unscaled_resolution(gdk_screen_get_display(screen)));
  if (adjusted != dpi) gdk_screen_set_resolution(screen, adjusted);
}

bool run_startup_steps(GtkApplication* application) {
  if (!vel_app_assets_init_freetype()) return false;
  adjust_screen_resolution();
  add_application_menu(application);
  if (!vel_app_frame_purge_temp_files()) {
    vel_error_append("Couldn't clean up temp files.");
    return false;
  }
  // Looking up the processes of kept files leaves their texts behind.
  vel_error_clear();
  if (!vel_resources_open()) {
    vel_error_append("Couldn't load resources.");
    return false;
  }
  return vel_app_assets_load_icons() && vel_app_assets_load_view_font();
}

void on_startup(GApplication* application, gpointer) {
  // The windows carry the identifier as their class and icon name, as the
  // desktop entry and the icon of the program are named. GTK has set its own
  // class by now, from the program's name.
  const char* id = g_application_get_application_id(application);
  gdk_set_program_class(id);
  gtk_window_set_default_icon_name(id);
  vel_error_clear();
  g_startup_succeeded = run_startup_steps(GTK_APPLICATION(application));
}

void on_activate(GApplication*, gpointer data) {
  auto* configuration = static_cast<VelAppConf*>(data);
  if (!g_startup_succeeded) {
    vel_error_append("Startup failed.");
    vel_message_show_error(nullptr, vel_error_get());
    return;
  }
  if (!g_running) {
    g_running = true;
    if (configuration->run != nullptr) configuration->run(g_argc, g_argv);
    return;
  }
  if (configuration->present != nullptr) {
    configuration->present(GTK_APPLICATION(g_application_get_default()), configuration);
  }
}

int on_command_line(GApplication* application, GApplicationCommandLine*, gpointer) {
  g_application_activate(application);
  return 0;
}

void on_shutdown(GApplication*, gpointer) {
  vel_file_dialog_clean_up();
  vel_gfx_text_sheet_clean_up();
  vel_gui_style_clean_up();
  vel_resources_clean_up();
  vel_app_assets_clean_up();
  xsltCleanupGlobals();
  xmlCleanupParser();
}

}  // namespace

int vel_main(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  g_setenv("GTK_THEME", "Adwaita", TRUE);
  // Everything is drawn with cairo; left on, GDK loads the GL drivers only
  // to choose a visual, which costs about a third of a second and 50 MB at
  // every start.
  g_setenv("GDK_GL", "disable", FALSE);
  if (vel_init_application_configuration == nullptr) {
    g_printerr("The program supplies no application configuration.\n");
    return 1;
  }
  vel_init_application_configuration(g_configuration);
  // The dropdown panel's grab and placement and the centred busy window
  // depend on X11.
  gdk_set_allowed_backends("x11");
  if (!g_application_id_is_valid(g_configuration.application_id.c_str())) {
    g_printerr("Invalid application identifier \"%s\".\n", g_configuration.application_id.c_str());
    return 1;
  }
  // Every start is a process of its own, so no instance forwards to another.
  GtkApplication* application =
      gtk_application_new(g_configuration.application_id.c_str(),
                          static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                         G_APPLICATION_NON_UNIQUE));
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &g_configuration);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), nullptr);
  g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), &g_configuration);
  g_signal_connect(application, "startup", G_CALLBACK(on_startup), &g_configuration);
  // The program's own arguments are for `run`, never for GTK.
  int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  return status;
}

bool vel_app_frame_is_stale_temp_file_name(const std::string& name) {
  int64_t pid = 0;
  int64_t size = 0;
  if (!parse_temp_file_name(name, pid, size) || pid <= 0) return false;
  VelProcessLookup lookup = VelProcessLookup::not_allowed;
  std::optional<std::string> exe = vel_platform_get_exe_path(static_cast<pid_t>(pid), &lookup);
  if (lookup == VelProcessLookup::no_such_process) return true;
  if (!exe) return false;
  // The link reaches the running file even after a rebuild replaced it.
  struct stat st;
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  if (stat(link.c_str(), &st) != 0) return false;
  return (static_cast<int64_t>(st.st_size) & 0x7FFFFFFF) != size;
}

bool vel_app_frame_purge_temp_files_in_folder(const std::string& folder) {
  std::optional<std::string> fs_folder = vel_fs_utils_convert_utf8_to_osfsenc(folder);
  if (!fs_folder) return false;
  DIR* dir = opendir(fs_folder->c_str());
  if (dir == nullptr) {
    vel_error_set_from_errno();
    vel_error_append("Couldn't open temp files folder.");
    return false;
  }
  int fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    // Failed deletions are left for the next start.
    if (vel_app_frame_is_stale_temp_file_name(entry->d_name)) unlinkat(fd, entry->d_name, 0);
  }
  closedir(dir);
  return true;
}

bool vel_app_frame_purge_temp_files() {
  std::optional<std::string> folder = vel_platform_get_temp_files_folder_path();
  if (!folder) {
    vel_error_append("Couldn't open temp files folder.");
    return false;
  }
  return vel_app_frame_purge_temp_files_in_folder(*folder);
}

double vel_app_frame_adjusted_resolution(double dpi, bool backend_reports_unscaled) {
  return backend_reports_unscaled && dpi >= 144 ? dpi / 2 : dpi;
}

bool vel_app_frame_backend_reports_unscaled_resolution(GdkDisplay*) {
  // The frame runs on X11 only, where GDK already divides by the window
  // scale; halving again would shrink every text.
  const char* force = g_getenv("VELMORANTH_HALVE_HIGH_RESOLUTION");
  return force != nullptr && g_strcmp0(force, "1") == 0;
}

VelAppRunningContext::VelAppRunningContext(void* context)
    : previous_(std::exchange(g_configuration.running_context, context)) {}

VelAppRunningContext::~VelAppRunningContext() {
  g_configuration.running_context = previous_;
}
