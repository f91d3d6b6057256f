/*
 * Tests for a session that ties labelled sources and destinations together and runs XML command
 * files of copy-to-file, run-commands and transform-to-file elements. The fixture joins a ZIP
 * source labelled "contents", an in-memory source labelled "commands" and a ZIP destination
 * labelled "result". run() writes the command file, runs it and finishes the destination so that
 * result.zip can be read back. Errors are read as one text of context lines, outermost first. The
 * tests cover compression, label shadowing, error text, caps on nesting, runs and file size,
 * refused entry names, stylesheets kept inside the session, destination safety and text
 * conversions.
 */
#include "printing/korrin/korrin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <map>
#include <string>
#include <vector>

#include "tests/printing/korrin_test_support.h"
#include "tests/test_support.h"

namespace {

using MemorySource = KorrinMemorySource;

// The entries of a ZIP file, by name.
std::map<std::string, std::string> zip_entries(const std::string& path) {
  // Keyed by name, so if read_zip yields one name twice, the later bytes win.
  std::map<std::string, std::string> entries;
  for (auto& [name, bytes] : vel_test::read_zip(path)) entries[name] = std::move(bytes);
  return entries;
}

// An identity stylesheet: it copies the whole input document to the output unchanged.
constexpr const char* kIdentity =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:template match='/'><xsl:copy-of select='.'/></xsl:template></xsl:stylesheet>";

// Each test gets a fresh session whose sources and destination live in the temporary folder, so
// tests share no files.
class Korrin : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    vel_test::TempFolderTest::SetUp();
    // Clears the error text so that each test compares against messages of its own failures only.
    korrin_clear_error();
    korrin_session_init(&session_);
    // b.txt is empty so that a test can check that an empty file still gives an entry.
    write("contents.zip", vel_test::make_zip({{"a.txt", "alpha"}, {"b.txt", ""}}));
    contents_ = korrin_zip_source_create(path("contents.zip"));
    ASSERT_NE(contents_, nullptr) << korrin_get_error();
    // The labels given here are the part before ':' in names such as "contents:a.txt".
    ASSERT_TRUE(korrin_session_add_source(&session_, contents_, "contents"));
    ASSERT_TRUE(korrin_session_add_source(&session_, &commands_.source, "commands"));
    result_ = korrin_zip_destination_create(path("result.zip"));
    ASSERT_NE(result_, nullptr) << korrin_get_error();
    ASSERT_TRUE(korrin_session_add_destination(&session_, result_, "result"));
  }
  // result_ is null here once run() has finished it, so only a destination that run() did not
  // finish is finished in this call.
  void TearDown() override {
    korrin_destination_finish(result_);
    korrin_source_finish(contents_);
    korrin_session_finish(&session_);
  }
  // Runs the commands (the inside of the korrin element) and finishes the result.
  bool run(const std::string& commands) {
    // Only the inside of the root element is given, so every run reads "commands:main.xml" with
    // the korrin root around it.
    commands_.files["main.xml"] = "<?xml version='1.0'?><korrin>" + commands + "</korrin>";
    bool ok = korrin_run(&session_, "commands:main.xml");
    // Finished whether or not the run succeeded, and then cleared so that TearDown does not finish
    // it a second time.
    bool finished = korrin_destination_finish(result_);
    result_ = nullptr;
    // A run counts as good only when the commands ran and the archive was written.
    return ok && finished;
  }
  std::map<std::string, std::string> result() { return zip_entries(path("result.zip")); }

  korrin_session session_;
  korrin_source* contents_ = nullptr;
  korrin_destination* result_ = nullptr;
  MemorySource commands_;
};

TEST_F(Korrin, CopiesAndTransformsBetweenLabelledFiles) {
  commands_.files["style.xsl"] = kIdentity;
  commands_.files["doc.xml"] = "<doc>d&#xe9;j&#xe0;</doc>";
  commands_.files["more.xml"] =
      "<korrin><copy-to-file from='contents:b.txt' to='result:b'/></korrin>";
  // The XML comment and whitespace between commands must be passed over; more.xml adds b through a
  // nested run.
  ASSERT_TRUE(
      run("\n  <!-- the photo -->\n  <copy-to-file from='contents:a.txt' to='result:dir/a'/>"
          "<run-commands from='commands:more.xml'/>"
          "<transform-to-file from='commands:doc.xml' to='result:doc.xml' "
          "transformer='commands:style.xsl'/>"))
      << korrin_get_error();
  std::map<std::string, std::string> entries = result();
  EXPECT_EQ(entries["dir/a"], "alpha");
  // count is used because entries["b"] would read "" even if the entry were missing.
  EXPECT_EQ(entries.count("b"), 1u) << "an empty file gives an empty entry";
  // doc.xml holds character references; the transformed entry must hold them as UTF-8 bytes.
  EXPECT_NE(entries["doc.xml"].find("<doc>d\xC3\xA9j\xC3\xA0</doc>"), std::string::npos)
      << entries["doc.xml"];
}

// Bytes that deflate cannot shrink (compressed images) are stored, the rest
// deflated; both read back whole, as do entries too small to judge.
TEST_F(Korrin, StoresWhatDeflateCannotShrink) {
  // 256 KiB of pseudo-random bytes from a xorshift generator with a fixed seed, so the noise is
  // the same on every run.
  std::string noise(256 * 1024, '\0');
  uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the top 8 bits of the 32-bit state.
    c = static_cast<char>(x >> 24);
  }
  std::string text;
  while (text.size() < noise.size()) text += "<mark id=\"7\">flaking paint</mark>\n";
  commands_.files["noise.png"] = noise;
  commands_.files["text.xml"] = text;
  // A 1000-byte slice of the same noise.
  commands_.files["small.png"] = noise.substr(0, 1000);
  ASSERT_TRUE(
      run("<copy-to-file from='commands:noise.png' to='result:noise.png'/>"
          "<copy-to-file from='commands:text.xml' to='result:text.xml'/>"
          "<copy-to-file from='commands:small.png' to='result:small.png'/>"))
      << korrin_get_error();
  std::map<std::string, std::string> entries = result();
  // EXPECT_TRUE with == keeps a failure from printing 256 KiB of bytes.
  EXPECT_TRUE(entries["noise.png"] == noise);
  EXPECT_TRUE(entries["text.xml"] == text);
  EXPECT_TRUE(entries["small.png"] == noise.substr(0, 1000));
  int code = 0;
  zip_t* archive = zip_open(path("result.zip").c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(archive, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(archive, "noise.png", 0, &st), 0);
  // The noise cannot be shrunk, so it must be stored.
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  ASSERT_EQ(zip_stat(archive, "text.xml", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  // The repeated line compresses to well under a tenth of its size.
  EXPECT_LT(st.comp_size, st.size / 10);
  zip_close(archive);
}

TEST_F(Korrin, LaterLabelHidesTheEarlierOne) {
  MemorySource later;
  later.files["a.txt"] = "from the later source";
  // A second source under the label "contents" is added after the fixture's ZIP source, so a.txt
  // must come from it.
  ASSERT_TRUE(korrin_session_add_source(&session_, &later.source, "contents"));
  ASSERT_TRUE(run("<copy-to-file from='contents:a.txt' to='result:a'/>")) << korrin_get_error();
  EXPECT_EQ(result()["a"], "from the later source");
}

// The whole error text, outermost context first.
TEST_F(Korrin, MessagesNameEveryContextOutermostFirst) {
  // Every message starts with this line, because every case runs main.xml from the commands
  // source.
  const std::string outer = "Couldn't run commands from file \"commands:main.xml\".\n";
  struct Case {
    std::string commands;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"<copy-to-file from='contents:a.txt'/>",
       outer + "Command \"copy-to-file\" failed.\nMissing \"to\" argument.\n"},
      {"<copy-to-file from='a.txt' to='result:a'/>",
       outer + "Command \"copy-to-file\" failed.\nCouldn't read file \"a.txt\".\n"
               "Missing ':' in file name \"a.txt\".\n"},
      {"<copy-to-file from='elsewhere:a.txt' to='result:a'/>",
       outer + "Command \"copy-to-file\" failed.\nCouldn't read file \"elsewhere:a.txt\".\n"
               "There is no source with label \"elsewhere\".\n"},
      {"<copy-to-file from='contents:none.txt' to='result:a'/>",
       outer +
           "Command \"copy-to-file\" failed.\nCouldn't read file \"contents:none.txt\".\n"
           "Couldn't read file \"none.txt\" from source \"contents\".\nZIP error: No such file\n"},
      {"<copy-to-file from='contents:a.txt' to='nowhere:a'/>",
       outer + "Command \"copy-to-file\" failed.\nCouldn't write to file \"nowhere:a\".\n"
               "There is no destination with label \"nowhere\".\n"},
      {"<print/>", outer + "Command \"print\" failed.\nUnknown command \"print\".\n"},
      {"<transform-to-file from='contents:a.txt' to='result:x' transformer='commands:main.xml'/>",
       outer + "Command \"transform-to-file\" failed.\n"
               "Couldn't transform from file \"contents:a.txt\" using transformer "
               "\"commands:main.xml\".\nCouldn't parse from file.\n"
               "XML parse error: Start tag expected, '<' not found\n"},
  };
  // Each case calls korrin_run directly, not run(), so the destination stays open for the next
  // case.
  for (const Case& c : cases) {
    korrin_clear_error();
    commands_.files["main.xml"] = "<korrin>" + c.commands + "</korrin>";
    EXPECT_FALSE(korrin_run(&session_, "commands:main.xml"));
    EXPECT_EQ(korrin_get_error(), c.error) << c.commands;
  }

  commands_.files["main.xml"] = "<other/>";
  EXPECT_FALSE(korrin_run(&session_, "commands:main.xml"));
  EXPECT_EQ(korrin_get_error(), outer + "XML root element name is not \"korrin\".\n");
  // The innermost line comes from the source itself: "No such file." from the in-memory source,
  // where the ZIP source gave "ZIP error: No such file".
  EXPECT_FALSE(korrin_run(&session_, "commands:absent.xml"));
  EXPECT_EQ(korrin_get_error(),
            "Couldn't read command file \"commands:absent.xml\".\n"
            "Couldn't read file \"absent.xml\" from source \"commands\".\nNo such file.\n");
}

TEST_F(Korrin, EmptyTransformResultFails) {
  // A text-output stylesheet whose only template emits nothing, so the transformation result is
  // empty.
  commands_.files["empty.xsl"] =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:output method='text'/><xsl:template match='/'/></xsl:stylesheet>";
  commands_.files["doc.xml"] = "<doc/>";
  EXPECT_FALSE(
      run("<transform-to-file from='commands:doc.xml' to='result:x' "
          "transformer='commands:empty.xsl'/>"));
  EXPECT_NE(korrin_get_error().find("Couldn't transform from file \"commands:doc.xml\" using "
                                    "transformer \"commands:empty.xsl\".\n"
                                    "Result of XSLT transformation was empty.\n"),
            std::string::npos)
      << korrin_get_error();
}

// Layouts travel between users: their files must not reach outside the session.
TEST_F(Korrin, FilesOfALayoutReadAndWriteNothingOutsideTheSession) {
  // A file outside the session that no transformation may read.
  const std::string secret = write("secret.txt", "the secret");
  commands_.files["style.xsl"] = kIdentity;
  // An internal entity, which must still expand, next to an external entity that points at the
  // secret file.
  commands_.files["doc.xml"] =
      "<!DOCTYPE doc [<!ENTITY inner 'expanded'><!ENTITY outer SYSTEM 'file://" + secret +
      "'>]><doc>&inner;|&outer;</doc>";
  // Reads the secret file by its path and a session file by its label; only the second may
  // succeed.
  commands_.files["reader.xsl"] =
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template match='/'><r><xsl:copy-of select=\"document('" +
      secret +
      "')\"/><xsl:copy-of select=\"document('commands:doc.xml')/doc\"/></r></xsl:template>"
      "</xsl:stylesheet>";
  const std::string written = path("written.txt");
  // xsl:document in a version 1.1 stylesheet asks to write a file outside the session.
  commands_.files["writer.xsl"] =
      "<xsl:stylesheet version='1.1' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template match='/'><xsl:document href='" +
      written + "'><x>out</x></xsl:document><r/></xsl:template></xsl:stylesheet>";
  commands_.files["plain.xml"] = "<doc>plain</doc>";

  // The result is not checked: some of these transforms are expected to fail, and the checks below
  // look at what reached the archive and the disk.
  run("<transform-to-file from='commands:doc.xml' to='result:entities.xml' "
      "transformer='commands:style.xsl'/>"
      "<transform-to-file from='commands:plain.xml' to='result:read.xml' "
      "transformer='commands:reader.xsl'/>"
      "<transform-to-file from='commands:plain.xml' to='result:write.xml' "
      "transformer='commands:writer.xsl'/>");
  std::map<std::string, std::string> entries = result();
  // No entry may hold the secret, whichever transform it came from.
  for (const auto& [name, bytes] : entries) {
    EXPECT_EQ(bytes.find("the secret"), std::string::npos) << name;
  }
  EXPECT_NE(entries["entities.xml"].find("expanded"), std::string::npos)
      << "internal entities still expand";
  // read.xml gets doc.xml through document('commands:doc.xml'), with its internal entity expanded.
  EXPECT_NE(entries["read.xml"].find("expanded"), std::string::npos)
      << "documents of the session can be read";
  EXPECT_EQ(access(written.c_str(), F_OK), -1) << "a stylesheet writes no file";
  // The writing transform fails, so it leaves no entry either.
  EXPECT_EQ(entries.count("write.xml"), 0u);
}

TEST_F(Korrin, SelfRunningCommandFileStops) {
  // main.xml runs itself, so the nesting grows until the cap of 32 stops it.
  EXPECT_FALSE(run("<run-commands from='commands:main.xml'/>"));
  EXPECT_NE(
      korrin_get_error().find("Internal error: Command files are nested more than 32 deep.\n"),
      std::string::npos);
}

// Names that leave the archive's tree, name a drive or a folder, or spell one
// file two ways; through a temporary file and through the ZIP-to-ZIP copy.
TEST_F(Korrin, OddEntryNamesAreRefused) {
  for (const char* name : {"../up", "/root", "a\\b", "a/../../b", "..", "", "a/./b", "a//b", "dir/",
                           "C:/Windows/x", "c:x", "./x", "a/."}) {
    korrin_clear_error();
    // A new destination for each name, so one refusal cannot affect the next name.
    korrin_destination* destination = korrin_zip_destination_create(path("names.zip"));
    ASSERT_NE(destination, nullptr);
    // A one-byte temporary file, as a command would hand to the destination.
    FILE* file = korrin_tmpfile();
    std::fputs("x", file);
    // Calls the destination's copy_from_file hook directly, without a command file.
    EXPECT_FALSE(destination->copy_from_file(destination, name, file)) << name;
    EXPECT_EQ(korrin_get_error(), "Entry name \"" + std::string(name) + "\" is not allowed.\n");
    std::fclose(file);
    korrin_destination_finish(destination);
  }
  // The same refusal through a copy-to-file command from the ZIP source, which takes the
  // ZIP-to-ZIP path.
  for (const char* name : {"a/./b", "dir/", "C:/x"}) {
    korrin_clear_error();
    commands_.files["copy.xml"] =
        "<korrin><copy-to-file from='contents:a.txt' to='result:" + std::string(name) +
        "'/></korrin>";
    EXPECT_FALSE(korrin_run(&session_, "commands:copy.xml")) << name;
    EXPECT_NE(korrin_get_error().find("Entry name \"" + std::string(name) + "\" is not allowed.\n"),
              std::string::npos)
        << korrin_get_error();
  }
  // Only the first ':' ends the label, so "a/b:c" is an allowed entry name.
  EXPECT_TRUE(run("<copy-to-file from='contents:a.txt' to='result:a/b:c'/>")) << korrin_get_error();
}

// 31 small files that each run the next twice would make 2^30 runs.
TEST_F(Korrin, CommandFileBombStopsAtTheRunCap) {
  // File i runs file i+1 twice, so the runs double with each level down to 31.xml.
  for (int i = 0; i < 31; ++i) {
    const std::string next = "commands:" + std::to_string(i + 1) + ".xml";
    commands_.files[std::to_string(i) + ".xml"] =
        "<korrin><run-commands from='" + next + "'/><run-commands from='" + next + "'/></korrin>";
  }
  commands_.files["31.xml"] = "<korrin/>";
  EXPECT_FALSE(run("<run-commands from='commands:0.xml'/>"));
  const std::string& error = korrin_get_error();
  EXPECT_NE(error.find("Internal error: More than 10000 command files run in one session.\n"),
            std::string::npos)
      << error.substr(error.size() > 300 ? error.size() - 300 : 0);
  // The counter ends one past the cap: the run that went over it was counted before it was
  // refused.
  EXPECT_EQ(session_.command_file_runs, KORRIN_MAX_COMMAND_FILE_RUNS + 1);
}

// A ZIP entry goes into a ZIP destination as it is stored: never inflated
// and deflated again, never held in memory.
TEST_F(Korrin, ZipEntriesAreCopiedAsStored) {
  // 4 MiB of text that deflate would shrink a lot, so a recompression would show in the stored
  // size.
  std::string text;
  while (text.size() < 4 * 1024 * 1024) text += "<mark id=\"7\">flaking paint</mark>\n";
  {
    zip_t* zip = zip_open(path("stored.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    ASSERT_NE(zip, nullptr);
    // The last argument 0 keeps libzip from freeing text, which must outlive zip_close.
    zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
    zip_int64_t index = zip_file_add(zip, "text.xml", source, 0);
    ASSERT_GE(index, 0);
    // Stored as it is: a recompression would deflate it.
    ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
  }
  korrin_source* stored = korrin_zip_source_create(path("stored.zip"));
  ASSERT_NE(stored, nullptr);
  ASSERT_TRUE(korrin_session_add_source(&session_, stored, "stored"));
  ASSERT_TRUE(
      run("<copy-to-file from='stored:text.xml' to='result:out/text.xml'/>"
          "<copy-to-file from='contents:a.txt' to='result:a.txt'/>"))
      << korrin_get_error();
  // The stored source is finished only after the run has copied from it.
  korrin_source_finish(stored);
  std::map<std::string, std::string> entries = result();
  EXPECT_TRUE(entries["out/text.xml"] == text);
  EXPECT_EQ(entries["a.txt"], "alpha");
  zip_t* archive = zip_open(path("result.zip").c_str(), ZIP_RDONLY, nullptr);
  ASSERT_NE(archive, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(archive, "out/text.xml", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  // A stored entry whose compressed size equals the text size was copied as it was, not deflated.
  EXPECT_EQ(st.comp_size, text.size());
  zip_close(archive);
}

// A command file or stylesheet is read whole to be parsed: only up to the
// cap, and never cut to what fits an int (4 GiB + 90 bytes once parsed as its
// first 90 bytes and ran them).
TEST_F(Korrin, LargeFilesAreRefusedBeforeParsing) {
  // A source with only a copy_to_file hook; it ignores the name asked for and writes the same file
  // every time.
  korrin_source huge;
  // Writes the head, seeks to (4 << 30) + 89 = 4294967385 and writes one byte, so the file is
  // 4294967386 bytes long; 4L keeps the shift in a long.
  huge.copy_to_file = [](korrin_source*, FILE* file, const std::string&) {
    const std::string head =
        "<korrin><copy-to-file from='contents:a.txt' to='result:ran'/></korrin>";
    // Sparse: the rest of the 4 GiB costs no disk.
    return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
           std::fseek(file, (4L << 30) + 89, SEEK_SET) == 0 && std::fputc(' ', file) != EOF;
  };
  ASSERT_TRUE(korrin_session_add_source(&session_, &huge, "huge"));
  commands_.files["doc.xml"] = "<doc/>";
  // The command file itself comes from the huge source, so the size check must come before
  // parsing.
  EXPECT_FALSE(korrin_run(&session_, "huge:main.xml"));
  // 268435456 bytes is 256 MiB; the full size must appear, not one cut to an int.
  EXPECT_NE(korrin_get_error().find("File of 4294967386 bytes is larger than the 268435456 bytes "
                                    "allowed for XML files.\n"),
            std::string::npos)
      << korrin_get_error();
  korrin_clear_error();
  // The stylesheet is read whole the same way, so it meets the same cap.
  EXPECT_FALSE(
      run("<transform-to-file from='commands:doc.xml' to='result:x' "
          "transformer='huge:style.xsl'/>"));
  EXPECT_NE(korrin_get_error().find("allowed for XML files.\n"), std::string::npos)
      << korrin_get_error();
  // The head names an entry "ran"; its absence shows that no part of the huge file was run.
  EXPECT_EQ(result().count("ran"), 0u);
}

// The destination is never followed when it is a link, and an existing file
// is replaced only when the archive is written.
TEST_F(Korrin, DestinationIsNeitherFollowedNorTruncatedBeforeSuccess) {
  const std::string victim = write("victim.txt", "precious");
  // link.zip is a symbolic link to a file the destination must not overwrite.
  ASSERT_EQ(symlink(victim.c_str(), path("link.zip").c_str()), 0);
  EXPECT_EQ(korrin_zip_destination_create(path("link.zip")), nullptr);
  EXPECT_EQ(korrin_get_error(), "File \"" + path("link.zip") + "\" is a symbolic link.\n");
  EXPECT_EQ(vel_test::read_all(victim), "precious");

  // An existing file that is not a ZIP archive; it must stay as it is until finish.
  const std::string earlier = write("earlier.zip", "earlier bytes");
  korrin_destination* destination = korrin_zip_destination_create(earlier);
  ASSERT_NE(destination, nullptr) << korrin_get_error();
  EXPECT_EQ(vel_test::read_all(earlier), "earlier bytes") << "untouched until written";
  FILE* file = korrin_tmpfile();
  std::fputs("new", file);
  ASSERT_TRUE(destination->copy_from_file(destination, "x", file));
  std::fclose(file);
  // Adding an entry must not yet touch the existing file.
  EXPECT_EQ(vel_test::read_all(earlier), "earlier bytes");
  ASSERT_TRUE(korrin_destination_finish(destination)) << korrin_get_error();
  // After finish the file has been replaced by the new archive.
  EXPECT_EQ(zip_entries(earlier)["x"], "new");
}

TEST_F(Korrin, FailedFinishOfTheDestinationFails) {
  MemorySource extra;
  // The folder sub does not exist, so creating the destination fails at once.
  korrin_destination* destination = korrin_zip_destination_create(path("sub/none.zip"));
  EXPECT_EQ(destination, nullptr);
  EXPECT_EQ(korrin_get_error(), "Couldn't create file \"" + path("sub/none.zip") + "\".\n");

  // The folder exists when the destination is created and is removed before finish, so only the
  // final write can fail.
  ASSERT_EQ(mkdir(path("gone").c_str(), 0700), 0);
  destination = korrin_zip_destination_create(path("gone/out.zip"));
  ASSERT_NE(destination, nullptr);
  FILE* file = korrin_tmpfile();
  std::fputs("x", file);
  ASSERT_TRUE(destination->copy_from_file(destination, "x", file));
  std::fclose(file);
  ASSERT_EQ(rmdir(path("gone").c_str()), 0);
  EXPECT_FALSE(korrin_destination_finish(destination));
  // rfind at position 0 checks that the message starts with "ZIP error: ".
  EXPECT_EQ(korrin_get_error().rfind("ZIP error: ", 0), 0u) << korrin_get_error();
}

TEST(KorrinText, ConvertsToCharacterReferences) {
  struct Case {
    std::string latin1;
    std::string xml;
  };
  // Letters and digits stay; space, '<', '&', tab, newline and bytes above 0x7F become lowercase
  // hex character references.
  for (const Case& c : std::vector<Case>{{"Ab 9\xE9", "Ab&#x20;9&#xe9;"},
                                         {"a<b&", "a&#x3c;b&#x26;"},
                                         {"tab\there\n", "tab&#x9;here&#xa;"}}) {
    std::string xml;
    ASSERT_TRUE(korrin_latin1_to_xml(c.latin1, xml)) << korrin_get_error();
    EXPECT_EQ(xml, c.xml);
  }
  struct Bad {
    std::string utf8;
    std::string error;
  };
  // Each bad input fails with its own message: a cut sequence, a bad continuation byte, a byte
  // never valid in UTF-8, and a control character XML forbids.
  for (const Bad& b : std::vector<Bad>{
           {"\xC3", "Internal error: Unfinished UTF-8 character.\n"},
           {"\xC3(", "Internal error: Broken UTF-8 character.\n"},
           {"\xFF", "Internal error: Incorrect UTF-8 encoding.\n"},
           {std::string("a\x01", 2), "Internal error: Control character 1 not allowed in XML.\n"},
       }) {
    std::string xml;
    EXPECT_FALSE(korrin_utf8_to_xml(b.utf8, xml));
    EXPECT_EQ(korrin_get_error(), b.error);
  }
  std::string utf8;
  // One Latin-1 byte becomes two UTF-8 bytes.
  ASSERT_TRUE(korrin_latin1_to_utf8("\xE9", utf8));
  EXPECT_EQ(utf8, "\xC3\xA9");
  std::string latin1;
  // A character that Latin-1 cannot hold makes the conversion fail with this message.
  EXPECT_FALSE(korrin_utf8_to_latin1("\xE2\x82\xAC", latin1));
  EXPECT_EQ(korrin_get_error(), "Internal error: Couldn't convert string to Latin-1 from UTF-8.\n");
}

}  // namespace
