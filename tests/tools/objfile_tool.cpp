// Test tool over the object-file reader, summary reader and writer, for checks
// that run on files they make themselves.
//
//   objfile-tool read FILE            read in full; silent on success
//   objfile-tool roundtrip IN OUT     read IN in full, write it to OUT
//   objfile-tool summary FILE         print the summary, texts in hexadecimal
//
// The conventions of every test tool (tests/tools/tool_kit.h): success exits
// 0; any failure, a wrong command line included, prints the error text to
// standard output and exits 1.
#include <cstdio>
#include <memory>
#include <string>

#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "tests/tools/tool_kit.h"

namespace {

// Lower-case hexadecimal of the bytes, two digits a byte.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

void print_summary(const VelObjectFileSummary& s) {
  using vel_tool::print_field;
  print_field("version", std::to_string(s.format_version));
  print_field("object-id", hex(s.object_id));
  for (const std::string& id : s.inventory_ids) print_field("inventory-id", hex(id));
  print_field("ongoing", s.ongoing ? "1" : "0");
  const VelReport* r = s.latest_report.get();
  if (r == nullptr) {
    print_field("latest", "none");
    return;
  }
  std::string date;
  if (!vel_date_is_empty(r->date)) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", r->date.year, r->date.month, r->date.day);
    date = text;
  }
  print_field("latest-date", date);
  std::string description;
  for (const VelLangstrTranslation& t : r->description.translations) {
    if (!description.empty()) description += ' ';
    description += t.tag + "=" + hex(t.text);
  }
  print_field("latest-description", description);
  print_field("latest-signature", hex(r->signature));
}

const vel_tool::Tool kTool = {
    "objfile-tool",
    {
        {"read",
         1,
         {},
         "read FILE",
         [](const vel_tool::CommandLine& line) {
           return vel_object_file_io_read(line.positional[0]) != nullptr;
         }},
        {"roundtrip",
         2,
         {},
         "roundtrip IN OUT",
         [](const vel_tool::CommandLine& line) {
           std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(line.positional[0]);
           return file != nullptr && vel_object_file_io_write(*file, line.positional[1]);
         }},
        {"summary",
         1,
         {},
         "summary FILE",
         [](const vel_tool::CommandLine& line) {
           std::unique_ptr<VelObjectFileSummary> summary =
               vel_object_file_io_read_summary(line.positional[0]);
           if (summary == nullptr) return false;
           print_summary(*summary);
           return true;
         }},
    },
};

}  // namespace

int main(int argc, char** argv) {
  return vel_tool::run(kTool, argc, argv);
}
