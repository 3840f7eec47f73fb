/*
 * Runs opportunity texts through `parse_opportunity_record` and compares the record and its
 * problem messages, for a file with almost no keys, for odd values and for a full file with a log.
 * Messages are compared as ordered lists, so changing the order of the parser's reads can fail
 * these tests.
 */
#include "decisions/other_editions/naf_records/opportunity_record.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

using record_tests::messages;

TEST(OpportunityRecord, OnlyARecordKeyFallsBack) {
  Problems problems;
  const OpportunityRecord o = parse_opportunity_record(
      {"m/opportunities/studio.md", "---\nrecord: opportunity\n---\n"}, growth_map_scheme(), problems);
  EXPECT_EQ(o.slug, "studio");
  EXPECT_EQ(o.title, "studio");
  EXPECT_EQ(o.status, "open");
  EXPECT_EQ(o.kind, "unknown");
  EXPECT_EQ(o.sector, "unknown");
  EXPECT_TRUE(o.parties.empty());
  // A missing `title` or `status` is no problem, since both have a fallback; `kind` and `sector`
  // fall to `unknown` and are reported.
  EXPECT_EQ(messages(problems), (std::vector<std::string>{"no `kind`", "no `sector`"}));
}

TEST(OpportunityRecord, ReadsKeysInOrder) {
  struct Case {
    std::string keys;
    std::vector<std::string> problems;
    std::string status = "open";
  };
  const std::string kinded = "kind: deal\nsector: organic\n";
  // `Won` is refused because case matters for these words. `value: free` needs no amount, so the
  // third row reports `lots` just once. `brand` is a former sector name, so it is reported under
  // its current one.
  const Case cases[] = {
      {kinded + "status: Won\n", {"`status: Won` is not one of open, won, lost"}, "unknown"},
      {kinded + "ring: 3\n", {"`ring:` is ignored: the ring is computed from the log"}},
      {kinded + "value: free\namount: lots\nnext_step_by: agent\ndue: 1 May\n",
       {"`amount: lots` is not a number", "`next_step_by` with no `next_step`: which step is it about?",
        "`due: 1 May` is not YYYY-MM-DD"}},
      {"kind: sale\nsector: brand\nstatus: lost\n",
       {"`kind: sale` is not one of deal, partnership, investment, pilot, other",
        "`sector: brand` is now `audience`"},
       "lost"},
  };
  for (const auto& c : cases) {
    Problems problems;
    const OpportunityRecord o =
        parse_opportunity_record({"m/opportunities/d.md", "---\nrecord: opportunity\n" + c.keys + "---\n"},
                                 growth_map_scheme(), problems);
    EXPECT_EQ(messages(problems), c.problems) << c.keys;
    EXPECT_EQ(o.status, c.status) << c.keys;
  }
}

TEST(OpportunityRecord, ReadsPartiesEitherWayAndTheLog) {
  Problems problems;
  const std::string tail =
      "title: Studio plan\nkind: pilot\nsector: referrals\nstatus: won\npart_of: big-deal\nowner: ana\n"
      "value: paying\namount: 1e3\nnext_step: call\nnext_step_talk: yes\ndue: 2025-04-01\n---\n## Log\n"
      "- 2025-02-01 \u00B7 asked_demo \u00B7 ten seats \u00B7 via blog \u2014 source: crm: deal 7\n";
  // The list may be written with or without brackets and must read the same.
  for (std::string_view parties : {"[ada, bob]", "ada, bob"}) {
    problems.clear();
    const OpportunityRecord o = parse_opportunity_record(
        {"m/opportunities/d.md", fmt::format("---\nrecord: opportunity\nparties: {}\n", parties) + tail},
        growth_map_scheme(), problems);
    // What follows `<<` is evaluated only when the check fails, so `front()` is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << messages(problems).front();
    EXPECT_EQ(o.parties, (std::vector<std::string>{"ada", "bob"}));
    EXPECT_EQ(o.title, "Studio plan");
    EXPECT_EQ(o.kind, "pilot");
    EXPECT_EQ(o.status, "won");
    EXPECT_EQ(o.part_of, "big-deal");
    EXPECT_EQ(o.amounts.amount, 1000.0);
    EXPECT_EQ(o.next_step_talk, "yes");
    EXPECT_EQ(o.due, "2025-04-01");
    ASSERT_EQ(o.log.size(), 1u);
    EXPECT_EQ(o.log[0].via, "blog");
    // Lines count from 1 at the opening fence: 13 keys, two fences and the heading come before
    // this entry.
    EXPECT_EQ(o.log[0].line, 17u);
  }
}

}  // namespace
}  // namespace tavrin::decisions
