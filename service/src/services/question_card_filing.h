// Question cards filed in the person's tree: the cards' folders are read-only inside a round's
// sandbox, so a round's tools hand a card's text to the service, which files it here after the
// same checks every card passes. Only a card can reach those folders this way: a Markdown file
// with a card's frontmatter, named as the take-back would take it, never a link, a folder or
// anything else git or an engine would act on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "services/round_take/round_cards.h"

namespace tavrin::services {

// A card is a few lines; a bigger file is not one an agent or the app wrote.
inline constexpr std::size_t kQuestionCardLimit = std::size_t{4} << 20;

enum class CardFiling {
  new_card,  // made exclusively: false when the name is taken
  replace,   // an existing card rewritten in place, its permission bits kept
};

// Files `text` as the card `card`, which must be "<registry>/<identity>/questions/<name>.md"
// (no "..", no link on the way, in no folder closed to agents), with a name the take-back would
// hand back, a new one's (and any of a round's) made of ASCII letters, digits, "-", "_" and "."
// alone (nothing that looks like another name or shows nothing); `text` a card: valid UTF-8
// without NUL, within kQuestionCardLimit, opening with a frontmatter that reads one way and holds
// a card's keys alone (none that other workers act on, such as a voice note's `source_file`), its
// status none or a card's; a round's card (`round`) also has its slug its file's name and asks a
// question. A new card's folder is made when its identity's folder exists; a replaced one must be
// a regular file. Refusals are ErrorKind::invalid_input and say why; the caller holds the card's
// utils::NoteWriteLock when it read the card first.
Result<bool> file_question_card(const std::filesystem::path& registry, const std::filesystem::path& card,
                                std::string_view text, CardFiling how, bool round = false);

// The bounds of what one round files through the service: a card is a few lines, and a round
// asks a handful of questions.
inline constexpr std::size_t kRoundCardBytes = std::size_t{64} << 10;
inline constexpr std::size_t kRoundNewCards = 40;
inline constexpr std::size_t kRoundCardFilings = 200;

// The digest a round's tool gives with a rewrite of the card `text` it read (64 lower-case hex
// digits), so the rewrite can be refused when the card changed since.
std::string question_card_digest(std::string_view text);

// The round that files a card, from the service's record of its session, never from the request.
struct RoundCardFiler {
  std::string session;
  std::string identity;  // the identity it started for; empty: none known
};

// Files a round's card as file_question_card does, for `round`, which has filed `so_far` (counted
// up here, and each new card named there): a new card in its identity's questions folder, or a
// rewrite of one it filed itself that is still open (the person has not answered or set it
// aside); the one change to an answered card is the stamp that its answer was shown to the round
// as it ended, `seen_at_completion`, on one it filed or that the service handed to it
// (`picked_up_by`). Each within kRoundCardBytes and the round within kRoundNewCards and
// kRoundCardFilings; a round without an identity files nothing. A rewrite names the card as the
// round's tool read it (`read_digest`, question_card_digest) and is refused when it names none
// or the card reads otherwise now; it is checked and written under the lock the person's answers
// take (client::QuestionCardLock), so an answer given meanwhile is never written over. Refusals
// are ErrorKind::invalid_input and say why in words; the caller holds the card's
// utils::NoteWriteLock.
Result<bool> file_round_question_card(const std::filesystem::path& registry,
                                      const std::filesystem::path& card, std::string_view text,
                                      CardFiling how, const RoundCardFiler& round,
                                      round_take::RoundCards& so_far,
                                      const std::optional<std::string>& read_digest = std::nullopt);

}  // namespace tavrin::services
