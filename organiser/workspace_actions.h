// What the buttons of the "Workspace object files" page and "Open file from
// elsewhere" do. Each action works on a copy of the selected IDs
// (ISO-8859-1, in list order): a refresh while one of its questions is open
// may remove rows. Every failure is told and the action goes on with the
// next file. GUI thread only; the functions without a callback's shape also
// run on a null window stack.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "core/archive.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// Before acting on several files ("open", "peek at"): true for fewer than
// two, else the user's answer to the question (closing it means No).
bool confirm_several_object_files(VelWindowStack* window_stack, const char* verb, size_t count);

// Starts an Editor on each file, without waiting between them (events are
// let through meanwhile); returns how many were started.
int open_object_files(VelWindowStack* window_stack, const VelWorkspace& workspace,
                      const std::vector<std::string>& object_ids);
// Deletes the files after asking, and offers to unlock a deleted file's
// archived copy when it is locked.
void delete_object_files(VelWindowStack* window_stack, const VelWorkspace& workspace,
                         VelArchive* archive, const std::vector<std::string>& object_ids);
// The details window for a single file, or the reason why not.
void show_details_workspace(VelWindowStack* window_stack, const VelWorkspace& workspace,
                            const std::vector<std::string>& object_ids);
// Copies each file where the user chooses; true when the user cancelled a
// save dialog, which ends the copying.
bool copy_object_files_to_elsewhere(VelWindowStack* window_stack, const VelWorkspace& workspace,
                                    const std::vector<std::string>& object_ids);

// The "clicked" handlers; the data is the OrganiserContext.
void new_callback(GtkButton* button, gpointer data);
void open_callback(GtkButton* button, gpointer data);
void open_file_from_elsewhere_callback(GtkButton* button, gpointer data);
void delete_callback(GtkButton* button, gpointer data);
void show_details_workspace_callback(GtkButton* button, gpointer data);
void copy_to_workspace_callback(GtkButton* button, gpointer data);
void copy_to_elsewhere_callback(GtkButton* button, gpointer data);
