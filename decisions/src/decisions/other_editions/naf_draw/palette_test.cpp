/*
 * Tests the role table against the naming rule and the hit reader against accepted and refused
 * JSON. The role test walks the whole enum, so a role added before the last one is covered without
 * a change here.
 */
#include "decisions/other_editions/naf_draw/palette.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

TEST(Palette, EveryRoleIsAVarOfItsOwnName) {
  EXPECT_EQ(role_css(Role::wantsYouInk), "var(--map-wants-you-ink)");
  EXPECT_EQ(role_css(Role::mapNew), "var(--map-map-new)");
  EXPECT_EQ(role_name(Role::paper), "paper");
  EXPECT_EQ(role_name(Role::radarInner), "radarInner");
  // Relies on the enumerators running from 0 without gaps and on radarInner being the last.
  for (int i = 0; i <= static_cast<int>(Role::radarInner); ++i) {
    const auto role = static_cast<Role>(i);
    // Compares the two columns of one row with each other; that a row sits at the right role is
    // checked by the fixed names above.
    EXPECT_EQ(role_css(role), "var(" + role_css_name(role_name(role)) + ")") << role_name(role);
  }
}

TEST(Palette, CssNameTakesAnyText) {
  // Covers the empty name, capitals in a row, and digits, underscores and non-ASCII letters, which
  // stay as they are.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"inkMuted", "--map-ink-muted"},
      {"actOnFill", "--map-act-on-fill"},
      {"", "--map-"},
      {"ABC", "--map--a-b-c"},
      {"x_9é", "--map-x_9é"},
  };
  for (const auto& [name, css] : cases) EXPECT_EQ(role_css_name(name), css) << name;
}

TEST(MapHitReading, ReadsTheClickedTarget) {
  using Cell = MapHit::Cell;
  struct Case {
    const char* json;
    std::optional<MapHit> hit;
  };
  // The two long bands are the largest 64-bit number, which is read, and the one after it, which
  // is refused. An owner of "" or 7 leaves the cell valid without an owner, whereas a null sector
  // refuses the whole hit. The hit word is case-sensitive, so "Centre" is not read.
  const Case cases[] = {
      {R"({"hit":"cell","band":"+2","sector":"work"})", MapHit{Cell{std::uint64_t{2}, "work", std::nullopt}}},
      {R"({"hit":"cell","band":"0","sector":"","owner":"ana"})", MapHit{Cell{std::uint64_t{0}, "", "ana"}}},
      {R"({"hit":"cell","band":"inner","sector":"","owner":""})",
       MapHit{Cell{InnerBand{}, "", std::nullopt}}},
      {R"({"hit":"cell","band":"18446744073709551615","sector":"s","owner":7})",
       MapHit{Cell{std::uint64_t{18446744073709551615u}, "s", std::nullopt}}},
      {R"({"hit":"cell","band":"18446744073709551616","sector":"s"})", std::nullopt},
      {R"({"hit":"cell","band":"-1","sector":"work"})", std::nullopt},
      {R"({"hit":"cell","band":"+","sector":"work"})", std::nullopt},
      {R"({"hit":"cell","band":"","sector":"work"})", std::nullopt},
      {R"({"hit":"cell","band":"2 ","sector":"work"})", std::nullopt},
      {R"({"hit":"cell","band":2,"sector":"work"})", std::nullopt},
      {R"({"hit":"cell","band":"2"})", std::nullopt},
      {R"({"hit":"cell","band":"2","sector":null})", std::nullopt},
      {R"({"hit":"centre","band":"nonsense"})", MapHit{MapHit::Centre{}}},
      {R"({"hit":"market"})", MapHit{MapHit::Market{}}},
      {R"({"hit":"Centre"})", std::nullopt},
      {R"({"hit":1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["hit","centre"])", std::nullopt},
      {R"("centre")", std::nullopt},
  };
  // The text is parsed first, so these cases are all valid JSON, and the refusals come from
  // parse_map_hit itself.
  for (const Case& c : cases) EXPECT_EQ(parse_map_hit(nlohmann::json::parse(c.json)), c.hit) << c.json;
}

}  // namespace
}  // namespace tavrin::decisions
