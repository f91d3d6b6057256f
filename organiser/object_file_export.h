// The export file written beside a check-in: an ISO-8859-1 XML description
// of an object file's reports, views and marks, for other systems to read.
// It carries no images, figures, text or symbol tags, close-ups or text sheets.
#pragma once

#include <string>

// Writes "<FAT-safe object ID>.xml" into the export folder for the object file
// at the UTF-8 path, replacing an earlier export only once the new one is
// complete. False with the error text set; an earlier export then stays.
bool vel_object_file_export_write(const std::string& export_folder, const std::string& path);
