/*
 * Tests reading, writing, cloning and listing of template files. golden_template builds a template
 * in memory, and dump flattens a template or segment into indented text. Comparing dumps checks
 * that structure and texts match after a round trip. The TemplateFile fixture writes byte strings
 * into a temporary folder so the reader can be fed exact XML, including older element names and
 * malformed input. The error tests compare the whole message chain that vel_error_get returns
 * after each failure.
 */
#include "core/template.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/error.h"
#include "core/langstr.h"
#include "core/settings.h"
#include "core/text_sheet.h"
#include "core/workspace.h"
#include "tests/core/record_walk.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

using vel_test::read_all;

// Folder of reference files, such as the golden template, set at build time through
// VEL_TEST_DATA_DIR.
const std::string kData = VEL_TEST_DATA_DIR "/templates";
// XML declaration that starts every hand-written file below; it matches the first line the writer
// produces.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n";

// Shorthand that builds a multi-language string from (tag, text) pairs.
VelLangstr langstr(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  return vel_test::translated(pairs);
}

// A single British English translation, the tag most headers below use.
VelLangstr en(const char* text) {
  return langstr({{"en-uk", text}});
}

// One line per record, indented by level, so that a mismatch shows where.
std::string dump(const VelLangstr& text) {
  std::string out;
  // Each translation becomes "[tag]text;", so en("Object") dumps as "[en-uk]Object;" and an empty
  // string dumps as nothing.
  for (const VelLangstrTranslation& t : text.translations) out += "[" + t.tag + "]" + t.text + ";";
  return out;
}

// Each level adds one space to the indent. A field line shows its kind, a "selected" marker for
// selected fields, and its text.
std::string dump(const VelTextSheetSegment& segment, const std::string& indent) {
  std::string out = indent + "segment " + dump(segment.header) + "\n";
  for (const VelTextSheetBlock* block : segment.blocks) {
    out += indent + " block " + dump(block->header) + "\n";
    for (const VelTextSheetRow* row : block->rows) {
      out += indent + "  row " + dump(row->header) + "\n";
      for (const VelTextSheetField* field : row->fields) {
        // Any type other than text is shown as checkbox, so the dump does not tell checkboxes
        // apart from unknown types.
        out += indent + "   " +
               (field->type == VEL_TEXT_SHEET_FIELD_TYPE_TEXT ? "text" : "checkbox") +
               (field->selected ? " selected " : " ") + dump(field->text) + "\n";
      }
    }
  }
  return out;
}

// Covers name, author, version, codeset file names, the basic data under "details" and each report
// type with its segments. Two templates with equal dumps agree in everything the file format
// stores.
std::string dump(const VelTemplate& t) {
  std::string out =
      "name " + dump(t.name) + "\nauthor " + dump(t.author) + "\nversion " + t.version + "\n";
  for (const VelTemplateCodeset* c : t.codesets) out += "codeset " + c->file_name + "\n";
  out += "details\n" + dump(*t.basic_data, " ");
  for (const VelTemplateReportType* type : t.report_types) {
    out += "report-type " + dump(type->name) + "\n";
    for (const VelTextSheetSegment* segment : type->segments) out += dump(*segment, " ");
  }
  return out;
}

// Creates a row with the given header, appends it to the block and returns the row so fields can
// be added to it.
VelTextSheetRow* add_row(VelTextSheetBlock& block, const VelLangstr& header) {
  return vel_text_sheet_block_add_row(block, vel_text_sheet_row_new(&header));
}

// The field is appended first; its text and checkbox state are set afterwards on the returned
// pointer.
VelTextSheetField* add_field(VelTextSheetRow& row, uint32_t type, const VelLangstr& text,
                             bool selected = false) {
  VelTextSheetField* field = vel_text_sheet_row_add_field(row, vel_text_sheet_field_new(type));
  field->text = text;
  field->selected = selected;
  return field;
}

// Short names for the two field types used in the templates below.
constexpr uint32_t kText = VEL_TEXT_SHEET_FIELD_TYPE_TEXT;
constexpr uint32_t kCheckbox = VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX;

// The template of the golden file, built in memory.
std::unique_ptr<VelTemplate> golden_template() {
  std::unique_ptr<VelTemplate> t = vel_template_new();
  // The Swedish name holds the Latin-1 byte \xE5, matching the iso-8859-1 declaration of the
  // written file.
  t->name = langstr({{"en-uk", "Paintings"}, {"sv", "M\xE5lningar"}});
  // Empty language tag, and a '<' that the writer must escape in the XML.
  t->author = langstr({{"", "Studio <North>"}});
  t->version = "3";
  vel_template_add_codeset(*t, vel_template_codeset_new("paint.codeset"));
  // A file name with a space and an '&' checks escaping inside an attribute.
  vel_template_add_codeset(*t, vel_template_codeset_new("Frames & mounts.codeset"));

  VelLangstr object = en("Object");
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*t->basic_data, vel_text_sheet_block_new(&object));
  add_field(*add_row(*block, en("Title")), kText,
            langstr({{"en-uk", "Line one\nLine two"}, {"sv", "Rad ett"}}));
  VelTextSheetRow* framed = add_row(*block, en("Framed"));
  add_field(*framed, kCheckbox, en("yes"), true);
  add_field(*framed, kCheckbox, en("no"));
  // A text field with no translations, next to two checkboxes in the same row.
  add_field(*framed, kText, {});
  // A block with a null header.
  block = vel_text_sheet_segment_add_block(*t->basic_data, vel_text_sheet_block_new(nullptr));
  add_field(*add_row(*block, langstr({{"", "Notes"}})), kText, {});

  VelTemplateReportType* condition =
      vel_template_add_report_type(*t, vel_template_report_type_new(en("Condition Report")));
  VelLangstr support = en("Support");
  VelTextSheetSegment* segment =
      vel_template_report_type_add_segment(*condition, vel_text_sheet_segment_new(&support));
  VelLangstr canvas = en("Canvas");
  block = vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&canvas));
  VelTextSheetRow* tears = add_row(*block, en("Tears"));
  add_field(*tears, kCheckbox, en("present"));
  add_field(*tears, kText, {});
  // A segment with no header and no blocks, followed by a report type with no segments at all.
  vel_template_report_type_add_segment(*condition, vel_text_sheet_segment_new(nullptr));
  vel_template_add_report_type(*t, vel_template_report_type_new(en("Loan")));
  return t;
}

// read_text writes the given bytes as t.template in the fixture's folder and reads that file back,
// returning null on failure.
class TemplateFile : public vel_test::TempFolderTest {
 protected:
  std::unique_ptr<VelTemplate> read_text(const std::string& bytes) const {
    return vel_template_io_read_from_file(write("t.template", bytes));
  }
};

// Checks both directions: writing must reproduce the reference file exactly, and reading it must
// give the same dump as the built template.
TEST_F(TemplateFile, GoldenFileIsWrittenByteForByteAndReadsBackEqual) {
  std::unique_ptr<VelTemplate> built = golden_template();
  const std::string out = path("out.template");
  // On failure vel_error_get supplies the message.
  ASSERT_TRUE(vel_template_io_write_to_file(*built, out)) << vel_error_get();
  EXPECT_EQ(read_all(out), read_all(kData + "/golden.template"));

  std::unique_ptr<VelTemplate> read = vel_template_io_read_from_file(kData + "/golden.template");
  ASSERT_NE(read, nullptr) << vel_error_get();
  EXPECT_EQ(dump(*read), dump(*built));
}

TEST_F(TemplateFile, ReportTypeSegmentsKeepStructureOnly) {
  // Contents and checkbox states in a report type are never written, and an
  // empty basic data writes no details element.
  std::unique_ptr<VelTemplate> t = vel_template_new();
  t->name = langstr({{"", "T"}});
  VelTemplateReportType* type =
      vel_template_add_report_type(*t, vel_template_report_type_new(en("R")));
  VelTextSheetSegment* segment =
      vel_template_report_type_add_segment(*type, vel_text_sheet_segment_new(nullptr));
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(nullptr));
  VelTextSheetRow* row = add_row(*block, en("Row"));
  add_field(*row, kCheckbox, en("on"), true);
  add_field(*row, kText, en("typed"));

  const std::string out = path("s.template");
  ASSERT_TRUE(vel_template_io_write_to_file(*t, out)) << vel_error_get();
  // The expected bytes show the layout: a blank line before name and report-type, one tab per
  // level, a checkbox without a selected attribute although it was set, and a self-closing
  // textfield although it held text.
  EXPECT_EQ(read_all(out), kHead +
                               "\n<template>\n\n"
                               "\t<name lang=\"\">T</name>\n"
                               "\n\t<report-type>\n"
                               "\t\t<name lang=\"en-uk\">R</name>\n"
                               "\t\t<segment>\n"
                               "\t\t\t<block>\n"
                               "\t\t\t\t<row>\n"
                               "\t\t\t\t\t<header lang=\"en-uk\">Row</header>\n"
                               "\t\t\t\t\t<checkbox>\n"
                               "\t\t\t\t\t\t<label lang=\"en-uk\">on</label>\n"
                               "\t\t\t\t\t</checkbox>\n"
                               "\t\t\t\t\t<textfield/>\n"
                               "\t\t\t\t</row>\n"
                               "\t\t\t</block>\n"
                               "\t\t</segment>\n"
                               "\t</report-type>\n"
                               "\n</template>\n");

  // Even when a file carries them there, they are not read.
  std::unique_ptr<VelTemplate> back = read_text(
      kHead +
      "<template><name lang=\"\">T</name><report-type><name lang=\"en-uk\">R</name><segment>"
      "<block><row><header lang=\"en-uk\">Row</header>"
      "<checkbox selected=\"not a boolean\"><label lang=\"en-uk\">on</label></checkbox>"
      "<textfield><contents lang=\"\">typed</contents></textfield>"
      "</row></block></segment></report-type></template>");
  ASSERT_NE(back, nullptr) << vel_error_get();
  // The reader does not reject the "not a boolean" state here, unlike in the details, and drops
  // both the state and the typed contents. Only the headers and field kinds remain.
  EXPECT_EQ(dump(*back->report_types.first()->segments.first(), ""),
            "segment \n block \n  row [en-uk]Row;\n   checkbox [en-uk]on;\n   text \n");
}

TEST_F(TemplateFile, OlderElementNamesReadAsTheCurrentOnes) {
  // Older layout: details-group and details-item inside details, and condition with
  // condition-group and condition-item. A current-style group inside details is also kept, while
  // the details-group-header inside it is skipped. The item text "  Anna \n Berg " is expected to
  // come out compacted as "Anna Berg".
  const std::string older =
      kHead +
      "<template><name lang=\"en\">Old</name>"
      "<details>"
      "<details-group><details-group-header lang=\"en\">Id</details-group-header>"
      "<details-item><details-item-header lang=\"en\">Maker</details-item-header>"
      "<details-item-text lang=\"en\">  Anna \n Berg </details-item-text></details-item>"
      "</details-group>"
      "<group><header lang=\"en\">New</header>"
      "<details-group-header lang=\"en\">ignored</details-group-header></group>"
      "</details>"
      "<condition>"
      "<condition-group><condition-group-header lang=\"en\">Frame</condition-group-header>"
      "<condition-item><condition-item-header lang=\"en\">Gilding</condition-item-header>"
      "</condition-item>"
      "<condition-item><condition-item-header lang=\"en\">Joints</condition-item-header>"
      "</condition-item>"
      "</condition-group>"
      "<condition-group/>"
      "</condition>"
      "</template>";
  // The same content in current names. The older condition element maps to a report type named
  // "Condition Report" in en-uk and sv with one segment, each condition item becomes a row with an
  // empty text field, and the empty condition-group becomes an empty block.
  const std::string current =
      kHead +
      "<template><name lang=\"en\">Old</name>"
      "<details>"
      "<block><header lang=\"en\">Id</header>"
      "<row><header lang=\"en\">Maker</header>"
      "<textfield><contents lang=\"en\">Anna Berg</contents></textfield></row>"
      "</block>"
      "<block><header lang=\"en\">New</header></block>"
      "</details>"
      "<report-type><name lang=\"en-uk\">Condition Report</name>"
      "<name lang=\"sv\">Tillst\xE5ndsrapport</name>"
      "<segment>"
      "<block><header lang=\"en\">Frame</header>"
      "<row><header lang=\"en\">Gilding</header><textfield/></row>"
      "<row><header lang=\"en\">Joints</header><textfield/></row>"
      "</block>"
      "<block/>"
      "</segment></report-type>"
      "</template>";
  std::unique_ptr<VelTemplate> from_older = read_text(older);
  ASSERT_NE(from_older, nullptr) << vel_error_get();
  std::unique_ptr<VelTemplate> from_current = read_text(current);
  ASSERT_NE(from_current, nullptr) << vel_error_get();
  // Dumps are compared instead of bytes because both files are read, not written.
  EXPECT_EQ(dump(*from_older), dump(*from_current));

  // Each form has its own older names: those of the other form are ignored.
  std::unique_ptr<VelTemplate> crossed = read_text(
      kHead +
      "<template><name lang=\"en\">X</name>"
      "<details><condition-group/><details-group><condition-item/></details-group></details>"
      "<condition><details-group/><condition-group><details-item/></condition-group></condition>"
      "</template>");
  ASSERT_NE(crossed, nullptr) << vel_error_get();
  // The wrongly named children are skipped, yet each form still yields one empty block: details
  // keeps its details-group, and condition keeps its condition-group. Author and version stay
  // empty.
  EXPECT_EQ(dump(*crossed),
            "name [en]X;\nauthor \nversion \ndetails\n segment \n  block \n"
            "report-type [en-uk]Condition Report;[sv]Tillst\xE5ndsrapport;\n segment \n  block \n");
}

TEST_F(TemplateFile, ReaderFailuresGiveTheirWholeChain) {
  const std::string name = "<name lang=\"en\">N</name>";
  const std::string type = "<report-type><name lang=\"en\">R</name></report-type>";
  // Prefix that every structural reading error below starts with, followed by the specific
  // message.
  const std::string parsing = "Error parsing template file.\n\n";
  // A row inside the details and inside a report type.
  auto details = [&](const std::string& row) {
    // Puts the row in a details block and adds a valid report type, so the row is the only fault.
    return "<template>" + name + "<details><block>" + row + "</block></details>" + type +
           "</template>";
  };
  auto structure = [&](const std::string& row) {
    // Puts the row in a report-type segment, which is also the template's only report type.
    return "<template>" + name + "<report-type><name lang=\"en\">R</name><segment><block>" + row +
           "</block></segment></report-type></template>";
  };
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  };
  // Each case breaks exactly one rule. Codeset file names are rejected when empty, when they climb
  // out with "..", or when they are absolute paths. A template with only details fails for lack of
  // report types, while the older condition element counts as one; that case fails only on its
  // item header.
  const Case cases[] = {
      {"other root", "<codeset>" + name + type + "</codeset>", "Not a template file."},
      {"no name", "<template>" + type + "</template>", parsing + "Missing XML node: name"},
      {"two versions",
       "<template>" + name + "<version>1</version><version>1</version>" + type + "</template>",
       parsing + "Duplicate XML nodes found where not allowed."},
      {"empty version", "<template>" + name + "<version/>" + type + "</template>",
       parsing + "Missing text content in XML.\n\nText content is empty."},
      {"no report types", "<template>" + name + "<details/></template>",
       parsing + "Missing report types."},
      {"report type without name", "<template>" + name + "<report-type/></template>",
       parsing + "Missing XML node: name"},
      {"codeset without file name",
       "<template>" + name + "<codesets><codeset/></codesets>" + type + "</template>",
       parsing + "Missing XML attribute: filename"},
      {"codeset with empty file name",
       "<template>" + name + "<codesets><codeset filename=\"\"/></codesets>" + type + "</template>",
       parsing + "Empty XML attribute: filename"},
      {"codeset file name leaving the folder",
       "<template>" + name + "<codesets><codeset filename=\"../../x.codeset\"/></codesets>" + type +
           "</template>",
       parsing + "Invalid codeset file name: ../../x.codeset"},
      {"codeset file name with a folder",
       "<template>" + name + "<codesets><codeset filename=\"/etc/passwd\"/></codesets>" + type +
           "</template>",
       parsing + "Invalid codeset file name: /etc/passwd"},
      {"row without header", details("<row><textfield/></row>"),
       parsing + "Missing XML node: header"},
      {"checkbox without label", structure("<row><header lang=\"\">h</header><checkbox/></row>"),
       parsing + "Missing XML node: label"},
      {"bad checkbox state",
       details("<row><header lang=\"\">h</header><checkbox selected=\"True\">"
               "<label lang=\"\">l</label></checkbox></row>"),
       parsing + "Invalid boolean value in XML attribute: selected"},
      {"contents without lang",
       details("<row><header lang=\"\">h</header><textfield><contents>c</contents></textfield>"
               "</row>"),
       parsing + "Missing XML attribute: lang"},
      {"older details item without header",
       "<template>" + name + "<details><details-group><details-item/></details-group></details>" +
           type + "</template>",
       parsing + "Missing XML node: details-item-header"},
      {"older condition item without header",
       "<template>" + name +
           "<condition><condition-group><condition-item/></condition-group></condition>" +
           "</template>",
       parsing + "Missing XML node: condition-item-header"},
  };
  for (const Case& c : cases) {
    // Clearing first makes each message hold only this case's chain.
    vel_error_clear();
    EXPECT_EQ(read_text(kHead + c.body), nullptr) << c.what;
    EXPECT_EQ(std::string(vel_error_get()), c.error) << c.what;
  }

  vel_error_clear();
  // An unclosed root fails at XML parsing, before any template rule is checked.
  EXPECT_EQ(read_text("<template>"), nullptr);
  const std::string loading = "Error loading template file.\n\nCould not parse XML data.\n\n";
  // rfind(prefix, 0) == 0 checks only the start of the message, since the parser's own text
  // follows the prefix.
  EXPECT_EQ(std::string(vel_error_get()).rfind(loading, 0), 0u) << vel_error_get();
}

// Checks that a write that fails partway leaves the earlier file byte for byte, with no extra
// files in the folder.
TEST_F(TemplateFile, FailedWriteLeavesTheOldFileAsItWas) {
  const std::string target = path("keep.template");
  std::unique_ptr<VelTemplate> t = golden_template();
  ASSERT_TRUE(vel_template_io_write_to_file(*t, target));
  const std::string before = read_all(target);

  // A field of no known type stops the write after most of the file.
  VelTextSheetSegment* segment = t->report_types.last()->segments.first();
  // The golden template's last report type ("Loan") has no segments, so one is added to hold the
  // faulty field.
  if (segment == nullptr) {
    segment = vel_template_report_type_add_segment(*t->report_types.last(),
                                                   vel_text_sheet_segment_new(nullptr));
  }
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(nullptr));
  // Type 7 is neither text nor checkbox, which makes the writer fail with "Unknown text sheet
  // field type: 7".
  add_field(*add_row(*block, en("odd")), 7, {});
  EXPECT_FALSE(vel_template_io_write_to_file(*t, target));
  EXPECT_EQ(std::string(vel_error_get()), "Unknown text sheet field type: 7");
  EXPECT_EQ(read_all(target), before);
  // Only the target remains; a failed write leaves no other file behind.
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"keep.template"});
}

TEST_F(TemplateFile, ReportTypeCloneIsDeep) {
  std::unique_ptr<VelTemplate> t = golden_template();
  const VelTemplateReportType& original = *t->report_types.first();
  std::unique_ptr<VelTemplateReportType> copy = vel_template_report_type_clone(original);
  ASSERT_NE(copy, nullptr);
  // A fresh clone is not linked into any report type list.
  EXPECT_FALSE(copy->is_linked());
  // The "Condition Report" type has two segments: "Support" and the one without a header.
  EXPECT_EQ(copy->segments.count(), 2);
  // Different pointers show the segments were copied, not shared.
  EXPECT_NE(copy->segments.first(), original.segments.first());
  EXPECT_EQ(dump(*copy->segments.first(), ""), dump(*original.segments.first(), ""));
  EXPECT_TRUE(vel_langstr_is_identical(copy->name, original.name));
}

TEST(TemplateReportTypeClone, CopiesEveryFieldAndSharesNothing) {
  // A name long enough that its text cannot be stored inside the string object, so a shared buffer
  // between original and copy would show up.
  VelLangstr name{{{"en", "Condition report with a name too long to live inside the string"}}};
  std::unique_ptr<VelTemplateReportType> type = vel_template_report_type_new(name);
  VelTextSheetSegment* segment =
      vel_template_report_type_add_segment(*type, vel_text_sheet_segment_new(&name));
  // Hit rectangles are set at every level so that record_walk finds every field filled before the
  // copy is compared.
  segment->hit_rectangle = {1, 2, 3, 4};
  VelTextSheetBlock* block =
      vel_text_sheet_segment_add_block(*segment, vel_text_sheet_block_new(&name));
  block->hit_rectangle = {1, 2, 3, 4};
  VelTextSheetRow* row = vel_text_sheet_block_add_row(*block, vel_text_sheet_row_new(&name));
  row->hit_rectangle = {1, 2, 3, 4};
  VelTextSheetField* box = vel_text_sheet_row_add_field(
      *row, vel_text_sheet_field_new(VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX));
  box->text = name;
  box->selected = true;
  box->hit_rectangle = {1, 2, 3, 4};
  record_walk::expect_every_field_filled(*type);
  record_walk::expect_faithful_copy(*type, vel_template_report_type_clone(*type).get());
}

TEST_F(TemplateFile, FolderListShowsReadableTemplatesInThePreferredLanguage) {
  std::unique_ptr<VelTemplate> t = golden_template();
  ASSERT_TRUE(vel_template_io_write_to_file(*t, path("paintings.template")));
  // The second file has no author and no version, so its list text is the name alone.
  t->author.translations.clear();
  t->version.clear();
  ASSERT_TRUE(vel_template_io_write_to_file(*t, path("SHOUTED.TEMPLATE")));
  write("broken.template", "<template>");
  write("notes.txt", "not a template");
  // A folder whose name ends in .template must not be listed.
  ASSERT_EQ(mkdir(path("sub.template").c_str(), 0700), 0);
  // Names in ISO-8859-1 bytes, from another system, are passed over and hide nothing.
  for (const char* odd : {"caf\xE9.template", "\xE9t\xE9.template", "x\xFF.template"}) {
    ASSERT_TRUE(vel_template_io_write_to_file(*t, path("shouted.template")));
    ASSERT_EQ(rename(path("shouted.template").c_str(), path(odd).c_str()), 0);
  }

  VelWorkspace workspace;
  workspace.templates_folder_path = dir_;
  workspace.settings = vel_settings_new(dir_);
  // With Swedish as the only preferred language the list shows the Swedish names, as UTF-8
  // ("M\xC3\xA5lningar") although the file stores Latin-1.
  vel_settings_destroy_preferred_languages(*workspace.settings);
  vel_settings_add_preferred_language(*workspace.settings, "sv");

  std::unique_ptr<VelTemplateList> list = vel_template_list_load(workspace);
  // The subfolder is removed right after listing; the assertions below do not touch it.
  rmdir(path("sub.template").c_str());
  ASSERT_NE(list, nullptr);
  std::map<std::string, std::string> shown;
  for (const VelTemplateListEntry* entry : *list) shown[entry->path] = entry->ui_text;
  // List text is "name (author) version". The broken file, notes.txt, the subfolder and the
  // odd-named files are all left out, and the upper-case extension is still recognised.
  EXPECT_EQ(shown, (std::map<std::string, std::string>{
                       {path("paintings.template"), "M\xC3\xA5lningar (Studio <North>) 3"},
                       {path("SHOUTED.TEMPLATE"), "M\xC3\xA5lningar"},
                   }));
  // Entries are counted from zero: index 1 is the last of the two entries and index 2 gives null.
  EXPECT_EQ(vel_template_list_get_entry(*list, 1), list->last());
  EXPECT_EQ(vel_template_list_get_entry(*list, 2), nullptr);

  // Without settings the en-uk name is shown.
  EXPECT_EQ(vel_template_io_get_ui_text(nullptr, path("paintings.template")),
            "Paintings (Studio <North>) 3");
  EXPECT_EQ(vel_template_io_get_ui_text(nullptr, path("broken.template")), std::nullopt);

  // An unreadable folder gives an empty list.
  for (const std::string& unreadable : {path("no such folder"), path("notes.txt")}) {
    workspace.templates_folder_path = unreadable;
    std::unique_ptr<VelTemplateList> none = vel_template_list_load(workspace);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
  }
}

// The listing keeps what it read of unchanged files; a file rewritten with a
// name of the same length, or broken in place, is read again.
TEST_F(TemplateFile, FolderListReadsChangedFilesAgain) {
  std::unique_ptr<VelTemplate> t = golden_template();
  VelWorkspace workspace;
  workspace.templates_folder_path = dir_;
  workspace.settings = vel_settings_new(dir_);
  // Loads a fresh list on every call and returns its texts in list order.
  auto listed = [&] {
    std::vector<std::string> texts;
    std::unique_ptr<VelTemplateList> list = vel_template_list_load(workspace);
    for (const VelTemplateListEntry* entry : *list) texts.push_back(entry->ui_text);
    return texts;
  };
  // Author and version are removed so the list text is only the name.
  vel_langstr_free(t->author);
  t->version.clear();
  vel_langstr_free(t->name);
  vel_langstr_set_translation(t->name, "en", "Alpha");
  ASSERT_TRUE(vel_template_io_write_to_file(*t, path("a.template")));
  EXPECT_EQ(listed(), std::vector<std::string>{"Alpha"});
  // A second load of the unchanged file gives the same text.
  EXPECT_EQ(listed(), std::vector<std::string>{"Alpha"});

  vel_langstr_free(t->name);
  vel_langstr_set_translation(t->name, "en", "Bravo");
  // "Bravo" has as many letters as "Alpha", so the rewritten file keeps its size, yet the new name
  // must be read.
  ASSERT_TRUE(vel_template_io_write_to_file(*t, path("a.template")));
  EXPECT_EQ(listed(), std::vector<std::string>{"Bravo"});

  const std::string bytes = read_all(path("a.template"));
  // Same size again, now all spaces: the file no longer parses and drops out of the list.
  write("a.template", std::string(bytes.size(), ' '));
  EXPECT_TRUE(listed().empty());
}

}  // namespace
