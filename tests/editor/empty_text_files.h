// Object files in which one optional text or list is empty: a full file with
// every text and list filled, and the changes that empty each one in turn.
// Every one of them is a valid file that the programs must open, print,
// export and list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/object_file.h"

namespace vel_test {

// The parts of the full file that the changes reach. Report type "Survey"
// (ongoing) has views front and back; the dated earlier report shows both,
// the ongoing one (the last) shows front first. Mark 1 is drawn in the earlier
// report and carried on in the ongoing one, mark 2 only in the ongoing one.
struct FullObjectFile {
  std::unique_ptr<VelObjectFile> file;
  VelCodeset* codeset = nullptr;
  VelReportType* type = nullptr;
  VelView* front = nullptr;
  VelView* back = nullptr;
  VelMark* mark1 = nullptr;
  VelMark* mark2 = nullptr;
  VelReport* earlier = nullptr;
  VelReport* ongoing = nullptr;
  VelViewAppearance* earlier_front = nullptr;
  VelViewAppearance* shown = nullptr;  // the ongoing report's front view
  VelMarkAppearance* shown_mark1 = nullptr;
  VelMarkAppearance* shown_mark2 = nullptr;
  VelTextSheetSegment* segment = nullptr;  // the ongoing report's one segment
};

FullObjectFile make_full_object_file();

struct EmptiedFile {
  std::string what;
  std::function<void(FullObjectFile&)> empty;
};

// Each optional text emptied in turn, each optional list emptied in turn, and
// everything at once.
std::vector<EmptiedFile> emptied_files();

}  // namespace vel_test
