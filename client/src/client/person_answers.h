// What the person answered or set aside on a question card, recorded by the app when the person
// does it, where no round can write ("person-answers" in the private folder: the card's path, what
// was done, a digest of the words and a digest of the card as the person saw it). A card's own
// `answered_by: user` or `dismissed_by: user` is text a round can write, and so is the rest of the
// card, so the service hands a card to a round as the person's only while this record matches the
// card's words now and the card still reads as the person saw it: a question, a button or a field
// that chooses the round changed since makes the answer no longer the person's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {

enum class PersonAct { answered, dismissed };

// What the person's word on a card covers: the card's words and the fields that choose the round
// the answer goes to (`asked_by` names its cadence). Each program fills it from its own reading of
// the card's frontmatter, the values as the card reader reads them (a missing key: none).
// Values are compared trimmed, an empty one as none; `suggested_actions` as its "|"-separated
// buttons, trimmed, empty ones dropped.
struct AnsweredCard {
  std::optional<std::string> slug{};
  std::optional<std::string> question{};
  std::optional<std::string> note{};
  std::optional<std::string> suggested_actions{};
  std::optional<std::string> asked_by{};
  std::optional<std::string> period{};
  std::optional<std::string> books{};
  std::optional<std::string> studio{};
};

// The digest (64 lower-case hex digits) of what `card` covers, as the record keeps it.
std::string answered_card_digest(const AnsweredCard& card);

// Records that the person `act`ed on `card` with `words` (the answer, or the reason for setting
// it aside, "" without one; compared trimmed) on the card as `shown`, in place of what was
// recorded for that card before.
Result<void> record_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words,
                                  const AnsweredCard& shown);

// Whether the last record for `card` is the person's `act` with these `words`, given on the card
// as it reads `now`. A record made before records held the card's digest covers no card: such an
// answer waits for the person to give it again.
bool person_gave_answer(const std::filesystem::path& card, PersonAct act, std::string_view words,
                        const AnsweredCard& now);

// Whose word a card's answer (or setting aside) is, by who the card says gave it (`answered_by`
// or `dismissed_by`): someone else's when that names another than "user"; the person's only when
// it is missing, blank or "user" and person_gave_answer holds for the card as it reads `now`; else
// `unrecorded`, a claim of the person's word the app never recorded, or recorded on a card that
// read otherwise (a card planted or rewritten by a round), so the card still waits for the person.
enum class CardWord { persons, someone_elses, unrecorded };
CardWord card_word(const std::filesystem::path& card, PersonAct act, const std::optional<std::string>& who,
                   std::string_view words, const AnsweredCard& now);

// Records that the person's `act` with `words` on `card` was handed to a round, where no round
// writes ("person-answers-handed" beside "person-answers"), so marks a round can erase from the
// card (its pick-up stamp) never hand the same word over twice.
Result<void> spend_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words);

// Whether exactly this word of the person's on `card` was handed to a round already; a later word
// (other words, recorded anew by the app) is not.
bool person_answer_spent(const std::filesystem::path& card, PersonAct act, std::string_view words);

}  // namespace tavrin::client
