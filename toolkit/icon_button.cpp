/*
 * A GtkButton subclass that paints a picture from the resources itself, over the left part of the
 * button. The button's image slot holds an empty alignment, the placeholder, sized to keep room
 * for the picture, so GTK lays out the label beside it. After the parent has drawn, the picture is
 * drawn at the same inset from the top and the left, dimmed when the button is insensitive or its
 * window is in the backdrop. Two size-allocate handlers act once each: one widens the placeholder,
 * the other squares the button. destroy disconnects them and drops the placeholder, and finalize
 * frees the private state.
 */
#include "toolkit/icon_button.h"

#include "core/file_types.h"
#include "toolkit/gfx_image.h"
#include "toolkit/gtk_deprecated.h"
#include "toolkit/gui.h"
#include "toolkit/resources.h"

// Allocated in init and deleted in finalize. The placeholder is a reference of its own, taken with
// ref_sink. The handler ids are kept so that destroy can disconnect them, and the two flags make
// each size-allocate handler act only on the first allocation.
struct VelIconButtonPrivate {
  bool has_label = false;
  VelGfxImagePtr picture;
  int placeholder_width = 0;
  int placeholder_height = 0;
  GtkWidget* placeholder = nullptr;
  gulong placeholder_allocate_handler = 0;
  gulong button_allocate_handler = 0;
  bool placeholder_widened = false;
  bool button_squared = false;
};

struct _VelIconButton {
  GtkButton parent_instance;
  VelIconButtonPrivate* priv;
};

G_DEFINE_TYPE(VelIconButton, vel_icon_button, GTK_TYPE_BUTTON)

namespace {

// Pictures drawn 16 high sit in a placeholder of a toolbar button's height.
constexpr int kSmallPictureHeight = 16;
// A 16-high picture gets a 24-high placeholder that is 8 wider than the picture, or 4 wider beside
// a label; a picture of any other height gets a placeholder of exactly its size.
constexpr int kSmallPlaceholderHeight = 24;

// Full opacity, or vel_icon_button_dimmed_alpha when the button is insensitive or its window is in
// the backdrop.
double picture_alpha(GtkWidget* widget) {
  bool dimmed = !gtk_widget_is_sensitive(widget) ||
                (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_BACKDROP) != 0;
  return dimmed ? vel_icon_button_dimmed_alpha : 1.0;
}

// Once: a placeholder given more height than it asked for grows as wide, so
// that the picture keeps room beside it (half as much beside a label).
void on_placeholder_allocate(GtkWidget* placeholder, GdkRectangle* allocation, gpointer data) {
  // data is the button, not the placeholder. The handler acts only when GTK kept the asked width
  // and gave extra height: a 24x24 placeholder allocated 24x32 then asks for 32x32, and with a
  // label a 20x24 placeholder allocated 20x32 asks for 24x32.
  VelIconButtonPrivate* p = VEL_ICON_BUTTON(data)->priv;
  if (p->placeholder_widened) return;
  // The flag is set before the size request, because the new request causes another allocation
  // that must not grow the placeholder again.
  p->placeholder_widened = true;
  if (allocation->width != p->placeholder_width || allocation->height <= p->placeholder_height)
    return;
  int excess = allocation->height - p->placeholder_height;
  if (p->has_label) excess /= 2;
  gtk_widget_set_size_request(placeholder, p->placeholder_width + excess, allocation->height);
}

// Once: an icon button is never narrower than high.
void on_button_allocate(GtkWidget* button, GdkRectangle* allocation, gpointer data) {
  VelIconButtonPrivate* p = VEL_ICON_BUTTON(data)->priv;
  if (p->button_squared) return;
  // The flag is set first, so the reallocation that follows the request below is left alone; a
  // 20x28 allocation asks for 28x28.
  p->button_squared = true;
  if (allocation->width < allocation->height)
    gtk_widget_set_size_request(button, allocation->height, allocation->height);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  // The parent draws the frame, the label and the empty placeholder first, and the picture goes on
  // top of them.
  GTK_WIDGET_CLASS(vel_icon_button_parent_class)->draw(widget, cr);
  VelIconButtonPrivate* p = VEL_ICON_BUTTON(widget)->priv;
  if (p->picture) {
    int height = gtk_widget_get_allocated_height(widget);
    // The inset is the same from the top and from the left, so the picture is centred only
    // vertically: a 28-high button with a 16-high picture gives d = 6, and the picture is drawn at
    // (6, 6).
    int d = (height - static_cast<int>(p->picture->height)) / 2;
    vel_gfx_image_draw_with_alpha(*p->picture, cr, d, d, picture_alpha(widget));
  }
  return FALSE;
}

void destroy(GtkWidget* widget) {
  // destroy can run more than once. The placeholder is cleared and the button's handler id is
  // zeroed, so a repeat finds nothing left to disconnect.
  VelIconButtonPrivate* p = VEL_ICON_BUTTON(widget)->priv;
  p->picture.reset();
  if (p->placeholder != nullptr) {
    g_signal_handler_disconnect(p->placeholder, p->placeholder_allocate_handler);
    g_clear_object(&p->placeholder);
  }
  if (p->button_allocate_handler != 0) {
    g_signal_handler_disconnect(widget, p->button_allocate_handler);
    p->button_allocate_handler = 0;
  }
  GTK_WIDGET_CLASS(vel_icon_button_parent_class)->destroy(widget);
}

void finalize(GObject* object) {
  // Pairs with the new in vel_icon_button_init.
  delete VEL_ICON_BUTTON(object)->priv;
  G_OBJECT_CLASS(vel_icon_button_parent_class)->finalize(object);
}

void state_flags_changed(GtkWidget* widget, GtkStateFlags previous) {
  GTK_WIDGET_CLASS(vel_icon_button_parent_class)->state_flags_changed(widget, previous);
  // The picture is ours, so GTK does not know that the backdrop changes it.
  if (((gtk_widget_get_state_flags(widget) ^ previous) & GTK_STATE_FLAG_BACKDROP) != 0)
    gtk_widget_queue_draw(widget);
}

}  // namespace

static void vel_icon_button_init(VelIconButton* button) {
  button->priv = new VelIconButtonPrivate;
}

static void vel_icon_button_class_init(VelIconButtonClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = destroy;
  widget_class->draw = draw;
  widget_class->state_flags_changed = state_flags_changed;
}

GtkWidget* vel_icon_button_new(const char* label, const char* image_name) {
  auto* button = static_cast<VelIconButton*>(g_object_new(VEL_TYPE_ICON_BUTTON, nullptr));
  GtkWidget* widget = GTK_WIDGET(button);
  VelIconButtonPrivate* p = button->priv;
  if (label != nullptr) {
    gtk_button_set_label(GTK_BUTTON(button), label);
    p->has_label = true;
  }
  // When the image name fails to load, picture stays empty, and no placeholder or handlers are set
  // up, so the button shows only its label.
  if (image_name != nullptr)
    p->picture = vel_resources_load_image(image_name, VEL_FILE_TYPE_PNG, false);
  if (p->picture) {
    // Shows the image slot whatever the gtk-button-images setting, since the placeholder in that
    // slot is what keeps room for the picture.
    gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
    int width = static_cast<int>(p->picture->width);
    int height = static_cast<int>(p->picture->height);
    if (height == kSmallPictureHeight) {
      p->placeholder_width = width + (p->has_label ? 4 : 8);
      p->placeholder_height = kSmallPlaceholderHeight;
    } else {
      p->placeholder_width = width;
      p->placeholder_height = height;
    }
    // An empty alignment with full scale. ref_sink gives the private state its own reference,
    // which destroy drops.
    p->placeholder = GTK_WIDGET(g_object_ref_sink(vel_gtk_alignment_new(0.5f, 0.5f, 1, 1)));
    gtk_widget_set_size_request(p->placeholder, p->placeholder_width, p->placeholder_height);
    gtk_widget_show(p->placeholder);
    gtk_button_set_image(GTK_BUTTON(button), p->placeholder);
    // Both handlers get the button as their data.
    p->placeholder_allocate_handler = g_signal_connect(p->placeholder, "size-allocate",
                                                       G_CALLBACK(on_placeholder_allocate), button);
    p->button_allocate_handler =
        g_signal_connect(button, "size-allocate", G_CALLBACK(on_button_allocate), button);
  }
  // Applied to every button, with or without a picture.
  vel_gui_style_normalize_button_padding(widget);
  return widget;
}

GtkWidget* vel_gui_create_icon_button(const char* label, const char* image_name) {
  GtkWidget* button = vel_icon_button_new(label, image_name);
  gtk_widget_show(button);
  return button;
}

GtkWidget* vel_gui_add_icon_button(GtkWidget* container, const char* label,
                                   const char* image_name) {
  GtkWidget* button = vel_gui_create_icon_button(label, image_name);
  gtk_container_add(GTK_CONTAINER(container), button);
  return button;
}

GtkWidget* vel_gui_pack_icon_button(GtkWidget* box, const char* label, const char* image_name,
                                    bool make_default) {
  GtkWidget* button = vel_gui_create_icon_button(label, image_name);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  if (make_default) vel_gui_make_default_button(button);
  return button;
}

// The alignment is packed into the box, and the button is added to it before it becomes the
// window's default.
GtkWidget* vel_gui_pack_icon_button_in_alignment(GtkWidget* box, bool expand, const char* label,
                                                 const char* image_name, bool make_default,
                                                 float x_align, float y_align, float x_scale,
                                                 float y_scale) {
  GtkWidget* alignment = vel_gui_pack_alignment(box, expand, x_align, y_align, x_scale, y_scale);
  GtkWidget* button = vel_gui_add_icon_button(alignment, label, image_name);
  if (make_default) vel_gui_make_default_button(button);
  return button;
}
