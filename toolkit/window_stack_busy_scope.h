// The busy state of one piece of long work as a scope of the window stack,
// so that no way out of the work leaves the windows greyed out.
// GUI thread only.
#pragma once

#include "toolkit/window_stack.h"

// Begins a busy entry (the window shown at once, or only the wait cursor)
// with an optional first message, and ends it when the scope ends.
class VelWindowStackBusyScope {
 public:
  VelWindowStackBusyScope(VelWindowStack* stack, bool show_window, const char* message = nullptr)
      : stack_(stack) {
    vel_window_stack_busy_begin(stack_, show_window);
    if (message != nullptr) vel_window_stack_set_busy_window_message(stack_, message);
  }
  ~VelWindowStackBusyScope() { vel_window_stack_busy_end(stack_); }
  VelWindowStackBusyScope(const VelWindowStackBusyScope&) = delete;
  VelWindowStackBusyScope& operator=(const VelWindowStackBusyScope&) = delete;

 private:
  VelWindowStack* stack_;
};

// Runs the work in a busy scope and hands back its result.
template <typename Work>
auto vel_window_stack_while_busy(VelWindowStack* stack, bool show_window, Work&& work) {
  VelWindowStackBusyScope busy(stack, show_window);
  return work();
}
