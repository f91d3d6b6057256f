// The modal windows the main window opens for one mark or close-up of the
// shown view: "Finish mark" and "Finish close-up" while editing (a cropped
// picture and the comment), "Mark details" and "Close-up details" outside
// editing (IDs, the reports that made, changed or erased it, the comments,
// and the actions Erase, Edit and the comment buttons).
//
// What the details windows show and what their actions do are plain
// functions of the model and the context, tested without a display; the
// windows carry them out. Every question goes through the message runner and
// every comment window through the text runner below. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/langstr.h"
#include "core/object_file.h"
#include "core/seam.h"
#include "core/view.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"

// ---- pictures ----

// The close-up's rectangle with every mark undimmed.
GtkWidget* closeup_gui_create_display(EditorContext& context, VelReportType& report_type,
                                      VelReport& report, VelViewAppearance& view_appearance,
                                      const VelCloseup& closeup, int max_width, int max_height);
// The same, packed into the box to expand and fill.
GtkWidget* closeup_gui_pack_display(GtkWidget* box, EditorContext& context,
                                    VelReportType& report_type, VelReport& report,
                                    VelViewAppearance& view_appearance, const VelCloseup& closeup,
                                    int max_width, int max_height);
// The rectangle around the mark with the other marks dimmed; null when the
// mark has no extent on the view.
GtkWidget* mark_gui_create_display(EditorContext& context, VelReportType& report_type,
                                   VelReport& report, VelViewAppearance& view_appearance,
                                   VelMarkAppearance& mark_appearance, int max_width,
                                   int max_height);
GtkWidget* mark_gui_pack_display(GtkWidget* box, EditorContext& context, VelReportType& report_type,
                                 VelReport& report, VelViewAppearance& view_appearance,
                                 VelMarkAppearance& mark_appearance, int max_width, int max_height);

// ---- the four windows ----

// True when the user pressed "Finish": the close-up's comment is then
// replaced (none when empty). False when cancelled.
bool closeup_gui_finish(EditorContext& context, VelReportType& report_type, VelReport& report,
                        VelViewAppearance& view_appearance, VelCloseup& closeup);
// True when finished: the appearance's comment is replaced, or dropped when
// the appearance does not show its ID label. False when cancelled (the
// caller goes on editing).
bool mark_gui_finish(EditorContext& context, VelReportType& report_type, VelReport& report,
                     VelViewAppearance& view_appearance, VelMarkAppearance& mark_appearance);
// True when the user chose "Edit close-up". The close-up may have been erased
// (destroyed) meanwhile; the result is then false.
bool closeup_gui_info(EditorContext& context, VelReportType& report_type, VelReport& report,
                      VelViewAppearance& view_appearance, VelCloseup& closeup,
                      ViewCanvas* view_canvas);
// True when the user chose "Edit mark" or "Place ID". "Erase mark" destroys
// the appearance (and, for a mark drawn in the ongoing report, the mark):
// keep the appearance's mark beforehand, which lives on whenever the result
// is true. The canvas may be null.
bool mark_gui_info(EditorContext& context, VelReportType& report_type, VelReport& report,
                   VelViewAppearance& view_appearance, VelMarkAppearance& mark_appearance,
                   ViewCanvas* view_canvas);

bool closeup_gui_finish_window_run(EditorContext& context, VelReportType& report_type,
                                   VelReport& report, VelViewAppearance& view_appearance,
                                   VelCloseup& closeup);
bool mark_gui_finish_window_run(EditorContext& context, VelReportType& report_type,
                                VelReport& report, VelViewAppearance& view_appearance,
                                VelMarkAppearance& mark_appearance);
bool closeup_gui_info_window_run(EditorContext& context, VelReportType& report_type,
                                 VelReport& report, VelViewAppearance& view_appearance,
                                 VelCloseup& closeup, ViewCanvas* view_canvas);
bool mark_gui_info_window_run(EditorContext& context, VelReportType& report_type, VelReport& report,
                              VelViewAppearance& view_appearance,
                              VelMarkAppearance& mark_appearance, ViewCanvas* view_canvas);

// ---- what the details windows show ----

// A caption with its value; not shown when the caption is empty.
struct DetailsRow {
  std::string caption;
  std::string value;  // UTF-8
};

// The action row. Empty labels are hidden buttons; an empty info text is a
// hidden information label.
struct DetailsActions {
  bool row_shown = false;
  std::string info;
  bool erase = false;
  std::string edit;  // "Edit close-up", "Edit mark" or "Place ID"
  std::string comment;
  std::string removal_comment;
  bool operator==(const DetailsActions&) const = default;
};

// Texts are UTF-8; comments in the user's display language, none when absent.
struct CloseupDetails {
  std::string id;
  std::string created;
  DetailsRow third;
  std::optional<std::string> comment;
  DetailsActions actions;
};

struct MarkDetails {
  std::string id;  // with " (not placed in view)" when the ID label is not shown
  std::string created;
  DetailsRow third;
  std::optional<std::string> remark_codes;  // "CODE. Description" lines
  std::optional<std::string> comment;
  std::optional<std::string> removal_comment;
  DetailsActions actions;
};

CloseupDetails closeup_gui_get_details(const EditorContext& context,
                                       const VelReportType& report_type, const VelReport& report,
                                       const VelCloseup& closeup);
MarkDetails mark_gui_get_details(const EditorContext& context, const VelReportType& report_type,
                                 const VelReport& report, const VelViewAppearance& view_appearance,
                                 const VelMarkAppearance& mark_appearance);

// ---- what their actions do ----
//
// Each action does nothing when its conditions do not hold (read-only file,
// another report shown, the item missing from the ongoing report). Those that
// change the model set the modified flag; telling the canvas is the window's.

// The "Enter multilingual text" window as these windows open it: single-line,
// empty allowed, on `text`. True when closed with OK (the text then replaced
// unless read-only). The real runner shows the window; tests answer it.
struct MarkWindowsTextRequest {
  const char* title = nullptr;
  const char* label = nullptr;
  const char* note = nullptr;      // null: none
  const char* ok_label = nullptr;  // null: "OK"
  bool read_only = false;
};
using MarkWindowsTextRunner =
    std::function<bool(EditorContext& context, VelLangstr& text, const MarkWindowsTextRequest&)>;
// Installs the runner (null: the real one) and returns the previous one.
MarkWindowsTextRunner mark_windows_set_text_runner(MarkWindowsTextRunner runner);
using MarkWindowsTextRunnerScope = VelSeamScope<mark_windows_set_text_runner>;

// True when the user erased the close-up: it is destroyed.
bool closeup_gui_erase_closeup(EditorContext& context, const VelReportType& report_type,
                               VelReport& report, VelCloseup& closeup);
bool closeup_gui_can_edit_closeup(const EditorContext& context, const VelReportType& report_type,
                                  const VelReport& report, const VelCloseup& closeup);
// True when the comment window was confirmed.
bool closeup_gui_edit_comment(EditorContext& context, const VelReportType& report_type,
                              const VelReport& report, VelCloseup& closeup);

enum class MarkEraseOutcome {
  nothing,            // refused, declined or cancelled
  mark_destroyed,     // drawn in the ongoing report: mark and appearance are gone
  appearance_erased,  // `appearance` now points at the previous report's
};
// Erases the mark from the ongoing report. A mark drawn there goes
// completely; an older one keeps its earlier appearances and takes its ID
// label and removal comment from the erasure. When the report before the
// ongoing one lacks the mark (a damaged or old file) the erasure is refused
// with a message.
MarkEraseOutcome mark_gui_erase_mark(EditorContext& context, const VelReportType& report_type,
                                     const VelReport& report, VelMarkAppearance*& appearance);
bool mark_gui_can_edit_mark(const EditorContext& context, const VelReportType& report_type,
                            const VelReport& report, const VelMark& mark);
// True when the comment window was confirmed; an appearance without its ID
// label gets an error instead.
bool mark_gui_edit_comment(EditorContext& context, const VelReportType& report_type,
                           const VelReport& report, VelMarkAppearance& appearance);
bool mark_gui_edit_removal_comment(EditorContext& context, const VelReportType& report_type,
                                   const VelReport& report, VelMark& mark);
