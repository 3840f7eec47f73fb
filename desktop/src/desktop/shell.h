// What command handlers and start-up may ask of the desktop shell (the window, its pages and
// the event loop), so they work the same behind the WebKitGTK window and the test page server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::desktop {

class Shell {
 public:
  virtual ~Shell() = default;
  // Hides the window (the application keeps running). Any thread.
  virtual void hide_window() = 0;
  // Whether the window is shown now. Any thread.
  virtual bool window_visible() const = 0;
  // Shows, restores and focuses the window. Any thread.
  virtual void raise_window() = 0;
  // Sends an event with a JSON payload to the pages; `done` learns, on some thread, whether a
  // page listens for it (false when it could not be delivered).
  virtual void emit(std::string_view event, std::string_view payload_json,
                    std::function<void(bool listened)> done) = 0;
  // Runs `work` on the main (event-loop) thread. Any thread.
  virtual void post_to_main(std::function<void()> work) = 0;
  // Ends the event loop; the process exits with `code`. Main thread only.
  virtual void exit_loop(int code) = 0;
  // The native (X11) id of the window, 0 when there is none or it is unknown. Main thread.
  virtual std::int64_t native_window_id() const { return 0; }
  // Takes a JPEG picture of what the window's web view shows and hands its bytes to `done`,
  // once, on some thread: none when this caller has no window view (a page of the test page
  // server) or the picture could not be taken. Any thread.
  virtual void capture_window_jpeg(std::function<void(std::optional<std::string> jpeg)> done) {
    done(std::nullopt);
  }
  // Where the application's shipped resources lie, when the shell knows.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
};

}  // namespace tavrin::desktop
