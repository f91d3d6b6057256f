/*
 * Implements the input and output streams declared in core/stream.h as tagged structs whose kind
 * field selects the branch taken in every read, skip, write and close. Input kinds other than
 * memory and pieces read into the stream's own 4096-byte buffer, which get_some hands out; memory
 * and piece kinds hand out their own bytes in place and keep a size and position over the current
 * block. Output streams append to a lazily made GByteArray or write to a FILE, and the closed and
 * write_failed flags make any failure stick until the stream is destroyed. The copy helpers join
 * get_some to write, except the path copies, which read raw descriptors directly.
 */
#include "core/stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/zip_access.h"

namespace {

// Skipping through ZIP data reads and discards pieces this large.
constexpr size_t kSkipPiece = 1024;
// Files a stream opens itself are buffered this much.
constexpr size_t kFileBuffer = 128 * 1024;
// File-to-file copies move pieces this large.
constexpr size_t kCopyPiece = 1024 * 1024;

// Only the kinds that get_some reads through need this buffer; memory and piece streams are made
// without it because their data is handed out in place.
std::unique_ptr<VelInputStream> new_buffered(VelInputStreamKind kind) {
  auto stream = std::make_unique<VelInputStream>();
  stream->kind = kind;
  stream->buffer = std::make_unique<uint8_t[]>(VEL_INPUT_STREAM_PIECE_SIZE);
  return stream;
}

// Kind 4: the source's next piece becomes the stream's; size 0 at the end.
bool next_piece(VelInputStream* stream) {
  const uint8_t* data = nullptr;
  size_t length = 0;
  // On failure nothing is assigned, so position still equals size and the next read or get_some
  // asks the source again.
  if (!stream->pieces.next(stream->pieces.context, &data, &length)) return false;
  stream->data = data;
  stream->size = length;
  // A zero-length piece leaves position == size == 0, which read and get_some both take as the
  // end.
  stream->position = 0;
  return true;
}

}  // namespace

VelInputStream::~VelInputStream() {
  switch (kind) {
    case VEL_INPUT_STREAM_FILE:
      // A FILE the caller passed in is never closed here.
      if (owned && file != nullptr) std::fclose(file);
      break;
    case VEL_INPUT_STREAM_ZIP_FILE:
      if (owned && zip_file != nullptr) zip_fclose(zip_file);
      break;
    case VEL_INPUT_STREAM_ZIP_SOURCE:
      // Only a source this stream opened is closed again.
      if (close_when_destroyed && !open_on_first_read && source != nullptr) {
        zip_source_close(source);
      }
      break;
    case VEL_INPUT_STREAM_MEMORY:
    case VEL_INPUT_STREAM_PIECES:
      break;
  }
}

std::unique_ptr<VelInputStream> vel_input_stream_new_for_file(FILE* file) {
  auto stream = new_buffered(VEL_INPUT_STREAM_FILE);
  stream->file = file;
  return stream;
}

std::unique_ptr<VelInputStream> vel_input_stream_new_for_file_path(const std::string& path) {
  auto stream = new_buffered(VEL_INPUT_STREAM_FILE);
  stream->file = vel_fs_utils_open_file(path, "rb");
  // Pieces are small; a larger buffer saves system calls on big files.
  if (stream->file != nullptr) {
    stream->file_buffer = std::make_unique<char[]>(kFileBuffer);
    // The destructor body runs before the members are destroyed, so this buffer outlives the
    // fclose that last uses it.
    setvbuf(stream->file, stream->file_buffer.get(), _IOFBF, kFileBuffer);
  }
  // Set even when opening failed; the destructor checks for a null handle.
  stream->owned = true;
  return stream;
}

std::unique_ptr<VelInputStream> vel_input_stream_new_for_memory(const void* data, size_t size) {
  auto stream = std::make_unique<VelInputStream>();
  stream->kind = VEL_INPUT_STREAM_MEMORY;
  // Position starts at 0, so the whole block is readable.
  stream->data = static_cast<const uint8_t*>(data);
  stream->size = size;
  return stream;
}

std::unique_ptr<VelInputStream> vel_input_stream_new_for_pieces(
    const VelInputStreamPieces& pieces) {
  auto stream = std::make_unique<VelInputStream>();
  stream->kind = VEL_INPUT_STREAM_PIECES;
  // Size and position start at 0, so the first read or get_some fetches a piece through
  // next_piece.
  stream->pieces = pieces;
  return stream;
}

std::unique_ptr<VelInputStream> vel_input_stream_new_for_zip_file(zip_file_t* file) {
  auto stream = new_buffered(VEL_INPUT_STREAM_ZIP_FILE);
  stream->zip_file = file;
  return stream;
}

std::unique_ptr<VelInputStream> vel_input_stream_new_for_zip_file_path(zip_t* archive,
                                                                       const std::string& path) {
  auto stream = new_buffered(VEL_INPUT_STREAM_ZIP_FILE);
  stream->zip_file = vel_zip_open_file(archive, path);
  stream->owned = true;
  return stream;
}

std::unique_ptr<VelInputStream> vel_input_stream_new_for_zip_source(zip_source_t* source,
                                                                    bool open) {
  auto stream = new_buffered(VEL_INPUT_STREAM_ZIP_SOURCE);
  stream->source = source;
  stream->open_on_first_read = open;
  // The destructor closes only when this is set and open_on_first_read has been cleared by a
  // successful first read; a stream that was never read closes nothing.
  stream->close_when_destroyed = open;
  return stream;
}

void vel_input_stream_destroy(VelInputStream* stream) {
  delete stream;
}

bool vel_input_stream_read(VelInputStream* stream, void* buffer, size_t n, size_t* count) {
  *count = 0;
  // Every branch writes count from zero; the pieces branch adds to it piece by piece.
  switch (stream->kind) {
    case VEL_INPUT_STREAM_FILE: {
      if (stream->file == nullptr) {
        vel_error_set("Opening input file failed.");
        return false;
      }
      // A short count without ferror means end of file; the next call then returns 0, which
      // callers take as the end.
      size_t got = std::fread(buffer, 1, n, stream->file);
      if (std::ferror(stream->file)) {
        vel_error_set("File read error.");
        return false;
      }
      *count = got;
      return true;
    }
    case VEL_INPUT_STREAM_MEMORY: {
      // Position only advances by what is left, so this never underflows: size 10, position 7, n 5
      // gives take 3 and position 10.
      uint64_t left = stream->size - stream->position;
      size_t take = static_cast<size_t>(std::min<uint64_t>(n, left));
      if (take > 0) std::memcpy(buffer, stream->data + stream->position, take);
      stream->position += take;
      *count = take;
      return true;
    }
    case VEL_INPUT_STREAM_ZIP_FILE:
      if (stream->zip_file == nullptr) {
        vel_error_set("Opening compressed input file failed.");
        return false;
      }
      if (!vel_zip_read_from_file(stream->zip_file, buffer, n, count)) {
        vel_error_append("Compressed file read error.");
        return false;
      }
      return true;
    case VEL_INPUT_STREAM_ZIP_SOURCE:
      if (stream->open_on_first_read) {
        if (!vel_zip_open_source(stream->source)) {
          vel_error_set("Opening compressed source failed.");
          return false;
        }
        // Cleared only after a successful open, so a failed open is tried again on the next read.
        stream->open_on_first_read = false;
      }
      if (!vel_zip_read_from_source(stream->source, buffer, n, count)) {
        vel_error_append("Compressed source read error.");
        return false;
      }
      return true;
    case VEL_INPUT_STREAM_PIECES: {
      auto* out = static_cast<uint8_t*>(buffer);
      // Pieces of 3 and 5 bytes with n 6: takes 3, fetches the next piece, takes 3, and leaves
      // position 3 of 5 for the next call.
      while (*count < n) {
        // A failing source returns false with count still holding the bytes already copied.
        if (stream->position == stream->size && !next_piece(stream)) return false;
        // An empty piece is the end; the partial count is returned as success.
        if (stream->size == 0) break;
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(n - *count, stream->size - stream->position));
        std::memcpy(out + *count, stream->data + stream->position, take);
        stream->position += take;
        *count += take;
      }
      return true;
    }
  }
  // Reached only for a kind value outside the enum.
  vel_error_set_unknown();
  return false;
}

bool vel_input_stream_get_some(VelInputStream* stream, const uint8_t** data, size_t* length) {
  // A drained piece is replaced first; at the end the source gives length 0, so the result below
  // is empty.
  if (stream->kind == VEL_INPUT_STREAM_PIECES && stream->position == stream->size &&
      !next_piece(stream)) {
    return false;
  }
  if (stream->kind == VEL_INPUT_STREAM_MEMORY || stream->kind == VEL_INPUT_STREAM_PIECES) {
    *data = stream->data + stream->position;
    *length = static_cast<size_t>(stream->size - stream->position);
    // The whole remainder is consumed at once; for memory the next call returns length 0.
    stream->position = stream->size;
    return true;
  }
  *data = stream->buffer.get();
  // The pointer refers to the stream's buffer, which the next read overwrites.
  return vel_input_stream_read(stream, stream->buffer.get(), VEL_INPUT_STREAM_PIECE_SIZE, length);
}

bool vel_input_stream_skip(VelInputStream* stream, uint64_t n) {
  switch (stream->kind) {
    case VEL_INPUT_STREAM_MEMORY:
      // Comparing what is left with n avoids overflowing position + n.
      if (stream->size - stream->position < n) {
        vel_error_set("Memory buffer end reached prematurely.");
        return false;
      }
      stream->position += n;
      return true;
    case VEL_INPUT_STREAM_PIECES: {
      // What is left of the last piece goes first; the source passes over the rest.
      const uint64_t held = std::min<uint64_t>(n, stream->size - stream->position);
      stream->position += held;
      // With 5 bytes left in the piece and n 12, position reaches size and the source skips the
      // other 7; the next read then fetches a fresh piece.
      return held == n || stream->pieces.skip(stream->pieces.context, n - held);
    }
    case VEL_INPUT_STREAM_FILE:
      if (stream->file == nullptr) {
        vel_error_set("Opening input file failed.");
        return false;
      }
      // fseeko takes a signed off_t, so larger counts cannot be passed; EOVERFLOW is set by hand
      // so that the error text has a reason.
      if (n > static_cast<uint64_t>(INT64_MAX) ||
          fseeko(stream->file, static_cast<off_t>(n), SEEK_CUR) != 0) {
        if (n > static_cast<uint64_t>(INT64_MAX)) errno = EOVERFLOW;
        vel_error_set_from_errno();
        return false;
      }
      return true;
    case VEL_INPUT_STREAM_ZIP_FILE:
    case VEL_INPUT_STREAM_ZIP_SOURCE: {
      // ZIP data cannot seek, so skipped bytes are read into this stack buffer and dropped, at
      // most 1024 per read.
      uint8_t discard[kSkipPiece];
      while (n > 0) {
        size_t got = 0;
        if (!vel_input_stream_read(stream, discard,
                                   static_cast<size_t>(std::min<uint64_t>(n, kSkipPiece)), &got)) {
          return false;
        }
        // Zero bytes before n is used up means the data ended early.
        if (got == 0) {
          vel_error_set("Premature end of data stream.");
          return false;
        }
        n -= got;
      }
      return true;
    }
  }
  vel_error_set_unknown();
  return false;
}

VelOutputStream::~VelOutputStream() {
  // Null when nothing was written or when get_memory_data already took the bytes.
  if (bytes != nullptr) g_byte_array_free(bytes, TRUE);
  // An unclosed writer's destructor deletes its temporary file.
}

std::unique_ptr<VelOutputStream> vel_output_stream_new_for_file(FILE* file) {
  auto stream = std::make_unique<VelOutputStream>();
  stream->kind = VEL_OUTPUT_STREAM_FILE;
  stream->file = file;
  return stream;
}

std::unique_ptr<VelOutputStream> vel_output_stream_new_for_file_path(const std::string& path) {
  auto stream = std::make_unique<VelOutputStream>();
  stream->kind = VEL_OUTPUT_STREAM_FILE;
  stream->path = path;
  stream->writer = std::make_unique<VelSafeFileWriter>();
  if (stream->writer->open(path)) stream->file = stream->writer->file();
  // The error text is saved now because later errors would overwrite it; writes and close repeat
  // it.
  if (stream->file == nullptr) stream->open_error = vel_error_get();
  return stream;
}

std::unique_ptr<VelOutputStream> vel_output_stream_new_for_memory() {
  auto stream = std::make_unique<VelOutputStream>();
  stream->kind = VEL_OUTPUT_STREAM_MEMORY;
  return stream;
}

bool vel_output_stream_check_open(VelOutputStream* stream) {
  // A null stream, a memory stream or one with a file passes; any file-kind stream whose file is
  // null fails, which also covers one already closed or aborted.
  if (stream == nullptr || stream->kind != VEL_OUTPUT_STREAM_FILE || stream->file != nullptr) {
    return true;
  }
  vel_error_set(stream->open_error);
  vel_error_append("Creating file failed.");
  return false;
}

static bool output_stream_write(VelOutputStream* stream, const void* data, size_t n) {
  if (n == 0) return true;
  if (stream->kind == VEL_OUTPUT_STREAM_MEMORY) {
    // GByteArray counts in guint and aborts beyond that; one byte stays
    // free for the NUL that vel_output_stream_get_memory_data adds.
    if (n >= G_MAXUINT || stream->length >= G_MAXUINT - n) {
      vel_error_set_out_of_memory();
      return false;
    }
    // Made lazily, which is why get_memory_data and the destructor both allow a null array.
    if (stream->bytes == nullptr) stream->bytes = g_byte_array_new();
    g_byte_array_append(stream->bytes, static_cast<const guint8*>(data), static_cast<guint>(n));
    stream->length += n;
    return true;
  }
  // Checked before file, since a closed stream's file is null and would otherwise report the open
  // error.
  if (stream->closed || stream->write_failed) {
    vel_error_set("File write error.");
    return false;
  }
  if (stream->file == nullptr) {
    vel_error_set(stream->open_error);
    vel_error_append("Creating file failed.");
    return false;
  }
  if (std::fwrite(data, 1, n, stream->file) != n) {
    vel_error_set_from_errno();
    vel_error_append("File write error.");
    stream->write_failed = true;
    if (stream->writer != nullptr) {
      // Nothing of a failed output may replace the target.
      stream->writer->abort();
      // The writer's file is gone after abort; a caller's FILE is kept so the caller can still
      // close it.
      stream->file = nullptr;
    }
    return false;
  }
  return true;
}

bool vel_output_stream_write(VelOutputStream* stream, const void* data, size_t n) {
  return vel_error_guard([&] { return output_stream_write(stream, data, n); });
}

bool vel_output_stream_close(VelOutputStream* stream) {
  // Closing memory does nothing; later writes still append.
  if (stream->kind == VEL_OUTPUT_STREAM_MEMORY) return true;
  if (stream->closed) {
    // A second close repeats the first close's result.
    if (!stream->write_failed) return true;
    vel_error_set("File write error.");
    return false;
  }
  // Set before any check, so a failed close is never tried again.
  stream->closed = true;
  if (stream->write_failed) {
    vel_error_set("File write error.");
    return false;
  }
  if (stream->file == nullptr) {
    vel_error_set(stream->open_error);
    vel_error_append("Creating file failed.");
    stream->write_failed = true;
    return false;
  }
  // A path stream commits its writer; a caller's FILE is only flushed and stays open.
  bool ok = stream->writer != nullptr ? stream->writer->commit() : std::fflush(stream->file) == 0;
  // Dropped in both cases; later writes fail on closed before reaching it.
  stream->file = nullptr;
  if (!ok) {
    // The writer leaves its own reason; a bare flush leaves errno.
    if (stream->writer == nullptr) vel_error_set_from_errno();
    vel_error_append("File write error.");
    stream->write_failed = true;
    return false;
  }
  return true;
}

VelGPtr<uint8_t> vel_output_stream_get_memory_data(VelOutputStream* stream, size_t* length) {
  if (stream->kind == VEL_OUTPUT_STREAM_MEMORY && stream->bytes != nullptr) {
    const guint8 nul = 0;
    // Added after length was counted, so the length excludes it; the check in write left room for
    // this byte.
    g_byte_array_append(stream->bytes, &nul, 1);
    *length = static_cast<size_t>(stream->length);
    // FALSE keeps the data and frees only the array; bytes is nulled so the destructor does not
    // free it and a later call returns a lone NUL.
    VelGPtr<uint8_t> data(g_byte_array_free(stream->bytes, FALSE));
    stream->bytes = nullptr;
    stream->length = 0;
    return data;
  }
  *length = 0;
  // g_malloc0(1) is a single zero byte.
  return VelGPtr<uint8_t>(static_cast<uint8_t*>(g_malloc0(1)));
}

void vel_output_stream_destroy(VelOutputStream* stream) {
  delete stream;
}

static bool stream_copy(VelInputStream* input, VelOutputStream* output) {
  for (;;) {
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!vel_input_stream_get_some(input, &data, &length)) return false;
    // Length 0 from get_some is the end of the input.
    if (length == 0) return true;
    if (!vel_output_stream_write(output, data, length)) return false;
  }
}

bool vel_stream_copy(VelInputStream* input, VelOutputStream* output) {
  return vel_error_guard([&] { return stream_copy(input, output); });
}

static bool stream_copy_to_memory(VelInputStream* input, VelGPtr<uint8_t>* data, size_t* length) {
  std::unique_ptr<VelOutputStream> output = vel_output_stream_new_for_memory();
  // On failure the output is freed by the unique_ptr and data and length are left as they were.
  if (!vel_stream_copy(input, output.get())) return false;
  *data = vel_output_stream_get_memory_data(output.get(), length);
  return true;
}

bool vel_stream_copy_to_memory(VelInputStream* input, VelGPtr<uint8_t>* data, size_t* length) {
  return vel_error_guard([&] { return stream_copy_to_memory(input, data, length); });
}

static bool stream_copy_from_file_path_to_file_path(const std::string& source_path,
                                                    const std::string& target_path) {
  // Two texts may name one file (links, "./", "//"): writing the target
  // would then destroy the source, so identity decides, not the text.
  std::optional<std::string> fs_source = vel_fs_utils_convert_utf8_to_glibfsenc(source_path);
  std::optional<std::string> fs_target = vel_fs_utils_convert_utf8_to_glibfsenc(target_path);
  if (fs_source && fs_target) {
    struct stat source_st, target_st;
    // If either conversion or stat fails, for instance when the target does not exist yet, the
    // copy goes ahead.
    if (stat(fs_source->c_str(), &source_st) == 0 && stat(fs_target->c_str(), &target_st) == 0 &&
        source_st.st_dev == target_st.st_dev && source_st.st_ino == target_st.st_ino) {
      // Same device and inode: success without opening either file.
      return true;
    }
  }
  VelFilePtr input(vel_fs_utils_open_file(source_path, "rb"));
  // Failing to open the source is reported before any target is made, with
  // the reason (a missing file, a FIFO, a folder) below.
  if (!input) {
    vel_error_append("Opening input file failed.");
    return false;
  }
  VelSafeFileWriter writer;
  if (!writer.open(target_path)) {
    vel_error_append("Creating file failed.");
    return false;
  }
  // Large pieces from the descriptor straight into the writer: no stdio
  // buffer on either side copies the bytes again. The writer starts the
  // write-back as it goes and deletes its temporary file on failure.
  const int fd = fileno(input.get());
  auto piece = std::make_unique_for_overwrite<uint8_t[]>(kCopyPiece);
  for (;;) {
    ssize_t n = read(fd, piece.get(), kCopyPiece);
    // A read interrupted by a signal is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      vel_error_set_from_errno();
      vel_error_append("File read error.");
      // Returning without commit leaves the target as it was.
      return false;
    }
    if (n == 0) break;
    if (!writer.write(piece.get(), static_cast<size_t>(n))) {
      vel_error_append("File write error.");
      return false;
    }
  }
  if (!writer.commit()) {
    vel_error_append("File write error.");
    return false;
  }
  return true;
}

bool vel_stream_copy_from_file_path_to_file_path(const std::string& source_path,
                                                 const std::string& target_path) {
  return vel_error_guard(
      [&] { return stream_copy_from_file_path_to_file_path(source_path, target_path); });
}

static bool stream_copy_from_file_path_to_memory(const std::string& path, uint64_t max_size,
                                                 VelGPtr<uint8_t>* data, size_t* length) {
  uint64_t size = 0;
  // Fills size with the file's size at opening; a negative result ends the copy at once.
  const int fd = vel_fs_utils_open_regular_file_for_reading(path, max_size, &size);
  if (fd < 0) return false;
  VelFd owned(fd);
  // The size at opening is a hint: the file may still grow or shrink, so the
  // buffer grows as the bytes come, never past the cap, and never through an
  // allocator that aborts.
  const uint64_t limit = max_size != 0 ? max_size : UINT64_MAX;
  // Keeps size + 1 and the growth by kCopyPiece below from overflowing size_t.
  if (size >= SIZE_MAX - kCopyPiece) {
    vel_error_set_informative_out_of_memory();
    return false;
  }
  // One byte more than the expected size, kept free for the closing NUL.
  size_t capacity = static_cast<size_t>(size) + 1;
  VelGPtr<uint8_t> bytes(static_cast<uint8_t*>(g_try_malloc(capacity)));
  if (!bytes) {
    vel_error_set_informative_out_of_memory();
    return false;
  }
  size_t used = 0;
  for (;;) {
    // Full except for the NUL byte; with an empty file the first pass (capacity 1) comes straight
    // here.
    if (used + 1 >= capacity) {
      // With no cap limit is UINT64_MAX, which used never reaches.
      if (used >= limit) {
        // One byte more than the cap proves the file too large.
        uint8_t probe = 0;
        ssize_t n = read(fd, &probe, 1);
        // Restarts the loop with used unchanged, so the probe is retried.
        if (n < 0 && errno == EINTR) continue;
        // A file exactly at the cap is accepted and terminated below.
        if (n == 0) break;
        if (n > 0) {
          vel_fs_utils_set_file_too_large_error(path, max_size);
        } else {
          vel_error_set_from_errno();
          vel_error_append("File read error.");
        }
        return false;
      }
      // Grows by half or by one piece, whichever is more, but never past limit + 1: capacity 1
      // with max_size 100 grows to 101, room for 100 bytes and the NUL.
      const size_t grown =
          static_cast<size_t>(std::min<uint64_t>(capacity + std::max(capacity / 2, kCopyPiece),
                                                 std::min<uint64_t>(limit, SIZE_MAX - 1) + 1));
      uint8_t* more = static_cast<uint8_t*>(g_try_realloc(bytes.get(), grown));
      if (more == nullptr) {
        vel_error_set_informative_out_of_memory();
        return false;
      }
      (void)bytes.release();
      bytes.reset(more);
      capacity = grown;
    }
    // Reads at most capacity - 1 - used, so the last byte stays free for the NUL.
    ssize_t n = read(fd, bytes.get() + used, capacity - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      vel_error_set_from_errno();
      vel_error_append("File read error.");
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  // The terminator sits just past the counted bytes.
  bytes.get()[used] = 0;
  *data = std::move(bytes);
  *length = used;
  return true;
}

bool vel_stream_copy_from_file_path_to_memory(const std::string& path, uint64_t max_size,
                                              VelGPtr<uint8_t>* data, size_t* length) {
  return vel_error_guard(
      [&] { return stream_copy_from_file_path_to_memory(path, max_size, data, length); });
}

bool vel_stream_copy_from_zip_file_path_to_memory(zip_t* archive, const std::string& path,
                                                  VelGPtr<uint8_t>* data, size_t* length) {
  // Made even when the entry cannot be opened, so the first read reports the failure; the stream
  // closes the entry when input goes out of scope.
  std::unique_ptr<VelInputStream> input = vel_input_stream_new_for_zip_file_path(archive, path);
  return vel_stream_copy_to_memory(input.get(), data, length);
}

bool vel_stream_copy_from_zip_source_to_memory(zip_source_t* source, bool open,
                                               VelGPtr<uint8_t>* data, size_t* length) {
  // With open false the source is used as already open and stays open afterwards.
  std::unique_ptr<VelInputStream> input = vel_input_stream_new_for_zip_source(source, open);
  return vel_stream_copy_to_memory(input.get(), data, length);
}
