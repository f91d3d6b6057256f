// Copying object files into a folder where they must not replace anything:
// into a workspace's documents folder, and out of the archive. The bytes go to
// a temporary file beside the target, the copy is checked, and only then is it
// linked into place, never over a file that appeared there in the meantime.
#pragma once

#include <string>

#include "core/file_system.h"
#include "core/progress.h"

// Copies the file at the source path into the writer's temporary file for the
// target path (both UTF-8). The source is told unchanged by its size and
// nanosecond modification time: a source written to while it is copied, or a
// copy of another size, fails. The bytes are reported to `progress`; stopped
// there, the copy fails. On failure the temporary file is gone and the error
// text set. `head` (may be null) gets the first bytes copied, up to 4096: what
// the copy holds, without reading it back.
bool vel_file_copy_to_temporary_file(const std::string& source_path, VelSafeFileWriter& writer,
                                     const std::string& target_path,
                                     const VelProgress& progress = {}, std::string* head = nullptr);

// Copies the object file at the source path to the target path without ever
// replacing a file there. With an object ID (ISO-8859-1) the copy must read
// back as that object's file before it is put in place. A file that exists
// at the target, or appears there during the copy, stays as it was and the
// copy fails with "A file of that name is already there; it was left as it
// was.". Any failure leaves no temporary file behind.
bool vel_object_file_copy_without_replacing(const std::string& source_path,
                                            const std::string& target_path,
                                            const std::string* object_id,
                                            const VelProgress& progress = {});
