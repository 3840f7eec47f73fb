// The question inbox's page commands beside the inbox view itself: where the open questions go
// on the screen (`inbox_layout`), the answer text an allocation chip makes (`allocation_fill`),
// and the calls the inbox and first run hand on: `favour_try`, `open_questions` and
// `start_first_work`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/question_cards/question_cards.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The inbox shows at most this many questions as large cards, and this many as rows below them
// until the person expands it.
inline constexpr std::size_t kInboxCards = 3;
inline constexpr std::size_t kInboxRows = 7;

struct InboxLayout {
  std::vector<std::string> cards;
  std::vector<std::string> rows;
  std::uint64_t hidden = 0;  // neither a card nor a row
  friend bool operator==(const InboxLayout&, const InboxLayout&) = default;
};

template <class V>
void describe(V& v, InboxLayout& r) {
  v.record("InboxLayout");
  v(codec::field("cards", r.cards));
  v(codec::field("rows", r.rows));
  v(codec::field("hidden", r.hidden));
}

// The slugs in the page's order, the first exact match of `focused` moved to the front; then
// the first three are cards, the next seven (all the rest when expanded) rows. Duplicates stay.
InboxLayout inbox_layout(std::vector<std::string> slugs, const std::optional<std::string>& focused,
                         bool expanded);

// `choice` alone when `draft` holds nothing but Unicode white space, else `draft` as typed, one
// blank and `choice`.
std::string allocation_fill(std::string_view draft, std::string_view choice);

// Compact JSON text of the cards, in their order: an array of QuestionCard objects.
std::string question_cards_json(const std::vector<decisions::QuestionCard>& cards);

// `inbox_layout`, `allocation_fill`, `favour_try`, `open_questions` and `start_first_work`.
CommandTable question_inbox_command_table();

}  // namespace tavrin::desktop
