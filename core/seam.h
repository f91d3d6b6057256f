// Test seams share one shape: a process-wide value (a function, a clock, a
// path) replaced through a setter that takes the new value and returns the
// previous one, and a scope object that installs a value and restores the
// previous one when it ends, so no test resets a seam by hand.
//
//   VelFileDialogRunner vel_file_dialog_set_runner(VelFileDialogRunner runner);
//   using VelFileDialogRunnerScope = VelSeamScope<vel_file_dialog_set_runner>;
//   ...
//   VelFileDialogRunnerScope scope(my_runner);
#pragma once

#include <utility>

namespace vel_seam_detail {
template <typename F>
struct SetterTraits;
template <typename T>
struct SetterTraits<T (*)(T)> {
  using Value = T;
};
}  // namespace vel_seam_detail

template <auto Setter>
class VelSeamScope {
 public:
  using Value = typename vel_seam_detail::SetterTraits<decltype(Setter)>::Value;

  explicit VelSeamScope(Value value) : previous_(Setter(std::move(value))) {}
  ~VelSeamScope() { Setter(std::move(previous_)); }
  VelSeamScope(const VelSeamScope&) = delete;
  VelSeamScope& operator=(const VelSeamScope&) = delete;

 private:
  Value previous_;
};
