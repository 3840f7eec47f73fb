/*
 * Checks the tray's wording and the badge's pixels without a tray or a display. The badge tests
 * paint onto fully transparent pictures, so a pixel with non-zero alpha must have come from the
 * painting. Sizes are checked through the bounding box of those pixels, glyphs by reading single
 * pixels, and refused input by comparing whole buffers.
 */
#include "desktop/tray_status.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrin::desktop {
namespace {

TEST(TrayStatus, TooltipAndStatusLine) {
  struct Case {
    TrayStatusKind kind;
    std::uint32_t count;
    std::string tooltip;
    std::optional<std::string> line;
  } cases[] = {
      {TrayStatusKind::Idle, 0, "Quobel — idle", std::nullopt},
      {TrayStatusKind::Stalled, 0, "Quobel — the engine stalled, restarting it", "Stalled — restarting it"},
      {TrayStatusKind::Stopped, 0, "Quobel — the engine has stopped", "The engine has stopped"},
      {TrayStatusKind::Checking, 0, "Quobel — checking the engine…", "Checking…"},
      {TrayStatusKind::Working, 0, "Quobel — working", "Working"},
      {TrayStatusKind::Working, 1, "Quobel — processing 1 item", "Working through 1 item"},
      {TrayStatusKind::Working, 12, "Quobel — processing 12 items", "Working through 12 items"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray_status_text(c.kind, c.count), c.tooltip);
    EXPECT_EQ(tray_status_line(c.kind, c.count), c.line);
  }
}

TEST(TrayStatus, UpdateItems) {
  EXPECT_EQ(make_update_item(false), (UpdateItem{"Check for updates…", true}));
  UpdateItem off = make_update_item(true);
  EXPECT_FALSE(off.enabled);
  EXPECT_TRUE(off.label.starts_with("This build cannot update itself. Download the latest from https://"))
      << off.label;
  EXPECT_TRUE(off.label.ends_with(".")) << off.label;
}

RgbaPicture blank(int w, int h) {
  return {std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 0), w, h};
}

// Edges are inclusive. They start inverted, so the first painted pixel sets all four, and a
// picture with none keeps right at -1 and reports width 0.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int width() const { return right < 0 ? 0 : right - left + 1; }
};
Box painted_box(const RgbaPicture& p) {
  Box b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.pixels[static_cast<std::size_t>((y * p.width + x) * 4 + 3)] != 0) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

TEST(TrayBadge, PillSizesFollowTheIconHeight) {
  struct Case {
    int size;
    std::uint32_t count;
    int pill_w, pill_h;
  } cases[] = {
      {32, 1, 14, 14}, {32, 10, 18, 14}, {32, std::numeric_limits<std::uint32_t>::max(), 18, 14},
      {16, 4, 7, 7},   {16, 10, 9, 7},   {8, 3, 7, 7},
  };
  // At size 8 the scale 464 / 700 rounds to 0 and is raised to 1, which gives the 7 by 7 pill.
  for (const auto& c : cases) {
    RgbaPicture out = paint_badge(blank(c.size, c.size), c.count);
    Box box = painted_box(out);
    EXPECT_EQ(box.width(), c.pill_w) << c.size << " " << c.count;
    // The pill spans rows 0 to D-1; an even D leaves its rounded top row empty.
    EXPECT_EQ(box.bottom, c.pill_h - 1) << c.size << " " << c.count;
    // At size 32 the one-digit pill has no straight middle, so row 0 stays empty and top is 1; the
    // "9+" pill fills columns 21 to 24 of row 0, so top is 0.
    EXPECT_LE(box.top, 1);
    EXPECT_EQ(box.right, c.size - 1);
  }
}

TEST(TrayBadge, GlyphsAreWhiteOnTheRedPill) {
  RgbaPicture out = paint_badge(blank(32, 32), 1);
  auto at = [&](int x, int y) {
    auto i = static_cast<std::size_t>((y * 32 + x) * 4);
    return std::vector<int>{out.pixels[i], out.pixels[i + 1], out.pixels[i + 2], out.pixels[i + 3]};
  };
  // s = 2: the "1" starts at x0 = 22, its top row lights only the middle column (x 24..25).
  EXPECT_EQ(at(24, 2), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(at(25, 3), (std::vector<int>{255, 255, 255, 255}));
  // Inside the pill but in the glyph's unlit left column, so the red shows through.
  EXPECT_EQ(at(22, 2), (std::vector<int>{229, 31, 31, 255}));
  EXPECT_EQ(at(18, 0), (std::vector<int>{0, 0, 0, 0}));  // a rounded corner stays clear
  // The bottom row of "1" is full: x 22..27 at y 10..11.
  EXPECT_EQ(at(22, 11), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(at(27, 10), (std::vector<int>{255, 255, 255, 255}));
}

TEST(TrayBadge, PlainCopyWhenNothingToPaint) {
  RgbaPicture base = blank(32, 32);
  // One non-zero byte shows that the copy keeps the base's content and is not just a blank
  // picture.
  base.pixels[5] = 9;
  EXPECT_EQ(paint_badge(base, 0).pixels, base.pixels);
  // The byte length is right here, so only the minimum size can refuse the badge.
  EXPECT_EQ(paint_badge(blank(7, 7), 5).pixels, blank(7, 7).pixels);
  // 100 bytes where 32 × 32 × 4 = 4096 are needed: the buffer must come back unpainted.
  RgbaPicture short_buffer{std::vector<std::uint8_t>(100, 0), 32, 32};
  EXPECT_EQ(paint_badge(short_buffer, 5).pixels, short_buffer.pixels);
  EXPECT_EQ(badge_text(0), "");
  EXPECT_EQ(badge_text(9), "9");
  EXPECT_EQ(badge_text(10), "9+");
}

}  // namespace
}  // namespace tavrin::desktop
