// Writing object files, always in the current format version.
#pragma once

#include <string>

#include "core/object_file.h"

// Writes the whole object file to the UTF-8 path. The model is checked first
// and the disk is not touched when it holds something the file cannot keep
// (an empty object ID or text tag, an over-long or NUL-holding text, a
// language tag that is not ASCII, an image, view or mark named from outside
// its list, negative view bands or close-up sizes, a coordinate that is not
// finite, an unknown text-sheet field type, image bytes that differ from the
// stored size). The bytes then go to a temporary file beside the target that
// replaces it only once complete and synced, so a failure at any point leaves
// an earlier file at the path as it was. The model is only read. False with
// the error text set: what is wrong and where, in front of the format's
// failure message.
bool vel_object_file_io_write(const VelObjectFile& file, const std::string& path);
// The same, but the complete file is only ever put where no file is: one that
// is there already, or appears at the path while writing, is left untouched
// and the write fails ("A file of that name is already there").
bool vel_object_file_io_write_without_replacing(const VelObjectFile& file, const std::string& path);
