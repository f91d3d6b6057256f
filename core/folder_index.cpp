#include "core/folder_index.h"

#include <ctime>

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

VelFileStamp vel_file_stamp_from_stat(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool vel_file_stamp_is_settled(const VelFileStamp& stamp) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - stamp.modified.tv_sec > 1 && now.tv_sec - stamp.changed.tv_sec > 1;
}
