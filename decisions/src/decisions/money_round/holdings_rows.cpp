/*
 * Turns the pipe tables of a books file into typed rows and adds holdings up per account. A reader
 * picks tables by the columns in their header, not by their place in the file, and fetches cells
 * by column name, so column order and additional columns do not matter. Text without a matching
 * table gives an empty list, not an error. Totals work on rows already read and rely on the cents
 * parsed there.
 */
#include "decisions/money_round/holdings_rows.h"

#include <algorithm>
#include "decisions/money_round/money_text.h"

#include "text/case.h"
#include "text/char_class.h"

namespace tavrin::decisions {

namespace {

// Calls `each(header, row)` for the rows of every table whose header has both columns.
template <class Each>
void rows_of_tables_with(std::string_view text, std::string_view first, std::string_view second, Each each) {
  for (const MarkdownTable& table : markdown_tables(text)) {
    // Both columns are required, so a table that shares only one of them, such as `holding` in a
    // costs table, is not taken for a holdings table.
    if (!find_name_ignoring_case(table.header, first) || !find_name_ignoring_case(table.header, second))
      continue;
    for (const auto& row : table.rows) each(table.header, row);
  }
}

}  // namespace

std::vector<Holding> read_holdings(std::string_view text) {
  std::vector<Holding> out;
  rows_of_tables_with(text, "holding", "value", [&](const auto& header, const auto& row) {
    const auto cell = [&](std::string_view name) { return cell_by_header(header, row, name); };
    Holding r;
    r.account = cell("account");
    r.holding = cell("holding");
    // This return leaves the lambda, so it skips one row and the walk goes on. A row with an
    // account but no holding is kept, which is how cash is written.
    if (r.account.empty() && r.holding.empty()) return;
    r.value = cell("value");
    // The written value stays beside the parsed cents, so `n/a` is still there to show when
    // value_cents is none.
    r.value_cents = parse_money_amount_cents(r.value);
    r.isin = cell("isin");
    r.units = cell("units");
    r.currency = cell("currency");
    r.read_at = cell("read_at");
    r.source = cell("source");
    out.push_back(std::move(r));
  });
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> holding_totals_by_account(
    const std::vector<Holding>& holdings) {
  std::vector<std::pair<std::string, std::int64_t>> totals;
  for (const Holding& holding : holdings) {
    // A linear search over a vector keeps accounts in order of first appearance, which a map would
    // lose. ISK 100, isk 5, ISK 50 gives ISK 150, then isk 5.
    auto at = std::ranges::find(totals, holding.account, &std::pair<std::string, std::int64_t>::first);
    // insert may move the vector's storage, so the iterator it returns replaces the old one before
    // the sum is updated.
    if (at == totals.end()) at = totals.insert(totals.end(), {holding.account, 0});
    at->second += holding.value_cents.value_or(0);
  }
  return totals;
}

bool is_whole_word_at(std::u32string_view text, std::u32string_view needle, std::size_t position) {
  // The position test must come first, since substr throws when the position is past the end. Near
  // the end substr returns a shorter piece, which cannot equal a longer needle.
  if (position > text.size() || text.substr(position, needle.size()) != needle) return false;
  const auto word_character = [](char32_t c) { return text::is_alphabetic(c) || text::is_numeric(c); };
  if (position > 0 && word_character(text[position - 1])) return false;
  const std::size_t after = position + needle.size();
  // For `paid` at 2 in `x paid`, after is 6, the size of the text, so the end counts as a boundary
  // and text[after] is not read.
  return after >= text.size() || !word_character(text[after]);
}

std::vector<DebtRow> read_debt_rows(std::string_view text) {
  std::vector<DebtRow> out;
  rows_of_tables_with(text, "loan", "balance", [&](const auto& header, const auto& row) {
    const auto cell = [&](std::string_view name) { return cell_by_header(header, row, name); };
    // Cells are stored as text and no row is dropped here, so a row with empty cells still counts
    // as a debt row.
    out.push_back({.loan = cell("loan"),
                   .balance = cell("balance"),
                   .rate = cell("rate"),
                   .reference = cell("reference"),
                   .margin = cell("margin"),
                   .next_reset = cell("next reset"),
                   .read_at = cell("read_at")});
  });
  return out;
}

std::vector<CostRow> read_cost_rows(std::string_view text) {
  std::vector<CostRow> out;
  rows_of_tables_with(text, "holding", "fees", [&](const auto& header, const auto& row) {
    const auto cell = [&](std::string_view name) { return cell_by_header(header, row, name); };
    const std::string kind = text::to_lower(cell("kind"));
    std::string fees = cell("fees");
    // Designated initializers run in the order written: fees must be parsed before the next member
    // moves the string away.
    out.push_back({.holding = cell("holding"),
                   .fees = parse_money_amount_cents(fees),
                   .fees_text = std::move(fees),
                   .kind = kind == "statement"  ? CostKind::Statement
                           : kind == "estimate" ? CostKind::Estimate
                                                : CostKind::Other,
                   .source = cell("source")});
  });
  return out;
}

std::vector<PutInRow> read_put_in_rows(std::string_view text) {
  std::vector<PutInRow> out;
  for (const MarkdownTable& table : markdown_tables(text)) {
    const auto account = find_name_ignoring_case(table.header, "account");
    const auto put_in = find_name_ignoring_case(table.header, "put in");
    // A holdings table may carry a put-in column of its own; it is read as holdings.
    if (!account || !put_in || find_name_ignoring_case(table.header, "holding")) continue;
    // A row whose cell is not an amount is dropped rather than stored as 0. The account may be
    // empty.
    for (const auto& row : table.rows)
      if (const auto cents = parse_money_amount_cents(cell_by_header(table.header, row, "put in")))
        out.push_back({cell_by_header(table.header, row, "account"), *cents});
  }
  return out;
}

std::vector<PensionRow> read_pension_rows(std::string_view text) {
  std::vector<PensionRow> out;
  rows_of_tables_with(text, "pension", "pays", [&](const auto& header, const auto& row) {
    const auto cell = [&](std::string_view name) { return cell_by_header(header, row, name); };
    std::string pension = cell("pension");
    // Tested before the move below, which leaves the local string unspecified.
    if (pension.empty()) return;
    out.push_back({.pension = std::move(pension),
                   .pays = cell("pays"),
                   .from = cell("from"),
                   .read_at = cell("read_at"),
                   .source = cell("source")});
  });
  return out;
}

}  // namespace tavrin::decisions
