// A picture of one rectangle of a view, painted by the view painter inside a
// one-pixel black frame and keeping the rectangle's aspect ratio: what the
// mark and close-up windows show. Close-ups are hidden; a selected mark
// leaves the other marks dimmed. The widget holds the decoded photo until it
// is destroyed. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "core/object_file.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "toolkit/gfx_mark.h"

#define TYPE_CROPPED_VIEW_DISPLAY (cropped_view_display_get_type())
G_DECLARE_FINAL_TYPE(CroppedViewDisplay, cropped_view_display, CROPPED, VIEW_DISPLAY, GtkWidget)

struct CroppedViewDisplaySize {
  int width = 0;
  int height = 0;
  bool operator==(const CroppedViewDisplaySize&) const = default;
};

// The preferred (minimum and natural) size for a rectangle of w x h inside
// maxima of W x H, frame included: the full height H unless the width would
// then exceed W. A rectangle without area gets the frame alone.
CroppedViewDisplaySize cropped_view_display_compute_size(int w, int h, int max_width,
                                                         int max_height);
// The picture inside the frame for an allocation of A x B: the full inner
// width unless the height would then not fit.
CroppedViewDisplaySize cropped_view_display_compute_inner_size(int w, int h, int allocated_width,
                                                               int allocated_height);
// The height wanted at a width the window gives beyond the preferred one (a
// comment row wider than the picture): the picture grows to fill the width as
// long as it stays within the maximum height, so that it fills its column
// instead of leaving a blank beside it.
int cropped_view_display_compute_height_for_width(int w, int h, int width,
                                                  const CroppedViewDisplaySize& preferred,
                                                  int max_height);
// Where the framed picture's top-left corner goes in an allocation of A x B:
// centred where it cannot fill it.
struct CroppedViewDisplayOrigin {
  int x = 0;
  int y = 0;
  bool operator==(const CroppedViewDisplayOrigin&) const = default;
};
CroppedViewDisplayOrigin cropped_view_display_compute_origin(const CroppedViewDisplaySize& inner,
                                                             int allocated_width,
                                                             int allocated_height);

// The rectangle shown around a mark whose extents on the view are given: the
// extents with a margin of 50 view pixels (a fiftieth of the larger side from
// 2500 pixels on), clipped to the view. None when the extents have no area,
// or nothing of them lies on the view.
std::optional<VelRectangle> mark_gui_get_display_rectangle(const VelView& view,
                                                           const VelDoubleRectangle& extents);

// The rectangle is in view pixels. A photo that cannot be decoded leaves the
// picture without it.
GtkWidget* cropped_view_display_new(EditorContext& context, VelReportType* report_type,
                                    VelReport* report, VelViewAppearance* view_appearance,
                                    uint32_t selected_mark, const VelRectangle& rectangle,
                                    int max_width, int max_height);
