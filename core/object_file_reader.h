// Reading object files of every format version from 9 to 22, whole or as the
// summary that lists need. Both walk the stream with the same code: the
// summary passes over what it does not need instead of building it, so the
// two always agree on where every field is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/object_file.h"

// The whole object file at the UTF-8 path; null with the error text set.
// Nothing read from the file is trusted: any inconsistency makes the whole
// file unreadable, and no part of it survives a failure. The result's format
// version is the version read; files of version 18 or older get the included
// codesets' translations merged into their active remark list.
std::unique_ptr<VelObjectFile> vel_object_file_io_read(const std::string& path);

// The whole object file as above, but each image holds its size and
// dimensions without its bytes (no file): for readers of the structure that
// never draw or write images, such as the export. Of each image only its
// head up to the frame header is read.
std::unique_ptr<VelObjectFile> vel_object_file_io_read_without_image_data(const std::string& path);

// The object ID, inventory IDs, the ongoing flag of the last report type and
// the latest-dated last report of the started report types (date,
// description and signature; its identifier stays nil), without reading
// images or building the model. Null with the error text set.
std::unique_ptr<VelObjectFileSummary> vel_object_file_io_read_summary(const std::string& path);
// The same for the file `name` of the folder open as `folder_fd`: for those
// who listed the folder, so that no path is looked up again. `path` (UTF-8)
// only names the file in the error texts.
std::unique_ptr<VelObjectFileSummary> vel_object_file_io_read_summary_in_folder(
    int folder_fd, const char* name, const std::string& path);

// The object ID from the head of an object file (its first bytes; 4096 hold
// any ID a file name can carry), without reading further: for those who only
// need to know whose file it is. Nullopt with the error text set where the
// bytes do not begin an object file of a version this program reads.
std::optional<std::string> vel_object_file_io_read_object_id_from_head(std::string_view head);
