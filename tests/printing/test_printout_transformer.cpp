/*
 * Tests of the XSLT wrapper and of the printout transformer that builds the markup document.
 * run_xslt compiles a stylesheet and applies it to a small model inside a VelXsltArchiveScope for
 * the given archive, returning either the result or the captured error text. The checks cover the
 * fixed first sentence and captured lines of failures, the upper-case extension, refusal of file
 * writes, which names document() and xsl:import may read, the built-in stylesheet's markup, signed
 * custom layouts carrying their own stylesheet, and a memory budget failure. BuiltInStylesheet
 * works on the params of the PrintoutLayouts fixture, which its tests change step by step.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/xml.h"
#include "core/zip_access.h"
#include "printing/korrin/xslt_run.h"
#include "printing/printout_transformer.h"
#include "printing/xslt_wrapper.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"

namespace {

using namespace printout_fixtures;

VelXmlDocPtr parse(const std::string& xml) {
  // XML_PARSE_NONET forbids network access while parsing. xmlReadMemory returns null on malformed
  // input, which leaves the pointer empty.
  return VelXmlDocPtr(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
}

std::string stylesheet(const std::string& body, const std::string& extra_namespaces = "") {
  // extra_namespaces goes verbatim into the start tag, so it may also carry attributes such as
  // exclude-result-prefixes or extension-element-prefixes.
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" " +
         extra_namespaces + ">" + body + "</xsl:stylesheet>";
}

// The sentence in front of the captured text.
std::string sentence(const std::string& error) {
  // Without a newline, find gives npos and the whole string is returned.
  return error.substr(0, error.find('\n'));
}

// Runs a stylesheet over a small document, reading only from `archive`.
struct Applied {
  VelXmlDocPtr result;
  std::string error;
};
Applied run_xslt(const std::string& xslt, zip_t* archive = nullptr) {
  Applied applied;
  // The scope lives until return, so it covers both compilation and application.
  VelXsltArchiveScope scope(archive);
  VelXmlDocPtr document = parse(xslt);
  EXPECT_TRUE(document);
  // Ownership depends on the outcome: a successful compilation takes the document and empties it
  // (checked below), while a failed one leaves it with the caller.
  VelXsltStylesheetPtr compiled = vel_xslt_parse_stylesheet_doc(document);
  if (!compiled) {
    EXPECT_TRUE(document) << "the caller keeps the document of a failed compilation";
    applied.error = vel_error_get();
    return applied;
  }
  EXPECT_FALSE(document);
  // The input holds a name with "å" encoded in UTF-8 and a number, 12, which the upper-case test
  // uses.
  VelXmlDocPtr input = parse("<model><name>gr\xC3\xA5 sten</name><n>12</n></model>");
  applied.result = vel_xslt_apply_stylesheet(compiled.get(), input.get());
  // The error text is read only on failure; on success it stays empty.
  if (!applied.result) applied.error = vel_error_get();
  return applied;
}

TEST(XsltWrapper, MessagesOfFailingStylesheets) {
  struct Case {
    const char* name;
    std::string xslt;
    const char* first;
    const char* last;
  };
  const std::string ns = "xmlns:v=\"https://velmoranth.org/extensions\"";
  // first is a line that must appear somewhere in the captured text, or nullptr where none is
  // checked; last is the sentence on the error's first line.
  const Case cases[] = {
      {"broken XPath",
       stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template>"),
       nullptr, "Error when parsing XSLT stylesheet."},
      {"not a stylesheet", "<markup/>", nullptr, "Error when parsing XSLT stylesheet."},
      {"terminating message",
       stylesheet("<xsl:template match=\"/\"><xsl:message terminate=\"yes\">Stop at the "
                  "model</xsl:message></xsl:template>"),
       "Stop at the model", "Error when applying XSLT stylesheet."},
      {"wrong arity",
       stylesheet("<xsl:template match=\"/\"><r><xsl:value-of "
                  "select=\"v:upper-case('a', 'b')\"/></r></xsl:template>",
                  ns),
       "Wrong number of arguments to upper-case().", "Error when applying XSLT stylesheet."},
      {"no arguments",
       stylesheet("<xsl:template match=\"/\"><r><xsl:value-of "
                  "select=\"concat('x', v:upper-case())\"/></r></xsl:template>",
                  ns),
       "Wrong number of arguments to upper-case().", "Error when applying XSLT stylesheet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Applied applied = run_xslt(c.xslt);
    EXPECT_FALSE(applied.result);
    if (c.first != nullptr) {
      // Wrapping both sides in newlines makes c.first match only a whole line, including the first
      // or the last one.
      EXPECT_NE(("\n" + applied.error + "\n").find("\n" + std::string(c.first) + "\n"),
                std::string::npos)
          << applied.error;
    }
    EXPECT_EQ(sentence(applied.error), c.last) << applied.error;
    // The sentence, a blank line and at most 15 lines of captured text.
    EXPECT_LE(std::count(applied.error.begin(), applied.error.end(), '\n'), 16);
  }
}

TEST(XsltWrapper, UpperCaseTakesAnyValueAsText) {
  // upper-case turns any argument into text first. The node-set becomes "grå sten" and then "GRÅ
  // STEN" (C3 85 is "Å"), and the number 12 × 2 becomes "24".
  Applied applied = run_xslt(stylesheet(
      "<xsl:template match=\"/\"><r><a><xsl:value-of select=\"v:upper-case(model/name)\"/></a>"
      "<b><xsl:value-of select=\"v:upper-case(model/n * 2)\"/></b></r></xsl:template>",
      "xmlns:v=\"https://velmoranth.org/extensions\" exclude-result-prefixes=\"v\""));
  ASSERT_TRUE(applied.result) << applied.error;
  EXPECT_EQ(dump(applied.result.get(), "/r"), "<r><a>GR\xC3\x85 STEN</a><b>24</b></r>");
}

class XsltSafety : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    // The file holds a recognisable sentence, so any leak of its contents into results or error
    // text can be detected.
    secret_ = write("secret.xml", "<secret>the contents of a local file</secret>");
    vel_error_clear();
  }
  std::string secret_;
};

TEST_F(XsltSafety, StylesheetsWriteNoFileAndReadOnlyTheirArchive) {
  const std::string target = path("written.xml");
  const std::string exslt =
      "xmlns:exsl=\"http://exslt.org/common\" "
      "extension-element-prefixes=\"exsl\"";
  // One write targets an existing folder and one a folder that does not exist; both must fail the
  // transform.
  const std::string writes[] = {
      stylesheet("<xsl:template match=\"/\"><exsl:document href=\"" + target +
                     "\"><x/></exsl:document><r/></xsl:template>",
                 exslt),
      stylesheet("<xsl:template match=\"/\"><exsl:document href=\"" + path("new/folder/x.xml") +
                     "\"><x/></exsl:document><r/></xsl:template>",
                 exslt),
  };
  for (const std::string& xslt : writes) {
    Applied applied = run_xslt(xslt);
    EXPECT_FALSE(applied.result);
    EXPECT_EQ(sentence(applied.error), "Error when applying XSLT stylesheet.");
  }
  // Afterwards the folder holds only the file from SetUp, so neither the file nor the new folder
  // was created.
  EXPECT_EQ(folder_.entries(), std::vector<std::string>{"secret.xml"});

  // Reading a local file by path or URL, or a name outside the archive, fails
  // the transform; an import of one fails the compilation.
  for (const std::string& uri : {secret_, "file://" + secret_, std::string("secret.xml")}) {
    SCOPED_TRACE(uri);
    Applied applied =
        run_xslt(stylesheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" + uri +
                            "')\"/></r></xsl:template>"));
    EXPECT_FALSE(applied.result);
    EXPECT_EQ(sentence(applied.error), "Error when applying XSLT stylesheet.");
    // The error may say that reading failed, but it must not quote the file's contents.
    EXPECT_EQ(applied.error.find("local file"), std::string::npos) << applied.error;
    Applied imported = run_xslt(stylesheet("<xsl:import href=\"" + uri +
                                           "\"/><xsl:template match=\"/\"><r/></xsl:template>"));
    EXPECT_FALSE(imported.result);
    EXPECT_EQ(sentence(imported.error), "Error when parsing XSLT stylesheet.");
  }

  // The same names read from the run's archive.
  std::string zip = vel_test::make_zip(
      {{"secret.xml", "<secret>from the layout</secret>"},
       {"parts/common.xsl", stylesheet("<xsl:template name=\"common\"><common/></xsl:template>")}});
  // The archive holds its own secret.xml with different contents, so the result shows which source
  // was read.
  VelZipArchivePtr archive(vel_zip_open_archive_for_reading_from_buffer(zip.data(), zip.size()));
  ASSERT_TRUE(archive);
  Applied applied =
      run_xslt(stylesheet("<xsl:import href=\"parts/common.xsl\"/><xsl:template match=\"/\"><r>"
                          "<xsl:copy-of select=\"document('secret.xml')\"/><xsl:call-template "
                          "name=\"common\"/></r></xsl:template>"),
               archive.get());
  ASSERT_TRUE(applied.result) << applied.error;
  // document() returned the archive entry, and the import resolved inside the archive as well.
  EXPECT_EQ(dump(applied.result.get(), "/r"), "<r><secret>from the layout</secret><common/></r>");
  // Names that climb out with "..", or that are absolute, are rejected even where they would lead
  // back to an existing entry, as "parts/../secret.xml" would.
  for (const char* uri : {"../secret.xml", "/secret.xml", "parts/../secret.xml"}) {
    applied = run_xslt(stylesheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" +
                                  std::string(uri) + "')\"/></r></xsl:template>"),
                       archive.get());
    EXPECT_FALSE(applied.result) << uri;
  }
}

// The built-in stylesheet over the rich report.
class BuiltInStylesheet : public PrintoutLayouts {
 protected:
  VelPrintoutTransformerResultPtr run() {
    // A failed run returns null, and the expectation then prints the transformer's error.
    VelPrintoutTransformerResultPtr result = vel_printout_transformer_run(params);
    EXPECT_TRUE(result) << vel_error_get();
    return result;
  }
};

TEST_F(BuiltInStylesheet, MarkupHasNoTextBetweenCommands) {
  VelPrintoutTransformerResultPtr result = run();
  ASSERT_TRUE(result);
  // The built-in stylesheet has no layout archive, but the renderer holds configurations up to
  // index 4.
  EXPECT_FALSE(result->layout_archive);
  ASSERT_TRUE(result->view_renderer);
  EXPECT_NE(vel_printout_view_renderer_get_config(*result->view_renderer, 4), nullptr);
  xmlDoc* markup = result->markup_document.get();
  EXPECT_EQ(dump(markup, "/markup/metadata"), "<metadata><title>OBJ-17</title></metadata>");
  // Whitespace-only text nodes are allowed only inside paragraphs.
  EXPECT_EQ(dump(markup, "//commands//text()[normalize-space() = '' and not(parent::paragraph)]"),
            "");
  EXPECT_EQ(dump(markup, "/markup/commands/on-every-page"),
            "<on-every-page><page-margins top=\"15mm\" left=\"20mm\" right=\"20mm\" "
            "bottom=\"10mm\"/><box alignment=\"bottom left\" trim-top-margin=\"true\">"
            "<paragraph font=\"footer\" type-alignment=\"centered\">Created with Velmoranth - "
            "for more information visit https://velmoranth.org</paragraph>"
            "<vertical-margin size=\"1.5mm\"/><paragraph font=\"footer\" "
            "type-alignment=\"centered\">OBJ-17    Page <page-number/></paragraph></box>"
            "<page-margins bottom=\"10mm\"/></on-every-page>");
  // The union returns view-image elements directly under commands together with view-image
  // attributes anywhere. Only attributes appear, so no view-image element sits directly under
  // commands, and the five images use indices 0 to 4.
  EXPECT_EQ(dump(markup, "/markup/commands/view-image | //view-image/@view-image"),
            " view-image=\"0\" view-image=\"1\" view-image=\"2\" view-image=\"3\" "
            "view-image=\"4\"");
  // A close-up page of a named view; the see-the-text-page line of the back.
  EXPECT_EQ(dump(markup, "(//paragraph[@font = 'view header'])[3]"),
            "<paragraph font=\"view header\">Front: Close-up C</paragraph>");
  EXPECT_EQ(dump(markup, "(//paragraph[starts-with(., '* ')])[last()]"),
            "<paragraph font=\"regular text\">* See text page for comments on marks.</paragraph>");
  // Checkbox runs around a text field.
  EXPECT_EQ(dump(markup, "(//table)[1]/row[2]/cell[2]"),
            "<cell top-padding=\"2.5mm\" left-padding=\"2.5mm\" right-padding=\"2.5mm\" "
            "bottom-padding=\"2.5mm\" field-margin=\"2.5mm\"><checkbox-group font=\"regular "
            "text\" symbol-width=\"9\" symbol-height=\"9\"><checkbox symbol-image=\"checkbox "
            "on\">Canvas</checkbox><checkbox symbol-image=\"checkbox off\">Panel</checkbox>"
            "</checkbox-group><text-field font=\"regular text\">Lined in 1950</text-field>"
            "<checkbox-group font=\"regular text\" symbol-width=\"9\" symbol-height=\"9\">"
            "<checkbox symbol-image=\"checkbox off\">Paper</checkbox></checkbox-group></cell>");

  // Swedish, without identifier, report type or page numbers: the title
  // falls back and the footer box keeps only the credit line.
  std::unique_ptr<VelSettings> swedish = make_settings({"sv"});
  // These changes to params stay in effect for the rest of this test.
  params.settings = swedish.get();
  params.identifier.reset();
  params.options.show_report_type = false;
  params.options.show_page_numbers = false;
  params.options.show_comments_on_view_pages = true;
  result = run();
  ASSERT_TRUE(result);
  markup = result->markup_document.get();
  EXPECT_EQ(dump(markup, "/markup/metadata/title/text()"), "Velmoranth report");
  EXPECT_EQ(dump(markup, "(//paragraph[@font = 'view header'])[3]"),
            "<paragraph font=\"view header\">Framsida: N\xC3\xA4rbild C</paragraph>");
  EXPECT_EQ(dump(markup, "(//paragraph[starts-with(., '* ')])[last()]"),
            "<paragraph font=\"regular text\">* Kommentarer till markeringar:</paragraph>");
  // The comments table is padded as the text sheet's tables are: an ID never
  // runs into its comment.
  const std::string padded =
      " top-padding=\"2.5mm\" left-padding=\"2.5mm\" right-padding=\"2.5mm\" "
      "bottom-padding=\"2.5mm\"";
  // The first cell of the comments table carries only the four paddings, and the second adds a
  // field margin.
  EXPECT_EQ(dump(markup, "(//table)[last()]/row[1]/cell[1]/@*"), padded);
  EXPECT_EQ(dump(markup, "(//table)[last()]/row[1]/cell[2]/@*"),
            padded + " field-margin=\"2.5mm\"");
}

TEST_F(BuiltInStylesheet, SignedCustomLayoutRunsItsOwnStylesheet) {
  // The test key lets the signed package below be accepted.
  install_test_key();
  const std::string layout_xml =
      "<layout type=\"custom markup transform\" generation=\"1\"><name lang=\"en\">Own</name>"
      "<language tag=\"de\"/><language tag=\"en-uk\"/></layout>";
  // The stylesheet imports lib/title.xsl and reads texts.xml, both resolved inside the package.
  // The check on simple-data would emit <error/>, and the expected output shows it does not.
  const std::string xslt = stylesheet(
      "<xsl:import href=\"lib/title.xsl\"/>"
      "<xsl:template match=\"/\"><markup><metadata><xsl:call-template name=\"title\"/>"
      "</metadata><commands><xsl:for-each select=\"model/view-page\"><view-image "
      "view-image=\"{@view-image}\"/></xsl:for-each><xsl:copy-of "
      "select=\"document('texts.xml')/texts/*\"/><xsl:if test=\"model/simple-data\"><error/>"
      "</xsl:if></commands></markup></xsl:template>",
      "xmlns:v=\"https://velmoranth.org/extensions\" exclude-result-prefixes=\"v\"");
  const std::string title = stylesheet(
      "<xsl:template name=\"title\"><title><xsl:value-of select=\"v:upper-case(/model/identifier)"
      "\"/>/<xsl:value-of select=\"/model/@layout-language\"/></title></xsl:template>",
      "xmlns:v=\"https://velmoranth.org/extensions\" exclude-result-prefixes=\"v\"");
  std::string file = package("own.layout",
                             {{"layout.xml", layout_xml},
                              {"markup.xsl", xslt},
                              {"lib/title.xsl", title},
                              {"texts.xml", "<texts><page-break/></texts>"}},
                             true);
  std::unique_ptr<VelLayoutSummary> layout = vel_layout_summary_read_from_file(file);
  ASSERT_TRUE(layout) << vel_error_get();
  params.layout = layout.get();
  params.identifier = "obj-17";
  VelPrintoutTransformerResultPtr result = run();
  ASSERT_TRUE(result);
  // A custom layout's result keeps its archive, which the built-in stylesheet's result lacks.
  EXPECT_TRUE(result->layout_archive);
  // The title shows the identifier upper-cased by the extension, followed by the layout language
  // chosen for the run.
  EXPECT_EQ(dump(result->markup_document.get(), "/markup"),
            "<markup><metadata><title>OBJ-17/en-uk</title></metadata><commands>"
            "<view-image view-image=\"0\"/><view-image view-image=\"1\"/><view-image "
            "view-image=\"2\"/><view-image view-image=\"3\"/><view-image view-image=\"4\"/>"
            "<page-break/></commands></markup>");

  // A stylesheet given in place of the layout's runs under the same rules.
  VelXmlDocPtr replacement = parse(
      stylesheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('texts.xml')\"/>"
                 "</r></xsl:template>"));
  // The replacement document is handed over by move. It runs against the same package, so
  // texts.xml still resolves.
  result = vel_printout_transformer_run_with_stylesheet(params, std::move(replacement));
  ASSERT_TRUE(result) << vel_error_get();
  EXPECT_EQ(dump(result->markup_document.get(), "/r"), "<r><texts><page-break/></texts></r>");
  // Naming the package file by its path on disk fails the transform, just as other local paths do.
  replacement = parse(stylesheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" +
                                 path("own.layout") + "')\"/></r></xsl:template>"));
  EXPECT_FALSE(vel_printout_transformer_run_with_stylesheet(params, std::move(replacement)));
  EXPECT_EQ(sentence(vel_error_get()), "Error when applying XSLT stylesheet.");
}

TEST_F(BuiltInStylesheet, NothingToPrintIsAPlainSentence) {
  // Without a report, the error is one plain sentence, with no blank line and no captured text.
  params.report = nullptr;
  EXPECT_FALSE(vel_printout_transformer_run(params));
  EXPECT_STREQ(vel_error_get(), "Nothing to print: no object file, report type or report.");
}

// A signed layout whose stylesheet exhausts its memory: the print fails with
// the budget's sentence and the caller, with its unsaved changes to the
// object file, goes on: the next print runs and the file saves as edited.
TEST_F(BuiltInStylesheet, ALayoutThatExhaustsMemoryLeavesTheUnsavedFileIntact) {
  // Under AddressSanitizer the 64 MiB budget cannot be measured meaningfully, so the test is
  // skipped.
  if (vel_test::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's allocator reserves address space by the gigabyte";
  }
  install_test_key();
  // Each level of grow doubles s, so after n levels it is 2^n times its start. Starting from one
  // byte, 2^26 bytes (64 MiB) is reached at level 26 of 40.
  const std::string hog = stylesheet(
      "<xsl:template name=\"grow\"><xsl:param name=\"n\"/><xsl:param name=\"s\"/><xsl:choose>"
      "<xsl:when test=\"$n &gt; 0\"><xsl:call-template name=\"grow\">"
      "<xsl:with-param name=\"n\" select=\"$n - 1\"/>"
      "<xsl:with-param name=\"s\" select=\"concat($s, $s)\"/></xsl:call-template></xsl:when>"
      "<xsl:otherwise><markup><xsl:value-of select=\"string-length($s)\"/></markup>"
      "</xsl:otherwise></xsl:choose></xsl:template><xsl:template match=\"/\">"
      "<xsl:call-template name=\"grow\"><xsl:with-param name=\"n\" select=\"40\"/>"
      "<xsl:with-param name=\"s\" select=\"model/identifier\"/></xsl:call-template>"
      "</xsl:template>");
  std::string file = package(
      "hog.layout",
      {{"layout.xml",
        "<layout type=\"custom markup transform\" generation=\"1\"><name lang=\"en\">Hog</name>"
        "<language tag=\"en-uk\"/></layout>"},
       {"markup.xsl", hog}},
      true);
  std::unique_ptr<VelLayoutSummary> layout = vel_layout_summary_read_from_file(file);
  ASSERT_TRUE(layout) << vel_error_get();
  // The object file is changed only in memory before the failing run.
  params.object_file->object_id = "edited, not saved";

  // The current limits are copied with only the budget changed; the scope object applies them for
  // the rest of this test.
  korrin_xslt_limits limits = korrin_xslt_get_limits();
  limits.memory_budget_mib = 64;
  korrin_xslt_limits_scope budget(limits);
  params.layout = layout.get();
  EXPECT_FALSE(vel_printout_transformer_run(params));
  EXPECT_STREQ(vel_error_get(),
               "Error when applying XSLT stylesheet.\n\n"
               "The transform used more memory than its budget of 64 MiB.");

  // Without a layout, the built-in stylesheet runs again, so the failure left nothing behind that
  // blocks the next print.
  params.layout = nullptr;
  EXPECT_TRUE(run());
  const std::string saved = path("saved.velmoranth");
  ASSERT_TRUE(vel_object_file_io_write(*params.object_file, saved)) << vel_error_get();
  std::unique_ptr<VelObjectFile> reread = vel_object_file_io_read(saved);
  ASSERT_TRUE(reread) << vel_error_get();
  // The edit made before the failed run is written and read back unchanged.
  EXPECT_EQ(reread->object_id, "edited, not saved");
}

}  // namespace
