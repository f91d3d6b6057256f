/*
 * Exercises the file layer: the file-type table, the path text helpers, file and folder operations
 * with their error sentences, the writer that fills a hidden temporary file and renames it onto
 * the target, the removal of stale temporary files, file identity, and the rename and delete steps
 * that never replace. Tests on disk use a temporary-folder fixture, whose path() builds names
 * inside dir_. A failure is checked by its exact text, a sentence above the system reason after a
 * blank line, and by vel_fs_utils_get_last_errno. Cases that need a file-size limit or no
 * capabilities run in a child process, and injected commit faults are held by a scope object.
 */
#include "core/file_system.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_types.h"
#include "tests/test_support.h"

namespace {

using vel_test::limit_file_size;
using vel_test::list_folder;
using vel_test::read_all;
using vel_test::run_in_child;
using vel_test::TempFolderTest;
using vel_test::write_all;

// Tests run as root; without capabilities root obeys permission bits.
bool drop_all_capabilities() {
  // Version 3 capability data spans two 32-bit words, hence the two-element array; pid 0 names the
  // calling process.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  // All sets are zero, so the effective, permitted and inheritable capabilities all go and cannot
  // be taken back; it is called here only inside a child, so the test program keeps its own.
  return syscall(SYS_capset, &header, data) == 0;
}

// ---- File types ----

TEST(FileTypes, TableLookUps) {
  struct Case {
    VelFileType type;
    const char* name;
    const char* media;
    const char* pattern;
    const char* with_period;
    const char* bare;
    const char* alt_pattern;
    const char* alt_with_period;
    const char* alt_bare;
  };
  // A nullptr column means that the type has no media type or no alternative extension.
  const Case cases[] = {
      {0, "Remark codeset", nullptr, "*.codeset", ".codeset", "codeset", nullptr, nullptr, nullptr},
      {2, "Velmoranth object", nullptr, "*.velmoranth", ".velmoranth", "velmoranth", nullptr,
       nullptr, nullptr},
      {4, "JPEG", "image/jpeg", "*.jpg", ".jpg", "jpg", "*.jpeg", ".jpeg", "jpeg"},
      {9, "OpenDocument text", "application/vnd.oasis.opendocument.text", "*.odt", ".odt", "odt",
       nullptr, nullptr, nullptr},
      {14, "TIFF", "image/tiff", "*.tif", ".tif", "tif", "*.tiff", ".tiff", "tiff"},
      {16, "XML", "text/xml", "*.xml", ".xml", "xml", nullptr, nullptr, nullptr},
      // Retired numbers and values past the table are unknown.
      {3, "Unknown", nullptr, "*.unknown", ".unknown", "unknown", nullptr, nullptr, nullptr},
      {17, "Unknown", nullptr, "*.unknown", ".unknown", "unknown", nullptr, nullptr, nullptr},
      {99, "Unknown", nullptr, "*.unknown", ".unknown", "unknown", nullptr, nullptr, nullptr},
      {-1, "Unknown", nullptr, "*.unknown", ".unknown", "unknown", nullptr, nullptr, nullptr},
  };
  // Compares text that may be null: equal when both are null, or when both hold the same
  // characters.
  auto same = [](const char* a, const char* b) {
    return (a == nullptr || b == nullptr) ? a == b : std::strcmp(a, b) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_STREQ(vel_file_type_get_name(c.type), c.name);
    EXPECT_TRUE(same(vel_file_type_get_media_type(c.type), c.media));
    EXPECT_STREQ(vel_file_type_get_default_file_name_extension_wildcard_pattern(c.type), c.pattern);
    EXPECT_STREQ(vel_file_type_get_default_file_name_extension_with_period(c.type), c.with_period);
    EXPECT_STREQ(vel_file_type_get_default_file_name_extension(c.type), c.bare);
    EXPECT_TRUE(same(vel_file_type_get_alternative_file_name_extension_wildcard_pattern(c.type),
                     c.alt_pattern));
    EXPECT_TRUE(same(vel_file_type_get_alternative_file_name_extension_with_period(c.type),
                     c.alt_with_period));
    EXPECT_TRUE(same(vel_file_type_get_alternative_file_name_extension(c.type), c.alt_bare));
  }
}

TEST(FileTypes, ParseMediaTypeIsExactAndRoundTrips) {
  // Walks each number from 0 to 16, skips those without a media type, and parses each media type
  // back to the same number.
  for (VelFileType type = 0; type <= 16; ++type) {
    const char* media = vel_file_type_get_media_type(type);
    if (media == nullptr) continue;
    VelFileType parsed = -1;
    EXPECT_TRUE(vel_file_type_parse_media_type(parsed, media));
    EXPECT_EQ(parsed, type);
  }
  // Parsing is exact: no case folding, no alias and no trimming; the empty text and the name
  // "Unknown" are no media types either.
  for (const char* text : {"IMAGE/JPEG", "image/jpg", "image/jpeg ", "", "Unknown"}) {
    SCOPED_TRACE(text);
    VelFileType parsed = 42;
    vel_error_clear();
    EXPECT_FALSE(vel_file_type_parse_media_type(parsed, text));
    // On failure the output keeps its earlier value, and only the error text is set.
    EXPECT_EQ(parsed, 42);
    EXPECT_STREQ(vel_error_get(), "Unknown media type.");
  }
}

// ---- Path texts ----

TEST(FsPathTexts, StripEndingDelimitersAndEntryName) {
  struct Case {
    const char* in;
    const char* stripped;
    const char* parent;
  };
  // Stripping drops every trailing slash, even the root's, so "/" becomes empty. Taking the entry
  // name off drops what follows the last slash and then every trailing slash: "a/b/" gives "a/b",
  // and "/a" gives the empty text.
  const Case cases[] = {
      {"a", "a", ""},         {"/", "", ""},    {"///", "", ""},    {"a//", "a", "a"},
      {"a//b", "a//b", "a"},  {"/a", "/a", ""}, {"//a", "//a", ""}, {"/x/y", "/x/y", "/x"},
      {"a/b/", "a/b", "a/b"}, {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    vel_fs_utils_strip_ending_path_delimiters(s);
    EXPECT_EQ(s, c.stripped);
    s = c.in;
    vel_fs_utils_strip_entry_name_from_path(s);
    EXPECT_EQ(s, c.parent);
  }
}

TEST(FsPathTexts, CreatePathInFolder) {
  const char* three[] = {"a", "", "b"};
  // Empty components are skipped and the folder's trailing slashes collapse to one: "/x/y//" with
  // "a", "" and "b" gives "/x/y/a/b".
  EXPECT_EQ(vel_fs_utils_create_path_in_folder_("/x/y//", three, 3), "/x/y/a/b");
  const char* one[] = {"a"};
  // An empty folder adds no leading slash.
  EXPECT_EQ(vel_fs_utils_create_path_in_folder_("", one, 1), "a");
  // A count of zero returns the folder as given.
  EXPECT_EQ(vel_fs_utils_create_path_in_folder_("x", one, 0), "x");
  // The root folder must not turn the result into a relative path.
  EXPECT_EQ(vel_fs_utils_create_path_in_folder_("/", three, 3), "/a/b");
  // Several slashes on their own still count as the root.
  EXPECT_EQ(vel_fs_utils_create_path_in_folder_("///", one, 1), "/a");
  // With nothing to add, the root stays "/" rather than being stripped to empty.
  EXPECT_EQ(vel_fs_utils_create_path_in_folder_("/", one, 0), "/");

  std::string name = "c.codeset";
  // The form with a subfolder joins folder, subfolder and name with single slashes.
  EXPECT_EQ(vel_fs_utils_create_path_in_folder("/w/", "codesets", name), "/w/codesets/c.codeset");
}

TEST(FsPathTexts, EndWithSingleDelimiterFindEntryAndNameInPath) {
  // Trailing slashes collapse to exactly one and a missing one is added, but the empty path stays
  // empty rather than becoming "/".
  const std::pair<const char*, const char*> ends[] = {
      {"a", "a/"}, {"a//", "a/"}, {"/", "/"}, {"///", "/"}, {"", ""}, {"/x/y/", "/x/y/"}};
  for (const auto& [in, out] : ends) {
    EXPECT_EQ(vel_fs_utils_end_folder_path_with_a_single_delimiter(in), out) << in;
  }

  std::string path = "/x/y/name.lock";
  // The result is a view into path, so path has to outlive entry.
  std::string_view entry = vel_fs_utils_find_entry_name_in_path(path);
  EXPECT_EQ(entry, "name.lock");
  EXPECT_EQ(entry.data(), path.data() + 5);  // a view, not a copy
  EXPECT_EQ(vel_fs_utils_find_entry_name_in_path("plain"), "plain");
  // A path that ends in a slash has an empty entry name.
  EXPECT_EQ(vel_fs_utils_find_entry_name_in_path("dir/"), "");

  struct Case {
    const char* path;
    const char* name;
    bool expected;
  };
  // The name has to be the whole last entry: a suffix of it, a name with a leading slash or a
  // folder component does not match, while a bare path equal to the name does.
  const Case cases[] = {
      {"/x/ab.lock", "b.lock", false}, {"/x/ab.lock", "ab.lock", true},
      {"ab.lock", "ab.lock", true},    {"ab.lock", "/ab.lock", false},
      {"/x/ab.lock", "x", false},      {"a", "ab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_fs_utils_is_file_name_in_path(c.path, c.name), c.expected)
        << c.path << " " << c.name;
  }
}

// ---- File and folder operations ----

using FsUtils = TempFolderTest;

TEST_F(FsUtils, GetInfo) {
  VelFsInfo info;
  // A garbage value shows that every field is reset even when the path is missing.
  info.exists = 7;
  // A missing path is a success that reports exists as 0, not a failure; its ENOENT is still
  // recorded as the last errno.
  ASSERT_TRUE(vel_fs_utils_get_info(path("missing"), info));
  EXPECT_EQ(info.exists, 0);
  EXPECT_EQ(info.is_folder, 0);
  EXPECT_EQ(info.is_regular_file, 0);
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.modification_time, 0);
  EXPECT_EQ(vel_fs_utils_get_last_errno(), ENOENT);

  write_all(path("f"), "12345");
  ASSERT_TRUE(vel_fs_utils_get_info(path("f"), info));
  EXPECT_EQ(info.exists, 1);
  EXPECT_EQ(info.is_regular_file, 1);
  EXPECT_EQ(info.is_folder, 0);
  EXPECT_EQ(info.size, 5);
  EXPECT_GT(info.modification_time, 0);

  ASSERT_TRUE(vel_fs_utils_get_info(dir_, info));
  EXPECT_EQ(info.is_folder, 1);
  EXPECT_EQ(info.is_regular_file, 0);

  // A socket's type bits include both the folder and the regular-file bit.
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path("sock").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_TRUE(vel_fs_utils_get_info(path("sock"), info));
  close(sock);
  EXPECT_EQ(info.exists, 1);
  // Both are 0, so the type is compared as a whole, as S_ISDIR and S_ISREG do; testing single bits
  // would report the socket as both.
  EXPECT_EQ(info.is_folder, 0);
  EXPECT_EQ(info.is_regular_file, 0);

  // A file used as a folder is a real failure, not a missing path.
  EXPECT_FALSE(vel_fs_utils_get_info(path("f/x"), info));
  // The sentence comes first, then a blank line, then "Error N: " and the system's description.
  EXPECT_STREQ(vel_error_get(), "Cannot get file status.\n\nError 20: Not a directory");
  EXPECT_EQ(vel_fs_utils_get_last_errno(), ENOTDIR);
}

TEST_F(FsUtils, FailuresPutTheSentenceAboveTheSystemReason) {
  EXPECT_EQ(vel_fs_utils_open_file(path("missing"), "rb"), nullptr);
  EXPECT_STREQ(vel_error_get(), "Cannot open file.\n\nError 2: No such file or directory");
  EXPECT_EQ(vel_fs_utils_get_last_errno(), ENOENT);

  ASSERT_TRUE(vel_fs_utils_create_folder(path("d")));
  // Creating a folder that exists fails with EEXIST rather than counting as done.
  EXPECT_FALSE(vel_fs_utils_create_folder(path("d")));
  EXPECT_STREQ(vel_error_get(), "Cannot create folder.\n\nError 17: File exists");
  EXPECT_EQ(vel_fs_utils_get_last_errno(), EEXIST);

  EXPECT_EQ(vel_fs_utils_open_folder(path("nope")), nullptr);
  EXPECT_STREQ(vel_error_get(), "Cannot open folder.\n\nError 2: No such file or directory");

  write_all(path("d/inside"), "x");
  // A folder that still has an entry is not deleted; nothing is removed recursively.
  EXPECT_FALSE(vel_fs_utils_delete_folder_if_exists(path("d")));
  EXPECT_STREQ(vel_error_get(), "Cannot delete folder.\n\nError 39: Directory not empty");

  // The file delete does not fall back to removing a folder; it fails with EISDIR.
  EXPECT_FALSE(vel_fs_utils_delete_file_if_exists(path("d")));
  EXPECT_STREQ(vel_error_get(), "Cannot unlink file.\n\nError 21: Is a directory");

  EXPECT_FALSE(vel_fs_utils_rename(path("missing"), path("other")));
  EXPECT_STREQ(vel_error_get(), "Cannot rename file/folder.\n\nError 2: No such file or directory");

  // Paths that are not UTF-8 never reach the system.
  EXPECT_EQ(vel_fs_utils_open_file(path("bad\xff"), "rb"), nullptr);
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Could not use filename.\n\nGError "));
  // A name holding a NUL byte is refused by the same filename conversion, with a GError reason.
  EXPECT_FALSE(vel_fs_utils_create_folder(std::string("a\0b", 3)));
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Could not use filename.\n\nGError "));
}

TEST_F(FsUtils, MissingPathsCountAsDeleted) {
  // A missing file counts as deleted, yet its ENOENT is still the last errno.
  EXPECT_TRUE(vel_fs_utils_delete_file_if_exists(path("missing")));
  EXPECT_EQ(vel_fs_utils_get_last_errno(), ENOENT);
  EXPECT_TRUE(vel_fs_utils_delete_folder_if_exists(path("missing")));

  write_all(path("f"), "x");
  ASSERT_TRUE(vel_fs_utils_create_folder(path("d")));
  EXPECT_TRUE(vel_fs_utils_delete_file_if_exists(path("f")));
  EXPECT_TRUE(vel_fs_utils_delete_folder_if_exists(path("d")));
  EXPECT_TRUE(list_folder(dir_).empty());
}

TEST_F(FsUtils, CreateFolderRecursively) {
  // Double and trailing slashes are accepted, and each folder made on the way gets mode 0700.
  ASSERT_TRUE(vel_fs_utils_create_folder_recursively(path("a/b//c/")));
  VelFsInfo info;
  ASSERT_TRUE(vel_fs_utils_get_info(path("a/b/c"), info));
  EXPECT_EQ(info.is_folder, 1);
  struct stat st;
  ASSERT_EQ(stat(path("a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The folder itself existing is a failure, as for a single folder.
  EXPECT_FALSE(vel_fs_utils_create_folder_recursively(path("a/b/c")));
  EXPECT_STREQ(vel_error_get(), "Cannot create folder.\n\nError 17: File exists");

  // A parent that is a file stops the walk with the system's reason.
  write_all(path("file"), "x");
  EXPECT_FALSE(vel_fs_utils_create_folder_recursively(path("file/x/y")));
  EXPECT_STREQ(vel_error_get(), "Cannot create folder.\n\nError 20: Not a directory");

  // A relative single entry lands in the working folder.
  char* cwd = g_get_current_dir();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  bool made = vel_fs_utils_create_folder_recursively("rel");
  // The working folder is restored with EXPECT before any ASSERT can return early, so a failure
  // cannot leave the process inside the temporary folder.
  EXPECT_EQ(chdir(cwd), 0);
  g_free(cwd);
  EXPECT_TRUE(made);
  ASSERT_TRUE(vel_fs_utils_get_info(path("rel"), info));
  EXPECT_EQ(info.is_folder, 1);
}

TEST_F(FsUtils, ListFolderCloseAndRename) {
  write_all(path("one"), "1");
  ASSERT_TRUE(vel_fs_utils_create_folder(path("two")));
  DIR* folder = vel_fs_utils_open_folder(dir_);
  ASSERT_NE(folder, nullptr);
  std::vector<std::string> names;
  std::optional<std::string> name;
  while (vel_fs_utils_next_folder_entry(folder, name) && name) names.push_back(*name);
  EXPECT_FALSE(name.has_value());
  EXPECT_TRUE(vel_fs_utils_close_folder(folder));
  std::sort(names.begin(), names.end());
  // Sorted because entry order is not fixed; the dot entries are part of the listing.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "one", "two"}));

  // Closing a null handle succeeds, so cleanup code can close without checking first.
  EXPECT_TRUE(vel_fs_utils_close_folder(nullptr));
  EXPECT_TRUE(vel_fs_utils_close_file(nullptr));

  ASSERT_TRUE(vel_fs_utils_rename(path("one"), path("uno")));
  EXPECT_EQ(list_folder(dir_), (std::vector<std::string>{"two", "uno"}));
  FILE* file = vel_fs_utils_open_file(path("uno"), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fgetc(file), '1');
  EXPECT_TRUE(vel_fs_utils_close_file(file));
}

// A name that does not convert to UTF-8 is passed over, without an error text;
// a read error still fails the listing.
TEST_F(FsUtils, ListingPassesOverNamesThatAreNotUtf8AndFailsOnReadErrors) {
  ASSERT_TRUE(vel_fs_utils_create_folder(path("d")));
  // Two names hold only UTF-8 and three hold bytes that are no valid UTF-8; only the valid ones
  // and the dot entries are expected back.
  for (const char* name : {"bad\xff", "caf\xe9", "good", "\xe9t\xe9", "also good"}) {
    write_all(path("d/") + name, "x");
  }
  DIR* folder = vel_fs_utils_open_folder(path("d"));
  ASSERT_NE(folder, nullptr);
  // Set beforehand, to show that a skipped name leaves the error text as it was.
  vel_error_set("earlier");
  std::vector<std::string> names;
  std::optional<std::string> name;
  while (vel_fs_utils_next_folder_entry(folder, name) && name) names.push_back(*name);
  EXPECT_FALSE(name.has_value()) << "the listing ended";
  EXPECT_STREQ(vel_error_get(), "earlier");
  vel_fs_utils_close_folder(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "also good", "good"}));

  // A handle whose descriptor is no folder cannot be read.
  folder = vel_fs_utils_open_folder(path("d"));
  ASSERT_NE(folder, nullptr);
  const int file = open(path("d/good").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  // Placing a regular file's descriptor under the handle's descriptor number makes the next read
  // of entries fail.
  ASSERT_EQ(dup2(file, dirfd(folder)), dirfd(folder));
  close(file);
  // A read error returns false and empties name, unlike the end of the listing, which returns
  // true.
  EXPECT_FALSE(vel_fs_utils_next_folder_entry(folder, name));
  EXPECT_FALSE(name.has_value());
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Cannot read folder contents.")) << vel_error_get();
  vel_fs_utils_close_folder(folder);
}

TEST_F(FsUtils, ReadLink) {
  // The target comes back as stored, without being resolved, and need not exist.
  ASSERT_EQ(symlink("../some target", path("link").c_str()), 0);
  std::optional<std::string> target = vel_fs_utils_read_link(path("link"));
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(*target, "../some target");

  write_all(path("plain"), "x");
  // A regular file is not a link: no value, with the GLib reason under the sentence.
  EXPECT_FALSE(vel_fs_utils_read_link(path("plain")).has_value());
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Could not read symlink contents.\n\nGError "));

  ASSERT_EQ(symlink("bad\xfe", path("badlink").c_str()), 0);
  // A target that is not UTF-8 gives two sentences, the link one above the filename conversion
  // one, then the GError.
  EXPECT_FALSE(vel_fs_utils_read_link(path("badlink")).has_value());
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(),
                               "Could not convert symlink contents to unicode.\n\n"
                               "Could not convert filename to unicode.\n\nGError "));
}

// ---- Safe writing ----

using SafeFileWriter = TempFolderTest;

TEST_F(SafeFileWriter, ReplacesContentKeepsPermissionsAndLeavesNoTemporaryFile) {
  const std::string target = path("data.bin");
  write_all(target, "old");
  // The replacement has to keep these bits, although a new file is renamed onto the old one.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);

  // NUL bytes are data, so the content is passed with its length of 11.
  ASSERT_TRUE(vel_file_write_safely(target, std::string("new\0content", 11)));
  EXPECT_EQ(read_all(target), std::string("new\0content", 11));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the target remains; no temporary file is left beside it.
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"data.bin"});

  // A new file gets what the umask allows, like any other file.
  mode_t mask = umask(022);
  ASSERT_TRUE(vel_file_write_safely(path("fresh"), ""));
  umask(mask);
  ASSERT_EQ(stat(path("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(SafeFileWriter, TemporaryFileIsHiddenBesideTheTargetAndNeverLooksLikeAnObjectFile) {
  for (const char* name : {"ID.velmoranth", "ID.VELMORANTH", "x.lock"}) {
    SCOPED_TRACE(name);
    VelSafeFileWriter writer;
    ASSERT_TRUE(writer.open(path(name)));
    const std::string temp = writer.temp_path();
    // The temporary file lives in the target's own folder, and its name begins with a dot.
    EXPECT_EQ(temp.substr(0, dir_.size() + 2), dir_ + "/.");
    // Checked in lowercase, so that no casing of the target's extension can carry over to the end
    // of the temporary name.
    gchar* lower = g_ascii_strdown(temp.c_str(), -1);
    EXPECT_FALSE(g_str_has_suffix(lower, ".velmoranth"));
    EXPECT_FALSE(g_str_has_suffix(lower, ".lock"));
    g_free(lower);
    // Opening already creates the temporary file.
    EXPECT_TRUE(g_file_test(temp.c_str(), G_FILE_TEST_EXISTS));
  }
  // A very long target name still gives a valid temporary name.
  std::string long_name(250, 'n');
  ASSERT_TRUE(vel_file_write_safely(path(long_name), "x"));
  // A 250-byte name plus a leading dot and a suffix would pass the usual 255-byte entry limit, yet
  // the commit still lands on the full target name and nothing else is left.
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{long_name});
}

// Only the writer's own temporary files, a day old, are ever removed: a file
// of a write still running, another program's file, a link or a folder of
// such a name stays.
TEST_F(SafeFileWriter, StaleTemporaryFilesAreRemovedAndNothingElse) {
  constexpr int64_t kDay = 24 * 60 * 60;
  auto age = [&](const std::string& name, int64_t seconds) {
    // The access time is left alone and the modification time set back; AT_SYMLINK_NOFOLLOW ages a
    // link itself rather than its target.
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  // Names the writer makes, for real targets of the suite.
  std::vector<std::string> made;
  for (const std::string& target :
       std::vector<std::string>{"A1.velmoranth", "A1.lock", std::string(250, 'n')}) {
    VelSafeFileWriter writer;
    ASSERT_TRUE(writer.open(path(target)));
    const std::string temp = writer.temp_path();
    // Keeps the entry name only, the part after the last slash.
    made.push_back(temp.substr(temp.rfind('/') + 1));
    EXPECT_TRUE(vel_fs_utils_is_temporary_file_name(made.back())) << made.back();
    // Left behind as a killed process leaves it.
    ASSERT_EQ(link(temp.c_str(), path("kept").c_str()), 0);
    // abort deletes the temporary file; the hard link made just before lets it be renamed back
    // under its own name.
    writer.abort();
    ASSERT_EQ(rename(path("kept").c_str(), temp.c_str()), 0);
    age(made.back(), kDay + 60);
  }
  struct Other {
    const char* name;
    int64_t age;
  };
  // Only the first matches the writer's pattern, a dot, a name, ".tmp-" and six letters or digits;
  // each of the others differs from it in one point.
  const Other others[] = {
      {".A2.velmoranth.tmp-Ab3xYz", 10 * kDay},  // of the pattern: goes once stale
      {"A2.velmoranth", 10 * kDay},
      {"A2.velmoranth.tmp-Ab3xYz", 10 * kDay},     // not hidden
      {".A2.velmoranth.tmp-Ab3xY", 10 * kDay},     // five letters
      {".A2.velmoranth.tmp-Ab3x_z", 10 * kDay},    // not a letter or digit
      {".A2.velmoranth.tmp-Ab3xYz.x", 10 * kDay},  // something after
      {".tmp-Ab3xYz", 10 * kDay},                  // no name before the marker
      {".A2.velmoranth.temp-Ab3xYz", 10 * kDay},
  };
  for (const Other& o : others) {
    write_all(path(o.name), "keep");
    age(o.name, o.age);
  }
  // A folder and a symbolic link with names of the pattern, both aged, have to stay, because only
  // regular files are removed.
  ASSERT_EQ(mkdir(path(".F.velmoranth.tmp-Ab3xYz").c_str(), 0700), 0);
  age(".F.velmoranth.tmp-Ab3xYz", 10 * kDay);
  ASSERT_EQ(symlink("A2.velmoranth", path(".L.velmoranth.tmp-Ab3xYz").c_str()), 0);
  age(".L.velmoranth.tmp-Ab3xYz", 10 * kDay);

  // Age is the ctime, which the kernel sets on every rename and link: all of
  // these were just made or renamed, whatever their modification time says
  // (a file moved aside keeps its old one), so none is stale yet.
  std::vector<std::string> expected = list_folder(dir_);
  // None is removed, since every one of them has a recent ctime.
  EXPECT_EQ(vel_fs_utils_remove_stale_temporary_files(dir_, kDay), 0);
  EXPECT_EQ(list_folder(dir_), expected);
  // With no age required, only the pattern's regular files go.
  for (const std::string& name : made) std::erase(expected, name);
  std::erase(expected, std::string(others[0].name));
  // A negative age asks for none, so all four pattern files go at once, and the count of removed
  // files is returned.
  EXPECT_EQ(vel_fs_utils_remove_stale_temporary_files(dir_, -1), 4);
  EXPECT_EQ(list_folder(dir_), expected);
  for (const Other& o : others) {
    if (&o != &others[0]) {
      EXPECT_EQ(read_all(path(o.name)), "keep") << o.name;
    }
  }
  // A second run finds nothing left to remove.
  EXPECT_EQ(vel_fs_utils_remove_stale_temporary_files(dir_, -1), 0);

  // A folder that cannot be opened gives -1 with the open-folder sentence.
  EXPECT_EQ(vel_fs_utils_remove_stale_temporary_files(path("missing"), kDay), -1);
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Cannot open folder.")) << vel_error_get();
}

TEST_F(SafeFileWriter, LargeFilesArriveWholeThroughEitherWay) {
  // A little over 9 MiB of varied bytes, so a lost, doubled or reordered chunk shows in the
  // comparison.
  std::string bytes(9 * 1024 * 1024 + 12345, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 4099);

  VelSafeFileWriter direct;
  ASSERT_TRUE(direct.open(path("direct")));
  // Chunks of 1000003 bytes through write, the last one holding the remainder.
  for (size_t at = 0; at < bytes.size(); at += 1000003) {
    ASSERT_TRUE(direct.write(bytes.data() + at, std::min<size_t>(1000003, bytes.size() - at)));
  }
  ASSERT_TRUE(direct.commit());
  EXPECT_EQ(read_all(path("direct")), bytes);

  VelSafeFileWriter buffered;
  ASSERT_TRUE(buffered.open(path("buffered")));
  // The same bytes in 777-byte pieces through the writer's FILE stream, which commit has to flush
  // before the rename.
  for (size_t at = 0; at < bytes.size(); at += 777) {
    size_t n = std::min<size_t>(777, bytes.size() - at);
    ASSERT_EQ(std::fwrite(bytes.data() + at, 1, n, buffered.file()), n);
  }
  ASSERT_TRUE(buffered.commit());
  EXPECT_EQ(read_all(path("buffered")), bytes);
  EXPECT_EQ(list_folder(dir_), (std::vector<std::string>{"buffered", "direct"}));
}

TEST_F(SafeFileWriter, WithoutCommitTheOldFileStays) {
  const std::string target = path("keep");
  write_all(target, "original");
  {
    VelSafeFileWriter writer;
    ASSERT_TRUE(writer.open(target));
    ASSERT_TRUE(writer.write("partial"));
    FILE* file = writer.file();
    ASSERT_NE(file, nullptr);
  }
  EXPECT_EQ(read_all(target), "original");
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"keep"});

  VelSafeFileWriter writer;
  ASSERT_TRUE(writer.open(target));
  // After abort, commit fails and the target stays as it was.
  writer.abort();
  EXPECT_FALSE(writer.commit());
  EXPECT_EQ(read_all(target), "original");
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"keep"});
}

TEST_F(SafeFileWriter, StdioStreamIsFlushedAtCommit) {
  const std::string target = path("out.txt");
  VelSafeFileWriter writer;
  ASSERT_TRUE(writer.open(target));
  FILE* file = writer.file();
  ASSERT_NE(file, nullptr);
  // The stream is made once and returned again on later calls.
  EXPECT_EQ(writer.file(), file);
  std::fputs("line one\n", file);
  std::fprintf(file, "%d\n", 42);
  // Before the commit nothing exists under the target name; the bytes are only in the temporary
  // file.
  EXPECT_FALSE(g_file_test(target.c_str(), G_FILE_TEST_EXISTS));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(read_all(target), "line one\n42\n");
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"out.txt"});
}

// Each way a write can fail must leave the old file byte for byte and no
// temporary file.
TEST_F(SafeFileWriter, FailuresLeaveTheOldFileUntouched) {
  const std::string target = path("object.velmoranth");
  const std::string old_bytes(300, 'o');
  // 64 KiB, well past the 4096-byte file-size limit that the child sets.
  const std::string big(64 * 1024, 'n');
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> attempt;
    const char* expected_error;
  };
  const Case cases[] = {
      {"direct write past the size limit",
       [&](const std::string& t) {
         VelSafeFileWriter w;
         return w.open(t) && w.write(big) && w.commit();
       },
       "Cannot write file.\n\nError 27: File too large"},
      {"buffered write failing at commit",
       [&](const std::string& t) {
         VelSafeFileWriter w;
         if (!w.open(t) || w.file() == nullptr) return false;
         // fwrite's own result is ignored: the bytes can sit in the stdio buffer, so the failure
         // shows at commit.
         std::fwrite(big.data(), 1, big.size(), w.file());
         return w.commit();
       },
       "Cannot write file.\n\nError 27: File too large"},
      {"small buffered write failing only at the final flush",
       [&](const std::string& t) {
         VelSafeFileWriter w;
         if (!w.open(t) || w.file() == nullptr) return false;
         // 5000 bytes are past the limit but can stay in the stdio buffer, so only the flush at
         // commit reports the error.
         std::fwrite(big.data(), 1, 5000, w.file());
         return w.commit();
       },
       "Cannot write file.\n\nError 27: File too large"},
      {"convenience call", [&](const std::string& t) { return vel_file_write_safely(t, big); },
       "Cannot write file.\n\nError 27: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_all(target, old_bytes);
    // Run in a child so that the file-size limit never applies to the test process.
    int status = run_in_child([&] {
      limit_file_size(4096);
      vel_error_clear();
      if (c.attempt(target)) return 1;
      // 0 only when the attempt failed and the text matches exactly; 1 and 2 tell the two other
      // outcomes apart.
      return std::strcmp(vel_error_get(), c.expected_error) == 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_all(target), old_bytes);
    EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"object.velmoranth"});
  }
}

TEST_F(SafeFileWriter, ReadOnlyFolderFailsBeforeAnythingIsWritten) {
  ASSERT_EQ(mkdir(path("ro").c_str(), 0700), 0);
  const std::string target = path("ro/file");
  write_all(target, "old");
  // 0500 leaves the folder readable but not writable, so no temporary file can be made in it.
  ASSERT_EQ(chmod(path("ro").c_str(), 0500), 0);
  int status = run_in_child([&] {
    // Without dropping capabilities root would ignore the folder's mode; 3 reports that this step
    // itself failed.
    if (!drop_all_capabilities()) return 3;
    vel_error_clear();
    if (vel_file_write_safely(target, "new")) return 1;
    return std::strcmp(vel_error_get(), "Cannot create file.\n\nError 13: Permission denied") == 0
               ? 0
               : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_all(target), "old");
  EXPECT_EQ(list_folder(path("ro")), std::vector<std::string>{"file"});
}

TEST_F(SafeFileWriter, FailingRenameDeletesTheTemporaryFile) {
  const std::string target = path("t");
  VelSafeFileWriter writer;
  ASSERT_TRUE(writer.open(target));
  ASSERT_TRUE(writer.write("bytes"));
  // Something else put a non-empty folder where the file goes.
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  write_all(target + "/inside", "keep");
  // A file cannot be renamed onto a non-empty folder, so the commit fails and the temporary file
  // is deleted.
  EXPECT_FALSE(writer.commit());
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Cannot rename file/folder.\n\nError "));
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"t"});
  EXPECT_EQ(read_all(target + "/inside"), "keep");
}

using CommitFaults = VelFsCommitFaultsScope;

// Once the rename happened the new file is what a reader sees, so reporting
// a failure would make the caller redo or undo work that is done.
TEST_F(SafeFileWriter, ARenameThatHappenedIsReportedDoneWhateverTheFolderSync) {
  const std::string warning =
      "The file was saved, but its folder could not be synced, so a power failure may still "
      "undo the change.\n\nError 5: Input/output error";
  struct Case {
    const char* what;
    int sync_errno;
    bool replace;
    std::string error;
  };
  const Case cases[] = {
      {"failed sync, replacing", EIO, true, warning},
      {"failed sync, not replacing", EIO, false, warning},
      {"folder that cannot be synced at all", EINVAL, true, ""},
      {"sync succeeds", 0, false, ""},
  };
  const std::string target = path("t");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.replace) write_all(target, "old");
    VelFsCommitFaultsForTesting injected;
    injected.folder_sync_errno = c.sync_errno;
    // The scope puts the injected faults in place and takes them away again when it ends, at the
    // end of each pass.
    CommitFaults faults(injected);
    vel_error_clear();
    VelSafeFileWriter writer;
    ASSERT_TRUE(writer.open(target));
    ASSERT_TRUE(writer.write("new"));
    // Both kinds of commit return true because the rename took place; the warning exists only in
    // the text.
    EXPECT_TRUE(c.replace ? writer.commit() : writer.commit_without_replacing());
    EXPECT_EQ(vel_error_get(), c.error);
    EXPECT_EQ(read_all(target), "new");
    EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"t"});
    unlink(target.c_str());
  }
}

TEST_F(SafeFileWriter, CommitWithoutReplacingNeverOverwrites) {
  for (bool unsupported : {false, true}) {
    SCOPED_TRACE(unsupported ? "linking where the flag is unknown" : "no-replace rename");
    VelFsCommitFaultsForTesting injected;
    // With the flag set, the commit takes the link-based path, which has to refuse a taken name
    // just the same.
    injected.no_replace_rename_unsupported = unsupported;
    CommitFaults faults(injected);

    VelSafeFileWriter fresh;
    ASSERT_TRUE(fresh.open(path("fresh")));
    ASSERT_TRUE(fresh.write("placed"));
    ASSERT_TRUE(fresh.commit_without_replacing()) << vel_error_get();
    EXPECT_EQ(read_all(path("fresh")), "placed");

    // Taken before the writer opened, and taken while it wrote.
    write_all(path("taken"), "mine");
    VelSafeFileWriter early;
    ASSERT_TRUE(early.open(path("taken")));
    VelSafeFileWriter late;
    ASSERT_TRUE(late.open(path("late")));
    // The name is taken only after late opened, so the check has to happen at commit, not at open.
    write_all(path("late"), "first");
    for (VelSafeFileWriter* writer : {&early, &late}) {
      ASSERT_TRUE(writer->write("theirs"));
      vel_error_clear();
      // Each fails with EEXIST and leaves the file holding the name untouched.
      EXPECT_FALSE(writer->commit_without_replacing());
      EXPECT_STREQ(vel_error_get(), "Cannot rename file/folder.\n\nError 17: File exists");
      EXPECT_EQ(vel_fs_utils_get_last_errno(), EEXIST);
    }
    EXPECT_EQ(read_all(path("taken")), "mine");
    EXPECT_EQ(read_all(path("late")), "first");
    // The failed writers' temporary files are already gone, while the writers still exist.
    EXPECT_EQ(list_folder(dir_), (std::vector<std::string>{"fresh", "late", "taken"}));
    for (const char* name : {"fresh", "late", "taken"}) unlink(path(name).c_str());
  }
}

TEST_F(SafeFileWriter, UnusableTargets) {
  // A missing parent folder fails when the temporary file is created.
  EXPECT_FALSE(vel_file_write_safely(path("missing/file"), "x"));
  EXPECT_STREQ(vel_error_get(), "Cannot create file.\n\nError 2: No such file or directory");

  ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  // A folder as target, with or without a trailing slash, fails with EISDIR, and nothing is left
  // inside the folder.
  for (const std::string& t : {path("folder"), path("folder/")}) {
    EXPECT_FALSE(vel_file_write_safely(t, "x"));
    EXPECT_STREQ(vel_error_get(), "Cannot open file.\n\nError 21: Is a directory");
  }
  EXPECT_TRUE(list_folder(path("folder")).empty());

  VelSafeFileWriter writer;
  // A writer that was never opened refuses write and commit with the generic writing sentence.
  EXPECT_FALSE(writer.write("x"));
  EXPECT_FALSE(writer.commit());
  EXPECT_STREQ(vel_error_get(), "File I/O error when writing to file.");
}

TEST_F(SafeFileWriter, FullDiskGivesTheDiskSpaceSentence) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP();
  VelSafeFileWriter writer;
  ASSERT_TRUE(writer.open(path("x")));
  // /dev/full behind the temporary file's descriptor reports ENOSPC.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // dup2 puts /dev/full behind the writer's own descriptor number.
  ASSERT_GE(dup2(full, writer.fd()), 0);
  ::close(full);
  EXPECT_FALSE(writer.write("bytes"));
  // ENOSPC turns into the disk-space sentence under the write sentence, instead of an "Error N"
  // line.
  EXPECT_STREQ(vel_error_get(),
               "Cannot write file.\n\nThere is not enough disk space on this computer.");
  // The failed write has already removed the temporary file, while the writer still exists.
  EXPECT_TRUE(list_folder(dir_).empty());
}

// ---- File identity and steps that never replace ----

TEST_F(FsUtils, IdentityTellsAFileFromOneThatTookItsName) {
  std::optional<VelFileIdentity> none;
  // A missing path is a success with an empty identity.
  ASSERT_TRUE(vel_fs_utils_get_identity(path("missing"), none));
  EXPECT_FALSE(none);
  const std::string file = write("file", "bytes");
  std::optional<VelFileIdentity> first;
  ASSERT_TRUE(vel_fs_utils_get_identity(file, first));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->is_regular_file);
  EXPECT_EQ(first->size, 5);
  // The same bytes under the same name, yet another file.
  write("other", "bytes");
  ASSERT_EQ(rename(path("other").c_str(), file.c_str()), 0);
  std::optional<VelFileIdentity> second;
  ASSERT_TRUE(vel_fs_utils_get_identity(file, second));
  // Same size and bytes, yet a different identity, so the identity tells files apart by more than
  // their content.
  EXPECT_NE(first, second);
  // Rewritten in place: the nanosecond time tells.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 1}};
  // Changes only the modification time, to 1000 seconds and 1 nanosecond, with the file left in
  // place.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  std::optional<VelFileIdentity> third;
  ASSERT_TRUE(vel_fs_utils_get_identity(file, third));
  EXPECT_NE(second, third);
  EXPECT_EQ(third->modification_nanoseconds, 1);
}

TEST_F(FsUtils, RenameWithoutReplacingLeavesBothWhereTheNameIsTaken) {
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "link and unlink" : "no-replace rename");
    VelFsCommitFaultsForTesting injected;
    injected.no_replace_rename_unsupported = fallback;
    VelFsCommitFaultsScope faults(injected);
    const std::string a = write("a", "A");
    const std::string b = write("b", "B");
    vel_error_clear();
    // A taken name leaves both a and b as they were, with EEXIST.
    EXPECT_FALSE(vel_fs_utils_rename_without_replacing(a, b));
    EXPECT_EQ(vel_fs_utils_get_last_errno(), EEXIST);
    EXPECT_EQ(std::string(vel_error_get()).rfind("Cannot rename file/folder.", 0), 0u);
    EXPECT_EQ(read_all(a), "A");
    EXPECT_EQ(read_all(b), "B");
    // A free name works, so a is gone and c takes its place.
    ASSERT_TRUE(vel_fs_utils_rename_without_replacing(a, path("c")));
    EXPECT_EQ(list_folder(dir_), (std::vector<std::string>{"b", "c"}));
    unlink(b.c_str());
    unlink(path("c").c_str());
  }
}

// Only the file that was examined is deleted; one that took its name
// meanwhile stays, and nothing is left aside.
TEST_F(FsUtils, DeleteFileIfSame) {
  const std::string file = write("file", "copied");
  std::optional<VelFileIdentity> copied;
  ASSERT_TRUE(vel_fs_utils_get_identity(file, copied));

  write("saved", "saved meanwhile");
  ASSERT_EQ(rename(path("saved").c_str(), file.c_str()), 0);
  // The file under the name is not the one examined, so nothing is deleted and the newer file
  // stays.
  EXPECT_EQ(vel_fs_utils_delete_file_if_same(file, *copied), VelDeleteIfSameOutcome::changed);
  EXPECT_EQ(read_all(file), "saved meanwhile");
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"file"});

  std::optional<VelFileIdentity> now;
  ASSERT_TRUE(vel_fs_utils_get_identity(file, now));
  EXPECT_EQ(vel_fs_utils_delete_file_if_same(file, *now), VelDeleteIfSameOutcome::deleted);
  EXPECT_TRUE(list_folder(dir_).empty());
  // Once the file is gone, a second call still reports deleted.
  EXPECT_EQ(vel_fs_utils_delete_file_if_same(file, *now), VelDeleteIfSameOutcome::deleted);

  // What cannot be deleted is moved back, with the reason.
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
  write("file/inside", "x");
  ASSERT_TRUE(vel_fs_utils_get_identity(file, now));
  vel_error_clear();
  // A folder cannot be unlinked: the outcome is failed, and the folder and its content stay under
  // the name.
  EXPECT_EQ(vel_fs_utils_delete_file_if_same(file, *now), VelDeleteIfSameOutcome::failed);
  EXPECT_EQ(std::string(vel_error_get()).rfind("Cannot unlink file.", 0), 0u) << vel_error_get();
  EXPECT_EQ(list_folder(dir_), std::vector<std::string>{"file"});
  EXPECT_EQ(read_all(path("file/inside")), "x");
}

}  // namespace

// A plain name is a single entry of its folder: not empty, not "." or "..", and free of slashes
// and NUL bytes; leading dots and ".." inside a name are allowed.
TEST(PlainEntryName, OnlyNamesThatStayInTheirFolder) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"standard.layout", true},
      {".hidden", true},
      {"a..b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"sub/x", false},
      {"/etc/passwd", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_fs_utils_is_plain_entry_name(c.name), c.plain) << c.name;
  }
}
