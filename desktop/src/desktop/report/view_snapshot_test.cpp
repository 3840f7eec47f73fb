#include "desktop/report/view_snapshot.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace tavrin::desktop::report {
namespace {

// Runs the GTK loop until `done` holds or a generous deadline passes (WebKit's web process
// starts slowly on a loaded machine).
template <class Done>
bool pump_until(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Needs a display: the ctest `desktop_view_snapshot` runs it in an X server of its own.
TEST(ViewSnapshot, AKnownPageGivesAJpegOfTheViewsSize) {
  if (std::getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  // A null view answers at once, with nothing.
  bool null_answered = false;
  snapshot_web_view_jpeg(nullptr, [&](std::optional<std::string> jpeg) {
    null_answered = true;
    EXPECT_EQ(jpeg, std::nullopt);
  });
  EXPECT_TRUE(null_answered);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  bool loaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(view, "<body style='margin:0;background:#2a6'><h1>Quobel</h1></body>",
                            "about:blank");
  gtk_widget_show_all(window);
  ASSERT_TRUE(pump_until([&] { return loaded; })) << "the page did not load";

  std::optional<std::optional<std::string>> got;
  snapshot_web_view_jpeg(view, [&](std::optional<std::string> jpeg) { got = std::move(jpeg); });
  ASSERT_TRUE(pump_until([&] { return got.has_value(); })) << "no snapshot came";
  ASSERT_TRUE(*got) << "the snapshot failed";
  const std::string& jpeg = **got;
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 3), std::string("\xFF\xD8\xFF", 3));         // start of image, then a segment
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), std::string("\xFF\xD9", 2));  // end of image

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  ASSERT_NE(loader, nullptr);
  ASSERT_TRUE(
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size(), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(picture), gtk_widget_get_allocated_width(GTK_WIDGET(view)));
  EXPECT_EQ(gdk_pixbuf_get_height(picture), gtk_widget_get_allocated_height(GTK_WIDGET(view)));
  // The page's green, not an empty picture.
  const guchar* px = gdk_pixbuf_get_pixels(picture) +
                     gdk_pixbuf_get_rowstride(picture) * (gdk_pixbuf_get_height(picture) - 4) +
                     4 * gdk_pixbuf_get_n_channels(picture);
  EXPECT_NEAR(px[0], 0x22, 24);
  EXPECT_NEAR(px[1], 0xaa, 24);
  EXPECT_NEAR(px[2], 0x66, 24);
  g_object_unref(loader);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace tavrin::desktop::report
