// Test helpers (tests only): a growth map's screen put together in code, so each panel test
// shows only the cells, parties, moves and next steps that matter to it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_records/map_rings.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions::panel_tests {

// The growth scheme's rings (Unaware, Touched, Engaged, ... Ambassador), two sectors, on `today`.
inline MapScreen growth_screen(std::string today = "2026-03-10") {
  MapScreen screen;
  screen.summary.map = "acme";
  screen.summary.as_of = today;
  screen.summary.rings = scheme_rings(growth_map_scheme()).rings;
  screen.summary.sectors = {"organic", "paid"};
  screen.board.today = std::move(today);
  return screen;
}

inline SchemeWords brimlo_words_for_tests() {
  return *map_scheme_words(Edition::brimlo);
}

inline Cell& add_cell(MapScreen& screen, std::string sector, std::uint64_t ring, Count count) {
  Cell cell;
  cell.sector = std::move(sector);
  cell.ring = ring;
  cell.count = count;
  screen.summary.cells.push_back(std::move(cell));
  return screen.summary.cells.back();
}

inline PlacedParty& add_placed(MapScreen& screen, std::string slug, std::string name, std::string sector,
                               std::uint64_t ring, std::string kind = "customer") {
  PlacedParty party;
  party.slug = std::move(slug);
  party.name = std::move(name);
  party.sector = std::move(sector);
  party.kind = std::move(kind);
  party.placement.ring = ring;
  screen.summary.parties.push_back(std::move(party));
  return screen.summary.parties.back();
}

// A log line as the reason of a move.
inline LogLine move_reason(std::string date, std::string what, std::string scheme = "said",
                           std::string reference = "Ana") {
  LogLine line;
  line.date = std::move(date);
  line.event = "met";
  line.what = std::move(what);
  line.source = Citation{std::move(scheme), std::move(reference), std::nullopt};
  return line;
}

inline Move& add_move(MapScreen& screen, std::string slug, std::string name,
                      std::optional<std::uint64_t> from, std::uint64_t to, std::string sector = "organic",
                      std::optional<LogLine> because = std::nullopt) {
  screen.board.past.moves.push_back(
      Move{std::move(slug), std::move(name), std::move(sector), from, to, std::move(because)});
  return screen.board.past.moves.back();
}

}  // namespace tavrin::decisions::panel_tests
