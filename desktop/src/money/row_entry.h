// One ledger row as the money home shows it: its day, amount and certainty, the verbs the person
// can press on it (their own words first, then what fits the certainty), what backs it (an
// evidence file of the set, the bank's text, or nothing yet) and its lines when the round split it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/money_round/ledger_rows.h"

namespace tavrin::desktop::money {

// Key to text: "evidence/<file name>" for the evidence folder, the stem for the lines folder.
// Found by key for every row shown, so a set with years of files costs no more per row.
using KeyedTexts = std::map<std::string, std::string, std::less<>>;

// Whether the verb needs the person's own words: it is the locale's "Ask about this row" or
// "That's not right".
bool verb_takes_words(std::string_view word, const decisions::UiLocale& locale);

nlohmann::json money_row_entry(const decisions::MoneyRow& row, const KeyedTexts& evidence_files,
                               const KeyedTexts& line_files, const decisions::UiLocale& locale);

}  // namespace tavrin::desktop::money
