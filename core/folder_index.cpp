#include "core/folder_index.h"

bool vel_folder_index_entry_take_state(VelFolderIndexEntry& entry, const struct stat& st) {
  const int64_t size = static_cast<int64_t>(st.st_size);
  const int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  const int64_t nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  if (entry.size == size && entry.modification_time == seconds &&
      entry.modification_time_nsec == nanoseconds) {
    return false;
  }
  entry.size = size;
  entry.modification_time = seconds;
  entry.modification_time_nsec = nanoseconds;
  return true;
}
