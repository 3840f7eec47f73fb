/*
 * Runs one mixed text through json_lines_values and checks values, order and count.
 */
#include "codec/json_lines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

TEST(JsonLinesTest, KeepsParsedLinesInOrderAndCountsTheUnreadable) {
  std::size_t unreadable = 0;
  // Five lines: one ending in "\r", one empty, one of blanks, one that fails, and a last one
  // without a newline.
  auto values = tavrin::codec::json_lines_values("{\"a\":1}\r\n\n   \t\nnot json\n{\"b\":[2]}", &unreadable);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], nlohmann::json::parse(R"({"a":1})"));
  EXPECT_EQ(values[1], nlohmann::json::parse(R"({"b":[2]})"));
  EXPECT_EQ(unreadable, 1u);
  EXPECT_TRUE(tavrin::codec::json_lines_values("").empty());
}

}  // namespace
