// Importing a CSV table of object files: the validation of the table against
// the workspace and its templates, the error text it makes, and the creation
// of one object file per record. No display needed, so the window and the
// test tool share every step. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/csv.h"
#include "core/progress.h"
#include "core/template.h"
#include "core/text_sheet.h"
#include "core/workspace.h"
#include "toolkit/window_stack.h"

// The header texts with a meaning of their own.
inline constexpr const char* kCsvHeaderJpeg = "JPEG";
inline constexpr const char* kCsvHeaderObjectId = "Object ID";
inline constexpr const char* kCsvHeaderTemplate = "Template";

// The text tags of the error text and the scale of the small gaps (1.2 to
// the power -6).
inline constexpr const char* kCsvTagBold = "bold";
inline constexpr const char* kCsvTagTiny = "tiny";
inline constexpr double kCsvTinyScale = 0.33489797668037974;

// One table read for import, with what validation and creation need.
struct CsvImport {
  std::string csv_path;  // UTF-8
  const VelWorkspace* workspace = nullptr;
  std::unique_ptr<VelCsvTable> table;
  std::unique_ptr<VelTemplateList> templates;
  // Templates read by file name (UTF-8); null for a name no template reads
  // from, so a name missing in many records is looked for once.
  std::map<std::string, std::unique_ptr<VelTemplate>> template_cache;
  // The path (UTF-8) chosen in the drop-down; used without a Template column.
  std::optional<std::string> chosen_template_path;
};

// Parses and flags the file and loads the workspace's template list; null,
// with "Couldn't read the CSV file:\n\n%s" in front of the error text, when
// the file cannot be parsed.
std::unique_ptr<CsvImport> open_csv_import(const std::string& csv_path,
                                           const VelWorkspace& workspace);

// One heading of the error text and its items (UTF-8), in the order shown.
struct CsvImportHeading {
  std::string heading;
  std::vector<std::string> items;
  bool operator==(const CsvImportHeading&) const = default;
};

// What validation found and what the window shows.
struct CsvImportValidation {
  std::vector<CsvImportHeading> headings;
  bool show_chooser = false;
  bool show_button = false;
  std::string button_label;  // "Create %d object file%s" when shown
  int record_count = 0;
};

// Validates the table against the workspace and the templates (the chosen
// one without a Template column), reading templates into the cache.
CsvImportValidation validate_csv_import(CsvImport& import);

// The error text as the window's buffer holds it: each heading in bold, each
// item plain, and "\n\n" in the tiny tag before every heading and item but
// the first. The tag is null for plain text.
struct CsvErrorTextPiece {
  std::string text;  // UTF-8
  const char* tag = nullptr;
};
std::vector<CsvErrorTextPiece> csv_import_error_text_pieces(
    const std::vector<CsvImportHeading>& headings);
std::string csv_import_error_text(const std::vector<CsvImportHeading>& headings);

// The language tag and the row header of a language-row header (ISO-8859-1),
// split at its first ": "; none when the tag is empty, not ASCII or ends in
// white space.
std::optional<std::pair<std::string, std::string>> split_csv_header(std::string_view header);
// The first row of the segment whose header in exactly that language is the
// row header; null when there is none.
VelTextSheetRow* find_row_for_csv_header(const VelTextSheetSegment& segment, std::string_view tag,
                                         std::string_view row_header);
// The path of a JPEG file name (UTF-8) of the table, in the CSV file's
// folder; none for a name that is not a plain entry name or holds '\'.
std::optional<std::string> get_jpeg_file_path(const std::string& csv_path, std::string_view name);

// "Create object files": one object file per record in the documents folder,
// each failure shown as an error and the next record taken. The busy message
// names the record and counts "i of N"; when `progress` answers false before
// a record, the run stops there. Files written stay.
void create_csv_object_files(VelWindowStack* window_stack, CsvImport& import,
                             const VelProgress& progress = {});
