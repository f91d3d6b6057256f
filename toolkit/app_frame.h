// Every program starts, runs and ends through this frame: vel_main asks the
// program for its configuration, prepares what every window needs, runs the
// program's session on the first activation and releases the process-wide
// state at the end.
#pragma once

#include <gtk/gtk.h>

#include <string>

struct VelAppConf;

using VelAppRunFunction = void (*)(int argc, char** argv);
using VelAppPresentFunction = void (*)(GtkApplication* application, VelAppConf* configuration);

struct VelAppConf {
  // A reverse-domain identifier, one per program.
  std::string application_id;
  // The program's whole session; called once.
  VelAppRunFunction run = nullptr;
  // Brings the program's windows forward on later activations; may be null.
  VelAppPresentFunction present = nullptr;
  // The program's context record while its session runs: owned by `run`,
  // published with VelAppRunningContext so that `present` reaches it here.
  void* running_context = nullptr;
};

// Publishes the run's context record in the configuration for as long as it
// lives (main thread only).
class VelAppRunningContext {
 public:
  explicit VelAppRunningContext(void* context);
  ~VelAppRunningContext();
  VelAppRunningContext(const VelAppRunningContext&) = delete;
  VelAppRunningContext& operator=(const VelAppRunningContext&) = delete;

 private:
  void* previous_;
};

// Supplied by each program; the frame calls it once, before GTK is used.
void vel_init_application_configuration(VelAppConf& configuration);

// Runs the program on the X11 backend; GTK never sees argv, which goes to
// `run` unchanged. The application's exit status.
int vel_main(int argc, char** argv);

// Deletes the stale temporary printout files of the private temporary files
// folder. False with the error text when the folder cannot be listed.
bool vel_app_frame_purge_temp_files();
// The same over one folder.
bool vel_app_frame_purge_temp_files_in_folder(const std::string& folder);
// Whether a file of that name in the temporary files folder belongs to no
// running process of this build: its process is gone, or it runs an
// executable of another size. Names of other files, numbers that do not
// parse and processes that cannot be examined are kept.
bool vel_app_frame_is_stale_temp_file_name(const std::string& name);

// The resolution the frame sets for a screen that reports `dpi`: halved from
// 144 on, but only where the backend reports the unscaled resolution of the
// screen (X11 divides by the window scale itself).
double vel_app_frame_adjusted_resolution(double dpi, bool backend_reports_unscaled);
// Whether the display's backend reports unscaled resolutions; the
// environment variable VELMORANTH_HALVE_HIGH_RESOLUTION=1 forces it.
bool vel_app_frame_backend_reports_unscaled_resolution(GdkDisplay* display);
