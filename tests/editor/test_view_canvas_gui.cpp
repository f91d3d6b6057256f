// The view canvas and its scroller under Xvfb: the frame lines and strips
// around the picture by pixel probes, the cached picture that pointer moves
// leave alone, contents that keep or reset the zoom, the scrollbars mirrored
// and moved back without an echo, wheel steps and clicks through the X
// server, a tool's pointer operations and overlay under its flags, the
// summary sheet, and the banded JPEG export.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/raii.h"
#include "core/view.h"
#include "editor/drawing_tools.h"
#include "editor/editor_context.h"
#include "editor/view_canvas.h"
#include "editor/view_canvas_zoom.h"
#include "editor/view_scroller.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/message.h"
#include "toolkit/toolkit_raii.h"
#include "toolkit/window_stack.h"

namespace {

constexpr uint32_t kPhotoColour = 0x3060A0;
constexpr uint32_t kGrey = 0x404040;

VelLangstr text(std::string_view s) {
  return vel_test::untagged(s);
}

bool near(uint32_t actual, uint32_t expected) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > 3) return false;
  }
  return true;
}

ViewCanvasScaleAndScroll values_of(ViewCanvas* canvas) {
  ViewCanvasScaleAndScroll v;
  view_canvas_get_scale_and_scroll_values(canvas, &v.scale, &v.displayed_width, &v.displayed_height,
                                          &v.scroll_x, &v.scroll_y, &v.visible_width,
                                          &v.visible_height);
  return v;
}

struct MouseDown {
  double x;
  double y;
  double view_x;
  double view_y;
  bool in_corner;
};

// Records what the canvas hands it and paints its overlay all red.
struct RecordingTool : ToolRecord {
  struct Call {
    char kind;  // 'd'own, 'm'ove, 'l'eave
    double x;
    double y;
    double view_x;
    double view_y;
    double scale;
  };
  std::vector<Call> calls;
  int last_of(char kind) const {
    for (int i = static_cast<int>(calls.size()) - 1; i >= 0; --i) {
      if (calls[i].kind == kind) return i;
    }
    return -1;
  }
  int count_of(char kind) const {
    int n = 0;
    for (const Call& c : calls) n += c.kind == kind ? 1 : 0;
    return n;
  }
  RecordingTool() {
    mouse_down = [](ToolRecord& t, double x, double y, double vx, double vy) {
      static_cast<RecordingTool&>(t).calls.push_back({'d', x, y, vx, vy, 0});
    };
    mouse_move = [](ToolRecord& t, double x, double y, double vx, double vy, double scale) {
      static_cast<RecordingTool&>(t).calls.push_back({'m', x, y, vx, vy, scale});
    };
    mouse_leave = [](ToolRecord& t) {
      static_cast<RecordingTool&>(t).calls.push_back({'l', 0, 0, 0, 0, 0});
    };
    draw = [](ToolRecord&, cairo_t* cr, double, double, double, double) {
      cairo_set_source_rgb(cr, 1, 0, 0);
      cairo_paint(cr);
    };
  }
};

// A 402 x 302 canvas, so that the area inside its frame is 400 x 300. View
// "Wide" is a 180 x 80 photo in a sides band of 10 (200 x 100), "Tall" an
// 80 x 280 one (100 x 300); both reports have both views.
class ViewCanvasGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "C1";
    type_ = file.report_types.append(vel_report_type_new(text("Survey")));
    wide_ = add_view(180, 80);
    tall_ = add_view(80, 280);
    older_ = type_->reports.append(vel_report_new());
    ongoing_ = type_->reports.append(vel_report_new());
    type_->ongoing = true;
    for (VelReport* report : {older_, ongoing_}) {
      report->view_appearances.append(vel_view_appearance_new(wide_))->name = text("Wide");
      report->view_appearances.append(vel_view_appearance_new(tall_))->name = text("Tall");
    }

    canvas_ = VIEW_CANVAS(view_canvas_new(context_, false, true));
    gtk_widget_set_size_request(GTK_WIDGET(canvas_), 402, 302);
    scroller_ = view_scroller_new(canvas_);
    gtk_container_add(GTK_CONTAINER(window_.get()), scroller_);
    g_signal_connect(canvas_, "scroll-values-changed",
                     G_CALLBACK(+[](ViewCanvas*, gpointer data) { ++*static_cast<int*>(data); }),
                     &scroll_values_changed_);
    g_signal_connect(
        canvas_, "mouse-down",
        G_CALLBACK(+[](ViewCanvas*, double x, double y, double vx, double vy, gboolean corner,
                       gpointer data) {
          static_cast<std::vector<MouseDown>*>(data)->push_back({x, y, vx, vy, corner != FALSE});
        }),
        &downs_);
    g_signal_connect(canvas_, "mouse-up",
                     G_CALLBACK(+[](ViewCanvas*, gpointer data) { ++*static_cast<int*>(data); }),
                     &ups_);
    gtk_widget_show_all(window_.get());
  }

  VelView* add_view(int photo_width, int photo_height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(photo_width) * photo_height, kPhotoColour);
    size_t length = 0;
    VelGPtr<uint8_t> jpeg =
        vel_jpeg_compress_to_memory(pixels.data(), photo_width, photo_height, 95, &length);
    FILE* f = std::tmpfile();
    std::fwrite(jpeg.get(), 1, length, f);
    std::rewind(f);
    VelImage* image = context_.object_file->images.append(
        vel_image_new(f, static_cast<uint32_t>(length), photo_width, photo_height));
    auto view = vel_view_new();
    view->image = image;
    view->sides_size = 10;
    return type_->views.append(std::move(view));
  }

  VelViewAppearance* appearance(VelReport* report, const VelView* view) {
    for (VelViewAppearance* a : report->view_appearances) {
      if (a->view == view) return a;
    }
    return nullptr;
  }

  void show(VelReport* report, const VelView* view) {
    view_canvas_set_contents(canvas_, type_, report,
                             view != nullptr ? appearance(report, view) : nullptr);
    vel_gui_test_flush();
  }

  // The canvas's pixels, (0, 0) at its top left corner.
  struct Shot {
    VelGObjectPtr<GdkPixbuf> pixbuf;
    int x0 = 0;
    int y0 = 0;
    uint32_t at(int x, int y) const { return vel_gui_test_pixel(pixbuf.get(), x0 + x, y0 + y); }
  };
  Shot shot(const std::string& suffix = {}) {
    Shot s;
    s.pixbuf = vel_gui_test_screenshot(window_.get(), suffix);
    gtk_widget_translate_coordinates(GTK_WIDGET(canvas_), window_.get(), 0, 0, &s.x0, &s.y0);
    return s;
  }

  bool click_at(int x, int y) {
    int sx = 0;
    int sy = 0;
    vel_test_widget_to_screen(GTK_WIDGET(canvas_), x, y, &sx, &sy);
    return vel_test_x11_pointer_to(sx, sy) && vel_test_x11_button(1, true) &&
           vel_test_x11_button(1, false);
  }

  EditorContext context_;
  VelReportType* type_ = nullptr;
  VelView* wide_ = nullptr;
  VelView* tall_ = nullptr;
  VelReport* older_ = nullptr;
  VelReport* ongoing_ = nullptr;
  VelTestWindow window_{"Canvas"};
  ViewCanvas* canvas_ = nullptr;
  GtkWidget* scroller_ = nullptr;
  int scroll_values_changed_ = 0;
  std::vector<MouseDown> downs_;
  int ups_ = 0;
};

TEST_F(ViewCanvasGui, FrameLinesLeaveOutTheCornerSquaresOfTheSidesBand) {
  // Wide at fit: scale 2, 400 x 200 with a band of 20; the strip below it.
  show(ongoing_, wide_);
  ViewCanvasScaleAndScroll v = values_of(canvas_);
  EXPECT_EQ(v.scale, 2.0);
  EXPECT_EQ(v.displayed_width, 400);
  EXPECT_EQ(v.displayed_height, 200);
  Shot wide = shot("-wide");
  EXPECT_EQ(wide.at(0, 0), 0u);
  EXPECT_EQ(wide.at(401, 301), 0u);
  EXPECT_EQ(wide.at(0, 150), 0u);
  EXPECT_EQ(wide.at(401, 150), 0u);
  EXPECT_TRUE(near(wide.at(200, 100), kPhotoColour)) << std::hex << wide.at(200, 100);
  EXPECT_EQ(wide.at(200, 250), kGrey);
  // The line under the picture at y = 201 runs from x = 20 for 362 pixels.
  EXPECT_EQ(wide.at(19, 201), kGrey);
  EXPECT_EQ(wide.at(20, 201), 0u);
  EXPECT_EQ(wide.at(381, 201), 0u);
  EXPECT_EQ(wide.at(382, 201), kGrey);

  // Tall at fit: scale 1, 100 x 300; the line beside it at x = 101 from y = 10.
  show(ongoing_, tall_);
  v = values_of(canvas_);
  EXPECT_EQ(v.scale, 1.0);
  EXPECT_EQ(v.displayed_width, 100);
  EXPECT_EQ(v.displayed_height, 300);
  Shot tall = shot("-tall");
  EXPECT_EQ(tall.at(101, 9), kGrey);
  EXPECT_EQ(tall.at(101, 10), 0u);
  EXPECT_EQ(tall.at(101, 291), 0u);
  EXPECT_EQ(tall.at(101, 292), kGrey);
  EXPECT_EQ(tall.at(300, 150), kGrey);
  EXPECT_TRUE(near(tall.at(50, 150), kPhotoColour));
}

TEST_F(ViewCanvasGui, PointerMovesKeepTheCachedPictureAndContentsKeepOrResetTheZoom) {
  int draws = 0;
  g_signal_connect(canvas_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) {
                     ++*static_cast<int*>(data);
                     return FALSE;
                   }),
                   &draws);
  show(ongoing_, wide_);
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return draws > 0; }));
  const int painted = view_canvas_get_view_paint_count_for_testing(canvas_);
  EXPECT_GE(painted, 1);
  // Each move redraws the widget, as a tool's overlay does, from the cache.
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(GTK_WIDGET(canvas_), 0, 0, &x, &y);
  for (int i = 1; i <= 5; ++i) {
    const int before = draws;
    ASSERT_TRUE(vel_test_x11_pointer_to(x + 40 * i, y + 30 * i));
    view_canvas_tool_needs_redrawing(canvas_);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return draws > before; }));
  }
  EXPECT_EQ(view_canvas_get_view_paint_count_for_testing(canvas_), painted);
  view_canvas_notify_view_contents_changed(canvas_);
  ASSERT_TRUE(vel_gui_test_iterate_until(
      [&] { return view_canvas_get_view_paint_count_for_testing(canvas_) == painted + 1; }));

  // Another report's appearance of the same view keeps zoom and place.
  ASSERT_TRUE(view_canvas_zoom(canvas_, VIEW_CANVAS_ZOOM_IN));
  view_canvas_scroll(canvas_, 100, 50, false);
  vel_gui_test_flush();
  const ViewCanvasScaleAndScroll zoomed = values_of(canvas_);
  EXPECT_EQ(zoomed.scale, 4.0);
  show(older_, wide_);
  const ViewCanvasScaleAndScroll kept = values_of(canvas_);
  EXPECT_EQ(kept.scale, 4.0);
  EXPECT_EQ(kept.scroll_x, zoomed.scroll_x);
  EXPECT_EQ(kept.scroll_y, zoomed.scroll_y);
  // Another view is fitted.
  show(older_, tall_);
  EXPECT_EQ(values_of(canvas_).scale, 1.0);
  EXPECT_FALSE(view_canvas_can_zoom(canvas_, VIEW_CANVAS_ZOOM_FIT));
}

TEST_F(ViewCanvasGui, ScrollbarsMirrorTheCanvasWithoutEchoes) {
  show(ongoing_, wide_);
  GtkAdjustment* h = gtk_range_get_adjustment(
      GTK_RANGE(view_scroller_get_hscrollbar_for_testing(VIEW_SCROLLER(scroller_))));
  GtkAdjustment* vadj = gtk_range_get_adjustment(
      GTK_RANGE(view_scroller_get_vscrollbar_for_testing(VIEW_SCROLLER(scroller_))));
  // Zooming in reconfigures both: 800 x 400 seen 400 x 300 from the centre.
  const int before = scroll_values_changed_;
  ASSERT_TRUE(view_canvas_zoom(canvas_, VIEW_CANVAS_ZOOM_IN));
  vel_gui_test_flush();
  EXPECT_GT(scroll_values_changed_, before);
  EXPECT_EQ(gtk_adjustment_get_upper(h), 800);
  EXPECT_EQ(gtk_adjustment_get_page_size(h), 400);
  EXPECT_EQ(gtk_adjustment_get_value(h), 200);
  EXPECT_EQ(gtk_adjustment_get_upper(vadj), 400);
  EXPECT_EQ(gtk_adjustment_get_page_size(vadj), 300);
  EXPECT_EQ(gtk_adjustment_get_value(vadj), 50);
  // A step is 5 % of the smaller visible side.
  EXPECT_EQ(gtk_adjustment_get_step_increment(h), 15);

  // A dragged scrollbar moves the canvas, rounded, without an echo.
  const int settled = scroll_values_changed_;
  gboolean handled = FALSE;
  g_signal_emit_by_name(view_scroller_get_hscrollbar_for_testing(VIEW_SCROLLER(scroller_)),
                        "change-value", GTK_SCROLL_JUMP, 123.5, &handled);
  vel_gui_test_flush();
  EXPECT_EQ(values_of(canvas_).scroll_x, 124);
  EXPECT_EQ(values_of(canvas_).scroll_y, 50);
  EXPECT_EQ(scroll_values_changed_, settled);

  // Wheel steps through the X server, down and right.
  ASSERT_TRUE(vel_test_x11_wheel(GTK_WIDGET(canvas_), 200, 150, GDK_SCROLL_DOWN, 2));
  vel_gui_test_flush();
  EXPECT_EQ(values_of(canvas_).scroll_y, 80);
  EXPECT_EQ(gtk_adjustment_get_value(vadj), 80);
  ASSERT_TRUE(vel_test_x11_wheel(GTK_WIDGET(canvas_), 200, 150, GDK_SCROLL_UP, 1));
  vel_gui_test_flush();
  EXPECT_EQ(values_of(canvas_).scroll_y, 65);
  EXPECT_EQ(scroll_values_changed_, settled);
}

TEST_F(ViewCanvasGui, ClicksGiveViewPixelsAndTheCornerSquares) {
  show(ongoing_, wide_);
  // Widget pixel (11, 11) is picture pixel (10, 10): view (5, 5), in the
  // top left corner square; the middle is not; the strip below is ignored.
  ASSERT_TRUE(click_at(11, 11));
  ASSERT_TRUE(click_at(201, 101));
  ASSERT_TRUE(click_at(200, 250));
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return ups_ == 3; }));
  ASSERT_EQ(downs_.size(), 2u);
  EXPECT_EQ(downs_[0].x, 10);
  EXPECT_EQ(downs_[0].y, 10);
  EXPECT_EQ(downs_[0].view_x, 5);
  EXPECT_EQ(downs_[0].view_y, 5);
  EXPECT_TRUE(downs_[0].in_corner);
  EXPECT_EQ(downs_[1].view_x, 100);
  EXPECT_EQ(downs_[1].view_y, 50);
  EXPECT_FALSE(downs_[1].in_corner);
}

TEST_F(ViewCanvasGui, TheToolGetsThePointerAndItsFlagsRuleCornersClipAndCursor) {
  show(ongoing_, wide_);
  RecordingTool tool;
  tool.clip = 1;
  tool.cursor_kind = 1;
  view_canvas_set_tool(canvas_, &tool);
  vel_gui_test_flush();
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(canvas_));
  EXPECT_NE(gdk_window_get_cursor(window), nullptr);

  // The corner square is refused without the corner flag; the middle is
  // the tool's, not the owner's; the release still goes to the owner.
  ASSERT_TRUE(click_at(11, 11));
  ASSERT_TRUE(click_at(201, 101));
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return ups_ == 2; }));
  EXPECT_TRUE(downs_.empty());
  ASSERT_EQ(tool.count_of('d'), 1);
  const RecordingTool::Call down = tool.calls[tool.last_of('d')];
  EXPECT_EQ(down.x, 200);
  EXPECT_EQ(down.view_x, 100);
  EXPECT_EQ(down.view_y, 50);
  const RecordingTool::Call moved = tool.calls[tool.last_of('m')];
  EXPECT_EQ(moved.x, 200);
  EXPECT_EQ(moved.scale, 2.0);
  tool.works_in_corner_squares = 1;
  ASSERT_TRUE(click_at(11, 11));
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return tool.count_of('d') == 2; }));
  EXPECT_EQ(tool.calls[tool.last_of('d')].view_x, 5);

  // The overlay stays on the view, off its corner squares and the strip.
  view_canvas_tool_needs_redrawing(canvas_);
  vel_gui_test_flush();
  Shot clipped = shot("-tool-clip");
  EXPECT_EQ(clipped.at(201, 101), 0xFF0000u);
  EXPECT_EQ(clipped.at(30, 5), 0xFF0000u);
  EXPECT_NE(clipped.at(5, 5), 0xFF0000u);
  EXPECT_NE(clipped.at(396, 196), 0xFF0000u);
  EXPECT_EQ(clipped.at(200, 250), kGrey);

  // A zoom runs the move again at the new scale where the pointer stays.
  const size_t before = tool.calls.size();
  ASSERT_TRUE(view_canvas_zoom(canvas_, VIEW_CANVAS_ZOOM_IN));
  ASSERT_EQ(tool.calls.size(), before + 1);
  const RecordingTool::Call again = tool.calls.back();
  const ViewCanvasScaleAndScroll v = values_of(canvas_);
  EXPECT_EQ(again.kind, 'm');
  EXPECT_EQ(again.scale, 4.0);
  EXPECT_EQ(again.x, 10);
  EXPECT_EQ(again.view_x, (10 + v.scroll_x) / 4.0);

  // Leaving reaches the tool; a tool of another cursor kind, or a disabled
  // tool cursor, shows the default pointer.
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(GTK_WIDGET(canvas_), 0, 0, &x, &y);
  vel_test_x11_move_pointer(x + 200, y + 600);
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return tool.count_of('l') == 1; }));
  view_canvas_set_tool_mouse_cursor_disabled(canvas_, true);
  EXPECT_EQ(gdk_window_get_cursor(window), nullptr);
  view_canvas_set_tool_mouse_cursor_disabled(canvas_, false);
  tool.cursor_kind = 0;
  view_canvas_set_tool(canvas_, &tool);
  EXPECT_EQ(gdk_window_get_cursor(window), nullptr);
  view_canvas_set_tool(canvas_, nullptr);
}

TEST_F(ViewCanvasGui, SummarySheetAndExport) {
  vel_test::TempFolder folder;
  show(ongoing_, nullptr);
  EXPECT_TRUE(view_canvas_has_text_sheet(canvas_));
  EXPECT_FALSE(view_canvas_export_to_jpeg(canvas_, folder.file("none.jpg").c_str()));
  EXPECT_STREQ(vel_error_get(), "No view is selected.");

  show(ongoing_, wide_);
  ASSERT_TRUE(view_canvas_can_toggle_view_summary_mode(canvas_));
  view_canvas_toggle_view_summary_mode(canvas_);
  vel_gui_test_flush();
  EXPECT_TRUE(view_canvas_is_view_summary_mode_active(canvas_));
  EXPECT_FALSE(view_canvas_can_zoom(canvas_, VIEW_CANVAS_ZOOM_IN));
  const ViewCanvasScaleAndScroll sheet = values_of(canvas_);
  EXPECT_EQ(sheet.scale, 1.0);
  EXPECT_EQ(sheet.displayed_width, 402);
  EXPECT_GT(sheet.displayed_height, 100);
  Shot summary = shot("-summary");
  EXPECT_EQ(summary.at(5, 5), 0xFFFFFFu);

  // In summary mode the view is written at 1:1, not the sheet; at fit at 2:1.
  const std::string one = folder.file("one.jpg");
  ASSERT_TRUE(view_canvas_export_to_jpeg(canvas_, one.c_str())) << vel_error_get();
  view_canvas_toggle_view_summary_mode(canvas_);
  EXPECT_EQ(values_of(canvas_).scale, 2.0);
  const std::string fit = folder.file("fit.jpg");
  ASSERT_TRUE(view_canvas_export_to_jpeg(canvas_, fit.c_str())) << vel_error_get();
  for (const auto& [path, w, h] : {std::tuple{one, 200, 100}, std::tuple{fit, 400, 200}}) {
    VelFilePtr f(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(f, nullptr);
    int width = 0;
    int height = 0;
    int pw = 0;
    int ph = 0;
    VelPixelBuf pixels = vel_jpeg_decompress_from_file(f.get(), &pw, &ph);
    ASSERT_NE(pixels, nullptr);
    width = pw;
    height = ph;
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    // The photo in the middle, the sides band white.
    EXPECT_TRUE(near(pixels[static_cast<size_t>(h / 2) * w + w / 2], kPhotoColour));
    EXPECT_TRUE(near(pixels[static_cast<size_t>(2) * w + 2], 0xFFFFFF));
  }
}

TEST_F(ViewCanvasGui, AbortedExportKeepsTheEarlierFile) {
  VelWindowStackPtr stack = vel_window_stack_new();
  vel_window_stack_push_window(stack.get(), window_.get());
  context_.window_stack = stack.get();
  vel_test::TempFolder folder;
  const std::string path = folder.file("view.jpg");
  show(ongoing_, wide_);
  ASSERT_TRUE(view_canvas_export_to_jpeg(canvas_, path.c_str())) << vel_error_get();
  const std::string earlier = vel_test::read_all(path);

  // Abort pressed in the busy window: the write stops at its next band.
  ASSERT_TRUE(view_canvas_zoom(canvas_, VIEW_CANVAS_ZOOM_IN));
  vel_window_stack_busy_begin(stack.get(), false);
  stack->entries.back()->busy->abort_requested = true;
  EXPECT_FALSE(view_canvas_export_to_jpeg(canvas_, path.c_str()));
  EXPECT_NE(std::string(vel_error_get()).find("The operation was aborted."), std::string::npos)
      << vel_error_get();
  vel_window_stack_busy_end(stack.get());
  EXPECT_EQ(vel_test::read_all(path), earlier);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"view.jpg"});
  context_.window_stack = nullptr;
  vel_window_stack_pop_window(stack.get());
}

TEST_F(ViewCanvasGui, AViewWhosePhotoCannotBeDecodedIsShownWithoutIt) {
  FILE* f = std::tmpfile();
  std::fputs("not a JPEG", f);
  std::rewind(f);
  tall_->image = context_.object_file->images.append(vel_image_new(f, 10, 80, 280));
  std::vector<std::string> errors;
  VelMessageRunnerScope runner([&](const VelMessageRequest& request) {
    errors.push_back(request.text);
    return GTK_RESPONSE_CLOSE;
  });
  show(ongoing_, tall_);
  ASSERT_EQ(errors.size(), 1u);
  // Appended texts go in front of the reason.
  EXPECT_EQ(errors[0].rfind("The view image can not be displayed.\n\n", 0), 0u) << errors[0];
  Shot s = shot();
  EXPECT_FALSE(near(s.at(50, 150), kPhotoColour));
  EXPECT_EQ(s.at(101, 10), 0u);
}

}  // namespace
