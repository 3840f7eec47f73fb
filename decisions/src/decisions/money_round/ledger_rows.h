// The round's ledger lines: one pipe table per month in `rows/`, one line per transaction, and
// the commitments table of `ledger.md`. Columns are found by name without regard to case; every
// missing column or cell reads as "". Pure; never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::decisions {

struct CommitmentRow;

// How sure the round is of a row's name; `other` keeps an unknown word as written.
struct RowCertainty {
  enum class Kind { named, guess, unnamed, you_said, other };
  Kind kind = Kind::unnamed;
  std::string other;  // the cell as written, for `other` only
  friend bool operator==(const RowCertainty&, const RowCertainty&) = default;
};

struct MoneyRow {
  std::string id;  // never empty
  std::string date;
  std::string account;
  std::string bank_text;
  std::string amount_text;                   // as written ("−154.00")
  std::optional<std::int64_t> amount_cents;  // none when the amount does not read
  std::string name;
  RowCertainty certainty;
  std::string category;  // the row's label on the usual axis
  std::vector<std::string> verbs;
  std::string evidence;
  std::optional<std::string> named_at;                      // trimmed; only a stamp to the minute
  std::vector<std::pair<std::string, std::string>> extras;  // further axes: header as written, cell
  friend bool operator==(const MoneyRow&, const MoneyRow&) = default;
};

// The certainty of a cell: "named", "guess", "unnamed" or empty, "you-said"/"you said" (trimmed,
// case-blind); anything else is `other` with the cell as written.
RowCertainty parse_row_certainty(std::string_view cell);

// Whether a header cell names a further axis: none of the eleven ledger columns.
bool is_extra_column(std::string_view header_cell);

// Whether a trimmed cell is a stamp to the minute: "YYYY-MM-DDTHH:MM" (seconds allowed after a
// "T") or "YYYY-MM-DD HH:MM", digits not range-checked.
bool is_named_at_stamp(std::string_view text);

// The rows of every table with `id` and `amount` columns, in file order; rows without an id are
// left out.
std::vector<MoneyRow> parse_money_row(std::string_view text);

// "YYYY-MM" with a month 1 to 12 (each number may carry a "+"); not trimmed.
bool is_year_month(std::string_view text);

// The commitments of the first table with a `commitment` column; later tables are not read.
std::vector<CommitmentRow> read_commitment_rows(std::string_view ledger);

}  // namespace tavrin::decisions
