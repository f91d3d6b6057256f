// Owning pointers for the libraries the toolkit layer brings in (the core's
// own are in core/raii.h).
#pragma once

#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pango.h>

#include <memory>

struct VelWindowStack;
// Frees every entry and the stack (toolkit/window_stack.h); windows are not
// destroyed. Null accepted.
void vel_window_stack_destroy(VelWindowStack* stack);
struct VelWindowStackDeleter {
  void operator()(VelWindowStack* stack) const { vel_window_stack_destroy(stack); }
};
using VelWindowStackPtr = std::unique_ptr<VelWindowStack, VelWindowStackDeleter>;

struct VelRsvgHandleDeleter {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
using VelRsvgHandlePtr = std::unique_ptr<RsvgHandle, VelRsvgHandleDeleter>;

struct VelFcConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using VelFcConfigPtr = std::unique_ptr<FcConfig, VelFcConfigDeleter>;

struct VelPangoFontDescriptionDeleter {
  void operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
  }
};
using VelPangoFontDescriptionPtr =
    std::unique_ptr<PangoFontDescription, VelPangoFontDescriptionDeleter>;
