// The user's workspace: one folder with the object files, the components the
// programs use (codesets, layouts, templates, fonts) and the settings file.
// A pointer file in the user's configuration folder says where it lives, so
// every program of the suite opens the same one. The opened workspace keeps
// an index of its object files that incremental refreshes keep current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/folder_index.h"
#include "core/list.h"
#include "core/object_file.h"
#include "core/seam.h"
#include "core/progress.h"
#include "core/settings.h"

struct VelWorkspace;

// One object file of the documents folder as the last refresh saw it. Its
// file state tells a changed file.
struct VelWorkspaceObjectFile : VelListNode<VelWorkspaceObjectFile>, VelFolderIndexEntry {
  std::string path;       // UTF-8
  std::string object_id;  // ISO-8859-1, decoded from the file name
  // Null when the file could not be read.
  std::unique_ptr<VelObjectFileSummary> summary;
  // 1 when the summary's object ID equals the one decoded from the file name.
  uint32_t id_matches = 0;
  // The workspace whose index holds the entry; null once taken out.
  VelWorkspace* workspace = nullptr;
};

using VelWorkspaceObjectFileCallback = void (*)(VelWorkspaceObjectFile* entry, void* data);

struct VelWorkspace {
  std::string codesets_folder_path;   // UTF-8
  std::string fonts_folder_path;      // UTF-8; neither checked nor made
  std::string layouts_folder_path;    // UTF-8
  std::string documents_folder_path;  // UTF-8
  std::string templates_folder_path;  // UTF-8
  std::string folder_path;            // UTF-8, without a trailing delimiter
  // Made for the folder; not loaded by opening.
  std::unique_ptr<VelSettings> settings;
  // Entries not seen by the current refresh come first; each refresh moves
  // the entries it sees to the end.
  VelList<VelWorkspaceObjectFile> object_files;
  // Set by the caller; any may be null. A callback must not destroy entries
  // or refresh the workspace; it may keep the entry until it is announced as
  // removed (the entry is freed right after that announcement).
  VelWorkspaceObjectFileCallback added_callback = nullptr;
  void* added_callback_data = nullptr;
  VelWorkspaceObjectFileCallback changed_callback = nullptr;
  void* changed_callback_data = nullptr;
  VelWorkspaceObjectFileCallback removed_callback = nullptr;
  void* removed_callback_data = nullptr;
  // The number of the last refresh.
  uint32_t generation = 0;
  // The index's entries by file name. Kept by the refresh and
  // vel_workspace_object_file_destroy.
  VelFolderIndex<VelWorkspaceObjectFile> object_files_by_name;
};

// The home folder joined with "Velmoranth Workspace"; nullopt when the home
// folder's name cannot be converted to UTF-8.
std::optional<std::string> vel_workspace_get_default_folder_path();

// The workspace folder named in the pointer file. A missing pointer file is
// true with nullopt; a bad one is false with the error text.
// A relative path is refused like any other unreadable content.
bool vel_workspace_get_saved_folder_path(std::optional<std::string>& path);
// Where the pointer file exists but cannot be used (unreadable, or naming no
// folder): "The stored workspace location at PATH could not be used." with
// the reason below it. Nullopt for a missing pointer file or a usable one.
std::optional<std::string> vel_workspace_describe_unusable_saved_location();
// Replaces the pointer file safely with one naming the folder, or deletes it
// for nullopt (a missing file counts as deleted).
bool vel_workspace_save_folder_path(const std::optional<std::string>& path);

// Makes a new workspace folder, which must not exist yet, with the shipped
// codesets, layouts and templates, and saves it in the pointer file. A failure
// removes everything that was made and leaves the pointer file as it was.
bool vel_workspace_create(const std::string& folder_path);

// The workspace of the folder (UTF-8; a trailing delimiter is dropped), with
// missing subfolders made and unchanged shipped layouts upgraded. Its settings
// are made for the folder, not loaded. Null without error text when the folder
// does not exist, with it when a subfolder cannot be made.
std::unique_ptr<VelWorkspace> vel_workspace_open_folder(const std::string& folder_path);
// The saved workspace (or the default one), opened as vel_workspace_open_folder does.
std::unique_ptr<VelWorkspace> vel_workspace_open();
// Frees paths, settings and index without announcing anything; null accepted.
void vel_workspace_close(VelWorkspace* workspace);

// Brings the index up to date with the documents folder: announces new
// files as added and files of another size or modification time as changed
// (reading only their summaries), then files that are gone as removed.
// Stopped through `progress` (one step per folder entry, total unknown), it
// announces what it met so far and removes nothing.
void vel_workspace_refresh(VelWorkspace& workspace, const VelProgress& progress = {});
// The Organiser's refresh of the documents folder from one listing: first the
// hidden temporary files whose ctime is over `stale_temporary_seconds` old are
// deleted, then the index is brought up to date as by vel_workspace_refresh.
void vel_workspace_clean_up_and_refresh(VelWorkspace& workspace, int64_t stale_temporary_seconds,
                                        const VelProgress& progress = {});

// Unlinks the entry from its index and frees it with its summary; null accepted.
void vel_workspace_object_file_destroy(VelWorkspaceObjectFile* entry);

// The path of the object file of the ID (ISO-8859-1) in the documents folder.
std::optional<std::string> vel_workspace_create_object_file_path(const VelWorkspace& workspace,
                                                                 const std::string& object_id);
// 1 when the object file of the ID exists, 0 when not or when it cannot be examined.
int vel_workspace_get_object_file_status(const VelWorkspace& workspace,
                                         const std::string& object_id);
// Whether the path lies directly in the documents folder.
bool vel_workspace_has_object_file_path(const VelWorkspace& workspace, const std::string& path);

// A shipped layout as an earlier release shipped it, recognised by its MD5
// digest (32 lowercase hexadecimal characters).
struct VelWorkspaceEarlierLayout {
  const char* file_name;
  const char* md5;
};

// The earlier shipped versions that opening a workspace replaces.
std::span<const VelWorkspaceEarlierLayout> vel_workspace_get_earlier_shipped_layouts();

// Replaces layouts of the workspace that equal an earlier shipped version:
// "standard.layout" is deleted and the missing shipped layouts are installed
// again; every other file is overwritten with its shipped namesake. Entries
// are checked in order; failures are passed over.
void vel_workspace_upgrade_shipped_layouts(const VelWorkspace& workspace,
                                           std::span<const VelWorkspaceEarlierLayout> earlier);

// Tests point the home and configuration folders elsewhere (GLib reads them
// once per process); nullopt restores GLib's. Returns the previous ones.
struct VelWorkspaceUserFolders {
  std::optional<std::string> home_folder;
  std::optional<std::string> config_folder;
};
VelWorkspaceUserFolders vel_workspace_set_user_folders_for_testing(VelWorkspaceUserFolders folders);
using VelWorkspaceUserFoldersScope = VelSeamScope<vel_workspace_set_user_folders_for_testing>;
