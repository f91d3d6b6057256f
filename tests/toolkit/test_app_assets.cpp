// The start-up assets: the icons, the view label font and its failure texts,
// and clean-up while cairo still caches the face.
#include "toolkit/app_assets.h"

#include <cairo-ft.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/error.h"
#include "core/raii.h"
#include "tests/test_support.h"
#include "toolkit/resources.h"

namespace {

using vel_test::ScopedEnv;

class TempFolder {
 public:
  TempFolder() {
    char* dir = g_dir_make_tmp("vel-assets-XXXXXX", nullptr);
    path_ = dir;
    g_free(dir);
  }
  ~TempFolder() { vel_test::remove_tree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Draws a text with the face and tells whether any pixel was inked.
bool face_draws_text(cairo_font_face_t* face) {
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 30));
  VelCairoPtr cr(cairo_create(surface.get()));
  cairo_set_font_face(cr.get(), face);
  cairo_set_font_size(cr.get(), 20);
  cairo_move_to(cr.get(), 2, 22);
  cairo_show_text(cr.get(), "Ab");
  cairo_surface_flush(surface.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int n = cairo_image_surface_get_stride(surface.get()) * 30;
  for (int i = 0; i < n; ++i) {
    if (data[i] != 0) return true;
  }
  return false;
}

TEST(AppAssets, LoadsTheIconsAndAFreeTypeViewFont) {
  ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
  struct Icon {
    const VelGfxImage* image;
    double side;
  } icons[] = {
      {vel_get_checkbox_icon_image(false), 11},
      {vel_get_checkbox_icon_image(true), 11},
      {vel_get_text_tab_menu_icon_image(), 13},
  };
  for (const Icon& icon : icons) {
    ASSERT_NE(icon.image, nullptr);
    EXPECT_EQ(icon.image->width, icon.side);
    EXPECT_EQ(icon.image->height, icon.side);
  }
  EXPECT_NE(vel_get_checkbox_icon_image(false), vel_get_checkbox_icon_image(true));
  cairo_font_face_t* face = vel_get_view_font_face();
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(cairo_font_face_get_type(face), CAIRO_FONT_TYPE_FT);
  EXPECT_TRUE(face_draws_text(face));
}

TEST(AppAssets, ViewFontFailureTexts) {
  ASSERT_TRUE(vel_app_assets_init_freetype());
  TempFolder data;
  const std::string fonts = data.path() + "/fonts";
  struct Case {
    const char* name;
    const char* font_bytes;  // null: no fonts folder at all
    const char* data_dir;    // null: the temporary folder
    const char* expected_start;
  } cases[] = {
      {"no fonts folder", nullptr, nullptr, "Couldn't open required fonts."},
      {"not a font", "this is no TrueType file", nullptr, "Couldn't open required fonts."},
      {"empty font file", "", nullptr, "Couldn't open required fonts."},
      // A data folder name that is not in the file-system encoding cannot be found.
      {"install folder not found", nullptr, "/tmp/\xff", "Couldn't find required fonts.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel_test::remove_tree(fonts);
    if (c.font_bytes != nullptr) {
      g_mkdir(fonts.c_str(), 0700);
      vel_test::write_all(fonts + "/LiberationSans-Bold.ttf", c.font_bytes);
    }
    ScopedEnv env("VELMORANTH_DATA_DIR", c.data_dir != nullptr ? c.data_dir : data.path().c_str());
    vel_error_set("An earlier failure.");
    EXPECT_FALSE(vel_app_assets_load_view_font());
    // Opening failures replace what came before and name the data folder;
    // the install folder's failure keeps its cause below.
    if (c.data_dir == nullptr) {
      EXPECT_EQ(vel_error_get(), std::string(c.expected_start) +
                                     "\n\nLooked for fonts/LiberationSans-Bold.ttf in the data "
                                     "folder \"" +
                                     data.path() + "\".");
    } else {
      EXPECT_EQ(std::string(vel_error_get()).rfind(c.expected_start, 0), 0u) << vel_error_get();
      EXPECT_GT(std::string(vel_error_get()).size(), std::string(c.expected_start).size());
    }
  }
  vel_app_assets_clean_up();
  vel_error_clear();
  EXPECT_FALSE(vel_app_assets_load_view_font());
  EXPECT_STREQ(vel_error_get(), "Couldn't initialize the FreeType font library.");
}

// FreeType opens the font by name: a FIFO in its place used to hold the
// start-up for ever. In a child that an alarm ends, so that a wait fails.
TEST(AppAssets, AViewFontThatIsAFifoFailsAtOnce) {
  TempFolder data;
  ASSERT_EQ(g_mkdir((data.path() + "/fonts").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((data.path() + "/fonts/LiberationSans-Bold.ttf").c_str(), 0600), 0);
  ScopedEnv env("VELMORANTH_DATA_DIR", data.path().c_str());
  const int status = vel_test::run_in_child([&] {
    alarm(5);
    if (!vel_app_assets_init_freetype() || vel_app_assets_load_view_font()) return 1;
    return std::string(vel_error_get()) ==
                   "Couldn't open required fonts.\n\nLooked for "
                   "fonts/LiberationSans-Bold.ttf in the data folder \"" +
                       data.path() + "\"."
               ? 0
               : 2;
  });
  EXPECT_EQ(status, 0) << "1: loaded, 2: another message, 128 + 14: still waiting after 5 s";
}

TEST(AppAssets, CleanUpReleasesEverythingAndLoadingWorksAgain) {
  ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
  // cairo keeps scaled fonts of the face in its caches past the clean-up;
  // FreeType must stay open for them until cairo lets go.
  cairo_font_face_t* face = cairo_font_face_reference(vel_get_view_font_face());
  ASSERT_TRUE(face_draws_text(face));
  vel_app_assets_clean_up();
  EXPECT_EQ(vel_get_checkbox_icon_image(false), nullptr);
  EXPECT_EQ(vel_get_checkbox_icon_image(true), nullptr);
  EXPECT_EQ(vel_get_text_tab_menu_icon_image(), nullptr);
  EXPECT_EQ(vel_get_view_font_face(), nullptr);
  EXPECT_TRUE(face_draws_text(face));
  cairo_font_face_destroy(face);
  vel_app_assets_clean_up();  // twice is harmless

  ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
  EXPECT_TRUE(face_draws_text(vel_get_view_font_face()));
}

}  // namespace
