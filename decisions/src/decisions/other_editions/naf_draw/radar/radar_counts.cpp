/*
 * Turns a radar screen's cells, market figures, stuck parties and moves into the short texts and
 * tallies the drawing shows. Cell numbers flow one way: a lookup finds the first matching cell,
 * the owner rule turns it into a count that is exact, a lower bound or unknown, and the band code
 * sums those counts and formats them. A sum stays exact only if each of its parts is. Nothing here
 * changes the screen, and the sector-keyed tallies hold views into it.
 */
#include "decisions/other_editions/naf_draw/radar/radar_counts.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "text/case.h"
#include "text/number_text.h"
#include "text/truncate.h"

namespace tavrin::decisions {

namespace {

// The pointer aims into the screen's own cells, so it is valid only as long as they are. Among
// duplicates the earliest wins.
const Cell* first_cell(const RadarScreen& screen, std::string_view sector, std::uint64_t ring) {
  for (const Cell& cell : screen.cells)
    if (cell.sector == sector && cell.ring == ring) return &cell;
  return nullptr;
}

// An absent key counts as 0, so callers can't tell it from a stored 0.
std::uint64_t number_under(const std::map<std::string, std::uint64_t>& counts, std::string_view key) {
  const auto it = counts.find(std::string(key));
  return it == counts.end() ? 0 : it->second;
}

// The first character of `s` lower-cased, the rest as written.
std::string lower_first_char(std::string_view s) {
  const std::string_view first = text::first_chars(s, 1);
  return text::to_lower(first) + std::string(s.substr(first.size()));
}

}  // namespace

// n() is dereferenced only in the two states that carry a number; unknown falls out of the switch
// to "?".
std::string count_text(const Count& count) {
  switch (count.state()) {
    case Count::State::exact:
      return std::to_string(*count.n());
    case Count::State::at_least:
      return "≥" + std::to_string(*count.n());
    case Count::State::unknown:
      break;
  }
  return "?";
}

std::optional<std::string> radar_market_caption(const RadarScreen& screen, std::size_t max_chars) {
  std::uint64_t n = 0;
  if (screen.market) {
    n = screen.market->count;
  } else if (screen.market_estimate) {
    n = *screen.market_estimate;
  } else {
    return std::nullopt;
  }
  const std::string s = "~" + text::group_thousands(n);
  std::string w;
  if (screen.market && !screen.market->what.empty()) w = " " + lower_first_char(screen.market->what);
  const std::string head = "THE MARKET · " + s;
  // Upper-casing comes before measuring because it can lengthen the text: "ß" becomes "SS". Forms
  // run from longest to shortest, so the first that fits is the fullest.
  const std::string candidates[] = {text::to_upper(head + w + " · ESTIMATE"),
                                    text::to_upper(head + " · ESTIMATE"), text::to_upper(head)};
  for (const std::string& c : candidates)
    if (text::char_count(c) <= max_chars) return c;
  return candidates[2];
}

Count cell_count(const RadarScreen& screen, std::string_view sector, std::uint64_t ring,
                 const std::optional<std::string>& owner) {
  const Cell* cell = first_cell(screen, sector, ring);
  if (!cell) return Count::unknown();
  if (!owner) return cell->count;
  const std::uint64_t n = number_under(cell->by_owner, *owner);
  if (cell->count.state() == Count::State::exact && cell->anonymous == 0) return Count::exact(n);
  // With anonymous tallies or an inexact cell, 3 known parties give "at least 3", while 0 known
  // says nothing and becomes unknown.
  return n == 0 ? Count::unknown() : Count::at_least(n);
}

BandCount band_count(const RadarScreen& screen, std::string_view sector, bool inner_band, std::uint64_t ring,
                     const std::optional<std::string>& owner, const std::optional<std::string>& kind) {
  std::vector<std::uint64_t> rings;
  if (inner_band) {
    rings = {5, 6, 7, 8};
  } else {
    rings = {ring};
  }

  std::uint64_t sum = 0;
  bool any_known = false;
  bool all_exact = true;
  // An unknown ring adds nothing but makes the sum a lower bound: rings 5 and 6 exact at 2 and 3,
  // with 7 and 8 unknown, give "≥5".
  for (std::uint64_t r : rings) {
    const Count c = cell_count(screen, sector, r, owner);
    if (c.state() == Count::State::unknown) {
      all_exact = false;
      continue;
    }
    any_known = true;
    sum += *c.n();
    if (c.state() != Count::State::exact) all_exact = false;
  }
  const Count band = !any_known ? Count::unknown() : all_exact ? Count::exact(sum) : Count::at_least(sum);

  std::vector<const Cell*> cells;
  std::uint64_t paying = 0;
  for (std::uint64_t r : rings) {
    if (const Cell* cell = first_cell(screen, sector, r)) {
      cells.push_back(cell);
      paying += cell->paying;
    }
  }

  if (!kind) return {count_text(band), paying, !any_known, false};
  // Returning here keeps an unknown band from reading as "0" of the kind.
  if (!any_known) return {"?", 0, true, true};
  std::uint64_t of_kind = 0;
  std::uint64_t anonymous = 0;
  for (const Cell* cell : cells) {
    of_kind += number_under(cell->by_kind, *kind);
    anonymous += cell->anonymous;
  }
  // Anonymous tallies have no kind, so a kind's number is then only a lower bound.
  if (anonymous != 0) {
    return {of_kind != 0 ? "≥" + std::to_string(of_kind) : count_text(band), 0, false, true};
  }
  return {std::to_string(of_kind), 0, false, of_kind == 0};
}

std::map<std::string_view, std::map<std::uint64_t, std::uint64_t>> count_stuck_by_sector_and_ring(
    const RadarScreen& screen) {
  const FirstPlacedParties first(screen);
  std::map<std::string_view, std::map<std::uint64_t, std::uint64_t>> out;
  // The sector comes from the placed party but the ring from the stuck record; a slug with no
  // placed party is dropped.
  for (const Quiet& q : screen.stuck)
    if (const PlacedParty* party = first.find(q.slug)) ++out[party->sector][q.ring];
  return out;
}

std::map<std::uint64_t, std::uint64_t> count_stuck_by_ring(const RadarScreen& screen,
                                                           std::string_view sector) {
  auto all = count_stuck_by_sector_and_ring(screen);
  const auto it = all.find(sector);
  return it == all.end() ? std::map<std::uint64_t, std::uint64_t>{} : std::move(it->second);
}

std::map<std::uint64_t, std::uint64_t> count_inward_moves_by_ring(const RadarScreen& screen,
                                                                  std::string_view sector) {
  std::map<std::uint64_t, std::uint64_t> out;
  for (const Move& m : screen.moves) {
    // A move without a `from` is an arrival and counts; 1 to 2 counts, 4 to 3 does not.
    if (m.sector == sector && m.to >= 1 && (!m.from || *m.from < m.to)) ++out[m.to];
  }
  return out;
}

}  // namespace tavrin::decisions
