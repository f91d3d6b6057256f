/*
 * Tests loading and saving the user settings file in a temporary folder. The cases cover the exact
 * bytes written for defaults, a round trip of every group, saving some groups while foreign and
 * unsaved content stays, and loading that is lenient and limited to a group mask. They also cover
 * loads that report their first error but keep every good value, checks on layout file names,
 * saves that fail without touching the file or leaving stray files, default preferred languages
 * taken from the user language, and the capped list of recent custom remarks. Every test builds
 * settings bound to its own folder and reads the file back as raw bytes.
 */
#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/paper.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

// The workspace folder of one test, with the user's language pinned so that
// the default preferred languages are known.
class Settings : public vel_test::TempFolderTest {
 protected:
  void write_file(const std::string& bytes) const { vel_test::write_all(file_, bytes); }
  std::string read_file() const { return vel_test::read_all(file_); }

  // The settings are bound to the test folder; nothing is read until vel_settings_load is called.
  std::unique_ptr<VelSettings> fresh() const { return vel_settings_new(dir_); }

  vel_test::ScopedEnv language_{"VELMORANTH_USER_LANGUAGE", "en_GB"};
  // The settings file inside the test folder, which the fresh settings point at.
  const std::string file_ = path("settings.xml");
};

std::vector<std::string> languages_of(const VelSettings& s) {
  std::vector<std::string> tags;
  for (const VelSettingsLanguage* l : s.preferred_languages) tags.push_back(l->tag);
  return tags;
}

std::vector<std::string> codes_of(const VelSettings& s) {
  std::vector<std::string> codes;
  for (const VelRemark* r : s.recent_custom_remarks) codes.push_back(r->code);
  return codes;
}

using vel_test::en;

// The exact bytes written for fresh settings: a declaration naming UTF-8, two spaces of
// indentation per level, and top-level elements in alphabetical order of their names. The default
// languages en-uk and en follow from the pinned en_GB.
const char kDefaultFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<settings>\n"
    "  <archive path=\"\"/>\n"
    "  <automatically-place-id active=\"false\"/>\n"
    "  <default-mark-id-style style=\"0\"/>\n"
    "  <default-printout-settings>\n"
    "    <identifier setting=\"Object ID\"/>\n"
    "    <layout/>\n"
    "    <paper name=\"A4\" orientation=\"Portrait\"/>\n"
    "    <details show-on-text-page=\"true\" show-on-view-pages=\"false\"/>\n"
    "    <legend show-on-text-page=\"false\" show-on-view-pages=\"true\" "
    "text-page-codeset-filter-level=\"From primary codeset only\" "
    "text-page-mark-filter-level=\"From all views\" "
    "view-page-codeset-filter-level=\"From primary codeset only\" "
    "view-page-mark-filter-level=\"From all views\"/>\n"
    "    <page-numbers show=\"true\"/>\n"
    "    <report-type show=\"true\"/>\n"
    "  </default-printout-settings>\n"
    "  <export>\n"
    "    <folder path=\"\"/>\n"
    "  </export>\n"
    "  <last-used-layout filename=\"\"/>\n"
    "  <last-used-paper id=\"A4_P\"/>\n"
    "  <left-handed active=\"false\"/>\n"
    "  <preferred-languages>\n"
    "    <language tag=\"en-uk\"/>\n"
    "    <language tag=\"en\"/>\n"
    "  </preferred-languages>\n"
    "  <recent-custom-remarks/>\n"
    "  <remember-tool-choice active=\"false\"/>\n"
    "</settings>\n";

TEST_F(Settings, DefaultsAreSavedInGroupOrder) {
  auto s = fresh();
  EXPECT_EQ(s->file_path, file_);
  // No layout value stands for the built-in layout, written as a bare <layout/>.
  EXPECT_FALSE(s->default_printout_layout.has_value());
  EXPECT_EQ(s->default_printout_options.paper_index, vel_printout_paper_get_default());
  ASSERT_TRUE(vel_settings_save(*s, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
  EXPECT_EQ(read_file(), kDefaultFile);
  // Only the settings file exists afterwards, so the save leaves no temporary file behind.
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"settings.xml"});
}

TEST_F(Settings, EveryGroupRoundTrips) {
  auto s = fresh();
  // The path carries non-ASCII bytes; the layout name and remark code below carry "&" and "<", so
  // the round trip also covers escaping.
  vel_settings_set_archive_path(*s, "/srv/archive \xC3\xA5");
  vel_settings_set_automatically_place_id(*s, true);
  vel_settings_set_default_mark_id_style(*s, 2);
  s->default_printout_identifier = VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID;
  s->default_printout_layout = "museum & co.layout";
  s->default_printout_options.paper_index = vel_printout_paper_get_for_name("Legal");
  s->default_printout_options.orientation = 1;
  s->default_printout_options.show_comments_on_text_page = false;
  s->default_printout_options.show_comments_on_view_pages = true;
  s->default_printout_options.show_legend_on_text_page = true;
  s->default_printout_options.show_legend_on_view_pages = false;
  s->default_printout_options.show_page_numbers = false;
  s->default_printout_options.show_report_type = false;
  s->default_printout_options.text_page_legend_codeset_filter_level =
      VEL_SETTINGS_CODESET_FILTER_ALL_CODESETS;
  s->default_printout_options.text_page_legend_mark_filter_level = VEL_SETTINGS_MARK_FILTER_NO_VIEW;
  s->default_printout_options.view_page_legend_codeset_filter_level =
      VEL_SETTINGS_CODESET_FILTER_NO_CODESET;
  s->default_printout_options.view_page_legend_mark_filter_level =
      VEL_SETTINGS_MARK_FILTER_THIS_VIEW_ONLY;
  vel_settings_set_export_folder_path(*s, "/home/u/export");
  vel_settings_set_last_used_legacy_layout_file_name(*s, "old.layout");
  vel_settings_set_last_used_legacy_paper_id(*s, "LETTER_L");
  vel_settings_set_left_handed(*s, true);
  // The default languages are removed first, so the reload must show exactly the two added here.
  vel_settings_destroy_preferred_languages(*s);
  vel_settings_add_preferred_language(*s, "sv");
  vel_settings_add_preferred_language(*s, "de-ch");
  VelLangstr two = en("crack");
  vel_langstr_set_translation(two, "sv", "spricka \xE5");
  vel_settings_set_most_recent_custom_remark(*s, "B 2", two);
  // The newest remark goes first, so "A<1>" precedes "B 2" after loading.
  vel_settings_set_most_recent_custom_remark(*s, "A<1>", en("a & b"));
  vel_settings_set_remember_tool_choice(*s, true);
  ASSERT_TRUE(vel_settings_save(*s, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();

  auto r = fresh();
  ASSERT_TRUE(vel_settings_load(*r, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
  EXPECT_EQ(r->archive_path, s->archive_path);
  EXPECT_EQ(r->automatically_place_id, 1u);
  EXPECT_EQ(r->default_mark_id_style, 2u);
  EXPECT_EQ(r->default_printout_identifier, s->default_printout_identifier);
  EXPECT_EQ(r->default_printout_layout, s->default_printout_layout);
  EXPECT_EQ(r->default_printout_options.paper_index, s->default_printout_options.paper_index);
  EXPECT_EQ(r->default_printout_options.orientation, 1u);
  // Compares the whole options struct, covering the fields not checked one by one above.
  EXPECT_EQ(r->default_printout_options, s->default_printout_options);
  // Member pointers let the two plain flag fields share one comparison loop.
  const uint32_t VelSettings::*flags[] = {
      &VelSettings::left_handed,
      &VelSettings::remember_tool_choice,
  };
  for (auto field : flags) EXPECT_EQ((*r).*field, (*s).*field);
  EXPECT_EQ(r->export_folder_path, s->export_folder_path);
  EXPECT_EQ(r->last_used_legacy_layout_file_name, "old.layout");
  EXPECT_EQ(r->last_used_legacy_paper_id, "LETTER_L");
  EXPECT_EQ(languages_of(*r), (std::vector<std::string>{"sv", "de-ch"}));
  EXPECT_EQ(codes_of(*r), (std::vector<std::string>{"A<1>", "B 2"}));
  // The last remark is "B 2" and must come back with both translations.
  EXPECT_TRUE(vel_langstr_is_identical(r->recent_custom_remarks.last()->description, two));
}

TEST_F(Settings, SavingAGroupKeepsTheRestOfTheFile) {
  // Holds a foreign element, a foreign attribute, two archive elements and two export folders, all
  // of which saving must deal with.
  write_file(
      "<?xml version=\"1.0\"?>\n"
      "<settings>\n"
      "  <plugin colour=\"red\"><inner a=\"1\">keep me</inner></plugin>\n"
      "  <archive path=\"/first\" note=\"foreign attribute\"/>\n"
      "  <preferred-languages><language tag=\"fr\"/><note/></preferred-languages>\n"
      "  <archive path=\"/second\"/>\n"
      "  <export><folder path=\"/e1\"/><folder path=\"/e2\"/></export>\n"
      "</settings>\n");
  auto s = fresh();
  ASSERT_TRUE(vel_settings_load(*s, VEL_SETTINGS_GROUP_ALL));
  // Elements are applied in order, so the later archive wins; for the export folder the first one
  // is read.
  EXPECT_EQ(s->archive_path, "/second") << "elements apply in order";
  EXPECT_EQ(s->export_folder_path, "/e1") << "saving updates the first folder only";
  EXPECT_EQ(languages_of(*s), std::vector<std::string>{"fr"});

  vel_settings_add_preferred_language(*s, "de");
  // Only the languages group is written: the languages are rewritten with "de" appended after the
  // unknown <note/>, while everything else is kept and only reindented.
  ASSERT_TRUE(vel_settings_save(*s, VEL_SETTINGS_GROUP_PREFERRED_LANGUAGES)) << vel_error_get();
  EXPECT_EQ(read_file(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<settings>\n"
            "  <plugin colour=\"red\">\n"
            "    <inner a=\"1\">keep me</inner>\n"
            "  </plugin>\n"
            "  <archive path=\"/first\" note=\"foreign attribute\"/>\n"
            "  <preferred-languages>\n"
            "    <note/>\n"
            "    <language tag=\"fr\"/>\n"
            "    <language tag=\"de\"/>\n"
            "  </preferred-languages>\n"
            "  <archive path=\"/second\"/>\n"
            "  <export>\n"
            "    <folder path=\"/e1\"/>\n"
            "    <folder path=\"/e2\"/>\n"
            "  </export>\n"
            "</settings>\n");

  vel_settings_set_archive_path(*s, "/new");
  vel_settings_set_export_folder_path(*s, "/e3");
  // The first archive element is updated in place with its foreign attribute kept, the second is
  // dropped, and only the first export folder changes.
  ASSERT_TRUE(vel_settings_save(*s, VEL_SETTINGS_GROUP_ARCHIVE | VEL_SETTINGS_GROUP_EXPORT));
  std::string bytes = read_file();
  EXPECT_NE(bytes.find("<archive path=\"/new\" note=\"foreign attribute\"/>"), std::string::npos)
      << bytes;
  EXPECT_EQ(bytes.find("/second"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<folder path=\"/e3\"/>\n    <folder path=\"/e2\"/>"), std::string::npos);
  EXPECT_NE(bytes.find("keep me"), std::string::npos);

  auto r = fresh();
  ASSERT_TRUE(vel_settings_load(*r, VEL_SETTINGS_GROUP_ALL));
  EXPECT_EQ(r->archive_path, "/new");
  EXPECT_EQ(r->export_folder_path, "/e3");
}

TEST_F(Settings, LoadingIsLenientAndLimitedToTheMask) {
  write_file(
      "<settings>"
      "<archive path=\"/a\"/>"
      "<automatically-place-id active=\"true\"/>"
      "<default-mark-id-style style=\"7\"/>"
      "<left-handed active=\"TRUE\"/>"
      "<remember-tool-choice/>"
      "<default-printout-settings>"
      "<identifier setting=\"Bogus\"/>"
      "<paper name=\"a4\" orientation=\"landscape\"/>"
      "<details show-on-text-page=\"yes\"/>"
      "<legend text-page-codeset-filter-level=\"From some codesets\" "
      "text-page-mark-filter-level=\"From this view only\" "
      "view-page-codeset-filter-level=\"From all codesets\" view-page-mark-filter-level=\"?\"/>"
      "<page-numbers/>"
      "</default-printout-settings>"
      "</settings>");
  auto s = fresh();
  // With the mask limited to one group, the archive path in the file is not applied.
  ASSERT_TRUE(vel_settings_load(*s, VEL_SETTINGS_GROUP_AUTOMATICALLY_PLACE_ID));
  EXPECT_EQ(s->automatically_place_id, 1u);
  EXPECT_EQ(s->archive_path, "") << "archive is not in the mask";

  // Non-default values set before the full load show which file values replace them and which are
  // ignored.
  s->default_mark_id_style = 1;
  s->default_printout_identifier = VEL_SETTINGS_IDENTIFIER_NONE;
  s->default_printout_options.paper_index = 3;
  s->default_printout_options.orientation = 1;
  s->left_handed = 1;
  s->remember_tool_choice = 1;
  s->default_printout_options.text_page_legend_codeset_filter_level = 1;
  s->default_printout_options.text_page_legend_mark_filter_level = 3;
  s->default_printout_options.view_page_legend_mark_filter_level = 3;
  // The load succeeds despite the bogus values, which are skipped rather than reported.
  ASSERT_TRUE(vel_settings_load(*s, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
  EXPECT_EQ(s->default_mark_id_style, 1u) << "style 7 is ignored";
  EXPECT_EQ(s->default_printout_identifier, 0u) << "an unknown identifier is ignored";
  EXPECT_EQ(s->default_printout_options.paper_index, vel_printout_paper_get_default());
  EXPECT_EQ(s->default_printout_options.orientation, 0u);
  EXPECT_FALSE(s->default_printout_options.show_comments_on_text_page) << "only \"true\" is true";
  EXPECT_FALSE(s->default_printout_options.show_comments_on_view_pages)
      << "a missing attribute leaves the default";
  // Only the exact lowercase "true" counts as true, so "TRUE" clears the flag set before the load.
  EXPECT_EQ(s->left_handed, 0u);
  // An element without its attribute leaves the earlier value, here 1 and for page numbers the
  // default true.
  EXPECT_EQ(s->remember_tool_choice, 1u);
  EXPECT_TRUE(s->default_printout_options.show_page_numbers);
  EXPECT_EQ(s->default_printout_options.text_page_legend_codeset_filter_level, 2u);
  EXPECT_EQ(s->default_printout_options.text_page_legend_mark_filter_level, 2u);
  EXPECT_EQ(s->default_printout_options.view_page_legend_codeset_filter_level, 1u);
  // The unreadable "?" does not keep the 3 set before the load: it ends up 1, unlike the mark id
  // style 7, which keeps the earlier value.
  EXPECT_EQ(s->default_printout_options.view_page_legend_mark_filter_level, 1u);
}

TEST_F(Settings, BadValuesFailTheLoadButKeepTheRest) {
  write_file(
      "<settings>"
      "<last-used-paper id=\"A4\xC3\xA9\"/>"
      "<preferred-languages><language tag=\"sv\"/><language tag=\"d\xC3\xA9\"/>"
      "<language tag=\"fi\"/></preferred-languages>"
      "<recent-custom-remarks>"
      "<remark><code>A</code><description lang=\"en\">a</description></remark>"
      "<remark><code>B</code><code>C</code></remark>"
      "<remark><code>D</code><description lang=\"en\">d</description></remark>"
      "</recent-custom-remarks>"
      "<left-handed active=\"true\"/>"
      "</settings>");
  auto s = fresh();
  // The load as a whole fails, yet every element that could be read is still applied.
  EXPECT_FALSE(vel_settings_load(*s, VEL_SETTINGS_GROUP_ALL));
  EXPECT_STREQ(vel_error_get(),
               "Invalid XML attribute content.\n\nNon-ascii byte found where not allowed.")
      << "the first failure is reported";
  // The paper id with a non-ASCII byte is skipped, so the default A4_P stays.
  EXPECT_EQ(s->last_used_legacy_paper_id, "A4_P");
  // Only the bad language tag is dropped; the tags before and after it are kept in order.
  EXPECT_EQ(languages_of(*s), (std::vector<std::string>{"sv", "fi"}));
  // The remark with two codes is dropped; the remarks around it are kept.
  EXPECT_EQ(codes_of(*s), (std::vector<std::string>{"A", "D"}));
  // An element after all the failures is still applied.
  EXPECT_EQ(s->left_handed, 1u);

  struct Case {
    const char* file;
    const char* error_start;
  };
  const Case cases[] = {
      {"<settings><archive path=\"/a\"></settings>", "Could not parse XML data."},
      {"<other/>", "The settings file has no settings element at its root."},
  };
  for (const Case& c : cases) {
    write_file(c.file);
    EXPECT_FALSE(vel_settings_load(*s, VEL_SETTINGS_GROUP_ALL)) << c.file;
    // rfind with a start of 0 matches only at the beginning, so this tests that the error starts
    // with the expected text.
    EXPECT_EQ(std::string(vel_error_get()).rfind(c.error_start, 0), 0u) << vel_error_get();
    // A file that cannot be loaded blocks the save as well, and its bytes stay as they were.
    EXPECT_FALSE(vel_settings_save(*s, VEL_SETTINGS_GROUP_ALL)) << c.file;
    EXPECT_EQ(read_file(), c.file) << "a file that cannot be read is not overwritten";
  }

  remove(file_.c_str());
  // With the file removed, loading succeeds and leaves the values as they were.
  EXPECT_TRUE(vel_settings_load(*s, VEL_SETTINGS_GROUP_ALL)) << "a missing file is no failure";
}

TEST_F(Settings, LayoutFileNamesArePlainEntryNames) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // Only plain entry names pass: "." and "..", anything with "/" and, for the default layout, the
  // empty name are refused, while "..layout" is a plain name.
  const Case cases[] = {
      {"museum.layout", true}, {"..", false},           {".", false}, {"../x.layout", false},
      {"/etc/passwd", false},  {"sub/x.layout", false}, {"", false},  {"..layout", true},
  };
  for (const Case& c : cases) {
    write_file(std::string("<settings><default-printout-settings><layout filename=\"") + c.name +
               "\"/></default-printout-settings><last-used-layout filename=\"" + c.name +
               "\"/></settings>");
    auto s = fresh();
    s->default_printout_layout = "before.layout";
    s->last_used_legacy_layout_file_name = "before.layout";
    vel_error_clear();
    // An empty last-used layout name means none, so that field accepts it while the default layout
    // refuses it.
    bool empty = std::string(c.name).empty();
    EXPECT_EQ(vel_settings_load(*s, VEL_SETTINGS_GROUP_ALL), c.accepted) << c.name;
    // A refused name leaves the earlier value in place.
    EXPECT_EQ(s->default_printout_layout, c.accepted ? c.name : "before.layout") << c.name;
    // An empty last-used layout means none.
    EXPECT_EQ(s->last_used_legacy_layout_file_name, c.accepted || empty ? c.name : "before.layout")
        << c.name;
    if (!c.accepted) {
      EXPECT_EQ(std::string(vel_error_get()),
                std::string("Invalid layout file name in the settings file: \"") + c.name + "\"");
    }
  }
}

TEST_F(Settings, BuiltInLayoutIsALayoutWithoutFileName) {
  auto s = fresh();
  s->default_printout_layout = "custom.layout";
  // Saving twice shows that the group is written anew each time instead of merged with what the
  // file held.
  ASSERT_TRUE(vel_settings_save(*s, VEL_SETTINGS_GROUP_DEFAULT_PRINTOUT_SETTINGS));
  s->default_printout_layout.reset();
  ASSERT_TRUE(vel_settings_save(*s, VEL_SETTINGS_GROUP_DEFAULT_PRINTOUT_SETTINGS));
  std::string bytes = read_file();
  EXPECT_NE(bytes.find("<layout/>"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("custom"), std::string::npos) << "the group is written anew";

  auto r = fresh();
  // Loading a bare <layout/> clears a value already set.
  r->default_printout_layout = "stale.layout";
  ASSERT_TRUE(vel_settings_load(*r, VEL_SETTINGS_GROUP_DEFAULT_PRINTOUT_SETTINGS));
  EXPECT_FALSE(r->default_printout_layout.has_value());
}

TEST_F(Settings, FailedSaveLeavesTheFileAsItWas) {
  auto s = fresh();
  ASSERT_TRUE(vel_settings_save(*s, VEL_SETTINGS_GROUP_ALL));
  const std::string before = read_file();

  // A value that could not be read back fails the save; nothing is written.
  vel_settings_set_left_handed(*s, true);
  vel_settings_set_archive_path(*s, "/a\x01");
  // Both groups fail together: the left-handed change is not written either.
  EXPECT_FALSE(vel_settings_save(*s, VEL_SETTINGS_GROUP_ARCHIVE | VEL_SETTINGS_GROUP_LEFT_HANDED));
  EXPECT_EQ(std::string(vel_error_get()),
            "Error when setting an XML attribute.\n\n"
            "Control character U+0001 cannot be written to an XML file.");
  EXPECT_EQ(read_file(), before);

  // The file system refuses the bytes halfway (a file-size limit in a child
  // process): the old file stays whole and no temporary file is left.
  vel_settings_set_archive_path(*s, std::string(20000, 'x'));
  // Exits 0 only when the write failed; a signal would give 128 and more.
  EXPECT_EQ(vel_test::run_in_child([&] {
              vel_test::limit_file_size(4096);
              return vel_settings_save(*s, VEL_SETTINGS_GROUP_ALL) ? 1 : 0;
            }),
            0)
      << "the save must fail";
  // The old file is still whole and the folder holds nothing else.
  EXPECT_EQ(read_file(), before);
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"settings.xml"});
}

// libxml2 writes a namespace URI without escaping "&": a file holding such a
// foreign element loads, but its saved form would not. The save fails and the
// file stays as it was, so later loads and saves still work.
TEST_F(Settings, SaveThatWouldNotReadBackKeepsTheFile) {
  const std::string original = vel_test::read_all(VEL_TEST_DATA_DIR "/settings/xmlns-amp.xml");
  write_file(original);
  auto s = fresh();
  ASSERT_TRUE(vel_settings_load(*s, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
  EXPECT_EQ(s->left_handed, 1u);

  vel_settings_set_left_handed(*s, false);
  EXPECT_FALSE(vel_settings_save(*s, VEL_SETTINGS_GROUP_LEFT_HANDED));
  const std::string error = vel_error_get();
  // The error starts with this text; the rest of the message is not checked.
  EXPECT_EQ(error.rfind("Saving would write XML data that does not read back; the file was left "
                        "as it was.\n\n",
                        0),
            0u)
      << error;
  EXPECT_EQ(read_file(), original);
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"settings.xml"});

  // Since nothing was written, a new load still reads the file and finds the old left-handed
  // value.
  auto again = fresh();
  EXPECT_TRUE(vel_settings_load(*again, VEL_SETTINGS_GROUP_ALL)) << vel_error_get();
  EXPECT_EQ(again->left_handed, 1u);
}

TEST_F(Settings, DefaultPreferredLanguagesFollowTheUserLanguage) {
  struct Case {
    const char* language;
    std::vector<std::string> tags;
  };
  // The region is lowercased and joined with a hyphen, as de_AT gives de-at. For these languages
  // it is followed by the base language, then by en-uk and en unless already present, and a
  // charset suffix such as .UTF-8 is ignored. sv_SE gives sv alone.
  const Case cases[] = {
      {"de_AT", {"de-at", "de", "en-uk", "en"}},
      {"en_GB", {"en-uk", "en"}},
      {"en_US", {"en-us", "en"}},
      {"sv_SE", {"sv", "en-uk", "en"}},
      {"pt_BR", {"pt-br", "pt", "en-uk", "en"}},
      {"fr_FR.UTF-8", {"fr-fr", "fr", "en-uk", "en"}},
  };
  for (const Case& c : cases) {
    // Overrides the pinned language; each fresh settings object reads it when built.
    g_setenv("VELMORANTH_USER_LANGUAGE", c.language, TRUE);
    EXPECT_EQ(languages_of(*fresh()), c.tags) << c.language;
  }
}

TEST_F(Settings, RecentCustomRemarks) {
  auto s = fresh();
  vel_settings_set_most_recent_custom_remark(*s, "A", en("a"));
  vel_settings_set_most_recent_custom_remark(*s, "B", en("b"));
  // Adding the same code and description again moves it to the front instead of adding a copy.
  vel_settings_set_most_recent_custom_remark(*s, "A", en("a"));
  EXPECT_EQ(codes_of(*s), (std::vector<std::string>{"A", "B"}));

  // The same code with another description is another remark.
  vel_settings_set_most_recent_custom_remark(*s, "B", en("other"));
  EXPECT_EQ(codes_of(*s), (std::vector<std::string>{"B", "A", "B"}));
  EXPECT_STREQ(vel_langstr_get_string(s->recent_custom_remarks.first()->description, "en", false),
               "other");

  // The list holds at most five: adding four more drops the oldest two.
  for (const char* code : {"C", "D", "E", "F"}) {
    vel_settings_set_most_recent_custom_remark(*s, code, en(code));
  }
  EXPECT_EQ(codes_of(*s), (std::vector<std::string>{"F", "E", "D", "C", "B"}));
  // Re-adding a listed remark brings it to the front without changing the count.
  vel_settings_set_most_recent_custom_remark(*s, "C", en("C"));
  EXPECT_EQ(codes_of(*s), (std::vector<std::string>{"C", "F", "E", "D", "B"}));
}

TEST_F(Settings, SmallSetters) {
  auto s = fresh();
  vel_settings_set_default_mark_id_style(*s, 2);
  // Style 3 is refused and the earlier 2 stays.
  vel_settings_set_default_mark_id_style(*s, 3);
  EXPECT_EQ(s->default_mark_id_style, 2u);

  VelSettingsLanguage* first = s->preferred_languages.first();
  // Removing returns the language with ownership and unlinks it from the list.
  std::unique_ptr<VelSettingsLanguage> removed = vel_settings_language_remove(first);
  EXPECT_EQ(removed->tag, "en-uk");
  EXPECT_EQ(languages_of(*s), std::vector<std::string>{"en"});
  // Destroying a linked language takes it out of the list; null does nothing.
  vel_settings_language_destroy(s->preferred_languages.first());
  vel_settings_language_destroy(nullptr);
  EXPECT_TRUE(s->preferred_languages.empty());
  vel_settings_destroy(s.release());
  vel_settings_destroy(nullptr);
}

}  // namespace
