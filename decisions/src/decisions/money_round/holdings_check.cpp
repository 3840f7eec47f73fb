/*
 * Gathers problem sentences about the person's holdings, debts and fund costs into one list. It
 * reads no tables itself: the row readers return what they could parse, and the checks judge those
 * rows. Holdings or debts text that is not blank yet gives no rows is a problem, while blank text
 * is not. Checking goes on after a problem, so one call returns them all.
 */
#include "decisions/money_round/holdings_check.h"

#include "decisions/money_round/bills.h"
#include "decisions/money_round/holdings_rows.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::vector<std::string> lint_holdings_debts_costs(const std::vector<NamedText>& holdings,
                                                   std::string_view debts,
                                                   const std::vector<NamedText>& costs) {
  std::vector<std::string> problems;
  for (const NamedText& file : holdings) {
    const std::string where = "`holdings/" + file.name + ".md`";
    if (!is_due_date(file.name))
      problems.push_back(where + " is not named by the date of the read (`YYYY-MM-DD.md`)");
    const auto rows = read_holdings(file.text);
    // Only the row count is looked at, so a matching header with no rows under it is reported as
    // well.
    if (rows.empty() && !text::trim(file.text).empty())
      problems.push_back(
          where +
          " has no table with `| account | holding | isin | units | value | currency | read_at | source |`");
    for (const Holding& row : rows) {
      // The two row checks are independent: a row with value `n/a` and read_at `31.08.2026` gives
      // two problems, the value first.
      if (!row.value_cents)
        problems.push_back(where + ": `" + row.holding + "` has no value that is a number");
      // Only the date counts: a read time after it is fine. A date is ASCII, so ten bytes
      // are ten characters whenever they can be one.
      if (!is_due_date(std::string_view(row.read_at).substr(0, 10)))
        problems.push_back(where + ": `" + row.holding +
                           "` has no `read_at` date; every figure carries the date it was read");
    }
  }
  if (!text::trim(debts).empty() && read_debt_rows(debts).empty())
    problems.emplace_back(
        "`debts.md` has no table with `| loan | balance | rate | reference | margin | next reset | read_at "
        "|`");
  // A costs file without a costs table yields no rows and so no problem. An empty or missing kind
  // reads as Other and is reported.
  for (const NamedText& file : costs)
    for (const CostRow& row : read_cost_rows(file.text))
      if (row.kind == CostKind::Other)
        problems.push_back(
            "`costs/" + file.name + ".md`: `" + row.holding +
            "` has kind other than `statement` or `estimate`; a fee nobody verified is an estimate");
  return problems;
}

}  // namespace tavrin::decisions
