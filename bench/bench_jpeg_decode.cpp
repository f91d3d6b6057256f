// Decoding a 6000 x 4000 photograph: the codec against a bare libjpeg loop
// that gives the same pixels from the same bytes. Prints the ratio of the
// medians, the two run interleaved.
#include "core/image_codec.h"

#include <benchmark/benchmark.h>

// clang-format off
#include <sys/mman.h>

#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "bench/ratio_reporter.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth light and shade, fine texture and sensor noise, as in a photograph
// of an object, encoded at the quality cameras use.
const std::vector<unsigned char>& photo() {
  static std::vector<unsigned char> bytes = [] {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 6);
    std::vector<unsigned char> row(kWidth * 3);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        float shade = 0.5f + 0.4f * std::sin(x * 0.0011f) * std::cos(y * 0.0017f);
        float texture = 12 * std::sin(x * 0.21f + y * 0.05f) * std::sin(y * 0.17f);
        for (int c = 0; c < 3; ++c) {
          float v = shade * (180 + 30 * c) + texture + noise(random);
          row[x * 3 + c] = static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
        }
      }
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> v(out, out + size);
    free(out);
    return v;
  }();
  return bytes;
}

void BM_CodecDecode(benchmark::State& state) {
  const std::vector<unsigned char>& jpeg = photo();
  for (auto _ : state) {
    int w = 0, h = 0;
    VelPixelBuf pixels = vel_jpeg_decompress_from_memory(jpeg.data(), jpeg.size(), &w, &h);
    if (!pixels || w != kWidth || h != kHeight) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(pixels.get());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

// The pixel buffer as the codec allocates it: huge-page aligned and faulted
// in at once, so neither side pays page faults the other does not.
unsigned char* allocate_like_the_codec(size_t bytes) {
  constexpr size_t kHugePage = size_t{2} << 20;
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, bytes) != 0) return nullptr;
  madvise(p, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
  return static_cast<unsigned char*>(p);
}

// The least any caller of libjpeg does for the same result: 32-bit pixels
// in the same byte order, four rows per call, into a buffer allocated alike.
void BM_BareLibjpegDecode(benchmark::State& state) {
  const std::vector<unsigned char>& jpeg = photo();
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t{cinfo.output_width} * 4;
    std::unique_ptr<unsigned char, decltype(&free)> out(
        allocate_like_the_codec(stride * cinfo.output_height), &free);
    if (!out) {
      state.SkipWithError("out of memory");
      jpeg_destroy_decompress(&cinfo);
      break;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[4];
      const JDIMENSION first = cinfo.output_scanline;
      const JDIMENSION wanted = std::min<JDIMENSION>(4, cinfo.output_height - first);
      for (JDIMENSION i = 0; i < wanted; ++i) rows[i] = out.get() + (first + i) * stride;
      jpeg_read_scanlines(&cinfo, rows, wanted);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

BENCHMARK(BM_CodecDecode)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_BareLibjpegDecode)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  photo();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double codec = reporter.times["BM_CodecDecode"];
  double bare = reporter.times["BM_BareLibjpegDecode"];
  if (codec > 0 && bare > 0) {
    std::printf("JPEG %dx%d (%zu bytes): codec / bare libjpeg = %.3f\n", kWidth, kHeight,
                photo().size(), codec / bare);
  }
  benchmark::Shutdown();
  return 0;
}
