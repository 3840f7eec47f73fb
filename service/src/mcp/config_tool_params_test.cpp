/*
 * Checks the parameter records from both sides of their describe functions: the JSON schema they
 * produce and the way they read arguments. Most checks are tables of input and expected text,
 * where an empty text means that the read succeeds. The records of desktop_tool_params.h are
 * tested here as well. Later tests follow a failed read out to the protocol error and read a
 * changed configuration back through the models. The error texts are compared word for word, so a
 * new wording in the reader breaks these tests.
 */
#include "mcp/config_tool_params.h"

#include <gtest/gtest.h>

#include "mcp/desktop_tool_params.h"
#include "mcp/extract_tool_params.h"
#include "mcp/schema_golden_testing.h"
#include "models/app_config.h"

namespace tavrin::mcp {
namespace {

using schema_testing::read_failure;
using schema_testing::read_params;

// Compares whole schemas with their golden files, then repeats the points that matter most as
// direct checks, so that a careless update of a golden file still fails here.
TEST(ConfigToolParamsTest, DocumentsMatchTheirGoldenFiles) {
  // McpPartitionInput is not in this list because it is no tool's own record; it is checked below
  // as a definition inside AddDeviceSourceParams.
  schema_testing::expect_golden_schemas<
      CreateIdentityParams, AddCloudSourceParams, AddDeviceSourceParams, RemoveSourceParams,
      SetActiveIdentityParams, UpdateConfigParams, SetLanguageParams, VaultSyncParams, ExplorePathParams,
      EvalFrontendParams, AttachPhotoParams, AttachPhotosParams, RevealInPhotosParams, ExportAssetParams,
      OpenReviewParams, OpenTranscriptionParams, RequestCaptionsParams>();

  const nlohmann::json& device = tool_input_schema<AddDeviceSourceParams>();
  // JSON arrays compare in order, so this also fixes the order of the field calls in describe. The
  // four members are required because none is optional or marked or_default.
  EXPECT_EQ(device["required"],
            nlohmann::json::parse(R"(["identity_id","device_name","label","partitions"])"));
  // A nested record appears as a reference into $defs and is not written out in place.
  EXPECT_EQ(device["properties"]["partitions"]["items"],
            nlohmann::json::parse(R"({"$ref":"#/$defs/McpPartitionInput"})"));
  const nlohmann::json& partition = device["$defs"]["McpPartitionInput"];
  // The title belongs to a tool's top-level record, as VaultSyncParams shows below; a nested
  // definition has none.
  EXPECT_FALSE(partition.contains("title"));
  EXPECT_EQ(partition["required"], nlohmann::json::parse(R"(["name"])"));
  EXPECT_EQ(partition["properties"]["mount_point"]["nullable"], true);

  // The whole document is compared, so a record without fields must leave out properties and
  // required altogether and not give them empty.
  EXPECT_EQ(tool_input_schema<VaultSyncParams>(),
            nlohmann::json::parse(R"({"$schema":"https://json-schema.org/draft/2020-12/schema",
              "title":"VaultSyncParams","type":"object"})"));
  const nlohmann::json& language = tool_input_schema<SetLanguageParams>();
  // or_default on a plain vector gives the default [] and takes the field out of required, but
  // does not make it nullable. The reading cases match this: leaving countries out works, null is
  // refused.
  EXPECT_EQ(language["properties"]["countries"]["default"], nlohmann::json::array());
  EXPECT_FALSE(language["properties"]["countries"].contains("nullable"));
  EXPECT_EQ(language["required"], nlohmann::json::parse(R"(["language"])"));
  // A field that holds raw JSON gets no type, so the schema puts no limit on the value.
  EXPECT_EQ(tool_input_schema<UpdateConfigParams>()["properties"]["updates"].size(), 1u);  // description only
  EXPECT_EQ(tool_input_schema<AddCloudSourceParams>()["properties"]["content_types"]["type"], "array");
  // On an optional field or_default shows up as a default of null.
  EXPECT_EQ(tool_input_schema<CreateIdentityParams>()["properties"]["demo_dataset_root"]["default"], nullptr);
  EXPECT_EQ(tool_input_schema<OpenReviewParams>()["properties"]["preview"]["default"], nullptr);
  // The streamed key names the failing field, since the three share one expectation.
  for (const char* key : {"max_tokens", "depth", "offset"})
    EXPECT_EQ(tool_input_schema<ExplorePathParams>()["properties"][key]["format"], "uint") << key;
}

TEST(ConfigToolParamsTest, ReadingCases) {
  // One row per read. The records differ in type, but every row fits the same table because
  // read_failure is instantiated per record and stored as a function pointer.
  struct Case {
    std::string (*read)(std::string_view);
    std::string arguments;
    std::string want;  // "" when it reads
  };
  // Several rules show in these rows. The first missing field in describe order is the one
  // reported: {"identity_id":"i"} names provider, not label. Unknown keys are passed over, so the
  // misspelt set_activ reads. Null suits an optional field but not a vector. A partition given as
  // an array needs exactly three values: one gives "invalid length 1" and four give "expected
  // fewer elements". Eleven uuids read without error, so the limit of 10 in the description is not
  // the reader's. For a Usize, 1.0 is refused as well as -1.
  const Case cases[] = {
      {read_failure<CreateIdentityParams>, "{}", "missing field `id`"},
      {read_failure<CreateIdentityParams>, R"({"display_name":"Anna"})", "missing field `id`"},
      {read_failure<CreateIdentityParams>, R"({"id":"a","display_name":"A","set_active":null})", ""},
      {read_failure<CreateIdentityParams>, R"({"id":"a","display_name":"A","set_activ":"no"})", ""},
      {read_failure<CreateIdentityParams>, R"({"id":"a","display_name":"A","set_active":"false"})",
       "invalid type: string \"false\", expected a boolean"},
      {read_failure<AddCloudSourceParams>, R"({"identity_id":"i","provider":"p","label":"l"})", ""},
      {read_failure<AddCloudSourceParams>,
       R"({"identity_id":"i","provider":"p","label":"l","content_types":null})", ""},
      {read_failure<AddCloudSourceParams>,
       R"({"identity_id":"i","provider":"p","label":"l","content_types":[]})", ""},
      {read_failure<AddCloudSourceParams>,
       R"({"identity_id":"i","provider":"p","label":"l","content_types":["photos",5]})",
       "invalid type: integer `5`, expected a string"},
      {read_failure<AddCloudSourceParams>, R"({"provider":"p"})", "missing field `identity_id`"},
      {read_failure<AddCloudSourceParams>, R"({"identity_id":"i"})", "missing field `provider`"},
      // Type errors come before the missing-field check.
      {read_failure<AddCloudSourceParams>, R"({"label":5,"provider":"p"})",
       "invalid type: integer `5`, expected a string"},
      {read_failure<AddDeviceSourceParams>, R"({"identity_id":"i","device_name":"d","label":"l"})",
       "missing field `partitions`"},
      {read_failure<AddDeviceSourceParams>,
       R"({"identity_id":"i","device_name":"d","label":"l","partitions":null})",
       "invalid type: null, expected a sequence"},
      {read_failure<AddDeviceSourceParams>,
       R"({"identity_id":"i","device_name":"d","label":"l","partitions":[]})", ""},
      {read_failure<AddDeviceSourceParams>,
       R"({"identity_id":"i","device_name":"d","label":"l","partitions":[["main",null,null]]})", ""},
      {read_failure<AddDeviceSourceParams>,
       R"({"identity_id":"i","device_name":"d","label":"l","partitions":[["main"]]})",
       "invalid length 1, expected struct McpPartitionInput with 3 elements"},
      {read_failure<AddDeviceSourceParams>,
       R"({"identity_id":"i","device_name":"d","label":"l","partitions":[["main",null,null,null]]})",
       "invalid length 4, expected fewer elements in array"},
      {read_failure<AddDeviceSourceParams>,
       R"({"identity_id":"i","device_name":"d","label":"l","partitions":["main"]})",
       "invalid type: string \"main\", expected struct McpPartitionInput"},
      {read_failure<AddDeviceSourceParams>, R"({"label":"l"})", "missing field `identity_id`"},
      {read_failure<RemoveSourceParams>, "{}", "missing field `source_id`"},
      {read_failure<SetActiveIdentityParams>, R"({"id":7})", "invalid type: integer `7`, expected a string"},
      {read_failure<UpdateConfigParams>, "{}", "missing field `updates`"},
      {read_failure<UpdateConfigParams>, R"({"updates":null})", ""},
      {read_failure<SetLanguageParams>, R"({"language":"fi"})", ""},
      {read_failure<SetLanguageParams>, R"({"language":"fi","countries":null})",
       "invalid type: null, expected a sequence"},
      {read_failure<SetLanguageParams>, R"({"language":"fi","countries":["FIN","se"]})", ""},
      {read_failure<VaultSyncParams>, R"({"dry":true})", ""},
      {read_failure<AttachPhotosParams>, "{}", "missing field `uuids`"},
      {read_failure<AttachPhotosParams>, R"({"uuids":"A-1"})",
       "invalid type: string \"A-1\", expected a sequence"},
      {read_failure<AttachPhotosParams>, R"({"uuids":null})", "invalid type: null, expected a sequence"},
      {read_failure<AttachPhotosParams>, R"({"uuids":["A-1",2]})",
       "invalid type: integer `2`, expected a string"},
      {read_failure<AttachPhotosParams>, R"({"uuids":[]})", ""},
      {read_failure<AttachPhotosParams>, R"({"uuids":["1","2","3","4","5","6","7","8","9","10","11"]})", ""},
      {read_failure<RequestCaptionsParams>, R"({"uuids":"A-1"})",
       "invalid type: string \"A-1\", expected a sequence"},
      {read_failure<ExportAssetParams>, R"({"uuid":"A-1","dest_path":null})", ""},
      {read_failure<ExplorePathParams>, R"({"path":"/","depth":1.0})",
       "invalid type: floating point `1.0`, expected usize"},
      {read_failure<ExplorePathParams>, R"({"path":"/","depth":-1})",
       "invalid value: integer `-1`, expected usize"},
      {read_failure<ExplorePathParams>, R"({"path":"/","compute_sizes":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {read_failure<ExplorePathParams>,
       R"({"path":"/","max_tokens":4000,"depth":3,"offset":0,"compute_sizes":true})", ""},
      {read_failure<OpenReviewParams>, R"({"paths":"a.md"})",
       "invalid type: string \"a.md\", expected a sequence"},
      {read_failure<OpenReviewParams>, R"({"paths":[],"preview":true})",
       "invalid type: boolean `true`, expected a string"},
      {read_failure<EvalFrontendParams>, "{}", "missing field `js`"},
      {read_failure<OpenTranscriptionParams>, R"({"path":null})", "invalid type: null, expected a string"},
  };
  // The arguments are streamed so that a failing row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.arguments), c.want) << c.arguments;

  // The rows above show whether a read succeeds; from here on the values are checked too.
  auto identity = read_params<CreateIdentityParams>(R"({"id":"a","display_name":"A","set_active":null})");
  // On an optional this tests whether a value is present, so a stored false would fail here. Null
  // must leave the field unset.
  EXPECT_FALSE(identity.set_active);
  EXPECT_FALSE(identity.demo_dataset_root);
  // One list mixes both forms of a partition: the array with its three values and the object that
  // leaves volume_uuid out.
  auto device = read_params<AddDeviceSourceParams>(
      R"({"identity_id":"i","device_name":"d","label":"l","partitions":[["main",null,null],{"name":"b","mount_point":"/m"}]})");
  // ASSERT stops the test here, since the indexing below needs two elements.
  ASSERT_EQ(device.partitions.size(), 2u);
  EXPECT_EQ(device.partitions[0].name, "main");
  EXPECT_FALSE(device.partitions[0].mount_point);
  EXPECT_EQ(device.partitions[1].mount_point, "/m");
  // Null counts as a value for updates: the field is present and holds JSON null, whereas {} is
  // refused as missing.
  EXPECT_TRUE(read_params<UpdateConfigParams>(R"({"updates":null})").updates.is_null());
  EXPECT_TRUE(read_params<SetLanguageParams>(R"({"language":"fi"})").countries.empty());
  // An empty optional is not equal to "", so this proves that an empty title stays set and is not
  // turned into no title.
  EXPECT_EQ(read_params<OpenReviewParams>(R"({"paths":["a.md"],"title":""})").title, "");
  EXPECT_EQ(read_params<ExplorePathParams>(R"({"path":"/","depth":1})").depth, codec::Usize{1});
}

TEST(ConfigToolParamsTest, VaultSyncTakesAnyObjectOrAnEmptyArray) {
  struct Case {
    const char* value;
    std::string want;
  };
  // With no fields, an array may hold nothing: [1,2] is refused for its length of 2. Null is not
  // taken as an empty object.
  const Case cases[] = {
      {"{}", ""},
      {R"({"dry":true,"vault":[1]})", ""},
      {"[]", ""},
      {"[1,2]", "invalid length 2, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct VaultSyncParams"},
      {"null", "invalid type: null, expected struct VaultSyncParams"},
  };
  for (const auto& c : cases) {
    auto read = vault_sync_params_from_value(nlohmann::json::parse(c.value));
    // A successful read becomes the empty text, so one comparison serves both outcomes.
    EXPECT_EQ(read ? "" : read.error().to_string(), c.want) << c.value;
  }
}

// A failed read reaches the caller as the -32602 error with the reader's text.
TEST(ConfigToolParamsTest, ExtractionAnswersWithTheReadersText) {
  ToolCall call;
  call.arguments =
      nlohmann::json::parse(R"({"identity_id":"i","device_name":"d","label":"l","partitions":null})");
  // The result is a variant that holds either the record or a ProtocolError.
  auto read = extract_tool_params<AddDeviceSourceParams>(call);
  const auto* error = std::get_if<ProtocolError>(&read);
  // Must be an ASSERT, because the pointer is null when the read succeeded and is used on the next
  // lines.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kInvalidParams);
  // Extraction puts its own prefix before the reader's text; the rest is the same message as in
  // the partitions row of ReadingCases.
  EXPECT_EQ(error->message, "failed to deserialize parameters: invalid type: null, expected a sequence");
  // The arguments are left as constructed. Extraction still gives the record, although the reader
  // itself refuses a JSON null.
  ToolCall empty;
  EXPECT_TRUE(std::holds_alternative<VaultSyncParams>(extract_tool_params<VaultSyncParams>(empty)));
}

// `update_config` lays its updates over the stored configuration and reads the whole back; the
// vision backend's object form is read there.
TEST(ConfigToolParamsTest, MergedConfigurationReadsTheVisionBackend) {
  struct Case {
    const char* backend;
    std::string want;  // the backend's word, or the read-back's error
  };
  // The bare word and an object with that word as its one key and null as its value mean the same.
  // Zero keys and two keys give the same error, and a value other than null, such as 1, is
  // refused.
  const Case cases[] = {
      {R"("swiftlm")", "swiftlm"},
      {R"({"swiftlm":null})", "swiftlm"},
      {R"({"ollama":null})", "ollama"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"ollama":null,"swiftlm":null})", "invalid value: map, expected map with a single key"},
      {R"({"mlx":null})", "unknown variant `mlx`, expected `ollama` or `swiftlm`"},
      {R"({"swiftlm":1})", "invalid type: integer `1`, expected unit"},
      {"5", "invalid type: integer `5`, expected string or map"},
  };
  for (const auto& c : cases) {
    // Starts from a complete default configuration, so vlm_backend is the one field that can make
    // the read fail.
    nlohmann::json merged = models::app_config_to_json_value(models::AppConfig{});
    merged["vlm_backend"] = nlohmann::json::parse(c.backend);
    auto config = models::app_config_from_json_value(merged);
    // Turns the parsed value back into its word, so success and failure both come out as text for
    // the same column.
    const std::string got =
        config ? std::string(codec::enum_word(config->vlm_backend)) : config.error().to_string();
    EXPECT_EQ(got, c.want) << c.backend;
  }
}

}  // namespace
}  // namespace tavrin::mcp
