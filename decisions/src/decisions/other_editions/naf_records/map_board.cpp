/*
 * Turns an analysed map into what its board shows: next steps with their lateness, parties that
 * sit too long in a ring or went quiet, and ring changes since an earlier day. The overloads
 * taking a MapAnalysis build the index and the placements, then hand them to the overloads that do
 * the work, so one set of placements serves the stuck, quiet, movement and next-action parts.
 * Those placements must come from the same index and the same day as the date passed with them.
 * Dates are compared as text for sorting and for the window, and as day numbers for lateness and
 * spans.
 */
#include "decisions/other_editions/naf_records/map_board.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/naf_date.h"
#include "decisions/other_editions/naf_records/party_next_actions.h"
#include "time/civil.h"

namespace tavrin::decisions {
namespace {

std::string date_text(std::int64_t day) {
  const timefmt::Date date = timefmt::date_from_days(day).value_or(timefmt::Date{});
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// A slug missing from the index means the placements and the index do not belong together, so this
// throws instead of passing the party over.
const PartyRecord& placed_party_record(const PartyIndex& index, std::string_view slug) {
  auto it = index.first_by_slug.find(slug);
  if (it == index.first_by_slug.end()) throw std::logic_error("placed party exists");
  return index.analysis->parties[it->second];
}

bool has_line_by(const std::vector<LogLine>& entries, std::string_view from) {
  // Text comparison is enough because zero-padded year-month-day sorts in time order. A line dated
  // on `from` itself counts.
  return std::any_of(entries.begin(), entries.end(), [&](const LogLine& line) { return line.date <= from; });
}

}  // namespace

bool party_may_contact(const MapAnalysis& analysis, const PartyRecord& party, std::string_view today) {
  if (auto who = analysis.who.find(party.who); who != analysis.who.end() && who->second.do_not_contact)
    return false;
  if (party.not_now) {
    const auto not_now = naf_parse_date(*party.not_now);
    const auto day = naf_parse_date(today);
    // Strict, so the day itself is open again: with today 2025-06-01, a `not_now` of 2025-06-02
    // refuses and one of 2025-06-01 does not.
    if (not_now && day && *day < *not_now) return false;
  }
  const bool refused = std::any_of(party.log.begin(), party.log.end(), [](const LogLine& line) {
    return line.event == "unsubscribed" || line.event == "declined";
  });
  // A `not_now` still ahead has already returned above, so its presence here reopens contact after
  // a refusal; without one the refusal stands.
  if (refused) return party.not_now.has_value();
  return true;
}

Movement build_movement(const MapAnalysis& analysis, std::string_view from, std::string_view to) {
  const PartyIndex index = index_parties(analysis);
  return build_movement(index, from, to, placed_parties(index, to));
}

Movement build_movement(const PartyIndex& index, std::string_view from, std::string_view to,
                        const std::vector<PlacedParty>& placed_to) {
  const MapAnalysis& analysis = *index.analysis;
  std::map<std::string, PlacedParty, std::less<>> before;
  for (PlacedParty& p : placed_parties(index, from)) {
    // The key is copied out first, because `p` itself is moved from in the same call.
    std::string slug = p.slug;
    before.insert_or_assign(std::move(slug), std::move(p));
  }
  const MapScheme& scheme = *analysis.map_file.rings.scheme;
  Movement out;
  out.from = std::string(from);
  out.to = std::string(to);
  for (std::string_view sector : scheme.sectors)
    out.flows.push_back(SectorFlow{std::string(sector), 0, 0, 0});

  for (const PlacedParty& p : placed_to) {
    auto party = index.first_by_slug.find(p.slug);
    if (party == index.first_by_slug.end()) throw std::logic_error("placed party exists");
    // Having a placement on `from` does not prove the party was there, as parties without lines
    // are placed too. A line dated by then does, the party's own or a member's.
    bool existed = has_line_by(index.entries[party->second], from);
    for (std::size_t m = 0; !existed && m < p.members.size(); ++m)
      if (auto member = index.first_by_slug.find(p.members[m]); member != index.first_by_slug.end())
        existed = has_line_by(index.entries[member->second], from);
    std::optional<std::uint64_t> was;
    if (auto it = before.find(p.slug); existed && it != before.end()) {
      // Staying in the same ring is no move. A new party skips this test, so it is listed even in
      // ring 0.
      if (it->second.placement.ring == p.placement.ring) continue;
      was = it->second.placement.ring;
    }
    auto flow = std::find_if(out.flows.begin(), out.flows.end(),
                             [&](const SectorFlow& f) { return f.sector == p.sector; });
    // A party in a sector the scheme lacks adds to no flow, yet its move is still listed below.
    if (flow != out.flows.end()) {
      if (!was) {
        ++flow->new_;
      } else if (*was < p.placement.ring) {
        ++flow->moved_in;
      } else {
        ++flow->moved_out;
      }
    }
    out.moves.push_back(Move{p.slug, p.name, p.sector, was, p.placement.ring, p.placement.because});
  }
  std::stable_sort(out.moves.begin(), out.moves.end(), [](const Move& a, const Move& b) {
    if (a.to != b.to) return a.to > b.to;
    return a.slug < b.slug;
  });
  return out;
}

Board build_board(const MapAnalysis& analysis, std::string_view today, std::int64_t past_days) {
  const PartyIndex index = index_parties(analysis);
  return build_board(index, today, past_days, placed_parties(index, today));
}

Board build_board(const PartyIndex& index, std::string_view today, std::int64_t past_days,
                  const std::vector<PlacedParty>& placed_today) {
  const MapAnalysis& analysis = *index.analysis;
  const std::int64_t day = naf_parse_date(today).value_or(0);
  auto overdue = [&](const std::optional<std::string>& due) {
    if (!due) return false;
    auto d = naf_parse_date(*due);
    // Strictly before today: a step due today is not late, nor is one with a missing or unreadable
    // date.
    return d && *d < day;
  };
  Board board;
  board.today = std::string(today);

  std::map<std::string_view, bool, std::less<>> may_contact;  // by slug, of the first party with it
  auto contactable = [&](const PartyRecord& party) {
    // The `true` is a placeholder, replaced at once for a new slug; later questions about that
    // slug skip the log scan.
    auto [it, fresh] = may_contact.try_emplace(party.slug, true);
    if (fresh) it->second = party_may_contact(analysis, party, today);
    return it->second;
  };
  for (const PartyRecord& party : analysis.parties) {
    if (!party.next_step) continue;
    auto it = analysis.who.find(party.who);
    // Contact is asked directly, not through the cache, because a second party with the same slug
    // has its own log and `not_now`.
    board.due.push_back(Due{party.file, it != analysis.who.end() ? it->second.name : party.slug,
                            *party.next_step, party.due, overdue(party.due),
                            party_may_contact(analysis, party, today), party.next_step_talk,
                            party.next_step_by});
  }
  for (const OpportunityRecord& deal : analysis.opportunities) {
    if (deal.status != "open" || !deal.next_step) continue;
    // One party that may not be contacted blocks the whole deal; slugs naming no party have no
    // say.
    bool may = true;
    for (const std::string& slug : deal.parties)
      if (auto it = index.first_by_slug.find(slug); it != index.first_by_slug.end())
        may = may && contactable(analysis.parties[it->second]);
    board.due.push_back(Due{deal.file, deal.title, *deal.next_step, deal.due, overdue(deal.due), may,
                            deal.next_step_talk, deal.next_step_by});
  }
  std::stable_sort(board.due.begin(), board.due.end(), [](const Due& a, const Due& b) {
    // Dated steps come before undated ones. Equal dates keep the order of insertion, so parties'
    // steps precede deals'.
    if (a.due.has_value() != b.due.has_value()) return a.due.has_value();
    if (a.due) return *a.due < *b.due;
    return a.title < b.title;
  });
  for (const Due& due : board.due) {
    // A step that names nobody counts as the person's own.
    if (due.next_step_by && *due.next_step_by != "person") continue;
    ++board.yours;
    if (due.overdue) ++board.yours_late;
  }

  for (const PlacedParty& p : placed_today) {
    const std::uint64_t ring = p.placement.ring;
    if (ring < 1 || ring > 4 || !p.days_in_ring || *p.days_in_ring <= 21) continue;
    if (!contactable(placed_party_record(index, p.slug))) continue;
    board.stuck.push_back(Quiet{p.slug, p.name, ring, p.last_touch, p.days_in_ring});
  }
  for (const PlacedParty& p : placed_today) {
    if (p.placement.ring < 2 || !contactable(placed_party_record(index, p.slug))) continue;
    std::optional<std::int64_t> days;
    // Without a readable last touch the party is listed with no day count; otherwise 30 days is
    // still fine and 31 is quiet.
    if (p.last_touch)
      if (auto touched = naf_parse_date(*p.last_touch)) {
        days = day - *touched;
        if (*days <= 30) continue;
      }
    board.quiet.push_back(Quiet{p.slug, p.name, p.placement.ring, p.last_touch, days});
  }

  // The window may cross a month: 2026-03-10 less 14 days gives 2026-02-24.
  const std::string from = date_text(day - past_days);
  board.past = build_movement(index, from, today, placed_today);
  board.by_party = party_next_actions(index, today, placed_today);
  return board;
}

}  // namespace tavrin::decisions
