// Photos for benchmark object files: the header of a real JPEG that claims
// 4000 x 3000 pixels, then random bytes. The reader looks at nothing more
// than the header, so the rest of a photo can be any bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"

inline std::string vel_bench_jpeg_header(int width, int height) {
  uint32_t pixels[64] = {};
  size_t length = 0;
  VelGPtr<uint8_t> data = vel_jpeg_compress_to_memory(pixels, 8, 8, 75, &length);
  std::string bytes(reinterpret_cast<const char*>(data.get()), length);
  const size_t sof = bytes.find("\xFF\xC0");
  bytes[sof + 5] = static_cast<char>(height >> 8);
  bytes[sof + 6] = static_cast<char>(height);
  bytes[sof + 7] = static_cast<char>(width >> 8);
  bytes[sof + 8] = static_cast<char>(width);
  return bytes;
}

// A photo of the size in bytes, added to the file's images; null on failure.
inline VelImage* vel_bench_add_photo(VelObjectFile& file, size_t size, std::mt19937_64& random) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  const std::string header = vel_bench_jpeg_header(4000, 3000);
  if (std::fwrite(header.data(), 1, header.size(), f) != header.size()) return nullptr;
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (size_t done = header.size(); done < size;) {
    for (uint64_t& v : block) v = random();
    size_t n = std::min(size - done, block.size() * sizeof(uint64_t));
    if (std::fwrite(block.data(), 1, n, f) != n) return nullptr;
    done += n;
  }
  std::fflush(f);
  return file.images.append(vel_image_new(f, static_cast<uint32_t>(size), 4000, 3000));
}
