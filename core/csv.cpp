#include "core/csv.h"

#include <csv.h>
#include <glib.h>

#include <string>
#include <utility>

#include "core/error.h"
#include "core/raii.h"
#include "core/stream.h"

namespace {

struct ParseState {
  VelCsvTable* table = nullptr;
  VelCsvRecord* open_record = nullptr;
  bool too_long = false;
  bool invalid = false;
};

// Most fields are plain ASCII, which needs no decoding to be valid UTF-8.
bool is_plain_ascii(const char* text, size_t length) {
  unsigned char any = 0;
  bool zero = false;
  for (size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    any |= byte;
    zero |= byte == 0;
  }
  return any < 0x80 && !zero;
}

void on_field(void* bytes, size_t length, void* user_data) {
  auto* state = static_cast<ParseState*>(user_data);
  if (state->too_long || state->invalid) return;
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
  if (state->open_record == nullptr) {
    state->open_record = state->table->records.append(std::make_unique<VelCsvRecord>());
  }
  state->open_record->fields.append(vel_csv_field_new(std::string_view(text, length)));
}

void on_record_end(int, void* user_data) {
  static_cast<ParseState*>(user_data)->open_record = nullptr;
}

bool has_latin1_form(const std::string& text) {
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

std::unique_ptr<VelCsvTable> parse_utf16_bytes(const uint8_t* bytes, size_t length,
                                               bool big_endian) {
  std::u16string units(length / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    uint8_t first = bytes[2 * i];
    uint8_t second = bytes[2 * i + 1];
    units[i] = big_endian ? static_cast<char16_t>(first << 8 | second)
                          : static_cast<char16_t>(second << 8 | first);
  }
  return vel_csv_parse_utf16_buf(units.data(), units.size());
}

}  // namespace

static std::unique_ptr<VelCsvTable> csv_parse_file(const std::string& path) {
  VelGPtr<uint8_t> data;
  size_t length = 0;
  if (!vel_stream_copy_from_file_path_to_memory(path, VEL_FS_CSV_FILE_MAX_SIZE, &data, &length)) {
    vel_error_append("Cannot read file.");
    return nullptr;
  }
  const uint8_t* bytes = data.get();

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
  int header_count = vel_csv_record_get_field_count(*table->records.first());
  VelCsvFlag table_flags = 0;
  for (VelCsvRecord* record : table->records) {
    VelCsvFlag record_flags = 0;
    int index = 0;
    for (VelCsvField* field : record->fields) {
      VelCsvFlag flags = 0;
      if (!has_latin1_form(field->text)) flags |= VEL_CSV_FLAG_NOT_LATIN1;
      if (index >= header_count) flags |= VEL_CSV_FLAG_BEYOND_HEADER;
      field->flags = flags;
      record_flags |= flags;
      ++index;
    }
    record->flags = record_flags;
    table_flags |= record_flags;
  }
  table->flags = table_flags;
  return table;
}

std::unique_ptr<VelCsvTable> vel_csv_table_new() {
  return std::make_unique<VelCsvTable>();
}

void vel_csv_table_destroy(VelCsvTable* table) {
  delete table;
}

VelCsvRecord* vel_csv_table_add_record(VelCsvTable& table, std::unique_ptr<VelCsvRecord> record) {
  return table.records.append(std::move(record));
}

int vel_csv_table_get_max_field_count(const VelCsvTable& table) {
  int most = 0;
  for (VelCsvRecord* record : table.records) {
    int count = vel_csv_record_get_field_count(*record);
    if (count > most) most = count;
  }
  return most;
}

std::unique_ptr<VelCsvRecord> vel_csv_record_new() {
  return std::make_unique<VelCsvRecord>();
}

void vel_csv_record_destroy(VelCsvRecord* record) {
  VelList<VelCsvRecord>::destroy(record);
}

std::unique_ptr<VelCsvRecord> vel_csv_record_remove(VelCsvRecord* record) {
  return VelList<VelCsvRecord>::remove(record);
}

VelCsvField* vel_csv_record_add_field(VelCsvRecord& record, std::unique_ptr<VelCsvField> field) {
  return record.fields.append(std::move(field));
}

VelCsvField* vel_csv_record_get_field(const VelCsvRecord& record, int index) {
  return record.fields.at(index);
}

int vel_csv_record_get_field_count(const VelCsvRecord& record) {
  return record.fields.count();
}

std::unique_ptr<VelCsvField> vel_csv_field_new(std::string_view text) {
  auto field = std::make_unique<VelCsvField>();
  field->text.assign(text.data(), text.size());
  return field;
}

void vel_csv_field_destroy(VelCsvField* field) {
  VelList<VelCsvField>::destroy(field);
}

std::unique_ptr<VelCsvField> vel_csv_field_remove(VelCsvField* field) {
  return VelList<VelCsvField>::remove(field);
}

int vel_csv_field_get_index(const VelCsvField& field) {
  return field.list_index();
}
