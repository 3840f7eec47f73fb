// The page commands of the period-close view.
#pragma once

#include "desktop/dispatcher.h"

namespace tavrin::desktop::vault {

// `letter` {books, period}: the period view of the current vault as JSON, and `ledger_rows`
// {books, period, groupSep, decimalSep}: the ledger panel behind it; books or period that would
// leave the books' folders are refused before anything is read.
const CommandTable& period_command_table();

}  // namespace tavrin::desktop::vault
