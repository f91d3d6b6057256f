/*
 * Rules the Editor applies to the open object file: which report is the working one, whether a
 * view may be edited, settling a finished mark's figures and item number, and pruning unused
 * remark codes. Each function works only on what it is passed, apart from the hook that
 * note_object_file_changed calls.
 */
#include "editor/editor_model.h"

#include <string>
#include <unordered_set>

#include "core/remark.h"

VelReport* get_working_report(const VelReportType& report_type) {
  return report_type.no_report_yet || report_type.ongoing ? report_type.reports.last() : nullptr;
}

bool editing_is_available(bool read_only, const VelReportType* report_type, const VelReport* report,
                          const VelViewAppearance* view_appearance) {
  if (read_only || view_appearance == nullptr || report_type == nullptr || report == nullptr) {
    return false;
  }
  // Only the type's ongoing report is editable; an older report fails here even when it holds the
  // view.
  if (report != vel_report_type_get_ongoing_report(*report_type)) return false;
  for (const VelViewAppearance* appearance : report->view_appearances) {
    if (appearance == view_appearance) return true;
  }
  return false;
}

void fold_figure_offsets_into_points(VelMarkAppearance& appearance) {
  for (VelFigure* figure : appearance.figures) {
    if (figure->offset_x == 0 && figure->offset_y == 0) continue;
    for (VelPoint* point : figure->points) {
      point->x += figure->offset_x;
      point->y += figure->offset_y;
    }
    figure->offset_x = 0;
    figure->offset_y = 0;
  }
}

void raise_item_counter(VelObjectFile& file, int64_t number) {
  // The counter only ever rises, so a smaller number leaves it unchanged.
  if (number > file.next_item_number) file.next_item_number = static_cast<int32_t>(number);
}

void note_object_file_changed(EditorContext& context) {
  context.modified = true;
  if (context.show_object_file_changed != nullptr) context.show_object_file_changed(context);
}

void remove_unused_remarks_from_active_remark_list(EditorContext& context) {
  if (!context.object_file) return;
  VelObjectFile& file = *context.object_file;
  // The set keeps each code once however many tags use it. The walk covers every report of every
  // type, not only the one shown.
  std::unordered_set<std::string> used;
  for (const VelReportType* type : file.report_types) {
    for (const VelReport* report : type->reports) {
      for (const VelViewAppearance* view : report->view_appearances) {
        for (const VelMarkAppearance* mark : view->mark_appearances) {
          for (const VelRemarktag* tag : mark->remark_tags) {
            for (const VelRemarktagCode* code : tag->codes) used.insert(code->code);
          }
        }
      }
    }
  }
  VelRemark* remark = file.active_remark_list.first();
  while (remark != nullptr) {
    // The next record is read before the current one is destroyed.
    VelRemark* next = remark->next_record();
    if (used.count(remark->code) == 0) vel_remark_destroy(remark);
    remark = next;
  }
}
