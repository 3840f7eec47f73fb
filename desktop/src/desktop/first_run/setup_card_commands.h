// The set-up question: the first question card first run puts to the person (who they are, their
// banks and cards, what worries them about money), its words in the person's language, and the
// two commands that write it: `ask_setup_question` when the question is put on screen and
// `answer_setup_question` when the person has answered. An answered card is never overwritten
// by asking again; answering again rewrites it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/locale.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The words of the set-up question for one locale.
struct SetupCardTexts {
  std::string headline;
  std::string explainer;
  std::string interruption;
  std::string question;
  std::string answer_hint;  // with the person's banks filled in
  std::string answer_placeholder;
  friend bool operator==(const SetupCardTexts&, const SetupCardTexts&) = default;
};

// The key's text in the "app" (or "firstrun") catalog along the locale's chain, placeholders
// left as written; `fallback` when no catalog of the chain has it.
std::string app_text_or(std::string_view key, const decisions::UiLocale& locale, std::string_view fallback);
std::string firstrun_text_or(std::string_view key, const decisions::UiLocale& locale,
                             std::string_view fallback);

// The example banks of the locale's country (its market's "bankExamples", as a list in words),
// else the neutral "My bank and a credit card".
std::string setup_banks_text(const decisions::UiLocale& locale);

// The set-up texts of this edition for the locale, English where the catalogs have none.
SetupCardTexts setup_card_texts(const decisions::UiLocale& locale);
// The same from `table`'s catalogs.
SetupCardTexts setup_card_texts(const decisions::TranslationTable& table, const decisions::UiLocale& locale);

// The open card's note: the explainer on one line, then "For example: “<hint>”".
std::string setup_card_note(const SetupCardTexts& texts);
// The card as asked at `asked_at`, and as answered at `answered_at` with `answer` (trimmed).
std::string open_setup_card_text(const SetupCardTexts& texts, std::string_view asked_at);
std::string answered_setup_card_text(const SetupCardTexts& texts, std::string_view asked_at,
                                     std::string_view answered_at, std::string_view answer);

// Puts the set-up question to the person in `vault`: an open card already there is reused (its
// `asked_at` answered, nothing written); an answered one refuses, logged under "setup";
// otherwise Registry/me/questions/setup-business.md is written, asked now in `locale` ("en" when
// none), and its `asked_at` answered. Folder and write failures carry their path.
Result<std::string> ask_setup_question(const std::filesystem::path& vault,
                                       const std::optional<std::string>& locale);

// Writes the person's answer into the vault's set-up card (the open or answered one, else the
// canonical path): "nothing was typed" (invalid_input) for blank words.
Result<void> answer_setup_question(const std::filesystem::path& vault, std::string_view text,
                                   const std::optional<std::string>& locale);

// `ask_setup_question` and `answer_setup_question`.
CommandTable setup_card_command_table();

}  // namespace tavrin::desktop
