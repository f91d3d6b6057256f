// "Manage images" and "Manage views": the object file's images in a
// thumbnail picker with their details and, for the working report, the list
// of its views to create, configure, reorder and erase. Every change is made
// on working copies and applied only on OK. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/image.h"
#include "core/seam.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"

// Turns a chosen file (UTF-8 path) into a new image, or null when the user
// cancelled or the file could not be used (the import has told the user).
using ImageGuiImportFunction =
    std::function<std::unique_ptr<VelImage>(EditorContext& context, const std::string& path)>;
ImageGuiImportFunction image_gui_set_import_function(ImageGuiImportFunction function);
using ImageGuiImportScope = VelSeamScope<image_gui_set_import_function>;

// Gives the image its thumbnail; false with the error text.
using ImageGuiThumbnailFunction = std::function<bool(VelImage& image)>;
ImageGuiThumbnailFunction image_gui_set_thumbnail_function(ImageGuiThumbnailFunction function);
using ImageGuiThumbnailScope = VelSeamScope<image_gui_set_thumbnail_function>;

// Each true when the user pressed OK.
bool image_gui_manage_images(EditorContext& context);
// Views mode only when the canvas shows its report type's working report;
// otherwise the images with a note saying why.
bool image_gui_manage_views(EditorContext& context, ViewCanvas* view_canvas);
bool image_gui_manager_window_run(EditorContext& context, bool views, ViewCanvas* view_canvas);

// Why views cannot be changed for the report, or null when they can.
const char* image_gui_get_views_refusal(const VelReportType& report_type, const VelReport* report);
