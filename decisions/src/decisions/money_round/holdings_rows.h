// Rows of the books' holdings snapshots, loans and fund costs, as the round writes them in pipe
// tables. Columns are found by name without regard to case; a missing column or cell is "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::decisions {

// One holding of a snapshot; at least one of account and holding is not empty.
struct Holding {
  std::optional<std::int64_t> value_cents;  // none when the value is not an amount
  std::string account;
  std::string holding;
  std::string isin;
  std::string units;
  std::string value;  // as written
  std::string currency;
  std::string read_at;
  std::string source;
  friend bool operator==(const Holding&, const Holding&) = default;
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
  std::string fees_text;             // as written
  CostKind kind = CostKind::Other;
  std::string source;
  friend bool operator==(const CostRow&, const CostRow&) = default;
};

// Rows of every table with `holding` and `value` columns; rows with neither account nor holding
// are left out.
std::vector<Holding> read_holdings(std::string_view text);

// (account, cents) per account, in the order accounts first appear; accounts compared exactly,
// a holding without cents adding 0.
std::vector<std::pair<std::string, std::int64_t>> holding_totals_by_account(
    const std::vector<Holding>& holdings);

// Whether `needle` stands at `position` of `text` (both in characters) with no letter or digit
// just before or after it; "_" and punctuation are boundaries.
bool is_whole_word_at(std::u32string_view text, std::u32string_view needle, std::size_t position);

// Rows of every table with `loan` and `balance` columns.
std::vector<DebtRow> read_debt_rows(std::string_view text);

// Rows of every table with `holding` and `fees` columns.
std::vector<CostRow> read_cost_rows(std::string_view text);

// What was put into an account between two snapshots.
struct PutInRow {
  std::string account;
  std::int64_t cents = 0;
  friend bool operator==(const PutInRow&, const PutInRow&) = default;
};

// Rows of every table with `account` and `put in` columns and no `holding` column whose
// `put in` cell is an amount.
std::vector<PutInRow> read_put_in_rows(std::string_view text);

struct PensionRow {
  std::string pension;
  std::string pays;
  std::string from;
  std::string read_at;
  std::string source;
  friend bool operator==(const PensionRow&, const PensionRow&) = default;
};

// Rows of every table with `pension` and `pays` columns whose `pension` cell is not empty.
std::vector<PensionRow> read_pension_rows(std::string_view text);

}  // namespace tavrin::decisions
