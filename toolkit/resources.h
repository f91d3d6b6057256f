// The icons, logo and stylesheet every program carries inside itself: one ZIP
// archive compiled into the library, opened once at start-up.
#pragma once

#include <string>

#include "core/file_types.h"
#include "core/xml.h"
#include "toolkit/gfx_image.h"

// True when the archive is open (also when it already was).
bool vel_resources_open();
void vel_resources_clean_up();
// File type 11 PNG, 4 JPEG or 12 SVG; with `keep` the encoded bytes stay
// attached for PDF output. The caller owns the image.
VelGfxImagePtr vel_resources_load_image(const std::string& entry_name, VelFileType file_type,
                                        bool keep);
// A new document on every call; the caller owns it.
VelXmlDocPtr vel_resources_load_xml_doc(const std::string& entry_name);
