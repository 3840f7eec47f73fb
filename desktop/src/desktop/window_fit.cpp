/*
 * Computes the inner size and the position that bring a window into its work area, each axis on
 * its own. The frame is taken as the outer size less the inner, and nothing is returned when the
 * size would not change.
 */
#include "desktop/window_fit.h"

#include <algorithm>

#include <fmt/format.h>

namespace tavrin::desktop {

std::optional<WindowFit> fit_window(WindowSize inner, WindowSize outer, WindowPoint work_pos,
                                    WindowSize work_size) {
  constexpr std::int64_t kMinWidth = 720;
  constexpr std::int64_t kMinHeight = 528;
  WindowSize frame{std::max<std::int64_t>(0, outer.width - inner.width),
                   std::max<std::int64_t>(0, outer.height - inner.height)};
  // A work length of 0 is unknown and keeps the window's own. The minimum is applied last and so
  // beats the work area: 720 less a frame of 39 gives 681, but 400 without a frame gives 528.
  auto fit = [](std::int64_t work, std::int64_t frame_part, std::int64_t own, std::int64_t least) {
    if (work == 0) return own;
    return std::max(least, std::min(own, std::max<std::int64_t>(1, work - frame_part)));
  };
  WindowSize size{fit(work_size.width, frame.width, inner.width, kMinWidth),
                  fit(work_size.height, frame.height, inner.height, kMinHeight)};
  if (size == inner) return std::nullopt;
  WindowFit out;
  out.size = size;
  out.log = fmt::format("inner {}x{} + frame {}x{} would not fit work area {}x{}; opening {}x{}", inner.width,
                        inner.height, frame.width, frame.height, work_size.width, work_size.height,
                        size.width, size.height);
  if (work_size.width != 0 && work_size.height != 0) {
    // For 1280 - (1080 + 16) = 184 the offset is 92.
    auto half = [](std::int64_t spare) { return spare < 0 ? 0 : spare / 2; };
    out.position = WindowPoint{work_pos.x + half(work_size.width - (size.width + frame.width)),
                               work_pos.y + half(work_size.height - (size.height + frame.height))};
  }
  return out;
}

}  // namespace tavrin::desktop
