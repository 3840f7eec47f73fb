// The page commands of the period-close view.
#pragma once

#include "desktop/dispatcher.h"

namespace tavrin::desktop::vault {

// `letter` {books, period}: the period view of the current vault as JSON; books or period that
// would leave the books' folders are refused before anything is read.
const CommandTable& period_command_table();

}  // namespace tavrin::desktop::vault
