// The export file beside a check-in, byte for byte, and its failures.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/uuid.h"
#include "core/xml.h"
#include "organiser/object_file_export.h"
#include "tests/core/object_file_fixtures.h"
#include "tests/test_support.h"
#include "tests/tools/legacy_object_file_writer.h"

namespace {

using namespace objfile_fixtures;

class ObjectFileExportTest : public vel_test::TempFolderTest {
 protected:
  // The export_folder_ member is initialised before this body runs, so the folder exists before
  // any test starts, and a failure to create it is reported without stopping the test.
  ObjectFileExportTest() { EXPECT_TRUE(vel_fs_utils_create_folder(export_folder_)); }

  // Writes the model into "in & out" and gives its path.
  std::string write_model(const VelObjectFile& file) {
    // The space and the ampersand in this folder name make the object-file path in every export
    // carry an escape, which the expected layouts check as "in &amp; out".
    const std::string folder = path("in & out");
    // The result is not checked, so a second call in one test writes over the same obj.vel.
    // AFailedWriteKeepsTheEarlierExport depends on that.
    vel_fs_utils_create_folder(folder);
    const std::string object_path = folder + "/obj.vel";
    EXPECT_TRUE(vel_object_file_io_write(file, object_path)) << vel_error_get();
    return object_path;
  }
  // Gives the FAT-safe XML file name that the object-file layer derives from an id inside the
  // export folder. If no name can be derived, the path is empty.
  std::string export_path(const std::string& id) {
    return vel_object_file_create_fat_safe_file_path(export_folder_.c_str(), id, VEL_FILE_TYPE_XML)
        .value_or("");
  }

  const std::string export_folder_ = path("export");
};

// Parses a fixed UUID text. A bad text is flagged by EXPECT_TRUE, but the id is still returned, so
// the test carries on.
VelUuid uuid(const char* text) {
  VelUuid id;
  EXPECT_TRUE(vel_uuid_from_string(id, text));
  return id;
}

// Two report types: one ongoing with two reports over two views (every
// status, escapes, removal comments, remark tags) and one without reports.
std::unique_ptr<VelObjectFile> make_export_model() {
  // The quote, ampersand and angle brackets in the object id make the <id> element show four
  // different escapes.
  auto file = new_file("Vase \"7\" & <lid>");
  // The apostrophe in the second inventory id is expected back as &apos;.
  file->inventory_ids = {"INV-1", "a'b"};
  VelImage* image = add_jpeg(*file, 8, 8);
  add_remark(file->active_remark_list, "C1", ls({{"en", "Crack"}}));
  add_remark(file->active_remark_list, "C2", ls({{"en", "Dent"}}));
  add_remark(file->active_remark_list, "C3", ls({{"en", "Stain"}}));

  // Each language of the type's name becomes one <name> element, in the order given here.
  VelReportType* type = vel_object_file_add_report_type(
      *file, vel_report_type_new(ls({{"en", "Condition"}, {"de", "Zustand"}})));
  // In the expected layout, only the last report of this type is written with locked="false".
  type->ongoing = true;
  VelView* front = add_view(*type, image, 0, 0, 0);
  VelMark* m1 = add_mark(*front, 1, true, 1, 1);
  // Mark 2's removal comment holds a tab, which is expected as the character reference &#x9;.
  VelMark* m2 = add_mark(*front, 2, true, 2, 2, ls({{"en", "gone\tnow"}}));
  // A second view on the same image. Its report appearance is exported with view-index 1.
  VelView* back = add_view(*type, image, 0, 0, 0);
  VelMark* m3 = add_mark(*back, 3, true, 3, 3);

  // The first report is dated, and its description and signature hold characters that need
  // escaping.
  VelReport* first = add_report(*type, 2024, 5, 17, ls({{"en", "First & best"}}), "Ann <A>");
  first->identifier = uuid("0123abcd-4567-89ef-0123-456789abcdef");
  add_remark(first->remark_list, "C1", ls({{"en", "Crack"}}));
  add_remark(first->remark_list, "C2", ls({{"en", "Dent"}}));
  add_remark(first->remark_list, "C3", ls({{"en", "Stain"}}));
  VelViewAppearance* va = add_view_appearance(*first, front, ls({{"en", "Front"}}));
  va->comment = ls({{"en", "lit"}});
  // Marks in the first report have no earlier appearance, so both are expected with status "new".
  VelMarkAppearance* chip = add_mark_appearance(*va, m1, 0xff0000);
  chip->comment = ls({{"en", "chip"}});
  add_remarktag(*chip, {"C1", "C2"}, 0, 0);
  // Mark 2 is given colour 0x00ff00 here. The latest report shows it in 0x0000ff, which is why it
  // is expected as "changed".
  add_remarktag(*add_mark_appearance(*va, m2, 0x00ff00), {"C3"}, 0, 0);

  // The ongoing latest report, not yet dated.
  VelReport* latest = add_report(*type, 0, 0, 0, {}, "");
  latest->identifier = uuid("fedcba98-7654-3210-fedc-ba9876543210");
  VelViewAppearance* va2 = add_view_appearance(*latest, front, {});
  // The same colour, comment and tags as mark 1 in the first report, so this appearance is
  // expected as "unchanged".
  VelMarkAppearance* same = add_mark_appearance(*va2, m1, 0xff0000);
  same->comment = ls({{"en", "chip"}});
  add_remarktag(*same, {"C1", "C2"}, 0, 0);
  add_mark_appearance(*va2, m2, 0x0000ff);
  // Mark 3 has colour 0 and appears for the first time, so it is expected as "new". The view
  // appearance's name "Back" is exported as a <name> element.
  add_mark_appearance(*add_view_appearance(*latest, back, ls({{"en", "Back"}})), m3, 0);

  // The empty language code goes out as lang="".
  VelReportType* plain =
      vel_object_file_add_report_type(*file, vel_report_type_new(ls({{"", "Plain"}})));
  // With no_report_yet set, the expected layout has no <report> for this type even though one
  // undated report exists. Its view has no marks, so it is written as an empty <view> element.
  plain->no_report_yet = true;
  add_view(*plain, image, 0, 0, 0);
  add_report(*plain, 0, 0, 0, {}, "");
  return file;
}

// Builds one <remark> block at report depth (three tabs) with an English description, matching the
// layout that both reports use.
std::string remark_lines(const char* code, const char* description) {
  return std::string("\t\t\t<remark>\n\t\t\t\t<code>") + code +
         "</code>\n\t\t\t\t<description lang=\"en\">" + description +
         "</description>\n\t\t\t</remark>\n";
}

// Shared by mark 1's appearance in both reports. It ends with the closing tag, so each use must
// follow an opening <mark-appearance> line.
constexpr const char* kChipLines =
    "\t\t\t\t\t<description lang=\"en\">chip</description>\n"
    "\t\t\t\t\t<remark-tag>\n"
    "\t\t\t\t\t\t<remark-code>C1</remark-code>\n"
    "\t\t\t\t\t\t<remark-code>C2</remark-code>\n"
    "\t\t\t\t\t</remark-tag>\n"
    "\t\t\t\t</mark-appearance>\n";

TEST_F(ObjectFileExportTest, WritesTheLayoutByteForByte) {
  // The export reads the object file back from disk, so the model must be written first.
  const std::string object_path = write_model(*make_export_model());
  ASSERT_TRUE(vel_object_file_export_write(export_folder_, object_path)) << vel_error_get();

  // dir_ is spliced in unescaped, so this comparison holds only while the temporary folder's path
  // has nothing that XML would escape. The latest report lists only C1 and C2, the codes its tags
  // use.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<object-file-export>\n\n"
      "\t<id>Vase &quot;7&quot; &amp; &lt;lid&gt;</id>\n\n"
      "\t<inventory-id>INV-1</inventory-id>\n"
      "\t<inventory-id>a&apos;b</inventory-id>\n\n"
      "\t<object-file path=\"" +
      dir_ +
      "/in &amp; out/obj.vel\"/>\n\n"
      "\t<report-type>\n"
      "\t\t<name lang=\"en\">Condition</name>\n"
      "\t\t<name lang=\"de\">Zustand</name>\n\n"
      "\t\t<view>\n"
      "\t\t\t<mark id=\"1\" id-text=\"A\"/>\n"
      "\t\t\t<mark id=\"2\" id-text=\"B\">\n"
      "\t\t\t\t<removal-comment lang=\"en\">gone&#x9;now</removal-comment>\n"
      "\t\t\t</mark>\n"
      "\t\t</view>\n\n"
      "\t\t<view>\n"
      "\t\t\t<mark id=\"3\" id-text=\"C\"/>\n"
      "\t\t</view>\n\n"
      "\t\t<report uuid=\"0123abcd-4567-89ef-0123-456789abcdef\" locked=\"true\">\n"
      "\t\t\t<date>2024-05-17</date>\n"
      "\t\t\t<description lang=\"en\">First &amp; best</description>\n"
      "\t\t\t<signature>Ann &lt;A&gt;</signature>\n" +
      remark_lines("C1", "Crack") + remark_lines("C2", "Dent") + remark_lines("C3", "Stain") +
      "\n\t\t\t<view-appearance view-index=\"0\">\n"
      "\t\t\t\t<name lang=\"en\">Front</name>\n"
      "\t\t\t\t<description lang=\"en\">lit</description>\n\n"
      "\t\t\t\t<mark-appearance mark-id=\"1\" status=\"new\">\n" +
      kChipLines +
      "\n\t\t\t\t<mark-appearance mark-id=\"2\" status=\"new\">\n"
      "\t\t\t\t\t<remark-tag>\n"
      "\t\t\t\t\t\t<remark-code>C3</remark-code>\n"
      "\t\t\t\t\t</remark-tag>\n"
      "\t\t\t\t</mark-appearance>\n"
      "\t\t\t</view-appearance>\n"
      "\t\t</report>\n\n"
      // The latest report is ongoing; its remarks leave out the first's C3.
      "\t\t<report uuid=\"fedcba98-7654-3210-fedc-ba9876543210\" locked=\"false\">\n"
      "\t\t\t<date>0000-00-00</date>\n" +
      remark_lines("C1", "Crack") + remark_lines("C2", "Dent") +
      "\n\t\t\t<view-appearance view-index=\"0\">\n\n"
      "\t\t\t\t<mark-appearance mark-id=\"1\" status=\"unchanged\">\n" +
      kChipLines +
      "\n\t\t\t\t<mark-appearance mark-id=\"2\" status=\"changed\"/>\n"
      "\t\t\t</view-appearance>\n\n"
      "\t\t\t<view-appearance view-index=\"1\">\n"
      "\t\t\t\t<name lang=\"en\">Back</name>\n\n"
      "\t\t\t\t<mark-appearance mark-id=\"3\" status=\"new\"/>\n"
      "\t\t\t</view-appearance>\n"
      "\t\t</report>\n"
      "\t</report-type>\n\n"
      "\t<report-type>\n"
      "\t\t<name lang=\"\">Plain</name>\n\n"
      "\t\t<view>\n"
      "\t\t</view>\n"
      "\t</report-type>\n\n"
      "</object-file-export>\n";
  // The object id contains characters that file names forbid, so the file is found through the
  // same FAT-safe derivation that the export uses.
  EXPECT_EQ(read_file(export_path("Vase \"7\" & <lid>")), expected);
}

// Every text goes out as the XML layer escapes it, in elements and in
// multilingual lines alike, and one it refuses fails the export with its text.
TEST_F(ObjectFileExportTest, TextsAreEscapedAsTheXmlLayerEscapesThem) {
  // Plain text, whitespace controls, markup characters, high bytes, other control bytes and DEL.
  // Whether each one is accepted is decided by the XML layer, not by this list.
  const std::string texts[] = {"plain",
                               "tab\there, lines\nand\rreturns",
                               "\"&'<>",
                               "<<a>>&&",
                               "Zur\xFC"
                               "ck \xE9t\xE9",
                               "one\x01"
                               "control",
                               "\x1F",
                               "x\x7F"
                               "y"};
  for (const std::string& text : texts) {
    // Removes the last pass's export so that a refused text's "folder is empty" check sees only
    // what this pass wrote.
    vel_fs_utils_delete_file_if_exists(export_path("X1"));
    auto model = new_file("X1");
    model->inventory_ids = {text};
    vel_object_file_add_report_type(*model, vel_report_type_new(ls({{"en", text}})));
    const std::string object_path = write_model(*model);
    // The escaping is computed first. When it is refused, the error text it leaves is captured so
    // the export can be required to report the same text.
    const std::optional<std::string> escaped = vel_xml_latin1_to_xml(text);
    const std::string refusal = vel_error_get();
    const bool written = vel_object_file_export_write(export_folder_, object_path);
    // A refused text must fail the export, keep the XML layer's message and leave no file behind.
    if (!escaped) {
      EXPECT_FALSE(written) << text;
      EXPECT_EQ(vel_error_get(), refusal) << text;
      EXPECT_TRUE(vel_test::list_folder(export_folder_).empty()) << text;
      continue;
    }
    ASSERT_TRUE(written) << text << ": " << vel_error_get();
    const std::string exported = read_file(export_path("X1"));
    // Only the two lines are searched for, so the rest of the layout does not matter here.
    EXPECT_NE(exported.find("\t<inventory-id>" + *escaped + "</inventory-id>\n"), std::string::npos)
        << text;
    EXPECT_NE(exported.find("\t\t<name lang=\"en\">" + *escaped + "</name>\n"), std::string::npos)
        << text;
  }
}

// Texts far longer than the pieces the export gathers and writes come out
// whole and in order.
TEST_F(ObjectFileExportTest, AnExportLargerThanItsWritePiecesIsWhole) {
  auto model = new_file("X1");
  VelImage* image = add_jpeg(*model, 8, 8);
  std::string expected_ids;
  std::string expected_types;
  for (int i = 0; i < 8; ++i) {
    // Escaping nearly triples it, to about 250 KB a line.
    std::string text(90000, static_cast<char>('a' + i));
    // Every third character becomes one of &, < or >, chosen by i % 3, so each line exercises one
    // escape.
    for (size_t at = 0; at < text.size(); at += 3) text[at] = "&<>"[i % 3];
    model->inventory_ids.push_back(text);
    expected_ids += "	<inventory-id>" + vel_xml_latin1_to_xml(text).value() + "</inventory-id>\n";
    VelReportType* type =
        vel_object_file_add_report_type(*model, vel_report_type_new(ls({{"en", text}})));
    add_view(*type, image, 0, 0, 0);
    // Each type has one view without marks and no reports, so only its name and an empty <view>
    // are expected.
    expected_types += "\n\t<report-type>\n\t\t<name lang=\"en\">" +
                      vel_xml_latin1_to_xml(text).value() +
                      "</name>\n\n\t\t<view>\n\t\t</view>\n\t</report-type>\n";
  }
  const std::string object_path = write_model(*model);
  ASSERT_TRUE(vel_object_file_export_write(export_folder_, object_path)) << vel_error_get();
  // No blank line follows <object-file> here, because each piece of expected_types begins with its
  // own newline.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<object-file-export>\n\n"
      "\t<id>X1</id>\n\n" +
      expected_ids + "\n\t<object-file path=\"" + dir_ + "/in &amp; out/obj.vel\"/>\n" +
      expected_types + "\n</object-file-export>\n";
  const std::string exported = read_file(export_path("X1"));
  // The sizes are compared first, and equality is checked as a bool. A mismatch then reports two
  // numbers instead of printing megabytes of text.
  EXPECT_EQ(exported.size(), expected.size());
  EXPECT_TRUE(exported == expected);
}

// A mark the previous report shows twice is compared with its first
// appearance there, whichever of its marks a view lists first.
TEST_F(ObjectFileExportTest, AMarkShownTwiceBeforeIsComparedWithItsFirstAppearance) {
  // These are the colours of mark 1's two appearances in the earlier report, and the status
  // expected when the later report shows mark 1 in 0xff0000. Only the first case matches on the
  // first appearance.
  struct Case {
    uint32_t first_colour, second_colour;
    const char* status;
  };
  for (const Case& c :
       {Case{0xff0000, 0x00ff00, "unchanged"}, Case{0x00ff00, 0xff0000, "changed"}}) {
    auto model = new_file("X1");
    VelImage* image = add_jpeg(*model, 8, 8);
    VelReportType* type =
        vel_object_file_add_report_type(*model, vel_report_type_new(ls({{"en", "T"}})));
    VelView* view = add_view(*type, image, 0, 0, 0);
    VelMark* marks[4];
    // Four marks with ids 1 to 4 on one view.
    for (int i = 0; i < 4; ++i) marks[i] = add_mark(*view, i + 1, true, 1, 1);
    VelReport* before = add_report(*type, 2024, 1, 1, {}, "");
    VelViewAppearance* shown = add_view_appearance(*before, view, {});
    // Marks 4 and 2 come before mark 1's two appearances, mark 3 between them.
    add_mark_appearance(*shown, marks[3], 0);
    add_mark_appearance(*shown, marks[1], 0);
    add_mark_appearance(*shown, marks[0], c.first_colour);
    add_mark_appearance(*shown, marks[2], 0);
    add_mark_appearance(*shown, marks[0], c.second_colour);
    VelReport* now = add_report(*type, 2025, 1, 1, {}, "");
    VelViewAppearance* now_shown = add_view_appearance(*now, view, {});
    // Marks 2 to 4 keep colour 0, as before, so each of them must come out "unchanged".
    for (int i : {0, 1, 2, 3}) add_mark_appearance(*now_shown, marks[i], i == 0 ? 0xff0000 : 0);
    const std::string object_path = write_model(*model);
    ASSERT_TRUE(vel_object_file_export_write(export_folder_, object_path)) << vel_error_get();
    const std::string exported = read_file(export_path("X1"));
    // The last "<report " starts the 2025 report, whose statuses are the ones compared.
    const size_t latest = exported.rfind("<report ");
    ASSERT_NE(latest, std::string::npos);
    // The position of the full expected tag must equal the position of mark 1's first tag. If the
    // expected status is missing, find gives npos and the two differ.
    EXPECT_EQ(exported.substr(latest).find(std::string("<mark-appearance mark-id=\"1\" status=\"") +
                                           c.status + "\"/>"),
              exported.substr(latest).find("<mark-appearance mark-id=\"1\""))
        << c.status;
    for (const char* other : {"2", "3", "4"}) {
      EXPECT_NE(exported.substr(latest).find(std::string("<mark-appearance mark-id=\"") + other +
                                             "\" status=\"unchanged\"/>"),
                std::string::npos)
          << c.status << " " << other;
    }
  }
}

// With no inventory ids and no report types, only the id and the object-file line sit inside the
// root.
TEST_F(ObjectFileExportTest, AFileWithoutInventoryIdsOrReportTypes) {
  const std::string object_path = write_model(*new_file("X1"));
  ASSERT_TRUE(vel_object_file_export_write(export_folder_, object_path)) << vel_error_get();
  EXPECT_EQ(read_file(export_path("X1")),
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<object-file-export>\n\n"
            "\t<id>X1</id>\n\n"
            "\t<object-file path=\"" +
                dir_ +
                "/in &amp; out/obj.vel\"/>\n\n"
                "</object-file-export>\n");
}

// The legacy writer produces a version-21 file. The export must refuse it with this message and
// write nothing.
TEST_F(ObjectFileExportTest, RefusesFilesBelowVersion22AndLeavesNoFile) {
  const std::string object_path = path("old.vel");
  ASSERT_TRUE(legacy_object_file_write(*new_file("X1"), 21, object_path)) << vel_error_get();
  EXPECT_FALSE(vel_object_file_export_write(export_folder_, object_path));
  EXPECT_STREQ(vel_error_get(),
               "The object file is too old to be exported. Please open and resave the file first.");
  EXPECT_TRUE(vel_test::list_folder(export_folder_).empty());
}

TEST_F(ObjectFileExportTest, RefusesAPathOutsideLatin1) {
  // The bytes of this folder name make the object-file path one the export refuses. The message
  // repeats the whole path.
  const std::string folder = path("\xe2\x82\xac");
  ASSERT_TRUE(vel_fs_utils_create_folder(folder));
  const std::string object_path = folder + "/obj.vel";
  ASSERT_TRUE(vel_object_file_io_write(*new_file("X1"), object_path)) << vel_error_get();
  EXPECT_FALSE(vel_object_file_export_write(export_folder_, object_path));
  EXPECT_EQ(std::string(vel_error_get()),
            "Unsupported characters in object file name: " + object_path);
}

TEST_F(ObjectFileExportTest, AMissingExportFolderCannotBeCreated) {
  const std::string object_path = write_model(*new_file("X1"));
  // The folder under path("nowhere") is never created, and the export does not create it, so
  // opening the file fails with the system's errno text.
  EXPECT_FALSE(vel_object_file_export_write(path("nowhere"), object_path));
  EXPECT_STREQ(vel_error_get(), "Cannot create file.\n\nError 2: No such file or directory");
}

TEST_F(ObjectFileExportTest, AFailedWriteKeepsTheEarlierExport) {
  std::unique_ptr<VelObjectFile> model = make_export_model();
  const std::string object_path = write_model(*model);
  ASSERT_TRUE(vel_object_file_export_write(export_folder_, object_path)) << vel_error_get();
  const std::string target = export_path(model->object_id);
  const std::string earlier = read_file(target);
  // The added id makes a fresh export differ, so an unchanged file afterwards shows the failed
  // write did not replace it.
  model->inventory_ids.push_back("INV-2");
  write_model(*model);

  // The write's failure says so in the file-writing text.
  const int status = vel_test::run_in_child([&] {
    // The declaration and root opening of any export already take 65 bytes, so a 64-byte limit
    // makes the write fail.
    if (!vel_test::limit_file_size(64)) return 2;
    if (vel_object_file_export_write(export_folder_, object_path)) return 1;
    return std::string(vel_error_get()) == "File I/O error when writing to file." ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(target), earlier);
  // Exactly one file remains, so the failed write left nothing beside the earlier export.
  EXPECT_EQ(vel_test::list_folder(export_folder_).size(), 1u);
}

}  // namespace
