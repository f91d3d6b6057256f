// The images window's thumbnails: each image gets one, and a photo that does
// not decode is reported at once while the others still get theirs.
#include "editor/image_thumbnails.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/editor/image_import_test_support.h"
#include "tests/scripted_prompter.h"
#include "tests/test_support.h"

namespace {

class ImageThumbnails : public vel_test::TempFolderTest {};

// The broken file starts with the two JPEG start bytes and then text, so it fails to decode. The
// prompter expects exactly one error. create_image_thumbnails still returns true, and the wide and
// tall images still get thumbnails. The sizes agree with fitting into 150 x 150: 300 x 200 gives
// 150 x 100, and 100 x 400 scaled by 150/400 gives 37.5, kept as 37.
TEST_F(ImageThumbnails, EveryImageGetsOneAndABrokenPhotoIsReportedAtOnce) {
  ASSERT_TRUE(vel_test::write_gradient_jpeg(path("wide.jpg"), 300, 200));
  ASSERT_TRUE(vel_test::write_gradient_jpeg(path("tall.jpg"), 100, 400));
  write("broken.jpg", "\xFF\xD8 not really a photo");
  VelList<VelImage> images;
  for (const char* name : {"wide.jpg", "broken.jpg", "tall.jpg"}) {
    FILE* file = std::fopen(path(name).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Names starting with 't' get the tall 100 x 400 size; the others get 300 x 200.
    images.append(vel_image_new(file, 0, name[0] == 't' ? 100 : 300, name[0] == 't' ? 400 : 200));
  }
  vel_test::ScriptedPrompter prompter;
  prompter.expect_containing(VelMessageKind::error,
                             "Error when creating thumbnail for image picker.\n\n");
  EditorContext context;
  EXPECT_TRUE(create_image_thumbnails(context, images));
  EXPECT_TRUE(prompter.done());
  const VelImage* wide = images.first();
  EXPECT_TRUE(wide->thumbnail);
  EXPECT_EQ(wide->thumbnail_width, 150);
  EXPECT_EQ(wide->thumbnail_height, 100);
  EXPECT_FALSE(wide->next_record()->thumbnail);
  EXPECT_TRUE(images.last()->thumbnail);
  EXPECT_EQ(images.last()->thumbnail_width, 37);
}

}  // namespace
