// The records of a map's screen: the summary (where everybody stands on a date: placed parties,
// a grid of counted cells, ring totals and the map file's own texts) and the board (the due next
// steps, who went quiet or got stuck, what moved and each party's next action). Each record is
// described once, in the order it is written; absent next-step keys, a path's absent `via` and
// `through`, empty `paths` and the "growth" profile are left out of the written form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/lede.h"
#include "decisions/other_editions/naf_records/log_lines.h"
#include "decisions/other_editions/naf_records/map_count.h"
#include "decisions/other_editions/naf_records/map_file.h"
#include "decisions/other_editions/naf_records/map_rings.h"
#include "decisions/other_editions/naf_records/problem.h"
#include "decisions/other_editions/naf_records/ring_placement.h"
#include "decisions/other_editions/naf_records/who_record.h"

namespace tavrin::decisions {

// One way in to a party through a connection of the map's team.
struct PathIn {
  std::string member;
  std::string network;
  Degree degree = Degree::first;
  std::optional<std::string> via;
  std::optional<std::string> through;  // the organisation's person it goes through
  Citation source;
  friend bool operator==(const PathIn&, const PathIn&) = default;
};
template <class V>
void describe(V& v, PathIn& r) {
  using codec::field;
  v.record("PathIn");
  v(field("member", r.member));
  v(field("network", r.network));
  v(field("degree", r.degree));
  v(field("via", r.via).skip_if_none());
  v(field("through", r.through).skip_if_none());
  v(field("source", r.source));
}

// One party or organisation as placed on a date; an organisation carries its people.
struct PlacedParty {
  std::string slug;
  std::string name;
  std::string kind;
  std::string sector;
  std::optional<std::string> owner;
  std::string value;  // "free", "paying", "commercial" or "unknown"
  Placement placement;
  std::vector<std::string> members;
  std::optional<std::string> last_touch;
  std::optional<std::int64_t> days_in_ring;
  std::optional<std::string> next_step;
  std::optional<std::string> due;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> next_step_by;
  std::vector<PathIn> paths;
  friend bool operator==(const PlacedParty&, const PlacedParty&) = default;
};
template <class V>
void describe(V& v, PlacedParty& r) {
  using codec::field;
  v.record("PlacedParty");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("kind", r.kind));
  v(field("sector", r.sector));
  v(field("owner", r.owner));
  v(field("value", r.value));
  v(field("placement", r.placement));
  v(field("members", r.members));
  v(field("last_touch", r.last_touch));
  v(field("days_in_ring", r.days_in_ring));
  v(field("next_step", r.next_step).skip_if_none());
  v(field("due", r.due).skip_if_none());
  v(field("next_step_talk", r.next_step_talk).skip_if_none());
  v(field("next_step_by", r.next_step_by).skip_if_none());
  v(field("paths", r.paths).skip_if_empty());
}

// Money per month, by currency.
struct Money {
  std::map<std::string, double> monthly;
  friend bool operator==(const Money&, const Money&) = default;
};
template <class V>
void describe(V& v, Money& r) {
  v.record("Money");
  v(codec::field("monthly", r.monthly));
}

// One sector in one ring of the summary's grid.
struct Cell {
  std::string sector;
  std::uint64_t ring = 0;
  std::uint64_t parties = 0;
  std::uint64_t anonymous = 0;  // sum of the tallied counts
  Count count;
  bool watched = false;
  std::uint64_t free = 0;
  std::uint64_t paying = 0;
  Money value;
  std::vector<std::string> slugs;
  std::map<std::string, std::uint64_t> by_owner;
  std::map<std::string, std::uint64_t> by_kind;
  friend bool operator==(const Cell&, const Cell&) = default;
};
template <class V>
void describe(V& v, Cell& r) {
  using codec::field;
  v.record("Cell");
  v(field("sector", r.sector));
  v(field("ring", r.ring));
  v(field("parties", r.parties));
  v(field("anonymous", r.anonymous));
  v(field("count", r.count));
  v(field("watched", r.watched));
  v(field("free", r.free));
  v(field("paying", r.paying));
  v(field("value", r.value));
  v(field("slugs", r.slugs));
  v(field("by_owner", r.by_owner));
  v(field("by_kind", r.by_kind));
}

struct Summary {
  std::string map;
  std::string name;
  std::string as_of;
  std::vector<Ring> rings;
  std::vector<std::string> sectors;
  std::vector<Cell> cells;  // sector by sector, ring by ring within a sector
  std::vector<Count> ring_totals;
  std::optional<std::uint64_t> market_estimate;
  std::optional<Market> market;
  std::vector<Market> markets;
  std::optional<Lede> lede;
  std::vector<PlacedParty> parties;
  std::map<std::string, std::string, std::less<>> maturity;
  std::optional<std::vector<std::string>> shared;
  Problems problems;
  std::string profile;  // the scheme's name
  friend bool operator==(const Summary&, const Summary&) = default;
};
template <class V>
void describe(V& v, Summary& r) {
  using codec::field;
  v.record("Summary");
  v(field("map", r.map));
  v(field("name", r.name));
  v(field("as_of", r.as_of));
  v(field("rings", r.rings));
  v(field("sectors", r.sectors));
  v(field("cells", r.cells));
  v(field("ring_totals", r.ring_totals));
  v(field("market_estimate", r.market_estimate));
  v(field("market", r.market));
  v(field("markets", r.markets));
  v(field("lede", r.lede));
  v(field("parties", r.parties));
  v(field("maturity", r.maturity));
  v(field("shared", r.shared));
  v(field("problems", r.problems));
  v(field("profile", r.profile).skip_if([](const std::string& p) { return p == "growth"; }));
}

// One next step of a party or an open deal.
struct Due {
  std::string file;
  std::string title;
  std::string next_step;
  std::optional<std::string> due;
  bool overdue = false;
  bool may_contact = true;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> next_step_by;
  friend bool operator==(const Due&, const Due&) = default;
};
template <class V>
void describe(V& v, Due& r) {
  using codec::field;
  v.record("Due");
  v(field("file", r.file));
  v(field("title", r.title));
  v(field("next_step", r.next_step));
  v(field("due", r.due));
  v(field("overdue", r.overdue));
  v(field("may_contact", r.may_contact));
  v(field("next_step_talk", r.next_step_talk).skip_if_none());
  v(field("next_step_by", r.next_step_by).skip_if_none());
}

// A party of the board's quiet or stuck list; `days` since the last touch, or in the ring.
struct Quiet {
  std::string slug;
  std::string name;
  std::uint64_t ring = 0;
  std::optional<std::string> last_touch;
  std::optional<std::int64_t> days;
  friend bool operator==(const Quiet&, const Quiet&) = default;
};
template <class V>
void describe(V& v, Quiet& r) {
  using codec::field;
  v.record("Quiet");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("ring", r.ring));
  v(field("last_touch", r.last_touch));
  v(field("days", r.days));
}

// A party whose ring changed in the window, or that is new (no `from`).
struct Move {
  std::string slug;
  std::string name;
  std::string sector;
  std::optional<std::uint64_t> from;
  std::uint64_t to = 0;
  std::optional<LogLine> because;
  friend bool operator==(const Move&, const Move&) = default;
};
template <class V>
void describe(V& v, Move& r) {
  using codec::field;
  v.record("Move");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("sector", r.sector));
  v(field("from", r.from));
  v(field("to", r.to));
  v(field("because", r.because));
}

struct SectorFlow {
  std::string sector;
  std::uint64_t moved_in = 0;
  std::uint64_t moved_out = 0;
  std::uint64_t new_ = 0;  // written "new"
  friend bool operator==(const SectorFlow&, const SectorFlow&) = default;
};
template <class V>
void describe(V& v, SectorFlow& r) {
  using codec::field;
  v.record("SectorFlow");
  v(field("sector", r.sector));
  v(field("moved_in", r.moved_in));
  v(field("moved_out", r.moved_out));
  v(field("new", r.new_));
}

struct Movement {
  std::string from;
  std::string to;
  std::vector<Move> moves;
  std::vector<SectorFlow> flows;  // one per scheme sector, in the scheme's order
  friend bool operator==(const Movement&, const Movement&) = default;
};
template <class V>
void describe(V& v, Movement& r) {
  using codec::field;
  v.record("Movement");
  v(field("from", r.from));
  v(field("to", r.to));
  v(field("moves", r.moves));
  v(field("flows", r.flows));
}

struct Board {
  std::string today;
  std::vector<Due> due;
  std::uint64_t yours = 0;
  std::uint64_t yours_late = 0;
  std::vector<Quiet> quiet;
  std::vector<Quiet> stuck;
  Movement past;
  std::vector<NextAction> by_party;
  friend bool operator==(const Board&, const Board&) = default;
};
template <class V>
void describe(V& v, Board& r) {
  using codec::field;
  v.record("Board");
  v(field("today", r.today));
  v(field("due", r.due));
  v(field("yours", r.yours));
  v(field("yours_late", r.yours_late));
  v(field("quiet", r.quiet));
  v(field("stuck", r.stuck));
  v(field("past", r.past));
  v(field("by_party", r.by_party));
}

struct MapScreen {
  Summary summary;
  Board board;
  friend bool operator==(const MapScreen&, const MapScreen&) = default;
};
template <class V>
void describe(V& v, MapScreen& r) {
  using codec::field;
  v.record("MapScreen");
  v(field("summary", r.summary));
  v(field("board", r.board));
}

}  // namespace tavrin::decisions
