// Photos for benchmark object files: the header of a real JPEG that claims
// 4000 x 3000 pixels, then random bytes. The reader looks at nothing more
// than the header, so the rest of a photo can be any bytes. And where each
// photo lies in a file written from them, for references that read or copy
// only some of the file's bytes.
#pragma once

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/platform.h"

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
  FILE* f = vel_platform_create_temp_file();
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

struct VelBenchByteRange {
  uint64_t offset;
  uint64_t size;
};

// Where the bytes of each of the file's images lie in the object file at the
// path written from it, in the images' order; empty when one is not found.
// Each is found by its first bytes after the one before, so images alike or
// alike in their heads are told apart by their order.
inline std::vector<VelBenchByteRange> vel_bench_find_image_ranges(const std::string& path,
                                                                  const VelObjectFile& file) {
  std::vector<VelBenchByteRange> ranges;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ranges;
  const off_t length = lseek(fd, 0, SEEK_END);
  void* map = length > 0 ? mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0)
                         : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED) return ranges;
  const char* bytes = static_cast<const char*>(map);
  uint64_t from = 0;
  bool found_all = true;
  for (const VelImage* image : file.images) {
    std::string head(std::min<uint64_t>(image->size, 64 * 1024), '\0');
    const char* at = nullptr;
    if (pread(fileno(image->file.get()), head.data(), head.size(), 0) ==
        static_cast<ssize_t>(head.size())) {
      at = static_cast<const char*>(
          memmem(bytes + from, static_cast<size_t>(length) - from, head.data(), head.size()));
    }
    if (at == nullptr) {
      found_all = false;
      break;
    }
    const uint64_t offset = static_cast<uint64_t>(at - bytes);
    ranges.push_back({offset, image->size});
    from = offset + image->size;
  }
  munmap(map, static_cast<size_t>(length));
  if (!found_all) ranges.clear();
  return ranges;
}
