#include "toolkit/app_assets.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <optional>
#include <string>

#include "core/error.h"
#include "core/file_system.h"
#include "core/platform.h"
#include "toolkit/resources.h"

namespace {

FT_Library g_freetype = nullptr;
// Faces handed to cairo and not yet released by it; FreeType may only be
// closed once this is 0.
int g_live_faces = 0;
bool g_close_freetype_when_unused = false;

VelGfxImagePtr g_checkbox_off;
VelGfxImagePtr g_checkbox_on;
VelGfxImagePtr g_text_tab_menu;
cairo_font_face_t* g_view_font_face = nullptr;

const cairo_user_data_key_t g_ft_face_key = {};

void close_freetype_if_unused() {
  if (g_close_freetype_when_unused && g_live_faces == 0 && g_freetype != nullptr) {
    FT_Done_FreeType(g_freetype);
    g_freetype = nullptr;
    g_close_freetype_when_unused = false;
  }
}

void release_ft_face(void* data) {
  FT_Done_Face(static_cast<FT_Face>(data));
  --g_live_faces;
  close_freetype_if_unused();
}

void destroy_view_font_face() {
  if (g_view_font_face != nullptr) {
    cairo_font_face_destroy(g_view_font_face);
    g_view_font_face = nullptr;
  }
}

}  // namespace

bool vel_app_assets_init_freetype() {
  g_close_freetype_when_unused = false;
  if (g_freetype != nullptr) return true;
  if (FT_Init_FreeType(&g_freetype) != 0) {
    g_freetype = nullptr;
    vel_error_set("Couldn't initialize the FreeType font library.");
    return false;
  }
  return true;
}

bool vel_app_assets_load_icons() {
  VelGfxImagePtr off = vel_resources_load_image("checkbox_off.png", VEL_FILE_TYPE_PNG, false);
  if (off == nullptr) return false;
  VelGfxImagePtr on = vel_resources_load_image("checkbox_on.png", VEL_FILE_TYPE_PNG, false);
  if (on == nullptr) return false;
  VelGfxImagePtr menu = vel_resources_load_image("text_tab_menu.png", VEL_FILE_TYPE_PNG, false);
  if (menu == nullptr) return false;
  g_checkbox_off = std::move(off);
  g_checkbox_on = std::move(on);
  g_text_tab_menu = std::move(menu);
  return true;
}

bool vel_app_assets_load_view_font() {
  // After clean-up the library may linger only for faces cairo still holds.
  if (g_freetype == nullptr || g_close_freetype_when_unused) {
    vel_error_set("Couldn't initialize the FreeType font library.");
    return false;
  }
  std::optional<std::string> folder = vel_platform_get_install_folder_path();
  if (!folder) {
    vel_error_append("Couldn't find required fonts.");
    return false;
  }
  const std::string path = *folder + "/fonts/LiberationSans-Bold.ttf";
  std::optional<std::string> fs_path = vel_fs_utils_convert_utf8_to_osfsenc(path);
  if (!fs_path) return false;

  // FreeType opens by name and would wait for ever on a FIFO: a file that is
  // not a regular file is never handed to it.
  const int fd = vel_fs_utils_open_regular_file_for_reading(path, 0, nullptr);
  if (fd >= 0) close(fd);
  FT_Face ft_face = nullptr;
  if (fd < 0 || FT_New_Face(g_freetype, fs_path->c_str(), 0, &ft_face) != 0) {
    // Which data folder was used tells a broken installation from a moved one.
    vel_error_set("Looked for fonts/LiberationSans-Bold.ttf in the data folder \"" + *folder +
                  "\".");
    vel_error_append("Couldn't open required fonts.");
    return false;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft_face, 0);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    FT_Done_Face(ft_face);
    vel_error_set("Couldn't load required fonts.");
    return false;
  }
  // Destroying the cairo face closes the FreeType face, whenever cairo's
  // caches let go of it.
  if (cairo_font_face_set_user_data(face, &g_ft_face_key, ft_face, release_ft_face) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    FT_Done_Face(ft_face);
    vel_error_set("Couldn't use required fonts.");
    return false;
  }
  ++g_live_faces;
  destroy_view_font_face();
  g_view_font_face = face;
  return true;
}

bool vel_app_assets_load_for_drawing() {
  if (!vel_app_assets_init_freetype()) return false;
  if (!vel_resources_open()) {
    vel_error_append("Couldn't load resources.");
    return false;
  }
  return vel_app_assets_load_icons() && vel_app_assets_load_view_font();
}

void vel_app_assets_clean_up() {
  g_checkbox_off.reset();
  g_checkbox_on.reset();
  g_text_tab_menu.reset();
  destroy_view_font_face();
  g_close_freetype_when_unused = true;
  close_freetype_if_unused();
}

const VelGfxImage* vel_get_checkbox_icon_image(bool on) {
  return on ? g_checkbox_on.get() : g_checkbox_off.get();
}

const VelGfxImage* vel_get_text_tab_menu_icon_image() {
  return g_text_tab_menu.get();
}

cairo_font_face_t* vel_get_view_font_face() {
  return g_view_font_face;
}
