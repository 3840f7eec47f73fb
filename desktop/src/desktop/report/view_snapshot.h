// A JPEG picture of what a WebKitGTK web view shows, for problem reports: the view's visible
// region as WebKit draws it, encoded by gdk-pixbuf. WebKit and GTK stay in view_snapshot.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct _WebKitWebView;

namespace tavrin::desktop::report {

using JpegDone = std::function<void(std::optional<std::string> jpeg)>;

// Main thread. Starts the snapshot and returns; `done` runs once, later on the main thread, with
// the JPEG bytes, or none when the view is null, WebKit reports an error (logged under
// "bug-report" as "snapshot failed: <error>") or the picture cannot be encoded.
void snapshot_web_view_jpeg(_WebKitWebView* view, JpegDone done);

}  // namespace tavrin::desktop::report
