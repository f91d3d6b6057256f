// CSV files read into a table of records and fields, whatever the encoding
// they were saved in (UTF-8 or UTF-16, with or without a byte-order mark).
// libcsv tokenises; validation then flags what the Latin-1 model cannot hold
// and what lies beyond the header's columns.
//
// The table is compact, because an import file may hold a million records or
// fifty million empty fields: one text holds the bytes of every field back to
// back, a field is its length and flags in two bytes, its offset the sum of
// the lengths since the nearest of the offsets kept for every
// VEL_CSV_OFFSET_STRIDE fields, and a record is a run of the table's fields.
// No field has a heap block of its own; a caller that needs a std::string
// makes one from the field's text. Parsing refuses data whose table would
// cost more than three times its size and 64 MiB, so that a file read whole
// and its table stay within four times the file: only records shorter than
// about a dozen bytes come near that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// Fields between two kept offsets.
inline constexpr uint32_t VEL_CSV_OFFSET_STRIDE = 32;

struct VelCsvTable;

// One field: how many bytes of the table's text it holds. Its place in the
// table's field array locates them (vel_csv_record_get_field_text).
struct VelCsvField {
  uint16_t length : 10 = 0;  // at most VEL_CSV_MAX_FIELD_LENGTH
  uint16_t flags : 6 = 0;    // VelCsvFlag bits
};
static_assert(sizeof(VelCsvField) == 2);

// One record: `field_count` fields of the table from `first_field` on. A
// record stays where it is until its table gains or loses a record.
struct VelCsvRecord {
  VelCsvTable* table = nullptr;
  uint32_t first_field = 0;
  uint32_t field_count = 0;
  VelCsvFlag flags = 0;

  // The neighbouring records of the table, or null at either end, as list
  // records have them.
  const VelCsvRecord* next_record() const;
  const VelCsvRecord* prev_record() const;
};

// The first record is the header. Records point back at their table, so a
// table is neither copied nor moved.
struct VelCsvTable {
  VelCsvTable() = default;
  VelCsvTable(const VelCsvTable&) = delete;
  VelCsvTable& operator=(const VelCsvTable&) = delete;

  // The fields' bytes, back to back.
  std::string text;
  // Record after record.
  std::vector<VelCsvField> fields;
  // The text offset of every VEL_CSV_OFFSET_STRIDE-th field, from the first.
  std::vector<uint32_t> field_offsets;
  // In the file's order.
  std::vector<VelCsvRecord> records;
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
// Appends an empty record; records taken earlier may move.
VelCsvRecord* vel_csv_table_add_record(VelCsvTable& table);
// Appends a field to the last record, which is made when there is none.
// False, changing nothing, for a field longer than VEL_CSV_MAX_FIELD_LENGTH or
// a table whose text would outgrow its offsets.
bool vel_csv_table_add_field(VelCsvTable& table, std::string_view text);
int vel_csv_table_get_record_count(const VelCsvTable& table);
// 0-based; null past either end.
const VelCsvRecord* vel_csv_table_get_record(const VelCsvTable& table, int index);
// The largest field count of any record; 0 for an empty table.
int vel_csv_table_get_max_field_count(const VelCsvTable& table);

// Takes the record out of its table; later records move up. Null is accepted.
void vel_csv_record_remove(const VelCsvRecord* record);
// Takes field `index` out of the record; nothing past the end.
void vel_csv_record_remove_field(const VelCsvRecord& record, int index);
// 0-based; null past either end.
const VelCsvField* vel_csv_record_get_field(const VelCsvRecord& record, int index);
// The text of field `index`; none past either end.
std::optional<std::string_view> vel_csv_record_get_text(const VelCsvRecord& record, int index);
int vel_csv_record_get_field_count(const VelCsvRecord& record);
std::span<const VelCsvField> vel_csv_record_get_fields(const VelCsvRecord& record);
// The bytes (UTF-8) of one of the record's fields, valid while the table is
// unchanged.
std::string_view vel_csv_record_get_field_text(const VelCsvRecord& record,
                                               const VelCsvField& field);

// The position of one of the record's fields, from 0.
int vel_csv_field_get_index(const VelCsvRecord& record, const VelCsvField& field);
