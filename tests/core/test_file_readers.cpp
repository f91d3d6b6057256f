// Every reader of a named file against what it cannot read: a FIFO nobody
// writes to, a sparse file past its cap and a folder. Each answers at once
// with a message naming the file, inside a child whose address space is
// limited, so that a reader that waits or reads without end fails the case
// instead of the test program.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/codeset_file.h"
#include "core/csv.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/template.h"
#include "core/workspace.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { fifo, over_cap, folder };

// Reads the file at the path the way the program does; false with the error
// text when it refuses it.
using ReadFn = std::function<bool(const std::string& path)>;

struct Reader {
  const char* name;
  // The path the reader takes, relative to the test's folder.
  const char* entry;
  // 0: the reader has no cap and must refuse a file of many gigabytes by
  // its content.
  uint64_t cap;
  ReadFn read;
  // A listing passes over what it cannot read: no message, no entry.
  bool listing = false;
};

uint64_t virtual_memory_size() {
  FILE* status = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (status != nullptr) {
    if (std::fscanf(status, "%lu", &pages) != 1) pages = 0;
    std::fclose(status);
  }
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void make_entry(const std::string& path, Kind kind, uint64_t cap) {
  fs::create_directories(fs::path(path).parent_path());
  switch (kind) {
    case Kind::fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Kind::folder:
      fs::create_directory(path);
      break;
    case Kind::over_cap: {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      // Sparse: no disk space, but the size of a huge file.
      const uint64_t size = cap != 0 ? cap + 1 : uint64_t{8} << 30;
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
      close(fd);
      break;
    }
  }
}

std::string size_text(uint64_t cap) {
  return std::to_string(cap >> 20) + " MiB";
}

class FileReadersTest : public vel_test::TempFolderTest {
 protected:
  // Where the child leaves its error text.
  std::string path_of_result() const { return path("child-message"); }
};

TEST_F(FileReadersTest, EveryReaderRefusesFifosHugeFilesAndFoldersAtOnce) {
  const fs::path config = fs::path(dir_) / "config";
  const fs::path workspace_folder = fs::path(dir_) / "workspace";
  fs::create_directories(workspace_folder);
  VelWorkspaceUserFoldersScope user_folders(
      VelWorkspaceUserFolders{(fs::path(dir_) / "home").string(), config.string()});

  const Reader readers[] = {
      {"pointer file", "config/velmoranth/velmoranth.xml", VEL_FS_XML_FILE_MAX_SIZE,
       [](const std::string&) {
         std::optional<std::string> saved;
         return vel_workspace_get_saved_folder_path(saved);
       }},
      {"settings", "workspace/settings.xml", VEL_FS_XML_FILE_MAX_SIZE,
       [&](const std::string&) {
         std::unique_ptr<VelSettings> settings = vel_settings_new(workspace_folder.string());
         return settings && vel_settings_load(*settings, VEL_SETTINGS_GROUP_ALL);
       }},
      {"template list", "workspace/templates/t.template", VEL_FS_XML_FILE_MAX_SIZE,
       [&](const std::string&) {
         std::unique_ptr<VelWorkspace> workspace =
             vel_workspace_open_folder(workspace_folder.string());
         if (!workspace) return false;
         std::unique_ptr<VelTemplateList> list = vel_template_list_load(*workspace);
         return list && list->count() == 0;
       },
       true},
      {"codeset", "c.codeset", VEL_FS_XML_FILE_MAX_SIZE,
       [](const std::string& path) { return vel_codeset_io_read_from_file(path) != nullptr; }},
      {"CSV file", "t.csv", VEL_FS_CSV_FILE_MAX_SIZE,
       [](const std::string& path) { return vel_csv_parse_file(path) != nullptr; }},
      {"object file", "o.velmoranth", 0,
       [](const std::string& path) { return vel_object_file_io_read(path) != nullptr; }},
      {"object file summary", "o.velmoranth", 0,
       [](const std::string& path) { return vel_object_file_io_read_summary(path) != nullptr; }},
      // What a workspace refresh reads, where it listed the folder.
      {"object file summary in its folder", "documents/o.velmoranth", 0,
       [](const std::string& path) {
         const int folder = open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
         if (folder < 0) return false;
         const bool ok =
             vel_object_file_io_read_summary_in_folder(folder, "o.velmoranth", path) != nullptr;
         close(folder);
         return ok;
       }},
      // What the layout editor and the Editor's image import read a chosen
      // image through.
      {"layout logo", "logo.png", VEL_IMAGE_FILE_MAX_SIZE,
       [](const std::string& path) {
         VelGPtr<uint8_t> bytes;
         size_t length = 0;
         return vel_stream_copy_from_file_path_to_memory(path, VEL_IMAGE_FILE_MAX_SIZE, &bytes,
                                                         &length);
       }},
      {"TIFF image", "i.tif", 0,
       [](const std::string& path) {
         int w = 0, h = 0;
         return vel_tiff_decompress_from_file(path.c_str(), &w, &h) != nullptr;
       }},
  };
  for (const Reader& reader : readers) {
    for (Kind kind : {Kind::fifo, Kind::over_cap, Kind::folder}) {
      const char* kind_name = kind == Kind::fifo     ? "FIFO"
                              : kind == Kind::folder ? "folder"
                                                     : "past its cap";
      SCOPED_TRACE(std::string(reader.name) + ", " + kind_name);
      const std::string path = (fs::path(dir_) / reader.entry).string();
      make_entry(path, kind, reader.cap);
      std::string expected;
      if (reader.listing) {
        expected = "";
      } else if (kind != Kind::over_cap) {
        expected = "File \"" + path + "\" is not a regular file.";
      } else if (reader.cap != 0) {
        expected = "File \"" + path + "\" is larger than " + size_text(reader.cap) +
                   ", the most that is read of such a file.";
      }
      const std::string result = path_of_result();
      const uint64_t limit = virtual_memory_size() + (uint64_t{256} << 20);
      const int status = vel_test::run_in_child([&] {
        struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) return 3;
        // A reader that waits is ended by the alarm.
        alarm(1);
        vel_error_clear();
        const bool ok = reader.read(path);
        FILE* out = std::fopen(result.c_str(), "w");
        if (out == nullptr) return 4;
        std::fputs(vel_error_get(), out);
        std::fclose(out);
        return ok == reader.listing ? 0 : 1;
      });
      EXPECT_EQ(status, 0) << "14 + 128: it waited; 6 + 128: it aborted";
      const std::string message = vel_test::read_all(result);
      if (reader.listing) {
        // The list itself succeeded, without the entry; what was wrong with
        // the entry is of no interest to it.
      } else if (!expected.empty()) {
        EXPECT_NE(message.find(expected), std::string::npos) << message;
      } else {
        EXPECT_NE(message, "");
      }
      fs::remove_all(path);
      fs::remove(result);
    }
  }
}

}  // namespace
