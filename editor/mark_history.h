// Undo and redo of the one mark appearance being edited. Every change a tool
// or the colour picker makes to it is one record; elements taken out of the
// appearance stay alive inside the history, so that Undo can put them back,
// until the history stops. Model only: tested without a display.
//
// Process-wide, one edited mark at a time, main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/view.h"

// An element of the edited appearance that a record refers to. While the
// element is out of the appearance (an undone addition, a done removal) the
// record owns it in `held`.
template <class T>
struct MarkHistoryElement {
  T* element = nullptr;
  std::unique_ptr<T> held;
};

// One change; the fields of the other kinds stay empty. A record made by
// get_new_undo_node may carry several.
struct MarkHistoryNode {
  MarkHistoryElement<VelFigure> added_figure;
  MarkHistoryElement<VelTexttag> added_texttag;
  MarkHistoryElement<VelRemarktag> added_remarktag;
  MarkHistoryElement<VelSymboltag> added_symboltag;
  bool added_id = false;
  VelFigure* moved_figure = nullptr;
  VelPoint* moved_point = nullptr;
  VelTexttag* moved_texttag = nullptr;
  VelRemarktag* moved_remarktag = nullptr;
  VelSymboltag* moved_symboltag = nullptr;
  bool moved_id = false;
  // The other position: before the change while the record is on the undo
  // stack, after it while on the redo stack; the ID position of added-ID and
  // removed-ID records.
  double x = 0.0;
  double y = 0.0;
  bool color_changed = false;
  uint32_t color = 0;  // the other colour, swapped like x, y
  MarkHistoryElement<VelFigure> removed_figure;
  VelFigure* removed_figure_successor = nullptr;
  MarkHistoryElement<VelTexttag> removed_texttag;
  VelTexttag* removed_texttag_successor = nullptr;
  MarkHistoryElement<VelRemarktag> removed_remarktag;
  VelRemarktag* removed_remarktag_successor = nullptr;
  MarkHistoryElement<VelSymboltag> removed_symboltag;
  VelSymboltag* removed_symboltag_successor = nullptr;
  bool removed_id = false;
  // The next older record of its stack.
  std::unique_ptr<MarkHistoryNode> next;
};

// The appearance becomes the edited one, with both stacks empty; a history
// still running is stopped first. The appearance must outlive the history.
void start_mark_history(VelMarkAppearance& appearance);
// Empties both stacks: undone additions and done removals are destroyed, so
// elements erased while editing are gone for good.
void stop_mark_history();

// Each records a change the caller has already made, after clearing the redo
// stack. Without a running history they do nothing.
void did_add_figure(VelFigure& figure);
void did_add_texttag(VelTexttag& tag);
void did_add_remarktag(VelRemarktag& tag);
void did_add_symboltag(VelSymboltag& tag);
void did_add_id();
void did_move_figure(VelFigure& figure, double old_offset_x, double old_offset_y);
void did_move_point(VelPoint& point, double old_x, double old_y);
void did_move_texttag(VelTexttag& tag, double old_x, double old_y);
void did_move_remarktag(VelRemarktag& tag, double old_x, double old_y);
void did_move_symboltag(VelSymboltag& tag, double old_x, double old_y);
void did_move_id(double old_x, double old_y);
void did_change_color(uint32_t old_color);

// Erasing: each takes the element out of the edited appearance into a new
// record, remembering its successor, and clears the redo stack first.
void move_figure_to_history(VelFigure& figure);
void move_texttag_to_history(VelTexttag& tag);
void move_remarktag_to_history(VelRemarktag& tag);
void move_symboltag_to_history(VelSymboltag& tag);
// Hides the ID label; the comment stays.
void move_id_to_history();

// Clears the redo stack and pushes an empty record, or null without a
// running history.
MarkHistoryNode* get_new_undo_node();

bool can_undo();
bool can_redo();
void undo();
void redo();
// Destroys the undone additions and frees the redo records.
void clear_redo_list();
