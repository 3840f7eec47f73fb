// The English texts the money screens write into ask files for the round (what the person did
// and said, and what to do with it), the catch-up choice, and three small texts of the money
// home's regular payments. Texts for the agent are English whatever the screen language.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/locale.h"

namespace tavrin::decisions {

struct MoneyRow;

// The text trimmed, with "." added unless it is empty or already ends a sentence.
std::string with_sentence_end(std::string_view text);

// The ask for what the person did (`verb`) on a screen: the home screen ("said", no subject),
// one payment ("said about a payment" and its item), the menu ("asked for another set") or the
// details screen (any other verb, group or rows).
std::string money_ask_text(std::string_view verb, const std::vector<MoneyRow>& rows,
                           const std::optional<std::string>& subject,
                           const std::optional<std::string>& words);

// The ask for a catch-up choice: every update entry, or only those that need no sign-in.
std::string catch_up_ask_text(const std::vector<std::string>& reshape, const std::vector<std::string>& fetch,
                              bool reports_only);

// The first figure of the phrase written as a euro amount in the locale ("€1,200 a year" when
// the phrase speaks of a year); the phrase unchanged without a figure.
std::string amount_phrase_label(std::string_view text, const UiLocale& locale);

// What follows the first `label` in `searched`, taken from `shown` when both are as long (a
// lower-cased copy searched, the text as written shown), ":" and " " removed at both ends; ""
// without the label.
std::string text_after_label(std::string_view searched, std::string_view shown, std::string_view label);

// The text without a leading `label` (case-blind) and the " ,:·" after it; unchanged when it
// does not start with the label.
std::string strip_leading_label(std::string_view text, std::string_view label);

}  // namespace tavrin::decisions
