#include "services/favour_ledger.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavrin::services {
namespace {

TEST(FavourLedgerTest, WritesAndReadsBack) {
  Ledger ledger;
  ledger.silenced = true;
  ledger.silenced_at = "2025-03-01T10:00:00Z";
  AskEntry ask;
  ask.period = "2025-02";
  ask.asked_at = "2025-03-01T09:00:00Z";
  ask.what = "receipts";
  Facts facts;
  facts.days = 3;
  facts.transactions = 12;
  facts.missing_evidence = 2;
  ask.facts = facts;
  ledger.asks.push_back(ask);
  ledger.asks.push_back(AskEntry{"2025-03", "2025-04-01T09:00:00Z", std::nullopt, "done", Facts{}});
  auto text = favour_ledger_yaml(ledger);
  ASSERT_TRUE(text) << text.error().to_string();
  EXPECT_EQ(*text,
            "silenced: true\n"
            "silenced_at: 2025-03-01T10:00:00Z\n"
            "asks:\n"
            "- period: 2025-02\n"
            "  asked_at: 2025-03-01T09:00:00Z\n"
            "  what: receipts\n"
            "  facts:\n"
            "    days: 3\n"
            "    questions_asked: 0\n"
            "    transactions: 12\n"
            "    missing_evidence: 2\n"
            "    used_the_phone: null\n"
            "- period: 2025-03\n"
            "  asked_at: 2025-04-01T09:00:00Z\n"
            "  outcome: done\n"
            "  facts:\n"
            "    days: null\n"
            "    questions_asked: 0\n"
            "    transactions: 0\n"
            "    used_the_phone: null\n");
  auto back = parse_favour_ledger(*text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, ledger);
  EXPECT_EQ(*favour_ledger_yaml(Ledger{}), "silenced: false\nasks: []\n");
}

TEST(FavourLedgerTest, ReadingForms) {
  for (const char* empty : {"", "{}\n"}) {
    auto ledger = parse_favour_ledger(empty);
    ASSERT_TRUE(ledger) << empty;
    EXPECT_EQ(*ledger, Ledger{}) << empty;
  }
  auto tilde = parse_favour_ledger("asks:\n- period: 2025-01\n  asked_at: x\n  what: ~\n  other: [1]\n");
  ASSERT_TRUE(tilde) << tilde.error().to_string();
  EXPECT_EQ(tilde->asks.at(0).what, std::nullopt);
  EXPECT_EQ(*favour_ledger_yaml(*tilde), "silenced: false\nasks:\n- period: 2025-01\n  asked_at: x\n");

  auto days_only = parse_favour_ledger("asks:\n- period: p\n  asked_at: a\n  facts:\n    days: 3\n");
  ASSERT_TRUE(days_only) << days_only.error().to_string();
  EXPECT_EQ(days_only->asks.at(0).facts, (Facts{3, 0, 0, 0, 0, 0, std::nullopt}));
  EXPECT_EQ(
      *favour_ledger_yaml(*days_only),
      "silenced: false\nasks:\n- period: p\n  asked_at: a\n  facts:\n    days: 3\n    questions_asked: 0\n"
      "    transactions: 0\n    used_the_phone: null\n");
}

TEST(FavourLedgerTest, ReadingErrors) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  const Case cases[] = {
      {"asks:\n- period: p\n", "asks[0]: missing field `asked_at` at line 2 column 3"},
      {"asks:\n- what: w\n", "asks[0]: missing field `period` at line 2 column 3"},
      {"asks:\n-\n", "asks[0]: missing field `period` at line 2 column 2"},
      {"asks:\n- 5\n", "asks[0]: invalid type: integer `5`, expected struct AskEntry at line 2 column 3"},
      {"asks:\n- period: p\n  asked_at: a\n  facts: many\n",
       "asks[0].facts: invalid type: string \"many\", expected struct Facts at line 4 column 10"},
      {"asks:\n- period: p\n  asked_at: a\n  facts: [1]\n",
       "asks[0].facts: invalid type: sequence, expected struct Facts at line 4 column 10"},
      {"asks:\n- period: p\n  asked_at: a\n  facts:\n    transactions: 1\n    transactions: 2\n",
       "asks[0].facts: duplicate field `transactions` at line 5 column 5"},
      {"silenced: 'true'\n",
       "silenced: invalid type: string \"true\", expected a boolean at line 1 column 11"},
      {"asks:\n- period: p\n  asked_at: a\n  facts:\n    days: 1.5\n",
       "asks[0].facts.days: invalid type: floating point `1.5`, expected i64 at line 5 column 11"},
  };
  for (const auto& c : cases) {
    auto ledger = parse_favour_ledger(c.yaml);
    ASSERT_FALSE(ledger) << c.yaml;
    EXPECT_EQ(ledger.error().to_string(), c.error) << c.yaml;
  }
}

TEST(FavourLedgerTest, FactsFromJson) {
  auto facts =
      facts_from_json(nlohmann::json::parse(R"({"days": null, "transactions": 4, "used_the_phone": true})"));
  ASSERT_TRUE(facts) << facts.error().to_string();
  EXPECT_EQ(*facts, (Facts{std::nullopt, 0, 4, 0, 0, 0, true}));
  auto bad = facts_from_json(nlohmann::json::parse(R"({"transactions": 1.5})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid type: floating point `1.5`, expected i64");
  auto wrong = facts_from_json(nlohmann::json("x"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "invalid type: string \"x\", expected struct Facts");
}

}  // namespace
}  // namespace tavrin::services
