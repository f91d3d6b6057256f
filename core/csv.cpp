#include "core/csv.h"

#include <csv.h>
#include <glib.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/raii.h"
#include "core/stream.h"

namespace {

struct ParseState {
  VelCsvTable* table = nullptr;
  size_t budget = 0;
  bool record_open = false;
  bool too_long = false;
  bool invalid = false;
  bool too_large = false;
  bool too_dense = false;
};

// The bytes a table of this shape holds in its arrays.
size_t table_size(size_t text_bytes, size_t fields, size_t records) {
  return text_bytes + fields * sizeof(VelCsvField) +
         (fields / VEL_CSV_OFFSET_STRIDE + 1) * sizeof(uint32_t) + records * sizeof(VelCsvRecord);
}

// What the table of `length` bytes of data may cost: three times the data, so
// that the data and its table stay within four times it, but never so little
// that a short file of short records is refused.
size_t table_budget(size_t length) {
  constexpr size_t kFloor = size_t{64} << 20;
  return std::max(kFloor, length > SIZE_MAX / 3 ? SIZE_MAX : 3 * length);
}

bool over_budget(const ParseState& state) {
  const VelCsvTable& table = *state.table;
  return table_size(table.text.size(), table.fields.size(), table.records.size()) > state.budget;
}

// Most fields are plain ASCII, which needs no decoding to be valid UTF-8.
bool is_plain_ascii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0 || byte >= 0x80) return false;
  }
  return true;
}

void on_field(void* bytes, size_t length, void* user_data) {
  auto* state = static_cast<ParseState*>(user_data);
  if (state->too_long || state->invalid || state->too_large || state->too_dense) return;
  if (length > VEL_CSV_MAX_FIELD_LENGTH) {
    state->too_long = true;
    return;
  }
  const char* text = bytes != nullptr ? static_cast<const char*>(bytes) : "";
  if (length == 0) text = "";
  // Also refuses NUL bytes, which no later text function would keep.
  if (!is_plain_ascii(text, length) && !g_utf8_validate_len(text, length, nullptr)) {
    state->invalid = true;
    return;
  }
  if (!state->record_open) {
    vel_csv_table_add_record(*state->table);
    state->record_open = true;
  }
  if (!vel_csv_table_add_field(*state->table, std::string_view(text, length)))
    state->too_large = true;
  else if (over_budget(*state))
    state->too_dense = true;
}

void on_record_end(int, void* user_data) {
  static_cast<ParseState*>(user_data)->record_open = false;
}

// Room for every field and record the data can hold within the budget, found
// by counting the bytes that can end one. The count may be high (a quoted
// comma ends no field), but room never written to costs no memory, while
// growing a full array costs the old and the new one at once.
void reserve_for(VelCsvTable& table, const char* data, size_t length, size_t budget) {
  size_t commas = 0;
  size_t line_ends = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = data[i];
    commas += c == ',';
    line_ends += (c == '\n') | (c == '\r');
  }
  const size_t fields = std::min(commas + line_ends + 1, budget / sizeof(VelCsvField) + 1);
  table.text.reserve(length);
  table.fields.reserve(fields);
  table.field_offsets.reserve(fields / VEL_CSV_OFFSET_STRIDE + 1);
  table.records.reserve(std::min(line_ends + 1, budget / sizeof(VelCsvRecord) + 1));
}

bool has_latin1_form(std::string_view text) {
  if (is_plain_ascii(text.data(), text.size())) return true;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c > 0xFF) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

// A guess at BOM-less UTF-16 needs the zero bytes that its ASCII commas and
// line breaks leave: in the high byte of each unit, more often than in the
// low one. A unit of two zero bytes (U+0000) never occurs in text. Without
// this, any 8-bit file of even length would pass as UTF-16 and show garbage.
bool zero_bytes_suggest_utf16(const uint8_t* bytes, size_t length, bool big_endian) {
  size_t high_zeros = 0;
  size_t low_zeros = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    uint8_t high = big_endian ? bytes[i] : bytes[i + 1];
    uint8_t low = big_endian ? bytes[i + 1] : bytes[i];
    if (high == 0 && low == 0) return false;
    if (high == 0) ++high_zeros;
    if (low == 0) ++low_zeros;
  }
  return high_zeros > 0 && high_zeros > low_zeros;
}

void swap_unit_bytes(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i + 1 < length; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

// Converts in the file's own buffer, which is left as it was, rather than in a
// copy: a copy of a large file would cost as much as the file again.
std::unique_ptr<VelCsvTable> parse_utf16_bytes(uint8_t* bytes, size_t length, bool big_endian) {
  const bool swap = big_endian != (G_BYTE_ORDER == G_BIG_ENDIAN);
  if (swap) swap_unit_bytes(bytes, length);
  std::unique_ptr<VelCsvTable> table =
      vel_csv_parse_utf16_buf(reinterpret_cast<const char16_t*>(bytes), length / 2);
  if (swap) swap_unit_bytes(bytes, length);
  return table;
}

}  // namespace

static std::unique_ptr<VelCsvTable> csv_parse_file(const std::string& path) {
  VelGPtr<uint8_t> data;
  size_t length = 0;
  if (!vel_stream_copy_from_file_path_to_memory(path, VEL_FS_CSV_FILE_MAX_SIZE, &data, &length)) {
    vel_error_append("Cannot read file.");
    return nullptr;
  }
  // The buffer comes from the allocator, aligned for 16-bit units.
  uint8_t* bytes = data.get();

  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return vel_csv_parse_utf8_buf(bytes + 3, length - 3);
  }
  if (length < 4) {
    vel_error_set("Invalid file.");
    return nullptr;
  }
  // FF FE 00 00 is not a UTF-16 mark.
  bool second_unit_is_zero = bytes[2] == 0 && bytes[3] == 0;
  if (length % 2 == 0 && !second_unit_is_zero) {
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
      return parse_utf16_bytes(bytes + 2, length - 2, false);
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) return parse_utf16_bytes(bytes + 2, length - 2, true);
  }

  std::unique_ptr<VelCsvTable> table = vel_csv_parse_utf8_buf(bytes, length);
  if (table) return table;
  // Valid UTF-8 throughout has no zero bytes, so it cannot be UTF-16 text:
  // the parser's own reason (a field too long) is the one to show.
  if (g_utf8_validate_len(reinterpret_cast<const char*>(bytes), length, nullptr)) return nullptr;

  if (length % 2 == 0) {
    for (bool big_endian : {true, false}) {
      if (!zero_bytes_suggest_utf16(bytes, length, big_endian)) continue;
      table = parse_utf16_bytes(bytes, length, big_endian);
      if (table) return table;
    }
  }
  vel_error_set("File parsing failed. Perhaps it is not in UTF-8 or UTF-16 encoding?");
  return nullptr;
}

std::unique_ptr<VelCsvTable> vel_csv_parse_file(const std::string& path) {
  return vel_error_guard([&] { return csv_parse_file(path); });
}

static std::unique_ptr<VelCsvTable> csv_parse_utf8_buf(const void* data, size_t length) {
  csv_parser parser;
  if (csv_init(&parser, 0) != 0) {
    vel_error_set("CSV parser initialization failed.");
    return nullptr;
  }
  std::unique_ptr<VelCsvTable> table = vel_csv_table_new();
  ParseState state;
  state.table = table.get();
  state.budget = table_budget(length);
  reserve_for(*table, static_cast<const char*>(data), length, state.budget);
  size_t consumed =
      length == 0 ? 0 : csv_parse(&parser, data, length, on_field, on_record_end, &state);
  bool parse_failed = consumed != length;
  if (!parse_failed && csv_fini(&parser, on_field, on_record_end, &state) != 0) parse_failed = true;
  if (parse_failed) {
    vel_error_set_utf8_printf("Error while parsing CSV data: %s", csv_strerror(csv_error(&parser)));
    csv_free(&parser);
    return nullptr;
  }
  csv_free(&parser);
  if (state.invalid) {
    vel_error_set("Invalid unicode character data.");
    return nullptr;
  }
  if (state.too_long) {
    vel_error_set("Field length exceeds 1000 bytes.");
    return nullptr;
  }
  if (state.too_large) {
    vel_error_set("The CSV data is too large.");
    return nullptr;
  }
  if (state.too_dense) {
    vel_error_set("The CSV data has too many fields or records for its size.");
    return nullptr;
  }
  return table;
}

std::unique_ptr<VelCsvTable> vel_csv_parse_utf8_buf(const void* data, size_t length) {
  return vel_error_guard([&] { return csv_parse_utf8_buf(data, length); });
}

std::unique_ptr<VelCsvTable> vel_csv_parse_string(std::string_view text) {
  return vel_csv_parse_utf8_buf(text.data(), text.size());
}

static std::unique_ptr<VelCsvTable> csv_parse_utf16_buf(const char16_t* units, size_t count) {
  // GLib stops quietly at a zero unit and would drop the rest of the file.
  for (size_t i = 0; i < count; ++i) {
    if (units[i] == 0) {
      vel_error_set("Not valid UTF-16.");
      return nullptr;
    }
  }
  if (count == 0) return vel_csv_table_new();
  glong written = 0;
  VelGPtr<char> utf8(g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units),
                                     static_cast<glong>(count), nullptr, &written, nullptr));
  if (!utf8) {
    vel_error_set("Not valid UTF-16.");
    return nullptr;
  }
  return vel_csv_parse_utf8_buf(utf8.get(), static_cast<size_t>(written));
}

std::unique_ptr<VelCsvTable> vel_csv_parse_utf16_buf(const char16_t* units, size_t count) {
  return vel_error_guard([&] { return csv_parse_utf16_buf(units, count); });
}

VelCsvTable* vel_csv_validate(VelCsvTable* table) {
  if (table == nullptr) return nullptr;
  if (table->records.empty()) {
    table->flags = VEL_CSV_FLAG_NO_RECORDS;
    return table;
  }
  const uint32_t header_count = table->records.front().field_count;
  VelCsvFlag table_flags = 0;
  // Records take their fields in order, so each field's bytes follow the
  // previous one's.
  const char* text = table->text.data();
  for (VelCsvRecord& record : table->records) {
    VelCsvFlag record_flags = 0;
    if (record.field_count > 0)
      text = vel_csv_record_get_field_text(record, table->fields[record.first_field]).data();
    for (uint32_t i = 0; i < record.field_count; ++i) {
      VelCsvField& field = table->fields[record.first_field + i];
      VelCsvFlag flags = 0;
      if (!has_latin1_form(std::string_view(text, field.length))) flags |= VEL_CSV_FLAG_NOT_LATIN1;
      text += field.length;
      if (i >= header_count) flags |= VEL_CSV_FLAG_BEYOND_HEADER;
      field.flags = static_cast<uint16_t>(flags) & 0x3F;
      record_flags |= flags;
    }
    record.flags = record_flags;
    table_flags |= record_flags;
  }
  table->flags = table_flags;
  return table;
}

const VelCsvRecord* VelCsvRecord::next_record() const {
  const auto& all = table->records;
  return this + 1 < all.data() + all.size() ? this + 1 : nullptr;
}

const VelCsvRecord* VelCsvRecord::prev_record() const {
  return this > table->records.data() ? this - 1 : nullptr;
}

std::span<const VelCsvField> vel_csv_record_get_fields(const VelCsvRecord& record) {
  return {record.table->fields.data() + record.first_field, record.field_count};
}

std::string_view vel_csv_record_get_field_text(const VelCsvRecord& record,
                                               const VelCsvField& field) {
  const VelCsvTable& table = *record.table;
  const size_t index = static_cast<size_t>(&field - table.fields.data());
  const size_t from = index - index % VEL_CSV_OFFSET_STRIDE;
  size_t offset = table.field_offsets[from / VEL_CSV_OFFSET_STRIDE];
  for (size_t i = from; i < index; ++i) offset += table.fields[i].length;
  return {table.text.data() + offset, field.length};
}

std::unique_ptr<VelCsvTable> vel_csv_table_new() {
  return std::make_unique<VelCsvTable>();
}

void vel_csv_table_destroy(VelCsvTable* table) {
  delete table;
}

VelCsvRecord* vel_csv_table_add_record(VelCsvTable& table) {
  VelCsvRecord& record = table.records.emplace_back();
  record.table = &table;
  record.first_field = static_cast<uint32_t>(table.fields.size());
  return &record;
}

bool vel_csv_table_add_field(VelCsvTable& table, std::string_view text) {
  if (text.size() > VEL_CSV_MAX_FIELD_LENGTH) return false;
  if (table.text.size() > UINT32_MAX - text.size() || table.fields.size() >= UINT32_MAX)
    return false;
  if (table.records.empty()) vel_csv_table_add_record(table);
  VelCsvField field;
  field.length = static_cast<uint16_t>(text.size()) & 0x3FF;
  if (table.fields.size() % VEL_CSV_OFFSET_STRIDE == 0)
    table.field_offsets.push_back(static_cast<uint32_t>(table.text.size()));
  table.text.append(text);
  table.fields.push_back(field);
  ++table.records.back().field_count;
  return true;
}

int vel_csv_table_get_record_count(const VelCsvTable& table) {
  return static_cast<int>(table.records.size());
}

const VelCsvRecord* vel_csv_table_get_record(const VelCsvTable& table, int index) {
  if (index < 0 || static_cast<size_t>(index) >= table.records.size()) return nullptr;
  return &table.records[static_cast<size_t>(index)];
}

int vel_csv_table_get_max_field_count(const VelCsvTable& table) {
  uint32_t most = 0;
  for (const VelCsvRecord& record : table.records) most = std::max(most, record.field_count);
  return static_cast<int>(most);
}

namespace {

// Takes `count` fields from `first` on out of the field array and their bytes
// out of the text, since a field's offset is the sum of the lengths before it.
void erase_fields(VelCsvTable& table, uint32_t first, uint32_t count) {
  if (count == 0) return;
  const VelCsvRecord probe{&table, first, count, 0};
  const size_t from = static_cast<size_t>(
      vel_csv_record_get_field_text(probe, table.fields[first]).data() - table.text.data());
  size_t bytes = 0;
  for (uint32_t i = first; i < first + count; ++i) bytes += table.fields[i].length;
  table.text.erase(from, bytes);
  table.fields.erase(table.fields.begin() + first, table.fields.begin() + first + count);
  table.field_offsets.clear();
  size_t offset = 0;
  for (size_t i = 0; i < table.fields.size(); ++i) {
    if (i % VEL_CSV_OFFSET_STRIDE == 0)
      table.field_offsets.push_back(static_cast<uint32_t>(offset));
    offset += table.fields[i].length;
  }
}

}  // namespace

void vel_csv_record_remove(const VelCsvRecord* record) {
  if (record == nullptr) return;
  VelCsvTable& table = *record->table;
  const size_t index = static_cast<size_t>(record - table.records.data());
  const uint32_t first = record->first_field;
  const uint32_t count = record->field_count;
  erase_fields(table, first, count);
  table.records.erase(table.records.begin() + static_cast<std::ptrdiff_t>(index));
  for (size_t i = index; i < table.records.size(); ++i) table.records[i].first_field -= count;
}

void vel_csv_record_remove_field(const VelCsvRecord& record, int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= record.field_count) return;
  VelCsvTable& table = *record.table;
  const size_t at = static_cast<size_t>(&record - table.records.data());
  erase_fields(table, record.first_field + static_cast<uint32_t>(index), 1);
  --table.records[at].field_count;
  for (size_t i = at + 1; i < table.records.size(); ++i) --table.records[i].first_field;
}

const VelCsvField* vel_csv_record_get_field(const VelCsvRecord& record, int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= record.field_count) return nullptr;
  return &record.table->fields[record.first_field + static_cast<uint32_t>(index)];
}

std::optional<std::string_view> vel_csv_record_get_text(const VelCsvRecord& record, int index) {
  const VelCsvField* field = vel_csv_record_get_field(record, index);
  if (field == nullptr) return std::nullopt;
  return vel_csv_record_get_field_text(record, *field);
}

int vel_csv_record_get_field_count(const VelCsvRecord& record) {
  return static_cast<int>(record.field_count);
}

int vel_csv_field_get_index(const VelCsvRecord& record, const VelCsvField& field) {
  return static_cast<int>(&field - vel_csv_record_get_fields(record).data());
}
