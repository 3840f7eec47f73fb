// The shape of a set of books' ledger.md that the app reads the regular payments from: a
// running-total line and one six-column table whose rows link to their item notes and whose
// status starts with a known keyword. Problems are English sentences for the agent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// No problems means the ledger is in shape; a blank ledger has none.
std::vector<std::string> lint_savings_ledger(std::string_view text);

}  // namespace tavrin::decisions
