/*
 * Tests the codeset file reader and writer, each test in a temporary folder of its own. A codeset
 * built in memory must be written byte for byte as the golden file and read back equal. The reader
 * must accept loose layouts, and each bad file must fail with the exact chain of messages that
 * vel_error_get returns. Reads through a workspace refuse names that leave the codesets folder,
 * and a failed write must leave the earlier file unchanged. The dump helpers flatten a codeset
 * into text, so that two codesets compare as strings and a mismatch shows the line.
 */
#include "core/codeset_file.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/langstr.h"
#include "core/remark.h"
#include "core/workspace.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

using vel_test::read_all;

// Folder of fixture files, whose path comes from a macro given at build time.
const std::string kData = VEL_TEST_DATA_DIR "/codesets";

// One line per translation and remark, so that a mismatch shows where.
std::string dump(const VelLangstr& text) {
  std::string out;
  // Each translation becomes "[tag]text;", so the English and Swedish name gives "[en]Surface
  // damage;[sv]Ytskador;". A text with no translations gives an empty string.
  for (const VelLangstrTranslation& t : text.translations) out += "[" + t.tag + "]" + t.text + ";";
  return out;
}

std::string dump(const VelCodeset& codeset) {
  // Remarks are dumped in list order, so comparing dumps also checks the order the remarks were
  // sorted into. The outdated count is not part of the dump.
  std::string out = "name " + dump(codeset.name) + "\nauthor " + dump(codeset.author) +
                    "\nversion " + codeset.version + "\n";
  for (const VelRemark* r : codeset.remarks)
    out += "remark " + r->code + " " + dump(r->description) + "\n";
  return out;
}

std::unique_ptr<VelRemark> remark(const std::string& code, const VelLangstr& description) {
  // Returns the remark as a unique_ptr, which vel_remark_list_add_remark_sorted takes over.
  std::unique_ptr<VelRemark> r = vel_remark_new();
  r->code = code;
  r->description = description;
  return r;
}

VelLangstr langstr(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  return vel_test::translated(pairs);
}

// The codeset of the golden file, built in memory.
std::unique_ptr<VelCodeset> golden_codeset() {
  std::unique_ptr<VelCodeset> c = vel_codeset_new();
  c->name = langstr({{"en", "Surface damage"}, {"sv", "Ytskador"}});
  c->author = langstr({{"", "Conservation & Care"}});
  c->version = "2.1 beta";
  // Remarks are added out of order (B<&>, A10, A2), so the sorted insert decides their order. The
  // characters &, <, >, double quotes and an apostrophe, and a byte above 0x7F, check escaping and
  // the ISO-8859-1 encoding of the golden file.
  vel_remark_list_add_remark_sorted(c->remarks, remark("B<&>", langstr({{"en", "Loss"}})));
  vel_remark_list_add_remark_sorted(c->remarks, remark("A10", langstr({{"",
                                                                        "Fl\xE4"
                                                                        "ck \"old's\""}})));
  vel_remark_list_add_remark_sorted(c->remarks,
                                    remark("A2", langstr({{"en", "Crack"}, {"de", "Riss"}})));
  return c;
}

using CodesetFile = vel_test::TempFolderTest;

TEST_F(CodesetFile, GoldenFileIsWrittenByteForByteAndReadsBackEqual) {
  std::unique_ptr<VelCodeset> built = golden_codeset();
  const std::string out = path("out.codeset");
  // The written bytes are checked first, then the golden file is read and must dump equal to the
  // codeset it was written from.
  ASSERT_TRUE(vel_codeset_io_write_to_file(*built, out)) << vel_error_get();
  EXPECT_EQ(read_all(out), read_all(kData + "/golden.codeset"));

  std::unique_ptr<VelCodeset> read = vel_codeset_io_read_from_file(kData + "/golden.codeset");
  ASSERT_NE(read, nullptr) << vel_error_get();
  EXPECT_EQ(dump(*read), dump(*built));
  EXPECT_EQ(read->outdated, 0u);
}

// The lang value " en " is trimmed to "en", "  a\n\t b  " collapses to "a b", and the code " a10 "
// becomes "a10". The UTF-8 name comes back as the single byte \xE4. The expected order A07, a7,
// a10 is not plain byte order, which would put a10 before a7. The comment, <extra/> and <unknown>
// elements add nothing.
TEST_F(CodesetFile, ReaderCompactsTextsSortsCodesAndIgnoresForeignElements) {
  // Another encoding, free element order, white space to compact, unsorted codes.
  const std::string p = write("any.codeset",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<codeset><!-- note -->\n"
                              "  <remark><description lang=\" en \">  a\n\t b  </description>"
                              "<code> a10 </code><extra/></remark>\n"
                              "  <name lang=\"de\">\n   \xC3\xA4 \n</name>\n"
                              "  <remark><code>A07</code><description lang=\"\">x</description>"
                              "</remark>\n"
                              "  <remark><code>a7</code><description lang=\"\">y</description>"
                              "</remark>\n"
                              "  <unknown>ignored</unknown>\n"
                              "</codeset>\n");
  std::unique_ptr<VelCodeset> c = vel_codeset_io_read_from_file(p);
  ASSERT_NE(c, nullptr) << vel_error_get();
  EXPECT_EQ(dump(*c),
            "name [de]\xE4;\nauthor \nversion \n"
            "remark A07 []x;\nremark a7 []y;\nremark a10 [en]a b;\n");
}

// A description naming one tag twice, with the untagged text between them.
TEST_F(CodesetFile, RepeatedLanguageTagReadsAsItsSavedForm) {
  // Whatever the reader makes of the repeated tag, here one translation "[a]2", writing it and
  // reading it again must give the same dump.
  std::unique_ptr<VelCodeset> read = vel_codeset_io_read_from_file(kData + "/repeated-tag.codeset");
  ASSERT_NE(read, nullptr) << vel_error_get();
  EXPECT_EQ(dump(*read), "name []r;\nauthor \nversion \nremark c [a]2;\n");
  const std::string out = path("out.codeset");
  ASSERT_TRUE(vel_codeset_io_write_to_file(*read, out)) << vel_error_get();
  std::unique_ptr<VelCodeset> again = vel_codeset_io_read_from_file(out);
  ASSERT_NE(again, nullptr) << vel_error_get();
  EXPECT_EQ(dump(*again), dump(*read));
}

TEST_F(CodesetFile, WithoutVersionOrAuthorNothingOfThemIsWritten) {
  std::unique_ptr<VelCodeset> c = vel_codeset_new();
  c->name = langstr({{"", "Plain"}});
  vel_remark_list_add_remark_sorted(c->remarks, remark("1", langstr({{"", "one"}})));
  const std::string out = path("plain.codeset");
  ASSERT_TRUE(vel_codeset_io_write_to_file(*c, out)) << vel_error_get();
  // The exact output shows the XML declaration, the tab indentation and the blank lines around
  // each element. No author or version element appears.
  EXPECT_EQ(read_all(out),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<codeset>\n\n"
            "\t<name lang=\"\">Plain</name>\n"
            "\n\t<remark>\n\t\t<code>1</code>\n\t\t<description lang=\"\">one</description>\n"
            "\t</remark>\n\n</codeset>\n");
  std::unique_ptr<VelCodeset> back = vel_codeset_io_read_from_file(out);
  ASSERT_NE(back, nullptr) << vel_error_get();
  EXPECT_EQ(back->version, "");
  EXPECT_TRUE(back->author.translations.empty());
}

// Expected errors are whole chains, each message after a blank line. A wrong root element fails
// before parsing starts, so it has no "Error parsing" sentence. In "duplicate codes" the code " A
// " is trimmed to "A" and collides with the first remark.
TEST_F(CodesetFile, ReaderFailuresGiveTheirWholeChain) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n";
  const std::string name = "<name lang=\"en\">N</name>";
  const std::string rem = "<remark><code>A</code><description lang=\"\">d</description></remark>";
  const std::string parsing = "Error parsing codeset file.\n\n";
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"other root", "<template>" + name + rem + "</template>", "Not a codeset file."},
      {"no name", "<codeset>" + rem + "</codeset>", parsing + "Missing XML node: name"},
      {"name without lang", "<codeset><name>N</name>" + rem + "</codeset>",
       parsing + "Missing XML attribute: lang"},
      {"empty name", "<codeset><name lang=\"\"> </name>" + rem + "</codeset>",
       parsing + "Empty text content in XML where not allowed."},
      {"author without lang", "<codeset>" + name + "<author>A</author>" + rem + "</codeset>",
       parsing + "Missing XML attribute: lang"},
      {"two versions",
       "<codeset>" + name + "<version>1</version><version>2</version>" + rem + "</codeset>",
       parsing + "Duplicate XML nodes found where not allowed."},
      {"empty version", "<codeset>" + name + "<version> </version>" + rem + "</codeset>",
       parsing + "Missing text content in XML.\n\nText content is empty."},
      {"no remarks", "<codeset>" + name + "</codeset>", parsing + "Missing remarks."},
      {"duplicate codes",
       "<codeset>" + name + rem + "<remark><code> A </code><description lang=\"\">e</description>" +
           "</remark></codeset>",
       parsing + "Duplicate remark codes."},
      {"two codes", "<codeset>" + name + "<remark><code>A</code><code>B</code></remark></codeset>",
       parsing + "Remark in XML has multiple codes."},
      {"empty code",
       "<codeset>" + name + "<remark><code/><description lang=\"\">d</description></remark>" +
           "</codeset>",
       parsing + "Missing or invalid remark code in XML data.\n\nMissing text content in XML.\n\n"
                 "Text content is empty."},
      {"no description", "<codeset>" + name + "<remark><code>A</code></remark></codeset>",
       parsing + "Missing remark content in XML data."},
  };
  for (const Case& c : cases) {
    // The error is cleared before each read, so each case is compared with its own message alone.
    vel_error_clear();
    EXPECT_EQ(vel_codeset_io_read_from_file(write("bad.codeset", head + c.body)), nullptr)
        << c.what;
    EXPECT_EQ(std::string(vel_error_get()), c.error) << c.what;
  }
}

// The tail of these messages comes from libxml2 or the system and varies, so only the leading
// sentences are compared exactly. The third file holds a character with no Latin-1 form, which the
// reader must reject.
TEST_F(CodesetFile, FailuresWithOutsideMessagesKeepThemBehindTheFileSentence) {
  struct Case {
    const char* what;
    std::string path;
    std::string prefix;  // followed by the message of libxml2 or of the system
  };
  const Case cases[] = {
      {"not well-formed", write("broken.codeset", "<codeset><name>"),
       "Error loading codeset file.\n\nCould not parse XML data.\n\n"},
      {"missing", path("missing.codeset"), "Error loading codeset file.\n\n"},
      {"not Latin-1",
       write("euro.codeset",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><codeset><name lang=\"\">\xE2\x82\xAC"
             "</name></codeset>"),
       "Error parsing codeset file.\n\nInvalid XML node content.\n\n"},
  };
  for (const Case& c : cases) {
    vel_error_clear();
    EXPECT_EQ(vel_codeset_io_read_from_file(c.path), nullptr) << c.what;
    const std::string error = vel_error_get();
    // rfind with a start of 0 is a starts-with test. The size check below makes sure the outside
    // cause was added after the prefix.
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << c.what << ": " << error;
    EXPECT_GT(error.size(), c.prefix.size()) << c.what << ": the cause is kept";
  }
}

// Only a plain file name directly inside codesets_folder_path is read. A parent reference, an
// absolute path, a subfolder, "." or ".." and the empty name are each refused, with a message that
// repeats the name as given. The file written outside the folder makes "../outside.codeset" a name
// that would otherwise open.
TEST_F(CodesetFile, NamesThatLeaveTheCodesetsFolderAreRefused) {
  const std::string codesets = path("codesets");
  ASSERT_EQ(mkdir(codesets.c_str(), 0700), 0);
  std::unique_ptr<VelCodeset> c = golden_codeset();
  ASSERT_TRUE(vel_codeset_io_write_to_file(*c, path("outside.codeset")));
  ASSERT_TRUE(vel_codeset_io_write_to_file(*c, codesets + "/inside.codeset"));

  VelWorkspace workspace;
  workspace.codesets_folder_path = codesets;
  std::unique_ptr<VelCodeset> inside =
      vel_codeset_io_read_from_file_in_workspace("inside.codeset", workspace);
  ASSERT_NE(inside, nullptr) << vel_error_get();
  EXPECT_EQ(dump(*inside), dump(*c));

  for (const std::string name :
       {"../outside.codeset", "/etc/passwd", "sub/x.codeset", "..", ".", ""}) {
    vel_error_clear();
    EXPECT_EQ(vel_codeset_io_read_from_file_in_workspace(name, workspace), nullptr) << name;
    EXPECT_EQ(std::string(vel_error_get()), "Invalid codeset file name: " + name);
  }
  // Removes the folder this test made inside the temporary folder.
  remove((codesets + "/inside.codeset").c_str());
  rmdir(codesets.c_str());
}

// After each failed write the target must keep its earlier bytes, and the folder must hold no file
// but the target.
TEST_F(CodesetFile, FailedWriteLeavesTheOldFileAsItWas) {
  const std::string target = path("keep.codeset");
  std::unique_ptr<VelCodeset> c = golden_codeset();
  ASSERT_TRUE(vel_codeset_io_write_to_file(*c, target));
  const std::string before = read_all(target);

  // A text that XML cannot hold stops the write halfway.
  vel_remark_list_get_remark_for_code(c->remarks, "A2")->description.translations[0].text =
      "bell\x07";
  EXPECT_FALSE(vel_codeset_io_write_to_file(*c, target));
  EXPECT_EQ(std::string(vel_error_get()),
            "Control character U+0007 cannot be written to an XML file.");
  EXPECT_EQ(read_all(target), before);
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"keep.codeset"});

  // The file system refuses the bytes (a file-size limit in a child process).
  c = golden_codeset();
  // With 200 more remarks the file is far larger than the 1024-byte limit set in the child below.
  for (int i = 0; i < 200; ++i) {
    vel_remark_list_add_remark_sorted(c->remarks,
                                      remark("X" + std::to_string(i), langstr({{"en", "pad"}})));
  }
  // Exits 0 only when the write failed; a signal would give 128 and more.
  EXPECT_EQ(vel_test::run_in_child([&] {
              // The limit applies only inside the child process, so the parent can still read and
              // write.
              vel_test::limit_file_size(1024);
              return vel_codeset_io_write_to_file(*c, target) ? 1 : 0;
            }),
            0)
      << "the write must fail";
  EXPECT_EQ(read_all(target), before);
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"keep.codeset"});

  // A folder in the way.
  vel_error_clear();
  // dir_ is a folder, so the file cannot be written there. Only the presence of a message is
  // checked, since its text comes from the system.
  EXPECT_FALSE(vel_codeset_io_write_to_file(*c, dir_));
  EXPECT_NE(std::string(vel_error_get()), "");
}

}  // namespace
