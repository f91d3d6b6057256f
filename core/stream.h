// One reader over files, memory, ZIP entries and libzip sources, and one
// writer to files or growing memory, so the image codecs and the copies serve
// every kind of source alike.
#pragma once

#include <glib.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/file_system.h"
#include "core/raii.h"

// Pieces handed out by vel_input_stream_get_some for every kind but memory.
inline constexpr size_t VEL_INPUT_STREAM_PIECE_SIZE = 4096;

enum VelInputStreamKind : int {
  VEL_INPUT_STREAM_FILE = 0,
  VEL_INPUT_STREAM_MEMORY = 1,
  VEL_INPUT_STREAM_ZIP_FILE = 2,
  VEL_INPUT_STREAM_ZIP_SOURCE = 3,
  VEL_INPUT_STREAM_PIECES = 4,
};

// A caller's source of bytes for kind 4. `next` gives the next piece, valid
// until the next call, length 0 at the end; `skip` passes over n bytes, and
// passing the end leaves it at the end. Both return false with the error text.
struct VelInputStreamPieces {
  bool (*next)(void* context, const uint8_t** data, size_t* length) = nullptr;
  bool (*skip)(void* context, uint64_t n) = nullptr;
  void* context = nullptr;
};

struct VelInputStream {
  VelInputStreamKind kind = VEL_INPUT_STREAM_MEMORY;
  FILE* file = nullptr;
  const uint8_t* data = nullptr;
  zip_file_t* zip_file = nullptr;
  zip_source_t* source = nullptr;
  // Kinds 0 and 2: the stream opened the handle and closes it.
  bool owned = false;
  // Kind 3: the source still has to be opened.
  bool open_on_first_read = false;
  // Kind 3: the stream opens the source and closes it again.
  bool close_when_destroyed = false;
  std::unique_ptr<uint8_t[]> buffer;
  // Kind 0 opened from a path: the FILE's own larger buffer.
  std::unique_ptr<char[]> file_buffer;
  // Kind 1: the block; kind 4: the last piece, of which position bytes are used.
  uint64_t size = 0;
  uint64_t position = 0;
  // Kind 4.
  VelInputStreamPieces pieces;

  VelInputStream() = default;
  VelInputStream(const VelInputStream&) = delete;
  VelInputStream& operator=(const VelInputStream&) = delete;
  // Closes what the stream owns.
  ~VelInputStream();
};

std::unique_ptr<VelInputStream> vel_input_stream_new_for_file(FILE* file);
// Made even when opening fails; the first read then reports it.
std::unique_ptr<VelInputStream> vel_input_stream_new_for_file_path(const std::string& path);
// The block is neither owned nor copied: keep it alive while the stream lives.
std::unique_ptr<VelInputStream> vel_input_stream_new_for_memory(const void* data, size_t size);
// The bytes the caller's source hands out, piece by piece, copied only where
// a read asks for them: a window on a larger input without holding it.
std::unique_ptr<VelInputStream> vel_input_stream_new_for_pieces(const VelInputStreamPieces& pieces);
std::unique_ptr<VelInputStream> vel_input_stream_new_for_zip_file(zip_file_t* file);
// Made even when opening fails; the first read then reports it.
std::unique_ptr<VelInputStream> vel_input_stream_new_for_zip_file_path(zip_t* archive,
                                                                       const std::string& path);
// With open set, the stream opens the source on its first read and closes it
// when destroyed; without it the source must be open already and stays open.
std::unique_ptr<VelInputStream> vel_input_stream_new_for_zip_source(zip_source_t* source,
                                                                    bool open);
void vel_input_stream_destroy(VelInputStream* stream);

// True with the count read, 0 at the end.
bool vel_input_stream_read(VelInputStream* stream, void* buffer, size_t n, size_t* count);
// The next piece, valid until the next call: all the rest of a memory block at
// once, a caller's source as it hands them out, else at most 4096 bytes.
// Length 0 at the end.
bool vel_input_stream_get_some(VelInputStream* stream, const uint8_t** data, size_t* length);
bool vel_input_stream_skip(VelInputStream* stream, uint64_t n);

enum VelOutputStreamKind : int {
  VEL_OUTPUT_STREAM_FILE = 0,
  VEL_OUTPUT_STREAM_MEMORY = 1,
};

struct VelOutputStream {
  VelOutputStreamKind kind = VEL_OUTPUT_STREAM_MEMORY;
  // Kind 0 given by the caller: never closed by the stream.
  FILE* file = nullptr;
  // Kind 0 made from a path: the bytes go to a temporary file that replaces
  // the target only when vel_output_stream_close succeeds.
  std::unique_ptr<VelSafeFileWriter> writer;
  std::optional<std::string> path;
  // Why the temporary file could not be made, repeated at each write.
  std::string open_error;
  // Once a write or the close failed, the stream reports failure to the end.
  bool write_failed = false;
  bool closed = false;
  // Kind 1: made at the first non-empty write.
  GByteArray* bytes = nullptr;
  uint64_t length = 0;

  VelOutputStream() = default;
  VelOutputStream(const VelOutputStream&) = delete;
  VelOutputStream& operator=(const VelOutputStream&) = delete;
  ~VelOutputStream();
};

std::unique_ptr<VelOutputStream> vel_output_stream_new_for_file(FILE* file);
// Made even when creating the temporary file fails; the first write then
// reports it. The target is untouched until vel_output_stream_close.
std::unique_ptr<VelOutputStream> vel_output_stream_new_for_file_path(const std::string& path);
std::unique_ptr<VelOutputStream> vel_output_stream_new_for_memory();
// False, with the reason the first write would give, when a path stream could
// not create its file: an encoder asks before it starts, so that its own
// complaint about the failed write does not come first.
bool vel_output_stream_check_open(VelOutputStream* stream);
// True when all n bytes were written; n = 0 always succeeds.
bool vel_output_stream_write(VelOutputStream* stream, const void* data, size_t n);
// Finishes the output and reports whether it all arrived: for a path stream
// the temporary file replaces the target; a caller's file is flushed and left
// open. Writes after closing fail.
bool vel_output_stream_close(VelOutputStream* stream);
// The bytes written plus a NUL that the length does not count; the stream
// gives them up. With nothing written, or for a file stream: length 0 and a
// lone NUL.
VelGPtr<uint8_t> vel_output_stream_get_memory_data(VelOutputStream* stream, size_t* length);
// A path stream that was not closed successfully leaves its target as it was.
void vel_output_stream_destroy(VelOutputStream* stream);

bool vel_stream_copy(VelInputStream* input, VelOutputStream* output);
// On success the data is NUL-terminated beyond its length; on failure the
// outs are left alone.
bool vel_stream_copy_to_memory(VelInputStream* input, VelGPtr<uint8_t>* data, size_t* length);
// Copying a file onto itself (the same file, by whatever path) succeeds at
// once. A failed copy leaves an existing target as it was.
bool vel_stream_copy_from_file_path_to_file_path(const std::string& source_path,
                                                 const std::string& target_path);
// The whole regular file, refused when larger than max_size (0: no cap) before
// a byte is read; running out of memory gives the out-of-memory advice.
bool vel_stream_copy_from_file_path_to_memory(const std::string& path, uint64_t max_size,
                                              VelGPtr<uint8_t>* data, size_t* length);
bool vel_stream_copy_from_zip_file_path_to_memory(zip_t* archive, const std::string& path,
                                                  VelGPtr<uint8_t>* data, size_t* length);
bool vel_stream_copy_from_zip_source_to_memory(zip_source_t* source, bool open,
                                               VelGPtr<uint8_t>* data, size_t* length);
