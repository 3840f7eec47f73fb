/*
 * Maps colour roles to their names and CSS variables through one constant table, and reads a
 * clicked radar target out of JSON. The role lookups index the table by the enumerator's value,
 * and role_css_name derives a property name from any text by rule. parse_map_hit checks the JSON
 * step by step and gives nullopt, rather than throwing, when a needed field is missing or has the
 * wrong type.
 */
#include "decisions/other_editions/naf_draw/palette.h"
#include "text/case.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

struct RoleRow {
  std::string_view name;
  std::string_view css;
};

// Row i belongs to the Role with value i, so a new role needs its row at the same position.
constexpr std::array<RoleRow, 22> kRoles{{
    {"paper", "var(--map-paper)"},
    {"paperDeep", "var(--map-paper-deep)"},
    {"document", "var(--map-document)"},
    {"ink", "var(--map-ink)"},
    {"inkBody", "var(--map-ink-body)"},
    {"inkSoft", "var(--map-ink-soft)"},
    {"inkMuted", "var(--map-ink-muted)"},
    {"rule", "var(--map-rule)"},
    {"ruleStrong", "var(--map-rule-strong)"},
    {"act", "var(--map-act)"},
    {"actLine", "var(--map-act-line)"},
    {"actTint", "var(--map-act-tint)"},
    {"actOnFill", "var(--map-act-on-fill)"},
    {"risk", "var(--map-risk)"},
    {"signal", "var(--map-signal)"},
    {"outward", "var(--map-outward)"},
    {"outwardTint", "var(--map-outward-tint)"},
    {"outwardLine", "var(--map-outward-line)"},
    {"mapNew", "var(--map-map-new)"},
    {"owe", "var(--map-owe)"},
    {"wantsYouInk", "var(--map-wants-you-ink)"},
    {"radarInner", "var(--map-radar-inner)"},
}};
// Ties the number of rows to the last enumerator; a role added after radarInner must be named here
// instead.
static_assert(static_cast<std::size_t>(Role::radarInner) + 1 == kRoles.size());

// "+"? then 1 or more digits, fitting 64 bits.
std::optional<std::uint64_t> read_ring_index(std::string_view text) {
  // One plus at most: "+2" reads as 2, while "+" is left empty and "++2" stops at the second sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n never wraps. At n = 1844674407370955161 a final 5 still
    // fits, giving the largest 64-bit value, and a final 6 is refused.
    if (n > (kMax - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

// The role must be a declared enumerator, as the index is not checked.
std::string_view role_name(Role role) {
  return kRoles[static_cast<std::size_t>(role)].name;
}

std::string_view role_css(Role role) {
  return kRoles[static_cast<std::size_t>(role)].css;
}

std::string role_css_name(std::string_view name) {
  std::string out = "--map-";
  // Works byte by byte, so non-ASCII text passes unchanged. A leading capital gets its dash too:
  // "ABC" becomes "--map--a-b-c".
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += text::ascii_lower(c);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<MapHit> parse_map_hit(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto hit = value.find("hit");
  if (hit == value.end() || !hit->is_string()) return std::nullopt;
  const auto& word = hit->get_ref<const std::string&>();
  // Centre and market need nothing more, so other fields are ignored even when malformed.
  if (word == "centre") return MapHit{MapHit::Centre{}};
  if (word == "market") return MapHit{MapHit::Market{}};
  if (word != "cell") return std::nullopt;

  const auto band = value.find("band");
  // The band must be a string; the JSON number 2 is refused.
  if (band == value.end() || !band->is_string()) return std::nullopt;
  MapHit::Cell cell;
  const auto& band_text = band->get_ref<const std::string&>();
  if (band_text == "inner") {
    cell.band = InnerBand{};
  } else if (auto ring = read_ring_index(band_text)) {
    cell.band = *ring;
  } else {
    return std::nullopt;
  }
  const auto sector = value.find("sector");
  // The sector must be present, though it may be empty.
  if (sector == value.end() || !sector->is_string()) return std::nullopt;
  cell.sector = sector->get<std::string>();
  const auto owner = value.find("owner");
  // An owner that is missing, empty or not a string is dropped without refusing the hit, which
  // keeps the rule that a stored owner is never empty.
  if (owner != value.end() && owner->is_string() && !owner->get_ref<const std::string&>().empty())
    cell.owner = owner->get<std::string>();
  return MapHit{std::move(cell)};
}

}  // namespace tavrin::decisions
