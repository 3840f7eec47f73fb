#include "decisions/money_round/holdings_rows.h"

#include "decisions/money_round/money_text.h"
#include "text/case.h"

namespace tavrin::decisions {

namespace {

// Calls `each(header, row)` for the rows of every table whose header has both columns.
template <class Each>
void rows_of_tables_with(std::string_view text, std::string_view first, std::string_view second, Each each) {
  for (const MarkdownTable& table : markdown_tables(text)) {
    if (!find_name_ignoring_case(table.header, first) || !find_name_ignoring_case(table.header, second)) continue;
    for (const auto& row : table.rows) each(table.header, row);
  }
}

}  // namespace

std::vector<HoldingsRow> read_holdings_rows(std::string_view text) {
  std::vector<HoldingsRow> out;
  rows_of_tables_with(text, "holding", "value", [&](const auto& header, const auto& row) {
    const auto cell = [&](std::string_view name) { return cell_by_header(header, row, name); };
    HoldingsRow r{.account = cell("account"), .holding = cell("holding")};
    if (r.account.empty() && r.holding.empty()) return;
    r.value = parse_money_amount_cents(cell("value"));
    r.isin = cell("isin");
    r.units = cell("units");
    r.currency = cell("currency");
    r.read_at = cell("read_at");
    r.source = cell("source");
    out.push_back(std::move(r));
  });
  return out;
}

std::vector<DebtRow> read_debt_rows(std::string_view text) {
  std::vector<DebtRow> out;
  rows_of_tables_with(text, "loan", "balance", [&](const auto& header, const auto& row) {
    const auto cell = [&](std::string_view name) { return cell_by_header(header, row, name); };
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
    out.push_back({.holding = cell("holding"),
                   .fees = parse_money_amount_cents(cell("fees")),
                   .kind = kind == "statement" ? CostKind::Statement
                           : kind == "estimate" ? CostKind::Estimate
                                                : CostKind::Other,
                   .source = cell("source")});
  });
  return out;
}

}  // namespace tavrin::decisions
