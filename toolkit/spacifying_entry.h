// Input fields for the Latin-1, single-spaced texts of the model: characters
// without a Latin-1 form and control characters that XML cannot hold are
// dropped as they are typed or pasted, other white space becomes plain spaces
// (the text view keeps line feeds), and the widget beeps whenever it changed
// the input. The getters hand back Latin-1 text stripped of surrounding white
// space. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/seam.h"

G_BEGIN_DECLS
#define VEL_TYPE_SPACIFYING_ENTRY (vel_spacifying_entry_get_type())
G_DECLARE_FINAL_TYPE(VelSpacifyingEntry, vel_spacifying_entry, VEL, SPACIFYING_ENTRY, GtkEntry)
#define VEL_TYPE_SPACIFYING_TEXT_VIEW (vel_spacifying_text_view_get_type())
G_DECLARE_FINAL_TYPE(VelSpacifyingTextView, vel_spacifying_text_view, VEL, SPACIFYING_TEXT_VIEW,
                     GtkTextView)
G_END_DECLS

// Whether the UTF-8 text inserted into a field needs fixing; when it does,
// fixed receives the copy to insert instead (empty for invalid UTF-8).
bool vel_spacifying_fix_text(std::string_view text, bool keep_line_feeds, std::string& fixed);

// Called in place of the error bell whenever a field changed an insertion
// (tests count them); an empty function restores the bell. Returns the
// previous one.
using VelSpacifyingBeep = std::function<void(GtkWidget* widget)>;
VelSpacifyingBeep vel_spacifying_set_beep_function(VelSpacifyingBeep beep);
using VelSpacifyingBeepScope = VelSeamScope<vel_spacifying_set_beep_function>;

// compact: runs of white space become one space when setting and reading.
GtkWidget* vel_spacifying_entry_new(bool compact);
void vel_spacifying_entry_set_text(VelSpacifyingEntry* entry, std::string_view latin1);
// Null when the text cannot be converted to Latin-1.
std::optional<std::string> vel_spacifying_entry_get_text(VelSpacifyingEntry* entry);

GtkWidget* vel_spacifying_text_view_new();
void vel_spacifying_text_view_set_text(VelSpacifyingTextView* view, std::string_view latin1);
std::optional<std::string> vel_spacifying_text_view_get_text(VelSpacifyingTextView* view);
