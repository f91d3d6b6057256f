/*
 * Checks the status bar markup made from a parsed and validated CSV table. Counts cover only the
 * records after the header: an invalid one has a field without a Latin-1 form or more fields than
 * the header. Invalid counts are shown in red with the total. Each result must also parse as Pango
 * markup, so header and cell texts, which never reach the markup, cannot add tags.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/csv.h"
#include "toolkit/csv_view.h"

namespace {

struct StatusCase {
  const char* label;
  std::string csv;
  std::string markup;
};

TEST(CsvStatusText, SumsUpTheRecordsAfterTheHeader) {
  const StatusCase cases[] = {
      {"empty file", "", "Empty data"},
      {"header only", "ID,Name\r\n", "No records"},
      {"all valid", "ID,Name\r\n1,a\r\n2,b\r\n3,c\r\n", "3 valid CSV records"},
      {"one without Latin-1 form", "ID,Name\r\n1,a\r\n2,\xE2\x82\xAC\r\n3,c\r\n",
       "<span color=\"red\">1 invalid CSV record(s)</span> [3 total]"},
      {"fields beyond the header", "ID\r\n1,x\r\n2,y\r\n",
       "<span color=\"red\">2 invalid CSV record(s)</span> [2 total]"},
      // Texts of the file never reach the markup.
      {"markup in the header and cells", "<b>,&amp;\r\n<i>x</i>,&\r\n", "1 valid CSV records"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<VelCsvTable> table = vel_csv_parse_string(c.csv);
    ASSERT_TRUE(table);
    vel_csv_validate(table.get());
    const std::string markup = vel_csv_status_bar_make_markup(*table);
    EXPECT_EQ(markup, c.markup);
    // Every markup, including the red span, must be accepted by Pango.
    EXPECT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr));
  }
}

}  // namespace
