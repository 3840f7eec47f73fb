// What the tray says and shows, as plain values: the service's state as tooltip and menu status
// line, the update entry's label, and the open-questions badge painted onto the icon's pixels.
// Nothing here touches the tray itself (tray.h does, on the main thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::desktop {

// The supervisor's status code; the numbers are the codes it posts.
enum class TrayStatusKind : std::uint8_t { Working = 0, Idle = 1, Stalled = 2, Stopped = 3, Checking = 4 };

// "1 item", else "<n> items".
std::string items_count_text(std::uint32_t count);
// The tooltip: the product title, " — " and the state ("processing 3 items", "idle", ...).
std::string tray_status_text(TrayStatusKind kind, std::uint32_t count);
// The menu's disabled first line; none when idle.
std::optional<std::string> tray_status_line(TrayStatusKind kind, std::uint32_t count);

// The tray's update entry.
struct UpdateItem {
  std::string label;
  bool enabled = false;
  bool operator==(const UpdateItem&) const = default;
};
// "Check for updates…" (enabled), or, when this build cannot update itself, the disabled entry
// that names the product's web site for the latest download.
UpdateItem make_update_item(bool cannot_update);

// An RGBA picture, 4 bytes per pixel, rows top to bottom.
struct RgbaPicture {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
};
// The badge's text: "" for 0, the digit for 1 to 9, else "9+".
std::string badge_text(std::uint32_t count);
// A copy of `base` with a red pill in its top-right corner holding the count in white 3×5
// glyphs scaled to the picture's height. Count 0, a picture under 8×8, or one whose byte length
// is not width × height × 4 gives the plain copy.
RgbaPicture paint_badge(const RgbaPicture& base, std::uint32_t count);

}  // namespace tavrin::desktop
