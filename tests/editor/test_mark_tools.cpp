// The tag, ID, eraser and hand tools on a fake canvas: what each places or
// takes away, the history record each change leaves, the eraser's question,
// the hand's dragging rules, and the tools a main window makes in order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/langstr.h"
#include "core/raii.h"
#include "core/settings.h"
#include "editor/drawing_tools.h"
#include "editor/mark_history.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/fake_tool_canvas.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "toolkit/app_assets.h"

namespace {

using vel_test::FakeToolCanvas;
using vel_test::MarkHistoryScope;

// Each test gets a fresh object file in the context and a fake 400 x 300 canvas whose appearance
// is the one the tools edit. The remark tag tool adds the codes it places to mark_remarks_, which
// the context reaches through edited_mark_remark_list.
class MarkTools : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    context_.object_file = vel_object_file_new();
    context_.edited_mark_remark_list = &mark_remarks_;
  }
  void TearDown() override {
    // The context points at a member of this fixture, so the pointer is cleared before the base
    // teardown runs.
    context_.edited_mark_remark_list = nullptr;
    EditorWorkspaceTest::TearDown();
  }
  VelMarkAppearance& appearance() { return canvas_.appearance(); }
  // The tool callbacks take two coordinate pairs; these helpers pass the same point as both.
  void down(ToolRecord& tool, double x, double y) { tool.mouse_down(tool, x, y, x, y); }
  void move(ToolRecord& tool, double x, double y) { tool.mouse_move(tool, x, y, x, y, 1); }
  // A drag always sends two move events, the midpoint first: from (150, 100) to (160, 120) it
  // moves through (155, 110) before the end point, then releases.
  void drag(ToolRecord& tool, double x0, double y0, double x1, double y1) {
    down(tool, x0, y0);
    move(tool, (x0 + x1) / 2, (y0 + y1) / 2);
    move(tool, x1, y1);
    tool.mouse_up(tool);
  }
  // The appearance takes ownership of the figure. The returned pointer stays valid while the
  // appearance holds it, and tests put it into canvas_.hit.
  VelFigure* add_figure(std::initializer_list<std::pair<double, double>> points) {
    auto figure = vel_figure_new();
    for (const auto& [x, y] : points) vel_figure_add_point(*figure, vel_point_new(x, y));
    return vel_mark_appearance_add_figure(appearance(), std::move(figure));
  }
  static std::unique_ptr<VelRemark> remark(const char* code, const char* english) {
    auto r = vel_remark_new();
    r->code = code;
    vel_langstr_set_translation(r->description, "en", english);
    return r;
  }

  VelRemarkList mark_remarks_;
  DrawingChoices choices_;
  FakeToolCanvas canvas_{400, 300};
  // Built from canvas_'s appearance, so it must stay declared after canvas_: members are
  // initialised in declaration order.
  MarkHistoryScope history_{canvas_.appearance()};
};

TEST_F(MarkTools, AMainWindowsToolsComeInToolNumberOrderWithTheirFlags) {
  DrawingTools t = create_drawing_tools(context_, choices_, canvas_);
  // clip, line type, no line, symbols, corner squares, variant
  const uint32_t flags[kDrawingToolCount][6] = {
      {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0},
      {1, 1, 1, 0, 0, 1}, {1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 1}, {1, 1, 1, 0, 0, 0},
      {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
  };
  // Row i of the table belongs to tool number i, and each tool has the same cursor kind and a
  // press handler.
  for (int i = 0; i < kDrawingToolCount; ++i) {
    SCOPED_TRACE(i);
    const ToolRecord& tool = *t.tools[i];
    EXPECT_EQ(tool.clip, flags[i][0]);
    EXPECT_EQ(tool.uses_line_type, flags[i][1]);
    EXPECT_EQ(tool.allows_no_line, flags[i][2]);
    EXPECT_EQ(tool.uses_symbols, flags[i][3]);
    EXPECT_EQ(tool.works_in_corner_squares, flags[i][4]);
    EXPECT_EQ(static_cast<uint32_t>(tool.variant), flags[i][5]);
    EXPECT_EQ(tool.cursor_kind, 1u);
    EXPECT_NE(tool.mouse_down, nullptr);
  }
  EXPECT_EQ(t.tools[11]->mouse_move, nullptr);  // the eraser only presses
  EXPECT_NE(t.tools[10]->drop_focus, nullptr);
  // The close-up tool sits outside the numbered array.
  EXPECT_EQ(t.closeup->works_in_corner_squares, 1u);
}

TEST_F(MarkTools, TagToolsPlaceWhatThePanelHoldsAndRecordIt) {
  auto symbol = symboltag_tool_new(context_, choices_, canvas_);
  auto text = text_tool_new(context_, choices_, canvas_, 0);
  auto remarks = text_tool_new(context_, choices_, canvas_, 1);

  choices_.symbol = 4;
  // The hover position is only a preview: the tag lands where the press is, so x is 12, not 10.
  move(*symbol, 10, 20);
  down(*symbol, 12, 22);
  ASSERT_EQ(appearance().symbol_tags.count(), 1);
  EXPECT_EQ(appearance().symbol_tags.first()->symbol, 4u);
  EXPECT_EQ(appearance().symbol_tags.first()->x, 12);

  // Nothing chosen: nothing placed.
  down(*text, 30, 30);
  down(*remarks, 30, 30);
  EXPECT_TRUE(appearance().text_tags.empty());
  EXPECT_TRUE(appearance().remark_tags.empty());

  const std::string chosen_text = "Loose paint";
  // choices_ keeps only a pointer, so the string must outlive every press that reads it.
  choices_.selected_text = &chosen_text;
  down(*text, 40, 50);
  ASSERT_EQ(appearance().text_tags.count(), 1);
  EXPECT_EQ(appearance().text_tags.first()->text, "Loose paint");

  VelRemarkList chosen;
  // Two remarks chosen, B before A, give one tag carrying both codes, and A is then found in
  // mark_remarks_.
  vel_remark_list_add_remark_last(chosen, remark("B", "Dent"));
  vel_remark_list_add_remark_last(chosen, remark("A", "Crack"));
  choices_.selected_remarks = &chosen;
  down(*remarks, 60, 70);
  ASSERT_EQ(appearance().remark_tags.count(), 1);
  std::vector<std::string> codes;
  for (const VelRemarktagCode* c : appearance().remark_tags.first()->codes)
    codes.push_back(c->code);
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_NE(vel_remark_list_get_remark_for_code(mark_remarks_, "A"), nullptr);

  // One record each, undone newest first.
  undo();
  EXPECT_TRUE(appearance().remark_tags.empty());
  undo();
  EXPECT_TRUE(appearance().text_tags.empty());
  undo();
  EXPECT_TRUE(appearance().symbol_tags.empty());
  EXPECT_FALSE(can_undo());
  EXPECT_EQ(canvas_.notified, 5);
}

TEST_F(MarkTools, TheTextToolPlacesTheIdOfAnEmptyMarkEvenWithoutText) {
  // With automatic ID placement on, a press on an empty mark with no text chosen shows its ID
  // instead, and that change can be undone.
  vel_settings_set_automatically_place_id(*workspace_->settings, true);
  auto text = text_tool_new(context_, choices_, canvas_, 0);
  down(*text, 100, 100);
  EXPECT_TRUE(appearance().text_tags.empty());
  EXPECT_TRUE(appearance().id_shown);
  EXPECT_TRUE(can_undo());
}

TEST_F(MarkTools, TheIdToolShowsTheLabelThenMovesIt) {
  auto id = id_tool_new(context_, canvas_);
  down(*id, 50, 60);
  EXPECT_TRUE(appearance().id_shown);
  // A second press while the ID is shown moves it rather than placing another. Each press leaves
  // its own record, so two undos go back to (50, 60) and then to hidden.
  down(*id, 70, 80);
  EXPECT_EQ(appearance().id_x, 70);
  undo();
  EXPECT_TRUE(appearance().id_shown);
  EXPECT_EQ(appearance().id_x, 50);
  EXPECT_EQ(appearance().id_y, 60);
  undo();
  EXPECT_FALSE(appearance().id_shown);
}

TEST_F(MarkTools, TheEraserTakesTheHitIntoTheHistoryAndAsksBeforeACommentedId) {
  auto eraser = eraser_tool_new(context_, canvas_);
  VelFigure* figure = add_figure({{0, 0}, {10, 10}});
  // An empty hit means the press found nothing, and a miss leaves no history record.
  canvas_.hit = {};
  down(*eraser, 5, 5);  // a miss
  EXPECT_FALSE(can_undo());
  canvas_.hit.figure = figure;
  down(*eraser, 5, 5);
  EXPECT_TRUE(appearance().figures.empty());
  // Undo brings back the very same figure object rather than a copy.
  undo();
  EXPECT_EQ(appearance().figures.first(), figure);

  appearance().id_shown = true;
  canvas_.hit = {};
  canvas_.hit.id = true;
  vel_langstr_set_translation(appearance().comment, "en", "Seen in 1990");
  {
    vel_test::ScriptedPrompter prompter;
    // Answering No leaves the ID shown; the second press, answered Yes, hides it.
    prompter.expect(VelMessageKind::question, kEraseIdQuestion, "No");
    down(*eraser, 1, 1);
    EXPECT_TRUE(prompter.done());
    EXPECT_TRUE(appearance().id_shown);
    prompter.expect(VelMessageKind::question, kEraseIdQuestion, "Yes");
    down(*eraser, 1, 1);
    EXPECT_TRUE(prompter.done());
    EXPECT_FALSE(appearance().id_shown);
  }
  undo();
  ASSERT_TRUE(appearance().id_shown);
  // Without a comment no question: the scripted prompter would fail on one.
  vel_langstr_free(appearance().comment);
  vel_test::ScriptedPrompter none;
  down(*eraser, 1, 1);
  EXPECT_FALSE(appearance().id_shown);
}

TEST_F(MarkTools, HandDragsTheSelectionWithOneRecordAndAPointBeforeItsFigure) {
  auto hand = hand_tool_new(context_, canvas_);
  VelFigure* figure = add_figure({{100, 100}, {200, 100}});
  canvas_.hit.figure = figure;
  // The press at (150, 100) lies on the figure, and the move by (10, 20) goes into the figure's
  // offset, not its points.
  drag(*hand, 150, 100, 160, 120);
  EXPECT_EQ(figure->offset_x, 10);
  EXPECT_EQ(figure->offset_y, 20);
  EXPECT_EQ(hand_tool_get_selection(*hand).figure, figure);

  // Near a point of the selected figure: that point moves, not the figure.
  canvas_.hit = {};
  // The last point (200, 100) plus the offset (10, 20) shows at (210, 120), two and one units from
  // the press, so dragging by (38, 29) moves that point to (238, 129).
  drag(*hand, 212, 121, 250, 150);
  EXPECT_EQ(figure->points.last()->x, 238);
  EXPECT_EQ(figure->points.last()->y, 129);
  EXPECT_EQ(figure->offset_x, 10);

  // A click without movement records nothing.
  drag(*hand, 150, 150, 150, 150);
  // Two drags made records and the still click none: the first undo restores the point, the second
  // the offset, and nothing is left.
  undo();
  EXPECT_EQ(figure->points.last()->x, 200);
  undo();
  EXPECT_EQ(figure->offset_x, 0);
  EXPECT_FALSE(can_undo());

  // A miss clears the selection; so does dropping the focus.
  drag(*hand, 5, 5, 6, 6);
  EXPECT_EQ(hand_tool_get_selection(*hand).figure, nullptr);
  canvas_.hit.figure = figure;
  down(*hand, 150, 100);
  hand->mouse_up(*hand);
  hand->drop_focus(*hand);
  EXPECT_EQ(hand_tool_get_selection(*hand).figure, nullptr);
}

TEST_F(MarkTools, HandKeepsDraggedTagsInsideTheViewAndOutOfTheCornerSquares) {
  auto hand = hand_tool_new(context_, canvas_);
  canvas_.view().sides_size = 20;  // a 440 x 340 view
  auto tag = vel_texttag_new();
  tag->x = 100;
  tag->y = 100;
  VelTexttag* text = vel_mark_appearance_add_texttag(appearance(), std::move(tag));
  canvas_.hit.text_tag = text;
  // Dragging by (800, 50) would put x at 900. It is held at 440, the view's width, while y goes
  // freely to 150.
  drag(*hand, 100, 100, 900, 150);
  EXPECT_EQ(text->x, 440);
  EXPECT_EQ(text->y, 150);
  // Into the top left corner square, nearer the view's top: stops at the
  // square's right edge.
  drag(*hand, 440, 150, 15, 5);
  EXPECT_EQ(text->x, 20);
  EXPECT_EQ(text->y, 5);
  // Only the second drag is undone, back to where the first left the tag.
  undo();
  EXPECT_EQ(text->x, 440);
}

// The surface is flushed so that pending drawing reaches the data. Rows are found through the
// stride, which can exceed four bytes times the width, and the top byte, unused in RGB24, is
// masked off.
uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// The previews of the symbol, text and ID tools and the hand's selection,
// drawn at scale 2 scrolled by (20, 10), saved to look at.
TEST_F(MarkTools, OverlaysShowThePreviewsAndTheSelection) {
  ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
  VelMark mark;
  mark.number = 1;
  // The appearance gets a numbered mark, so the ID tool has one to preview.
  appearance().mark = &mark;
  VelCairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 500, 300));
  VelCairoPtr cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 0.2, 0.4, 0.6);
  // The background 0.2, 0.4, 0.6 reads back as 0x336699, the value checked far from every preview.
  cairo_paint(cr.get());
  const double scale = 2;
  const double font = 24;
  // Every preview is drawn scrolled by (20, 10) at scale 2, so a mark point (x, y) lands at (2x -
  // 20, 2y - 10) on the surface.
  auto draw = [&](ToolRecord& tool) { tool.draw(tool, cr.get(), 20, 10, scale, font); };

  choices_.symbol = 4;
  auto symbol = symboltag_tool_new(context_, choices_, canvas_);
  move(*symbol, 30, 30);
  draw(*symbol);
  const std::string chosen = "Loose paint";
  choices_.selected_text = &chosen;
  auto text = text_tool_new(context_, choices_, canvas_, 0);
  move(*text, 80, 30);
  draw(*text);
  auto id = id_tool_new(context_, canvas_);
  move(*id, 180, 30);
  draw(*id);

  auto hand = hand_tool_new(context_, canvas_);
  VelFigure* figure = add_figure({{30, 100}, {90, 120}, {150, 100}});
  canvas_.hit.figure = figure;
  down(*hand, 150, 100);
  hand->mouse_up(*hand);
  // At scale 2 the point's knob is 4 displayed pixels away from a press here.
  canvas_.scale = scale;
  canvas_.scroll_x = 20;
  canvas_.scroll_y = 10;
  // The second point (90, 120) shows at (160, 230); the press is one pixel right of it and one
  // below.
  down(*hand, 90 * scale - 20 + 1, 120 * scale - 10 + 1);
  hand->mouse_up(*hand);
  ASSERT_EQ(hand_tool_get_picked_point(*hand), figure->points.first()->next_record());
  draw(*hand);
  // Leaving clears the previews.
  symbol->mouse_leave(*symbol);

  // The image is written before the pixel checks.
  cairo_surface_write_to_png(surface.get(),
                             vel_test::screenshot_path("MarkTools.Overlays.png").c_str());
  // The picked point's black square, 9 x 9 around (160, 230).
  EXPECT_EQ(pixel(surface.get(), 160, 230), 0x000000u);
  EXPECT_EQ(pixel(surface.get(), 156, 226), 0x000000u);
  // Something was drawn where the symbol's preview is, and nothing far off.
  bool symbol_drawn = false;
  // The symbol at (30, 30) shows at (40, 50), and this 50 x 50 area is centred on it. The mask
  // finds any pixel bright in all three channels, which the background is not.
  for (int y = 25; y < 75; ++y)
    for (int x = 15; x < 65; ++x)
      symbol_drawn |= (pixel(surface.get(), x, y) & 0xC0C0C0) == 0xC0C0C0;
  EXPECT_TRUE(symbol_drawn);
  EXPECT_EQ(pixel(surface.get(), 480, 20), 0x336699u);
  // The text preview in the mark's colour (red) around (140, 50).
  bool text_drawn = false;
  for (int y = 35; y < 65; ++y)
    for (int x = 100; x < 200; ++x) text_drawn |= pixel(surface.get(), x, y) == 0xFF0000u;
  EXPECT_TRUE(text_drawn);
}

}  // namespace
