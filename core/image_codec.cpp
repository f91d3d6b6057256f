#include "core/image_codec.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <sys/mman.h>
#include <tiffio.h>

#include "core/error.h"
#include "core/file_system.h"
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

// Room for `count` words that g_free releases. Large buffers are backed by
// huge pages where the system offers them and are populated in one go:
// taking a photo's worth of page faults one at a time costs more than
// decoding it. A system that cannot provide the memory says so here, not
// halfway through decoding.
uint32_t* allocate_words(size_t count) {
  const size_t bytes = count * 4;
#ifdef MADV_HUGEPAGE
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes >= 2 * kHugePage) {
    void* p = nullptr;
    // GLib allocates with the system's malloc, so g_free can release this.
    if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint only
#ifdef MADV_POPULATE_WRITE
    // Older kernels refuse the request itself (EINVAL), which changes nothing.
    if (madvise(p, bytes, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
      free(p);
      return nullptr;
    }
#endif
    return static_cast<uint32_t*>(p);
  }
#endif
  return static_cast<uint32_t*>(g_try_malloc(bytes));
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

// Failure leaves null with the text, without the closing sentence.
uint32_t* jpeg_decode(CodecReader* reader, int* width_out, int* height_out) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegSource src;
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
  jpeg_attach_source(&cinfo, &src, reader);
  jpeg_read_header(&cinfo, TRUE);
  if (jpeg_can_output_rgb(cinfo.jpeg_color_space)) cinfo.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
  if (cinfo.output_components != 3) {
    vel_error_set("Incompatible JPEG data.");
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  const int64_t width = cinfo.output_width;
  const int64_t height = cinfo.output_height;
  // Before libjpeg allocates anything image-sized (a progressive file's
  // coefficients), so a tiny file cannot demand gigabytes.
  uint32_t* const out = alloc_pixels(width, height);
  pixels = out;
  if (out == nullptr) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // libjpeg-turbo writes the words itself, in memory order B, G, R, X on
  // little-endian machines; only the filler byte has to be cleared.
  cinfo.out_color_space = G_BYTE_ORDER == G_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    JSAMPROW rows[4];
    const JDIMENSION wanted = std::min<JDIMENSION>(4, cinfo.output_height - first);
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

VelPixelBuf jpeg_decompress_reader(CodecReader* reader, int* width, int* height) {
  VelPixelBuf pixels(jpeg_decode(reader, width, height));
  if (!pixels) vel_error_append("Failed decompressing JPEG image.");
  return pixels;
}

struct JpegDestination {
  jpeg_destination_mgr pub;
  VelOutputStream* stream;
  JOCTET buffer[4096];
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

// Failure leaves false with the text, without the closing sentence.
bool jpeg_encode(VelOutputStream* stream, const uint32_t* pixels, int width, int height,
                 int quality) {
  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  JpegDestination dest;
  JSAMPLE* volatile row = nullptr;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_init_error_manager(&err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    g_free(row);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  row = static_cast<JSAMPLE*>(g_try_malloc(static_cast<size_t>(width) * 3));
  if (row == nullptr) {
    vel_error_set_out_of_memory();
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = jpeg_destination_init;
  dest.pub.empty_output_buffer = jpeg_destination_empty;
  dest.pub.term_destination = jpeg_destination_term;
  dest.stream = stream;
  cinfo.dest = &dest.pub;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint32_t* in = pixels + static_cast<size_t>(cinfo.next_scanline) * width;
    JSAMPLE* out = row;
    for (int x = 0; x < width; ++x, out += 3) {
      out[0] = static_cast<JSAMPLE>(in[x] >> 16);
      out[1] = static_cast<JSAMPLE>(in[x] >> 8);
      out[2] = static_cast<JSAMPLE>(in[x]);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  g_free(row);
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
  png_bytep volatile rows = nullptr;
  png_bytepp volatile row_pointers = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    g_free(pixels);
    g_free(rows);
    g_free(row_pointers);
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
  png_set_scale_16(png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  const int passes = png_set_interlace_handling(png);
  if (alpha_mode == 0) {
    png_color_16 white{};
    white.red = white.green = white.blue = white.gray = 255;
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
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
  pixels = alloc_pixels(width, height);
  if (pixels == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  const size_t row_count = passes > 1 ? height : 1;
  rows = static_cast<png_bytep>(g_try_malloc(row_bytes * row_count));
  if (rows == nullptr) {
    g_free(pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    vel_error_set_out_of_memory();
    return nullptr;
  }
  bool opaque = true;
  if (passes > 1) {
    row_pointers = static_cast<png_bytepp>(g_try_malloc(sizeof(png_bytep) * height));
    if (row_pointers == nullptr) {
      g_free(pixels);
      g_free(rows);
      png_destroy_read_struct(&png, &info, nullptr);
      vel_error_set_out_of_memory();
      return nullptr;
    }
    for (png_uint_32 y = 0; y < height; ++y) row_pointers[y] = rows + y * row_bytes;
    png_read_image(png, row_pointers);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_convert_row(row_pointers[y], pixels + size_t{y} * width, width, channels, alpha_mode,
                      &opaque);
    }
  } else {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, rows, nullptr);
      png_convert_row(rows, pixels + size_t{y} * width, width, channels, alpha_mode, &opaque);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  g_free(rows);
  g_free(row_pointers);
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
  return jpeg_decompress_reader(&reader, width, height);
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
  return vel_jpeg_compress(stream.get(), pixels, width, height, quality) &&
         vel_output_stream_close(stream.get());
}

VelGPtr<uint8_t> vel_jpeg_compress_to_memory(const uint32_t* pixels, int width, int height,
                                             int quality, size_t* length) {
  std::unique_ptr<VelOutputStream> stream = vel_output_stream_new_for_memory();
  if (!vel_jpeg_compress(stream.get(), pixels, width, height, quality)) return nullptr;
  return vel_output_stream_get_memory_data(stream.get(), length);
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

VelPixelBuf vel_tiff_decompress_from_file(const char* path, int* width_out, int* height_out) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  std::optional<std::string> native = vel_fs_utils_convert_utf8_to_osfsenc(path);
  TIFF* tiff = native ? TIFFOpen(native->c_str(), "r") : nullptr;
  if (tiff == nullptr) {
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

RsvgHandle* vel_svg_parse(VelInputStream* stream, bool keep_image_data) {
  auto handle = VelGObjectPtr<RsvgHandle>::adopt(rsvg_handle_new_with_flags(
      keep_image_data ? RSVG_HANDLE_FLAG_KEEP_IMAGE_DATA : RSVG_HANDLE_FLAGS_NONE));
  GError* error = nullptr;
  // The piecewise interface suits streams; librsvg keeps it working.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  for (;;) {
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!vel_input_stream_get_some(stream, &data, &length)) {
      vel_error_append("Could not read SVG data.");
      return nullptr;
    }
    if (length == 0) break;
    if (!rsvg_handle_write(handle.get(), data, length, &error)) {
      vel_error_set_from_gerror_and_free(error);
      vel_error_append("Could not parse SVG data.");
      return nullptr;
    }
  }
  if (!rsvg_handle_close(handle.get(), &error)) {
    vel_error_set_from_gerror_and_free(error);
    vel_error_append("Could not finish parsing SVG data.");
    return nullptr;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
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
