// What the suite asks of the operating system beyond files: the user's
// language, dates for display, temporary files, where the data and the
// programs are, running commands, opening a file in its default application,
// file identity, and starting the suite's other programs.
//
// Threads: everything here may run on any thread, except
// vel_platform_set_program_folder_path_for_testing (main thread, before any
// other thread starts). A wait for a program runs the calling thread's main
// context, see vel_platform_run_command_line_and_wait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/progress.h"
#include "core/seam.h"

// Index into the supported languages of the user's language, or -1.
// VELMORANTH_USER_LANGUAGE, when it names a supported language, wins over the
// system's list.
int vel_platform_get_user_language_index();

// The date as the user's locale shows it; nullopt for an empty date.
std::optional<std::string> vel_platform_get_date_string(const VelDate& date);

// An unnamed read-write file in the temporary folder ($TMPDIR, else /tmp)
// that disappears when closed; null with the error text.
FILE* vel_platform_create_temp_file();

// The user's private folder for temporary printout files, created on first
// use: a real folder (no link), owned by the user, closed to everyone else.
std::optional<std::string> vel_platform_get_temp_files_folder_path();

// A new, empty file "velmoranth-PID.SIZE.odt" in the private folder, made for
// this process alone (PID the process id, SIZE the size of the running
// executable masked to 31 bits, which tells builds apart); its path.
std::optional<std::string> vel_platform_get_temp_legacy_printout_file_path();

// Why the executable of a process could not be had: a process that does not
// exist is gone for good, one we may not look at may still be running.
enum class VelProcessLookup {
  found,
  no_such_process,
  not_allowed,
};

// The UTF-8 path of the process's executable. When the process has none to
// show, nullopt with the error text, and `lookup` (when given) says why.
std::optional<std::string> vel_platform_get_exe_path(pid_t process_id,
                                                     VelProcessLookup* lookup = nullptr);

// The folder of the shipped components (codesets/, layouts/, templates/,
// fonts/): VELMORANTH_DATA_DIR when set, else ../share/velmoranth beside the
// running executable's folder.
std::optional<std::string> vel_platform_get_install_folder_path();

// The folder that holds the suite's executables: the running executable's.
std::optional<std::string> vel_platform_get_program_folder_path();
// Tests point the program starters at a folder of stand-ins (nullopt: the
// executable's own folder); returns the previous one.
std::optional<std::string> vel_platform_set_program_folder_path_for_testing(
    std::optional<std::string> path);
using VelPlatformProgramFolderScope =
    VelSeamScope<vel_platform_set_program_folder_path_for_testing>;

// Whether the file system of the path (the temporary files folder when the
// path is empty) has room for a printout's temporary files.
bool vel_platform_has_enough_disk_space_for_printing(const std::string& path);

// Starts a program without a shell and without waiting; argv[0] is looked up
// in PATH when it holds no "/". False with the error text when it could not
// be started.
bool vel_platform_run_command_line(const std::vector<std::string>& argv);
// Runs a program and waits for it; a time-out of 0 or less waits for ever.
// True only when it ended by itself with exit status 0. The wait iterates the
// calling thread's thread-default main context (on the main thread the
// default one, where GTK runs), so windows keep redrawing meanwhile, and asks
// `progress` about ten times a second whether to go on (done and total 0). A
// program still running at the time-out, or when progress says stop, is
// asked to end and killed two seconds later; the call returns once it is
// gone. A worker thread without a context of its own waits in a private one.
bool vel_platform_run_command_line_and_wait(const std::vector<std::string>& argv,
                                            int timeout_seconds, const VelProgress& progress = {});

bool vel_platform_open_file_with_default_app(const std::string& path);

// The cores this process may run on: its affinity mask, which
// hardware_concurrency ignores (more workers than cores only take turns).
size_t vel_platform_get_usable_cores();

// Whether both UTF-8 paths name the same file-system object; false when
// either cannot be examined.
bool vel_platform_compare_file_system_paths(const std::string& path1, const std::string& path2);

// Start a program of the suite from the program folder, detached. False with
// the error text when it is missing or cannot be started; whether it then
// gets going is not known here. Paths are UTF-8 and go over as one argument.
bool vel_exe_create_new_object_file();
bool vel_exe_open_object_file(const std::string& path);
bool vel_exe_peek_at_object_file(const std::string& path);
bool vel_exe_launch_fonts_manager();
bool vel_exe_launch_layouts_manager();
bool vel_exe_launch_remark_codesets_manager();
bool vel_exe_launch_templates_manager();
bool vel_exe_launch_workspace_tool();
