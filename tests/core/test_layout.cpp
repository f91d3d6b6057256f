/*
 * Tests reading layout packages in three ways: single files into a summary, whole folders into
 * lists with a record of the files left out, and the older zip-based legacy format. The
 * LayoutFiles fixture points the data folder variable at a fresh temp folder, so the key written
 * by install_test_key is the one packages verify against. Its write helper zips a given layout.xml
 * and encodes it as a signed or unsigned package. Failures are checked through the shared error
 * slot, which is cleared before each read. Clones are compared field by field, and the folder
 * tests compare against the order the directory itself lists names in.
 */
#include "core/layout.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/folder_index.h"
#include "core/package.h"
#include "core/platform.h"
#include "core/stream.h"
#include "core/workspace.h"
#include "core/zip_access.h"
#include "tests/core/record_walk.h"
#include "tests/test_support.h"
#include "tools/layout_keys.h"

namespace {

using vel_test::make_zip;
using vel_test::ScopedEnv;
using vel_test::test_keys;

using Entries = vel_test::ZipEntries;

// Collects the tags of a language list in list order, so lists can be compared with a plain
// vector.
std::vector<std::string> tags_of(const VelList<VelLayoutLanguage>& languages) {
  std::vector<std::string> tags;
  for (VelLayoutLanguage* language : languages) tags.push_back(language->tag);
  return tags;
}

// Wraps the inner elements in a simple-type root that already holds one English name, which every
// valid layout needs; the generation defaults to "1", the highest that reads.
std::string simple(const std::string& inner, const std::string& generation = "1") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layout type=\"simple\" generation=\"" +
         generation + "\"><name lang=\"en\">Plain</name>" + inner + "</layout>";
}

// A custom-type root without an XML declaration; such layouts read only from signed packages, as
// tested below.
std::string custom(const std::string& inner) {
  return "<layout type=\"custom markup transform\" generation=\"1\">"
         "<name lang=\"en\">Own</name>" +
         inner + "</layout>";
}

// Waits until what was read of the file may be kept; false after ten seconds.
bool wait_until_settled(const std::string& path) {
  // Stats the file once and then polls every 20 ms, at most 500 times (ten seconds), until that
  // stamp counts as settled; the final call gives the answer even when the loop ran out.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  const VelFileStamp stamp = vel_file_stamp_from_stat(st);
  for (int i = 0; i < 500 && !vel_file_stamp_is_settled(stamp); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return vel_file_stamp_is_settled(stamp);
}

// An empty but well-formed stylesheet, packed as markup.xsl beside custom layouts.
const char* const kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>";

// Fixture for package-based layouts; packages and the data folder both live under the temp folder
// dir_ of the base class.
class LayoutFiles : public vel_test::TempFolderTest {
 protected:
  // Each test gets its own data folder, and the ScopedEnv held in data_env_ keeps the variable set
  // while the test runs.
  void SetUp() override {
    const std::string data_dir = dir_ + "/data";
    ASSERT_EQ(g_mkdir(data_dir.c_str(), 0700), 0);
    data_env_ = std::make_unique<ScopedEnv>("VELMORANTH_DATA_DIR", data_dir);
  }

  void install_test_key() {
    // The key is stored under the file name the package reader looks for in the data folder, so
    // packages signed with test_keys().private_key then verify.
    const std::string path = dir_ + "/data/" + VEL_PACKAGE_PUBLIC_KEY_FILE_NAME;
    const std::string& key = test_keys().public_key;
    ASSERT_TRUE(g_file_set_contents(path.c_str(), key.data(), key.size(), nullptr));
  }

  // A package holding "layout.xml" and any further entries.
  std::string write(const std::string& name, const std::string& layout_xml, bool sign = false,
                    Entries more = {}) {
    // layout.xml always comes first, followed by the extra entries in the order given.
    Entries entries{{"layout.xml", layout_xml}};
    for (auto& entry : more) entries.push_back(std::move(entry));
    std::string zip = make_zip(entries);
    // The name may include a subfolder such as "layouts/a.layout", which must already exist.
    std::string path = dir_ + "/" + name;
    // Only signing needs the (slowly made) key.
    const std::string* key = sign ? &test_keys().private_key : nullptr;
    // Each package gets a freshly generated disguise key, and unsigned ones pass no key bytes.
    // Failure is only an EXPECT, so the path is returned even when nothing was written, and the
    // read that follows then fails.
    EXPECT_TRUE(vel_package_encode_to_file(
        path, VEL_PACKAGE_KIND_LAYOUT, sign ? VEL_PACKAGE_FLAG_SIGNED : VEL_PACKAGE_FLAG_UNSIGNED,
        vel_disguise_generate_key(), key != nullptr ? key->data() : nullptr,
        key != nullptr ? key->size() : 0, zip.data(), zip.size()))
        << vel_error_get();
    return path;
  }

  // Holds the data folder variable for the test's lifetime; only the shipped-layouts test resets
  // it early.
  std::unique_ptr<ScopedEnv> data_env_;
};

// The long suffix keeps each text out of the string's inline buffer, so a copy must hold heap
// storage of its own.
VelLangstr en(const std::string& text) {
  return VelLangstr{{{"en", text + " with a text too long to live inside the string"}}};
}

TEST(LayoutSummaryClone, ClonesCopyEveryFieldAndShareNothing) {
  const std::string tail = " with a text too long to live inside the string";
  VelLayoutSummary summary;
  summary.path = "/layouts/plain.layout" + tail;
  summary.type = VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM;
  summary.name = en("Plain");
  summary.author = en("Anna");
  summary.version = "2.1" + tail;
  // This language is later compared with its own clone, besides appearing inside the summary's
  // clone.
  VelLayoutLanguage* language =
      vel_layout_summary_add_language(summary, vel_layout_language_new("en-uk" + tail));
  vel_layout_summary_add_language(summary, vel_layout_language_new("fr"));
  summary.logo_placement = VEL_LOGO_PLACEMENT_FLOAT_RIGHT;
  summary.logo_width = "3.5 cm";
  summary.logo_height = "12mm";
  summary.logo_image_file_name = "logo.svg";
  summary.logo_image_file_type = VEL_FILE_TYPE_SVG;
  summary.footer_text = en("Footer");
  // Every field gets a non-default value first, so the copy checks below compare real data rather
  // than defaults that would match anyway.
  record_walk::expect_every_field_filled(summary);
  record_walk::expect_faithful_copy(summary, vel_layout_summary_clone(summary).get());
  record_walk::expect_faithful_copy(*language, vel_layout_language_clone(*language).get());

  VelLegacyLayoutSummary legacy;
  legacy.path = "/layouts/legacy.zip" + tail;
  legacy.name = en("Classic");
  legacy.author = en("Studio");
  legacy.version = "1.3";
  legacy.start_commands = "cmds/start.txt" + tail;
  // append returns the element it added, so the tag is set on the object the list now holds.
  legacy.languages.append(std::make_unique<VelLegacyLayoutLanguage>())->tag = "en";
  VelLegacyLayoutPaper* paper = legacy.papers.append(std::make_unique<VelLegacyLayoutPaper>());
  paper->id = "a4";
  paper->paper_name = en("A4 sheet");
  record_walk::expect_every_field_filled(legacy);
  record_walk::expect_faithful_copy(legacy, vel_legacy_layout_clone_summary(legacy).get());
}

TEST(LayoutLogoPlacement, TableAndStrictParsing) {
  const char* identifiers[] = {"align left", "align right", "centered", "float left",
                               "float right"};
  const char* names[] = {"Align left", "Align right", "Centered", "Float left", "Float right"};
  // The five placements map by position to lowercase identifiers and capitalized names. Each parse
  // starts from a different value, so a parse that changed nothing would be caught.
  for (int i = 0; i < 5; ++i) {
    auto placement = static_cast<VelLogoPlacement>(i);
    EXPECT_STREQ(vel_layout_logo_placement_get_identifier(placement), identifiers[i]);
    EXPECT_STREQ(vel_layout_logo_placement_get_name(placement), names[i]);
    VelLogoPlacement parsed = VEL_LOGO_PLACEMENT_FLOAT_RIGHT;
    EXPECT_TRUE(vel_layout_logo_placement_parse(parsed, identifiers[i]));
    EXPECT_EQ(parsed, placement);
  }
  // Values outside 0..4 give fixed unknown texts instead of indexing past the tables.
  for (int outside : {-1, 5}) {
    EXPECT_STREQ(vel_layout_logo_placement_get_identifier(static_cast<VelLogoPlacement>(outside)),
                 "unknown");
    EXPECT_STREQ(vel_layout_logo_placement_get_name(static_cast<VelLogoPlacement>(outside)),
                 "Unknown");
  }
  // Only the exact identifiers parse: no partial word, capitalized name, trailing space, empty
  // text or the "unknown" fallback text. A failure leaves the output unchanged and sets the error.
  for (const char* text : {"left", "Align left", "align left ", "", "unknown"}) {
    SCOPED_TRACE(text);
    VelLogoPlacement parsed = VEL_LOGO_PLACEMENT_CENTERED;
    vel_error_clear();
    EXPECT_FALSE(vel_layout_logo_placement_parse(parsed, text));
    EXPECT_EQ(parsed, VEL_LOGO_PLACEMENT_CENTERED);
    EXPECT_STREQ(vel_error_get(), "Invalid logo placement.");
  }
}

TEST_F(LayoutFiles, SimpleLayoutReadsEveryField) {
  // Whitespace runs inside names and the version collapse to single spaces with the ends trimmed,
  // so "  2.1 \n beta " becomes "2.1 beta". An empty lang attribute gives an untagged author.
  const std::string path = write(
      "full.layout",
      simple("<name lang=\"de\">  Schlicht \n  und\tklar </name>"
             "<author lang=\"\">Anna \xC3\x96sterberg</author>"
             "<version>  2.1 \n beta </version>"
             "<logo placement=\"float right\" width=\"3.5 cm\" height=\"12mm\">"
             "<image-file file-name=\"logo.svg\" type=\"image/svg+xml\"/></logo>"
             "<footer><text lang=\"en\">Page footer</text><text lang=\"fr\">Pied</text></footer>"),
      false, {{"logo.svg", "<svg/>"}});
  std::unique_ptr<VelLayoutSummary> summary = vel_layout_summary_read_from_file(path);
  ASSERT_TRUE(summary) << vel_error_get();
  EXPECT_EQ(summary->path, path);
  EXPECT_EQ(summary->type, VEL_LAYOUT_TYPE_SIMPLE);
  EXPECT_STREQ(vel_langstr_get_string(summary->name, "en", false), "Plain");
  EXPECT_STREQ(vel_langstr_get_string(summary->name, "de", false), "Schlicht und klar");
  EXPECT_STREQ(vel_langstr_get_string(summary->author, "", false), "Anna \xD6sterberg");
  EXPECT_EQ(summary->version, "2.1 beta");
  EXPECT_EQ(summary->logo_placement, VEL_LOGO_PLACEMENT_FLOAT_RIGHT);
  EXPECT_EQ(summary->logo_width, "3.5 cm");
  EXPECT_EQ(summary->logo_height, "12mm");
  EXPECT_EQ(summary->logo_image_file_name, "logo.svg");
  EXPECT_EQ(summary->logo_image_file_type, VEL_FILE_TYPE_SVG);
  EXPECT_STREQ(vel_langstr_get_string(summary->footer_text, "fr", false), "Pied");
  // A simple layout lists no languages of its own.
  EXPECT_TRUE(summary->languages.empty());

  std::unique_ptr<VelLayoutSummary> copy = vel_layout_summary_clone(*summary);
  EXPECT_EQ(copy->logo_image_file_name, "logo.svg");
  EXPECT_TRUE(vel_langstr_is_identical(copy->footer_text, summary->footer_text));
  EXPECT_FALSE(copy->is_linked());

  // Neither logo nor footer, and a simple layout may also come signed.
  install_test_key();
  // The same bare layout reads both unsigned and signed; signing relies on the key installed just
  // above.
  for (bool sign : {false, true}) {
    SCOPED_TRACE(sign);
    summary = vel_layout_summary_read_from_file(write("bare.layout", simple(""), sign));
    ASSERT_TRUE(summary) << vel_error_get();
    EXPECT_TRUE(summary->logo_image_file_name.empty());
    EXPECT_TRUE(summary->footer_text.translations.empty());
    EXPECT_TRUE(summary->author.translations.empty());
    EXPECT_TRUE(summary->version.empty());
  }
}

TEST_F(LayoutFiles, GenerationsUpToOneAreRead) {
  struct Case {
    const char* generation;
    const char* message;  // null: read
  } cases[] = {
      {"1", nullptr},
      {"0", nullptr},
      {"-1", nullptr},
      {"2", "The layout file needs more recent software."},
      {"40", "The layout file needs more recent software."},
      {"one", "Incompatible layout file."},
      {"", "Incompatible layout file."},
  };
  // Any integer up to 1 reads, including 0 and negatives. A higher number asks for newer software,
  // while text that is not a number or is empty counts as incompatible.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generation);
    vel_error_clear();
    std::unique_ptr<VelLayoutSummary> summary =
        vel_layout_summary_read_from_file(write("g.layout", simple("", c.generation)));
    // A null summary must come with exactly the cases that name a message.
    EXPECT_EQ(summary == nullptr, c.message != nullptr);
    if (c.message != nullptr) {
      EXPECT_STREQ(vel_error_get(), c.message);
    }
  }
  vel_error_clear();
  // Without any generation attribute the file is incompatible, even though its root is otherwise
  // valid.
  EXPECT_FALSE(vel_layout_summary_read_from_file(
      write("g.layout", "<layout type=\"simple\"><name lang=\"\">x</name></layout>")));
  EXPECT_STREQ(vel_error_get(), "Incompatible layout file.");
}

// Messages start with the general file error, followed by the detail after a blank line. Where the
// detail comes from elsewhere or is not fixed, only the start is checked.
TEST_F(LayoutFiles, BrokenDescriptionsSayWhatIsWrong) {
  const std::string logo_start = "<logo placement=\"centered\">";
  const std::string png = "<image-file file-name=\"logo.png\" type=\"image/png\"/>";
  struct Case {
    const char* name;
    std::string xml;
    const char* message;  // exact, or the start of it when `prefix`
    bool prefix = false;
  } cases[] = {
      {"placement not in the table", simple("<logo placement=\"left\">" + png + "</logo>"),
       "Invalid layout file.\n\nInvalid logo placement."},
      {"placement missing", simple("<logo>" + png + "</logo>"), "Invalid layout file.\n\n", true},
      {"logo without image file", simple(logo_start + "</logo>"),
       "Invalid layout file.\n\nMissing XML node: image-file"},
      {"two image files", simple(logo_start + png + png + "</logo>"), "Invalid layout file.\n\n",
       true},
      {"two logos", simple(logo_start + png + "</logo>" + logo_start + png + "</logo>"),
       "Invalid layout file.\n\n", true},
      {"image without file name", simple(logo_start + "<image-file type=\"image/png\"/></logo>"),
       "Invalid layout file.\n\n", true},
      {"media type of no file type",
       simple(logo_start + "<image-file file-name=\"l\" type=\"image/gif\"/></logo>"),
       "Invalid layout file.\n\nUnknown media type."},
      {"media type of a file type that is no image",
       simple(logo_start + "<image-file file-name=\"l\" type=\"application/pdf\"/></logo>"),
       "Invalid layout file.\n\nUnknown media type."},
      {"two versions", simple("<version>1</version><version>2</version>"),
       "Invalid layout file.\n\n", true},
      {"no name", "<layout type=\"simple\" generation=\"1\"/>",
       "Invalid layout file.\n\nMissing XML node: name"},
      {"name without lang", "<layout type=\"simple\" generation=\"1\"><name>x</name></layout>",
       "Invalid layout file.\n\n", true},
      {"root of another name", "<template type=\"simple\" generation=\"1\"/>",
       "Incompatible layout file."},
      {"unknown type", "<layout type=\"fancy\" generation=\"1\"/>", "Incompatible layout file."},
      {"no type", "<layout generation=\"1\"/>", "Incompatible layout file.\n\n", true},
      {"empty type", "<layout type=\"\" generation=\"1\"/>", "Incompatible layout file.\n\n", true},
      {"not XML", "<layout", "Could not parse layout file.\n\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_error_clear();
    EXPECT_FALSE(vel_layout_summary_read_from_file(write("bad.layout", c.xml)));
    // A prefix case must also differ from the bare prefix, so the message has to carry some detail
    // after it.
    if (c.prefix) {
      EXPECT_TRUE(g_str_has_prefix(vel_error_get(), c.message)) << vel_error_get();
      EXPECT_STRNE(vel_error_get(), c.message);
    } else {
      EXPECT_STREQ(vel_error_get(), c.message);
    }
  }

  // No description at all, and no package at all.
  std::string zip = make_zip({{"other.xml", "<layout/>"}});
  // The package itself is valid but holds no layout.xml, which reads as a parse failure.
  const std::string path = dir_ + "/nodesc.layout";
  // Built directly with a fixed disguise key and no signing key, bypassing the write helper, so
  // the zip can lack layout.xml.
  ASSERT_TRUE(vel_package_encode_to_file(path, VEL_PACKAGE_KIND_LAYOUT, VEL_PACKAGE_FLAG_UNSIGNED,
                                         3, nullptr, 0, zip.data(), zip.size()));
  EXPECT_FALSE(vel_layout_summary_read_from_file(path));
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Could not parse layout file.\n\n"))
      << vel_error_get();
  // A bare zip with the layout extension is refused before any parsing, because it is not a
  // package.
  const std::string plain_zip = dir_ + "/plain.layout";
  ASSERT_TRUE(g_file_set_contents(plain_zip.c_str(), zip.data(), zip.size(), nullptr));
  EXPECT_FALSE(vel_layout_summary_read_from_file(plain_zip));
  EXPECT_STREQ(vel_error_get(), "Could not read layout file.\n\nNot a layout file.");
}

TEST_F(LayoutFiles, CustomLayoutsOnlyFromSignedPackages) {
  install_test_key();
  const Entries stylesheet = {{"markup.xsl", kStylesheet}};
  // Language elements keep document order, and <paper/> is accepted by the custom reader without
  // effect on the checks below.
  const std::string with_languages =
      custom("<language tag=\"en\"/><language tag=\"de-ch\"/><paper/><version>3</version>");

  std::unique_ptr<VelLayoutSummary> summary =
      vel_layout_summary_read_from_file(write("own.layout", with_languages, true, stylesheet));
  ASSERT_TRUE(summary) << vel_error_get();
  EXPECT_EQ(summary->type, VEL_LAYOUT_TYPE_CUSTOM_MARKUP_TRANSFORM);
  EXPECT_EQ(tags_of(summary->languages), (std::vector<std::string>{"en", "de-ch"}));
  EXPECT_EQ(summary->version, "3");

  std::unique_ptr<VelLayoutSummary> copy = vel_layout_summary_clone(*summary);
  // Destroying the original's first language must leave the clone's list intact, which shows the
  // clone copied its languages rather than sharing them.
  vel_layout_language_destroy(summary->languages.first());
  EXPECT_EQ(tags_of(copy->languages), (std::vector<std::string>{"en", "de-ch"}));

  // Unsigned, whatever else it holds.
  for (const std::string& xml : {with_languages, custom("")}) {
    vel_error_clear();
    EXPECT_FALSE(vel_layout_summary_read_from_file(write("forged.layout", xml, false, stylesheet)));
    EXPECT_STREQ(vel_error_get(), "Incompatible layout file.");
  }

  vel_error_clear();
  // Signed but without any language element, the custom layout fails.
  EXPECT_FALSE(vel_layout_summary_read_from_file(write("nolang.layout", custom(""), true)));
  EXPECT_STREQ(vel_error_get(), "Invalid layout file.\n\nMissing languages.");

  vel_error_clear();
  // A language element without a tag fails with some detail after the invalid-file prefix.
  EXPECT_FALSE(
      vel_layout_summary_read_from_file(write("tagless.layout", custom("<language/>"), true)));
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Invalid layout file.\n\n")) << vel_error_get();
}

TEST_F(LayoutFiles, FolderListsTheReadableLayoutsInListingOrder) {
  const std::string folder = dir_ + "/layouts";
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  write("layouts/a.layout", simple(""));
  write("layouts/B.LAYOUT", simple("<version>2</version>"));
  write("layouts/broken.layout", "<layout");
  write("layouts/notes.txt", simple(""));
  const std::string junk = folder + "/junk.Layout";
  ASSERT_TRUE(g_file_set_contents(junk.c_str(), "junk", 4, nullptr));
  // A directory named like a layout is also counted among the skipped files.
  ASSERT_EQ(g_mkdir((folder + "/folder.layout").c_str(), 0700), 0);
  // Names in ISO-8859-1 bytes, from another system, are passed over, neither
  // listed nor named as skipped, and fail nothing.
  for (const char* odd : {"/caf\xE9.layout", "/\xE9t\xE9.txt"}) {
    // Each write goes to the same name and is then renamed, so the folder ends up holding both odd
    // names.
    ASSERT_EQ(rename(write("layouts/odd.layout", simple("")).c_str(), (folder + odd).c_str()), 0);
  }

  // A stale note of an earlier read is not kept.
  std::vector<VelLayoutSkippedFile> skipped = {{"old.layout", "old"}};
  std::unique_ptr<VelLayoutSummaryList> list =
      vel_layout_summary_list_read_from_folder(folder, &skipped);
  ASSERT_TRUE(list) << vel_error_get();
  std::vector<std::string> listed;
  for (VelLayoutSummary* summary : *list) listed.push_back(summary->path);
  std::vector<std::string> expected;
  std::vector<std::string> expected_skipped;
  // The expected order is taken from the directory's own unsorted listing, so no sort is assumed.
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  while (const char* name = g_dir_read_name(dir)) {
    std::string n = name;
    if (n == "a.layout" || n == "B.LAYOUT") expected.push_back(folder + "/" + n);
    // The extension is compared without regard to case ("B.LAYOUT" lists, "junk.Layout" is
    // skipped), and notes.txt is never tried although it holds a valid layout.
    if (n == "broken.layout" || n == "junk.Layout" || n == "folder.layout") {
      expected_skipped.push_back(n);
    }
  }
  g_dir_close(dir);
  EXPECT_EQ(listed, expected);
  // Every file with the extension that did not read is named with the
  // reader's reason; other files are no layouts and not mentioned.
  std::vector<std::string> skipped_names;
  for (const VelLayoutSkippedFile& file : skipped) {
    skipped_names.push_back(file.file_name);
    EXPECT_NE(file.reason, "") << file.file_name;
  }
  EXPECT_EQ(skipped_names, expected_skipped);

  // The workspace variant reads the same folder; skipped is reused and, being replaced again,
  // holds three names.
  VelWorkspace workspace;
  workspace.layouts_folder_path = folder;
  std::unique_ptr<VelLayoutSummaryList> from_workspace =
      vel_layout_summary_list_read_from_workspace(workspace, &skipped);
  ASSERT_TRUE(from_workspace);
  EXPECT_EQ(from_workspace->count(), 2);
  EXPECT_EQ(skipped.size(), 3u);

  // Both a missing folder and a regular file make the folder read fail.
  EXPECT_FALSE(vel_layout_summary_list_read_from_folder(dir_ + "/missing"));
  EXPECT_FALSE(vel_layout_summary_list_read_from_folder(folder + "/notes.txt"));
  // Destroying a summary also takes it out of the list holding it, so the count drops to 1.
  vel_layout_summary_destroy(list->first());
  EXPECT_EQ(list->count(), 1);
  // release hands ownership to the list destroy function, so the unique_ptr does not free the list
  // a second time.
  vel_layout_summary_list_destroy(list.release());
}

// A large folder is read by several threads: the list and the left-out files
// still come in listing order, each with its own reason.
TEST_F(LayoutFiles, LargeFolderKeepsTheListingOrder) {
  const std::string folder = dir_ + "/layouts";
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  // Of the 60 files, those with i % 7 == 3 are not XML and those with i % 7 == 5 are unsigned
  // custom layouts. For example, 3, 10 and 17 are broken and 5, 12 and 19 are incompatible, while
  // the rest read with their number as version.
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    if (i % 7 == 3) {
      write("layouts/" + n + ".layout", "<layout");
    } else if (i % 7 == 5) {
      write("layouts/" + n + ".layout", custom(""));  // unsigned custom: incompatible
    } else {
      write("layouts/" + n + ".layout", simple("<version>" + n + "</version>"));
    }
  }
  std::vector<std::string> expected;
  std::vector<std::pair<std::string, std::string>> expected_skipped;
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  while (const char* name = g_dir_read_name(dir)) {
    // atoi reads the leading number of a name like "17.layout", giving 17.
    const int i = std::atoi(name);
    if (i % 7 == 3) {
      expected_skipped.emplace_back(name, "broken");
    } else if (i % 7 == 5) {
      expected_skipped.emplace_back(name, "Incompatible layout file.");
    } else {
      expected.push_back(std::to_string(i));
    }
  }
  g_dir_close(dir);

  std::vector<VelLayoutSkippedFile> skipped;
  std::unique_ptr<VelLayoutSummaryList> list =
      vel_layout_summary_list_read_from_folder(folder, &skipped);
  ASSERT_TRUE(list) << vel_error_get();
  std::vector<std::string> versions;
  for (VelLayoutSummary* summary : *list) versions.push_back(summary->version);
  EXPECT_EQ(versions, expected);
  ASSERT_EQ(skipped.size(), expected_skipped.size());
  for (size_t i = 0; i < skipped.size(); ++i) {
    SCOPED_TRACE(skipped[i].file_name);
    EXPECT_EQ(skipped[i].file_name, expected_skipped[i].first);
    // Parser messages are not fixed, so a broken file only needs a reason other than the
    // incompatible one, which still catches reasons swapped between files.
    if (expected_skipped[i].second == "broken") {
      EXPECT_NE(skipped[i].reason, "");
      EXPECT_NE(skipped[i].reason, "Incompatible layout file.");
    } else {
      EXPECT_EQ(skipped[i].reason, expected_skipped[i].second);
    }
  }
}

// Listings keep what they verified, per process; a file changed in place
// afterwards, even with its modification time set back to within a
// nanosecond of the old one, is read and verified again.
TEST_F(LayoutFiles, ListingVerifiesAChangedPackageAgain) {
  install_test_key();
  const std::string folder = dir_ + "/layouts";
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
  const std::string signed_path = write("layouts/signed.layout", simple(""), true);
  const std::string plain_path = write("layouts/plain.layout", simple("<version>7</version>"));
  // Only files whose times are over a second old are kept. The change time
  // cannot be set back, so wait for exactly that, however long it takes.
  ASSERT_TRUE(wait_until_settled(signed_path));
  ASSERT_TRUE(wait_until_settled(plain_path));

  // Names are sorted because only the set of listed files matters here, not their order.
  auto list_names = [&](std::vector<VelLayoutSkippedFile>& skipped) {
    std::vector<std::string> names;
    std::unique_ptr<VelLayoutSummaryList> list =
        vel_layout_summary_list_read_from_folder(folder, &skipped);
    EXPECT_TRUE(list) << vel_error_get();
    if (list) {
      for (VelLayoutSummary* summary : *list) {
        names.push_back(summary->path.substr(summary->path.rfind('/') + 1));
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<VelLayoutSkippedFile> skipped;
  // The second pass can be answered from what the first one kept and must give the same result.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(list_names(skipped), (std::vector<std::string>{"plain.layout", "signed.layout"}));
    EXPECT_TRUE(skipped.empty());
  }

  // One bit of the signature flipped, the size kept, the time one nanosecond on.
  struct stat before;
  ASSERT_EQ(stat(signed_path.c_str(), &before), 0);
  FILE* file = std::fopen(signed_path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  // The byte is read and then written back at the same offset with bit 0 flipped, so the file size
  // does not change.
  ASSERT_EQ(std::fseek(file, 100, SEEK_SET), 0);
  const int byte = std::fgetc(file);
  ASSERT_EQ(std::fseek(file, 100, SEEK_SET), 0);
  ASSERT_EQ(std::fputc(byte ^ 1, file), byte ^ 1);
  ASSERT_EQ(std::fclose(file), 0);
  // utimensat takes the access time and then the modification time. Only the modification
  // nanoseconds move on by one, wrapping 999999999 to 0 so the value stays in range.
  timespec times[2] = {before.st_atim, before.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, signed_path.c_str(), times, 0), 0);

  // The file must be read and verified again rather than served from what was kept, so the flipped
  // bit surfaces as a bad signature.
  EXPECT_EQ(list_names(skipped), (std::vector<std::string>{"plain.layout"}));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].file_name, "signed.layout");
  EXPECT_EQ(skipped[0].reason, "Could not read layout file.\n\nInvalid signature.");
}

TEST_F(LayoutFiles, ShippedLayoutsVerifyWithTheInstalledKey) {
  // The build tree's data folder, as the tests are run; no other.
  data_env_.reset();
  std::optional<std::string> data = vel_platform_get_install_folder_path();
  // Without both an install folder and that variable there is nothing to check, so the test is
  // skipped.
  if (!data || g_getenv("VELMORANTH_DATA_DIR") == nullptr) GTEST_SKIP() << "no data folder";
  std::optional<std::string> key = vel_package_get_public_key_path();
  ASSERT_TRUE(key);
  EXPECT_TRUE(g_file_test(key->c_str(), G_FILE_TEST_IS_REGULAR)) << *key;

  const std::string folder = *data + "/layouts";
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  // A data folder without a layouts subfolder passes with nothing to check.
  if (dir == nullptr) return;
  while (const char* name = g_dir_read_name(dir)) {
    std::string path = folder + "/" + name;
    SCOPED_TRACE(path);
    bool is_signed = false;
    // Every shipped file must open as a signed archive; the archive is discarded here because the
    // summary read opens the file again on its own.
    zip_t* archive = vel_layout_open_zip_archive_for_reading(path, &is_signed);
    EXPECT_NE(archive, nullptr) << vel_error_get();
    EXPECT_TRUE(is_signed);
    if (archive != nullptr) zip_discard(archive);
    EXPECT_TRUE(vel_layout_summary_read_from_file(path)) << vel_error_get();
  }
  g_dir_close(dir);
}

class LegacyLayout : public LayoutFiles {
 protected:
  // Legacy layouts are plain zips rather than packages, with a standard attribute on the root that
  // defaults to the one the reader accepts.
  std::string write_legacy(const std::string& children,
                           const std::string& standard = VEL_LEGACY_LAYOUT_STANDARD) {
    std::string xml =
        "<?xml version=\"1.0\"?><layout standard=\"" + standard + "\">" + children + "</layout>";
    std::string zip = make_zip({{"layout.xml", xml}});
    // The path is always the same, so each call replaces the previous file.
    std::string path = dir_ + "/legacy.zip";
    EXPECT_TRUE(g_file_set_contents(path.c_str(), zip.data(), zip.size(), nullptr));
    return path;
  }
};

TEST_F(LegacyLayout, ReadsAUsableLayout) {
  // Comments, stray text inside a paper, and language elements spread across the document are all
  // passed over. Names and the version are trimmed and collapsed as in the newer format.
  std::unique_ptr<VelLegacyLayoutSummary> summary = vel_legacy_layout_read_summary(
      write_legacy("<!-- made by hand -->\n"
                   "<language tag=\"en\"/><name lang=\"en\"> Classic  form </name><name "
                   "lang=\"de\">Klassisch</name>"
                   "<author lang=\"en\">Studio</author><version> 1.3 </version>"
                   "<start-commands from=\"cmds/start.txt\"/><language tag=\"fr\"/>"
                   "<paper id=\"a4\">text<!-- c --><paper-name lang=\"en\">A4</paper-name>"
                   "<paper-name lang=\"\">A4 sheet</paper-name></paper><paper id=\"letter\">"
                   "<paper-name lang=\"en\">Letter</paper-name></paper>"));
  ASSERT_TRUE(summary) << vel_error_get();
  EXPECT_STREQ(vel_langstr_get_string(summary->name, "en", false), "Classic form");
  EXPECT_STREQ(vel_langstr_get_string(summary->author, "en", false), "Studio");
  EXPECT_EQ(summary->version, "1.3");
  EXPECT_EQ(summary->start_commands, "cmds/start.txt");
  std::vector<std::string> tags;
  for (VelLegacyLayoutLanguage* language : summary->languages) tags.push_back(language->tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"en", "fr"}));
  std::vector<std::string> papers;
  for (VelLegacyLayoutPaper* paper : summary->papers) papers.push_back(paper->id);
  EXPECT_EQ(papers, (std::vector<std::string>{"a4", "letter"}));
  EXPECT_STREQ(vel_langstr_get_string(summary->papers.first()->paper_name, "", false), "A4 sheet");

  std::unique_ptr<VelLegacyLayoutSummary> copy = vel_legacy_layout_clone_summary(*summary);
  // The summary is freed before the copy is read, so the copy must own its papers, languages and
  // path.
  vel_legacy_layout_free_summary(summary.release());
  EXPECT_EQ(copy->papers.count(), 2);
  EXPECT_EQ(copy->languages.last()->tag, "fr");
  EXPECT_EQ(copy->path, dir_ + "/legacy.zip");
  // The free function also accepts null.
  vel_legacy_layout_free_summary(nullptr);
}

TEST_F(LegacyLayout, UnusableFilesAreSkipped) {
  const std::string name = "<name lang=\"en\">N</name>";
  const std::string start = "<start-commands from=\"s\"/>";
  const std::string language = "<language tag=\"en\"/>";
  const std::string base = name + start + language;
  // Each case breaks one rule of the minimal base, which reads on its own, as the check after the
  // loop shows. The rules are: one start-commands, at least one language, a name with a non-empty
  // lang, at most one non-blank version, papers with an id and only paper-name children, no logo,
  // and the exact standard.
  struct Case {
    const char* what;
    std::string children;
    std::string standard = VEL_LEGACY_LAYOUT_STANDARD;
  } cases[] = {
      {"two start commands", base + start},
      {"a logo element", base + "<logo/>"},
      {"no start commands", name + language},
      {"no language", name + start},
      {"no name", start + language},
      {"name with an empty lang", "<name lang=\"\">N</name>" + start + language},
      {"two versions", base + "<version>1</version><version>2</version>"},
      {"empty version", base + "<version> </version>"},
      {"paper without name", base + "<paper id=\"a4\"/>"},
      {"paper with another element",
       base + "<paper id=\"a4\"><paper-name lang=\"en\">A</paper-name><x/></paper>"},
      {"paper without id", base + "<paper><paper-name lang=\"en\">A</paper-name></paper>"},
      {"another standard", base, "Velmoranth Layout Standard 1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(vel_legacy_layout_read_summary(write_legacy(c.children, c.standard)));
  }
  EXPECT_TRUE(vel_legacy_layout_read_summary(write_legacy(base)));
  // A file that does not exist gives null as well.
  EXPECT_FALSE(vel_legacy_layout_read_summary(dir_ + "/missing.zip"));
}

}  // namespace
