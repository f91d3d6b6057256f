/*
 * Tests the core's streams through a temporary-folder fixture. Input can come from memory,
 * caller-supplied pieces, a file path, an open FILE, a zip entry or a zip source, and output can
 * go to memory, a file path or an open FILE; the copy helpers are tested too. Input is taken by
 * read, skip and get_some, and get_some hands out a pointer and length, with length 0 marking the
 * end. After a false return the message is read from vel_error_get. A handle the caller opened is
 * left open, which the tests prove by using or closing it afterwards. Output to a path replaces
 * its target only on close.
 */
#include "core/stream.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/zip_access.h"
#include "tests/test_support.h"

namespace {

using vel_test::limit_file_size;
using vel_test::list_folder;
using vel_test::make_zip;
using vel_test::read_all;
using vel_test::run_in_child;
using vel_test::write_all;

// Byte i is (i * 7 + i / 251) & 0xff, so i = 1 gives 7 and i = 251 gives (1757 + 1) & 0xff = 222.
// The i * 7 term alone would repeat every 256 bytes. The i / 251 term shifts later bytes, so data
// read from the wrong offset, even one 4096 bytes away, does not match.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// Drains a stream through get_some, recording the piece sizes.
std::string drain(VelInputStream* stream, std::vector<size_t>* pieces = nullptr) {
  std::string out;
  for (;;) {
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!vel_input_stream_get_some(stream, &data, &length)) {
      ADD_FAILURE() << vel_error_get();
      return out;
    }
    if (pieces != nullptr) pieces->push_back(length);
    if (length == 0) return out;
    out.append(reinterpret_cast<const char*>(data), length);
  }
}

using StreamTest = vel_test::TempFolderTest;

// ---- Input streams ----

using InputStream = StreamTest;

// "abcdef": a read of 2 gives "ab" and a skip of 1 passes "c". get_some then hands out the
// remaining 3 bytes inside the caller's block. After that, get_some gives length 0 and read gives
// count 0 while still returning true.
TEST_F(InputStream, MemoryGivesTheWholeRestAtOnceAndSkipsOnlyWithinTheBlock) {
  const char block[] = "abcdef";
  auto stream = vel_input_stream_new_for_memory(block, 6);
  char buf[4];
  size_t count = 0;
  ASSERT_TRUE(vel_input_stream_read(stream.get(), buf, 2, &count));
  EXPECT_EQ(std::string(buf, count), "ab");
  ASSERT_TRUE(vel_input_stream_skip(stream.get(), 1));
  const uint8_t* data = nullptr;
  size_t length = 0;
  ASSERT_TRUE(vel_input_stream_get_some(stream.get(), &data, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(data, reinterpret_cast<const uint8_t*>(block) + 3);  // no copy
  ASSERT_TRUE(vel_input_stream_get_some(stream.get(), &data, &length));
  EXPECT_EQ(length, 0u);
  ASSERT_TRUE(vel_input_stream_read(stream.get(), buf, 4, &count));
  EXPECT_EQ(count, 0u);

  auto small = vel_input_stream_new_for_memory("xyz", 3);
  // A skip past the end fails as a whole: position stays 0 rather than moving to the end. The
  // later skip of exactly 3 shows that reaching the end exactly is allowed.
  EXPECT_FALSE(vel_input_stream_skip(small.get(), 5));
  EXPECT_STREQ(vel_error_get(), "Memory buffer end reached prematurely.");
  EXPECT_EQ(small->position, 0u);
  EXPECT_TRUE(vel_input_stream_skip(small.get(), 3));
  EXPECT_TRUE(vel_input_stream_skip(small.get(), 0));
}

// A caller's source handing out its pieces in place; the skips it was asked for.
struct PieceSource {
  std::vector<std::string> pieces;
  size_t index = 0;
  size_t offset = 0;  // into pieces[index]
  std::vector<uint64_t> skips;
  bool fail = false;

  static bool next(void* context, const uint8_t** data, size_t* length) {
    auto* source = static_cast<PieceSource*>(context);
    if (source->fail) {
      vel_error_set("The source failed.");
      return false;
    }
    *length = 0;
    if (source->index == source->pieces.size()) return true;
    const std::string& piece = source->pieces[source->index++];
    *data = reinterpret_cast<const uint8_t*>(piece.data()) + source->offset;
    *length = piece.size() - source->offset;
    source->offset = 0;
    return true;
  }
  static bool skip(void* context, uint64_t n) {
    auto* source = static_cast<PieceSource*>(context);
    source->skips.push_back(n);
    // With pieces {"abc", "defgh", "ijklm"}, index 2 and offset 0, skip(2) leaves offset 2, so the
    // next piece handed out is "klm". Counts beyond the last piece are dropped, and the skip still
    // returns true.
    while (n > 0 && source->index < source->pieces.size()) {
      const uint64_t here =
          std::min<uint64_t>(n, source->pieces[source->index].size() - source->offset);
      source->offset += here;
      n -= here;
      if (source->offset == source->pieces[source->index].size()) {
        ++source->index;
        source->offset = 0;
      }
    }
    return true;
  }
  std::unique_ptr<VelInputStream> stream() {
    VelInputStreamPieces callbacks;
    callbacks.next = next;
    callbacks.skip = skip;
    callbacks.context = this;
    return vel_input_stream_new_for_pieces(callbacks);
  }
};

// Trace: read 2 gives "ab" from "abc", and get_some gives the leftover "c" in place. read 4 then
// takes "defg" from "defgh", leaving "h" held by the stream. The skip of 3 uses that "h" and asks
// the source for only 2, which passes "ij" and leaves "klm".
TEST_F(InputStream, PiecesAreHandedOnInPlaceAndReadsAndSkipsCrossThem) {
  PieceSource source;
  source.pieces = {"abc", "defgh", "ijklm"};
  auto stream = source.stream();
  char buf[16];
  size_t count = 0;
  ASSERT_TRUE(vel_input_stream_read(stream.get(), buf, 2, &count));
  EXPECT_EQ(std::string(buf, count), "ab");
  const uint8_t* data = nullptr;
  size_t length = 0;
  ASSERT_TRUE(vel_input_stream_get_some(stream.get(), &data, &length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "c");
  EXPECT_EQ(data, reinterpret_cast<const uint8_t*>(source.pieces[0].data()) + 2);  // no copy
  ASSERT_TRUE(vel_input_stream_read(stream.get(), buf, 4, &count));
  EXPECT_EQ(std::string(buf, count), "defg");
  // What the stream holds is passed first; only the rest is the source's.
  ASSERT_TRUE(vel_input_stream_skip(stream.get(), 3));
  EXPECT_EQ(source.skips, std::vector<uint64_t>{2});
  // A zero skip does not reach the source; skips still holds only {2} when checked below.
  ASSERT_TRUE(vel_input_stream_skip(stream.get(), 0));
  ASSERT_TRUE(vel_input_stream_read(stream.get(), buf, sizeof buf, &count));
  EXPECT_EQ(std::string(buf, count), "klm");
  EXPECT_EQ(drain(stream.get()), "");
  EXPECT_EQ(source.skips, std::vector<uint64_t>{2});

  // The source's own error message must reach the caller unchanged, for read as well as for
  // get_some.
  PieceSource failing;
  failing.pieces = {"abc"};
  failing.fail = true;
  auto broken = failing.stream();
  EXPECT_FALSE(vel_input_stream_read(broken.get(), buf, 2, &count));
  EXPECT_STREQ(vel_error_get(), "The source failed.");
  EXPECT_FALSE(vel_input_stream_get_some(broken.get(), &data, &length));
  EXPECT_STREQ(vel_error_get(), "The source failed.");
}

// 10000 bytes come out as 4096 + 4096 + 1808, followed by the final 0.
TEST_F(InputStream, FileComesInPiecesOf4096) {
  const std::string bytes = pattern(10000);
  write_all(path("f"), bytes);
  auto stream = vel_input_stream_new_for_file_path(path("f"));
  std::vector<size_t> pieces;
  EXPECT_EQ(drain(stream.get(), &pieces), bytes);
  EXPECT_EQ(pieces, (std::vector<size_t>{4096, 4096, 1808, 0}));

  // A caller's file is read from where it stands and stays open.
  FILE* file = std::fopen(path("f").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  auto borrowed = vel_input_stream_new_for_file(file);
  // Skipping 9990 of the 10000 bytes leaves the last 10.
  ASSERT_TRUE(vel_input_stream_skip(borrowed.get(), 9990));
  EXPECT_EQ(drain(borrowed.get()), bytes.substr(9990));
  // The FILE stays usable after the stream is destroyed: fseek and fclose both succeed, so the
  // stream did not close it.
  vel_input_stream_destroy(borrowed.release());
  EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fclose(file), 0);
}

TEST_F(InputStream, FailuresOfFileStreams) {
  // The stream is created even for a missing file; the failure shows only at the first read or
  // skip.
  auto missing = vel_input_stream_new_for_file_path(path("missing"));
  ASSERT_NE(missing, nullptr);
  char buf[8];
  size_t count = 99;
  EXPECT_FALSE(vel_input_stream_read(missing.get(), buf, sizeof buf, &count));
  EXPECT_STREQ(vel_error_get(), "Opening input file failed.");
  // count starts at 99, so this proves a failed read sets it to 0.
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(vel_input_stream_skip(missing.get(), 1));
  EXPECT_STREQ(vel_error_get(), "Opening input file failed.");

  // A file that cannot be read sets its error indicator.
  FILE* write_only = std::fopen(path("w").c_str(), "wb");
  ASSERT_NE(write_only, nullptr);
  auto unreadable = vel_input_stream_new_for_file(write_only);
  EXPECT_FALSE(vel_input_stream_read(unreadable.get(), buf, sizeof buf, &count));
  EXPECT_STREQ(vel_error_get(), "File read error.");
  std::fclose(write_only);
}

TEST_F(InputStream, ZipEntries) {
  const std::string big = pattern(5000);
  const std::string zip = make_zip({{"a.txt", "hello"}, {"dir/big.bin", big}});
  zip_t* archive = vel_zip_open_archive_for_reading_from_buffer(zip.data(), zip.size());
  ASSERT_NE(archive, nullptr);

  auto stream = vel_input_stream_new_for_zip_file_path(archive, "dir/big.bin");
  ASSERT_TRUE(vel_input_stream_skip(stream.get(), 1500));
  std::vector<size_t> pieces;
  EXPECT_EQ(drain(stream.get(), &pieces), big.substr(1500));
  // Unlike a file stream, the 3500 bytes left after the skip come as one piece.
  EXPECT_EQ(pieces, (std::vector<size_t>{3500, 0}));

  auto short_entry = vel_input_stream_new_for_zip_file_path(archive, "a.txt");
  // The entry has 5 bytes, so a skip of 6 fails. A skip of 0 on the same stream still succeeds.
  EXPECT_FALSE(vel_input_stream_skip(short_entry.get(), 6));
  EXPECT_STREQ(vel_error_get(), "Premature end of data stream.");
  EXPECT_TRUE(vel_input_stream_skip(short_entry.get(), 0));

  // Entry names are matched as given, so "A.TXT" does not find "a.txt". The failure shows at the
  // first read.
  auto missing = vel_input_stream_new_for_zip_file_path(archive, "A.TXT");
  char buf[4];
  size_t count = 0;
  EXPECT_FALSE(vel_input_stream_read(missing.get(), buf, sizeof buf, &count));
  EXPECT_STREQ(vel_error_get(), "Opening compressed input file failed.");

  // An entry the caller opened stays the caller's.
  zip_file_t* file = vel_zip_open_file(archive, "a.txt");
  ASSERT_NE(file, nullptr);
  auto borrowed = vel_input_stream_new_for_zip_file(file);
  EXPECT_EQ(drain(borrowed.get()), "hello");
  borrowed.reset();
  // The close succeeds after the stream is gone, so the stream left the caller's entry open.
  EXPECT_TRUE(vel_zip_close_file(file));

  VelGPtr<uint8_t> data;
  size_t length = 0;
  ASSERT_TRUE(vel_stream_copy_from_zip_file_path_to_memory(archive, "a.txt", &data, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), length), "hello");
  // The copy adds a zero byte after the data, one past length.
  EXPECT_EQ(data.get()[length], 0);

  // Streams on entries of the archive are destroyed before the archive itself is closed.
  stream.reset();
  short_entry.reset();
  missing.reset();
  EXPECT_TRUE(vel_zip_close_archive(archive));
}

TEST_F(InputStream, ZipSourcesOpenedByTheStreamOrByTheCaller) {
  const std::string bytes = pattern(9000);
  zip_source_t* source = vel_zip_create_buffer_source(bytes.data(), bytes.size());
  ASSERT_NE(source, nullptr);

  VelGPtr<uint8_t> data;
  size_t length = 0;
  // With true, the copy opens the source itself and closes it again.
  ASSERT_TRUE(vel_stream_copy_from_zip_source_to_memory(source, true, &data, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), length), bytes);
  // The stream closed what it opened, so the source opens again.
  ASSERT_TRUE(vel_zip_open_source(source));
  // With false, the stream uses the source the caller just opened; skipping 8999 of the 9000 bytes
  // leaves 1.
  auto stream = vel_input_stream_new_for_zip_source(source, false);
  ASSERT_TRUE(vel_input_stream_skip(stream.get(), 8999));
  EXPECT_EQ(drain(stream.get()), bytes.substr(8999));
  EXPECT_FALSE(vel_input_stream_skip(stream.get(), 1));
  EXPECT_STREQ(vel_error_get(), "Premature end of data stream.");
  stream.reset();
  // ...and is left open by a stream that did not open it.
  EXPECT_TRUE(vel_zip_close_source(source));
  vel_zip_free_source(source);
}

// ---- Output streams ----

using OutputStream = StreamTest;

TEST_F(OutputStream, MemoryData) {
  auto untouched = vel_output_stream_new_for_memory();
  size_t length = 99;
  // Even with nothing written, the stream gives a non-null buffer holding just a zero byte, with
  // length 0.
  VelGPtr<uint8_t> data = vel_output_stream_get_memory_data(untouched.get(), &length);
  EXPECT_EQ(length, 0u);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data.get()[0], 0);

  auto stream = vel_output_stream_new_for_memory();
  // A null pointer with length 0 is accepted. The zero byte inside "ab\0" is kept, so five bytes
  // result.
  EXPECT_TRUE(vel_output_stream_write(stream.get(), nullptr, 0));
  EXPECT_TRUE(vel_output_stream_write(stream.get(), "ab\0", 3));
  EXPECT_TRUE(vel_output_stream_write(stream.get(), "cd", 2));
  EXPECT_TRUE(vel_output_stream_close(stream.get()));
  data = vel_output_stream_get_memory_data(stream.get(), &length);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), length), std::string("ab\0cd", 5));
  EXPECT_EQ(data.get()[5], 0);
  // The stream gave its bytes up.
  VelGPtr<uint8_t> again = vel_output_stream_get_memory_data(stream.get(), &length);
  EXPECT_EQ(length, 0u);
}

// The target keeps "old" while data is being written and gets "new bytes" only on close. A second
// close still succeeds, and a write after close fails.
TEST_F(OutputStream, PathTargetChangesOnlyWhenClosed) {
  const std::string target = path("t");
  write_all(target, "old");
  auto stream = vel_output_stream_new_for_file_path(target);
  EXPECT_EQ(*stream->path, target);
  ASSERT_TRUE(vel_output_stream_write(stream.get(), "new bytes", 9));
  EXPECT_EQ(read_all(target), "old");
  ASSERT_TRUE(vel_output_stream_close(stream.get()));
  EXPECT_EQ(read_all(target), "new bytes");
  EXPECT_TRUE(vel_output_stream_close(stream.get()));
  EXPECT_FALSE(vel_output_stream_write(stream.get(), "x", 1));
  vel_output_stream_destroy(stream.release());
  EXPECT_EQ(read_all(target), "new bytes");

  // Abandoned without closing: an interrupted write changes nothing.
  auto abandoned = vel_output_stream_new_for_file_path(target);
  ASSERT_TRUE(vel_output_stream_write(abandoned.get(), "half", 4));
  abandoned.reset();
  EXPECT_EQ(read_all(target), "new bytes");
  // Only "t" is left, so the abandoned stream leaves no extra file behind in the folder.
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"t"});
}

TEST_F(OutputStream, FailuresAreReportedAtWriteAndClose) {
  // The folder "missing" does not exist, so the first write fails, and every later close fails
  // too.
  auto nowhere = vel_output_stream_new_for_file_path(path("missing/t"));
  EXPECT_FALSE(vel_output_stream_write(nowhere.get(), "x", 1));
  EXPECT_STREQ(
      vel_error_get(),
      "Creating file failed.\n\nCannot create file.\n\nError 2: No such file or directory");
  EXPECT_FALSE(vel_output_stream_close(nowhere.get()));
  EXPECT_FALSE(vel_output_stream_close(nowhere.get()));

  // A caller's file that cannot be written; it stays open for the caller.
  write_all(path("ro"), "");
  FILE* read_only = std::fopen(path("ro").c_str(), "rb");
  ASSERT_NE(read_only, nullptr);
  auto stream = vel_output_stream_new_for_file(read_only);
  EXPECT_FALSE(vel_output_stream_write(stream.get(), "x", 1));
  EXPECT_STREQ(vel_error_get(), "File write error.\n\nError 9: Bad file descriptor");
  EXPECT_FALSE(vel_output_stream_close(stream.get()));
  stream.reset();
  // fclose succeeds after the stream is destroyed, so the stream did not close the read-only file.
  EXPECT_EQ(std::fclose(read_only), 0);

  // A caller's writable file is flushed by close and left open.
  FILE* file = std::fopen(path("w").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  auto to_file = vel_output_stream_new_for_file(file);
  ASSERT_TRUE(vel_output_stream_write(to_file.get(), "abc", 3));
  // close flushes, so "abc" is on disk before the caller's fclose. The fputc after the stream is
  // gone shows the file is still open.
  ASSERT_TRUE(vel_output_stream_close(to_file.get()));
  EXPECT_EQ(read_all(path("w")), "abc");
  to_file.reset();
  EXPECT_EQ(std::fputc('d', file), 'd');
  EXPECT_EQ(std::fclose(file), 0);
  EXPECT_EQ(read_all(path("w")), "abcd");
}

// ---- Copies ----

using StreamCopy = StreamTest;

// The 300000-byte copy must overwrite "previous" in place of the old contents and must create
// "new". Afterwards the folder holds only the three named files.
TEST_F(StreamCopy, FileToFileReplacesTheTarget) {
  const std::string bytes = pattern(300000);
  write_all(path("src"), bytes);
  write_all(path("dst"), "previous");
  ASSERT_TRUE(vel_stream_copy_from_file_path_to_file_path(path("src"), path("dst")));
  EXPECT_EQ(read_all(path("dst")), bytes);
  ASSERT_TRUE(vel_stream_copy_from_file_path_to_file_path(path("src"), path("new")));
  EXPECT_EQ(read_all(path("new")), bytes);
  EXPECT_EQ(list_folder(dir_), (std::vector<std::string>{"dst", "new", "src"}));

  write_all(path("empty"), "");
  // An empty source leaves the target empty rather than keeping its old bytes.
  ASSERT_TRUE(vel_stream_copy_from_file_path_to_file_path(path("empty"), path("dst")));
  EXPECT_EQ(read_all(path("dst")), "");

  VelGPtr<uint8_t> data;
  size_t length = 0;
  ASSERT_TRUE(vel_stream_copy_from_file_path_to_memory(path("src"), 0, &data, &length));
  ASSERT_EQ(length, bytes.size());
  EXPECT_EQ(std::memcmp(data.get(), bytes.data(), length), 0);
  EXPECT_EQ(data.get()[length], 0);
}

// The same file is reached through itself, "./f", "//f", a symlink and a hard link, and copying it
// onto itself must succeed each way. The inode is unchanged and the bytes equal, so the file was
// neither replaced nor truncated.
TEST_F(StreamCopy, OntoTheSameFileByAnyPathLeavesItUntouched) {
  const std::string bytes = pattern(20000);
  write_all(path("f"), bytes);
  ASSERT_EQ(symlink("f", path("soft").c_str()), 0);
  ASSERT_EQ(link(path("f").c_str(), path("hard").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(path("f").c_str(), &before), 0);
  for (const std::string& other :
       {path("f"), dir_ + "/./f", dir_ + "//f", path("soft"), path("hard")}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(vel_stream_copy_from_file_path_to_file_path(path("f"), other));
    EXPECT_TRUE(vel_stream_copy_from_file_path_to_file_path(other, path("f")));
  }
  struct stat after;
  ASSERT_EQ(stat(path("f").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_all(path("f")), bytes);
  EXPECT_EQ(list_folder(dir_), (std::vector<std::string>{"f", "hard", "soft"}));
}

TEST_F(StreamCopy, FailedCopiesLeaveTheTargetAsItWas) {
  write_all(path("dst"), "keep me");
  // The source is missing, so the copy fails with the whole error chain, and "dst" keeps its
  // bytes.
  EXPECT_FALSE(vel_stream_copy_from_file_path_to_file_path(path("missing"), path("dst")));
  EXPECT_STREQ(vel_error_get(),
               "Opening input file failed.\n\nCannot open file.\n\nError 2: No such file or "
               "directory");
  EXPECT_EQ(read_all(path("dst")), "keep me");
  // A source that is no regular file (a folder) is refused when it is opened.
  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  EXPECT_FALSE(vel_stream_copy_from_file_path_to_file_path(path("folder"), path("dst")));
  EXPECT_EQ(vel_error_get(),
            "Opening input file failed.\n\nFile \"" + path("folder") + "\" is not a regular file.");
  EXPECT_EQ(read_all(path("dst")), "keep me");
  EXPECT_EQ(list_folder(dir_), (std::vector<std::string>{"dst", "folder"}));
  ASSERT_EQ(rmdir(path("folder").c_str()), 0);

  // A one-byte buffer is set up first, so the test can check that a failed copy to memory changes
  // neither data nor length.
  VelGPtr<uint8_t> data(static_cast<uint8_t*>(g_malloc0(1)));
  uint8_t* before = data.get();
  size_t length = 7;
  EXPECT_FALSE(vel_stream_copy_from_file_path_to_memory(path("missing"), 0, &data, &length));
  EXPECT_EQ(data.get(), before);
  EXPECT_EQ(length, 7u);

  // Writes that fail, and a close that fails after every write succeeded
  // (the bytes still sat in the buffer): both must fail the copy.
  for (size_t size : {size_t{400000}, size_t{9000}}) {
    SCOPED_TRACE(size);
    write_all(path("src"), pattern(size));
    // Runs in a child so the 8192-byte file size limit stays out of this process. Exit 1 means the
    // copy wrongly succeeded, 2 means it failed with another error, and 0 is the only pass.
    int status = run_in_child([&] {
      limit_file_size(8192);
      vel_error_clear();
      if (vel_stream_copy_from_file_path_to_file_path(path("src"), path("dst"))) return 1;
      return g_str_has_suffix(vel_error_get(), "Error 27: File too large") ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    // Both failures leave "dst" as it was and leave no extra file in the folder.
    EXPECT_EQ(read_all(path("dst")), "keep me");
    EXPECT_EQ(list_folder(dir_), (std::vector<std::string>{"dst", "src"}));
  }
}

}  // namespace
