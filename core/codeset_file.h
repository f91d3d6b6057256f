// Remark codeset files (*.codeset): the ISO-8859-1 XML that the Remark
// Codesets Manager edits and that the Editor and templates include codesets
// from. The reader never hands back a partial codeset; the writer replaces a
// file safely, so a failed write leaves an earlier file as it was.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "core/remark.h"

struct VelWorkspace;

// Null with the error text, ending in "Error loading codeset file." or
// "Error parsing codeset file.".
std::unique_ptr<VelCodeset> vel_codeset_io_read_from_file(const std::string& path);

// Reads the file of that UTF-8 name in the workspace's codesets folder. A name
// that is not a plain entry name of that folder fails with "Invalid codeset
// file name: %s".
std::unique_ptr<VelCodeset> vel_codeset_io_read_from_file_in_workspace(
    const std::string& file_name, const VelWorkspace& workspace);

// True when the UTF-8 name names an entry of a folder and nothing else: not
// empty, no "/", not "." or "..". Else false with "Invalid codeset file
// name: %s".
bool vel_codeset_io_check_file_name(const std::string& file_name);

bool vel_codeset_io_write_to_file(const VelCodeset& codeset, const std::string& path);
// The file's bytes into the stream, for a caller that commits them itself;
// false with the error text.
bool vel_codeset_io_write_to_stream(const VelCodeset& codeset, FILE* file);
