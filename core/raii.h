// Ownership of C resources in C++ scope: every deleter and scoped handle of
// the suite lives here, so that each resource is released one way only.
#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <glib.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <memory>
#include <utility>

struct VelGFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// A string or block from g_malloc.
template <class T = char>
using VelGPtr = std::unique_ptr<T, VelGFreeDeleter>;

struct VelGStrvDeleter {
  void operator()(char** p) const { g_strfreev(p); }
};
using VelGStrv = std::unique_ptr<char*, VelGStrvDeleter>;

// A stream from fopen or fdopen. Closing is unchecked: a file whose writing
// must be confirmed is closed by hand (or by the safe file writer) instead.
struct VelFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using VelFilePtr = std::unique_ptr<FILE, VelFileCloser>;

// A file descriptor, closed with the scope unless released.
class VelFd {
 public:
  VelFd() = default;
  explicit VelFd(int fd) : fd_(fd) {}
  VelFd(VelFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  VelFd& operator=(VelFd o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~VelFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Archives are discarded, never closed: writing one back is always explicit.
// Freeing a source also closes it when it is still open.
struct VelZipDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using VelZipArchivePtr = std::unique_ptr<zip_t, VelZipDeleter>;
using VelZipSourcePtr = std::unique_ptr<zip_source_t, VelZipDeleter>;

struct VelXmlDeleter {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using VelXmlDocPtr = std::unique_ptr<xmlDoc, VelXmlDeleter>;
using VelXmlCharPtr = std::unique_ptr<xmlChar, VelXmlDeleter>;

struct VelCairoDeleter {
  void operator()(cairo_t* p) const { cairo_destroy(p); }
  void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
  void operator()(cairo_font_face_t* p) const { cairo_font_face_destroy(p); }
  void operator()(cairo_font_options_t* p) const { cairo_font_options_destroy(p); }
};
using VelCairoPtr = std::unique_ptr<cairo_t, VelCairoDeleter>;
using VelCairoSurfacePtr = std::unique_ptr<cairo_surface_t, VelCairoDeleter>;
using VelCairoPatternPtr = std::unique_ptr<cairo_pattern_t, VelCairoDeleter>;
using VelCairoFontFacePtr = std::unique_ptr<cairo_font_face_t, VelCairoDeleter>;
using VelCairoFontOptionsPtr = std::unique_ptr<cairo_font_options_t, VelCairoDeleter>;

struct VelJpegBandWriter;
// Discards an unfinished write (core/image_codec.h); null accepted.
void vel_jpeg_band_writer_free(VelJpegBandWriter* writer);
struct VelJpegBandWriterDeleter {
  void operator()(VelJpegBandWriter* w) const { vel_jpeg_band_writer_free(w); }
};
using VelJpegBandWriterPtr = std::unique_ptr<VelJpegBandWriter, VelJpegBandWriterDeleter>;

// Saves a cairo context's state for the scope.
class VelCairoSaveGuard {
 public:
  explicit VelCairoSaveGuard(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
  ~VelCairoSaveGuard() { cairo_restore(cr_); }
  VelCairoSaveGuard(const VelCairoSaveGuard&) = delete;
  VelCairoSaveGuard& operator=(const VelCairoSaveGuard&) = delete;

 private:
  cairo_t* cr_;
};

// A GObject reference, released with the scope. How the reference is taken is
// always spelled out, because a floating reference (a new widget) adopted as if
// owned is released under the container that sank it.
template <class T>
class VelGObjectPtr {
 public:
  VelGObjectPtr() = default;
  // Takes over a full reference the caller owns (a constructor's or a getter's
  // "transfer full" result). Not for floating objects.
  static VelGObjectPtr adopt(T* owned) {
    g_warn_if_fail(owned == nullptr || !g_object_is_floating(owned));
    return VelGObjectPtr(owned);
  }
  // Adds a reference of its own to an object someone else owns.
  static VelGObjectPtr ref(T* borrowed) {
    if (borrowed != nullptr) g_object_ref(borrowed);
    return VelGObjectPtr(borrowed);
  }
  // Sinks a floating reference (a new widget), or adds one to an object that
  // is not floating.
  static VelGObjectPtr ref_sink(T* object) {
    if (object != nullptr) g_object_ref_sink(object);
    return VelGObjectPtr(object);
  }
  VelGObjectPtr(const VelGObjectPtr& o) : p_(o.p_) {
    if (p_ != nullptr) g_object_ref(p_);
  }
  VelGObjectPtr(VelGObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  VelGObjectPtr& operator=(VelGObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~VelGObjectPtr() {
    if (p_ != nullptr) g_object_unref(p_);
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit VelGObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// A GError out-parameter that frees whatever it still holds.
class VelGErrorScope {
 public:
  VelGErrorScope() = default;
  ~VelGErrorScope() {
    if (e_ != nullptr) g_error_free(e_);
  }
  VelGErrorScope(const VelGErrorScope&) = delete;
  VelGErrorScope& operator=(const VelGErrorScope&) = delete;
  GError** out() { return &e_; }
  GError* get() const { return e_; }
  GError* release() { return std::exchange(e_, nullptr); }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  GError* e_ = nullptr;
};
