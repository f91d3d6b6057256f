// Font files of the run's private fontconfig configuration.
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "core/util.h"
#include "core/workspace.h"
#include "printing/printout_painter_private.h"

namespace {

// Digests of files seen in this process, by path, size and modification
// time, so that 200 printouts do not hash the same fonts 200 times.
struct DigestKey {
  // Cache key: a file rewritten under the same path gets a new entry when its size or modification
  // time changes, and is then hashed again.
  std::string path;
  off_t size;
  int64_t mtime_ns;
  bool operator<(const DigestKey& o) const {
    return std::tie(path, size, mtime_ns) < std::tie(o.path, o.size, o.mtime_ns);
  }
};

// Guards digest_cache, which lives for the whole process and is shared by every run; nothing here
// ever removes an entry.
std::mutex digest_mutex;
std::map<DigestKey, std::array<uint8_t, VEL_MD5_DIGEST_SIZE>> digest_cache;

// Looks the key up under the lock, and on a miss hashes the file with the lock released so a slow
// read holds up no other thread; two threads missing at once may both hash, and the later store
// overwrites the earlier one. A failed hash stores nothing.
bool get_digest(const std::string& path, const struct stat& info,
                uint8_t digest[VEL_MD5_DIGEST_SIZE]) {
  // Seconds and nanoseconds are folded into one count, so 1 s plus 5 ns becomes 1000000005.
  DigestKey key{path, info.st_size,
                static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  {
    std::lock_guard<std::mutex> lock(digest_mutex);
    auto it = digest_cache.find(key);
    if (it != digest_cache.end()) {
      std::copy(it->second.begin(), it->second.end(), digest);
      return true;
    }
  }
  if (!vel_util_get_file_md5sum(path, digest)) return false;
  std::array<uint8_t, VEL_MD5_DIGEST_SIZE> copy;
  std::copy(digest, digest + VEL_MD5_DIGEST_SIZE, copy.begin());
  std::lock_guard<std::mutex> lock(digest_mutex);
  digest_cache[key] = copy;
  return true;
}

// Regular files only: a folder or a device is as good as missing, and says
// why below. The check never waits, as fontconfig's open of a FIFO would.
bool stat_font_file(const std::string& path, struct stat& info) {
  const int fd = vel_fs_utils_open_regular_file_for_reading(path, 0, nullptr);
  if (fd < 0 || fstat(fd, &info) != 0) {
    // An open failure other than a missing file appends the message after the error text already
    // set, keeping its reason; a missing file or a failed fstat replaces the text with the
    // message.
    if (fd < 0 && vel_fs_utils_get_last_errno() != ENOENT) {
      vel_error_append_utf8_printf("Missing font file:\n\n%s", path.c_str());
    } else {
      vel_error_set_utf8_printf("Missing font file:\n\n%s", path.c_str());
    }
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

// Linear search of the bundled font table by exact file name; null when nothing matches.
const PrintoutPainterBundledFont* find_bundled_font(const std::string& file_name) {
  for (size_t i = 0; i < vel_printout_painter_bundled_font_count; ++i) {
    if (file_name == vel_printout_painter_bundled_fonts[i].file_name) {
      return &vel_printout_painter_bundled_fonts[i];
    }
  }
  return nullptr;
}

// A bundled font is accepted only as a regular file in the install folder's fonts subfolder whose
// MD5 digest matches its table entry; each failure leaves error text and returns nullopt.
std::optional<std::string> bundled_font_path(const std::string& file_name) {
  const PrintoutPainterBundledFont* font = find_bundled_font(file_name);
  if (font == nullptr) {
    vel_error_set_utf8_printf("No such bundled font file:\n\n%s", file_name.c_str());
    return std::nullopt;
  }
  std::optional<std::string> folder = vel_platform_get_install_folder_path();
  if (!folder.has_value()) {
    vel_error_append("Couldn't find bundled fonts.");
    return std::nullopt;
  }
  std::string path = vel_fs_utils_create_path_in_folder(*folder, "fonts", file_name);
  struct stat info;
  if (!stat_font_file(path, info)) return std::nullopt;
  uint8_t digest[VEL_MD5_DIGEST_SIZE];
  if (!get_digest(path, info, digest)) {
    vel_error_append_utf8_printf("Error when verifying integrity of font file:\n\n%s",
                                 path.c_str());
    return std::nullopt;
  }
  if (!vel_util_verify_md5sum(digest, font->md5)) {
    vel_error_set_utf8_printf("Font file is corrupt:\n\n%s", path.c_str());
    return std::nullopt;
  }
  return path;
}

// Workspace fonts get no digest check: the name must be a plain entry name and the file a regular
// file in the workspace fonts folder.
std::optional<std::string> workspace_font_path(const VelWorkspace* workspace,
                                               const std::string& file_name) {
  // The name comes from a layout: it must not reach outside the fonts folder.
  if (!vel_fs_utils_is_plain_entry_name(file_name)) {
    vel_error_set_utf8_printf("Invalid font file name: %s", file_name.c_str());
    return std::nullopt;
  }
  if (workspace == nullptr || workspace->fonts_folder_path.empty()) {
    vel_error_set("There is no workspace fonts folder.");
    return std::nullopt;
  }
  std::string path = vel_fs_utils_create_path_in_folder(workspace->fonts_folder_path, file_name);
  struct stat info;
  if (!stat_font_file(path, info)) return std::nullopt;
  return path;
}

}  // namespace

// Resolves the path by source, adds the file to the run's own fontconfig configuration, then tells
// the Pango font map that configuration changed so it can use the new file; the notice must follow
// the add. An unknown source, an unconvertible path or a file fontconfig rejects returns false
// with error text.
bool vel_printout_painter_load_font_file(PrintoutPainterContext& context, const std::string& source,
                                         const std::string& file_name) {
  return vel_error_guard([&] {
    std::optional<std::string> path;
    if (source == "bundled") {
      path = bundled_font_path(file_name);
    } else if (source == "workspace") {
      path = workspace_font_path(context.params->workspace, file_name);
    } else {
      vel_error_set_utf8_printf("Unsupported source for font file: %s", source.c_str());
      return false;
    }
    if (!path.has_value()) return false;
    // Fontconfig takes byte paths in the filesystem encoding, which need not be UTF-8.
    std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_osfsenc(*path);
    if (!fs_path.has_value() ||
        !FcConfigAppFontAddFile(context.font_config.get(),
                                reinterpret_cast<const FcChar8*>(fs_path->c_str()))) {
      vel_error_set_utf8_printf("Error when loading font file:\n\n%s", path->c_str());
      return false;
    }
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(context.font_map.get()));
    return true;
  });
}
