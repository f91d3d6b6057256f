// The rules of the multilingual text editor that need no widgets: which rows a
// locked text locks, which languages a row's combo box offers and chooses, how
// the rows are collected into one text, and where the keyboard focus moves.
// The editor (toolkit/langstr_widgets.h) applies them to its rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/langstr.h"

// "An error occured with the user interface."
extern const char* vel_langstr_editor_error_user_interface;

struct VelLangstrRowLock {
  bool locked = false;           // the text cannot be edited, the row not deleted
  bool language_locked = false;  // the language cannot be changed
};

// The locks of the rows an editor makes for `text`: one row per translation,
// in order, or one empty row when the text is empty. A locked translation
// locks the row of its tag (and its language too when it has a tag); an
// untagged one that no untagged row holds locks the first unlocked row with
// its text. False with the error text when a locked translation fits no row.
bool vel_langstr_editor_match_locks(const VelLangstr& text, const VelLangstr& locked,
                                    std::vector<VelLangstrRowLock>& rows);

// A row's language combo box: the tag behind each entry, in order ("" is
// "Undefined"), and the entry chosen. The row keeps these tags, so a language
// the suite does not know is given back exactly as it came.
struct VelLangstrLanguageChoice {
  std::vector<std::string> tags;
  int active = -1;
};

// The entries of a row's combo box. `translation_tag` is the tag of the
// translation the row is made for, nullopt for a new row; `tags_in_use` are
// the languages the other rows show.
VelLangstrLanguageChoice vel_langstr_editor_choose_languages(
    const std::vector<std::string>& preferred_tags,
    const std::optional<std::string>& translation_tag, const std::vector<std::string>& tags_in_use);

// The tag of the chosen entry; untagged when none is chosen.
std::string vel_langstr_editor_chosen_tag(const VelLangstrLanguageChoice& choice);

struct VelLangstrEditorRowText {
  // Stripped Latin-1 text; nullopt when the field could not be read.
  std::optional<std::string> text;
  std::string tag;
};

// The text of the rows in order, empty rows skipped; an empty result when
// every row is empty. False with the error text (and `out` empty) when two
// filled rows share a language or a row cannot be read.
bool vel_langstr_editor_collect(const std::vector<VelLangstrEditorRowText>& rows, VelLangstr& out);

enum class VelLangstrFocusFrom { outside, text_field, combo_box, delete_button, add_button };
enum class VelLangstrFocusDirection { tab_forward, tab_backward, up, down, left, right };

// The row whose text field takes the focus when it moves from the widget of
// row `row` (ignored for outside and add_button) in the direction, or -1 when
// the move is not the editor's and the focus leaves it.
int vel_langstr_editor_focus_target(VelLangstrFocusFrom from, int row, int row_count,
                                    VelLangstrFocusDirection direction);
