// Answering a question card by speaking: linking the recording (the answer clip) to the card,
// unlinking it when the recording held no words, and writing the transcribed words in as the
// card's answer, under an earlier answer when there is one. Pure rewrites of the card's text;
// the caller reads and writes the file and keeps two rewrites of one card from interleaving.
//
// Every function but setup_card_existing_answer answers none for a card without frontmatter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// Sets `answer_clip` to the quoted clip (in place when the card has one) and, while the card's
// status is "open", `answer_pending: spoken`. Laid out with one blank line before the body.
std::optional<std::string> setup_card_set_answer_clip(std::string_view card, std::string_view clip);

// The card's `answer_clip` value, unquoted; none when missing or empty.
std::optional<std::string> setup_card_answer_clip(std::string_view card);

// The card without `answer_clip` and `answer_pending`; status and body stay.
std::optional<std::string> setup_card_unlink_answer_clip(std::string_view card);

// Writes `answer` (trimmed) as the answer, `answered_at` verbatim. The first answer sets
// status "answered", `answered_via`, `answered_at` and `answered_by`, drops `note` and appends a
// "## Answer" section; a later one is joined under the earlier answer in the last "## Answer"
// section. None for an empty answer, or for an answered card without a "## Answer" heading.
std::optional<std::string> setup_card_write_answer(std::string_view card, std::string_view answer,
                                                   std::string_view answered_at);

// The answer an answered card already holds: the trimmed text after the last "## answer" line
// (ASCII case ignored), when the first "status:" line of the frontmatter says "answered".
std::optional<std::string> setup_card_existing_answer(std::string_view card);

}  // namespace tavrin::decisions
