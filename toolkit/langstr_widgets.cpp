/*
 * Three widgets for multilingual text, and the windows built on them. The display is a scrolled,
 * read-only text view that lists each translation under its language in bold. The editor keeps one
 * Row per translation, and each Row holds its own references to a text widget, a language combo
 * box and a delete button, so the table that lays them out can be destroyed and rebuilt after
 * every added or deleted row. The rules for languages, locks, collection and focus come from
 * langstr_editor_model.h. The picker is a generic picker whose options are heap copies of texts,
 * and vel_langstr_window_run wraps an editor in a window whose OK writes the text back only when
 * it is valid.
 */
#include "toolkit/langstr_widgets.h"

#include <gspell/gspell.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/interface_text.h"
#include "core/languages.h"
#include "toolkit/gtk_deprecated.h"
#include "toolkit/gui.h"
#include "toolkit/gui_ok_cancel_row.h"
#include "toolkit/langstr_editor_model.h"
#include "toolkit/message.h"
#include "toolkit/spacifying_entry.h"

namespace {

// Tags come from files; what GTK shows must be valid UTF-8 whatever they hold.
std::string valid_utf8(const std::string& text) {
  // Invalid bytes are replaced, and GLib's copy is freed once it has been copied into out.
  char* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

std::string language_string(const std::string& tag) {
  // The display name of a tag as the languages module formats it, made valid UTF-8 for the
  // widgets.
  return valid_utf8(vel_supported_languages_format_language_string(tag));
}

}  // namespace

// ---- display ----

struct _VelLangstrDisplay {
  GtkScrolledWindow parent_instance;
  // The display's own reference to the text view's buffer, taken in new and dropped in destroy;
  // set_text returns false once it is gone.
  GtkTextBuffer* buffer;
};

G_DEFINE_TYPE(VelLangstrDisplay, vel_langstr_display, GTK_TYPE_SCROLLED_WINDOW)

namespace {

void display_destroy(GtkWidget* widget) {
  g_clear_object(&VEL_LANGSTR_DISPLAY(widget)->buffer);
  GTK_WIDGET_CLASS(vel_langstr_display_parent_class)->destroy(widget);
}

}  // namespace

static void vel_langstr_display_init(VelLangstrDisplay*) {}

static void vel_langstr_display_class_init(VelLangstrDisplayClass* klass) {
  GTK_WIDGET_CLASS(klass)->destroy = display_destroy;
}

GtkWidget* vel_langstr_display_new(int width, int height) {
  auto* display = static_cast<VelLangstrDisplay*>(g_object_new(
      VEL_TYPE_LANGSTR_DISPLAY, "hadjustment", nullptr, "vadjustment", nullptr, nullptr));
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(display);
  gtk_widget_set_size_request(GTK_WIDGET(display), width, height);
  // No horizontal scrollbar; the vertical one appears only when the text is taller than the view.
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(scrolled, GTK_SHADOW_IN);
  gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
  GtkWidget* view = vel_gui_add_text_view(GTK_WIDGET(display), false);
  display->buffer = GTK_TEXT_BUFFER(g_object_ref(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))));
  // The tag that set_text uses for the language headings; a weight of 700 is bold.
  gtk_text_buffer_create_tag(display->buffer, "bold", "weight", 700, nullptr);
  return GTK_WIDGET(display);
}

bool vel_langstr_display_set_text(VelLangstrDisplay* display, const VelLangstr& langstr) {
  GtkTextBuffer* buffer = display->buffer;
  if (buffer == nullptr) return false;
  // Replaces the whole content. Two translations become: the first heading, a blank line, the
  // first text, a blank line, the second heading, a blank line, the second text.
  gtk_text_buffer_set_text(buffer, "", 0);
  GtkTextIter end;
  bool first = true;
  for (const VelLangstrTranslation& t : langstr.translations) {
    // The end iterator is fetched for each translation and moved past each insert, so every piece
    // lands at the end.
    gtk_text_buffer_get_end_iter(buffer, &end);
    if (!first) gtk_text_buffer_insert(buffer, &end, "\n\n", 2);
    first = false;
    const std::string language = language_string(t.tag);
    gtk_text_buffer_insert_with_tags_by_name(buffer, &end, language.c_str(), -1, "bold", nullptr);
    gtk_text_buffer_insert(buffer, &end, "\n\n", 2);
    // Texts are stored as Latin-1 and converted to UTF-8 for GTK.
    const std::string text = vel_convert_latin1_to_utf8(t.text);
    gtk_text_buffer_insert(buffer, &end, text.c_str(), static_cast<int>(text.size()));
  }
  return true;
}

void vel_langstr_display_window_run(VelWindowStack* window_stack, const VelLangstr& langstr,
                                    const char* label) {
  // A window with no buttons, centred on its parent, showing the text with an optional label below
  // it.
  GtkWidget* window = vel_gui_create_window("Display multilingual text");
  GtkWidget* box = vel_gui_add_vbox(window, true);
  GtkWidget* display = vel_gui_pack_langstr_display(box, 500, 200);
  vel_langstr_display_set_text(VEL_LANGSTR_DISPLAY(display), langstr);
  if (label != nullptr) vel_gui_pack_label(box, label, 0, 0);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  vel_window_stack_run_window(window_stack, window, false, nullptr, nullptr, nullptr);
}

// ---- editor ----

namespace {

// One row of the editor. It owns a reference to each of its widgets, taken by keep, so they
// outlive the table they sit in; release_row disconnects its handlers and drops those references.
// In multi-line mode the text view sits in scrolled and the delete button in delete_alignment, and
// those holders go into the table; in single-line mode the entry and the button go in themselves.
struct Row {
  VelLangstrEditor* editor = nullptr;
  bool locked = false;
  bool language_locked = false;
  GtkWidget* scrolled = nullptr;  // multi-line only
  GtkWidget* text = nullptr;      // VelSpacifyingTextView or VelSpacifyingEntry
  GtkWidget* combo = nullptr;
  GtkWidget* delete_alignment = nullptr;  // multi-line only
  GtkWidget* delete_button = nullptr;
  gulong delete_handler = 0;
  gulong combo_handler = 0;
  // The tag behind each combo entry, so that what is chosen is given back exactly.
  VelLangstrLanguageChoice languages;
};

}  // namespace

struct VelLangstrEditorPrivate {
  // Rows live behind unique_ptr, so each Row keeps its address while the vector grows or shrinks;
  // the signal handlers get that address as their data.
  std::vector<std::unique_ptr<Row>> rows;
};

// error is set when a row or the locks could not be made, and get_text then fails. add_button and
// add_alignment are owned references, like the widgets of the rows.
struct _VelLangstrEditor {
  GtkBox parent_instance;  // a legacy vertical box
  VelWindowStack* window_stack;
  const VelSettings* settings;
  gboolean multi_line;
  gboolean activates_default;
  gboolean error;
  GtkWidget* table;
  GtkWidget* add_alignment;  // multi-line only
  GtkWidget* add_button;
  gulong add_handler;
  VelLangstrEditorPrivate* priv;
};

G_DEFINE_TYPE(VelLangstrEditor, vel_langstr_editor, vel_gtk_vbox_get_type())

namespace {

// The id of the "shrunk" signal, emitted after a row is deleted so that the window can shrink to
// fit.
guint shrunk_signal = 0;

std::vector<std::unique_ptr<Row>>& rows_of(VelLangstrEditor* editor) {
  return editor->priv->rows;
}

GtkWidget* add_widget(VelLangstrEditor* editor) {
  return editor->add_alignment != nullptr ? editor->add_alignment : editor->add_button;
}

GtkWidget* text_holder(const Row& row) {
  return row.scrolled != nullptr ? row.scrolled : row.text;
}

GtkWidget* delete_holder(const Row& row) {
  return row.delete_alignment != nullptr ? row.delete_alignment : row.delete_button;
}

// Destroying the table would destroy its children too, so every row widget and the add widget are
// taken out first, and the Rows' own references keep them alive. The parent check skips widgets
// that are not in this table.
void remove_table(VelLangstrEditor* editor) {
  if (editor->table == nullptr) return;
  GtkContainer* table = GTK_CONTAINER(editor->table);
  auto take_out = [&](GtkWidget* w) {
    if (w != nullptr && gtk_widget_get_parent(w) == editor->table) gtk_container_remove(table, w);
  };
  for (const auto& row : rows_of(editor)) {
    take_out(text_holder(*row));
    take_out(row->combo);
    take_out(delete_holder(*row));
  }
  take_out(add_widget(editor));
  gtk_widget_destroy(editor->table);
  editor->table = nullptr;
}

void rebuild_table(VelLangstrEditor* editor) {
  // Called after every change to the rows. In multi-line mode each row takes two table rows: its
  // text spans both in column 0, its combo box spans columns 1 to 4 in the first, and its delete
  // button sits in column 1 of the second. In single-line mode the text, combo box and delete
  // button take columns 0 to 2. The add widget goes in column 3 of the last table row, so with
  // three multi-line rows the table has 6 rows and the add button sits at rows 5 to 6.
  remove_table(editor);
  auto& rows = rows_of(editor);
  const unsigned per_row = editor->multi_line ? 2 : 1;
  // At least one table row, so the add widget has a place even when there are no rows.
  const unsigned table_rows = std::max<unsigned>(1, static_cast<unsigned>(rows.size()) * per_row);
  GtkWidget* table = vel_gtk_table_new(table_rows, 4, FALSE);
  vel_gtk_table_set_spacings(table, 8);
  const auto fill = GtkAttachOptions(GTK_EXPAND | GTK_FILL);
  const auto shrink = GTK_SHRINK;
  unsigned r = 0;
  for (const auto& row : rows) {
    if (editor->multi_line) {
      vel_gtk_table_attach(table, row->scrolled, 0, 1, r, r + 2, fill, fill);
      vel_gtk_table_attach(table, row->combo, 1, 4, r, r + 1, shrink, shrink);
      vel_gtk_table_attach(table, row->delete_alignment, 1, 2, r + 1, r + 2,
                           GtkAttachOptions(GTK_FILL | GTK_SHRINK), GTK_FILL);
    } else {
      vel_gtk_table_attach(table, row->text, 0, 1, r, r + 1, fill, GTK_FILL);
      vel_gtk_table_attach(table, row->combo, 1, 2, r, r + 1, shrink, shrink);
      vel_gtk_table_attach(table, row->delete_button, 2, 3, r, r + 1, shrink, shrink);
    }
    r += per_row;
    gtk_widget_set_sensitive(row->text, !row->locked);
    gtk_widget_set_sensitive(row->combo, !row->language_locked);
    // A locked row cannot be deleted, and neither can the only row.
    gtk_widget_set_sensitive(row->delete_button, !row->locked && rows.size() > 1);
  }
  if (editor->multi_line)
    vel_gtk_table_attach(table, editor->add_alignment, 3, 4, table_rows - 1, table_rows, GTK_FILL,
                         GTK_FILL);
  else
    vel_gtk_table_attach(table, editor->add_button, 3, 4, table_rows - 1, table_rows, shrink,
                         shrink);
  // Packed without expanding, and shown here, because the editor's show_all does not reach its
  // children.
  gtk_box_pack_start(GTK_BOX(editor), table, FALSE, FALSE, 0);
  gtk_widget_show(table);
  editor->table = table;
}

std::string chosen_tag(const Row& row) {
  return vel_langstr_editor_chosen_tag(row.languages);
}

// Why a row has no inline spell checking, or nothing when it has.
std::string spell_check_note(const std::string& tag, const char* dictionary, bool installed) {
  // An installed dictionary gives no note. Otherwise the note says whether the row has no
  // language, the language has no dictionary name, or the dictionary is not installed.
  if (installed) return {};
  if (tag.empty()) return "No spell checking: the text has no language.";
  const std::string language = language_string(tag);
  if (dictionary == nullptr)
    return "No spell checking: there is no dictionary for " + language + ".";
  return "No spell checking: the dictionary " + std::string(dictionary) + " for " + language +
         " is not installed.";
}

void set_up_spell_checking(Row& row) {
  // The dictionary name comes from the chosen tag. A checker is made only when GSpell knows that
  // dictionary; otherwise the buffer gets null and inline checking is off.
  const std::string tag = chosen_tag(row);
  const char* dictionary = vel_spellcheck_get_dict_name_for_langtag(tag);
  const GspellLanguage* language =
      dictionary != nullptr ? gspell_language_lookup(dictionary) : nullptr;
  GspellChecker* checker = language != nullptr ? gspell_checker_new(language) : nullptr;
  // A multi-line row holds a text view and a single-line row an entry; each kind has its own
  // GSpell buffer wrapper.
  if (VEL_IS_SPACIFYING_TEXT_VIEW(row.text)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(row.text));
    gspell_text_buffer_set_spell_checker(gspell_text_buffer_get_from_gtk_text_buffer(buffer),
                                         checker);
    gspell_text_view_set_inline_spell_checking(
        gspell_text_view_get_from_gtk_text_view(GTK_TEXT_VIEW(row.text)), checker != nullptr);
  } else {
    GtkEntryBuffer* buffer = gtk_entry_get_buffer(GTK_ENTRY(row.text));
    gspell_entry_buffer_set_spell_checker(gspell_entry_buffer_get_from_gtk_entry_buffer(buffer),
                                          checker);
    gspell_entry_set_inline_spell_checking(gspell_entry_get_from_gtk_entry(GTK_ENTRY(row.text)),
                                           checker != nullptr);
  }
  // The local reference from gspell_checker_new is dropped once the buffer has been given the
  // checker.
  if (checker != nullptr) g_object_unref(checker);
  const std::string note = spell_check_note(tag, dictionary, language != nullptr);
  // An empty note clears the tooltip.
  gtk_widget_set_tooltip_text(row.text, note.empty() ? nullptr : note.c_str());
}

void language_changed(Row& row) {
  // Copies the combo box's choice into languages, so chosen_tag follows what the user picked. It
  // then sets up spell checking for that choice and moves the focus to the row's text, without
  // selecting the content of an entry.
  if (row.text == nullptr) return;
  row.languages.active = gtk_combo_box_get_active(GTK_COMBO_BOX(row.combo));
  set_up_spell_checking(row);
  if (GTK_IS_ENTRY(row.text))
    gtk_entry_grab_focus_without_selecting(GTK_ENTRY(row.text));
  else
    gtk_widget_grab_focus(row.text);
}

void on_combo_changed(GtkComboBox*, gpointer data) {
  language_changed(*static_cast<Row*>(data));
}

// Drops the row's handlers and widgets; the table must be gone first.
void release_row(Row& row) {
  // The table must already be gone: these are the Row's own references, and a widget still in the
  // table would stay held by it.
  if (row.delete_handler != 0) g_signal_handler_disconnect(row.delete_button, row.delete_handler);
  if (row.combo_handler != 0) g_signal_handler_disconnect(row.combo, row.combo_handler);
  row.delete_handler = row.combo_handler = 0;
  for (GtkWidget** w :
       {&row.scrolled, &row.text, &row.combo, &row.delete_alignment, &row.delete_button}) {
    if (*w != nullptr) g_object_unref(*w);
    *w = nullptr;
  }
}

void show_error(VelLangstrEditor* editor, const char* text) {
  vel_message_show_error(editor->window_stack, text);
}

// The delete button's action, also used by clearing.
void delete_row(Row* row) {
  // Refuses to delete the only row, with an error message. Otherwise the table comes down, the
  // row's widgets are released, erase frees the Row and the table is rebuilt without it; row must
  // not be used after the erase.
  VelLangstrEditor* editor = row->editor;
  auto& rows = rows_of(editor);
  if (rows.size() == 1) {
    show_error(editor, "There must be at least one row.");
    return;
  }
  auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.get() == row; });
  // A row that is not in this editor is left alone.
  if (it == rows.end()) return;
  remove_table(editor);
  release_row(*row);
  rows.erase(it);
  rebuild_table(editor);
  // Emitted after the rebuild, so a resize sees the smaller table.
  g_signal_emit(editor, shrunk_signal, 0);
}

void on_delete_clicked(GtkButton*, gpointer data) {
  delete_row(static_cast<Row*>(data));
}

GtkWidget* keep(GtkWidget* widget) {
  // Takes the floating reference, so the caller owns the widget until its matching unref.
  return GTK_WIDGET(g_object_ref_sink(widget));
}

// The row buttons are small: their label has no padding of its own.
GtkWidget* unpadded_button(const char* label) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_show(button);
  return button;
}

// Null when the row could not be made.
Row* add_row(VelLangstrEditor* editor, const VelLangstrTranslation* translation) {
  // Returns null when the combo box could not be made; the row is then released and never added.
  // On success the row is appended, the table is rebuilt, and the translation's text, if there is
  // one, is set after that.
  auto row = std::make_unique<Row>();
  row->editor = editor;
  row->delete_button = keep(unpadded_button(" - "));
  row->delete_handler =
      g_signal_connect(row->delete_button, "clicked", G_CALLBACK(on_delete_clicked), row.get());
  if (editor->multi_line) {
    row->delete_alignment =
        keep(vel_gui_create_alignment_for_widget(row->delete_button, 0, 1, 0, 0));
    row->scrolled = keep(vel_gui_create_scrolled_window(400, -1, GTK_POLICY_NEVER,
                                                        GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN));
    row->text = keep(vel_spacifying_text_view_new());
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(row->text), GTK_WRAP_WORD_CHAR);
    gtk_container_add(GTK_CONTAINER(row->scrolled), row->text);
    GspellTextView* spell = gspell_text_view_get_from_gtk_text_view(GTK_TEXT_VIEW(row->text));
    // The language comes only from the combo box, so GSpell's own language menu is turned off.
    gspell_text_view_set_enable_language_menu(spell, FALSE);
  } else {
    row->text = keep(vel_spacifying_entry_new(true));
    // With activates_default set, Return in the entry reaches the window's default button.
    gtk_entry_set_activates_default(GTK_ENTRY(row->text), editor->activates_default);
    gtk_entry_set_width_chars(GTK_ENTRY(row->text), 68);
  }
  gtk_widget_show(row->text);

  std::vector<std::string> preferred;
  if (editor->settings != nullptr) {
    for (const VelSettingsLanguage* language : editor->settings->preferred_languages)
      preferred.push_back(language->tag);
  }
  std::vector<std::string> in_use;
  // The tags the existing rows show are taken before this row is added, so a new row avoids a
  // language already in use.
  for (const auto& other : rows_of(editor)) in_use.push_back(chosen_tag(*other));
  std::optional<std::string> translation_tag;
  if (translation != nullptr) translation_tag = translation->tag;
  row->languages = vel_langstr_editor_choose_languages(preferred, translation_tag, in_use);
  GtkWidget* combo = gtk_combo_box_text_new();
  if (combo == nullptr) {
    release_row(*row);
    return nullptr;
  }
  row->combo = keep(combo);
  gtk_widget_show(combo);
  for (const std::string& tag : row->languages.tags)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), language_string(tag).c_str());
  // The first choice is applied directly, before the changed handler is connected;
  // language_changed also moves the focus to this row's text.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), row->languages.active);
  language_changed(*row);
  row->combo_handler = g_signal_connect(combo, "changed", G_CALLBACK(on_combo_changed), row.get());

  Row* added = row.get();
  rows_of(editor).push_back(std::move(row));
  rebuild_table(editor);
  // The text is set once the row is in the table.
  if (translation != nullptr) {
    if (VEL_IS_SPACIFYING_TEXT_VIEW(added->text))
      vel_spacifying_text_view_set_text(VEL_SPACIFYING_TEXT_VIEW(added->text), translation->text);
    else
      vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(added->text), translation->text);
  }
  return added;
}

void on_add_clicked(GtkButton*, gpointer data) {
  // A new row for no translation, so it chooses the first preferred language not in use.
  add_row(VEL_LANGSTR_EDITOR(data), nullptr);
}

void editor_destroy(GtkWidget* widget) {
  // destroy may run more than once: the first pass clears the add button and empties the rows, so
  // a repeat does nothing of its own before the parent's destroy. The table is removed before the
  // rows release their widgets.
  VelLangstrEditor* editor = VEL_LANGSTR_EDITOR(widget);
  if (editor->add_button != nullptr) {
    if (editor->add_handler != 0)
      g_signal_handler_disconnect(editor->add_button, editor->add_handler);
    editor->add_handler = 0;
    remove_table(editor);
    g_clear_object(&editor->add_alignment);
    g_clear_object(&editor->add_button);
  }
  if (editor->priv != nullptr) {
    for (auto& row : rows_of(editor)) release_row(*row);
    rows_of(editor).clear();
  }
  GTK_WIDGET_CLASS(vel_langstr_editor_parent_class)->destroy(widget);
}

void editor_finalize(GObject* object) {
  VelLangstrEditor* editor = VEL_LANGSTR_EDITOR(object);
  // Pairs with the new in vel_langstr_editor_init.
  delete editor->priv;
  editor->priv = nullptr;
  G_OBJECT_CLASS(vel_langstr_editor_parent_class)->finalize(object);
}

// Rows keep the visibility they were given.
void editor_show_all(GtkWidget* widget) {
  // Only the editor itself is shown here; the table and the row widgets were shown when they were
  // made.
  gtk_widget_show(widget);
}

VelLangstrFocusDirection focus_direction(GtkDirectionType direction) {
  // GTK_DIR_RIGHT, and any other value, maps to right.
  switch (direction) {
    case GTK_DIR_TAB_FORWARD:
      return VelLangstrFocusDirection::tab_forward;
    case GTK_DIR_TAB_BACKWARD:
      return VelLangstrFocusDirection::tab_backward;
    case GTK_DIR_UP:
      return VelLangstrFocusDirection::up;
    case GTK_DIR_DOWN:
      return VelLangstrFocusDirection::down;
    case GTK_DIR_LEFT:
      return VelLangstrFocusDirection::left;
    case GTK_DIR_RIGHT:
      break;
  }
  return VelLangstrFocusDirection::right;
}

bool is_within(GtkWidget* focus, GtkWidget* widget) {
  // True when focus is the widget or one of its descendants; a null widget contains nothing.
  return widget != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

gboolean editor_focus(GtkWidget* widget, GtkDirectionType direction) {
  // GTK's focus handler for the editor. It finds the window's focus widget, classifies it as the
  // add button or as a row's text field, combo box or delete button, and asks focus_target for the
  // row whose text takes the focus. FALSE leaves the move to GTK.
  VelLangstrEditor* editor = VEL_LANGSTR_EDITOR(widget);
  auto& rows = rows_of(editor);
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
  VelLangstrFocusFrom from = VelLangstrFocusFrom::outside;
  int index = 0;
  // A focus inside the editor but in none of its parts, or not inside it at all, counts as coming
  // from outside.
  if (focus != nullptr && focus != widget && gtk_widget_is_ancestor(focus, widget)) {
    if (is_within(focus, editor->add_button)) from = VelLangstrFocusFrom::add_button;
    for (size_t i = 0; i < rows.size() && from == VelLangstrFocusFrom::outside; i++) {
      index = static_cast<int>(i);
      if (is_within(focus, rows[i]->text))
        from = VelLangstrFocusFrom::text_field;
      else if (is_within(focus, rows[i]->combo))
        from = VelLangstrFocusFrom::combo_box;
      else if (is_within(focus, rows[i]->delete_button))
        from = VelLangstrFocusFrom::delete_button;
    }
  }
  const int target = vel_langstr_editor_focus_target(from, index, static_cast<int>(rows.size()),
                                                     focus_direction(direction));
  if (target < 0) return FALSE;
  // focus_target returns only indices below the row count, so target names an existing row.
  gtk_widget_grab_focus(rows[static_cast<size_t>(target)]->text);
  return TRUE;
}

gboolean on_editor_focus_in(GtkWidget* widget, GdkEventFocus*, gpointer) {
  // The editor can take the focus itself; when it does, the first row's text takes it instead.
  VelLangstrEditor* editor = VEL_LANGSTR_EDITOR(widget);
  if (gtk_widget_is_focus(widget) && !rows_of(editor).empty())
    gtk_widget_grab_focus(rows_of(editor).front()->text);
  return FALSE;
}

// Also without a focus-in event (a window not yet active), the first row
// takes the focus meant for the editor.
void editor_grab_focus(GtkWidget* widget) {
  VelLangstrEditor* editor = VEL_LANGSTR_EDITOR(widget);
  // Falls back to the parent class when there are no rows or priv is gone.
  if (editor->priv != nullptr && !rows_of(editor).empty())
    gtk_widget_grab_focus(rows_of(editor).front()->text);
  else
    GTK_WIDGET_CLASS(vel_langstr_editor_parent_class)->grab_focus(widget);
}

Row* row_at(VelLangstrEditor* editor, int index) {
  auto& rows = rows_of(editor);
  if (index < 0 || static_cast<size_t>(index) >= rows.size()) return nullptr;
  return rows[static_cast<size_t>(index)].get();
}

}  // namespace

// Focusable, so the editor can be given the focus and pass it on to its first row; clicking it
// does not take the focus.
static void vel_langstr_editor_init(VelLangstrEditor* editor) {
  editor->priv = new VelLangstrEditorPrivate();
  gtk_widget_set_can_focus(GTK_WIDGET(editor), TRUE);
  gtk_widget_set_focus_on_click(GTK_WIDGET(editor), FALSE);
}

static void vel_langstr_editor_class_init(VelLangstrEditorClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = editor_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = editor_destroy;
  widget_class->show_all = editor_show_all;
  widget_class->focus = editor_focus;
  widget_class->grab_focus = editor_grab_focus;
  // The signal takes no arguments and runs nothing by default.
  shrunk_signal = g_signal_new("shrunk", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr,
                               nullptr, nullptr, G_TYPE_NONE, 0);
}

GtkWidget* vel_langstr_editor_new(VelWindowStack* window_stack, const VelSettings* settings,
                                  bool multi_line, const VelLangstr& langstr,
                                  const VelLangstr* locked_langstr, bool activates_default) {
  auto* editor = static_cast<VelLangstrEditor*>(g_object_new(VEL_TYPE_LANGSTR_EDITOR, nullptr));
  editor->window_stack = window_stack;
  editor->settings = settings;
  editor->multi_line = multi_line;
  editor->activates_default = activates_default;
  editor->add_button = keep(unpadded_button(" + "));
  editor->add_handler =
      g_signal_connect(editor->add_button, "clicked", G_CALLBACK(on_add_clicked), editor);
  if (multi_line)
    editor->add_alignment =
        keep(vel_gui_create_alignment_for_widget(editor->add_button, 1, 1, 0, 0));

  bool failed = false;
  if (langstr.translations.empty()) {
    failed = add_row(editor, nullptr) == nullptr;
  } else {
    for (const VelLangstrTranslation& t : langstr.translations) {
      if (add_row(editor, &t) == nullptr) {
        failed = true;
        break;
      }
    }
  }
  if (!failed && locked_langstr != nullptr) {
    std::vector<VelLangstrRowLock> locks;
    if (vel_langstr_editor_match_locks(langstr, *locked_langstr, locks)) {
      auto& rows = rows_of(editor);
      // When every row was made, rows and locks have the same count: one per translation, or one
      // for an empty text.
      for (size_t i = 0; i < rows.size() && i < locks.size(); i++) {
        rows[i]->locked = locks[i].locked;
        rows[i]->language_locked = locks[i].language_locked;
      }
    } else {
      failed = true;
    }
  }
  if (failed) {
    show_error(editor, vel_langstr_editor_error_user_interface);
    editor->error = TRUE;
  } else {
    rebuild_table(editor);
  }
  g_signal_connect(editor, "focus-in-event", G_CALLBACK(on_editor_focus_in), nullptr);
  return GTK_WIDGET(editor);
}

bool vel_langstr_editor_get_text(VelLangstrEditor* editor, VelLangstr& out) {
  // out is emptied first, so it holds nothing after any failure.
  vel_langstr_free(out);
  if (editor->error) {
    vel_error_set(vel_langstr_editor_error_user_interface);
    return false;
  }
  std::vector<VelLangstrEditorRowText> texts;
  for (const auto& row : rows_of(editor)) {
    VelLangstrEditorRowText text;
    // A text widget of neither kind leaves text unset, which collect reports as an unknown error.
    if (VEL_IS_SPACIFYING_TEXT_VIEW(row->text))
      text.text = vel_spacifying_text_view_get_text(VEL_SPACIFYING_TEXT_VIEW(row->text));
    else if (VEL_IS_SPACIFYING_ENTRY(row->text))
      text.text = vel_spacifying_entry_get_text(VEL_SPACIFYING_ENTRY(row->text));
    text.tag = chosen_tag(*row);
    texts.push_back(std::move(text));
  }
  return vel_langstr_editor_collect(texts, out);
}

bool vel_langstr_editor_has_locked_texts(VelLangstrEditor* editor) {
  auto& rows = rows_of(editor);
  return std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row->locked; });
}

void vel_langstr_editor_clear(VelLangstrEditor* editor) {
  // With locked rows, every unlocked row is deleted and the locked ones stay as they are. Without
  // them, every row but the first is deleted, and the first is emptied and set to the first
  // language entry. Example: a locked row A with rows B and C leaves only A, while B and C alone
  // leave an empty B.
  const bool any_locked = vel_langstr_editor_has_locked_texts(editor);
  std::vector<Row*> doomed;
  auto& rows = rows_of(editor);
  for (size_t i = any_locked ? 0 : 1; i < rows.size(); i++) {
    if (!rows[i]->locked) doomed.push_back(rows[i].get());
  }
  // Pointers are collected first because delete_row erases from rows. The refusal to delete the
  // only row cannot trigger, because a locked row or the first row always remains.
  for (Row* row : doomed) delete_row(row);
  if (any_locked || rows.empty()) return;
  Row& first = *rows.front();
  if (VEL_IS_SPACIFYING_TEXT_VIEW(first.text))
    vel_spacifying_text_view_set_text(VEL_SPACIFYING_TEXT_VIEW(first.text), "");
  else
    vel_spacifying_entry_set_text(VEL_SPACIFYING_ENTRY(first.text), "");
  // When the choice changes, the changed handler updates the row's language and spell checking and
  // moves the focus to the row.
  gtk_combo_box_set_active(GTK_COMBO_BOX(first.combo), 0);
}

int vel_langstr_editor_get_row_count(VelLangstrEditor* editor) {
  return static_cast<int>(rows_of(editor).size());
}

// The row accessors give null for an index out of range.
GtkWidget* vel_langstr_editor_get_row_text_widget(VelLangstrEditor* editor, int row) {
  Row* r = row_at(editor, row);
  return r != nullptr ? r->text : nullptr;
}

GtkWidget* vel_langstr_editor_get_row_combo_box(VelLangstrEditor* editor, int row) {
  Row* r = row_at(editor, row);
  return r != nullptr ? r->combo : nullptr;
}

GtkWidget* vel_langstr_editor_get_row_delete_button(VelLangstrEditor* editor, int row) {
  Row* r = row_at(editor, row);
  return r != nullptr ? r->delete_button : nullptr;
}

GtkWidget* vel_langstr_editor_get_add_button(VelLangstrEditor* editor) {
  return editor->add_button;
}

// ---- picker ----

struct _VelLangstrPicker {
  VelGenericPicker parent_instance;
  // Passed to vel_util_get_langstr_string to pick the text each option shows.
  const VelSettings* settings;
};

G_DEFINE_TYPE(VelLangstrPicker, vel_langstr_picker, VEL_TYPE_GENERIC_PICKER)

namespace {

void free_option(gpointer option) {
  // Options are heap copies made by add_option, and the generic picker calls this to free each
  // one.
  delete static_cast<VelLangstr*>(option);
}

std::string option_text(int, gpointer option, gpointer data) {
  // data is the picker itself, registered in init; the option index is not used.
  auto* picker = static_cast<VelLangstrPicker*>(data);
  const char* text =
      vel_util_get_langstr_string(picker->settings, *static_cast<const VelLangstr*>(option));
  return vel_convert_latin1_to_utf8(text);
}

}  // namespace

static void vel_langstr_picker_init(VelLangstrPicker* picker) {
  vel_generic_picker_set_option_destroy_callback(VEL_GENERIC_PICKER(picker), free_option);
  vel_generic_picker_set_option_text_callback(VEL_GENERIC_PICKER(picker), option_text, picker);
}

static void vel_langstr_picker_class_init(VelLangstrPickerClass*) {}

GtkWidget* vel_langstr_picker_new(const VelSettings* settings) {
  auto* picker = static_cast<VelLangstrPicker*>(g_object_new(VEL_TYPE_LANGSTR_PICKER, nullptr));
  picker->settings = settings;
  return GTK_WIDGET(picker);
}

void vel_langstr_picker_add_option(VelLangstrPicker* picker, const VelLangstr& langstr) {
  // The picker keeps its own copy of the text.
  vel_generic_picker_add_option(VEL_GENERIC_PICKER(picker), new VelLangstr(langstr));
}

std::optional<VelLangstr> vel_langstr_picker_get_current_option(VelLangstrPicker* picker) {
  VelGenericPicker* generic = VEL_GENERIC_PICKER(picker);
  // A copy of the current option, or nullopt when the picker has no option at its current index.
  gpointer option = vel_generic_picker_get_option_at_index(
      generic, vel_generic_picker_get_current_option_index(generic));
  if (option == nullptr) return std::nullopt;
  return *static_cast<const VelLangstr*>(option);
}

void vel_langstr_picker_set_current_option_index(VelLangstrPicker* picker, int index) {
  vel_generic_picker_set_current_option_index(VEL_GENERIC_PICKER(picker), index);
}

// ---- the window ----

namespace {

struct LangstrWindow {
  // State that the button handlers share through its address. langstr points at the caller's text
  // and is written only on a valid OK; result becomes the return value of vel_langstr_window_run.
  VelWindowStack* window_stack;
  GtkWidget* window;
  VelLangstrEditor* editor;
  VelLangstr* langstr;
  bool read_only;
  bool empty_allowed;
  bool result = false;
};

void on_window_ok(GtkButton*, gpointer data) {
  // In read-only mode the text is left untouched. Otherwise an unreadable text, a duplicate
  // language, or an empty text where none is allowed shows an error and keeps the window open.
  // Only a valid text replaces the caller's and closes the window with result set to true.
  auto* w = static_cast<LangstrWindow*>(data);
  if (!w->read_only) {
    VelLangstr text;
    if (!vel_langstr_editor_get_text(w->editor, text)) {
      vel_message_show_error(w->window_stack, vel_error_get());
      return;
    }
    if (text.translations.empty() && !w->empty_allowed) {
      vel_message_show_error(w->window_stack, "You haven't entered anything.");
      return;
    }
    *w->langstr = std::move(text);
  }
  w->result = true;
  gtk_widget_destroy(w->window);
}

void on_window_cancel(GtkButton*, gpointer data) {
  // Closes the window with result still false, leaving the caller's text unchanged.
  gtk_widget_destroy(static_cast<LangstrWindow*>(data)->window);
}

void on_shrunk(VelLangstrEditor*, gpointer window) {
  // After a row is deleted, the window shrinks to its new minimum unless it is maximized.
  vel_gui_resize_window_to_minimum_unless_maximized(GTK_WIDGET(window));
}

}  // namespace

bool vel_langstr_window_run(VelWindowStack* window_stack, const VelSettings* settings,
                            bool multi_line, VelLangstr& langstr_in_out,
                            const VelLangstr* locked_langstr, bool read_only, bool empty_allowed,
                            const char* title, const char* label, const char* note,
                            const char* ok_label) {
  // Lays out the label, the editor, the optional note and the OK/Cancel row. The editor's entries
  // activate the default, so Return in a single-line row clicks OK.
  GtkWidget* window = vel_gui_create_window(title != nullptr ? title : "Enter multilingual text");
  GtkWidget* box = vel_gui_add_vbox(window, true);
  vel_gui_pack_label_for_input_field(box, label != nullptr ? label : "Text", !empty_allowed, 0,
                                     0.5f);
  GtkWidget* editor = vel_gui_pack_langstr_editor(box, window_stack, settings, multi_line,
                                                  langstr_in_out, locked_langstr, true);
  // In read-only mode the editor cannot be changed, and OK returns true without reading it.
  if (read_only) gtk_widget_set_sensitive(editor, FALSE);
  // Tied to the window, so the handler is disconnected when the window goes away.
  g_signal_connect_object(editor, "shrunk", G_CALLBACK(on_shrunk), window, GConnectFlags(0));
  if (note != nullptr) {
    GtkWidget* note_label = vel_gui_pack_label(box, note, 0, 0);
    // The note stays visible only in read-only mode or when some row is locked.
    if (!read_only && !vel_langstr_editor_has_locked_texts(VEL_LANGSTR_EDITOR(editor)))
      gtk_widget_hide(note_label);
  }
  LangstrWindow state{window_stack,    window,    VEL_LANGSTR_EDITOR(editor),
                      &langstr_in_out, read_only, empty_allowed};
  const VelGuiOkCancelRow buttons =
      vel_gui_pack_ok_cancel_row(box, ok_label != nullptr ? ok_label : "OK");
  GtkWidget* ok = buttons.ok;
  GtkWidget* cancel = buttons.cancel;
  g_signal_connect(ok, "clicked", G_CALLBACK(on_window_ok), &state);
  g_signal_connect(cancel, "clicked", G_CALLBACK(on_window_cancel), &state);
  vel_window_stack_run_window(window_stack, window, false, editor, nullptr, nullptr);
  return state.result;
}

// ---- the helper layer's members ----

GtkWidget* vel_gui_create_langstr_display(int width, int height) {
  // show_all also reaches the inner text view.
  GtkWidget* display = vel_langstr_display_new(width, height);
  gtk_widget_show_all(display);
  return display;
}

GtkWidget* vel_gui_pack_langstr_display(GtkWidget* box, int width, int height) {
  GtkWidget* display = vel_gui_create_langstr_display(width, height);
  gtk_box_pack_start(GTK_BOX(box), display, TRUE, TRUE, 0);
  return display;
}

GtkWidget* vel_gui_create_langstr_editor(VelWindowStack* window_stack, const VelSettings* settings,
                                         bool multi_line, const VelLangstr& langstr,
                                         const VelLangstr* locked_langstr, bool activates_default) {
  GtkWidget* editor = vel_langstr_editor_new(window_stack, settings, multi_line, langstr,
                                             locked_langstr, activates_default);
  // A plain show is enough: the editor's show_all would do no more, and its widgets were shown
  // when they were made.
  gtk_widget_show(editor);
  return editor;
}

GtkWidget* vel_gui_pack_langstr_editor(GtkWidget* box, VelWindowStack* window_stack,
                                       const VelSettings* settings, bool multi_line,
                                       const VelLangstr& langstr, const VelLangstr* locked_langstr,
                                       bool activates_default) {
  GtkWidget* editor = vel_gui_create_langstr_editor(window_stack, settings, multi_line, langstr,
                                                    locked_langstr, activates_default);
  gtk_box_pack_start(GTK_BOX(box), editor, FALSE, FALSE, 0);
  return editor;
}

GtkWidget* vel_gui_create_langstr_picker(const VelSettings* settings) {
  GtkWidget* picker = vel_langstr_picker_new(settings);
  gtk_widget_show(picker);
  return picker;
}

GtkWidget* vel_gui_pack_langstr_picker(GtkWidget* box, const VelSettings* settings) {
  GtkWidget* picker = vel_gui_create_langstr_picker(settings);
  gtk_box_pack_start(GTK_BOX(box), picker, FALSE, FALSE, 0);
  return picker;
}
