// "Save template" without the window: the checks in their order, page order,
// the codesets entry, and the file that results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "managers/templates/template_form.h"
#include "tests/test_support.h"
#include "tests/toolkit/langstr_test_support.h"

namespace {

using namespace templates_manager;

using vel_test::en;

using vel_test::en_of;

// The English names of the template's report types in the template's own order, used to see what
// page order did.
std::vector<std::string> type_names(const VelTemplate& templ) {
  std::vector<std::string> names;
  for (const VelTemplateReportType* type : templ.report_types) names.push_back(en_of(type->name));
  return names;
}

// The codeset file names in the template's order.
std::vector<std::string> codeset_names(const VelTemplate& templ) {
  std::vector<std::string> names;
  for (const VelTemplateCodeset* codeset : templ.codesets) names.push_back(codeset->file_name);
  return names;
}

TEST(TemplateForm, CodesetNamesAreSplitAtCommasStrippedAndEmptyPiecesDropped) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // Blanks at either end of a piece, tabs included, are removed; input made only of commas and
  // blanks gives no names at all.
  const std::vector<Case> cases = {
      {"  paint.codeset ,, frame.codeset,", {"paint.codeset", "frame.codeset"}},
      {"", {}},
      {" , ,", {}},
      {"one", {"one"}},
      // Inner spaces belong to the name.
      {"old paint.codeset,\tx ", {"old paint.codeset", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_codeset_file_names(c.text), c.names) << c.text;
}

// Three report types are added as Paintings, Frames, Sculptures and their pointers kept, so a test
// can pass any permutation of them as the page order.
class TemplateFormSave : public vel_test::TempFolderTest {
 protected:
  TemplateFormSave() {
    templ_ = vel_template_new();
    for (const char* name : {"Paintings", "Frames", "Sculptures"}) {
      types_.push_back(
          vel_template_add_report_type(*templ_, vel_template_report_type_new(en(name))));
    }
  }
  // A form that passes every check: name, author and version "2" are set, and only the page order
  // and the codesets text vary.
  TemplateForm form(std::vector<VelTemplateReportType*> order, std::string codesets) {
    TemplateForm f;
    f.name = en("House");
    f.author = en("Conservation");
    f.version = "2";
    f.page_order = std::move(order);
    f.codesets_text = std::move(codesets);
    return f;
  }
  std::unique_ptr<VelTemplate> templ_;
  std::vector<VelTemplateReportType*> types_;
};

TEST_F(TemplateFormSave, TheFileHasTheReportTypesInPageOrderAndTheTypedCodesets) {
  // Page order 2, 0, 1 means Sculptures, Paintings, Frames must come out of the file in that
  // order.
  TemplateForm f = form({types_[2], types_[0], types_[1]}, " paint.codeset , , frame.codeset,");
  ASSERT_TRUE(apply_template_form(*templ_, f)) << vel_error_get();
  ASSERT_TRUE(vel_template_io_write_to_file(*templ_, path("house.template"))) << vel_error_get();
  std::unique_ptr<VelTemplate> read = vel_template_io_read_from_file(path("house.template"));
  ASSERT_TRUE(read) << vel_error_get();
  EXPECT_EQ(en_of(read->name), "House");
  EXPECT_EQ(en_of(read->author), "Conservation");
  EXPECT_EQ(read->version, "2");
  EXPECT_EQ(type_names(*read), (std::vector<std::string>{"Sculptures", "Paintings", "Frames"}));
  EXPECT_EQ(codeset_names(*read), (std::vector<std::string>{"paint.codeset", "frame.codeset"}));

  // Saving again replaces the codesets and keeps an empty version empty.
  TemplateForm again = form({types_[0], types_[1], types_[2]}, "");
  again.version = "";
  // An empty author langstr leaves the template's author with no translations at all.
  again.author = VelLangstr{};
  ASSERT_TRUE(apply_template_form(*templ_, again)) << vel_error_get();
  // Page order in the added order restores that order, so each apply sets the order of the types
  // again.
  EXPECT_EQ(type_names(*templ_), (std::vector<std::string>{"Paintings", "Frames", "Sculptures"}));
  EXPECT_TRUE(templ_->codesets.empty());
  EXPECT_EQ(templ_->version, "");
  EXPECT_TRUE(templ_->author.translations.empty());
}

TEST_F(TemplateFormSave, RefusesInTheWindowsOrder) {
  struct Case {
    const char* what;
    bool name;
    bool version;
    bool report_types;
    std::string codesets;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Every fault at once: the name is asked for first.
      {"no name", false, false, false, "../x", "The template must have a name."},
      {"unreadable version", true, false, false, "../x", "An unknown program error has occured."},
      {"no report type", true, true, false, "../x",
       "The template must have at least one report type."},
      // Names the template reader would refuse; the good one before it does not help.
      {"a path", true, true, true, "good.codeset, ../paint.codeset",
       "Invalid codeset file name: ../paint.codeset"},
      {"a folder", true, true, true, "sub/paint.codeset",
       "Invalid codeset file name: sub/paint.codeset"},
      {"dot dot", true, true, true, "..", "Invalid codeset file name: .."},
  };
  // Each case gets a fresh template holding one codeset and one report type, so every refusal can
  // be checked against the codeset it started with.
  for (const Case& c : cases) {
    std::unique_ptr<VelTemplate> templ = vel_template_new();
    vel_template_add_codeset(*templ, vel_template_codeset_new("kept.codeset"));
    VelTemplateReportType* type =
        vel_template_add_report_type(*templ, vel_template_report_type_new(en("Paintings")));
    // An empty page order stands for a window with no report type pages.
    TemplateForm f = form(c.report_types ? std::vector<VelTemplateReportType*>{type}
                                         : std::vector<VelTemplateReportType*>{},
                          c.codesets);
    if (!c.name) f.name = VelLangstr{};
    // Without a version the form is refused with the generic program error, after the name check
    // and before the report type check.
    if (!c.version) f.version.reset();
    EXPECT_FALSE(apply_template_form(*templ, f)) << c.what;
    EXPECT_EQ(vel_error_get(), c.message) << c.what;
    // A refused name leaves the codesets as they were.
    EXPECT_EQ(codeset_names(*templ), std::vector<std::string>{"kept.codeset"}) << c.what;
  }
}

}  // namespace
