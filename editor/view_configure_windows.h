// "Configure view" (name, comment, printout settings and, where allowed, the
// framing) and "View framing" (the widths of the sides, frame and mount).
// Both edit a working copy of the appearance and its view in a preview, and
// change the caller's appearance only on OK. Neither marks the file
// modified: the window that called them does so on its own OK.
// GUI thread only, except the plain functions.
#pragma once

#include <optional>

#include "core/langstr.h"
#include "core/object_file.h"
#include "core/view.h"
#include "editor/editor_context.h"

// True on OK: the appearance has the new name, comment and flags and, with
// framing editable, its view the new widths.
bool view_gui_configure(EditorContext& context, VelReportType* report_type, VelReport* report,
                        VelViewAppearance& view_appearance, bool framing_editable);
// True on OK: the appearance's view has the new widths.
bool view_gui_configure_framing(EditorContext& context, VelReportType* report_type,
                                VelReport* report, VelViewAppearance& view_appearance);

// What OK of "Configure view" takes over from the window into the working
// copy: false, with "The view must have a name." and nothing changed, for an
// empty name. The extra-copy flag changes only when its check button was
// shown (`extra_copy` set).
bool view_gui_configure_take_choices(VelViewAppearance& working, const VelLangstr& name,
                                     const VelLangstr& comment, bool include_name,
                                     bool include_legend, std::optional<bool> extra_copy);
// The working copy's texts and flags into the appearance and, with the
// framing editable, the working view's widths into the appearance's view.
void view_gui_configure_copy_back(VelViewAppearance& view_appearance,
                                  const VelViewAppearance& working, bool framing_editable);
