/*
 * Reads the set descriptions in a vault's Notes/money/sets, settles which set is selected and
 * builds the JSON answers for the money screens. money_sets_view and money_select_set take the
 * same path: the files are read, the household is put in front, and pick_money_set settles a
 * wanted slug against that list. The selection lives in the process; a small cache file per vault
 * carries it over a restart. The view reads that file at most once, guarded by an atomic flag, and
 * the selecting call writes it.
 */
#include "money/money_sets.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"
#include "decisions/vault_window/vault_window_key.h"
#include "decisions/wording/small_texts.h"
#include "desktop/app_log.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/screen_locale.h"
#include "money/money_files.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A set's description is a few lines of front matter; a file far larger is not one.
constexpr std::size_t kSetFileReadLimit = std::size_t{1} << 20;
// The remembered slug is one short line.
constexpr std::size_t kCacheFileReadLimit = std::size_t{64} << 10;

// Relative on purpose: it is joined to the vault for the walk and passed apart from it to
// read_text_beneath, which needs the two halves.
const fs::path kSetsFolder = fs::path("Notes") / "money" / "sets";

// Set once, by the first money_sets_view of the process: only that call reads the cache file.
std::atomic<bool> money_set_restored{false};

// Gives an empty slug when there is no cache path, when the file cannot be read and when it is
// blank. Trimming lets "acme\n" match the slug "acme".
std::string remembered_slug(const fs::path& vault) {
  const auto path = money_set_cache_path(vault);
  if (!path) return {};
  auto text = utils::file_io::read_text(*path, kCacheFileReadLimit);
  if (!text) return {};
  return std::string(text::trim(*text));
}

json set_entry(const MoneySet& set) {
  return {{"slug", set.slug},
          {"name", set.name},
          {"recipient", set.recipient ? json(*set.recipient) : json(nullptr)}};
}

}  // namespace

// Nothing here is reported as an error: a file that does not qualify is skipped, and the others
// are still listed.
std::vector<MoneySet> read_money_set_files(const fs::path& vault) {
  std::vector<MoneySet> sets;
  std::error_code ec;
  // With the error_code overload a missing folder, the normal state before the first set is added,
  // gives an empty list and no exception.
  fs::directory_iterator it(vault / kSetsFolder, ec);
  if (ec) return sets;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure part way ends the walk but keeps the sets read so far.
    if (ec) break;
    const fs::path file_name = it->path().filename();
    // Beneath the vault and regular files only: a folder, a FIFO or a link out of the vault is
    // no description.
    auto text = utils::file_io::read_text_beneath(vault, kSetsFolder / file_name, kSetFileReadLimit);
    // The text must be UTF-8 because names from it go into JSON, and nlohmann's dump throws on
    // other bytes by default.
    if (!text || !text::is_valid_utf8(*text)) continue;
    // The slug comes from the file name, so acme.md gives "acme"; the parser may still refuse the
    // file.
    if (auto set = decisions::read_money_set(text::utf8_lossy(file_name.string()), *text))
      sets.push_back(std::move(*set));
  }
  // A directory walk has no defined order, so sorting keeps the result the same from call to call.
  std::ranges::stable_sort(sets, [](const MoneySet& a, const MoneySet& b) { return a.slug < b.slug; });
  return sets;
}

std::vector<MoneySet> list_money_sets(const fs::path& vault, const decisions::UiLocale& locale) {
  return decisions::money_set_choices(read_money_set_files(vault),
                                      decisions::i18n_text("money", "sets_household", {}, locale));
}

std::optional<fs::path> money_set_cache_path(const fs::path& vault) {
  auto cache = app_cache_dir();
  if (!cache) return std::nullopt;
  return *cache / ("money-set-" + decisions::vault_window_key(vault.string()) + ".txt");
}

// Adds up the sets that have a yearly figure and passes over the rest. With 1,240 and 300 the
// total is 1,540.
std::optional<std::string> money_sets_across(const fs::path& vault, const std::vector<MoneySet>& sets,
                                             const decisions::UiLocale& locale) {
  std::int64_t total = 0;
  int figures = 0;
  for (const MoneySet& set : sets) {
    // The household has the empty slug, and its books are asked for with no set name at all.
    const auto books = set.slug.empty() ? std::nullopt : std::optional(set.slug);
    const auto ledger =
        read_money_file(decisions::money_books_entry_path(vault, books, decisions::BooksEntry::Ledger));
    const auto yearly = ledger ? decisions::yearly_verified_savings(*ledger) : std::nullopt;
    if (!yearly) continue;
    ++figures;
    // Figures are above zero; a sum past the range stays at its end.
    if (__builtin_add_overflow(total, *yearly, &total)) total = INT64_MAX;
  }
  // A single figure would make a total that only repeats one set's own ledger.
  if (figures < 2) return std::nullopt;
  const std::string amount = decisions::format_money_amount(total, locale.language);
  // The text is built in two layers: the amount goes into the "a year" text, and that result fills
  // the all-together text.
  const std::string year_line = decisions::i18n_text("money", "ledger_a_year", {{"amount", amount}}, locale);
  return decisions::i18n_text("money", "sets_saved_all", {{"amount", year_line}}, locale);
}

std::vector<std::string> sets_needing_you(const std::vector<decisions::QuestionCard>& open_cards,
                                          const std::vector<MoneySet>& sets, std::string_view selected) {
  std::vector<std::string> out;
  for (const decisions::QuestionCard& card : open_cards) {
    if (!card.books) continue;
    const std::string books(text::trim(*card.books));
    // Skipping blank names also keeps the household's empty slug out of the result.
    if (books.empty() || books == selected || std::ranges::find(out, books) != out.end()) continue;
    if (std::ranges::any_of(sets, [&](const MoneySet& s) { return s.slug == books; })) out.push_back(books);
  }
  return out;
}

json money_sets_view(const std::optional<std::string>& page_locale) {
  const fs::path vault = current_vault_dir();
  const decisions::UiLocale locale = resolve_ui_locale(page_locale);
  const std::vector<MoneySet> sets = list_money_sets(vault, locale);
  // exchange returns the old value, so even with simultaneous first calls just one of them takes
  // the remembered slug.
  const std::string wanted =
      money_set_restored.exchange(true) ? selected_money_set() : remembered_slug(vault);
  const std::string selected = pick_money_set(wanted, sets);

  json scopes = json::array();
  for (const MoneySet& set : sets) scopes.push_back(set_entry(set));
  json across = nullptr;
  json needs_you = json::array();
  // The ledgers and question cards are read only when there is more than one set to compare.
  if (sets.size() > 1) {
    if (auto line = money_sets_across(vault, sets, locale)) across = std::move(*line);
    for (const std::string& slug : sets_needing_you(list_open_question_cards(), sets, selected))
      needs_you.push_back(slug);
  }
  return {{"scopes", std::move(scopes)},
          {"selected", selected},
          {"needs_you", std::move(needs_you)},
          {"across", std::move(across)},
          {"add", decisions::i18n_text("money", "sets_add", {}, locale)},
          {"add_verb", "asked for another set"},
          {"noun", decisions::i18n_text("money", "sets_noun", {}, locale)}};
}

json money_select_set(std::string_view slug, const std::optional<std::string>& page_locale) {
  const fs::path vault = current_vault_dir();
  // The answer of pick_money_set is what gets stored and returned, not the slug asked for, so an
  // unlisted slug is never remembered.
  const std::string selected = pick_money_set(slug, list_money_sets(vault, resolve_ui_locale(page_locale)));
  if (const auto path = money_set_cache_path(vault))
    // Through a temporary sibling: another copy of the app may read the file meanwhile.
    if (utils::file_io::make_dirs(path->parent_path()))
      (void)utils::atomic_write_file_blocking(*path, selected);
  return {{"selected", selected}};
}

namespace detail {
// Clears the flag alone; the selection in memory stays until the next view replaces it with the
// remembered one.
void forget_money_set_restore() {
  money_set_restored.store(false);
}
}  // namespace detail

}  // namespace tavrin::desktop::money
