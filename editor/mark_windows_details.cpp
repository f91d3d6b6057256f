// What the details windows show and what their actions do, on the model.
#include <memory>
#include <utility>

#include "core/encoding.h"
#include "core/interface_text.h"
#include "core/remark.h"
#include "editor/editor_model.h"
#include "editor/mark_windows.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/message.h"

namespace {

// Function-local static built on first use; while it is empty, the real multilingual text window
// is used.
MarkWindowsTextRunner& text_runner() {
  static MarkWindowsTextRunner runner;
  return runner;
}

// An installed runner takes the request whole and the real window never opens; only the real call
// passes the read-only flag, title, label, note and OK label on to the toolkit.
bool run_text_window(EditorContext& context, VelLangstr& text,
                     const MarkWindowsTextRequest& request) {
  if (text_runner()) return text_runner()(context, text, request);
  return vel_langstr_window_run(context.window_stack, settings_of(context), false, text, nullptr,
                                request.read_only, true, request.title, request.label, request.note,
                                request.ok_label);
}

// Emptiness is judged by the number of translations alone, not by the strings in them.
bool has_text(const VelLangstr& text) {
  return !text.translations.empty();
}

// Gives none rather than an empty string, so callers can hide the row; the string picked for the
// user's settings is stored as Latin-1 and converted to UTF-8 here.
std::optional<std::string> display_text(const EditorContext& context, const VelLangstr& text) {
  if (text.translations.empty()) return std::nullopt;
  return vel_convert_latin1_to_utf8(vel_util_get_langstr_string(settings_of(context), text));
}

// A missing report gives an empty value, so a row for an unknown report still shows its caption.
std::string report_text(const EditorContext& context, const VelReport* report) {
  return report != nullptr ? vel_util_get_report_string(settings_of(context), *report)
                           : std::string();
}

// The object file supplies the ID text in Latin-1; it is converted for display.
std::string item_id(const EditorContext& context, int32_t number) {
  return vel_convert_latin1_to_utf8(
      vel_object_file_get_item_id_string(*context.object_file, number));
}

// The shown report when the file can be changed and it is the type's
// ongoing report; else null.
VelReport* changeable_report(const EditorContext& context, const VelReportType& report_type,
                             const VelReport& report) {
  // Read-only wins before the ongoing report is even looked up.
  if (context.read_only) return nullptr;
  VelReport* ongoing = vel_report_type_get_ongoing_report(report_type);
  return ongoing == &report ? ongoing : nullptr;
}

// The action row for a report that is not the ongoing one, or null when the
// row is decided otherwise.
std::optional<DetailsActions> locked_actions(const EditorContext& context,
                                             const VelReportType& report_type,
                                             const VelReport& report, const char* things) {
  // Three outcomes: read-only gives a default row (hidden, no buttons, no info); the ongoing
  // report itself gives none, so the caller builds the buttons; any other report gives a shown row
  // with only the hint, e.g. things "marks" and an ongoing report present gives "To make changes
  // to marks, first select the ongoing report.", and no ongoing report gives "...first start a new
  // report.".
  DetailsActions actions;
  if (context.read_only) return actions;
  const VelReport* ongoing = vel_report_type_get_ongoing_report(report_type);
  if (ongoing == &report) return std::nullopt;
  actions.row_shown = true;
  actions.info = std::string("To make changes to ") + things + ", first " +
                 (ongoing != nullptr ? "select the ongoing" : "start a new") + " report.";
  return actions;
}

// Edits a clone, so cancelling leaves the target untouched; OK with unchanged text still returns
// true but does not set the modified flag.
bool edit_text(EditorContext& context, VelLangstr& target, const char* title, const char* label) {
  VelLangstr text = vel_langstr_clone(target);
  MarkWindowsTextRequest request;
  request.title = title;
  request.label = label;
  if (!run_text_window(context, text, request)) return false;
  if (!vel_langstr_is_identical(text, target)) {
    target = std::move(text);
    note_object_file_changed(context);
  }
  return true;
}

// One line per code over all tags in tag order; a missing remark list, a code with no remark or a
// remark without description gives "(no description)", e.g. codes A and B give "A. <description>"
// and "B. (no description)" on two lines.
std::string remark_codes_text(const EditorContext& context, const VelReportType& report_type,
                              const VelReport& report, const VelMarkAppearance& appearance) {
  std::unique_ptr<VelRemarkList> remarks =
      vel_object_file_get_remark_list_for_report(*context.object_file, report_type, report, true);
  std::string text;
  for (const VelRemarktag* tag : appearance.remark_tags) {
    for (const VelRemarktagCode* code : tag->codes) {
      // The newline goes only between entries, so the text never ends with one.
      if (!text.empty()) text += "\n";
      text += vel_convert_latin1_to_utf8(code->code) + ". ";
      const VelRemark* remark =
          remarks ? vel_remark_list_get_remark_for_code(*remarks, code->code) : nullptr;
      const std::optional<std::string> description =
          remark != nullptr ? display_text(context, remark->description) : std::nullopt;
      text += description.value_or("(no description)");
    }
  }
  return text;
}

}  // namespace

// Handing back the old runner lets a scope object restore it when a test ends.
MarkWindowsTextRunner mark_windows_set_text_runner(MarkWindowsTextRunner runner) {
  return std::exchange(text_runner(), std::move(runner));
}

// ---- close-ups ----

CloseupDetails closeup_gui_get_details(const EditorContext& context,
                                       const VelReportType& report_type, const VelReport& report,
                                       const VelCloseup& closeup) {
  CloseupDetails d;
  d.id = item_id(context, static_cast<int32_t>(closeup.number));
  // No first report leaves the created row empty rather than failing.
  d.created = report_text(context, vel_report_get_first_report_for_closeup(report, closeup.number));
  // An erasure takes precedence over the last modification; with neither, the third row keeps an
  // empty caption and stays hidden.
  if (const VelReport* erasing =
          vel_report_get_erasing_report_for_closeup(report, closeup.number)) {
    d.third = {"Erased for report:", report_text(context, erasing)};
  } else if (const VelReport* modified =
                 vel_report_get_last_modified_report_for_closeup(report, closeup.number)) {
    d.third = {"Last modified for report:", report_text(context, modified)};
  }
  d.comment = display_text(context, closeup.comment);
  // Read-only files and other reports are settled by the locked row before any button is offered.
  if (std::optional<DetailsActions> locked =
          locked_actions(context, report_type, report, "close-ups")) {
    d.actions = std::move(*locked);
  } else if (vel_report_get_erasing_report_for_closeup(report, closeup.number) != &report) {
    d.actions.row_shown = true;
    d.actions.erase = true;
    d.actions.edit = "Edit close-up";
    d.actions.comment = has_text(closeup.comment) ? "Edit comment" : "Add comment";
  }
  return d;
}

bool closeup_gui_erase_closeup(EditorContext& context, const VelReportType& report_type,
                               VelReport& report, VelCloseup& closeup) {
  if (changeable_report(context, report_type, report) == nullptr) return false;
  // Works on the report's own close-up for that number, not the one passed in; a report without
  // one refuses with false.
  VelCloseup* own = vel_report_get_closeup(report, closeup.number);
  if (own == nullptr) return false;
  if (!vel_message_ask_yes_no_question(context.window_stack, false, false,
                                       "Do you really want to erase this close-up?")) {
    return false;
  }
  // After this the caller's close-up reference must not be used; the true result is the signal.
  vel_closeup_destroy(own);
  note_object_file_changed(context);
  return true;
}

bool closeup_gui_can_edit_closeup(const EditorContext& context, const VelReportType& report_type,
                                  const VelReport& report, const VelCloseup& closeup) {
  // Editing is refused for read-only files, other reports and a close-up that this report erased.
  return changeable_report(context, report_type, report) != nullptr &&
         vel_report_get_erasing_report_for_closeup(report, closeup.number) != &report;
}

bool closeup_gui_edit_comment(EditorContext& context, const VelReportType& report_type,
                              const VelReport& report, VelCloseup& closeup) {
  if (changeable_report(context, report_type, report) == nullptr) return false;
  return edit_text(context, closeup.comment, "Edit close-up comment", "Comment");
}

// ---- marks ----

MarkDetails mark_gui_get_details(const EditorContext& context, const VelReportType& report_type,
                                 const VelReport& report, const VelViewAppearance& view_appearance,
                                 const VelMarkAppearance& appearance) {
  // The appearance must carry a mark; it is dereferenced without a check.
  const VelMark* mark = appearance.mark;
  MarkDetails d;
  d.id = item_id(context, mark->number);
  // The suffix marks an appearance whose ID label is not shown in the view.
  if (!appearance.id_shown) d.id += " (not placed in view)";
  d.created = report_text(context, vel_report_get_first_report_for_mark(report, mark));
  if (const VelReport* erasing = vel_report_get_erasing_report_for_mark(report, mark)) {
    d.third = {"Erased for report:", report_text(context, erasing)};
  } else if (const VelReport* changed = vel_report_get_last_change_report_for_mark(report, mark)) {
    d.third = {"Last changed for report:", report_text(context, changed)};
  }
  // Without tags the codes stay none, so the window can hide the row instead of showing an empty
  // list.
  if (!appearance.remark_tags.empty()) {
    d.remark_codes = remark_codes_text(context, report_type, report, appearance);
  }
  d.comment = display_text(context, appearance.comment);
  d.removal_comment = display_text(context, mark->removal_comment);

  // The locked row returns at once; the buttons below apply only to the ongoing report of a
  // writable file.
  if (std::optional<DetailsActions> locked =
          locked_actions(context, report_type, report, "marks")) {
    d.actions = std::move(*locked);
    return d;
  }
  const VelReport* erasing = vel_report_get_erasing_report_for_mark(report, mark);
  if (erasing == nullptr) {
    d.actions.row_shown = true;
    d.actions.erase = true;
    d.actions.edit = "Edit mark";
    d.actions.comment = has_text(appearance.comment) ? "Edit comment" : "Add comment";
  } else if (erasing == &report &&
             vel_report_get_view_appearance_for_view(report, view_appearance.view) != nullptr) {
    d.actions.row_shown = true;
    d.actions.edit = "Place ID";
    if (mark->id_placed) {
      d.actions.removal_comment =
          has_text(mark->removal_comment) ? "Edit removal comment" : "Add removal comment";
    }
  }
  return d;
}

MarkEraseOutcome mark_gui_erase_mark(EditorContext& context, const VelReportType& report_type,
                                     const VelReport& report, VelMarkAppearance*& appearance) {
  const VelReport* ongoing = changeable_report(context, report_type, report);
  if (ongoing == nullptr) return MarkEraseOutcome::nothing;
  VelMark* mark = appearance->mark;
  // The ongoing report's own appearance is the one erased, which need not be the one passed in;
  // without it nothing happens.
  VelMarkAppearance* current = vel_report_get_mark_appearance_for_mark(*ongoing, mark);
  if (current == nullptr) return MarkEraseOutcome::nothing;
  VelWindowStack* stack = context.window_stack;

  // A mark first drawn in the ongoing report has no earlier appearance to fall back to, so it goes
  // whole; the caller's pointer is cleared because both objects are gone.
  if (vel_report_get_first_report_for_mark(*ongoing, mark) == ongoing) {
    if (!vel_message_ask_yes_no_question(
            stack, false, false,
            "This mark was drawn as part of the ongoing report and will be completely erased from "
            "the object file. Do you really want to erase it?")) {
      return MarkEraseOutcome::nothing;
    }
    vel_mark_appearance_destroy(current);
    vel_mark_destroy(mark);
    appearance = nullptr;
    // Remarks referenced only by the destroyed appearance are dropped from the active list after
    // it is gone.
    remove_unused_remarks_from_active_remark_list(context);
    note_object_file_changed(context);
    return MarkEraseOutcome::mark_destroyed;
  }

  // A mark lives in an unbroken run of reports, so the report before has it;
  // a damaged or old file may break the run.
  const VelReport* previous_report = ongoing->prev_record();
  VelMarkAppearance* previous =
      previous_report != nullptr ? vel_report_get_mark_appearance_for_mark(*previous_report, mark)
                                 : nullptr;
  if (previous == nullptr) {
    vel_message_show_error(stack,
                           "This mark can not be erased, because the report before the ongoing "
                           "one does not show it.");
    return MarkEraseOutcome::nothing;
  }
  // The question is skipped when the current comment is empty or equal to the previous one, since
  // nothing would be lost; otherwise the wording says whether the previous comment returns or none
  // remains.
  if (has_text(current->comment) &&
      !vel_langstr_is_identical(current->comment, previous->comment) &&
      !vel_message_ask_yes_no_question_utf8_printf(
          stack, false, false, "Erasing this mark will %s the mark comment. Continue?",
          has_text(previous->comment) ? "undo the changes you have made to" : "also erase")) {
    return MarkEraseOutcome::nothing;
  }
  MarkWindowsTextRequest request;
  request.title = "Really erase this mark?";
  request.label = "Removal comment";
  request.ok_label = "Erase";
  // With the ID label shown in neither appearance the removal comment is shown but cannot be
  // changed.
  if (!previous->id_shown && !current->id_shown) {
    request.read_only = true;
    request.note = "You need to place the mark ID in the view if you want to add a removal comment";
  }
  VelLangstr removal = vel_langstr_clone(mark->removal_comment);
  // Cancelling here aborts before the model is touched.
  if (!run_text_window(context, removal, request)) return MarkEraseOutcome::nothing;
  // In read-only mode whatever came back from the window is discarded.
  if (!request.read_only) mark->removal_comment = std::move(removal);

  // The mark's own ID label stands for it in the reports without an
  // appearance: the earlier one, unless only this one placed the label that a
  // removal comment needs.
  const VelMarkAppearance& id_source =
      previous->id_shown || !has_text(mark->removal_comment) ? *previous : *current;
  // Example: previous hides its label, current shows it and the removal comment is non-empty: the
  // current label is kept; if the previous shows its label, or the comment is empty, the previous
  // one is used.
  mark->id_placed = id_source.id_shown;
  mark->id_x = id_source.id_x;
  mark->id_y = id_source.id_y;
  // The current appearance is destroyed only after its label position has been copied.
  vel_mark_appearance_destroy(current);
  // The caller's pointer moves to the previous report's appearance, which survives.
  appearance = previous;
  remove_unused_remarks_from_active_remark_list(context);
  note_object_file_changed(context);
  return MarkEraseOutcome::appearance_erased;
}

bool mark_gui_can_edit_mark(const EditorContext& context, const VelReportType& report_type,
                            const VelReport& report, const VelMark& mark) {
  if (changeable_report(context, report_type, report) == nullptr) return false;
  const VelReport* erasing = vel_report_get_erasing_report_for_mark(report, &mark);
  // An erased mark stays editable only in the report that erased it, where placing its ID is
  // allowed.
  return erasing == nullptr || erasing == &report;
}

bool mark_gui_edit_comment(EditorContext& context, const VelReportType& report_type,
                           const VelReport& report, VelMarkAppearance& appearance) {
  // Only the ongoing report's own appearance may be edited; an earlier report's appearance passed
  // in is refused silently.
  const VelReport* ongoing = changeable_report(context, report_type, report);
  if (ongoing == nullptr ||
      vel_report_get_mark_appearance_for_mark(*ongoing, appearance.mark) != &appearance) {
    return false;
  }
  if (!appearance.id_shown) {
    vel_message_show_error(context.window_stack,
                           "You need to place the mark ID in the view first before you can add a "
                           "mark comment.\n\nClick the [Edit mark] button to edit the mark.");
    return false;
  }
  return edit_text(context, appearance.comment, "Edit mark comment", "Comment");
}

bool mark_gui_edit_removal_comment(EditorContext& context, const VelReportType& report_type,
                                   const VelReport& report, VelMark& mark) {
  // Mirrors the details button: the ongoing report must have erased the mark and its ID label must
  // be placed.
  const VelReport* ongoing = changeable_report(context, report_type, report);
  if (ongoing == nullptr || vel_report_get_erasing_report_for_mark(*ongoing, &mark) != ongoing ||
      !mark.id_placed) {
    return false;
  }
  return edit_text(context, mark.removal_comment, "Edit removal comment", "Removal comment");
}
