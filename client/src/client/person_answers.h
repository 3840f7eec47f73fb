// What the person answered or set aside on a question card, recorded by the app when the person
// does it, where no round can write ("person-answers" in the private folder: the card's path, what
// was done, and a digest of the words). A card's own `answered_by: user` or `dismissed_by: user` is
// text a round can write, so the service hands a card to a round as the person's only when this
// record matches the card's words now.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {

enum class PersonAct { answered, dismissed };

// Records that the person `act`ed on `card` with `words` (the answer, or the reason for setting
// it aside, "" without one; compared trimmed), in place of what was recorded for that card before.
Result<void> record_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words);

// Whether the last record for `card` is the person's `act` with these `words`.
bool person_gave_answer(const std::filesystem::path& card, PersonAct act, std::string_view words);

}  // namespace tavrin::client
