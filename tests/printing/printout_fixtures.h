// A rich object file for the transformer's tests, the velprint tool and the
// benchmark: two codesets, one report type with two views and two reports,
// marks with remark tags, comments and removal comments, close-ups in an
// unsorted order and a text sheet with text fields and checkbox runs.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object_file.h"
#include "core/settings.h"
#include "core/error.h"
#include "core/package.h"
#include "printing/printout_transformer.h"
#include "tests/test_support.h"

namespace printout_fixtures {

// Every record the tests reach for by name.
struct RichObject {
  std::unique_ptr<VelObjectFile> file;
  VelReportType* type = nullptr;
  VelReport* first_report = nullptr;
  VelReport* report = nullptr;  // the printed (latest, ongoing) report
  VelViewAppearance* front = nullptr;
  VelViewAppearance* back = nullptr;
  VelCloseup* closeup_3 = nullptr;
  VelCloseup* closeup_1 = nullptr;
};

VelLangstr text(const std::string& en, const std::string& sv = "");

// View "Front" (extra copy without close-ups; close-ups 3 and then 1; marks
// 5, 3 and 2 in that order; mark 4 erased in the printed report) and view
// "Back" (mark 6). Codes: mark 5 "A1" and "B1", mark 3 "A2", mark 6 "C1";
// codeset 1 holds A1, A2, A3; codeset 2 holds B1, B2.
RichObject make_rich_object();

// The rich object written as an object file into the folder; its path.
std::string write_rich_object_file(const std::string& folder);

// Params for the object's printed report with everything shown.
VelPrintoutTransformerParams make_params(const RichObject& object, const VelSettings* settings);

// A settings record preferring the languages in order.
std::unique_ptr<VelSettings> make_settings(const std::vector<std::string>& languages);

// An unsigned simple layout package of the current engine with its name in
// English; true when written.
bool write_simple_layout_package(const std::string& path, const std::string& name);

// Every node that the XPath expression selects, serialised and joined.
std::string dump(xmlDoc* document, const char* xpath);

// Layout packages written into a folder of their own, with the test key as
// the data folder's verifying key.
class PrintoutLayouts : public vel_test::TempFolderTest {
 protected:
  void SetUp() override {
    const std::string data_dir = dir_ + "/data";
    ASSERT_EQ(g_mkdir(data_dir.c_str(), 0700), 0);
    data_env_ = std::make_unique<vel_test::ScopedEnv>("VELMORANTH_DATA_DIR", data_dir);
    vel_error_clear();
  }

  void install_test_key() {
    const std::string key_path = dir_ + "/data/" + VEL_PACKAGE_PUBLIC_KEY_FILE_NAME;
    const std::string& key = vel_test::test_keys().public_key;
    ASSERT_TRUE(g_file_set_contents(key_path.c_str(), key.data(), key.size(), nullptr));
  }

  // A package of the entries; the path.
  std::string package(const std::string& name, const vel_test::ZipEntries& entries, bool sign) {
    std::string zip = vel_test::make_zip(entries);
    std::string file = path(name);
    const std::string* key = sign ? &vel_test::test_keys().private_key : nullptr;
    EXPECT_TRUE(vel_package_encode_to_file(
        file, VEL_PACKAGE_KIND_LAYOUT, sign ? VEL_PACKAGE_FLAG_SIGNED : VEL_PACKAGE_FLAG_UNSIGNED,
        vel_disguise_generate_key(), key != nullptr ? key->data() : nullptr,
        key != nullptr ? key->size() : 0, zip.data(), zip.size()))
        << vel_error_get();
    return file;
  }

  std::unique_ptr<VelLayoutSummary> simple_layout(const std::string& width,
                                                  const std::string& height, bool logo) {
    std::string file = package(
        "simple.layout",
        {{"layout.xml",
          "<layout type=\"simple\" generation=\"1\"><name lang=\"en\">Plain</name></layout>"},
         {"crest.png", "not read here"}},
        false);
    std::unique_ptr<VelLayoutSummary> layout = vel_layout_summary_new(file, VEL_LAYOUT_TYPE_SIMPLE);
    if (logo) {
      layout->logo_image_file_name = "crest.png";
      layout->logo_image_file_type = VEL_FILE_TYPE_PNG;
      layout->logo_placement = VEL_LOGO_PLACEMENT_ALIGN_RIGHT;
      layout->logo_width = width;
      layout->logo_height = height;
    }
    layout->footer_text = text("Harbour Museum, conservation department", "Hamnmuseet");
    return layout;
  }

  std::unique_ptr<vel_test::ScopedEnv> data_env_;
  std::unique_ptr<VelSettings> settings = make_settings({"en"});
  RichObject object = make_rich_object();
  VelPrintoutTransformerParams params = make_params(object, settings.get());
};

}  // namespace printout_fixtures
