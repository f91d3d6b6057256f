// The image import without its window: reading the file, and the
// recomputation (rotation and crop, reduction, colour balance, exposure and
// the JPEG round trip) as plain functions of the source pixels and the
// settings, so that every step is exact and testable without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/image.h"
#include "core/image_codec.h"
#include "core/progress.h"
#include "core/raii.h"

// What the dialog's controls hold, with their starting values.
struct ImageImportSettings {
  bool make_no_changes = false;
  double angle = 0;  // radians
  int32_t crop_x = 0;
  int32_t crop_y = 0;
  int32_t crop_width = 0;  // the image width at first
  int32_t crop_height = 0;
  int32_t scale = 100;  // percent
  int32_t quality = 90;
  int32_t brightness = 0;
  int32_t contrast = 0;
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
};

// The file as read: its bytes only when it was a JPEG.
struct ImageImportSource {
  VelGPtr<uint8_t> file_bytes;
  size_t file_length = 0;
  VelPixelBuf pixels;  // 0x00RRGGBB
  int32_t width = 0;
  int32_t height = 0;
};

inline constexpr int32_t IMAGE_IMPORT_MINIMUM_SIDE = 100;

// Reads a TIFF, PNG or JPEG file (tried in that order; PNG transparency over
// white) and refuses an image below 100 x 100 pixels or one whose working
// buffer cannot be had; false with the text to show.
bool image_import_read_source(const std::string& path, ImageImportSource& source);

// The settings as the dialog starts them for this source.
ImageImportSettings image_import_initial_settings(const ImageImportSource& source);

// The bytes to store and the pixels to show. Either may be the source's own;
// the owned members hold them only when they are new.
struct ImageImportResult {
  const uint8_t* bytes = nullptr;  // null: there is nothing to store
  size_t length = 0;
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  VelGPtr<uint8_t> owned_bytes;
  VelPixelBuf owned_pixels;
};

struct ImageImportPixels {
  VelPixelBuf pixels;
  int32_t width = 0;
  int32_t height = 0;
};

// Shows one error text; the recomputation goes on after it.
using ImageImportReport = std::function<void(const char* text)>;

// Recomputes the result from the settings. Failures are reported and leave
// the source's bytes (none for PNG and TIFF), pixels and size as the result.
// `before_encoding`, when given, receives a copy of the pixels that went into
// the encoder (the decoded pixels when nothing was encoded). `progress` is
// asked between steps and bands of rows (done and total 0); when it answers
// false the work stops, the previous result stays and false is returned.
bool image_import_recompute(const ImageImportSource& source, const ImageImportSettings& settings,
                            ImageImportResult& result, const ImageImportReport& report,
                            ImageImportPixels* before_encoding = nullptr,
                            const VelProgress& progress = {});

// The image the object file takes: the result's bytes in a new temporary
// file. Null with the text to show.
std::unique_ptr<VelImage> image_import_make_image(const ImageImportResult& result);

// ---- the steps, for the recomputation and its tests ----

// A buffer of width x height pixels for one step, or null with a text that
// names the size when it cannot be had (sides and product in 64 bits).
VelPixelBuf image_import_alloc_working_buffer(int64_t width, int64_t height);

// The size the scale gives a working image of w x h; the shorter side never
// drops below 100.
void image_import_target_size(int32_t w, int32_t h, int32_t scale, int32_t* target_width,
                              int32_t* target_height);

// (w / 2) x (h / 2) pixels, each the mean of a 2 x 2 block by the masked
// integer means; an odd last column or row is dropped.
void image_import_halve(const uint32_t* source, int32_t w, int32_t h, uint32_t* destination);

// Bilinear without a half-pixel offset; neighbours past the edge are the edge.
void image_import_resample(const uint32_t* source, int32_t w, int32_t h, uint32_t* destination,
                           int32_t target_width, int32_t target_height);

// The lookup table of one channel's balance, -100..100.
void image_import_balance_table(int32_t balance, uint8_t table[256]);

// The lookup table of brightness and contrast, each -1..1.
void image_import_tone_table(double brightness, double contrast, uint8_t table[256]);

// Fills the crop_width x crop_height destination with the crop rectangle of
// the image turned by the angle about its centre, white where the image does
// not reach; false with the error text when a cairo object cannot be made.
bool image_import_rotate_and_crop(const uint32_t* pixels, int32_t w, int32_t h, double angle,
                                  int32_t crop_x, int32_t crop_y, int32_t crop_width,
                                  int32_t crop_height, uint32_t* destination);
// The same for an angle of 0, without cairo.
void image_import_crop(const uint32_t* pixels, int32_t w, int32_t h, int32_t crop_x, int32_t crop_y,
                       int32_t crop_width, int32_t crop_height, uint32_t* destination);

// The texts of the "Details" and "Approximate print resolutions" values.
struct ImageImportLabels {
  std::string size;
  std::string weight;
  std::string a4;
  std::string a3;
};
ImageImportLabels image_import_labels(int32_t width, int32_t height, size_t length);
