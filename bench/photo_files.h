// Photographs as JPEG files for the thumbnail benchmarks, and the reference
// they are measured against: `djpeg -scale 1/8` of each file.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/temp_folder.h"

// `count` photos of width x height at quality 92 in a new folder under the
// temporary folder, named after the prefix; removed again with the object.
struct VelBenchPhotoFiles {
  std::string dir;
  std::vector<std::string> paths;

  VelBenchPhotoFiles(const char* prefix, int count, int width, int height) {
    dir = vel_bench_temp_folder(prefix);
    if (dir.empty()) std::abort();
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir + "/photo" + std::to_string(i) + ".jpg");
      FILE* f = std::fopen(paths.back().c_str(), "wb");
      jpeg_compress_struct cinfo;
      jpeg_error_mgr err;
      cinfo.err = jpeg_std_error(&err);
      jpeg_create_compress(&cinfo);
      jpeg_stdio_dest(&cinfo, f);
      cinfo.image_width = static_cast<JDIMENSION>(width);
      cinfo.image_height = static_cast<JDIMENSION>(height);
      cinfo.input_components = 3;
      cinfo.in_color_space = JCS_RGB;
      jpeg_set_defaults(&cinfo);
      jpeg_set_quality(&cinfo, 92, TRUE);
      jpeg_start_compress(&cinfo, TRUE);
      uint32_t noise = 12345u + static_cast<uint32_t>(i);
      // Light and shade with sensor noise, different in each photo.
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          noise = noise * 1664525u + 1013904223u;
          const int n = static_cast<int>(noise >> 28) - 8;
          row[x * 3] = static_cast<unsigned char>(((x + i * 97) / 24 + n) & 0xFF);
          row[x * 3 + 1] = static_cast<unsigned char>(((y + i * 31) / 16 + n) & 0xFF);
          row[x * 3 + 2] = static_cast<unsigned char>(((x + y) / 40 + 60 + n) & 0xFF);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
      }
      jpeg_finish_compress(&cinfo);
      jpeg_destroy_compress(&cinfo);
      std::fclose(f);
    }
  }
  ~VelBenchPhotoFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
    rmdir(dir.c_str());
  }
  VelBenchPhotoFiles(const VelBenchPhotoFiles&) = delete;
  VelBenchPhotoFiles& operator=(const VelBenchPhotoFiles&) = delete;
};

inline bool vel_bench_run_quietly(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                  waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// The reference: libjpeg-turbo's own program decoding each file at 1/8.
inline void vel_bench_djpeg_scale_eighth(benchmark::State& state,
                                         const std::vector<std::string>& paths) {
  for (auto _ : state) {
    for (const std::string& path : paths) {
      if (!vel_bench_run_quietly({"djpeg", "-scale", "1/8", path})) {
        state.SkipWithError("djpeg failed (libjpeg-turbo-progs installed?)");
        return;
      }
    }
  }
}
