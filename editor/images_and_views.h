// What the images and views window decides and applies, without GTK: the
// working copies of the views, which images are in use, the details text of
// an image, whether a view's framing may change, and the commit on OK. The
// window only shows these and carries them out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/object_file.h"
#include "core/settings.h"
#include "core/view.h"
#include "editor/editor_context.h"

// One row of the views list: a working copy of a view appearance whose view
// is a working copy as well, both owned, and the report's own appearance it
// stands for (null for a view made in the window).
struct ImageManagerRow {
  std::unique_ptr<VelViewAppearance> working;
  std::unique_ptr<VelView> working_view;
  VelViewAppearance* source = nullptr;
};

// Everything the window changes before OK. In images mode there is no report.
struct ImageManagerWork {
  VelObjectFile* file = nullptr;
  VelReportType* report_type = nullptr;
  VelReport* report = nullptr;
  // Added in the window and not yet in the object file.
  std::vector<std::unique_ptr<VelImage>> new_images;
  // In no particular order: the list in the window gives the order.
  std::vector<std::unique_ptr<ImageManagerRow>> rows;
};

// A row for the report's appearance: a clone showing a clone of its view.
// Null with the error text when memory runs out.
std::unique_ptr<ImageManagerRow> image_manager_row_new_for_source(VelViewAppearance& source);
// A new view of the image and a new appearance of it, without source.
std::unique_ptr<ImageManagerRow> image_manager_row_new_for_image(VelImage* image);

// A row for every view appearance of the work's report, in order. False
// with the error text when memory runs out.
bool image_manager_work_add_report_rows(ImageManagerWork& work);
// Takes the row out of the work and frees its copies.
void image_manager_work_erase_row(ImageManagerWork& work, const ImageManagerRow* row);
// True when the image was added in the window.
bool image_manager_work_is_new_image(const ImageManagerWork& work, const VelImage* image);
// Frees an image added in the window; does nothing for the file's own.
void image_manager_work_erase_new_image(ImageManagerWork& work, const VelImage* image);

// A view shows the image after OK: a row's view, or a view of any report
// type that some report still has after OK. A view no report shows counts
// too, except in the work's report type, where OK drops it.
bool image_manager_image_is_in_use(const ImageManagerWork& work, const VelImage* image);

// A piece of the details text, UTF-8.
struct ImageManagerDetailsSpan {
  std::string text;
  bool bold = false;
  bool operator==(const ImageManagerDetailsSpan&) const = default;
};
// The size, the weight, and each report type with the reports whose views
// show the image (the rows in place of the work's report).
std::vector<ImageManagerDetailsSpan> image_manager_get_details(const ImageManagerWork& work,
                                                               const VelSettings* settings,
                                                               const VelImage& image);

// A view made in the window always; an existing one only when no other
// report of the type has an appearance of it, it has no marks and its
// appearance no close-ups.
bool image_manager_is_framing_editable(const ImageManagerWork& work, const ImageManagerRow& row);

// Applies the window's work to the object file: the images in the picker's
// order (those no longer there freed), the rows as the report's appearances
// in the list's order, the views no report uses any more freed, unused
// remark codes pruned and the file marked modified. `rows` holds every row
// of the work. When given, `show` is told, before the report's old
// appearances go, which appearance replaces `shown` (null when its view
// was erased).
void image_manager_commit(EditorContext& context, ImageManagerWork& work,
                          const std::vector<VelImage*>& images,
                          const std::vector<ImageManagerRow*>& rows, const VelViewAppearance* shown,
                          const std::function<void(VelViewAppearance*)>& show);
