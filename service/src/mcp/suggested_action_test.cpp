/*
 * Pins which JSON shapes become a suggested action and which are refused, first one entry at a
 * time through read_suggested_action, then through the codec that reads a whole list. The table
 * cases put their JSON into the failure message, so the broken shape shows in the output.
 */
#include "mcp/suggested_action.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"

namespace tavrin::mcp {
namespace {

constexpr std::string_view kUntagged = "data did not match any variant of untagged enum Either";

TEST(SuggestedActionTest, ReadsEachEntryForm) {
  struct Case {
    const char* json;
    SuggestedActionParam want;
  };
  // An `answer` of null and an absent one both give nullopt, an unknown key such as `colour` is
  // skipped, and the order of keys does not matter.
  const Case cases[] = {
      {R"("Done, carry on")", {"Done, carry on", std::nullopt}},
      {R"({"label":"Yes","answer":"yes please"})", {"Yes", "yes please"}},
      {R"({"label":"Yes","answer":null})", {"Yes", std::nullopt}},
      {R"({"label":"Yes"})", {"Yes", std::nullopt}},
      {R"({"answer":"a","colour":[1,{"x":2}],"label":"L"})", {"L", "a"}},
      {R"(["L","a"])", {"L", "a"}},
      {R"(["L",null])", {"L", std::nullopt}},
  };
  for (const auto& c : cases) {
    auto r = read_suggested_action(nlohmann::json::parse(c.json));
    ASSERT_TRUE(r) << c.json << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.want) << c.json;
  }
}

TEST(SuggestedActionTest, OtherShapesFailWithTheUntaggedError) {
  // Arrays of length 0, 1 and 3 surround the one accepted length; the objects fail on a missing or
  // mistyped field.
  const char* cases[] = {
      R"({"answer":"a"})",
      R"({"label":7})",
      R"({"label":"a","answer":3})",
      "3",
      "true",
      "null",
      R"(["L"])",
      R"(["L","a","b"])",
      "[]",
  };
  for (const char* json : cases) {
    auto r = read_suggested_action(nlohmann::json::parse(json));
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error().to_string(), kUntagged) << json;
  }
}

TEST(SuggestedActionTest, ListFailsOnItsFirstBadEntry) {
  auto ok =
      codec::from_json_text<std::vector<SuggestedActionParam>>(R"(["Go", {"label":"Stop","answer":"stop"}])");
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(ok->size(), 2u);
  auto bad = codec::from_json_text<std::vector<SuggestedActionParam>>(R"(["Go", 3])");
  ASSERT_FALSE(bad);
  // rfind from position 0 is a prefix test, so words after the entry's own error are allowed.
  EXPECT_EQ(bad.error().to_string().rfind(kUntagged, 0), 0u) << bad.error().to_string();
}

}  // namespace
}  // namespace tavrin::mcp
