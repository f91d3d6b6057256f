// Dialogs and notices that several programs share: copying an object file
// into the workspace, checking one out of the archive, asking for the ID of a
// new object file, telling which remark codes gained translations from their
// codesets, and refusing to print when disk space is short. Each runs modally
// on the window stack and reports its failures itself through the message
// runner; all but the new object file dialog also run on a null stack.
// GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/object_file.h"
#include "core/progress.h"
#include "core/remark_translation_merge.h"
#include "core/seam.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// Copies the object file at the UTF-8 path into the workspace's documents
// folder under the ID its summary names; the new path, or nullopt after the
// reason was shown. The copy goes to a temporary name first and is put in
// place only where no file of that name exists, so nothing is ever replaced.
std::optional<std::string> vel_workspace_gui_add_file(VelWindowStack* stack,
                                                      const VelWorkspace& workspace,
                                                      const std::string& path);

// The wait for another user's commit of the object (its ID in UTF-8), with
// the busy window saying so and offering Abort. `aborted`, when given, is set
// once Abort has ended the wait (the operation then changed nothing, as the
// user asked, and needs no message); it must outlive the progress.
VelProgress vel_archive_gui_waiting_progress(VelWindowStack* stack, const std::string& id_utf8,
                                             bool* aborted = nullptr);

// Checks the object file of the ID (ISO-8859-1) out of the archive into the
// workspace, asking first when it is locked; a forced check-out unlocks it
// before it checks out. True when the file was checked out; false after the
// reason was shown, or when the user declined or aborted.
bool vel_archive_gui_check_out_object_file(VelWindowStack* stack, const VelWorkspace& workspace,
                                           VelArchive& archive, const std::string& object_id);

// Asks for the ID of a new object file; the new file (with the settings'
// default mark ID style), or null when the user cancelled.
std::unique_ptr<VelObjectFile> vel_object_file_gui_create_object_file(VelWindowStack* stack,
                                                                      const VelSettings* settings);

// The messages that tell, one per codeset, which remark codes gained
// translations in new languages (UTF-8). The codeset is named in the first
// preferred language of the settings that its name has, else its first text.
std::vector<std::string> vel_util_format_codeset_translation_messages(
    const VelSettings* settings, const std::vector<VelCodesetTranslationGain>& gains);

// Merges the translations of the object file's codesets into its active
// remark list and, with a stack, shows one message per codeset that added
// languages; without one it merges silently. False, with the error text,
// only when memory ran out.
bool vel_util_update_active_remark_list_with_codeset_translations(VelWindowStack* stack,
                                                                  const VelSettings* settings,
                                                                  VelObjectFile& file);

// True when there is room for a printout's temporary files; otherwise the
// reason is shown and false returned.
bool vel_util_assert_enough_disk_space_for_printing(VelWindowStack* stack);

// Tests watch the copy into the workspace step by step (to make a file
// appear at the target meanwhile); an empty function watches none. Returns
// the previous one.
VelProgress vel_workspace_gui_set_copy_progress_for_testing(VelProgress progress);
using VelWorkspaceGuiCopyProgressScope =
    VelSeamScope<vel_workspace_gui_set_copy_progress_for_testing>;
