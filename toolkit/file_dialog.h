// Choosing files and folders in the platform's file chooser, with filters
// built from the file-type table and, for open and save dialogs, the folder
// last used during this run for the same list of types. GUI thread only.
//
// Paths come back in UTF-8. A cancelled dialog gives nothing; so does a chosen
// name that cannot be converted to UTF-8, after the user was told why in an
// error message (through the message runner, toolkit/message.h).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/file_types.h"
#include "core/seam.h"

struct VelWindowStack;

enum class VelFileDialogKind { open, open_multiple, save, folder };

struct VelFileDialogFilter {
  std::string name;
  std::vector<std::string> media_types;
  std::vector<std::string> patterns;
  bool operator==(const VelFileDialogFilter&) const = default;
};

// What a dialog shows. The start folder and suggested name are UTF-8; the
// start folder is empty when none is remembered.
struct VelFileDialogRequest {
  VelFileDialogKind kind = VelFileDialogKind::open;
  std::string title;
  std::string accept_label;
  std::string cancel_label;
  std::vector<VelFileDialogFilter> filters;
  int selected_filter = -1;
  std::string start_folder;
  std::string suggested_name;
  bool confirm_overwrite = false;
  GtkWindow* parent = nullptr;
};

// The user's answer: accepted with the chosen names in the file-system
// encoding, in the dialog's order, or not accepted.
struct VelFileDialogAnswer {
  bool accepted = false;
  std::vector<std::string> file_names;
};

using VelFileDialogRunner = std::function<VelFileDialogAnswer(const VelFileDialogRequest&)>;

// Replaces the native chooser (tests; an empty function restores it) and
// returns the previous runner.
VelFileDialogRunner vel_file_dialog_set_runner(VelFileDialogRunner runner);
using VelFileDialogRunnerScope = VelSeamScope<vel_file_dialog_set_runner>;

// The remembered-folder key of a list of types, and the filters with the
// index of the selected one.
std::string vel_file_dialog_make_key(const VelFileType* types, int count);
std::vector<VelFileDialogFilter> vel_file_dialog_make_filters(const char* filter_name,
                                                              const VelFileType* types, int count,
                                                              int* selected);
// The folder remembered for the types, if any.
std::optional<std::string> vel_file_dialog_get_remembered_folder(const VelFileType* types,
                                                                 int count);

std::optional<std::string> vel_file_dialog_get_file_path_for_reading_(VelWindowStack* stack,
                                                                      const char* title,
                                                                      const char* filter_name,
                                                                      const VelFileType* types,
                                                                      int count);
// Names that cannot be converted are left out; empty when nothing is left.
std::vector<std::string> vel_file_dialog_get_multiple_file_paths_for_reading_(
    VelWindowStack* stack, const char* title, const char* filter_name, const VelFileType* types,
    int count);
std::optional<std::string> vel_file_dialog_get_file_path_for_writing(VelWindowStack* stack,
                                                                     const char* suggested_name,
                                                                     VelFileType type);
// object_id is Latin-1.
std::optional<std::string> vel_file_dialog_get_printout_file_path(VelWindowStack* stack,
                                                                  const std::string& object_id,
                                                                  VelFileType type);
std::optional<std::string> vel_file_dialog_get_folder_path(VelWindowStack* stack,
                                                           const char* title);

// Forgets the remembered folders (at shutdown).
void vel_file_dialog_clean_up();
