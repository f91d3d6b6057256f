// The layout editor's headless side: length texts, the display's fit, the
// form's checks and the package it saves, read back by the core's reader.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/layout.h"
#include "core/langstr.h"
#include "core/package.h"
#include "core/util.h"
#include "managers/layouts/layout_document.h"
#include "tests/test_support.h"

namespace {

using namespace layouts_manager;

// Builds a VelLangstr by passing each (tag, text) pair, in order, to vel_langstr_set_translation.
// The tests also pass the empty tag, and they read it back with that same empty tag.
VelLangstr langstr(const std::vector<std::pair<std::string, std::string>>& translations) {
  VelLangstr l;
  for (const auto& [tag, text] : translations) vel_langstr_set_translation(l, tag, text);
  return l;
}

// Encodes a width by height ARGB32 cairo surface as PNG into memory. Cairo starts a new image
// surface with every pixel zero, so only the size matters to the callers. The surface is destroyed
// once the stream is written, and the string alone holds the result.
std::string png_bytes(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        // The closure is &bytes, so cairo's chunks are appended in the order it writes them and
        // build up the whole PNG file. Returning success lets cairo go on writing.
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

// Compresses an 8 by 4 buffer, filled with one pixel value, through the core's JPEG encoder. The
// string is built with the length the encoder reports, so zero bytes inside the data are kept. The
// logo test expects a decoded width of 8 from these bytes.
std::string jpeg_bytes() {
  std::vector<uint32_t> pixels(8 * 4, 0xff336699);
  size_t length = 0;
  VelGPtr<uint8_t> data = vel_jpeg_compress_to_memory(pixels.data(), 8, 4, 90, &length);
  return std::string(reinterpret_cast<const char*>(data.get()), length);
}

// A 30 by 10 SVG document. The logo test expects a decoded width of 30 from it.
const char* const svg_text =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"10\">"
    "<rect width=\"30\" height=\"10\" fill=\"red\"/></svg>";

// One entry-to-value case: the decimal character in effect, the typed number and unit, whether
// length_value_from_entry should accept them, and the value it should store. An empty optional
// means a blank entry clears the length.
struct LengthCase {
  char decimal;
  std::string number_text;
  std::string unit;
  bool ok;
  std::optional<std::string> value;
};

// The value starts as "untouched", so an accepted case proves the function wrote it; for example,
// "   " must turn it into an empty optional. Accepted numbers are always stored with "." whatever
// the locale: with ',' in effect, "1,5" with cm gives "1.5cm", while "1.5" is refused. With '.' in
// effect, "1,5" is refused. Refused cases do not check the value.
TEST(LayoutLengthValue, ReadsTheEntryInTheLocalesFormat) {
  const std::vector<LengthCase> cases = {
      {'.', "1.5", "cm", true, "1.5cm"},      {'.', "  2 ", "mm", true, "2mm"},
      {'.', "   ", "pt", true, std::nullopt}, {'.', "", "in", true, std::nullopt},
      {'.', "1,5", "cm", false, {}},          {'.', "abc", "cm", false, {}},
      {',', "1,5", "cm", true, "1.5cm"},      {',', "1.5", "cm", false, {}},
      {',', "0,25", "in", true, "0.25in"},
  };
  for (const LengthCase& c : cases) {
    // The entry text is printed in brackets so that failures in the whitespace cases show their
    // spaces.
    SCOPED_TRACE(std::string(1, c.decimal) + " [" + c.number_text + "]");
    // The scope is made inside the loop, so each case runs under its own decimal character.
    VelUtilDecimalCharacterScope scope(c.decimal);
    std::optional<std::string> value = "untouched";
    EXPECT_EQ(length_value_from_entry(value, c.number_text, c.unit), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// This is the reverse of the entry reading. A stored "1.5cm" is split into the number and the
// unit, and the number is shown with the locale's decimal character, so ',' gives "1,5". A "px"
// unit and an empty value are refused, and on refusal the number text keeps its earlier "kept".
TEST(LayoutLengthValue, ShowsAStoredLengthInTheLocalesFormat) {
  struct Case {
    char decimal;
    std::string value;
    bool ok;
    std::string number_text;
    std::string unit;
  };
  const std::vector<Case> cases = {
      {'.', "1.5cm", true, "1.5", "cm"}, {',', "1.5cm", true, "1,5", "cm"},
      {',', "12pt", true, "12", "pt"},   {'.', "3in", true, "3", "in"},
      {'.', "4px", false, "", ""},       {'.', "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.decimal) + " [" + c.value + "]");
    VelUtilDecimalCharacterScope scope(c.decimal);
    std::string number_text = "kept";
    std::string unit = "kept";
    EXPECT_EQ(length_value_to_entry(number_text, unit, c.value), c.ok);
    if (c.ok) {
      EXPECT_EQ(number_text, c.number_text);
      EXPECT_EQ(unit, c.unit);
    } else {
      EXPECT_EQ(number_text, "kept");
    }
  }
  // Refusing an unsupported unit also sets the error text that the window shows.
  VelUtilDecimalCharacterScope scope('.');
  std::string number_text;
  std::string unit;
  EXPECT_FALSE(length_value_to_entry(number_text, unit, "4px"));
  EXPECT_STREQ(vel_error_get(), "Unsupported length unit.");
}

// The table implies a margin of 10 on every side. In the first case the room is 280 by 180.
// Scaling 560 to 280 gives 0.5, so the height is 90, centred at y = (200 - 90) / 2 = 55. In the
// second case the width-bound scale of 2.8 would make the height 560, so the height-bound scale
// 180 / 200 = 0.9 gives 90 by 180 at x = (300 - 90) / 2 = 105. A width of 20 leaves no room, and
// an image width of 0 has no size, so both return all zeros.
TEST(LayoutImageDisplay, FitsTheImageCentredWithinTheMargin) {
  struct Case {
    double w, h, iw, ih;
    ImageFit fit;
  };
  const std::vector<Case> cases = {
      // Width-bound: the scaled height fits.
      {300, 200, 560, 180, {10, 55, 280, 90}},
      // Height-bound: the width-bound height would exceed the room.
      {300, 200, 100, 200, {105, 10, 90, 180}},
      // A small image is scaled up as well.
      {120, 120, 10, 10, {10, 10, 100, 100}},
      // No room, or no image size: nothing drawn.
      {20, 200, 10, 10, {0, 0, 0, 0}},
      {300, 200, 0, 10, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Each field is compared with EXPECT_DOUBLE_EQ, so scaled results such as 0.9 times 200 pass
    // despite rounding in the last bits.
    ImageFit f = image_display_fit(c.w, c.h, c.iw, c.ih);
    EXPECT_DOUBLE_EQ(f.x, c.fit.x);
    EXPECT_DOUBLE_EQ(f.y, c.fit.y);
    EXPECT_DOUBLE_EQ(f.width, c.fit.width);
    EXPECT_DOUBLE_EQ(f.height, c.fit.height);
  }
}

// The type is an in/out argument. It starts at VEL_FILE_TYPE_TEMPLATE, which none of the cases
// expect, so each match proves decode_logo set it from the signature. The expected width comes
// from the image that decode_logo returns.
TEST(LayoutLogo, RecognisesTheTypeBySignature) {
  struct Case {
    std::string bytes;
    VelFileType type;
    double width;
  };
  const std::vector<Case> cases = {
      {png_bytes(7, 3), VEL_FILE_TYPE_PNG, 7},
      {jpeg_bytes(), VEL_FILE_TYPE_JPEG, 8},
      {svg_text, VEL_FILE_TYPE_SVG, 30},
  };
  for (const Case& c : cases) {
    VelFileType type = VEL_FILE_TYPE_TEMPLATE;
    VelGfxImagePtr image =
        decode_logo(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), type);
    // ASSERT stops the loop at the first image that fails to decode and prints the core's error
    // text.
    ASSERT_TRUE(image) << vel_error_get();
    EXPECT_EQ(type, c.type);
    EXPECT_DOUBLE_EQ(image->width, c.width);
  }
  VelFileType type = VEL_FILE_TYPE_TEMPLATE;
  const std::string junk = "not an image";
  EXPECT_FALSE(decode_logo(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), type));
  EXPECT_STREQ(vel_error_get(), "Decoding image data failed.");
  // On failure the type is left as it was passed in.
  EXPECT_EQ(type, VEL_FILE_TYPE_TEMPLATE);
  // A PNG signature over broken data keeps the decoder's own text.
  std::string broken = png_bytes(4, 4).substr(0, 40);
  EXPECT_FALSE(decode_logo(reinterpret_cast<const uint8_t*>(broken.data()), broken.size(), type));
  EXPECT_STRNE(vel_error_get(), "Decoding image data failed.");
}

// The fixture's path() gives file names inside a temporary folder for each test.
class LayoutPackage : public vel_test::TempFolderTest {};

TEST_F(LayoutPackage, ANewLayoutWithOnlyANameSaves) {
  std::unique_ptr<VelLayoutSummary> summary = new_layout_summary(path("new.layout"));
  LayoutForm form;
  form.name = langstr({{"", "House"}});
  // The entry shows the default height; what it reads back is what it showed.
  VelUtilDecimalCharacterScope scope(',');
  // Under ',' the default height "1.5cm" shows as "1,5" with unit "cm". apply_layout_form then
  // reads the form under the same scope, so it must accept exactly what the entry showed.
  ASSERT_TRUE(length_value_to_entry(form.height_text, form.height_unit, summary->logo_height));
  EXPECT_EQ(form.height_text, "1,5");
  ASSERT_TRUE(apply_layout_form(*summary, form)) << vel_error_get();
  // A null pointer and zero length mean no logo bytes, so the package holds no image.
  ASSERT_TRUE(save_layout_package(*summary, nullptr, 0)) << vel_error_get();

  std::unique_ptr<VelLayoutSummary> read = vel_layout_summary_read_from_file(path("new.layout"));
  ASSERT_TRUE(read) << vel_error_get();
  EXPECT_EQ(read->type, VEL_LAYOUT_TYPE_SIMPLE);
  EXPECT_STREQ(vel_langstr_get_string(read->name, "", false), "House");
  EXPECT_TRUE(read->logo_image_file_name.empty());
  size_t length = 0;
  // This starts as true so that the EXPECT_FALSE below proves vel_package_decode reported an
  // unsigned package.
  bool is_signed = true;
  VelGPtr<uint8_t> payload =
      vel_package_decode(path("new.layout"), VEL_PACKAGE_KIND_LAYOUT, &is_signed, &length);
  ASSERT_TRUE(payload);
  EXPECT_FALSE(is_signed);
  // The payload is written to a file because read_zip takes a path.
  ASSERT_TRUE(vel_test::write_all(path("payload.zip"),
                                  {reinterpret_cast<const char*>(payload.get()), length}));
  vel_test::ZipEntries entries = vel_test::read_zip(path("payload.zip"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "layout.xml");
  // Without a logo the XML carries no logo element at all.
  EXPECT_EQ(entries[0].second.find("<logo"), std::string::npos);
}

// For each image type, decode_logo finds the type, set_logo_file names the logo after it, and the
// bytes are saved unchanged beside layout.xml. The reader must then return every form field.
TEST_F(LayoutPackage, RoundTripsEachLogoType) {
  struct Case {
    std::string bytes;
    std::string entry;
    std::string media_type;
  };
  const std::vector<Case> cases = {
      {png_bytes(5, 5), "logo.png", "image/png"},
      {jpeg_bytes(), "logo.jpg", "image/jpeg"},
      {svg_text, "logo.svg", "image/svg+xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Every iteration uses the same file name, so each save replaces the previous one.
    const std::string file = path("logo.layout");
    std::unique_ptr<VelLayoutSummary> summary = new_layout_summary(file);
    VelFileType type = VEL_FILE_TYPE_TEMPLATE;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    ASSERT_TRUE(decode_logo(bytes, c.bytes.size(), type));
    set_logo_file(*summary, type);
    LayoutForm form;
    form.name = langstr({{"en", "House"}, {"de", "Haus"}});
    form.author = langstr({{"en", "Registrar"}});
    form.version = "2";
    form.footer_text = langstr({{"en", "Footer"}, {"", "Fuss"}});
    form.placement = VEL_LOGO_PLACEMENT_CENTERED;
    form.width_text = "3";
    form.width_unit = "cm";
    form.height_text = "1.5";  // the height left as the new layout had it
    form.height_unit = "cm";
    // The scope is set before apply_layout_form, so "1.5" and "3" are read with "." as the decimal
    // character.
    VelUtilDecimalCharacterScope scope('.');
    ASSERT_TRUE(apply_layout_form(*summary, form)) << vel_error_get();
    ASSERT_TRUE(save_layout_package(*summary, bytes, c.bytes.size())) << vel_error_get();

    const std::string raw = vel_test::read_all(file);
    ASSERT_GT(raw.size(), 27u);
    // The std::string is built with length 18 so that the terminating zero of the header text is
    // compared too. The byte after it must be 1.
    EXPECT_EQ(raw.substr(0, 18), std::string("Velmoranth layout\0", 18));
    EXPECT_EQ(raw[18], '\1');
    size_t length = 0;
    bool is_signed = true;
    VelGPtr<uint8_t> payload =
        vel_package_decode(file, VEL_PACKAGE_KIND_LAYOUT, &is_signed, &length);
    ASSERT_TRUE(payload);
    // The decoded payload is exactly 27 bytes shorter than the file.
    EXPECT_EQ(length, raw.size() - 27);
    ASSERT_TRUE(vel_test::write_all(path("payload.zip"),
                                    {reinterpret_cast<const char*>(payload.get()), length}));
    vel_test::ZipEntries entries = vel_test::read_zip(path("payload.zip"));
    // The logo is the second and last entry, after layout.xml, under the name set by its type.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "layout.xml");
    EXPECT_EQ(entries[1].first, c.entry);
    EXPECT_EQ(entries[1].second, c.bytes);

    std::unique_ptr<VelLayoutSummary> read = vel_layout_summary_read_from_file(file);
    ASSERT_TRUE(read) << vel_error_get();
    EXPECT_EQ(read->logo_placement, VEL_LOGO_PLACEMENT_CENTERED);
    // The number and unit are stored joined with no space, so "3" and "cm" become "3cm".
    EXPECT_EQ(read->logo_width, "3cm");
    EXPECT_EQ(read->logo_height, "1.5cm");
    EXPECT_EQ(read->logo_image_file_name, c.entry);
    EXPECT_STREQ(vel_file_type_get_media_type(read->logo_image_file_type), c.media_type.c_str());
    EXPECT_STREQ(vel_langstr_get_string(read->name, "de", false), "Haus");
    EXPECT_STREQ(vel_langstr_get_string(read->author, "en", false), "Registrar");
    EXPECT_EQ(read->version, "2");
    EXPECT_STREQ(vel_langstr_get_string(read->footer_text, "en", false), "Footer");
    // Both the "en" footer and the empty-tag footer survive the round trip.
    EXPECT_STREQ(vel_langstr_get_string(read->footer_text, "", false), "Fuss");
  }
}

// Each bad form is a copy of the good one with one field broken. The good form has only a name and
// a height of "2" in the form's default unit.
TEST_F(LayoutPackage, TheFormRefusesWithTheWindowsMessages) {
  struct Case {
    const char* what;
    LayoutForm form;
    std::string message_start;
  };
  LayoutForm good;
  good.name = langstr({{"", "House"}});
  good.height_text = "2";
  LayoutForm no_name = good;
  no_name.name = {};
  LayoutForm bad_width = good;
  bad_width.width_text = "wide";
  LayoutForm bad_height = good;
  bad_height.height_text = "2x";
  LayoutForm no_height = good;
  no_height.height_text = "  ";
  const std::vector<Case> cases = {
      {"no name", no_name, "The layout must have a name."},
      {"width", bad_width, "Illegal value for logo width."},
      {"height", bad_height, "Illegal value for logo height."},
      {"missing height", no_height, "Missing required logo height value."},
  };
  VelUtilDecimalCharacterScope scope('.');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<VelLayoutSummary> summary = new_layout_summary(path("x.layout"));
    // With a logo set, the lengths are checked and the height is required.
    set_logo_file(*summary, VEL_FILE_TYPE_PNG);
    EXPECT_FALSE(apply_layout_form(*summary, c.form));
    // The parser's own text follows the window's message.
    EXPECT_TRUE(std::string(vel_error_get()).starts_with(c.message_start)) << vel_error_get();
    // Nothing of the form reached the summary.
    EXPECT_TRUE(summary->name.translations.empty());
    // A refused form leaves the summary exactly as new: no name, and the default height "1.5cm".
    EXPECT_EQ(summary->logo_height, "1.5cm");
  }
  // Without a logo the lengths have nowhere to go: none is required, and one
  // that does not read is dropped.
  for (const Case& c : cases) {
    // The no-name case is skipped here because it fails whether or not there is a logo.
    if (c.form.name.translations.empty()) continue;
    SCOPED_TRACE(std::string("no logo, ") + c.what);
    std::unique_ptr<VelLayoutSummary> summary = new_layout_summary(path("x.layout"));
    EXPECT_TRUE(apply_layout_form(*summary, c.form)) << vel_error_get();
    // Only forms whose height text is "2" keep a height, for example "2" joined to the default
    // unit. The bad "2x" and the blank "  " are both dropped to "". The width is "" in every case,
    // because "wide" is dropped and the other forms leave it empty.
    EXPECT_EQ(summary->logo_height, c.form.height_text == "2" ? "2" + c.form.height_unit : "");
    EXPECT_EQ(summary->logo_width, "");
  }
}

}  // namespace
