/*
 * Reads one folder's names into a listing, marking it complete only when the read ends cleanly and
 * no name was dropped by the test hook. Also compares stat results with an entry's stored state,
 * builds file stamps, and judges whether a stamp is old enough to keep.
 */
#include "core/folder_index.h"

#include <cerrno>
#include <ctime>
#include <utility>

namespace {

// The hook is empty until a test sets it, and then no name is lost.
VelFolderListingLossForTesting& listing_loss() {
  static VelFolderListingLossForTesting loss;
  return loss;
}

}  // namespace

VelFolderListing::~VelFolderListing() {
  vel_fs_utils_close_folder(folder);
}

bool vel_folder_listing_read(VelFolderListing& listing, const std::string& folder_path,
                             const VelProgress& progress) {
  // A reused listing starts over, so names from an earlier read never mix in.
  vel_fs_utils_close_folder(listing.folder);
  listing.names.clear();
  listing.complete = false;
  listing.folder = vel_fs_utils_open_folder(folder_path);
  if (listing.folder == nullptr) return false;
  const VelFolderListingLossForTesting& loss = listing_loss();
  bool lost = false;
  uint64_t listed = 0;
  for (;;) {
    // readdir returns null both at the end and on error, and only errno tells the two apart.
    errno = 0;
    const struct dirent* dirent = readdir(listing.folder);
    if (dirent == nullptr) {
      listing.complete = errno == 0 && !lost;
      return true;
    }
    // Stopped early, the listing is as incomplete as one cut short by an error.
    if (!vel_progress_report(progress, ++listed, 0)) return true;
    const std::string_view name = dirent->d_name;
    if (name == "." || name == "..") continue;
    if (loss && loss(name)) {
      lost = true;
      continue;
    }
    listing.names.emplace_back(name);
  }
}

int vel_folder_listing_fd(const VelFolderListing& listing) {
  return listing.folder == nullptr ? -1 : dirfd(listing.folder);
}

VelFolderListingLossForTesting vel_folder_listing_set_loss_for_testing(
    VelFolderListingLossForTesting loss) {
  // Hands back the previous hook so that a scope can put it back.
  return std::exchange(listing_loss(), std::move(loss));
}

bool vel_folder_index_entry_take_state(VelFolderIndexEntry& entry, const struct stat& st) {
  const int64_t size = static_cast<int64_t>(st.st_size);
  const int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  const int64_t nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  // When the state is equal, the entry is left unwritten.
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
  // Only whole seconds are compared: a file modified at 100.9 counts as settled once the clock
  // reaches 102, but not at 101.99.
  return now.tv_sec - stamp.modified.tv_sec > 1 && now.tv_sec - stamp.changed.tv_sec > 1;
}
