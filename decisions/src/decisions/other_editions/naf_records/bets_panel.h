// The words of the bets panel beside a growth map's radar: one row per sector of the plan, focus
// sectors first and parked ones last, with the sector's live bets and when each is reviewed next,
// and a note while the plan is not finished. Pure; every plan gives a panel.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_records/growth_plan.h"

namespace tavrin::decisions {

struct SchemeWords;

struct BetLine {
  std::string slug;
  std::string file;
  std::string title;
  std::string when;  // the next review in words
  bool due = false;
  // Where the page opens the bet from; the panel leaves it to the caller, which knows the vault.
  std::optional<std::string> path{};
  friend bool operator==(const BetLine&, const BetLine&) = default;
};
template <class V>
void describe(V& v, BetLine& r) {
  using codec::field;
  v.record("BetLine");
  v(field("slug", r.slug));
  v(field("file", r.file));
  v(field("title", r.title));
  v(field("when", r.when));
  v(field("due", r.due));
  v(field("path", r.path).skip_if_none());
}

struct BetsRow {
  std::string sector;
  std::string sector_title;
  std::optional<std::string> standing;
  std::optional<std::string> standing_label;
  std::vector<BetLine> bets;
  std::optional<std::string> empty;  // only for a row without bet lines
  friend bool operator==(const BetsRow&, const BetsRow&) = default;
};
template <class V>
void describe(V& v, BetsRow& r) {
  using codec::field;
  v.record("BetsRow");
  v(field("sector", r.sector));
  v(field("sector_title", r.sector_title));
  v(field("standing", r.standing));
  v(field("standing_label", r.standing_label));
  v(field("bets", r.bets));
  v(field("empty", r.empty));
}

struct BetsPanel {
  std::string heading;
  std::vector<BetsRow> rows;
  std::optional<std::string> note;
  friend bool operator==(const BetsPanel&, const BetsPanel&) = default;
};
template <class V>
void describe(V& v, BetsPanel& r) {
  using codec::field;
  v.record("BetsPanel");
  v(field("heading", r.heading));
  v(field("rows", r.rows));
  v(field("note", r.note));
}

// The panel of `plan` seen on `today` ("YYYY-MM-DD"), in the "map" texts of `locale`; only the
// sectors' labels are read from `words`. Review dates are written short in English ("1 Mar",
// "1 Mar 2027" in another year); one that is not a date is shown as written.
BetsPanel build_bets_panel(const Plan& plan, const SchemeWords& words, std::string_view today,
                           const UiLocale& locale);

}  // namespace tavrin::decisions
