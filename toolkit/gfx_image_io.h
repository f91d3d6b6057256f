// Pictures read straight from ZIP entries: JPEG, PNG and SVG, decoded through
// the core codecs, whose size caps apply before anything is allocated.
#pragma once

#include <zip.h>

#include <string>

#include "core/file_types.h"
#include "toolkit/gfx_image.h"

// Reading from a ZIP entry. With `keep`, a JPEG or PNG keeps its encoded bytes
// as MIME data and an SVG keeps its embedded image data.
VelGfxImagePtr vel_gfx_image_io_read_from_zip_file_path(zip_t* archive, const std::string& path,
                                                        VelFileType file_type, bool keep);
VelGfxImagePtr vel_gfx_image_io_read_jpeg_from_zip_file_path(zip_t* archive,
                                                             const std::string& path, bool keep);
VelGfxImagePtr vel_gfx_image_io_read_png_from_zip_file_path(zip_t* archive, const std::string& path,
                                                            bool keep);
VelGfxImagePtr vel_gfx_image_io_read_svg_from_zip_file_path(zip_t* archive, const std::string& path,
                                                            bool keep);
