/*
 * Answers the window's period commands: each handler reads its arguments, loads runs or a period
 * view from the current vault, and returns JSON text built elsewhere. The table at the end ties
 * command names to handlers and says how each is run. Handlers keep no state, and the vault is
 * asked for anew on every call.
 */
#include "vault/period_commands.h"

#include <chrono>

#include "desktop/app_paths.h"
#include "vault/books.h"
#include "vault/books_scopes.h"
#include "vault/ledger_rows.h"
#include "vault/period_choice.h"
#include "vault/period_view.h"
#include "vault/rail_reply.h"

namespace tavrin::desktop::vault {

namespace {

// `opening_period` is answered on the window's thread: a writer holding the index longer than
// this gives the fallback now, and the page asks again in a few seconds.
constexpr std::chrono::milliseconds kWindowThreadBusyTimeout{250};

// The arguments are checked before anything is loaded, so a refused pair never reaches the vault.
CommandResult letter(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  if (auto refused = period_arguments_error(books, period)) return std::unexpected(std::move(*refused));
  return period_view_json(load_period_view(current_vault_display(), books, period));
}

CommandResult period_rail(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  return period_rail_json(period_rail_reply(load_period_view(current_vault_display(), books, period)));
}

CommandResult opening_period(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::optional<std::string> chosen = args.text_opt("chosen");
  const std::string fallback = args.text("fallback");
  // An empty list of runs leads to the fallback, marked as not established.
  const auto runs = period_close_runs_for_books(std::filesystem::path(current_vault_display()), books,
                                                kWindowThreadBusyTimeout);
  return opening_choice_json(choose_opening_period(runs, chosen, fallback));
}

// Runs as a task, so it takes the default wait for the index instead of the short one.
CommandResult stepper(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  const auto runs = period_close_runs_for_books(std::filesystem::path(current_vault_display()), books);
  std::vector<std::string> periods;
  periods.reserve(runs.size());
  for (const PeriodCloseRun& run : runs) periods.push_back(run.period);
  // The count covers every run of these books, whatever its kind, so it can exceed the number of
  // periods the arrows reach.
  return stepper_json(period, period_steps(periods, period), runs.size());
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// one direct entry is the handler with the short timeout; another made direct would hold up the
// window for as long as it runs.
const CommandTable& period_command_table() {
  static const CommandTable table = {
      {"letter", {Runs::task, letter}},           {"ledger_rows", {Runs::task, ledger_rows_command}},
      {"period_rail", {Runs::task, period_rail}}, {"opening_period", {Runs::direct, opening_period}},
      {"stepper", {Runs::task, stepper}},         {"books_scopes", {Runs::task, books_scopes_command}},
  };
  return table;
}

}  // namespace tavrin::desktop::vault
