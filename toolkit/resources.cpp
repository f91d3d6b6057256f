/*
 * Keeps one process-wide handle on the ZIP archive compiled into the library and loads images and
 * XML documents from its entries. vel_resources_open must succeed before any load; a load on a
 * closed archive records an error and returns an empty pointer. vel_resources_clean_up closes the
 * handle and resets it, after which open can run again.
 */
#include "toolkit/resources.h"

#include <zip.h>

#include <utility>

#include "core/error.h"
#include "core/zip_access.h"
#include "toolkit/gfx_image_io.h"
#include "toolkit/resources_archive.h"

namespace {

zip_t* g_archive = nullptr;

bool archive_is_open() {
  if (g_archive != nullptr) return true;
  vel_error_set("The built-in resources are not open.");
  return false;
}

}  // namespace

bool vel_resources_open() {
  // Opening twice reuses the handle; a failed open leaves it null, so a later call tries again.
  if (g_archive == nullptr) {
    g_archive = vel_zip_open_archive_for_reading_from_buffer(vel_resources_archive,
                                                             vel_resources_archive_size);
  }
  return g_archive != nullptr;
}

void vel_resources_clean_up() {
  if (g_archive != nullptr) vel_zip_close_archive(std::exchange(g_archive, nullptr));
}

VelGfxImagePtr vel_resources_load_image(const std::string& entry_name, VelFileType file_type,
                                        bool keep) {
  VelGfxImagePtr image;
  if (archive_is_open()) {
    image = vel_gfx_image_io_read_from_zip_file_path(g_archive, entry_name, file_type, keep);
  }
  // Appended, so a reader's own error stays in front of this one; it also follows the not-open
  // error.
  if (!image) vel_error_append("Could not load image resource.");
  return image;
}

VelXmlDocPtr vel_resources_load_xml_doc(const std::string& entry_name) {
  VelXmlDocPtr document;
  if (archive_is_open()) document = vel_xml_parse_zip_file(g_archive, entry_name);
  if (!document) vel_error_append("Could not open XML resource.");
  return document;
}
