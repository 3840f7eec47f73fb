/*
 * Builds the JSON object for one ledger row from the parsed row and two maps of already loaded
 * texts, reading no files itself. The certainty steers most of it: which standard verbs are added,
 * whether the row counts as unresolved, and which fallback sentence stands in for evidence. The
 * standard verbs are recognised by their wording in the given locale, so the row's verbs and
 * `locale` must be in the same language for the filtering to work. Absent parts become JSON null.
 */
#include "money/row_entry.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/money_text.h"
#include "money/money_files.h"
#include "money/money_word.h"
#include "text/trim.h"

namespace tavrin::desktop::money {
namespace {

using nlohmann::json;
using Kind = decisions::RowCertainty::Kind;

// These words go out in the entry's `certainty`; note the hyphen in "you-said". For `other` the
// row's own word is passed on.
std::string certainty_word(const decisions::RowCertainty& c) {
  switch (c.kind) {
    case Kind::named:
      return "named";
    case Kind::guess:
      return "guess";
    case Kind::unnamed:
      return "unnamed";
    case Kind::you_said:
      return "you-said";
    case Kind::other:
      return c.other;
  }
  return c.other;
}

// The pointer leads into the map, so it holds only while `texts` lives unchanged. The map's
// transparent comparison lets a string_view be looked up directly.
const std::string* keyed(const KeyedTexts& texts, std::string_view key) {
  const auto it = texts.find(key);
  return it != texts.end() ? &it->second : nullptr;
}

// A file with text wins whatever the certainty. A file that is not in the map, or holds only
// headings, falls through to the sentences below, and a row that fits neither gets null.
json evidence_of(const decisions::MoneyRow& row, const KeyedTexts& files, const decisions::UiLocale& locale) {
  if (row.evidence.ends_with(".md"))
    if (const std::string* file = keyed(files, row.evidence)) {
      const std::string body = decisions::markdown_body_after_front_matter(*file);
      std::string kept;
      bool first = true;
      for (std::string_view line : decisions::split_on(body, '\n')) {
        // Drops every first-level heading, not just the title; "## " lines stay.
        if (line.starts_with("# ")) continue;
        // The flag, not kept.empty(), decides on the line break, because a kept first line may
        // itself be empty.
        if (!first) kept += '\n';
        kept += line;
        first = false;
      }
      const std::string_view text = text::trim(kept);
      if (!text.empty()) return std::string(text);
    }
  if (row.certainty.kind == Kind::named && row.evidence == "bank text")
    return money_word("evidence_bank_text", locale);
  if (row.certainty.kind == Kind::unnamed) return money_word("evidence_none", locale);
  return nullptr;
}

json lines_of(const decisions::MoneyRow& row, const KeyedTexts& files) {
  const std::string* file = keyed(files, row.id);
  if (!file) return nullptr;
  const std::vector<decisions::MarkdownTable> tables = decisions::markdown_tables(*file);
  // Without a table the whole file goes out as `text`, so a lines file of plain prose is still
  // shown.
  if (tables.empty()) return {{"text", *file}};
  const decisions::MarkdownTable& table = tables.front();
  // Each column is found by its heading, and a missing heading falls back to its usual place (0,
  // 1, 2) independently of the others. Under "Source | line", `line` reads cell 1, `source` cell 0
  // and `amount` cell 1 as well.
  const std::size_t line_at = decisions::find_name_ignoring_case(table.header, "line").value_or(0);
  const std::size_t amount_at = decisions::find_name_ignoring_case(table.header, "amount").value_or(1);
  const std::size_t source_at = decisions::find_name_ignoring_case(table.header, "source").value_or(2);
  json rows = json::array();
  for (const auto& cells : table.rows) {
    // A row shorter than the header gives "" for the cells it lacks.
    const auto cell = [&](std::size_t at) { return at < cells.size() ? cells[at] : std::string(); };
    rows.push_back({{"line", cell(line_at)}, {"amount", cell(amount_at)}, {"source", cell(source_at)}});
  }
  return {{"rows", std::move(rows)}};
}

}  // namespace

bool verb_takes_words(std::string_view word, const decisions::UiLocale& locale) {
  return word == money_word("verb_ask_about_row", locale) || word == money_word("verb_not_right", locale);
}

json money_row_entry(const decisions::MoneyRow& row, const KeyedTexts& evidence_files,
                     const KeyedTexts& line_files, const decisions::UiLocale& locale) {
  const std::string right = money_word("verb_right", locale);
  const std::string not_right = money_word("verb_not_right", locale);
  const std::string ask = money_word("verb_ask_about_row", locale);
  std::vector<std::string> verbs;
  // The standard verbs are taken out of the row's own list and added again below, so none appears
  // twice and they come last. A guess with "That's right", "Split it" ends as "Split it", "That's
  // right", "That's not right", "Ask about this row".
  for (const std::string& v : row.verbs)
    if (!verb_takes_words(v, locale) && v != right) verbs.push_back(v);
  switch (row.certainty.kind) {
    case Kind::guess:
      verbs.insert(verbs.end(), {right, not_right, ask});
      break;
    case Kind::unnamed:
      verbs.push_back(ask);
      break;
    default:
      verbs.insert(verbs.end(), {not_right, ask});
      break;
  }
  json verb_list = json::array();
  for (const std::string& v : verbs)
    verb_list.push_back(
        {{"word", v},
         {"takes_words", verb_takes_words(v, locale)},
         {"placeholder",
          money_word(v == not_right ? "verb_placeholder_correct" : "verb_placeholder_ask", locale)}});

  // For a you_said row `evidence` holds the person's own words; empty words give null.
  const bool you_said = row.certainty.kind == Kind::you_said && !row.evidence.empty();
  return {
      {"id", row.id},
      {"day", money_date_label(row.date, locale)},
      {"name", row.name},
      {"bank_text", row.bank_text},
      {"account", row.account},
      {"certainty", certainty_word(row.certainty)},
      {"unresolved", row.certainty.kind == Kind::guess || row.certainty.kind == Kind::unnamed},
      {"amount", row.amount_cents ? decisions::format_cents_grouped(*row.amount_cents, locale.language, true)
                                  : row.amount_text},
      {"you_said", you_said ? json(row.evidence) : json(nullptr)},
      {"evidence", evidence_of(row, evidence_files, locale)},
      {"named_at", row.named_at ? json(*row.named_at) : json(nullptr)},
      {"named_at_key", row.certainty.kind == Kind::guess ? "named_at_guessed" : "named_at_named"},
      {"verbs", std::move(verb_list)},
      {"lines", lines_of(row, line_files)}};
}

}  // namespace tavrin::desktop::money
