/*
 * Holds what a printout needs to draw its views and the configurations registered for them, and
 * draws one configuration's image into a cairo context. The renderer carries the object file,
 * report and display options, and each configuration adds a view appearance, a close-up and its
 * own close-up choice; image_request merges the two into one drawing request. Drawing can decode
 * ahead: the photos of the next configurations in the list are decompressed on background threads,
 * and the photo callback takes a finished decode when its scale matches, or else decodes on the
 * spot. Preview images wrap cairo surfaces and are kept in lists that can be cloned.
 */
#include "printing/printout_view_renderer.h"

#include <algorithm>
#include <exception>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/view.h"
#include "toolkit/gfx_view_drawing.h"

std::unique_ptr<VelPrintoutViewRenderer> vel_printout_view_renderer_new(
    VelObjectFile* object_file, VelReportType* report_type, VelReport* report,
    const VelViewDisplayOptions& display) {
  return vel_error_guard([&] {
    auto renderer = std::make_unique<VelPrintoutViewRenderer>();
    renderer->object_file = object_file;
    renderer->report_type = report_type;
    renderer->report = report;
    renderer->display = display;
    return renderer;
  });
}

void vel_printout_view_renderer_destroy(VelPrintoutViewRenderer* renderer) {
  delete renderer;
}

std::unique_ptr<VelPrintoutViewRendererConfig> vel_printout_view_renderer_config_new(
    VelViewAppearance* view_appearance, VelCloseup* closeup, bool hide_closeups) {
  return vel_error_guard([&] {
    auto config = std::make_unique<VelPrintoutViewRendererConfig>();
    config->view_appearance = view_appearance;
    config->closeup = closeup;
    config->hide_closeups = hide_closeups;
    return config;
  });
}

VelPrintoutViewRendererConfig* vel_printout_view_renderer_add_config(
    VelPrintoutViewRenderer& renderer, std::unique_ptr<VelPrintoutViewRendererConfig> config) {
  // The list takes ownership of config. The returned pointer stays valid until the config is
  // removed or destroyed.
  return renderer.configs.append(std::move(config));
}

int vel_printout_view_renderer_config_get_index(const VelPrintoutViewRendererConfig& config) {
  return config.list_index();
}

VelPrintoutViewRendererConfig* vel_printout_view_renderer_get_config(
    const VelPrintoutViewRenderer& renderer, int number) {
  return renderer.configs.at(number);
}

std::unique_ptr<VelPrintoutViewRendererConfig> vel_printout_view_renderer_config_remove(
    VelPrintoutViewRendererConfig* config) {
  // Takes the config out of its list and gives ownership back to the caller.
  return VelList<VelPrintoutViewRendererConfig>::remove(config);
}

void vel_printout_view_renderer_config_destroy(VelPrintoutViewRendererConfig* config) {
  VelList<VelPrintoutViewRendererConfig>::destroy(config);
}

namespace {

// Renderer-wide fields and configuration-specific fields go into one request, and the
// configuration's hide_closeups overrides the renderer's display setting.
VelGfxViewImageConfig image_request(const VelPrintoutViewRenderer& renderer,
                                    const VelPrintoutViewRendererConfig& config, double width,
                                    double height, int resolution) {
  VelGfxViewImageConfig request;
  request.object_file = renderer.object_file;
  request.report_type = renderer.report_type;
  request.report = renderer.report;
  request.view_appearance = config.view_appearance;
  request.closeup = config.closeup;
  request.display = renderer.display;
  // Whether this page shows close-ups was decided when it was registered.
  request.display.hide_closeups = config.hide_closeups;
  request.width = width;
  request.height = height;
  request.resolution = resolution;
  return request;
}

// A configuration's photo is its view's image. It is null when there is no appearance or no view,
// and such configurations are never decoded ahead.
VelImage* photo_of(const VelPrintoutViewRendererConfig& config) {
  const VelViewAppearance* appearance = config.view_appearance;
  return appearance != nullptr && appearance->view != nullptr ? appearance->view->image : nullptr;
}

}  // namespace

// pending never holds more than ahead decodes, because decode_ahead checks its size before adding
// one. Entries are matched by image pointer, so each image has at most one entry.
struct VelPrintoutViewPhotoDecodes {
  struct Decode {
    VelImage* image = nullptr;
    int denom = 1;
    std::future<VelPixelBuf> pixels;
  };
  int ahead = 0;
  std::vector<Decode> pending;
};

void VelPrintoutViewPhotoDecodesDeleter::operator()(VelPrintoutViewPhotoDecodes* decodes) const {
  delete decodes;
}

VelPrintoutViewPhotoDecodesPtr vel_printout_view_photo_decodes_new(int ahead) {
  return vel_error_guard([&] {
    VelPrintoutViewPhotoDecodesPtr decodes(new VelPrintoutViewPhotoDecodes());
    // A negative ahead becomes 0, and then decode_ahead's loop never runs.
    decodes->ahead = std::max(ahead, 0);
    return decodes;
  });
}

int vel_printout_view_photo_decodes_default_ahead() {
  // hardware_concurrency returns 0 when the count is unknown.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // One fewer than the cores, kept between 0 and 2. For example, 8 cores give 2, 2 cores give 1,
  // and an unknown count (0) gives clamp(-1) = 0.
  return std::clamp(cores - 1, 0, 2);
}

namespace {

// The photo decoded ahead when its scale was guessed right, else decoded now.
VelPixelBuf take_photo(VelPrintoutViewPhotoDecodes& decodes, VelImage& image, int denom) {
  // The entry is found by image pointer alone and is removed whether or not it is used.
  auto found = std::find_if(decodes.pending.begin(), decodes.pending.end(),
                            [&image](const auto& d) { return d.image == &image; });
  if (found != decodes.pending.end()) {
    // Waited for even when unusable: the image's file is then free again.
    VelPixelBuf pixels = found->pixels.get();
    // A decode that failed in its thread returned null and so is unusable. So is one made at
    // another scale: a guess of denom 2 when the draw asks for 4 leads to a fresh decode at 4.
    const bool usable = found->denom == denom && pixels;
    decodes.pending.erase(found);
    if (usable) return pixels;
  }
  return vel_image_decompress_scaled(image, denom);
}

// Starts the decodes of the photos of the configurations after `config`, for
// a box of the area's size, leaving out the photo that `config` draws.
void decode_ahead(VelPrintoutViewPhotoDecodes& decodes, const VelPrintoutViewRenderer& renderer,
                  const VelPrintoutViewRendererConfig& config, const VelDoubleRectangle& area,
                  int resolution) {
  // The current photo is left out because the draw about to happen decodes it itself, through
  // take_photo.
  const VelImage* current = photo_of(config);
  const VelPrintoutViewRendererConfig* next = &config;
  // Walks at most ahead records past config. It stops at the end of the list or when pending is
  // full, so with ahead 2 and one decode still pending, only one more can start.
  for (int n = 0; n < decodes.ahead; ++n) {
    next = next->next_record();
    if (next == nullptr) break;
    if (static_cast<int>(decodes.pending.size()) >= decodes.ahead) break;
    VelImage* image = photo_of(*next);
    // Records without a photo, or sharing the current photo, are skipped but still count toward
    // the walk.
    if (image == nullptr || image == current) continue;
    const bool pending = std::any_of(decodes.pending.begin(), decodes.pending.end(),
                                     [image](const auto& d) { return d.image == image; });
    if (pending) continue;
    // The scale is guessed from this draw's box. If the record is later drawn into a box of
    // another size it may want another denom, and take_photo then decodes anew.
    const std::optional<int> denom = vel_gfx_view_photo_scale(vel_gfx_view_image_drawing_options(
        image_request(renderer, *next, area.width, area.height, resolution)));
    if (!denom) continue;
    VelPrintoutViewPhotoDecodes::Decode decode;
    decode.image = image;
    decode.denom = *denom;
    try {
      // std::launch::async starts a thread. Every exception inside is turned into a null result,
      // so get() in take_photo does not rethrow a decode failure.
      decode.pixels = std::async(std::launch::async, [image, d = *denom]() -> VelPixelBuf {
        try {
          return vel_image_decompress_scaled(*image, d);
        } catch (...) {
          return nullptr;
        }
      });
    } catch (const std::exception&) {
      // Decodes that were already started stay pending and are still taken or waited for later.
      return;  // no thread to spare: the painter decodes them itself
    }
    // A decode is recorded only after its thread has started.
    decodes.pending.push_back(std::move(decode));
  }
}

}  // namespace

// Builds the image without drawing it and without any decoding ahead.
std::unique_ptr<VelGfxViewImage> vel_printout_view_renderer_create_image(
    const VelPrintoutViewRenderer& renderer, const VelPrintoutViewRendererConfig& config,
    double width, double height, int resolution) {
  return vel_gfx_view_create_image(image_request(renderer, config, width, height, resolution));
}

bool vel_printout_view_renderer_draw_config(const VelPrintoutViewRenderer& renderer, cairo_t* cr,
                                            const VelDoubleRectangle& area, int resolution,
                                            int jpeg_quality,
                                            const VelPrintoutViewRendererConfig& config,
                                            double* drawn_width, double* drawn_height) {
  return vel_printout_view_renderer_draw_config_decoding_ahead(
      renderer, cr, area, resolution, jpeg_quality, config, nullptr, drawn_width, drawn_height);
}

bool vel_printout_view_renderer_draw_config_decoding_ahead(
    const VelPrintoutViewRenderer& renderer, cairo_t* cr, const VelDoubleRectangle& area,
    int resolution, int jpeg_quality, const VelPrintoutViewRendererConfig& config,
    VelPrintoutViewPhotoDecodes* decodes, double* drawn_width, double* drawn_height) {
  VelGfxViewImageConfig request =
      image_request(renderer, config, area.width, area.height, resolution);
  if (decodes != nullptr) {
    // decode_ahead runs under the error guard and its result is not checked, so a failure there
    // does not stop the drawing.
    vel_error_guard([&] {
      decode_ahead(*decodes, renderer, config, area, resolution);
      return true;
    });
    // The callback keeps the decodes pointer, so decodes must outlive the
    // vel_gfx_view_create_image call that uses it.
    request.decode_photo = [decodes](VelImage& image, int denom) {
      return take_photo(*decodes, image, denom);
    };
  }
  std::unique_ptr<VelGfxViewImage> image = vel_gfx_view_create_image(request);
  if (!image) return false;
  // JPEG data is made whenever jpeg_quality is nonzero, whatever the target surface is; a quality
  // of 0 means the image is drawn directly.
  if (jpeg_quality != 0 && !vel_gfx_view_generate_jpeg_data(*image, jpeg_quality)) return false;
  // A PDF, or a scratch sheet that a PDF replays, takes the JPEG alone.
  const cairo_surface_type_t target = cairo_surface_get_type(cairo_get_target(cr));
  // Other surfaces, such as image surfaces, get the pixels drawn directly even when JPEG data was
  // made.
  if (jpeg_quality != 0 &&
      (target == CAIRO_SURFACE_TYPE_PDF || target == CAIRO_SURFACE_TYPE_RECORDING)) {
    if (!vel_gfx_view_draw_image_as_jpeg(cr, *image, area.x, area.y)) return false;
  } else {
    vel_gfx_view_draw_image(cr, *image, area.x, area.y);
  }
  // The drawn size comes from the image, so it can be smaller than the area.
  if (drawn_width != nullptr) *drawn_width = vel_gfx_view_get_draw_width(*image);
  if (drawn_height != nullptr) *drawn_height = vel_gfx_view_get_draw_height(*image);
  return true;
}

std::unique_ptr<VelPrintoutPreviewImage> vel_printout_preview_image_new(
    VelCairoSurfacePtr surface) {
  return vel_error_guard([&] {
    auto image = std::make_unique<VelPrintoutPreviewImage>();
    image->surface = std::move(surface);
    return image;
  });
}

std::unique_ptr<VelPrintoutPreviewImage> vel_printout_preview_image_clone(
    const VelPrintoutPreviewImage& image) {
  return vel_error_guard([&] {
    auto clone = std::make_unique<VelPrintoutPreviewImage>();
    // The clone shares the same surface through cairo's reference count; no pixels are copied.
    clone->surface.reset(cairo_surface_reference(image.surface.get()));
    return clone;
  });
}

std::unique_ptr<VelPrintoutPreviewImage> vel_printout_preview_image_remove(
    VelPrintoutPreviewImage* image) {
  return VelList<VelPrintoutPreviewImage>::remove(image);
}

void vel_printout_preview_image_destroy(VelPrintoutPreviewImage* image) {
  VelList<VelPrintoutPreviewImage>::destroy(image);
}

std::unique_ptr<VelPrintoutPreviewImageList> vel_printout_preview_image_list_new() {
  return vel_error_guard([] { return std::make_unique<VelPrintoutPreviewImageList>(); });
}

VelPrintoutPreviewImage* vel_printout_preview_image_list_add_image(
    VelPrintoutPreviewImageList& list, std::unique_ptr<VelPrintoutPreviewImage> image) {
  return list.images.append(std::move(image));
}

std::unique_ptr<VelPrintoutPreviewImageList> vel_printout_preview_image_list_clone(
    const VelPrintoutPreviewImageList& list) {
  // The clone is all or nothing: if one image fails to clone, the partial list is freed and null
  // is returned.
  return vel_error_guard([&]() -> std::unique_ptr<VelPrintoutPreviewImageList> {
    auto clone = std::make_unique<VelPrintoutPreviewImageList>();
    for (const VelPrintoutPreviewImage* image : list.images) {
      std::unique_ptr<VelPrintoutPreviewImage> copy = vel_printout_preview_image_clone(*image);
      if (!copy) return nullptr;
      clone->images.append(std::move(copy));
    }
    return clone;
  });
}

void vel_printout_preview_image_list_destroy(VelPrintoutPreviewImageList* list) {
  delete list;
}
