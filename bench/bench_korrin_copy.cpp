// korrin copying one 50 MiB entry from a ZIP source into a new ZIP
// destination (a command file with one copy-to-file, the destination
// finished), against the least that makes the same archive: the entry's
// compressed bytes read and written as they are, here the whole source ZIP
// (that entry and its headers) copied in 1 MiB blocks in the same process,
// as a ratio in one run (medians of interleaved runs); and the peak memory
// of one korrin copy above the resident size before it, measured in a child
// process of its own. korrin passes the compressed bytes on without
// inflating them, so `unzip -p` and `cp`, which inflate the entry and copy
// all 50 MiB in two processes, measured 4 to 30 times korrin's work.
//
// Two kinds of entry: incompressible bytes, as the PNG and JPEG images of a
// legacy printout are, and text that deflates well. Both are stored deflated
// in the source. VEL_BENCH_DIR sets the folder of the files (default the
// temporary folder); they are deleted at the end.
#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "printing/korrin/korrin.h"

namespace {

constexpr size_t kEntrySize = size_t{50} << 20;
constexpr const char* kEntryName = "big.bin";

enum Kind { kIncompressible = 0, kText = 1 };

struct Files {
  std::string dir;
  std::string source[2];  // by kind
};

Files& files() {
  static Files f;
  return f;
}

std::vector<unsigned char> make_bytes(Kind kind) {
  std::vector<unsigned char> bytes(kEntrySize);
  if (kind == kIncompressible) {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < bytes.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      bytes[i] = static_cast<unsigned char>(x >> 24);
    }
  } else {
    static const char* const kWords[] = {"crack ", "flaking ", "varnish ", "<mark id=\"", "\"/>\n",
                                         "stain ", "frame ",   "canvas ",  "loose ",      "joint "};
    uint32_t x = 12345;
    size_t i = 0;
    while (i < bytes.size()) {
      x = x * 1103515245u + 12345u;
      const char* word = kWords[(x >> 16) % 10];
      for (; *word != '\0' && i < bytes.size(); ++word)
        bytes[i++] = static_cast<unsigned char>(*word);
    }
  }
  return bytes;
}

bool make_source_zip(const std::string& path, Kind kind) {
  std::vector<unsigned char> bytes = make_bytes(kind);
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (zip == nullptr) return false;
  zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
  if (source == nullptr || zip_file_add(zip, kEntryName, source, 0) < 0) {
    zip_source_free(source);
    zip_discard(zip);
    return false;
  }
  // The level zip tools use.
  if (zip_set_file_compression(zip, 0, ZIP_CM_DEFLATE, 6) < 0) {
    zip_discard(zip);
    return false;
  }
  return zip_close(zip) == 0;
}

bool set_up() {
  const char* env = std::getenv("VEL_BENCH_DIR");
  std::string templ =
      std::string(env != nullptr ? env : g_get_tmp_dir()) + "/vel-bench-korrin-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) return false;
  Files& f = files();
  f.dir = templ;
  for (Kind kind : {kIncompressible, kText}) {
    f.source[kind] = f.dir + (kind == kIncompressible ? "/images.zip" : "/text.zip");
    if (!make_source_zip(f.source[kind], kind)) return false;
  }
  return true;
}

void tear_down() {
  const Files& f = files();
  for (const char* name : {"/images.zip", "/text.zip", "/korrin.zip", "/copied.zip", "/peak.zip"}) {
    std::remove((f.dir + name).c_str());
  }
  rmdir(f.dir.c_str());
}

// The one command file, served by plain entry name.
struct CommandsSource {
  korrin_source source;
  CommandsSource() {
    source.copy_to_file = [](korrin_source*, FILE* file, const std::string&) {
      static const char kCommands[] =
          "<?xml version='1.0'?><korrin><copy-to-file from='contents:big.bin' "
          "to='result:big.bin'/></korrin>";
      return std::fwrite(kCommands, 1, sizeof kCommands - 1, file) == sizeof kCommands - 1;
    };
  }
};

bool korrin_copy(const std::string& source_path, const std::string& destination_path) {
  std::remove(destination_path.c_str());
  korrin_session session;
  korrin_session_init(&session);
  CommandsSource commands;
  korrin_source* contents = korrin_zip_source_create(source_path);
  korrin_destination* result = korrin_zip_destination_create(destination_path);
  bool ok = contents != nullptr && result != nullptr &&
            korrin_session_add_source(&session, &commands.source, "commands") &&
            korrin_session_add_source(&session, contents, "contents") &&
            korrin_session_add_destination(&session, result, "result") &&
            korrin_run(&session, "commands:main.xml");
  ok = korrin_destination_finish(result) && ok;
  korrin_source_finish(contents);
  korrin_session_finish(&session);
  return ok;
}

// The file copied in 1 MiB blocks to a new file.
bool copy_file(const std::string& from, const std::string& to, std::vector<char>& block) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = in >= 0 && out >= 0;
  while (ok) {
    const ssize_t n = read(in, block.data(), block.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = write(out, block.data(), static_cast<size_t>(n)) == n;
  }
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

void BM_KorrinCopy(benchmark::State& state) {
  const Files& f = files();
  const std::string& source = f.source[state.range(0)];
  for (auto _ : state) {
    if (!korrin_copy(source, f.dir + "/korrin.zip")) {
      state.SkipWithError(korrin_get_error().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}
BENCHMARK(BM_KorrinCopy)->Arg(kIncompressible)->Arg(kText)->Unit(benchmark::kMillisecond);

void BM_CopyCompressedBytes(benchmark::State& state) {
  const Files& f = files();
  const std::string& source = f.source[state.range(0)];
  const std::string copied = f.dir + "/copied.zip";
  std::vector<char> block(size_t{1} << 20);
  for (auto _ : state) {
    std::remove(copied.c_str());
    if (!copy_file(source, copied, block)) {
      state.SkipWithError("copy failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}
BENCHMARK(BM_CopyCompressedBytes)->Arg(kIncompressible)->Arg(kText)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
long status_kib(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, std::strlen(field)) == 0) {
      value = std::strtol(line + std::strlen(field), nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

// One copy in a fresh child: the growth of the high-water mark over the
// resident size before it.
void report_peak_memory(Kind kind, const char* what) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    bool reset = clear != nullptr && std::fputs("5", clear) >= 0;
    if (clear != nullptr) reset = std::fclose(clear) == 0 && reset;
    const long before = status_kib("VmRSS:");
    const bool ok = korrin_copy(files().source[kind], files().dir + "/peak.zip");
    const long peak = status_kib("VmHWM:");
    if (!ok) {
      std::printf("Peak memory (%s): the copy failed: %s", what, korrin_get_error().c_str());
    } else if (!reset) {
      std::printf("Peak memory (%s): not measurable here\n", what);
    } else {
      std::printf(
          "Peak memory of one korrin copy (%s): %.1f MiB above %.1f MiB before (target at most "
          "100 MiB: %s)\n",
          what, (peak - before) / 1024.0, before / 1024.0,
          (peak - before) / 1024.0 <= 100 ? "met" : "missed");
    }
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  vel_bench_initialize(&argc, argv);
  if (!set_up()) {
    std::fprintf(stderr, "Cannot make the source files.\n");
    tear_down();
    return 1;
  }
  report_peak_memory(kIncompressible, "incompressible entry");
  report_peak_memory(kText, "text entry");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vel_bench_print_ratio(reporter,
                        "korrin copy / copying the compressed bytes, incompressible entry",
                        "BM_KorrinCopy/0", "BM_CopyCompressedBytes/0", 2.0);
  vel_bench_print_ratio(reporter, "korrin copy / copying the compressed bytes, text entry",
                        "BM_KorrinCopy/1", "BM_CopyCompressedBytes/1", 2.0);
  benchmark::Shutdown();
  tear_down();
  return 0;
}
