// The print settings panel's rules, without a display: the identifier choices
// and their preselection, the identifier of bulk printing, the legend filter
// level options and the coupled comment buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file.h"
#include "core/settings.h"
#include "printing/print_settings_panel.h"

namespace {

// Builds an object file that has the given object ID and adds the inventory IDs in the order
// given, so the first ID passed is the one the identifier rules treat as first.
std::unique_ptr<VelObjectFile> object_file(const std::string& object_id,
                                           const std::vector<std::string>& inventory_ids) {
  std::unique_ptr<VelObjectFile> file = vel_object_file_new();
  file->object_id = object_id;
  for (const std::string& id : inventory_ids) vel_object_file_add_inventory_id(*file, id);
  return file;
}

// Latin-1 in the model, UTF-8 in the interface: "Ö" is one byte in the file.
const std::string kObjectIdLatin1 = "M\xd6-1";
// The same ID as the interface must show it: the single Latin-1 byte becomes a two-byte UTF-8
// sequence, so this text is one byte longer than the model's.
const std::string kObjectIdUtf8 = "M\xc3\x96-1";

TEST(PrintSettingsPanelIdentifier, SingleFileChoicesListTheFilesIdsInUtf8) {
  // The object ID and the first inventory ID both carry a non-ASCII Latin-1 byte, so the
  // conversion is checked on each of them; "INV-2" is plain ASCII and must come out unchanged.
  auto file = object_file(kObjectIdLatin1, {"INV-\xe5", "INV-2"});
  const VelPrintingGuiIdentifierChoices choices =
      vel_printing_gui_make_identifier_choices(file.get(), VEL_SETTINGS_IDENTIFIER_NONE);
  // With a file, the list is "None", then the object ID, then each inventory ID in the file's
  // order.
  EXPECT_EQ(choices.texts_utf8,
            (std::vector<std::string>{"None", kObjectIdUtf8, "INV-\xc3\xa5", "INV-2"}));
}

TEST(PrintSettingsPanelIdentifier, SingleFilePreselectionFollowsTheSettingsBits) {
  // Index 2 exists only when the file has inventory IDs, so without them INVENTORY_ID falls back
  // to "None" (0) and INVENTORY_ID_OR_OBJECT_ID falls back to the object ID (1).
  struct Case {
    bool has_inventory_ids;
    uint32_t setting;
    int preselected;  // 0 "None", 1 the object ID, 2 the first inventory ID
  } cases[] = {
      {true, VEL_SETTINGS_IDENTIFIER_NONE, 0},
      {true, VEL_SETTINGS_IDENTIFIER_OBJECT_ID, 1},
      {true, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID, 2},
      {true, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID, 2},
      {false, VEL_SETTINGS_IDENTIFIER_NONE, 0},
      {false, VEL_SETTINGS_IDENTIFIER_OBJECT_ID, 1},
      {false, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID, 0},
      {false, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID, 1},
  };
  for (const Case& c : cases) {
    // The object ID is always set, so index 1 is a valid choice in every row; only the presence of
    // the two inventory IDs varies.
    auto file = object_file("VM-1", c.has_inventory_ids ? std::vector<std::string>{"A", "B"}
                                                        : std::vector<std::string>{});
    EXPECT_EQ(vel_printing_gui_make_identifier_choices(file.get(), c.setting).preselected,
              c.preselected)
        << "inventory IDs " << c.has_inventory_ids << ", setting " << c.setting;
  }
}

TEST(PrintSettingsPanelIdentifier, GenericChoicesPreselectTheSettingItself) {
  // Without a file, the four texts name the rules themselves rather than any ID.
  const std::vector<std::string> texts = {"None", "Object ID", "Inventory ID if one exists",
                                          "Inventory ID, or object ID if one does not exist"};
  // Settings 0 to 3 map one to one onto the four texts, so the preselected index is the setting
  // value itself.
  for (uint32_t setting = 0; setting <= 3; ++setting) {
    const VelPrintingGuiIdentifierChoices choices =
        vel_printing_gui_make_identifier_choices(nullptr, setting);
    EXPECT_EQ(choices.texts_utf8, texts);
    EXPECT_EQ(choices.preselected, static_cast<int>(setting));
  }
  // A settings file may hold anything; the panel must still show a choice.
  EXPECT_EQ(vel_printing_gui_make_identifier_choices(nullptr, 7).preselected, 0);
}

// Bulk printing resolves the rule against each file: no identifier comes out for NONE, nor for
// INVENTORY_ID when the file has no inventory IDs, while the OR setting falls back to the object
// ID.
TEST(PrintSettingsPanelIdentifier, BulkIdentifierFallsBackOnlyWhereTheSettingSays) {
  auto with_ids = object_file(kObjectIdLatin1, {"INV-\xe5", "INV-2"});
  auto without_ids = object_file(kObjectIdLatin1, {});
  struct Case {
    const VelObjectFile* file;
    uint32_t setting;
    // nullopt means the printout carries no identifier; otherwise this is the UTF-8 text expected.
    std::optional<std::string> identifier;
  } cases[] = {
      {with_ids.get(), VEL_SETTINGS_IDENTIFIER_NONE, std::nullopt},
      {with_ids.get(), VEL_SETTINGS_IDENTIFIER_OBJECT_ID, kObjectIdUtf8},
      {with_ids.get(), VEL_SETTINGS_IDENTIFIER_INVENTORY_ID, "INV-\xc3\xa5"},
      {with_ids.get(), VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID, "INV-\xc3\xa5"},
      {without_ids.get(), VEL_SETTINGS_IDENTIFIER_NONE, std::nullopt},
      {without_ids.get(), VEL_SETTINGS_IDENTIFIER_OBJECT_ID, kObjectIdUtf8},
      {without_ids.get(), VEL_SETTINGS_IDENTIFIER_INVENTORY_ID, std::nullopt},
      {without_ids.get(), VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID, kObjectIdUtf8},
  };
  for (const Case& c : cases) {
    // The message gives the inventory ID count, so a failing row can be told apart.
    EXPECT_EQ(vel_printing_gui_identifier_for_object_file(c.setting, *c.file), c.identifier)
        << "inventory IDs " << c.file->inventory_ids.size() << ", setting " << c.setting;
  }
}

TEST(PrintSettingsPanelLegend, LevelsComeInOrderAndThisViewOnlyNeedsAViewPage) {
  using Levels = std::vector<uint32_t>;
  // The arguments are (view page, marks), as in the calls further down. Only the text page's marks
  // lose level 2, "Marks in this view only", which leaves {3, 1}.
  EXPECT_EQ(vel_printing_gui_legend_filter_levels(false, true), (Levels{3, 1}));
  // Levels run from 3 down to 1, the order in which the pickers' menus list them.
  EXPECT_EQ(vel_printing_gui_legend_filter_levels(true, true), (Levels{3, 2, 1}));
  EXPECT_EQ(vel_printing_gui_legend_filter_levels(false, false), (Levels{3, 2, 1}));
  EXPECT_EQ(vel_printing_gui_legend_filter_levels(true, false), (Levels{3, 2, 1}));
}

TEST(PrintSettingsPanelLegend, OptionTextsPerLevel) {
  // Levels 1 to 3 each have a marks text and a codesets text. Levels outside that range, such as 0
  // and 4, give an empty string rather than an error.
  struct Case {
    uint32_t level;
    bool marks;
    const char* text;
  } cases[] = {
      {1, true, "Marks in all views"},
      {2, true, "Marks in this view only"},
      {3, true, "No marks"},
      {1, false, "All codesets"},
      {2, false, "Primary codeset only"},
      {3, false, "No codesets"},
      {0, true, ""},
      {4, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vel_printing_gui_legend_filter_level_text(c.level, c.marks), c.text)
        << c.level << (c.marks ? " marks" : " codesets");
  }
}

TEST(PrintSettingsPanelLegend, EachPickerStartsFromItsOwnSetting) {
  // Each picker reads its own field. The values 1, 3, 3 and 2 make any swap between text and view
  // page, or between marks and codesets, fail at least one of the checks below.
  std::unique_ptr<VelSettings> settings = vel_settings_new("/nowhere");
  settings->default_printout_options.text_page_legend_codeset_filter_level = 1;
  settings->default_printout_options.text_page_legend_mark_filter_level = 3;
  settings->default_printout_options.view_page_legend_codeset_filter_level = 3;
  settings->default_printout_options.view_page_legend_mark_filter_level = 2;
  // Arguments are (settings, view page, marks): false, false reads the text page codeset level,
  // here 1.
  EXPECT_EQ(vel_printing_gui_legend_filter_level_from_settings(*settings, false, false), 1u);
  EXPECT_EQ(vel_printing_gui_legend_filter_level_from_settings(*settings, false, true), 3u);
  EXPECT_EQ(vel_printing_gui_legend_filter_level_from_settings(*settings, true, false), 3u);
  EXPECT_EQ(vel_printing_gui_legend_filter_level_from_settings(*settings, true, true), 2u);
}

TEST(PrintSettingsPanelComments, UntickingOneButtonTicksTheOther) {
  struct Case {
    // text and views are the button states after the click; text_toggled tells which button was
    // clicked.
    bool text, views, text_toggled;
    bool want_text, want_views;
  } cases[] = {
      // Unticking either one while the other is off ticks the other.
      {false, false, true, false, true},
      {false, false, false, true, false},
      // Unticking while the other is on, or ticking, changes nothing else.
      {false, true, true, false, true},
      {true, false, false, true, false},
      {true, true, true, true, true},
      {true, false, true, true, false},
  };
  for (const Case& c : cases) {
    // Worked row: text off and views off just after the text button was unticked gives text off
    // and views ticked, so comments are always on at least one page.
    const VelPrintingGuiCommentFlags flags =
        vel_printing_gui_couple_comment_flags({c.text, c.views}, c.text_toggled);
    EXPECT_EQ(flags.on_text_page, c.want_text) << c.text << c.views << c.text_toggled;
    EXPECT_EQ(flags.on_view_pages, c.want_views) << c.text << c.views << c.text_toggled;
  }
}

TEST(PrintSettingsPanelPreview, FailureTextPutsTheSentenceFirstAndAdvisesOnMemory) {
  // Sets the pending error that the failure text will take.
  vel_error_set("Nothing to print: no object file, report type or report.");
  // The caller's sentence comes first, then a blank line, then the pending error message.
  EXPECT_EQ(vel_printing_gui_take_preview_failure_text("Could not generate preview."),
            "Could not generate preview.\n\n"
            "Nothing to print: no object file, report type or report.");
  // Taking the text clears the pending error, so it cannot be shown a second time.
  EXPECT_STREQ(vel_error_get(), "");

  vel_error_set_out_of_memory();
  const std::string text = vel_printing_gui_take_preview_failure_text("Could not render preview.");
  // Sets the informative form of the same out-of-memory error only to build the expected string.
  // The taken text must already carry that form, with its "Suggestion:" advice.
  vel_error_set_informative_out_of_memory();
  EXPECT_EQ(text, std::string("Could not render preview.\n\n") + vel_error_get());
  EXPECT_NE(text.find("Suggestion:"), std::string::npos);
  // Clears the error that this comparison left set, so it does not reach later tests.
  vel_error_clear();
}

}  // namespace
