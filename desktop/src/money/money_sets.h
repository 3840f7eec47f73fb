// The sets of finances the money screens work on: the household's own books and each set the
// person added (a description file in Notes/money/sets), which one is selected in this process,
// and the choice remembered per vault in the app's Cache folder so it survives a restart.
//
// Later screens list the sets with list_money_sets and read the selected set's files through
// money_file_path (money_files.h), which follows the selection made here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/question_cards/question_cards.h"
#include "desktop/app_paths.h"

namespace tavrin::desktop::money {

// The added sets of <vault>/Notes/money/sets (each file read beneath the vault, regular files
// only; a file that is no UTF-8, too large or refused by read_money_set is left out), sorted by
// slug in byte order. Empty when the folder cannot be read.
std::vector<MoneySet> read_money_set_files(const std::filesystem::path& vault);

// The sets as the screens list them: the household (empty slug, the money text
// `sets_household`) and then the added sets by lower-cased name, then slug; empty when there is
// no added set at all.
std::vector<MoneySet> list_money_sets(const std::filesystem::path& vault, const decisions::UiLocale& locale);

// <app Cache>/money-set-<vault window key>.txt, whose whole content is the remembered slug;
// none without a local data folder.
std::optional<std::filesystem::path> money_set_cache_path(const std::filesystem::path& vault);

// The slugs of other listed sets that an open card names in `books` (trimmed), in card order,
// once each; the selected set is not among them.
std::vector<std::string> sets_needing_you(const std::vector<decisions::QuestionCard>& open_cards,
                                          const std::vector<MoneySet>& sets, std::string_view selected);

// `money_sets`: picks the selected set (the remembered slug on the first call of the process,
// the current selection later) and gives {"across", "add", "add_verb", "needs_you", "noun",
// "scopes", "selected"}. Never writes the cache file.
nlohmann::json money_sets_view(const std::optional<std::string>& page_locale);

// `money_select_set`: selects `slug` when it is listed (else the first set, "" without sets),
// remembers the choice in the cache file (through a temporary sibling and a rename; failures
// ignored) and gives {"selected": slug}.
nlohmann::json money_select_set(std::string_view slug, const std::optional<std::string>& page_locale);

// The all-together line over the sets' yearly savings figures (each set's ledger.md); none with
// fewer than two figures.
std::optional<std::string> money_sets_across(const std::filesystem::path& vault,
                                             const std::vector<MoneySet>& sets,
                                             const decisions::UiLocale& locale);

namespace detail {
// Lets the next money_sets_view restore from the cache file again, as in a new process.
void forget_money_set_restore();
}  // namespace detail

}  // namespace tavrin::desktop::money
