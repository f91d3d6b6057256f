/*
 * Filters every insertion into two GTK text widgets so they hold only characters that the model's
 * Latin-1 text can keep. vel_spacifying_fix_text decides for each insertion. The "insert-text"
 * handlers of the entry and the text view replace a changed insertion with its fixed copy, stop
 * the original and call beep, which runs a replaceable function or else the error bell. The
 * setters convert Latin-1 to UTF-8 and strip the text before showing it. The getters run the same
 * filter again, convert back to Latin-1 and strip. The entry's compact flag, set at construction,
 * picks the compacting strip variant.
 */
#include "toolkit/spacifying_entry.h"

#include <utility>

#include "core/encoding.h"
#include "core/strip.h"
#include "toolkit/gui.h"

namespace {

// A function-local static, so it exists on first use; it starts empty, which makes beep fall back
// to the widget's error bell.
VelSpacifyingBeep& beep_function() {
  static VelSpacifyingBeep function;
  return function;
}

void beep(GtkWidget* widget) {
  if (const VelSpacifyingBeep& function = beep_function()) {
    function(widget);
  } else {
    gtk_widget_error_bell(widget);
  }
}

// XML 1.0 forbids these, so the model could no longer be saved with them.
bool is_forbidden_control(gunichar c) {
  // Characters that g_unichar_isspace accepts, such as tab and line feed, are not forbidden here
  // because the fixer turns them into spaces instead; DEL is listed on its own since it lies above
  // 0x1F.
  return (c < 0x20 && !g_unichar_isspace(c)) || c == 0x7F;
}

// The text filtered as an insertion would be.
std::string filtered(std::string_view text, bool keep_line_feeds) {
  std::string fixed;
  // When nothing changed, the fixed copy is ignored and the text is returned as it is. Invalid
  // UTF-8 yields an empty string, because the fixer then reports a change with nothing kept.
  return vel_spacifying_fix_text(text, keep_line_feeds, fixed) ? fixed : std::string(text);
}

}  // namespace

// Walks the text one UTF-8 character at a time. Plain spaces, and line feeds when asked, are
// copied as they are, and other white space becomes a space. Forbidden controls and characters
// that the Latin-1 test rejects are dropped, and the last two cases mark the text as changed.
// Example: "a\tb" gives "a b" and true; "ab" gives false, and callers ignore fixed.
bool vel_spacifying_fix_text(std::string_view text, bool keep_line_feeds, std::string& fixed) {
  fixed.clear();
  // Invalid input counts as changed with an empty copy, so the handlers insert nothing and beep.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return true;
  bool changed = false;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* next = g_utf8_next_char(p);
    const gunichar c = g_utf8_get_char(p);
    if (c == ' ' || (keep_line_feeds && c == '\n')) {
      fixed += static_cast<char>(c);
    } else if (g_unichar_isspace(c)) {
      fixed += ' ';
      changed = true;
    } else if (is_forbidden_control(c) || !vel_convert_test_utf8_char_for_latin1(p)) {
      changed = true;
    } else {
      fixed.append(p, next);
    }
    p = next;
  }
  return changed;
}

VelSpacifyingBeep vel_spacifying_set_beep_function(VelSpacifyingBeep function) {
  // Swaps in the new function and returns the old one, so a caller can put it back later.
  return std::exchange(beep_function(), std::move(function));
}

// ---- entry ----

struct _VelSpacifyingEntry {
  GtkEntry parent_instance;
  // Written only by vel_spacifying_entry_new, after construction; it picks the compacting strip in
  // both the setter and the getter.
  gboolean compact;
};

G_DEFINE_TYPE(VelSpacifyingEntry, vel_spacifying_entry, GTK_TYPE_ENTRY)

namespace {

void on_entry_insert_text(GtkEditable* editable, const char* text, int length, int* position,
                          gpointer) {
  std::string fixed;
  // A negative length means the text ends at its NUL.
  const size_t size = length < 0 ? std::char_traits<char>::length(text) : size_t(length);
  if (!vel_spacifying_fix_text(std::string_view(text, size), false, fixed)) return;
  // Blocking this handler keeps the re-insertion below from being filtered again inside the same
  // emission; gtk_editable_insert_text moves position past the inserted copy.
  g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(on_entry_insert_text),
                                  nullptr);
  gtk_editable_insert_text(editable, fixed.c_str(), static_cast<int>(fixed.size()), position);
  g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(on_entry_insert_text),
                                    nullptr);
  // Stops the outer emission so that the default handler does not also insert the unfixed text;
  // beep then reports the change.
  g_signal_stop_emission_by_name(editable, "insert-text");
  beep(GTK_WIDGET(editable));
}

}  // namespace

static void vel_spacifying_entry_class_init(VelSpacifyingEntryClass*) {}

static void vel_spacifying_entry_init(VelSpacifyingEntry* entry) {
  vel_gui_disable_emojis_in_entry(GTK_WIDGET(entry));
  // Connected on every instance, so any text that goes through insert-text, whether typed or
  // pasted, is filtered.
  g_signal_connect(entry, "insert-text", G_CALLBACK(on_entry_insert_text), nullptr);
}

GtkWidget* vel_spacifying_entry_new(bool compact) {
  // compact is set only after g_object_new returns, so nothing during init can rely on it.
  auto* entry = static_cast<VelSpacifyingEntry*>(g_object_new(VEL_TYPE_SPACIFYING_ENTRY, nullptr));
  entry->compact = compact;
  return GTK_WIDGET(entry);
}

void vel_spacifying_entry_set_text(VelSpacifyingEntry* entry, std::string_view latin1) {
  const std::string utf8 = vel_convert_latin1_to_utf8(latin1);
  const std::string shown = entry->compact
                                ? vel_strip_surrounding_and_spacify_compactly_in_new_for_utf8(utf8)
                                : vel_strip_surrounding_and_spacify_in_new_for_utf8(utf8);
  gtk_entry_set_text(GTK_ENTRY(entry), shown.c_str());
}

std::optional<std::string> vel_spacifying_entry_get_text(VelSpacifyingEntry* entry) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (!g_utf8_validate(text, -1, nullptr)) return std::nullopt;
  // Runs the insertion filter again (without line feeds), so the text must pass the same rules
  // however it got into the entry; a failed conversion gives nullopt.
  std::optional<std::string> latin1 = vel_convert_utf8_to_latin1(filtered(text, false));
  if (!latin1) return std::nullopt;
  return entry->compact ? vel_strip_surrounding_and_spacify_compactly_in_new_for_latin1(*latin1)
                        : vel_strip_surrounding_and_spacify_in_new_for_latin1(*latin1);
}

// ---- text view ----

struct _VelSpacifyingTextView {
  GtkTextView parent_instance;
};

G_DEFINE_TYPE(VelSpacifyingTextView, vel_spacifying_text_view, GTK_TYPE_TEXT_VIEW)

namespace {

// Works like the entry handler but keeps line feeds, and it beeps on the view, which it gets as
// user data because the buffer is not a widget.
void on_buffer_insert_text(GtkTextBuffer* buffer, GtkTextIter* location, const char* text,
                           int length, gpointer view) {
  std::string fixed;
  const size_t size = length < 0 ? std::char_traits<char>::length(text) : size_t(length);
  if (!vel_spacifying_fix_text(std::string_view(text, size), true, fixed)) return;
  // Blocked by function and view together, matching the data given when the handler was connected
  // in init.
  g_signal_handlers_block_by_func(buffer, reinterpret_cast<gpointer>(on_buffer_insert_text), view);
  // Inserting revalidates the location to the end of the fixed copy, as the
  // default handler would have done for the original.
  gtk_text_buffer_insert(buffer, location, fixed.c_str(), static_cast<int>(fixed.size()));
  g_signal_handlers_unblock_by_func(buffer, reinterpret_cast<gpointer>(on_buffer_insert_text),
                                    view);
  g_signal_stop_emission_by_name(buffer, "insert-text");
  beep(GTK_WIDGET(view));
}

gboolean text_view_key_press(GtkWidget* widget, GdkEventKey* event) {
  // Tab moves the focus: skip the text view's own handler, which would insert it.
  if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_KP_Tab ||
      event->keyval == GDK_KEY_ISO_Left_Tab) {
    // Calls GtkContainer's class handler directly, passing over GtkTextView's handler, so the Tab
    // is never inserted as text.
    return GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_CONTAINER))->key_press_event(widget, event);
  }
  // All other keys take the normal parent-class chain.
  return GTK_WIDGET_CLASS(vel_spacifying_text_view_parent_class)->key_press_event(widget, event);
}

}  // namespace

static void vel_spacifying_text_view_class_init(VelSpacifyingTextViewClass* klass) {
  GTK_WIDGET_CLASS(klass)->key_press_event = text_view_key_press;
}

static void vel_spacifying_text_view_init(VelSpacifyingTextView* view) {
  vel_gui_disable_emojis_in_text_view(GTK_WIDGET(view));
  // g_signal_connect_object ties the handler to the view's lifetime, so a buffer that outlives the
  // view never calls it with a destroyed view.
  g_signal_connect_object(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "insert-text",
                          G_CALLBACK(on_buffer_insert_text), view, GConnectFlags(0));
}

GtkWidget* vel_spacifying_text_view_new() {
  return GTK_WIDGET(g_object_new(VEL_TYPE_SPACIFYING_TEXT_VIEW, nullptr));
}

void vel_spacifying_text_view_set_text(VelSpacifyingTextView* view, std::string_view latin1) {
  // Multi-line text uses the detabifying strip instead, and there is no compact choice here.
  const std::string shown =
      vel_strip_surrounding_and_detabify_in_new_for_utf8(vel_convert_latin1_to_utf8(latin1));
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), shown.c_str(),
                           static_cast<int>(shown.size()));
}

std::optional<std::string> vel_spacifying_text_view_get_text(VelSpacifyingTextView* view) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // FALSE leaves out invisible text, and the returned copy belongs to this function, which frees
  // it once the conversion is done.
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::optional<std::string> latin1;
  if (g_utf8_validate(text, -1, nullptr)) latin1 = vel_convert_utf8_to_latin1(filtered(text, true));
  g_free(text);
  if (!latin1) return std::nullopt;
  return vel_strip_surrounding_and_detabify_in_new_for_latin1(*latin1);
}
