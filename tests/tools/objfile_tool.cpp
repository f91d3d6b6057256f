// Test tool over the object-file reader, summary reader and writer, for checks
// that run on files they make themselves.
//
//   objfile-tool read FILE            read in full; silent on success
//   objfile-tool roundtrip IN OUT     read IN in full, write it to OUT
//   objfile-tool summary FILE         print the summary, texts in hexadecimal
//
// Success exits 0. A failure prints the error text to standard output and
// exits 1; a wrong command line exits 2.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"

namespace {

int fail() {
  std::printf("%s\n", vel_error_get());
  return 1;
}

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

int print_summary(const VelObjectFileSummary& s) {
  std::printf("version: %u\n", s.format_version);
  std::printf("object-id: %s\n", hex(s.object_id).c_str());
  for (const std::string& id : s.inventory_ids) std::printf("inventory-id: %s\n", hex(id).c_str());
  std::printf("ongoing: %d\n", s.ongoing ? 1 : 0);
  const VelReport* r = s.latest_report.get();
  if (r == nullptr) {
    std::printf("latest: none\n");
    return 0;
  }
  if (vel_date_is_empty(r->date)) {
    std::printf("latest-date: \n");
  } else {
    std::printf("latest-date: %04d-%02d-%02d\n", r->date.year, r->date.month, r->date.day);
  }
  std::string description;
  for (const VelLangstrTranslation& t : r->description.translations) {
    if (!description.empty()) description += ' ';
    description += t.tag + "=" + hex(t.text);
  }
  std::printf("latest-description: %s\n", description.c_str());
  std::printf("latest-signature: %s\n", hex(r->signature).c_str());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: objfile-tool read FILE\n"
               "       objfile-tool roundtrip IN OUT\n"
               "       objfile-tool summary FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "read" && argc == 3) {
    return vel_object_file_io_read(argv[2]) != nullptr ? 0 : fail();
  }
  if (command == "roundtrip" && argc == 4) {
    std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(argv[2]);
    if (file == nullptr || !vel_object_file_io_write(*file, argv[3])) return fail();
    return 0;
  }
  if (command == "summary" && argc == 3) {
    std::unique_ptr<VelObjectFileSummary> summary = vel_object_file_io_read_summary(argv[2]);
    if (summary == nullptr) return fail();
    return print_summary(*summary);
  }
  return usage();
}
