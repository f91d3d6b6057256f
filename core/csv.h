// CSV files read into a table of records and fields, whatever the encoding
// they were saved in (UTF-8 or UTF-16, with or without a byte-order mark).
// libcsv tokenises; validation then flags what the Latin-1 model cannot hold
// and what lies beyond the header's columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/list.h"

using VelCsvFlag = uint32_t;

enum : VelCsvFlag {
  // The text has no ISO-8859-1 form.
  VEL_CSV_FLAG_NOT_LATIN1 = 1,
  // The table has no records (table only).
  VEL_CSV_FLAG_NO_RECORDS = 2,
  // The field lies beyond the header's field count.
  VEL_CSV_FLAG_BEYOND_HEADER = 4,
};

// Longest field accepted, in bytes of UTF-8.
inline constexpr size_t VEL_CSV_MAX_FIELD_LENGTH = 1000;

struct VelCsvField : VelListNode<VelCsvField> {
  std::string text;  // UTF-8
  VelCsvFlag flags = 0;
};

struct VelCsvRecord : VelListNode<VelCsvRecord> {
  VelList<VelCsvField> fields;
  VelCsvFlag flags = 0;
};

// The first record is the header.
struct VelCsvTable {
  VelList<VelCsvRecord> records;
  VelCsvFlag flags = 0;
};

// The file's table, or null with the error text.
std::unique_ptr<VelCsvTable> vel_csv_parse_file(const std::string& path);
std::unique_ptr<VelCsvTable> vel_csv_parse_utf8_buf(const void* data, size_t length);
std::unique_ptr<VelCsvTable> vel_csv_parse_string(std::string_view text);
// UTF-16 in the machine's byte order.
std::unique_ptr<VelCsvTable> vel_csv_parse_utf16_buf(const char16_t* units, size_t count);

// Sets the flags of every field, record and the table; never fails.
VelCsvTable* vel_csv_validate(VelCsvTable* table);

std::unique_ptr<VelCsvTable> vel_csv_table_new();
// Frees everything; null is accepted.
void vel_csv_table_destroy(VelCsvTable* table);
VelCsvRecord* vel_csv_table_add_record(VelCsvTable& table, std::unique_ptr<VelCsvRecord> record);
// The largest field count of any record; 0 for an empty table.
int vel_csv_table_get_max_field_count(const VelCsvTable& table);

std::unique_ptr<VelCsvRecord> vel_csv_record_new();
// Unlinks and frees; null is accepted.
void vel_csv_record_destroy(VelCsvRecord* record);
// Unlinks the record from its table and hands it back.
std::unique_ptr<VelCsvRecord> vel_csv_record_remove(VelCsvRecord* record);
VelCsvField* vel_csv_record_add_field(VelCsvRecord& record, std::unique_ptr<VelCsvField> field);
// 0-based; null past the end.
VelCsvField* vel_csv_record_get_field(const VelCsvRecord& record, int index);
int vel_csv_record_get_field_count(const VelCsvRecord& record);

std::unique_ptr<VelCsvField> vel_csv_field_new(std::string_view text = {});
// Unlinks and frees; null is accepted.
void vel_csv_field_destroy(VelCsvField* field);
std::unique_ptr<VelCsvField> vel_csv_field_remove(VelCsvField* field);
// The position in its record, from 0.
int vel_csv_field_get_index(const VelCsvField& field);
