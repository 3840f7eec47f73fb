// The colour roles every map drawing writes its colours through, so the SVG carries no colour
// value of its own (the screen's stylesheet defines the custom properties), and the reader of
// the radar target a screen sends back after a click.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::decisions {

// In the palette's order. A role is a value, not a name, so a drawing cannot name a colour the
// stylesheet does not define.
enum class Role : std::uint8_t {
  paper,
  paperDeep,
  document,
  ink,
  inkBody,
  inkSoft,
  inkMuted,
  rule,
  ruleStrong,
  act,
  actLine,
  actTint,
  actOnFill,
  risk,
  signal,
  outward,
  outwardTint,
  outwardLine,
  mapNew,
  owe,
  wantsYouInk,
  radarInner,
};

// The role's name as the palette writes it ("inkMuted").
std::string_view role_name(Role role);
// "var(--map-ink-muted)" for inkMuted.
std::string_view role_css(Role role);
// "--map-" and the name with each capital A-Z written "-" and its small letter; any text.
std::string role_css_name(std::string_view name);
// role_css as a string, for building style attributes.
inline std::string role_css_string(Role role) {
  return std::string(role_css(role));
}

// The drawings' font stacks, which the page's style sheet sets.
inline constexpr std::string_view kMapSerif = "var(--map-serif, var(--map-sans))";
inline constexpr std::string_view kMapSans = "var(--map-sans)";
inline constexpr std::string_view kMapMono = "var(--map-mono)";

// The radar's inner rings taken together, or one ring by index.
struct InnerBand {
  friend bool operator==(InnerBand, InnerBand) = default;
};
using HitBand = std::variant<InnerBand, std::uint64_t>;

struct MapHit {
  struct Cell {
    HitBand band;
    std::string sector;                // may be empty
    std::optional<std::string> owner;  // never empty
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  struct Centre {
    friend bool operator==(Centre, Centre) = default;
  };
  struct Market {
    friend bool operator==(Market, Market) = default;
  };
  std::variant<Cell, Centre, Market> target;
  friend bool operator==(const MapHit&, const MapHit&) = default;
};

// The clicked target, or none when the value does not read as one; a radar without a target
// is drawn plainly.
std::optional<MapHit> parse_map_hit(const nlohmann::json& value);

}  // namespace tavrin::decisions
