/*
 * Covers both the choice of lines and proof sources and the ledger's backing states, amounts and
 * dates. Each test builds its lines or facts by hand and shares nothing with the others. The
 * larger ones run a table of cases, printing some of the inputs when a case fails. Several rows
 * exist to pin the order of checks, where an input would satisfy more than one rule, so reordering
 * the branches in the tested functions shows up here.
 */
#include "decisions/period_close/ledger_scope.h"

#include <gtest/gtest.h>

#include "decisions/period_close/ledger_summary.h"

namespace tavrin::decisions {
namespace {

MaterialLine scope_line(std::string kind, std::optional<std::string> status,
                        std::optional<std::string> receipt, std::optional<std::string> photo = std::nullopt) {
  MaterialLine line;
  line.kind = std::move(kind);
  line.status = std::move(status);
  line.receipt_path = std::move(receipt);
  line.photo_uuid = std::move(photo);
  return line;
}

TEST(LedgerScopeTest, LinesInScope) {
  using Positions = std::vector<std::size_t>;
  std::vector<MaterialLine> lines = {
      scope_line("receipt", std::nullopt, " Notes/r.pdf "),
      scope_line("transaction", "matched", "Notes/r.pdf"),
      scope_line("statement", std::nullopt, std::nullopt, "p1"),
      scope_line("transaction", std::nullopt, std::nullopt, " p1"),
      scope_line("deliverable", std::nullopt, std::nullopt),
      scope_line("invoice", "candidate", std::nullopt),
      scope_line("invoice", "Excluded", "  "),
      scope_line("receipt", std::nullopt, "other.pdf"),
  };
  EXPECT_EQ(lines_in_scope(lines), (Positions{1, 3, 6, 7}));
  EXPECT_TRUE(is_deliverable_line(lines, 4));
  EXPECT_FALSE(line_in_scope(lines, 5));
  EXPECT_TRUE(line_in_scope(lines, 6));  // "Excluded" with a capital is not "excluded"
  EXPECT_FALSE(line_in_scope(lines, 99));
  lines[1].status = "excluded";  // with the transaction out, the receipt shows on its own
  EXPECT_EQ(lines_in_scope(lines), (Positions{0, 3, 6, 7}));
}

TEST(LedgerScopeTest, EvidenceSources) {
  using Kind = EvidenceSource::Kind;
  struct Case {
    std::optional<std::string> source;
    std::optional<std::string> status;
    EvidenceSource expected;
    std::optional<std::string> phrase;
  };
  // The two blank or absent sources with an asking status give a login, while the absent source
  // with "matched" gives nothing: the status is looked at before the source.
  const Case cases[] = {
      {"Manual", std::nullopt, {Kind::other, "Manual"}, "Manual"},
      {" March statement ", std::nullopt, {Kind::bank, ""}, "from your bank"},
      {"  ", "asking", {Kind::login, ""}, "behind a login"},
      {std::nullopt, " ASK ", {Kind::login, ""}, "behind a login"},
      {"Gmail receipt", std::nullopt, {Kind::mail, ""}, "your mail"},
      {"Photo receipt", std::nullopt, {Kind::photos, ""}, "your photos"},
      {"Photos from the mail", std::nullopt, {Kind::photos, ""}, "your photos"},
      {"Card statement", std::nullopt, {Kind::card, ""}, "from your card"},
      {"What you said", std::nullopt, {Kind::you_said, ""}, "you told me"},
      {"Portal sign in", std::nullopt, {Kind::login, ""}, "behind a login"},
      {std::nullopt, "matched", {Kind::nothing, ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    const EvidenceSource got = evidence_source(c.source, c.status);
    EXPECT_EQ(got, c.expected) << c.source.value_or("-");
    EXPECT_EQ(evidence_source_phrase(got), c.phrase) << c.source.value_or("-");
  }
  // Built by hand because evidence_source turns a blank source into `nothing` and so never returns
  // a blank `other`.
  EXPECT_EQ(evidence_source_phrase({Kind::other, "  "}), std::nullopt);
}

TEST(LedgerScopeTest, WhatBacksALine) {
  using State = LineBacking::State;
  using Text = std::optional<std::string>;
  struct Case {
    Text kind, status, detail, receipt;
    BackingFacts facts;
    LineBacking expected;
  };
  // Facts not named keep their defaults: the agent may be working, the period is open and looking
  // did not fail.
  const BackingFacts found_all{.has_receipt = true, .has_amount = true};
  // Neighbouring rows mostly differ in one input, to show what it decides. Closing the period
  // turns "still looking" into "no receipt" when there is an amount, and into "no transaction"
  // when there is none. A failed look leaves "none_issued" settled but blocks "matched". A line
  // without a status is still being worked on even with a receipt and an amount.
  const Case cases[] = {
      {"transaction", "matched", {}, "scan.PDF", found_all, {State::found, "invoice"}},
      {"transaction", "matched", {}, "scan.jpg", found_all, {State::found, "receipt"}},
      {"statement", "downloaded", {}, "x.pdf", found_all, {State::found, "statement"}},
      {"transaction",
       "matched",
       {},
       {},
       {.has_amount = true, .period_open = false},
       {State::working, "no receipt"}},
      {"transaction", "matched", {}, {}, {.has_amount = true}, {State::working, "still looking"}},
      {"receipt", "matched", {}, "r.png", {.has_receipt = true}, {State::found, "receipt"}},
      {"receipt",
       "downloaded",
       {},
       "r.png",
       {.has_receipt = true, .period_open = false},
       {State::working, "no transaction"}},
      {{},
       "collecting",
       " reading mail ",
       {},
       {.agent_may_be_working = false},
       {State::working, "interrupted"}},
      {{}, "collecting", " reading mail ", {}, {}, {State::working, "reading mail"}},
      {{}, "skeleton", "  ", {}, {}, {State::working, "working on it"}},
      {{}, "asking", {}, {}, {}, {State::working, "still looking"}},
      {{}, "ask", {}, {}, {}, {State::asking, "asking you"}},
      {{}, "none_issued", {}, {}, {.could_not_look = true}, {State::settled, "none issued"}},
      {{}, "matched", {}, {}, {.could_not_look = true}, {State::blocked, "couldn't look"}},
      {{}, {}, {}, "r.pdf", found_all, {State::working, "working on it"}},
      {{}, {}, {}, {}, {.could_not_look = true}, {State::blocked, "couldn't look"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line_backing_state(c.kind, c.status, c.detail, c.receipt, c.facts), c.expected)
        << c.status.value_or("-") << " " << c.receipt.value_or("-");
}

TEST(LedgerScopeTest, AmountsAndDates) {
  // The minus is dropped and the one group separator falls where three digits remain, after the 1.
  EXPECT_EQ(format_line_amount(-1234.5, true, " ", ","), "1 234,50");
  // Rounding to two decimals carries into the whole part, 99.999 to 100.00, before the digits are
  // grouped.
  EXPECT_EQ(format_line_amount(99.999, true, " ", ","), "+100,00");
  EXPECT_EQ(format_line_amount(99.999, false, " ", ","), "100,00");
  EXPECT_EQ(format_line_amount(0, true, ",", "."), "0.00");
  EXPECT_EQ(format_line_amount(1234567, false, ",", "."), "1,234,567.00");
  EXPECT_EQ(period_year_prefix("2026-05"), "2026");
  // Long enough at four characters, but the third is a dash.
  EXPECT_EQ(period_year_prefix("26-5"), std::nullopt);
  EXPECT_EQ(date_label_in_year("2026-05-14", "2026"), "05-14");
  EXPECT_EQ(date_label_in_year("2026-05-14", std::nullopt), "05-14");
  EXPECT_EQ(date_label_in_year("2026-05-14", "2025"), "2026-05-14");
  // Without dashes the date is not in the expected form and comes back whole, as does the next
  // one, which has a dash too many.
  EXPECT_EQ(date_label_in_year("14.05.2026", "2026"), "14.05.2026");
  EXPECT_EQ(date_label_in_year("2026-05-14-x", "2026"), "2026-05-14-x");
}

}  // namespace
}  // namespace tavrin::decisions
