// A fresh folder for a benchmark's files under the temporary folder ($TMPDIR,
// else /tmp), so that runs side by side never share a file.
#pragma once

#include <glib.h>
#include <stdlib.h>

#include <string>

// "<temporary folder>/<prefix>-XXXXXX" made by mkdtemp; empty on failure.
inline std::string vel_bench_temp_folder(const char* prefix) {
  std::string folder = std::string(g_get_tmp_dir()) + "/" + prefix + "-XXXXXX";
  return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}
