// The build's key tool for the shipped layouts. It never prints a key.
//
//   layout-key-tool generate PRIVATE_KEY_OUT PUBLIC_KEY_OUT
//       a new 4096-bit pair; the private key file is readable by its owner only
//   layout-key-tool public PRIVATE_KEY PUBLIC_KEY_OUT
//       the public half of a given private key
//   layout-key-tool pack PRIVATE_KEY LAYOUT_OUT SOURCE_FOLDER
//       the files of the folder (layout.xml first) as a signed layout package
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/package.h"
#include "core/stream.h"
#include "core/zip_access.h"
#include "tools/layout_keys.h"

namespace {

// Prints the failed step and then the recorded library error, if any; returns 1 so main can return
// it directly, while usage errors exit with 2.
int fail(const std::string& what) {
  std::fprintf(stderr, "layout-key-tool: %s\n", what.c_str());
  const char* reason = vel_error_get();
  if (reason[0] != '\0') std::fprintf(stderr, "%s\n", reason);
  return 1;
}

bool read_file(const std::string& path, std::string& bytes) {
  VelGPtr<uint8_t> data;
  size_t length = 0;
  if (!vel_stream_copy_from_file_path_to_memory(path, 0, &data, &length)) return false;
  // Assigning with the length keeps every byte, including any NUL bytes in the file.
  bytes.assign(reinterpret_cast<const char*>(data.get()), length);
  return true;
}

bool write_file(const std::string& path, const std::string& bytes, bool owner_only) {
  VelSafeFileWriter writer;
  if (!writer.open(path)) return false;
  // The mode is narrowed on the writer's descriptor before any key bytes are written, and a
  // failure aborts the write.
  if (owner_only && fchmod(writer.fd(), S_IRUSR | S_IWUSR) != 0) {
    vel_error_set_from_errno();
    return false;
  }
  return writer.write(bytes) && writer.commit();
}

// Entry names relative to the folder, "/" between levels.
bool collect_files(const std::string& folder, const std::string& prefix,
                   std::vector<std::string>& names) {
  // Walks the folder recursively; names starting with "." (including "." and "..") are skipped,
  // and entries that are neither folders nor regular files are left out. For a folder holding
  // layout.xml and img/a.png the names become "layout.xml" and "img/a.png". The first error stops
  // the walk, and the folder is closed on every path.
  DIR* dir = vel_fs_utils_open_folder(folder);
  if (dir == nullptr) return false;
  bool ok = true;
  for (;;) {
    std::optional<std::string> name;
    // False means a read error; true with no name means the end of the folder.
    if (!vel_fs_utils_next_folder_entry(dir, name)) {
      ok = false;
      break;
    }
    if (!name) break;
    if (*name == "." || *name == ".." || (*name)[0] == '.') continue;
    std::string path = vel_fs_utils_create_path_in_folder(folder, *name);
    VelFsInfo info;
    if (!vel_fs_utils_get_info(path, info)) {
      ok = false;
      break;
    }
    if (info.is_folder) {
      if (!collect_files(path, prefix + *name + "/", names)) {
        ok = false;
        break;
      }
    } else if (info.is_regular_file) {
      names.push_back(prefix + *name);
    }
  }
  vel_fs_utils_close_folder(dir);
  return ok;
}

bool make_zip(const std::string& folder, std::string& zip_bytes) {
  std::vector<std::string> names;
  if (!collect_files(folder, "", names)) return false;
  // layout.xml first, then the rest in a stable order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Exactly one side being layout.xml puts it first; otherwise names go in byte order, e.g.
    // b.png, layout.xml, a/x.xml become layout.xml, a/x.xml, b.png.
    if ((a == "layout.xml") != (b == "layout.xml")) return a == "layout.xml";
    return a < b;
  });
  // Only a top-level layout.xml counts; img/layout.xml sorts among the rest and fails this check.
  if (names.empty() || names.front() != "layout.xml") {
    vel_error_set("The folder has no layout.xml.");
    return false;
  }
  // All files are read before the archive exists, so a read failure leaves nothing to discard.
  std::vector<std::string> contents(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!read_file(vel_fs_utils_create_path_in_folder(folder, names[i]), contents[i])) return false;
  }
  zip_source_t* source = vel_zip_create_buffer_source(nullptr, 0);
  if (source == nullptr) return false;
  // The extra reference keeps the buffer source alive after closing the archive releases its own
  // one, so its bytes can be copied out below.
  zip_source_keep(source);
  zip_t* archive = vel_zip_open_archive_from_source(source, ZIP_CREATE | ZIP_TRUNCATE);
  if (archive == nullptr) {
    // Both references are still ours.
    vel_zip_free_source(source);
    vel_zip_free_source(source);
    return false;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!vel_zip_add_file_to_archive_from_buffer(archive, names[i], false, contents[i].data(),
                                                 contents[i].size())) {
      // Discards the unfinished archive without writing it, then drops the reference kept above.
      zip_discard(archive);
      vel_zip_free_source(source);
      return false;
    }
  }
  // Closing writes the finished archive into the buffer source.
  bool ok = vel_zip_close_archive(archive);
  VelGPtr<uint8_t> data;
  size_t length = 0;
  if (ok) ok = vel_stream_copy_from_zip_source_to_memory(source, true, &data, &length);
  vel_zip_free_source(source);
  if (ok) zip_bytes.assign(reinterpret_cast<const char*>(data.get()), length);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Each command takes an exact count; a known command with the wrong count reaches the message at
  // the end, exit status 2.
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: layout-key-tool generate PRIVATE_KEY_OUT PUBLIC_KEY_OUT\n"
                 "       layout-key-tool public PRIVATE_KEY PUBLIC_KEY_OUT\n"
                 "       layout-key-tool pack PRIVATE_KEY LAYOUT_OUT SOURCE_FOLDER\n");
    return 2;
  }
  std::string command = argv[1];
  if (command == "generate" && argc == 4) {
    std::optional<LayoutKeyPair> pair = generate_layout_key_pair();
    if (!pair) return fail("could not make a key pair");
    // Only the private key file is made owner-only; the public key gets the writer's usual mode.
    if (!write_file(argv[2], pair->private_key, true))
      return fail("could not write the private key");
    if (!write_file(argv[3], pair->public_key, false))
      return fail("could not write the public key");
    return 0;
  }
  if (command == "public" && argc == 4) {
    std::string private_key;
    if (!read_file(argv[2], private_key)) return fail("could not read the private key");
    std::optional<std::string> public_key = public_key_from_private_key(private_key);
    if (!public_key) return fail("the private key file holds no RSA key pair");
    if (!write_file(argv[3], *public_key, false)) return fail("could not write the public key");
    return 0;
  }
  if (command == "pack" && argc == 5) {
    std::string private_key;
    if (!read_file(argv[2], private_key)) return fail("could not read the private key");
    std::string payload;
    // The zip of the folder becomes the payload, signed with the private key read above.
    if (!make_zip(argv[4], payload)) return fail(std::string("could not pack ") + argv[4]);
    if (!vel_package_encode_to_file(argv[3], VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_SIGNED,
                                    vel_disguise_generate_key(), private_key.data(),
                                    private_key.size(), payload.data(), payload.size())) {
      return fail(std::string("could not write ") + argv[3]);
    }
    return 0;
  }
  std::fprintf(stderr, "layout-key-tool: unknown command or wrong arguments\n");
  return 2;
}
