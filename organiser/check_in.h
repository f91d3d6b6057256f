// Checking object files into the archive: the records of the user's choices
// and the loop that carries them out, apart from the dialog that fills them,
// so that the window and the test tool run the same steps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// One selected file, in selection order.
struct CheckInChoice {
  std::string object_id;  // ISO-8859-1
  bool in_archive = false;
  // Keep the local file and leave the archived one locked; else delete the
  // local file and unlock.
  bool keep = false;
  // Write the export file after a successful check-in.
  bool export_file = false;
  // The archive's lock and archived file as the user was shown the status:
  // the check-in uses only that lock, or takes one where there was none.
  // Unread: the check-in reads them as it starts.
  std::optional<VelArchiveCheckInDecision> decision = std::nullopt;
  // Why they could not be read when the user was shown the status: the file
  // is then refused with it, as deciding later could take a peer's lock.
  std::optional<std::string> decision_error = std::nullopt;
};

// One record per UTF-8 ID in order, with its archive status and lock. When an ID does
// not convert to ISO-8859-1, "Invalid object ID." is shown and there are none.
std::optional<std::vector<CheckInChoice>> make_check_in_choices(
    VelWindowStack* window_stack, const VelArchive& archive,
    const std::vector<std::string>& ids_utf8);

// Checks the records' files in, one after the other, telling the user of each
// failure and going on with the next file; "i of N" shows in the top busy
// entry, whose Abort stops the loop between files and ends a wait for
// another user's commit of a file, without a message. A record whose
// decision could not be read is refused with that error. The export folder
// (UTF-8) is used for the records that ask for an export.
void check_in_object_files(VelWindowStack* window_stack, const VelWorkspace& workspace,
                           VelArchive& archive, const std::string& export_folder,
                           const std::vector<CheckInChoice>& choices);
