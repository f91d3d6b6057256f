// Layout descriptions: the input is "layout.xml", packed into a ZIP and then
// into signed and unsigned layout packages (see check_payload), and read as a
// legacy layout from the plain ZIP.
#include "tests/fuzz/fuzz_layout_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vel_fuzz::throwaway_keys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string description(reinterpret_cast<const char*>(data), size);
  const std::string zip = vel_fuzz::zip_of({{"layout.xml", description}});
  vel_fuzz::check_payload(zip, size);

  const std::string legacy_path = vel_fuzz::scratch_path("legacy.zip");
  vel_fuzz::write_file(legacy_path, zip);
  std::unique_ptr<VelLegacyLayoutSummary> legacy = vel_legacy_layout_read_summary(legacy_path);
  if (legacy != nullptr) {
    std::unique_ptr<VelLegacyLayoutSummary> copy = vel_legacy_layout_clone_summary(*legacy);
    vel_fuzz::check(vel_fuzz::same(*copy, *legacy), "legacy summary clone differs");
  }
  return 0;
}
