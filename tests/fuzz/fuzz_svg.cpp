// The SVG decoder: read from memory and from a file stream, which hands the
// parser other pieces, the image has the same size and draws the same pixels.
#include <cairo.h>

#include <memory>
#include <string>

#include "core/image_codec.h"
#include "core/stream.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Both parses are drawn into the same fixed 32 by 32 surface, so they are compared on equal pixels
// whatever their own size.
constexpr int kSide = 32;

struct Drawn {
  bool has_size = false;
  double width = 0;
  double height = 0;
  std::string pixels;
};

// Records the intrinsic size rsvg reports, whether or not it has one, and the surface bytes as
// stride times rows, padding included.
Drawn draw(RsvgHandle* handle) {
  Drawn d;
  gdouble w = 0;
  gdouble h = 0;
  d.has_size = rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
  d.width = w;
  d.height = h;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, kSide, kSide};
  rsvg_handle_render_document(handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  // Flushing makes cairo's drawing visible in the data read right after.
  cairo_surface_flush(surface);
  d.pixels.assign(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
                  static_cast<size_t>(cairo_image_surface_get_stride(surface)) * kSide);
  cairo_surface_destroy(surface);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vel_error_clear();
  auto from_memory = VelGObjectPtr<RsvgHandle>::adopt(vel_svg_parse_from_memory(data, size, false));
  // A failed parse must leave a reason; the run goes on so the file parse can be compared with it.
  if (!from_memory) vel_fuzz::check_failure_has_reason("failed parse without a reason");

  vel_fuzz::InputFile input(data, size);
  std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_file_path(input.path());
  auto from_file = VelGObjectPtr<RsvgHandle>::adopt(vel_svg_parse(stream.get(), false));
  // Both parses succeed or both fail; only then can the images be drawn.
  vel_fuzz::check(!from_memory == !from_file, "file and memory parses disagree");
  if (!from_memory) return 0;
  const Drawn a = draw(from_memory.get());
  const Drawn b = draw(from_file.get());
  // Exact comparison, since both handles come from the same bytes.
  vel_fuzz::check(a.has_size == b.has_size && a.width == b.width && a.height == b.height &&
                      a.pixels == b.pixels,
                  "file and memory images differ");
  return 0;
}
