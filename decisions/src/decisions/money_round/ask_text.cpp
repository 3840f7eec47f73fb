/*
 * Composes the sentences of an ask from a verb, rows, a subject and the person's words, and cuts
 * labels off phrases. The ask builders gather the variable parts first and then place them into
 * embedded templates by argument name. The label functions share `trim_chars` and compare lengths
 * before carrying an offset from one spelling of a text to another.
 */
#include "decisions/money_round/ask_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/ledger_rows.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"
#include "text/case.h"
#include "text/trim.h"
#include "texts/embedded_texts.h"

namespace tavrin::decisions {
namespace {

// Gives "`a`, `b`" for two ids and an empty string for none.
std::string backticked_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ", ";
    out += "`" + id + "`";
  }
  return out;
}

// Cuts from both ends whichever of the four listed separators occur in `chars`. They are held as
// strings because the last one is two bytes long and must be removed whole. Passes repeat until
// one cuts nothing, so mixed runs go too: ": , Food :" comes down to "Food".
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

// Adds a full stop only where the trimmed text has no ending of its own. A closing quote or
// parenthesis counts as an ending, so `"yes"` stays as it is, while "a bakery " becomes "a
// bakery.". Blank text gives an empty string, not a lone full stop.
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
  // The fixed texts apply only when rows and subject fit the verb exactly; other combinations go
  // on to the general sentence. The person's words are passed as an argument, so braces in them
  // are not read as placeholders.
  if (verb == "said" && !subject && rows.empty())
    return fmt::format(fmt::runtime(texts::ask_home()), fmt::arg("said", said));
  if (verb == "said about a payment" && rows.empty() && subject && !subject->empty())
    return fmt::format(fmt::runtime(texts::ask_payment()), fmt::arg("item", *subject),
                       fmt::arg("said", said));
  if (verb == "asked for another set" && !subject && rows.empty())
    return std::string(texts::ask_another_set());

  std::string on;
  if (subject && !subject->empty()) on += " on the group *" + *subject + "*";
  // A single row is described in full, two or more by count and ids, and with no rows nothing is
  // added.
  if (rows.size() == 1) {
    const MoneyRow& row = rows.front();
    on += " on the row `" + row.id + "` (" + row.date + ", " + row.bank_text + ", " + row.amount_text;
    if (!row.name.empty()) on += ", named " + row.name;
    on += ")";
  } else if (rows.size() >= 2) {
    std::vector<std::string> ids;
    for (const MoneyRow& row : rows) ids.push_back(row.id);
    on += " on " + std::to_string(rows.size()) + " rows: " + backticked_ids(ids);
  }
  // Missing or blank words drop the whole "In their words" part, so the lead-in does not stand
  // alone.
  const std::string in_their_words =
      words && !text::trim(*words).empty() ? " In their words: " + with_sentence_end(*words) : std::string();
  return fmt::format(fmt::runtime(texts::ask_details()), fmt::arg("verb", verb), fmt::arg("on", on),
                     fmt::arg("words", in_their_words));
}

// Builds one running clause. Reshaping "a" and fetching "b" gives ", reshape first: `a`; then
// fetch: `b`" and the sign-in remark, while without reshaping it opens with ": fetch: ". With
// `reports_only` the sources to fetch are listed as waiting instead.
std::string catch_up_ask_text(const std::vector<std::string>& reshape, const std::vector<std::string>& fetch,
                              bool reports_only) {
  std::string work;
  if (!reshape.empty()) work += ", reshape first: " + backticked_ids(reshape);
  if (!fetch.empty()) {
    if (reports_only)
      work +=
          ". Sign in nowhere and read no source again; " + backticked_ids(fetch) + " wait for another time";
    else
      work += std::string(reshape.empty() ? ": " : "; then ") + "fetch: " + backticked_ids(fetch) +
              ", asking for each sign-in as a round always does";
  }
  return fmt::format(fmt::runtime(reports_only ? texts::catch_up_reports_only() : texts::catch_up_update()),
                     fmt::arg("work", work));
}

std::string amount_phrase_label(std::string_view text, const UiLocale& locale) {
  const auto cents = phrase_amount_cents(text);
  // Text without a readable amount comes back unchanged.
  if (!cents) return std::string(text);
  const std::string amount = format_money_amount(*cents, locale.language);
  // Looks for "year" anywhere in either case, so "Yearly" also selects the per-year wording.
  if (text::to_lower(text).find("year") == std::string::npos) return amount;
  return i18n_text("money", "ledger_a_year", {{"amount", amount}}, locale);
}

std::string text_after_label(std::string_view searched, std::string_view shown, std::string_view label) {
  const auto at = searched.find(label);
  if (at == std::string_view::npos) return {};
  // An offset found in `searched` is applied to `shown` only when their lengths match. With "shop:
  // corner", "Shop: Corner" and the label "shop", the result is "Corner"; with unequal lengths it
  // is cut from `searched`.
  const std::string_view from = shown.size() == searched.size() ? shown : searched;
  return std::string(trim_chars(from.substr(at + label.size()), ": "));
}

std::string strip_leading_label(std::string_view text, std::string_view label) {
  const std::string lower = text::to_lower(text);
  const std::string lower_label = text::to_lower(label);
  // A length changed by lower-casing means the label's size may no longer mark the right byte in
  // `text`, so the text is returned whole.
  if (label.empty() || !lower.starts_with(lower_label) || lower.size() != text.size())
    return std::string(text);
  // `min` keeps `substr` in range, as it throws on a start past the end. "Vendor: Bakery" with the
  // label "vendor" gives "Bakery".
  return std::string(trim_chars(text.substr(std::min(label.size(), text.size())), " ,:\xC2\xB7"));
}

}  // namespace tavrin::decisions
