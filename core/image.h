// The object's photographs: JPEG bytes kept in an anonymous temporary file,
// decoded only while someone draws them.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/image_codec.h"
#include "core/list.h"
#include "core/raii.h"

struct VelImage;

// The shared cache of an image's decoded pixels. It outlives its image when
// holders still have references: destroying the image only detaches it.
struct VelImageDecompressed {
  VelImage* image = nullptr;  // not owned; null once the image is gone
  VelPixelBuf pixel_buffer;   // 0x00RRGGBB, image width x height
  uint32_t reference_count = 0;
};

struct VelImage : VelListNode<VelImage> {
  VelImage() = default;
  ~VelImage();
  VelImage(const VelImage&) = delete;
  VelImage& operator=(const VelImage&) = delete;

  VelFilePtr file;  // exactly the JPEG bytes
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  VelImageDecompressed* pixels = nullptr;
  VelCairoPatternPtr thumbnail;
  int32_t thumbnail_width = 0;
  int32_t thumbnail_height = 0;
};

// Takes the file over (also on failure). Null when a side is out of range.
std::unique_ptr<VelImage> vel_image_new(FILE* file, uint32_t size, int32_t width, int32_t height);
// Unlinks and frees the image; null accepted.
void vel_image_destroy(VelImage* image);
std::unique_ptr<VelImage> vel_image_remove(VelImage* image);
int vel_image_get_index(const VelImage* image);

// One more reference to the decoded pixels, decoding on the first request.
VelImageDecompressed* vel_image_get_decompressed(VelImage& image);
void vel_image_decompressed_unref(VelImageDecompressed* decompressed);
// Decodes without caching; the caller owns the buffer.
VelPixelBuf vel_image_decompress_to_pixels(VelImage& image, int* width, int* height);
// The same, for readers that index the rows by the image's recorded size:
// null with "Incompatible JPEG data." when the data decodes to another size.
VelPixelBuf vel_image_decompress_to_pixels_of_its_size(VelImage& image);
// Decodes at 1/scale_denom (1, 2, 4 or 8) without caching: null with
// "Incompatible JPEG data." when the data decodes to another size than the
// image's recorded one scaled alike.
VelPixelBuf vel_image_decompress_scaled(VelImage& image, int scale_denom);
// Makes the thumbnail once, from the smallest scaled decode that covers it; true when the image has
// one.
bool vel_image_create_thumbnail(VelImage& image);
