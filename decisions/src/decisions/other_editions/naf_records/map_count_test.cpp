/*
 * Pins the JSON that map screens receive for counts, next actions and timing words, by comparing
 * whole strings. Counts go through both writers because the key order differs between them.
 */
#include "decisions/other_editions/naf_records/map_count.h"

#include <gtest/gtest.h>

#include "codec/json_text_sink.h"
#include "codec/json_write.h"

namespace tavrin::decisions {
namespace {

TEST(CountTest, ValueTreeAndDirectTextOrderKeysDifferently) {
  struct Case {
    Count count;
    std::string tree;  // through the sorted value tree
    std::string text;  // written straight to text
  };
  // Zero and unknown stand side by side because they must stay apart: 0 is a number, unknown is
  // null.
  const Case cases[] = {
      {Count::exact(0), R"({"n":0,"state":"exact"})", R"({"state":"exact","n":0})"},
      {Count::at_least(12), R"({"n":12,"state":"at_least"})", R"({"state":"at_least","n":12})"},
      {Count::unknown(), R"({"n":null,"state":"unknown"})", R"({"state":"unknown","n":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec::dump_json(codec::to_json_value(c.count)), c.tree);
    EXPECT_EQ(codec::to_json_text(c.count), c.text);
  }
  // A default-made count must be unknown, so a field left unset never reads as zero.
  EXPECT_EQ(Count{}, Count::unknown());
  EXPECT_FALSE(Count::unknown().n().has_value());
}

TEST(NextActionTest, KeysInByteOrderAndOptionalsLeftOut) {
  // The five empty values are the optional texts; their keys must vanish, not turn into null.
  NextAction bare{"acme", "Acme Ltd", 2, "inner", When::no_step, {}, {}, {}, {}, {}};
  EXPECT_EQ(codec::dump_json(codec::to_json_value(bare)),
            R"({"name":"Acme Ltd","ring":2,"ring_name":"inner","slug":"acme","when":"no_step"})");

  // Starts from the bare row, so the added keys must slot in between the old ones in sorted order.
  NextAction full = bare;
  full.when = When::overdue;
  full.next_step = "call";
  full.due = "2026-01-02";
  full.next_step_talk = "ask about the invoice";
  full.deal = "renewal";
  full.last_touch = "2025-12-01";
  EXPECT_EQ(codec::dump_json(codec::to_json_value(full)),
            R"({"deal":"renewal","due":"2026-01-02","last_touch":"2025-12-01","name":"Acme Ltd",)"
            R"("next_step":"call","next_step_talk":"ask about the invoice","ring":2,"ring_name":"inner",)"
            R"("slug":"acme","when":"overdue"})");
}

// The words are part of the output, so renaming one breaks its readers.
TEST(WhenTest, WrittenAsBareWords) {
  const std::pair<When, std::string> cases[] = {{When::overdue, R"("overdue")"},
                                                {When::dated, R"("dated")"},
                                                {When::undated, R"("undated")"},
                                                {When::no_step, R"("no_step")"}};
  for (const auto& [w, text] : cases) EXPECT_EQ(codec::dump_json(codec::to_json_value(w)), text);
}

}  // namespace
}  // namespace tavrin::decisions
