#include "core/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/raii.h"

namespace {

thread_local int g_last_errno = 0;
thread_local VelFsCommitFaultsForTesting g_commit_faults;
thread_local int64_t g_clean_up_clock_offset = 0;

// Records errno of a failed call and leaves the sentence above its text.
void fail_with_errno(int errno_value, const char* sentence) {
  g_last_errno = errno_value;
  vel_error_set_from_errno_value(errno_value);
  vel_error_append(sentence);
}

bool lacks_no_replace_rename(int e) {
  return e == EINVAL || e == ENOSYS || e == ENOTSUP;
}

bool lacks_links(int e) {
  return e == EPERM || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP;
}

// errno set on failure; ENOTSUP where the file system offers neither a
// rename that never replaces nor links.
int rename_without_replacing_fs(const char* fs_old, const char* fs_new) {
  int rc = -1;
  if (g_commit_faults.no_replace_rename_unsupported) {
    errno = EINVAL;
  } else {
    rc = renameat2(AT_FDCWD, fs_old, AT_FDCWD, fs_new, RENAME_NOREPLACE);
  }
  if (rc == 0 || !lacks_no_replace_rename(errno)) return rc;
  // Network shares and older file systems lack the flag. A second link fails
  // just as surely where the name is taken. The fallback acts as the rename
  // that happened at the link: whatever a peer does to either name after it
  // is the peer's, so only the file that was linked is ever unlinked.
  struct stat before;
  if (lstat(fs_old, &before) != 0) return -1;
  if (g_commit_faults.link_unsupported) {
    errno = EPERM;
  } else if (link(fs_old, fs_new) == 0) {
    rc = 0;
  }
  if (rc != 0) {
    if (lacks_links(errno)) errno = ENOTSUP;
    return -1;
  }
  if (g_commit_faults.after_link) g_commit_faults.after_link(fs_old, fs_new);
  const auto same = [](const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  struct stat old_st;
  struct stat new_st;
  const bool old_is_ours = lstat(fs_old, &old_st) == 0 && same(old_st, before);
  const bool new_there = lstat(fs_new, &new_st) == 0;
  if (new_there && !same(new_st, before) && lstat(fs_old, &old_st) == 0 && same(new_st, old_st)) {
    // The old name was replaced just before the link: that file is not ours
    // to move, and only the link made of it goes again.
    unlink(fs_new);
    errno = ENOENT;
    return -1;
  }
  if (old_is_ours) unlink(fs_old);
  return 0;
}

void fail_rename_without_replacing(int e) {
  if (e != ENOTSUP) {
    fail_with_errno(e, "Cannot rename file/folder.");
    return;
  }
  g_last_errno = e;
  vel_error_set(
      "The folder's file system can neither rename a file without replacing another nor link it, "
      "which sharing the folder needs.");
}

}  // namespace

std::optional<std::string> vel_fs_utils_convert_utf8_to_glibfsenc(const std::string& path) {
  GError* error = nullptr;
  gsize written = 0;
  // The explicit length makes an embedded NUL an error instead of a cut.
  VelGPtr<char> converted(g_filename_from_utf8(path.data(), static_cast<gssize>(path.size()),
                                               nullptr, &written, &error));
  if (!converted) {
    vel_error_set_from_gerror_and_free(error);
    vel_error_append("Could not use filename.");
    return std::nullopt;
  }
  return std::string(converted.get(), written);
}

std::optional<std::string> vel_fs_utils_convert_utf8_to_osfsenc(const std::string& path) {
  return vel_fs_utils_convert_utf8_to_glibfsenc(path);
}

std::optional<std::string> vel_fs_utils_convert_glibfsenc_to_utf8(const std::string& name) {
  GError* error = nullptr;
  gsize written = 0;
  VelGPtr<char> converted(
      g_filename_to_utf8(name.data(), static_cast<gssize>(name.size()), nullptr, &written, &error));
  if (!converted) {
    vel_error_set_from_gerror_and_free(error);
    vel_error_append("Could not convert filename to unicode.");
    return std::nullopt;
  }
  return std::string(converted.get(), written);
}

std::optional<std::string> vel_fs_utils_convert_osfsenc_to_utf8(const std::string& name) {
  return vel_fs_utils_convert_glibfsenc_to_utf8(name);
}

FILE* vel_fs_utils_open_file(const std::string& path, const char* mode) {
  // Every plain read goes through the regular-file check.
  if (mode[0] == 'r' && std::strchr(mode, '+') == nullptr) {
    return vel_fs_utils_open_regular_file(path, 0, nullptr);
  }
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return nullptr;
  FILE* file = std::fopen(fs_path->c_str(), mode);
  if (file == nullptr) fail_with_errno(errno, "Cannot open file.");
  return file;
}

bool vel_fs_utils_close_file(FILE* file) {
  if (file == nullptr) return true;
  if (std::fclose(file) != 0) {
    vel_error_set_from_errno();
    vel_error_append("Cannot close file.");
    return false;
  }
  return true;
}

DIR* vel_fs_utils_open_folder(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return nullptr;
  DIR* folder = opendir(fs_path->c_str());
  if (folder == nullptr) fail_with_errno(errno, "Cannot open folder.");
  return folder;
}

bool vel_fs_utils_next_folder_entry(DIR* folder, std::optional<std::string>& name) {
  name.reset();
  const std::string error = vel_error_get();
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(folder);
    if (entry == nullptr) {
      if (errno == 0) return true;
      fail_with_errno(errno, "Cannot read folder contents.");
      return false;
    }
    name = vel_fs_utils_convert_osfsenc_to_utf8(entry->d_name);
    if (name) return true;
    // One odd name, copied from another system, must not hide the others:
    // no path could be made from it anyway.
    vel_error_set(error);
  }
}

bool vel_fs_utils_close_folder(DIR* folder) {
  if (folder == nullptr) return true;
  if (closedir(folder) != 0) {
    vel_error_set_from_errno();
    vel_error_append("Cannot close folder.");
    return false;
  }
  return true;
}

bool vel_fs_utils_create_folder(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  if (mkdir(fs_path->c_str(), 0700) != 0) {
    fail_with_errno(errno, "Cannot create folder.");
    return false;
  }
  return true;
}

bool vel_fs_utils_create_folder_recursively(const std::string& path) {
  std::string parent = path;
  vel_fs_utils_strip_ending_path_delimiters(parent);
  vel_fs_utils_strip_entry_name_from_path(parent);
  if (!parent.empty()) {
    VelFsInfo info;
    // When the parent cannot be examined, creating the folder reports why.
    if (vel_fs_utils_get_info(parent, info) && info.exists == 0) {
      if (!vel_fs_utils_create_folder_recursively(parent)) return false;
    }
  }
  return vel_fs_utils_create_folder(path);
}

bool vel_fs_utils_delete_folder_if_exists(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  if (rmdir(fs_path->c_str()) != 0) {
    int e = errno;
    g_last_errno = e;
    if (e == ENOENT) return true;
    fail_with_errno(e, "Cannot delete folder.");
    return false;
  }
  return true;
}

namespace {

// The unlink of the delete, or the failure a test injects there.
int unlink_or_fault(const char* fs_path) {
  VelFsCommitFaultsForTesting& f = g_commit_faults;
  if (f.before_delete) f.before_delete(fs_path);
  if (f.delete_errno != 0) {
    if (f.deletes_passed > 0) {
      --f.deletes_passed;
    } else if (f.failing_deletes >= 0) {
      if (f.failing_deletes > 0 && --f.failing_deletes == 0) f.failing_deletes = -1;
      errno = f.delete_errno;
      return -1;
    }
  }
  return unlink(fs_path);
}

}  // namespace

bool vel_fs_utils_delete_file_if_exists(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  if (unlink_or_fault(fs_path->c_str()) != 0) {
    int e = errno;
    g_last_errno = e;
    if (e == ENOENT) return true;
    fail_with_errno(e, "Cannot unlink file.");
    return false;
  }
  return true;
}

bool vel_fs_utils_get_info(const std::string& path, VelFsInfo& info) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  struct stat st;
  if (stat(fs_path->c_str(), &st) != 0) {
    int e = errno;
    g_last_errno = e;
    if (e == ENOENT) {
      info = VelFsInfo{};
      return true;
    }
    fail_with_errno(e, "Cannot get file status.");
    return false;
  }
  info.exists = 1;
  // The whole type field decides: a socket has both the folder and the
  // regular-file bit set, a block device the folder bit.
  info.is_folder = S_ISDIR(st.st_mode) ? 1 : 0;
  info.is_regular_file = S_ISREG(st.st_mode) ? 1 : 0;
  info.modification_time = static_cast<int64_t>(st.st_mtime);
  info.size = static_cast<int64_t>(st.st_size);
  return true;
}

bool vel_fs_utils_rename(const std::string& old_path, const std::string& new_path) {
  std::optional<std::string> fs_old = vel_fs_utils_convert_utf8_to_glibfsenc(old_path);
  if (!fs_old) return false;
  std::optional<std::string> fs_new = vel_fs_utils_convert_utf8_to_glibfsenc(new_path);
  if (!fs_new) return false;
  if (std::rename(fs_old->c_str(), fs_new->c_str()) != 0) {
    fail_with_errno(errno, "Cannot rename file/folder.");
    return false;
  }
  return true;
}

std::optional<std::string> vel_fs_utils_read_link(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return std::nullopt;
  GError* error = nullptr;
  VelGPtr<char> target(g_file_read_link(fs_path->c_str(), &error));
  if (!target) {
    vel_error_set_from_gerror_and_free(error);
    vel_error_append("Could not read symlink contents.");
    return std::nullopt;
  }
  std::optional<std::string> utf8 = vel_fs_utils_convert_osfsenc_to_utf8(target.get());
  if (!utf8) vel_error_append("Could not convert symlink contents to unicode.");
  return utf8;
}

int vel_fs_utils_get_last_errno() {
  return g_last_errno;
}

void vel_fs_utils_strip_ending_path_delimiters(std::string& path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
}

void vel_fs_utils_strip_entry_name_from_path(std::string& path) {
  size_t pos = path.rfind('/');
  if (pos == std::string::npos) {
    path.clear();
    return;
  }
  while (pos > 0 && path[pos - 1] == '/') --pos;
  path.resize(pos);
}

std::string vel_fs_utils_create_path_in_folder_(const std::string& folder, const char* const* names,
                                                int count) {
  std::string out = folder;
  vel_fs_utils_strip_ending_path_delimiters(out);
  // Stripping the root folder leaves nothing; joining to that would give a
  // relative path, so the root keeps its one delimiter.
  const bool root = !folder.empty() && out.empty();
  if (root) out.push_back('/');
  for (int i = 0; names != nullptr && i < count; ++i) {
    const char* name = names[i];
    if (name == nullptr || name[0] == '\0') continue;
    if (!out.empty() && !(root && out.size() == 1)) out += '/';
    out += name;
  }
  return out;
}

std::string vel_fs_utils_end_folder_path_with_a_single_delimiter(const std::string& path) {
  if (path.empty()) return path;
  std::string out = path;
  vel_fs_utils_strip_ending_path_delimiters(out);
  out += '/';
  return out;
}

std::string_view vel_fs_utils_find_entry_name_in_path(std::string_view path) {
  size_t pos = path.rfind('/');
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

bool vel_fs_utils_is_file_name_in_path(std::string_view path, std::string_view name) {
  if (!path.ends_with(name)) return false;
  return path.size() == name.size() || path[path.size() - name.size() - 1] == '/';
}

// ---- Safe writing ----

namespace {

// Longest file-name component most Linux file systems accept.
constexpr size_t kNameMax = 255;
constexpr const char kTempMarker[] = ".tmp-";
constexpr size_t kTempRandomLength = 6;
constexpr size_t kFileBufferSize = 128 * 1024;
constexpr uint64_t kWritebackStep = 8 * 1024 * 1024;

// The temporary name is hidden and ends in random letters, so that no scan
// for "*.velmoranth", "*.lock" or another type ever takes it for a file.
std::string make_temp_path(const std::string& folder, const std::string& base) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  size_t keep = kNameMax - 1 - (sizeof kTempMarker - 1) - kTempRandomLength;
  std::string name = ".";
  name.append(base, 0, std::min(base.size(), keep));
  name += kTempMarker;
  for (size_t i = 0; i < kTempRandomLength; ++i) {
    name += alphabet[g_random_int_range(0, static_cast<gint32>(sizeof alphabet - 1))];
  }
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Locks the whole file for this open of it without waiting; false where
// another holds a lock or the file system refuses.
bool lock_whole_file(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  if (errno != EINVAL) return false;
  return fcntl(fd, F_SETLK, &fl) == 0;
}

}  // namespace

VelSafeFileWriter::~VelSafeFileWriter() {
  abort();
}

bool VelSafeFileWriter::fail_(const char* sentence) {
  int e = errno;
  abort();
  failed_ = true;
  fail_with_errno(e, sentence);
  return false;
}

bool VelSafeFileWriter::open(const std::string& target_path) {
  abort();
  failed_ = false;
  finished_ = false;
  discarding_ = false;
  write_errno_ = 0;
  written_ = 0;
  writeback_started_ = 0;
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(target_path);
  if (!fs_path) {
    failed_ = true;
    return false;
  }
  size_t slash = fs_path->rfind('/');
  std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : fs_path->substr(0, slash));
  std::string base = slash == std::string::npos ? *fs_path : fs_path->substr(slash + 1);
  if (base.empty()) {
    errno = EISDIR;
    return fail_("Cannot open file.");
  }

  // With the bits given, the old file is of no interest: a folder in its
  // place fails the commit all the same (a share's round trip saved).
  struct stat old_st {};
  bool has_old = mode_ == 0 && stat(fs_path->c_str(), &old_st) == 0;
  if (mode_ == 0 && !has_old && errno != ENOENT) return fail_("Cannot open file.");
  if (has_old && S_ISDIR(old_st.st_mode)) {
    errno = EISDIR;
    return fail_("Cannot open file.");
  }

  target_path_ = *fs_path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = make_temp_path(folder, base);
    // 0666 lets the umask decide a new file's permissions, as for any file.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    mode_ != 0 ? mode_ : 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_path_ = std::move(candidate);
      break;
    }
    if (errno != EEXIST) return fail_("Cannot create file.");
  }
  if (fd_ < 0) return fail_("Cannot create file.");

  if (mode_ != 0) {
    if (vel_fs_utils_umask_strips(mode_) && fchmod(fd_, mode_) != 0) {
      return fail_("Cannot create file.");
    }
  } else if (has_old && S_ISREG(old_st.st_mode) && fchmod(fd_, old_st.st_mode & 07777) != 0) {
    return fail_("Cannot create file.");
  }
  // Held until the file is committed or deleted. A file system without
  // locks leaves the clean-up to the file's age alone.
  if (!locked_by_caller_) lock_whole_file(fd_, F_WRLCK);
  return true;
}

ssize_t VelSafeFileWriter::stdio_write_(void* cookie, const char* data, size_t size) {
  auto* self = static_cast<VelSafeFileWriter*>(cookie);
  // Whatever stdio still holds when the writer gives up goes nowhere.
  if (self->discarding_) return static_cast<ssize_t>(size);
  // stdio takes 0 as failure and marks the stream; the reason stays here.
  return self->write_raw_(data, size) ? static_cast<ssize_t>(size) : 0;
}

FILE* VelSafeFileWriter::file() {
  if (file_ != nullptr || fd_ < 0) return file_;
  cookie_io_functions_t io = {nullptr, &VelSafeFileWriter::stdio_write_, nullptr, nullptr};
  file_ = fopencookie(this, "w", io);
  if (file_ == nullptr) {
    fail_("Cannot write file.");
    return nullptr;
  }
  // Callers write small pieces; a large buffer keeps big files fast.
  if (!file_buffer_) file_buffer_ = std::make_unique<char[]>(kFileBufferSize);
  setvbuf(file_, file_buffer_.get(), _IOFBF, kFileBufferSize);
  return file_;
}

bool VelSafeFileWriter::write_raw_(const void* data, size_t size) {
  if (write_errno_ != 0) {
    errno = write_errno_;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      write_errno_ = n < 0 ? errno : EIO;
      errno = write_errno_;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  // Start writing large files out early, so the fsync at commit finds little
  // left to do; a failure here shows again at that fsync.
  if (written_ - writeback_started_ >= kWritebackStep) {
    sync_file_range(fd_, static_cast<off_t>(writeback_started_),
                    static_cast<off_t>(written_ - writeback_started_), SYNC_FILE_RANGE_WRITE);
    writeback_started_ = written_;
  }
  return true;
}

bool VelSafeFileWriter::write(const void* data, size_t size) {
  if (fd_ < 0) {
    // A failed step already left its reason.
    if (!failed_) vel_error_set_file_io_writing();
    return false;
  }
  if (!write_raw_(data, size)) return fail_("Cannot write file.");
  return true;
}

bool VelSafeFileWriter::commit() {
  return commit_(true);
}

bool VelSafeFileWriter::commit_without_replacing() {
  return commit_(false);
}

bool VelSafeFileWriter::finish_writing() {
  if (finished_) return true;
  if (fd_ < 0) {
    // A failed step already left its reason.
    if (!failed_) vel_error_set_file_io_writing();
    return false;
  }
  if (file_ != nullptr) {
    bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    FILE* file = std::exchange(file_, nullptr);
    std::fclose(file);  // only frees the stream: the descriptor is ours
    if (!flushed) {
      errno = write_errno_ != 0 ? write_errno_ : EIO;
      return fail_("Cannot write file.");
    }
  }
  if (write_errno_ != 0) {
    errno = write_errno_;
    return fail_("Cannot write file.");
  }
  if (synced_ && fsync(fd_) != 0) return fail_("Cannot write file.");
  int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) return fail_("Cannot write file.");
  finished_ = true;
  return true;
}

bool VelSafeFileWriter::commit_(bool replace) {
  folder_synced_ = true;
  if (!finish_writing()) return false;
  if (replace) {
    if (std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
      return fail_("Cannot rename file/folder.");
    }
  } else {
    if (rename_without_replacing_fs(temp_path_.c_str(), target_path_.c_str()) != 0) {
      const int e = errno;
      if (e != EEXIST || !kept_where_taken_) {
        abort();
        failed_ = true;
      }
      fail_rename_without_replacing(e);
      return false;
    }
  }
  temp_path_.clear();
  finished_ = false;
  if (synced_) sync_target_folder_();
  return true;
}

void VelSafeFileWriter::sync_target_folder_() {
  // The rename is durable only once the folder is synced.
  const auto sync = [](int dir_fd) {
    if (g_commit_faults.folder_sync_errno != 0) return g_commit_faults.folder_sync_errno;
    return fsync(dir_fd) == 0 ? 0 : errno;
  };
  int e = folder_fd_ >= 0 ? sync(folder_fd_) : -1;
  // A descriptor kept open may have gone stale (a share mounted anew): the
  // folder by its path then.
  if (e != 0 && e != EINVAL && e != ENOTSUP) {
    size_t slash = target_path_.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target_path_.substr(0, slash));
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
      e = errno;
    } else {
      e = sync(dir_fd);
      if (::close(dir_fd) != 0 && e == 0) e = errno;
    }
  }
  // Some file systems cannot sync a folder at all; that is not worth a word.
  if (e == 0 || e == EINVAL || e == ENOTSUP) return;
  folder_synced_ = false;
  g_last_errno = e;
  vel_error_set_from_errno_value(e);
  vel_error_append(
      "The file was saved, but its folder could not be synced, so a power failure may still undo "
      "the change.");
}

void VelSafeFileWriter::abort() {
  finished_ = false;
  if (file_ != nullptr) {
    discarding_ = true;
    std::fclose(file_);
    file_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

VelFsCommitFaultsForTesting vel_fs_utils_set_commit_faults_for_testing(
    VelFsCommitFaultsForTesting faults) {
  return std::exchange(g_commit_faults, faults);
}

bool vel_file_write_safely(const std::string& path, std::string_view bytes) {
  VelSafeFileWriter writer;
  return writer.open(path) && writer.write(bytes) && writer.commit();
}

bool vel_fs_utils_is_plain_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// ---- Opening named files for reading ----

namespace {

std::string describe_size(uint64_t bytes) {
  if (bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

void vel_fs_utils_set_file_too_large_error(const std::string& path, uint64_t max_size) {
  g_last_errno = EFBIG;
  vel_error_set_utf8_printf("File \"%s\" is larger than %s, the most that is read of such a file.",
                            path.c_str(), describe_size(max_size).c_str());
}

namespace {

// Opens `name` in the folder `folder_fd` (or a path with AT_FDCWD) for reading
// if it is a regular file; `path` names it in the error texts.
int open_regular_file_at(int folder_fd, const char* name, const std::string& path,
                         uint64_t max_size, uint64_t* size) {
  // Without O_NONBLOCK a FIFO would wait for a writer, for ever; the flag is
  // cleared again once the file is known to be regular.
  int fd = ::openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    fail_with_errno(errno, "Cannot open file.");
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    fail_with_errno(e, "Cannot get file status.");
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    g_last_errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    vel_error_set_utf8_printf("File \"%s\" is not a regular file.", path.c_str());
    return -1;
  }
  if (max_size != 0 && static_cast<uint64_t>(st.st_size) > max_size) {
    ::close(fd);
    vel_fs_utils_set_file_too_large_error(path, max_size);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    fail_with_errno(e, "Cannot open file.");
    return -1;
  }
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

int vel_fs_utils_open_regular_file_for_reading(const std::string& path, uint64_t max_size,
                                               uint64_t* size) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return -1;
  return open_regular_file_at(AT_FDCWD, fs_path->c_str(), path, max_size, size);
}

int vel_fs_utils_open_regular_file_in_folder(int folder_fd, const char* name,
                                             const std::string& path, uint64_t* size) {
  return open_regular_file_at(folder_fd, name, path, 0, size);
}

FILE* vel_fs_utils_open_regular_file(const std::string& path, uint64_t max_size, uint64_t* size) {
  const int fd = vel_fs_utils_open_regular_file_for_reading(path, max_size, size);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    const int e = errno;
    ::close(fd);
    fail_with_errno(e, "Cannot open file.");
  }
  return file;
}

int64_t vel_fs_utils_set_clean_up_clock_offset_for_testing(int64_t seconds) {
  return std::exchange(g_clean_up_clock_offset, seconds);
}

bool vel_fs_utils_is_temporary_file_name(std::string_view name) {
  // "." + at least one byte of the target's name + marker + random letters.
  const size_t marker = sizeof kTempMarker - 1;
  if (name.size() < 2 + marker + kTempRandomLength || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - kTempRandomLength);
  if (!std::all_of(tail.begin(), tail.end(), [](char c) { return g_ascii_isalnum(c); })) {
    return false;
  }
  return name.substr(name.size() - kTempRandomLength - marker, marker) == kTempMarker;
}

namespace {

// The file server's "now": the ctime of a file just created in the folder,
// so that no local clock ahead or behind ages a file. Nullopt where no file
// can be created there (nor then deleted).
std::optional<int64_t> folder_now(int folder_fd) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".now.tmp-";
    for (size_t i = 0; i < kTempRandomLength; ++i) {
      name += alphabet[g_random_int_range(0, static_cast<gint32>(sizeof alphabet - 1))];
    }
    const int fd =
        openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    struct stat st {};
    const bool stamped = fstat(fd, &st) == 0;
    unlinkat(folder_fd, name.c_str(), 0);
    ::close(fd);
    if (!stamped) return std::nullopt;
    return static_cast<int64_t>(st.st_ctime) + g_clean_up_clock_offset;
  }
  return std::nullopt;
}

// One listed name: removed when it is a stale temporary file of the folder.
class StaleTemporaryFileRemover {
 public:
  StaleTemporaryFileRemover(int folder_fd, int64_t min_age_seconds,
                            const std::function<bool(std::string_view)>& in_use)
      : folder_fd_(folder_fd), min_age_seconds_(min_age_seconds), in_use_(in_use) {}

  bool remove(const char* name) {
    if (!vel_fs_utils_is_temporary_file_name(name)) return false;
    // Relative to the folder that was listed, and never through a link.
    struct stat st {};
    if (fstatat(folder_fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      return false;
    }
    // Asked once, for the first candidate: most listings have none.
    if (!now_) now_ = folder_now(folder_fd_);
    // The ctime, as a rename to the temporary name updates it: a file just
    // moved aside keeps its old modification time.
    if (!*now_ || **now_ - static_cast<int64_t>(st.st_ctime) <= min_age_seconds_) return false;
    if (in_use_ && in_use_(name)) return false;
    // Its writer holds a lock on it while it works, however long that is.
    const int fd = openat(folder_fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = vel_fs_utils_is_file_locked(fd);
    ::close(fd);
    return !locked && unlinkat(folder_fd_, name, 0) == 0;
  }

 private:
  int folder_fd_;
  int64_t min_age_seconds_;
  const std::function<bool(std::string_view)>& in_use_;
  std::optional<std::optional<int64_t>> now_;
};

}  // namespace

int vel_fs_utils_remove_stale_temporary_files(const std::string& folder_path,
                                              int64_t min_age_seconds) {
  return vel_error_guard([&]() -> int {
    std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(folder_path);
    if (!fs_path) return -1;
    DIR* folder = opendir(fs_path->c_str());
    if (folder == nullptr) {
      fail_with_errno(errno, "Cannot open folder.");
      return -1;
    }
    const std::function<bool(std::string_view)> none;
    StaleTemporaryFileRemover remover(dirfd(folder), min_age_seconds, none);
    int removed = 0;
    while (struct dirent* entry = readdir(folder)) removed += remover.remove(entry->d_name);
    closedir(folder);
    return removed;
  });
}

int vel_fs_utils_remove_stale_temporary_files_listed(
    int folder_fd, const std::vector<std::string>& names, int64_t min_age_seconds,
    const std::function<bool(std::string_view name)>& in_use) {
  StaleTemporaryFileRemover remover(folder_fd, min_age_seconds, in_use);
  int removed = 0;
  for (const std::string& name : names) removed += remover.remove(name.c_str());
  return removed;
}

// ---- Locks the operating system holds ----

bool VelRangeLockFile::open(const std::string& path, mode_t mode, bool missing) {
  close();
  classic_ = false;
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  const auto open_existing = [&] {
    return ::open(fs_path->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  };
  if (!missing) fd_ = open_existing();
  bool created = false;
  if (missing || (fd_ < 0 && errno == ENOENT)) {
    fd_ = ::open(fs_path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    created = fd_ >= 0;
    // The umask took bits away that the folder's users need.
    if (fd_ >= 0 && vel_fs_utils_umask_strips(mode) && fchmod(fd_, mode) != 0) {
      const int e = errno;
      close();
      fail_with_errno(e, "Cannot create file.");
      return false;
    }
    // A peer created it at the same moment, or since the last look.
    if (fd_ < 0 && errno == EEXIST) fd_ = open_existing();
  }
  if (fd_ < 0) {
    fail_with_errno(errno, "Cannot open file.");
    return false;
  }
  // A file made just now is the one under its name: its identity is taken
  // from the first look at the name, a round trip fewer on a share.
  identity_from_name_ = created;
  if (created) {
    device_ = 0;
    inode_ = 0;
  } else {
    remember_identity_();
  }
  return true;
}

bool VelRangeLockFile::open_existing(const std::string& path) {
  close();
  classic_ = false;
  identity_from_name_ = false;
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  fd_ = ::open(fs_path->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ >= 0) {
    remember_identity_();
    return true;
  }
  fail_with_errno(errno, "Cannot open file.");
  return false;
}

void VelRangeLockFile::remember_identity_() {
  struct stat st {};
  // Unknown, the first look at the name reopens it.
  if (fstat(fd_, &st) != 0) st = {};
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

bool VelRangeLockFile::is_at(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  struct stat st {};
  if (fd_ < 0 || !fs_path || lstat(fs_path->c_str(), &st) != 0) return false;
  if (std::exchange(identity_from_name_, false)) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  return st.st_dev == device_ && st.st_ino == inode_ && inode_ != 0;
}

namespace {

struct flock range_flock(short type, uint64_t start, uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  return fl;
}

}  // namespace

VelRangeLockResult VelRangeLockFile::try_lock(uint64_t start, uint64_t length) {
  struct flock fl = range_flock(F_WRLCK, start, length);
  int rc = -1;
  if (!classic_) {
    rc = fcntl(fd_, F_OFD_SETLK, &fl);
    // A file system without locks of open files: the process's own record
    // locks, held through this descriptor until it is closed.
    if (rc != 0 && errno == EINVAL) classic_ = true;
  }
  if (classic_) rc = fcntl(fd_, F_SETLK, &fl);
  if (rc == 0) return VelRangeLockResult::taken;
  const int e = errno;
  if (e == EAGAIN || e == EACCES) return VelRangeLockResult::busy;
  if (e == ENOLCK || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS || e == EINVAL) {
    g_last_errno = ENOLCK;
    vel_error_set(
        "The folder's file system cannot lock files for its users, which sharing the folder "
        "needs.");
  } else {
    fail_with_errno(e, "Cannot lock file.");
  }
  return VelRangeLockResult::failed;
}

void VelRangeLockFile::unlock(uint64_t start, uint64_t length) {
  struct flock fl = range_flock(F_UNLCK, start, length);
  // A failed unlock is undone by the close at the latest.
  if (fcntl(fd_, classic_ ? F_SETLK : F_OFD_SETLK, &fl) != 0) close();
}

void VelRangeLockFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

std::optional<std::string>& mount_table_for_testing() {
  static std::optional<std::string> table;
  return table;
}

}  // namespace

std::optional<std::string> vel_fs_utils_set_mount_table_for_testing(
    std::optional<std::string> table) {
  return std::exchange(mount_table_for_testing(), std::move(table));
}

std::string vel_fs_utils_local_lock_option(dev_t device) {
  std::string table;
  if (mount_table_for_testing()) {
    table = *mount_table_for_testing();
  } else {
    gchar* contents = nullptr;
    if (!g_file_get_contents("/proc/self/mountinfo", &contents, nullptr, nullptr)) return {};
    table = contents;
    g_free(contents);
  }
  // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER"
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    for (size_t at = 0; at < line.size();) {
      const size_t space = std::min(line.find(' ', at), line.size());
      if (space > at) fields.push_back(line.substr(at, space - at));
      at = space + 1;
    }
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 3 || fields[2] != wanted || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    if (type != "nfs" && type != "nfs4") return {};
    // The mount's own options and the file system's both may say it.
    for (const std::string* options : {&fields[5], &dash[3]}) {
      for (size_t at = 0; at <= options->size();) {
        const size_t comma = std::min(options->find(',', at), options->size());
        const std::string option = options->substr(at, comma - at);
        if (option == "nolock" || option == "local_lock=posix" || option == "local_lock=all") {
          return option;
        }
        at = comma + 1;
      }
    }
    return {};
  }
  return {};
}

bool vel_fs_utils_is_file_locked(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINVAL) return false;
    fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &fl) != 0) return false;
  }
  return fl.l_type != F_UNLCK;
}

bool vel_fs_utils_umask_strips(mode_t mode) {
  // Read where it can be without setting it: umask() would change it for
  // every thread for a moment.
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return true;
  char line[256];
  std::optional<mode_t> mask;
  while (!mask && std::fgets(line, sizeof line, status) != nullptr) {
    unsigned int value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) mask = static_cast<mode_t>(value);
  }
  std::fclose(status);
  return !mask || (mode & *mask) != 0;
}

mode_t vel_fs_utils_shared_file_mode(const std::string& folder_path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(folder_path);
  struct stat st {};
  if (!fs_path || stat(fs_path->c_str(), &st) != 0) return 0644;
  return static_cast<mode_t>(0600 | (st.st_mode & 0066));
}

// ---- File identity and steps that never replace ----

VelFileIdentity vel_fs_utils_identity_from_stat(const struct stat& st) {
  VelFileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  identity.modification_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  identity.modification_nanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  identity.is_regular_file = S_ISREG(st.st_mode);
  return identity;
}

namespace {

bool get_identity_fs(const std::string& fs_path, std::optional<VelFileIdentity>& identity) {
  struct stat st;
  const int rc = lstat(fs_path.c_str(), &st);
  if (rc == 0 && g_commit_faults.after_look) g_commit_faults.after_look(fs_path.c_str(), st);
  if (rc != 0) {
    g_last_errno = errno;
    if (errno == ENOENT) {
      identity.reset();
      return true;
    }
    fail_with_errno(errno, "Cannot get file status.");
    return false;
  }
  identity = vel_fs_utils_identity_from_stat(st);
  return true;
}

}  // namespace

bool vel_fs_utils_get_identity(const std::string& path, std::optional<VelFileIdentity>& identity) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  return fs_path && get_identity_fs(*fs_path, identity);
}

bool vel_fs_utils_rename_without_replacing(const std::string& old_path,
                                           const std::string& new_path) {
  std::optional<std::string> fs_old = vel_fs_utils_convert_utf8_to_glibfsenc(old_path);
  if (!fs_old) return false;
  std::optional<std::string> fs_new = vel_fs_utils_convert_utf8_to_glibfsenc(new_path);
  if (!fs_new) return false;
  if (rename_without_replacing_fs(fs_old->c_str(), fs_new->c_str()) != 0) {
    fail_rename_without_replacing(errno);
    return false;
  }
  return true;
}

bool vel_fs_utils_get_identity_opened(const std::string& path,
                                      std::optional<VelFileIdentity>& identity) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return false;
  // Without O_NONBLOCK a FIFO would wait for a writer, for ever.
  const int fd =
      ::open(fs_path->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) {
      g_last_errno = ENOENT;
      identity.reset();
      return true;
    }
    return get_identity_fs(*fs_path, identity);
  }
  struct stat st;
  const bool ok = fstat(fd, &st) == 0;
  const int e = errno;
  ::close(fd);
  if (!ok) {
    fail_with_errno(e, "Cannot get file status.");
    return false;
  }
  identity = vel_fs_utils_identity_from_stat(st);
  return true;
}

std::optional<std::string> vel_fs_utils_move_aside_to(const std::string& path,
                                                      const std::string& preferred,
                                                      const std::string& prefix) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  std::optional<std::string> fs_preferred = vel_fs_utils_convert_utf8_to_glibfsenc(preferred);
  std::optional<std::string> fs_prefix = vel_fs_utils_convert_utf8_to_glibfsenc(prefix);
  if (!fs_path || !fs_preferred || !fs_prefix) return std::nullopt;
  if (g_commit_faults.no_replace_rename_unsupported) {
    errno = EINVAL;
  } else if (renameat2(AT_FDCWD, fs_path->c_str(), AT_FDCWD, fs_preferred->c_str(),
                       RENAME_NOREPLACE) == 0) {
    return preferred;
  }
  if (errno != EEXIST && !lacks_no_replace_rename(errno)) {
    fail_with_errno(errno, "Cannot rename file/folder.");
    return std::nullopt;
  }
  const size_t slash = fs_path->rfind('/');
  const std::string folder = slash == std::string::npos ? "" : fs_path->substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string fresh = folder + *fs_prefix;
    for (size_t i = 0; i < kTempRandomLength; ++i) {
      fresh += alphabet[g_random_int_range(0, static_cast<gint32>(sizeof alphabet - 1))];
    }
    int rc = -1;
    if (g_commit_faults.no_replace_rename_unsupported) {
      errno = EINVAL;
    } else {
      rc = renameat2(AT_FDCWD, fs_path->c_str(), AT_FDCWD, fresh.c_str(), RENAME_NOREPLACE);
    }
    // The name is fresh: nobody holds it, so a plain rename does.
    if (rc != 0 && lacks_no_replace_rename(errno))
      rc = std::rename(fs_path->c_str(), fresh.c_str());
    if (rc == 0) return vel_fs_utils_convert_glibfsenc_to_utf8(fresh);
    if (errno != EEXIST) break;
  }
  fail_with_errno(errno, "Cannot rename file/folder.");
  return std::nullopt;
}

std::optional<std::string> vel_fs_utils_move_aside(const std::string& path) {
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_glibfsenc(path);
  if (!fs_path) return std::nullopt;
  const size_t slash = fs_path->rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : fs_path->substr(0, slash));
  const std::string base = slash == std::string::npos ? *fs_path : fs_path->substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string aside = make_temp_path(folder, base);
    if (rename_without_replacing_fs(fs_path->c_str(), aside.c_str()) == 0) {
      return vel_fs_utils_convert_glibfsenc_to_utf8(aside);
    }
    if (errno != EEXIST) break;
  }
  fail_rename_without_replacing(errno);
  return std::nullopt;
}

VelDeleteIfSameOutcome vel_fs_utils_delete_file_if_same(const std::string& path,
                                                        const VelFileIdentity& identity) {
  // Another file is never moved, not even for a moment.
  std::optional<VelFileIdentity> now;
  if (!vel_fs_utils_get_identity(path, now)) return VelDeleteIfSameOutcome::failed;
  if (!now) return VelDeleteIfSameOutcome::deleted;
  if (now != identity) return VelDeleteIfSameOutcome::changed;
  std::optional<std::string> aside = vel_fs_utils_move_aside(path);
  if (!aside && g_last_errno == ENOTSUP) {
    // A file system that cannot move it aside without replacing cannot be
    // shared safely; what is this file's is still deleted, compared just
    // before.
    vel_error_clear();
    if (!vel_fs_utils_get_identity(path, now)) return VelDeleteIfSameOutcome::failed;
    if (now && now != identity) return VelDeleteIfSameOutcome::changed;
    return !now || vel_fs_utils_delete_file_if_exists(path) ? VelDeleteIfSameOutcome::deleted
                                                            : VelDeleteIfSameOutcome::failed;
  }
  if (!aside) {
    if (g_last_errno != ENOENT) return VelDeleteIfSameOutcome::failed;
    vel_error_clear();
    return VelDeleteIfSameOutcome::deleted;
  }
  std::optional<VelFileIdentity> moved;
  if (vel_fs_utils_get_identity(*aside, moved) && moved == identity) {
    if (vel_fs_utils_delete_file_if_exists(*aside)) return VelDeleteIfSameOutcome::deleted;
    const std::string reason = vel_error_get();
    if (vel_fs_utils_rename_without_replacing(*aside, path)) {
      vel_error_set(reason.c_str());
      return VelDeleteIfSameOutcome::failed;
    }
  } else if (vel_fs_utils_rename_without_replacing(*aside, path)) {
    vel_error_clear();
    return VelDeleteIfSameOutcome::changed;
  }
  // Yet another file took the name meanwhile; this one stays beside it.
  vel_error_append_utf8_printf("The file was left as %s.", aside->c_str());
  return VelDeleteIfSameOutcome::failed;
}
