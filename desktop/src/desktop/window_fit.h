// Fitting the main window into its monitor's work area at start-up: a window too large for the
// work area is shrunk (never below 720 x 528) and centred; one that fits is left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::desktop {

struct WindowSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const WindowSize&) const = default;
};
struct WindowPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const WindowPoint&) const = default;
};

struct WindowFit {
  WindowSize size;  // the new inner size
  // Where to move the window; none when the work area is unknown (the shell centres it).
  std::optional<WindowPoint> position;
  std::string log;  // the "window" log line
};

// All in logical pixels. `work_pos`/`work_size` zero when no monitor is known. None when the
// window fits as it is (nothing is changed or logged).
std::optional<WindowFit> fit_window(WindowSize inner, WindowSize outer, WindowPoint work_pos,
                                    WindowSize work_size);

}  // namespace tavrin::desktop
