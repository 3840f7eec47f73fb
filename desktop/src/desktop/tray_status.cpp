/*
 * Turns a status code and a count into the words and pixels the tray shows, keeping no state
 * between calls. Tooltip and menu line word the same status separately and share only the item
 * count. For the badge, the count becomes text, its characters become bit patterns, and a red pill
 * is painted before the white glyphs go over it.
 */
#include "desktop/tray_status.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "desktop/app_log.h"

#ifndef QUOBEL_PRODUCT_SITE
#define QUOBEL_PRODUCT_SITE "https://quobel.app"
#endif

namespace tavrin::desktop {

std::string items_count_text(std::uint32_t count) {
  return count == 1 ? std::string("1 item") : fmt::format("{} items", count);
}

std::string tray_status_text(TrayStatusKind kind, std::uint32_t count) {
  std::string_view state;
  // Declared outside the switch because `state` is only a view: the text behind it must live until
  // the format call.
  std::string working;
  switch (kind) {
    case TrayStatusKind::Idle:
      state = "idle";
      break;
    case TrayStatusKind::Stalled:
      state = "the engine stalled, restarting it";
      break;
    case TrayStatusKind::Stopped:
      state = "the engine has stopped";
      break;
    case TrayStatusKind::Checking:
      state = "checking the engine…";
      break;
    case TrayStatusKind::Working:
      working = count > 0 ? "processing " + items_count_text(count) : std::string("working");
      state = working;
      break;
  }
  return fmt::format("{} — {}", kProductTitle, state);
}

// An empty result makes the menu drop the line and its separator, so entering or leaving idle has
// the menu rebuilt.
std::optional<std::string> tray_status_line(TrayStatusKind kind, std::uint32_t count) {
  switch (kind) {
    case TrayStatusKind::Idle:
      return std::nullopt;
    case TrayStatusKind::Stalled:
      return "Stalled — restarting it";
    case TrayStatusKind::Stopped:
      return "The engine has stopped";
    case TrayStatusKind::Checking:
      return "Checking…";
    case TrayStatusKind::Working:
      return count > 0 ? "Working through " + items_count_text(count) : "Working";
  }
  return std::nullopt;
}

UpdateItem make_update_item(bool cannot_update) {
  if (!cannot_update) return {"Check for updates…", true};
  return {fmt::format("This build cannot update itself. Download the latest from {}.", QUOBEL_PRODUCT_SITE),
          false};
}

// Also names the saved icon file, so 10 and 4000 share one picture and one file.
std::string badge_text(std::uint32_t count) {
  if (count == 0) return {};
  return count <= 9 ? std::to_string(count) : std::string("9+");
}

namespace {

// 3 columns by 5 rows; bit 2 is the left column.
std::optional<std::array<std::uint8_t, 5>> glyph(char c) {
  static constexpr std::array<std::array<std::uint8_t, 5>, 10> digits = {{
      {7, 5, 5, 5, 7},
      {2, 6, 2, 2, 7},
      {7, 1, 7, 4, 7},
      {7, 1, 7, 1, 7},
      {5, 5, 7, 1, 1},
      {7, 4, 7, 1, 7},
      {7, 4, 7, 5, 7},
      {7, 1, 2, 2, 2},
      {7, 5, 7, 5, 7},
      {7, 5, 7, 1, 7},
  }};
  if (c >= '0' && c <= '9') return digits[static_cast<std::size_t>(c - '0')];
  if (c == '+') return std::array<std::uint8_t, 5>{0, 2, 7, 2, 0};
  return std::nullopt;
}

}  // namespace

RgbaPicture paint_badge(const RgbaPicture& base, std::uint32_t count) {
  RgbaPicture out = base;
  const long long w = base.width, h = base.height;
  // The length check guards `set`, which finds its bytes from width and height alone.
  if (count == 0 || w < 8 || h < 8 || static_cast<long long>(base.pixels.size()) != w * h * 4) return out;
  std::vector<std::array<std::uint8_t, 5>> glyphs;
  for (char c : badge_text(count))
    if (auto g = glyph(c)) glyphs.push_back(*g);
  const long long n = static_cast<long long>(glyphs.size());
  // Everything is measured in units of s pixels: a glyph is 3 wide plus a gap of 1, and the pill
  // is 7 high, 5 for the glyph and 1 above and below. At height 32, s is 1856 / 700 = 2, so d is
  // 14 and r is 7.
  const long long s = std::max(1LL, h * 58 / 700);
  const long long d = 7 * s, r = d / 2, text_w = s * (4 * n - 1);
  // Never narrower than high: at s = 2 one digit gives max(14, 10) = 14, "9+" gives max(14, 18) =
  // 18.
  const long long b = std::max(7 * s, s * (4 * n + 1));
  auto set = [&](long long x, long long y, std::array<std::uint8_t, 4> rgba) {
    // Needed at width 8, where "9+" makes a pill 9 wide that starts at x = -1.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::copy(rgba.begin(), rgba.end(), out.pixels.begin() + (y * w + x) * 4);
  };
  // Centres of the round ends. At width 32 one digit gives cl = 25 and cr = 24, so no straight
  // middle remains.
  const long long cl = w - b + r, cr = w - 1 - r;
  for (long long y = 0; y < d && y < h; ++y) {
    const long long dy = y - r;
    for (long long x = w - b; x <= w - 1; ++x) {
      bool inside = (x < cl && (x - cl) * (x - cl) + dy * dy <= r * r) || (x >= cl && x <= cr) ||
                    (x > cr && (x - cr) * (x - cr) + dy * dy <= r * r);
      if (inside) set(x, y, {229, 31, 31, 255});
    }
  }
  const long long x0 = w - b + (b - text_w) / 2, y0 = s;
  for (long long i = 0; i < n; ++i)
    for (long long j = 0; j < 5; ++j)
      for (long long c = 0; c < 3; ++c) {
        if (((glyphs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] >> (2 - c)) & 1) == 0)
          continue;
        for (long long by = 0; by < s; ++by)
          for (long long bx = 0; bx < s; ++bx)
            set(x0 + 4 * s * i + s * c + bx, y0 + s * j + by, {255, 255, 255, 255});
      }
  return out;
}

}  // namespace tavrin::desktop
