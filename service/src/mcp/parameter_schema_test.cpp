/*
 * Checks the published schemas of the tools' parameter records and the reading of arguments into
 * those records. The schema tests compare whole documents with golden files and then pick out
 * single marks such as kinds, defaults and key order. The reading tests run argument texts through
 * the reader and compare the exact error texts. Small records defined here cover shapes that the
 * tools' own records lack.
 */
#include "mcp/parameter_schema.h"

#include <gtest/gtest.h>

#include "codec/json_read.h"
#include "mcp/schema_golden_testing.h"
#include "mcp/search_tool_params.h"
#include "mcp/tool_bridge.h"

namespace tavrin::mcp {
namespace {

using schema_testing::expect_golden_schemas;
using schema_testing::read_failure;

// Records that show what the tools' records of this folder do not: no fields at all, and a
// list of records with declared defaults and descriptions of their own.
struct FieldlessTestParams {};
template <class V>
void describe(V& v, FieldlessTestParams&) {
  // Needed even without fields: the document's title comes from the name given here.
  v.record("FieldlessTestParams");
}

struct PartTestInput {
  std::string label;
  // Optional but without or_default(), so its schema is nullable and has no "default" key.
  std::optional<std::int64_t> offset;
};
template <class V>
void describe(V& v, PartTestInput& r) {
  v.record("PartTestInput");
  v(codec::field("label", r.label).doc("What the part is called"));
  v(codec::field("offset", r.offset));
}
// Found by argument-dependent lookup, so it must stay in the record's own namespace to become the
// "description".
std::string_view record_doc(const PartTestInput&) {
  return "One part of the thing.";
}

struct NestedTestParams {
  std::vector<PartTestInput> parts;
  std::vector<std::string> tags;
  std::optional<std::string> note;
  bool dry_run = false;
  // Accepts any value, so its property has a description but no "type". It is still required, as
  // it is neither optional nor defaulted.
  nlohmann::json extra;
};
template <class V>
void describe(V& v, NestedTestParams& r) {
  v.record("NestedTestParams");
  v(codec::field("parts", r.parts).doc("The parts"));
  v(codec::field("tags", r.tags).or_default().doc("Tags, if any"));
  v(codec::field("note", r.note).or_default());
  v(codec::field("dry_run", r.dry_run).or_default());
  v(codec::field("extra", r.extra).doc("Anything"));
}
std::string_view record_doc(const NestedTestParams&) {
  return "A record that holds records.";
}

TEST(ParameterSchemaTest, DocumentsMatchTheirGoldenFiles) {
  expect_golden_schemas<QueryAssetsParams, GetAssetParams, SearchTranscriptionsParams, ListRecentItemsParams,
                        SearchByPersonParams, SearchByLocationParams, SearchOcrParams, SearchCaptionsParams,
                        MonthTimelineParams, FindVaultFilesParams, ReadAppLogsParams, ParseTslogParams,
                        FieldlessTestParams, NestedTestParams>();
}

TEST(ParameterSchemaTest, KindsMarksAndOrder) {
  // The documents are const, and operator[] on a const JSON object does not add a missing key; a
  // key that is not there breaks the call's precondition instead of comparing as null.
  const nlohmann::json& query = tool_input_schema<QueryAssetsParams>();
  // The "required" key is created by the first mandatory field, so a record without one has no
  // such key, not an empty list.
  EXPECT_FALSE(query.contains("required"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : query["properties"].items()) keys.push_back(key);
  // The JSON object sorts its keys, so the order is by name and not by declaration.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"caption_contains", "date_from", "date_to", "device_make",
                                      "device_model", "has_location", "identity_id", "item_type", "latitude",
                                      "limit", "longitude", "person", "query", "radius_meters"}));
  // The optional's type starts as ["number","null"] and is rewritten to "number" with "nullable":
  // true.
  EXPECT_EQ(query["properties"]["latitude"],
            nlohmann::json::parse(R"j({"type":"number","format":"double","nullable":true,"description":
              "Optional: center latitude for GPS radius filter (requires longitude and radius_meters)"})j"));
  // The format is built from the member's size: 4 bytes times 8 gives "uint32". codec::Usize has
  // its own branch and gives "uint".
  EXPECT_EQ(query["properties"]["limit"]["format"], "uint32");
  EXPECT_EQ(query["properties"]["limit"]["minimum"], 0);
  EXPECT_EQ(tool_input_schema<FindVaultFilesParams>()["properties"]["limit"]["format"], "uint");
  EXPECT_EQ(tool_input_schema<SearchCaptionsParams>()["required"], nlohmann::json::parse(R"(["query"])"));
  // No "properties" key either, since the first field would create it.
  EXPECT_EQ(tool_input_schema<FieldlessTestParams>(),
            nlohmann::json::parse(R"({"$schema":"https://json-schema.org/draft/2020-12/schema",
              "title":"FieldlessTestParams","type":"object"})"));
  const nlohmann::json& nested = tool_input_schema<NestedTestParams>();
  EXPECT_EQ(nested["properties"]["parts"]["items"],
            nlohmann::json::parse(R"({"$ref":"#/$defs/PartTestInput"})"));
  // Only the outer document is finished with a title; definitions are stored without one.
  EXPECT_FALSE(nested["$defs"]["PartTestInput"].contains("title"));
  // "required" is an array and keeps declaration order, so "parts" stays before "extra". The three
  // defaulted fields are absent from it.
  EXPECT_EQ(nested["required"], nlohmann::json::parse(R"(["parts","extra"])"));
  EXPECT_EQ(nested["properties"]["tags"]["default"], nlohmann::json::array());
  EXPECT_EQ(nested["properties"]["note"]["default"], nullptr);
}

// The schema's string rule of the command line, over a published document.
TEST(ParameterSchemaTest, CommandLineValuesFollowTheDocument) {
  // The same text 10 becomes a number for `limit` and stays a string for `query`, because the type
  // in the schema decides.
  auto args = tool_args_from_cli({"limit=10", "query=10", "has_location=true", "latitude=59"}, "",
                                 tool_input_schema<QueryAssetsParams>());
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, nlohmann::json::parse(R"({"limit":10,"query":"10","has_location":true,"latitude":59})"));
}

// The reading rules every parameter record shares, shown on the records of this folder.
TEST(ParameterReadingTest, OrderOfChecksAndErrorTexts) {
  struct Case {
    std::string (*read)(std::string_view);
    std::string arguments;
    std::string want;  // "" when it reads
  };
  // A hundred arrays deep, used as the value of an unknown key, to show that ignored members may
  // be nested this far.
  const std::string nested_unknown = std::string(100, '[') + "{\"a\":{}}" + std::string(100, ']');
  // Null passes for an optional field but not for a required string. 10.0 is refused although it
  // is whole, and 4294967296 is one above the largest u32. Keys are case-sensitive, so "Limit" is
  // unknown and its wrong type goes unnoticed. With `query` missing and `limit` mistyped, the type
  // error is the one reported.
  const Case cases[] = {
      {read_failure<QueryAssetsParams>, "{}", ""},
      {read_failure<SearchTranscriptionsParams>, "{}", "missing field `query`"},
      {read_failure<SearchTranscriptionsParams>, R"({"query":"a","limit":null})", ""},
      {read_failure<SearchTranscriptionsParams>, R"({"query":"a","limit":"10"})",
       "invalid type: string \"10\", expected u32"},
      {read_failure<SearchTranscriptionsParams>, R"({"query":"a","limit":10.0})",
       "invalid type: floating point `10.0`, expected u32"},
      {read_failure<SearchTranscriptionsParams>, R"({"query":"a","limit":1e3})",
       "invalid type: floating point `1000.0`, expected u32"},
      {read_failure<SearchTranscriptionsParams>, R"({"query":"a","limit":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {read_failure<SearchTranscriptionsParams>, R"({"query":"a","limit":-1})",
       "invalid value: integer `-1`, expected u32"},
      {read_failure<SearchTranscriptionsParams>, R"({"query":"a","Limit":"x"})", ""},
      {read_failure<SearchTranscriptionsParams>, R"({"zz":1,"limit":"x"})",
       "invalid type: string \"x\", expected u32"},
      {read_failure<SearchTranscriptionsParams>, R"({"query":null})",
       "invalid type: null, expected a string"},
      {read_failure<SearchTranscriptionsParams>, R"({"query":"a","deep":)" + nested_unknown + "}", ""},
      {read_failure<QueryAssetsParams>, R"({"has_location":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {read_failure<FindVaultFilesParams>, R"({"limit":-3})", "invalid value: integer `-3`, expected usize"},
      {read_failure<FindVaultFilesParams>, R"({"limit":2.5})",
       "invalid type: floating point `2.5`, expected usize"},
      {read_failure<ParseTslogParams>, R"({"timezone":5})", "invalid type: integer `5`, expected a string"},
  };
  // The failure message shows at most 80 characters, as the deeply nested case is over 200 long.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.arguments), c.want) << c.arguments.substr(0, 80);

  auto kept = codec::from_json_value<QueryAssetsParams>(
      *codec::parse_json(R"({"latitude":59,"query":"","limit":null,"query":"","limit":7})"));
  ASSERT_TRUE(kept);
  // An integer literal is accepted for a floating-point field.
  EXPECT_EQ(kept->latitude, 59.0);
  EXPECT_EQ(kept->query, "");
  EXPECT_EQ(kept->limit, 7u);  // the last of a repeated key
  auto listed =
      codec::from_json_value<FindVaultFilesParams>(*codec::parse_json(R"({"limit":18446744073709551615})"));
  // The largest 64-bit unsigned value must arrive exactly; a detour through double would round it
  // up to 2^64.
  EXPECT_EQ(listed->limit->value, 18446744073709551615u);
}

}  // namespace
}  // namespace tavrin::mcp
