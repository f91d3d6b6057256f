// korrin's command runner over a small session held in memory: the input is
// split at lines "%%" into command files, a stylesheet, a document and the
// entries of a ZIP source. Every input is outside input (legacy layouts are
// unsigned): a run ends, within its limits, and a failure always says why.
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "printing/korrin/korrin.h"
#include "printing/korrin/xslt_run.h"
#include "tests/printing/korrin_test_support.h"

namespace {

// The session's files: command files, a stylesheet, a document.
constexpr const char* kNames[] = {"main.xml", "a.xml", "b.xml", "s.xsl", "d.xml"};
// The ZIP source's entries, after them.
constexpr const char* kZipNames[] = {"z.xml", "z.xsl", "z.txt"};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\nerror text: %s\n", what, korrin_get_error().c_str());
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// A folder of the process's own for the ZIP files, made once.
std::string scratch_path(const char* name) {
  static std::string folder = [] {
    std::string pattern = "/tmp/fuzz-korrin-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  static const bool removed_at_exit = std::atexit([] {
                                        for (const char* file : {"source.zip", "out.zip"})
                                          unlink((folder + "/" + file).c_str());
                                        rmdir(folder.c_str());
                                      }) == 0;
  (void)removed_at_exit;
  return folder + "/" + name;
}

void write_zip(const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
  check(archive != nullptr, "no scratch ZIP");
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    check(source != nullptr && zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) >= 0,
          "ZIP entry not added");
  }
  check(zip_close(archive) == 0, "scratch ZIP not written");
}

std::vector<std::string> split(std::string_view input) {
  std::vector<std::string> parts;
  constexpr std::string_view kSeparator = "\n%%\n";
  for (;;) {
    size_t at = input.find(kSeparator);
    parts.emplace_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + kSeparator.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Well inside libFuzzer's time-out and memory limit.
  static korrin_xslt_limits_scope limits({1.0, 1024 * 1024});
  std::vector<std::string> parts =
      split(std::string_view(reinterpret_cast<const char*>(data), size));
  KorrinMemorySource commands;
  std::vector<std::pair<std::string, std::string>> zip_entries;
  for (size_t i = 0; i < parts.size() && i < std::size(kNames); ++i) {
    commands.files[kNames[i]] = parts[i];
  }
  // Every entry, empty when the input has none: an archive without entries
  // is not written.
  for (size_t i = 0; i < std::size(kZipNames); ++i) {
    const size_t part = std::size(kNames) + i;
    zip_entries.emplace_back(kZipNames[i], part < parts.size() ? parts[part] : std::string());
  }
  const std::string zip_path = scratch_path("source.zip");
  write_zip(zip_path, zip_entries);
  const std::string out_path = scratch_path("out.zip");

  korrin_clear_error();
  korrin_session session;
  korrin_session_init(&session);
  // The user's Abort: many command files may each run a transform up to
  // its budget.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  session.keep_going = [deadline] { return std::chrono::steady_clock::now() < deadline; };
  korrin_source* zip = korrin_zip_source_create(zip_path);
  check(zip != nullptr, "scratch ZIP source not opened");
  korrin_destination* out = korrin_zip_destination_create(out_path);
  check(out != nullptr, "scratch destination not created");
  bool ok = korrin_session_add_source(&session, &commands.source, "commands") &&
            korrin_session_add_source(&session, zip, "zip") &&
            korrin_session_add_destination(&session, out, "result");
  check(ok, "session not set up");
  ok = korrin_run(&session, "commands:main.xml");
  if (!ok && korrin_get_error().empty()) fail("failed run without a reason");
  check(session.command_file_runs <= KORRIN_MAX_COMMAND_FILE_RUNS + 1,
        "more command files ran than the cap");
  korrin_destination_finish(out);
  korrin_source_finish(zip);
  korrin_session_finish(&session);
  unlink(out_path.c_str());
  return 0;
}
