// The CSV import without a window: every problem the validation lists, in
// its order, the error text it makes, and the object files creation writes.
#include "organiser/csv_import.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/raii.h"
#include "organiser/csv_import_window.h"
#include "tests/organiser/csv_import_fixtures.h"
#include "tests/scripted_prompter.h"

// Defined at global scope, where gtest looks for a printer for CsvImportHeading; a failed
// comparison of headings then prints each heading with its quoted items.
void PrintTo(const CsvImportHeading& h, std::ostream* out) {
  *out << '"' << h.heading << "\" {";
  for (const std::string& item : h.items) *out << '"' << item << "\" ";
  *out << '}';
}

namespace {

using csv_import_fixtures::CsvImportTest;
using H = CsvImportHeading;

// The full header set over two clean records.
const std::string kCleanCsv =
    "Object ID,Template,JPEG,en: Title,de: Titel\n"
    "A1,basic.template,\"a.jpg,b.jpg\",Vase,Vase DE\n"
    "A2,basic.template,,Bowl,\n";

// One row of the validation table: the CSV text, whether a template is chosen before validating,
// the headings expected in their order, whether the template chooser shows, and the expected
// button label.
struct ValidationCase {
  const char* name;
  std::string csv;
  bool choose_template = false;
  std::vector<H> headings;
  bool chooser = false;
  std::string button;  // empty when hidden
};

// On top of the base fixture's workspace, puts two real JPEGs beside the CSV, a folder named dir
// and an existing object file OLD. The cases name these as present, missing or already existing.
class CsvValidation : public CsvImportTest {
 protected:
  void SetUp() override {
    CsvImportTest::SetUp();
    csv_import_fixtures::write_jpeg(csv_file("a.jpg"), 16, 8);
    csv_import_fixtures::write_jpeg(csv_file("b.jpg"), 8, 16);
    // dir exists but is a folder, so the JPEG case reports it as missing like an absent file.
    ASSERT_TRUE(vel_fs_utils_create_folder(csv_file("dir")));
    organiser_fixtures::write_object_file(object_path("OLD"), "OLD");
  }

  // Keeps the import in import_ so it outlives the returned validation. A failed open is reported
  // through EXPECT and yields an empty validation, which then mismatches the case.
  CsvImportValidation validate(const std::string& path, bool choose_template) {
    import_ = open_csv_import(path, *workspace_);
    EXPECT_TRUE(import_) << vel_error_get();
    if (!import_) return {};
    // Setting chosen_template_path before validate_csv_import is what lets a table with no
    // Template column pass, as the template-chosen cases show.
    if (choose_template) import_->chosen_template_path = template_path();
    return validate_csv_import(*import_);
  }

  std::unique_ptr<CsvImport> import_;
};

TEST_F(CsvValidation, ListsEveryProblemUnderItsHeadingInOrder) {
  // Items come out sorted and without repeats where the code merges them. In the headers case
  // "Title : Foo" comes before "Title:Foo" because a space sorts before a colon, and xx appears
  // once although two headers use it. The template case instead lists nope.template twice, once
  // per record.
  const std::vector<ValidationCase> cases = {
      {"clean", kCleanCsv, false, {}, false, "Create 2 object files"},
      {"one record",
       "Object ID,Template,en: Title\nA1,basic.template,Vase\n",
       false,
       {},
       false,
       "Create 1 object file"},
      {"header only", "Object ID,Template\n", false, {{"No records.", {}}}, false, ""},
      {"headers",
       "Object ID,xx: Title,Title:Foo,Title : Foo,,zz: A,xx: B,Object ID\n1,a,b,c,d,e,f,g\n",
       false,
       {{"Empty header(s).", {}},
        {"Illegal header(s):", {"Title : Foo", "Title:Foo"}},
        {"Unsupported languages(s):", {"xx", "zz"}},
        {"Duplicate header(s):", {"Object ID"}}},
       false,
       ""},
      {"object IDs",
       "Object ID,en: Title\nB2,x\n  B2 ,y\n,z\nA1,w\nA1,v\n",
       false,
       {{"Empty object ID field(s).", {}}, {"Duplicate object ID(s):", {"A1", "B2"}}},
       false,
       ""},
      {"object IDs that fold alike",
       "Object ID,en: Title\nStra\xC3\x9F"
       "e,a\nSTRASSE,b\nstrasse,c\nA\tB,d\n A  B,e\nC1,f\nc2,g\n",
       false,
       {{"Duplicate object ID(s):",
         {"A B", "STRASSE",
          "Stra\xC3\x9F"
          "e",
          "strasse"}}},
       false,
       ""},
      {"no object ID column",
       "en: Title\nx\n",
       false,
       {{"Object ID column missing.", {}}},
       false,
       ""},
      {"JPEG fields",
       "Object ID,JPEG\nA1,sub/a.jpg\nA2,\"a.jpg\nb.jpg\"\nA3,\"zz.jpg,dir\"\nA4,a\\b.jpg\n"
       "A5,\"\"\"a b.jpg\"\",..\"\nA6,\"x\ny\"\n",
       false,
       {{"Illegal JPEG field(s):", {"a.jpg\nb.jpg", "x\ny"}},
        {"Illegal JPEG file name(s):", {"..", "a\\b.jpg", "sub/a.jpg"}},
        {"Missing JPEG file(s):", {"a b.jpg", "dir", "zz.jpg"}}},
       false,
       ""},
      {"template fields",
       "Object ID,Template\nA1,\nA2,nope.template\nA3,nope.template\nA4,basic.template\n",
       false,
       {{"Empty template field(s).", {}},
        {"Missing/broken template file(s) in workspace:", {"nope.template", "nope.template"}}},
       false,
       ""},
      {"no template chosen", "Object ID,en: Title\nA1,x\n", false, {}, true, ""},
      {"template chosen", "Object ID,en: Title\nA1,x\n", true, {}, true, "Create 1 object file"},
      {"rows not in the chosen template",
       "Object ID,de: Title,en: Title: Sub,en: Title,en-uk: Title\nA1,x,y,z,w\n",
       true,
       {{"Row(s) not in selected template:", {"de: Title", "en-uk: Title", "en: Title: Sub"}}},
       true,
       ""},
      {"rows not in a named template",
       "Object ID,Template,en: Titel\nA1,basic.template,x\n",
       false,
       {{"Row(s) not in basic.template:", {"en: Titel"}}},
       false,
       ""},
      {"existing object files",
       "Object ID,Template\nOLD,basic.template\nNEW,basic.template\n",
       false,
       {{"Object file(s) already exist in workspace:", {"OLD"}}},
       false,
       ""},
      {"too many fields",
       "Object ID\nA1,extra\n",
       false,
       {{"Invalid CSV data:", {"Too many fields in record(s) / Too few headers."}}},
       false,
       ""},
      {"not Latin-1",
       "Object ID,en: Title\nA1,\xE2\x82\xAC\n",
       false,
       {{"Invalid CSV data:", {"Illegal character(s) (incompatible with Latin-1/ISO-8859-1)."}}},
       false,
       ""},
  };
  // Each case rewrites the same table.csv, so every validation sees only its own text.
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CsvImportValidation v = validate(write_csv("table.csv", c.csv), c.choose_template);
    EXPECT_EQ(v.headings, c.headings);
    EXPECT_EQ(v.show_chooser, c.chooser);
    // The button shows exactly when a label is expected, and its text is compared only then.
    EXPECT_EQ(v.show_button, !c.button.empty());
    if (v.show_button) {
      EXPECT_EQ(v.button_label, c.button);
    }
  }
}

// UTF-16 with a byte-order mark reads as the same table.
TEST_F(CsvValidation, AUtf16TwinValidatesAsItsUtf8Original) {
  // Little-endian UTF-16 built by hand: the FF FE mark, then each byte followed by a zero byte.
  // This encodes the text correctly only because kCleanCsv is plain ASCII.
  std::string utf16 = "\xFF\xFE";
  for (unsigned char c : kCleanCsv) {
    utf16 += static_cast<char>(c);
    utf16 += '\0';
  }
  const CsvImportValidation v = validate(write_csv("twin.csv", utf16), false);
  // On failure, the streamed error text shows which problems the twin produced.
  EXPECT_TRUE(v.headings.empty()) << csv_import_error_text(v.headings);
  EXPECT_EQ(v.button_label, "Create 2 object files");
}

TEST_F(CsvValidation, AFileThatCannotBeParsedIsNamedInTheError) {
  // No file is written at this path, so the open fails. The error it leaves must start with the
  // fixed sentence, followed by the path.
  const std::string path = csv_file("absent.csv");
  EXPECT_EQ(open_csv_import(path, *workspace_), nullptr);
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), ("Couldn't read the CSV file:\n\n" + path).c_str()))
      << vel_error_get();
}

TEST(CsvHeader, SplitsAtTheFirstColonAndSpace) {
  struct Case {
    const char* header;
    bool splits;
    const char* tag;
    const char* row;
  };
  // The split is at the first colon that has a space after it, so a later ": " stays in the row.
  // An empty tag, a tag with a space, tab or non-ASCII byte, or a colon with no space after it
  // gives no split.
  for (const Case& c : std::vector<Case>{{"en: Title", true, "en", "Title"},
                                         {"en: Title: Sub", true, "en", "Title: Sub"},
                                         {"en-uk: A:B", true, "en-uk", "A:B"},
                                         {": Title", false, "", ""},
                                         {"en : Title", false, "", ""},
                                         {"en\t: Title", false, "", ""},
                                         {"\xE9n: Title", false, "", ""},
                                         {"en:Title", false, "", ""}}) {
    SCOPED_TRACE(c.header);
    const auto split = split_csv_header(c.header);
    ASSERT_EQ(split.has_value(), c.splits);
    if (split) {
      EXPECT_EQ(split->first, c.tag);
      EXPECT_EQ(split->second, c.row);
    }
  }
}

TEST(CsvErrorText, GapsStandBetweenHeadingsAndItemsOnly) {
  // No headings give an empty string. Otherwise a blank line separates each heading from its first
  // item and each item from the next, with no trailing newline.
  EXPECT_EQ(csv_import_error_text({}), "");
  EXPECT_EQ(csv_import_error_text({{"No records.", {}}, {"Illegal header(s):", {"a", "\xC3\xA9"}}}),
            "No records.\n\nIllegal header(s):\n\na\n\n\xC3\xA9");
}

// ---- creation ----

class CsvCreation : public CsvImportTest {
 protected:
  // b.jpg is 8 by 24 here, unlike 8 by 16 in the validation fixture, so sizes below tell the two
  // images apart.
  void SetUp() override {
    CsvImportTest::SetUp();
    csv_import_fixtures::write_jpeg(csv_file("a.jpg"), 16, 8);
    csv_import_fixtures::write_jpeg(csv_file("b.jpg"), 8, 24);
  }
  // Opens and validates the table; the button must show.
  void open(const std::string& csv, bool choose_template = false) {
    // Each call writes table.csv afresh and replaces import_.
    import_ = open_csv_import(write_csv("table.csv", csv), *workspace_);
    ASSERT_TRUE(import_) << vel_error_get();
    if (choose_template) import_->chosen_template_path = template_path();
    const CsvImportValidation v = validate_csv_import(*import_);
    ASSERT_TRUE(v.show_button) << csv_import_error_text(v.headings);
  }
  std::unique_ptr<VelObjectFile> read(const std::string& id) {
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(object_path(id));
    EXPECT_TRUE(file) << id << ": " << vel_error_get();
    return file;
  }
  // Reads the first field of the first row of the first block of the basic data. '-' marks a
  // language with no string, as for A2's empty German field.
  static std::string title(const VelObjectFile& file, const char* tag) {
    const VelTextSheetRow* row = file.basic_data->blocks.first()->rows.first();
    const char* text = vel_langstr_get_string(row->fields.first()->text, tag, false);
    return text != nullptr ? text : "-";
  }

  std::unique_ptr<CsvImport> import_;
};

TEST_F(CsvCreation, WritesEachRecordWithTemplateImagesAndStrippedTexts) {
  open(
      "Object ID,JPEG,en: Title,de: Titel,en: Checked\n"
      "A1,\"b.jpg,a.jpg\",\"  Vase\twith  tab \",\" Vase\xC3\xA9 \",x\n"
      " A2 ,,Bowl,\n",
      true);
  // No message is expected during this creation.
  vel_test::ScriptedPrompter prompter;
  create_csv_object_files(nullptr, *import_);
  EXPECT_TRUE(prompter.done());

  std::unique_ptr<VelObjectFile> a1 = read("A1");
  ASSERT_TRUE(a1);
  EXPECT_EQ(a1->object_id, "A1");
  ASSERT_EQ(a1->codesets.count(), 1);
  ASSERT_EQ(a1->report_types.count(), 1);
  // The CSV names no report types, so this one comes from the chosen template.
  EXPECT_STREQ(vel_langstr_get_string(a1->report_types.first()->name, "en", false), "Condition");
  std::vector<std::pair<int, int>> sizes;
  for (const VelImage* image : a1->images) sizes.emplace_back(image->width, image->height);
  // Images keep the order of the CSV field, b.jpg then a.jpg, hence 8 by 24 before 16 by 8.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{8, 24}, {16, 8}}));
  // The stored image is as long as b.jpg's bytes on disk.
  EXPECT_EQ(a1->images.first()->size, vel_test::read_all(csv_file("b.jpg")).size());
  // Blanks at the ends are stripped and the tab becomes a space, while the inner double space
  // stays: "  Vase\twith  tab " gives "Vase with  tab".
  EXPECT_EQ(title(*a1, "en"), "Vase with  tab");
  // The non-ASCII character is stored as one byte instead of its two bytes in the CSV, and its
  // surrounding blanks are stripped too.
  EXPECT_EQ(title(*a1, "de"), "Vase\xE9");
  // A row with a checkbox only is left as it is.
  const VelTextSheetField* box = a1->basic_data->blocks.first()->rows.at(1)->fields.first();
  EXPECT_FALSE(box->selected);
  EXPECT_STREQ(vel_langstr_get_string(box->text, "en", false), "Yes");

  std::unique_ptr<VelObjectFile> a2 = read("A2");
  ASSERT_TRUE(a2);
  // A2's ID had blanks around it in the CSV and is found as A2. Its empty JPEG field gives no
  // images.
  EXPECT_TRUE(a2->images.empty());
  EXPECT_EQ(title(*a2, "en"), "Bowl");
  EXPECT_EQ(title(*a2, "de"), "-");
}

// A file saved or checked out between validation and creation stays as it was.
TEST_F(CsvCreation, ATargetThatAppearedAfterValidationIsLeftUntouched) {
  // Validation runs inside open, before A1's file exists; the file written next is what creation
  // then finds.
  open("Object ID,Template\nA1,basic.template\nA2,basic.template\n");
  organiser_fixtures::write_object_file(object_path("A1"), "Someone else's");
  const std::string before = vel_test::read_all(object_path("A1"));
  vel_test::ScriptedPrompter prompter;
  // The run reports A1 and goes on, so A2 is still written.
  prompter.expect(VelMessageKind::error, "A file for A1 already exists.");
  create_csv_object_files(nullptr, *import_);
  EXPECT_TRUE(prompter.done());
  EXPECT_EQ(vel_test::read_all(object_path("A1")), before);
  EXPECT_TRUE(read("A2"));
}

// An ID whose archive backup name would pass 255 bytes makes no file, which
// could be checked in once and never again; the other records are written.
TEST_F(CsvCreation, AnIdTooLongForItsFileNamesIsRefusedAndTheOthersWritten) {
  const std::string too_long(241, 'L');
  // The long ID passes validation, since open asserts that the button shows; it is refused only at
  // creation.
  open("Object ID,Template\n" + too_long + ",basic.template\nA2,basic.template\n");
  const std::vector<std::string> before = vel_test::list_folder(workspace_->documents_folder_path);
  vel_test::ScriptedPrompter prompter;
  prompter.expect_containing(
      VelMessageKind::error,
      "No object file was made for " + too_long + ".\n\nThe object ID is too long for a file name");
  create_csv_object_files(nullptr, *import_);
  EXPECT_TRUE(prompter.done());
  std::vector<std::string> after = vel_test::list_folder(workspace_->documents_folder_path);
  // Exactly one new entry, A2's file: nothing is left behind for the long ID.
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(read("A2"));
}

TEST_F(CsvCreation, AFileThatIsNoJpegIsRefusedAndTheRecordStillWritten) {
  // Only the bytes, not the .jpg name, show that this is no JPEG.
  vel_test::write_all(csv_file("fake.jpg"), "GIF89a not a JPEG at all");
  open("Object ID,Template,JPEG\nA1,basic.template,\"fake.jpg,a.jpg\"\n");
  vel_test::ScriptedPrompter prompter;
  prompter.expect_containing(VelMessageKind::error,
                             "Invalid JPEG file for A1:\n\n" + csv_file("fake.jpg"));
  create_csv_object_files(nullptr, *import_);
  EXPECT_TRUE(prompter.done());
  std::unique_ptr<VelObjectFile> a1 = read("A1");
  ASSERT_TRUE(a1);
  // After fake.jpg is refused, only a.jpg (16 wide) remains.
  ASSERT_EQ(a1->images.count(), 1);
  EXPECT_EQ(a1->images.first()->width, 16);
}

// A JPEG that turned into a FIFO after validation costs that file, shown with
// the reason, and neither the record nor the run.
TEST_F(CsvCreation, AJpegThatBecameAFifoIsRefusedAtOnce) {
  // A valid copy of a.jpg during validation, replaced by a FIFO of the same name afterwards.
  vel_test::write_all(csv_file("later.jpg"), vel_test::read_all(csv_file("a.jpg")));
  open("Object ID,Template,JPEG\nA1,basic.template,\"later.jpg,b.jpg\"\nA2,basic.template,a.jpg\n");
  ASSERT_EQ(unlink(csv_file("later.jpg").c_str()), 0);
  ASSERT_EQ(mkfifo(csv_file("later.jpg").c_str(), 0600), 0);
  vel_test::ScriptedPrompter prompter;
  prompter.expect(VelMessageKind::error, "Error loading JPEG file for A1:\n\n" +
                                             csv_file("later.jpg") + "\n\nFile \"" +
                                             csv_file("later.jpg") + "\" is not a regular file.");
  // Opening a FIFO for reading blocks until a writer appears. If creation blocked there, the
  // alarm's default action would end the process after 30 seconds; alarm(0) cancels it.
  alarm(30);
  create_csv_object_files(nullptr, *import_);
  alarm(0);
  EXPECT_TRUE(prompter.done());
  std::unique_ptr<VelObjectFile> a1 = read("A1");
  ASSERT_TRUE(a1);
  ASSERT_EQ(a1->images.count(), 1);
  // A1 keeps b.jpg (8 wide), and A2, which never named later.jpg, gets its a.jpg.
  EXPECT_EQ(a1->images.first()->width, 8);
  std::unique_ptr<VelObjectFile> a2 = read("A2");
  ASSERT_TRUE(a2);
  EXPECT_EQ(a2->images.count(), 1);
}

// The bytes of an image of an object file read back.
std::string image_bytes(const VelImage& image) {
  // pread at offset 0 reads the stored image from its open file without moving that file's
  // position. A short read gives an empty string, which then fails any comparison.
  std::string bytes(image.size, '\0');
  const ssize_t got = pread(fileno(image.file.get()), bytes.data(), bytes.size(), 0);
  return got == static_cast<ssize_t>(bytes.size()) ? bytes : std::string();
}

// A file named by several records is verified once while it stays the same
// file; rewritten between two records, the later record gets what is there
// then: its bytes when they are a JPEG, else the error. Records naming the
// same file through another name (a hard link) share its verification.
TEST_F(CsvCreation, AJpegRewrittenBetweenRecordsIsVerifiedAsItIsThen) {
  const std::string fake = "GIF89a not a JPEG at all";
  const std::string a = vel_test::read_all(csv_file("a.jpg"));
  const std::string b = vel_test::read_all(csv_file("b.jpg"));
  struct Case {
    const char* name;
    std::string before, after;  // x.jpg's bytes for A1 and A2, then for A3
    const char* error;          // the message for the fake, if any
  };
  // before is written to x.jpg ahead of the run, and after replaces it once A1 and A2 are done. In
  // "turns JPEG", x.jpg starts fake, so A1 and A2 (through the link y.jpg) each get an error and
  // A3 takes b.jpg.
  const Case cases[] = {
      {"stays", a, a, nullptr},
      {"another JPEG", a, b, nullptr},
      {"turns fake", a, fake, "Invalid JPEG file for A3:\n\n"},
      {"turns JPEG", fake, b, "Invalid JPEG file for A1:\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_test::write_all(csv_file("x.jpg"), c.before);
    // create_hard_link throws if y.jpg already exists, so the previous case's link is removed
    // first.
    std::filesystem::remove(csv_file("y.jpg"));
    std::filesystem::create_hard_link(csv_file("x.jpg"), csv_file("y.jpg"));
    open(
        "Object ID,Template,JPEG\nA1,basic.template,x.jpg\nA2,basic.template,y.jpg\n"
        "A3,basic.template,x.jpg\n");
    vel_test::ScriptedPrompter prompter;
    // A fake that comes first reaches A1 through x.jpg and A2 through y.jpg, and each gets its own
    // message.
    if (c.error != nullptr && c.before == fake) {
      prompter.expect_containing(VelMessageKind::error, c.error + csv_file("x.jpg"));
      prompter.expect_containing(VelMessageKind::error,
                                 "Invalid JPEG file for A2:\n\n" + csv_file("y.jpg"));
    } else if (c.error != nullptr) {
      prompter.expect_containing(VelMessageKind::error, c.error + csv_file("x.jpg"));
    }
    // done is 2 after two records, between A2 and A3, so the rewrite lands after the first two
    // images were taken and before A3's.
    create_csv_object_files(nullptr, *import_, [&](uint64_t done, uint64_t) {
      // A new file under the old name, as a program that saves safely leaves it.
      if (done == 2) vel_file_write_safely(csv_file("x.jpg"), c.after);
      return true;
    });
    EXPECT_TRUE(prompter.done());
    const std::pair<const char*, const std::string*> expected[] = {
        {"A1", &c.before}, {"A2", &c.before}, {"A3", &c.after}};
    // A1 and A2 keep the first contents and A3 gets the rewritten ones. A fake leaves that record
    // without images.
    for (const auto& [id, bytes] : expected) {
      SCOPED_TRACE(id);
      std::unique_ptr<VelObjectFile> file = read(id);
      ASSERT_TRUE(file);
      if (*bytes == fake) {
        EXPECT_TRUE(file->images.empty());
      } else {
        ASSERT_EQ(file->images.count(), 1);
        EXPECT_EQ(image_bytes(*file->images.first()), *bytes);
        // In this fixture a.jpg is 16 wide and b.jpg 8.
        EXPECT_EQ(file->images.first()->width, *bytes == a ? 16 : 8);
      }
      // Deleting the files lets the next case validate again: an existing object file would be
      // reported, and open asserts that the button shows.
      ASSERT_TRUE(vel_fs_utils_delete_file_if_exists(object_path(id)));
    }
  }
}

// How a test JPEG of noise is encoded.
struct NoiseJpeg {
  int width = 0;
  int height = 0;
  J_COLOR_SPACE space = JCS_RGB;  // of the samples given; CMYK stays CMYK
  // Adds libjpeg's simple progressive scan script when set.
  bool progressive = false;
  unsigned restart_interval = 0;  // in MCUs
};

// A JPEG of noise at quality 95, which hardly compresses: about a byte per
// pixel of Huffman data.
std::string noise_jpeg(const NoiseJpeg& how) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // jpeg_std_error's default handler exits the program on a fatal libjpeg error, so no error
  // return is checked below.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows the output buffer itself and sets data and size at
  // jpeg_finish_compress; the buffer is released with free below.
  jpeg_mem_dest(&cinfo, &data, &size);
  cinfo.image_width = static_cast<JDIMENSION>(how.width);
  cinfo.image_height = static_cast<JDIMENSION>(how.height);
  // Samples per pixel follow the colour space: 4 for CMYK, 1 for grey, otherwise 3.
  cinfo.input_components = how.space == JCS_CMYK ? 4 : how.space == JCS_GRAYSCALE ? 1 : 3;
  cinfo.in_color_space = how.space;
  // jpeg_set_defaults reads in_color_space, so it must come after it. It also resets quality,
  // progression and restart interval, so those are set after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (how.progressive) jpeg_simple_progression(&cinfo);
  // 0 writes no restart markers; 1 puts one after every MCU.
  cinfo.restart_interval = how.restart_interval;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(how.width) * cinfo.input_components);
  // A fixed seed makes each call with the same settings give the same bytes; every sample takes
  // the top byte of the generator's state.
  uint32_t state = 12345;
  while (cinfo.next_scanline < cinfo.image_height) {
    for (JSAMPLE& sample : row) {
      state = state * 1664525u + 1013904223u;
      sample = static_cast<JSAMPLE>(state >> 24);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  free(data);
  return bytes;
}

// Baseline RGB noise of the given size.
std::string noise_jpeg(int width, int height) {
  return noise_jpeg({width, height});
}

// The JPEG with `count` application segments of 65,533 bytes after its start
// marker: metadata the decoder skips, longer than one read.
std::string with_long_metadata(const std::string& jpeg, int count) {
  // The length field FFFF counts its own two bytes, which leaves 65,533 bytes of payload: 32,766
  // start-marker pairs (65,532 bytes) plus one 'm'. The whole segment is therefore 65,537 bytes.
  std::string segment = "\xFF\xEF\xFF\xFF";
  // Start markers throughout, fatal if read as markers instead of skipped.
  for (int i = 0; i < 65533 / 2; ++i) segment += "\xFF\xD8";
  segment += 'm';
  // The segments go right after the two-byte start marker, ahead of all the original's other
  // segments.
  std::string out = jpeg.substr(0, 2);
  for (int i = 0; i < count; ++i) out += segment;
  return out + jpeg.substr(2);
}

// The JPEG with a second start marker over two bytes at `at` (not after an
// 0xFF, which would make them data): libjpeg refuses the file once it gets
// there.
std::string with_second_start(std::string jpeg, size_t at) {
  while (static_cast<unsigned char>(jpeg[at - 1]) == 0xFF) ++at;
  // at plus one must lie inside the JPEG, and callers pick positions well inside it.
  jpeg[at] = '\xFF';
  jpeg[at + 1] = '\xD8';
  return jpeg;
}

// A photo's bytes are read in pieces of a few hundred kilobytes for the
// verifying decode: whatever lies past the first pieces, in skipped metadata
// or in the image data, is verified as a whole read would, and the object
// file gets the file's bytes unchanged.
TEST_F(CsvCreation, JpegsLongerThanOneReadAreVerifiedWhole) {
  const std::string a = vel_test::read_all(csv_file("a.jpg"));
  const std::string noise = noise_jpeg(1000, 800);
  // 640 << 10 is 655,360 bytes, so the noise's image data cannot fit one read of a few hundred
  // kilobytes.
  ASSERT_GT(noise.size(), size_t{640} << 10);
  const std::string kTwoStarts = "JPEG failure: Invalid JPEG file structure: two SOI markers";
  struct Case {
    const char* name;
    std::string bytes;
    int width;            // 0: refused
    const char* failure;  // what libjpeg's refusal fails
  };
  // 2 + 6 * 65537 is the first byte after the start marker and the six segments, where the header
  // is read, so the refusal comes while reading dimensions. At 7/8 into the noise it comes while
  // decompressing. Each refusal text ends with libjpeg's own message.
  const Case cases[] = {
      {"metadata over several reads", with_long_metadata(a, 6), 16, nullptr},
      {"image data over several reads", noise, 1000, nullptr},
      {"start marker after the metadata",
       with_second_start(with_long_metadata(a, 6), 2 + 6 * 65537), 0,
       "Failed reading JPEG image dimensions."},
      {"start marker late in the image data", with_second_start(noise, noise.size() * 7 / 8), 0,
       "Failed decompressing JPEG image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_test::write_all(csv_file("long.jpg"), c.bytes);
    open("Object ID,Template,JPEG\nL1,basic.template,\"long.jpg,b.jpg\"\n");
    vel_test::ScriptedPrompter prompter;
    if (c.failure != nullptr) {
      prompter.expect(VelMessageKind::error, "Invalid JPEG file for L1:\n\n" +
                                                 csv_file("long.jpg") + "\n\n" + c.failure +
                                                 "\n\n" + kTwoStarts);
    }
    create_csv_object_files(nullptr, *import_);
    EXPECT_TRUE(prompter.done());
    std::unique_ptr<VelObjectFile> file = read("L1");
    ASSERT_TRUE(file);
    // When accepted there are two images, long.jpg and b.jpg; when refused only b.jpg, which is
    // last and 8 wide in both cases.
    ASSERT_EQ(file->images.count(), c.width != 0 ? 2 : 1);
    if (c.width != 0) {
      EXPECT_EQ(file->images.first()->width, c.width);
      EXPECT_EQ(image_bytes(*file->images.first()), c.bytes);
    }
    EXPECT_EQ(file->images.last()->width, 8);
    ASSERT_TRUE(vel_fs_utils_delete_file_if_exists(object_path("L1")));
  }
}

// The import refuses a photo exactly when a decode at 1/8 refuses it, with
// that decode's text, and takes the others: whatever the import decodes
// less (rows it skips) must not change the verdict.
TEST_F(CsvCreation, APhotoIsRefusedExactlyWhenItsDecodeAtAnEighthRefusesIt) {
  const std::string colour = noise_jpeg({203, 117});
  const std::string progressive = noise_jpeg({203, 117, JCS_RGB, true});
  const std::string restarts = noise_jpeg({203, 117, JCS_RGB, false, 1});
  // The third restart marker numbered as the fifth.
  std::string misnumbered = restarts;
  // With a restart interval of one MCU the markers count up from FF D0. The third one seen is D2,
  // and writing D4 makes it claim to be the fifth.
  for (size_t i = 0, seen = 0; i + 1 < misnumbered.size(); ++i) {
    const unsigned char next = static_cast<unsigned char>(misnumbered[i + 1]);
    if (misnumbered[i] == '\xFF' && next >= 0xD0 && next <= 0xD7 && ++seen == 3) {
      misnumbered[i + 1] = '\xD4';
      break;
    }
  }
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"baseline colour", colour},
      {"progressive", progressive},
      {"grey", vel_test::read_all(csv_file("a.jpg"))},
      {"one row", noise_jpeg({64, 1})},
      {"one column", noise_jpeg({1, 64})},
      {"CMYK", noise_jpeg({40, 24, JCS_CMYK})},
      {"cut in its image data", colour.substr(0, colour.size() * 3 / 5)},
      {"progressive, cut", progressive.substr(0, progressive.size() * 3 / 5)},
      {"start marker in its image data", with_second_start(colour, colour.size() / 2)},
      {"start marker in its last scan", with_second_start(progressive, progressive.size() - 40)},
      {"restart markers", restarts},
      {"a misnumbered restart marker", misnumbered},
      {"start marker after the end", colour + "\xFF\xD8"},
  };
  // Counts the cases that the reference decode refused.
  int refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vel_test::write_all(csv_file("v.jpg"), c.bytes);
    VelFilePtr in(vel_fs_utils_open_file(csv_file("v.jpg"), "rb"));
    ASSERT_TRUE(in);
    int w = 0, h = 0;
    // The reference verdict is a decode at scale 8 (1/8). On refusal, the import's message must
    // end with exactly its error text.
    const bool decodes = vel_jpeg_decompress_scaled_from_file(in.get(), 8, &w, &h) != nullptr;
    const std::string why = decodes ? "" : vel_error_get();
    refused += decodes ? 0 : 1;
    // The import runs on the same bytes and must refuse them exactly when the reference decode
    // did.
    open("Object ID,Template,JPEG\nV1,basic.template,v.jpg\n");
    vel_test::ScriptedPrompter prompter;
    if (!decodes) {
      prompter.expect(VelMessageKind::error,
                      "Invalid JPEG file for V1:\n\n" + csv_file("v.jpg") + "\n\n" + why);
    }
    create_csv_object_files(nullptr, *import_);
    EXPECT_TRUE(prompter.done());
    std::unique_ptr<VelObjectFile> file = read("V1");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->images.count(), decodes ? 1 : 0);
    ASSERT_TRUE(vel_fs_utils_delete_file_if_exists(object_path("V1")));
  }
  // The table holds refusals, not only photos that pass.
  EXPECT_GE(refused, 3);
}

// The size comes from the header and the data is verified at 1/8, so a
// 12,000 x 12,000 image (576 MB decoded) costs far less than a full decode.
TEST_F(CsvCreation, AHugeJpegIsImportedWithLittleMemory) {
  // The 12,000 by 12,000 file is written before the child starts, so only creation is measured.
  csv_import_fixtures::write_jpeg(csv_file("huge.jpg"), 12000, 12000);
  open("Object ID,Template,JPEG\nH1,basic.template,huge.jpg\n");
  // ru_maxrss is a peak for a whole process, so creation runs in a child process measured on its
  // own. Exit status 2 means the image is wrong or missing, 3 means the peak grew by 150 MiB or
  // more.
  const int status = vel_test::run_in_child([this] {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    create_csv_object_files(nullptr, *import_);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(object_path("H1"));
    if (!file || file->images.count() != 1 || file->images.first()->width != 12000 ||
        file->images.first()->height != 12000)
      return 2;
    // ru_maxrss is in kilobytes.
    return after.ru_maxrss - before.ru_maxrss < 150 * 1024 ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(CsvCreation, StopsBeforeTheNextRecordWhenAsked) {
  open("Object ID,Template\nA1,basic.template\nA2,basic.template\nA3,basic.template\n");
  std::vector<std::pair<uint64_t, uint64_t>> steps;
  // Called with (done, total): at 0 before A1, then at 1 after it. Returning false at done 1 stops
  // the run before A2, so the steps are (0, 3) and (1, 3).
  create_csv_object_files(nullptr, *import_, [&steps](uint64_t done, uint64_t total) {
    steps.emplace_back(done, total);
    return done < 1;
  });
  EXPECT_EQ(steps, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 3}, {1, 3}}));
  // Status 1 where the object file was written, 0 where it was not.
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A1"), 1);
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A2"), 0);
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A3"), 0);
}

TEST_F(CsvCreation, AChosenTemplateThatWentAwayEndsTheRunWithItsPath) {
  open("Object ID,en: Title\nA1,x\n", true);
  // The template is deleted after validation, so creation finds it gone and ends the run before
  // writing A1.
  ASSERT_TRUE(vel_fs_utils_delete_file_if_exists(template_path()));
  vel_test::ScriptedPrompter prompter;
  prompter.expect_containing(VelMessageKind::error,
                             "Error when loading template file:\n" + template_path());
  create_csv_object_files(nullptr, *import_);
  EXPECT_TRUE(prompter.done());
  EXPECT_EQ(vel_workspace_get_object_file_status(*workspace_, "A1"), 0);
}

}  // namespace
