// Whether a round asked the person something and waits for the answer: an open question card
// of its cadence (and of its map's books, when it has a map) in the vault. Such a round is
// neither nudged, nor stopped, nor reaped as too old while the card is open.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::integrations::agents {

// The cadence of a round session's name (canonical: "growth-round" for "map-scan"); none for a
// name that is not a round's.
std::optional<std::string> cadence_of_session(std::string_view session);

// True when a card of the configured vault's "Registry/*/questions" holds "status: open",
// "asked_by: dreamer:<cadence>" (a growth-round also takes "map-scan") and, for a round with a
// map, a line "books: <map>" (quoted or not). Every failure counts as no open card.
bool open_card_waiting(std::string_view session);

}  // namespace tavrin::integrations::agents
