/*
 * Writes one MovedMap and one CreatedMap through the codec as JSON text, then reads the CreatedMap
 * back from its JSON value. Both expected texts are compact and exact, so a renamed, added or
 * dropped field fails here.
 */
#include "decisions/other_editions/naf_records/map_moves.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::decisions {
namespace {

TEST(MapMoves, WrittenWithSortedKeysAndReadBack) {
  const MovedMap moved{"north", "North \"star\"", "Notes/brimlo/archive/north"};
  EXPECT_EQ(codec::to_json_value(moved).dump(),
            R"({"folder":"Notes/brimlo/archive/north","name":"North \"star\"","slug":"north"})");
  const CreatedMap created{"south", "South", "Notes/brimlo/maps/south", "Who do you know there?",
                           "Add a party"};
  EXPECT_EQ(codec::to_json_value(created).dump(),
            R"({"ask":"Who do you know there?","folder":"Notes/brimlo/maps/south","name":"South",)"
            R"("next_step":"Add a party","slug":"south"})");
  // ASSERT stops the test on a failed read, because the comparison below dereferences the result.
  auto back = codec::from_json_value<CreatedMap>(codec::to_json_value(created));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, created);
}

}  // namespace
}  // namespace tavrin::decisions
