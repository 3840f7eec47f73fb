/*
 * Turns the visible part of a web view into JPEG bytes and gives them to a callback. The callback
 * is moved to the heap and travels as the user data of WebKit's asynchronous request. on_snapshot
 * takes it back, has encode_jpeg compress the surface, and calls it with the bytes or with none.
 */
#include "desktop/report/view_snapshot.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include <fmt/format.h>

#include "desktop/app_log.h"

namespace tavrin::desktop::report {

namespace {

// Good enough to read the page's words, small enough for a report.
constexpr const char* kJpegQuality = "85";

std::optional<std::string> encode_jpeg(cairo_surface_t* surface) {
  if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
  // Cairo may still hold drawing back; flushing puts it into the surface's memory before the
  // pixels are read.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  if (width <= 0 || height <= 0) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
  if (pixbuf == nullptr) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality",
                                               kJpegQuality, nullptr) != FALSE;
  g_object_unref(pixbuf);
  std::optional<std::string> out;
  if (saved && buffer != nullptr && size > 0) {
    out.emplace(buffer, size);
  } else {
    append_app_log("bug-report", fmt::format("screenshot could not be encoded: {}",
                                             error != nullptr ? error->message : "no bytes"));
  }
  // g_error_free does not take null, so it needs the check; g_free on the next line accepts null.
  if (error != nullptr) g_error_free(error);
  g_free(buffer);
  return out;
}

void on_snapshot(GObject* object, GAsyncResult* result, gpointer data) {
  // Owns the callback from here, so both ways out of this function free it after it has run.
  std::unique_ptr<JpegDone> done(static_cast<JpegDone*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, &error);
  if (surface == nullptr) {
    append_app_log("bug-report",
                   fmt::format("snapshot failed: {}", error != nullptr ? error->message : "no picture"));
    if (error != nullptr) g_error_free(error);
    (*done)(std::nullopt);
    return;
  }
  std::optional<std::string> jpeg = encode_jpeg(surface);
  // The finish call gave this function the surface's reference. The JPEG bytes are a separate
  // copy, so the surface can go before the callback runs.
  cairo_surface_destroy(surface);
  (*done)(std::move(jpeg));
}

}  // namespace

void snapshot_web_view_jpeg(_WebKitWebView* view, JpegDone done) {
  if (view == nullptr) {
    done(std::nullopt);
    return;
  }
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               &on_snapshot, new JpegDone(std::move(done)));
}

}  // namespace tavrin::desktop::report
