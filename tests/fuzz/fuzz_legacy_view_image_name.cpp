// Entry names of legacy view images, which a layout's commands choose. A name
// is refused with a reason, or gives a size within the caps that the same
// fields behind another prefix give too, and that is the centimetres at 300
// dots per inch.
#include <cmath>
#include <string>
#include <string_view>

#include "printing/legacy_printout_generator.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vel_error_clear();
  std::optional<VelLegacyViewImageName> name = vel_legacy_printout_parse_view_image_name(text);
  if (!name) {
    vel_fuzz::check_failure_has_reason("refused name without a reason");
    return 0;
  }
  vel_fuzz::check(text.ends_with(".png"), "name without .png accepted");
  vel_fuzz::check(name->width >= 1 && name->height >= 1, "image without area");
  vel_fuzz::check(name->width_cm <= VEL_LEGACY_VIEW_IMAGE_MAX_CM &&
                      name->height_cm <= VEL_LEGACY_VIEW_IMAGE_MAX_CM,
                  "side above the cap");
  vel_fuzz::check(
      static_cast<int64_t>(name->width) * name->height <= VEL_LEGACY_VIEW_IMAGE_MAX_PIXELS,
      "more pixels than the cap");
  vel_fuzz::check(name->id >= 0, "negative id");
  vel_fuzz::check(
      name->width == static_cast<int>(std::floor(name->width_cm * 300 / 2.54 + 0.5)) &&
          name->height == static_cast<int>(std::floor(name->height_cm * 300 / 2.54 + 0.5)),
      "pixels are not the centimetres at 300 dpi");
  vel_fuzz::check(std::isfinite(name->max_font_size) && name->max_font_size >= 0,
                  "font size out of range");

  // The fields are the last four; whatever comes before them does not count.
  size_t at = text.size() - 4;
  for (int i = 0; i < 4; ++i) at = text.rfind('_', at - 1);
  const std::string other = "other/prefix" + std::string(text.substr(at));
  std::optional<VelLegacyViewImageName> again = vel_legacy_printout_parse_view_image_name(other);
  vel_fuzz::check(again && again->width_cm == name->width_cm &&
                      again->height_cm == name->height_cm &&
                      again->max_font_size == name->max_font_size && again->id == name->id,
                  "the prefix changed the fields");
  return 0;
}
