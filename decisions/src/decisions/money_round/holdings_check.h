// Whether what the person owns and owes keeps the tables and dates the app reads: holdings
// snapshots named by their read date, the loans of debts.md and the kinds of fund costs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// A books file by its name without ".md", with its text.
struct NamedText {
  std::string name;
  std::string text;
};

// Problems in the order found: holdings files, then debts.md (empty when missing), then costs.
std::vector<std::string> lint_holdings_debts_costs(const std::vector<NamedText>& holdings,
                                                   std::string_view debts,
                                                   const std::vector<NamedText>& costs);

}  // namespace tavrin::decisions
