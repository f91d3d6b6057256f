/*
 * Builds a plain-text account of how one mark changed over the reports of its report type, then
 * shows it in a window with each report heading in bold. mark_history_build_text walks the reports
 * in order, keeping the last appearance that produced a block, and appends a bold heading plus
 * lines for a creation, a change or an erasure. The text is UTF-8, and append_bold records each
 * bold span as byte offsets in `out.bold`. mark_history_get_bold_character_ranges turns those byte
 * offsets into the character offsets that the GTK text buffer uses. The window builds the whole
 * text before it creates any widget, so what is shown depends only on the model.
 */
#include "editor/mark_history_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "core/remark.h"
#include "toolkit/gui.h"

namespace {

void append(MarkHistoryText& out, std::string_view text) {
  out.text.append(text);
}

// Records the byte range [start, end) of the appended text. Text only ever grows, so the ranges
// come out in increasing order, and the character-offset conversion relies on that order.
void append_bold(MarkHistoryText& out, std::string_view text) {
  const size_t start = out.text.size();
  out.text.append(text);
  out.bold.emplace_back(start, out.text.size());
}

// A langstr counts as having text when it has at least one translation. An empty translations list
// reads as no text.
bool has_text(const VelLangstr& text) {
  return !text.translations.empty();
}

// What a report in which the mark disappeared adds: the erasure and what the
// mark's own ID label and removal comment say about it.
void output_erasure(MarkHistoryText& out, const VelMark& mark, const VelMarkAppearance& prev) {
  append(out, "\n- Erased");
  // Lines about the ID are only written when the mark's ID was placed at some point. Otherwise the
  // block says only "Erased".
  if (!mark.id_placed) return;
  const bool removal_comment = has_text(mark.removal_comment);
  // If the last appearance hid the ID, the erasure also reports that the ID was added, together
  // with the removal comment when there is one.
  if (!prev.id_shown) {
    append(out, removal_comment ? "\n- Added ID and removal comment" : "\n- Added ID");
  } else if (removal_comment) {
    append(out, "\n- Added removal comment");
  }
}

void output_creation(MarkHistoryText& out, const VelMarkAppearance& cur) {
  // A creation lists every remark code of the new appearance as added, because `b` is null, and
  // then the ID and comment if the ID is shown.
  append(out, "\n- Created");
  output_remark_code_diff(out, cur, nullptr, "Added");
  if (cur.id_shown)
    append(out, has_text(cur.comment) ? "\n- Added ID and comment" : "\n- Added ID");
}

// What vel_mark_appearance_is_different compares, taken apart so that the
// walk compares each drawing once.
struct Difference {
  bool colour;
  bool comment;
  bool drawing;
  // A report whose appearance differs in none of the three aspects gets no block in the history.
  bool any() const { return colour || comment || drawing; }
};

Difference compare(const VelMarkAppearance& prev, const VelMarkAppearance& cur) {
  // Colour is compared by value, the comment with vel_langstr_is_identical, and the drawing with
  // vel_mark_appearance_drawing_is_different.
  return {cur.colour != prev.colour, !vel_langstr_is_identical(cur.comment, prev.comment),
          vel_mark_appearance_drawing_is_different(cur, prev)};
}

// Walks the codes of an appearance's remark tags in order.
struct CodeWalk {
  // The tag that holds `code`. It becomes null once the walk has gone past the last tag.
  const VelRemarktag* tag;
  // Null together with a null `tag` means the walk has ended.
  const VelRemarktagCode* code = nullptr;

  explicit CodeWalk(const VelMarkAppearance& a) : tag(a.remark_tags.first()) { settle(); }
  // Stays on the current code, or finds the first one of this or a later tag.
  void settle() {
    // Skips tags that have no codes. For tags [{}, {A}, {}], the walk starts on A. After A, the
    // third tag is empty and has no successor, so the walk ends.
    while (code == nullptr && tag != nullptr) {
      code = tag->codes.first();
      if (code == nullptr) tag = tag->next_record();
    }
  }
  // Precondition: `code` must be non-null, so advance may only be called while the walk has not
  // ended.
  void advance() {
    code = code->next_record();
    if (code == nullptr) {
      tag = tag->next_record();
      settle();
    }
  }
};

// The same codes in the same order, however they are spread over the tags:
// then neither carries a code the other lacks.
bool same_codes(const VelMarkAppearance& a, const VelMarkAppearance& b) {
  CodeWalk x(a);
  CodeWalk y(b);
  // Both walks move in lockstep. The first code that differs settles the answer.
  for (; x.code != nullptr && y.code != nullptr; x.advance(), y.advance()) {
    if (x.code->code != y.code->code) return false;
  }
  // The two walks must also end together. A=[A,B] against B=[A],[B] is the same, but [A,B] against
  // [A] is not, because the second walk ends first.
  return x.code == nullptr && y.code == nullptr;
}

void output_change(MarkHistoryText& out, const VelMarkAppearance& prev,
                   const VelMarkAppearance& cur, const Difference& difference) {
  if (difference.colour) append(out, "\n- Changed colour");
  if (difference.drawing) append(out, "\n- Changed drawing");
  // An unchanged drawing has the same remark tags.
  if (difference.drawing && !same_codes(prev, cur)) {
    // Added codes are those in cur but not in prev, and removed codes the reverse. If the same
    // codes were only reordered, same_codes is false, yet both calls print nothing because each
    // code is present on both sides.
    output_remark_code_diff(out, cur, &prev, "Added");
    output_remark_code_diff(out, prev, &cur, "Removed");
  }
  const bool cur_comment = has_text(cur.comment);
  const bool prev_comment = has_text(prev.comment);
  // The comment lines depend on whether the ID is visible. If it is shown in both, the comment is
  // reported as added, changed or removed. If it is shown only now, the ID is reported as added,
  // and if only before, as removed, each time with the comment when there is one.
  if (cur.id_shown && prev.id_shown) {
    if (cur_comment && !prev_comment) {
      append(out, "\n- Added comment");
    } else if (cur_comment && prev_comment) {
      // difference.comment is computed in every case, but it is only reported here, when both
      // appearances have a comment.
      if (difference.comment) append(out, "\n- Changed comment");
    } else if (prev_comment) {
      append(out, "\n- Removed comment");
    }
  } else if (cur.id_shown) {
    append(out, cur_comment ? "\n- Added ID and comment" : "\n- Added ID");
  } else if (prev.id_shown) {
    append(out, prev_comment ? "\n- Removed ID and comment" : "\n- Removed ID");
  }
}

}  // namespace

void output_remark_code_diff(MarkHistoryText& out, const VelMarkAppearance& a,
                             const VelMarkAppearance* b, const char* word) {
  // Pointers into a's own code strings. They are borrowed only for the length of this call.
  std::vector<const std::string*> codes;
  for (const VelRemarktag* tag : a.remark_tags) {
    for (const VelRemarktagCode* code : tag->codes) {
      if (b != nullptr && vel_mark_appearance_has_remark_code(*b, code->code)) continue;
      // A linear check drops a code that repeats across tags, so each code is listed once.
      const bool seen = std::any_of(codes.begin(), codes.end(),
                                    [&](const std::string* c) { return *c == code->code; });
      if (!seen) codes.push_back(&code->code);
    }
  }
  if (codes.empty()) return;
  // Sorts with vel_remark_code_compare rather than plain string order.
  std::sort(codes.begin(), codes.end(), [](const std::string* x, const std::string* y) {
    return vel_remark_code_compare(*x, *y) < 0;
  });
  append(out, "\n- ");
  append(out, word);
  append(out, " remark code");
  if (codes.size() > 1) append(out, "s");
  append(out, " ");
  for (size_t i = 0; i < codes.size(); ++i) {
    // Separators: two codes give "X and Y", and three give "X, Y and Z".
    if (i > 0) append(out, i + 1 == codes.size() ? " and " : ", ");
    // Codes are stored as Latin-1 and converted so that the text stays UTF-8.
    append(out, vel_convert_latin1_to_utf8(*codes[i]));
  }
}

MarkHistoryText mark_history_build_text(const VelSettings* settings,
                                        const VelReportType& report_type, const VelMark& mark) {
  MarkHistoryText out;
  // The appearance from the last report that produced a block, or null while the mark has not
  // appeared yet.
  const VelMarkAppearance* prev = nullptr;
  for (const VelReport* report : report_type.reports) {
    const VelMarkAppearance* cur = vel_report_get_mark_appearance_for_mark(*report, &mark);
    // Reports before the mark first appears are skipped.
    if (cur == nullptr && prev == nullptr) continue;
    // Stays all false for a creation, where there is nothing to compare.
    Difference difference{};
    if (cur != nullptr && prev != nullptr) {
      difference = compare(*prev, *cur);
      if (!difference.any()) continue;
    }
    // The first block always belongs to the creation, when prev is still null, so it gets no
    // leading blank line.
    if (prev != nullptr) append(out, "\n\n");
    append_bold(out, vel_util_get_report_string(settings, *report));
    append(out, "\n");
    if (cur == nullptr) {
      output_erasure(out, mark, *prev);
      // The history ends at the first report without the mark after it has appeared. Later reports
      // are not examined.
      break;
    }
    if (prev == nullptr) {
      output_creation(out, *cur);
    } else {
      output_change(out, *prev, *cur, difference);
    }
    // prev is only moved on by reports that wrote a block. Reports that were skipped compared
    // equal to it in all three aspects.
    prev = cur;
  }
  return out;
}

std::string mark_history_get_label(const VelObjectFile& file, const VelMark& mark) {
  return "Complete history for mark " +
         vel_convert_latin1_to_utf8(vel_object_file_get_item_id_string(file, mark.number)) + ":";
}

void vel_mark_gui_show_history(VelWindowStack* window_stack, const VelSettings* settings,
                               const VelObjectFile& file, const VelReportType& report_type,
                               const VelMark& mark) {
  // A thin entry point that forwards to the window function.
  vel_mark_gui_history_window_run(window_stack, settings, file, report_type, mark);
}

std::vector<std::pair<int, int>> mark_history_get_bold_character_ranges(
    const MarkHistoryText& history) {
  // Buffer offsets count characters; the ranges count bytes, in order.
  std::vector<std::pair<int, int>> ranges;
  ranges.reserve(history.bold.size());
  const char* text = history.text.c_str();
  // The byte cursor and the character count carry over from one range to the next. This needs the
  // ranges in increasing order and on character boundaries, because an earlier `to` would wrap the
  // size_t subtraction.
  size_t byte = 0;
  long characters = 0;
  auto advance_to = [&](size_t to) {
    // Counts the characters in the next `to - byte` bytes. For "Ré\n" with bold [0,3), 'R' is 1
    // byte and 'é' is 2 bytes, which gives the range (0,2).
    characters += g_utf8_strlen(text + byte, static_cast<gssize>(to - byte));
    byte = to;
    return static_cast<int>(characters);
  };
  for (const auto& [start, end] : history.bold) {
    const int from = advance_to(start);
    ranges.emplace_back(from, advance_to(end));
  }
  return ranges;
}

void vel_mark_gui_history_window_run(VelWindowStack* window_stack, const VelSettings* settings,
                                     const VelObjectFile& file, const VelReportType& report_type,
                                     const VelMark& mark) {
  const MarkHistoryText history = mark_history_build_text(settings, report_type, mark);
  GtkWidget* window = vel_gui_create_window("Mark history");
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget* box = vel_gui_add_vbox(window, true);
  vel_gui_pack_label(box, mark_history_get_label(file, mark).c_str(), 0, 0.5f);
  GtkWidget* scrolled = vel_gui_pack_scrolled_window(box, 350, 350, GTK_POLICY_AUTOMATIC,
                                                     GTK_POLICY_AUTOMATIC, GTK_SHADOW_IN);
  GtkWidget* view = vel_gui_add_text_view(scrolled, false);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  // A weight of 700 is bold in Pango's weight scale.
  GtkTextTag* bold = gtk_text_buffer_create_tag(buffer, "bold", "weight", 700, nullptr);
  // The length passed is in bytes, while the tag offsets below are in characters.
  gtk_text_buffer_set_text(buffer, history.text.c_str(), static_cast<int>(history.text.size()));
  for (const auto& [start, end] : mark_history_get_bold_character_ranges(history)) {
    GtkTextIter from;
    GtkTextIter to;
    // GTK iter offsets count characters, which is why the converted ranges are used here.
    gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
    gtk_text_buffer_get_iter_at_offset(buffer, &to, end);
    gtk_text_buffer_apply_tag(buffer, bold, &from, &to);
  }
  vel_window_stack_run_window(window_stack, window, false, nullptr, nullptr, nullptr);
}
