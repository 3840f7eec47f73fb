#include "services/favour_ask/favours_file.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <mutex>
#include <system_error>

#include "decisions/money_round/books_folders.h"
#include "services/config_service.h"
#include "services/round_paths.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// Read, change and write happen under this lock, so two changes at once both land. Recursive,
// so a caller holding it to decide on the ledger can still make its change.
std::recursive_mutex& ledger_mutex() {
  static std::recursive_mutex m;
  return m;
}

constexpr std::string_view kExplanation =
    "Quobel is free, so once a month is accounted for it may ask you for a favour."
    "\nThis file is the whole record of that: what was asked, when, and what came\n"
    "of it. It is yours \xE2\x80\x94 delete it if you like.\n\n";

// A ledger is a few lines per asked month; a larger file is not one.
constexpr std::size_t kLedgerReadLimit = std::size_t{16} << 20;

// The ledger's text as the place shows it: beneath the vault, or as the round sees it.
Result<std::string> read_ledger_text(const FavoursLedgerPlace& place) {
  const auto relative = favours_ledger_path(place.vault).lexically_relative(place.vault);
  if (!place.world) return utils::file_io::read_text_beneath(place.vault, relative, kLedgerReadLimit);
  struct stat st {};
  auto fd =
      open_file_as_round_sees(RootedPath{place.vault, relative}, RoundLayer{place.vault, place.upper}, st);
  if (!fd) return fail(std::move(fd.error()));
  return utils::file_io::read_opened_file(*fd, st, kLedgerReadLimit);
}

// The ledger in a file that exists: nothing when the file is missing, an error when it cannot
// be read as a ledger. Read beneath the vault as a regular file, so a link cannot bring in a
// file from elsewhere and a FIFO cannot hang the reader.
Result<std::optional<Ledger>> read_ledger_file(const FavoursLedgerPlace& place) {
  const auto path = favours_ledger_path(place.vault);
  auto text = read_ledger_text(place);
  if (!text) {
    if (text.error().is(ErrorKind::not_found)) return std::optional<Ledger>{};
    return fail(std::move(text.error()).context(fmt::format("Failed to read {}", path.string())));
  }
  if (!text::is_valid_utf8(*text)) return fail(fmt::format("{} is not UTF-8 text", path.string()));
  auto split = utils::split_markdown_frontmatter(*text);
  if (!split) return fail(split.error());
  auto ledger = parse_favour_ledger(split->frontmatter);
  if (!ledger) return fail(ledger.error());
  return std::optional<Ledger>(std::move(*ledger));
}

Result<Ledger> read_for_change(const FavoursLedgerPlace& place) {
  const auto path = favours_ledger_path(place.vault);
  auto ledger = read_ledger_file(place);
  if (!ledger)
    return fail(std::move(ledger.error())
                    .context(fmt::format("{} does not read as the favour-ask ledger; it is left as it is",
                                         path.string())));
  return ledger->value_or(Ledger{});
}

// The ledger written whole in a round's world, in its layer.
Result<> write_ledger_in_world(const FavoursLedgerPlace& place, const Ledger& ledger) {
  auto text = render_favours_file(ledger);
  if (!text) return fail(text.error());
  const auto path = favours_ledger_path(place.vault);
  auto folder = round_world_folder(*place.world, path.parent_path());
  if (!folder) return fail(std::move(folder.error()));
  return utils::replace_file_in(folder->get(), path, *text);
}

// One change of the ledger: read (refusing a file that does not read), change, write.
template <class Change>
Result<> change_ledger(const FavoursLedgerPlace& place, Change&& change) {
  std::lock_guard lock(ledger_mutex());
  auto ledger = read_for_change(place);
  if (!ledger) return fail(ledger.error());
  change(*ledger);
  if (place.world) return write_ledger_in_world(place, *ledger);
  return write_favours_ledger(place.vault, *ledger);
}

std::string now_stamp() {
  return favour_stamp(timefmt::now());
}

}  // namespace

std::unique_lock<std::recursive_mutex> hold_favours_ledger() {
  return std::unique_lock(ledger_mutex());
}

std::string favour_stamp(timefmt::Instant instant) {
  return timefmt::format_rfc3339(instant, 0, {timefmt::FractionDigits::fewest, false});
}

fs::path favours_ledger_path(const fs::path& vault) {
  return decisions::money_books_entry_path(vault, std::nullopt, decisions::BooksEntry::Favours);
}

Result<std::string> render_favours_file(const Ledger& ledger) {
  auto yaml = favour_ledger_yaml(ledger);
  if (!yaml) return fail(yaml.error());
  std::string out = "---\n" + *yaml + "---\n\n# Favour asks\n\n";
  out += kExplanation;
  if (ledger.silenced) {
    out += "**Switched off";
    if (ledger.silenced_at) out += " on " + ledger.silenced_at->substr(0, 10);
    out += ".** Quobel will not ask again.\n\n";
  }
  if (ledger.asks.empty()) {
    out += "Nothing asked yet.\n";
    return out;
  }
  for (auto it = ledger.asks.rbegin(); it != ledger.asks.rend(); ++it) {
    out += "## " + it->period + " \xC2\xB7 asked " + it->asked_at + "\n\n";
    if (it->what) out += std::string(text::trim(*it->what)) + "\n\n";
    out += it->outcome.value_or("No answer yet.") + "\n\n";
  }
  return out;
}

Ledger load_favours_ledger(const fs::path& vault) {
  auto ledger = read_ledger_file(vault);
  return ledger && *ledger ? std::move(**ledger) : Ledger{};
}

Result<Ledger> read_favours_ledger_for_change(const fs::path& vault) {
  return read_for_change(vault);
}

Result<> write_favours_ledger(const fs::path& vault, const Ledger& ledger) {
  auto text = render_favours_file(ledger);
  if (!text) return fail(text.error());
  const auto path = favours_ledger_path(vault);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("Failed to create {}: {}", path.parent_path().string(), ec.message()));
  return utils::atomic_rewrite_file_blocking(path, *text);
}

Result<> record_favour_ask(const FavoursLedgerPlace& place, std::string_view period,
                           const std::optional<std::string>& what, const std::optional<Facts>& facts) {
  return change_ledger(place, [&](Ledger& ledger) {
    for (auto& entry : ledger.asks) {
      if (entry.period != period) continue;
      if (what) entry.what = what;
      if (facts) entry.facts = facts;
      return;
    }
    ledger.asks.push_back(AskEntry{std::string(period), now_stamp(), what, std::nullopt, facts});
  });
}

Result<> record_favour_ask_outcome(const FavoursLedgerPlace& place, std::string_view period,
                                   std::string_view outcome) {
  return change_ledger(place, [&](Ledger& ledger) {
    for (auto& entry : ledger.asks)
      if (entry.period == period) {
        entry.outcome = std::string(outcome);
        return;
      }
  });
}

Result<> set_favour_asks_silence(const fs::path& vault, bool silenced, std::string_view reason) {
  // Read and written under the writer lock, so a change another writer made meanwhile stays.
  auto saved = update_app_config([&](models::AppConfig& config) {
    auto& asks = config.kovrix_asks;
    asks.silenced = silenced;
    asks.silenced_at = silenced ? std::optional(now_stamp()) : std::nullopt;
    asks.silenced_reason = silenced ? std::optional(std::string(reason)) : std::nullopt;
  });
  if (!saved) return fail(saved.error());
  return change_ledger(vault, [&](Ledger& ledger) {
    ledger.silenced = silenced;
    ledger.silenced_at = silenced ? std::optional(now_stamp()) : std::nullopt;
    ledger.silenced_reason = silenced ? std::optional(std::string(reason)) : std::nullopt;
  });
}

}  // namespace tavrin::services
