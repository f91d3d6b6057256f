// The legacy generator's inputs for its tests and the office-suite test: the
// rich object file with what the legacy document shows besides (an earlier
// report's remark, an erased mark with its label, a hidden label), the
// parameters that print it, and the OpenDocument layout of
// tests/data/legacy/odt as a legacy layout file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/layout.h"
#include "core/remark.h"
#include "printing/legacy_printout_generator.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"

namespace legacy_fixtures {

inline VelMarkAppearance* appearance_of(VelViewAppearance& view, int32_t number) {
  for (VelMarkAppearance* appearance : view.mark_appearances) {
    if (appearance->mark->number == number) return appearance;
  }
  return nullptr;
}

inline void add_remark(VelRemarkList& list, const std::string& code, const std::string& en) {
  auto remark = vel_remark_new();
  remark->code = code;
  remark->description = printout_fixtures::text(en);
  vel_remark_list_add_remark_sorted(list, std::move(remark));
}

// The rich object, and: mark 2 of the first report uses A3, which its locked
// list describes (so A3 was used before the printed report only); erased
// mark 4 has its label placed; mark 3's label is hidden in the printed report.
inline printout_fixtures::RichObject make_object() {
  printout_fixtures::RichObject o = printout_fixtures::make_rich_object();
  VelViewAppearance* first_front = o.first_report->view_appearances.first();
  auto tag = vel_remarktag_new();
  tag->x = 230;  // beside the mark's outline around (200, 300)
  tag->y = 335;
  auto code = vel_remarktag_code_new();
  code->code = "A3";
  vel_remarktag_add_code(*tag, std::move(code));
  vel_mark_appearance_add_remarktag(*appearance_of(*first_front, 2), std::move(tag));
  add_remark(o.first_report->remark_list, "A3", "Yellowed varnish");
  add_remark(o.file->active_remark_list, "A3", "Yellowed varnish");
  // The erased mark's own label, where the first report showed it.
  VelMarkAppearance* erased = appearance_of(*first_front, 4);
  erased->mark->id_placed = true;
  erased->mark->id_x = erased->id_x;
  erased->mark->id_y = erased->id_y;
  appearance_of(*o.front, 3)->id_shown = false;
  return o;
}

// The front whole (with its extra copy), its close-ups 3 and 1, and the back;
// erased marks shown, with the text sheet, on A4 portrait.
inline VelLegacyPrintoutGeneratorParams make_params(const printout_fixtures::RichObject& o,
                                                    const VelSettings* settings,
                                                    const VelLegacyLayoutSummary* layout) {
  VelLegacyPrintoutGeneratorParams p;
  p.object_file = o.file.get();
  p.report_type = o.type;
  p.report = o.report;
  p.display.show_erased_marks = true;
  p.settings = settings;
  p.layout = layout;
  p.paper_id = "A4_P";
  p.include_text_sheet = true;
  p.views = {o.front, o.front, o.front, o.back};
  p.closeups = {nullptr, o.closeup_3, o.closeup_1, nullptr};
  return p;
}

inline std::string data_path(const std::string& name) {
  return std::string(VEL_TEST_DATA_DIR) + "/legacy/" + name;
}

// The OpenDocument layout written as a legacy layout file at the path, and
// its summary as the dialogs read it.
inline std::unique_ptr<VelLegacyLayoutSummary> write_odt_layout(const std::string& path) {
  vel_test::ZipEntries entries;
  for (const char* name :
       {"layout.xml", "start.xml", "mimetype", "manifest.xsl", "content.xsl", "pictures.xsl"}) {
    std::string bytes = vel_test::read_all(data_path(std::string("odt/") + name));
    EXPECT_FALSE(bytes.empty()) << name;
    entries.emplace_back(name, bytes);
  }
  EXPECT_TRUE(vel_test::write_all(path, vel_test::make_zip(entries)));
  std::unique_ptr<VelLegacyLayoutSummary> summary = vel_legacy_layout_read_summary(path);
  EXPECT_NE(summary, nullptr);
  return summary;
}

}  // namespace legacy_fixtures
