#include "core/image_codec.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_system.h"
#include "core/progress.h"
#include "core/stream.h"

// libjpeg and libpng report errors by longjmp. The functions that call setjmp
// and every frame a jump crosses (the libraries' callbacks) hold no C++
// objects with destructors, only plain pointers released by hand.

namespace {

// The source of a decoder: pieces of bytes, as the input streams give them.
struct CodecReader {
  // The next piece, length 0 at the end; false with the error text set.
  bool (*get_some)(void* ctx, const uint8_t** data, size_t* length);
  bool (*skip)(void* ctx, size_t n);
  // Up to n bytes; false with the error text set.
  bool (*read)(void* ctx, void* buffer, size_t n, size_t* count);
  void* ctx;
};

bool stream_get_some(void* ctx, const uint8_t** data, size_t* length) {
  return vel_input_stream_get_some(static_cast<VelInputStream*>(ctx), data, length);
}
bool stream_skip(void* ctx, size_t n) {
  return vel_input_stream_skip(static_cast<VelInputStream*>(ctx), n);
}
bool stream_read(void* ctx, void* buffer, size_t n, size_t* count) {
  return vel_input_stream_read(static_cast<VelInputStream*>(ctx), buffer, n, count);
}

CodecReader stream_reader(VelInputStream* stream) {
  return {stream_get_some, stream_skip, stream_read, stream};
}

// ---- Pixel buffer limits ----

// Checks the sides and the total; 0 without a message for an empty buffer.
bool check_dimensions(int64_t width, int64_t height, bool* empty) {
  *empty = false;
  if (width < 0 || height < 0 || width > VEL_PIXELBUF_MAX_SIDE || height > VEL_PIXELBUF_MAX_SIDE) {
    vel_error_set("Pixel buffer dimension out of range.");
    return false;
  }
  if (width == 0 || height == 0) {
    *empty = true;
    return false;
  }
  if (width * height > VEL_PIXELBUF_MAX_PIXELS) {
    vel_error_set_utf8_printf(
        "Image too large: %lld x %lld pixels exceed the limit of %lld pixels.",
        static_cast<long long>(width), static_cast<long long>(height),
        static_cast<long long>(VEL_PIXELBUF_MAX_PIXELS));
    return false;
  }
  return true;
}

constexpr size_t kHugePage = size_t{2} << 20;
// Buffers from this size on are aligned for huge pages and committed in chunks.
constexpr size_t kLargeBuffer = 2 * kHugePage;
constexpr size_t kCommitChunk = 4 * kHugePage;

// Room for `count` words that g_free releases, reserved but not yet touched:
// a file whose data ends early must not cost the whole buffer. Large buffers
// are aligned for huge pages, so committing them takes few faults.
uint32_t* allocate_words(size_t count) {
  const size_t bytes = count * 4;
#ifdef MADV_HUGEPAGE
  if (bytes >= kLargeBuffer) {
    void* p = nullptr;
    // GLib allocates with the system's malloc, so g_free can release this.
    if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint only
    return static_cast<uint32_t*>(p);
  }
#endif
  return static_cast<uint32_t*>(g_try_malloc(bytes));
}

// Commits a pixel buffer a chunk at a time just ahead of the rows a decoder
// writes: one request per chunk costs less than a page fault per page, and
// memory is spent only as far as the data goes.
struct PixelCommit {
  uint8_t* base;
  size_t size;
  size_t committed;
};

PixelCommit pixel_commit(uint32_t* pixels, size_t count) {
  return {reinterpret_cast<uint8_t*>(pixels), count * 4, 0};
}

// Makes the first `end` bytes writable; false (out of memory) when the system
// cannot provide them.
bool commit_through(PixelCommit* c, size_t end) {
#ifdef MADV_POPULATE_WRITE
  if (end <= c->committed || c->size < kLargeBuffer) return true;
  const size_t next = std::min(c->size, (end + kCommitChunk - 1) / kCommitChunk * kCommitChunk);
  // Older kernels refuse the request itself (EINVAL); the pages then come by faults.
  if (madvise(c->base + c->committed, next - c->committed, MADV_POPULATE_WRITE) != 0 &&
      errno == ENOMEM) {
    return false;
  }
  c->committed = next;
#else
  (void)c;
  (void)end;
#endif
  return true;
}

// Like vel_pixelbuf_try_alloc, as a raw block for the setjmp frames.
uint32_t* alloc_pixels(int64_t width, int64_t height) {
  bool empty;
  if (!check_dimensions(width, height, &empty)) {
    if (empty) vel_error_set("Pixel buffer dimension out of range.");
    return nullptr;
  }
  auto* p = allocate_words(static_cast<size_t>(width * height));
  if (p == nullptr) vel_error_set_out_of_memory();
  return p;
}

// ---- JPEG ----

struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool stream_failed;  // the source left its own text, which stays below ours
};

void jpeg_store_message(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  if (std::strncmp(message, "Insufficient memory", 19) == 0) {
    vel_error_set_out_of_memory();
  } else if (err->stream_failed) {
    vel_error_append_utf8_printf("JPEG failure: %s", message);
  } else {
    vel_error_set_utf8_printf("JPEG failure: %s", message);
  }
}

[[noreturn]] void jpeg_on_error(j_common_ptr cinfo) {
  jpeg_store_message(cinfo);
  longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

void jpeg_init_error_manager(JpegErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = jpeg_on_error;
  err->pub.output_message = jpeg_quiet;
  err->stream_failed = false;
}

struct JpegSource {
  jpeg_source_mgr pub;
  CodecReader* reader;
  bool started;
};

const JOCTET kJpegEndOfImage[2] = {0xFF, JPEG_EOI};

void jpeg_source_init(j_decompress_ptr) {}
void jpeg_source_term(j_decompress_ptr) {}

boolean jpeg_source_fill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (!src->reader->get_some(src->reader->ctx, &data, &length)) {
    reinterpret_cast<JpegErrorManager*>(cinfo->err)->stream_failed = true;
    ERREXIT(cinfo, JERR_FILE_READ);
  }
  if (length == 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A truncated file still decodes: what is missing ends the image.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    data = kJpegEndOfImage;
    length = 2;
  }
  src->started = true;
  src->pub.next_input_byte = data;
  src->pub.bytes_in_buffer = length;
  return TRUE;
}

void jpeg_source_skip(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  size_t count = static_cast<size_t>(n);
  if (count <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= count;
    return;
  }
  count -= src->pub.bytes_in_buffer;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  if (!src->reader->skip(src->reader->ctx, count)) {
    reinterpret_cast<JpegErrorManager*>(cinfo->err)->stream_failed = true;
    ERREXIT(cinfo, JERR_FILE_READ);
  }
}

void jpeg_attach_source(j_decompress_ptr cinfo, JpegSource* src, CodecReader* reader) {
  src->pub.init_source = jpeg_source_init;
  src->pub.fill_input_buffer = jpeg_source_fill;
  src->pub.skip_input_data = jpeg_source_skip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = jpeg_source_term;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->reader = reader;
  src->started = false;
  cinfo->src = &src->pub;
}

// Colour spaces libjpeg converts to RGB; others (CMYK) keep their own output
// and are refused by the component check.
bool jpeg_can_output_rgb(J_COLOR_SPACE space) {
  return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
}

// A multi-scan (progressive) image keeps every coefficient until its last
// scan. A 24-megapixel photo needs 69 MB of them (4:2:0) or 137 MB (4:4:4);
// a few hundred bytes can claim gigabytes.
constexpr uint64_t kJpegMaxCoefficientBytes = uint64_t{256} << 20;
// libjpeg's own allocations: the coefficients and room for its row buffers.
constexpr long kJpegMaxMemory = static_cast<long>(kJpegMaxCoefficientBytes + (uint64_t{64} << 20));

uint64_t jpeg_coefficient_bytes(const jpeg_decompress_struct& cinfo) {
  uint64_t total = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    // libjpeg rounds each component up to whole MCUs.
    const uint64_t h = c.h_samp_factor, v = c.v_samp_factor;
    const uint64_t columns = (c.width_in_blocks + h - 1) / h * h;
    const uint64_t rows = (c.height_in_blocks + v - 1) / v * v;
    total += columns * rows * sizeof(JBLOCK);
  }
  return total;
}

// A progressive image may repeat a scan as often as it likes (libjpeg only
// warns), and every scan walks the blocks of its components: a few dozen
// kilobytes could keep a large image decoding for minutes. Real encoders
// visit each block about five times. The visits are capped at 64 per block,
// and at 2^25 in all (about a second) for large images, though never below
// 16 per block.
constexpr uint64_t kJpegScanPasses = 64;
constexpr uint64_t kJpegMinScanPasses = 16;
constexpr uint64_t kJpegMaxScanBlocks = uint64_t{1} << 25;

struct JpegScanLimit {
  jpeg_progress_mgr pub;
  uint64_t budget;  // blocks all scans may visit
  uint64_t spent;
  int scan;  // the scan counted last
};

void jpeg_count_scans(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* limit = reinterpret_cast<JpegScanLimit*>(cinfo->progress);
  if (cinfo->input_scan_number == limit->scan) return;
  limit->scan = cinfo->input_scan_number;
  for (int i = 0; i < cinfo->comps_in_scan; ++i) {
    const jpeg_component_info* c = cinfo->cur_comp_info[i];
    limit->spent += uint64_t{c->width_in_blocks} * c->height_in_blocks;
  }
  if (limit->spent > limit->budget) {
    vel_error_set_utf8_printf(
        "Image too complex: this progressive JPEG image repeats its scans too often (%d scans).",
        cinfo->input_scan_number);
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
  }
}

void jpeg_limit_scans(j_decompress_ptr cinfo, JpegScanLimit* limit) {
  uint64_t blocks = 0;
  for (int i = 0; i < cinfo->num_components; ++i) {
    blocks += uint64_t{cinfo->comp_info[i].width_in_blocks} * cinfo->comp_info[i].height_in_blocks;
  }
  limit->pub.progress_monitor = jpeg_count_scans;
  limit->budget =
      std::min(blocks * kJpegScanPasses, std::max(blocks * kJpegMinScanPasses, kJpegMaxScanBlocks));
  limit->spent = 0;
  limit->scan = 0;
  cinfo->progress = &limit->pub;
}

// Failure leaves null with the text, without the closing sentence. The
// image comes out at 1/scale_denom of its size (1, 2, 4 or 8): libjpeg then
// runs a smaller inverse DCT per block instead of decoding every pixel.
// With `discard` the rows but the last are skipped: libjpeg still decodes
// their Huffman data (and so refuses what the decode refuses) but runs no
// inverse DCT or colour conversion; reading the last row leaves the markers
// after the image to be read as after a decode. The pixels are then garbage.
uint32_t* jpeg_decode(CodecReader* reader, int scale_denom, int* width_out, int* height_out,
                      bool discard = false) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegSource src;
  JpegScanLimit scan_limit;
  uint32_t* volatile pixels = nullptr;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_init_error_manager(&err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    g_free(pixels);
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kJpegMaxMemory;
  jpeg_attach_source(&cinfo, &src, reader);
  jpeg_read_header(&cinfo, TRUE);
  if (jpeg_can_output_rgb(cinfo.jpeg_color_space)) cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scale_denom);
  jpeg_calc_output_dimensions(&cinfo);
  if (cinfo.output_components != 3) {
    vel_error_set("Incompatible JPEG data.");
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  const int64_t width = cinfo.output_width;
  const int64_t height = cinfo.output_height;
  if (jpeg_has_multiple_scans(&cinfo)) {
    const uint64_t needed = jpeg_coefficient_bytes(cinfo);
    if (needed > kJpegMaxCoefficientBytes) {
      vel_error_set_utf8_printf(
          "Image too large: decoding this progressive JPEG image needs %llu MB, more than the "
          "limit of %llu MB.",
          static_cast<unsigned long long>(needed >> 20),
          static_cast<unsigned long long>(kJpegMaxCoefficientBytes >> 20));
      jpeg_destroy_decompress(&cinfo);
      return nullptr;
    }
    jpeg_limit_scans(&cinfo, &scan_limit);
  }
  // A scaled decode refuses what the full one would, so that decoding at 1/8
  // verifies the file for the full decode.
  bool empty;
  if (scale_denom != 1 && !check_dimensions(cinfo.image_width, cinfo.image_height, &empty) &&
      !empty) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // Before libjpeg allocates anything image-sized (a progressive file's
  // coefficients), so a tiny file cannot demand gigabytes.
  uint32_t* const out = alloc_pixels(width, height);
  pixels = out;
  if (out == nullptr) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  PixelCommit commit = pixel_commit(out, static_cast<size_t>(width * height));
  // libjpeg-turbo writes the words itself, in memory order B, G, R, X on
  // little-endian machines; only the filler byte has to be cleared.
  cinfo.out_color_space = G_BYTE_ORDER == G_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_start_decompress(&cinfo);
  if (discard && cinfo.output_height > 1) jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    JSAMPROW rows[4];
    const JDIMENSION wanted = std::min<JDIMENSION>(4, cinfo.output_height - first);
    if (!commit_through(&commit, (first + wanted) * width * 4)) {
      vel_error_set_out_of_memory();
      g_free(out);
      jpeg_destroy_decompress(&cinfo);
      return nullptr;
    }
    for (JDIMENSION i = 0; i < wanted; ++i) {
      rows[i] = reinterpret_cast<JSAMPROW>(out + (first + i) * width);
    }
    const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, wanted);
    uint32_t* words = out + first * width;
    for (int64_t i = 0, n = got * width; i < n; ++i) words[i] &= 0x00FFFFFFu;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (width_out != nullptr) *width_out = static_cast<int>(width);
  if (height_out != nullptr) *height_out = static_cast<int>(height);
  return out;
}

bool jpeg_dimensions(CodecReader* reader, int* width_out, int* height_out) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegSource src;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_init_error_manager(&err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_attach_source(&cinfo, &src, reader);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_calc_output_dimensions(&cinfo);
  if (width_out != nullptr) *width_out = static_cast<int>(cinfo.output_width);
  if (height_out != nullptr) *height_out = static_cast<int>(cinfo.output_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

VelPixelBuf jpeg_decompress_reader(CodecReader* reader, int scale_denom, int* width, int* height) {
  VelPixelBuf pixels(jpeg_decode(reader, scale_denom, width, height));
  if (!pixels) vel_error_append("Failed decompressing JPEG image.");
  return pixels;
}

struct JpegDestination {
  jpeg_destination_mgr pub;
  VelOutputStream* stream;
  // Large pieces: a 20000 x 13200 image is hundreds of megabytes.
  JOCTET buffer[1 << 16];
};

void jpeg_destination_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = sizeof dest->buffer;
}

void jpeg_destination_write(j_compress_ptr cinfo, size_t n) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  if (!vel_output_stream_write(dest->stream, dest->buffer, n)) {
    reinterpret_cast<JpegErrorManager*>(cinfo->err)->stream_failed = true;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

boolean jpeg_destination_empty(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  jpeg_destination_write(cinfo, sizeof dest->buffer);
  jpeg_destination_init(cinfo);
  return TRUE;
}

void jpeg_destination_term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  jpeg_destination_write(cinfo, sizeof dest->buffer - dest->pub.free_in_buffer);
}

// Sets up a compression started on `cinfo` (created, with its error manager)
// and starts it. The pixel words go in as they are: B, G, R, X in memory on
// little-endian machines, with no copy of each row into samples.
void jpeg_compress_begin(jpeg_compress_struct& cinfo, JpegDestination& dest,
                         VelOutputStream* stream, int width, int height, int quality,
                         boolean optimize_coding) {
  dest.pub.init_destination = jpeg_destination_init;
  dest.pub.empty_output_buffer = jpeg_destination_empty;
  dest.pub.term_destination = jpeg_destination_term;
  dest.stream = stream;
  cinfo.dest = &dest.pub;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = G_BYTE_ORDER == G_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = optimize_coding;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
}

// Compresses `rows` rows of pixel words, a row group of the largest sampling
// at a time, as libjpeg takes them.
void jpeg_compress_rows(jpeg_compress_struct& cinfo, const uint32_t* pixels, int rows) {
  const size_t width = cinfo.image_width;
  for (int done = 0; done < rows;) {
    JSAMPROW pointers[16];
    const int n = std::min(16, rows - done);
    for (int i = 0; i < n; ++i) {
      pointers[i] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels + (done + i) * width));
    }
    done += static_cast<int>(jpeg_write_scanlines(&cinfo, pointers, static_cast<JDIMENSION>(n)));
  }
}

// Failure leaves false with the text, without the closing sentence.
bool jpeg_encode(VelOutputStream* stream, const uint32_t* pixels, int width, int height,
                 int quality) {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  JpegDestination dest;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_init_error_manager(&err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_compress_begin(cinfo, dest, stream, width, height, quality, TRUE);
  jpeg_compress_rows(cinfo, pixels, height);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// ---- JPEG in bands ----

}  // namespace

// The state of a banded write. libjpeg's state lives here, on the heap, so
// that each step can set its own jump point; the frames a jump crosses hold
// no C++ objects with destructors.
struct VelJpegBandWriter {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  JpegDestination dest;
  std::unique_ptr<VelOutputStream> stream;
  VelProgress progress;
  bool started = false;
  bool failed = false;
};

namespace {

constexpr const char* kBandWriteFailed = "Failed compressing image with JPEG.";

// Ends a write that cannot go on: libjpeg's state is released and the stream
// dropped, so its temporary file goes and the target stays as it was.
void band_writer_fail(VelJpegBandWriter& w) {
  if (w.started) jpeg_destroy_compress(&w.cinfo);
  w.started = false;
  w.failed = true;
  w.stream.reset();
  vel_error_append(kBandWriteFailed);
}

bool band_writer_start(VelJpegBandWriter* w, int width, int height, int quality) {
  jpeg_compress_struct& cinfo = w->cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_init_error_manager(&w->err);
  cinfo.err = &w->err.pub;
  if (setjmp(w->err.jump)) return false;
  jpeg_create_compress(&cinfo);
  w->started = true;
  // Optimised Huffman tables need every coefficient of the image held until
  // the end (nearly 800 MB at 20000 x 13200); the standard tables stream.
  jpeg_compress_begin(cinfo, w->dest, w->stream.get(), width, height, quality, FALSE);
  return true;
}

bool band_writer_rows(VelJpegBandWriter* w, const uint32_t* pixels, int rows) {
  if (setjmp(w->err.jump)) return false;
  jpeg_compress_rows(w->cinfo, pixels, rows);
  return true;
}

bool band_writer_finish(VelJpegBandWriter* w) {
  if (setjmp(w->err.jump)) return false;
  jpeg_finish_compress(&w->cinfo);
  jpeg_destroy_compress(&w->cinfo);
  w->started = false;
  return true;
}

// ---- PNG ----

struct PngReadState {
  CodecReader* reader;
};

[[noreturn]] void png_on_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void png_on_warning(png_structp, png_const_charp) {}

void png_read_callback(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  size_t done = 0;
  while (done < length) {
    size_t count = 0;
    if (!state->reader->read(state->reader->ctx, data + done, length - done, &count)) {
      png_error(png, "Read error.");
    }
    if (count == 0) png_error(png, "EOF too soon.");
    done += count;
  }
}

inline uint32_t premultiply(uint32_t c, uint32_t a) {
  uint32_t x = c * a;
  return (x + 128 + ((x + 128) >> 8)) >> 8;
}

void png_convert_row(const png_byte* in, uint32_t* out, uint32_t width, int channels,
                     int alpha_mode, bool* opaque) {
  if (channels == 3) {
    for (uint32_t x = 0; x < width; ++x, in += 3) {
      out[x] = 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    }
    return;
  }
  for (uint32_t x = 0; x < width; ++x, in += 4) {
    uint32_t r = in[0], g = in[1], b = in[2], a = in[3];
    if (a < 255) *opaque = false;
    if (alpha_mode == 2) {
      if (a == 0) {
        out[x] = 0;
        continue;
      }
      if (a < 255) {
        r = premultiply(r, a);
        g = premultiply(g, a);
        b = premultiply(b, a);
      }
    }
    out[x] = a << 24 | r << 16 | g << 8 | b;
  }
}

// The pass of Adam7 interlacing that holds the pixel at (x, y).
int adam7_pass(uint32_t x, uint32_t y) {
  for (int pass = 0; pass < 6; ++pass) {
    if (PNG_ROW_IN_INTERLACE_PASS(y, pass) && PNG_COL_IN_INTERLACE_PASS(x, pass)) return pass;
  }
  return 6;
}

// The passes of an interlaced image, each stored as its own small image one
// after the other, in the buffer `data` that grows with what is read: a file
// that ends early costs only what it held.
struct PngPasses {
  size_t offset[7];  // of each pass in data
  size_t row_bytes[7];
  uint8_t* data;
  size_t capacity;
};

void png_passes_init(PngPasses* p, png_uint_32 width, png_uint_32 height, int channels) {
  size_t offset = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const size_t rows = PNG_PASS_ROWS(size_t{height}, pass);
    const size_t cols = PNG_PASS_COLS(size_t{width}, pass);
    p->offset[pass] = offset;
    p->row_bytes[pass] = rows == 0 ? 0 : cols * channels;
    offset += rows * p->row_bytes[pass];
  }
  p->data = nullptr;
  p->capacity = 0;
}

// Room for the first `end` bytes; false when out of memory.
bool png_passes_reserve(PngPasses* p, size_t end) {
  if (end <= p->capacity) return true;
  const size_t capacity = std::max({end, p->capacity * 2, size_t{1} << 16});
  auto* data = static_cast<uint8_t*>(g_try_realloc(p->data, capacity));
  if (data == nullptr) return false;
  p->data = data;
  p->capacity = capacity;
  return true;
}

// Row y of the image in the decoder's format, put together from the passes.
void png_passes_gather_row(const PngPasses* p, uint32_t y, uint32_t width, int channels,
                           uint8_t* row) {
  int pass_of[8];
  const uint8_t* pass_row[8];
  for (uint32_t phase = 0; phase < 8; ++phase) {
    const int pass = adam7_pass(phase, y);
    pass_of[phase] = pass;
    const size_t r = (y - PNG_PASS_START_ROW(pass)) >> PNG_PASS_ROW_SHIFT(pass);
    pass_row[phase] = p->data + p->offset[pass] + r * p->row_bytes[pass];
  }
  for (uint32_t x = 0; x < width; ++x) {
    const int pass = pass_of[x & 7];
    const size_t c = (x - PNG_PASS_START_COL(pass)) >> PNG_PASS_COL_SHIFT(pass);
    std::memcpy(row + size_t{x} * channels, pass_row[x & 7] + c * channels, channels);
  }
}

// Failure leaves null with the text. The signature has been read.
uint32_t* png_decode(CodecReader* reader, int alpha_mode, int* width_out, int* height_out,
                     bool* opaque_out) {
  PngReadState state{reader};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_on_error, png_on_warning);
  if (png == nullptr) {
    vel_error_set_out_of_memory();
    return nullptr;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    vel_error_set_out_of_memory();
    return nullptr;
  }
  uint32_t* volatile pixels = nullptr;
  png_bytep volatile row = nullptr;
  PngPasses passes;
  passes.data = nullptr;
  // Kept apart from `passes`, whose members need not survive the jump.
  uint8_t* volatile pass_data = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    g_free(pixels);
    g_free(row);
    g_free(pass_data);
    png_destroy_read_struct(&png, &info, nullptr);
    vel_error_set("Error reading PNG data.");
    return nullptr;
  }
  png_set_read_fn(png, &state, png_read_callback);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  png_set_scale_16(png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // Interlaced images arrive pass by pass, each pass as a small image of its
  // own (no interlace handling asked of libpng), and are put together here.
  if (alpha_mode == 0) {
    png_color_16 white{};
    white.red = white.green = white.blue = white.gray = 255;
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  // Opaque rows come out of libpng as the pixel buffer's words (B, G, R,
  // 0xFF in memory on a little-endian machine), read straight into place.
  const bool has_alpha =
      (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool direct = std::endian::native == std::endian::little && !interlaced && !has_alpha;
  if (direct) {
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  if ((channels != 3 && channels != 4) || row_bytes < size_t{width} * channels) {
    vel_error_set_utf8_printf("Unexpected PNG row size: %u for width %u.",
                              static_cast<unsigned>(row_bytes), static_cast<unsigned>(width));
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  bool empty;
  if (!check_dimensions(width, height, &empty)) {
    if (empty) vel_error_set("Pixel buffer dimension out of range.");
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  // libpng writes whole rows of the image's width, also for the narrower
  // rows of a pass.
  row = static_cast<png_bytep>(g_try_malloc(row_bytes));
  if (row == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    vel_error_set_out_of_memory();
    return nullptr;
  }
  if (interlaced) {
    png_passes_init(&passes, width, height, channels);
    for (int pass = 0; pass < 7; ++pass) {
      if (passes.row_bytes[pass] == 0) continue;
      const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
      for (png_uint_32 r = 0; r < rows; ++r) {
        const size_t at = passes.offset[pass] + size_t{r} * passes.row_bytes[pass];
        const bool reserved = png_passes_reserve(&passes, at + passes.row_bytes[pass]);
        pass_data = passes.data;
        if (!reserved) {
          g_free(row);
          g_free(pass_data);
          png_destroy_read_struct(&png, &info, nullptr);
          vel_error_set_out_of_memory();
          return nullptr;
        }
        png_read_row(png, row, nullptr);
        std::memcpy(passes.data + at, row, passes.row_bytes[pass]);
      }
    }
  }
  pixels = alloc_pixels(width, height);
  PixelCommit commit = pixel_commit(pixels, size_t{width} * height);
  bool opaque = true;
  for (png_uint_32 y = 0; pixels != nullptr && y < height; ++y) {
    if (!commit_through(&commit, (size_t{y} + 1) * width * 4)) {
      g_free(pixels);
      pixels = nullptr;
      vel_error_set_out_of_memory();
      break;
    }
    if (direct) {
      png_read_row(png, reinterpret_cast<png_bytep>(pixels + size_t{y} * width), nullptr);
      continue;
    }
    if (interlaced) {
      png_passes_gather_row(&passes, y, width, channels, row);
    } else {
      png_read_row(png, row, nullptr);
    }
    png_convert_row(row, pixels + size_t{y} * width, width, channels, alpha_mode, &opaque);
  }
  g_free(pass_data);
  pass_data = nullptr;
  if (pixels == nullptr) {
    g_free(row);
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  g_free(row);
  if (width_out != nullptr) *width_out = static_cast<int>(width);
  if (height_out != nullptr) *height_out = static_cast<int>(height);
  if (opaque_out != nullptr) *opaque_out = opaque;
  return pixels;
}

VelPixelBuf png_decompress_reader(CodecReader* reader, int alpha_mode, int* width, int* height,
                                  bool* opaque) {
  uint8_t signature[8];
  size_t count = 0;
  size_t done = 0;
  do {
    if (!reader->read(reader->ctx, signature + done, sizeof signature - done, &count)) {
      return nullptr;
    }
    done += count;
  } while (count > 0 && done < sizeof signature);
  if (done < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    vel_error_set("The input data is not a PNG image.");
    return nullptr;
  }
  return VelPixelBuf(png_decode(reader, alpha_mode, width, height, opaque));
}

}  // namespace

// ---- Pixel buffers ----

VelPixelBuf vel_pixelbuf_try_alloc(int width, int height) {
  bool empty;
  if (!check_dimensions(width, height, &empty)) return nullptr;
  auto* p = allocate_words(size_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height));
  if (p == nullptr) vel_error_set_out_of_memory();
  return VelPixelBuf(p);
}

bool vel_pixelbuf_check_image_dimensions(int64_t width, int64_t height) {
  bool empty;
  if (check_dimensions(width, height, &empty)) return true;
  if (empty) vel_error_set("Pixel buffer dimension out of range.");
  return false;
}

size_t vel_pixelbuf_calculate_size(int width, int height) {
  bool empty;
  if (!check_dimensions(width, height, &empty)) return 0;
  return size_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4;
}

// ---- JPEG ----

bool vel_jpeg_check_signature(const void* data, size_t length) {
  const auto* b = static_cast<const uint8_t*>(data);
  if (length >= 2 && b[0] == 0xFF && b[1] == 0xD8) return true;
  vel_error_set("The input data is not a JPEG image.");
  return false;
}

VelPixelBuf vel_jpeg_decompress(VelInputStream* stream, int* width, int* height) {
  CodecReader reader = stream_reader(stream);
  return jpeg_decompress_reader(&reader, 1, width, height);
}

VelPixelBuf vel_jpeg_decompress_scaled(VelInputStream* stream, int scale_denom, int* width,
                                       int* height) {
  if (scale_denom != 1 && scale_denom != 2 && scale_denom != 4 && scale_denom != 8) {
    vel_error_set_utf8_printf("JPEG scale 1/%d out of range.", scale_denom);
    vel_error_append("Failed decompressing JPEG image.");
    return nullptr;
  }
  CodecReader reader = stream_reader(stream);
  return jpeg_decompress_reader(&reader, scale_denom, width, height);
}

bool vel_jpeg_verify(VelInputStream* stream) {
  CodecReader reader = stream_reader(stream);
  VelPixelBuf pixels(jpeg_decode(&reader, 8, nullptr, nullptr, true));
  if (!pixels) vel_error_append("Failed decompressing JPEG image.");
  return pixels != nullptr;
}

VelPixelBuf vel_jpeg_decompress_scaled_from_file(FILE* file, int scale_denom, int* width,
                                                 int* height) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_file(file);
  return vel_jpeg_decompress_scaled(stream.get(), scale_denom, width, height);
}

VelPixelBuf vel_jpeg_decompress_scaled_from_memory(const void* data, size_t length, int scale_denom,
                                                   int* width, int* height) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_memory(data, length);
  return vel_jpeg_decompress_scaled(stream.get(), scale_denom, width, height);
}

int vel_jpeg_scaled_side(int side, int scale_denom) {
  return scale_denom > 0 ? (side + scale_denom - 1) / scale_denom : 0;
}

int vel_jpeg_choose_scale(int width, int height, int wanted_width, int wanted_height) {
  for (int denom = 8; denom > 1; denom /= 2) {
    if (vel_jpeg_scaled_side(width, denom) >= wanted_width &&
        vel_jpeg_scaled_side(height, denom) >= wanted_height) {
      return denom;
    }
  }
  return 1;
}

VelPixelBuf vel_jpeg_decompress_from_file(FILE* file, int* width, int* height) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_file(file);
  return vel_jpeg_decompress(stream.get(), width, height);
}

VelPixelBuf vel_jpeg_decompress_from_memory(const void* data, size_t length, int* width,
                                            int* height) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_memory(data, length);
  return vel_jpeg_decompress(stream.get(), width, height);
}

VelPixelBuf vel_jpeg_decompress_from_zip_file_path(zip_t* archive, const char* entry_name,
                                                   int* width, int* height) {
  std::unique_ptr<VelInputStream> stream =
      vel_input_stream_new_for_zip_file_path(archive, entry_name);
  return vel_jpeg_decompress(stream.get(), width, height);
}

bool vel_jpeg_read_dimensions(VelInputStream* stream, int* width, int* height) {
  CodecReader reader = stream_reader(stream);
  if (jpeg_dimensions(&reader, width, height)) return true;
  vel_error_append("Failed reading JPEG image dimensions.");
  return false;
}

bool vel_jpeg_read_dimensions_from_file(FILE* file, int* width, int* height) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_file(file);
  return vel_jpeg_read_dimensions(stream.get(), width, height);
}

bool vel_jpeg_compress(VelOutputStream* stream, const uint32_t* pixels, int width, int height,
                       int quality) {
  if (pixels == nullptr || width <= 0 || height <= 0) {
    vel_error_set("Pixel buffer dimension out of range.");
  } else if (jpeg_encode(stream, pixels, width, height, quality)) {
    return true;
  }
  vel_error_append("Failed compressing image with JPEG.");
  return false;
}

bool vel_jpeg_compress_to_file_path(const char* path, const uint32_t* pixels, int width, int height,
                                    int quality) {
  // The target is replaced only once the whole JPEG has been written.
  std::unique_ptr<VelOutputStream> stream = vel_output_stream_new_for_file_path(path);
  if (!vel_output_stream_check_open(stream.get())) {
    vel_error_append("Failed compressing image with JPEG.");
    return false;
  }
  return vel_jpeg_compress(stream.get(), pixels, width, height, quality) &&
         vel_output_stream_close(stream.get());
}

VelGPtr<uint8_t> vel_jpeg_compress_to_memory(const uint32_t* pixels, int width, int height,
                                             int quality, size_t* length) {
  std::unique_ptr<VelOutputStream> stream = vel_output_stream_new_for_memory();
  if (!vel_jpeg_compress(stream.get(), pixels, width, height, quality)) return nullptr;
  return vel_output_stream_get_memory_data(stream.get(), length);
}

VelJpegBandWriterPtr vel_jpeg_band_writer_begin(const char* path, int width, int height,
                                                int quality, VelProgress progress) {
  return vel_error_guard([&]() -> VelJpegBandWriterPtr {
    if (width <= 0 || height <= 0 || width > 65500 || height > 65500) {
      vel_error_set("Pixel buffer dimension out of range.");
      vel_error_append(kBandWriteFailed);
      return nullptr;
    }
    if (quality < 1 || quality > 100) {
      vel_error_set_utf8_printf("JPEG quality %d out of range.", quality);
      vel_error_append(kBandWriteFailed);
      return nullptr;
    }
    VelJpegBandWriterPtr w(new VelJpegBandWriter);
    w->progress = std::move(progress);
    w->stream = vel_output_stream_new_for_file_path(path);
    if (!w->stream || !vel_output_stream_check_open(w->stream.get()) ||
        !band_writer_start(w.get(), width, height, quality)) {
      band_writer_fail(*w);
      return nullptr;
    }
    return w;
  });
}

bool vel_jpeg_band_writer_write_rows(VelJpegBandWriter& writer, const uint32_t* pixels, int rows) {
  return vel_error_guard([&] {
    if (writer.failed || !writer.started) {
      vel_error_set("The JPEG writer has already stopped.");
      return false;
    }
    const uint64_t done = writer.cinfo.next_scanline;
    const uint64_t total = writer.cinfo.image_height;
    if ((pixels == nullptr && rows != 0) || rows < 0 ||
        static_cast<uint64_t>(rows) > total - done) {
      vel_error_set_utf8_printf("A band of %d rows does not fit the %llu rows left.", rows,
                                static_cast<unsigned long long>(total - done));
      band_writer_fail(writer);
      return false;
    }
    if (!band_writer_rows(&writer, pixels, rows) ||
        !vel_progress_report(writer.progress, done + rows, total)) {
      band_writer_fail(writer);
      return false;
    }
    return true;
  });
}

bool vel_jpeg_band_writer_finish(VelJpegBandWriter& writer) {
  return vel_error_guard([&] {
    if (writer.failed || !writer.started) {
      vel_error_set("The JPEG writer has already stopped.");
      return false;
    }
    if (writer.cinfo.next_scanline < writer.cinfo.image_height) {
      vel_error_set_utf8_printf("The JPEG image ends after %u of its %u rows.",
                                static_cast<unsigned>(writer.cinfo.next_scanline),
                                static_cast<unsigned>(writer.cinfo.image_height));
      band_writer_fail(writer);
      return false;
    }
    if (!band_writer_finish(&writer) || !vel_output_stream_close(writer.stream.get())) {
      band_writer_fail(writer);
      return false;
    }
    writer.stream.reset();
    writer.failed = true;  // done: nothing more may be written
    return true;
  });
}

void vel_jpeg_band_writer_free(VelJpegBandWriter* writer) {
  if (writer == nullptr) return;
  if (writer->started) jpeg_destroy_compress(&writer->cinfo);
  delete writer;
}

// ---- PNG ----

bool vel_png_check_signature(const void* data, size_t length) {
  if (length >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0) return true;
  vel_error_set("The input data is not a PNG image.");
  return false;
}

VelPixelBuf vel_png_decompress(VelInputStream* stream, int alpha_mode, int* width, int* height,
                               bool* opaque) {
  CodecReader reader = stream_reader(stream);
  return png_decompress_reader(&reader, alpha_mode, width, height, opaque);
}

VelPixelBuf vel_png_decompress_from_file(FILE* file, int alpha_mode, int* width, int* height,
                                         bool* opaque) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_file(file);
  return vel_png_decompress(stream.get(), alpha_mode, width, height, opaque);
}

VelPixelBuf vel_png_decompress_from_memory(const void* data, size_t length, int alpha_mode,
                                           int* width, int* height, bool* opaque) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_memory(data, length);
  return vel_png_decompress(stream.get(), alpha_mode, width, height, opaque);
}

VelPixelBuf vel_png_decompress_from_zip_file_path(zip_t* archive, const char* entry_name,
                                                  int alpha_mode, int* width, int* height,
                                                  bool* opaque) {
  std::unique_ptr<VelInputStream> stream =
      vel_input_stream_new_for_zip_file_path(archive, entry_name);
  return vel_png_decompress(stream.get(), alpha_mode, width, height, opaque);
}

// ---- TIFF ----

namespace {

// How far each compression can expand the bytes of a strip or tile, so that
// libtiff, which allocates and clears a buffer of the decoded size before it
// decodes, only does so for data that can fill it. Data that ends early
// decodes as zeros, and those still reach the image.
enum class TiffBound {
  none,          // stored: the bytes must cover the whole strip
  ratio,         // decoded bytes at most `ratio` times the stored ones
  rows_per_bit,  // at least one bit per decoded row (fax codes)
  refused,       // no useful bound: not read
};

struct TiffExpansion {
  TiffBound bound;
  uint64_t ratio;
};

TiffExpansion tiff_expansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return {TiffBound::none, 1};
    // 258 bytes from two bits, and a few bytes of block header per 64 KB.
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return {TiffBound::ratio, 1032};
    // A code of 12 bits at most stands for at most 4096 bytes.
    case COMPRESSION_LZW:
      return {TiffBound::ratio, 2731};
    // Two bytes repeat one byte 128 times.
    case COMPRESSION_PACKBITS:
      return {TiffBound::ratio, 64};
    // Every block of 64 samples (two bytes at most each) costs at least one
    // bit, as long as the stream is whole; libjpeg fills a stream that ends
    // early with zeros, so a short one must not claim more.
    case COMPRESSION_JPEG:
      return {TiffBound::ratio, 1024};
    // A row the same as the one above costs one bit.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return {TiffBound::rows_per_bit, 0};
    // Old-style JPEG keeps its data anywhere in the file; the rest (zstd,
    // LZMA, WebP and rarer codes) can expand almost without limit.
    default:
      return {TiffBound::refused, 0};
  }
}

// Whether every strip or tile can hold what it claims, checked before libtiff
// reads any: its bytes must lie in the file and, decoded, may not exceed what
// its compression can make of them.
bool tiff_data_fits_file(TIFF* tiff, uint64_t file_size) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  const TiffExpansion expansion = tiff_expansion(compression);
  if (expansion.bound == TiffBound::refused) return false;
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  const uint64_t decoded = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  uint32_t rows_per_strip = 0;
  uint32_t height = 0;
  uint32_t tile_rows = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  if (tiled) TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_rows);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint32_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<uint16_t>(1, samples) : 1;
  const uint32_t strips_per_plane = count / planes;
  if (count == 0 || decoded == 0) return false;
  const uint64_t full_rows = tiled ? tile_rows : std::min(rows_per_strip, height);
  if (full_rows == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &error);
    const uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &error);
    if (error != 0 || offset > file_size || bytes > file_size - offset) return false;
    // The last strip of a plane may hold fewer rows.
    uint64_t needed = decoded;
    uint64_t rows = full_rows;
    if (!tiled && strips_per_plane > 0 && rows_per_strip < height &&
        i % strips_per_plane == strips_per_plane - 1) {
      const uint64_t before = uint64_t{strips_per_plane - 1} * rows_per_strip;
      if (before < height) {
        rows = std::min<uint64_t>(height - before, rows_per_strip);
        needed = TIFFVStripSize64(tiff, static_cast<uint32_t>(rows));
      }
    }
    switch (expansion.bound) {
      case TiffBound::none:
        if (bytes < needed) return false;
        break;
      case TiffBound::ratio:
        if (needed / expansion.ratio > bytes) return false;
        break;
      case TiffBound::rows_per_bit:
        if (rows / 8 > bytes) return false;
        break;
      case TiffBound::refused:
        return false;
    }
  }
  return true;
}

}  // namespace

VelPixelBuf vel_tiff_decompress_from_file(const char* path, int* width_out, int* height_out) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  // Opened through the file layer, so that a FIFO or a folder is refused
  // instead of waited on.
  const int fd = vel_fs_utils_open_regular_file_for_reading(path, 0, nullptr);
  if (fd < 0) {
    vel_error_append("File could not be opened or is not a TIFF file.");
    return nullptr;
  }
  TIFF* tiff = TIFFFdOpen(fd, path, "r");
  if (tiff == nullptr) {
    close(fd);
    vel_error_set("File could not be opened or is not a TIFF file.");
    return nullptr;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  bool empty;
  if (!check_dimensions(width, height, &empty)) {
    TIFFClose(tiff);
    return nullptr;
  }
  struct stat st;
  if (fstat(TIFFFileno(tiff), &st) != 0 || !tiff_data_fits_file(tiff, st.st_size)) {
    TIFFClose(tiff);
    vel_error_set("Failed reading TIFF data.");
    return nullptr;
  }
  VelPixelBuf pixels(alloc_pixels(width, height));
  if (!pixels) {
    TIFFClose(tiff);
    return nullptr;
  }
  int ok = TIFFReadRGBAImageOriented(tiff, width, height, pixels.get(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(tiff);
  if (!ok) {
    vel_error_set("Failed reading TIFF data.");
    return nullptr;
  }
  // libtiff's RGBA words are premultiplied (it associates straight alpha
  // itself), so blending over white only adds the white that shows through.
  const size_t n = size_t{width} * height;
  for (size_t i = 0; i < n; ++i) {
    uint32_t abgr = pixels[i];
    uint32_t r = TIFFGetR(abgr), g = TIFFGetG(abgr), b = TIFFGetB(abgr), a = TIFFGetA(abgr);
    if (a < 255) {
      uint32_t white = 255 - a;
      r = std::min<uint32_t>(255, r + white);
      g = std::min<uint32_t>(255, g + white);
      b = std::min<uint32_t>(255, b + white);
    }
    pixels[i] = r << 16 | g << 8 | b;
  }
  if (width_out != nullptr) *width_out = static_cast<int>(width);
  if (height_out != nullptr) *height_out = static_cast<int>(height);
  return pixels;
}

// ---- SVG ----

namespace {

// Watches the start of an SVG document for a document type with an internal
// subset: librsvg with libxml2 leaks memory for every entity declared there,
// on every parse, and the suite's SVGs have no need of one. Reads UTF-8 and
// other ASCII-based encodings, UTF-16, and gzip-compressed documents, as
// librsvg does.
class SvgPrologCheck {
 public:
  enum Verdict { kUndecided, kAccept, kRefuse };

  SvgPrologCheck() = default;
  SvgPrologCheck(const SvgPrologCheck&) = delete;
  SvgPrologCheck& operator=(const SvgPrologCheck&) = delete;

  Verdict feed(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length && verdict_ == kUndecided; ++i) {
      if (head_.size() < 2) {
        head_.push_back(static_cast<char>(data[i]));
        if (head_.size() == 2) start(reinterpret_cast<const uint8_t*>(head_.data()));
        continue;
      }
      if (gunzip_) {
        inflate(data + i, length - i);
        break;
      }
      byte(data[i]);
    }
    return verdict_;
  }

 private:
  enum State { kProlog, kOpen, kInstruction, kBang, kComment, kDoctype };
  enum Width { kBytes, kUtf16Le, kUtf16Be };

  void start(const uint8_t* b) {
    if (b[0] == 0x1F && b[1] == 0x8B) {
      gunzip_ = VelGObjectPtr<GConverter>::adopt(
          G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP)));
      inflate(b, 2);
      return;
    }
    if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == '<' && b[1] == 0)) {
      width_ = kUtf16Le;
    } else if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0 && b[1] == '<')) {
      width_ = kUtf16Be;
    }
    byte(b[0]);
    byte(b[1]);
  }

  void inflate(const uint8_t* data, size_t length) {
    uint8_t out[4096];
    while (verdict_ == kUndecided) {
      gsize read = 0;
      gsize written = 0;
      GError* error = nullptr;
      const GConverterResult result =
          g_converter_convert(gunzip_.get(), data, length, out, sizeof out, G_CONVERTER_NO_FLAGS,
                              &read, &written, &error);
      if (result == G_CONVERTER_ERROR) {
        // Broken data is for librsvg to report; partial data waits for more.
        const bool more = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT);
        g_error_free(error);
        if (!more) verdict_ = kAccept;
        return;
      }
      data += read;
      length -= read;
      // The inner document starts over, with its own encoding.
      if (inner_ == nullptr) inner_ = std::make_unique<SvgPrologCheck>();
      verdict_ = inner_->feed(out, written);
      if (result == G_CONVERTER_FINISHED || (length == 0 && written < sizeof out)) return;
    }
  }

  void byte(uint8_t b) {
    if (width_ == kBytes) {
      // NUL is no character of an ASCII-based encoding: some other encoding
      // that is not read here.
      if (b == 0) verdict_ = kRefuse;
      character(b);
      return;
    }
    if (!half_) {
      half_ = b;
      return;
    }
    const uint32_t unit = width_ == kUtf16Le ? (uint32_t{b} << 8 | *half_) : (*half_ << 8 | b);
    half_.reset();
    // Beyond ASCII only names and texts use them; they end nothing here.
    character(unit == 0xFEFF ? ' ' : unit < 0x80 ? static_cast<char>(unit) : 'x');
  }

  void character(char c) {
    if (verdict_ != kUndecided) return;
    switch (state_) {
      case kProlog:
        if (c == '<') {
          state_ = kOpen;
        } else if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
                     static_cast<uint8_t>(c) >= 0x80)) {
          verdict_ = kAccept;  // not well-formed: the parser says so
        }
        break;
      case kOpen:
        if (c == '?') {
          state_ = kInstruction;
        } else if (c == '!') {
          state_ = kBang;
          word_.clear();
        } else {
          verdict_ = kAccept;  // the root element
        }
        break;
      case kInstruction:
        if (last_ == '?' && c == '>') state_ = kProlog;
        break;
      case kBang:
        word_.push_back(c);
        if (word_ == "--") {
          state_ = kComment;
          last_ = last2_ = 0;
          return;
        }
        if (word_ == "DOCTYPE") {
          state_ = kDoctype;
          quote_ = 0;
        } else if (std::string_view("DOCTYPE").substr(0, word_.size()) != word_ &&
                   std::string_view("--").substr(0, word_.size()) != word_) {
          verdict_ = kAccept;  // not well-formed
        }
        break;
      case kComment:
        if (last2_ == '-' && last_ == '-' && c == '>') state_ = kProlog;
        break;
      case kDoctype:
        if (quote_ != 0) {
          if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
        } else if (c == '[') {
          verdict_ = kRefuse;
        } else if (c == '>') {
          state_ = kProlog;
        }
        break;
    }
    last2_ = last_;
    last_ = c;
  }

  Verdict verdict_ = kUndecided;
  State state_ = kProlog;
  Width width_ = kBytes;
  std::string head_;
  std::optional<uint8_t> half_;
  std::string word_;
  char quote_ = 0;
  char last_ = 0;
  char last2_ = 0;
  VelGObjectPtr<GConverter> gunzip_;
  std::unique_ptr<SvgPrologCheck> inner_;
};

bool svg_write(RsvgHandle* handle, const uint8_t* data, size_t length) {
  GError* error = nullptr;
  // The piecewise interface suits streams; librsvg keeps it working.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (rsvg_handle_write(handle, data, length, &error)) return true;
  G_GNUC_END_IGNORE_DEPRECATIONS
  vel_error_set_from_gerror_and_free(error);
  vel_error_append("Could not parse SVG data.");
  return false;
}

}  // namespace

RsvgHandle* vel_svg_parse(VelInputStream* stream, bool keep_image_data) {
  auto handle = VelGObjectPtr<RsvgHandle>::adopt(rsvg_handle_new_with_flags(
      keep_image_data ? RSVG_HANDLE_FLAG_KEEP_IMAGE_DATA : RSVG_HANDLE_FLAGS_NONE));
  SvgPrologCheck check;
  // What has been read while the check was undecided.
  std::string held;
  bool accepted = false;
  for (;;) {
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!vel_input_stream_get_some(stream, &data, &length)) {
      vel_error_append("Could not read SVG data.");
      return nullptr;
    }
    if (length == 0) break;
    if (!accepted) {
      const SvgPrologCheck::Verdict verdict = check.feed(data, length);
      if (verdict == SvgPrologCheck::kRefuse) {
        vel_error_set("Unsupported SVG image.");
        return nullptr;
      }
      if (verdict == SvgPrologCheck::kUndecided) {
        held.append(reinterpret_cast<const char*>(data), length);
        continue;
      }
      accepted = true;
      if (!held.empty() &&
          !svg_write(handle.get(), reinterpret_cast<const uint8_t*>(held.data()), held.size())) {
        return nullptr;
      }
      held.clear();
    }
    if (!svg_write(handle.get(), data, length)) return nullptr;
  }
  // A document too short to decide is incomplete; librsvg says what is wrong.
  if (!held.empty() &&
      !svg_write(handle.get(), reinterpret_cast<const uint8_t*>(held.data()), held.size())) {
    return nullptr;
  }
  GError* error = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool closed = rsvg_handle_close(handle.get(), &error);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!closed) {
    vel_error_set_from_gerror_and_free(error);
    vel_error_append("Could not finish parsing SVG data.");
    return nullptr;
  }
  return handle.release();
}

RsvgHandle* vel_svg_parse_from_memory(const void* data, size_t length, bool keep_image_data) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_memory(data, length);
  return vel_svg_parse(stream.get(), keep_image_data);
}

RsvgHandle* vel_svg_parse_from_zip_file(zip_file_t* file, bool keep_image_data) {
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_zip_file(file);
  return vel_svg_parse(stream.get(), keep_image_data);
}
