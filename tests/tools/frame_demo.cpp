// A small program that starts through the application frame and opens a
// window and a dialog, for the frame's tests under Xvfb. Environment:
//   VEL_FRAME_DEMO_ARGV_OUT         file that receives the argv given to run,
//                                   each argument ended by a NUL byte
//   VEL_FRAME_DEMO_AUTO=1           prints each window it shows ("window",
//                                   title and label texts, tab-separated and
//                                   escaped) and closes it, newest first
//                                   and the application menu ("menu", section
//                                   number, label, action)
//   VEL_FRAME_DEMO_SCREENSHOTS      path prefix of a PNG of each printed
//                                   window ("<prefix>-1.png", ...)
//   VEL_FRAME_DEMO_PROGRAM_FOLDER   where the suite's programs are started from
//   VEL_FRAME_DEMO_ACTION           an application action that run activates
//   VEL_FRAME_DEMO_ACTIVATE_AGAIN=1 run activates the application twice more
// With VEL_FRAME_DEMO_AUTO it also prints "run" and "present" when called.
#include <gtk/gtk.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/platform.h"
#include "toolkit/app_frame.h"

namespace {

int g_screenshot_count = 0;

void collect_label_texts(GtkWidget* widget, std::string& texts) {
  if (GTK_IS_BUTTON(widget) || GTK_IS_MENU_SHELL(widget)) return;
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text != nullptr && text[0] != '\0')
      texts += texts.empty() ? text : std::string("\n") + text;
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next) {
      collect_label_texts(GTK_WIDGET(child->data), texts);
    }
    g_list_free(children);
  }
}

void save_screenshot(GtkWidget* window) {
  const char* prefix = g_getenv("VEL_FRAME_DEMO_SCREENSHOTS");
  if (prefix == nullptr || prefix[0] == '\0') return;
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window),
                                                 gdk_window_get_height(gdk_window));
  if (pixbuf == nullptr) return;
  std::string path = std::string(prefix) + "-" + std::to_string(++g_screenshot_count) + ".png";
  gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
}

// Answers every window the way a user closing it would: the newest
// top-level window is printed once it has been on screen for a moment, and
// closed on the next turn.
gboolean auto_answer(gpointer) {
  static GtkWidget* current = nullptr;
  static int turns_mapped = 0;
  GtkWidget* newest = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(window) &&
        gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_TOPLEVEL) {
      newest = window;
    }
  }
  g_list_free(toplevels);
  if (newest != current) {
    current = newest;
    turns_mapped = 0;
  }
  if (current == nullptr || !gtk_widget_get_mapped(current)) return G_SOURCE_CONTINUE;
  ++turns_mapped;
  if (turns_mapped == 3) {
    save_screenshot(current);
    std::string texts;
    collect_label_texts(current, texts);
    const char* title = gtk_window_get_title(GTK_WINDOW(current));
    char* escaped_title = g_strescape(title != nullptr ? title : "", nullptr);
    char* escaped_texts = g_strescape(texts.c_str(), nullptr);
    std::printf("window\t%s\t%s\n", escaped_title, escaped_texts);
    std::fflush(stdout);
    g_free(escaped_title);
    g_free(escaped_texts);
  } else if (turns_mapped == 4) {
    gtk_window_close(GTK_WINDOW(current));
  }
  return G_SOURCE_CONTINUE;
}

void print_application_menu(GtkApplication* application) {
  GMenuModel* menu = gtk_application_get_app_menu(application);
  if (menu == nullptr) return;
  for (int section = 0; section < g_menu_model_get_n_items(menu); ++section) {
    GMenuModel* items = g_menu_model_get_item_link(menu, section, G_MENU_LINK_SECTION);
    if (items == nullptr) continue;
    for (int i = 0; i < g_menu_model_get_n_items(items); ++i) {
      char* label = nullptr;
      char* action = nullptr;
      g_menu_model_get_item_attribute(items, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
      g_menu_model_get_item_attribute(items, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
      std::printf("menu\t%d\t%s\t%s\n", section, label != nullptr ? label : "",
                  action != nullptr ? action : "");
      g_free(label);
      g_free(action);
    }
    g_object_unref(items);
  }
  std::fflush(stdout);
}

void write_arguments(int argc, char** argv) {
  const char* path = g_getenv("VEL_FRAME_DEMO_ARGV_OUT");
  if (path == nullptr || path[0] == '\0') return;
  std::string bytes;
  for (int i = 0; i < argc; ++i) bytes.append(argv[i], std::char_traits<char>::length(argv[i]) + 1);
  g_file_set_contents(path, bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

// The demo's context record: what `present` brings forward.
struct DemoContext {
  GtkWidget* window = nullptr;
};

void demo_run(int argc, char** argv) {
  write_arguments(argc, argv);
  DemoContext context;
  VelAppRunningContext published(&context);
  GtkApplication* application = GTK_APPLICATION(g_application_get_default());
  const bool automatic = g_strcmp0(g_getenv("VEL_FRAME_DEMO_AUTO"), "1") == 0;
  if (automatic) {
    std::printf("run\n");
    print_application_menu(application);
  }
  GtkWidget* window = gtk_application_window_new(application);
  context.window = window;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<DemoContext*>(data)->window = nullptr;
                   }),
                   &context);
  gtk_window_set_title(GTK_WINDOW(window), "Frame Demo");
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 160);
  GtkWidget* label = gtk_label_new("Started through the application frame.");
  gtk_container_add(GTK_CONTAINER(window), label);
  gtk_widget_show_all(window);
  // The session lasts until the main window is closed.
  bool closed = false;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { *static_cast<bool*>(data) = true; }),
                   &closed);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);

  if (g_strcmp0(g_getenv("VEL_FRAME_DEMO_ACTIVATE_AGAIN"), "1") == 0) {
    g_application_activate(G_APPLICATION(application));
    g_application_activate(G_APPLICATION(application));
  }
  const char* action = g_getenv("VEL_FRAME_DEMO_ACTION");
  if (action != nullptr && action[0] != '\0') {
    g_action_group_activate_action(G_ACTION_GROUP(application), action, nullptr);
  }

  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      "Demo Dialog", GTK_WINDOW(window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_OK",
      GTK_RESPONSE_OK, nullptr);
  GtkWidget* text = gtk_label_new("A modal dialog over the demo window.");
  gtk_widget_set_margin_start(text, 12);
  gtk_widget_set_margin_end(text, 12);
  gtk_widget_set_margin_top(text, 12);
  gtk_widget_set_margin_bottom(text, 12);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), text);
  gtk_widget_show_all(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);

  if (!closed) g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

void demo_present(GtkApplication*, VelAppConf* configuration) {
  auto* context = static_cast<DemoContext*>(configuration->running_context);
  if (context == nullptr || context->window == nullptr) return;
  gtk_window_present(GTK_WINDOW(context->window));
  if (g_strcmp0(g_getenv("VEL_FRAME_DEMO_AUTO"), "1") == 0) {
    std::printf("present\n");
    std::fflush(stdout);
  }
}

}  // namespace

void vel_init_application_configuration(VelAppConf& configuration) {
  configuration.application_id = "org.velmoranth.FrameDemo";
  configuration.run = demo_run;
  configuration.present = demo_present;
}

int main(int argc, char** argv) {
  const char* programs = g_getenv("VEL_FRAME_DEMO_PROGRAM_FOLDER");
  std::optional<VelPlatformProgramFolderScope> program_folder;
  if (programs != nullptr && programs[0] != '\0') program_folder.emplace(std::string(programs));
  if (g_strcmp0(g_getenv("VEL_FRAME_DEMO_AUTO"), "1") == 0)
    g_timeout_add(100, auto_answer, nullptr);
  return vel_main(argc, argv);
}
