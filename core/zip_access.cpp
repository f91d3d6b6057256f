/*
 * Wraps libzip calls so that each failure returns null or false and leaves one error text.
 * libzip's record becomes the text first, then a sentence naming the failed step goes in front,
 * and some callers add a wider sentence on top of that. Archives come from a file path, a memory
 * block or any source. The path and buffer openers free the source they made when the open fails,
 * because libzip leaves a failed source with its caller. Each local zip_error_t is initialised
 * before use and finalised on every path, while entry and source calls read the error record kept
 * inside the archive, entry or source.
 */
#include "core/zip_access.h"

#include "core/error.h"
#include "core/file_system.h"

namespace {

// Sets the text from a libzip error record and puts the sentence in front.
void fail_with_zip_error(zip_error_t* error, const char* sentence) {
  vel_error_set_from_zip_error(error);
  vel_error_append(sentence);
}

}  // namespace

// Opens the whole file (start 0, length -1) as a read-only archive. On a failed open the text
// reads, from the front: the file sentence, then the source sentence, then libzip's words.
zip_t* vel_zip_open_archive_for_reading(const std::string& path) {
  FILE* file = vel_fs_utils_open_file(path, "rb");
  if (file == nullptr) return nullptr;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    // The source never took the file.
    fail_with_zip_error(&error, "Could not create file data source.");
    zip_error_fini(&error);
    std::fclose(file);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    fail_with_zip_error(&error, "Could not open data from source.");
    vel_error_append("Could not open file.");
    zip_error_fini(&error);
    // The source owns the file now: freeing it closes the file too.
    zip_source_free(source);
    return nullptr;
  }
  zip_error_fini(&error);
  return archive;
}

zip_t* vel_zip_open_archive_for_reading_from_buffer(const void* data, size_t length) {
  return vel_zip_open_archive_from_buffer(data, length, ZIP_RDONLY);
}

zip_t* vel_zip_open_archive_from_buffer(const void* data, size_t length, int flags) {
  zip_source_t* source = vel_zip_create_buffer_source(data, length);
  if (source == nullptr) return nullptr;
  zip_t* archive = vel_zip_open_archive_from_source(source, flags);
  // A failed open leaves the source with its creator, so it is freed here; after a successful open
  // the archive holds it.
  if (archive == nullptr) zip_source_free(source);
  return archive;
}

zip_t* vel_zip_open_archive_for_reading_from_source(zip_source_t* source) {
  return vel_zip_open_archive_from_source(source, ZIP_RDONLY);
}

zip_t* vel_zip_open_archive_from_source(zip_source_t* source, int flags) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, flags, &error);
  if (archive == nullptr) fail_with_zip_error(&error, "Could not open data from source.");
  zip_error_fini(&error);
  return archive;
}

bool vel_zip_close_archive(zip_t* archive) {
  if (archive == nullptr) return true;
  if (zip_close(archive) != 0) {
    // A failed close leaves the archive allocated; discard frees it without
    // writing, so the caller never has it to free.
    vel_error_set_from_zip_error(zip_get_error(archive));
    zip_discard(archive);
    return false;
  }
  return true;
}

zip_source_t* vel_zip_create_buffer_source(const void* data, size_t length) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the block, so the memory stays the caller's and must outlive
  // the source.
  zip_source_t* source = zip_source_buffer_create(data, length, 0, &error);
  if (source == nullptr) fail_with_zip_error(&error, "Could not create buffer data source.");
  zip_error_fini(&error);
  return source;
}

zip_source_t* vel_zip_create_filep_source(FILE* file, zip_uint64_t start, zip_int64_t length) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, start, length, &error);
  if (source == nullptr) fail_with_zip_error(&error, "Could not create file data source.");
  zip_error_fini(&error);
  return source;
}

zip_source_t* vel_zip_create_function_source(zip_source_callback callback, void* user_data) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(callback, user_data, &error);
  if (source == nullptr) fail_with_zip_error(&error, "Could not create function data source.");
  zip_error_fini(&error);
  return source;
}

void vel_zip_free_source(zip_source_t* source) {
  if (source != nullptr) zip_source_free(source);
}

bool vel_zip_open_source(zip_source_t* source) {
  if (zip_source_open(source) != 0) {
    // A source keeps its own error record, so failures are read from it rather than from an
    // archive.
    fail_with_zip_error(zip_source_error(source), "Could not open source.");
    return false;
  }
  return true;
}

bool vel_zip_close_source(zip_source_t* source) {
  if (zip_source_close(source) != 0) {
    fail_with_zip_error(zip_source_error(source), "Could not close source.");
    return false;
  }
  return true;
}

bool vel_zip_read_from_source(zip_source_t* source, void* buffer, size_t n, size_t* count) {
  // A count below n, including 0 at the end of the data, is success; only a negative result fails.
  zip_int64_t got = zip_source_read(source, buffer, n);
  if (got < 0) {
    *count = 0;
    fail_with_zip_error(zip_source_error(source), "Error reading source data.");
    return false;
  }
  *count = static_cast<size_t>(got);
  return true;
}

bool vel_zip_stat_source(zip_source_t* source, zip_stat_t* stat) {
  if (zip_source_stat(source, stat) != 0) {
    fail_with_zip_error(zip_source_error(source), "Could not stat source.");
    return false;
  }
  return true;
}

zip_file_t* vel_zip_open_file(zip_t* archive, const std::string& name) {
  zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
  // The failed open fills the archive's error record, so the text is taken from there.
  if (file == nullptr)
    fail_with_zip_error(zip_get_error(archive), "Could not open compressed file.");
  return file;
}

bool vel_zip_close_file(zip_file_t* file) {
  if (file == nullptr) return true;
  int code = zip_fclose(file);
  if (code != 0) {
    // zip_fclose reports only through its return code, because the entry is already freed when it
    // returns.
    vel_error_set_from_zip_error_code(code);
    return false;
  }
  return true;
}

bool vel_zip_read_from_file(zip_file_t* file, void* buffer, size_t n, size_t* count) {
  zip_int64_t got = zip_fread(file, buffer, n);
  if (got < 0) {
    *count = 0;
    fail_with_zip_error(zip_file_get_error(file), "Error reading compressed file.");
    return false;
  }
  *count = static_cast<size_t>(got);
  return true;
}

bool vel_zip_stat_file(zip_t* archive, const std::string& name, zip_stat_t* stat) {
  if (zip_stat(archive, name.c_str(), 0, stat) != 0) {
    fail_with_zip_error(zip_get_error(archive), "Could not stat compressed file.");
    return false;
  }
  return true;
}

bool vel_zip_add_file_to_archive_from_source(zip_t* archive, const std::string& name,
                                             bool overwrite, zip_source_t* source) {
  // Names are stored as UTF-8. Without overwrite, adding a name already in the archive fails and
  // leaves the source with the caller.
  zip_flags_t flags = ZIP_FL_ENC_UTF_8 | (overwrite ? ZIP_FL_OVERWRITE : 0);
  if (zip_file_add(archive, name.c_str(), source, flags) < 0) {
    fail_with_zip_error(zip_get_error(archive), "Could not add file from source.");
    return false;
  }
  return true;
}

bool vel_zip_add_file_to_archive_from_buffer(zip_t* archive, const std::string& name,
                                             bool overwrite, const void* data, size_t length) {
  zip_source_t* source = vel_zip_create_buffer_source(data, length);
  if (source == nullptr) {
    // The buffer source's own sentence is already set; this one goes in front of it.
    vel_error_append("Could not add file from buffer.");
    return false;
  }
  if (!vel_zip_add_file_to_archive_from_source(archive, name, overwrite, source)) {
    // The archive did not take the source, so it is freed here and the caller has nothing to free.
    zip_source_free(source);
    vel_error_append("Could not add file from buffer.");
    return false;
  }
  return true;
}
