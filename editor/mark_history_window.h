// The "Mark history" window: in plain text, how one mark changed from report
// to report of its report type. The text is built from the model alone, so
// that it is tested (and printed by veledit-tool) without a display; the
// window only shows it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/object_file.h"
#include "core/settings.h"
#include "core/view.h"
#include "toolkit/window_stack.h"

// The window's text: UTF-8, with the byte ranges [start, end) that carry the
// tag "bold", in order.
struct MarkHistoryText {
  std::string text;
  std::vector<std::pair<size_t, size_t>> bold;
};

// Appends the line about the remark codes that appearance a carries and b
// lacks (every code of a when b is null): "\n- WORD remark code(s) C1, C2 and
// C3", the codes once each in natural order. Nothing when there are none.
void output_remark_code_diff(MarkHistoryText& out, const VelMarkAppearance& a,
                             const VelMarkAppearance* b, const char* word);

// The history of the mark over the type's reports, oldest first: one block per
// report that created, changed or erased it, ending at the erasure.
MarkHistoryText mark_history_build_text(const VelSettings* settings,
                                        const VelReportType& report_type, const VelMark& mark);

// The bold ranges as character offsets [start, end), as a text buffer counts
// them: counted on from one range to the next, so that a history of many
// reports costs one pass over its text.
std::vector<std::pair<int, int>> mark_history_get_bold_character_ranges(
    const MarkHistoryText& history);

// "Complete history for mark %s:" with the mark's item ID (UTF-8).
std::string mark_history_get_label(const VelObjectFile& file, const VelMark& mark);

// Runs the window on the stack until the user closes it. Settings may be null.
void vel_mark_gui_show_history(VelWindowStack* window_stack, const VelSettings* settings,
                               const VelObjectFile& file, const VelReportType& report_type,
                               const VelMark& mark);
void vel_mark_gui_history_window_run(VelWindowStack* window_stack, const VelSettings* settings,
                                     const VelObjectFile& file, const VelReportType& report_type,
                                     const VelMark& mark);
