/*
 * Tests the report type picker and the report picker on a shared Model. The model is an object
 * file with two report types whose names and descriptions contain markup characters and Latin-1
 * text, read with preferred languages fr then en. The type picker shows the current type's name in
 * the chosen language as plain text and offers every type in a menu. The report picker shows the
 * current report with a locked or ongoing icon, or a message when the type has no reports yet.
 * Menus are driven by a click and a `VelGuiTestMenu` action that picks an entry or dismisses, and
 * the tests check that a choice emits "picked" while the picker's current value stays as it was.
 */
#include "tests/toolkit/langstr_test_support.h"
#include "toolkit/report_picker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/interface_text.h"
#include "core/langstr.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/gui.h"

namespace {

VelLangstr langstr(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  return vel_test::translated(pairs);
}

// Builds a report on the given day of one fixed month, with an English description and the given
// signature.
std::unique_ptr<VelReport> report(int day, const char* description, const char* signature) {
  auto r = vel_report_new();
  r->date = {2024, 3, day};
  vel_report_set_description(*r, langstr({{"en", description}}));
  vel_report_set_signature(*r, signature);
  return r;
}

// An object file with a type of three reports (the last ongoing) whose name has
// markup characters and a Swedish translation in Latin-1, and a type with
// only a German name whose report is not started yet.
struct Model {
  // No translation is in fr, so en is chosen for the inspected type. The planned type has only de,
  // and the type picker test shows it falls back to that.
  Model() {
    settings = vel_settings_new("/nonexistent");
    vel_settings_destroy_preferred_languages(*settings);
    vel_settings_add_preferred_language(*settings, "fr");
    vel_settings_add_preferred_language(*settings, "en");
    file = vel_object_file_new();
    inspected = vel_object_file_add_report_type(
        *file, vel_report_type_new(
                   langstr({{"sv", "Tillst\xE5nd"}, {"en", "Condition <b>report</b> & more"}})));
    first = vel_report_type_add_report(*inspected, report(1, "<i>Damage</i> & dust", "AB"));
    second = vel_report_type_add_report(*inspected, report(2, "Second", "CD"));
    latest = vel_report_type_add_report(*inspected, report(3, "Latest", "EF"));
    // The inspected type is ongoing and has three reports. The planned type is marked
    // `no_report_yet` and holds one empty working report.
    inspected->ongoing = true;
    planned =
        vel_object_file_add_report_type(*file, vel_report_type_new(langstr({{"de", "Zustand"}})));
    planned->no_report_yet = true;
    working = vel_report_type_add_report(*planned, vel_report_new());
  }
  // Model owns the settings and the file. The raw pointers below are the ones the add calls
  // returned.
  std::unique_ptr<VelSettings> settings;
  std::unique_ptr<VelObjectFile> file;
  VelReportType* inspected;
  VelReportType* planned;
  VelReport* first;
  VelReport* second;
  VelReport* latest;
  VelReport* working;
};

std::string label_text(GtkWidget* label) {
  return gtk_label_get_text(GTK_LABEL(label));
}

TEST(ReportTypePicker, ShowsThePreferredNameAsPlainText) {
  Model m;
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* widget = vel_gui_pack_report_type_picker_in_alignment(box, false, m.settings.get(),
                                                                   *m.file, 0, 0.5f, 1, 0);
  gtk_widget_set_size_request(widget, 300, -1);
  auto* picker = VEL_REPORT_TYPE_PICKER(widget);
  // A new picker has no current type and an empty label.
  EXPECT_EQ(label_text(vel_report_type_picker_get_label_for_testing(picker)), "");

  const struct {
    VelReportType* type;
    const char* label;
  } cases[] = {
      {m.inspected, "Condition <b>report</b> & more"},
      // No preferred language: the first translation.
      {m.planned, "Zustand"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    vel_report_type_picker_set_current(picker, c.type);
    EXPECT_EQ(vel_report_type_picker_get_current(picker), c.type);
    EXPECT_EQ(label_text(vel_report_type_picker_get_label_for_testing(picker)), c.label);
    // Markup stays off in every case, so "<b>" appears as typed.
    EXPECT_FALSE(
        gtk_label_get_use_markup(GTK_LABEL(vel_report_type_picker_get_label_for_testing(picker))));
  }
  // Latin-1 names reach the label as UTF-8.
  vel_settings_destroy_preferred_languages(*m.settings);
  // With only sv preferred, the Swedish name is chosen, and the expected label is its UTF-8 form.
  vel_settings_add_preferred_language(*m.settings, "sv");
  vel_report_type_picker_set_current(picker, m.inspected);
  EXPECT_EQ(label_text(vel_report_type_picker_get_label_for_testing(picker)), "Tillst\xC3\xA5nd");
  vel_gui_test_screenshot(widget);
}

// The picker announces every choice, the current one included, and never
// changes itself; the button ends inactive whatever happens in the menu.
TEST(ReportTypePicker, MenuAnnouncesChoicesAndLeavesTheCurrentAlone) {
  Model m;
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* widget = vel_gui_pack_report_type_picker_in_alignment(box, false, m.settings.get(),
                                                                   *m.file, 0, 0.5f, 1, 0);
  gtk_widget_set_size_request(widget, 300, -1);
  vel_gui_pack_label(box, "Below the picker", 0, 0.5f);
  vel_gui_pack_label(box, "and more room for its menu", 0, 0.5f);
  auto* picker = VEL_REPORT_TYPE_PICKER(widget);
  vel_report_type_picker_set_current(picker, m.inspected);
  std::vector<VelReportType*> picks;
  // The handler gets the type as its second argument and appends it to `picks`. The unary + turns
  // the captureless lambda into a function pointer for `G_CALLBACK`.
  g_signal_connect(widget, "picked", G_CALLBACK(+[](GtkWidget*, gpointer type, gpointer data) {
                     static_cast<std::vector<VelReportType*>*>(data)->push_back(
                         static_cast<VelReportType*>(type));
                   }),
                   &picks);
  ASSERT_TRUE(vel_gui_test_screenshot(widget, "-window"));

  // `choose` is the menu index to activate, and -1 dismisses. `picks` is the whole list expected
  // after each case, since cases run in order on one vector; choosing 0 after 1 gives {planned,
  // inspected}.
  const struct {
    const char* name;
    int choose;
    std::vector<VelReportType*> picks;
  } cases[] = {
      {"another type", 1, {m.planned}},
      {"the current type again", 0, {m.planned, m.inspected}},
      {"dismissed", -1, {m.planned, m.inspected}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VelGuiTestMenu action;
    action.choose = c.choose;
    if (c.choose == 1) action.screenshot = "-menu";
    vel_gui_test_click_and_act_on_menu(widget, action);
    ASSERT_TRUE(action.was_up);
    EXPECT_EQ(action.labels,
              (std::vector<std::string>{"Condition <b>report</b> & more", "Zustand"}));
    EXPECT_EQ(action.markup, (std::vector<bool>{false, false}));
    // Index 0, the inspected type, is highlighted in every case, because choosing never changes
    // the current type.
    EXPECT_EQ(action.highlighted, (std::vector<bool>{true, false}));
    EXPECT_EQ(picks, c.picks);
    EXPECT_EQ(vel_report_type_picker_get_current(picker), m.inspected);
    EXPECT_EQ(label_text(vel_report_type_picker_get_label_for_testing(picker)),
              "Condition <b>report</b> & more");
    // The toggle button ends inactive whether an entry was chosen or the menu was dismissed.
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)));
  }
}

TEST(ReportTypePicker, AnObjectFileWithoutTypesGivesNone) {
  Model m;
  auto empty = vel_object_file_new();
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* anchor = vel_gui_pack_label(box, "Anchor", 0, 0.5f);
  vel_gui_test_screenshot(anchor);
  VelGuiTestMenu action;
  // The action is armed for the next menu and returns the id of the GLib source that will act on
  // it.
  guint source = vel_gui_test_act_on_next_menu(action);
  // An object file without types returns null and, as the empty labels show, offers no entries.
  EXPECT_EQ(vel_report_type_list_menu_run(m.settings.get(), *empty, nullptr, anchor), nullptr);
  // If no menu came up, the armed source is removed so it cannot act on a later menu.
  if (!action.was_up) g_source_remove(source);
  EXPECT_TRUE(action.labels.empty());
}

// The visible state of a report picker: whether the button takes clicks, the label text and
// whether it is markup, and which of the two icons shows.
struct PickerState {
  bool sensitive;
  std::string label;
  bool markup;
  bool locked_icon;
  bool ongoing_icon;
  bool operator==(const PickerState&) const = default;
};

void PrintTo(const PickerState& s, std::ostream* os) {
  *os << (s.sensitive ? "sensitive" : "insensitive") << " \"" << s.label << "\""
      << (s.markup ? " markup" : "") << (s.locked_icon ? " locked" : "")
      << (s.ongoing_icon ? " ongoing" : "");
}

// Every field is read from `get_parts_for_testing`, and != 0 turns each gboolean into a bool for
// the comparison.
PickerState state_of(VelReportPicker* picker) {
  return {
      gtk_widget_get_sensitive(vel_report_picker_get_parts_for_testing(picker).toggle_button) != 0,
      label_text(vel_report_picker_get_parts_for_testing(picker).label),
      gtk_label_get_use_markup(GTK_LABEL(vel_report_picker_get_parts_for_testing(picker).label)) !=
          0,
      gtk_widget_get_visible(vel_report_picker_get_parts_for_testing(picker).locked_icon) != 0,
      gtk_widget_get_visible(vel_report_picker_get_parts_for_testing(picker).ongoing_icon) != 0};
}

TEST(ReportPicker, LabelIconsAndSensitivityFollowTheReport) {
  Model m;
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* widget =
      vel_gui_pack_report_picker_in_alignment(box, false, m.settings.get(), 0, 0.5f, 1, 0);
  gtk_widget_set_size_request(widget, 360, -1);
  auto* picker = VEL_REPORT_PICKER(widget);
  // Expected labels come from `vel_util_get_report_string`. The assert shows that the description,
  // markup characters included, is part of that text.
  const std::string first_text = vel_util_get_report_string(m.settings.get(), *m.first);
  const std::string latest_text = vel_util_get_report_string(m.settings.get(), *m.latest);
  ASSERT_NE(first_text.find("<i>Damage</i> & dust"), std::string::npos) << first_text;

  // A new picker has no type, is insensitive and shows nothing.
  EXPECT_EQ(state_of(picker), (PickerState{false, "", false, false, false})) << "when new";
  // The cases show the locked icon on any report that is not the latest of an ongoing type.
  // `first` is locked even though the type is ongoing, and `latest` becomes locked once the type
  // is not ongoing. A type with no reports yet shows an italic markup message and takes no clicks.
  const struct {
    const char* name;
    VelReportType* type;
    VelReport* report;
    bool ongoing_type;
    PickerState state;
  } cases[] = {
      {"locked", m.inspected, m.first, true, {true, first_text, false, true, false}},
      {"ongoing", m.inspected, m.latest, true, {true, latest_text, false, false, true}},
      {"latest but locked", m.inspected, m.latest, false, {true, latest_text, false, true, false}},
      {"no report", m.inspected, nullptr, true, {true, "", false, false, false}},
      {"no report yet",
       m.planned,
       m.working,
       true,
       {false, "No reports of this type exist yet", true, false, false}},
      {"no report type", nullptr, nullptr, true, {false, "", false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `ongoing` is set in every case, so "no report" turns it back on after "latest but locked"
    // turned it off.
    m.inspected->ongoing = c.ongoing_type;
    vel_report_picker_set_current(picker, c.type, c.report);
    EXPECT_EQ(vel_report_picker_get_current_report_type(picker), c.type);
    EXPECT_EQ(vel_report_picker_get_current_report(picker), c.report);
    EXPECT_EQ(state_of(picker), c.state);
    if (c.state.markup) {
      EXPECT_STREQ(
          gtk_label_get_label(GTK_LABEL(vel_report_picker_get_parts_for_testing(picker).label)),
          "<i>No reports of this type exist yet</i>");
    }
    // Spaces become dashes, so "no report yet" gives the suffix "-no-report-yet".
    std::string suffix = std::string("-") + c.name;
    for (char& ch : suffix) {
      if (ch == ' ') ch = '-';
    }
    vel_gui_test_screenshot(widget, suffix);
  }
}

TEST(ReportPicker, MenuListsTheReportsOldestFirstAndAnnouncesTheChoice) {
  Model m;
  VelTestWindow window;
  GtkWidget* box = vel_gui_add_vbox(window.get(), true);
  GtkWidget* widget =
      vel_gui_pack_report_picker_in_alignment(box, false, m.settings.get(), 0, 0.5f, 1, 0);
  gtk_widget_set_size_request(widget, 360, -1);
  // The labels below leave room for a three-entry menu.
  for (int i = 0; i < 4; ++i) vel_gui_pack_label(box, "Room for the menu", 0, 0.5f);
  auto* picker = VEL_REPORT_PICKER(widget);
  vel_report_picker_set_current(picker, m.inspected, m.latest);
  using Picks = std::vector<std::pair<VelReportType*, VelReport*>>;
  Picks picks;
  g_signal_connect(widget, "picked",
                   G_CALLBACK(+[](GtkWidget*, gpointer type, gpointer r, gpointer data) {
                     static_cast<Picks*>(data)->emplace_back(static_cast<VelReportType*>(type),
                                                             static_cast<VelReport*>(r));
                   }),
                   &picks);
  ASSERT_TRUE(vel_gui_test_screenshot(widget, "-window"));
  // Menu order is oldest first, the order the reports were added in: days 1, 2 and 3.
  const std::vector<std::string> texts = {
      vel_util_get_report_string(m.settings.get(), *m.first),
      vel_util_get_report_string(m.settings.get(), *m.second),
      vel_util_get_report_string(m.settings.get(), *m.latest),
  };
  const struct {
    const char* name;
    int choose;
    size_t picks;
    VelReport* picked;
  } cases[] = {
      {"an earlier report", 1, 1, m.second},
      {"the current report again", 2, 2, m.latest},
      {"dismissed", -1, 2, m.latest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VelGuiTestMenu action;
    action.choose = c.choose;
    if (c.choose == 1) action.screenshot = "-menu";
    vel_gui_test_click_and_act_on_menu(
        vel_report_picker_get_parts_for_testing(picker).toggle_button, action);
    ASSERT_TRUE(action.was_up);
    EXPECT_EQ(action.labels, texts);
    EXPECT_EQ(action.markup, (std::vector<bool>{false, false, false}));
    // Only `latest`, the current report, is highlighted.
    EXPECT_EQ(action.highlighted, (std::vector<bool>{false, false, true}));
    ASSERT_EQ(picks.size(), c.picks);
    // Each pick pairs the inspected type with the chosen report. Dismissing adds nothing, so the
    // count stays at 2 and the last pick is still `latest`.
    EXPECT_EQ(picks.back(), std::make_pair(m.inspected, c.picked));
    EXPECT_EQ(vel_report_picker_get_current_report(picker), m.latest);
    EXPECT_EQ(label_text(vel_report_picker_get_parts_for_testing(picker).label), texts[2]);
    EXPECT_FALSE(gtk_toggle_button_get_active(
        GTK_TOGGLE_BUTTON(vel_report_picker_get_parts_for_testing(picker).toggle_button)));
  }

  // Not started yet: the picker takes no clicks and opens no menu.
  vel_report_picker_set_current(picker, m.planned, m.working);
  VelGuiTestMenu none;
  // A menu action is armed before a real click, so a menu that did open would be caught.
  guint source = vel_gui_test_act_on_next_menu(none);
  vel_test_x11_click_widget(vel_report_picker_get_parts_for_testing(picker).toggle_button);
  // The condition is never true, so the loop runs for the whole limit of 300 to give a menu time
  // to appear.
  vel_gui_test_iterate_until([] { return false; }, 300);
  // No menu consumed the armed source, so it is removed here.
  g_source_remove(source);
  EXPECT_FALSE(none.was_up);
  EXPECT_EQ(picks.size(), 2u);
}

}  // namespace
