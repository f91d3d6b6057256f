// The one road from the print settings panel's choices to the painter's
// parameters, which the print window, the panel's preview and bulk printing
// share: what it hands on, how it decides the identifier, and its failure.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "printing/printout_choices.h"
#include "tests/printing/printout_fixtures.h"

namespace {

using printout_fixtures::PrintoutLayouts;

// Builds on PrintoutLayouts, whose `object` supplies the object file, report type and report that
// every test here hands on.
class PrintoutChoicesTest : public PrintoutLayouts {
 protected:
  void SetUp() override {
    PrintoutLayouts::SetUp();
    // Fresh settings built from the language list {"en"}. The first test checks that this exact
    // pointer reaches the parameters, so the builder must not copy or replace it.
    workspace_.settings = printout_fixtures::make_settings({"en"});
    // Differs from the defaults in every value that can.
    VelPrintoutOptions& o = choices_.options;
    o.show_report_type = false;
    o.show_page_numbers = false;
    o.show_comments_on_text_page = false;
    o.show_comments_on_view_pages = true;
    o.show_legend_on_text_page = true;
    o.show_legend_on_view_pages = false;
    o.text_page_legend_codeset_filter_level = 3;
    o.text_page_legend_mark_filter_level = 3;
    o.view_page_legend_codeset_filter_level = 1;
    o.view_page_legend_mark_filter_level = 2;
    // Paper 3 and orientation 1 must reappear unchanged on the painter parameters in the painter
    // test.
    o.paper_index = 3;
    o.orientation = 1;
    // The display record is later compared as a whole, so any field the builder dropped or reset
    // to its default would break the equality.
    display_ = {.show_erased_views = true,
                .show_erased_marks = true,
                .hide_unchanged_marks = true,
                .hide_all_marks = false,
                .hide_closeups = true,
                .background_style = VEL_BACKGROUND_STYLE_WHITE};
  }

  // Passes the fixture's settings, choices and display together with the object's type and report.
  // Only the object file varies, so the identifier cases can swap in a file that has no inventory
  // ID.
  VelPrintoutTransformerParams transformer_params(VelObjectFile* file) {
    return vel_printout_choices_make_transformer_params(workspace_.settings.get(), choices_,
                                                        display_, file, object.type, object.report);
  }

  VelWorkspace workspace_;
  VelPrintoutChoices choices_;
  VelViewDisplayOptions display_;
};

// The options and display records must arrive equal field by field, and this builder sets no
// layout of its own.
TEST_F(PrintoutChoicesTest, TransformerParametersCarryBothRecordsWhole) {
  const VelPrintoutTransformerParams made = transformer_params(object.file.get());
  EXPECT_EQ(made.settings, workspace_.settings.get());
  EXPECT_EQ(made.object_file, object.file.get());
  EXPECT_EQ(made.report_type, object.type);
  EXPECT_EQ(made.report, object.report);
  EXPECT_EQ(made.layout, nullptr);
  EXPECT_EQ(made.options, choices_.options);
  EXPECT_EQ(made.display, display_);
}

// The text chosen for one object file wins; without one the generic setting
// decides for each object file.
TEST_F(PrintoutChoicesTest, IdentifierIsTheChosenTextElseTheSettingsForTheFile) {
  // A bare object file with only an object ID, so the inventory-based setting finds nothing on it.
  std::unique_ptr<VelObjectFile> without = vel_object_file_new();
  // The expected identifier's bytes differ from these, so the object ID is not handed on byte for
  // byte.
  without->object_id = "OBJ-\xe5";
  // Chosen text beats any setting, even NONE. With no text, NONE gives no identifier, and
  // INVENTORY_ID gives the fixture file's "INV 2231" or nothing for the bare file.
  // INVENTORY_ID_OR_OBJECT_ID falls back to the object ID.
  struct Case {
    std::optional<std::string> text;
    uint32_t setting;
    VelObjectFile* file;
    std::optional<std::string> identifier;
  } cases[] = {
      {"Chosen", VEL_SETTINGS_IDENTIFIER_NONE, object.file.get(), "Chosen"},
      {"Chosen", VEL_SETTINGS_IDENTIFIER_OBJECT_ID, object.file.get(), "Chosen"},
      {std::nullopt, VEL_SETTINGS_IDENTIFIER_NONE, object.file.get(), std::nullopt},
      {std::nullopt, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID, object.file.get(), "INV 2231"},
      {std::nullopt, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID, without.get(), std::nullopt},
      {std::nullopt, VEL_SETTINGS_IDENTIFIER_INVENTORY_ID_OR_OBJECT_ID, without.get(),
       "OBJ-\xc3\xa5"},
  };
  for (const Case& c : cases) {
    // Both fields are overwritten on every row, so no row depends on the one before it.
    choices_.identifier = c.text;
    choices_.identifier_setting = c.setting;
    // The streamed text names the failing row by its text and setting number.
    EXPECT_EQ(transformer_params(c.file).identifier, c.identifier)
        << c.text.value_or("(no text)") << " " << c.setting;
  }
}

// The painter gets the choices' paper and the transformer's own result: the
// markup is the one the transformer makes from the same parameters.
TEST_F(PrintoutChoicesTest, PainterParametersOwnTheRunsResultOnTheChosenPaper) {
  // Runs the transformer itself and wraps its result together with the workspace and the paper
  // choices.
  std::unique_ptr<VelPrintoutPainterParams> painter = vel_printout_choices_create_painter_params(
      workspace_, choices_, display_, object.file.get(), object.type, object.report);
  ASSERT_NE(painter, nullptr) << vel_error_get();
  EXPECT_EQ(painter->workspace, &workspace_);
  EXPECT_EQ(painter->paper_index, 3);
  EXPECT_EQ(painter->orientation, 1);
  // 300 is set neither by the choices nor by the display, so it comes from this builder.
  EXPECT_EQ(painter->horizontal_resolution, 300);
  EXPECT_EQ(painter->vertical_resolution, 300);
  ASSERT_NE(painter->result, nullptr);
  ASSERT_NE(painter->result->view_renderer, nullptr);
  // The renderer keeps the very display options passed in.
  EXPECT_EQ(painter->result->view_renderer->display, display_);

  // A separate run from the same parameters. Equal markup dumps show that the painter holds that
  // run's output, not a result made some other way.
  VelPrintoutTransformerResultPtr direct =
      vel_printout_transformer_run(transformer_params(object.file.get()));
  ASSERT_NE(direct, nullptr) << vel_error_get();
  EXPECT_EQ(printout_fixtures::dump(painter->result->markup_document.get(), "/markup"),
            printout_fixtures::dump(direct->markup_document.get(), "/markup"));
}

TEST_F(PrintoutChoicesTest, FailedRunGivesNoParametersAndTheTransformersText) {
  // A null report makes the run fail, so no parameters come back and the error text is the one the
  // transformer set.
  EXPECT_EQ(vel_printout_choices_create_painter_params(workspace_, choices_, display_,
                                                       object.file.get(), object.type, nullptr),
            nullptr);
  EXPECT_STREQ(vel_error_get(), "Nothing to print: no object file, report type or report.");
}

}  // namespace
