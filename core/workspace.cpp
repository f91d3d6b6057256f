/*
 * Finds, creates and opens a workspace folder, and keeps the user's chosen location in a small XML
 * pointer file in the user config folder. Creating copies the shipped codesets, layouts and
 * templates from the install folder and records the path, undoing what it made if any step fails.
 * Opening makes any missing subfolders, builds the settings and replaces shipped layouts that
 * still match an earlier shipped version. Each public function wraps a static worker in
 * vel_error_guard, and the workers report failure by setting the error and returning false or
 * empty. Refreshing lists the documents folder and passes WorkspaceRefresh hooks to
 * object_files_by_name.refresh, which builds, keeps and announces the indexed object files.
 */
#include "core/workspace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <glib.h>
#include <libxml/tree.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file_reader.h"
#include "core/platform.h"
#include "core/stream.h"
#include "core/util.h"
#include "core/xml.h"

namespace {

// Made in the home folder; vel_workspace_open uses it only when no location has been saved.
constexpr const char kDefaultFolderName[] = "Velmoranth Workspace";
// Subfolder of the user config folder that holds the pointer file.
constexpr const char kPointerFolderName[] = "velmoranth";
constexpr const char kPointerFileName[] = "velmoranth.xml";
// The one earlier layout that is reinstalled through install_shipped_components instead of copied
// over directly.
constexpr const char kStandardLayout[] = "standard.layout";

// The shipped kinds, in the order they are installed.
constexpr const char* kShippedKinds[] = {"codesets", "layouts", "templates"};

// When engaged, these replace glib's home and config folders;
// vel_workspace_set_user_folders_for_testing swaps them.
std::optional<std::string> g_home_folder_for_testing;
std::optional<std::string> g_config_folder_for_testing;

// This is the first release of the shipped layouts, so none of their files
// can be an earlier version yet. When a shipped layout changes, the digest of
// the version it replaces goes here: "standard.layout" first, then the
// bundled layouts' previous versions, then the versions before those.
constexpr std::array<VelWorkspaceEarlierLayout, 0> kEarlierShippedLayouts = {};

// Applied to locations read from the pointer file and to the folder given to create, so both forms
// compare alike; for example "/w/ws//" becomes "/w/ws".
std::string without_ending_delimiters(const std::string& path) {
  std::string stripped = path;
  vel_fs_utils_strip_ending_path_delimiters(stripped);
  // The root folder keeps its one delimiter.
  if (stripped.empty() && !path.empty()) stripped.push_back('/');
  return stripped;
}

// Gives "<config>/velmoranth", with the test override taking precedence over glib. A missing or
// empty config folder is an error, so nothing is ever placed relative to the working folder.
std::optional<std::string> get_pointer_folder_path() {
  std::optional<std::string> config;
  if (g_config_folder_for_testing) {
    config = g_config_folder_for_testing;
  } else {
    const char* dir = g_get_user_config_dir();
    if (dir != nullptr) config = vel_fs_utils_convert_glibfsenc_to_utf8(dir);
  }
  if (!config || config->empty()) {
    vel_error_set("Error locating user config dir.");
    return std::nullopt;
  }
  return vel_fs_utils_create_path_in_folder(*config, kPointerFolderName);
}

std::optional<std::string> get_pointer_file_path() {
  std::optional<std::string> folder = get_pointer_folder_path();
  if (!folder) return std::nullopt;
  return vel_fs_utils_create_path_in_folder(*folder, kPointerFileName);
}

// Succeeds when the folder already exists as a folder or was just created with its parents.
// Something else at that path, or a failed lookup, fails, and this message replaces any
// lower-level error.
bool make_pointer_folder() {
  std::optional<std::string> folder = get_pointer_folder_path();
  if (!folder) return false;
  VelFsInfo info;
  bool ok = vel_fs_utils_get_info(*folder, info);
  if (ok && info.exists == 0)
    ok = vel_fs_utils_create_folder_recursively(*folder);
  else if (ok && info.is_folder == 0)
    ok = false;
  if (!ok) vel_error_set("Error creating/accessing directory for settings in user config dir.");
  return ok;
}

// Deletes a folder that this module made, with the files in it.
void delete_folder_with_files(const std::string& path) {
  // Only the entries directly inside are removed, each as a file, and the results are ignored.
  // Removing the folder itself comes last, once it should be empty.
  VelFsInfo info;
  if (!vel_fs_utils_get_info(path, info) || info.is_folder == 0) return;
  if (DIR* folder = vel_fs_utils_open_folder(path)) {
    std::optional<std::string> name;
    while (vel_fs_utils_next_folder_entry(folder, name) && name) {
      if (*name == "." || *name == "..") continue;
      vel_fs_utils_delete_file_if_exists(vel_fs_utils_create_path_in_folder(path, *name));
    }
    vel_fs_utils_close_folder(folder);
  }
  vel_fs_utils_delete_folder_if_exists(path);
}

// Copies the regular files of the install folder's subfolder `kind` into the
// workspace's subfolder of that name, never over an existing file. On failure
// a target folder made here is removed again with its files.
bool install_shipped_components(const std::string& workspace_folder, const char* kind) {
  // No install folder is a failure, but an install folder without this kind (checked next) is
  // success with nothing copied.
  std::optional<std::string> install = vel_platform_get_install_folder_path();
  if (!install) return false;
  std::string source = vel_fs_utils_create_path_in_folder(*install, kind);
  VelFsInfo info;
  if (!vel_fs_utils_get_info(source, info)) return false;
  if (info.exists == 0) return true;

  std::string target = vel_fs_utils_create_path_in_folder(workspace_folder, kind);
  if (!vel_fs_utils_get_info(target, info)) return false;
  bool made_target = false;
  // made_target records ownership: only a folder created by this call is removed on failure.
  if (info.exists == 0) {
    made_target = vel_fs_utils_create_folder(target);
    // Made meanwhile by another program: that one's, never removed here.
    if (!made_target && (vel_fs_utils_get_last_errno() != EEXIST ||
                         !vel_fs_utils_get_info(target, info) || info.is_folder == 0)) {
      return false;
    }
    // The failed create left an EEXIST error set; it is cleared because this case counts as
    // success.
    vel_error_clear();
  }

  bool ok = true;
  DIR* folder = vel_fs_utils_open_folder(source);
  if (folder == nullptr) ok = false;
  // The loop ends successfully when the listing yields no further name, and with failure on a read
  // error, a lookup error or a failed copy. Non-regular entries are skipped, and so are files that
  // already exist in the workspace, so files the user edited stay as they are.
  while (ok) {
    std::optional<std::string> name;
    if (!vel_fs_utils_next_folder_entry(folder, name)) {
      ok = false;
      break;
    }
    if (!name) break;
    if (*name == "." || *name == "..") continue;
    std::string source_file = vel_fs_utils_create_path_in_folder(source, *name);
    if (!vel_fs_utils_get_info(source_file, info)) {
      ok = false;
      break;
    }
    if (info.is_regular_file == 0) continue;
    std::string target_file = vel_fs_utils_create_path_in_folder(target, *name);
    if (!vel_fs_utils_get_info(target_file, info)) {
      ok = false;
      break;
    }
    if (info.exists != 0) continue;
    ok = vel_stream_copy_from_file_path_to_file_path(source_file, target_file);
  }
  // A failed close also counts as failure, even when every copy succeeded.
  if (folder != nullptr && !vel_fs_utils_close_folder(folder)) ok = false;

  if (!ok && made_target) {
    // The error is saved first because the cleanup calls may replace it; the caller then sees why
    // the install failed.
    std::string error = vel_error_get();
    delete_folder_with_files(target);
    vel_error_set(error);
  }
  return ok;
}

// Makes a subfolder of an opened workspace when it is missing. Another
// program opening the workspace may make it at the same moment: a folder
// that is there afterwards is success.
bool ensure_folder(const std::string& path) {
  VelFsInfo info;
  if (!vel_fs_utils_get_info(path, info)) return false;
  if (info.exists == 0) {
    // A folder created here is taken to be a folder without looking it up again.
    if (vel_fs_utils_create_folder(path)) return true;
    if (vel_fs_utils_get_last_errno() != EEXIST || !vel_fs_utils_get_info(path, info)) {
      return false;
    }
    vel_error_clear();
  }
  if (info.is_folder == 0) {
    vel_error_set_utf8_printf("Not a folder: %s", path.c_str());
    return false;
  }
  return true;
}

// The workspace's part of a refresh: only regular files are indexed, and
// every new or changed file has its summary read before it is announced.
struct WorkspaceRefresh {
  // Each file is examined once, for its type and times; nothing else looks
  // at an unchanged file.
  static constexpr bool examines_files = true;

  // Joining "-" and then dropping it leaves the documents folder with the delimiter the joiner
  // uses: "/w/documents" becomes "/w/documents/-" and then "/w/documents/", which make extends
  // with each name.
  WorkspaceRefresh(VelWorkspace& owner, int listed_folder_fd)
      : workspace(owner),
        folder_fd(listed_folder_fd),
        // Joined once: every entry's path is this and its name.
        path_prefix(vel_fs_utils_create_path_in_folder(owner.documents_folder_path, "-")) {
    path_prefix.pop_back();
  }

  VelWorkspace& workspace;
  // The listed folder, where the summaries are read.
  int folder_fd;
  std::string path_prefix;

  static bool is_regular(const struct stat* st) { return st != nullptr && S_ISREG(st->st_mode); }

  // Returning null leaves the entry out of the index. This happens for anything that is not a
  // regular file or whose name does not parse as an object file name. The unnamed int argument is
  // not used.
  std::unique_ptr<VelWorkspaceObjectFile> make(std::string_view name, int, const struct stat* st) {
    if (!is_regular(st)) return nullptr;
    // Valid FAT-safe names are ASCII, so the name on disk is its UTF-8 name.
    std::optional<std::string> object_id =
        vel_object_file_extract_object_id_from_fat_safe_file_name(name, VEL_FILE_TYPE_OBJECT);
    if (!object_id) return nullptr;
    auto entry = std::make_unique<VelWorkspaceObjectFile>();
    entry->path.reserve(path_prefix.size() + name.size());
    entry->path.append(path_prefix).append(name);
    entry->object_id = std::move(*object_id);
    entry->workspace = &workspace;
    return entry;
  }
  // Gone or unexaminable: left as it was, so it counts as unseen.
  bool keep(VelWorkspaceObjectFile&, int, const struct stat* st) { return is_regular(st); }
  // The summary is read relative to the listing's descriptor by file name, so it comes from the
  // folder that was listed. id_matches is 1 only when a summary was read and its id equals the id
  // taken from the file name; an unreadable summary gives 0.
  void read_summary(VelWorkspaceObjectFile& entry) const {
    entry.summary =
        vel_object_file_io_read_summary_in_folder(folder_fd, entry.file_name.c_str(), entry.path);
    entry.id_matches = entry.summary && entry.summary->object_id == entry.object_id ? 1 : 0;
  }
  // The summary is read before the callback runs, so the added and changed callbacks see it. Each
  // callback is optional. Removal reads nothing.
  void added(VelWorkspaceObjectFile& entry) {
    read_summary(entry);
    if (workspace.added_callback) workspace.added_callback(&entry, workspace.added_callback_data);
  }
  void changed(VelWorkspaceObjectFile& entry) {
    read_summary(entry);
    if (workspace.changed_callback) {
      workspace.changed_callback(&entry, workspace.changed_callback_data);
    }
  }
  void removed(VelWorkspaceObjectFile& entry) {
    if (workspace.removed_callback) {
      workspace.removed_callback(&entry, workspace.removed_callback_data);
    }
  }
};

}  // namespace

// Uses the test override or glib's home folder; with neither it returns nullopt without setting an
// error. For example, a home of "/home/u" gives "/home/u/Velmoranth Workspace".
static std::optional<std::string> workspace_get_default_folder_path() {
  std::optional<std::string> home;
  if (g_home_folder_for_testing) {
    home = g_home_folder_for_testing;
  } else {
    const char* dir = g_get_home_dir();
    if (dir != nullptr) home = vel_fs_utils_convert_glibfsenc_to_utf8(dir);
  }
  if (!home) return std::nullopt;
  return vel_fs_utils_create_path_in_folder(*home, kDefaultFolderName);
}

std::optional<std::string> vel_workspace_get_default_folder_path() {
  return vel_error_guard([&] { return workspace_get_default_folder_path(); });
}

// There are three outcomes: false with an error set, true with path empty when no pointer file
// exists, and true with a path. The expected shape is a root element containing a "workspace"
// child with a non-empty absolute "path" attribute. The root's name is not checked.
static bool workspace_get_saved_folder_path(std::optional<std::string>& path) {
  path.reset();
  std::optional<std::string> file_path = get_pointer_file_path();
  if (!file_path) return false;
  VelXmlDocPtr document;
  if (!vel_xml_parse_file_if_exists(document, *file_path)) return false;
  if (!document) return true;
  xmlNode* root = vel_xml_get_root_element(document.get());
  if (root == nullptr) {
    vel_error_set("Missing XML root element.");
    return false;
  }
  xmlNode* workspace = vel_xml_get_required_distinct_child_node(root, "workspace");
  if (workspace == nullptr) return false;
  std::optional<std::string> value =
      vel_xml_get_nonempty_required_attribute_value_as_utf8(workspace, "path");
  if (!value) return false;
  // Resolved against each program's own working folder, a relative path
  // would name a different workspace in every program.
  if (!g_path_is_absolute(value->c_str())) {
    vel_error_set_utf8_printf("The workspace location \"%s\" is not an absolute path.",
                              value->c_str());
    return false;
  }
  // Trailing delimiters are dropped, so "/w/ws/" is reported as "/w/ws".
  path = without_ending_delimiters(*value);
  return true;
}

bool vel_workspace_get_saved_folder_path(std::optional<std::string>& path) {
  return vel_error_guard([&] { return workspace_get_saved_folder_path(path); });
}

// Returns a message only when the pointer file cannot be read or names a folder that is missing,
// is not a folder or cannot be looked up. It returns nullopt when the pointer path is unknown, no
// pointer file exists or the folder is usable. The message names the pointer file and then gives
// the reason after a blank line.
static std::optional<std::string> workspace_describe_unusable_saved_location() {
  std::optional<std::string> file_path = get_pointer_file_path();
  if (!file_path) return std::nullopt;
  std::optional<std::string> folder;
  std::string reason;
  if (!workspace_get_saved_folder_path(folder)) {
    reason = vel_error_get();
  } else if (!folder) {
    return std::nullopt;
  } else {
    VelFsInfo info;
    if (!vel_fs_utils_get_info(*folder, info)) {
      reason = vel_error_get();
    } else if (info.exists == 0) {
      reason = "The folder \"" + *folder + "\" does not exist.";
    } else if (info.is_folder == 0) {
      reason = "\"" + *folder + "\" is not a folder.";
    } else {
      return std::nullopt;
    }
  }
  return "The stored workspace location at " + *file_path + " could not be used.\n\n" + reason;
}

std::optional<std::string> vel_workspace_describe_unusable_saved_location() {
  return vel_error_guard([&] { return workspace_describe_unusable_saved_location(); });
}

// An empty path removes the pointer file. A value replaces the file's content with a fresh
// document, making the settings folder first when it is missing.
static bool workspace_save_folder_path(const std::optional<std::string>& path) {
  if (!path) {
    std::optional<std::string> file_path = get_pointer_file_path();
    return file_path && vel_fs_utils_delete_file_if_exists(*file_path);
  }
  if (!make_pointer_folder()) return false;
  std::optional<std::string> file_path = get_pointer_file_path();
  if (!file_path) return false;
  VelXmlDocPtr document = vel_xml_new_doc();
  if (!document) return false;
  xmlNode* root = vel_xml_add_root_element(document.get(), "velmoranth");
  xmlNode* workspace = root != nullptr ? vel_xml_add_child_element(root, "workspace") : nullptr;
  if (workspace == nullptr || vel_xml_set_attribute(workspace, "path", *path) == nullptr) {
    return false;
  }
  return vel_xml_write_to_file(document.get(), *file_path, "UTF-8");
}

bool vel_workspace_save_folder_path(const std::optional<std::string>& path) {
  return vel_error_guard([&] { return workspace_save_folder_path(path); });
}

// An existing folder is refused, so the undo below only ever removes folders that this call made.
static bool workspace_create(const std::string& folder_path) {
  std::string path = without_ending_delimiters(folder_path);
  VelFsInfo info;
  if (!vel_fs_utils_get_info(path, info)) return false;
  if (info.exists != 0) {
    vel_error_set_utf8_printf("The folder \"%s\" already exists.", path.c_str());
    return false;
  }
  if (!vel_fs_utils_create_folder(path)) return false;

  // installed counts the kinds that were copied completely. A kind that failed has already removed
  // any folder it made.
  size_t installed = 0;
  bool ok = true;
  for (const char* kind : kShippedKinds) {
    if (!install_shipped_components(path, kind)) {
      ok = false;
      break;
    }
    ++installed;
  }
  // The location is saved only after every kind is installed. If saving fails, everything is
  // undone, so no pointer is left to a half-made workspace.
  if (ok) ok = vel_workspace_save_folder_path(path);
  if (ok) return true;

  // Undo in reverse order, keeping the message of what failed.
  std::string error = vel_error_get();
  while (installed > 0) {
    --installed;
    delete_folder_with_files(vel_fs_utils_create_path_in_folder(path, kShippedKinds[installed]));
  }
  // Removed last, once the kind subfolders are gone.
  vel_fs_utils_delete_folder_if_exists(path);
  vel_error_set(error);
  return false;
}

bool vel_workspace_create(const std::string& folder_path) {
  return vel_error_guard([&] { return workspace_create(folder_path); });
}

// Every slash at the end is dropped except when the path is "/" itself; for example, "/w//"
// becomes "/w". A missing path or one that is not a folder gives null.
static std::unique_ptr<VelWorkspace> workspace_open_folder(const std::string& folder_path) {
  // Kept without a trailing delimiter, as the pointer file gives it.
  std::string folder = folder_path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  VelFsInfo info;
  if (!vel_fs_utils_get_info(folder, info) || info.is_folder == 0) return nullptr;

  auto workspace = std::make_unique<VelWorkspace>();
  workspace->folder_path = folder;
  workspace->codesets_folder_path = vel_fs_utils_create_path_in_folder(folder, "codesets");
  workspace->fonts_folder_path = vel_fs_utils_create_path_in_folder(folder, "fonts");
  workspace->layouts_folder_path = vel_fs_utils_create_path_in_folder(folder, "layouts");
  workspace->documents_folder_path = vel_fs_utils_create_path_in_folder(folder, "documents");
  workspace->templates_folder_path = vel_fs_utils_create_path_in_folder(folder, "templates");
  // Settings are built before any subfolder is made, so a settings failure changes nothing on
  // disk.
  workspace->settings = vel_settings_new(folder);
  if (!workspace->settings) return nullptr;

  // Only these four are made when missing; the fonts path is set but not made.
  for (const std::string* path :
       {&workspace->codesets_folder_path, &workspace->layouts_folder_path,
        &workspace->documents_folder_path, &workspace->templates_folder_path}) {
    if (!ensure_folder(*path)) return nullptr;
  }
  // Runs once the layouts folder exists. It returns nothing, so a failed upgrade does not stop
  // opening.
  vel_workspace_upgrade_shipped_layouts(*workspace, vel_workspace_get_earlier_shipped_layouts());
  return workspace;
}

std::unique_ptr<VelWorkspace> vel_workspace_open_folder(const std::string& folder_path) {
  return vel_error_guard([&] { return workspace_open_folder(folder_path); });
}

// Tries the saved location first, then the default one. The default folder is not created here, so
// opening fails when it does not exist.
std::unique_ptr<VelWorkspace> vel_workspace_open() {
  return vel_error_guard([&]() -> std::unique_ptr<VelWorkspace> {
    std::optional<std::string> folder;
    // An unreadable pointer file is no reason not to try the default folder.
    if (!vel_workspace_get_saved_folder_path(folder)) folder.reset();
    if (!folder) folder = vel_workspace_get_default_folder_path();
    if (!folder) return nullptr;
    return workspace_open_folder(*folder);
  });
}

// Takes ownership back from a pointer released from the unique_ptr returned by open.
void vel_workspace_close(VelWorkspace* workspace) {
  delete workspace;
}

// A failed listing ends the refresh with its error held by the guard and the index left as it was.
// Only names with the object file extension are indexed, compared against the entries and
// generation from the previous refresh.
void vel_workspace_refresh(VelWorkspace& workspace, const VelProgress& progress) {
  vel_error_guard([&] {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, workspace.documents_folder_path, progress)) return;
    WorkspaceRefresh hooks{workspace, vel_folder_listing_fd(listing)};
    workspace.object_files_by_name.refresh(
        workspace.object_files, workspace.generation, listing,
        vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_OBJECT), hooks);
  });
}

void vel_workspace_clean_up_and_refresh(VelWorkspace& workspace, int64_t stale_temporary_seconds,
                                        const VelProgress& progress) {
  vel_error_guard([&] {
    VelFolderListing listing;
    if (!vel_folder_listing_read(listing, workspace.documents_folder_path, progress)) return;
    // Stale temporary files are removed from the same listing and descriptor before indexing
    // begins.
    vel_fs_utils_remove_stale_temporary_files_listed(vel_folder_listing_fd(listing), listing.names,
                                                     stale_temporary_seconds);
    WorkspaceRefresh hooks{workspace, vel_folder_listing_fd(listing)};
    workspace.object_files_by_name.refresh(
        workspace.object_files, workspace.generation, listing,
        vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_OBJECT), hooks);
  });
}

// An entry still attached to a workspace is destroyed through that workspace's name index, and a
// detached one directly as a list node. Clearing the workspace pointer first means the entry no
// longer refers to its workspace while it is destroyed.
void vel_workspace_object_file_destroy(VelWorkspaceObjectFile* entry) {
  if (entry == nullptr) return;
  if (VelWorkspace* workspace = std::exchange(entry->workspace, nullptr)) {
    workspace->object_files_by_name.destroy(entry);
  } else {
    VelList<VelWorkspaceObjectFile>::destroy(entry);
  }
}

std::optional<std::string> vel_workspace_create_object_file_path(const VelWorkspace& workspace,
                                                                 const std::string& object_id) {
  return vel_object_file_create_fat_safe_file_path(workspace.documents_folder_path.c_str(),
                                                   object_id, VEL_FILE_TYPE_OBJECT);
}

// Returns 1 when the file exists. It returns 0 when the file is missing, the path cannot be formed
// or the lookup fails.
int vel_workspace_get_object_file_status(const VelWorkspace& workspace,
                                         const std::string& object_id) {
  std::optional<std::string> path = vel_workspace_create_object_file_path(workspace, object_id);
  VelFsInfo info;
  if (!path || !vel_fs_utils_get_info(*path, info)) return 0;
  return info.exists != 0 ? 1 : 0;
}

// True for paths inside the documents folder; this does not check whether a file exists there.
bool vel_workspace_has_object_file_path(const VelWorkspace& workspace, const std::string& path) {
  return vel_util_is_file_path_in_folder(workspace.documents_folder_path, path);
}

// Empty, so opening a workspace changes no layouts.
std::span<const VelWorkspaceEarlierLayout> vel_workspace_get_earlier_shipped_layouts() {
  return kEarlierShippedLayouts;
}

static void workspace_upgrade_shipped_layouts(const VelWorkspace& workspace,
                                              std::span<const VelWorkspaceEarlierLayout> earlier) {
  // An entry is skipped if its name is not a plain entry name, it has no digest, it is not a
  // regular file, or its digest cannot be read or does not match. Only files identical to an
  // earlier shipped version are replaced, so a layout the user edited is kept.
  for (const VelWorkspaceEarlierLayout& layout : earlier) {
    if (layout.file_name == nullptr || !vel_fs_utils_is_plain_entry_name(layout.file_name) ||
        layout.md5 == nullptr)
      continue;
    std::string path =
        vel_fs_utils_create_path_in_folder(workspace.layouts_folder_path, layout.file_name);
    VelFsInfo info;
    if (!vel_fs_utils_get_info(path, info) || info.is_regular_file == 0) continue;
    uint8_t digest[VEL_MD5_DIGEST_SIZE];
    if (!vel_util_get_file_md5sum(path, digest) || !vel_util_verify_md5sum(digest, layout.md5)) {
      continue;
    }
    if (std::strcmp(layout.file_name, kStandardLayout) == 0) {
      // Reinstalling copies every shipped layout that is missing, not only this one, because
      // existing files are skipped.
      if (vel_fs_utils_delete_file_if_exists(path)) {
        install_shipped_components(workspace.folder_path, "layouts");
      }
      continue;
    }
    std::optional<std::string> install = vel_platform_get_install_folder_path();
    if (!install) continue;
    std::string shipped = vel_fs_utils_create_path_in_folder(*install, "layouts", layout.file_name);
    if (!vel_fs_utils_get_info(shipped, info) || info.is_regular_file == 0) continue;
    // The copy replaces the file safely, so a failure keeps the user's file.
    vel_stream_copy_from_file_path_to_file_path(shipped, path);
  }
}

void vel_workspace_upgrade_shipped_layouts(const VelWorkspace& workspace,
                                           std::span<const VelWorkspaceEarlierLayout> earlier) {
  vel_error_guard([&] { workspace_upgrade_shipped_layouts(workspace, earlier); });
}

// Returns the overrides that were in effect, so a test can pass them back to restore the earlier
// state.
VelWorkspaceUserFolders vel_workspace_set_user_folders_for_testing(
    VelWorkspaceUserFolders folders) {
  VelWorkspaceUserFolders previous{
      std::exchange(g_home_folder_for_testing, std::move(folders.home_folder)),
      std::exchange(g_config_folder_for_testing, std::move(folders.config_folder))};
  return previous;
}
