// What to draw of one report: the mark appearances of a view and the view
// appearances of the report, including marks inherited from earlier reports
// and views dropped before it. The lists point into the model and never own
// what they point to, so a list must not outlive the report it was built from.
#pragma once

#include <memory>

#include "core/list.h"
#include "core/object_file.h"
#include "core/view.h"
#include "core/view_display_options.h"

struct VelMarkDisplayListItem : VelListNode<VelMarkDisplayListItem> {
  VelMarkAppearance* mark_appearance = nullptr;  // not owned
  // The appearance comes from an earlier report: the mark no longer exists
  // in the shown report.
  bool inherited = false;
  // Drawn faintly because another mark is highlighted.
  bool dimmed = false;
};

struct VelMarkDisplayList {
  VelList<VelMarkDisplayListItem> items;
};

struct VelViewDisplayListItem : VelListNode<VelViewDisplayListItem> {
  VelViewAppearance* view_appearance = nullptr;  // not owned
  // The view has no appearance in the shown report; this one is from the
  // latest earlier report that has one.
  bool from_earlier_report = false;
};

struct VelViewDisplayList {
  VelList<VelViewDisplayListItem> items;
};

// New functions give null only when memory runs out, with the error text set.

std::unique_ptr<VelMarkDisplayList> vel_mark_display_list_new();
// Frees the items and the list, never the appearances; null accepted.
void vel_mark_display_list_destroy(VelMarkDisplayList* list);
// Appends the mark appearances of the view to draw for the report, which
// belongs to the type, as the display choices say:
// - hide_all_marks adds nothing;
// - show_erased_marks adds every mark erased before or in the report once,
//   inherited, from the last report in which it appeared;
// - hide_unchanged_marks leaves out the report's marks that look as in the
//   report before; with show_erased_marks only what the report itself erased
//   is inherited;
// - a highlighted mark number other than 0 dims every other mark.
// Runs in time linear in the appearances of the reports it visits. False,
// with the items added so far left in the list, when memory runs out.
bool vel_mark_display_list_populate(VelMarkDisplayList& list, const VelReportType& type,
                                    const VelView& view, const VelReport& report,
                                    const VelViewDisplayOptions& display,
                                    int32_t highlighted_mark_number);
// Orders the items by mark number (signed); items of one number keep their
// order. Allocates nothing.
void vel_mark_display_list_sort_by_id(VelMarkDisplayList& list);
VelMarkDisplayListItem* vel_mark_display_list_add_item(
    VelMarkDisplayList& list, std::unique_ptr<VelMarkDisplayListItem> item);
std::unique_ptr<VelMarkDisplayListItem> vel_mark_display_list_item_new(
    VelMarkAppearance* appearance);
std::unique_ptr<VelMarkDisplayListItem> vel_mark_display_list_item_remove(
    VelMarkDisplayListItem* item);
void vel_mark_display_list_item_destroy(VelMarkDisplayListItem* item);
int vel_mark_display_list_item_get_index(const VelMarkDisplayListItem& item);

std::unique_ptr<VelViewDisplayList> vel_view_display_list_new();
void vel_view_display_list_destroy(VelViewDisplayList* list);
// Appends the report's view appearances in order and, with show_erased_views,
// every view that an earlier report had and no later one up to the report
// has, once, from the latest report that had it, nearest reports first.
// False, with the items added so far left in the list, when memory runs out.
bool vel_view_display_list_populate(VelViewDisplayList& list, const VelReport& report,
                                    const VelViewDisplayOptions& display);
// The item at a 0-based position, or null.
VelViewDisplayListItem* vel_view_display_list_get_item(const VelViewDisplayList& list, int index);
VelViewDisplayListItem* vel_view_display_list_add_item(
    VelViewDisplayList& list, std::unique_ptr<VelViewDisplayListItem> item);
std::unique_ptr<VelViewDisplayListItem> vel_view_display_list_item_new(
    VelViewAppearance* appearance);
std::unique_ptr<VelViewDisplayListItem> vel_view_display_list_item_remove(
    VelViewDisplayListItem* item);
void vel_view_display_list_item_destroy(VelViewDisplayListItem* item);
