// The word table of the shell around every screen (home, inbox, Sessions sheet, set-up panels):
// the whole "shell" catalog, the "sessions" catalog under "s.", a few first-run texts under "f.",
// two money texts, the Sessions sheet's key swaps of this edition and the language code. Texts
// that name the AI engine follow the vault's engine: with Codex, Claude and Anthropic give way
// to Codex, ChatGPT and OpenAI.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/locale.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The table from `table`'s catalogs for `locale`, worded for Codex when `codex`. Every text is
// looked up along the locale's chain (a missing one shows as "⟦<catalog>.<key>⟧"), its
// placeholders left for the page, and worded for a PC.
nlohmann::json shell_words(const decisions::TranslationTable& table, const decisions::UiLocale& locale,
                           bool codex);
// The table in the screens' locale (the vault's configured one, else the page's tag, else
// English) for the current vault's engine. Never fails.
nlohmann::json shell_words(const std::optional<std::string>& page_locale);

// `shell_words`.
CommandTable shell_words_command_table();

}  // namespace tavrin::desktop
