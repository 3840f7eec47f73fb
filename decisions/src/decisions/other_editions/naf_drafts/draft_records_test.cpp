/*
 * Writes one batch to JSON, compares it with the exact expected text, then reads that text back
 * and expects an equal batch. The sample mixes present and absent optional values so that both
 * ways of writing an absence are covered.
 */
#include "decisions/other_editions/naf_drafts/draft_records.h"

#include <gtest/gtest.h>

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::decisions {
namespace {

TEST(DraftRecordsTest, BatchWritesMembersInOrderWithNullsAndLeftOutFound) {
  // These are aggregate initialisers, so the values follow the declared order of the fields:
  // `channel` and `review` are the two absent ones.
  Draft found{"2025-03-04-post", "Notes/brimlo/maps/m/drafts/2025-03-04-post.md",
              "asset",           "shop",
              std::nullopt,      "proposed",
              std::nullopt,      "2025-03-04"};
  Batch b{"batch-1",
          "Notes/brimlo/maps/m/drafts/batch-1.md",
          "open",
          {{1, "2025-03-04-post", "launch week", found}, {2, "missing", "follow up", std::nullopt}},
          {{std::nullopt, "all fine", {"transcript", "memo-7", std::nullopt}},
           {2, "shorter", {"web", "https://example.org", "2025-03-05"}}}};
  const std::string text =
      R"({"slug":"batch-1","file":"Notes/brimlo/maps/m/drafts/batch-1.md","status":"open","items":[)"
      R"({"number":1,"draft":"2025-03-04-post","why":"launch week","found":{"slug":"2025-03-04-post",)"
      R"("file":"Notes/brimlo/maps/m/drafts/2025-03-04-post.md","subject_kind":"asset","subject":"shop",)"
      R"("channel":null,"status":"proposed","review":null,"date":"2025-03-04"}},)"
      R"({"number":2,"draft":"missing","why":"follow up"}],"feedback":[)"
      R"({"item":null,"remark":"all fine","source":{"scheme":"transcript","reference":"memo-7","read":null}},)"
      R"({"item":2,"remark":"shorter","source":{"scheme":"web","reference":"https://example.org","read":"2025-03-05"}}]})";
  // The comparison is on raw text, so reordering the fields in a `describe` function fails here
  // even though the JSON would mean the same.
  EXPECT_EQ(codec::to_json_text(b), text);

  // Reading must turn both a null member and the left-out `found` of item 2 into an empty optional
  // for the batches to be equal.
  auto back = codec::from_json_text<Batch>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, b);
}

}  // namespace
}  // namespace tavrin::decisions
