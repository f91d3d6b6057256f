// What the buttons of the "Archive" page do, on a copy of the selected IDs
// (ISO-8859-1, in the order of the filtered list the user sees). Every
// failure is told and the action goes on with the next file. GUI thread
// only; the functions without a callback's shape also run on a null window
// stack.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "core/archive.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// Checks each file out through the shared check-out dialog.
void check_out_object_files(VelWindowStack* window_stack, const VelWorkspace& workspace,
                            VelArchive& archive, const std::vector<std::string>& object_ids);
// Starts a read-only Editor on each archived file; returns how many were
// started.
int peek_at_object_files(VelWindowStack* window_stack, VelArchive& archive,
                         const std::vector<std::string>& object_ids);
// Removes or writes each file's lock, whatever its state, without asking.
void unlock_object_files(VelWindowStack* window_stack, VelArchive& archive,
                         const std::vector<std::string>& object_ids);
// Lock waits for another user's commit of a file with the busy window's
// Abort, which ends it and the rows after it without a message.
void lock_object_files(VelWindowStack* window_stack, VelArchive& archive,
                       const std::vector<std::string>& object_ids);
// The details window for a single archived file, or the reason why not.
void show_details_archive(VelWindowStack* window_stack, const VelSettings* settings,
                          VelArchive& archive, const std::vector<std::string>& object_ids);

// The "clicked" handlers; the data is the OrganiserContext.
void check_out_callback(GtkButton* button, gpointer data);
void peek_callback(GtkButton* button, gpointer data);
void unlock_callback(GtkButton* button, gpointer data);
void lock_callback(GtkButton* button, gpointer data);
void show_details_archive_callback(GtkButton* button, gpointer data);
