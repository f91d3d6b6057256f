// The Editor's rules over the open object file that every window and the
// editing share: which report may change, whether marks may be added, what
// finishing an item settles, and dropping remark codes that no mark uses. No
// GTK here, so the windows, the editing and the test tools include this
// rather than the main window.
#pragma once

#include "core/object_file.h"
#include "core/view.h"
#include "editor/editor_context.h"

// What is being edited in the main window. The editing (MarkEditing) holds
// it; the window reads it from there.
enum class MainWindowEditState { none, mark, closeup };

// The latest report while the type has no report yet or its latest report is
// ongoing; else null.
VelReport* get_working_report(const VelReportType& report_type);

// Adding is possible: the file is writable, a view is shown, the shown report
// is the type's ongoing report and has an appearance of that view.
bool editing_is_available(bool read_only, const VelReportType* report_type, const VelReport* report,
                          const VelViewAppearance* view_appearance);

// A finished mark keeps its figures where they were moved: each figure's
// move offset goes into its points.
void fold_figure_offsets_into_points(VelMarkAppearance& appearance);
// A finished mark or close-up keeps its number: the file's item counter
// rises to it.
void raise_item_counter(VelObjectFile& file, int64_t number);

// Every change of the object file goes through here: the file counts as
// changed (closing asks to save it) and the running main window shows it.
void note_object_file_changed(EditorContext& context);

// Destroys every remark of the active remark list that no remark tag of any
// report uses.
void remove_unused_remarks_from_active_remark_list(EditorContext& context);
