// Answering a question card by speaking. The recording upload links its clip's note to the card
// (attach); when the speech worker has transcribed a note, completion writes the words into every
// card waiting on it, or unlinks them when the recording held no words; the GPU scheduler's start
// completes the links whose clip was transcribed while the service was down.
//
// Question cards are Registry/<folder>/questions/<name>.md, exactly at that depth. Blocking; each
// card rewrite holds the card's note write lock from its read to its atomic write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::services {

struct WaitingAnswerCard {
  std::filesystem::path card_path;
  std::string card_text;
  std::string answer_clip;  // unquoted
};

// The clip path without the Registry folder in front, components joined with "/"; none when the
// clip does not lie under the Registry folder.
std::optional<std::string> clip_path_relative_to_registry(const std::filesystem::path& registry,
                                                          const std::filesystem::path& clip);

// Links the clip to the card: "not a question card: <card>" unless the card (links resolved)
// is a question card of `registry`; "the recording <clip> is not in <registry>"; "reading <card>";
// "the card has no frontmatter"; or the write's error.
Result<void> attach_answer_clip_to_card(const std::filesystem::path& card, const std::filesystem::path& clip,
                                        const std::filesystem::path& registry);

// Answers (or, without words, unlinks) every card waiting on the clip. Reports only to the log.
void complete_answer_clip(const std::filesystem::path& registry, const std::filesystem::path& clip,
                          const std::optional<std::string>& words);

// The start-up pass: completes the waiting cards whose clip note is already transcribed.
void resume_answer_clip_links(const std::filesystem::path& registry);

std::vector<WaitingAnswerCard> list_waiting_answer_cards(const std::filesystem::path& registry);

Result<void> write_card_atomically(const std::filesystem::path& card, const std::string& text);

}  // namespace tavrin::services
