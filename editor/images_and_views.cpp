/*
 * Holds the window-independent logic for managing images and views. Each view appearance of the
 * work's report is cloned into a row that owns a working appearance and a working view, so edits
 * touch only copies until the commit. The queries on in-use images, details text and editable
 * framing treat the rows as if they had already replaced the report's appearances.
 * `image_manager_commit` moves the images and rows into the object file and frees views and images
 * that are left unused.
 */
#include "editor/images_and_views.h"

#include <algorithm>
#include <utility>

#include "core/encoding.h"
#include "core/error.h"
#include "core/interface_text.h"
#include "core/util.h"
#include "editor/editor_model.h"

namespace {

bool report_has_view(const VelReport& report, const VelView* view) {
  return vel_report_get_view_appearance_for_view(report, view) != nullptr;
}

// Used together with `view_is_kept`: a view that a row was cloned from survives the commit,
// because the commit points the row's appearance back at that view.
bool rows_have_source_view(const ImageManagerWork& work, const VelView* view) {
  return std::any_of(work.rows.begin(), work.rows.end(), [&](const auto& row) {
    return row->source != nullptr && row->source->view == view;
  });
}

// Whether a view of the work's report type is still shown by a report once
// the rows have replaced the work's report.
bool view_is_kept(const ImageManagerWork& work, const VelView* view) {
  if (rows_have_source_view(work, view)) return true;
  for (const VelReport* report : work.report_type->reports) {
    if (report != work.report && report_has_view(*report, view)) return true;
  }
  return false;
}

bool report_shows_image(const ImageManagerWork& work, const VelReport& report,
                        const VelImage* image) {
  // For the work's report, the rows stand for its appearances, because they are what the report
  // will hold after OK.
  if (&report == work.report) {
    return std::any_of(work.rows.begin(), work.rows.end(),
                       [&](const auto& row) { return row->working_view->image == image; });
  }
  for (const VelViewAppearance* appearance : report.view_appearances) {
    if (appearance->view != nullptr && appearance->view->image == image) return true;
  }
  return false;
}

}  // namespace

// Points the cloned appearance at the cloned view, so edits never reach `source`. An early null
// return frees the partly built row through its unique_ptr. `source` is kept so the commit can map
// the row back to the real view.
std::unique_ptr<ImageManagerRow> image_manager_row_new_for_source(VelViewAppearance& source) {
  auto row = std::make_unique<ImageManagerRow>();
  row->working = vel_view_appearance_clone(source);
  if (!row->working) return nullptr;
  row->working_view = vel_view_clone(*source.view);
  if (!row->working_view) return nullptr;
  row->working->view = row->working_view.get();
  row->source = &source;
  return row;
}

std::unique_ptr<ImageManagerRow> image_manager_row_new_for_image(VelImage* image) {
  auto row = std::make_unique<ImageManagerRow>();
  row->working_view = vel_view_new();
  if (!row->working_view) return nullptr;
  row->working_view->image = image;
  // The appearance is built on a view that the row still owns. The commit moves that view into the
  // report type while the appearance keeps pointing at it.
  row->working = vel_view_appearance_new(row->working_view.get());
  if (!row->working) return nullptr;
  return row;
}

bool image_manager_work_add_report_rows(ImageManagerWork& work) {
  // In images mode there is no report, so there are no rows and the call succeeds.
  if (work.report == nullptr) return true;
  for (VelViewAppearance* appearance : work.report->view_appearances) {
    std::unique_ptr<ImageManagerRow> row = image_manager_row_new_for_source(*appearance);
    if (!row) return false;
    work.rows.push_back(std::move(row));
  }
  return true;
}

void image_manager_work_erase_row(ImageManagerWork& work, const ImageManagerRow* row) {
  std::erase_if(work.rows, [&](const auto& owned) { return owned.get() == row; });
}

bool image_manager_work_is_new_image(const ImageManagerWork& work, const VelImage* image) {
  return std::any_of(work.new_images.begin(), work.new_images.end(),
                     [&](const auto& owned) { return owned.get() == image; });
}

void image_manager_work_erase_new_image(ImageManagerWork& work, const VelImage* image) {
  std::erase_if(work.new_images, [&](const auto& owned) { return owned.get() == image; });
}

// Rows come first, because a row made in the window has a view that no report type holds yet.
bool image_manager_image_is_in_use(const ImageManagerWork& work, const VelImage* image) {
  for (const auto& row : work.rows) {
    if (row->working_view->image == image) return true;
  }
  for (const VelReportType* type : work.file->report_types) {
    for (const VelView* view : type->views) {
      if (view->image != image) continue;
      // A view of another report type always counts, and so does any view in images mode. In the
      // work's report type, a view that only the work's report showed and that no row keeps is
      // destroyed by the commit. Its image therefore counts as free.
      if (type != work.report_type || work.report == nullptr || view_is_kept(work, view)) {
        return true;
      }
    }
  }
  return false;
}

// The result is a list of bold and plain spans. Each report type that shows the image adds a blank
// line, its name in bold and, unless `no_report_yet` is set, a colon followed by one line per
// report that uses the image.
std::vector<ImageManagerDetailsSpan> image_manager_get_details(const ImageManagerWork& work,
                                                               const VelSettings* settings,
                                                               const VelImage& image) {
  std::vector<ImageManagerDetailsSpan> spans;
  spans.push_back({"Size:\n", true});
  spans.push_back({vel_util_get_pixels_string(image.width, image.height) + "\n\n", false});
  spans.push_back({"Weight:\n", true});
  spans.push_back({vel_util_get_memory_string(image.size), false});
  for (const VelReportType* type : work.file->report_types) {
    std::vector<const VelReport*> using_reports;
    for (const VelReport* report : type->reports) {
      if (report_shows_image(work, *report, &image)) using_reports.push_back(report);
    }
    if (using_reports.empty()) continue;
    spans.push_back({"\n\n", false});
    const char* name = vel_util_get_langstr_string(settings, type->name);
    spans.push_back({vel_convert_latin1_to_utf8(name), true});
    if (type->no_report_yet) continue;
    spans.push_back({":", true});
    for (const VelReport* report : using_reports) {
      spans.push_back({"\n" + vel_util_get_report_string(settings, *report), false});
    }
  }
  return spans;
}

// The commit copies a row's frame sizes into the shared source view. For that reason, changing the
// framing is refused when the view has marks, when its appearance has close-ups, or when another
// report of the type shows the view.
bool image_manager_is_framing_editable(const ImageManagerWork& work, const ImageManagerRow& row) {
  if (row.source == nullptr) return true;
  const VelView* view = row.source->view;
  if (!view->marks.empty() || !row.source->closeups.empty()) return false;
  for (const VelReport* report : work.report_type->reports) {
    if (report != work.report && report_has_view(*report, view)) return false;
  }
  return true;
}

void image_manager_commit(EditorContext& context, ImageManagerWork& work,
                          const std::vector<VelImage*>& images,
                          const std::vector<ImageManagerRow*>& rows, const VelViewAppearance* shown,
                          const std::function<void(VelViewAppearance*)>& show) {
  VelObjectFile& file = *work.file;
  // The images in the picker's order; what stays behind in the file's list
  // was erased, and is freed only after the views that might show it.
  std::vector<std::unique_ptr<VelImage>> kept;
  // Each image in the picker is taken over into `kept`: an image added in the window comes out of
  // `new_images`, and a file image is removed from the file's list. After this loop the file list
  // holds only the images that were erased from the picker.
  for (VelImage* image : images) {
    auto added = std::find_if(work.new_images.begin(), work.new_images.end(),
                              [&](const auto& owned) { return owned.get() == image; });
    if (added != work.new_images.end()) {
      kept.push_back(std::move(*added));
      work.new_images.erase(added);
    } else {
      kept.push_back(vel_image_remove(image));
    }
  }
  std::vector<std::unique_ptr<VelImage>> erased;
  while (!file.images.empty()) erased.push_back(vel_image_remove(file.images.first()));
  // Adding the kept images back one by one makes the file's order match the picker's order.
  for (std::unique_ptr<VelImage>& image : kept) vel_object_file_add_image(file, std::move(image));

  if (work.report != nullptr) {
    VelReportType& type = *work.report_type;
    VelReport& report = *work.report;
    // A row with a source writes back only the three frame sizes into the real view, and its
    // working view is freed. Any other change to that view clone is dropped. A new row hands its
    // own view over to the report type.
    for (ImageManagerRow* row : rows) {
      if (row->source != nullptr) {
        VelView* view = row->source->view;
        view->sides_size = row->working_view->sides_size;
        view->frame_size = row->working_view->frame_size;
        view->mount_size = row->working_view->mount_size;
        row->working_view.reset();
        row->working->view = view;
      } else {
        vel_report_type_add_view(type, std::move(row->working_view));
      }
    }
    // `show` runs while the old appearance `shown` still exists, so the canvas can switch away
    // from it. The replacement stays null when the row for `shown` was erased.
    if (shown != nullptr && show) {
      VelViewAppearance* replacement = nullptr;
      for (ImageManagerRow* row : rows) {
        if (row->source == shown) replacement = row->working.get();
      }
      show(replacement);
    }
    while (!report.view_appearances.empty()) {
      vel_view_appearance_destroy(report.view_appearances.first());
    }
    for (ImageManagerRow* row : rows) {
      vel_report_add_view_appearance(report, std::move(row->working));
    }
    // By this point each row's copies have been moved into the report or freed, so clearing the
    // rows frees only empty shells.
    work.rows.clear();
    // `next` is read before a view may be destroyed. A view that no report of the type shows is
    // freed, including one that was already unused before the window opened.
    VelView* view = type.views.first();
    while (view != nullptr) {
      VelView* next = view->next_record();
      bool used = false;
      for (const VelReport* r : type.reports) used = used || report_has_view(*r, view);
      if (!used) vel_view_destroy(view);
      view = next;
    }
    remove_unused_remarks_from_active_remark_list(context);
  }
  // The erased images are freed only after the views that might still refer to them are gone.
  erased.clear();
  note_object_file_changed(context);
}
