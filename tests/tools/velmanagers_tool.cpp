// Test tool over the component managers, for checks from outside: it calls
// the windows' own functions.
//
//   velmanagers-tool new-name KIND WORKSPACE TEXT
//       the new file name window's OK on TEXT in the manager of KIND
//       (templates, layouts, codesets or fonts): prints the new file's path
//   velmanagers-tool font-name FILE
//       prints the full name the Fonts Manager shows for FILE; with none it
//       prints nothing and exits 1, but a FILE that is not a regular file
//       is refused with the reason
//   velmanagers-tool layout-save OUT.layout [options]
//       opens OUT as the layout editor does (a new layout when no file is
//       there), sets its fields from the options and runs "Save layout":
//       --name, --author, --footer TAG=TEXT (repeatable; an empty TAG is
//       untagged), --version TEXT, --placement 0..4, --width TEXT,
//       --width-unit U, --height TEXT, --height-unit U (TEXT as typed into
//       the number entry, in the C locale; U is cm, in, mm or pt),
//       --logo FILE (as "Load image file") and --erase-logo
//
// The conventions of every test tool (tests/tools/tool_kit.h): success exits
// 0; any other failure, a wrong command line included, prints the error text
// on standard output and exits 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/image_codec.h"
#include "core/stream.h"
#include "core/util.h"
#include "managers/component_kinds.h"
#include "managers/components_window.h"
#include "managers/layouts/layout_document.h"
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
    // A file refused unread says why; one fontconfig finds no name in is the
    // one failure that prints nothing: the manager shows it in red.
    if (vel_error_get()[0] != '\0') return false;
    std::fflush(stdout);
    std::exit(1);
  }
  std::printf("%s\n", vel_tool::escape(*name).c_str());
  return true;
}

// TAG=TEXT options into a multilingual text (TEXT in UTF-8).
bool read_langstr(const std::vector<std::string>& values, VelLangstr& out) {
  VelLangstr langstr;
  for (const std::string& value : values) {
    const size_t equals = value.find('=');
    std::optional<std::string> text;
    if (equals != std::string::npos) text = vel_convert_utf8_to_latin1(value.substr(equals + 1));
    if (!text || !vel_langstr_set_translation(langstr, value.substr(0, equals), *text)) {
      vel_error_set_utf8_printf("Invalid translation \"%s\": TAG=TEXT.", value.c_str());
      return false;
    }
  }
  out = std::move(langstr);
  return true;
}

bool layout_save(const vel_tool::CommandLine& line) {
  using namespace layouts_manager;
  LayoutFile file;
  if (!open_layout_file(file, line.positional[0])) return false;
  VelLayoutSummary& summary = *file.summary;
  // The fields as the editor's window shows them.
  LayoutForm form = layout_form_from_summary(summary);
  if ((line.has("name") && !read_langstr(line.values("name"), form.name)) ||
      (line.has("author") && !read_langstr(line.values("author"), form.author)) ||
      (line.has("footer") && !read_langstr(line.values("footer"), form.footer_text))) {
    return false;
  }
  if (std::optional<std::string> version = line.value("version")) {
    std::optional<std::string> latin1 = vel_convert_utf8_to_latin1(*version);
    if (!latin1) return false;
    form.version = *latin1;
  }
  if (std::optional<std::string> placement = line.value("placement")) {
    int value = 0;
    if (!vel_util_parse_int(value, *placement) || value < 0 || value > 4) {
      vel_error_set("Invalid placement: 0 to 4.");
      return false;
    }
    form.placement = static_cast<VelLogoPlacement>(value);
  }
  for (auto [option, text, unit] : {std::tuple{"width", &form.width_text, &form.width_unit},
                                    std::tuple{"height", &form.height_text, &form.height_unit}}) {
    if (std::optional<std::string> value = line.value(option)) *text = *value;
    if (std::optional<std::string> value = line.value(std::string(option) + "-unit")) {
      if (std::find(length_units.begin(), length_units.end(), *value) == length_units.end()) {
        vel_error_set("Unsupported length unit.");
        return false;
      }
      *unit = *value;
    }
  }
  if (line.has("erase-logo")) {
    set_logo_file(summary, std::nullopt);
    file.logo.reset();
    file.logo_length = 0;
  }
  if (std::optional<std::string> logo = line.value("logo")) {
    VelGPtr<uint8_t> bytes;
    size_t length = 0;
    VelFileType type = VEL_FILE_TYPE_PNG;
    if (!vel_stream_copy_from_file_path_to_memory(*logo, VEL_IMAGE_FILE_MAX_SIZE, &bytes,
                                                  &length) ||
        !decode_logo(bytes.get(), length, type)) {
      return false;
    }
    set_logo_file(summary, type);
    file.logo = std::move(bytes);
    file.logo_length = length;
  }
  return apply_layout_form(summary, form) &&
         save_layout_package(summary, file.logo.get(), file.logo_length);
}

const vel_tool::Tool kTool = {
    "velmanagers-tool",
    {
        {"new-name", 3, {}, "new-name KIND WORKSPACE TEXT", new_name},
        {"font-name", 1, {}, "font-name FILE", font_name},
        {"layout-save",
         1,
         {{"name", true, false, true},
          {"author", true, false, true},
          {"footer", true, false, true},
          {"version"},
          {"placement"},
          {"width"},
          {"width-unit"},
          {"height"},
          {"height-unit"},
          {"logo"},
          {"erase-logo", false}},
         "layout-save OUT.layout [--name TAG=TEXT]... [--author TAG=TEXT]...\n"
         "  [--footer TAG=TEXT]... [--version TEXT] [--placement 0..4] [--width TEXT]\n"
         "  [--width-unit U] [--height TEXT] [--height-unit U] [--logo FILE] [--erase-logo]",
         layout_save},
    },
};

}  // namespace

int main(int argc, char** argv) {
  return vel_tool::run(kTool, argc, argv);
}
