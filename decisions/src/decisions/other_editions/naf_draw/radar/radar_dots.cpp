/*
 * Turns a screen's moves, its stuck list and the caller's slugs into one list of dots, then fills
 * in the fields that depend on the slug. One set of taken slugs runs through all three passes, so
 * the order of the passes decides which reason a party gets. Owner and jitter come last, in a
 * single loop over the finished list.
 */
#include "decisions/other_editions/naf_draw/radar/radar_dots.h"

#include <unicode/utf8.h>

namespace tavrin::decisions {

double slug_jitter(std::string_view slug) {
  std::uint32_t h = 2166136261u;
  const auto* p = reinterpret_cast<const uint8_t*>(slug.data());
  const auto length = static_cast<int32_t>(slug.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    // Slugs are UTF-8 text; a stray byte counts as its own value so the hash stays defined.
    const std::uint32_t value = c < 0 ? p[at] : static_cast<std::uint32_t>(c);
    // U8_NEXT can step over several bytes of a broken sequence; going back to the one after `at`
    // lets the bytes that follow be decoded afresh.
    if (c < 0) i = at + 1;
    h = (h ^ value) * 16777619u;
  }
  return static_cast<double>(h % 600) / 1000.0 + 0.2;
}

std::vector<RadarDot> radar_dots(const RadarScreen& screen, const std::set<std::string>& extra) {
  std::vector<RadarDot> dots;
  std::set<std::string, std::less<>> taken;
  const FirstPlacedParties parties(screen);

  for (const Move& m : screen.moves) {
    // Higher ring numbers lie nearer the centre, so 2 to 4 is inwards; an arrival counts from ring
    // 1 on.
    const bool inwards = m.from ? *m.from < m.to : m.to >= 1;
    // The direction is tested first, so an outward move leaves its slug free for the passes below.
    if (!inwards || !taken.insert(m.slug).second) continue;
    dots.push_back({m.from, m.slug, m.name, m.sector, std::nullopt, m.to, 0,
                    m.from ? DotReason::moved_inwards : DotReason::is_new});
  }
  for (const Quiet& q : screen.stuck) {
    if (!taken.insert(q.slug).second) continue;
    if (const PlacedParty* party = parties.find(q.slug))
      dots.push_back(
          {std::nullopt, q.slug, q.name, party->sector, std::nullopt, q.ring, 0, DotReason::stuck});
  }
  for (const std::string& slug : extra) {
    if (!taken.insert(slug).second) continue;
    if (const PlacedParty* party = parties.find(slug))
      dots.push_back({std::nullopt, slug, party->name, party->sector, std::nullopt, party->placement.ring, 0,
                      DotReason::listed});
  }

  for (RadarDot& dot : dots) {
    if (dot.sector == "team") {
      if (const PlacedParty* party = parties.find(dot.slug)) dot.owner = party->owner;
    }
    dot.jitter = slug_jitter(dot.slug);
  }
  return dots;
}

}  // namespace tavrin::decisions
