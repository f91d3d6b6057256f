// What both bulk printing engines and single printing start from: the
// selected rows of the print source, their files and the report type names
// merged over them. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "core/langstr.h"
#include "core/object_file.h"
#include "organiser/organiser_context.h"

// One selected row of the print source: its object ID and the path of its
// file there.
struct PrintSourceFile {
  std::string object_id;  // ISO-8859-1
  std::string path;       // UTF-8
  bool present = false;
};

// The list of the print source (the workspace's or the archive's page), or
// null before it is built.
GtkTreeView* print_source_list(OrganiserContext& context);

// The selected rows of the print source in selection order; rows whose ID
// has no ISO-8859-1 form are left out.
std::vector<PrintSourceFile> selected_print_source_files(OrganiserContext& context);
// "your workspace" or "the archive".
const char* print_source_where(const OrganiserContext& context);

// Shows "The object file for %s is no longer in %s. Perhaps someone has
// removed it?" unless the file is present; true when it is.
bool check_print_source_file(const OrganiserContext& context, const PrintSourceFile& file);

// Reads the object file without its image data, for the scans before bulk
// printing, which need its ID and report types only; every file is read
// whole again when it is printed. Null with the error text (refined when
// memory ran out).
std::unique_ptr<VelObjectFile> read_object_file_structure(const std::string& path);

// Adds the name to the merged list: merged into the first entry it can be
// merged with, else appended as a copy.
void bulk_printing_utils_merge_report_type_name(std::vector<VelLangstr>& merged,
                                                const VelLangstr& name);
// The file's first report type whose name is a subset of the chosen merged
// name, or null.
VelReportType* find_report_type_for_merged_name(const VelObjectFile& file,
                                                const VelLangstr& merged_name);
// The report type's latest report, or null while its first report was never
// started: the working report it then holds is no report to print.
VelReport* printable_report_of(const VelReportType& type);
