// What the questions watcher reads from and writes into a question card to hand an answer back
// to the agent round that asked: the messages typed into the agent, the studio a card names, and
// the pick-up stamp that keeps an answer from being handed over twice.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/person_answers.h"
#include "codec/yaml_value.h"
#include "time/civil.h"

namespace tavrin::workers {

// "[Question set aside by the user] You asked: ..." with " Their reason: "...". " when `reason`
// is not empty.
std::string set_aside_message(std::string_view question, std::string_view reason);

// The answer message (utils::answer_received_text) of an answered card (`status` the text "answered",
// `answer` a non-empty text, the person's by from_the_person); none for any other card or one that
// cannot be read.
std::optional<std::string> answered_card_message(const std::filesystem::path& card);

// What the person's word covers of the card (client::AnsweredCard), as the service reads its
// frontmatter now: the words, the buttons, `asked_by`, `slug`, `period`, `books` and `studio`.
client::AnsweredCard answered_card_of(const codec::YamlValue& front);

// Whether the card's answer (or its setting aside, with its reason `words`) is the person's: its
// `answered_by` (`dismissed_by`) is missing, blank or "user", and the app recorded these very words
// for this card, as it reads `now`, when the person gave them. Only such answers are handed to a
// round as theirs; a card that claims the person without the app's record, or that reads otherwise
// than the person saw it, is logged and left for the person.
bool from_the_person(const std::filesystem::path& card, client::PersonAct act,
                     const std::optional<std::string>& who, std::string_view words,
                     const client::AnsweredCard& now);

// Records, where no round writes, that the person's word on `card` went to a round, so it never
// goes again whatever becomes of the card's pick-up stamp; a failure is logged.
void spend_handed_word(const std::filesystem::path& card, client::PersonAct act, std::string_view words);

// The opening brief of a round revived for these cards: a header, an empty line, and the
// messages of the cards that yield one, separated by empty lines. None when none does. With
// `handed`, each card that went into the brief with the answer it gave, from the same reading.
std::optional<std::string> revive_brief(
    const std::vector<std::filesystem::path>& cards,
    std::vector<std::pair<std::filesystem::path, std::string>>* handed = nullptr);

// The card's `slug` when it is a non-empty text.
std::optional<std::string> question_card_slug(const std::filesystem::path& card);

// The card's studio for a round named "studio": `studio` when it already is a kebab slug as
// written; none for any other round or value.
std::optional<std::string> studio_value(std::string_view round, std::string_view studio);

// Adds `picked_up_at: "<now, UTC, whole seconds, Z>"` as the last frontmatter line unless the
// card already has one (the first pick-up counts), then, with `by`, sets `picked_up_by`. A card
// that cannot be read or has no closed frontmatter is left alone; a failed write is logged.
void stamp_card_picked_up(const std::filesystem::path& card, const std::optional<std::string>& by,
                          timefmt::Instant now);

namespace detail {
// Tests only: called with the card once stamp_card_picked_up has read it, before it writes.
void set_after_pickup_read(std::function<void(const std::filesystem::path&)> hook);
}  // namespace detail

}  // namespace tavrin::workers
