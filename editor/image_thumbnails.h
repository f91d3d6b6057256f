// The thumbnails the images window shows, made for every image of a list
// that has none. GUI thread only.
#pragma once

#include <functional>

#include "core/image.h"
#include "core/list.h"
#include "editor/editor_context.h"

// Makes the missing thumbnails one at a time (by default through the scaled
// JPEG decode), under
// the busy window with its progress ("3 of 40") and Abort. A failure for lack
// of memory is shown once at the end; any other failure is shown at once and
// the next image follows. False when Abort was pressed (the remaining images
// keep no thumbnail).
bool create_image_thumbnails(
    EditorContext& context, const VelList<VelImage>& images,
    const std::function<bool(VelImage& image)>& make = vel_image_create_thumbnail);
