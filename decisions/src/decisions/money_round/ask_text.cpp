#include "decisions/money_round/ask_text.h"

#include <algorithm>
#include <array>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/ledger_rows.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kHomeAnswer =
    " Answer them where the answer belongs (`round.md`, the report, the rows' own files) and mark the ask "
    "done in "
    "`asks/`; anything that changes something is a judgment card first.";
constexpr std::string_view kPaymentAnswer =
    " \"It\" and \"this\" mean that payment; keeping it or cancelling it means that one. Answer them where "
    "the "
    "answer belongs (the item's file, the ledger, `round.md`) and mark the ask done in `asks/`; anything "
    "that "
    "changes something is a judgment card first.";
constexpr std::string_view kAnotherSet =
    "From the menu, *Add finances\xE2\x80\xA6*: the person wants to keep another set of finances in this "
    "vault beside "
    "the household (typically their own company). Ask them on one card what to call it and what belongs to "
    "it (its "
    "accounts, cards, portals), then create it with `create_set` and mark the ask done in `asks/`. The "
    "household's "
    "files in `Notes/money/` stay where they are.";
constexpr std::string_view kDetailsAnswer =
    " Answer into the rows' own files (`rows/`, `evidence/`, `lines/`, `axes.md`) and mark the ask done in "
    "`asks/`; anything that changes something is a judgment card first.";

std::string backticked_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ", ";
    out += "`" + id + "`";
  }
  return out;
}

std::string_view trim_chars(std::string_view text, std::string_view chars) {
  while (!text.empty()) {
    bool cut = false;
    for (std::string_view c : std::array<std::string_view, 4>{" ", ",", ":", "\xC2\xB7"}) {
      if (chars.find(c) == std::string_view::npos) continue;
      if (text.starts_with(c)) text.remove_prefix(c.size()), cut = true;
      if (text.ends_with(c)) text.remove_suffix(c.size()), cut = true;
    }
    if (!cut) break;
  }
  return text;
}

}  // namespace

std::string with_sentence_end(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return {};
  for (std::string_view end : {".", "!", "?", "\xE2\x80\xA6", "\xE3\x80\x82", "\xEF\xBC\x81", "\xEF\xBC\x9F",
                               "\"", "'", "\xE2\x80\x9D", "\xE2\x80\x99", ")"})
    if (t.ends_with(end)) return std::string(t);
  return std::string(t) + ".";
}

std::string money_ask_text(std::string_view verb, const std::vector<MoneyRow>& rows,
                           const std::optional<std::string>& subject,
                           const std::optional<std::string>& words) {
  const std::string said = with_sentence_end(words.value_or(""));
  if (verb == "said" && !subject && rows.empty())
    return "From the home screen, in the person's own words: " + said + std::string(kHomeAnswer);
  if (verb == "said about a payment" && rows.empty() && subject && !subject->empty())
    return "From the page of one payment, `items/" + *subject + ".md`, in the person's own words: " + said +
           std::string(kPaymentAnswer);
  if (verb == "asked for another set" && !subject && rows.empty()) return std::string(kAnotherSet);

  std::string out = "From the details screen: **" + std::string(verb) + "**";
  if (subject && !subject->empty()) out += " on the group *" + *subject + "*";
  if (rows.size() == 1) {
    const MoneyRow& row = rows.front();
    out += " on the row `" + row.id + "` (" + row.date + ", " + row.bank_text + ", " + row.amount_text;
    if (!row.name.empty()) out += ", named " + row.name;
    out += ")";
  } else if (rows.size() >= 2) {
    std::vector<std::string> ids;
    for (const MoneyRow& row : rows) ids.push_back(row.id);
    out += " on " + std::to_string(rows.size()) + " rows: " + backticked_ids(ids);
  }
  out += ".";
  if (words && !text::trim(*words).empty()) out += " In their words: " + with_sentence_end(*words);
  return out + std::string(kDetailsAnswer);
}

std::string catch_up_ask_text(const std::vector<std::string>& reshape, const std::vector<std::string>& fetch,
                              bool reports_only) {
  std::string out =
      reports_only
          ? "After an update, the person pressed *Just the reports, no sign-in* on the catch-up card. Do "
            "only the entries that rewrite from what is already here, from the skill's \"After an "
            "update\" list"
          : "After an update, the person pressed *Update now* on the catch-up card. Do the entries this "
            "vault has not had, from the skill's \"After an update\" list";
  if (!reshape.empty()) out += ", reshape first: " + backticked_ids(reshape);
  if (!fetch.empty()) {
    if (reports_only)
      out +=
          ". Sign in nowhere and read no source again; " + backticked_ids(fetch) + " wait for another time";
    else
      out += std::string(reshape.empty() ? ": " : "; then ") + "fetch: " + backticked_ids(fetch) +
             ", asking for each sign-in as a round always does";
  }
  return out +
         ". Add each id to `skill_changes:` in `round.md` the moment its work is done, and mark the ask done "
         "in `asks/`.";
}

std::string amount_phrase_label(std::string_view text, const UiLocale& locale) {
  const auto cents = phrase_amount_cents(text);
  if (!cents) return std::string(text);
  const std::string amount = format_money_amount(*cents, locale.language);
  if (text::to_lower(text).find("year") == std::string::npos) return amount;
  return i18n_text("money", "ledger_a_year", {{"amount", amount}}, locale);
}

std::string text_after_label(std::string_view searched, std::string_view shown, std::string_view label) {
  const auto at = searched.find(label);
  if (at == std::string_view::npos) return {};
  const std::string_view from = shown.size() == searched.size() ? shown : searched;
  return std::string(trim_chars(from.substr(at + label.size()), ": "));
}

std::string strip_leading_label(std::string_view text, std::string_view label) {
  const std::string lower = text::to_lower(text);
  const std::string lower_label = text::to_lower(label);
  if (label.empty() || !lower.starts_with(lower_label) || lower.size() != text.size())
    return std::string(text);
  return std::string(trim_chars(text.substr(std::min(label.size(), text.size())), " ,:\xC2\xB7"));
}

}  // namespace tavrin::decisions
