// "Manage views", "Configure view", "View framing" and "Manage images" under
// Xvfb: a view created from a picked thumbnail, named, framed and moved up;
// images added through the file dialog and the import, a cancelled import
// dropping the rest; the in-use refusal; Cancel; and the thumbnails made
// under the busy window with its count and Abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image_codec.h"
#include "core/object_file.h"
#include "core/util.h"
#include "core/view.h"
#include "editor/image_picker.h"
#include "editor/images_and_views_window.h"
#include "editor/main_window.h"
#include "editor/view_canvas.h"
#include "tests/editor/editor_test_support.h"
#include "tests/editor/main_window_test_support.h"
#include "tests/scripted_prompter.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "tests/toolkit/langstr_test_support.h"
#include "tests/toolkit/widget_test_support.h"
#include "toolkit/app_assets.h"
#include "toolkit/file_dialog.h"
#include "toolkit/langstr_widgets.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

// Helpers and a fixture drive the image and view dialogs through queued answers. Each test first
// registers VelGuiTestAnswer entries, in the order the windows should appear. Each entry is keyed
// on a window title and may inspect the window, wait for a condition with once, and click a
// button. The test then calls the entry point that opens the dialogs and checks driver.done() and
// the object file. Scope objects replace the import step, file dialog, thumbnail maker or
// window-stack clock for as long as they live. The fixture builds one object file with two photos
// and a report type whose single view is shown by one appearance, beside a main window holding a
// view canvas on the window stack.
VelLangstr text(std::string_view s) {
  return vel_test::untagged(s);
}

// Returns the window's picker only when exactly one is found, and null both when there is none and
// when there are several, so a caller's null check catches either case.
ImageGuiImagePicker* picker_of(GtkWidget* window) {
  std::vector<ImageGuiImagePicker*> pickers =
      vel_test::widgets_of_type<ImageGuiImagePicker>(window, TYPE_IMAGE_GUI_IMAGE_PICKER);
  return pickers.size() == 1 ? pickers[0] : nullptr;
}

// Reads the first GtkTextView found, which these tests use as the details pane, and returns an
// empty string when the window has none.
std::string details_of(GtkWidget* window) {
  for (GtkTextView* view : vel_test::widgets_of_type<GtkTextView>(window, GTK_TYPE_TEXT_VIEW)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The GTK-allocated text is copied into a std::string before g_free releases it, so the result
    // outlives the buffer.
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text;
    g_free(text);
    return out;
  }
  return {};
}

// A wheel step as GTK hands it on: no widget of the window asks for pointer
// motion, so the X server's pointer cannot be followed there.
void wheel_down(GtkWidget* area) {
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  // The window is referenced because gdk_event_free drops one reference to it along with the
  // event.
  event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
  event->scroll.direction = GDK_SCROLL_DOWN;
  event->scroll.x = 50;
  event->scroll.y = 50;
  // The event is handed straight to the widget rather than sent through the X server, so it
  // reaches the area wherever the pointer is.
  gtk_widget_event(area, event);
  gdk_event_free(event);
}

// Each test starts with object file W1 holding wide_ (320 x 240) and tall_ (200 x 300), and report
// type Survey whose only view front_ shows wide_. That view is named Front in the only appearance
// of the only report.
class ImagesAndViewsGui : public vel_test::EditorWorkspaceTest {
 protected:
  void SetUp() override {
    EditorWorkspaceTest::SetUp();
    context_.object_file = vel_object_file_new();
    VelObjectFile& file = *context_.object_file;
    file.object_id = "W1";
    // The photos are appended in this order, which is why pickers list wide_ before tall_ in the
    // checks below.
    wide_ = file.images.append(vel_test::make_photo(320, 240, 0x4080C0));
    tall_ = file.images.append(vel_test::make_photo(200, 300, 0xC08040));
    survey_ = file.report_types.append(vel_report_type_new(text("Survey")));
    // With no report yet the managers may change views; the import test clears this to get the
    // locked, images-only manager.
    survey_->no_report_yet = true;
    front_ = survey_->views.append(vel_view_new());
    front_->image = wide_;
    report_ = survey_->reports.append(vel_report_new());
    // report_names reads this appearance name, not anything stored on the view itself.
    report_->view_appearances.append(vel_view_appearance_new(front_))->name = text("Front");

    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 400, 300);
    // This canvas is what image_gui_manage_views receives, and its shown appearance is checked
    // after a dialog closes.
    canvas_ = VIEW_CANVAS(view_canvas_new(context_, false, true));
    gtk_container_add(GTK_CONTAINER(main_), GTK_WIDGET(canvas_));
    // The main window goes onto the stack before the context is given the stack, and the watchdog
    // is handed the same stack and window.
    vel_window_stack_push_window(stack_.get(), main_);
    gtk_widget_show_all(main_);
    context_.window_stack = stack_.get();
    watchdog_ = std::make_unique<VelGuiTestWatchdog>(stack_.get(), main_);
  }
  // SetUp is undone in reverse: the watchdog goes first, and the context forgets the stack before
  // the stack is released, so nothing reaches a freed stack through the context.
  void TearDown() override {
    watchdog_.reset();
    context_.window_stack = nullptr;
    stack_.reset();
    gtk_widget_destroy(main_);
    EditorWorkspaceTest::TearDown();
  }

  // Gives each appearance's first translation in report order, or an empty string when it has
  // none, so an unnamed appearance still keeps its place.
  std::vector<std::string> report_names() {
    std::vector<std::string> out;
    for (const VelViewAppearance* a : report_->view_appearances) {
      out.push_back(a->name.translations.empty() ? "" : a->name.translations[0].text);
    }
    return out;
  }
  // The image list is copied into a vector so whole lists compare in one EXPECT_EQ.
  std::vector<VelImage*> file_images() {
    std::vector<VelImage*> out;
    for (VelImage* i : context_.object_file->images) out.push_back(i);
    return out;
  }

  // Each test gets its own stack, released in TearDown.
  VelWindowStackPtr stack_ = vel_window_stack_new();
  GtkWidget* main_ = nullptr;
  ViewCanvas* canvas_ = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog_;
  VelImage* wide_ = nullptr;
  VelImage* tall_ = nullptr;
  VelReportType* survey_ = nullptr;
  VelView* front_ = nullptr;
  VelReport* report_ = nullptr;
};

// Walks the whole creation path: pick tall_, create, OK refused without a name, name it Top, frame
// it, accept, move it above Front and commit with OK.
TEST_F(ImagesAndViewsGui, AViewIsCreatedNamedFramedAndMovedUp) {
  // Front is put on the canvas before the manager opens, so the final canvas check has an
  // appearance to follow.
  view_canvas_set_contents(canvas_, survey_, report_, report_->view_appearances.first());
  VelGuiTestDriver driver(stack_.get());
  // These answers are all queued before image_gui_manage_views runs at the end of the test.
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .inspecting([&](GtkWidget* window) {
                      EXPECT_TRUE(vel_gui_test_shows(window, "Views for this report type"));
                      EXPECT_EQ(vel_test::tree_rows(window), (std::vector<std::string>{"Front"}));
                      ImageGuiImagePicker* picker = picker_of(window);
                      ASSERT_NE(picker, nullptr);
                      EXPECT_EQ(image_gui_image_picker_get_images(picker),
                                (std::vector<VelImage*>{wide_, tall_}));
                      // Nothing is selected yet, so the details pane is empty and the create
                      // button is insensitive.
                      EXPECT_EQ(details_of(window), "");
                      GtkWidget* create =
                          vel_gui_test_find_button(window, "Create view from selected image");
                      EXPECT_FALSE(gtk_widget_is_sensitive(create));
                      // Cell (1, 0) holds tall_, the second image.
                      vel_test::click_picker_cell(picker, 1, 0);
                      EXPECT_EQ(image_gui_image_picker_get_selected_image(picker), tall_);
                      EXPECT_TRUE(gtk_widget_is_sensitive(create));
                      // The details give the pixel size and the memory string of the image's size
                      // field, for tall_ reading 200 x 300 pixels.
                      EXPECT_EQ(details_of(window), "Size:\n200 x 300 pixels\n\nWeight:\n" +
                                                        vel_util_get_memory_string(tall_->size));
                      vel_gui_test_screenshot(window, "-selected");
                    })
                    .click("Create view from selected image"));
  // OK without a name is refused.
  driver.answer(VelGuiTestAnswer::window("Configure view")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_NE(vel_gui_test_find_button(window, "Edit framing"), nullptr);
                      // A view without close-ups offers no extra copy.
                      EXPECT_EQ(
                          vel_gui_test_find_button(window, "Extra copy without the close-ups"),
                          nullptr);
                    })
                    .click("OK"));
  driver.answer(VelGuiTestAnswer::window("Error")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_TRUE(vel_gui_test_shows(window, "The view must have a name."));
                    })
                    .click("Close"));
  // Configure view comes back once the error is closed.
  driver.answer(VelGuiTestAnswer::window("Configure view")
                    .inspecting([](GtkWidget* window) {
                      std::vector<VelLangstrEditor*> editors =
                          vel_test::widgets_of_type<VelLangstrEditor>(window,
                                                                      VEL_TYPE_LANGSTR_EDITOR);
                      // Two language-string editors are present; row 0 of the first takes the name
                      // Top, and the dialog stays open because the click goes to Edit framing.
                      ASSERT_EQ(editors.size(), 2u);
                      gtk_entry_set_text(
                          GTK_ENTRY(vel_langstr_editor_get_row_text_widget(editors[0], 0)), "Top");
                    })
                    .click("Edit framing"));
  driver.answer(VelGuiTestAnswer::window("View framing")
                    .inspecting([](GtkWidget* window) {
                      std::vector<GtkRange*> scales = vel_test::framing_scales(window);
                      // Each of the three scales has an upper bound of 300, which matches tall_'s
                      // height of 300 pixels.
                      ASSERT_EQ(scales.size(), 3u);
                      for (GtkRange* scale : scales) {
                        GtkAdjustment* adjustment = gtk_range_get_adjustment(scale);
                        EXPECT_EQ(gtk_adjustment_get_upper(adjustment), 300);
                        // 150 pixels, the value at the left of the trough,
                        // where the knob never covers it.
                        EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(scale)), 150);
                        ASSERT_TRUE(gtk_scale_get_draw_value(GTK_SCALE(scale)));
                        int value_x = 0;
                        int value_y = 0;
                        // The layout offsets place the drawn value text, and with the layout's
                        // pixel extents they give the value's box.
                        gtk_scale_get_layout_offsets(GTK_SCALE(scale), &value_x, &value_y);
                        PangoRectangle value;
                        pango_layout_get_pixel_extents(gtk_scale_get_layout(GTK_SCALE(scale)),
                                                       nullptr, &value);
                        // The offsets are the window's, the trough the widget's.
                        GtkAllocation at;
                        gtk_widget_get_allocation(GTK_WIDGET(scale), &at);
                        value_x -= at.x;
                        value_y -= at.y;
                        GdkRectangle trough;
                        gtk_range_get_range_rect(scale, &trough);
                        // The value must end left of the trough and overlap it vertically, so it
                        // is drawn beside the trough on the same line.
                        EXPECT_LE(value_x + value.width, trough.x);
                        EXPECT_LT(value_y, trough.y + trough.height);
                        EXPECT_GT(value_y + value.height, trough.y);
                      }
                      // The final checks show scale 0 becomes sides_size 20 and scale 2 becomes
                      // mount_size, with 7.9 stored as 7, so the value is truncated.
                      gtk_range_set_value(scales[0], 20);
                      gtk_range_set_value(scales[2], 7.9);
                      // The flush lets the moved knobs be drawn before the screenshot.
                      vel_gui_test_flush();
                      vel_gui_test_screenshot(window, "-framed");
                    })
                    .click("OK"));
  // This answer applies only once the condition holds, here a Configure view that still offers
  // Edit framing.
  driver.answer(VelGuiTestAnswer::window("Configure view")
                    .once([](GtkWidget* window) {
                      return vel_gui_test_find_button(window, "Edit framing") != nullptr;
                    })
                    .click("OK"));
  // The answer waits until the tree has two rows; the new Top comes after Front, so the new
  // appearance is appended.
  driver.answer(
      VelGuiTestAnswer::window("Manage views")
          .once([](GtkWidget* window) { return vel_test::tree_rows(window).size() == 2; })
          .inspecting([](GtkWidget* window) {
            EXPECT_EQ(vel_test::tree_rows(window), (std::vector<std::string>{"Front", "Top"}));
            EXPECT_TRUE(gtk_widget_is_sensitive(vel_gui_test_find_button(window, "Configure")));
            // Configure being sensitive shows a row is selected, and Move up on it brings Top to
            // the front.
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(window, "Move up")));
            EXPECT_EQ(vel_test::tree_rows(window), (std::vector<std::string>{"Top", "Front"}));
            vel_gui_test_screenshot(window, "-moved");
          })
          .click("OK"));
  // OK makes the call return true, while the Cancel tests below get false.
  EXPECT_TRUE(image_gui_manage_views(context_, canvas_));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(report_names(), (std::vector<std::string>{"Top", "Front"}));
  // After OK the first appearance is Top's, and its view shows tall_ with the framing set above.
  VelView* top = report_->view_appearances.first()->view;
  EXPECT_EQ(top->image, tall_);
  EXPECT_EQ(top->sides_size, 20);
  EXPECT_EQ(top->mount_size, 7);
  // Front's view stays and the new view is added beside it, giving two.
  EXPECT_EQ(survey_->views.count(), 2);
  // The canvas shows the working copy that replaced its appearance.
  EXPECT_EQ(view_canvas_get_view_appearance(canvas_), report_->view_appearances.last());
  EXPECT_TRUE(context_.modified);
}

TEST_F(ImagesAndViewsGui, ACancelledImportDropsTheRestAndCancelKeepsTheFile) {
  // A locked report: images only, with the reason.
  survey_->no_report_yet = false;
  // No appearance is put on the canvas for this test.
  view_canvas_set_contents(canvas_, survey_, report_, nullptr);
  std::vector<std::string> offered;
  // The import step returns a photo for the first path and null for the second; c.tif is then
  // never offered, as the check on offered shows.
  ImageGuiImportScope import([&](EditorContext&, const std::string& path) {
    offered.push_back(path);
    return offered.size() == 1 ? vel_test::make_photo(160, 120, 0x20A020) : nullptr;
  });
  VelFileDialogRequest request;
  // The file dialog records its request and returns all three paths as accepted.
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest& r) {
    request = r;
    return VelFileDialogAnswer{true, {"/photos/a.jpg", "/photos/b.png", "/photos/c.tif"}};
  });
  VelGuiTestDriver driver(stack_.get());
  driver.answer(
      VelGuiTestAnswer::window("Manage images")
          .inspecting([&](GtkWidget* window) {
            EXPECT_TRUE(
                vel_gui_test_shows(window, "To make changes to views, first start a new report."));
            EXPECT_EQ(vel_gui_test_find_button(window, "Create view from selected image"), nullptr);
            // The click runs the file dialog and the import within itself, so the picker already
            // holds three images on the next line.
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(window, "Add image(s)")));
            ImageGuiImagePicker* picker = picker_of(window);
            ASSERT_EQ(image_gui_image_picker_get_images(picker).size(), 3u);
            // The added image goes last, is selected, and already has its thumbnail.
            VelImage* added = image_gui_image_picker_get_images(picker)[2];
            EXPECT_EQ(image_gui_image_picker_get_selected_image(picker), added);
            EXPECT_TRUE(static_cast<bool>(added->thumbnail));
            EXPECT_TRUE(gtk_widget_is_sensitive(vel_gui_test_find_button(window, "Erase image")));
            vel_gui_test_flush();
            vel_gui_test_screenshot(window, "-added");
            // The new image goes at once; the one a view shows stays.
            gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(window, "Erase image")));
            EXPECT_EQ(image_gui_image_picker_get_images(picker).size(), 2u);
            // Cell (0, 0) is wide_, which Front shows, and its details gain a Survey section.
            vel_test::click_picker_cell(picker, 0, 0);
            EXPECT_NE(details_of(window).find("\n\nSurvey:\n"), std::string::npos);
          })
          .click("Erase image"));
  driver.answer(VelGuiTestAnswer::window("Error")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_TRUE(
                          vel_gui_test_shows(window, "This image is in use and cannot be erased."));
                    })
                    .click("Close"));
  driver.answer(VelGuiTestAnswer::window("Manage images")
                    .inspecting([](GtkWidget* window) {
                      // The unused one can go, until Cancel.
                      ImageGuiImagePicker* picker = picker_of(window);
                      // After the earlier erasure, cell (1, 0) is tall_, which no view uses.
                      vel_test::click_picker_cell(picker, 1, 0);
                      gtk_button_clicked(
                          GTK_BUTTON(vel_gui_test_find_button(window, "Erase image")));
                      EXPECT_EQ(image_gui_image_picker_get_images(picker).size(), 1u);
                    })
                    .click("Cancel"));
  // Cancel returns false, and the file keeps both original images and stays unmodified despite the
  // add and erasures made in the dialog.
  EXPECT_FALSE(image_gui_manage_views(context_, canvas_));
  EXPECT_TRUE(driver.done());
  EXPECT_EQ(offered, (std::vector<std::string>{"/photos/a.jpg", "/photos/b.png"}));
  EXPECT_EQ(request.kind, VelFileDialogKind::open_multiple);
  EXPECT_EQ(request.title, "Select one or more image files to load");
  EXPECT_EQ(file_images(), (std::vector<VelImage*>{wide_, tall_}));
  EXPECT_FALSE(context_.modified);
}

TEST_F(ImagesAndViewsGui, ThumbnailsAreMadeUnderTheBusyWindowWithItsCountAndAbort) {
  gint64 now = 0;
  // Each step is a second later, so the count shows at every step.
  VelWindowStackClockScope clock([&] { return now += G_USEC_PER_SEC; });
  std::vector<std::string> counts;
  int calls = 0;
  // Before each image the maker reads the busy window's first label, and on the first call it
  // clicks Abort; that image's thumbnail is still made.
  ImageGuiThumbnailScope thumbnails([&](VelImage& image) {
    // While thumbnails are made, the busy window is the top of the stack.
    GtkWidget* busy = vel_window_stack_get_top_window(stack_.get());
    std::vector<std::string> labels = vel_gui_test_label_texts(busy);
    counts.push_back(labels.empty() ? "" : labels[0]);
    if (++calls == 1) {
      vel_gui_test_screenshot(busy, "-busy");
      gtk_button_clicked(GTK_BUTTON(vel_gui_test_find_button(busy, "Abort")));
    }
    return vel_image_create_thumbnail(image);
  });
  // The abort makes opening return false, and no driver answer is set up, since the manager is
  // never shown.
  EXPECT_FALSE(image_gui_manage_images(context_));
  // One count is recorded, read before wide_ was done, so it shows 0 of 2; the abort keeps the
  // loop from reaching tall_.
  EXPECT_EQ(counts, (std::vector<std::string>{"Making thumbnails (0 of 2)"}));
  // What was made stays; the next opening makes the rest.
  EXPECT_TRUE(static_cast<bool>(wide_->thumbnail));
  EXPECT_FALSE(static_cast<bool>(tall_->thumbnail));
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Manage images").click("OK"));
  EXPECT_TRUE(image_gui_manage_images(context_));
  // The second opening counts only tall_, the one image still without a thumbnail.
  EXPECT_EQ(counts,
            (std::vector<std::string>{"Making thumbnails (0 of 2)", "Making thumbnails (0 of 1)"}));
  EXPECT_TRUE(static_cast<bool>(tall_->thumbnail));
  EXPECT_EQ(file_images(), (std::vector<VelImage*>{wide_, tall_}));
  EXPECT_TRUE(context_.modified);
}

// The main window's two ways in: the object file menu's "Manage images", and
// "Manage views" on the shown view, whose erasure (asked for, as it has a
// mark) rebuilds the pages.
TEST_F(ImagesAndViewsGui, TheMainWindowOpensBothAndRebuildsItsPages) {
  // Resources and drawing assets are loaded because this test runs the real main window.
  ASSERT_TRUE(vel_resources_open()) << vel_error_get();
  ASSERT_TRUE(vel_app_assets_load_for_drawing()) << vel_error_get();
  VelMark* mark = front_->marks.append(vel_mark_new());
  report_->view_appearances.first()->mark_appearances.append(vel_mark_appearance_new(mark));
  // A separate main window and stack are used here, and context_.window_stack points at them until
  // the end.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  VelWindowStackPtr stack = vel_window_stack_new();
  vel_window_stack_push_window(stack.get(), window);
  gtk_widget_show_all(window);
  context_.window_stack = stack.get();
  const char kMarks[] =
      "There are marks in this view. Are you sure that you want to erase the view and all its "
      "marks?";
  {
    // In order, the prompter answers No and then Yes to the marks question for the two Erase
    // clicks, then Close without saving when the window closes.
    vel_test::ScriptedPrompter prompter;
    prompter.expect(VelMessageKind::warning_question, kMarks, "No")
        .expect(VelMessageKind::warning_question, kMarks, "Yes")
        .expect_containing(VelMessageKind::question, "save your changes", "Close without saving");
    VelGuiTestWatchdog watchdog(stack.get(), window);
    VelGuiTestDriver driver(stack.get());
    // The main window's title carries the object id W1.
    const std::string title = "W1 - Velmoranth Editor 3.2.3";
    // Choosing the menu item opens the manager that the next answer cancels.
    driver.answer(VelGuiTestAnswer::window(title).inspecting(
        [](GtkWidget* w) { vel_test::choose_from_object_file_menu(w, "Manage images"); }));
    driver.answer(VelGuiTestAnswer::window("Manage images").click("Cancel"));
    driver.answer(
        VelGuiTestAnswer::window(title)
            .inspecting([&](GtkWidget*) {
              // There are two pages; page 1 is made current and flushed before manage_views runs.
              GtkNotebook* notebook = GTK_NOTEBOOK(main_window_get_notebook_for_testing(context_));
              ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 2);
              gtk_notebook_set_current_page(notebook, 1);
              vel_gui_test_flush();
              // manage_views runs inside this answer, so the Manage views answer below is served
              // during it. On return, the erased view's page is gone and the canvas shows no
              // appearance.
              manage_views(context_);
              EXPECT_EQ(gtk_notebook_get_n_pages(notebook), 1);
              EXPECT_EQ(view_canvas_get_view_appearance(main_window_get_view_canvas(context_)),
                        nullptr);
            })
            .closing(VelGuiTestAnswer::Close::close_request));
    driver.answer(
        VelGuiTestAnswer::window("Manage views")
            .inspecting([](GtkWidget* manager) {
              std::vector<GtkTreeView*> trees =
                  vel_test::widgets_of_type<GtkTreeView>(manager, GTK_TYPE_TREE_VIEW);
              ASSERT_EQ(trees.size(), 1u);
              // Row 0, Front, is selected so Erase acts on it.
              GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
              gtk_tree_selection_select_path(gtk_tree_view_get_selection(trees[0]), first);
              gtk_tree_path_free(first);
              GtkWidget* erase = vel_gui_test_find_button(manager, "Erase");
              // The first Erase meets the No answer and Front stays; the second meets Yes and the
              // list empties.
              gtk_button_clicked(GTK_BUTTON(erase));
              EXPECT_EQ(vel_test::tree_rows(manager), (std::vector<std::string>{"Front"}));
              gtk_button_clicked(GTK_BUTTON(erase));
              EXPECT_TRUE(vel_test::tree_rows(manager).empty());
            })
            .click("OK"));
    // The main window's loop serves the queued answers and returns once the window has closed.
    run_main_window_gui(context_, window);
    EXPECT_TRUE(driver.done());
    EXPECT_TRUE(prompter.done());
  }
  // Closing without saving leaves the erasure in the in-memory report and report type.
  EXPECT_TRUE(report_->view_appearances.empty());
  EXPECT_TRUE(survey_->views.empty());
  // The fixture's stack is restored before this one is freed, so TearDown finds the context as
  // SetUp left it.
  context_.window_stack = stack_.get();
  stack.reset();
  gtk_widget_destroy(window);
}

TEST_F(ImagesAndViewsGui, AFailedThumbnailIsToldAndShowsBlack) {
  // One error prompt is expected, and its text must also carry the message set below.
  vel_test::ScriptedPrompter prompter;
  prompter.expect_containing(VelMessageKind::error,
                             "Error when creating thumbnail for image picker.");
  // The maker fails for wide_ after setting an error, and makes tall_'s thumbnail normally.
  ImageGuiThumbnailScope thumbnails([&](VelImage& image) {
    if (&image == wide_) {
      vel_error_set("Broken JPEG data.");
      return false;
    }
    return vel_image_create_thumbnail(image);
  });
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Manage images")
                    .inspecting([&](GtkWidget* window) {
                      ImageGuiImagePicker* picker = picker_of(window);
                      EXPECT_EQ(image_gui_image_picker_get_images(picker),
                                (std::vector<VelImage*>{wide_, tall_}));
                      GtkWidget* area = image_gui_image_picker_get_drawing_area_for_testing(picker);
                      VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(area, "-picker");
                      ASSERT_TRUE(shot);
                      // The first cell's middle: black without a thumbnail; the
                      // second one's has the photo's colour.
                      EXPECT_EQ(vel_gui_test_pixel(shot.get(), 85, 85), 0x000000u);
                      EXPECT_NE(vel_gui_test_pixel(shot.get(), 245, 85), 0x000000u);
                    })
                    .click("OK"));
  // The failure does not stop the manager: it still opens, and OK returns true.
  EXPECT_TRUE(image_gui_manage_images(context_));
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(prompter.done());
  ASSERT_EQ(prompter.requests().size(), 1u);
  EXPECT_NE(prompter.requests()[0].text.find("Broken JPEG data."), std::string::npos);
}

// Seven images in two rows of three: the picker scrolls by its own bar, a
// wheel step moving a tenth of the page, and a click takes the offset along.
TEST_F(ImagesAndViewsGui, ThePickerScrollsItsRowsByWheelAndBar) {
  std::vector<VelImage*> images = {wide_, tall_};
  // Five more photos of growing width, each in its own grey, bring the count to seven.
  for (int i = 0; i < 5; ++i) {
    images.push_back(context_.object_file->images.append(
        vel_test::make_photo(120 + 40 * i, 160, 0x202020 * static_cast<uint32_t>(i + 2))));
  }
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Manage images")
                    .inspecting([&](GtkWidget* window) {
                      ImageGuiImagePicker* picker = picker_of(window);
                      GtkWidget* area = image_gui_image_picker_get_drawing_area_for_testing(picker);
                      GtkAdjustment* bar = gtk_range_get_adjustment(
                          GTK_RANGE(image_gui_image_picker_get_scrollbar_for_testing(picker)));
                      const int width = gtk_widget_get_allocated_width(area);
                      const int height = gtk_widget_get_allocated_height(area);
                      // The bar's upper bound is the content height for seven images at this
                      // width, and its page size is the area's height.
                      ASSERT_LT(image_picker_content_height(7, width), 490 + 1);
                      EXPECT_EQ(gtk_adjustment_get_upper(bar),
                                image_picker_content_height(7, width));
                      EXPECT_EQ(gtk_adjustment_get_page_size(bar), height);
                      // Each wheel step moves a tenth of the page; for example, a 300-pixel-high
                      // area gives 2 * 300 / 10 = 60.
                      for (int step = 0; step < 2; ++step) wheel_down(area);
                      EXPECT_EQ(static_cast<int>(gtk_adjustment_get_value(bar)), 2 * height / 10);
                      // GtkAdjustment clamps the value to upper minus page size, which is the
                      // bottom of the content.
                      gtk_adjustment_set_value(bar, gtk_adjustment_get_upper(bar));
                      vel_gui_test_flush();
                      vel_gui_test_screenshot(window, "-scrolled");
                      // The last row's first cell, seen through the offset.
                      const int offset = static_cast<int>(gtk_adjustment_get_value(bar));
                      int x = 0;
                      int y = 0;
                      // The point is shifted up by the scroll offset, turned into screen
                      // coordinates and clicked through X, so the picker has to add the offset
                      // back to find images[6].
                      vel_test_widget_to_screen(area, 85, 10 + 2 * 160 + 75 - offset, &x, &y);
                      vel_test_x11_click(x, y);
                      EXPECT_EQ(image_gui_image_picker_get_selected_image(picker), images[6]);
                    })
                    .click("Cancel"));
  EXPECT_FALSE(image_gui_manage_images(context_));
  EXPECT_TRUE(driver.done());
}

// A view with a close-up: "Configure view" locks the framing and offers the
// extra copy; its OK changes the row only, and the outer Cancel drops it all
// without marking the file modified.
TEST_F(ImagesAndViewsGui, ConfiguringAViewWithACloseupAndCancellingChangesNothing) {
  VelViewAppearance* front = report_->view_appearances.first();
  // A single close-up is added to Front's appearance.
  front->closeups.append(vel_closeup_new());
  view_canvas_set_contents(canvas_, survey_, report_, nullptr);
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .inspecting([](GtkWidget* window) {
                      std::vector<GtkTreeView*> trees =
                          vel_test::widgets_of_type<GtkTreeView>(window, GTK_TYPE_TREE_VIEW);
                      ASSERT_EQ(trees.size(), 1u);
                      // Front, the only row, is selected so Configure acts on it.
                      GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
                      gtk_tree_selection_select_path(gtk_tree_view_get_selection(trees[0]), first);
                      gtk_tree_path_free(first);
                    })
                    .click("Configure"));
  driver.answer(
      VelGuiTestAnswer::window("Configure view")
          .inspecting([](GtkWidget* window) {
            EXPECT_EQ(vel_gui_test_find_button(window, "Edit framing"), nullptr);
            std::vector<ViewCanvas*> canvases =
                vel_test::widgets_of_type<ViewCanvas>(window, TYPE_VIEW_CANVAS);
            ASSERT_EQ(canvases.size(), 1u);
            int width = 0;
            int height = 0;
            // The preview canvas asks for 200 by 200 pixels.
            gtk_widget_get_size_request(GTK_WIDGET(canvases[0]), &width, &height);
            EXPECT_EQ(width, 200);
            EXPECT_EQ(height, 200);
            GtkWidget* extra = vel_gui_test_find_button(window, "Extra copy without the close-ups");
            ASSERT_NE(extra, nullptr);
            // Extra copy is turned on and Include name turned off; the final checks show neither
            // reaches the appearance after Cancel.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(extra), TRUE);
            gtk_toggle_button_set_active(
                GTK_TOGGLE_BUTTON(vel_gui_test_find_button(window, "Include name")), FALSE);
            std::vector<VelLangstrEditor*> editors =
                vel_test::widgets_of_type<VelLangstrEditor>(window, VEL_TYPE_LANGSTR_EDITOR);
            ASSERT_EQ(editors.size(), 2u);
            gtk_entry_set_text(GTK_ENTRY(vel_langstr_editor_get_row_text_widget(editors[0], 0)),
                               "Face");
          })
          .click("OK"));
  // The answer waits until the row shows the new name Face, then cancels.
  driver.answer(VelGuiTestAnswer::window("Manage views")
                    .once([](GtkWidget* window) {
                      return vel_test::tree_rows(window) == std::vector<std::string>{"Face"};
                    })
                    .click("Cancel"));
  EXPECT_FALSE(image_gui_manage_views(context_, canvas_));
  EXPECT_TRUE(driver.done());
  // The same appearance object is still first, so Cancel kept the original rather than a working
  // copy.
  EXPECT_EQ(report_->view_appearances.first(), front);
  EXPECT_EQ(report_names(), (std::vector<std::string>{"Front"}));
  EXPECT_FALSE(front->hide_name);
  EXPECT_FALSE(front->extra_copy_without_closeups);
  EXPECT_FALSE(context_.modified);
}

// Each chosen file passes the import dialog; a file that is no image is
// refused with the reading message, and the files after it are dropped.
TEST_F(ImagesAndViewsGui, EachFilePassesTheImportDialogAndABadOneDropsTheRest) {
  const std::string jpeg = folder_.file("front.jpg");
  // A 180 by 140 JPEG of one colour is written for import.
  std::vector<uint32_t> pixels(180 * 140, 0x336699);
  ASSERT_TRUE(vel_jpeg_compress_to_file_path(jpeg.c_str(), pixels.data(), 180, 140, 90));
  // notes.png holds plain text, so it cannot be read as an image.
  const std::string other = folder_.file("notes.png");
  FILE* f = std::fopen(other.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not an image", f);
  std::fclose(f);
  // The dialog returns the JPEG, the bad file and then the JPEG again.
  VelFileDialogRunnerScope files([&](const VelFileDialogRequest&) {
    return VelFileDialogAnswer{true, {jpeg, other, jpeg}};
  });
  vel_test::ScriptedPrompter prompter;
  // The refusal of notes.png carries this JPEG reading message.
  prompter.expect_containing(VelMessageKind::error, "Perhaps it is not a valid JPEG");
  VelGuiTestDriver driver(stack_.get());
  driver.answer(VelGuiTestAnswer::window("Manage images").click("Add image(s)"));
  // Only one import answer is queued: the second file fails and the third is never offered.
  driver.answer(VelGuiTestAnswer::window("Image import").click("OK"));
  driver.answer(VelGuiTestAnswer::window("Manage images")
                    .inspecting([](GtkWidget* window) {
                      // Three images: the two fixture photos and the one imported JPEG.
                      EXPECT_EQ(image_gui_image_picker_get_images(picker_of(window)).size(), 3u);
                    })
                    .click("OK"));
  EXPECT_TRUE(image_gui_manage_images(context_));
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(prompter.done());
  ASSERT_EQ(context_.object_file->images.count(), 3);
  // "Make no changes to the image" is where a JPEG starts: the bytes stay.
  VelImage* added = context_.object_file->images.last();
  EXPECT_EQ(added->width, 180);
  EXPECT_EQ(added->height, 140);
  std::string bytes(added->size, '\0');
  // The stored file is rewound because its position is not known to be at the start, then read
  // back whole and compared with the source bytes.
  std::rewind(added->file.get());
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), added->file.get()), bytes.size());
  EXPECT_EQ(bytes, vel_test::read_all(jpeg));
}

}  // namespace
