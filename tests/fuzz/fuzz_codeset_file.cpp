// Codeset files: what the reader accepts, the writer saves and the reader
// reads back as an equal codeset, and saving that again gives the same bytes.
#include <memory>
#include <string>

#include "core/codeset_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  vel_fuzz::InputFile input(data, size);
  std::unique_ptr<VelCodeset> read = vel_codeset_io_read_from_file(input.path());
  if (read == nullptr) {
    vel_fuzz::check_failure_has_reason("failed read without a reason");
    return 0;
  }
  const std::string first = vel_fuzz::scratch_path("first.codeset");
  const std::string second = vel_fuzz::scratch_path("second.codeset");
  vel_fuzz::check(vel_codeset_io_write_to_file(*read, first), "accepted codeset not written");
  std::unique_ptr<VelCodeset> again = vel_codeset_io_read_from_file(first);
  vel_fuzz::check(again != nullptr, "written codeset not read back");
  vel_fuzz::check(vel_fuzz::same(*read, *again), "codeset read back differs");
  vel_fuzz::check(vel_codeset_io_write_to_file(*again, second), "codeset read back not written");
  vel_fuzz::check(vel_fuzz::read_file(first) == vel_fuzz::read_file(second),
                  "second write differs from the first");
  return 0;
}
