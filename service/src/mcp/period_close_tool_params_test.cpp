/*
 * Checks the parameter records of the period-close, map, studio, dreamer and company tools from
 * three sides: the JSON schema a record publishes, the result of reading arguments into it, and
 * the typing of command-line pairs by that schema. Error texts are compared as whole strings, so a
 * changed word in the reader's messages fails here. The schema tests and the reading tests back
 * each other up: a field published as a nullable integer must also read as one. The tests share no
 * fixture and build their own inputs.
 */
#include "mcp/period_close_tool_params.h"

#include <gtest/gtest.h>

#include "mcp/extract_tool_params.h"
#include "mcp/map_tool_params.h"
#include "mcp/schema_golden_testing.h"
#include "mcp/tool_bridge.h"

namespace tavrin::mcp {
namespace {

using schema_testing::read_failure;
using schema_testing::read_params;

// Compares whole documents with the golden files first, then spells out the properties that matter
// most, so that regenerating a golden file by mistake still leaves these checks standing.
TEST(PeriodCloseToolParamsTest, DocumentsMatchTheirGoldenFiles) {
  // The template list decides which records are compared, so a new record has to be added here.
  // CompanyQuery is listed by itself although NafCompaniesParams also contains it.
  schema_testing::expect_golden_schemas<
      PeriodCloseSetPhaseParams, PeriodCloseMarkSentParams, PeriodCloseRoundParams,
      PeriodCloseCreateBooksParams, CreateSetParams, PeriodCloseRecordParams, PeriodCloseUpsertMaterialParams,
      PeriodCloseUpsertDeliverableParams, RoundStatusParams, NafMapParams, CreateMapParams,
      CreateStudioParams, StudioBriefParams, ArchiveMapParams, NafReviewParams, NafCompaniesParams,
      TriggerDreamerParams, ScheduleRoundParams, SendDreamerMessageParams, services::CompanyQuery>();

  const nlohmann::json& material = tool_input_schema<PeriodCloseUpsertMaterialParams>();
  // A field added to or removed from the record has to change this count as well as the golden
  // file.
  EXPECT_EQ(material["properties"].size(), 19u);
  EXPECT_EQ(material["required"], nlohmann::json::parse(R"(["line_key"])"));
  // Gathers the keys without a description instead of failing at the first one, so a mismatch
  // prints the complete list.
  std::vector<std::string> undescribed;
  for (const auto& [key, field] : material["properties"].items()) {
    if (!field.contains("description")) undescribed.push_back(key);
    // line_key is the one required field. The others have to be published as nullable with an
    // explicit null default.
    if (key != "line_key") {
      EXPECT_EQ(field["nullable"], true) << key;
      EXPECT_EQ(field["default"], nullptr) << key;
    }
  }
  // The expected names are in alphabetical order because nlohmann::json iterates an object by
  // sorted key, not by the order of declaration.
  EXPECT_EQ(undescribed, (std::vector<std::string>{"amount", "category", "currency", "date", "vendor"}));
  EXPECT_EQ(material["properties"]["amount"]["type"], "number");
  EXPECT_EQ(material["properties"]["amount"]["format"], "double");
  EXPECT_EQ(material["properties"]["sort_order"]["format"], "int64");
  // sort_order is signed and may be negative, so it must not carry the minimum of 0 that the
  // unsigned company limit has.
  EXPECT_FALSE(material["properties"]["sort_order"].contains("minimum"));
  // steps is published as a string that holds JSON text, not as an array. The reading cases below
  // refuse a real array for it.
  EXPECT_EQ(tool_input_schema<PeriodCloseSetPhaseParams>()["properties"]["steps"]["type"], "string");
  EXPECT_EQ(tool_input_schema<RoundStatusParams>().size(), 3u);
  EXPECT_EQ(tool_input_schema<NafMapParams>()["properties"]["past_days"]["format"], "int64");

  const nlohmann::json& companies = tool_input_schema<NafCompaniesParams>();
  EXPECT_EQ(companies["title"], "NafCompaniesParams");
  EXPECT_EQ(companies["description"], "What the agent asks. Any combination; empty fields are ignored.");
  EXPECT_EQ(companies["type"], "object");
  // Twelve fields come from the company query and one, action, from the tool itself.
  EXPECT_EQ(companies["properties"].size(), 13u);
  // With no mandatory field the key is left out altogether, rather than published as an empty
  // list.
  EXPECT_FALSE(companies.contains("required"));
  EXPECT_EQ(companies["properties"]["limit"]["format"], "uint32");
  EXPECT_EQ(companies["properties"]["limit"]["minimum"], 0);
  for (const auto& [key, field] : companies["properties"].items()) {
    EXPECT_EQ(field["default"], nullptr) << key;
    EXPECT_EQ(field["nullable"], true) << key;
  }
}

// The company query's own schema, as the `naf_companies` document takes it over.
TEST(PeriodCloseToolParamsTest, CompanyQuerySchema) {
  // The generator is kept in a variable because it collects shared definitions, which are checked
  // to be empty further down.
  SchemaGenerator gen;
  const nlohmann::json schema = company_query_schema(gen);
  EXPECT_EQ(schema["type"], "object");
  EXPECT_EQ(schema["description"], "What the agent asks. Any combination; empty fields are ignored.");
  EXPECT_FALSE(schema.contains("required"));
  ASSERT_EQ(schema["properties"].size(), 12u);
  for (const auto& [key, field] : schema["properties"].items()) {
    EXPECT_EQ(field["default"], nullptr) << key;
    EXPECT_TRUE(field.contains("description")) << key;
    // This schema writes an optional field as a pair of types, so follow must give ["boolean",
    // "null"]. The finished tool document says the same with a single type and nullable set to
    // true.
    const std::string kind = key == "limit" ? "integer" : key == "follow" ? "boolean" : "string";
    EXPECT_EQ(field["type"], nlohmann::json({kind, "null"})) << key;
  }
  EXPECT_EQ(schema["properties"]["limit"]["format"], "uint32");
  EXPECT_EQ(schema["properties"]["limit"]["minimum"], 0);
  // Pins that line breaks survive in descriptions: the first one sits at offset 69, after 69
  // characters of the first line.
  EXPECT_EQ(schema["properties"]["revenue"]["description"].get<std::string>().find('\n'), 69u);
  EXPECT_TRUE(gen.definitions().empty());
  // The tool's document is the tool's own field with the query's merged in, nothing more.
  nlohmann::json merged = tool_input_schema<NafCompaniesParams>()["properties"];
  // Works on a copy, so the tool's document keeps its action field. The 12 properties left must
  // match the query's own, descriptions included.
  merged.erase("action");
  EXPECT_EQ(merged, tool_input_schema<services::CompanyQuery>()["properties"]);
}

// Runs argument texts through the reader of the record they belong to and compares the failure
// text, then reads some again to look at the values they produce.
TEST(PeriodCloseToolParamsTest, ReadingCases) {
  struct Case {
    // A plain function pointer lets one table mix record types, since the instantiations of
    // read_failure share this signature.
    std::string (*read)(std::string_view);
    std::string arguments;
    std::string want;  // "" when it reads
  };
  // 2001 characters must still read, so the length of an instruction is not limited at this stage.
  const std::string long_instruction = R"({"instruction":")" + std::string(2001, 'x') + R"("})";
  // Boundary values matter here: 9223372036854775808 is one above the largest int64 and 4294967296
  // one above the largest uint32. A whole number written as 2.0 is still refused for an integer
  // field. Null is accepted for an optional field but not for a required string such as the map's
  // name. When several fields are wrong one error is reported: with action 5 and limit "x" it is
  // the one about action.
  const Case cases[] = {
      {read_failure<PeriodCloseUpsertMaterialParams>, R"({"line_key":"k"})", ""},
      {read_failure<PeriodCloseUpsertMaterialParams>, R"({"period":"2026-05"})", "missing field `line_key`"},
      {read_failure<PeriodCloseUpsertMaterialParams>, R"({"line_key":"k","amount":"12.50"})",
       "invalid type: string \"12.50\", expected f64"},
      {read_failure<PeriodCloseUpsertMaterialParams>, R"({"line_key":"k","sort_order":-1})", ""},
      {read_failure<PeriodCloseUpsertMaterialParams>, R"({"line_key":"k","sort_order":2.5})",
       "invalid type: floating point `2.5`, expected i64"},
      {read_failure<PeriodCloseUpsertMaterialParams>, R"({"line_key":"k","sort_order":2.0})",
       "invalid type: floating point `2.0`, expected i64"},
      {read_failure<PeriodCloseUpsertMaterialParams>, R"({"line_key":"k","sort_order":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {read_failure<PeriodCloseSetPhaseParams>, R"({"period":"2026-05","steps":[{"key":"collect"}]})",
       "invalid type: sequence, expected a string"},
      {read_failure<PeriodCloseMarkSentParams>, R"({"period":"2026-05","books":"halvetic"})",
       "missing field `evidence`"},
      {read_failure<PeriodCloseMarkSentParams>, R"({"period":"2026-05","evidence":"> Sent"})", ""},
      {read_failure<PeriodCloseRoundParams>, "{}", ""},
      {read_failure<PeriodCloseUpsertDeliverableParams>, R"({"period":"p","key":"k"})",
       "missing field `label`"},
      {read_failure<PeriodCloseUpsertDeliverableParams>,
       R"({"period":"p","key":"k","label":"l","sort_order":null})", ""},
      {read_failure<PeriodCloseRecordParams>, R"({"period":"p","text":"t"})", "missing field `kind`"},
      {read_failure<CreateSetParams>, R"({"name":""})", ""},
      {read_failure<PeriodCloseCreateBooksParams>, R"({"prose":"p"})", "missing field `name`"},
      {read_failure<CreateMapParams>, R"({"name":null})", "invalid type: null, expected a string"},
      {read_failure<CreateMapParams>, R"({"site":"s"})", "missing field `name`"},
      {read_failure<NafMapParams>, R"({"past_days":-5})", ""},
      {read_failure<NafMapParams>, R"({"past_days":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {read_failure<NafMapParams>, R"({"past_days":"3"})", "invalid type: string \"3\", expected i64"},
      {read_failure<NafMapParams>, R"({"past_days":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {read_failure<NafReviewParams>, R"({"path":"p","send_check":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {read_failure<NafReviewParams>, R"({"path":"p","send_check":null})", ""},
      {read_failure<StudioBriefParams>, R"({"brief":"b"})", "missing field `studio`"},
      {read_failure<CreateStudioParams>, "{}", ""},
      {read_failure<ArchiveMapParams>, R"({"restore":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {read_failure<TriggerDreamerParams>, "{}", ""},
      {read_failure<ScheduleRoundParams>, long_instruction, ""},
      {read_failure<SendDreamerMessageParams>, R"({"cadence":"weekly"})", "missing field `text`"},
      {read_failure<NafCompaniesParams>, R"({"action":"changes","cursor":"c2","limit":25,"country":"se"})",
       ""},
      {read_failure<NafCompaniesParams>, R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {read_failure<NafCompaniesParams>, R"({"limit":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {read_failure<NafCompaniesParams>, R"({"action":5,"limit":"x"})",
       "invalid type: integer `5`, expected a string"},
      {read_failure<NafCompaniesParams>, R"({"action":null,"follow":"yes","limit":"x"})",
       "invalid type: string \"yes\", expected a boolean"},
      {read_failure<NafCompaniesParams>, "[]", "invalid type: sequence, expected struct NafCompaniesParams"},
  };
  // The label is cut to 120 characters so that the long instruction does not flood the output of a
  // failure.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.arguments), c.want) << c.arguments.substr(0, 120);

  // The integer 12 is accepted for the floating-point amount, while the table above refuses the
  // string "12.50".
  auto material =
      read_params<PeriodCloseUpsertMaterialParams>(R"({"line_key":"k","amount":12,"sort_order":3})");
  EXPECT_EQ(material.amount, 12.0);
  EXPECT_EQ(material.sort_order, 3);
  EXPECT_FALSE(material.period);
  EXPECT_FALSE(material.allocation);
  auto phase =
      read_params<PeriodCloseSetPhaseParams>(R"({"period":"2026-05","steps":"[{\"key\":\"collect\"}]"})");
  // Reading removes the outer layer of escaping and stops there. The steps stay JSON text for a
  // later parse.
  EXPECT_EQ(phase.steps, R"([{"key":"collect"}])");
  EXPECT_FALSE(read_params<PeriodCloseMarkSentParams>(R"({"period":"2026-05","evidence":"> Sent"})").books);
  // Negative days come through unchanged; reading does not clamp them.
  EXPECT_EQ(read_params<NafMapParams>(R"({"past_days":-5})").past_days, -5);
  // An explicit null leaves the optional empty, just as a missing key does.
  EXPECT_FALSE(read_params<NafReviewParams>(R"({"path":"p","send_check":null})").send_check);

  auto companies =
      read_params<NafCompaniesParams>(R"({"action":"changes","cursor":"c2","limit":25,"country":"se"})");
  EXPECT_EQ(companies.action, "changes");
  // One flat object fills two levels: action goes to the tool's record, limit and cursor to the
  // nested query. The key country neither fails the reading nor leaves a trace in the expected
  // query.
  EXPECT_EQ(companies.query, (services::CompanyQuery{.limit = 25, .cursor = "c2"}));
  auto market = read_params<NafCompaniesParams>(R"({"market":"se","sector":"62"})");
  EXPECT_FALSE(market.action);
  EXPECT_EQ(market.query, (services::CompanyQuery{.market = "se", .sector = "62"}));
}

// This reader takes a parsed JSON value, not text. An empty array stands for a call without
// arguments, but an array with one element is an error.
TEST(PeriodCloseToolParamsTest, RoundStatusTakesAnyObjectOrAnEmptyArray) {
  struct Case {
    const char* value;
    std::string want;
  };
  const Case cases[] = {
      {R"({"verbose":true})", ""},
      {"[]", ""},
      {"[1]", "invalid length 1, expected fewer elements in array"},
      {R"("now")", "invalid type: string \"now\", expected struct RoundStatusParams"},
  };
  for (const auto& c : cases) {
    auto read = round_status_params_from_value(nlohmann::json::parse(c.value));
    EXPECT_EQ(read ? "" : read.error().to_string(), c.want) << c.value;
  }
}

// A company call's failed reading reaches the caller as the -32602 error, like every record's.
TEST(PeriodCloseToolParamsTest, CompanyCallFailsAsInvalidParameters) {
  ToolCall call;
  call.arguments = nlohmann::json::parse(R"({"limit":"25"})");
  auto read = extract_tool_params<NafCompaniesParams>(call);
  // The result holds either the parameters or an error. get_if gives null for the first, and the
  // assertion stops the test before the pointer is used.
  const auto* error = std::get_if<ProtocolError>(&read);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kInvalidParams);
  // The reader's own message follows a fixed prefix. The string "25" is not turned into a number
  // on this path.
  EXPECT_EQ(error->message, "failed to deserialize parameters: invalid type: string \"25\", expected u32");
}

// Command-line values arrive as text and the schema decides their type: instruction=5 stays the
// string "5" and map=2024 the string "2024", while past_days=3 becomes the number 3.
TEST(PeriodCloseToolParamsTest, CommandLineArgumentsFollowTheDocument) {
  auto round =
      tool_args_from_cli({"at=2026-11-02", "instruction=5"}, "", tool_input_schema<ScheduleRoundParams>());
  ASSERT_TRUE(round) << round.error().to_string();
  EXPECT_EQ(*round, nlohmann::json::parse(R"({"at":"2026-11-02","instruction":"5"})"));
  auto map = tool_args_from_cli({"past_days=3", "map=2024"}, "", tool_input_schema<NafMapParams>());
  ASSERT_TRUE(map) << map.error().to_string();
  EXPECT_EQ(*map, nlohmann::json::parse(R"({"past_days":3,"map":"2024"})"));
  // Feeds the converted arguments back through the reader, which would refuse past_days as a
  // string.
  EXPECT_EQ(read_params<NafMapParams>(map->dump()).past_days, 3);
}

}  // namespace
}  // namespace tavrin::mcp
