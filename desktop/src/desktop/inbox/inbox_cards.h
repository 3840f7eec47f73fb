// The question cards still waiting for the person, read from the vault's questions folder, and
// skipping the set-up question during first run. Reading never fails: a folder, file or card that
// cannot be read is passed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/person_answers.h"
#include "decisions/question_cards/question_cards.h"

namespace tavrin::desktop {

// The cards of `questions` (regular ".md" files read without passing through a link) whose
// `status` is exactly "open", or that say the person ("user") answered or set them aside without
// the app's record of it (client::card_word: unrecorded), shown open and without their answer; newest
// `asked_at` first (compared byte by byte), cards without `asked_at` last; cards that tie keep the folder's
// listing order. Empty when the folder cannot be listed.
std::vector<decisions::QuestionCard> list_open_question_cards(const std::filesystem::path& questions);

// An open card with the name of the file it was read from, which the pay control names it by.
struct OpenCardFile {
  std::string file;  // the name within the questions folder
  decisions::QuestionCard card;
};
// list_open_question_cards with each card's file name, in the same order.
std::vector<OpenCardFile> list_open_question_card_files(const std::filesystem::path& questions);
// The open cards of this process's vault.
std::vector<decisions::QuestionCard> list_open_question_cards();

// What the person's word on a card covers (client::AnsweredCard), as the app reads the card's text:
// the values of its frontmatter as the card reader shows them. Recorded with the person's word,
// and compared with the card as it reads later.
client::AnsweredCard answered_card_of(std::string_view card_text);

// For each slug in turn, a copy of the first card with that slug; slugs without a card give none.
std::vector<decisions::QuestionCard> cards_in_order(const std::vector<std::string>& slugs,
                                                    const std::vector<decisions::QuestionCard>& cards);

// None without an error, else "{path}: {error}".
std::optional<std::string> io_error_text(const std::filesystem::path& path,
                                         const std::optional<std::string>& error);

// Dismisses the vault's set-up card for the person when it is exactly open (status dismissed,
// dismissed_by user, dismissed_at `now`) and logs it under "setup"; any other status leaves the
// card alone. "{path}: {reason}" when the card cannot be read or written back.
Result<void> skip_setup_question(const std::filesystem::path& vault, const std::string& now);

}  // namespace tavrin::desktop
