// How far a growth map's written plan has come: the next plan steps in plain words, one row
// per sector with its standing and live bets, every bet of the map, the reviews that are due
// and the faults found in the plan's files. Computed afresh from a notes snapshot; reads and
// writes no files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/bet_record.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

struct SectorPlan {
  std::string sector;
  std::optional<std::string> standing;  // "focus", "active" or "parked", from strategy.md
  std::optional<std::string> why;
  std::vector<std::string> live;  // slugs of the sector's live bets, in bet order
  friend bool operator==(const SectorPlan&, const SectorPlan&) = default;
};
template <class V>
void describe(V& v, SectorPlan& r) {
  using codec::field;
  v.record("SectorPlan");
  v(field("sector", r.sector));
  v(field("standing", r.standing));
  v(field("why", r.why));
  v(field("live", r.live));
}

// A live bet whose earliest review date has come.
struct ReviewDue {
  std::string bet;
  std::string date;  // as written
  friend bool operator==(const ReviewDue&, const ReviewDue&) = default;
};
template <class V>
void describe(V& v, ReviewDue& r) {
  using codec::field;
  v.record("ReviewDue");
  v(field("bet", r.bet));
  v(field("date", r.date));
}

struct Plan {
  std::vector<std::string> todo;    // the next plan steps, in plan order
  std::vector<SectorPlan> sectors;  // all six growth sectors, in the scheme's order
  std::vector<Bet> bets;            // in path order
  std::vector<ReviewDue> reviews_due;
  Problems problems;  // none carries a line
  friend bool operator==(const Plan&, const Plan&) = default;
};
template <class V>
void describe(V& v, Plan& r) {
  using codec::field;
  v.record("Plan");
  v(field("todo", r.todo));
  v(field("sectors", r.sectors));
  v(field("bets", r.bets));
  v(field("reviews_due", r.reviews_due));
  v(field("problems", r.problems));
}

// The plan of the growth map `map` as of the date `as_of` ("YYYY-MM-DD"; one that does not read
// leaves no review due). None when the map folder has no map.md.
std::optional<Plan> growth_plan(const NotesSnapshot& notes, std::string_view map, std::string_view as_of);

}  // namespace tavrin::decisions
