// The words of the desktop screens: which locale a screen is in, catalog texts looked up for a
// PC (this build runs on a Linux PC, not a Mac), and finished texts and views reworded for the
// agent engine in use (Claude Code or the Codex CLI). Pure: the configured locale and engine are
// passed in by the application, which reads them from the vault's configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/locale.h"
#include "decisions/i18n/plural_text.h"

namespace tavrin::decisions {

// The configured locale when it reads as a locale text (its language and first region), else the
// page's locale normalised (parse_locale), else English.
UiLocale resolve_ui_locale(const std::optional<std::string>& configured,
                           const std::optional<std::string>& page);

// For Codex, in this order: "Claude Code" → "Codex", "Claude" → "ChatGPT", "Anthropic" →
// "OpenAI", "Pro or Max" → "a paid ChatGPT plan"; otherwise the text unchanged.
std::string text_for_agent_harness(bool codex, std::string_view text);

// Every text of `view` rewritten with text_for_agent_harness, member names untouched. A
// top-level "answer" member (the user's own words) is spared; deeper ones are not. A non-empty
// `keep` (an account's address, say) survives unchanged inside the texts.
void adapt_view_to_agent_harness(nlohmann::json& view, const std::optional<std::string>& keep, bool codex);

// Every "Mac" that stands as a word of its own (no ASCII letter or digit on either side) as "PC":
// "on this Mac." reads "on this PC.", while "Machine" and "iMac" stay.
std::string mac_to_pc_words(std::string_view text);

// Along the locale's fallback chain in `table`, the first locale that has "<key>_pc" (as
// written) or the key (with mac_to_pc_words); none when no locale has either.
std::optional<std::string> find_text_for_pc(const TranslationTable& table, std::string_view section,
                                            std::string_view key, const UiLocale& locale);
// find_text_for_pc in the embedded catalogs.
std::optional<std::string> i18n_text_for_pc(std::string_view section, std::string_view key,
                                            const UiLocale& locale);

// i18n_text_for_pc filled with `args` (when there are any), else "⟦<section>.<key>⟧".
std::string i18n_text_or_marker(std::string_view section, std::string_view key,
                                const std::vector<PlaceholderPair>& args, const UiLocale& locale);

// i18n_text_or_marker in the "sessions" section, the Sessions screen's and its steps'.
std::string sessions_text(std::string_view key, const UiLocale& locale,
                          const std::vector<PlaceholderPair>& args = {});

// A word of the Sessions screen: a key of the "sessions" section, or a text shown as it is.
struct SessionsKey {
  std::string key;
};
using SessionsText = std::variant<SessionsKey, std::string>;
std::string sessions_i18n_text(const SessionsText& text, const UiLocale& locale);

// With a "count" argument that is a signed decimal integer and a "<key>_other" text in the
// chain: the plural text (the other arguments filled), its "Mac" words as PC. Otherwise
// i18n_text_for_pc filled with every argument; none when no locale has the key.
std::optional<std::string> i18n_text_with_args(std::string_view section, std::string_view key,
                                               const std::vector<PlaceholderPair>& args,
                                               const UiLocale& locale);

// A ready text in this system's words: "this Mac" → "this PC", "another macOS user" →
// "another Linux user", "macOS user" → "Linux user", in that order.
std::optional<std::string> windows_wording(const std::optional<std::string>& text);

}  // namespace tavrin::decisions
