/*
 * Works out from the vault's files whether a period may be asked about, which figures go with the
 * ask and what the round is told. A decision passes the on/off switches and the ledger first, then
 * the one closing check its edition selects, and lists the live sessions last, once the period
 * counts as closed. The brief does no counting of its own: it prints the facts stored in the
 * period's ledger entry, so that entry has to be written before the brief is built.
 */
#include "workers/dreamer/favour_asks.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "decisions/money_round/books_folders.h"
#include "integrations/agents/tmux_program.h"
#include "models/app_config.h"
#include "services/config_service.h"
#include "services/favour_ask/favours_file.h"
#include "services/favour_ask/growth_activity.h"
#include "services/period_close/period_close_files.h"
#include "services/question_card_count.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "text/words.h"
#include "utils/files/file_io.h"
#include "workers/dreamer/round_helpers.h"

namespace tavrin::workers {

namespace fs = std::filesystem;

namespace {

// No accepted list, rows file or ask comes near this.
constexpr std::size_t kFavourReadLimit = std::size_t{16} << 20;

// Used both when the ledger has no entry for the period and when its entry holds no facts.
constexpr std::string_view kNoFactBlock =
    "*(No fact block was recorded. Do not invent one \xE2\x80\x94 describe the close without figures.)*\n\n";
constexpr std::string_view kUnknownDuration = "unknown (do not guess, and do not mention a duration)";
// Limits the asks printed, not the entries walked over.
constexpr std::size_t kEarlierAsksShown = 6;

// Compares the whole string, so "2025-9" and "2025-09" are two different periods.
bool ledger_has_period(const services::Ledger& ledger, std::string_view period) {
  return std::ranges::any_of(ledger.asks, [&](const services::AskEntry& e) { return e.period == period; });
}

std::optional<std::string> read_accepted_list(const fs::path& vault) {
  return read_vault_text(
      vault, decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::Accepted));
}

// A period names one file of the rows folder: anything that would reach another folder names none.
bool period_is_file_name(std::string_view period) {
  // Separators and the dot names could lead out of the rows folder: "../escape" is refused for its
  // slash. A NUL would end the path early once it is handed to the system as a C string.
  return !period.empty() && period != "." && period != ".." && period.find('/') == std::string_view::npos &&
         period.find('\\') == std::string_view::npos && period.find('\0') == std::string_view::npos;
}

// Counts the lines that begin with a bar and a blank. The rule under the header ("|-----|") has no
// blank there and is left out, so a header, a rule and three rows give 4 matches and a result of
// 3.
std::int64_t count_table_rows(std::string_view text) {
  std::int64_t rows = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // When no newline is left, `end` is npos and substr takes the rest, so a last line without a
    // newline still counts.
    if (text.substr(0, end).starts_with("| ")) ++rows;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // One match is the header. Text without any table would give -1, hence the floor at zero.
  return std::max<std::int64_t>(rows - 1, 0);
}

// The .md files directly in every map's parties folder.
std::int64_t count_map_parties(const fs::path& vault) {
  std::int64_t parties = 0;
  std::error_code ec;
  // A missing maps folder sets `ec`, the loop never runs and the count is 0. Stepping with
  // increment(ec) ends the walk on an error where ++ would throw.
  for (fs::directory_iterator map(vault / "Notes" / "brimlo" / "maps", ec), end; !ec && map != end;
       map.increment(ec)) {
    // Kept apart from `ec`: a map without a parties folder sets only this one, and the walk goes
    // on to the next map.
    std::error_code inner;
    for (fs::directory_iterator party(map->path() / "parties", inner); !inner && party != end;
         party.increment(inner)) {
      std::error_code st;
      // symlink_status does not follow links, so a link named like a party file is not counted,
      // nor is a folder whose name ends in .md.
      if (party->path().extension() == ".md" && party->symlink_status(st).type() == fs::file_type::regular)
        ++parties;
    }
  }
  return parties;
}

// Call it only once the period is known to be closed. That way an open period reports `not_closed`
// even while a round runs.
FavourAskDecision closed_or_live(const FavourAskEnv& env) {
  return round_session_live(env.list_sessions) ? FavourAskDecision::run_live : FavourAskDecision::ask;
}

FavourAskDecision decide_unforced(const models::AppConfig& config, const fs::path& vault,
                                  std::string_view period, const FavourAskEnv& env) {
  const FavourEdition& edition = env.edition;
  if (!edition.keeps_money_books && !edition.keeps_growth_maps && !edition.runs_period_close)
    return FavourAskDecision::not_kovrix;
  if (config.kovrix_asks.silenced) return FavourAskDecision::silenced;
  const services::Ledger ledger = services::load_favours_ledger(vault);
  // Has to come before the ledger lookup. `force` lifts `already_asked` but not `silenced`, so
  // with the two swapped a forced ask would get past the person's switch for a period already in
  // the ledger.
  if (ledger.silenced) return FavourAskDecision::silenced;
  if (ledger_has_period(ledger, period)) return FavourAskDecision::already_asked;
  // The first flag set decides alone: with growth maps on, neither the accepted list nor the
  // period-close runs are consulted.
  if (edition.keeps_growth_maps) {
    const auto months = services::scan_growth_maps_activity(vault);
    if (std::ranges::find(months, period) == months.end()) return FavourAskDecision::not_closed;
    if (scan_questions_live(vault)) return FavourAskDecision::not_closed;
    return closed_or_live(env);
  }
  if (edition.keeps_money_books) {
    const auto accepted = read_accepted_list(vault);
    if (!accepted || !period_is_accepted(period, *accepted)) return FavourAskDecision::not_closed;
    return closed_or_live(env);
  }
  const auto runs = services::period_close::list_period_close_runs(vault);
  const auto run = std::ranges::find_if(runs, [&](const auto& r) { return r.period == period; });
  if (run == runs.end()) return FavourAskDecision::not_closed;
  // Tested before the status because a run can be both done and closed outside; the other way
  // round such a run would come out as `ask`.
  if (run->closed_via == "outside") return FavourAskDecision::closed_outside;
  if (run->status == "done") return closed_or_live(env);
  return FavourAskDecision::not_closed;
}

// An empty `days` prints the unknown text rather than a zero. For the phone, only a recorded true
// gives "yes"; an empty value and a false both read as unknown, so the round is never told "no".
std::string books_fact_block(const services::Facts& f) {
  return fmt::format(
      "- Days from first activity to close: {}\n"
      "- Times it stopped and asked you: {}\n"
      "- Transactions in the ledger: {}\n"
      "- Rows whose evidence came off the camera roll: {}\n"
      "- Rows that went over with no supporting document: {}\n"
      "- Candidates you were shown and dropped: {}\n"
      "- Has answered from their phone: {}\n\n",
      f.days ? fmt::to_string(*f.days) : std::string(kUnknownDuration), f.questions_asked, f.transactions,
      f.found_in_photos, f.missing_evidence, f.dropped_candidates,
      f.used_the_phone == true ? "yes \xE2\x80\x94 a spoken answer has arrived from a device"
                               : "unknown (NOT a no \xE2\x80\x94 never tell them they have no companion)");
}

// In the map's facts `transactions` holds the number of parties, as map_close_facts fills it. The
// duration is printed as unknown whatever `days` holds.
std::string map_fact_block(const services::Facts& f) {
  return fmt::format(
      "- People and organisations on the map: {}\n- Times the scan stopped and asked them: {}\n- Duration: "
      "{}\n\n",
      f.transactions, f.questions_asked, kUnknownDuration);
}

std::string close_head_line(std::string_view period, const FavourEdition& edition) {
  // Without a configuration that loads, the neutral sentence is used whatever the edition.
  if (!services::load_app_config()) return fmt::format("The user has just marked **{}** closed", period);
  if (edition.keeps_money_books)
    return fmt::format("The person has just confirmed that **{}** is accounted for", period);
  if (edition.keeps_growth_maps)
    return fmt::format(
        "Work was done on the person's map in **{}**: the first scan, a refresh, research or drafts (it may "
        "be an "
        "empty map: somebody with only an idea has nobody on it yet)",
        period);
  return fmt::format("The user has just marked **{}** closed", period);
}

}  // namespace

std::string_view favour_ask_decision_name(FavourAskDecision decision) {
  switch (decision) {
    case FavourAskDecision::ask:
      return "ask";
    case FavourAskDecision::silenced:
      return "silenced";
    case FavourAskDecision::closed_outside:
      return "closed_outside";
    case FavourAskDecision::already_asked:
      return "already_asked";
    case FavourAskDecision::run_live:
      return "run_live";
    case FavourAskDecision::not_closed:
      return "not_closed";
    case FavourAskDecision::not_kovrix:
      return "not_kovrix";
  }
  // Reached only by a value outside the named codes.
  return "ask";
}

FavourAskDecision favour_ask_decision(const models::AppConfig& config, const fs::path& vault,
                                      std::string_view period, bool force, const FavourAskEnv& env) {
  const FavourAskDecision decision = decide_unforced(config, vault, period, env);
  // `silenced`, `run_live` and `not_kovrix` pass through unchanged. The sessions have not been
  // looked at when one of these three codes comes back, so a forced ask does not depend on them.
  if (force && (decision == FavourAskDecision::closed_outside ||
                decision == FavourAskDecision::already_asked || decision == FavourAskDecision::not_closed))
    return FavourAskDecision::ask;
  return decision;
}

std::vector<std::string> accepted_periods(std::string_view accepted_text) {
  std::vector<std::string> periods;
  while (!accepted_text.empty()) {
    const auto end = accepted_text.find('\n');
    const std::string_view line = text::trim_start(accepted_text.substr(0, end));
    if (line.starts_with("- ")) {
      const std::string_view rest = line.substr(2);
      // Splitting into words drops extra blanks and a trailing carriage return: "-   2025-06"
      // gives "2025-06". An item with no words adds nothing.
      const std::string words = text::join_words(rest, rest.size());
      if (!words.empty()) periods.push_back(words.substr(0, words.find(' ')));
    }
    if (end == std::string_view::npos) break;
    accepted_text.remove_prefix(end + 1);
  }
  return periods;
}

bool period_is_accepted(std::string_view period, std::string_view accepted_text) {
  const auto periods = accepted_periods(accepted_text);
  return std::ranges::find(periods, period) != periods.end();
}

std::optional<std::string> pending_money_favour_period(const fs::path& vault) {
  const auto accepted = read_accepted_list(vault);
  if (!accepted) return std::nullopt;
  const auto periods = accepted_periods(*accepted);
  // max_element on an empty list returns the end iterator, which must not be dereferenced.
  if (periods.empty()) return std::nullopt;
  // Byte order, not calendar order: "2025-9" beats "2025-10" because '9' is greater than '1'.
  const std::string newest = *std::ranges::max_element(periods);
  if (ledger_has_period(services::load_favours_ledger(vault), newest)) return std::nullopt;
  return newest;
}

std::optional<std::string> pending_map_favour_period(const fs::path& vault) {
  const auto months = services::scan_growth_maps_activity(vault);
  if (months.empty()) return std::nullopt;
  const std::string newest = *std::ranges::max_element(months);
  if (ledger_has_period(services::load_favours_ledger(vault), newest)) return std::nullopt;
  return newest;
}

services::Facts money_close_facts(const fs::path& vault, std::string_view period) {
  services::Facts facts;
  if (period_is_file_name(period))
    if (const auto rows =
            read_vault_text(vault, decisions::money_books_row_file(vault, std::nullopt, period)))
      facts.transactions = count_table_rows(*rows);
  // The search text carries no period, so this counts the money rounds' questions across the
  // vault.
  facts.questions_asked =
      std::int64_t(services::count_question_cards_mentioning(vault, "asked_by: dreamer:money-round"));
  return facts;
}

services::Facts map_close_facts(const fs::path& vault) {
  services::Facts facts;
  facts.transactions = count_map_parties(vault);
  facts.questions_asked =
      std::int64_t(services::count_question_cards_mentioning(vault, "asked_by: dreamer:growth-round") +
                   services::count_question_cards_mentioning(vault, "asked_by: dreamer:map-scan"));
  return facts;
}

bool scan_questions_live(const fs::path& vault) {
  return services::find_question_card(vault, is_live_growth_card);
}

bool round_session_live(const RoundSessionListing& list_sessions) {
  const auto sessions = list_sessions ? list_sessions() : integrations::agents::list_round_tmux_sessions();
  // A failed listing cannot show that nothing runs, so it holds the ask back just as a live
  // session does.
  return !sessions || !sessions->empty();
}

std::string after_close_brief(const fs::path& vault, std::string_view period, const FavourEdition& edition) {
  std::string brief = fmt::format(
      "## This close\n\n"
      "{}. These are the only figures you may use. They are what the app is showing them on screen right "
      "now, so a number of yours that disagrees is a number that makes the app look like it is lying.\n\n",
      close_head_line(period, edition));

  const services::Ledger ledger = services::load_favours_ledger(vault);
  const auto entry = std::ranges::find_if(ledger.asks, [&](const auto& e) { return e.period == period; });
  if (entry == ledger.asks.end() || !entry->facts)
    brief += kNoFactBlock;
  else
    brief += edition.keeps_growth_maps ? map_fact_block(*entry->facts) : books_fact_block(*entry->facts);

  // Gathered apart from the brief, so the heading is written only when there is an ask to put
  // under it.
  std::string earlier;
  std::size_t shown = 0;
  // Newest first by position in the ledger, not by period: the last entry appended is printed
  // first.
  for (auto it = ledger.asks.rbegin(); it != ledger.asks.rend() && shown < kEarlierAsksShown; ++it) {
    // The period's own entry is passed over without using up one of the six places.
    if (it->period == period) continue;
    earlier += fmt::format("- **{}**: {} \xE2\x80\x94 {}\n", it->period, it->what.value_or("(not recorded)"),
                           it->outcome.value_or("no answer"));
    ++shown;
  }
  if (earlier.empty())
    brief += "You have never asked this person for anything before.\n";
  else
    brief += "## Already asked \xE2\x80\x94 do not repeat any of these\n\n" + earlier;
  return brief;
}

std::optional<std::string> read_vault_text(const fs::path& vault, const fs::path& file) {
  // lexically_relative works on the path text alone, so `file` must be spelled with the same
  // `vault` prefix.
  auto text = utils::file_io::read_text_beneath(vault, file.lexically_relative(vault), kFavourReadLimit);
  // Text that is not valid UTF-8 counts as unreadable, which callers treat like a missing file.
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace tavrin::workers
