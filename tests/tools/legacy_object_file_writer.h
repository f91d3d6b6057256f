// Test-only writer of object files in the older format versions, so that the
// reader can be tested against files no program of ours writes any more. It
// shares no code with the reader, so that the two cannot share a mistake; what
// each version stores is listed below.
//
// Supported versions are 9 to 22; 22 is the current layout. A model field that
// a version has no place for is left out (inventory IDs before 22, report
// identifiers before 22, codeset versions before 16, close-ups and view comments
// before 19 or 20, text sheets before 15, ...), and the file then holds what an
// old program would have written for the same object:
//
// - Before 21 there is exactly one report type and no report-type name; every
//   view carries its own image, and the basic data and the active remark list
//   are not stored: when the type is ongoing or has no report yet, the
//   object's basic data is written as the latest report's leading segment (and
//   in 19 and 20 the active remark list as its remark list).
// - Before 21 a report's text sheet has at most one segment besides its leading
//   one, without header; before 18 every row holds exactly one text field.
// - Before 19 marks are stored with the report in which they first appear,
//   with the position of the report in which they disappear (0 for never);
//   their look is the one of that first report, and a mark may not come back
//   after it disappeared. Remark tags carry the full remarks, looked up in the
//   report's remark list (the active one when the report is live).
// - Before 18 a report type without report holds no report in the file: its
//   one working report only gives the view names (taken, like the names of
//   all later reports, from the first report) and, from 15, the working text
//   sheet written after the reports.
// - Before 12 positions are stored in sixteenths of a pixel (rounded); in 12
//   to 14 a negative coordinate is stored with 2^28 added.
// - Figure points are written with the figure's pending move offset added.
//
// Texts are written as they are: the generator does not check lengths or
// characters, so tests can also make files that readers must refuse.
#pragma once

#include <cstdint>
#include <string>

#include "core/object_file.h"

// The whole file in the given version, in memory. False with the error text
// set when the version is not supported or the model cannot be expressed in it.
bool legacy_object_file_write_to_memory(const VelObjectFile& file, uint32_t version,
                                        std::string& bytes);
// The same, written to the UTF-8 path.
bool legacy_object_file_write(const VelObjectFile& file, uint32_t version, const std::string& path);
