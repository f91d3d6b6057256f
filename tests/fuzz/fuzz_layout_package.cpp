// Layout packages as raw bytes: header, signature, unscrambling, the ZIP and
// the description. Whatever the bytes, only a verified signature lets a
// layout bring its own stylesheet, and what reads is the payload: packed
// again without signature and with another scrambling value, a simple layout
// reads the same.
#include "tests/fuzz/fuzz_layout_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vel_fuzz::throwaway_keys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  vel_fuzz::InputFile input(data, size);
  std::unique_ptr<VelLayoutSummary> summary = vel_layout_summary_read_from_file(input.path());
  if (summary == nullptr) {
    vel_fuzz::check_failure_has_reason("failed read without a reason");
    return 0;
  }
  bool is_signed = false;
  size_t length = 0;
  VelGPtr<uint8_t> payload =
      vel_package_decode(input.path(), VEL_PACKAGE_KIND_LAYOUT, &is_signed, &length);
  vel_fuzz::check(payload != nullptr, "readable layout not decoded");
  vel_fuzz::check(summary->type == VEL_LAYOUT_TYPE_SIMPLE || is_signed,
                  "stylesheet layout without a verified signature");

  const std::string repacked = vel_fuzz::write_package(
      "repacked.layout", std::string_view(reinterpret_cast<const char*>(payload.get()), length),
      false, 0x0123456789ABCDEFu);
  std::unique_ptr<VelLayoutSummary> again = vel_layout_summary_read_from_file(repacked);
  if (summary->type == VEL_LAYOUT_TYPE_SIMPLE) {
    vel_fuzz::check(again != nullptr && vel_fuzz::same(*summary, *again),
                    "repacked layout reads differently");
  } else {
    vel_fuzz::check(again == nullptr, "unsigned repack keeps the stylesheet");
  }
  return 0;
}
