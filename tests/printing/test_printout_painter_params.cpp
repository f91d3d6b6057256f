// The parsers of the painter's markup: lengths, enumerations, text content
// and the messages of the attribute getters.
#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "core/xml.h"
#include "printing/printout_painter_utils.h"

namespace {

// Each case pairs a length text with its value in points. A bare number counts as points and 1in
// is 72pt, so 2.5in gives 2.5 × 72 = 180. A millimetre is 72 / 25.4 ≈ 2.8346 pt, so 10mm and 1cm
// both give about 28.3465. The 1e-12 tolerance covers only rounding in the last digits, so it pins
// the conversion factor exactly.
TEST(PrintoutPainterUtils, LengthsInPoints) {
  struct Case {
    const char* text;
    double points;
  } cases[] = {
      {"12", 12},
      {"12pt", 12},
      {"1in", 72},
      {"2.5in", 180},
      {"10mm", 28.34645669291339},
      {"1cm", 28.346456692913385},
      {"-3pt", -3},
      {"0", 0},
  };
  for (const Case& c : cases) {
    // Starting from -1, which no case expects, makes a parser that reports success without writing
    // the value fail the check.
    double points = -1;
    ASSERT_TRUE(vel_printout_painter_utils_parse_to_points(points, c.text)) << c.text;
    EXPECT_NEAR(points, c.points, 1e-12) << c.text;
  }
}

// Units are matched exactly: "1PT" is rejected by its case. Everything after the number is quoted
// verbatim, so "1 cm" reports the unit with its leading space. Text with no number gets the
// floating-point parser's sentence. Leading whitespace and empty text each get their own sentence.
TEST(PrintoutPainterUtils, BadLengthsSayWhy) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 cm", "Invalid length unit:  cm"},
      {"1px", "Invalid length unit: px"},
      {"1PT", "Invalid length unit: PT"},
      {"cm", "Floating-point parser error."},
      {" 1", "Value must not begin with whitespace."},
      {"", "Empty value."},
  };
  for (const Case& c : cases) {
    double points = 0;
    // Clearing before each call ensures the compared message comes from this call and not from an
    // earlier case.
    vel_error_clear();
    EXPECT_FALSE(vel_printout_painter_utils_parse_to_points(points, c.text)) << c.text;
    EXPECT_STREQ(vel_error_get(), c.message) << c.text;
  }
  double points = 0;
  // The upper bound is inclusive: 500 in [0, 500] passes and 501 fails. "nan" only has to fail; no
  // particular message is required of it.
  EXPECT_TRUE(vel_printout_painter_utils_parse_to_points_in_range(points, "500", 0, 500));
  EXPECT_FALSE(vel_printout_painter_utils_parse_to_points_in_range(points, "501", 0, 500));
  EXPECT_STREQ(vel_error_get(), "Length out of valid range.");
  EXPECT_FALSE(vel_printout_painter_utils_parse_to_points_in_range(points, "nan", 0, 500));
}

TEST(PrintoutPainterUtils, LengthAttributes) {
  VelXmlDocPtr document = vel_xml_new_doc();
  xmlNode* e = vel_xml_add_root_element(document.get(), "box");
  vel_xml_set_attribute(e, "good", "2in");
  vel_xml_set_attribute(e, "empty", "");
  vel_xml_set_attribute(e, "far", "20000");
  double v = 0;
  // An attribute that is not present yields the fallback unchanged, here 7, and counts as success.
  ASSERT_TRUE(vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
      v, e, "absent", 0, 10000, 7));
  EXPECT_EQ(v, 7);
  ASSERT_TRUE(vel_printout_painter_utils_parse_to_points_in_range_from_required_attribute(
      v, e, "good", 0, 10000));
  EXPECT_EQ(v, 144);
  // Empty attributes fail even in the fallback variant, so the fallback covers only an attribute
  // that is absent. Range errors keep the parser's sentence after a line naming the attribute and
  // a blank line.
  struct Case {
    const char* name;
    bool required;
    const char* message;
  } cases[] = {
      {"absent", true, "Missing XML attribute: absent"},
      {"empty", false, "Empty XML attribute: empty"},
      {"empty", true, "Empty XML attribute: empty"},
      {"far", false,
       "Problem with length value in XML attribute: far\n\nLength out of valid range."},
  };
  for (const Case& c : cases) {
    bool ok =
        c.required
            ? vel_printout_painter_utils_parse_to_points_in_range_from_required_attribute(
                  v, e, c.name, 0, 10000)
            : vel_printout_painter_utils_parse_to_points_in_range_from_attribute_with_fallback(
                  v, e, c.name, 0, 10000, 0);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_STREQ(vel_error_get(), c.message) << c.name;
  }
}

TEST(PrintoutPainterUtils, Enumerations) {
  // Each parsed enumerator must equal its position in these arrays, so the order of the strings
  // mirrors the order of the enum values.
  const char* alignments[] = {"align left", "align right", "bottom left",
                              "centered",   "float left",  "float right"};
  for (uint32_t i = 0; i < 6; ++i) {
    VelPrintoutPainterAlignment a = VEL_PRINTOUT_PAINTER_ALIGN_LEFT;
    ASSERT_TRUE(vel_printout_painter_utils_parse_alignment(a, alignments[i]));
    EXPECT_EQ(a, i);
  }
  const char* trims[] = {"none", "both", "left", "right"};
  const char* types[] = {"centered", "flush left", "flush right", "justified"};
  for (uint32_t i = 0; i < 4; ++i) {
    VelPrintoutPainterHorizontalTrim t = VEL_PRINTOUT_PAINTER_TRIM_NONE;
    VelPrintoutPainterTypeAlignment ty = VEL_PRINTOUT_PAINTER_TYPE_CENTERED;
    ASSERT_TRUE(vel_printout_painter_utils_parse_horizontal_trim(t, trims[i]));
    ASSERT_TRUE(vel_printout_painter_utils_parse_type_alignment(ty, types[i]));
    EXPECT_EQ(t, i);
    EXPECT_EQ(ty, i);
  }
  VelPrintoutPainterAlignment a = VEL_PRINTOUT_PAINTER_ALIGN_LEFT;
  VelPrintoutPainterHorizontalTrim t = VEL_PRINTOUT_PAINTER_TRIM_NONE;
  VelPrintoutPainterTypeAlignment ty = VEL_PRINTOUT_PAINTER_TYPE_CENTERED;
  // Matching is exact. "Centered" fails on its capital letter and "flush-left" fails on its
  // hyphen, and each message quotes the rejected text.
  EXPECT_FALSE(vel_printout_painter_utils_parse_alignment(a, "Centered"));
  EXPECT_STREQ(vel_error_get(), "Invalid alignment: Centered");
  EXPECT_FALSE(vel_printout_painter_utils_parse_horizontal_trim(t, "top"));
  EXPECT_STREQ(vel_error_get(), "Invalid trim: top");
  EXPECT_FALSE(vel_printout_painter_utils_parse_type_alignment(ty, "flush-left"));
  EXPECT_STREQ(vel_error_get(), "Invalid type alignment: flush-left");

  VelXmlDocPtr document = vel_xml_new_doc();
  xmlNode* e = vel_xml_add_root_element(document.get(), "image");
  // Enumeration attributes follow the same rule as lengths: absent gives the fallback, while
  // present but empty is an error.
  ASSERT_TRUE(vel_printout_painter_utils_parse_alignment_from_attribute_with_fallback(
      a, e, "alignment", VEL_PRINTOUT_PAINTER_ALIGN_CENTERED));
  EXPECT_EQ(a, VEL_PRINTOUT_PAINTER_ALIGN_CENTERED);
  vel_xml_set_attribute(e, "alignment", "");
  EXPECT_FALSE(vel_printout_painter_utils_parse_alignment_from_attribute_with_fallback(
      a, e, "alignment", VEL_PRINTOUT_PAINTER_ALIGN_CENTERED));
  EXPECT_STREQ(vel_error_get(), "Empty XML attribute: alignment");
}

}  // namespace
