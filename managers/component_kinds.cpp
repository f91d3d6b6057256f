#include "managers/component_kinds.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "core/codeset_file.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/interface_text.h"
#include "core/layout.h"
#include "core/template.h"
#include "managers/codesets/codeset_editor.h"
#include "managers/layouts/layout_editor.h"
#include "managers/templates/template_editor.h"
#include "toolkit/gui.h"

namespace {

void edit_codeset(VelManagerRecord& record, const std::string& path) {
  codesets_manager::run_editing_window(record, path);
}

void edit_layout(VelManagerRecord& record, const std::string& path) {
  layouts_manager::run_editing_window(record, path);
}

// Custom markup transform and legacy layouts are only listed.
bool is_editable_layout(const std::string& path) {
  std::unique_ptr<VelLayoutSummary> summary = vel_layout_summary_read_from_file(path);
  return summary && summary->type == VEL_LAYOUT_TYPE_SIMPLE;
}

void edit_template(VelManagerRecord& record, const std::string& path) {
  templates_manager::run_editing_window(record, path);
}

}  // namespace

const VelComponentKind* vel_component_kind_find(std::string_view kind) {
  // The titles carry the build's version; the table hands them out for the whole run.
  static const std::array<std::string, 4> titles = {
      vel_gui_generate_main_window_title("Velmoranth Templates Manager", nullptr),
      vel_gui_generate_main_window_title("Velmoranth Layouts Manager", nullptr),
      vel_gui_generate_main_window_title("Velmoranth Remark Codesets Manager", nullptr),
      vel_gui_generate_main_window_title("Velmoranth Fonts Manager", nullptr),
  };
  static const std::array<VelComponentKind, 4> kinds = {{
      {"templates", titles[0].c_str(), "templates", VEL_FILE_TYPE_TEMPLATE, true,
       vel_component_kind_template_text, edit_template, nullptr},
      {"layouts", titles[1].c_str(), "layouts", VEL_FILE_TYPE_LAYOUT, true,
       vel_component_kind_layout_text, edit_layout, is_editable_layout},
      {"codesets", titles[2].c_str(), "codesets", VEL_FILE_TYPE_CODESET, true,
       vel_component_kind_codeset_text, edit_codeset, nullptr},
      {"fonts", titles[3].c_str(), "fonts", VEL_FILE_TYPE_TRUETYPE, false,
       vel_component_kind_font_text, nullptr, nullptr},
  }};
  for (const VelComponentKind& k : kinds) {
    if (kind == k.kind) return &k;
  }
  return nullptr;
}

std::optional<std::string> vel_component_kind_template_text(const VelSettings* settings,
                                                            const std::string& path) {
  return vel_template_io_get_ui_text(settings, path);
}

std::optional<std::string> vel_component_kind_layout_text(const VelSettings* settings,
                                                          const std::string& path) {
  if (std::unique_ptr<VelLayoutSummary> summary = vel_layout_summary_read_from_file(path)) {
    return vel_util_get_layout_string(settings, *summary);
  }
  if (std::unique_ptr<VelLegacyLayoutSummary> legacy = vel_legacy_layout_read_summary(path)) {
    return vel_util_get_legacy_layout_string(settings, *legacy);
  }
  return std::nullopt;
}

std::optional<std::string> vel_component_kind_codeset_text(const VelSettings* settings,
                                                           const std::string& path) {
  std::unique_ptr<VelCodeset> codeset = vel_codeset_io_read_from_file(path);
  if (!codeset) return std::nullopt;
  return vel_util_get_codeset_string(settings, *codeset);
}

std::optional<std::string> vel_component_kind_font_text(const VelSettings*,
                                                        const std::string& path) {
  vel_error_clear();
  // Fontconfig and FreeType open the file by name and wait for ever on a FIFO
  // without a writer: only a regular file is handed to them.
  const int fd = vel_fs_utils_open_regular_file_for_reading(path, 0, nullptr);
  if (fd < 0) return std::nullopt;
  close(fd);
  std::optional<std::string> os_path = vel_fs_utils_convert_utf8_to_osfsenc(path);
  if (!os_path) return std::nullopt;
  // A set of its own, scanned afresh: no cache, and the file's every face.
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(FcFontSetCreate(), FcFontSetDestroy);
  if (!set) return std::nullopt;
  // Fontconfig adds a folder given as the file to this set; without one it crashes.
  std::unique_ptr<FcStrSet, decltype(&FcStrSetDestroy)> folders(FcStrSetCreate(), FcStrSetDestroy);
  if (!folders) return std::nullopt;
  FcFileScan(set.get(), folders.get(), nullptr, nullptr,
             reinterpret_cast<const FcChar8*>(os_path->c_str()), FcTrue);
  // The last face that has a full name gives it.
  std::optional<std::string> name;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* formatted =
        FcPatternFormat(set->fonts[i], reinterpret_cast<const FcChar8*>("%{fullname}"));
    if (formatted == nullptr) continue;
    if (formatted[0] != '\0') name = reinterpret_cast<const char*>(formatted);
    FcStrFree(formatted);
  }
  return name;
}
