/*
 * Builds the words of the bets panel from a plan that has already been read. build_bets_panel
 * orders the sectors by standing, then goes through the plan's bets for each sector and makes a
 * line for those the sector lists as live. A sector left without lines gets a text in their place,
 * and a closing note depends on the steps the plan still has to do. Whether a review is due is not
 * worked out here but taken from the plan's `reviews_due`.
 */
#include "decisions/other_editions/naf_records/bets_panel.h"

#include <algorithm>
#include <ranges>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/name_and_date_text.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/radar/sector_label.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kCatalog = "map";

// Focus sectors first, parked ones last, the rest between.
int standing_rank(const std::optional<std::string>& standing) {
  if (standing == "focus") return 0;
  if (standing == "parked") return 2;
  return 1;
}

// Stands in for a missing title: `try-cold-EMAIL` becomes "Try Cold Email".
std::string title_from_slug(std::string_view slug) {
  std::string spaced(slug);
  std::ranges::replace(spaced, '-', ' ');
  return title_case_words(spaced);
}

}  // namespace

BetsPanel build_bets_panel(const Plan& plan, const SchemeWords& words, std::string_view today,
                           const UiLocale& locale) {
  auto text = [&](std::string_view key, std::vector<PlaceholderPair> pairs = {}) {
    return i18n_text(kCatalog, key, pairs, locale);
  };
  auto review_text = [&](std::string_view key, std::string_view date) {
    return text(key, {{"date", english_date_label(date, today)}});
  };

  // Pointers are sorted so that the plan itself stays untouched; they are valid only as long as
  // `plan.sectors` is. The sort has to be stable to keep the plan's order among sectors of equal
  // rank.
  std::vector<const SectorPlan*> order;
  for (const SectorPlan& s : plan.sectors) order.push_back(&s);
  std::ranges::stable_sort(order, {}, [](const SectorPlan* s) { return standing_rank(s->standing); });

  BetsPanel panel;
  panel.heading = text("bets_heading");
  for (const SectorPlan* sector : order) {
    BetsRow row;
    row.sector = sector->sector;
    row.sector_title = radar_kind_label(sector->sector, words.sector_labels);
    row.standing = sector->standing;
    if (sector->standing == "focus") row.standing_label = text("bets_focus");
    if (sector->standing == "parked") row.standing_label = text("bets_parked");
    for (const Bet& bet : plan.bets) {
      if (std::ranges::find(sector->live, bet.slug) == sector->live.end()) continue;
      BetLine line{bet.slug, bet.file, bet.title ? *bet.title : title_from_slug(bet.slug), {}, false};
      // A due review goes before the bet's own dates. With reviews on 1 Mar and 1 Jun and today 15
      // Mar, the line names 1 Mar from `reviews_due`, where the search below would pick 1 Jun.
      const auto due = std::ranges::find(plan.reviews_due, bet.slug, &ReviewDue::bet);
      if (due != plan.reviews_due.end()) {
        line.when = review_text("bets_review_due", due->date);
        line.due = true;
      } else if (!bet.review.empty()) {
        // The first review not yet past, by plain text comparison, else the last one.
        const auto next = std::ranges::find_if(bet.review, [&](const std::string& d) { return d >= today; });
        // A review dated today still counts as coming. `back()` is valid because this branch is
        // entered only with at least one date.
        line.when = review_text("bets_review_on", next != bet.review.end() ? *next : bet.review.back());
      } else {
        line.when = text("bets_no_review");
      }
      row.bets.push_back(std::move(line));
    }
    if (row.bets.empty()) {
      if (sector->standing == "parked") {
        // A reason of blanks counts as none and gives the plain parked text, not one with an empty
        // reason.
        const std::string_view why = sector->why ? text::trim(*sector->why) : std::string_view();
        row.empty = why.empty() ? text("bets_parked") : text("bets_parked_why", {{"why", std::string(why)}});
      } else {
        row.empty = text("bets_none");
      }
    }
    panel.rows.push_back(std::move(row));
  }
  if (!plan.todo.empty()) {
    // One bet of any status, or one sector with a standing, is enough for the plan to count as
    // started.
    const bool started = !plan.bets.empty() || std::ranges::any_of(plan.sectors, [](const SectorPlan& s) {
      return s.standing.has_value();
    });
    panel.note = text(started ? "bets_plan_unfinished" : "bets_no_plan");
  }
  return panel;
}

}  // namespace tavrin::decisions
