#include "core/csv.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/test_support.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows rows_of(const VelCsvTable& table) {
  Rows rows;
  for (const VelCsvRecord& record : table.records) {
    std::vector<std::string> fields;
    for (const VelCsvField& field : vel_csv_record_get_fields(record))
      fields.emplace_back(vel_csv_record_get_field_text(record, field));
    rows.push_back(fields);
  }
  return rows;
}

std::string utf16(const std::u16string& text, bool big_endian) {
  std::string bytes;
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

const std::string kUtf8Bom = "\xEF\xBB\xBF";
const std::string kLeBom = "\xFF\xFE";
const std::string kBeBom = "\xFE\xFF";

using CsvFile = vel_test::TempFolderTest;

TEST_F(CsvFile, ReadsEveryEncodingItRecognises) {
  const Rows two_rows = {{"Object ID", "JPEG"},
                         {"Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x82\xAC",
                          "a.jpg"}};
  const std::u16string text16 = u"Object ID,JPEG\r\nGr\u00FC\u00DFe \u20AC,a.jpg\r\n";
  const std::string text8 =
      "Object ID,JPEG\r\nGr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC,a.jpg\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    Rows expected;
  } cases[] = {
      {"UTF-8", text8, two_rows},
      {"UTF-8 with mark", kUtf8Bom + text8, two_rows},
      {"UTF-16 LE with mark", kLeBom + utf16(text16, false), two_rows},
      {"UTF-16 BE with mark", kBeBom + utf16(text16, true), two_rows},
      {"UTF-16 LE one line", kLeBom + utf16(u"Object ID,JPEG", false), {{"Object ID", "JPEG"}}},
      {"UTF-16 BE without mark", utf16(text16, true), two_rows},
      {"UTF-16 LE without mark", utf16(text16, false), two_rows},
      {"only the UTF-8 mark", kUtf8Bom, {}},
      {"quotes, blank lines and a last line without a break",
       "a,\"b,c\"\n\n\n\"say \"\"hi\"\"\",\"two\nlines\"\r\n\r\nlast,x",
       {{"a", "b,c"}, {"say \"hi\"", "two\nlines"}, {"last", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VelCsvTable> table = vel_csv_parse_file(write("import.csv", c.bytes));
    ASSERT_TRUE(table) << vel_error_get();
    EXPECT_EQ(rows_of(*table), c.expected);
  }
}

TEST_F(CsvFile, RefusesWhatItCannotReadWithItsReason) {
  const char* const kEncoding =
      "File parsing failed. Perhaps it is not in UTF-8 or UTF-16 encoding?";
  std::string too_long_line = "id,x\n" + std::string(1001, 'a') + ",b\n";
  if (too_long_line.size() % 2 != 0) too_long_line += "\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"three bytes", "a,b", "Invalid file."},
      {"empty", "", "Invalid file."},
      // The old guess took any 8-bit file of even length for UTF-16.
      {"ISO-8859-1, even length",
       "Gr\xFC\xDF"
       "e,x\n",
       kEncoding},
      {"ISO-8859-1, odd length",
       "Gr\xFC\xDF"
       "e,xy\n",
       kEncoding},
      {"Windows-1252, even length", "id,name\r\n1,\x93quoted\x94!\r\n", kEncoding},
      {"a UTF-32 mark is no UTF-16 mark", std::string("\xFF\xFE\0\0a\0\0\0", 8), kEncoding},
      {"lone surrogate after a mark", kLeBom + utf16(u"a,", false) + std::string("\x00\xD8", 2),
       "Not valid UTF-16."},
      // GLib would stop at the zero unit and drop the rest.
      {"zero unit after a mark", kLeBom + utf16(std::u16string(u"a,b\0c,d", 7), false),
       "Not valid UTF-16."},
      {"UTF-8 with a field too long", too_long_line, "Field length exceeds 1000 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_error_clear();
    EXPECT_FALSE(vel_csv_parse_file(write("import.csv", c.bytes)));
    EXPECT_STREQ(vel_error_get(), c.message.c_str());
  }

  vel_error_clear();
  EXPECT_FALSE(vel_csv_parse_file(dir_ + "/missing.csv"));
  EXPECT_TRUE(g_str_has_prefix(vel_error_get(), "Cannot read file.\n\n")) << vel_error_get();
}

TEST(Csv, FieldsUpTo1000BytesOfUtf8) {
  std::string e_acute = "\xC3\xA9";
  std::string five_hundred_e_acutes;
  for (int i = 0; i < 500; ++i) five_hundred_e_acutes += e_acute;
  struct Case {
    std::string field;
    bool accepted;
  } cases[] = {
      {std::string(1000, 'a'), true},
      {five_hundred_e_acutes, true},                 // 500 characters, 1000 bytes
      {"\"" + std::string(1000, 'q') + "\"", true},  // the quotes are not part of the field
      {std::string(1001, 'a'), false},
      {five_hundred_e_acutes + "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.size());
    vel_error_clear();
    std::unique_ptr<VelCsvTable> table = vel_csv_parse_string("h1,h2\n" + c.field + ",x\n");
    EXPECT_EQ(table != nullptr, c.accepted);
    if (!c.accepted) {
      EXPECT_STREQ(vel_error_get(), "Field length exceeds 1000 bytes.");
    }
  }
}

TEST(Csv, ParsesUtf8AndUtf16Buffers) {
  std::unique_ptr<VelCsvTable> table = vel_csv_parse_string("a,b\xFF\n");
  EXPECT_FALSE(table);
  EXPECT_STREQ(vel_error_get(), "Invalid unicode character data.");

  const std::u16string text = u"x,\u00E9\n";
  table = vel_csv_parse_utf16_buf(text.data(), text.size());
  ASSERT_TRUE(table) << vel_error_get();
  EXPECT_EQ(rows_of(*table), (Rows{{"x", "\xC3\xA9"}}));

  table = vel_csv_parse_utf16_buf(nullptr, 0);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->records.empty());
}

TEST(Csv, ValidationFlagsFieldsRecordsAndTable) {
  std::unique_ptr<VelCsvTable> table =
      vel_csv_parse_string("id,name\n1,plain\n2,\xE2\x82\xAC,extra\n3,\xC3\xBF\n");
  ASSERT_TRUE(table);
  EXPECT_EQ(vel_csv_validate(table.get()), table.get());

  std::vector<std::vector<VelCsvFlag>> field_flags;
  std::vector<VelCsvFlag> record_flags;
  for (const VelCsvRecord& record : table->records) {
    record_flags.push_back(record.flags);
    field_flags.emplace_back();
    for (const VelCsvField& field : vel_csv_record_get_fields(record))
      field_flags.back().push_back(field.flags);
  }
  // The euro sign has no Latin-1 form; U+00FF has.
  EXPECT_EQ(field_flags, (std::vector<std::vector<VelCsvFlag>>{{0, 0}, {0, 0}, {0, 1, 4}, {0, 0}}));
  EXPECT_EQ(record_flags, (std::vector<VelCsvFlag>{0, 0, 5, 0}));
  EXPECT_EQ(table->flags, 5u);

  // A shorter header makes the fields beyond it stand out on every record.
  std::unique_ptr<VelCsvTable> narrow = vel_csv_parse_string("id\n1,2\n");
  vel_csv_validate(narrow.get());
  EXPECT_EQ(vel_csv_record_get_fields(narrow->records.back()).back().flags,
            VEL_CSV_FLAG_BEYOND_HEADER);
  EXPECT_EQ(narrow->flags, VEL_CSV_FLAG_BEYOND_HEADER);

  std::unique_ptr<VelCsvTable> empty = vel_csv_parse_string("\n\n");
  ASSERT_TRUE(empty);
  vel_csv_validate(empty.get());
  EXPECT_EQ(empty->flags, VEL_CSV_FLAG_NO_RECORDS);
}

TEST(Csv, TableRecordAndFieldHelpers) {
  std::unique_ptr<VelCsvTable> table = vel_csv_table_new();
  EXPECT_EQ(vel_csv_table_get_max_field_count(*table), 0);
  vel_csv_table_add_record(*table);
  EXPECT_TRUE(vel_csv_table_add_field(*table, "a"));
  vel_csv_table_add_record(*table);
  for (const char* text : {"b", "c", "d"}) EXPECT_TRUE(vel_csv_table_add_field(*table, text));
  EXPECT_FALSE(vel_csv_table_add_field(*table, std::string(VEL_CSV_MAX_FIELD_LENGTH + 1, 'x')));
  const VelCsvRecord* first = vel_csv_table_get_record(*table, 0);
  const VelCsvRecord* second = vel_csv_table_get_record(*table, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(vel_csv_table_get_record(*table, 2), nullptr);
  EXPECT_EQ(vel_csv_table_get_record(*table, -1), nullptr);
  EXPECT_EQ(first->next_record(), second);
  EXPECT_EQ(second->prev_record(), first);
  EXPECT_EQ(second->next_record(), nullptr);
  EXPECT_EQ(first->prev_record(), nullptr);

  EXPECT_EQ(vel_csv_table_get_max_field_count(*table), 3);
  EXPECT_EQ(vel_csv_record_get_field_count(*second), 3);
  ASSERT_NE(vel_csv_record_get_field(*second, 2), nullptr);
  EXPECT_EQ(vel_csv_record_get_field_text(*second, *vel_csv_record_get_field(*second, 2)), "d");
  EXPECT_EQ(vel_csv_record_get_text(*second, 2), "d");
  EXPECT_EQ(vel_csv_field_get_index(*second, *vel_csv_record_get_field(*second, 2)), 2);
  EXPECT_EQ(vel_csv_record_get_field(*second, 3), nullptr);
  EXPECT_EQ(vel_csv_record_get_field(*second, -1), nullptr);
  EXPECT_EQ(vel_csv_record_get_text(*second, 3), std::nullopt);

  vel_csv_record_remove_field(*second, 0);
  EXPECT_EQ(rows_of(*table), (Rows{{"a"}, {"c", "d"}}));
  vel_csv_record_remove_field(*second, 5);
  vel_csv_record_remove_field(*first, 0);
  EXPECT_EQ(rows_of(*table), (Rows{{}, {"c", "d"}}));

  vel_csv_record_remove(first);
  EXPECT_EQ(rows_of(*table), (Rows{{"c", "d"}}));
  vel_csv_record_remove(vel_csv_table_get_record(*table, 0));
  EXPECT_TRUE(table->records.empty());
  vel_csv_record_remove(nullptr);
  vel_csv_table_destroy(nullptr);

  // A field added to a table without records opens the first.
  std::unique_ptr<VelCsvTable> fresh = vel_csv_table_new();
  EXPECT_TRUE(vel_csv_table_add_field(*fresh, "x"));
  EXPECT_EQ(rows_of(*fresh), (Rows{{"x"}}));
}

// A field's text is bytes of the table's text with no terminator of its own:
// every field must read back exactly, neighbours and empty fields included.
TEST(Csv, FieldsReadBackExactlyFromTheSharedText) {
  std::unique_ptr<VelCsvTable> table =
      vel_csv_parse_string("a,,\"b,\"\"c\"\"\"\n,\r\nlast,\"\",x\n");
  ASSERT_TRUE(table) << vel_error_get();
  EXPECT_EQ(rows_of(*table), (Rows{{"a", "", "b,\"c\""}, {"", ""}, {"last", "", "x"}}));
}

// Fields locate their bytes from the lengths before them: removing fields
// from a long record, and records before it, must leave every later field's
// text in place, across the fields whose offsets are kept.
TEST(Csv, RemovalKeepsTheTextsOfLongRecords) {
  std::string line;
  Rows expected(2);
  for (int i = 0; i < 40; ++i) {
    const std::string text =
        std::string(static_cast<size_t>(i % 5), 'a' + i % 26) + std::to_string(i);
    line += (i > 0 ? "," : "") + text;
    expected[1].push_back(text);
  }
  std::unique_ptr<VelCsvTable> table = vel_csv_parse_string("x,,yy\n" + line + "\nlast\n");
  ASSERT_TRUE(table) << vel_error_get();
  expected[0] = {"x", "", "yy"};
  expected.push_back({"last"});
  ASSERT_EQ(rows_of(*table), expected);

  const VelCsvRecord* long_record = vel_csv_table_get_record(*table, 1);
  for (int index : {20, 0, 15, 36}) {
    vel_csv_record_remove_field(*long_record, index);
    expected[1].erase(expected[1].begin() + index);
    ASSERT_EQ(rows_of(*table), expected) << "after removing field " << index;
  }
  vel_csv_record_remove(vel_csv_table_get_record(*table, 0));
  expected.erase(expected.begin());
  EXPECT_EQ(rows_of(*table), expected);
  EXPECT_TRUE(vel_csv_table_add_field(*table, "tail"));
  expected.back().push_back("tail");
  EXPECT_EQ(rows_of(*table), expected);
}

// A table of records of a byte or two costs many times its data in records
// alone; past what four times the file allows it is refused, with a message,
// rather than grown until memory runs out.
TEST(Csv, RecordsTooShortForTheirCostAreRefused) {
  std::string lines;
  for (int i = 0; i < 3000000; ++i) lines += "a\n";
  EXPECT_EQ(vel_csv_parse_string(lines), nullptr);
  EXPECT_STREQ(vel_error_get(), "The CSV data has too many fields or records for its size.");
  // A short file of short records stays well within what any file may cost.
  lines.resize(200000);
  std::unique_ptr<VelCsvTable> table = vel_csv_parse_string(lines);
  ASSERT_TRUE(table) << vel_error_get();
  EXPECT_EQ(table->records.size(), 100000u);
}

// Reading and flagging a file, as the import opens it, costs at most four
// times the file's size at its peak (the file's own bytes included), for
// every kind of content: an inventory export of short fields, and tables of
// empty or one-byte fields, which cost more per byte of file than any other.
// Fields of eight bytes each took 8.8 times a file of empty fields.
// Measured in a child, so that the peak is this reading's alone.
TEST_F(CsvFile, ATableCostsAtMostFourTimesItsFile) {
  if (vel_test::kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory counts in the peak";
  std::string inventory = "Object ID,Template,JPEG,en: Title,en: Maker\n";
  for (int r = 0; r < 300000; ++r) {
    inventory += "Inv " + std::to_string(r) + ",basic.template,,Vase,Workshop " +
                 std::to_string(r % 97) + "\n";
  }
  struct Case {
    const char* name;
    std::string text;
    size_t records;
  };
  // About 20 MB of one row again and again, after a byte-order mark if any.
  const auto dense = [](const char* name, const std::string& mark, const std::string& row) {
    Case c{name, mark, 0};
    for (; c.text.size() < size_t{20} << 20; ++c.records) c.text += row;
    return c;
  };
  std::string one_byte = "a";
  for (int i = 1; i < 50; ++i) one_byte += ",a";
  const Case cases[] = {
      {"inventory", std::move(inventory), 300001},
      dense("empty fields", "", std::string(99, ',') + "\n"),
      dense("one-byte fields", "", one_byte + "\n"),
      dense("empty fields in UTF-16", kLeBom, utf16(std::u16string(99, u',') + u"\n", false)),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("long.csv", c.text);
    const long file_kib = static_cast<long>(c.text.size() / 1024);
    const int status = vel_test::run_in_child([&] {
      vel_test::write_all("/proc/self/clear_refs", "5");
      const long before = vel_test::status_kib("VmHWM:");
      std::unique_ptr<VelCsvTable> table = vel_csv_parse_file(path);
      if (!table || table->records.size() != c.records) return 2;
      vel_csv_validate(table.get());
      if (table->flags != 0) return 3;
      const long grown = vel_test::status_kib("VmHWM:") - before;
      std::printf("%s: peak %ld KiB for a file of %ld KiB\n", c.name, grown, file_kib);
      std::fflush(stdout);
      return before > 0 && grown <= 4 * file_kib ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
