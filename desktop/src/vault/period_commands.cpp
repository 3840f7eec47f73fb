#include "vault/period_commands.h"

#include "desktop/app_paths.h"
#include "vault/ledger_rows.h"
#include "vault/period_view.h"

namespace tavrin::desktop::vault {

namespace {

CommandResult letter(const CommandArgs& args, Shell&) {
  const std::string books = args.text("books");
  const std::string period = args.text("period");
  if (auto refused = period_arguments_error(books, period)) return std::unexpected(std::move(*refused));
  return period_view_json(load_period_view(current_vault_display(), books, period));
}

}  // namespace

const CommandTable& period_command_table() {
  static const CommandTable table = {
      {"letter", {Runs::task, letter}},
      {"ledger_rows", {Runs::task, ledger_rows_command}},
  };
  return table;
}

}  // namespace tavrin::desktop::vault
