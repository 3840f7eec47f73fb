// For the tests of the questions watcher: the person's word on a card recorded as the app records
// it when the person answers, over the card as it reads at that moment.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "client/person_answers.h"
#include "decisions/question_cards/question_cards.h"
#include "services/registry_index/store/entities_note.h"
#include "workers/questions_watcher/card_pickup.h"

namespace tavrin::workers {

inline Result<void> record_as_the_app(const std::filesystem::path& card, client::PersonAct act,
                                      std::string_view words) {
  auto front = services::read_note_frontmatter(card, "", "", decisions::kQuestionCardFrontmatter);
  return client::record_person_answer(card, act, words,
                                      front ? answered_card_of(*front) : client::AnsweredCard{});
}

}  // namespace tavrin::workers
