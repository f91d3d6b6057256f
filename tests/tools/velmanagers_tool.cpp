// Test tool over the component managers, for checks from outside: it calls
// the windows' own functions.
//
//   velmanagers-tool new-name KIND WORKSPACE TEXT
//       the new file name window's OK on TEXT in the manager of KIND
//       (templates, layouts, codesets or fonts): prints the new file's path
//   velmanagers-tool font-name FILE
//       prints the full name the Fonts Manager shows for FILE; with none it
//       prints nothing and exits 1
//
// The conventions of every test tool (tests/tools/tool_kit.h): success exits
// 0; any other failure, a wrong command line included, prints the error text
// on standard output and exits 1.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "managers/component_kinds.h"
#include "managers/components_window.h"
#include "tests/tools/tool_kit.h"

namespace {

struct KindText {
  const VelComponentKind* kind;
  const VelSettings* settings;
};

std::optional<std::string> kind_text(const std::string& path, void* data) {
  const auto* k = static_cast<const KindText*>(data);
  return k->kind->text(k->settings, path);
}

bool new_name(const vel_tool::CommandLine& line) {
  const VelComponentKind* kind = vel_component_kind_find(line.positional[0]);
  if (kind == nullptr) {
    vel_error_set_utf8_printf("Unknown kind \"%s\": templates, layouts, codesets or fonts.",
                              line.positional[0].c_str());
    return false;
  }
  std::unique_ptr<VelWorkspace> workspace = vel_tool::open_workspace(line.positional[1]);
  if (!workspace) return false;
  KindText data{kind, workspace->settings.get()};
  std::optional<std::string> path = vel_components_check_new_file_name(
      *workspace, kind->folder_name, kind->file_type, kind_text, &data, line.positional[2]);
  vel_workspace_close(workspace.release());
  if (!path) return false;
  std::printf("%s\n", vel_tool::escape(*path).c_str());
  return true;
}

bool font_name(const vel_tool::CommandLine& line) {
  std::optional<std::string> name = vel_component_kind_font_text(nullptr, line.positional[0]);
  if (!name) {
    // The one failure that prints nothing: the manager shows the file in red.
    std::fflush(stdout);
    std::exit(1);
  }
  std::printf("%s\n", vel_tool::escape(*name).c_str());
  return true;
}

const vel_tool::Tool kTool = {
    "velmanagers-tool",
    {
        {"new-name", 3, {}, "new-name KIND WORKSPACE TEXT", new_name},
        {"font-name", 1, {}, "font-name FILE", font_name},
    },
};

}  // namespace

int main(int argc, char** argv) {
  return vel_tool::run(kTool, argc, argv);
}
