/*
 * Picks at most one action for each placed party and sorts them for the board. Steps of the party
 * and its members are gathered first, open deals are tried if there are none, and the earliest due
 * date wins. The index, the placements and `today` must belong together: slugs from the placements
 * are looked up in the index, and the positions found there are used on its analysis.
 */
#include "decisions/other_editions/naf_records/party_next_actions.h"

#include <algorithm>
#include <optional>
#include <string>

#include "decisions/other_editions/naf_records/map_board.h"
#include "decisions/other_editions/naf_records/naf_date.h"

namespace tavrin::decisions {
namespace {

// Points into the analysis instead of copying, so it is valid only while the analysis lives.
// `deal` stays null for a step from a party's own file.
struct Candidate {
  const std::optional<std::string>* next_step;
  const std::optional<std::string>* due;
  const std::optional<std::string>* next_step_talk;
  const std::string* deal = nullptr;
};

// The sort follows the numeric values of `When`, so renumbering them would reorder the board.
int when_rank(When when) {
  return static_cast<int>(when);
}

}  // namespace

std::vector<NextAction> party_next_actions(const MapAnalysis& analysis, std::string_view today) {
  const PartyIndex index = index_parties(analysis);
  return party_next_actions(index, today, placed_parties(index, today));
}

std::vector<NextAction> party_next_actions(const PartyIndex& index, std::string_view today,
                                           const std::vector<PlacedParty>& placed_today) {
  const MapAnalysis& analysis = *index.analysis;
  // An unreadable `today` becomes day 0, 1970-01-01, so due dates from then on count as `dated`.
  const std::int64_t today_day = naf_parse_date(today).value_or(0);
  std::vector<NextAction> out;
  for (const PlacedParty& placed : placed_today) {
    auto found = index.first_by_slug.find(placed.slug);
    if (found == index.first_by_slug.end()) continue;
    const PartyRecord& party = analysis.parties[found->second];

    // The party goes before its members, so its own step wins when due dates tie.
    std::vector<std::size_t> people{found->second};
    for (const std::string& member : placed.members)
      if (auto it = index.first_by_slug.find(member); it != index.first_by_slug.end())
        people.push_back(it->second);
    std::vector<Candidate> candidates;
    for (std::size_t i : people) {
      const PartyRecord& p = analysis.parties[i];
      if (p.next_step) candidates.push_back({&p.next_step, &p.due, &p.next_step_talk, nullptr});
    }
    if (candidates.empty()) {
      // The open deals that list the party or a member, each once, in deal order.
      std::vector<std::size_t> deals;
      for (std::size_t i : people) deals.insert(deals.end(), index.deals[i].begin(), index.deals[i].end());
      // `unique` drops neighbouring duplicates alone, so the sort has to come first.
      std::sort(deals.begin(), deals.end());
      deals.erase(std::unique(deals.begin(), deals.end()), deals.end());
      for (std::size_t d : deals) {
        const OpportunityRecord& deal = analysis.opportunities[d];
        if (deal.status == "open" && deal.next_step)
          candidates.push_back({&deal.next_step, &deal.due, &deal.next_step_talk, &deal.title});
      }
    }
    NextAction action;
    action.slug = placed.slug;
    action.name = placed.name;
    action.ring = placed.placement.ring;
    action.ring_name = placed.placement.ring_name;
    action.last_touch = placed.last_touch;
    if (candidates.empty()) {
      // This check applies to parties without a step; one with a step is listed without it.
      if (!party_may_contact(analysis, party, today)) continue;
      action.when = When::no_step;
      out.push_back(std::move(action));
      continue;
    }
    // A dated step beats an undated one, and the strict `<` leaves a tie with the earlier
    // candidate. Given undated, 2025-06-10 and 2025-06-01 in that order, the winner moves on twice
    // and ends at the third.
    const Candidate* winner = &candidates.front();
    for (const Candidate& c : candidates) {
      if (!c.due->has_value()) continue;
      if (!winner->due->has_value() || **c.due < **winner->due) winner = &c;
    }
    const auto due_day = winner->due->has_value() ? naf_parse_date(**winner->due) : std::nullopt;
    // A step due today is `dated`, as overdue needs an earlier day.
    action.when = !due_day ? When::undated : *due_day < today_day ? When::overdue : When::dated;
    action.next_step = *winner->next_step;
    action.due = *winner->due;
    action.next_step_talk = *winner->next_step_talk;
    if (winner->deal) action.deal = *winner->deal;
    out.push_back(std::move(action));
  }
  // Overdue and dated steps go by due date, the rest by ring with the higher ring first; the slug
  // settles ties.
  std::stable_sort(out.begin(), out.end(), [](const NextAction& a, const NextAction& b) {
    if (a.when != b.when) return when_rank(a.when) < when_rank(b.when);
    if (a.when == When::overdue || a.when == When::dated) {
      if (a.due != b.due) return a.due < b.due;
    } else if (a.ring != b.ring) {
      return a.ring > b.ring;
    }
    return a.slug < b.slug;
  });
  return out;
}

}  // namespace tavrin::decisions
