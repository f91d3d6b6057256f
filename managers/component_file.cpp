/*
 * Records what a component file on disk looked like when an editor opened it, and later saves
 * through the safe writer, asking the user before overwriting a file that changed or appeared
 * meanwhile. vel_component_file_take_state stores whether the file existed and its stamp.
 * vel_component_file_save compares the current stamp with the stored one, and uses whether the
 * file existed to choose between a replacing and a non-replacing commit. After a successful write
 * it takes the state again, so the next save compares against the bytes just written. write_file
 * is the one write step: a non-replacing commit that fails with EEXIST becomes "taken", so the
 * caller can ask.
 */
#include "managers/component_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "core/error.h"
#include "core/file_system.h"
#include "toolkit/message.h"

namespace {

// The file's stamp; nothing when it is not there or cannot be examined.
std::optional<VelFileStamp> stamp_of(const std::string& path) {
  std::optional<std::string> os_path = vel_fs_utils_convert_utf8_to_osfsenc(path);
  struct stat st {};
  // Any failure counts as no file: a missing file, a stat error or a path that does not convert.
  // take_state then records the file as not existing.
  if (!os_path || ::stat(os_path->c_str(), &st) != 0) return std::nullopt;
  return vel_file_stamp_from_stat(st);
}

enum class Written { saved, taken, failed };

Written write_file(const std::string& path, bool replace, const VelComponentFileWrite& write) {
  // Cleared so that the error shown after a failure comes from this write alone.
  vel_error_clear();
  VelSafeFileWriter writer;
  if (!writer.open(path)) return Written::failed;
  FILE* file = writer.file();
  if (file == nullptr || !write(file)) return Written::failed;
  if (replace ? writer.commit() : writer.commit_without_replacing()) return Written::saved;
  // The errno is read right after the commit. EEXIST means another file took the name, and any
  // other value is a plain failure.
  return vel_fs_utils_get_last_errno() == EEXIST ? Written::taken : Written::failed;
}

}  // namespace

VelComponentFileState vel_component_file_take_state(const std::string& path) {
  VelComponentFileState state;
  if (std::optional<VelFileStamp> stamp = stamp_of(path)) {
    state.existed = true;
    state.stamp = *stamp;
  }
  return state;
}

bool vel_component_file_save(VelWindowStack* window_stack, const std::string& path,
                             VelComponentFileState& state, const VelComponentFileWrite& write) {
  // The choice follows the state taken at open, not the disk now. A file that has been deleted
  // since is still written with replacing.
  bool replace = state.existed;
  if (state.existed) {
    // Gone since is no change worth a question: the save puts it back.
    std::optional<VelFileStamp> now = stamp_of(path);
    // The question is asked only when a file is there now and its stamp differs. A missing file
    // gives no stamp, so the save goes ahead without a question.
    if (now && !(*now == state.stamp) &&
        !vel_message_ask_yes_no_question_utf8_printf(
            window_stack, false, true,
            "The file \"%s\" has been changed on disk since you opened or last saved it, perhaps "
            "in another manager.\n\nDo you want to overwrite it with your version?",
            path.c_str())) {
      // The user said No: nothing is written and the state stays as it was.
      return false;
    }
  }
  Written written = write_file(path, replace, write);
  if (written == Written::taken) {
    if (!vel_message_ask_yes_no_question_utf8_printf(
            window_stack, false, true,
            "The file \"%s\" was created by someone else, perhaps in another manager, after you "
            "chose its name.\n\nYour version was not saved, and that file was left as it was. Do "
            "you want to overwrite it with your version?",
            path.c_str())) {
      return false;
    }
    // The second attempt replaces. If it fails, the result falls through to the error report
    // below, like a failure of the first attempt.
    written = write_file(path, true, write);
  }
  if (written != Written::saved) {
    vel_message_show_error(window_stack, vel_error_get());
    return false;
  }
  // Now existed is true and the stamp is the new file's. A later save replaces, and asks only if
  // something changes the file after this point.
  state = vel_component_file_take_state(path);
  return true;
}
