// Legacy layouts: plain ZIP files. What reads depends on "layout.xml" alone:
// the same description alone in a new ZIP reads the same.
#include <zip.h>

#include "core/zip_access.h"
#include "tests/fuzz/fuzz_layout_support.h"

namespace {

// Reads one whole entry of a ZIP file into a string; a legacy layout that already read must have
// it, so failing to open the archive or the entry stops the run.
std::string entry_bytes(const std::string& path, const char* name) {
  zip_t* archive = vel_zip_open_archive_for_reading(path);
  if (archive == nullptr) vel_fuzz::fail("readable legacy layout not opened");
  zip_file_t* file = vel_zip_open_file(archive, name);
  if (file == nullptr) vel_fuzz::fail("description of a readable legacy layout not opened");
  std::string bytes;
  char buffer[4096];
  size_t count = 0;
  // Reads in chunks of 4096 bytes, stopping at the first read that fails or yields zero bytes.
  while (vel_zip_read_from_file(file, buffer, sizeof buffer, &count) && count > 0)
    bytes.append(buffer, count);
  vel_zip_close_file(file);
  // zip_discard closes the archive without writing anything back to the input file.
  zip_discard(archive);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_fuzz::InputFile input(data, size);
  std::unique_ptr<VelLegacyLayoutSummary> summary = vel_legacy_layout_read_summary(input.path());
  // Inputs the reader refuses are not checked further.
  if (summary == nullptr) return 0;
  std::unique_ptr<VelLegacyLayoutSummary> copy = vel_legacy_layout_clone_summary(*summary);
  vel_fuzz::check(vel_fuzz::same(*copy, *summary), "legacy summary clone differs");

  const std::string alone = vel_fuzz::scratch_path("alone.zip");
  // Only the description is repacked, under its own name, so any other entries in the input are
  // dropped; the second reading must still equal the first.
  vel_fuzz::write_file(alone,
                       vel_fuzz::zip_of({{"layout.xml", entry_bytes(input.path(), "layout.xml")}}));
  std::unique_ptr<VelLegacyLayoutSummary> again = vel_legacy_layout_read_summary(alone);
  vel_fuzz::check(again != nullptr && vel_fuzz::same(*summary, *again),
                  "description alone reads differently");
  return 0;
}
