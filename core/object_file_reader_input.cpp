#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file_reader_private.h"

namespace vel_object_file_reader_internal {

bool broken() {
  vel_error_set_file_io_reading_broken_file();
  return false;
}

Input::~Input() {
  if (fd_ >= 0) ::close(fd_);
}

// The opening checked the file regular, so its size is known.
bool Input::open(const std::string& path) {
  fd_ = vel_fs_utils_open_regular_file_for_reading(path, 0, &size_);
  if (fd_ < 0) return false;
  size_known_ = true;
  return true;
}

bool Input::open_in_folder(int folder_fd, const char* name, const std::string& path) {
  fd_ = vel_fs_utils_open_regular_file_in_folder(folder_fd, name, path, &size_);
  if (fd_ < 0) return false;
  size_known_ = true;
  return true;
}

void Input::open_bytes(std::string_view bytes) {
  buffer_.reset(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  capacity_ = len_ = bytes.size();
  size_known_ = true;
  size_ = bytes.size();
}

// Copies n bytes to the descriptor without holding them in memory. A
// failed write leaves the errno text behind `write_failure`.
bool Input::copy_to(int out_fd, uint64_t n, const char* write_failure) {
  if (n > remaining()) return broken();
  // What the buffer already holds goes first.
  size_t k = static_cast<size_t>(std::min<uint64_t>(n, len_ - pos_));
  if (!write_all(out_fd, buffer_.get() + pos_, k, write_failure)) return false;
  pos_ += k;
  n -= k;
  if (n == 0) return true;
  // The rest is handed over by the kernel where it can.
  base_ += len_;
  pos_ = 0;
  len_ = 0;
  fill_size_ = kFirstFill;
  while (n > 0 && kernel_copy_) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, size_t{1} << 30));
    loff_t from = static_cast<loff_t>(base_);
    ssize_t done = copy_file_range(fd_, &from, out_fd, nullptr, want, 0);
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
        vel_error_set_from_errno();
        vel_error_append(write_failure);
        return false;
      }
      // Other failures are told apart by the plain copy below.
      kernel_copy_ = false;
      break;
    }
    if (done == 0) return at_end();
    base_ += static_cast<uint64_t>(done);
    n -= static_cast<uint64_t>(done);
  }
  while (n > 0) {
    size_t got;
    if (!more(&got)) return false;
    if (got == 0) return at_end();
    k = static_cast<size_t>(std::min<uint64_t>(n, len_));
    if (!write_all(out_fd, buffer_.get(), k, write_failure)) return false;
    pos_ = k;
    n -= k;
  }
  return true;
}

// Moves what is left to the front of the buffer and reads more behind it;
// `got` is 0 at the end of the file.
bool Input::more(size_t* got) {
  // Bytes given whole have nothing behind them.
  if (fd_ < 0) {
    *got = 0;
    return true;
  }
  if (pos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + pos_, len_ - pos_);
    base_ += pos_;
    len_ -= pos_;
    pos_ = 0;
  }
  // The buffer grows with the reads, so small files never need a large one.
  if (capacity_ - len_ < fill_size_ && capacity_ < kBufferSize) {
    const size_t capacity = std::min(kBufferSize, std::max(capacity_ * 2, len_ + fill_size_));
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (len_ > 0) std::memcpy(grown.get(), buffer_.get(), len_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  const size_t want = std::min(capacity_ - len_, fill_size_);
  fill_size_ = std::min(fill_size_ * 2, kBufferSize);
  for (;;) {
    ssize_t n = pread(fd_, buffer_.get() + len_, want, static_cast<off_t>(base_ + len_));
    if (n < 0) {
      if (errno == EINTR) continue;
      vel_error_set_file_io_reading();
      return false;
    }
    *got = static_cast<size_t>(n);
    len_ += *got;
    return true;
  }
}

bool Input::write_all(int fd, const uint8_t* data, size_t n, const char* failure) {
  while (n > 0) {
    ssize_t done = ::write(fd, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      vel_error_set_from_errno();
      vel_error_append(failure);
      return false;
    }
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace vel_object_file_reader_internal
