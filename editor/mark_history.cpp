/*
 * Keeps undo and redo for the one edited mark appearance as two singly linked stacks in a
 * process-wide history; a null appearance means no history is running. Each recorded change clears
 * the redo stack and pushes a record; undo pops a record, reverses it and pushes it onto redo, and
 * redo does the same the other way. Removed elements, and additions that were undone, are unlinked
 * from the appearance's lists into the record's held pointer, so they stay alive for relinking
 * until their record is freed. Moves and colour changes store the other value and are swapped, so
 * a single operation serves both directions.
 */
#include "editor/mark_history.h"

#include <utility>

namespace {

struct MarkHistory {
  VelMarkAppearance* appearance = nullptr;
  std::unique_ptr<MarkHistoryNode> undo_stack;  // newest first
  std::unique_ptr<MarkHistoryNode> redo_stack;  // newest first
};

MarkHistory history;

// The overloads choose the appearance's list from the pointer's type only; the pointer itself is
// never read, so a null one works.
VelList<VelFigure>& list_of(VelMarkAppearance& a, const VelFigure*) {
  return a.figures;
}
VelList<VelTexttag>& list_of(VelMarkAppearance& a, const VelTexttag*) {
  return a.text_tags;
}
VelList<VelRemarktag>& list_of(VelMarkAppearance& a, const VelRemarktag*) {
  return a.remark_tags;
}
VelList<VelSymboltag>& list_of(VelMarkAppearance& a, const VelSymboltag*) {
  return a.symbol_tags;
}

// Unlinks the element into the record's keeping. An element that is in no
// list is left alone: the history never takes what it cannot account for.
template <class T>
void take_out(MarkHistoryElement<T>& e) {
  // A non-null held marks an element already taken out, so a second call never unlinks it again.
  if (e.element != nullptr && e.held == nullptr && e.element->is_linked()) {
    e.held = VelList<T>::remove(e.element);
  }
}

template <class T>
void put_back_at_end(MarkHistoryElement<T>& e) {
  // Redo relinks an undone addition at the end of its list.
  if (e.held != nullptr) list_of(*history.appearance, e.element).append(std::move(e.held));
}

// Before the successor it had, or at the end when it had none (or the
// successor is no longer in a list).
template <class T>
void put_back_before(MarkHistoryElement<T>& e, T* successor) {
  if (e.held == nullptr) return;
  // An unlinked successor cannot anchor the element, so it is appended instead.
  if (successor != nullptr && successor->is_linked()) {
    VelList<T>::link_before(successor, std::move(e.held));
  } else {
    list_of(*history.appearance, e.element).append(std::move(e.held));
  }
}

template <class T>
void swap_position(T* element, MarkHistoryNode& node) {
  if (element == nullptr) return;
  // A swap, rather than an assignment, leaves the record holding the position it replaced. For
  // example, a tag moved from (5,5) to (9,9) is recorded with (5,5); undo swaps, leaving the tag
  // at (5,5) and the record at (9,9), and redo swaps back.
  std::swap(element->x, node.x);
  std::swap(element->y, node.y);
}

void push(std::unique_ptr<MarkHistoryNode>& stack, std::unique_ptr<MarkHistoryNode> node) {
  node->next = std::move(stack);
  stack = std::move(node);
}

std::unique_ptr<MarkHistoryNode> pop(std::unique_ptr<MarkHistoryNode>& stack) {
  std::unique_ptr<MarkHistoryNode> node = std::move(stack);
  // The popped record's next is moved back into the stack, so destroying that record frees only
  // itself.
  if (node != nullptr) stack = std::move(node->next);
  return node;
}

// One record at a time, so that a long history cannot exhaust the call stack
// through the chain of destructors. A record frees what it holds: on the redo
// stack the undone additions, on the undo stack the done removals.
void free_stack(std::unique_ptr<MarkHistoryNode>& stack) {
  while (stack != nullptr) pop(stack);
}

// Clearing the redo stack first means any new change discards the undone ones; without a running
// history nothing is pushed and null is returned.
MarkHistoryNode* push_new_record() {
  if (history.appearance == nullptr) return nullptr;
  clear_redo_list();
  push(history.undo_stack, std::make_unique<MarkHistoryNode>());
  return history.undo_stack.get();
}

template <class T>
void record_addition(MarkHistoryElement<T> MarkHistoryNode::*field, T& element) {
  if (MarkHistoryNode* node = push_new_record()) (node->*field).element = &element;
}

template <class T>
void record_removal(MarkHistoryElement<T> MarkHistoryNode::*field, T* MarkHistoryNode::*successor,
                    T& element) {
  // An element outside any list is not recorded. Its successor is read before take_out unlinks it,
  // since an unlinked element has no place left to read.
  if (history.appearance == nullptr || !element.is_linked()) return;
  MarkHistoryNode* node = push_new_record();
  node->*successor = element.next_record();
  (node->*field).element = &element;
  take_out(node->*field);
}

template <class T>
void record_move(T* MarkHistoryNode::*field, T& element, double old_x, double old_y) {
  if (MarkHistoryNode* node = push_new_record()) {
    node->*field = &element;
    node->x = old_x;
    node->y = old_y;
  }
}

void hide_id(VelMarkAppearance& a) {
  a.id_shown = false;
  a.id_x = 0.0;
  a.id_y = 0.0;
}

void show_id(VelMarkAppearance& a, const MarkHistoryNode& node) {
  a.id_shown = true;
  a.id_x = node.x;
  a.id_y = node.y;
}

// The moves and the colour change swap the same way both ways.
void swap_moves_and_color(VelMarkAppearance& a, MarkHistoryNode& node) {
  // A figure move swaps the figure's offsets, not a point position.
  if (node.moved_figure != nullptr) {
    std::swap(node.moved_figure->offset_x, node.x);
    std::swap(node.moved_figure->offset_y, node.y);
  }
  swap_position(node.moved_point, node);
  swap_position(node.moved_texttag, node);
  swap_position(node.moved_remarktag, node);
  swap_position(node.moved_symboltag, node);
  if (node.moved_id) {
    std::swap(a.id_x, node.x);
    std::swap(a.id_y, node.y);
  }
  if (node.color_changed) std::swap(a.colour, node.color);
}

}  // namespace

// Stopping first frees any earlier history's records along with the elements they hold.
void start_mark_history(VelMarkAppearance& appearance) {
  stop_mark_history();
  history.appearance = &appearance;
}

void stop_mark_history() {
  clear_redo_list();
  free_stack(history.undo_stack);
  history.appearance = nullptr;
}

void did_add_figure(VelFigure& figure) {
  record_addition(&MarkHistoryNode::added_figure, figure);
}

void did_add_texttag(VelTexttag& tag) {
  record_addition(&MarkHistoryNode::added_texttag, tag);
}

void did_add_remarktag(VelRemarktag& tag) {
  record_addition(&MarkHistoryNode::added_remarktag, tag);
}

void did_add_symboltag(VelSymboltag& tag) {
  record_addition(&MarkHistoryNode::added_symboltag, tag);
}

void did_add_id() {
  if (MarkHistoryNode* node = push_new_record()) node->added_id = true;
}

void did_move_figure(VelFigure& figure, double old_offset_x, double old_offset_y) {
  record_move(&MarkHistoryNode::moved_figure, figure, old_offset_x, old_offset_y);
}

void did_move_point(VelPoint& point, double old_x, double old_y) {
  record_move(&MarkHistoryNode::moved_point, point, old_x, old_y);
}

void did_move_texttag(VelTexttag& tag, double old_x, double old_y) {
  record_move(&MarkHistoryNode::moved_texttag, tag, old_x, old_y);
}

void did_move_remarktag(VelRemarktag& tag, double old_x, double old_y) {
  record_move(&MarkHistoryNode::moved_remarktag, tag, old_x, old_y);
}

void did_move_symboltag(VelSymboltag& tag, double old_x, double old_y) {
  record_move(&MarkHistoryNode::moved_symboltag, tag, old_x, old_y);
}

void did_move_id(double old_x, double old_y) {
  if (MarkHistoryNode* node = push_new_record()) {
    node->moved_id = true;
    node->x = old_x;
    node->y = old_y;
  }
}

void did_change_color(uint32_t old_color) {
  if (MarkHistoryNode* node = push_new_record()) {
    node->color_changed = true;
    node->color = old_color;
  }
}

void move_figure_to_history(VelFigure& figure) {
  record_removal(&MarkHistoryNode::removed_figure, &MarkHistoryNode::removed_figure_successor,
                 figure);
}

void move_texttag_to_history(VelTexttag& tag) {
  record_removal(&MarkHistoryNode::removed_texttag, &MarkHistoryNode::removed_texttag_successor,
                 tag);
}

void move_remarktag_to_history(VelRemarktag& tag) {
  record_removal(&MarkHistoryNode::removed_remarktag, &MarkHistoryNode::removed_remarktag_successor,
                 tag);
}

void move_symboltag_to_history(VelSymboltag& tag) {
  record_removal(&MarkHistoryNode::removed_symboltag, &MarkHistoryNode::removed_symboltag_successor,
                 tag);
}

void move_id_to_history() {
  MarkHistoryNode* node = push_new_record();
  if (node == nullptr) return;
  // The current ID position is stored before the label is hidden and zeroed, so undo shows it
  // again at the same place.
  VelMarkAppearance& a = *history.appearance;
  node->removed_id = true;
  node->x = a.id_x;
  node->y = a.id_y;
  hide_id(a);
}

MarkHistoryNode* get_new_undo_node() {
  return push_new_record();
}

bool can_undo() {
  return history.undo_stack != nullptr;
}

bool can_redo() {
  return history.redo_stack != nullptr;
}

void undo() {
  if (history.appearance == nullptr || history.undo_stack == nullptr) return;
  VelMarkAppearance& a = *history.appearance;
  std::unique_ptr<MarkHistoryNode> node = pop(history.undo_stack);
  MarkHistoryNode& n = *node;
  // Undo runs in three steps: it takes out additions, swaps moves and colour, then puts removals
  // back before their saved successors.
  take_out(n.added_figure);
  take_out(n.added_texttag);
  take_out(n.added_remarktag);
  take_out(n.added_symboltag);
  if (n.added_id) {
    // The ID position is read into the record before hiding, so redo shows the label where it was.
    n.x = a.id_x;
    n.y = a.id_y;
    hide_id(a);
  }
  swap_moves_and_color(a, n);
  put_back_before(n.removed_figure, n.removed_figure_successor);
  put_back_before(n.removed_texttag, n.removed_texttag_successor);
  put_back_before(n.removed_remarktag, n.removed_remarktag_successor);
  put_back_before(n.removed_symboltag, n.removed_symboltag_successor);
  if (n.removed_id) show_id(a, n);
  push(history.redo_stack, std::move(node));
}

void redo() {
  if (history.appearance == nullptr || history.redo_stack == nullptr) return;
  VelMarkAppearance& a = *history.appearance;
  std::unique_ptr<MarkHistoryNode> node = pop(history.redo_stack);
  MarkHistoryNode& n = *node;
  put_back_at_end(n.added_figure);
  put_back_at_end(n.added_texttag);
  put_back_at_end(n.added_remarktag);
  put_back_at_end(n.added_symboltag);
  if (n.added_id) show_id(a, n);
  swap_moves_and_color(a, n);
  // Removals put back by undo are linked again, so take_out unlinks them into held once more.
  take_out(n.removed_figure);
  take_out(n.removed_texttag);
  take_out(n.removed_remarktag);
  take_out(n.removed_symboltag);
  if (n.removed_id) hide_id(a);
  push(history.undo_stack, std::move(node));
}

void clear_redo_list() {
  // Freeing the redo records destroys the additions they hold, since those were out of the
  // appearance.
  free_stack(history.redo_stack);
}
