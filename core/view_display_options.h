// How a view of a report is shown: the Editor's display modes, which the
// print window, the printout view images, the view painter and the legacy
// printout take over as they are. One record, so that a mode added later
// reaches every one of them.
#pragma once

// The background under a view's photo.
enum VelBackgroundStyle : int {
  VEL_BACKGROUND_STYLE_NORMAL = 0,
  VEL_BACKGROUND_STYLE_MILKY = 1,
  VEL_BACKGROUND_STYLE_WHITE = 2,
};

// In the order the Editor hands them to printing.
struct VelViewDisplayOptions {
  // Views that an earlier report had and this one dropped, greyed.
  bool show_erased_views = false;
  // Marks of earlier reports too.
  bool show_erased_marks = false;
  // Leaves out the marks that did not change since the previous report.
  bool hide_unchanged_marks = false;
  bool hide_all_marks = false;
  // Close-ups neither veiled nor labelled, and no page of their own.
  bool hide_closeups = false;
  // White draws no photo.
  VelBackgroundStyle background_style = VEL_BACKGROUND_STYLE_NORMAL;

  bool operator==(const VelViewDisplayOptions&) const = default;
};
