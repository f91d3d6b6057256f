// Template files: what the reader accepts, the writer saves and the reader
// reads back as an equal template, and saving that again gives the same bytes.
#include <memory>
#include <string>

#include "core/template.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Compares what a template file holds: basic_data absent in both or equal in both, then name,
// author, version, codesets by file name alone, and report types by name and their segments in
// order.
bool same(const VelTemplate& a, const VelTemplate& b) {
  using vel_fuzz::same;
  using vel_fuzz::same_list;
  if ((a.basic_data == nullptr) != (b.basic_data == nullptr)) return false;
  if (a.basic_data != nullptr && !same(*a.basic_data, *b.basic_data)) return false;
  return same(a.name, b.name) && same(a.author, b.author) && a.version == b.version &&
         same_list(a.codesets, b.codesets,
                   [](const VelTemplateCodeset& x, const VelTemplateCodeset& y) {
                     return x.file_name == y.file_name;
                   }) &&
         same_list(a.report_types, b.report_types,
                   [](const VelTemplateReportType& x, const VelTemplateReportType& y) {
                     return same(x.name, y.name) &&
                            same_list(x.segments, y.segments,
                                      [](const VelTextSheetSegment& s,
                                         const VelTextSheetSegment& t) { return same(s, t); });
                   });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  vel_fuzz::InputFile input(data, size);
  // Read through the /proc path of the memory file holding the input.
  std::unique_ptr<VelTemplate> read = vel_template_io_read_from_file(input.path());
  if (read == nullptr) {
    vel_fuzz::check_failure_has_reason("failed read without a reason");
    return 0;
  }
  // Fixed names in the process's scratch folder, overwritten by every run.
  const std::string first = vel_fuzz::scratch_path("first.template");
  const std::string second = vel_fuzz::scratch_path("second.template");
  vel_fuzz::check(vel_template_io_write_to_file(*read, first), "accepted template not written");
  std::unique_ptr<VelTemplate> again = vel_template_io_read_from_file(first);
  vel_fuzz::check(again != nullptr, "written template not read back");
  // After one write and read the template must be field for field equal to the one first accepted.
  vel_fuzz::check(same(*read, *again), "template read back differs");
  vel_fuzz::check(vel_template_io_write_to_file(*again, second), "template read back not written");
  // Byte for byte: writing the read-back template must reproduce the first file exactly, so a
  // second round changes nothing.
  vel_fuzz::check(vel_fuzz::read_file(first) == vel_fuzz::read_file(second),
                  "second write differs from the first");
  return 0;
}
