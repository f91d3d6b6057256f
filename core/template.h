// Templates: the structure of new object files (their codesets, the form of
// the basic data and the report types with their text-sheet segments), kept
// as ISO-8859-1 XML files (*.template) in the workspace's templates folder.
// The reader still takes the older element names of earlier releases.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/langstr.h"
#include "core/list.h"
#include "core/settings.h"
#include "core/text_sheet.h"

struct VelWorkspace;

struct VelTemplateCodeset : VelListNode<VelTemplateCodeset> {
  // ISO-8859-1: a plain entry name of the workspace's codesets folder.
  std::string file_name;
};

struct VelTemplateReportType : VelListNode<VelTemplateReportType> {
  VelLangstr name;
  // Structure only: their text fields are empty and checkboxes unselected.
  VelList<VelTextSheetSegment> segments;
};

struct VelTemplate {
  VelLangstr name;      // required in files
  VelLangstr author;    // empty when there is none
  std::string version;  // ISO-8859-1; empty when not set
  VelList<VelTemplateCodeset> codesets;
  // Header-less; the only part of a template that carries contents. Never null.
  std::unique_ptr<VelTextSheetSegment> basic_data;
  VelList<VelTemplateReportType> report_types;
};

struct VelTemplateListEntry : VelListNode<VelTemplateListEntry> {
  std::string path;     // UTF-8
  std::string ui_text;  // UTF-8
};

using VelTemplateList = VelList<VelTemplateListEntry>;

// No name, author or version, no codesets, an empty header-less basic-data
// segment, no report types.
std::unique_ptr<VelTemplate> vel_template_new();
void vel_template_destroy(VelTemplate* templ);
VelTemplateCodeset* vel_template_add_codeset(VelTemplate& templ,
                                             std::unique_ptr<VelTemplateCodeset> codeset);
VelTemplateReportType* vel_template_add_report_type(VelTemplate& templ,
                                                    std::unique_ptr<VelTemplateReportType> type);

std::unique_ptr<VelTemplateCodeset> vel_template_codeset_new(const std::string& file_name);
// Unlinks the entry and hands it back; nothing is freed.
std::unique_ptr<VelTemplateCodeset> vel_template_codeset_remove(VelTemplateCodeset* codeset);
// Unlinks and frees; null is accepted.
void vel_template_codeset_destroy(VelTemplateCodeset* codeset);

std::unique_ptr<VelTemplateReportType> vel_template_report_type_new(const VelLangstr& name);
// Deep copy of the name and every segment, unlinked; null only when memory
// runs out.
std::unique_ptr<VelTemplateReportType> vel_template_report_type_clone(
    const VelTemplateReportType& type);
VelTextSheetSegment* vel_template_report_type_add_segment(
    VelTemplateReportType& type, std::unique_ptr<VelTextSheetSegment> segment);
std::unique_ptr<VelTemplateReportType> vel_template_report_type_remove(VelTemplateReportType* type);
void vel_template_report_type_destroy(VelTemplateReportType* type);

// Null with the error text, ending in "Error loading template file." or
// "Error parsing template file.".
std::unique_ptr<VelTemplate> vel_template_io_read_from_file(const std::string& path);
// Replaces the file safely: a failed write leaves an earlier file as it was
// and no partial file.
bool vel_template_io_write_to_file(const VelTemplate& templ, const std::string& path);
// The file's bytes into the stream, for a caller that commits them itself;
// false with the error text.
bool vel_template_io_write_to_stream(const VelTemplate& templ, FILE* file);
// "Name (Author) Version" of the template file in the preferred language of
// the settings (null settings: the first translations); nullopt with the
// error text when the file cannot be read.
std::optional<std::string> vel_template_io_get_ui_text(const VelSettings* settings,
                                                       const std::string& path);

// Every readable "*.template" file of the workspace's templates folder (any
// letter case), in listing order, with its UI text in the preferred language
// of the workspace's settings. An unreadable folder gives an empty list; null
// only when memory runs out.
std::unique_ptr<VelTemplateList> vel_template_list_load(const VelWorkspace& workspace);

std::unique_ptr<VelTemplateList> vel_template_list_new();
void vel_template_list_destroy(VelTemplateList* list);
VelTemplateListEntry* vel_template_list_add_entry(VelTemplateList& list,
                                                  std::unique_ptr<VelTemplateListEntry> entry);
// The entry at a 0-based position, or null.
VelTemplateListEntry* vel_template_list_get_entry(const VelTemplateList& list, int index);
std::unique_ptr<VelTemplateListEntry> vel_template_list_entry_new(const std::string& path,
                                                                  const std::string& ui_text);
std::unique_ptr<VelTemplateListEntry> vel_template_list_entry_remove(VelTemplateListEntry* entry);
void vel_template_list_entry_destroy(VelTemplateListEntry* entry);
