/*
 * Turns an image file into the JPEG that is stored, and into the pixels that show it. read_source
 * tries a folder check, then TIFF, PNG and JPEG, keeping the file's bytes only for a JPEG.
 * recompute then crops or rotates, halves until near the target size, resamples, applies colour
 * and tone tables, encodes to JPEG and decodes that JPEG for display. Steps asks the progress
 * callback before each stage and band, so an abort leaves the previous result. A failure replaces
 * the result with the source's own data. image_import_make_image writes the chosen bytes to a
 * temporary file.
 */
#include "editor/image_import_pipeline.h"

#include <cairo.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/cairo_helpers.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "core/util.h"

namespace {

// Clears each channel's lowest bit, so two masked pixels can be added and shifted right without
// one channel carrying into the next: 0xFE + 0xFE = 0x1FC, shifted gives 0xFE.
constexpr uint32_t kHalvingMask = 0xFEFEFE;
// Fill for crop areas outside the source.
constexpr uint32_t kWhite = 0xFFFFFF;

// A working image: the source's pixels or a buffer of its own.
struct Working {
  // Points into the source or into owned; the source's pixels are never written.
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  VelPixelBuf owned;

  // Frees any previous own buffer and points pixels at the new one.
  void take(VelPixelBuf buffer, int32_t w, int32_t h) {
    owned = std::move(buffer);
    pixels = owned.get();
    width = w;
    height = h;
  }
};

// The smallest whole side that holds the diagonal: 3000 x 4000 gives 5000. The squares are taken
// in 64 bits.
int64_t diagonal_side(int64_t w, int64_t h) {
  return static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(w * w + h * h))));
}

// The result then owns nothing and points at the source. Without file bytes (TIFF or PNG), bytes
// is null and length 0, which disables OK in the dialog.
void set_fallback(const ImageImportSource& source, ImageImportResult& result) {
  result.owned_bytes.reset();
  result.owned_pixels.reset();
  result.bytes = source.file_bytes.get();
  result.length = source.file_bytes ? source.file_length : 0;
  result.pixels = source.pixels.get();
  result.width = source.width;
  result.height = source.height;
}

// Maps each channel through its own table; bits 16-23 are red, 8-15 green and 0-7 blue, and the
// top byte comes out zero.
void apply_channel_tables(uint32_t* pixels, size_t count, const uint8_t red[256],
                          const uint8_t green[256], const uint8_t blue[256]) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    pixels[i] = uint32_t{red[(p >> 16) & 0xFF]} << 16 | uint32_t{green[(p >> 8) & 0xFF]} << 8 |
                blue[p & 0xFF];
  }
}

// The table steps work in place, on a copy when the image is still the source.
bool make_writable(Working& working) {
  // An image already in its own buffer is changed in place.
  if (working.owned) return true;
  VelPixelBuf copy = image_import_alloc_working_buffer(working.width, working.height);
  if (!copy) return false;
  std::memcpy(copy.get(), working.pixels,
              static_cast<size_t>(working.width) * static_cast<size_t>(working.height) * 4);
  working.take(std::move(copy), working.width, working.height);
  return true;
}

// Asks whether to go on: at every step and every band of rows, so that Abort
// is answered within a fraction of a second even for the largest images.
class Steps {
 public:
  explicit Steps(const VelProgress& progress) : progress_(progress) {}
  // Once aborted it stays aborted without asking again. The progress is called with (0, 0); when
  // progress_ tests false it is never asked and never aborts.
  bool go_on() {
    if (aborted_) return false;
    if (progress_ && !progress_(0, 0)) aborted_ = true;
    return !aborted_;
  }
  bool aborted() const { return aborted_; }

 private:
  // A reference to the caller's progress, which must outlive this object; recompute keeps both for
  // the same call.
  const VelProgress& progress_;
  bool aborted_ = false;
};

// Rows per band between two questions: about a million pixels.
int32_t band_rows(int32_t width) {
  // Width 4000 gives 262 rows; a width over 2^20 gives 1 row.
  return std::max<int32_t>(1, (1 << 20) / std::max<int32_t>(width, 1));
}

// Writes the half-size image band by band, polling before each band; an odd last row or column of
// the input is dropped.
bool halve_in_bands(const Working& working, uint32_t* destination, Steps& steps) {
  const int32_t w = working.width / 2;
  const int32_t h = working.height / 2;
  const int32_t rows = band_rows(w);
  for (int32_t y = 0; y < h; y += rows) {
    if (!steps.go_on()) return false;
    const int32_t n = std::min(rows, h - y);
    // Each output row reads two input rows of its own.
    image_import_halve(working.pixels + static_cast<size_t>(2 * y) * working.width, working.width,
                       2 * n, destination + static_cast<size_t>(y) * w);
  }
  return true;
}

bool apply_tables_in_bands(Working& working, const uint8_t red[256], const uint8_t green[256],
                           const uint8_t blue[256], Steps& steps) {
  // A band holds about a million pixels, so each poll comes after a bounded amount of work.
  const size_t band = static_cast<size_t>(band_rows(working.width)) * working.width;
  const size_t count = static_cast<size_t>(working.width) * static_cast<size_t>(working.height);
  for (size_t i = 0; i < count; i += band) {
    if (!steps.go_on()) return false;
    // Writes through owned, so make_writable must have run first.
    apply_channel_tables(working.owned.get() + i, std::min(band, count - i), red, green, blue);
  }
  return true;
}

bool reduce_and_adjust(const ImageImportSettings& settings, Working& working, int32_t* target_width,
                       int32_t* target_height, Steps& steps) {
  // A scale of 0 or less becomes 1, and any above 100 becomes 100.
  const int32_t scale = settings.scale <= 0 ? 1 : std::min(settings.scale, 100);
  // The scales give -50 to 50, so brightness and contrast reach -0.5 to 0.5 here; the clamps hold
  // other values to -1 to 1.
  const double brightness = std::clamp(settings.brightness / 100.0, -1.0, 1.0);
  const double contrast = std::clamp(settings.contrast / 100.0, -1.0, 1.0);
  const int32_t red = std::clamp(settings.red, -100, 100);
  const int32_t green = std::clamp(settings.green, -100, 100);
  const int32_t blue = std::clamp(settings.blue, -100, 100);

  int32_t tw = 0;
  int32_t th = 0;
  image_import_target_size(working.width, working.height, scale, &tw, &th);
  *target_width = tw;
  *target_height = th;
  // Halves while the target still fits in half of each side. Example: 4000 x 3000 with a target of
  // 800 x 600 halves to 2000 x 1500 and 1000 x 750, stops since 500 is under 800, and resampling
  // gives 800 x 600.
  while (tw <= working.width / 2 && th <= working.height / 2) {
    const int32_t w = working.width / 2;
    const int32_t h = working.height / 2;
    VelPixelBuf half = image_import_alloc_working_buffer(w, h);
    if (!half) return false;
    if (!halve_in_bands(working, half.get(), steps)) return false;
    working.take(std::move(half), w, h);
  }
  // Resampling is not split into bands, so it is polled once before it starts.
  if (working.width != tw || working.height != th) {
    if (!steps.go_on()) return false;
    VelPixelBuf resampled = image_import_alloc_working_buffer(tw, th);
    if (!resampled) return false;
    image_import_resample(working.pixels, working.width, working.height, resampled.get(), tw, th);
    working.take(std::move(resampled), tw, th);
  }
  // Colour balance comes before brightness and contrast; each is skipped at zero, with no copy
  // made.
  if (red != 0 || green != 0 || blue != 0) {
    if (!steps.go_on() || !make_writable(working)) return false;
    uint8_t tables[3][256];
    image_import_balance_table(red, tables[0]);
    image_import_balance_table(green, tables[1]);
    image_import_balance_table(blue, tables[2]);
    if (!apply_tables_in_bands(working, tables[0], tables[1], tables[2], steps)) return false;
  }
  if (brightness != 0 || contrast != 0) {
    if (!steps.go_on() || !make_writable(working)) return false;
    uint8_t table[256];
    image_import_tone_table(brightness, contrast, table);
    if (!apply_tables_in_bands(working, table, table, table, steps)) return false;
  }
  return true;
}

// False when aborted: the result is then the previous one, untouched.
bool recompute(const ImageImportSource& source, const ImageImportSettings& settings,
               ImageImportResult& result, const ImageImportReport& report,
               ImageImportPixels* before_encoding, const VelProgress& progress) {
  // Keeping the file unchanged needs no work and cannot be aborted.
  if (settings.make_no_changes) {
    set_fallback(source, result);
    return true;
  }
  // The previous result stays until the new one is whole, so that Abort can
  // keep it.
  Steps steps(progress);
  // After an abort, returns false with the result untouched. Any other failure falls back to the
  // source, reports the error and returns true, so the dialog shows the fallback as the new state.
  const auto fail = [&] {
    if (steps.aborted()) return false;
    set_fallback(source, result);
    vel_error_make_more_informative_if_out_of_memory();
    vel_error_append("Error when applying image data transformations.");
    report(vel_error_get());
    return true;
  };
  // An abort before any work keeps the previous result.
  if (!steps.go_on()) return false;

  const int32_t w = source.width;
  const int32_t h = source.height;
  const int64_t d = diagonal_side(w, h);
  // Crop sizes are limited to the diagonal, the largest a rotated image can cover.
  const int32_t cw = static_cast<int32_t>(std::min<int64_t>(settings.crop_width, d));
  const int32_t ch = static_cast<int32_t>(std::min<int64_t>(settings.crop_height, d));
  Working working;
  working.pixels = source.pixels.get();
  working.width = w;
  working.height = h;
  // Rotation and cropping go through cairo; a crop alone is copied directly; with neither, the
  // source pixels are used without a copy.
  if (settings.angle != 0) {
    VelPixelBuf turned = image_import_alloc_working_buffer(cw, ch);
    if (!turned) return fail();
    // Without cairo the image goes on unturned, as it would with no angle.
    if (image_import_rotate_and_crop(source.pixels.get(), w, h, settings.angle, settings.crop_x,
                                     settings.crop_y, cw, ch, turned.get())) {
      working.take(std::move(turned), cw, ch);
    } else {
      // The error is reported, the rotated buffer is dropped, and the steps go on from the source
      // pixels.
      report(vel_error_get());
    }
  } else if (settings.crop_x != 0 || settings.crop_y != 0 || cw != w || ch != h) {
    VelPixelBuf cropped = image_import_alloc_working_buffer(cw, ch);
    if (!cropped) return fail();
    image_import_crop(source.pixels.get(), w, h, settings.crop_x, settings.crop_y, cw, ch,
                      cropped.get());
    working.take(std::move(cropped), cw, ch);
  }

  int32_t tw = 0;
  int32_t th = 0;
  // Polled again after the reduction so that encoding, the longest single step, does not start
  // after an abort.
  bool ok = steps.go_on() && reduce_and_adjust(settings, working, &tw, &th, steps) && steps.go_on();
  VelGPtr<uint8_t> bytes;
  size_t length = 0;
  VelPixelBuf shown;
  if (ok) {
    // Outside 0 to 100 the quality is clamped.
    const int32_t quality = std::clamp(settings.quality, 0, 100);
    bytes = vel_jpeg_compress_to_memory(working.pixels, working.width, working.height, quality,
                                        &length);
    ok = static_cast<bool>(bytes);
  }
  // The optional copy of the pixels before encoding is made only on success; when it cannot be
  // allocated, before_encoding is left as it was.
  if (ok && before_encoding != nullptr) {
    VelPixelBuf copy = image_import_alloc_working_buffer(working.width, working.height);
    if (copy) {
      std::memcpy(copy.get(), working.pixels,
                  static_cast<size_t>(working.width) * static_cast<size_t>(working.height) * 4);
      before_encoding->pixels = std::move(copy);
      before_encoding->width = working.width;
      before_encoding->height = working.height;
    }
  }
  // The working image is no longer needed once it is encoded.
  working.owned.reset();
  // A last poll before decoding, the step that is not split.
  ok = ok && steps.go_on();
  if (ok) {
    int decoded_width = 0;
    int decoded_height = 0;
    // Decoding the encoded bytes makes the preview show the JPEG's own pixels. The decoded size is
    // not used; the result takes the target size.
    shown = vel_jpeg_decompress_from_memory(bytes.get(), length, &decoded_width, &decoded_height);
    ok = static_cast<bool>(shown);
  }
  // Only past this point is the result replaced; every earlier failure or abort leaves it as it
  // was.
  if (!ok) return fail();
  result.owned_bytes = std::move(bytes);
  result.bytes = result.owned_bytes.get();
  result.length = length;
  result.owned_pixels = std::move(shown);
  result.pixels = result.owned_pixels.get();
  result.width = tw;
  result.height = th;
  return true;
}

// Reads the file into source; on failure the error is set and false returned.
bool read_source(const std::string& path, ImageImportSource& source) {
  int width = 0;
  int height = 0;
  // Starts from an empty source, so nothing of an earlier read is kept.
  source = ImageImportSource{};
  // A folder opens for reading and seeks to an end far beyond any memory:
  // say what it is before any decoder tries it.
  struct stat info;
  // A folder is refused by its stat result before any decoder opens it.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    vel_error_set("It is a folder, not a file.");
    vel_error_append_utf8_printf("Could not open the selected file:\n\n%s", path.c_str());
    return false;
  }
  // TIFF is tried from the path; PNG and JPEG then read from one opened file.
  source.pixels = vel_tiff_decompress_from_file(path.c_str(), &width, &height);
  if (!source.pixels) {
    // Out of memory stops the attempts instead of trying the next format.
    if (vel_error_make_more_informative_if_out_of_memory()) return false;
    VelFilePtr file(vel_fs_utils_open_regular_file(path, VEL_IMAGE_FILE_MAX_SIZE, nullptr));
    if (!file) {
      vel_error_append_utf8_printf("Could not open the selected file:\n\n%s", path.c_str());
      return false;
    }
    source.pixels = vel_png_decompress_from_file(file.get(), 0, &width, &height, nullptr);
    if (!source.pixels) {
      if (vel_error_make_more_informative_if_out_of_memory()) return false;
      // The PNG attempt has read from the file, so it is rewound before its length is taken; a
      // failed rewind or a length of 0 or less stops the read.
      const int64_t length =
          std::fseek(file.get(), 0, SEEK_SET) == 0 ? vel_util_get_file_length(file.get()) : -1;
      if (length <= 0) {
        vel_error_set("Could not navigate the selected file.");
        return false;
      }
      VelGPtr<uint8_t> bytes(static_cast<uint8_t*>(g_try_malloc(static_cast<gsize>(length))));
      if (!bytes) {
        vel_error_set_informative_out_of_memory();
        return false;
      }
      if (std::fread(bytes.get(), 1, static_cast<size_t>(length), file.get()) !=
          static_cast<size_t>(length)) {
        vel_error_set("Could not read the selected file.");
        return false;
      }
      source.pixels = vel_jpeg_decompress_from_memory(bytes.get(), static_cast<size_t>(length),
                                                      &width, &height);
      if (!source.pixels) {
        if (vel_error_make_more_informative_if_out_of_memory()) return false;
        // The decoder's reason stays below: a JPEG it cannot show (CMYK) is
        // valid, and only the reason says so.
        vel_error_append(
            "Could not read the selected file. Perhaps it is not a valid JPEG, PNG, or TIFF file?");
        return false;
      }
      // Only a JPEG keeps its file bytes, which is what allows its file to be kept unchanged.
      source.file_bytes = std::move(bytes);
      source.file_length = static_cast<size_t>(length);
    }
  }
  source.width = width;
  source.height = height;
  // Checked after decoding, with the same message for every format.
  if (width < IMAGE_IMPORT_MINIMUM_SIDE || height < IMAGE_IMPORT_MINIMUM_SIDE) {
    vel_error_set_utf8_printf("The image is too small. It needs to be at least %d x %d pixels.",
                              IMAGE_IMPORT_MINIMUM_SIDE, IMAGE_IMPORT_MINIMUM_SIDE);
    return false;
  }
  // The table steps on the whole image need one more buffer of its size; the
  // later steps' buffers are smaller or chosen by the user.
  if (!image_import_alloc_working_buffer(width, height)) return false;
  return true;
}

}  // namespace

// On failure the source is reset so that no part of a failed read is left.
bool image_import_read_source(const std::string& path, ImageImportSource& source) {
  const bool ok = vel_error_guard([&] { return read_source(path, source); });
  if (!ok) source = ImageImportSource{};
  return ok;
}

// The crop starts as the whole image, and make_no_changes is set only when the source has its file
// bytes.
ImageImportSettings image_import_initial_settings(const ImageImportSource& source) {
  ImageImportSettings settings;
  settings.make_no_changes = static_cast<bool>(source.file_bytes);
  settings.crop_width = source.width;
  settings.crop_height = source.height;
  return settings;
}

// done starts true, so a failure the guard reports before recompute returns falls back to the
// source and still counts as done.
bool image_import_recompute(const ImageImportSource& source, const ImageImportSettings& settings,
                            ImageImportResult& result, const ImageImportReport& report,
                            ImageImportPixels* before_encoding, const VelProgress& progress) {
  bool done = true;
  bool thrown = !vel_error_guard([&] {
    done = recompute(source, settings, result, report, before_encoding, progress);
    return true;
  });
  if (thrown) {
    set_fallback(source, result);
    vel_error_append("Error when applying image data transformations.");
    report(vel_error_get());
  }
  return done;
}

// vel_image_new takes a 32-bit length, so longer results and a result without bytes are refused.
std::unique_ptr<VelImage> image_import_make_image(const ImageImportResult& result) {
  if (result.bytes == nullptr || result.length > UINT32_MAX) {
    vel_error_set("I/O error writing to temp file for image.");
    return nullptr;
  }
  FILE* file = vel_platform_create_temp_file();
  if (file == nullptr) {
    vel_error_set("I/O error creating temp file for image.");
    return nullptr;
  }
  if (std::fwrite(result.bytes, 1, result.length, file) != result.length ||
      std::fflush(file) != 0) {
    // Closed on failure; on success the open file goes to vel_image_new.
    std::fclose(file);
    vel_error_set("I/O error writing to temp file for image.");
    return nullptr;
  }
  return vel_image_new(file, static_cast<uint32_t>(result.length), result.width, result.height);
}

// Checks the sides and pixel limits before allocating; every failure sets a message naming the
// size.
VelPixelBuf image_import_alloc_working_buffer(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) {
    vel_error_set("Pixel buffer dimension out of range.");
    return nullptr;
  }
  if (width > VEL_PIXELBUF_MAX_SIDE || height > VEL_PIXELBUF_MAX_SIDE ||
      width * height > VEL_PIXELBUF_MAX_PIXELS) {
    vel_error_set_utf8_printf(
        "An image of %lld x %lld pixels cannot be worked on: images are limited to %lld pixels "
        "and %lld pixels a side.",
        static_cast<long long>(width), static_cast<long long>(height),
        static_cast<long long>(VEL_PIXELBUF_MAX_PIXELS),
        static_cast<long long>(VEL_PIXELBUF_MAX_SIDE));
    return nullptr;
  }
  VelPixelBuf buffer = vel_pixelbuf_try_alloc(static_cast<int>(width), static_cast<int>(height));
  if (!buffer) {
    // Only for the message: the bytes the pixels would need at 4 per pixel.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    vel_error_set_utf8_printf(
        "An image of %lld x %lld pixels cannot be worked on: there is no memory for its %s.",
        static_cast<long long>(width), static_cast<long long>(height),
        vel_util_get_memory_string(bytes).c_str());
  }
  return buffer;
}

// Target size at scale per cent with rounding, but never under 100 pixels a side, keeping the
// aspect. Example: 4000 x 3000 at 20 gives (80000+50)/100 = 800 and (60000+50)/100 = 600. Example:
// 300 x 200 at 20 gives 6050, under 10000, so the width is 100 and the height (150+20000)/300 =
// 67; that is under 100, so the height becomes 100 and the width (100+30000)/200 = 150.
void image_import_target_size(int32_t w, int32_t h, int32_t scale, int32_t* target_width,
                              int32_t* target_height) {
  // 64 bits: w x s and 100 x h overflow 32 for the largest images.
  const int64_t W = w;
  const int64_t H = h;
  const int64_t s = scale;
  int64_t tw = 0;
  int64_t th = 0;
  if (W * s + 50 < 10000) {
    tw = 100;
    th = (W / 2 + 100 * H) / W;
  } else {
    tw = (W * s + 50) / 100;
    th = (s * H + 50) / 100;
  }
  if (th < 100) {
    th = 100;
    tw = std::max<int64_t>((H / 2 + 100 * W) / H, 100);
  }
  *target_width = static_cast<int32_t>(tw);
  *target_height = static_cast<int32_t>(th);
}

// Averages each 2 x 2 block by halving pairs with the mask. Example channels 10, 20, 30, 40: t =
// 30>>1 = 15, masked 14; u = 70>>1 = 35, masked 34; (34+14)>>1 = 24, against a true 25. An odd
// last row or column is dropped.
void image_import_halve(const uint32_t* source, int32_t w, int32_t h, uint32_t* destination) {
  const int32_t hw = w / 2;
  const int32_t hh = h / 2;
  const size_t stride = static_cast<size_t>(w);
  for (int32_t y = 0; y < hh; ++y) {
    const uint32_t* upper = source + static_cast<size_t>(2 * y) * stride;
    const uint32_t* lower = upper + stride;
    uint32_t* out = destination + static_cast<size_t>(y) * static_cast<size_t>(hw);
    for (int32_t x = 0; x < hw; ++x) {
      const uint32_t a = upper[2 * x];
      const uint32_t b = upper[2 * x + 1];
      const uint32_t c = lower[2 * x];
      const uint32_t e = lower[2 * x + 1];
      const uint32_t t = (((a & kHalvingMask) + (b & kHalvingMask)) >> 1) & kHalvingMask;
      const uint32_t u = (((c & kHalvingMask) + (e & kHalvingMask)) >> 1) & kHalvingMask;
      // t and u have their low bits clear in every channel, so their sum carries into no other
      // channel.
      out[x] = (u + t) >> 1;
    }
  }
}

// Bilinear resampling: target x reads source x * w / target_width. Example: w 1000 and target 800
// give u = 1.25 at x = 1, so columns 1 and 2 weigh 0.75 and 0.25. The last row and column repeat
// at the edge, and each value is truncated.
void image_import_resample(const uint32_t* source, int32_t w, int32_t h, uint32_t* destination,
                           int32_t target_width, int32_t target_height) {
  const size_t stride = static_cast<size_t>(w);
  for (int32_t y = 0; y < target_height; ++y) {
    const double v = static_cast<double>(y) * h / target_height;
    const int32_t r0 = static_cast<int32_t>(v);
    const double fy = v - r0;
    const int32_t r1 = std::min(r0 + 1, h - 1);
    const uint32_t* row0 = source + static_cast<size_t>(r0) * stride;
    const uint32_t* row1 = source + static_cast<size_t>(r1) * stride;
    uint32_t* out = destination + static_cast<size_t>(y) * static_cast<size_t>(target_width);
    for (int32_t x = 0; x < target_width; ++x) {
      const double u = static_cast<double>(x) * w / target_width;
      const int32_t c0 = static_cast<int32_t>(u);
      const double fx = u - c0;
      const int32_t c1 = std::min(c0 + 1, w - 1);
      const uint32_t p00 = row0[c0];
      const uint32_t p01 = row0[c1];
      const uint32_t p10 = row1[c0];
      const uint32_t p11 = row1[c1];
      uint32_t pixel = 0;
      for (int shift = 16; shift >= 0; shift -= 8) {
        const double c00 = (p00 >> shift) & 0xFF;
        const double c01 = (p01 >> shift) & 0xFF;
        const double c10 = (p10 >> shift) & 0xFF;
        const double c11 = (p11 >> shift) & 0xFF;
        const double value =
            (c00 * (1 - fx) + c01 * fx) * (1 - fy) + (c10 * (1 - fx) + c11 * fx) * fy;
        pixel |= static_cast<uint32_t>(value) << shift;
      }
      out[x] = pixel;
    }
  }
}

// Three passes, one each for shadows, midtones and highlights, each adding the curve times balance
// and clamping to 0-255. A negative balance uses the mirrored highlight curve for shadows and the
// midtone curve for highlights. Example: balance 50 at 127 gives 127+33 = 160, then 160+31 = 191,
// then 191+49 = 240.
void image_import_balance_table(int32_t balance, uint8_t table[256]) {
  double midtones[256];
  double highlights[256];
  for (int i = 0; i < 256; ++i) {
    const double d = (i - 127) / 127.0;
    midtones[i] = 0.667 * (1 - d * d);
    highlights[i] = 1.075 - 1 / (i * 0.0625 + 1);
  }
  const double c = balance;
  for (int i = 0; i < 256; ++i) {
    const double shadow = balance > 0 ? midtones[i] : highlights[255 - i];
    // The cast truncates toward zero, so small corrections of either sign vanish.
    int s = std::clamp(i + static_cast<int>(shadow * c), 0, 255);
    s = std::clamp(s + static_cast<int>(midtones[s] * c), 0, 255);
    const double high = balance > 0 ? highlights[s] : midtones[s];
    s = std::clamp(s + static_cast<int>(high * c), 0, 255);
    table[i] = static_cast<uint8_t>(s);
  }
}

// Brightness moves values toward white when positive and toward black when negative. Contrast
// shapes each half with a power around the middle: contrast 0.5 gives exponent 2, so 0.25 becomes
// 0.5*0.5^2 = 0.125. A negative contrast gives an exponent under 1 and pulls values toward the
// middle.
void image_import_tone_table(double brightness, double contrast, uint8_t table[256]) {
  // A contrast of exactly 1 would divide by zero in 1 / (1 - k).
  const double k = contrast == 1 ? 0.999 : contrast;
  const double exponent = k >= 0 ? 1 / (1 - k) : 1 + k;
  for (int i = 0; i < 256; ++i) {
    double v = i / 255.0;
    if (brightness > 0) {
      v = v + brightness * (1 - v);
    } else if (brightness < 0) {
      v = v + brightness * v;
    }
    if (contrast != 0) {
      const double t = std::max(v <= 0.5 ? v : 1 - v, 0.0);
      const double shaped = 0.5 * std::pow(2 * t, exponent);
      v = v <= 0.5 ? shaped : 1 - shaped;
    }
    table[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255), 0, 255));
  }
}

// Renders the rotated and cropped source into destination through cairo surfaces that wrap both
// buffers. Areas outside the source stay white from the first paint. The context is released and
// the target finished before returning, so every pixel is in destination.
bool image_import_rotate_and_crop(const uint32_t* pixels, int32_t w, int32_t h, double angle,
                                  int32_t crop_x, int32_t crop_y, int32_t crop_width,
                                  int32_t crop_height, uint32_t* destination) {
  // cairo only reads the source; its interface wants it writable.
  VelCairoSurfacePtr source(vel_gfx_create_image_surface_for_data(
      CAIRO_FORMAT_RGB24, w, h, reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)),
      w * 4));
  if (!source) return false;
  VelCairoPatternPtr pattern(vel_gfx_create_pattern_for_surface(source.get()));
  if (!pattern) return false;
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BEST);
  VelCairoSurfacePtr target(vel_gfx_create_image_surface_for_data(
      CAIRO_FORMAT_RGB24, crop_width, crop_height, reinterpret_cast<unsigned char*>(destination),
      crop_width * 4));
  if (!target) return false;
  VelCairoPtr cr(vel_gfx_create_drawing_context(target.get()));
  if (!cr) return false;
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  // Destination (x, y) shows centre + R(angle) ((crop x + x, crop y + y) - centre).
  cairo_matrix_t matrix;
  // With angle 0 this is a plain shift: destination (x, y) reads source (crop x + x, crop y + y).
  cairo_matrix_init_identity(&matrix);
  cairo_matrix_translate(&matrix, w / 2, h / 2);
  cairo_matrix_rotate(&matrix, angle);
  cairo_matrix_translate(&matrix, crop_x - w / 2, crop_y - h / 2);
  cairo_pattern_set_matrix(pattern.get(), &matrix);
  cairo_set_source(cr.get(), pattern.get());
  cairo_paint(cr.get());
  // Read before the context is released.
  const cairo_status_t status = cairo_status(cr.get());
  cr.reset();
  cairo_surface_finish(target.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    vel_error_set_from_cairo_status(status);
    return false;
  }
  return true;
}

// Copies a crop that may extend past the source on any side, filling outside pixels with white.
// Positions are taken in 64 bits, so crop x + x cannot overflow.
void image_import_crop(const uint32_t* pixels, int32_t w, int32_t h, int32_t crop_x, int32_t crop_y,
                       int32_t crop_width, int32_t crop_height, uint32_t* destination) {
  for (int32_t y = 0; y < crop_height; ++y) {
    const int64_t sy = int64_t{crop_y} + y;
    uint32_t* row = destination + static_cast<size_t>(y) * static_cast<size_t>(crop_width);
    for (int32_t x = 0; x < crop_width; ++x) {
      const int64_t sx = int64_t{crop_x} + x;
      row[x] =
          sx >= 0 && sy >= 0 && sx < w && sy < h
              ? pixels[static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx)]
              : kWhite;
    }
  }
}

// The print resolution is the pixels per inch at which the image just fits the sheet, A4 being
// 8.27 x 11.69 inches and A3 11.69 x 16.54, rounded to a whole number. Example: 2480 x 3508 in A4
// portrait gives max(299.9, 300.1), shown as 300 dpi.
ImageImportLabels image_import_labels(int32_t width, int32_t height, size_t length) {
  auto dpi = [](double v) { return static_cast<int>(v + 0.5); };
  ImageImportLabels labels;
  labels.size = vel_util_get_pixels_string(width, height);
  labels.weight = vel_util_get_memory_string(length);
  VelGPtr<char> a4(g_strdup_printf("%d dpi / %d dpi", dpi(std::max(width / 8.27, height / 11.69)),
                                   dpi(std::max(width / 11.69, height / 8.27))));
  VelGPtr<char> a3(g_strdup_printf("%d dpi / %d dpi", dpi(std::max(width / 11.69, height / 16.54)),
                                   dpi(std::max(width / 16.54, height / 11.69))));
  labels.a4 = a4.get();
  labels.a3 = a3.get();
  return labels;
}
