// Writes the fuzz targets' seeds with the library's own writers, one folder
// per target under the output folder:
//
//   fuzz-seed-writer OUTPUT SEEDS
//
// SEEDS is tests/fuzz/seeds, whose layout descriptions go into ZIPs and
// layout packages here. The targets read the small text seeds kept there and
// the test data directly.
#include <cairo.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/package.h"
#include "core/settings.h"
#include "tools/layout_keys.h"

namespace {

// Output folder from the first argument; folder() and zip_of() build their paths under it, so main
// sets it before any writer runs.
std::string g_output;

// Prints what failed with the library's current error text and exits with status 1, so the run
// stops at the first seed that cannot be made.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "fuzz-seed-writer: %s (%s)\n", what.c_str(), vel_error_get());
  std::exit(1);
}

// Makes OUTPUT/target with any missing parents and returns its path; a folder that already exists
// is not an error here.
std::string folder(const char* target) {
  std::string path = g_output + "/" + target;
  if (g_mkdir_with_parents(path.c_str(), 0755) != 0) die("cannot make " + path);
  return path;
}

void put(const std::string& path, const std::string& bytes) {
  if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                           nullptr)) {
    die("cannot write " + path);
  }
}

// Reads a whole file into a std::string, copying the GLib buffer and then freeing it.
std::string get(const std::string& path) {
  char* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) die("cannot read " + path);
  std::string s(bytes, size);
  g_free(bytes);
  return s;
}

// A small picture with colour, a gradient and partial transparency.
std::vector<uint32_t> picture(int width, int height) {
  // The pixel count is taken in size_t, and pixels are stored row by row at index y*width+x.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Column 0 is fully transparent, the rest of row 0 half transparent (0x80) and every other
      // pixel opaque, so each seed carries all three alpha cases.
      const uint32_t a = x == 0 ? 0 : y == 0 ? 0x80 : 0xFF;
      // Colours are scaled by alpha: at x=3 of width 19 in row 0 (a=0x80), red is
      // (3*255/19)*128/255 = 40*128/255 = 20.
      const uint32_t r = (x * 255 / width) * a / 255;
      const uint32_t g = (y * 255 / height) * a / 255;
      pixels[static_cast<size_t>(y) * width + x] = a << 24 | r << 16 | g << 8 | (0x40 * a / 255);
    }
  }
  return pixels;
}

void write_settings() {
  const std::string path = folder("settings");
  std::unique_ptr<VelSettings> s = vel_settings_new(path);
  // The archive path holds an ampersand and a non-ASCII UTF-8 sequence, so the saved file carries
  // characters its reader must handle.
  vel_settings_set_archive_path(*s, "/srv/archive & \xc3\xa9");
  vel_settings_set_export_folder_path(*s, "/home/a/export");
  vel_settings_set_left_handed(*s, true);
  vel_settings_set_default_mark_id_style(*s, 2);
  vel_settings_add_preferred_language(*s, "sv");
  VelLangstr description;
  vel_langstr_set_translation(description, "en", "Crack");
  vel_langstr_set_translation(description, "", "Riss");
  vel_settings_set_most_recent_custom_remark(*s, "C1", description);
  s->default_printout_layout = "museum.layout";
  // All groups are saved into the settings folder; a failed save ends the run through die().
  if (!vel_settings_save(*s, VEL_SETTINGS_GROUP_ALL)) die("settings not saved");
}

// Builds a ZIP at OUTPUT/built.zip holding the given entry and a logo.png whose bytes are not a
// picture, reads the archive back into memory and deletes the file, so each call reuses and
// truncates the same path.
std::string zip_of(const std::string& name, const std::string& bytes) {
  const std::string path = g_output + "/built.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) die("no ZIP");
  // With freep 0 libzip does not take the buffers; it reads them at zip_close, and both bytes and
  // logo are still alive there.
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  if (source == nullptr || zip_file_add(archive, name.c_str(), source, 0) < 0) die("no entry");
  const char logo[] = "not really a picture";
  zip_source_t* other = zip_source_buffer(archive, logo, sizeof logo - 1, 0);
  if (other == nullptr || zip_file_add(archive, "logo.png", other, 0) < 0) die("no entry");
  if (zip_close(archive) != 0) die("ZIP not written");
  std::string zip = get(path);
  g_remove(path.c_str());
  return zip;
}

// Each layout description gives three seed forms: the bare ZIP in legacy_layout, the value's bytes
// followed by the ZIP in layout_package_signed, and an unsigned and a signed package in
// layout_package.
void write_layouts(const std::string& seeds) {
  const std::string legacy = folder("legacy_layout");
  const std::string payloads = folder("layout_package_signed");
  const std::string packages = folder("layout_package");
  // One key pair is made per run and signs every signed package.
  std::optional<LayoutKeyPair> keys = generate_layout_key_pair();
  if (!keys) die("no key pair");
  const uint64_t scrambling_value = 0x5A17C0FFEE15600Du;
  for (const char* name : {"simple", "custom", "legacy"}) {
    const std::string zip =
        zip_of("layout.xml", get(seeds + "/layout-description/" + name + ".xml"));
    put(legacy + "/" + name + ".zip", zip);
    // The value's raw bytes in host byte order, sizeof gives eight of them.
    std::string payload(reinterpret_cast<const char*>(&scrambling_value), sizeof scrambling_value);
    put(payloads + "/" + name, payload + zip);
    for (bool is_signed : {false, true}) {
      const std::string path =
          packages + "/" + name + (is_signed ? "-signed" : "-unsigned") + ".layout";
      // Unsigned packages get no key: a null pointer and a size of zero.
      if (!vel_package_encode_to_file(
              path, VEL_PACKAGE_KIND_LAYOUT,
              is_signed ? VEL_PACKAGE_FLAG_SIGNED : VEL_PACKAGE_FLAG_UNSIGNED, scrambling_value,
              is_signed ? keys->private_key.data() : nullptr,
              is_signed ? keys->private_key.size() : 0, zip.data(), zip.size())) {
        die("package not written");
      }
    }
  }
}

void write_jpegs() {
  const std::string path = folder("jpeg");
  // A low and a high quality give two JPEG seeds of the same picture compressed differently.
  for (int quality : {30, 95}) {
    // Sizes that are not multiples of 8 leave partial JPEG blocks at the right and bottom edges.
    const int width = 19;
    const int height = 9;
    std::vector<uint32_t> pixels = picture(width, height);
    size_t length = 0;
    VelGPtr<uint8_t> jpeg =
        vel_jpeg_compress_to_memory(pixels.data(), width, height, quality, &length);
    if (!jpeg) die("JPEG not written");
    put(path + "/q" + std::to_string(quality) + ".jpg",
        std::string(reinterpret_cast<const char*>(jpeg.get()), length));
  }
}

void write_pngs() {
  const std::string path = folder("png");
  // Three cairo formats give PNG seeds with different channel layouts from the same drawing.
  for (cairo_format_t format : {CAIRO_FORMAT_ARGB32, CAIRO_FORMAT_RGB24, CAIRO_FORMAT_A8}) {
    const int width = 7;
    const int height = 5;
    cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
    // The gradient runs from fully transparent to opaque, so the ARGB32 seed gets partial alpha.
    cairo_pattern_add_color_stop_rgba(gradient, 0, 1, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 0, 0.5, 1, 1);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    // The file name carries the format's enum value, keeping the three seeds apart.
    const std::string file = path + "/format" + std::to_string(static_cast<int>(format)) + ".png";
    if (cairo_surface_write_to_png(surface, file.c_str()) != CAIRO_STATUS_SUCCESS) {
      die("PNG not written");
    }
    cairo_surface_destroy(surface);
  }
}

// RGBA in one plane, and 16-bit RGB in separate planes.
void write_tiffs() {
  const std::string path = folder("tiff");
  const int width = 6;
  const int height = 4;
  std::vector<uint32_t> pixels = picture(width, height);
  for (bool separate : {false, true}) {
    const std::string file = path + (separate ? "/rgb16-planes.tif" : "/rgba.tif");
    TIFF* tiff = TIFFOpen(file.c_str(), "w");
    if (tiff == nullptr) die("TIFF not opened");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                 separate ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE);
    // Two rows per strip: a height of 4 gives two strips for each plane.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, separate ? 3 : 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, separate ? 16 : 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (!separate) {
      // The fourth sample of the contiguous file is declared as unassociated alpha.
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    bool ok = true;
    for (int sample = 0; sample < (separate ? 3 : 1); ++sample) {
      for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x) {
          const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
          if (separate) {
            // Samples 0, 1 and 2 take shifts 16, 8 and 0; multiplying by 257 widens 8 bits to 16,
            // so 0x80 becomes 0x8080, stored low byte first.
            const uint16_t v = static_cast<uint16_t>((p >> (16 - 8 * sample) & 0xFF) * 257);
            row.push_back(static_cast<uint8_t>(v & 0xFF));
            row.push_back(static_cast<uint8_t>(v >> 8));
          } else {
            // Reorders the packed ARGB pixel into R, G, B, A bytes.
            for (int shift : {16, 8, 0, 24}) row.push_back(static_cast<uint8_t>(p >> shift));
          }
        }
        // The sample argument picks the plane in the separate layout; ok gathers every row's
        // result so the file is always closed before die() is reached.
        ok &= TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y),
                                static_cast<uint16_t>(sample)) == 1;
      }
    }
    TIFFClose(tiff);
    if (!ok) die("TIFF not written");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz-seed-writer OUTPUT SEEDS\n");
    return 2;
  }
  g_output = argv[1];
  // A fixed user language, so values that follow it are the same on every machine.
  g_setenv("VELMORANTH_USER_LANGUAGE", "en_GB", TRUE);
  write_settings();
  write_layouts(argv[2]);
  write_jpegs();
  write_pngs();
  write_tiffs();
  return 0;
}
