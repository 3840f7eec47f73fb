/*
 * Reads the monthly ledger tables and the commitments table into rows. For each table with the key
 * columns, parse_money_row resolves the column positions, then builds rows cell by cell, handing
 * certainty, verbs, amount and time stamp to small parsers. A cell that does not parse costs its
 * own field, not the row; only a missing id drops a row. Columns outside the known ledger set
 * travel along as extras, so an added axis survives reading.
 */
#include "decisions/money_round/ledger_rows.h"

#include <algorithm>
#include <array>

#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"
#include "text/char_class.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Kept in lower case, because is_extra_column lowers the header cell before searching here.
constexpr std::array<std::string_view, 11> kLedgerColumns = {"id",     "date",     "account",   "bank text",
                                                             "amount", "name",     "certainty", "category",
                                                             "verbs",  "evidence", "named_at"};

// The empty check matters: all_of is true for an empty range, so `11:` would otherwise pass as a
// time.
bool all_digits(std::string_view piece) {
  return !piece.empty() && std::ranges::all_of(piece, [](char c) { return text::is_ascii_digit(c); });
}

// Splits on the middle dot, trims the pieces and drops empty ones, so doubled or trailing dots add
// no verbs.
std::vector<std::string> row_verbs(std::string_view cell) {
  std::vector<std::string> verbs;
  std::string_view rest = cell;
  while (true) {
    const auto dot = rest.find("\xC2\xB7");
    // With no dot left, dot is npos and substr takes the whole rest; the last piece is therefore
    // stored before the return.
    const std::string_view piece = text::trim(rest.substr(0, dot));
    if (!piece.empty()) verbs.emplace_back(piece);
    if (dot == std::string_view::npos) return verbs;
    // The middle dot is two bytes in UTF-8, hence the 2.
    rest.remove_prefix(dot + 2);
  }
}

}  // namespace

RowCertainty parse_row_certainty(std::string_view cell) {
  using Kind = RowCertainty::Kind;
  const std::string word = text::to_lower(text::trim(cell));
  if (word == "named") return {Kind::named, {}};
  if (word == "guess") return {Kind::guess, {}};
  if (word == "unnamed" || word.empty()) return {Kind::unnamed, {}};
  if (word == "you-said" || word == "you said") return {Kind::you_said, {}};
  // Keeps the cell itself, not the lowered word, so the spelling and spaces survive.
  return {Kind::other, std::string(cell)};
}

bool is_extra_column(std::string_view header_cell) {
  return std::ranges::find(kLedgerColumns, text::to_lower(header_cell)) == kLedgerColumns.end();
}

bool is_named_at_stamp(std::string_view text) {
  const bool has_t = text.find('T') != std::string_view::npos;
  // A `T` anywhere wins over a space as the cut. `2026-09-14T11:02` splits into three date pieces
  // and two time pieces.
  const auto cut = has_t ? text.find('T') : text.find(' ');
  if (cut == std::string_view::npos) return false;
  const auto date = split_on(text.substr(0, cut), '-');
  const auto time = split_on(text.substr(cut + 1), ':');
  // Pieces are counted and must be digits, but their lengths are not checked, so `1-2-3T4:5`
  // passes.
  if (date.size() != 3 || !std::ranges::all_of(date, all_digits)) return false;
  if (time.size() != 2 && !(has_t && time.size() == 3)) return false;
  return std::ranges::all_of(time, all_digits);
}

std::vector<MoneyRow> parse_money_row(std::string_view text) {
  std::vector<MoneyRow> out;
  for (const MarkdownTable& table : markdown_tables(text)) {
    const auto id_at = find_name_ignoring_case(table.header, "id");
    if (!id_at || !find_name_ignoring_case(table.header, "amount")) continue;
    std::vector<std::size_t> extras;
    // A second `amount` column is not an extra, since its name is a known one.
    for (std::size_t i = 0; i < table.header.size(); ++i)
      if (is_extra_column(table.header[i])) extras.push_back(i);
    // The columns are looked up once per table: a year of books has thousands of rows.
    enum Column {
      date,
      account,
      bank_text,
      amount,
      name,
      certainty,
      category,
      verbs,
      evidence,
      named_at,
      count
    };
    // Must stay in the order of the enumerators above, as column[c] is looked up through
    // kColumns[c]. `id` is absent because id_at already holds it.
    static constexpr std::string_view kColumns[count] = {"date",     "account",   "bank text", "amount",
                                                         "name",     "certainty", "category",  "verbs",
                                                         "evidence", "named_at"};
    std::optional<std::size_t> column[count];
    for (int c = 0; c < count; ++c) column[c] = find_name_ignoring_case(table.header, kColumns[c]);
    for (const auto& cells : table.rows) {
      // A row may have fewer cells than the header, so the bounds test comes before the access.
      if (*id_at >= cells.size() || cells[*id_at].empty()) continue;
      const auto cell = [&](Column c) {
        return column[c] && *column[c] < cells.size() ? cells[*column[c]] : std::string();
      };
      MoneyRow row{.id = cells[*id_at],
                   .date = cell(date),
                   .account = cell(account),
                   .bank_text = cell(bank_text),
                   .amount_text = cell(amount),
                   .amount_cents = std::nullopt,
                   .name = cell(name),
                   .certainty = parse_row_certainty(cell(certainty)),
                   .category = cell(category),
                   .verbs = row_verbs(cell(verbs)),
                   .evidence = cell(evidence),
                   .named_at = std::nullopt,
                   .extras = {}};
      row.amount_cents = parse_money_amount_cents(row.amount_text);
      // The qualifier is needed: the new string's own name is already in scope here and hides the
      // enumerator.
      const std::string named_at(text::trim(cell(Column::named_at)));
      if (is_named_at_stamp(named_at)) row.named_at = named_at;
      // Each row gets one entry per extra column, with an empty cell when the row is too short, so
      // rows of a table have the same extras in the same order.
      for (std::size_t at : extras)
        row.extras.emplace_back(table.header[at], at < cells.size() ? cells[at] : "");
      out.push_back(std::move(row));
    }
  }
  return out;
}

bool is_year_month(std::string_view text) {
  const auto pieces = split_on(text, '-');
  // The lengths refuse `2026-5`, but `2026-+1` passes: `+1` is two characters and parses as 1.
  if (pieces.size() != 2 || pieces[0].size() != 4 || pieces[1].size() != 2) return false;
  const auto month = parse_unsigned(pieces[1]);
  return parse_unsigned(pieces[0]) && month && *month >= 1 && *month <= 12;
}

std::vector<CommitmentRow> read_commitment_rows(std::string_view ledger) {
  std::vector<CommitmentRow> out;
  for (const MarkdownTable& table : markdown_tables(ledger)) {
    const auto at = find_name_ignoring_case(table.header, "commitment");
    if (!at) continue;
    // A row that read_commitment_row gives nothing for is skipped without ending the table.
    for (const auto& cells : table.rows)
      if (auto row = read_commitment_row(table.header, cells, *at)) out.push_back(*std::move(row));
    // Stops after the first matching table even if it gave no rows.
    break;
  }
  return out;
}

}  // namespace tavrin::decisions
