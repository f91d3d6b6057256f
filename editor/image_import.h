// "Image import": reads a JPEG, PNG or TIFF file, lets the user rotate, crop,
// reduce and correct it, and gives the JPEG the object file stores. Every
// change is encoded and decoded again at once, so that the preview and the
// figures show the file that will be kept. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/image.h"
#include "editor/editor_context.h"

// The new image (its bytes in a temporary file), or null when the file cannot
// be used or the user cancels; failures have been shown.
std::unique_ptr<VelImage> run_image_import_dialog(EditorContext& context, const std::string& path);

// The preview: the shown pixels at 1:1 from the scroll offsets, or the whole
// result fitted when zoomed out, in device pixels. It reads the import's
// fields through the pointers, so it always shows the current result.
#define TYPE_IMAGE_IMPORT_DISPLAY (image_import_display_get_type())
G_DECLARE_FINAL_TYPE(ImageImportDisplay, image_import_display, IMAGE_IMPORT, DISPLAY, GtkWidget)

GtkWidget* image_import_display_new(EditorContext& context, const uint32_t* const* pixels,
                                    const int32_t* width, const int32_t* height,
                                    const int32_t* scroll_x, const int32_t* scroll_y,
                                    const bool* zoomed_out);
// The allocation in device pixels and the scale factor.
void image_import_display_get_size(ImageImportDisplay* display, int* width, int* height,
                                   int* scale);
void image_import_display_update(ImageImportDisplay* display);
