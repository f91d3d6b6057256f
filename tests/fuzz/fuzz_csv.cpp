// CSV files: the same text gives the same table whatever the encoding it
// comes in. Valid UTF-8 input is also read as UTF-16 units and as a UTF-16
// file with a byte-order mark; any input is also read as raw UTF-16 units
// and as a file, whose encoding the reader guesses.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/csv.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool same(const VelCsvTable& a, const VelCsvTable& b) {
  if (a.flags != b.flags || a.records.size() != b.records.size()) return false;
  for (size_t r = 0; r < a.records.size(); ++r) {
    const VelCsvRecord& x = a.records[r];
    const VelCsvRecord& y = b.records[r];
    if (x.flags != y.flags || x.field_count != y.field_count) return false;
    for (size_t i = 0; i < x.field_count; ++i) {
      const VelCsvField& f = vel_csv_record_get_fields(x)[i];
      const VelCsvField& g = vel_csv_record_get_fields(y)[i];
      if (vel_csv_record_get_field_text(x, f) != vel_csv_record_get_field_text(y, g) ||
          f.flags != g.flags)
        return false;
    }
  }
  return true;
}

std::unique_ptr<VelCsvTable> read(std::unique_ptr<VelCsvTable> table) {
  if (table == nullptr) {
    vel_fuzz::check_failure_has_reason("failed read without a reason");
  } else {
    vel_csv_validate(table.get());
  }
  vel_error_clear();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  {
    vel_fuzz::InputFile input(data, size);
    read(vel_csv_parse_file(input.path()));
  }
  std::vector<char16_t> raw(size / 2);
  if (!raw.empty()) std::memcpy(raw.data(), data, raw.size() * 2);
  read(vel_csv_parse_utf16_buf(raw.data(), raw.size()));

  std::unique_ptr<VelCsvTable> utf8 = read(vel_csv_parse_utf8_buf(data, size));
  const char* text = reinterpret_cast<const char*>(data);
  if (std::memchr(data, 0, size) != nullptr ||
      !g_utf8_validate_len(text, static_cast<gsize>(size), nullptr)) {
    return 0;
  }
  glong count = 0;
  gunichar2* units = g_utf8_to_utf16(text, static_cast<glong>(size), nullptr, &count, nullptr);
  if (units == nullptr) vel_fuzz::fail("valid UTF-8 not converted");
  std::unique_ptr<VelCsvTable> utf16 =
      read(vel_csv_parse_utf16_buf(reinterpret_cast<const char16_t*>(units), count));
  vel_fuzz::check((utf8 == nullptr) == (utf16 == nullptr), "UTF-8 and UTF-16 disagree on success");
  vel_fuzz::check(utf8 == nullptr || same(*utf8, *utf16), "UTF-8 and UTF-16 tables differ");

  // The same units as a file with a byte-order mark in the machine's order.
  std::vector<uint8_t> file(2 + static_cast<size_t>(count) * 2);
  const char16_t mark = 0xFEFF;
  std::memcpy(file.data(), &mark, 2);
  std::memcpy(file.data() + 2, units, static_cast<size_t>(count) * 2);
  g_free(units);
  if (file.size() < 4) return 0;  // too short for a file
  vel_fuzz::InputFile marked(file.data(), file.size());
  std::unique_ptr<VelCsvTable> from_file = read(vel_csv_parse_file(marked.path()));
  vel_fuzz::check((utf8 == nullptr) == (from_file == nullptr),
                  "UTF-8 text and UTF-16 file disagree on success");
  vel_fuzz::check(utf8 == nullptr || same(*utf8, *from_file), "UTF-8 text and UTF-16 file differ");
  return 0;
}
