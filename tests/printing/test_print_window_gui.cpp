// The "Print" window of one object file: the preview at the window's height,
// printing and PDF files under the busy window with Abort, and the choice of
// the printing engine.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/seam.h"
#include "core/workspace.h"
#include "printing/korrin/xslt_run.h"
#include "printing/legacy_printout_output.h"
#include "printing/preview_display.h"
#include "printing/print_settings_panel.h"
#include "printing/print_window.h"
#include "tests/cups_test_support.h"
#include "tests/printing/printout_fixtures.h"
#include "tests/test_support.h"
#include "tests/toolkit/gui_test_driver.h"
#include "tests/toolkit/gui_test_support.h"
#include "toolkit/file_dialog.h"
#include "toolkit/report_picker.h"
#include "toolkit/resources.h"
#include "toolkit/window_stack.h"

namespace {

using Answer = VelGuiTestAnswer;

// An unsigned layout package of the current engine.
void write_layout(const std::string& path, const std::string& name) {
  ASSERT_TRUE(printout_fixtures::write_simple_layout_package(path, name)) << vel_error_get();
}

// Painting the rich object takes a while on a loaded machine.
constexpr int kSlowMs = 60000;

VelPrintingGuiSettingsPanel* panel_in(GtkWidget* window) {
  return VEL_PRINTING_GUI_SETTINGS_PANEL(
      vel_gui_test_find_widget_of_type(window, VEL_TYPE_PRINTING_GUI_SETTINGS_PANEL));
}

bool preview_ready(GtkWidget* window) {
  VelPrintingGuiSettingsPanel* panel = panel_in(window);
  if (panel == nullptr) return false;
  auto* display =
      VEL_PRINTING_GUI_PREVIEW_DISPLAY(vel_printing_gui_settings_panel_get_preview_display(panel));
  return vel_printing_gui_preview_display_has_images(display) &&
         !vel_printing_gui_settings_panel_is_preview_rebuild_pending(panel);
}

// Waits until the preview shows and no rebuild is due. Only for an answer
// that no other answer for the same window follows: the next one would be
// given while this one waits.
void wait_for_preview(GtkWidget* window) {
  ASSERT_TRUE(vel_gui_test_iterate_until([&] { return preview_ready(window); }, kSlowMs));
}

// Queues the answers once the top window is "Print" with its preview made,
// so that none of them meets the window while the preview is still coming.
class AfterPreview {
 public:
  AfterPreview(VelGuiTestDriver& driver, VelWindowStack* stack,
               std::vector<VelGuiTestAnswer> answers)
      : driver_(driver), stack_(stack), answers_(std::move(answers)) {
    deadline_ = g_get_monotonic_time() + gint64{kSlowMs} * 1000;
    source_ = g_timeout_add(10, poll, this);
  }
  ~AfterPreview() {
    if (source_ != 0) g_source_remove(source_);
  }
  AfterPreview(const AfterPreview&) = delete;
  AfterPreview& operator=(const AfterPreview&) = delete;

 private:
  static gboolean poll(gpointer data) {
    auto* self = static_cast<AfterPreview*>(data);
    GtkWidget* top = vel_gui_test_find_window(self->stack_, "Print");
    bool ready = top != nullptr && preview_ready(top);
    if (!ready && g_get_monotonic_time() < self->deadline_) return G_SOURCE_CONTINUE;
    if (!ready) ADD_FAILURE() << "the preview never came";
    for (VelGuiTestAnswer& answer : self->answers_) self->driver_.answer(std::move(answer));
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }
  VelGuiTestDriver& driver_;
  VelWindowStack* stack_;
  std::vector<VelGuiTestAnswer> answers_;
  gint64 deadline_ = 0;
  guint source_ = 0;
};

bool has_label(GtkWidget* window, const std::string& text) {
  std::vector<std::string> texts = vel_gui_test_label_texts(window);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Waits as long as the painting of the rich object may take.
Answer patient(Answer answer) {
  answer.timeout_ms = kSlowMs;
  return answer;
}

// A new workspace, the rich object and a main window on
// the stack, with a watchdog for windows nobody answers.
struct PrintScene {
  vel_test::TestWorkspace test_workspace;
  const vel_test::TempFolder& folder = test_workspace.folder();
  std::unique_ptr<VelWorkspace>& workspace = test_workspace.workspace();
  printout_fixtures::RichObject object = printout_fixtures::make_rich_object();
  // What the Editor hands over; the Organiser hands all off.
  VelViewDisplayOptions display;
  VelWindowStackPtr stack = vel_window_stack_new();
  GtkWidget* main = nullptr;
  std::unique_ptr<VelGuiTestWatchdog> watchdog;

  void open() {
    // The built-in layout's images come from the program's resources.
    ASSERT_TRUE(vel_resources_open()) << vel_error_get();
    ASSERT_NO_FATAL_FAILURE(test_workspace.open());
    main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main), 300, 200);
    vel_window_stack_push_window(stack.get(), main);
    gtk_widget_show_all(main);
    watchdog = std::make_unique<VelGuiTestWatchdog>(stack.get(), main, 4 * kSlowMs);
  }
  ~PrintScene() {
    watchdog.reset();
    stack.reset();
    if (main != nullptr) gtk_widget_destroy(main);
    test_workspace.close();
  }

  int run_window(bool report_pickers = false) {
    return vel_printing_gui_configuration_window_run(stack.get(), workspace.get(),
                                                     object.file.get(), object.type, object.report,
                                                     report_pickers, display);
  }
  void print_single_file() {
    vel_printing_gui_print_single_file(stack.get(), workspace.get(), object.file.get(), object.type,
                                       object.report, false, display);
  }
};

class PrintWindowGui : public testing::Test {
 protected:
  void SetUp() override {
    scene_.open();
    ASSERT_TRUE(vel_test::write_all(scene_.folder.file("soffice"), "#!/bin/sh\n"));
    chmod(scene_.folder.file("soffice").c_str(), 0755);
  }

  void with_office_suite(bool installed) {
    suite_.reset();
    suite_ = std::make_unique<VelOfficeSuitePathScope>(
        scene_.folder.file(installed ? "soffice" : "no-such-suite"));
  }
  // The workspace's layouts folder with one layout, or empty (a new
  // workspace has the shipped ones).
  void with_layout(bool layout) {
    const std::string& folder = scene_.workspace->layouts_folder_path;
    for (const std::string& name : vel_test::list_folder(folder)) {
      vel_test::remove_tree(folder + "/" + name);
    }
    if (layout) write_layout(folder + "/plain.layout", "Plain");
  }
  int run_window(bool report_pickers = false) { return scene_.run_window(report_pickers); }

  // No print server unless a test starts its own: the printer list is empty.
  vel_test::ScopedEnv cups_{"CUPS_SERVER",
                            "127.0.0.1:" + std::to_string(vel_test::closed_loopback_port())};
  PrintScene scene_;
  vel_test::TempFolder output_;
  std::unique_ptr<VelOfficeSuitePathScope> suite_;
};

TEST_F(PrintWindowGui, PreviewPagesFillTheHeightWithTenPixelMargins) {
  with_office_suite(true);
  VelGuiTestDriver driver(scene_.stack.get());
  driver.answer(patient(
      Answer::window("Print")
          .inspecting([&](GtkWidget* window) {
            EXPECT_NE(vel_gui_test_find_button(window, "Use legacy printing engine"), nullptr);
            EXPECT_NE(vel_gui_test_find_widget_of_type(window, VEL_TYPE_REPORT_TYPE_PICKER),
                      nullptr);
            wait_for_preview(window);
            GtkWidget* display =
                vel_printing_gui_settings_panel_get_preview_display(panel_in(window));
            // Grow the window until the preview area is 620 pixels high.
            ASSERT_TRUE(vel_gui_test_iterate_until([&] {
              int height = gtk_widget_get_allocated_height(display);
              if (height == 620) return true;
              int w = 0;
              int h = 0;
              gtk_window_get_size(GTK_WINDOW(window), &w, &h);
              gtk_window_resize(GTK_WINDOW(window), w, h + 620 - height);
              vel_gui_test_iterate_until([] { return false; }, 100);
              return gtk_widget_get_allocated_height(display) == 620;
            }));
            VelGObjectPtr<GdkPixbuf> shot = vel_gui_test_screenshot(display, "-preview");
            ASSERT_TRUE(shot);
            int x0 = 0;
            int y0 = 0;
            ASSERT_TRUE(gtk_widget_translate_coordinates(display, window, 0, 0, &x0, &y0));
            auto pixel = [&](int x, int y) {
              return vel_gui_test_pixel(shot.get(), x0 + x, y0 + y);
            };
            // Within the rounding of a scaled edge.
            auto near = [](guint32 p, int level) {
              for (int shift : {0, 8, 16}) {
                if (std::abs(static_cast<int>(p >> shift & 0xFF) - level) > 3) return false;
              }
              return true;
            };
            auto grey = [&](int x, int y) { return near(pixel(x, y), 128); };
            auto paper = [&](int x, int y) { return near(pixel(x, y), 255); };
            // An A4 page 600 pixels high is 595 * 600 / 842 = 423.99 wide:
            // the first from 10 to 434, the second from 444, with grey above,
            // below, before and between them.
            for (int y : {0, 9, 610, 619}) EXPECT_TRUE(grey(200, y)) << "y " << y;
            for (int x : {0, 9, 434, 443}) EXPECT_TRUE(grey(x, 300)) << "x " << x;
            // The paper's corners, blank in its margins.
            for (auto [x, y] : {std::pair{10, 10}, std::pair{433, 10}, std::pair{10, 609},
                                std::pair{433, 609}, std::pair{444, 10}, std::pair{444, 609}}) {
              EXPECT_TRUE(paper(x, y)) << x << ", " << y;
            }
          })
          .click("Close")));
  EXPECT_EQ(run_window(true), 0);
}

TEST_F(PrintWindowGui, ReportPickersMoveThePanelToTheChosenReport) {
  with_office_suite(false);
  VelGuiTestDriver driver(scene_.stack.get());
  driver.answer(patient(
      Answer::window("Print")
          .inspecting([&](GtkWidget* window) {
            wait_for_preview(window);
            VelPrintingGuiSettingsPanel* panel = panel_in(window);
            VelReportTypePicker* types = VEL_REPORT_TYPE_PICKER(
                vel_gui_test_find_widget_of_type(window, VEL_TYPE_REPORT_TYPE_PICKER));
            VelReportPicker* reports =
                VEL_REPORT_PICKER(vel_gui_test_find_widget_of_type(window, VEL_TYPE_REPORT_PICKER));
            ASSERT_TRUE(types != nullptr && reports != nullptr);
            EXPECT_EQ(vel_report_picker_get_current_report(reports), scene_.object.report);
            int rebuilds = vel_printing_gui_settings_panel_get_preview_rebuild_count(panel);

            g_signal_emit_by_name(reports, "picked", scene_.object.type,
                                  scene_.object.first_report);
            EXPECT_EQ(vel_report_picker_get_current_report(reports), scene_.object.first_report);
            EXPECT_EQ(vel_report_type_picker_get_current(types), scene_.object.type);
            wait_for_preview(window);
            EXPECT_EQ(vel_printing_gui_settings_panel_get_preview_rebuild_count(panel),
                      rebuilds + 1);

            // A report type comes with its latest report.
            g_signal_emit_by_name(types, "picked", scene_.object.type);
            EXPECT_EQ(vel_report_picker_get_current_report(reports), scene_.object.report);
            wait_for_preview(window);
            EXPECT_EQ(vel_printing_gui_settings_panel_get_preview_rebuild_count(panel),
                      rebuilds + 2);
          })
          .click("Close")));
  EXPECT_EQ(run_window(true), 0);
}

TEST_F(PrintWindowGui, PrintWithoutPrinterSaysSo) {
  with_office_suite(false);
  VelGuiTestDriver driver(scene_.stack.get());
  driver.answer(patient(
      Answer::window("Print")
          .inspecting([](GtkWidget* window) {
            EXPECT_EQ(vel_gui_test_find_button(window, "Use legacy printing engine"), nullptr);
            EXPECT_TRUE(has_label(window, "No available printers found"));
            wait_for_preview(window);
          })
          .click("Print")));
  driver.answer(Answer::window("Error")
                    .inspecting([](GtkWidget* window) {
                      EXPECT_TRUE(has_label(window, "No printer selected."));
                    })
                    .click("Close"));
  driver.answer(Answer::window("Print").click("Close"));
  EXPECT_EQ(run_window(), 0);
}

// What the save dialog was asked, and the answers it gives in turn.
struct SaveDialog {
  std::vector<VelFileDialogRequest> requests;
  std::vector<std::optional<std::string>> answers;
  std::function<void()> on_answer;
  VelFileDialogRunnerScope scope{[this](const VelFileDialogRequest& request) {
    requests.push_back(request);
    std::optional<std::string> answer = answers.at(requests.size() - 1);
    if (on_answer) on_answer();
    if (!answer) return VelFileDialogAnswer{};
    return VelFileDialogAnswer{true, {*answer}};
  }};
};

bool is_complete_pdf(const std::string& path, std::string* info) {
  vel_test::ToolRun run = vel_test::run_tool("/usr/bin/pdfinfo", {path});
  *info = run.out;
  return run.status == 0 &&
         run.out.find("Page size:       595 x 842 pts (A4)") != std::string::npos;
}

// Each case runs the window once: an answer after a dialog may be given while
// the button's handler is still returning, so nothing in one run waits for
// the end of another.
TEST_F(PrintWindowGui, CreatePdfReplacesTheFileAndOffersToOpenIt) {
  with_office_suite(false);
  const std::string target = output_.file("VM 1.pdf");
  const std::string older = "the user's older file";
  const std::string question =
      "The file was successfully created. Would you like to open it now using your PDF viewer?";
  enum class Open { not_asked, no, yes, yes_but_fails };
  struct Case {
    const char* what;
    bool save;
    Open open;
  };
  const Case cases[] = {
      {"cancelled save dialog", false, Open::not_asked},
      {"new file, not opened", true, Open::no},
      {"new file, opened", true, Open::yes},
      {"new file, opening fails", true, Open::yes_but_fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(vel_test::write_all(target, older));
    SaveDialog save;
    save.answers = {c.save ? std::optional<std::string>(target) : std::nullopt};
    std::vector<std::string> opened;
    VelPrintingGuiFileOpenerScope opener([&](const std::string& path) {
      opened.push_back(path);
      return c.open != Open::yes_but_fails;
    });
    VelGuiTestDriver driver(scene_.stack.get());
    std::vector<Answer> answers;
    answers.push_back(patient(Answer::window("Print").click("Create PDF")));
    if (c.open != Open::not_asked) {
      answers.push_back(patient(Answer::window("Question")
                                    .inspecting([&](GtkWidget* window) {
                                      EXPECT_TRUE(has_label(window, question));
                                      std::string info;
                                      EXPECT_TRUE(is_complete_pdf(target, &info)) << info;
                                    })
                                    .click(c.open == Open::no ? "No" : "Yes")));
    }
    if (c.open == Open::yes_but_fails) {
      answers.push_back(
          Answer::window("Error")
              .inspecting([&](GtkWidget* window) {
                EXPECT_TRUE(
                    has_label(window, "Something went wrong when opening the file.\n\n" + target));
              })
              .click("Close"));
    }
    answers.push_back(Answer::window("Print").click("Close"));
    AfterPreview after(driver, scene_.stack.get(), std::move(answers));
    EXPECT_EQ(run_window(), 0);
    ASSERT_TRUE(driver.done());

    ASSERT_EQ(save.requests.size(), 1u);
    EXPECT_EQ(save.requests[0].kind, VelFileDialogKind::save);
    EXPECT_EQ(save.requests[0].suggested_name, "OBJ-17.pdf");
    EXPECT_EQ(opened.size(), c.open == Open::yes || c.open == Open::yes_but_fails ? 1u : 0u);
    for (const std::string& path : opened) EXPECT_EQ(path, target);
    if (!c.save) {
      EXPECT_EQ(vel_test::read_all(target), older);
    }
    // Replaced in place: nothing else is left in the folder.
    EXPECT_EQ(output_.entries(), std::vector<std::string>{"VM 1.pdf"});
  }
}

// Writes beyond a few kilobytes fail while set; the soft limit alone, so
// that the test can lift it again without privileges.
class FileSizeLimit {
 public:
  void set(rlim_t bytes) {
    if (active_) return;
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  void lift() {
    if (!active_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
    active_ = false;
  }
  ~FileSizeLimit() { lift(); }

 private:
  bool active_ = false;
  struct rlimit saved_ {};
  sighandler_t old_handler_ = SIG_DFL;
};

// Lifts the limit as soon as an "Error" dialog shows, before anything else
// (the driver's screenshot) is written.
gboolean lift_on_error_dialog(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
  GObject* object = G_OBJECT(g_value_get_object(&values[0]));
  if (!GTK_IS_DIALOG(object)) return TRUE;
  const char* title = gtk_window_get_title(GTK_WINDOW(object));
  if (title == nullptr || std::string(title) != "Error") return TRUE;
  static_cast<FileSizeLimit*>(data)->lift();
  return TRUE;
}

TEST_F(PrintWindowGui, FailedPdfKeepsTheOldFileAndSaysWhy) {
  with_office_suite(false);
  const std::string target = output_.file("kept.pdf");
  ASSERT_TRUE(vel_test::write_all(target, "the user's older file"));
  FileSizeLimit limit;
  SaveDialog save;
  save.answers = {target};
  save.on_answer = [&] { limit.set(4096); };
  guint show = g_signal_lookup("show", GTK_TYPE_WIDGET);
  gulong hook = g_signal_add_emission_hook(show, 0, lift_on_error_dialog, &limit, nullptr);

  VelGuiTestDriver driver(scene_.stack.get());
  driver.answer(patient(Answer::window("Print")
                            .inspecting([](GtkWidget* window) { wait_for_preview(window); })
                            .click("Create PDF")));
  driver.answer(
      patient(Answer::window("Error")
                  .inspecting([&](GtkWidget* window) {
                    std::vector<std::string> texts = vel_gui_test_label_texts(window);
                    std::string prefix =
                        "Error when creating the PDF file.\n\n" + target + "\n\nCannot write file.";
                    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                      return t.rfind(prefix, 0) == 0;
                    })) << testing::PrintToString(texts);
                  })
                  .click("Close")));
  driver.answer(Answer::window("Print").click("Close"));
  EXPECT_EQ(run_window(), 0);
  limit.lift();
  g_signal_remove_emission_hook(show, hook);
  EXPECT_EQ(vel_test::read_all(target), "the user's older file");
  EXPECT_EQ(output_.entries(), std::vector<std::string>{"kept.pdf"});
}

// Presses Abort once, as soon as the busy window of a printout offers it,
// then queues what the test does next (so that no answer meets the window
// before).
class AbortWhenOffered {
 public:
  AbortWhenOffered(VelWindowStack* stack, std::function<void()> then)
      : stack_(stack), then_(std::move(then)) {
    deadline_ = g_get_monotonic_time() + gint64{kSlowMs} * 1000;
    source_ = g_timeout_add(1, poll, this);
  }
  ~AbortWhenOffered() {
    if (source_ != 0) g_source_remove(source_);
  }
  AbortWhenOffered(const AbortWhenOffered&) = delete;
  AbortWhenOffered& operator=(const AbortWhenOffered&) = delete;

 private:
  static gboolean poll(gpointer data) {
    auto* self = static_cast<AbortWhenOffered*>(data);
    VelBusyRecord* busy =
        self->stack_->entries.empty() ? nullptr : self->stack_->entries.back()->busy.get();
    if (busy != nullptr && busy->abort_button != nullptr) {
      gtk_button_clicked(GTK_BUTTON(busy->abort_button));
    } else if (g_get_monotonic_time() < self->deadline_) {
      return G_SOURCE_CONTINUE;
    } else {
      ADD_FAILURE() << "Abort was never offered";
    }
    self->source_ = 0;
    self->then_();
    return G_SOURCE_REMOVE;
  }
  VelWindowStack* stack_;
  std::function<void()> then_;
  gint64 deadline_ = 0;
  guint source_ = 0;
};

TEST_F(PrintWindowGui, AbortedPdfLeavesNoFileAndNoMessage) {
  with_office_suite(false);
  SaveDialog save;
  save.answers = {output_.file("aborted.pdf")};
  std::unique_ptr<AbortWhenOffered> abort;
  VelGuiTestDriver driver(scene_.stack.get());
  // No error and no question come after the Abort: the next window is "Print".
  auto then_close = [&] { driver.answer(patient(Answer::window("Print").click("Close"))); };
  std::vector<Answer> answers;
  answers.push_back(patient(Answer::window("Print")
                                .inspecting([&](GtkWidget*) {
                                  abort = std::make_unique<AbortWhenOffered>(scene_.stack.get(),
                                                                             then_close);
                                })
                                .click("Create PDF")));
  AfterPreview after(driver, scene_.stack.get(), std::move(answers));
  EXPECT_EQ(run_window(), 0);
  ASSERT_TRUE(driver.done());
  EXPECT_EQ(save.requests.size(), 1u);
  EXPECT_EQ(output_.entries(), std::vector<std::string>{});
}

// A transform whose helper dies by a signal ends only the helper: the preview
// and the PDF say why, the windows stay, and the object file keeps its
// unsaved change. The stand-in helper kills itself as a fault in libxml2
// would kill the real one.
TEST_F(PrintWindowGui, AHelperKilledByASignalIsShownAndEverythingStays) {
  with_office_suite(false);
  scene_.object.file->object_id = "edited, not saved";
  const std::string stand_in = output_.file("crashing-helper");
  ASSERT_TRUE(vel_test::write_all(stand_in, "#!/bin/sh\nulimit -c 0; kill -SEGV $$\n"));
  ASSERT_EQ(chmod(stand_in.c_str(), 0700), 0);
  VelSeamScope<korrin_xslt_set_helper_path_for_testing> helper(stand_in);
  const std::string reason =
      "Error when applying XSLT stylesheet.\n\nThe transform ended unexpectedly (signal 11).";
  SaveDialog save;
  save.answers = {output_.file("never.pdf")};
  VelGuiTestDriver driver(scene_.stack.get());
  driver.answer(patient(Answer::window("Error")
                            .inspecting([&](GtkWidget* window) {
                              EXPECT_TRUE(
                                  has_label(window, "Could not generate preview.\n\n" + reason));
                            })
                            .click("Close")));
  driver.answer(patient(Answer::window("Print").click("Create PDF")));
  driver.answer(
      patient(Answer::window("Error")
                  .inspecting([&](GtkWidget* window) {
                    std::vector<std::string> texts = vel_gui_test_label_texts(window);
                    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                      return t.find(reason) != std::string::npos;
                    })) << testing::PrintToString(texts);
                  })
                  .click("Close")));
  driver.answer(Answer::window("Print").click("Close"));
  EXPECT_EQ(run_window(), 0);
  ASSERT_TRUE(driver.done());
  EXPECT_EQ(output_.entries(), std::vector<std::string>{"crashing-helper"});
  EXPECT_TRUE(gtk_widget_get_visible(scene_.main));
  EXPECT_EQ(scene_.object.file->object_id, "edited, not saved");
}

// The engine choice: straight to the legacy dialog, the "Print" window with
// or without the way to it, and the legacy dialog after it when chosen there.
TEST_F(PrintWindowGui, EngineChoice) {
  struct Case {
    bool suite;
    bool layouts;
    bool straight_to_legacy;
  };
  const Case cases[] = {
      {true, true, false},
      {false, true, false},
      {true, false, true},
      {false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "suite " << c.suite << ", layouts " << c.layouts);
    with_office_suite(c.suite);
    with_layout(c.layouts);
    std::vector<std::string> titles;
    auto record = [&](GtkWidget* window) {
      titles.push_back(gtk_window_get_title(GTK_WINDOW(window)));
    };
    VelGuiTestDriver driver(scene_.stack.get());
    if (!c.straight_to_legacy) {
      driver.answer(patient(Answer::window("Print")
                                .inspecting([&](GtkWidget* window) {
                                  record(window);
                                  EXPECT_EQ(vel_gui_test_find_button(
                                                window, "Use legacy printing engine") != nullptr,
                                            c.suite);
                                })
                                .click(c.suite ? "Use legacy printing engine" : "Close")));
    }
    // The legacy dialog, whichever window it opens with.
    if (c.suite) {
      driver.answer(Answer::window().inspecting(record).closing(Answer::Close::close_request));
    }
    scene_.print_single_file();
    ASSERT_TRUE(driver.done());
    ASSERT_EQ(titles.size(), c.suite && !c.straight_to_legacy ? 2u : 1u);
    EXPECT_EQ(titles.front() == "Print", !c.straight_to_legacy);
    if (c.suite) {
      EXPECT_NE(titles.back(), "Print");
    }
  }
}

class PrintWindowCupsGui : public vel_test::PrivateCupsTest {
 protected:
  void SetUp() override {
    PrivateCupsTest::SetUp();
    if (IsSkipped()) return;
    scene_.open();
  }
  VelOfficeSuitePathScope suite_{"/no/such/suite"};
  PrintScene scene_;
};

TEST_F(PrintWindowCupsGui, PrintReachesThePrinterAndAbortSendsNothing) {
  std::unique_ptr<AbortWhenOffered> abort;
  VelGuiTestDriver driver(scene_.stack.get());
  // After the aborted print, one that goes through.
  auto then_print = [&] {
    driver.answer(patient(Answer::window("Print").click("Print")));
    driver.answer(patient(Answer::window("Print").click("Close")));
  };
  std::vector<Answer> answers;
  answers.push_back(patient(Answer::window("Print")
                                .inspecting([&](GtkWidget*) {
                                  abort = std::make_unique<AbortWhenOffered>(scene_.stack.get(),
                                                                             then_print);
                                })
                                .click("Print")));
  AfterPreview after(driver, scene_.stack.get(), std::move(answers));
  EXPECT_EQ(scene_.run_window(), 0);
  ASSERT_TRUE(driver.done());

  ASSERT_TRUE(cups_.wait_for_jobs(1)) << cups_.error_log();
  std::vector<vel_test::CapturedJob> jobs = cups_.captured_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // A job of the aborted run would have been taken before this one, even if
  // its bytes had not reached the queue yet.
  EXPECT_EQ(cups_.taken_job_ids(), std::vector<int>{jobs[0].id});
  EXPECT_EQ(jobs[0].queue, "beta");  // the default printer
  EXPECT_EQ(jobs[0].bytes.rfind("%PDF-", 0), 0u);
}

}  // namespace
