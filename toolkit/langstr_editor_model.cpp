/*
 * Rules of the multilingual text editor written as plain functions over vectors and tags, with
 * failures reported through the error text of core/error.h. The editor calls match_locks once
 * after making its rows, and choose_languages for each new row with the tags of the rows already
 * there. It calls collect when its text is read, and focus_target from its focus handler. Every
 * index here is a row index of the editor.
 */
#include "toolkit/langstr_editor_model.h"

#include <algorithm>

#include "core/error.h"

const char* vel_langstr_editor_error_user_interface = "An error occured with the user interface.";

bool vel_langstr_editor_match_locks(const VelLangstr& text, const VelLangstr& locked,
                                    std::vector<VelLangstrRowLock>& rows) {
  const std::vector<VelLangstrTranslation>& row_texts = text.translations;
  // One lock per row, all cleared to start with, and one row even for an empty text, matching the
  // single empty row the editor makes in that case.
  rows.assign(std::max<size_t>(row_texts.size(), 1), VelLangstrRowLock{});
  const VelLangstrTranslation* untagged = nullptr;
  for (const VelLangstrTranslation& lock : locked.translations) {
    // A lock matches the first row whose tag equals its own, so an untagged lock can also match an
    // untagged row; that locks the row's text but leaves its language free.
    auto same_tag = std::find_if(row_texts.begin(), row_texts.end(),
                                 [&](const VelLangstrTranslation& t) { return t.tag == lock.tag; });
    if (same_tag != row_texts.end()) {
      VelLangstrRowLock& row = rows[static_cast<size_t>(same_tag - row_texts.begin())];
      row.locked = true;
      if (!lock.tag.empty()) row.language_locked = true;
    } else if (lock.tag.empty()) {
      // An untagged lock with no untagged row is matched by its text below; a later such lock
      // replaces an earlier one here.
      untagged = &lock;
    } else {
      vel_error_set(vel_langstr_editor_error_user_interface);
      return false;
    }
  }
  if (untagged != nullptr) {
    bool matched = false;
    // Example: rows en "Hi" and de "Hallo" with the locked untagged text "Hallo" lock row 1 but
    // not its language. When no unlocked row has that text, the match fails.
    for (size_t i = 0; i < row_texts.size() && !matched; i++) {
      if (!rows[i].locked && row_texts[i].text == untagged->text) {
        rows[i].locked = true;
        matched = true;
      }
    }
    if (!matched) {
      vel_error_set(vel_langstr_editor_error_user_interface);
      return false;
    }
  }
  return true;
}

VelLangstrLanguageChoice vel_langstr_editor_choose_languages(
    const std::vector<std::string>& preferred_tags,
    const std::optional<std::string>& translation_tag,
    const std::vector<std::string>& tags_in_use) {
  // Examples: with preferred tags en and de, a new row while en is in use chooses de (1). A
  // translation tagged fr gives the entries en, de, fr with fr chosen (2). With no preferred tags
  // and fr, the entries are "" and fr, with fr chosen (1).
  VelLangstrLanguageChoice choice;
  auto in_use = [&](const std::string& tag) {
    return std::find(tags_in_use.begin(), tags_in_use.end(), tag) != tags_in_use.end();
  };
  if (!preferred_tags.empty()) {
    choice.tags = preferred_tags;
    // A translation chooses its own tag; a new row chooses the first preferred tag that no other
    // row shows.
    for (size_t i = 0; i < choice.tags.size() && choice.active < 0; i++) {
      if (translation_tag ? choice.tags[i] == *translation_tag : !in_use(choice.tags[i]))
        choice.active = static_cast<int>(i);
    }
  } else {
    // Without preferred languages, only the untagged entry is offered, and it is chosen for a new
    // row or for an untagged translation.
    choice.tags.emplace_back();
    if (!translation_tag || translation_tag->empty()) choice.active = 0;
  }
  if (choice.active < 0) {
    if (translation_tag) {
      // A language the user does not prefer, or one the suite does not know,
      // stays the row's own.
      choice.tags.push_back(*translation_tag);
      choice.active = static_cast<int>(choice.tags.size()) - 1;
    } else {
      // This is a new row while every preferred tag is in use: it takes the first entry, even
      // though another row already shows it.
      choice.active = 0;
    }
  }
  return choice;
}

std::string vel_langstr_editor_chosen_tag(const VelLangstrLanguageChoice& choice) {
  // An index out of range, -1 included, gives the untagged tag.
  if (choice.active < 0 || static_cast<size_t>(choice.active) >= choice.tags.size()) return {};
  return choice.tags[static_cast<size_t>(choice.active)];
}

bool vel_langstr_editor_collect(const std::vector<VelLangstrEditorRowText>& rows, VelLangstr& out) {
  // Translations gather in a local text, so out receives them only when every row has passed; on
  // failure out is emptied.
  return vel_error_guard([&] {
    VelLangstr collected;
    for (const VelLangstrEditorRowText& row : rows) {
      if (!row.text) {
        vel_error_set_unknown();
        vel_langstr_free(out);
        return false;
      }
      if (row.text->empty()) continue;
      // Only filled rows are checked, so an empty row may share a language: en "a" with en ""
      // passes, but en "a" with en "b" fails.
      if (vel_langstr_get_string(collected, row.tag, false) != nullptr) {
        vel_error_set_utf8_printf(
            "Each language may only appear once. Language \"%s\" appears several times.",
            row.tag.c_str());
        vel_langstr_free(out);
        return false;
      }
      vel_langstr_set_translation(collected, row.tag, *row.text);
    }
    out = std::move(collected);
    return true;
  });
}

// Returns a row index or -1. Example with three rows: Tab from row 2's text field gives -1, and
// the focus leaves the editor. Tab from row 2's combo box finds no row 3 and wraps, through the
// fallback, to row 0. Shift+Tab from row 1's delete button gives row 1's own field.
int vel_langstr_editor_focus_target(VelLangstrFocusFrom from, int row, int row_count,
                                    VelLangstrFocusDirection direction) {
  using D = VelLangstrFocusDirection;
  if (row_count <= 0) return -1;
  // -2 marks a row that does not exist, so the fallback below decides.
  auto existing = [&](int r) { return r >= 0 && r < row_count ? r : -2; };
  int target = -2;  // -2: not decided here, the fallback applies
  switch (from) {
    case VelLangstrFocusFrom::text_field:
      if (direction == D::tab_forward || direction == D::down)
        return existing(row + 1) < 0 ? -1 : row + 1;
      if (direction == D::tab_backward || direction == D::up)
        return existing(row - 1) < 0 ? -1 : row - 1;
      // Left and right inside a text field are not moves for the editor to make.
      return -1;
    case VelLangstrFocusFrom::combo_box:
    case VelLangstrFocusFrom::delete_button:
      if (direction == D::tab_forward || direction == D::down)
        target = existing(row + 1);
      else if (direction == D::tab_backward || direction == D::left)
        target = existing(row);
      else if (direction == D::up)
        target = existing(row - 1);
      break;
    case VelLangstrFocusFrom::add_button:
      // From the add button, left or back goes to the last row and up to the row before it; any
      // other direction leaves the editor.
      if (direction == D::left || direction == D::tab_backward) return row_count - 1;
      if (direction == D::up) return row_count >= 2 ? row_count - 2 : -1;
      return -1;
    case VelLangstrFocusFrom::outside:
      break;
  }
  if (target >= 0) return target;
  // Reached when entering from outside, or when a move has no row to go to: forward, down and
  // sideways go to the first row, backward and up to the last.
  switch (direction) {
    case D::tab_forward:
    case D::down:
    case D::left:
    case D::right:
      return 0;
    case D::tab_backward:
    case D::up:
      return row_count - 1;
  }
  return -1;
}
