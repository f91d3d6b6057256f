/*
 * Exercises the zip wrappers. It opens archives from disk paths, memory buffers, part of an open
 * file and a callback source, then reads, stats, adds and closes entries. Each failure is checked
 * by its null or false result and by the exact text vel_error_get() holds, where outer and inner
 * messages are joined by blank lines. The tests also fix who frees each source: the caller keeps
 * one that an open or add refused, while closing an archive frees the source it took.
 */
#include "core/zip_access.h"

#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/stream.h"
#include "tests/test_support.h"

namespace {

using vel_test::make_zip;

// Copies the whole entry into memory and builds the string from the reported length, so embedded
// zero bytes survive. On failure it returns the marker "<fail>", so a comparison fails with a
// readable value instead of touching an empty buffer.
std::string read_entry(zip_t* archive, const std::string& name) {
  VelGPtr<uint8_t> data;
  size_t length = 0;
  if (!vel_stream_copy_from_zip_file_path_to_memory(archive, name, &data, &length)) return "<fail>";
  return std::string(reinterpret_cast<const char*>(data.get()), length);
}

using ZipAccess = vel_test::TempFolderTest;

TEST_F(ZipAccess, ArchiveBuiltInMemoryReadsBackFromMemoryAndDisk) {
  // 100000 identical bytes compress far below their size, which is what lets the comp_size check
  // below hold.
  const std::string big(100000, 'z');
  const std::string zip = make_zip({{"layout.xml", "<layout/>"}, {"img/logo.png", big}});
  const std::string file = write("a.zip", zip);

  zip_t* from_disk = vel_zip_open_archive_for_reading(file);
  ASSERT_NE(from_disk, nullptr) << vel_error_get();
  zip_t* from_memory = vel_zip_open_archive_for_reading_from_buffer(zip.data(), zip.size());
  ASSERT_NE(from_memory, nullptr);
  // The same checks run on both handles, so an archive opened from the file and one opened from
  // the buffer must report identical entries, contents and sizes.
  for (zip_t* archive : {from_disk, from_memory}) {
    EXPECT_EQ(zip_get_num_entries(archive, 0), 2);
    EXPECT_EQ(read_entry(archive, "layout.xml"), "<layout/>");
    EXPECT_EQ(read_entry(archive, "img/logo.png"), big);
    zip_stat_t st;
    ASSERT_TRUE(vel_zip_stat_file(archive, "img/logo.png", &st));
    EXPECT_EQ(st.size, big.size());
    EXPECT_LT(st.comp_size, big.size());
  }
  // Read-only archives refuse changes.
  EXPECT_FALSE(vel_zip_add_file_to_archive_from_buffer(from_memory, "x", false, "x", 1));
  // The add fails two layers down, so the message stacks the buffer wrapper, the source wrapper
  // and the library's reason, in that order.
  EXPECT_STREQ(vel_error_get(),
               "Could not add file from buffer.\n\nCould not add file from source.\n\n"
               "Read-only archive");
  EXPECT_TRUE(vel_zip_close_archive(from_disk));
  EXPECT_TRUE(vel_zip_close_archive(from_memory));
  // Closing a null archive counts as success, so cleanup paths need no null check.
  EXPECT_TRUE(vel_zip_close_archive(nullptr));
}

TEST_F(ZipAccess, OpeningFailures) {
  const std::string not_zip = write("not.zip", std::string(200, 'x'));
  // The file exists but its 200 bytes hold no zip structure, so the disk open adds its own outer
  // line over the source-level failure.
  EXPECT_EQ(vel_zip_open_archive_for_reading(not_zip), nullptr);
  EXPECT_STREQ(vel_error_get(),
               "Could not open file.\n\nCould not open data from source.\n\nNot a zip archive");

  EXPECT_EQ(vel_zip_open_archive_for_reading(dir_ + "/missing.zip"), nullptr);
  // A missing path fails before any zip parsing and reports the errno text, 2 here.
  EXPECT_STREQ(vel_error_get(), "Cannot open file.\n\nError 2: No such file or directory");

  const std::string garbage(100, 'g');
  EXPECT_EQ(vel_zip_open_archive_for_reading_from_buffer(garbage.data(), garbage.size()), nullptr);
  EXPECT_STREQ(vel_error_get(), "Could not open data from source.\n\nNot a zip archive");

  // The caller still owns a source the archive did not take.
  zip_source_t* source = vel_zip_create_buffer_source(garbage.data(), garbage.size());
  ASSERT_NE(source, nullptr);
  // The failed open leaves the source unowned by any archive, so it can still be stat-ed (size
  // 100) and must be freed by the test.
  EXPECT_EQ(vel_zip_open_archive_for_reading_from_source(source), nullptr);
  EXPECT_STREQ(vel_error_get(), "Could not open data from source.\n\nNot a zip archive");
  zip_stat_t st;
  EXPECT_TRUE(vel_zip_stat_source(source, &st));
  EXPECT_EQ(st.size, garbage.size());
  vel_zip_free_source(source);
}

TEST_F(ZipAccess, EntryNamesAreExact) {
  const std::string zip = make_zip({{"Entry.txt", "e"}});
  zip_t* archive = vel_zip_open_archive_for_reading_from_buffer(zip.data(), zip.size());
  ASSERT_NE(archive, nullptr);
  // Lookup is case-sensitive, so differently cased names give "No such file" for both open and
  // stat.
  EXPECT_EQ(vel_zip_open_file(archive, "entry.txt"), nullptr);
  EXPECT_STREQ(vel_error_get(), "Could not open compressed file.\n\nNo such file");
  zip_stat_t st;
  EXPECT_FALSE(vel_zip_stat_file(archive, "ENTRY.TXT", &st));
  EXPECT_STREQ(vel_error_get(), "Could not stat compressed file.\n\nNo such file");

  zip_file_t* file = vel_zip_open_file(archive, "Entry.txt");
  ASSERT_NE(file, nullptr);
  char buf[8];
  size_t count = 0;
  ASSERT_TRUE(vel_zip_read_from_file(file, buf, sizeof buf, &count));
  EXPECT_EQ(std::string(buf, count), "e");
  // At the end of the entry a read still succeeds but sets count to 0, which is how end of data is
  // told apart from an error.
  ASSERT_TRUE(vel_zip_read_from_file(file, buf, sizeof buf, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(vel_zip_close_file(file));
  EXPECT_TRUE(vel_zip_close_file(nullptr));
  EXPECT_TRUE(vel_zip_close_archive(archive));
}

TEST_F(ZipAccess, AddingTwiceNeedsOverwrite) {
  zip_source_t* target = vel_zip_create_buffer_source(nullptr, 0);
  // The extra reference keeps target alive after the archive's close releases it, so the written
  // bytes can be copied out afterwards.
  zip_source_keep(target);
  zip_t* archive = vel_zip_open_archive_from_source(target, ZIP_CREATE | ZIP_TRUNCATE);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(vel_zip_add_file_to_archive_from_buffer(archive, "Ünïcode.txt", false, "first", 5));
  // Without the overwrite flag a second add under the same name is refused, even with different
  // contents.
  EXPECT_FALSE(vel_zip_add_file_to_archive_from_buffer(archive, "Ünïcode.txt", false, "x", 1));
  EXPECT_STREQ(vel_error_get(),
               "Could not add file from buffer.\n\nCould not add file from source.\n\n"
               "File already exists");
  // With overwrite set the entry is replaced rather than added, so the reopened archive holds one
  // entry with "second".
  ASSERT_TRUE(vel_zip_add_file_to_archive_from_buffer(archive, "Ünïcode.txt", true, "second", 6));

  // A source the archive refused stays the caller's to free.
  zip_source_t* spare = vel_zip_create_buffer_source("s", 1);
  EXPECT_FALSE(vel_zip_add_file_to_archive_from_source(archive, "Ünïcode.txt", false, spare));
  EXPECT_STREQ(vel_error_get(), "Could not add file from source.\n\nFile already exists");
  vel_zip_free_source(spare);
  ASSERT_TRUE(vel_zip_close_archive(archive));

  VelGPtr<uint8_t> data;
  size_t length = 0;
  // The archive's bytes exist only in target after close, so they are copied out before the test
  // drops its reference.
  ASSERT_TRUE(vel_stream_copy_from_zip_source_to_memory(target, true, &data, &length));
  vel_zip_free_source(target);
  zip_t* back = vel_zip_open_archive_for_reading_from_buffer(data.get(), length);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(zip_get_num_entries(back, 0), 1);
  EXPECT_EQ(read_entry(back, "Ünïcode.txt"), "second");
  EXPECT_TRUE(vel_zip_close_archive(back));
}

// An archive embedded in a larger file, as packages carry their payload.
TEST_F(ZipAccess, FileSourceOverPartOfAFile) {
  const std::string zip = make_zip({{"inner", "payload"}});
  const std::string path = write("pkg", "HEADER----" + zip + "TRAILER");
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Offset 10 skips "HEADER----" and the length stops the source before "TRAILER", so libzip sees
  // exactly the embedded archive.
  zip_source_t* source =
      vel_zip_create_filep_source(file, 10, static_cast<zip_int64_t>(zip.size()));
  ASSERT_NE(source, nullptr);
  zip_t* archive = vel_zip_open_archive_for_reading_from_source(source);
  ASSERT_NE(archive, nullptr) << vel_error_get();
  EXPECT_EQ(read_entry(archive, "inner"), "payload");
  // Closing the archive frees the source, which closes the file.
  EXPECT_TRUE(vel_zip_close_archive(archive));
}

// A source that cannot be written makes the archive's close fail; the
// archive must still be freed exactly once (the sanitizer run checks).
TEST_F(ZipAccess, FailingCloseStillFreesTheArchive) {
  // An empty, seekable source whose every write step fails.
  struct State {
    // Holds the error the callback reports back when libzip asks for it with ZIP_SOURCE_ERROR.
    zip_error_t error;
  } state;
  zip_error_init(&state.error);
  auto callback = [](void* user, void* data, zip_uint64_t len,
                     zip_source_cmd_t cmd) -> zip_int64_t {
    auto* s = static_cast<State*>(user);
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        // Advertising the write commands makes libzip treat the source as writable, so the archive
        // opens with ZIP_CREATE and only fails later, at commit.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
            ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_SUPPORTS,
            -1);
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // Reporting size 0 makes the source look like an empty file, so ZIP_CREATE starts a new
        // archive instead of failing to parse one.
        st->size = 0;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SEEK:
        // Offsets are computed against length 0, so any seek that lands beyond 0 is rejected
        // through s->error.
        return zip_source_seek_compute_offset(0, 0, data, len, &s->error) < 0 ? -1 : 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
      default:
        // Every unlisted command, including each write step, fails with ZIP_ER_WRITE and EROFS,
        // which yields the "Read-only file system" text checked below.
        zip_error_set(&s->error, ZIP_ER_WRITE, EROFS);
        return -1;
    }
  };
  zip_source_t* source = vel_zip_create_function_source(callback, &state);
  ASSERT_NE(source, nullptr);
  zip_t* archive = vel_zip_open_archive_from_source(source, ZIP_CREATE);
  ASSERT_NE(archive, nullptr) << vel_error_get();
  ASSERT_TRUE(vel_zip_add_file_to_archive_from_buffer(archive, "a", false, "abc", 3));
  // Close must write the added entry, the write fails, and the close reports false.
  EXPECT_FALSE(vel_zip_close_archive(archive));
  EXPECT_STREQ(vel_error_get(), "Write error: Read-only file system");
  // Finalized only after the archive is closed, since the callback writes into this error until
  // then.
  zip_error_fini(&state.error);
}

TEST_F(ZipAccess, SourceReadsAndTheirFailures) {
  const std::string bytes = "0123456789";
  zip_source_t* source = vel_zip_create_buffer_source(bytes.data(), bytes.size());
  char buf[4];
  size_t count = 99;
  // Reading a source that was never opened fails and resets count from 99 to 0.
  EXPECT_FALSE(vel_zip_read_from_source(source, buf, sizeof buf, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Error reading source data.\n\n"));
  ASSERT_TRUE(vel_zip_open_source(source));
  ASSERT_TRUE(vel_zip_read_from_source(source, buf, sizeof buf, &count));
  EXPECT_EQ(std::string(buf, count), "0123");
  EXPECT_TRUE(vel_zip_close_source(source));
  // A second close of the same source fails, so closes cannot be repeated blindly.
  EXPECT_FALSE(vel_zip_close_source(source));
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Could not close source.\n\n"));
  vel_zip_free_source(source);
  vel_zip_free_source(nullptr);

  // A stream opens its source at the first read, not before.
  zip_source_t* empty = vel_zip_create_buffer_source(nullptr, 0);
  auto stream = vel_input_stream_new_for_zip_source(empty, true);
  // The stream starts with its source unopened; the flag clears once the first read opens it, even
  // when that read finds no data.
  EXPECT_TRUE(stream->open_on_first_read);
  size_t n = 0;
  EXPECT_TRUE(vel_input_stream_read(stream.get(), buf, sizeof buf, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(stream->open_on_first_read);
  stream.reset();
  vel_zip_free_source(empty);
}

}  // namespace
