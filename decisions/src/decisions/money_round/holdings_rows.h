// Rows of the books' holdings snapshots, loans and fund costs, as the round writes them in pipe
// tables. Columns are found by name without regard to case; a missing column or cell is "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

struct HoldingsRow {
  std::string account;
  std::string holding;
  std::optional<std::int64_t> value;  // cents; none when the cell is not an amount
  std::string isin;
  std::string units;
  std::string currency;
  std::string read_at;
  std::string source;
  friend bool operator==(const HoldingsRow&, const HoldingsRow&) = default;
};

struct DebtRow {
  std::string loan;
  std::string balance;
  std::string rate;
  std::string reference;
  std::string margin;
  std::string next_reset;
  std::string read_at;
  friend bool operator==(const DebtRow&, const DebtRow&) = default;
};

enum class CostKind { Statement, Estimate, Other };

struct CostRow {
  std::string holding;
  std::optional<std::int64_t> fees;  // cents; none when the cell is not an amount
  CostKind kind = CostKind::Other;
  std::string source;
  friend bool operator==(const CostRow&, const CostRow&) = default;
};

// Rows of every table with `holding` and `value` columns; rows with neither account nor holding
// are left out.
std::vector<HoldingsRow> read_holdings_rows(std::string_view text);

// Rows of every table with `loan` and `balance` columns.
std::vector<DebtRow> read_debt_rows(std::string_view text);

// Rows of every table with `holding` and `fees` columns.
std::vector<CostRow> read_cost_rows(std::string_view text);

}  // namespace tavrin::decisions
