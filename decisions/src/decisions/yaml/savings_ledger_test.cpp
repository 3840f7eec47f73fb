/*
 * Compares the linter's whole list of problems, sentences and order together, with lists written
 * out by hand, so the exact words the agent reads are part of what is fixed here. Two constants
 * and two helpers build those sentences for the tests. Problems of the file as a whole are tried
 * apart from problems of single rows, and the last test covers the removal of bold markers on its
 * own.
 */
#include "decisions/yaml/savings_ledger.h"

#include <gtest/gtest.h>

#include "decisions/money_round/money_text.h"

namespace tavrin::decisions {
namespace {

using Problems = std::vector<std::string>;

constexpr const char* kTotal =
    "Running total of verified savings: **€120 a year** (2 actions, 2026-08-31).\n\n";
constexpr const char* kHeader =
    "| commitment | €/year | cadence | last seen | status | recoverable |\n|---|---|---|---|---|---|\n";
const std::string kTableProblem =
    "the list must be one table whose header is exactly `| commitment | €/year | cadence | last seen | "
    "status | "
    "recoverable |`, in English";
const std::string kTotalProblem =
    "the first line under the heading must be `Running total of verified savings: **€X a year** (N actions, "
    "YYYY-MM-DD).`, in English";

// `commitment` is the row's first cell as written, link markup included: the short Tv row expects
// `[Tv](items/tv.md)` in the sentence, not `Tv`.
std::string status_problem(const std::string& commitment) {
  return "`" + commitment +
         "`: the status must start with one English keyword (verified, cancelled, kept, ended, yours, found, "
         "asked, "
         "unknown, not a finding), then a colon and the detail";
}
std::string link_problem(const std::string& commitment) {
  return "`" + commitment + "`: the commitment must be a link, `[name](items/<slug>.md)`";
}

TEST(SavingsLedgerTest, WholeFileProblems) {
  struct Case {
    std::string text;
    Problems want;
  };
  // A blank text has no problems, but a lone heading already has two, the total line's first. The
  // `running TOTAL` case passes with other letter case, one-dash separators and a bold keyword, so
  // none of these counts as a problem.
  const Case cases[] = {
      {"", {}},
      {" \n\t\n", {}},
      {std::string(kTotal), {kTableProblem}},
      {"# Ledger\n", {kTotalProblem, kTableProblem}},
      {std::string("running TOTAL of verified savings: none yet\n") +
           "| Commitment | €/Year | Cadence | Last seen | Status | Recoverable |\n|-|-|-|-|-|-|\n"
           "| [Gym](items/gym.md) | 120 | monthly | 2026-08 | **Verified**: confirmed on statement | no |\n",
       {}},
      // A seventh column makes it another table.
      {std::string(kTotal) +
           "| commitment | €/year | cadence | last seen | status | recoverable | note |\n|-|-|-|-|-|-|-|\n",
       {kTableProblem}},
      // The euro sign is compared byte for byte.
      {std::string(kTotal) +
           "| commitment | EUR/year | cadence | last seen | status | recoverable |\n|-|-|-|-|-|-|\n",
       {kTableProblem}},
  };
  for (const Case& c : cases) EXPECT_EQ(lint_savings_ledger(c.text), c.want) << c.text;
}

TEST(SavingsLedgerTest, RowProblemsInOrder) {
  // The second row breaks both rules and gives its link problem before its status problem. The Tv
  // row stops after four cells, which is reported as a status problem. `item/` in place of
  // `items/` spoils the Phone link. The row under the second header has neither a link nor a known
  // keyword and adds nothing.
  const std::string text =
      std::string(kTotal) + kHeader +
      "| [Gym](items/gym.md) | 120 | monthly | 2026-08 | cancelled: 12 May | yes |\n"
      "| Gym | 120 | monthly | 2026-08 | verified 12 May | yes |\n"
      "| [Tv](items/tv.md) | 60 | yearly | 2026-01 |\n"
      "| [Bank](items/bank.md) | 60 | yearly | 2026-01 | Not a finding: duplicate | no |\n"
      "| [Phone](item/phone.md) | 60 | yearly | 2026-01 | done | no |\n"
      "\n" +
      kHeader + "| unchecked | | | | nonsense | |\n";
  EXPECT_EQ(lint_savings_ledger(text),
            (Problems{link_problem("Gym"), status_problem("Gym"), status_problem("[Tv](items/tv.md)"),
                      link_problem("[Phone](item/phone.md)"), status_problem("[Phone](item/phone.md)")}));
}

TEST(SavingsLedgerTest, StripBoldMarkers) {
  EXPECT_EQ(strip_emphasis_markers(" **Verified**: __ok__ "), "Verified: ok");
  // Single markers stay as they are; the line above shows doubled ones and the outer spaces going.
  EXPECT_EQ(strip_emphasis_markers("*one* _two_"), "*one* _two_");
}

}  // namespace
}  // namespace tavrin::decisions
