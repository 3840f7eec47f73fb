/*
 * Checks how a company query is read from a tool call's arguments and how it is written back as
 * JSON. The error texts are compared word for word, so a change in the codec's wording shows up
 * here. The later part reads the same record through codec::from_json_value, which also takes an
 * array and refuses other kinds of value.
 */
#include "services/other_editions/naf_companies/company_query_args.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"

namespace tavrin::services {
namespace {

// The query read from a call's arguments the way the tool's reader hands them over: every
// member but `action`, in the parsed object's order.
Result<CompanyQuery> query_from_arguments(const nlohmann::json& arguments) {
  // The members are borrowed: the keys are views and the values pointers into `arguments`, which
  // must stay alive until the read is done.
  JsonMembers members;
  for (auto it = arguments.begin(); it != arguments.end(); ++it)
    if (it.key() != "action") members.emplace_back(it.key(), &it.value());
  return read_company_query(std::move(members));
}

TEST(CompanyQueryArgsTest, ReadsTheToolsArgumentsWithTheStrictTexts) {
  struct Case {
    const char* arguments;
    std::string want;  // "" when it reads
  };
  // 4294967296 is one more than a u32 holds. 25.0 is refused although it is whole, because it is
  // parsed as a floating point number. "country" and "Name" are not field names, so neither the
  // nested object nor the 5 is an error.
  const Case cases[] = {
      {R"({"action":"find","name":"Harbour","market":"se"})", ""},
      {R"({"limit":null})", ""},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"limit":"25"})", "invalid type: string \"25\", expected u32"},
      {R"({"limit":25.5})", "invalid type: floating point `25.5`, expected u32"},
      {R"({"limit":25.0})", "invalid type: floating point `25.0`, expected u32"},
      {R"({"follow":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"follow":false})", ""},
      {R"({"country":"se"})", ""},
      {R"({"country":{"deep":[1,2,{"x":null}]},"Name":5})", ""},
      {R"({"name":7})", "invalid type: integer `7`, expected a string"},
      // Of two wrong values the one whose key sorts first is reported.
      {R"({"limit":"25","follow":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    auto read = query_from_arguments(nlohmann::json::parse(c.arguments));
    // A successful read stands as an empty text, so one comparison covers both outcomes and prints
    // the error when a case unexpectedly fails.
    EXPECT_EQ(read ? "" : read.error().to_string(), c.want) << c.arguments;
  }

  auto harbour =
      query_from_arguments(nlohmann::json::parse(R"({"action":"find","name":"Harbour","market":"se"})"));
  ASSERT_TRUE(harbour);
  EXPECT_EQ(*harbour, (CompanyQuery{.name = "Harbour", .market = "se"}));
  const nlohmann::json written = serialize_company_query(*harbour);
  EXPECT_EQ(written.size(), 12u);
  int nulls = 0;
  for (const auto& [key, value] : written.items()) nulls += value.is_null();
  // Twelve keys less the two that were given, name and market.
  EXPECT_EQ(nulls, 10);
  EXPECT_FALSE(written.contains("action"));
  EXPECT_EQ(
      written.dump(),
      R"({"cursor":null,"domain":null,"follow":null,"limit":null,"market":"se","name":"Harbour",)"
      R"("registry_id":null,"revenue":null,"sector":null,"size":null,"status":null,"workspace_id":null})");

  // An empty text is a value here; the search is what passes it over.
  auto empty = query_from_arguments(nlohmann::json::parse(R"({"name":"","follow":false,"limit":0})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");
  const nlohmann::json typed = serialize_company_query(*empty);
  // False and 0 are values that were given, so they must not be written as null like an absent
  // field.
  EXPECT_EQ(typed["follow"], false);
  EXPECT_EQ(typed["limit"], 0);
  EXPECT_EQ(typed["name"], "");
  // The largest u32 has to come through unchanged, not as a negative number.
  EXPECT_EQ(serialize_company_query(CompanyQuery{.limit = 4294967295u})["limit"], 4294967295u);

  // The array form: elements in the record's declared order, missing ones at the end not given.
  auto array = codec::from_json_value<CompanyQuery>(
      nlohmann::json::parse(R"(["Harbour",null,null,null,null,null,null,null,10])"));
  ASSERT_TRUE(array) << array.error().to_string();
  // The 10 is the ninth element and lands in `limit`, the ninth declared field; reordering the
  // record's fields would change what such an array means.
  EXPECT_EQ(*array, (CompanyQuery{.name = "Harbour", .limit = 10u}));
  EXPECT_FALSE(
      codec::from_json_value<CompanyQuery>(nlohmann::json::parse("[1,2,3,4,5,6,7,8,9,10,11,12,13]")));
  // This way of reading is as strict about kinds: no whole-valued float for a number, no "true" in
  // quotes for a boolean.
  for (const char* body : {R"({"limit":25.0})", R"({"follow":"true"})"})
    EXPECT_FALSE(codec::from_json_value<CompanyQuery>(nlohmann::json::parse(body))) << body;
  auto unset =
      codec::from_json_value<CompanyQuery>(nlohmann::json::parse(R"({"follow":null,"since":"2026-01-01"})"));
  ASSERT_TRUE(unset);
  // A null and an unknown member leave the query as if nothing had been given.
  EXPECT_EQ(*unset, CompanyQuery{});

  auto whole = codec::from_json_value<CompanyQuery>(nlohmann::json(5));
  ASSERT_FALSE(whole);
  // A value that is neither object nor array is refused as a whole, with the record's name in the
  // text.
  EXPECT_EQ(whole.error().to_string(), "invalid type: integer `5`, expected struct CompanyQuery");
}

}  // namespace
}  // namespace tavrin::services
