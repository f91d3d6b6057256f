// A thin layer over libzip: archives from files, memory and sources; entries
// opened, read and added. Every libzip failure becomes the error text with a
// sentence that names the step, libzip's own words last.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdio>
#include <string>

// Read-only archive over the file; the archive owns the file until closed.
zip_t* vel_zip_open_archive_for_reading(const std::string& path);
// The block must outlive the archive.
zip_t* vel_zip_open_archive_for_reading_from_buffer(const void* data, size_t length);
zip_t* vel_zip_open_archive_from_buffer(const void* data, size_t length, int flags);
// On failure the source stays the caller's.
zip_t* vel_zip_open_archive_for_reading_from_source(zip_source_t* source);
zip_t* vel_zip_open_archive_from_source(zip_source_t* source, int flags);
// Writes a writable archive, then frees it in every case; null is success.
bool vel_zip_close_archive(zip_t* archive);

// Null data with length 0 gives an empty source a writable archive can fill.
zip_source_t* vel_zip_create_buffer_source(const void* data, size_t length);
zip_source_t* vel_zip_create_filep_source(FILE* file, zip_uint64_t start, zip_int64_t length);
zip_source_t* vel_zip_create_function_source(zip_source_callback callback, void* user_data);
// Drops one reference; null is ignored.
void vel_zip_free_source(zip_source_t* source);
bool vel_zip_open_source(zip_source_t* source);
bool vel_zip_close_source(zip_source_t* source);
// The count is 0 on failure.
bool vel_zip_read_from_source(zip_source_t* source, void* buffer, size_t n, size_t* count);
bool vel_zip_stat_source(zip_source_t* source, zip_stat_t* stat);

// Names are compared as stored; case counts.
zip_file_t* vel_zip_open_file(zip_t* archive, const std::string& name);
// Frees the entry in every case; null is success.
bool vel_zip_close_file(zip_file_t* file);
// The count is 0 on failure.
bool vel_zip_read_from_file(zip_file_t* file, void* buffer, size_t n, size_t* count);
bool vel_zip_stat_file(zip_t* archive, const std::string& name, zip_stat_t* stat);
// The archive takes the source on success; on failure it stays the caller's.
bool vel_zip_add_file_to_archive_from_source(zip_t* archive, const std::string& name,
                                             bool overwrite, zip_source_t* source);
// The block must outlive the archive; nothing is left to free on failure.
bool vel_zip_add_file_to_archive_from_buffer(zip_t* archive, const std::string& name,
                                             bool overwrite, const void* data, size_t length);
