/*
 * Collects the images of the list that still lack a thumbnail and runs `make` on each of them
 * inside a busy scope that has a progress display and an Abort button. A failure that is not a
 * lack of memory is reported at once. A lack of memory is only noted during the loop and reported
 * once, after the busy scope closes. The result is false only when Abort ended the loop.
 */
#include "editor/image_thumbnails.h"

#include <vector>

#include "core/error.h"
#include "core/progress.h"
#include "toolkit/message.h"
#include "toolkit/window_stack.h"
#include "toolkit/window_stack_busy_scope.h"

bool create_image_thumbnails(EditorContext& context, const VelList<VelImage>& images,
                             const std::function<bool(VelImage& image)>& make) {
  std::vector<VelImage*> missing;
  for (VelImage* image : images) {
    if (!image->thumbnail) missing.push_back(image);
  }
  if (missing.empty()) return true;
  VelWindowStack* stack = context.window_stack;
  bool out_of_memory = false;
  bool aborted = false;
  {
    VelWindowStackBusyScope busy(stack, true);
    vel_window_stack_show_abort_button(stack);
    const VelProgress progress = vel_window_stack_busy_progress(stack, "Making thumbnails");
    const uint64_t total = missing.size();
    uint64_t done = 0;
    for (VelImage* image : missing) {
      // Progress is checked before each image, so 3 missing images give the calls 0/3, 1/3 and
      // 2/3, then 3/3 after the loop. A false return means Abort was pressed.
      if (!progress(done, total)) {
        aborted = true;
        break;
      }
      if (!make(*image)) {
        // Memory runs out for the next images too: one message is enough.
        if (vel_error_did_run_out_of_memory()) {
          out_of_memory = true;
        } else {
          vel_error_append("Error when creating thumbnail for image picker.");
          vel_message_show_error(stack, vel_error_get());
        }
      }
      ++done;
    }
    if (!aborted) progress(done, total);
  }
  if (out_of_memory) {
    vel_error_set_informative_out_of_memory();
    vel_error_append("Error when creating thumbnail(s) for image picker.");
    vel_message_show_error(stack, vel_error_get());
  }
  return !aborted;
}
