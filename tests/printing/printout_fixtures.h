// A rich object file for the transformer's tests, the velprint tool and the
// benchmark: two codesets, one report type with two views and two reports,
// marks with remark tags, comments and removal comments, close-ups in an
// unsorted order and a text sheet with text fields and checkbox runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/object_file.h"
#include "core/settings.h"
#include "printing/printout_transformer.h"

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

// Params for the object's printed report with everything shown.
VelPrintoutTransformerParams make_params(const RichObject& object, const VelSettings* settings);

// A settings record preferring the languages in order.
std::unique_ptr<VelSettings> make_settings(const std::vector<std::string>& languages);

}  // namespace printout_fixtures
