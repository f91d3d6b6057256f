/*
 * Runs a korrin session for velprint-tool's korrin command. The session gets a folder source named
 * "commands" for the commands file's folder, one ZIP source per --source in command-line order,
 * and a new ZIP file as the destination "result". After running the commands file, run_korrin
 * finishes the destination, the sources and the session, and deletes DEST on any failure. Errors
 * travel as korrin's error text and end as the tool's UTF-8 error.
 */
#include "tests/tools/velprint_tool_korrin.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/raii.h"
#include "printing/korrin/korrin.h"

namespace {

constexpr const char* kUsage =
    "Usage: velprint-tool korrin COMMANDS.xml DEST --source LABEL=PATH ...";

// The files of one folder by plain entry name.
struct FolderSource {
  std::string folder;
  korrin_source source;
  explicit FolderSource(std::string path) : folder(std::move(path)) {
    source.data = this;
    // The callback is a captureless lambda, so it finds its folder through source.data, which
    // points at this object; the FolderSource must stay at one address while the session uses it.
    source.copy_to_file = [](korrin_source* self, FILE* file, const std::string& name) {
      // Names with any path part are refused, so only entries directly inside the folder are read.
      if (!vel_fs_utils_is_plain_entry_name(name)) {
        korrin_set_error("File name \"%s\" is not a plain file name.\n", name.c_str());
        return false;
      }
      const std::string& base = static_cast<FolderSource*>(self->data)->folder;
      VelFilePtr in(std::fopen((base + "/" + name).c_str(), "rb"));
      if (!in) {
        korrin_set_error("Couldn't open file \"%s\".\n", name.c_str());
        return false;
      }
      char buffer[64 * 1024];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        if (std::fwrite(buffer, 1, n, file) != n) return false;
      }
      // fread returning 0 ends the loop both at end of file and on a read error; ferror tells the
      // two apart.
      return std::ferror(in.get()) == 0;
    };
  }
};

// korrin's text, which may hold Latin-1 names, as the tool's UTF-8 error text;
// the tool adds the final line feed.
bool fail_with_korrin_error() {
  std::string text = vel_convert_latin1_to_utf8(korrin_get_error());
  // Example: "Couldn't open file \"a\".\n" loses its final line feed here.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  vel_error_set(text);
  return false;
}

bool run_korrin(const vel_tool::CommandLine& line) {
  const std::vector<std::string>& positional = line.positional;
  std::vector<std::pair<std::string, std::string>> sources;
  for (const std::string& value : line.values("source")) {
    const size_t equals = value.find('=');
    // No '=' or an empty label such as "=x.zip" is a usage error; the split is at the first '=',
    // so the path may itself hold '='.
    if (equals == std::string::npos || equals == 0) {
      vel_error_set(kUsage);
      return false;
    }
    sources.emplace_back(value.substr(0, equals), value.substr(equals + 1));
  }
  // For a bare file name g_path_get_dirname gives ".", so the commands folder is the current
  // directory.
  VelGPtr<char> folder(g_path_get_dirname(positional[0].c_str()));
  VelGPtr<char> name(g_path_get_basename(positional[0].c_str()));

  korrin_clear_error();
  korrin_session session;
  korrin_session_init(&session);
  FolderSource commands(folder.get());
  std::vector<korrin_source*> zips;
  bool ok = korrin_session_add_source(&session, &commands.source, "commands");
  // Adding stops at the first failure; a created ZIP source is kept in zips even when adding it
  // failed, so it is still finished below.
  for (const auto& [label, path] : sources) {
    if (!ok) break;
    korrin_source* zip = korrin_zip_source_create(path);
    ok = zip != nullptr && korrin_session_add_source(&session, zip, label);
    if (zip != nullptr) zips.push_back(zip);
  }
  korrin_destination* result = nullptr;
  if (ok) {
    result = korrin_zip_destination_create(positional[1]);
    ok = result != nullptr && korrin_session_add_destination(&session, result, "result");
  }
  // The entry point is the commands file itself, named through the folder source as
  // "commands:NAME".
  if (ok) ok = korrin_run(&session, std::string("commands:") + name.get());
  // A failed run leaves no destination file, and keeps its own message.
  const std::string run_error = ok ? std::string() : korrin_get_error();
  const bool finished = korrin_destination_finish(result);
  if (!ok) korrin_set_error("%s", run_error.c_str());
  if (!ok || !finished) {
    unlink(positional[1].c_str());
    ok = false;
  }
  for (korrin_source* zip : zips) korrin_source_finish(zip);
  korrin_session_finish(&session);
  // True on success; otherwise sets the converted korrin error and returns false.
  return ok || fail_with_korrin_error();
}

}  // namespace

vel_tool::Command velprint_korrin_command() {
  return {"korrin",
          2,
          {{"source", true, false, true}},
          "korrin COMMANDS.xml DEST --source LABEL=PATH ...",
          run_korrin};
}
