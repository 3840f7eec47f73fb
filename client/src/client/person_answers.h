// What the person answered or set aside on a question card, recorded by the app when the person
// does it, where no round can write ("person-answers" in the private folder: the card's path, what
// was done, and a digest of the words). A card's own `answered_by: user` or `dismissed_by: user` is
// text a round can write, so the service hands a card to a round as the person's only when this
// record matches the card's words now.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {

enum class PersonAct { answered, dismissed };

// Records that the person `act`ed on `card` with `words` (the answer, or the reason for setting
// it aside, "" without one; compared trimmed), in place of what was recorded for that card before.
Result<void> record_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words);

// Whether the last record for `card` is the person's `act` with these `words`.
bool person_gave_answer(const std::filesystem::path& card, PersonAct act, std::string_view words);

// Whose word a card's answer (or setting aside) is, by who the card says gave it (`answered_by`
// or `dismissed_by`): someone else's when that names another than "user"; the person's only when
// it is missing, blank or "user" and person_gave_answer holds; else `unrecorded`, a claim of the
// person's word the app never recorded (a card planted or rewritten by a round), so the card still
// waits for the person.
enum class CardWord { persons, someone_elses, unrecorded };
CardWord card_word(const std::filesystem::path& card, PersonAct act, const std::optional<std::string>& who,
                   std::string_view words);

// Records that the person's `act` with `words` on `card` was handed to a round, where no round
// writes ("person-answers-handed" beside "person-answers"), so marks a round can erase from the
// card (its pick-up stamp) never hand the same word over twice.
Result<void> spend_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words);

// Whether exactly this word of the person's on `card` was handed to a round already; a later word
// (other words, recorded anew by the app) is not.
bool person_answer_spent(const std::filesystem::path& card, PersonAct act, std::string_view words);

}  // namespace tavrin::client
