// The ledger panel behind the period letter (`ledger_rows`): every line of the period with what
// backs it, the running reconciliation while the period is open, and what goes to the
// accountant. The English texts are the panel's own; objects keep their keys in ascending order.
#pragma once

#include <string>
#include <string_view>

#include "desktop/dispatcher.h"

namespace tavrin::desktop::vault {

struct PeriodView;

// What the panel is built against besides the view.
struct LedgerFacts {
  std::string vault_folder, home_folder;  // as text
  bool session_may_run = true;            // false only when the service listed no session
  std::string group_separator, decimal_separator;
};

// The panel's JSON text for `view`. Never fails.
std::string ledger_rows_view(const PeriodView& view, const LedgerFacts& facts);

// The panel of the current vault's books and period, the service asked whether a session runs.
std::string build_ledger_rows(std::string_view books, std::string_view period,
                              std::string_view group_separator, std::string_view decimal_separator);

// `ledger_rows` {books, period, groupSep, decimalSep}: books or period that would leave the books'
// folders are refused before anything is read.
CommandResult ledger_rows_command(const CommandArgs& args, Shell& shell);

}  // namespace tavrin::desktop::vault
