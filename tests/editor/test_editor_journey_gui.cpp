// A user's whole day with the Editor, started from its command line in a
// fresh workspace holding the shipped starter content: a new file from a
// shipped template, views, a report drawn, locked and continued, printed,
// saved and opened again unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "core/text_sheet.h"
#include "editor/editor_start.h"
#include "editor/image_picker.h"
#include "editor/view_canvas.h"
#include "toolkit/app_assets.h"
#include "tests/cups_test_support.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/file_dialog.h"
#include "toolkit/langstr_widgets.h"

namespace {

const char kTitle[] = "JOURNEY-1 - Velmoranth Editor 3.2.3";
const char kLearnMore[] =
    "Some things are editable even before you start working on the first report.\nThis allows "
    "you to prepare the file for an object ahead of time.\n\nThe things you can edit "
    "include:\n\n- The basic data for the object\n- The structure and headings in the text "
    "sheet\n- Images and views\n- Included remark codesets\n- Additional report types";

void run_editor(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "velmoranth-editor");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  run(static_cast<int>(argv.size()), argv.data());
}

bool shows(GtkWidget* window, const std::string& text) {
  std::vector<std::string> labels = vel_gui_test_label_texts(window);
  return std::find(labels.begin(), labels.end(), text) != labels.end();
}

// Selects the row of the window's list whose first column reads `text`, as a
// click on it would.
void select_row(GtkWidget* window, const std::string& text) {
  GtkTreeView* tree = nullptr;
  for (GtkWidget* w : vel_gui_test_descendants(window)) {
    if (GTK_IS_TREE_VIEW(w)) {
      tree = GTK_TREE_VIEW(w);
      break;
    }
  }
  ASSERT_NE(tree, nullptr);
  GtkTreeModel* model = gtk_tree_view_get_model(tree);
  GtkTreeIter iter;
  std::vector<std::string> rows;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    char* value = nullptr;
    gtk_tree_model_get(model, &iter, 0, &value, -1);
    rows.emplace_back(value != nullptr ? value : "");
    g_free(value);
    if (rows.back() == text) {
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(tree), &iter);
      return;
    }
  }
  ADD_FAILURE() << "no row \"" << text << "\" among " << testing::PrintToString(rows);
}

// Runs the action once the current handler has returned, so that the window
// it opens is answered by the driver's next answer.
void later(std::function<void()> action) {
  g_idle_add(
      [](gpointer data) {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
        (*f)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(action)));
}

template <class T>
std::vector<T*> all_of(GtkWidget* root, GType type) {
  std::vector<T*> found;
  for (GtkWidget* w : vel_gui_test_descendants(root)) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) found.push_back(reinterpret_cast<T*>(w));
  }
  return found;
}

ViewCanvas* canvas_of(GtkWidget* window) {
  std::vector<ViewCanvas*> canvases = all_of<ViewCanvas>(window, TYPE_VIEW_CANVAS);
  return canvases.empty() ? nullptr : canvases[0];
}

EditorContext& context_of(GtkWidget* window) {
  return view_canvas_get_context_for_testing(canvas_of(window));
}

GtkNotebook* notebook_of(GtkWidget* window) {
  std::vector<GtkNotebook*> notebooks = all_of<GtkNotebook>(window, GTK_TYPE_NOTEBOOK);
  return notebooks.empty() ? nullptr : notebooks[0];
}

std::vector<std::string> tree_rows(GtkWidget* window) {
  std::vector<std::string> rows;
  std::vector<GtkTreeView*> trees = all_of<GtkTreeView>(window, GTK_TYPE_TREE_VIEW);
  if (trees.empty()) return rows;
  GtkTreeModel* model = gtk_tree_view_get_model(trees[0]);
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    char* value = nullptr;
    gtk_tree_model_get(model, &iter, 0, &value, -1);
    rows.emplace_back(value != nullptr ? value : "");
    g_free(value);
  }
  return rows;
}

// Clicks the image picker's cell as a user does.
void click_picker_cell(GtkWidget* window, int column) {
  std::vector<ImageGuiImagePicker*> pickers =
      all_of<ImageGuiImagePicker>(window, TYPE_IMAGE_GUI_IMAGE_PICKER);
  ASSERT_EQ(pickers.size(), 1u);
  GtkWidget* area = image_gui_image_picker_get_drawing_area_for_testing(pickers[0]);
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(area, 10 + column * 160 + 75, 10 + 75, &x, &y);
  vel_test_x11_click(x, y);
}

size_t picker_image_count(GtkWidget* window) {
  std::vector<ImageGuiImagePicker*> pickers =
      all_of<ImageGuiImagePicker>(window, TYPE_IMAGE_GUI_IMAGE_PICKER);
  return pickers.size() == 1 ? image_gui_image_picker_get_images(pickers[0]).size() : 0;
}

void name_view(GtkWidget* window, const char* name) {
  std::vector<VelLangstrEditor*> editors =
      all_of<VelLangstrEditor>(window, VEL_TYPE_LANGSTR_EDITOR);
  ASSERT_FALSE(editors.empty());
  gtk_entry_set_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(editors[0], 0)), name);
}

// Clicks the middle of a rectangle the canvas drew, through the X server.
void click_on_canvas(GtkWidget* window, const VelRectangle& r) {
  int x = 0;
  int y = 0;
  vel_test_widget_to_screen(GTK_WIDGET(canvas_of(window)), r.x + r.width / 2, r.y + r.height / 2,
                            &x, &y);
  vel_test_x11_click(x, y);
}

// A drag through the X server between two places of the canvas's visible
// picture, as fractions of its size.
void drag_on_canvas(GtkWidget* window, double from_x, double from_y, double to_x, double to_y) {
  ViewCanvas* canvas = canvas_of(window);
  ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(canvas)));
  int width = 0;
  int height = 0;
  view_canvas_get_scale_and_scroll_values(canvas, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &width, &height);
  ASSERT_TRUE(vel_test_x11_drag(GTK_WIDGET(canvas), 1 + static_cast<int>(width * from_x),
                                1 + static_cast<int>(height * from_y),
                                1 + static_cast<int>(width * to_x),
                                1 + static_cast<int>(height * to_y), 8));
}

// The first field of the type in the segment's blocks.
VelTextSheetField* first_field(const VelTextSheetSegment& segment, uint32_t type) {
  for (VelTextSheetBlock* block : segment.blocks) {
    for (VelTextSheetRow* row : block->rows) {
      for (VelTextSheetField* field : row->fields) {
        if (field->type == type) return field;
      }
    }
  }
  return nullptr;
}

std::string english(const VelLangstr& text) {
  for (const auto& t : text.translations) return t.text;
  return {};
}

// The private print server comes first, a base constructed before the
// workspace: CUPS keeps the HOME of a thread's first call, and the journey's
// printing must see the server's queues.
struct PrivateCupsFirst {
  vel_test::PrivateCupsServer cups_;
};

class EditorJourney : public PrivateCupsFirst, public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
    EditorWorkspaceTest::SetUp();
  }
};

TEST_F(EditorJourney, FromANewFileToAPrintedPdfAndBackAgain) {
  const std::string saved = documents("JOURNEY-1.velmoranth");
  const std::string jpeg = folder_.file("front.jpg");
  {
    std::vector<uint32_t> pixels(640 * 480, 0x6080A0);
    for (int y = 100; y < 380; ++y) {
      for (int x = 200; x < 440; ++x) pixels[y * 640 + x] = 0xC09040;
    }
    ASSERT_TRUE(vel_jpeg_compress_to_file_path(jpeg.c_str(), pixels.data(), 640, 480, 90));
  }
  const std::string png = folder_.file("detail.png");
  {
    VelGObjectPtr<GdkPixbuf> pixbuf =
        VelGObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 300));
    gdk_pixbuf_fill(pixbuf.get(), 0x806040FF);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), png.c_str(), "png", nullptr, nullptr));
  }
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest&) {
    return VelFileDialogAnswer{true, {jpeg, png}};
  });
  {
    SCOPED_TRACE("-n");
    VelGuiTestDriver driver;
    // 1. A new file from the shipped painting template, which includes the
    // shipped codeset.
    driver.answer(VelGuiTestAnswer::window("Create a new object file")
                      .fill("Object ID", "JOURNEY-1")
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window("Choose template")
                      .inspecting([](GtkWidget* w) { select_row(w, "Painting (Velmoranth) 1.0"); })
                      .click("Use template"));
    // 2. Before the first report: what stays editable, then two images
    // imported through the file dialog, a view of each, one of them framed,
    // and the basic data.
    driver.answer(VelGuiTestAnswer::window(kTitle)
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(shows(w, "Text sheet"));
                        vel_gui_test_screenshot(w, "-new");
                      })
                      .click("Learn more"));
    driver.answer(VelGuiTestAnswer::window("Message")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(shows(w, kLearnMore))
                            << testing::PrintToString(vel_gui_test_label_texts(w));
                      })
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([](GtkWidget* w) {
      GtkWidget* button = vel_test::find_button_by_tooltip(w, "Report contents menu");
      ASSERT_NE(button, nullptr);
      later([button] {
        VelGuiTestMenu menu;
        menu.choose_label = "Manage views";
        vel_gui_test_click_and_act_on_menu(button, menu);
      });
    }));
    driver.answer(VelGuiTestAnswer::window("Manage views").click("Add image(s)"));
    driver.answer(VelGuiTestAnswer::window("Image import").click("OK"));
    driver.answer(VelGuiTestAnswer::window("Image import").click("OK"));
    const char* const names[] = {"Front", "Detail"};
    for (int i = 0; i < 2; ++i) {
      driver.answer(VelGuiTestAnswer::window("Manage views")
                        .once([i](GtkWidget* w) {
                          return picker_image_count(w) == 2 && tree_rows(w).size() == size_t(i);
                        })
                        .inspecting([i](GtkWidget* w) { click_picker_cell(w, i); })
                        .click("Create view from selected image"));
      driver.answer(VelGuiTestAnswer::window("Configure view")
                        .inspecting([&names, i](GtkWidget* w) { name_view(w, names[i]); })
                        .click("OK"));
    }
    driver.answer(
        VelGuiTestAnswer::window("Manage views")
            .once([](GtkWidget* w) { return tree_rows(w).size() == 2; })
            .inspecting([](GtkWidget* w) {
              EXPECT_EQ(tree_rows(w), (std::vector<std::string>{"Front", "Detail"}));
              std::vector<GtkTreeView*> trees = all_of<GtkTreeView>(w, GTK_TYPE_TREE_VIEW);
              GtkTreePath* first = gtk_tree_path_new_first();
              gtk_tree_selection_select_path(gtk_tree_view_get_selection(trees[0]), first);
              gtk_tree_path_free(first);
              vel_gui_test_screenshot(w, "-views");
            })
            .click("Configure"));
    driver.answer(VelGuiTestAnswer::window("Configure view").click("Edit framing"));
    driver.answer(VelGuiTestAnswer::window("View framing")
                      .inspecting([](GtkWidget* w) {
                        std::vector<GtkRange*> scales = all_of<GtkRange>(w, GTK_TYPE_SCALE);
                        ASSERT_FALSE(scales.empty());
                        for (GtkRange* scale : scales) gtk_range_set_value(scale, 12);
                        vel_gui_test_flush();
                      })
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window("Configure view")
                      .once([](GtkWidget* w) {
                        return vel_gui_test_find_button(w, "Edit framing") != nullptr;
                      })
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window("Manage views").click("OK"));
    // The basic data's first text field, clicked on the text sheet page.
    driver.answer(
        VelGuiTestAnswer::window(kTitle)
            .once([](GtkWidget* w) { return gtk_notebook_get_n_pages(notebook_of(w)) == 3; })
            .inspecting([](GtkWidget* w) {
              gtk_notebook_set_current_page(notebook_of(w), 0);
              vel_gui_test_flush();
              EditorContext& context = context_of(w);
              VelTextSheetField* field =
                  first_field(*context.object_file->basic_data, VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
              ASSERT_NE(field, nullptr);
              VelRectangle place = field->hit_rectangle;
              ASSERT_GT(place.width, 0);
              later([w, place] { click_on_canvas(w, place); });
            }));
    driver.answer(VelGuiTestAnswer::window("Enter multilingual text")
                      .inspecting([](GtkWidget* w) { name_view(w, "Oil on canvas, 1911"); })
                      .click("OK"));
    // 3. The first report: a freehand mark and a close-up on the front.
    driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([](GtkWidget* w) {
      vel_gui_test_flush();
      vel_gui_test_screenshot(w, "-basic-data");
      VelGuiTestMenu menu;
      menu.choose_label = "New report";
      vel_gui_test_click_and_act_on_menu(vel_test::find_button_by_tooltip(w, "Report menu"), menu);
      // The details window came and went inside the click.
      VelReportType* type = view_canvas_get_report_type(canvas_of(w));
      ASSERT_NE(type, nullptr);
      EXPECT_TRUE(type->ongoing);
      EXPECT_FALSE(shows(w, "Learn more"));
    }));
    driver.answer(VelGuiTestAnswer::window("Report details").click("OK"));
    driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([](GtkWidget* w) {
      gtk_notebook_set_current_page(notebook_of(w), 1);
      vel_gui_test_flush();
      GtkWidget* add_mark = vel_gui_test_find_button(w, "Add mark");
      GtkWidget* finish_mark = vel_gui_test_find_button(w, "Finish mark");
      ASSERT_TRUE(add_mark && finish_mark);
      vel_gui_test_click(add_mark);
      ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(finish_mark); }));
      VelViewAppearance* front = view_canvas_get_view_appearance(canvas_of(w));
      ASSERT_NE(front, nullptr);
      ASSERT_EQ(front->mark_appearances.count(), 1);
      vel_gui_test_screenshot(w, "-add-mark");
      VelMarkAppearance* mark = front->mark_appearances.first();
      vel_gui_test_flush();
      drag_on_canvas(w, 0.2, 0.2, 0.45, 0.6);
      ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->figures.count() == 1; }));
      vel_gui_test_flush();
      vel_gui_test_screenshot(w, "-freehand");
      later([finish_mark] { gtk_button_clicked(GTK_BUTTON(finish_mark)); });
    }));
    driver.answer(VelGuiTestAnswer::window("Finish mark").click("Finish"));
    driver.answer(
        VelGuiTestAnswer::window(kTitle)
            .once([](GtkWidget* w) { return context_of(w).object_file->next_item_number == 1; })
            .inspecting([](GtkWidget* w) {
              GtkWidget* add_closeup = vel_gui_test_find_button(w, "Add close-up");
              GtkWidget* finish_closeup = vel_gui_test_find_button(w, "Finish close-up");
              ASSERT_TRUE(add_closeup && finish_closeup);
              ASSERT_TRUE(
                  vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(add_closeup); }));
              vel_gui_test_click(add_closeup);
              ASSERT_TRUE(vel_gui_test_iterate_until(
                  [&] { return gtk_widget_is_drawable(finish_closeup); }));
              vel_gui_test_flush();
              drag_on_canvas(w, 0.6, 0.3, 0.85, 0.7);
              ASSERT_TRUE(vel_gui_test_iterate_until(
                  [&] { return gtk_widget_get_sensitive(finish_closeup); }));
              later([finish_closeup] { gtk_button_clicked(GTK_BUTTON(finish_closeup)); });
            }));
    driver.answer(VelGuiTestAnswer::window("Finish close-up").click("Finish"));
    driver.answer(
        VelGuiTestAnswer::window(kTitle)
            .once([](GtkWidget* w) { return context_of(w).object_file->next_item_number == 2; })
            .inspecting([](GtkWidget* w) {
              GtkWidget* add_mark = vel_gui_test_find_button(w, "Add mark");
              ASSERT_TRUE(
                  vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(add_mark); }));
              vel_gui_test_flush();
              vel_gui_test_screenshot(w, "-first-report");
              later([w] { vel_test::choose_from_object_file_menu(w, "Close"); });
            }));
    driver.answer(VelGuiTestAnswer::window("Save before closing?").click("Save"));
    driver.answer(VelGuiTestAnswer::window("Save where?").click("Save to workspace"));
    driver.answer(VelGuiTestAnswer::window("Message")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(shows(w, "The object file was saved successfully."));
                      })
                      .click("OK"));
    run_editor({"-n"});
    EXPECT_TRUE(driver.done());
  }

  std::unique_ptr<VelObjectFile> file = vel_object_file_io_read(saved);
  ASSERT_TRUE(file) << vel_error_get();
  EXPECT_EQ(file->object_id, "JOURNEY-1");
  ASSERT_EQ(file->codesets.count(), 1);
  ASSERT_TRUE(file->basic_data);
  EXPECT_GT(file->basic_data->blocks.count(), 0);
  // The template's report types; the first is the one shown.
  ASSERT_EQ(file->report_types.count(), 2);
  const VelReportType& type = *file->report_types.first();
  ASSERT_EQ(type.views.count(), 2);
  EXPECT_EQ(type.views.first()->sides_size, 12);
  EXPECT_EQ(file->images.count(), 2);
  VelTextSheetField* field = first_field(*file->basic_data, VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(english(field->text), "Oil on canvas, 1911");
  // The first report, ongoing, with the freehand mark and the close-up on the front.
  ASSERT_EQ(type.reports.count(), 1);
  EXPECT_TRUE(type.ongoing);
  EXPECT_FALSE(type.no_report_yet);
  const VelViewAppearance* front = type.reports.first()->view_appearances.first();
  ASSERT_NE(front, nullptr);
  ASSERT_EQ(front->mark_appearances.count(), 1);
  EXPECT_EQ(front->mark_appearances.first()->figures.count(), 1);
  EXPECT_EQ(front->closeups.count(), 1);
  EXPECT_EQ(file->next_item_number, 2);
}

}  // namespace
