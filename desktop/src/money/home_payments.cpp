/*
 * Turns the commitment table of the ledger text into the JSON rows of the regular payments list,
 * plus the line for the verified savings total. Each row is matched to an item page, its yearly
 * cost is worded by cadence and its free-text status becomes a short decision. The matching and
 * wording helpers work by trying rules in order, so moving a rule changes which one wins. Wording
 * comes from the locale's word table, and text that fits no rule for status is shown as it was
 * written.
 */
#include "money/home_payments.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_chart/outline.h"
#include "decisions/money_chart/round_document.h"
#include "decisions/money_round/ask_text.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"
#include "money/money_files.h"
#include "money/money_home.h"
#include "money/money_word.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::desktop::money {
namespace {

using decisions::CommitmentRow;
using nlohmann::json;

// "Netflix Premium" gives "netflix-premium".
std::string name_slug(std::string_view name) {
  std::string slug;
  // A run of other characters is only remembered here, and the dash is written when the next
  // letter or digit arrives. That keeps dashes off both ends and makes one dash of a whole run.
  // Bytes outside a-z and 0-9 count as a gap, so "Café Nero" gives "caf-nero".
  bool gap = false;
  for (char c : text::to_lower(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !slug.empty()) slug += '-';
      gap = false;
      slug += c;
    } else {
      gap = true;
    }
  }
  return slug;
}

json item_of(const CommitmentRow& c, const HomeInputs& in) {
  const auto slug_is = [&](std::string_view slug) {
    const auto it = std::ranges::find(in.items, slug, &std::pair<std::string, std::string>::first);
    return it == in.items.end() ? json(nullptr) : json(it->first);
  };
  // The link is cut to its file name without the extension, so "items/gym-card.md" looks for
  // "gym-card". A link to no known item is not an error; the search goes on by name.
  if (c.link) {
    std::string_view last = *c.link;
    if (const auto slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
    if (last.ends_with(".md")) last.remove_suffix(3);
    if (json found = slug_is(last); !found.is_null()) return found;
  }
  const std::string name = text::to_lower(c.name);
  for (const auto& [slug, vendor] : in.items)
    if (text::to_lower(vendor) == name) return slug;
  if (json found = slug_is(name_slug(c.name)); !found.is_null()) return found;
  for (const auto& [slug, vendor] : in.items) {
    // An empty vendor is found inside any name, so without this skip such an item would claim
    // whatever commitment got this far.
    if (vendor.empty()) continue;
    const std::string v = text::to_lower(vendor);
    if (v.find(name) != std::string::npos || name.find(v) != std::string::npos) return slug;
  }
  return nullptr;
}

std::string commitment_amount_text(const CommitmentRow& c, const decisions::UiLocale& locale) {
  // With no yearly figure there is nothing to divide, and the cadence text stands in for the
  // amount.
  if (!c.yearly_cents) return std::string(text::trim(c.cadence));
  const std::int64_t y = *c.yearly_cents;
  const auto a = [&](std::int64_t cents) { return decisions::format_money_amount(cents, locale.language); };
  const std::string cadence = text::to_lower(c.cadence);
  // The detail is what follows the first comma, cut from the original text so that it keeps its
  // capitals. It is used for yearly and unrecognised cadences; the monthly, quarterly and weekly
  // wordings leave it out.
  const auto comma = c.cadence.find(',');
  const std::string detail(comma == std::string::npos
                               ? std::string_view()
                               : text::trim(std::string_view(c.cadence).substr(comma + 1)));
  const auto twice = [&](std::string_view key, std::int64_t periods) {
    return money_word(key, locale, {{"amount", a(per_period_cents(y, periods))}}) + " · " +
           money_word("ledger_a_year", locale, {{"amount", a(y)}});
  };
  // Cadences are matched by how they begin, so "monthly, or so" is monthly, while "every two
  // months" falls through to the plain yearly wording.
  if (cadence.starts_with("month")) return twice("ledger_monthly", 12);
  if (cadence.starts_with("annual") || cadence.starts_with("year"))
    return detail.empty()
               ? money_word("ledger_yearly", locale, {{"amount", a(y)}})
               : money_word("ledger_yearly_detail", locale, {{"amount", a(y)}, {"detail", detail}});
  if (cadence.starts_with("quarter")) return twice("ledger_quarterly", 4);
  if (cadence.starts_with("week")) return twice("ledger_weekly", 52);
  return detail.empty() ? money_word("ledger_a_year", locale, {{"amount", a(y)}})
                        : money_word("ledger_a_year_detail", locale, {{"amount", a(y)}, {"detail", detail}});
}

std::size_t characters(std::string_view s) {
  // Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "é" is two
  // bytes and counts as one.
  return static_cast<std::size_t>(
      std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Words a status for the page. Matching is done on the lowercase copy l, while the trimmed
// original s supplies the text that is shown.
std::string decision_of(std::string_view status, const decisions::UiLocale& locale) {
  const std::string s(text::trim(status));
  const std::string l = text::to_lower(s);
  // This comes before the prefix rules because "verified" may stand anywhere: "Cancelled, verified
  // on 2025-03-02" must get the verified wording and not the plain cancelled one.
  if (l.find("verified") != std::string::npos) {
    const std::string rest = decisions::text_after_label(l, s, "verified");
    const std::string head = money_word("decision_cancelled_verified", locale);
    return rest.empty() ? head : head + " · " + rest;
  }
  if (l.starts_with("asked")) return money_word("decision_asked_above", locale);
  if (l == "not something to decide on" || l == "not a finding")
    return money_word("decision_not_to_decide", locale);
  if (l == "unknown") return money_word("decision_unknown", locale);
  if (characters(l) < 4) return s;
  struct Worded {
    std::string_view word;
    std::string_view key;
  };
  // Each key here needs a second entry in the word table, the same key with "_detail" added, for a
  // status that says more than the word itself.
  static constexpr Worded kWorded[] = {{"kept", "decision_kept"},
                                       {"cancelled", "decision_cancelled"},
                                       {"acted", "decision_cancelled"},
                                       {"yours", "decision_yours"},
                                       {"ended", "decision_ended"}};
  for (const Worded& w : kWorded) {
    if (!l.starts_with(w.word)) continue;
    const std::string shortly = money_word(w.key, locale);
    // The second strip removes a repeated word: "Cancelled: cancelled on the 3rd" leaves "on the
    // 3rd" after the shown "cancelled".
    const std::string detail =
        decisions::strip_leading_label(decisions::text_after_label(l, s, w.word), shortly);
    return detail.empty() ? shortly
                          : money_word(std::string(w.key) + "_detail", locale, {{"detail", detail}});
  }
  if (l.starts_with("found") || l.starts_with("judged")) return money_word("decision_not_yet_asked", locale);
  return s;
}

// The saved total: "Running total of verified savings: **€240 a year** (3 actions, 2025-03-01)".
json saved_total(std::string_view ledger, const decisions::UiLocale& locale) {
  const auto at = decisions::find_savings_phrase(ledger);
  if (!at) return nullptr;
  std::string_view line = ledger.substr(*at + decisions::kSavingsTotalPhrase.size());
  line = line.substr(0, line.find('\n'));
  const std::vector<std::string> pieces = decisions::split_on_bold_markers(line);
  // The figure is the piece between the first pair of bold markers and the note is the piece after
  // it. Fewer than three pieces means there is no closed pair, and so no total.
  if (pieces.size() < 3) return nullptr;
  const std::string_view figure = text::trim(pieces[1]);
  if (figure.empty() || figure.starts_with("\u20ac0") || figure.starts_with("0") ||
      figure.starts_with("\u2014"))
    return nullptr;
  const std::string amount = decisions::amount_phrase_label(figure, locale);
  std::string_view note = text::trim(pieces[2]);
  if (note.starts_with('(')) note.remove_prefix(1);
  // The closing bracket may be followed by a full stop, and cutting at the first ")" drops both.
  if (note.ends_with(")") || note.ends_with(").")) note = note.substr(0, note.find(')'));
  const std::vector<std::string> parts = decisions::split_trimmed_pieces(note, ',');
  if (parts.empty()) return money_word("ledger_saved", locale, {{"amount", amount}});
  const std::string detail = decisions::ledger_actions_label(parts[0], locale);
  if (parts.size() == 1)
    return money_word("ledger_saved_detail", locale, {{"amount", amount}, {"detail", detail}});
  // The second part is worded as a date when it reads as one and shown as written otherwise, so
  // "soon" stays "soon". Further parts are ignored.
  const std::string date =
      decisions::split_ymd(parts[1]) ? decisions::day_month_long_label(parts[1], locale.language) : parts[1];
  return money_word("ledger_saved_detail_verified", locale,
                    {{"amount", amount}, {"detail", detail}, {"date", date}});
}

}  // namespace

std::int64_t per_period_cents(std::int64_t yearly, std::int64_t periods) {
  // periods must be positive. Division truncates towards zero, so 10006 over 12 gives 833 with 10
  // left, and twice 10 reaches 12, which makes 834. The sign is taken from yearly because whole
  // can be 0 and then carries none.
  const std::int64_t whole = yearly / periods, left = yearly % periods;
  // Half away from zero: a remainder of half a period or more rounds outwards.
  if (2 * (left < 0 ? -left : left) >= periods) return whole + (yearly < 0 ? -1 : 1);
  return whole;
}

json home_regular_payments(const HomeInputs& in) {
  const std::vector<CommitmentRow> rows = decisions::read_commitment_rows(in.ledger_text);
  json recurring = json::array();
  for (const CommitmentRow& c : rows) {
    // The same test for "verified" as in decision_of; the flag and the decision text agree only
    // while both look for the word in the same way.
    const std::string lower = text::to_lower(text::trim(c.status));
    recurring.push_back(
        {{"commitment", c.name},
         {"item", item_of(c, in)},
         {"amount", commitment_amount_text(c, in.locale)},
         {"last_seen", c.last_seen.empty()
                           ? json(nullptr)
                           : json(money_word("last_seen", in.locale,
                                             {{"date", money_date_label(c.last_seen, in.locale)}}))},
         {"decision", decision_of(c.status, in.locale)},
         {"verified", lower.find("verified") != std::string::npos}});
  }
  // Set only when no commitment could be read although some table in the text has rows. An empty
  // ledger, or one with bare headers, is not reported as unreadable.
  bool unreadable = false;
  if (rows.empty())
    for (const decisions::MarkdownTable& t : decisions::markdown_tables(in.ledger_text))
      unreadable = unreadable || !t.rows.empty();
  return {{"recurring", std::move(recurring)},
          {"total", saved_total(in.ledger_text, in.locale)},
          {"ledger_unreadable", unreadable}};
}

}  // namespace tavrin::desktop::money
