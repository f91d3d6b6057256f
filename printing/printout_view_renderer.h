// The link between the printout model and the view images: the transformer
// registers one configuration per view page and writes its number into the
// model; the painter later asks for the numbered image in the space it has.
// Also the page images the painter makes for the preview.
#pragma once

#include <cairo.h>

#include <memory>

#include "core/list.h"
#include "core/raii.h"
#include "core/view_display_options.h"
#include "toolkit/gfx_background.h"
#include "toolkit/gfx_mark.h"
#include "toolkit/gfx_view_image.h"

struct VelObjectFile;
struct VelReportType;
struct VelReport;
struct VelViewAppearance;
struct VelCloseup;

struct VelPrintoutViewRendererConfig : VelListNode<VelPrintoutViewRendererConfig> {
  VelViewAppearance* view_appearance = nullptr;  // not owned
  VelCloseup* closeup = nullptr;                 // not owned; null for the whole view
  // Set for the pages that show no close-ups whatever the display options say.
  bool hide_closeups = false;
};

struct VelPrintoutViewRenderer {
  // Not owned; they must outlive the renderer's drawing.
  VelObjectFile* object_file = nullptr;
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;
  // The pages' own hide_closeups flag overrides the one here.
  VelViewDisplayOptions display;
  // A configuration's number is its position, counted from 0.
  VelList<VelPrintoutViewRendererConfig> configs;
};

// The resolution and the JPEG qualities the painter draws view images with:
// PDF files embed JPEG, printer jobs and previews take the pixels.
inline constexpr int VEL_PRINTOUT_VIEW_IMAGE_RESOLUTION = 300;
inline constexpr int VEL_PRINTOUT_VIEW_IMAGE_PDF_JPEG_QUALITY = 95;
inline constexpr int VEL_PRINTOUT_VIEW_IMAGE_NO_JPEG = 0;

// New functions give null only when memory runs out, with the error text set.
std::unique_ptr<VelPrintoutViewRenderer> vel_printout_view_renderer_new(
    VelObjectFile* object_file, VelReportType* report_type, VelReport* report,
    const VelViewDisplayOptions& display);
// Frees every configuration; null accepted.
void vel_printout_view_renderer_destroy(VelPrintoutViewRenderer* renderer);

std::unique_ptr<VelPrintoutViewRendererConfig> vel_printout_view_renderer_config_new(
    VelViewAppearance* view_appearance, VelCloseup* closeup, bool hide_closeups);
// Appends; the renderer owns the configuration.
VelPrintoutViewRendererConfig* vel_printout_view_renderer_add_config(
    VelPrintoutViewRenderer& renderer, std::unique_ptr<VelPrintoutViewRendererConfig> config);
int vel_printout_view_renderer_config_get_index(const VelPrintoutViewRendererConfig& config);
// The configuration numbered `number`, or null (negative or past the end).
VelPrintoutViewRendererConfig* vel_printout_view_renderer_get_config(
    const VelPrintoutViewRenderer& renderer, int number);
std::unique_ptr<VelPrintoutViewRendererConfig> vel_printout_view_renderer_config_remove(
    VelPrintoutViewRendererConfig* config);
// Unlinks and frees; null accepted.
void vel_printout_view_renderer_config_destroy(VelPrintoutViewRendererConfig* config);

// The view image of the configuration for a box of width x height points at
// the resolution, without JPEG data; null with the error text.
std::unique_ptr<VelGfxViewImage> vel_printout_view_renderer_create_image(
    const VelPrintoutViewRenderer& renderer, const VelPrintoutViewRendererConfig& config,
    double width, double height, int resolution);
// Renders the configuration's view image for a box of the area's size (in
// points) at the resolution and paints it at the area's top left. With a JPEG
// quality other than 0 the image carries its JPEG encoding at that quality, so
// that PDF output embeds the JPEG bytes as they are. The drawn size in points
// goes to the out-parameters (null for "not wanted"). False with the error
// text; nothing is painted then.
bool vel_printout_view_renderer_draw_config(const VelPrintoutViewRenderer& renderer, cairo_t* cr,
                                            const VelDoubleRectangle& area, int resolution,
                                            int jpeg_quality,
                                            const VelPrintoutViewRendererConfig& config,
                                            double* drawn_width, double* drawn_height);

// Photos of the view images after the one being drawn, decoded ahead on
// other threads while the painter draws, at the scale that the current box
// would give them: the next boxes usually have the same width, so the guess
// mostly holds; a photo decoded at another scale is dropped and decoded
// again. No photo is decoded twice at once, and the one the current image
// uses is never decoded ahead. Nothing else may read the object file's
// image files while it lives (printing runs in a busy state). One per
// painting run; main thread only. Destroying it waits for the decodes still
// running.
struct VelPrintoutViewPhotoDecodes;
struct VelPrintoutViewPhotoDecodesDeleter {
  void operator()(VelPrintoutViewPhotoDecodes* decodes) const;
};
using VelPrintoutViewPhotoDecodesPtr =
    std::unique_ptr<VelPrintoutViewPhotoDecodes, VelPrintoutViewPhotoDecodesDeleter>;
// Up to `ahead` photos at once (0 decodes nothing ahead); null when memory
// runs out.
VelPrintoutViewPhotoDecodesPtr vel_printout_view_photo_decodes_new(int ahead);
// As many as the machine has cores to spare, at most two: each holds a
// decoded photo until its image is drawn.
int vel_printout_view_photo_decodes_default_ahead();
// vel_printout_view_renderer_draw_config, taking the photo from the decodes
// made ahead and first starting those of the configurations after this one
// for a box of the same size. Null decodes: as draw_config.
bool vel_printout_view_renderer_draw_config_decoding_ahead(
    const VelPrintoutViewRenderer& renderer, cairo_t* cr, const VelDoubleRectangle& area,
    int resolution, int jpeg_quality, const VelPrintoutViewRendererConfig& config,
    VelPrintoutViewPhotoDecodes* decodes, double* drawn_width, double* drawn_height);

struct VelPrintoutPreviewImage : VelListNode<VelPrintoutPreviewImage> {
  VelCairoSurfacePtr surface;  // one reference
};

struct VelPrintoutPreviewImageList {
  VelList<VelPrintoutPreviewImage> images;  // in page order
};

// Takes the reference over.
std::unique_ptr<VelPrintoutPreviewImage> vel_printout_preview_image_new(VelCairoSurfacePtr surface);
// Another record holding another reference to the same surface.
std::unique_ptr<VelPrintoutPreviewImage> vel_printout_preview_image_clone(
    const VelPrintoutPreviewImage& image);
std::unique_ptr<VelPrintoutPreviewImage> vel_printout_preview_image_remove(
    VelPrintoutPreviewImage* image);
// Unlinks, drops the reference and frees; null accepted.
void vel_printout_preview_image_destroy(VelPrintoutPreviewImage* image);

std::unique_ptr<VelPrintoutPreviewImageList> vel_printout_preview_image_list_new();
VelPrintoutPreviewImage* vel_printout_preview_image_list_add_image(
    VelPrintoutPreviewImageList& list, std::unique_ptr<VelPrintoutPreviewImage> image);
// A new list whose images share the surfaces of this one.
std::unique_ptr<VelPrintoutPreviewImageList> vel_printout_preview_image_list_clone(
    const VelPrintoutPreviewImageList& list);
// Destroys every image; null accepted.
void vel_printout_preview_image_list_destroy(VelPrintoutPreviewImageList* list);
