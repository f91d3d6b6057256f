// Helpers shared by the libFuzzer targets: the input as a file, a scratch
// folder, the record comparisons their properties need, and a failure that
// says why before it aborts (libFuzzer keeps the input that aborted).
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/langstr.h"
#include "core/remark.h"
#include "core/text_sheet.h"

namespace vel_fuzz {

inline void remove_scratch_folder();

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\nerror text: %s\n", what, vel_error_get());
  remove_scratch_folder();
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// A failed read always says why.
inline void check_failure_has_reason(const char* what) {
  if (vel_error_get()[0] == '\0') fail(what);
}

// The input as a memory file, seen through its /proc path, so no disk is
// touched for it. Closed with the object.
class InputFile {
 public:
  InputFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    size_t done = 0;
    while (done < size) {
      ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~InputFile() { close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

inline std::string& scratch_folder_name() {
  static std::string name;
  return name;
}

inline void remove_scratch_folder() {
  const std::string& folder = scratch_folder_name();
  if (folder.empty()) return;
  if (GDir* d = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) {
      const std::string path = folder + "/" + name;
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        // One level deep at most: the data folder of the throwaway key.
        if (GDir* inner = g_dir_open(path.c_str(), 0, nullptr)) {
          while (const char* n = g_dir_read_name(inner)) g_remove((path + "/" + n).c_str());
          g_dir_close(inner);
        }
      }
      g_remove(path.c_str());
    }
    g_dir_close(d);
  }
  g_remove(folder.c_str());
}

// A folder of this process for written files: in /dev/shm where there is one,
// where syncing costs nothing. Removed when the process exits or a property
// breaks.
inline const std::string& scratch_folder() {
  std::string& folder = scratch_folder_name();
  if (folder.empty()) {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : g_get_tmp_dir();
    std::string f = base + "/fuzz-" + std::to_string(getpid()) + "-XXXXXX";
    if (g_mkdtemp(f.data()) == nullptr) std::abort();
    folder = f;
    std::atexit(remove_scratch_folder);
  }
  return folder;
}

inline std::string scratch_path(const char* name) {
  return scratch_folder() + "/" + name;
}

inline std::string read_file(const std::string& path) {
  char* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) fail("written file unreadable");
  std::string s(bytes, size);
  g_free(bytes);
  return s;
}

inline void write_file(const std::string& path, std::string_view bytes) {
  if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                           nullptr)) {
    fail("scratch file not written");
  }
}

// Record equality as the files see it: run-time fields (hit rectangles, the
// outdated mark) are left out.
inline bool same(const VelLangstr& a, const VelLangstr& b) {
  return vel_langstr_is_identical(a, b);
}

template <typename T, typename Same>
bool same_list(const VelList<T>& a, const VelList<T>& b, Same same_record) {
  auto i = a.begin();
  auto j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j)
    if (!same_record(**i, **j)) return false;
  return i == a.end() && j == b.end();
}

inline bool same(const VelRemarkList& a, const VelRemarkList& b) {
  return same_list(a, b, [](const VelRemark& x, const VelRemark& y) {
    return x.code == y.code && same(x.description, y.description);
  });
}

inline bool same(const VelCodeset& a, const VelCodeset& b) {
  return same(a.name, b.name) && same(a.author, b.author) && a.version == b.version &&
         same(a.remarks, b.remarks);
}

inline bool same(const VelTextSheetSegment& a, const VelTextSheetSegment& b) {
  auto same_field = [](const VelTextSheetField& x, const VelTextSheetField& y) {
    return x.type == y.type && same(x.text, y.text) && x.selected == y.selected;
  };
  auto same_row = [&](const VelTextSheetRow& x, const VelTextSheetRow& y) {
    return same(x.header, y.header) && same_list(x.fields, y.fields, same_field);
  };
  auto same_block = [&](const VelTextSheetBlock& x, const VelTextSheetBlock& y) {
    return same(x.header, y.header) && same_list(x.rows, y.rows, same_row);
  };
  return same(a.header, b.header) && same_list(a.blocks, b.blocks, same_block);
}

}  // namespace vel_fuzz
