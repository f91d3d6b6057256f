/*
 * Exercises the XML helpers end to end: parsing files, memory and zip entries, building and
 * writing documents, reading typed attributes and text, multilingual texts and remarks, and
 * hand-written ISO-8859-1 output. Most tests check a call's return value together with the exact
 * text that vel_error_get then holds, because each helper reports its failure there. Tests that
 * compare whole error texts first call vel_error_clear or vel_error_set, so stale text cannot
 * match. File tests create their inputs through the write and path calls of TempFolderTest. The
 * getter tests share one document parsed in SetUp. Written output is parsed back, so each round
 * trip checks the writer and the reader at once.
 */
#include "core/xml.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/file_system.h"
#include "core/util.h"
#include "core/zip_access.h"
#include "tests/test_support.h"

namespace {

// Fixture for every test that touches files; it adds a read helper next to the write and path
// calls inherited from TempFolderTest.
class XmlFiles : public vel_test::TempFolderTest {
 protected:
  static std::string read(const std::string& p) { return vel_test::read_all(p); }
};

// Parses text held in memory rather than on disk, with XML_PARSE_NOENT so that entity references
// are replaced by their text. The null URL and encoding let libxml2 detect the encoding from the
// bytes. A parse failure gives a null pointer, which callers check. The size is cast to int, so
// the text must fit in an int.
VelXmlDocPtr parse_string(const std::string& text) {
  return VelXmlDocPtr(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NOENT));
}

// Counts lines as newlines plus one: "a\nb" gives 2, and an empty string still counts as 1. The
// truncation test relies on this to check the kept part of the report.
int count_lines(const std::string& text) {
  int lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

// ---------------------------------------------------------------------------
// Parsing

using XmlParse = XmlFiles;

// The report must start with the fixed sentence and a blank line, and libxml2's own message must
// follow it; the <b></c> mismatch triggers that message.
TEST_F(XmlParse, BrokenFileGivesSentenceFirstThenLibxmlReport) {
  std::string p = write("broken.xml", "<a>\n<b></c>\n</a>\n");
  EXPECT_EQ(vel_xml_parse_file(p), nullptr);
  std::string error = vel_error_get();
  EXPECT_EQ(error.rfind("Could not parse XML data.\n\n", 0), 0u) << error;
  EXPECT_NE(error.find("Opening and ending tag mismatch"), std::string::npos) << error;
}

// Twelve undefined prefixes give 36 report lines before the failing mismatch. Only 15 lines may
// stay between the leading sentence and the trailing truncation note.
TEST_F(XmlParse, LongReportIsCutAfterFifteenLines) {
  // Every undefined prefix is a recoverable error of three lines; the
  // mismatch at the end makes the parse fail.
  std::string text = "<r>";
  // Each element uses the undeclared prefix x, so libxml2 reports a namespace error but keeps
  // parsing.
  for (int i = 0; i < 12; ++i) text += "<x:a" + std::to_string(i) + "/>\n";
  text += "<b></c></r>\n";
  EXPECT_EQ(vel_xml_parse_file(write("long.xml", text)), nullptr);
  std::string error = vel_error_get();
  const std::string head = "Could not parse XML data.\n\n";
  const std::string tail = "\n\n(Error message truncated.)";
  ASSERT_EQ(error.rfind(head, 0), 0u) << error;
  // Guards the substr calls below: a report shorter than head plus tail would make the length
  // computation underflow.
  ASSERT_GE(error.size(), head.size() + tail.size());
  EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
  // Strips the head and the tail and counts what remains; exactly 15 lines means the cut happened
  // at the limit.
  EXPECT_EQ(count_lines(error.substr(head.size(), error.size() - head.size() - tail.size())), 15);
  // The mismatch comes last in the report, so it must be gone once the report is cut at 15 lines.
  EXPECT_EQ(error.find("mismatch"), std::string::npos) << "the end of the report is cut";
}

// Covers the _if_exists variant: a missing file counts as success with no document. An empty file
// is a parse error. A good file replaces the document.
TEST_F(XmlParse, MissingAndBrokenFiles) {
  VelXmlDocPtr document = vel_xml_new_doc();
  // The document starts non-null, so the null check below shows that the call clears it for a
  // missing file.
  EXPECT_TRUE(vel_xml_parse_file_if_exists(document, path("missing.xml")));
  EXPECT_EQ(document, nullptr);

  // An empty file exists but is not XML; the call fails, clears the document and leaves the parse
  // sentence at the start of the error.
  EXPECT_FALSE(vel_xml_parse_file_if_exists(document, write("empty.xml", "")));
  EXPECT_EQ(document, nullptr);
  EXPECT_EQ(std::string(vel_error_get()).rfind("Could not parse XML data.", 0), 0u);

  EXPECT_TRUE(vel_xml_parse_file_if_exists(document, write("ok.xml", "<a/>")));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(vel_xml_node_has_name(vel_xml_get_root_element(document.get()), "a"));

  // The plain parse call treats a missing file as an error and reports an open failure rather than
  // a parse failure.
  EXPECT_EQ(vel_xml_parse_file(path("missing.xml")), nullptr);
  EXPECT_EQ(std::string(vel_error_get()).rfind("Cannot open file.", 0), 0u) << vel_error_get();
}

// The internal entity who contains &amp;, so one substitution must yield "W & V" in the attribute
// and in the text. The numeric references must become the UTF-8 bytes of U+00E9 and U+263A.
TEST_F(XmlParse, InternalAndCharacterEntitiesAreSubstituted) {
  std::string p = write("entities.xml",
                        "<?xml version=\"1.0\"?>\n"
                        "<!DOCTYPE r [<!ENTITY who \"W &amp; V\">]>\n"
                        "<r a=\"[&who;]\">x &who; &#233;&#x263A;</r>\n");
  VelXmlDocPtr document = vel_xml_parse_file(p);
  ASSERT_NE(document, nullptr) << vel_error_get();
  xmlNode* root = vel_xml_get_root_element(document.get());
  EXPECT_EQ(vel_xml_get_required_attribute_value_as_utf8(root, "a"), "[W & V]");
  EXPECT_EQ(vel_xml_get_text_content_as_utf8(document.get(), root), "x W & V \xC3\xA9\xE2\x98\xBA");
}

// Three ways of pointing at other files are tried: a general external entity, an external
// parameter entity, and an external DTD subset. The value "LEAKED" must never reach the document
// or the error text.
TEST_F(XmlParse, ExternalEntitiesAndDtdsAreNeverLoaded) {
  std::string secret = write("secret.txt", "SECRET");
  std::string dtd =
      write("defs.dtd", "<!ENTITY leak \"LEAKED\">\n<!ATTLIST r extra CDATA \"LEAKED\">\n");
  std::string general = write("general.xml",
                              "<?xml version=\"1.0\"?>\n"
                              "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                                  secret + "\">]>\n<r>[&x;]</r>\n");
  std::string parameter = write("parameter.xml",
                                "<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" +
                                    dtd + "\"> %p;]>\n<r>&leak;</r>\n");
  std::string subset = write("subset.xml",
                             "<?xml version=\"1.0\"?>\n"
                             "<!DOCTYPE r SYSTEM \"file://" +
                                 dtd + "\">\n<r/>\n");

  // The parse may succeed or fail here; if it succeeds, the external entity must have expanded to
  // nothing, leaving only the brackets.
  VelXmlDocPtr document = vel_xml_parse_file(general);
  if (document) {
    EXPECT_EQ(
        vel_xml_get_text_content_as_utf8(document.get(), vel_xml_get_root_element(document.get())),
        "[]");
  }
  // With the external file refused, &leak; is undefined, so the parse must fail, and the error
  // must not quote the refused file's content.
  document = vel_xml_parse_file(parameter);
  EXPECT_EQ(document, nullptr) << "the entity may only come from the refused file";
  EXPECT_EQ(std::string(vel_error_get()).find("LEAKED"), std::string::npos);

  // The external subset is not read, so the default attribute it declares must not appear on r,
  // while the document itself still parses.
  document = vel_xml_parse_file(subset);
  ASSERT_NE(document, nullptr) << vel_error_get();
  EXPECT_FALSE(vel_xml_node_has_attribute(vel_xml_get_root_element(document.get()), "extra"));
}

// Builds nested entities: e0 is 10 characters and each e(i) holds ten references to e(i-1). So e9
// would expand to 10 × 10^9 = 10^10 characters, and the parse has to refuse it rather than expand
// it.
TEST_F(XmlParse, EntityExpansionStaysLimited) {
  std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e0 \"0123456789\">\n";
  for (int i = 1; i < 10; ++i) {
    text += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) text += "&e" + std::to_string(i - 1) + ";";
    text += "\">\n";
  }
  text += "]>\n<r>&e9;</r>\n";
  EXPECT_EQ(vel_xml_parse_file(write("expansion.xml", text)), nullptr);
}

// Records libxml2's global entity loader and generic error function, then checks that both hold
// the same values after a failed and a successful parse.
TEST_F(XmlParse, LibxmlHandlersAreRestoredAfterAParse) {
  xmlExternalEntityLoader loader = xmlGetExternalEntityLoader();
  xmlGenericErrorFunc generic = xmlGenericError;
  EXPECT_EQ(vel_xml_parse_file(write("broken.xml", "<a>")), nullptr);
  EXPECT_NE(vel_xml_parse_file(write("ok.xml", "<a/>")), nullptr);
  EXPECT_EQ(xmlGetExternalEntityLoader(), loader);
  EXPECT_EQ(xmlGenericError, generic);
}

// Builds a small zip archive with libzip, then reads entries back through the helpers: a good
// entry, an entry that does not parse, and a name that is not in the archive.
TEST_F(XmlParse, ZipEntries) {
  std::string archive_path = path("archive.zip");
  {
    int error = 0;
    zip_t* archive = zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // The arrays are static because zip_source_buffer with freep 0 neither copies nor frees them,
    // and libzip reads the data only at zip_close.
    static const char good[] = "<layout type=\"simple\"/>";
    static const char bad[] = "<layout>";
    zip_file_add(archive, "good.xml", zip_source_buffer(archive, good, strlen(good), 0), 0);
    zip_file_add(archive, "bad.xml", zip_source_buffer(archive, bad, strlen(bad), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
  }
  zip_t* archive = vel_zip_open_archive_for_reading(archive_path);
  ASSERT_NE(archive, nullptr) << vel_error_get();

  VelXmlDocPtr document = vel_xml_parse_zip_file(archive, "good.xml");
  ASSERT_NE(document, nullptr) << vel_error_get();
  EXPECT_EQ(vel_xml_get_required_attribute_value_as_utf8(vel_xml_get_root_element(document.get()),
                                                         "type"),
            "simple");

  // A bad entry uses its own sentence, which tells compressed data apart from a plain file, with
  // libxml2's report after the blank line.
  EXPECT_EQ(vel_xml_parse_zip_file(archive, "bad.xml"), nullptr);
  EXPECT_EQ(std::string(vel_error_get()).rfind("Could not parse compressed XML data.\n\n", 0), 0u)
      << vel_error_get();

  // A name that differs from "good.xml" only in letter case is not found, which gives the open
  // error rather than a parse error.
  EXPECT_EQ(vel_xml_parse_zip_file(archive, "GOOD.xml"), nullptr);
  EXPECT_EQ(std::string(vel_error_get()).rfind("Could not open compressed file.", 0), 0u);
  EXPECT_TRUE(vel_zip_close_archive(archive));
}

// ---------------------------------------------------------------------------
// Building and writing

using XmlWrite = XmlFiles;

// Builds a document through every setter, writes it with the UTF-8 encoding, then parses the file
// again and checks that each value reads back unchanged.
TEST_F(XmlWrite, BuiltDocumentReadsBackTheSameValues) {
  VelXmlDocPtr document = vel_xml_new_doc();
  ASSERT_NE(document, nullptr);
  xmlNode* root = vel_xml_add_root_element(document.get(), "root");
  ASSERT_NE(root, nullptr);
  xmlNode* e = vel_xml_add_child_element(root, "values");
  ASSERT_NE(e, nullptr);
  // The value holds markup characters, quotes and a UTF-8 euro sign, all of which the writer must
  // escape or keep so that they read back.
  EXPECT_NE(vel_xml_set_attribute(e, "utf8", "a<b>&\"c\" \xE2\x82\xAC"), nullptr);
  EXPECT_NE(vel_xml_set_attribute_with_latin1_content(e, "latin1", "caf\xE9"), nullptr);
  EXPECT_NE(vel_xml_set_attribute_with_ascii_content(e, "ascii", std::string("plain")), nullptr);
  EXPECT_NE(vel_xml_set_attribute_to_boolean(e, "flag", true), nullptr);
  // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so
  // negating it would not give an int.
  EXPECT_NE(vel_xml_set_attribute_to_int(e, "int", -2147483647 - 1), nullptr);
  EXPECT_NE(vel_xml_set_attribute_to_double(e, "double", 0.1), nullptr);
  // Setting the same attribute again replaces its value. The literal &amp; in it is text, so it
  // must read back as the five characters, not as "&".
  EXPECT_NE(vel_xml_set_attribute(e, "utf8", "replaced &amp;"), nullptr);
  EXPECT_NE(vel_xml_add_child_element_with_latin1_text_content(root, "text", "\xE9 & <\t>"),
            nullptr);
  VelLangstr name;
  vel_langstr_set_translation(name, "en", "Crack");
  vel_langstr_set_translation(name, "sv", "Spricka \xE5");
  EXPECT_TRUE(vel_xml_add_langstr(root, "name", name));
  // An empty multilingual text adds no element; the check near the end shows that "nothing" is
  // absent after reading back.
  EXPECT_TRUE(vel_xml_add_langstr(root, "nothing", VelLangstr{}));

  std::string p = path("built.xml");
  ASSERT_TRUE(vel_xml_write_to_file(document.get(), p, "UTF-8")) << vel_error_get();
  std::string bytes = read(p);
  // The file header names the encoding, and the children are indented by two spaces per level.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <values", 0), 0u)
      << bytes;
  // 0.1 is written with 17 significant digits, which is enough for the parsed double to compare
  // equal to 0.1 below.
  EXPECT_NE(bytes.find("double=\"0.10000000000000001\""), std::string::npos) << bytes;

  VelXmlDocPtr back = vel_xml_parse_file(p);
  ASSERT_NE(back, nullptr) << vel_error_get();
  xmlNode* r = vel_xml_get_root_element(back.get());
  xmlNode* v = vel_xml_get_required_distinct_child_node(r, "values");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vel_xml_get_required_attribute_value_as_utf8(v, "utf8"), "replaced &amp;");
  EXPECT_EQ(vel_xml_get_required_attribute_value_as_latin1(v, "latin1"), "caf\xE9");
  EXPECT_EQ(vel_xml_get_required_attribute_value_as_ascii(v, "ascii"), "plain");
  bool flag = false;
  EXPECT_TRUE(vel_xml_get_required_attribute_value_as_boolean(flag, v, "flag"));
  EXPECT_TRUE(flag);
  int i = 0;
  EXPECT_TRUE(vel_xml_get_required_attribute_value_as_int(i, v, "int"));
  EXPECT_EQ(i, -2147483647 - 1);
  double d = 0;
  // The range 0 to 1 is inclusive enough to accept 0.1; this also shows the ranged getter on a
  // value it accepts.
  EXPECT_TRUE(vel_xml_get_required_attribute_value_as_double_in_range(d, v, "double", 0, 1));
  EXPECT_EQ(d, 0.1);
  std::optional<std::string> text;
  EXPECT_TRUE(
      vel_xml_get_text_content_from_distinct_child_node_as_latin1(text, back.get(), r, "text"));
  EXPECT_EQ(text, "\xE9 & <\t>");
  VelLangstr name_back;
  EXPECT_TRUE(vel_xml_parse_langstr(name_back, back.get(), r, "name", true));
  EXPECT_TRUE(vel_langstr_is_identical(name_back, name));
  EXPECT_FALSE(vel_xml_node_has_child_node_with_name(r, "nothing"));
}

// Each case is built so that it would produce text that cannot be parsed back. Every one must fail
// with the exact error and leave root without the attribute or child.
TEST_F(XmlWrite, TextsThatCouldNotBeReadBackAreRefused) {
  VelXmlDocPtr document = vel_xml_new_doc();
  xmlNode* root = vel_xml_add_root_element(document.get(), "root");
  struct Case {
    const char* what;
    std::function<bool()> build;
    const char* error;
  };
  // Some builders return a node pointer; std::function<bool()> turns that into false for null, so
  // every case can be checked with EXPECT_FALSE.
  const Case cases[] = {
      {"null attribute value", [&] { return vel_xml_set_attribute(root, "a", nullptr); },
       "Missing value for XML attribute."},
      {"control character in an attribute",
       [&] { return vel_xml_set_attribute(root, "a", "x\x01y"); },
       "Error when setting an XML attribute.\n\n"
       "Control character U+0001 cannot be written to an XML file."},
      {"invalid UTF-8 in an attribute", [&] { return vel_xml_set_attribute(root, "a", "caf\xE9"); },
       "Error when setting an XML attribute.\n\n"
       "Invalid UTF-8 text cannot be written to an XML file."},
      {"control character in Latin-1 text",
       [&] { return vel_xml_add_child_element_with_latin1_text_content(root, "t", "\x1B[0m"); },
       "Error when creating an XML text child element.\n\n"
       "Control character U+001B cannot be written to an XML file."},
      {"NUL inside a text",
       [&] {
         // The length 3 keeps the embedded NUL, which a C-string constructor would cut off at "a".
         return vel_xml_add_child_element_with_utf8_text_content(root, "t", std::string("a\0b", 3));
       },
       "Error when creating an XML text child element.\n\n"
       "Control character U+0000 cannot be written to an XML file."},
      {"translation with a vertical tab",
       [&] {
         VelLangstr l;
         vel_langstr_set_translation(l, "en", "a\vb");
         return vel_xml_add_langstr(root, "name", l);
       },
       "Error when creating an XML text child element.\n\n"
       "Control character U+000B cannot be written to an XML file."},
  };
  // The error is cleared before each case so that the exact-match check below cannot succeed on
  // text left by an earlier case.
  for (const Case& c : cases) {
    vel_error_clear();
    EXPECT_FALSE(c.build()) << c.what;
    EXPECT_STREQ(vel_error_get(), c.error) << c.what;
  }
  // A refused value must not leave a partial attribute or an empty child element behind.
  EXPECT_FALSE(vel_xml_node_has_attribute(root, "a"));
  EXPECT_EQ(root->children, nullptr);
}

// The string writer produces one unindented line with no encoding in the declaration. The stream
// writer indents and declares the encoding passed to it.
TEST_F(XmlWrite, StringDumpIsNotIndentedAndStreamIsIndented) {
  VelXmlDocPtr document = vel_xml_new_doc();
  xmlNode* root = vel_xml_add_root_element(document.get(), "a");
  vel_xml_add_child_element(root, "b");
  EXPECT_EQ(vel_xml_write_to_string(document.get()), "<?xml version=\"1.0\"?>\n<a><b/></a>\n");

  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(vel_xml_write_to_stream(document.get(), file, "UTF-8"));
  rewind(file);
  // The buffer is zero-filled and read one byte short, but only the n bytes actually read are
  // compared.
  char buffer[256] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, file);
  fclose(file);
  EXPECT_EQ(std::string(buffer, n),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b/>\n</a>\n");

  // A null document gives an empty string and the memory-buffer error rather than a crash.
  EXPECT_EQ(vel_xml_write_to_string(nullptr), "");
  EXPECT_STREQ(vel_error_get(), "Could not write XML data to memory buffer.");
}

// Writing to /dev/full fails with no space left on the device, which must come back as the
// disk-space sentence. A file in a missing folder cannot be created, and a normal overwrite still
// succeeds afterwards.
TEST_F(XmlWrite, WriteFailuresAreReported) {
  VelXmlDocPtr document = vel_xml_new_doc();
  xmlNode* root = vel_xml_add_root_element(document.get(), "a");
  // More than stdio's buffer, so that the failure shows while writing.
  vel_xml_add_child_element_with_ascii_text_content(root, "b", std::string(100000, 'x'));
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(vel_xml_write_to_stream(document.get(), full, "UTF-8"));
  fclose(full);
  EXPECT_EQ(std::string(vel_error_get()),
            "Could not write XML data.\n\nThere is not enough disk space on this computer.");

  std::string p = write("old.xml", "<old/>");
  // The target folder does not exist, so the file cannot be created and the call must report
  // failure.
  EXPECT_FALSE(vel_xml_write_to_file(document.get(), path("no-such-folder/new.xml"), "UTF-8"));
  ASSERT_TRUE(vel_xml_write_to_file(document.get(), p, "UTF-8"));
  // The old content "<old/>" must have been replaced by the new document with its long text child.
  EXPECT_NE(read(p).find("<b>xxx"), std::string::npos);
}

// libxml2 writes namespace URIs without escaping; what would not parse again
// is never written, to a file or to a stream.
TEST_F(XmlWrite, DocumentThatWouldNotReadBackIsNotWritten) {
  // Each URI contains an entity that the parser resolves. Written back without escaping, the bare
  // & or < would make the XML invalid.
  for (const char* uri : {"a&amp;b", "a&lt;b"}) {
    SCOPED_TRACE(uri);
    const std::string text = std::string("<r><x xmlns=\"") + uri + "\"/></r>";
    std::string p = write("old.xml", text);
    VelXmlDocPtr document = vel_xml_parse_file(p);
    ASSERT_NE(document, nullptr) << vel_error_get();

    // Writing over the same file must fail and must leave its earlier bytes untouched, as the read
    // below checks.
    EXPECT_FALSE(vel_xml_write_to_file(document.get(), p, "UTF-8"));
    EXPECT_EQ(std::string(vel_error_get())
                  .rfind("Saving would write XML data that does not read back; the file was "
                         "left as it was.\n\n",
                         0),
              0u)
        << vel_error_get();
    EXPECT_EQ(read(p), text);

    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(vel_xml_write_to_stream(document.get(), file, "UTF-8"));
    // Nothing at all may reach the stream; the position stays at 0.
    EXPECT_EQ(ftell(file), 0L);
    fclose(file);
  }
}

// ---------------------------------------------------------------------------
// Getters

class XmlGetters : public ::testing::Test {
 protected:
  // Parses a single document whose element e carries every attribute the getter tests read. The
  // children cover duplicate names, white-space text, a comment, a non-Latin-1 character and an
  // indented footer. The latin attribute holds é as UTF-8 bytes, and euro holds the UTF-8 euro
  // sign.
  void SetUp() override {
    document_ = parse_string(
        "<r>"
        "<e empty='' t='true' f='false' T='True' size='12abc' n='12' neg='-3' d='0.5' "
        "word='abc' latin='\xC3\xA9' euro='\xE2\x82\xAC' type='image/png' badtype='image/jpg'/>"
        "<name>one</name><name>two</name>"
        "<text>  a \t b\n c  </text><blank> \n </blank><empty/><comment><!-- c --></comment>"
        "<euro>\xE2\x82\xAC</euro>"
        "<footer>\n  <text lang='en'>Hi</text>\n  <text lang=''>Hej</text>\n</footer>"
        "</r>");
    ASSERT_NE(document_, nullptr);
    root_ = xmlDocGetRootElement(document_.get());
    // Most attribute cases read from e, so SetUp stops the test if e cannot be found.
    e_ = vel_xml_get_required_distinct_child_node(root_, "e");
    ASSERT_NE(e_, nullptr);
  }

  VelXmlDocPtr document_;
  xmlNode* root_ = nullptr;
  xmlNode* e_ = nullptr;
};

// Quotes a present string so that an empty value ("") and an absent one (null) print differently.
std::string show(const std::optional<std::string>& s) {
  return s.has_value() ? "\"" + *s + "\"" : "null";
}

// Each case starts from an old error text, so that a sentence put in front
// and a text replaced look different.
TEST_F(XmlGetters, AttributeResultsAndMessages) {
  // A case pairs a getter call with the expected success flag, printed value and full error text.
  // The value is printed as text so that strings, booleans and numbers fit in one table.
  struct Case {
    const char* what;
    std::function<std::pair<bool, std::string>()> get;
    bool ok;
    std::string value;
    std::string error;  // the whole error text after the call
  };
  auto text = [](bool ok, const std::optional<std::string>& v) { return std::pair(ok, show(v)); };
  // Adapts getters that report absence through an optional output and success through the return
  // value.
  auto opt = [&](bool (*f)(std::optional<std::string>&, xmlNode*, const char*), const char* n) {
    return [=, this] {
      std::optional<std::string> v;
      bool ok = f(v, e_, n);
      return text(ok, v);
    };
  };
  // Adapts getters that return an optional; an empty result counts as failure.
  auto req = [&](std::optional<std::string> (*f)(xmlNode*, const char*), const char* n) {
    return [=, this] {
      std::optional<std::string> v = f(e_, n);
      return text(v.has_value(), v);
    };
  };
  // With a fallback pointer the fallback variant is called, otherwise the required one. v starts
  // false, so a call that does not write it prints "false".
  auto boolean = [&](const char* n, const bool* fallback) {
    return [=, this] {
      bool v = false;
      bool ok = fallback != nullptr
                    ? vel_xml_get_attribute_value_as_boolean_with_fallback(v, e_, n, *fallback)
                    : vel_xml_get_required_attribute_value_as_boolean(v, e_, n);
      return std::pair(ok, std::string(v ? "true" : "false"));
    };
  };
  // Same split as for booleans. v starts at 0, so a failed call that does not write v prints "0".
  auto integer = [&](const char* n, int min, int max, const int* fallback) {
    return [=, this] {
      int v = 0;
      bool ok = fallback != nullptr
                    ? vel_xml_get_attribute_value_as_int_in_range_with_fallback(v, e_, n, min, max,
                                                                                *fallback)
                    : vel_xml_get_required_attribute_value_as_int_in_range(v, e_, n, min, max);
      return std::pair(ok, std::to_string(v));
    };
  };
  // Doubles are printed with std::to_string, which always gives six decimals, so 0.5 prints as
  // "0.500000".
  auto number = [&](const char* n, double min, double max, const double* fallback) {
    return [=, this] {
      double v = 0;
      bool ok = fallback != nullptr
                    ? vel_xml_get_attribute_value_as_double_in_range_with_fallback(v, e_, n, min,
                                                                                   max, *fallback)
                    : vel_xml_get_required_attribute_value_as_double_in_range(v, e_, n, min, max);
      return std::pair(ok, std::to_string(v));
    };
  };
  const bool yes = true;
  const int seven = 7;
  const double half = 0.5;
  const std::string old = "old";
  // Cases whose error is old show that a success leaves the error untouched. The others show that
  // a failure replaces the whole text rather than adding to it.
  const Case cases[] = {
      {"utf8 absent", opt(vel_xml_get_attribute_value_as_utf8, "x"), true, "null", old},
      {"utf8 empty", opt(vel_xml_get_attribute_value_as_utf8, "empty"), true, "\"\"", old},
      {"ascii non-ascii", opt(vel_xml_get_attribute_value_as_ascii, "latin"), false, "null",
       "Invalid XML attribute content.\n\nNon-ascii byte found where not allowed."},
      {"latin1", opt(vel_xml_get_attribute_value_as_latin1, "latin"), true, "\"\xE9\"", old},
      {"latin1 beyond", opt(vel_xml_get_attribute_value_as_latin1, "euro"), false, "null",
       "Invalid XML attribute content.\n\n"
       "Character incompatible with ISO-8859-1 found where not allowed."},
      {"nonempty absent", opt(vel_xml_get_nonempty_attribute_value_as_utf8, "x"), true, "null",
       old},
      {"nonempty empty", opt(vel_xml_get_nonempty_attribute_value_as_utf8, "empty"), false, "null",
       "Empty XML attribute: empty"},
      {"required absent", req(vel_xml_get_required_attribute_value_as_utf8, "x"), false, "null",
       "Missing XML attribute: x"},
      {"required empty", req(vel_xml_get_required_attribute_value_as_latin1, "empty"), true, "\"\"",
       old},
      {"required ascii", req(vel_xml_get_required_attribute_value_as_ascii, "euro"), false, "null",
       "Invalid XML attribute content.\n\nNon-ascii byte found where not allowed."},
      {"nonempty required empty",
       req(vel_xml_get_nonempty_required_attribute_value_as_latin1, "empty"), false, "null",
       "Empty XML attribute: empty"},
      {"nonempty required absent", req(vel_xml_get_nonempty_required_attribute_value_as_utf8, "x"),
       false, "null", "Missing XML attribute: x"},
      {"boolean true", boolean("t", nullptr), true, "true", old},
      {"boolean false", boolean("f", &yes), true, "false", old},
      {"boolean True", boolean("T", nullptr), false, "false",
       "Invalid boolean value in XML attribute: T"},
      {"boolean absent", boolean("x", nullptr), false, "false", "Missing XML attribute: x"},
      {"boolean fallback", boolean("x", &yes), true, "true", old},
      {"boolean fallback empty", boolean("empty", &yes), false, "false",
       "Empty XML attribute: empty"},
      {"int", integer("neg", -5, 5, nullptr), true, "-3", old},
      {"int 12abc", integer("size", -100, 100, nullptr), false, "0",
       "Invalid integer value in XML attribute: size\n\nInvalid characters in integer value."},
      {"int too large", integer("n", 0, 10, nullptr), false, "0",
       "Invalid integer value in XML attribute: n\n\n"
       "Integer value out of valid range (too large)."},
      {"int absent", integer("x", 0, 10, nullptr), false, "0", "Missing XML attribute: x"},
      {"int fallback", integer("x", 0, 10, &seven), true, "7", old},
      {"int fallback empty", integer("empty", 0, 10, &seven), false, "0",
       "Empty XML attribute: empty"},
      {"int fallback bad", integer("word", 0, 10, &seven), false, "0",
       "Invalid integer value in XML attribute: word\n\nInteger parser error."},
      {"double", number("d", 0, 1, nullptr), true, "0.500000", old},
      {"double too small", number("d", 1, 2, nullptr), false, "0.000000",
       "Invalid floating point number in XML attribute: d\n\n"
       "Floating-point value out of valid range (too small)."},
      {"double fallback", number("x", 0, 1, &half), true, "0.500000", old},
      {"double empty", number("empty", 0, 1, &half), false, "0.000000",
       "Empty XML attribute: empty"},
  };
  // Each case starts with the error set to old, so the expected error texts show whether a call
  // left, replaced or extended it.
  for (const Case& c : cases) {
    vel_error_set(old);
    auto [ok, value] = c.get();
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
    EXPECT_EQ(vel_error_get(), c.error) << c.what;
  }
  // The empty attribute counts as present even though its value has no characters.
  EXPECT_TRUE(vel_xml_node_has_attribute(e_, "empty"));
  EXPECT_FALSE(vel_xml_node_has_attribute(e_, "x"));
}

// The type attribute maps image/png to the PNG file type, while image/jpg is refused as unknown.
TEST_F(XmlGetters, MediaTypeFromAttribute) {
  VelFileType type = -1;
  EXPECT_TRUE(vel_file_type_parse_media_type_from_required_attribute(type, e_, "type"));
  EXPECT_EQ(type, VEL_FILE_TYPE_PNG);
  EXPECT_FALSE(vel_file_type_parse_media_type_from_required_attribute(type, e_, "badtype"));
  EXPECT_STREQ(vel_error_get(), "Unknown media type.");
  EXPECT_FALSE(vel_file_type_parse_media_type_from_required_attribute(type, e_, "x"));
  EXPECT_STREQ(vel_error_get(), "Missing XML attribute: x");
}

// Checks that child lookups require at most one element of a name and treat a missing name
// differently in the plain and required variants.
TEST_F(XmlGetters, ChildrenAreElementsOfTheName) {
  // child starts at root_ so that the check below shows that a duplicate sets it to null.
  xmlNode* child = root_;
  EXPECT_FALSE(vel_xml_get_distinct_child_node(child, root_, "name"));
  EXPECT_EQ(child, nullptr);
  EXPECT_STREQ(vel_error_get(), "Duplicate XML nodes found where not allowed.");
  EXPECT_EQ(vel_xml_get_required_distinct_child_node(root_, "name"), nullptr);
  EXPECT_STREQ(vel_error_get(), "Duplicate XML nodes found where not allowed.");

  // A missing child is not an error for the plain lookup; it succeeds and yields null.
  EXPECT_TRUE(vel_xml_get_distinct_child_node(child, root_, "none"));
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(vel_xml_get_required_distinct_child_node(root_, "none"), nullptr);
  EXPECT_STREQ(vel_error_get(), "Missing XML node: none");

  // The indented footer has white-space text nodes, which libxml2 names
  // "text"; they are no translation elements.
  xmlNode* footer = vel_xml_get_required_distinct_child_node(root_, "footer");
  ASSERT_NE(footer, nullptr);
  // root_ has exactly one element named text, so the distinct lookup succeeds there. The footer's
  // text elements sit one level down and are not counted.
  EXPECT_TRUE(vel_xml_get_distinct_child_node(child, root_, "text"));
  VelLangstr langstr;
  EXPECT_TRUE(vel_xml_parse_langstr(langstr, document_.get(), footer, "text", true))
      << vel_error_get();
  // Two translations prove that the white-space nodes between the footer's elements were skipped,
  // while the element with an empty lang was kept.
  ASSERT_EQ(langstr.translations.size(), 2u);
  EXPECT_EQ(langstr.translations[0].tag, "en");
  EXPECT_EQ(langstr.translations[1].tag, "");
  EXPECT_EQ(langstr.translations[1].text, "Hej");
  EXPECT_STREQ(vel_xml_get_node_name(footer), "footer");
}

// Compares raw, compacted, Latin-1 and non-empty text getters on the children of the shared
// document.
TEST_F(XmlGetters, TextContent) {
  xmlDoc* d = document_.get();
  auto child = [&](const char* name) {
    return vel_xml_get_required_distinct_child_node(root_, name);
  };
  EXPECT_EQ(vel_xml_get_text_content_as_utf8(d, child("text")), "  a \t b\n c  ");
  // Compacting trims both ends and collapses each run of spaces, tabs and newlines to one space: "
  // a \t b\n c  " becomes "a b c".
  EXPECT_EQ(vel_xml_get_text_content_as_compact_latin1(d, child("text")), "a b c");
  EXPECT_EQ(vel_xml_get_text_content_as_utf8(d, child("empty")), "");
  // A child that holds only a comment has no text content, so the result is empty.
  EXPECT_EQ(vel_xml_get_text_content_as_utf8(d, child("comment")), "");

  EXPECT_EQ(vel_xml_get_text_content_as_latin1(d, child("euro")), std::nullopt);
  EXPECT_STREQ(vel_error_get(),
               "Invalid XML node content.\n\n"
               "Character incompatible with ISO-8859-1 found where not allowed.");
  // The blank element holds only white space, so compacting leaves nothing and the non-empty
  // getter refuses it.
  EXPECT_EQ(vel_xml_get_nonempty_text_content_as_compact_latin1(d, child("blank")), std::nullopt);
  EXPECT_STREQ(vel_error_get(), "Missing text content in XML.\n\nText content is empty.");

  // text starts as "stale" so that the check below shows that a missing child resets the output to
  // no value.
  std::optional<std::string> text = "stale";
  EXPECT_TRUE(
      vel_xml_get_text_content_from_distinct_child_node_as_compact_utf8(text, d, root_, "none"));
  EXPECT_EQ(text, std::nullopt);
  EXPECT_TRUE(
      vel_xml_get_text_content_from_distinct_child_node_as_compact_latin1(text, d, root_, "text"));
  EXPECT_EQ(text, "a b c");
  // The root has two name elements, so the distinct lookup fails before any text is read.
  EXPECT_FALSE(vel_xml_get_text_content_from_distinct_child_node_as_utf8(text, d, root_, "name"));
  EXPECT_STREQ(vel_error_get(), "Duplicate XML nodes found where not allowed.");
  EXPECT_FALSE(vel_xml_get_nonempty_text_content_from_distinct_child_node_as_compact_utf8(
      text, d, root_, "blank"));
  EXPECT_STREQ(vel_error_get(), "Missing text content in XML.\n\nText content is empty.");
  EXPECT_EQ(vel_xml_get_nonempty_text_content_from_required_distinct_child_node_as_compact_utf8(
                d, root_, "none"),
            std::nullopt);
  EXPECT_STREQ(vel_error_get(), "Missing XML node: none");
  // UTF-8 getters accept the euro sign that the Latin-1 getter refused above.
  EXPECT_EQ(vel_xml_get_nonempty_text_content_from_required_distinct_child_node_as_compact_utf8(
                d, root_, "euro"),
            "\xE2\x82\xAC");
}

// ---------------------------------------------------------------------------
// Multilingual texts and remarks

TEST(XmlLangstr, TranslationsAndTheirFailures) {
  // Each child of r is a small fixture for one outcome: good translations, a missing lang, a blank
  // translation and an empty lang.
  VelXmlDocPtr document = parse_string(
      "<r>"
      "<ok><n lang='en'> a\t b \n c </n><n lang=' sv '>d</n></ok>"
      "<nolang><n>x</n></nolang>"
      "<blank><n lang='en'>x</n><n lang='de'> \t </n></blank>"
      "<untagged><n lang=''>x</n></untagged>"
      "</r>");
  ASSERT_NE(document, nullptr);
  xmlDoc* d = document.get();
  xmlNode* root = xmlDocGetRootElement(d);
  auto node = [&](const char* name) {
    return vel_xml_get_required_distinct_child_node(root, name);
  };

  VelLangstr compact;
  // With compacting, " a\t b \n c " becomes "a b c". The lang ' sv ' compares equal to "sv", so
  // tags are trimmed as well.
  ASSERT_TRUE(vel_xml_parse_langstr(compact, d, node("ok"), "n", true)) << vel_error_get();
  VelLangstr expected;
  vel_langstr_set_translation(expected, "en", "a b c");
  vel_langstr_set_translation(expected, "sv", "d");
  EXPECT_TRUE(vel_langstr_is_identical(compact, expected));

  VelLangstr detabified;
  ASSERT_TRUE(vel_xml_parse_langstr(detabified, d, node("ok"), "n", false));
  // Without compacting, the tab becomes a space and only the ends are trimmed: " a\t b \n c "
  // becomes "a  b \n c", keeping the inner newline.
  EXPECT_EQ(detabified.translations.at(0).text, "a  b \n c");

  VelLangstr none;
  // A missing element name gives an empty result and success; only the required variant below
  // treats it as an error.
  EXPECT_TRUE(vel_xml_parse_langstr(none, d, node("ok"), "missing", true));
  EXPECT_TRUE(none.translations.empty());
  EXPECT_EQ(vel_xml_parse_required_langstr(d, node("ok"), "missing", true), std::nullopt);
  EXPECT_STREQ(vel_error_get(), "Missing XML node: missing");

  // failed starts as a copy of expected, so the emptiness checks below show that a failed parse
  // clears what was there.
  VelLangstr failed = vel_langstr_clone(expected);
  EXPECT_FALSE(vel_xml_parse_langstr(failed, d, node("nolang"), "n", true));
  EXPECT_STREQ(vel_error_get(), "Missing XML attribute: lang");
  EXPECT_TRUE(failed.translations.empty());
  EXPECT_FALSE(vel_xml_parse_langstr(failed, d, node("blank"), "n", true));
  EXPECT_STREQ(vel_error_get(), "Empty text content in XML where not allowed.");
  EXPECT_TRUE(failed.translations.empty());

  // The first child of untagged is the n element with lang=''.
  xmlNode* untagged = node("untagged")->children;
  VelLangstr l;
  // When the fourth argument is true, an empty lang is refused. When it is false, the translation
  // is stored under the empty tag and can be fetched with "".
  EXPECT_FALSE(vel_xml_parse_langstr_translation(l, d, untagged, true, true));
  EXPECT_STREQ(vel_error_get(), "Empty XML lang attribute where not allowed.");
  EXPECT_TRUE(vel_xml_parse_langstr_translation(l, d, untagged, false, true));
  EXPECT_STREQ(vel_langstr_get_string(l, "", false), "x");
}

// Parses one remark per case. Only the first case reads; it covers a compacted code, an unknown
// child that is skipped, and an untagged description. Each other case must fail with its exact
// error text.
TEST(XmlRemark, RemarksAndTheirFailures) {
  struct Case {
    const char* xml;
    const char* error;  // null for a remark that reads
  };
  const Case cases[] = {
      {"<remark><code> A  1 </code><other/><description lang='en'>crack</description>"
       "<description lang=''>x</description></remark>",
       nullptr},
      {"<remark><code>A</code><code>B</code></remark>", "Remark in XML has multiple codes."},
      {"<remark><code> </code><description lang='en'>x</description></remark>",
       "Missing or invalid remark code in XML data.\n\nMissing text content in XML.\n\n"
       "Text content is empty."},
      {"<remark><description lang='en'>x</description></remark>",
       "Missing remark content in XML data."},
      {"<remark><code>A</code></remark>", "Missing remark content in XML data."},
      {"<remark><code>A</code><description>x</description></remark>",
       "Missing XML attribute: lang"},
  };
  for (const Case& c : cases) {
    VelXmlDocPtr document = parse_string(c.xml);
    ASSERT_NE(document, nullptr) << c.xml;
    vel_error_clear();
    std::unique_ptr<VelRemark> remark =
        vel_xml_parse_remark(document.get(), xmlDocGetRootElement(document.get()));
    if (c.error == nullptr) {
      ASSERT_NE(remark, nullptr) << vel_error_get();
      // The code " A  1 " is compacted to "A 1", and the translations keep their document order.
      EXPECT_EQ(remark->code, "A 1");
      ASSERT_EQ(remark->description.translations.size(), 2u);
      EXPECT_EQ(remark->description.translations[0].text, "crack");
    } else {
      EXPECT_EQ(remark, nullptr) << c.xml;
      EXPECT_STREQ(vel_error_get(), c.error) << c.xml;
    }
  }
}

// ---------------------------------------------------------------------------
// Hand-written ISO-8859-1 XML

TEST(XmlHandWritten, EscapingTable) {
  // Checks the Latin-1 to XML escaper. Markup characters and tab, CR and LF become references.
  // Bytes 0x7F and above pass through unchanged. Other control characters, NUL included, are
  // refused.
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"\t\r\n", "&#x9;&#xD;&#xA;"},
      {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
      {"caf\xE9 \x7F\x85\xA0\xFF", "caf\xE9 \x7F\x85\xA0\xFF"},
      {"", ""},
      {"a\x01", std::nullopt},
      {"\x1F", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    vel_error_clear();
    EXPECT_EQ(vel_xml_latin1_to_xml(c.in), c.out) << show(c.in);
    if (!c.out.has_value()) {
      EXPECT_NE(std::string(vel_error_get()).find("cannot be written to an XML file."),
                std::string::npos);
    }
  }
}

// Writes a Latin-1 document by hand with the streaming helpers. It then shows that refused texts
// write nothing and that the file parses back to the same tags and texts.
TEST(XmlHandWritten, WrittenFileParsesBackToTheSameTexts) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  VelLangstr name;
  vel_langstr_set_translation(name, "en", "A \"B\" & <C>\ttab\r\nline \xE9");
  // The tag holds quotes and markup, so it must be escaped inside the lang attribute. The check
  // further down proves that it reads back intact.
  vel_langstr_set_translation(name, "x\"><evil lang=\"", "tag");
  vel_langstr_set_translation(name, "", "untagged");
  ASSERT_TRUE(vel_util_fprintf(file, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\n"));
  // Zero and negative tab counts must still succeed.
  ASSERT_TRUE(vel_xml_write_tabs(file, 0));
  ASSERT_TRUE(vel_xml_write_tabs(file, -1));
  ASSERT_TRUE(vel_xml_write_langstr(file, name, "name", 2));
  ASSERT_TRUE(vel_util_fprintf(file, "\t<v>"));
  ASSERT_TRUE(vel_xml_write_string(file, "1 < 2 & \xE5"));
  ASSERT_TRUE(vel_util_fprintf(file, "</v>\n</r>\n"));

  VelLangstr broken;
  vel_langstr_set_translation(broken, "en", "bell\a");
  // Everything written so far is a complete document. A refused text must add no bytes, so before
  // marks both the end of the document and the length read back.
  long before = ftell(file);
  EXPECT_FALSE(vel_xml_write_langstr(file, broken, "name", 1));
  EXPECT_FALSE(vel_xml_write_string(file, "\x02"));
  EXPECT_EQ(ftell(file), before) << "nothing of a refused text is written";

  rewind(file);
  std::string bytes(static_cast<size_t>(before), '\0');
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  fclose(file);
  // The name element at depth 2 is preceded by two tabs, and its text has every special character
  // escaped.
  EXPECT_NE(bytes.find("\t\t<name lang=\"en\">A &quot;B&quot; &amp; &lt;C&gt;&#x9;tab&#xD;&#xA;"
                       "line \xE9</name>\n"),
            std::string::npos)
      << bytes;

  VelXmlDocPtr document = parse_string(bytes);
  ASSERT_NE(document, nullptr);
  xmlNode* root = xmlDocGetRootElement(document.get());
  VelLangstr back;
  ASSERT_TRUE(vel_xml_parse_langstr(back, document.get(), root, "name", false)) << vel_error_get();
  ASSERT_EQ(back.translations.size(), 3u);
  // Read back without compacting: the tab and the carriage return become spaces.
  EXPECT_EQ(back.translations[0].text, "A \"B\" & <C> tab \nline \xE9");
  // The tag reads back unchanged, so the quotes and markup in it did not break the attribute.
  EXPECT_EQ(back.translations[1].tag, "x\"><evil lang=\"");
  std::optional<std::string> v;
  EXPECT_TRUE(
      vel_xml_get_text_content_from_distinct_child_node_as_latin1(v, document.get(), root, "v"));
  // The reference-free string written by vel_xml_write_string comes back as the same Latin-1 text,
  // with < and & restored.
  EXPECT_EQ(v, "1 < 2 & \xE5");
}

}  // namespace
