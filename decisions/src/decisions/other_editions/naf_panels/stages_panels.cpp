/*
 * Builds the JSON for the stages view, one entry per ring outside ring 0, in ring order. For each
 * ring it adds up the cells of the considered sectors, sorts the named people, counts arrivals and
 * phrases what is missing. The bars come in a second pass, since their scale needs the largest
 * number of all stages. The sector and kind filters narrow counts, rows and arrivals alike, so a
 * stage's figures stay comparable with each other.
 */
#include "decisions/other_editions/naf_panels/stages_panels.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_ask/map_party_page.h"
#include "decisions/other_editions/naf_draw/entry.h"
#include "decisions/other_editions/naf_draw/radar/radar_counts.h"
#include "decisions/other_editions/naf_draw/radar/sector_label.h"
#include "decisions/other_editions/naf_panels/board_utils.h"
#include "decisions/other_editions/naf_panels/radar_panels.h"
#include "decisions/other_editions/naf_panels/view_records.h"
#include "text/case.h"

namespace tavrin::decisions {
namespace {

using json = nlohmann::json;

// One ring's count over the sectors considered, with the kind filter applied.
struct StageCount {
  Count count;
  std::vector<std::string> not_counted;  // sector keys
};

// Adds up the sectors first, which settles how sure the number is, then replaces the number by the
// kind's share if a kind is given.
StageCount stage_count(const Summary& summary, std::span<const std::string> sectors, std::uint64_t ring,
                       const std::optional<std::string>& kind) {
  StageCount out;
  std::vector<Count> counts;
  std::vector<const Cell*> found;
  for (const std::string& sector : sectors) {
    const Cell* cell = summary_cell(summary, sector, ring);
    // A sector without a cell goes in as unknown, so the total becomes a lower bound: 3 and a
    // missing cell give at least 3.
    counts.push_back(cell ? cell->count : Count::unknown());
    if (cell) found.push_back(cell);
    // A missing cell and a cell with an unknown count are both reported as not counted. A known
    // zero is not.
    if (!cell || cell->count.state() == Count::State::unknown) out.not_counted.push_back(sector);
  }
  out.count = sum_estimates(counts);
  // When no sector has a number the count stays unknown; a breakdown by kind cannot make it known.
  if (kind && out.count.n()) {
    std::uint64_t n = 0;
    bool lower_bound = out.count.state() == Count::State::at_least;
    for (const Cell* cell : found) {
      if (const auto it = cell->by_kind.find(*kind); it != cell->by_kind.end()) n += it->second;
      // Anonymous people may be of the chosen kind, so they turn the result into a lower bound: 90
      // press and 9 anonymous give at least 90. A cell that does not list the kind adds 0.
      lower_bound = lower_bound || cell->anonymous != 0;
    }
    out.count = lower_bound ? Count::at_least(n) : Count::exact(n);
  }
  return out;
}

// The map words' hint for the ring, else its event words.
std::optional<std::string> ring_hint(const Ring& ring, const SchemeWords& words) {
  // The descriptions may be fewer than the rings; a ring past their end uses its events instead.
  if (words.ring_descriptions && ring.index < words.ring_descriptions->size())
    return (*words.ring_descriptions)[ring.index];
  if (ring.events.empty()) return std::nullopt;
  std::vector<std::string> events;
  // Taken by value, because the underscores are replaced in the copy and the ring must stay
  // unchanged.
  for (std::string event : ring.events) {
    std::ranges::replace(event, '_', ' ');
    events.push_back(std::move(event));
  }
  return fmt::format("{}", fmt::join(events, ", "));
}

}  // namespace

json build_stages_panels(const ViewOpts& options, const SchemeWords& words, const UiLocale& locale,
                         const MapScreen& view, const std::set<std::string>& open_subjects) {
  const Summary& summary = view.summary;
  const std::optional<std::string>& sector = options.sector;
  const std::optional<std::string>& kind = options.kind;
  // A chosen sector is considered alone, so the others can no longer make its count a lower bound.
  const std::vector<std::string> considered = sector ? std::vector<std::string>{*sector} : summary.sectors;

  std::vector<ViewToggle> sectors{{std::nullopt, "All sectors", !sector}};
  for (const std::string& key : summary.sectors)
    sectors.push_back({key, radar_kind_label(key, words.sector_labels), sector == key});

  // These pointers lead into `view`, which outlives them. Ring 0 is skipped here and appears only
  // in the footer.
  std::vector<const Ring*> rings;
  for (const Ring& ring : summary.rings)
    if (ring.index != 0) rings.push_back(&ring);
  std::ranges::stable_sort(rings, [](const Ring* a, const Ring* b) { return a->index < b->index; });

  const std::vector<std::string> needs_you(open_subjects.begin(), open_subjects.end());
  const MapLabels labels{words.sector_labels, words.kind_labels_singular};
  std::vector<json> stages;
  // Runs parallel to `stages`, one number for each entry, so that the bars can be worked out once
  // all are known.
  std::vector<std::optional<std::uint64_t>> numbers;
  for (const Ring* ring : rings) {
    const StageCount counted = stage_count(summary, considered, ring->index, kind);
    const auto n = counted.count.n();
    std::vector<RingRow> rows =
        map_ring_rows(summary.parties, ring->index, kind, sector, needs_you, view.board.today, labels);
    // Those who need the person come first, then the late ones, then by name without regard to
    // case. Rows that tie in all three keep the order they came in.
    std::ranges::stable_sort(rows, [](const RingRow& a, const RingRow& b) {
      if (a.needs_you != b.needs_you) return a.needs_you;
      if (a.late != b.late) return a.late;
      return text::to_lower(a.name) < text::to_lower(b.name);
    });
    // Counts inward moves that end in this ring, with a newcomer coming from ring 0. A move from 1
    // to 3 counts at ring 3 and not at ring 2.
    const auto moved_in = std::ranges::count_if(view.board.past.moves, [&](const Move& move) {
      if (move.to != ring->index || move.from.value_or(0) >= move.to) return false;
      if (sector && move.sector != *sector) return false;
      if (!kind) return true;
      // A move does not say its party's kind here, so the kind is looked up by slug. A party no
      // longer placed on the map is not found and drops out while a kind filter is on.
      const PlacedParty* party = nullptr;
      for (const PlacedParty& p : summary.parties)
        if (p.slug == move.slug) {
          party = &p;
          break;
        }
      return party && party->kind == *kind;
    });
    std::vector<std::string> uncounted_labels;
    for (const std::string& key : counted.not_counted)
      uncounted_labels.push_back(radar_kind_label(key, words.sector_labels));

    // The key "n" is written even for an unknown count, with null as its value.
    json stage{{"ring", ring->index},
               {"name", ring->name},
               {"events", ring->events},
               {"count", {{"state", count_state_word(counted.count.state())}, {"n", n ? json(*n) : json()}}},
               {"count_label", count_text(counted.count)},
               {"moved_in", moved_in},
               {"moved_in_text", moved_in > 0 ? json(fmt::format("+{} this week", moved_in)) : json()},
               {"not_counted", counted.not_counted}};
    const auto hint = ring_hint(*ring, words);
    stage["hint"] = hint ? json(*hint) : json();
    stage["not_counted_text"] =
        uncounted_labels.empty()
            ? json()
            : json(fmt::format("Not counted: {}, no source connected.", fmt::join(uncounted_labels, ", ")));
    // The check also protects the subtraction, which is unsigned and would wrap round if more
    // people were named than counted.
    if (n && rows.size() < *n) {
      const std::uint64_t more = *n - rows.size();
      stage["more_not_named"] = more;
      stage["more_not_named_text"] = fmt::format("and {} more not named", more);
    } else {
      stage["more_not_named"] = json();
      stage["more_not_named_text"] = json();
    }
    put_party_rows(stage, rows);
    stages.push_back(std::move(stage));
    numbers.push_back(n);
  }

  std::uint64_t most = 0;
  for (const auto& n : numbers) most = std::max(most, n.value_or(0));
  for (std::size_t i = 0; i < stages.size(); ++i) {
    // A logarithmic scale keeps small stages visible beside large ones: with 9 and 99 the bar is
    // log 10 / log 100 = 0.5. Adding 1 lets a count of 0 give a bar of 0. When the largest is 0
    // the divisor would be log 1 = 0, so that case is set apart.
    const double bar = most > 0 ? std::log(static_cast<double>(numbers[i].value_or(0)) + 1) /
                                      std::log(static_cast<double>(most) + 1)
                                : 0.0;
    stages[i]["bar"] = json_number(bar);
  }

  // The map's own name for the radar view is preferred; the general text stands in when the words
  // have none.
  const auto map_view =
      std::ranges::find(words.view_labels, std::string("map"), &std::pair<std::string, std::string>::first);
  const std::string view_label =
      map_view != words.view_labels.end() ? map_view->second : i18n_text("map", "view_radar", {}, locale);
  json panels = json::object();
  put_toggles(panels, "sectors", sectors);
  put_toggles(panels, "kinds", kind_toggles("Everyone", kind, words));
  panels["stages"] = stages;
  panels["footer"] =
      fmt::format("{} is the market; it stays on the {}.", ring_name(summary.rings, 0), view_label);
  return panels;
}

}  // namespace tavrin::decisions
