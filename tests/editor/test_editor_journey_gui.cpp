// A user's whole day with the Editor, started from its command line in a
// fresh workspace holding the shipped starter content: a new file from a
// shipped template, views, a report drawn, locked and continued, printed,
// saved and opened again unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/object_file_writer.h"
#include "core/raii.h"
#include "core/text_sheet.h"
#include "editor/color_picker.h"
#include "editor/drawing_panel.h"
#include "editor/editor_start.h"
#include "editor/image_picker.h"
#include "editor/pattern_picker.h"
#include "editor/report_gui.h"
#include "editor/tool_icons.h"
#include "editor/tool_picker.h"
#include "editor/view_canvas.h"
#include "printing/legacy_printout_output.h"
#include "printing/preview_display.h"
#include "printing/print_settings_panel.h"
#include "toolkit/app_assets.h"
#include "tests/cups_test_support.h"
#include "tests/editor/editor_page.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/file_dialog.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/printout_pickers.h"
#include "toolkit/report_picker.h"

namespace {

using vel_test::EditorPage;
using vel_test::english;
using vel_test::run_editor;
using vel_test::widgets_of_type;

const char kTitle[] = "JOURNEY-1 - Velmoranth Editor 3.2.3";
const char kLearnMore[] =
    "Some things are editable even before you start working on the first report.\nThis allows "
    "you to prepare the file for an object ahead of time.\n\nThe things you can edit "
    "include:\n\n- The basic data for the object\n- The structure and headings in the text "
    "sheet\n- Images and views\n- Included remark codesets\n- Additional report types";

// Selects the row of the window's list whose first column reads `text`, as a
// click on it would.
void select_row(GtkWidget* window, const std::string& text) {
  EXPECT_TRUE(vel_gui_test_select_list_row(window, text))
      << "no row \"" << text << "\" among "
      << testing::PrintToString(vel_gui_test_list_rows(window));
}

// Clicks the image picker's cell as a user does.
void click_picker_cell(GtkWidget* window, int column) {
  std::vector<ImageGuiImagePicker*> pickers =
      widgets_of_type<ImageGuiImagePicker>(window, TYPE_IMAGE_GUI_IMAGE_PICKER);
  ASSERT_EQ(pickers.size(), 1u);
  vel_test::click_picker_cell(pickers[0], column, 0);
}

size_t picker_image_count(GtkWidget* window) {
  std::vector<ImageGuiImagePicker*> pickers =
      widgets_of_type<ImageGuiImagePicker>(window, TYPE_IMAGE_GUI_IMAGE_PICKER);
  return pickers.size() == 1 ? image_gui_image_picker_get_images(pickers[0]).size() : 0;
}

void name_view(GtkWidget* window, const char* name) {
  std::vector<VelLangstrEditor*> editors =
      widgets_of_type<VelLangstrEditor>(window, VEL_TYPE_LANGSTR_EDITOR);
  ASSERT_FALSE(editors.empty());
  gtk_entry_set_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(editors[0], 0)), name);
}

// A drag through the X server between two places of the canvas's visible
// picture, as fractions of its size.
void drag_on_canvas(GtkWidget* window, double from_x, double from_y, double to_x, double to_y) {
  ASSERT_TRUE(EditorPage(window).drag_on_picture(from_x, from_y, to_x, to_y));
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

// Clicks the text field once the current handler has returned; the
// answer below fills the window it opens.
void click_field_later(GtkWidget* window, const VelTextSheetField& field) {
  VelRectangle place = field.hit_rectangle;
  ASSERT_GT(place.width, 0);
  vel_gui_test_later([window, place] { EditorPage(window).click_on_canvas(place); });
}

VelGuiTestAnswer enter_text(const char* text) {
  return VelGuiTestAnswer::window("Enter multilingual text")
      .inspecting([text](GtkWidget* w) { name_view(w, text); })
      .click("OK");
}

// Chooses the item of the report menu as a user does.
void choose_from_report_menu(GtkWidget* window, const std::string& item) {
  EditorPage(window).choose_from_menu("Report menu", item);
}

// Chooses the report at this position (oldest first) in the main window's
// report picker, as a user does.
void choose_report(GtkWidget* window, int position) {
  ASSERT_TRUE(EditorPage(window).choose_report(position));
}

// Clicks a point of the shown view through the X server: the canvas draws
// the view's picture one pixel in from its edge.
void click_view_point(GtkWidget* window, double view_x, double view_y) {
  EXPECT_TRUE(EditorPage(window).click_view_point(view_x, view_y));
}

// A point on the mark's first figure, in view pixels.
std::pair<double, double> point_on(const VelMarkAppearance& mark) {
  const VelFigure* figure = mark.figures.first();
  const VelPoint* point = figure->points.at(figure->points.count() / 2);
  return {point->x + figure->offset_x, point->y + figure->offset_y};
}

// The numbers of the marks and close-ups a view appearance shows.
std::vector<int> items_of(const VelViewAppearance& shown) {
  std::vector<int> numbers;
  for (const VelMarkAppearance* mark : shown.mark_appearances)
    numbers.push_back(mark->mark->number);
  for (const VelCloseup* closeup : shown.closeups) numbers.push_back(-closeup->number);
  return numbers;
}

// The pages of the main window as shown, and the window's size then.
struct ShownPages {
  int width = 0;
  int height = 0;
  std::vector<VelGObjectPtr<GdkPixbuf>> canvases;
};

// Every page of the main window in turn, each saved as a screenshot with the
// suffix and page number; the canvas's pixels of each are kept.
ShownPages capture_pages(GtkWidget* window, const std::string& suffix) {
  // The pointer away from the window: a button it hovers is drawn lit, and
  // its tooltip may come up over the canvas.
  vel_test_x11_move_pointer(1590, 1190);
  ShownPages pages;
  gtk_window_get_size(GTK_WINDOW(window), &pages.width, &pages.height);
  GtkNotebook* notebook = EditorPage(window).notebook();
  GtkWidget* canvas = GTK_WIDGET(EditorPage(window).canvas());
  for (int page = 0; page < gtk_notebook_get_n_pages(notebook); ++page) {
    gtk_notebook_set_current_page(notebook, page);
    EXPECT_TRUE(vel_gui_test_settle(canvas));
    VelGObjectPtr<GdkPixbuf> shot =
        vel_gui_test_screenshot(window, suffix + "-page-" + std::to_string(page + 1));
    int x = 0;
    int y = 0;
    if (!shot || !gtk_widget_translate_coordinates(canvas, window, 0, 0, &x, &y)) {
      ADD_FAILURE() << "page " << page + 1 << " was not captured";
      continue;
    }
    pages.canvases.push_back(VelGObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_subpixbuf(shot.get(), x, y, gtk_widget_get_allocated_width(canvas),
                                 gtk_widget_get_allocated_height(canvas))));
  }
  return pages;
}

// The number of pixels that differ, or -1 when the sizes do.
long differing_pixels(GdkPixbuf* a, GdkPixbuf* b) {
  const int width = gdk_pixbuf_get_width(a);
  const int height = gdk_pixbuf_get_height(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b)) return -1;
  long differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (vel_gui_test_pixel(a, x, y) != vel_gui_test_pixel(b, x, y)) ++differing;
    }
  }
  return differing;
}

// The text with every run of white space made one space: the printout breaks
// lines where it likes.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (g_ascii_isspace(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// 4. The first report locked and the next one started, showing the marks of
// the first. The freehand mark gets its ID label (a removal comment needs
// one), is erased with a removal comment, and its history says so.
void lock_shown_report(GtkWidget* window) {
  choose_from_report_menu(window, "Finish and lock report");
}

// Step 3's last answer ends with `vel_gui_test_later([w] { lock_shown_report(w); })`:
// what it does then comes after everything it did.
void queue_lock_and_next_report(VelGuiTestDriver& driver) {
  driver.answer(
      VelGuiTestAnswer::window("Question")
          .inspecting([](GtkWidget* w) { EXPECT_TRUE(vel_gui_test_shows(w, kReportLockQuestion)); })
          .click("Yes"));
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([](GtkWidget* w) {
                      return EditorPage(w).settled_and(
                          [](ViewCanvas* c) { return !view_canvas_get_report_type(c)->ongoing; });
                    })
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(
                          w,
                          "The selected report is locked. To make changes, first start a new "
                          "report."));
                      vel_gui_test_flush();
                      vel_gui_test_screenshot(w, "-locked");
                      vel_gui_test_later([w] { choose_from_report_menu(w, "New report"); });
                    }));
  driver.answer(VelGuiTestAnswer::window("Report details").click("OK"));
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([](GtkWidget* w) {
            return EditorPage(w).settled_and([](ViewCanvas* c) {
              const VelReportType& type = *view_canvas_get_report_type(c);
              return type.reports.count() == 2 && type.ongoing;
            });
          })
          .inspecting([](GtkWidget* w) {
            VelReportType& type = *EditorPage(w).shown_type();
            EXPECT_EQ(view_canvas_get_report(EditorPage(w).canvas()), type.reports.last());
            // Every page of the new report shows what the first one left.
            const VelReport& first = *type.reports.first();
            const VelReport& next = *type.reports.last();
            ASSERT_EQ(next.view_appearances.count(), first.view_appearances.count());
            for (int i = 0; i < first.view_appearances.count(); ++i) {
              EXPECT_EQ(items_of(*next.view_appearances.at(i)),
                        items_of(*first.view_appearances.at(i)))
                  << "view " << i;
            }
            gtk_notebook_set_current_page(EditorPage(w).notebook(), 1);
            VelViewAppearance* front = view_canvas_get_view_appearance(EditorPage(w).canvas());
            ASSERT_EQ(front, next.view_appearances.first());
            ASSERT_FALSE(front->mark_appearances.empty());
            ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(EditorPage(w).canvas())));
            vel_gui_test_screenshot(w, "-next-report");
            // Its details, from a click on its line.
            const std::pair<double, double> on = point_on(*front->mark_appearances.first());
            vel_gui_test_later([w, on] { click_view_point(w, on.first, on.second); });
          }));
  driver.answer(VelGuiTestAnswer::window("Mark details")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_FALSE(vel_gui_test_shows(w, "Erased for report:"));
                    })
                    .click("Edit mark"));
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([](GtkWidget* w) { return EditorPage(w).settled_and(view_canvas_is_editing_mark); })
          .inspecting([](GtkWidget* w) {
            VelMarkAppearance* edited =
                view_canvas_get_edited_mark_appearance(EditorPage(w).canvas());
            ASSERT_NE(edited, nullptr);
            // Placed, or moved where the first report placed it.
            const std::pair<double, double> on = point_on(*edited);
            ASSERT_TRUE(EditorPage(w).pick_tool(TOOL_MARK_ID)) << "tool " << TOOL_MARK_ID;
            click_view_point(w, on.first + 30, on.second);
            EXPECT_TRUE(edited->id_shown);
            vel_gui_test_screenshot(w, "-id-placed");
            GtkWidget* finish = vel_gui_test_find_button(w, "Finish mark");
            vel_gui_test_later([finish] { gtk_button_clicked(GTK_BUTTON(finish)); });
          }));
  driver.answer(VelGuiTestAnswer::window("Finish mark").click("Finish"));
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([](GtkWidget* w) {
            return EditorPage(w).settled_and(
                [](ViewCanvas* c) { return !view_canvas_is_editing_anything(c); });
          })
          .inspecting([](GtkWidget* w) {
            const VelMarkAppearance& mark =
                *view_canvas_get_view_appearance(EditorPage(w).canvas())->mark_appearances.first();
            const std::pair<double, double> on = point_on(mark);
            vel_gui_test_later([w, on] { click_view_point(w, on.first, on.second); });
          }));
  driver.answer(VelGuiTestAnswer::window("Mark details").inspecting([](GtkWidget* w) {
    GtkWidget* erase = vel_gui_test_find_button(w, "Erase mark");
    ASSERT_NE(erase, nullptr);
    vel_gui_test_later([erase] { gtk_button_clicked(GTK_BUTTON(erase)); });
  }));
  driver.answer(VelGuiTestAnswer::window("Really erase this mark?")
                    .fill("Removal comment", "Flaked off after transport")
                    .click("Erase"));
  driver.answer(VelGuiTestAnswer::window("Mark details")
                    .once([](GtkWidget* w) { return vel_gui_test_shows(w, "Erased for report:"); })
                    .inspecting([](GtkWidget* w) {
                      vel_gui_test_screenshot(w, "-erased");
                      GtkWidget* history =
                          vel_gui_test_find_button(w, "Show complete history for mark");
                      ASSERT_NE(history, nullptr);
                      vel_gui_test_later([history] { gtk_button_clicked(GTK_BUTTON(history)); });
                    }));
  driver.answer(
      VelGuiTestAnswer::window("Mark history")
          .inspecting([](GtkWidget* w) {
            std::vector<std::string> labels = vel_gui_test_label_texts(w);
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const std::string& l) {
              return l.starts_with("Complete history for mark ");
            })) << testing::PrintToString(labels);
            std::string text;
            for (GtkTextView* view : widgets_of_type<GtkTextView>(w, GTK_TYPE_TEXT_VIEW)) {
              GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
              GtkTextIter start;
              GtkTextIter end;
              gtk_text_buffer_get_bounds(buffer, &start, &end);
              VelGPtr<char> chars(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
              text += chars.get();
            }
            EXPECT_NE(text.find("removal comment"), std::string::npos) << text;
          })
          .closing(VelGuiTestAnswer::Close::close_request));
  driver.answer(
      VelGuiTestAnswer::window("Mark details").closing(VelGuiTestAnswer::Close::close_request));
}

// 5. The locked report chosen in the report picker and printed from the
// report menu to a PDF through the file dialog, and, while the private print
// server runs, once to its default queue.
void queue_print_locked_report(VelGuiTestDriver& driver, const std::string& pdf,
                               const vel_test::PrivateCupsServer* cups) {
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([](GtkWidget* w) {
                      return EditorPage(w).settled_and(
                          [](ViewCanvas* c) { return !view_canvas_is_editing_anything(c); });
                    })
                    .inspecting([](GtkWidget* w) {
                      vel_gui_test_screenshot(w, "-mark-erased");
                      choose_report(w, 0);
                      VelReportType& type = *EditorPage(w).shown_type();
                      EXPECT_EQ(view_canvas_get_report(EditorPage(w).canvas()),
                                type.reports.first());
                      vel_gui_test_flush();
                      vel_gui_test_screenshot(w, "-locked-report");
                      vel_gui_test_later([w] { choose_from_report_menu(w, "Print report"); });
                    }));
  // Painting the printout takes a while on a loaded machine.
  constexpr int kPainting = vel_test::kWatchdogMs;
  driver.answer(VelGuiTestAnswer::window("Print")
                    .within(kPainting)
                    .inspecting([](GtkWidget* w) {
                      std::vector<VelPrintingGuiSettingsPanel*> panels =
                          widgets_of_type<VelPrintingGuiSettingsPanel>(
                              w, VEL_TYPE_PRINTING_GUI_SETTINGS_PANEL);
                      ASSERT_EQ(panels.size(), 1u);
                      auto* display = VEL_PRINTING_GUI_PREVIEW_DISPLAY(
                          vel_printing_gui_settings_panel_get_preview_display(panels[0]));
                      ASSERT_TRUE(vel_gui_test_iterate_until(
                          [&] {
                            return vel_printing_gui_preview_display_has_images(display) &&
                                   !vel_printing_gui_settings_panel_is_preview_rebuild_pending(
                                       panels[0]);
                          },
                          kPainting));
                      vel_gui_test_flush();
                      vel_gui_test_screenshot(w, "-print");
                    })
                    .click("Create PDF"));
  driver.answer(VelGuiTestAnswer::window("Question")
                    .within(kPainting)
                    .inspecting([pdf](GtkWidget* w) {
                      EXPECT_TRUE(
                          vel_gui_test_shows(w,
                                             "The file was successfully created. Would you like to "
                                             "open it now using your PDF viewer?"));
                      EXPECT_TRUE(g_file_test(pdf.c_str(), G_FILE_TEST_IS_REGULAR));
                    })
                    .click("No"));
  if (cups == nullptr) {
    driver.answer(VelGuiTestAnswer::window("Print").click("Close"));
    return;
  }
  driver.answer(VelGuiTestAnswer::window("Print")
                    .inspecting([](GtkWidget* w) {
                      std::vector<VelPrinterPicker*> pickers =
                          widgets_of_type<VelPrinterPicker>(w, VEL_TYPE_PRINTER_PICKER);
                      ASSERT_EQ(pickers.size(), 1u);
                      const VelPrinter* printer = vel_printer_picker_get_current(pickers[0]);
                      ASSERT_NE(printer, nullptr);
                      EXPECT_EQ(printer->name, "beta");
                    })
                    .click("Print"));
  // Done once the job has come to the server's queue.
  driver.answer(VelGuiTestAnswer::window("Print")
                    .within(kPainting)
                    .once([cups](GtkWidget* w) {
                      GtkWidget* close = vel_gui_test_find_button(w, "Close");
                      return close != nullptr && gtk_widget_is_sensitive(close) &&
                             !cups->captured_jobs().empty();
                    })
                    .click("Close"));
}

// 6, first half: the ongoing report chosen again, its pages kept for the
// second run, and the file saved to the workspace on closing.
void queue_save_and_close(VelGuiTestDriver& driver, ShownPages& pages) {
  driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([&pages](GtkWidget* w) {
    VelReportType& type = *EditorPage(w).shown_type();
    choose_report(w, 1);
    EXPECT_EQ(view_canvas_get_report(EditorPage(w).canvas()), type.reports.last());
    pages = capture_pages(w, "-first-run");
    vel_gui_test_later([w] { vel_test::choose_from_object_file_menu(w, "Close"); });
  }));
  driver.answer(VelGuiTestAnswer::window("Save before closing?").click("Save"));
  driver.answer(VelGuiTestAnswer::window("Save where?").click("Save to workspace"));
  driver.answer(VelGuiTestAnswer::window("Message")
                    .inspecting([](GtkWidget* w) {
                      EXPECT_TRUE(vel_gui_test_shows(w, "The object file was saved successfully."));
                    })
                    .click("OK"));
}

// A press and release at one place of the canvas's visible picture.
void click_on_picture(GtkWidget* window, double x, double y) {
  drag_on_canvas(window, x, y, x, y);
}

// Saves the picture of the drawn mark, then clicks "Finish mark" once the
// handler has returned.
void finish_mark_later(GtkWidget* window, const char* shot) {
  vel_gui_test_flush();
  vel_gui_test_screenshot(window, shot);
  GtkWidget* finish = vel_gui_test_find_button(window, "Finish mark");
  vel_gui_test_later([finish] { gtk_button_clicked(GTK_BUTTON(finish)); });
}

// The ID label placed with its tool, then as above.
void place_id_and_finish_later(GtkWidget* window, double x, double y, const char* shot) {
  VelMarkAppearance* mark = EditorPage(window).edited_mark();
  ASSERT_TRUE(EditorPage(window).pick_tool(TOOL_MARK_ID)) << "tool " << TOOL_MARK_ID;
  click_on_picture(window, x, y);
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->id_shown; }));
  finish_mark_later(window, shot);
}

// The finish window of a mark or close-up, answered with a comment (its
// picture saved with the suffix) or without one.
VelGuiTestAnswer finish_window(const char* title, const char* add_comment = nullptr,
                               std::string comment = {}, std::string shot = {}) {
  VelGuiTestAnswer answer = VelGuiTestAnswer::window(title).click("Finish");
  if (add_comment == nullptr) return answer;
  return answer.inspecting([add_comment, comment, shot](GtkWidget* w) {
    GtkWidget* add = vel_gui_test_find_button(w, add_comment);
    ASSERT_NE(add, nullptr);
    vel_gui_test_click(add);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return !gtk_widget_is_visible(add); }));
    name_view(w, comment.c_str());
    // The window grows around the comment, keeping its centre; with no
    // window manager under Xvfb nothing keeps it on the screen.
    ASSERT_TRUE(vel_gui_test_settle(w));
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(w), &x, &y);
    if (x < 0 || y < 0) {
      gtk_window_move(GTK_WINDOW(w), std::max(x, 0), std::max(y, 0));
      ASSERT_TRUE(vel_gui_test_iterate_until([&] {
        gtk_window_get_position(GTK_WINDOW(w), &x, &y);
        return x >= 0 && y >= 0;
      }));
      ASSERT_TRUE(vel_gui_test_settle(w));
    }
    vel_gui_test_screenshot(w, shot);
  });
}

// Once the mark or close-up numbered `count` is finished and nothing is
// open above the main window.
std::function<bool(GtkWidget*)> finished(int count) {
  return [count](GtkWidget* w) {
    return EditorPage(w).on_top() && EditorPage(w).context().object_file->next_item_number == count;
  };
}

// Adds a code to the "Select multiple codes" list through its remark menu.
void add_code_through_menu(GtkWidget* window, const char* label) {
  VelGuiTestMenu menu;
  menu.choose_label = label;
  guint source = vel_gui_test_act_on_next_menu(menu);
  gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(window, "Add")));
  EXPECT_TRUE(menu.was_up) << label;
  if (!menu.was_up) g_source_remove(source);
}

// The first report on the front: a freehand line with its ID and a comment;
// a close-up with a comment; an arrow and a text tag in another colour; a
// patterned polygon with its ID and a comment; an ellipse and a symbol; a
// remark tag of two codeset codes and a new custom code, with its ID. Then,
// on the text sheet, a text field filled and a checkbox ticked.
void queue_first_report(VelGuiTestDriver& driver) {
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([](GtkWidget* w) {
                      return EditorPage(w).on_top() &&
                             EditorPage(w).settled_and([](ViewCanvas*) { return true; });
                    })
                    .inspecting([](GtkWidget* w) {
                      vel_gui_test_flush();
                      vel_gui_test_screenshot(w, "-basic-data");
                      VelGuiTestMenu menu;
                      menu.choose_label = "New report";
                      vel_gui_test_click_and_act_on_menu(
                          vel_test::find_button_by_tooltip(w, "Report menu"), menu);
                      // The details window came and went inside the click.
                      VelReportType* type = view_canvas_get_report_type(EditorPage(w).canvas());
                      ASSERT_NE(type, nullptr);
                      EXPECT_TRUE(type->ongoing);
                      EXPECT_FALSE(vel_gui_test_shows(w, "Learn more"));
                    }));
  driver.answer(VelGuiTestAnswer::window("Report details").click("OK"));
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([](GtkWidget* w) {
            return EditorPage(w).on_top() && EditorPage(w).settled_and([](ViewCanvas* c) {
              return view_canvas_get_report_type(c)->ongoing;
            });
          })
          .inspecting([](GtkWidget* w) {
            gtk_notebook_set_current_page(EditorPage(w).notebook(), 1);
            vel_gui_test_flush();
            VelMarkAppearance* mark = EditorPage(w).add_mark();
            ASSERT_NE(mark, nullptr);
            ASSERT_EQ(
                view_canvas_get_view_appearance(EditorPage(w).canvas())->mark_appearances.count(),
                1);
            vel_gui_test_screenshot(w, "-add-mark");
            // The freehand tool is the one a new mark starts with.
            EXPECT_EQ(EditorPage(w).active_tool(), TOOL_FREEHAND_LINE);
            drag_on_canvas(w, 0.2, 0.2, 0.45, 0.6);
            ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->figures.count() == 1; }));
            place_id_and_finish_later(w, 0.15, 0.15, "-freehand");
          }));
  driver.answer(finish_window("Finish mark", "Add mark comment", "Scratch through the varnish",
                              "-mark-comment"));
  driver.answer(VelGuiTestAnswer::window(kTitle).once(finished(1)).inspecting([](GtkWidget* w) {
    GtkWidget* add_closeup = vel_gui_test_find_button(w, "Add close-up");
    GtkWidget* finish_closeup = vel_gui_test_find_button(w, "Finish close-up");
    ASSERT_TRUE(add_closeup && finish_closeup);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(add_closeup); }));
    vel_gui_test_click(add_closeup);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return gtk_widget_is_drawable(finish_closeup); }));
    vel_gui_test_flush();
    drag_on_canvas(w, 0.6, 0.3, 0.85, 0.7);
    ASSERT_TRUE(
        vel_gui_test_iterate_until([&] { return gtk_widget_get_sensitive(finish_closeup); }));
    vel_gui_test_later([finish_closeup] { gtk_button_clicked(GTK_BUTTON(finish_closeup)); });
  }));
  driver.answer(finish_window("Finish close-up", "Add close-up comment", "Detail of the stretcher",
                              "-closeup-comment"));
  // An arrow in blue, then the text tool, which asks for its text first.
  driver.answer(VelGuiTestAnswer::window(kTitle).once(finished(2)).inspecting([](GtkWidget* w) {
    VelMarkAppearance* mark = EditorPage(w).add_mark();
    ASSERT_NE(mark, nullptr);
    ColorPicker* colours = COLOR_PICKER(EditorPage(w).panel().color_picker);
    // Blue: the top row's sixth cell.
    EditorPage::pick_in_dropdown(
        color_picker_get_button_for_testing(colours),
        [colours] { return color_picker_get_dropdown_for_testing(colours); }, 2 + 26 * 5 + 14,
        2 + 14);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->colour == 0x0000FF; }));
    ASSERT_TRUE(EditorPage(w).pick_tool(TOOL_ARROW)) << "tool " << TOOL_ARROW;
    drag_on_canvas(w, 0.3, 0.85, 0.12, 0.7);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->figures.count() == 1; }));
    vel_gui_test_later([w] { EditorPage(w).press_tool(TOOL_TEXT); });
  }));
  driver.answer(
      VelGuiTestAnswer::window("Place text").fill("Text that you wish", "Loose paint").click("OK"));
  driver.answer(VelGuiTestAnswer::window(kTitle)
                    .once([](GtkWidget* w) {
                      return EditorPage(w).on_top() && EditorPage(w).active_tool() == TOOL_TEXT;
                    })
                    .inspecting([](GtkWidget* w) {
                      VelMarkAppearance* mark = EditorPage(w).edited_mark();
                      click_on_picture(w, 0.32, 0.88);
                      ASSERT_TRUE(
                          vel_gui_test_iterate_until([&] { return mark->text_tags.count() == 1; }));
                      finish_mark_later(w, "-arrow-and-text");
                    }));
  driver.answer(finish_window("Finish mark"));
  // A polygon with a pattern, closed on its first corner.
  driver.answer(VelGuiTestAnswer::window(kTitle).once(finished(3)).inspecting([](GtkWidget* w) {
    VelMarkAppearance* mark = EditorPage(w).add_mark();
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(EditorPage(w).pick_tool(TOOL_POLYGON)) << "tool " << TOOL_POLYGON;
    PatternPicker* patterns = PATTERN_PICKER(EditorPage(w).panel().pattern_picker);
    // Pattern 2 at level 1.
    EditorPage::pick_in_dropdown(
        pattern_picker_get_button_for_testing(patterns),
        [patterns] { return pattern_picker_get_dropdown_for_testing(patterns); }, 4 + 65 * 2 + 30,
        4 + 65 + 30);
    ASSERT_TRUE(vel_gui_test_iterate_until(
        [&] { return drawing_panel_get_active_pattern_nr(EditorPage(w).drawing_panel()) == 2; }));
    const double corners[][2] = {{0.55, 0.08}, {0.75, 0.1}, {0.8, 0.22}, {0.6, 0.25}, {0.55, 0.08}};
    for (const auto& c : corners) click_on_picture(w, c[0], c[1]);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->figures.count() == 1; }));
    place_id_and_finish_later(w, 0.67, 0.16, "-polygon");
  }));
  driver.answer(
      finish_window("Finish mark", "Add mark comment", "Old retouching", "-polygon-comment"));
  // An ellipse and a symbol beside it.
  driver.answer(VelGuiTestAnswer::window(kTitle).once(finished(4)).inspecting([](GtkWidget* w) {
    VelMarkAppearance* mark = EditorPage(w).add_mark();
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(EditorPage(w).pick_tool(TOOL_ELLIPSE)) << "tool " << TOOL_ELLIPSE;
    drag_on_canvas(w, 0.42, 0.75, 0.58, 0.9);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->figures.count() == 1; }));
    ASSERT_TRUE(EditorPage(w).pick_tool(TOOL_SYMBOL)) << "tool " << TOOL_SYMBOL;
    ASSERT_TRUE(EditorPage::click_cell(EditorPage(w).panel().symbol_bar, 2, [&] {
      return drawing_panel_get_active_symbol(EditorPage(w).drawing_panel()) == 2;
    }));
    click_on_picture(w, 0.63, 0.82);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->symbol_tags.count() == 1; }));
    finish_mark_later(w, "-ellipse-and-symbol");
  }));
  driver.answer(finish_window("Finish mark"));
  // A remark tag of several codes: two of the included codeset and a new
  // custom one, gathered in "Select multiple codes".
  driver.answer(VelGuiTestAnswer::window(kTitle).once(finished(5)).inspecting([](GtkWidget* w) {
    ASSERT_NE(EditorPage(w).add_mark(), nullptr);
    vel_gui_test_later([w] {
      VelGuiTestMenu menu;
      menu.choose_label = "Select multiple codes...";
      menu.screenshot = "-remark-menu";
      guint source = vel_gui_test_act_on_next_menu(menu);
      EditorPage(w).press_tool(TOOL_REMARK_CODES);
      EXPECT_TRUE(vel_gui_test_iterate_until([&] { return menu.was_up; }));
      if (!menu.was_up) g_source_remove(source);
    });
  }));
  driver.answer(VelGuiTestAnswer::window("Select multiple codes").inspecting([](GtkWidget* w) {
    add_code_through_menu(w, "FL. Flaking");
    add_code_through_menu(w, "CQ. Craquelure");
    vel_gui_test_later([w] { add_code_through_menu(w, "New custom remark code..."); });
  }));
  driver.answer(VelGuiTestAnswer::window("New custom remark code")
                    .fill("Remark code", "VB")
                    .inspecting([](GtkWidget* w) { name_view(w, "Varnish bloom"); })
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Select multiple codes")
                    .once([](GtkWidget* w) { return vel_gui_test_list_rows(w).size() == 3; })
                    .inspecting([](GtkWidget* w) {
                      EXPECT_EQ(vel_gui_test_list_rows(w),
                                (std::vector<std::string>{"FL. Flaking", "CQ. Craquelure",
                                                          "VB. Varnish bloom"}));
                    })
                    .click("OK"));
  driver.answer(
      VelGuiTestAnswer::window(kTitle)
          .once([](GtkWidget* w) {
            return EditorPage(w).on_top() && EditorPage(w).active_tool() == TOOL_REMARK_CODES;
          })
          .inspecting([](GtkWidget* w) {
            VelMarkAppearance* mark = EditorPage(w).edited_mark();
            click_on_picture(w, 0.08, 0.4);
            ASSERT_TRUE(vel_gui_test_iterate_until([&] { return mark->remark_tags.count() == 1; }));
            place_id_and_finish_later(w, 0.1, 0.5, "-remark");
          }));
  driver.answer(finish_window("Finish mark"));
  // The text sheet: a checkbox ticked, then a text field filled.
  driver.answer(VelGuiTestAnswer::window(kTitle).once(finished(6)).inspecting([](GtkWidget* w) {
    gtk_notebook_set_current_page(EditorPage(w).notebook(), 0);
    ViewCanvas* canvas = EditorPage(w).canvas();
    ASSERT_TRUE(vel_gui_test_settle(GTK_WIDGET(canvas)));
    VelReport* report = view_canvas_get_report(canvas);
    ASSERT_TRUE(report != nullptr && !report->text_sheet->segments.empty());
    const VelTextSheetSegment& segment = *report->text_sheet->segments.first();
    VelTextSheetField* box = first_field(segment, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
    VelTextSheetField* text = first_field(segment, VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
    ASSERT_TRUE(box && text);
    ASSERT_GT(box->hit_rectangle.width, 0);
    // The report's segment is below the basic data: the wheel brings it in,
    // the text field under the checkboxes included.
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(canvas));
    for (int i = 0; i < 40 && text->hit_rectangle.y + text->hit_rectangle.height > height; ++i) {
      const int before = text->hit_rectangle.y;
      ASSERT_TRUE(vel_test_x11_wheel(GTK_WIDGET(canvas), 100, height / 2, GDK_SCROLL_DOWN));
      ASSERT_TRUE(vel_gui_test_iterate_until([&] { return text->hit_rectangle.y != before; }));
    }
    ASSERT_GE(box->hit_rectangle.y, 0);
    vel_gui_test_flush();
    vel_gui_test_screenshot(w, "-text-sheet");
    EditorPage(w).click_on_canvas(box->hit_rectangle);
    ASSERT_TRUE(vel_gui_test_iterate_until([&] { return box->selected; }));
    click_field_later(w, *text);
  }));
  driver.answer(enter_text("Surface dirt overall"));
}

// A mark as the read-back checks compare it: number, colour, figures,
// tags, ID label and comment.
std::string describe(const VelMarkAppearance& mark) {
  char colour[8];
  std::snprintf(colour, sizeof colour, "%06X", mark.colour);
  std::vector<std::string> parts;
  for (const VelFigure* figure : mark.figures) {
    const std::string fill =
        " " + std::to_string(figure->pattern) + "/" + std::to_string(figure->density);
    switch (figure->kind) {
      case VEL_FIGURE_KIND_CURVE:
        parts.push_back(figure->arrow ? "arrow" : "curve");
        break;
      case VEL_FIGURE_KIND_ELLIPSE:
        parts.push_back("ellipse" + fill);
        break;
      case VEL_FIGURE_KIND_POLYGON:
        parts.push_back("polygon" + fill);
        break;
      default:
        parts.push_back("figure " + std::to_string(figure->kind));
    }
  }
  for (const VelTexttag* tag : mark.text_tags) parts.push_back("text " + tag->text);
  for (const VelSymboltag* tag : mark.symbol_tags)
    parts.push_back("symbol " + std::to_string(tag->symbol));
  for (const VelRemarktag* tag : mark.remark_tags) {
    std::string codes = "codes";
    for (const VelRemarktagCode* code : tag->codes) codes += " " + code->code;
    parts.push_back(codes);
  }
  if (mark.id_shown) parts.push_back("ID");
  if (!mark.comment.translations.empty()) parts.push_back("comment " + english(mark.comment));
  std::string out = std::to_string(mark.mark->number) + " " + colour + ":";
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? " " : ", ") + parts[i];
  return out;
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
  const std::string pdf = folder_.file("JOURNEY-1.pdf");
  // The images to import, then the printout to write.
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest& request) {
    if (request.kind == VelFileDialogKind::save) return VelFileDialogAnswer{true, {pdf}};
    return VelFileDialogAnswer{true, {jpeg, png}};
  });
  ShownPages first_run_pages;
  // No office suite: the "Print" window prints with the current engine, never
  // handing over to the legacy one the machine may have.
  VelOfficeSuitePathScope no_office_suite(folder_.file("no-such-suite"));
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
                        EXPECT_TRUE(vel_gui_test_shows(w, "Text sheet"));
                        vel_gui_test_screenshot(w, "-new");
                      })
                      .click("Learn more"));
    driver.answer(VelGuiTestAnswer::window("Message")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(vel_gui_test_shows(w, kLearnMore))
                            << testing::PrintToString(vel_gui_test_label_texts(w));
                      })
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([](GtkWidget* w) {
      GtkWidget* button = vel_test::find_button_by_tooltip(w, "Report contents menu");
      ASSERT_NE(button, nullptr);
      vel_gui_test_later([button] {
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
                          return picker_image_count(w) == 2 &&
                                 vel_gui_test_list_rows(w).size() == size_t(i);
                        })
                        .inspecting([i](GtkWidget* w) { click_picker_cell(w, i); })
                        .click("Create view from selected image"));
      driver.answer(VelGuiTestAnswer::window("Configure view")
                        .inspecting([&names, i](GtkWidget* w) { name_view(w, names[i]); })
                        .click("OK"));
    }
    driver.answer(
        VelGuiTestAnswer::window("Manage views")
            .once([](GtkWidget* w) { return vel_gui_test_list_rows(w).size() == 2; })
            .inspecting([](GtkWidget* w) {
              EXPECT_EQ(vel_gui_test_list_rows(w), (std::vector<std::string>{"Front", "Detail"}));
              std::vector<GtkTreeView*> trees = widgets_of_type<GtkTreeView>(w, GTK_TYPE_TREE_VIEW);
              GtkTreePath* first = gtk_tree_path_new_first();
              gtk_tree_selection_select_path(gtk_tree_view_get_selection(trees[0]), first);
              gtk_tree_path_free(first);
              vel_gui_test_screenshot(w, "-views");
            })
            .click("Configure"));
    driver.answer(VelGuiTestAnswer::window("Configure view").click("Edit framing"));
    driver.answer(VelGuiTestAnswer::window("View framing")
                      .inspecting([](GtkWidget* w) {
                        std::vector<GtkRange*> scales =
                            widgets_of_type<GtkRange>(w, GTK_TYPE_SCALE);
                        ASSERT_FALSE(scales.empty());
                        for (GtkRange* scale : scales) gtk_range_set_value(scale, 12);
                        vel_gui_test_flush();
                      })
                      .click("OK"));
    // Once the framing window has gone: the window below takes no clicks
    // while it is up, and the framing answer's flush may let this one in.
    driver.answer(VelGuiTestAnswer::window("Configure view")
                      .once([](GtkWidget* w) {
                        GtkWidget* ok = vel_gui_test_find_button(w, "OK");
                        return vel_gui_test_find_button(w, "Edit framing") != nullptr &&
                               ok != nullptr && gtk_widget_is_sensitive(ok);
                      })
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window("Manage views").click("OK"));
    // The basic data's first text field, clicked on the text sheet page.
    driver.answer(VelGuiTestAnswer::window(kTitle)
                      .once([](GtkWidget* w) {
                        return gtk_notebook_get_n_pages(EditorPage(w).notebook()) == 3;
                      })
                      .inspecting([](GtkWidget* w) {
                        gtk_notebook_set_current_page(EditorPage(w).notebook(), 0);
                        vel_gui_test_flush();
                        EditorContext& context = EditorPage(w).context();
                        VelTextSheetField* field = first_field(*context.object_file->basic_data,
                                                               VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
                        ASSERT_NE(field, nullptr);
                        click_field_later(w, *field);
                      }));
    driver.answer(enter_text("Oil on canvas, 1911"));
    // 3. The first report.
    queue_first_report(driver);
    driver.answer(VelGuiTestAnswer::window(kTitle)
                      .once([](GtkWidget* w) { return EditorPage(w).on_top(); })
                      .inspecting([](GtkWidget* w) {
                        gtk_notebook_set_current_page(EditorPage(w).notebook(), 1);
                        GtkWidget* add_mark = vel_gui_test_find_button(w, "Add mark");
                        ASSERT_TRUE(vel_gui_test_iterate_until(
                            [&] { return gtk_widget_is_drawable(add_mark); }));
                        vel_gui_test_flush();
                        vel_gui_test_screenshot(w, "-first-report");
                        vel_gui_test_later([w] { lock_shown_report(w); });
                      }));
    queue_lock_and_next_report(driver);
    queue_print_locked_report(driver, pdf, cups_.started() ? &cups_ : nullptr);
    queue_save_and_close(driver, first_run_pages);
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
  // The first report, locked: its marks and close-up on the front, the codes
  // they use, and its text sheet; the next one ongoing.
  ASSERT_EQ(type.reports.count(), 2);
  EXPECT_TRUE(type.ongoing);
  EXPECT_FALSE(type.no_report_yet);
  const VelReport& first = *type.reports.first();
  const VelViewAppearance* front = first.view_appearances.first();
  ASSERT_NE(front, nullptr);
  std::vector<std::string> marks;
  for (const VelMarkAppearance* mark : front->mark_appearances) marks.push_back(describe(*mark));
  EXPECT_EQ(marks, (std::vector<std::string>{
                       "1 FF0000: curve, ID, comment Scratch through the varnish",
                       "3 0000FF: arrow, text Loose paint",
                       "4 0000FF: polygon 2/1, ID, comment Old retouching",
                       "5 0000FF: ellipse 0/0, symbol 2",
                       "6 0000FF: codes CQ FL VB, ID",
                   }));
  ASSERT_EQ(front->closeups.count(), 1);
  EXPECT_EQ(front->closeups.first()->number, 2u);
  EXPECT_EQ(english(front->closeups.first()->comment), "Detail of the stretcher");
  EXPECT_EQ(file->next_item_number, 6);
  std::vector<std::string> remarks;
  for (const VelRemark* remark : file->active_remark_list)
    remarks.push_back(remark->code + " " + english(remark->description));
  EXPECT_EQ(remarks, (std::vector<std::string>{"CQ Craquelure", "FL Flaking", "VB Varnish bloom"}));
  ASSERT_FALSE(first.text_sheet->segments.empty());
  const VelTextSheetSegment& segment = *first.text_sheet->segments.first();
  VelTextSheetField* observations = first_field(segment, VEL_TEXT_SHEET_FIELD_TYPE_TEXT);
  VelTextSheetField* condition = first_field(segment, VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX);
  ASSERT_TRUE(observations && condition);
  EXPECT_EQ(english(observations->text), "Surface dirt overall");
  EXPECT_TRUE(condition->selected);
  // The next report without the freehand mark, erased with a removal
  // comment beside its ID.
  const VelMarkAppearance& freehand = *front->mark_appearances.first();
  const VelViewAppearance* next_front = type.reports.last()->view_appearances.first();
  ASSERT_NE(next_front, nullptr);
  EXPECT_EQ(next_front->mark_appearances.count(), front->mark_appearances.count() - 1);
  EXPECT_EQ(vel_report_get_mark_appearance_for_mark(*type.reports.last(), freehand.mark), nullptr);
  EXPECT_EQ(next_front->closeups.count(), 1);
  EXPECT_EQ(english(freehand.mark->removal_comment), "Flaked off after transport");
  EXPECT_TRUE(freehand.mark->id_placed);

  // 5. The printout of the locked report: the object ID, the basic data, and
  // every comment and remark code of the report with its description.
  {
    SCOPED_TRACE("printout");
    vel_test::ToolRun text = vel_test::run_tool("/usr/bin/pdftotext", {pdf, "-"});
    ASSERT_EQ(text.status, 0) << text.out;
    const std::string printed = one_line(text.out);
    std::vector<std::string> expected = {"JOURNEY-1", "Oil on canvas, 1911"};
    for (const VelViewAppearance* shown : first.view_appearances) {
      for (const VelMarkAppearance* mark : shown->mark_appearances) {
        if (!mark->comment.translations.empty()) expected.push_back(english(mark->comment));
      }
      for (const VelCloseup* closeup : shown->closeups) {
        if (!closeup->comment.translations.empty()) expected.push_back(english(closeup->comment));
      }
    }
    // The codes the report's tags use, kept with the report when it was locked.
    for (const VelRemark* remark : first.remark_list) {
      expected.push_back(remark->code);
      expected.push_back(english(remark->description));
    }
    for (const std::string& e : expected) {
      EXPECT_NE(printed.find(one_line(e)), std::string::npos) << e << " in\n" << text.out;
    }
    // Every page as a picture beside the screenshots.
    vel_test::ToolRun info = vel_test::run_tool("/usr/bin/pdfinfo", {pdf});
    ASSERT_EQ(info.status, 0) << info.out;
    const size_t at = info.out.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info.out;
    const int page_count = std::atoi(info.out.c_str() + at + 6);
    EXPECT_GE(page_count, 1);
    const std::string prefix = std::string(VEL_TEST_SCREENSHOT_DIR) +
                               "/EditorJourney.FromANewFileToAPrintedPdfAndBackAgain-printout";
    vel_test::ToolRun pictures =
        vel_test::run_tool("/usr/bin/pdftoppm", {"-r", "60", "-png", pdf, prefix});
    ASSERT_EQ(pictures.status, 0) << pictures.out;
    for (int page = 1; page <= page_count; ++page) {
      const std::string number =
          page_count >= 10 && page < 10 ? "0" + std::to_string(page) : std::to_string(page);
      EXPECT_TRUE(g_file_test((prefix + "-" + number + ".png").c_str(), G_FILE_TEST_IS_REGULAR))
          << "page " << page;
    }
  }
  // The print to the private server's default queue, in PostScript or PDF.
  if (cups_.started()) {
    std::vector<vel_test::CapturedJob> jobs = cups_.captured_jobs();
    ASSERT_EQ(jobs.size(), 1u) << cups_.error_log();
    EXPECT_EQ(jobs[0].queue, "beta");
    EXPECT_NE(jobs[0].title.find("JOURNEY-1"), std::string::npos) << jobs[0].title;
    EXPECT_FALSE(jobs[0].bytes.empty());
  } else {
    std::printf("Skipped the print to a print server: no private print server: %s\n",
                cups_.failure().c_str());
    RecordProperty("skipped", "print to the private print server: " + cups_.failure());
  }

  // 6. The saved file opened again with "-e": it shows the same pages, and
  // written again it is the same bytes.
  const std::string saved_bytes = vel_test::read_all(saved);
  ASSERT_FALSE(saved_bytes.empty());
  {
    SCOPED_TRACE("-e");
    VelGuiTestDriver driver;
    driver.answer(
        VelGuiTestAnswer::window(kTitle)
            .once([](GtkWidget* w) {
              return EditorPage(w).settled_and([](ViewCanvas*) { return true; });
            })
            .inspecting([&](GtkWidget* w) {
              VelReportType& shown = *EditorPage(w).shown_type();
              EXPECT_EQ(view_canvas_get_report(EditorPage(w).canvas()), shown.reports.last());
              // At the size the window had grown to in the first run.
              gtk_window_resize(GTK_WINDOW(w), first_run_pages.width, first_run_pages.height);
              EXPECT_TRUE(vel_gui_test_iterate_until([&] {
                int width = 0;
                int height = 0;
                gtk_window_get_size(GTK_WINDOW(w), &width, &height);
                return width == first_run_pages.width && height == first_run_pages.height;
              }));
              ShownPages pages = capture_pages(w, "-second-run");
              ASSERT_EQ(pages.canvases.size(), first_run_pages.canvases.size());
              for (size_t i = 0; i < pages.canvases.size(); ++i) {
                EXPECT_EQ(
                    differing_pixels(pages.canvases[i].get(), first_run_pages.canvases[i].get()), 0)
                    << "page " << i + 1;
              }
              vel_gui_test_later([w] { vel_test::choose_from_object_file_menu(w, "Save"); });
            }));
    driver.answer(VelGuiTestAnswer::window("Overwrite?")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(vel_gui_test_shows(
                            w, "Overwrite the file for JOURNEY-1 in your workspace?"));
                      })
                      .click("Overwrite"));
    driver.answer(VelGuiTestAnswer::window("Message")
                      .inspecting([](GtkWidget* w) {
                        EXPECT_TRUE(
                            vel_gui_test_shows(w, "The object file was saved successfully."));
                      })
                      .click("OK"));
    driver.answer(VelGuiTestAnswer::window(kTitle).inspecting([](GtkWidget* w) {
      vel_gui_test_later([w] { vel_test::choose_from_object_file_menu(w, "Close"); });
    }));
    run_editor({"-e", saved});
    EXPECT_TRUE(driver.done());
  }
  EXPECT_TRUE(vel_test::read_all(saved) == saved_bytes) << "the file written again differs";
}

}  // namespace
