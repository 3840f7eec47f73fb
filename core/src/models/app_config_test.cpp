/*
 * Pins down how AppConfig is read and written, down to exact bytes and error texts, and then
 * checks the helpers for source folders, identities, log names and iCloud sources. full_config()
 * must match a stored fixture, while with() wraps extra members in the smallest object that reads.
 * Most reading rules sit in one table, whose rows go through the text reader and, when they
 * succeed, through the value reader as well. A document without an install_id gets a fresh one on
 * each read, so tests that compare such records copy the id across first.
 */
#include "models/app_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "codec/json_text_sink.h"
#include "models/derived_settings.h"
#include "models/source_folders.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::models {
namespace {

namespace bc = breadcrumb;

// Without the environment variable the path is relative, so the tests must then run from the
// source root. Binary mode keeps line ends as stored, which the byte comparison needs. A file that
// cannot be opened gives an empty string, not an error.
std::string read_fixture(const std::string& name) {
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  std::string dir = root ? std::string(root) + "/core/src/models/testdata/" : "core/src/models/testdata/";
  std::ifstream in(dir + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every key set away from its default, every sub-record and every breadcrumb kind present.
AppConfig full_config() {
  // Starts from a plain AppConfig and not from app_config_default(), so no random install_id gets
  // in. Two members stay at their defaults, `whisper_threads` and `round_layer_mb`, and neither is
  // written in that state. A change here needs the same change in full_config.json.
  AppConfig c;
  c.onboarding_complete = true;
  c.onboarding_step = -3;
  c.tavrin_path = "/home/ann/Quobel";
  c.notes_path_override = "/home/ann/Notes";
  c.registry_path_override = "/home/ann/Registry";
  c.media_path_override = "/media/ann";
  c.vault_path = "/home/ann/Vault";
  c.selected_assets = {"photos", "voice"};
  c.photos_permission_granted = true;
  c.full_disk_access_granted = true;
  c.active_tab = "life";
  c.journal_path = "journal/2026.md";
  c.whisper_model = "small";
  c.whisper_language = "sv";
  c.whisper_translate = true;
  // Quotes, letters outside ASCII and a line feed in one text, so that a slip in escaping shows up
  // in the byte comparison.
  c.whisper_initial_prompt = "Names: \"Åsa\", Björn\n";
  c.vlm_model = "qwen2.5vl:7b";
  c.vlm_model_pull_consent = true;
  c.media_folders = std::vector<std::string>{"/media/a", "C:\\Photos"};
  // Outside the hours of a day on purpose: reading accepts any value that fits 32 unsigned bits
  // and does not check for 0 to 23.
  c.claude_schedule_hour = 99;
  c.last_claude_run_date = "2026-03-01";
  c.audio_input_device = "USB Mic";
  c.identities = {
      {"ann-personal", "Ann (Personal)", "2026-03-01T09:30:00.123456700+00:00", true, std::nullopt},
      {"family", "Family", "2026-03-01T09:30:00Z", false, "/data/demo"}};
  c.active_identity_id = "ann-personal";
  c.cloud_sources = {{"ann-personal-icloud",
                      "ann-personal",
                      "icloud",
                      "iCloud",
                      "tok-1",
                      {"tok-0"},
                      {"photos", "voice"},
                      "2026-03-01T09:30:00+00:00",
                      "2026-03-02T10:00:00.120+00:00"}};
  c.device_sources = {{"disk-1",
                       "family",
                       "disk",
                       "Disk",
                       {{"main", "/mnt/disk", "UUID-1"}, {"backup", std::nullopt, std::nullopt}},
                       "2026-03-01T09:30:00+00:00",
                       std::nullopt}};
  c.known_accounts = {{"acc", "Ann", "", "tok-1", "keychain", "2025-01-01", "2026-01-01"}};
  c.current_account_token = "tok-1";
  c.current_account_id = "acc";
  c.life_assets_migrated = true;
  c.completed_migrations = {"identity_sources_v1"};
  c.show_hidden_photos = true;
  c.life_domains = {{"Health", "Sleep", "weekly", "\U0001F4AA"}, {"Odd", "No icon", "default", ""}};
  c.time_rollups_enabled = true;
  c.time_log_editor = "vscode";
  c.auto_delete_recording_after_transcription = true;
  c.vault_sync_commit = false;
  c.vault_sync_push = true;
  c.gpu_only_transcription = true;
  c.cpu_only_transcription = true;
  c.use_apple_speech_beta = true;
  // One entry for each alternative of the source type, b1 to b10. Between them they also cover
  // optional members with and without a value, and empty as well as filled lists. A new
  // alternative needs an entry here and in the fixture.
  c.breadcrumb_sources = {
      {"b1",
       "ann-personal",
       "",
       true,
       {bc::GitRepo{"/src/app", "ann@example.com"}},
       "Code",
       "2026-03-01T09:15:04.120+00:00"},
      {"b2", "", "acct", false, {bc::GitLogFile{"/logs/git.log", "app"}}, "Log", std::nullopt},
      {"b3", "", "", true, {bc::BrowserHistory{"firefox", std::nullopt, {"*.bank.*"}}}, "Web", std::nullopt},
      {"b4", "", "", true, {bc::IMessage{{"+358"}}}, "Messages", std::nullopt},
      {"b5", "", "", true, {bc::AppleHealthExport{"/health/export.zip"}}, "Health", std::nullopt},
      {"b6", "", "", true, {bc::SlackApi{"xoxb-1", {}}}, "Slack", std::nullopt},
      {"b7", "", "", true, {bc::Telegram{{"Family"}}}, "Telegram", std::nullopt},
      {"b8", "", "", true, {bc::WhatsApp{std::nullopt, {}}}, "WhatsApp", std::nullopt},
      {"b9", "", "", true, {bc::ChatExportFile{"/chat.txt", "discord", "general"}}, "Chat", std::nullopt},
      {"b10", "", "", true, {bc::Transactions{"/bank.csv", "Checking"}}, "Bank", std::nullopt},
  };
  AppFeatures f;
  f.capture_photos = true;
  f.claude_code = true;
  c.features = f;
  c.triage_enabled = true;
  c.triage_model = "qwen3:8b";
  c.triage_auto_reminders = true;
  // The largest unsigned 32-bit value, 2^32 - 1; a signed 32-bit step anywhere on the way would
  // not bring it back.
  c.gpu_budget_gb = 4294967295u;
  // Fixed, because a generated id could never equal the one stored in the fixture.
  c.install_id = "1893f0c0d5a4c000-9f3a";
  c.claude_backend = ClaudeBackend::swiftlm_local;
  c.agent_harness = AgentHarnessKind::codex;
  c.agent_harness_chosen = true;
  c.claude_ollama_model = "qwen3:4b";
  // Must be true to reach the file at all, as the skip rule leaves out false. The same holds for
  // `locale` below, which is written only when set.
  c.use_local_claude = true;
  c.vlm_backend = VlmBackend::swiftlm;
  c.claude_swiftlm_model = "mlx-community/Qwen3";
  c.processing_policy = {PowerPolicy::ac_only, PowerPolicy::manual, PowerPolicy::high_power_only,
                         PowerPolicy::always};
  c.dreamer_permission_mode = "acceptEdits";
  c.kovrix_asks = {true, "2026-03-01T09:15:04.120+00:00", "user"};
  c.locale = "sv|FI";
  return c;
}

// Follows one record from file to struct to text, then on to the value form and back to a struct.
// Comparing the struct with full_config() as well as the text with the file matters: a key that
// was misread and written back the same way would pass the text check alone.
TEST(AppConfigTest, FullFileRoundTripsByteForByte) {
  const std::string file = read_fixture("full_config.json");
  // read_fixture reports a missing file as an empty string; stopping here names that cause instead
  // of a confusing parse error.
  ASSERT_FALSE(file.empty());
  auto config = app_config_from_json_text(file);
  ASSERT_TRUE(config.has_value()) << config.error().to_string();
  EXPECT_TRUE(*config == full_config());
  EXPECT_EQ(app_config_to_json_text(*config), file);
  // The value form has its keys sorted, so this also shows that reading by name does not depend on
  // key order.
  auto from_value = app_config_from_json_value(app_config_to_json_value(*config));
  ASSERT_TRUE(from_value.has_value()) << from_value.error().to_string();
  EXPECT_TRUE(*from_value == *config);
  // describe lists 60 fields. `round_layer_mb` is at its default and therefore left out, which
  // gives 59; `use_local_claude` and `locale` are counted because full_config() sets them.
  EXPECT_EQ(nlohmann::json::parse(file).size(), 59u);
}

// Writes the same default record through both sinks. The value form sorts by key bytes, so
// "active_identity_id" comes first, then "active_tab" and "agent_harness"; the text form starts
// with "onboarding_complete", the first field in describe.
TEST(AppConfigTest, ValueFormSortsKeysWhileFileKeepsDeclaredOrder) {
  AppConfig c = app_config_default();
  std::string value = codec::dump_json(app_config_to_json_value(c));
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means
  // "starts with".
  EXPECT_EQ(value.rfind(R"({"active_identity_id":null,"active_tab":"timeline","agent_harness":"claude",)", 0),
            0u)
      << value;
  std::string text = app_config_to_json_text(c);
  EXPECT_EQ(
      text.rfind("{\n  \"onboarding_complete\": false,\n  \"onboarding_step\": 0,\n  \"tavrin_path\": \"\",",
                 0),
      0u);
  EXPECT_EQ(text.back(), '}');
  // These three keys have skip rules and sit at their defaults, so a default file must not mention
  // them.
  EXPECT_THAT(text, Not(HasSubstr("use_local_claude")));
  EXPECT_THAT(text, Not(HasSubstr("\"locale\"")));
  EXPECT_THAT(text, Not(HasSubstr("round_layer_mb")));
  // The setting counts MiB and the helper returns bytes: 1024 << 20 is 1,073,741,824, and 16 << 20
  // is 16,777,216. A setting of 0 does not mean no space; it falls back to the default of 1024.
  EXPECT_EQ(round_layer_bytes(c), 1024ull << 20);
  c.round_layer_mb = 16;
  EXPECT_THAT(app_config_to_json_text(c), HasSubstr("\"round_layer_mb\": 16"));
  EXPECT_EQ(round_layer_bytes(c), 16ull << 20);
  c.round_layer_mb = 0;
  EXPECT_EQ(round_layer_bytes(c), 1024ull << 20);
  c.round_layer_mb = kDefaultRoundLayerMb;
  for (const char* key :
       {"\"features\": null",
        "\"kovrix_asks\": {\n    \"silenced\": false,\n    \"silenced_at\": null,\n    \"silenced_reason\": "
        "null\n  }",
        "\"claude_backend\": \"anthropic\"", "\"agent_harness\": \"claude\"", "\"vlm_backend\": \"ollama\"",
        "\"processing_policy\": {\n    \"vlm_captioning\": \"high_power_only\",",
        "\"vault_sync_commit\": true", "\"claude_schedule_hour\": 23",
        "\"icon\": \"\U0001F468\u200D\U0001F469\u200D\U0001F467\""}) {
    EXPECT_THAT(text, HasSubstr(key)) << key;
  }
}

// The five keys without a default in describe. The text is 135 characters long, and the columns
// expected in the error table depend on that length.
constexpr const char* kRequired =
    R"("onboarding_complete":false,"onboarding_step":0,"selected_assets":[],"photos_permission_granted":false,"full_disk_access_granted":false)";

// The brace, the 135 required characters and the comma fill 137 columns, so the first character of
// `members` stands at column 138. With no members the document is 137 characters long, which puts
// the x of the "trailing text" row at column 139. Any change to the required text moves these
// columns.
std::string with(const std::string& members) {
  return std::string("{") + kRequired + (members.empty() ? "" : "," + members) + "}";
}

// Reads the same smallest document twice. The ids must differ, which shows that the default is
// made anew for each read and not once per process.
TEST(AppConfigTest, RequiredKeysOnlyGiveTheDefaults) {
  auto a = app_config_from_json_text(with(""));
  auto b = app_config_from_json_text(with(""));
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a->install_id, b->install_id);
  AppConfig d = app_config_default();
  // The id is the one member that cannot be predicted; with it copied, the comparison covers all
  // the others.
  d.install_id = a->install_id;
  EXPECT_TRUE(*a == d);
  // A default that is not the type's zero value: describe has to supply true itself, or an absent
  // key would read as false.
  EXPECT_TRUE(a->vault_sync_commit);
  EXPECT_FALSE(a->vault_sync_push);
  EXPECT_EQ(a->claude_schedule_hour, 23u);
  EXPECT_EQ(a->life_domains.size(), 9u);
  EXPECT_EQ(a->life_domains[8].name, "Living Life");
  EXPECT_EQ(a->processing_policy, ProcessingPolicy{});
}

// Checks the form "<clock>-<noise>" in lower-case hex. At least 15 digits before the dash means at
// least 2^56 nanoseconds, about 2.3 years after 1970, so a clock part that fell back to 0 fails
// here.
TEST(AppConfigTest, InstallIdIsHexClockAndRandomPart) {
  std::string id = default_install_id();
  auto dash = id.find('-');
  ASSERT_NE(dash, std::string::npos);
  EXPECT_GE(dash, 15u);
  for (char ch : id) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || ch == '-') << id;
  // hex128 writes no leading zeros, and only a clock value of zero would begin with '0'.
  EXPECT_NE(id[0], '0');
  EXPECT_NE(default_install_id(), id);
}

// One document and what must come of it. `what` labels failures, since all the rows share one
// loop.
struct Case {
  const char* what;
  std::string json;
  std::string error;  // empty: must read
  // Called only after a successful read. Rows that just have to read, or that expect an error,
  // leave it out.
  std::function<void(const AppConfig&)> check = nullptr;
};

TEST(AppConfigTest, ReadingEdgeCases) {
  // Columns point at the last character consumed. In the "vault_path null" row the null fills
  // columns 151 to 154 and 154 is reported; a wrong string is reported at its closing quote, a
  // missing field at the closing brace. Enum fields differ on null: for `claude_backend` it starts
  // at column 155, and 155 is reported. A repeated field is reported at the end of the second key,
  // so "alias and key" gives 177, where the quoted `claude_ollama_model` ends.
  const std::vector<Case> cases = {
      {"empty object", "{}", "missing field `onboarding_complete` at line 1 column 2"},
      {"string document", R"("x")",
       "invalid type: string \"x\", expected struct AppConfig at line 1 column 3"},
      {"blanks around", " \r\n\t" + with("") + "\n ", ""},
      {"trailing text", with("") + " x", "trailing characters at line 1 column 139"},
      {"alias fills key", with(R"("ollama_model":"llama3")"), "",
       [](const AppConfig& c) { EXPECT_EQ(c.claude_ollama_model, "llama3"); }},
      {"alias and key", with(R"("ollama_model":"a","claude_ollama_model":"b")"),
       "duplicate field `claude_ollama_model` at line 1 column 177"},
      {"swiftlm alias", with(R"("swiftlm_llm_model":"m")"), "",
       [](const AppConfig& c) { EXPECT_EQ(c.claude_swiftlm_model, "m"); }},
      {"unknown nested key", with(R"("colour":{"a":[1,{"b":null}]})"), ""},
      {"locale null", with(R"("locale":null)"), "", [](const AppConfig& c) { EXPECT_FALSE(c.locale); }},
      {"features null", with(R"("features":null)"), "", [](const AppConfig& c) { EXPECT_FALSE(c.features); }},
      {"features empty", with(R"("features":{})"), "",
       [](const AppConfig& c) { EXPECT_EQ(c.features, AppFeatures{}); }},
      {"features one element", with(R"("features":[true])"), "",
       [](const AppConfig& c) {
         // An ASSERT inside a lambda leaves only the lambda, which is enough to protect the two
         // lines that look into the optional.
         ASSERT_TRUE(c.features);
         // In array form the single element fills the first place, capture_voice_memos, and the
         // places that follow take their defaults. The next row goes past the other end: ten
         // places are filled, and the eleventh value, starting at column 210, is refused.
         EXPECT_TRUE(c.features->capture_voice_memos);
         EXPECT_FALSE(c.features->capture_photos);
       }},
      {"features eleven",
       with(R"("features":[false,false,false,false,false,false,false,false,false,false,false])"),
       "trailing characters at line 1 column 210"},
      {"switch null", with(R"("features":{"capture_photos":null})"),
       "invalid type: null, expected a boolean at line 1 column 170"},
      {"features string", with(R"("features":"on")"),
       "invalid type: string \"on\", expected struct AppFeatures at line 1 column 152"},
      {"asks null", with(R"("kovrix_asks":null)"),
       "invalid type: null, expected struct KovrixAsks at line 1 column 155"},
      {"asks empty", with(R"("kovrix_asks":{"x":1})"), "",
       [](const AppConfig& c) { EXPECT_EQ(c.kovrix_asks, KovrixAsks{}); }},
      {"asks at number", with(R"("kovrix_asks":{"silenced_at":5})"),
       "invalid type: integer `5`, expected a string at line 1 column 167"},
      {"backend case", with(R"("claude_backend":"Anthropic")"),
       "unknown variant `Anthropic`, expected one of `anthropic`, `ollama_local`, `ollama_cloud`, "
       "`swiftlm_local` at line 1 column 165"},
      {"backend object", with(R"("claude_backend":{"swiftlm_local":null})"), "",
       [](const AppConfig& c) { EXPECT_EQ(c.claude_backend, ClaudeBackend::swiftlm_local); }},
      {"backend object value", with(R"("claude_backend":{"swiftlm_local":1})"),
       "invalid type: integer `1`, expected unit at line 1 column 172"},
      {"backend null", with(R"("claude_backend":null)"), "expected value at line 1 column 155"},
      {"harness", with(R"("agent_harness":"Codex")"),
       "unknown variant `Codex`, expected `claude` or `codex` at line 1 column 160"},
      {"vlm", with(R"("vlm_backend":"mlx")"),
       "unknown variant `mlx`, expected `ollama` or `swiftlm` at line 1 column 156"},
      {"vault_path null", with(R"("vault_path":null)"),
       "invalid type: null, expected a string at line 1 column 154"},
      {"identities null", with(R"("identities":null)"),
       "invalid type: null, expected a sequence at line 1 column 154"},
      {"policy null", with(R"("processing_policy":null)"),
       "invalid type: null, expected struct ProcessingPolicy at line 1 column 161"},
      {"policy empty", with(R"("processing_policy":[])"), "",
       [](const AppConfig& c) { EXPECT_EQ(c.processing_policy, ProcessingPolicy{}); }},
      {"policy array", with(R"("processing_policy":["ac_only"])"), "",
       [](const AppConfig& c) {
         // One element sets the first place only. `ac_only` differs from the default
         // `high_power_only`, so the check cannot pass by accident; the dreamer's policy stays at
         // its default, manual.
         EXPECT_EQ(c.processing_policy.vlm_captioning, PowerPolicy::ac_only);
         EXPECT_EQ(c.processing_policy.llm_dreamer, PowerPolicy::manual);
       }},
      {"policy object form", with(R"("processing_policy":{"triage":{"manual":null},"gpu":1})"), "",
       [](const AppConfig& c) { EXPECT_EQ(c.processing_policy.triage, PowerPolicy::manual); }},
      {"policy upper case", with(R"("processing_policy":{"vlm_captioning":"AC_ONLY"})"),
       "unknown variant `AC_ONLY`, expected one of `always`, `high_power_only`, `ac_only`, `manual` at line "
       "1 column 184"},
      {"policy triage null", with(R"("processing_policy":{"triage":null})"),
       "expected value at line 1 column 168"},
      {"policy triage twice", with(R"("processing_policy":{"triage":"always","triage":"manual"})"),
       "duplicate field `triage` at line 1 column 184"},
      {"domains empty", with(R"("life_domains":[])"), "",
       [](const AppConfig& c) { EXPECT_TRUE(c.life_domains.empty()); }},
      {"domains null", with(R"("life_domains":null)"),
       "invalid type: null, expected a sequence at line 1 column 156"},
      {"domain without icon",
       with(R"("life_domains":[{"name":"A","description":"d","check_in":"weekly","x":1}])"), "",
       [](const AppConfig& c) { EXPECT_EQ(c.life_domains.at(0).icon, ""); }},
      {"domain without check_in", with(R"("life_domains":[{"name":"A","description":"d"}])"),
       "missing field `check_in` at line 1 column 183"},
      {"domain array", with(R"("life_domains":[["A","d","weekly"]])"), "",
       [](const AppConfig& c) {
         // Three elements are enough because the icon, in the fourth place, has a default. The
         // next row stops at two and is refused, as check_in has none.
         EXPECT_EQ(c.life_domains.at(0), (LifeDomain{"A", "d", "weekly", ""}));
       }},
      {"domain array short", with(R"("life_domains":[["A","d"]])"),
       "invalid length 2, expected struct LifeDomain with 4 elements at line 1 column 162"},
      {"hour negative", with(R"("claude_schedule_hour":-1)"),
       "invalid value: integer `-1`, expected u32 at line 1 column 162"},
      {"hour fraction", with(R"("claude_schedule_hour":7.5)"),
       "invalid type: floating point `7.5`, expected u32 at line 1 column 163"},
      {"hour too big", with(R"("claude_schedule_hour":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 170"},
      {"step negative",
       R"({"onboarding_complete":true,"onboarding_step":-3,"selected_assets":[],"photos_permission_granted":false,"full_disk_access_granted":false})",
       "", [](const AppConfig& c) { EXPECT_EQ(c.onboarding_step, -3); }},
      {"positional ten", R"([true, 2, "", null, null, null, "", ["photos"], true, false])", "",
       [](const AppConfig& c) {
         // Ten elements reach exactly to full_disk_access_granted, the last required field, and
         // all later fields take their defaults. With nine, as in the next row, that field is
         // missing and the whole array is refused at its closing bracket, column 53.
         EXPECT_EQ(c.onboarding_step, 2);
         EXPECT_EQ(c.active_tab, "timeline");
         EXPECT_EQ(c.life_domains.size(), 9u);
       }},
      {"positional nine", R"([true, 2, "", null, null, null, "", ["photos"], true])",
       "invalid length 9, expected struct AppConfig with 60 elements at line 1 column 53"},
      {"identity minimal",
       with(R"("identities":[{"id":"me","display_name":"Me","created_at":"t","colour":"red"}])"), "",
       [](const AppConfig& c) {
         // The unknown key "colour" is ignored, and the absent members come out as false and none.
         EXPECT_EQ(c.identities.at(0), (Identity{"me", "Me", "t", false, std::nullopt}));
       }},
      {"identity without created_at", with(R"("identities":[{"id":"me","display_name":"Me"}])"),
       "missing field `created_at` at line 1 column 182"},
      {"identity id twice", with(R"("identities":[{"id":"me","id":"you"}])"),
       "duplicate field `id` at line 1 column 166"},
      {"identity array", with(R"("identities":[["me","Me","t",true,null]])"), "",
       [](const AppConfig& c) { EXPECT_TRUE(c.identities.at(0).is_default); }},
      {"identity array short", with(R"("identities":[["me","Me"]])"),
       "invalid length 2, expected struct Identity with 5 elements at line 1 column 162"},
      {"identity default string",
       with(R"("identities":[{"id":"me","display_name":"Me","created_at":"t","is_default":"yes"}])"),
       "invalid type: string \"yes\", expected a boolean at line 1 column 217"},
      {"account six", with(R"("known_accounts":[["a","n","f","t","s","1"]])"),
       "invalid length 6, expected struct AccountInfo with 7 elements at line 1 column 180"},
      {"account token number", with(R"("known_accounts":[{"id":"a","name":"n","token":5}])"),
       "invalid type: integer `5`, expected a string at line 1 column 185"},
      {"cloud minimal",
       with(
           R"("cloud_sources":[{"id":"c","identity_id":"me","provider":"icloud","label":"iCloud","created_at":"t","last_seen":"t"}])"),
       "",
       [](const AppConfig& c) {
         // Both token members may be absent, but last_seen may not, as the next row shows. For a
         // device source last_seen is optional.
         EXPECT_FALSE(c.cloud_sources.at(0).auth_token);
         EXPECT_TRUE(c.cloud_sources.at(0).known_tokens.empty());
       }},
      {"cloud without last_seen",
       with(
           R"("cloud_sources":[{"id":"c","identity_id":"me","provider":"icloud","label":"i","created_at":"t"}])"),
       "missing field `last_seen` at line 1 column 232"},
      {"device partitions null",
       with(
           R"("device_sources":[{"id":"d","identity_id":"me","device_name":"x","label":"X","partitions":null,"created_at":"t"}])"),
       "invalid type: null, expected a sequence at line 1 column 231"},
      {"device array five", with(R"("device_sources":[["d","me","x","X",[]]])"),
       "invalid length 5, expected struct DeviceSource with 7 elements at line 1 column 176"},
      {"partition name only", with(R"("device_sources":[["d","me","x","X",[["main"]],"t"]])"), "",
       [](const AppConfig& c) {
         // Arrays within arrays follow the same rule: the partition gives only its name, and the
         // device gives six of seven places, so its last_seen is none. With five places created_at
         // is missing as well, and the row before this one is refused.
         EXPECT_EQ(c.device_sources.at(0).partitions.at(0), (Partition{"main", std::nullopt, std::nullopt}));
         EXPECT_FALSE(c.device_sources.at(0).last_seen);
       }},
      {"breadcrumb minimal",
       with(
           R"("breadcrumb_sources":[{"id":"b","enabled":true,"source_type":{"path":"/r","author_email":null,"type":"GitRepo"},"label":"L"}])"),
       "",
       [](const AppConfig& c) {
         // In this document the "type" tag comes after the members it governs, so the reader has
         // to find it wherever it stands in the object. A null author_email is accepted as none.
         const auto& b = c.breadcrumb_sources.at(0);
         EXPECT_EQ(b.identity_id, "");
         EXPECT_FALSE(b.last_imported_at);
         // std::get throws if another alternative is held, so this line checks the chosen kind as
         // well as the path.
         EXPECT_EQ(std::get<bc::GitRepo>(b.source_type.kind).path, "/r");
       }},
      {"breadcrumb without enabled",
       with(R"("breadcrumb_sources":[{"id":"b","source_type":{"type":"IMessage"},"label":"L"}])"),
       "missing field `enabled` at line 1 column 215"},
      {"breadcrumb without id and label",
       with(R"("breadcrumb_sources":[{"enabled":true,"source_type":{"type":"IMessage"}}])"),
       "missing field `id` at line 1 column 209"},
      {"breadcrumb six", with(R"("breadcrumb_sources":[["b","","",true,["Telegram"],"L"]])"),
       "invalid length 6, expected struct BreadcrumbSource with 7 elements at line 1 column 192"},
      {"breadcrumb string type",
       with(R"("breadcrumb_sources":[{"id":"b","enabled":true,"source_type":"Telegram","label":"L"}])"),
       "invalid type: string \"Telegram\", expected internally tagged enum BreadcrumbSourceType at line 1 "
       "column 208"},
      {"breadcrumb tag case",
       with(
           R"("breadcrumb_sources":[{"id":"b","enabled":true,"source_type":{"type":"telegram"},"label":"L"}])"),
       "unknown variant `telegram`, expected one of `GitRepo`, `GitLogFile`, `BrowserHistory`, `IMessage`, "
       "`AppleHealthExport`, `SlackApi`, `Telegram`, `WhatsApp`, `ChatExportFile`, `Transactions` at line 1 "
       "column 216"},
      {"breadcrumb chat missing platform",
       with(
           R"("breadcrumb_sources":[{"id":"b","enabled":true,"source_type":{"type":"ChatExportFile","path":"p"},"label":"L"}])"),
       "missing field `platform` at line 1 column 234"},
  };
  // ASSERT stops the whole test at the first row with the wrong outcome, while a wrong message or
  // value is noted and the loop goes on. Error rows run through the text reader only, because
  // errors from the value reader carry no position.
  for (const auto& c : cases) {
    auto r = app_config_from_json_text(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().to_string();
      if (c.check) c.check(*r);
      // The same document as a parsed value reads the same.
      auto v = app_config_from_json_value(nlohmann::json::parse(c.json));
      ASSERT_TRUE(v.has_value()) << c.what << ": " << v.error().to_string();
      // None of these documents names an install_id, so each of the two reads made its own;
      // without this copy no pair would be equal.
      v->install_id = r->install_id;
      EXPECT_TRUE(*v == *r) << c.what;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().to_string(), c.error) << c.what;
    }
  }
}

// The speech thread setting is read by its name only: the positional form keeps its 59 places.
TEST(AppConfigTest, WhisperThreadsIsReadByNameAndWrittenOnlyWhenSet) {
  // Local to this test, where it hides the Case used by the table above. There is no error member,
  // as all rows must read.
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::int32_t> threads;
  };
  // A bad value here is not an error, unlike other keys: the string "3" and 4294967296, which is
  // beyond the signed 32-bit maximum of 2147483647, simply leave the setting unset. The last row
  // is an array, which has no names to look up.
  const std::vector<Case> cases = {
      {"set", with(R"("whisper_threads":3)"), 3},
      {"null", with(R"("whisper_threads":null)"), std::nullopt},
      {"absent", with(""), std::nullopt},
      {"a string", with(R"("whisper_threads":"3")"), std::nullopt},
      {"too large", with(R"("whisper_threads":4294967296)"), std::nullopt},
      {"the positional form", R"([false, 0, "", null, null, null, "", [], false, false])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto config = app_config_from_json_text(c.text);
    ASSERT_TRUE(config) << c.name << ": " << config.error().to_string();
    EXPECT_EQ(config->whisper_threads, c.threads) << c.name;
    auto from_value = app_config_from_json_value(nlohmann::json::parse(c.text));
    ASSERT_TRUE(from_value) << c.name;
    EXPECT_EQ(from_value->whisper_threads, c.threads) << c.name;
  }

  AppConfig c = app_config_default();
  EXPECT_THAT(app_config_to_json_text(c), Not(HasSubstr("whisper_threads")));
  c.whisper_threads = 2;
  const std::string text = app_config_to_json_text(c);
  // The neighbours are part of the check: the key must stand directly between
  // `whisper_initial_prompt` and `vlm_model`.
  EXPECT_THAT(text,
              HasSubstr("\"whisper_initial_prompt\": \"\",\n  \"whisper_threads\": 2,\n  \"vlm_model\""))
      << text;
  auto back = app_config_from_json_text(text);
  ASSERT_TRUE(back);
  // Equality compares all members, `whisper_threads` included, so this fails if the second reading
  // step is lost.
  EXPECT_TRUE(*back == c);
  EXPECT_EQ(app_config_to_json_value(c).at("whisper_threads"), 2);
  auto from_value = app_config_from_json_value(app_config_to_json_value(c));
  ASSERT_TRUE(from_value);
  EXPECT_TRUE(*from_value == c);

  // 60 places at most: a 61st is refused.
  AppConfig every_key = app_config_default();
  // Switches on the three described keys that are left out by default, so that the file names all
  // 60 places. The thread setting is added too, to show that it has to be taken out again.
  every_key.use_local_claude = true;
  every_key.locale = "sv|FI";
  every_key.whisper_threads = 2;
  every_key.round_layer_mb = 16;
  nlohmann::json places = nlohmann::json::array();
  // ordered_json keeps the keys as written. Plain json would sort them, and the values would land
  // in the wrong places of the array.
  const auto written = nlohmann::ordered_json::parse(app_config_to_json_text(every_key));
  for (const auto& [key, value] : written.items())
    if (key != "whisper_threads") places.push_back(nlohmann::json::parse(value.dump()));
  ASSERT_EQ(places.size(), 60u);
  auto sixty = app_config_from_json_text(places.dump());
  ASSERT_TRUE(sixty) << sixty.error().to_string();
  // `round_layer_mb` is the last field in describe, so finding 16 here shows that no place before
  // it was shifted.
  EXPECT_EQ(sixty->round_layer_mb, 16u);
  // Even a null is too much in the 61st place: surplus elements are refused whatever they hold.
  places.push_back(nullptr);
  EXPECT_FALSE(app_config_from_json_text(places.dump()));
}

// Covers the errors of the value reader, which end without " at line L column C". Some wording
// differs too: a null for `claude_backend` is "expected value" when read from text, but here it
// names the type found and "string or map".
TEST(AppConfigTest, ValueReadingUsesKeyOrderAndNoPositions) {
  auto value = nlohmann::json::parse(with(R"("ollama_model":"a","claude_ollama_model":"b")"));
  // An alias and its key count as one field. The message names the declared key, whichever of the
  // two came first.
  EXPECT_EQ(app_config_from_json_value(value).error().to_string(), "duplicate field `claude_ollama_model`");
  value = nlohmann::json::parse(with(R"("claude_backend":null)"));
  EXPECT_EQ(app_config_from_json_value(value).error().to_string(),
            "invalid type: null, expected string or map");
  value = nlohmann::json::parse(with(R"("features":[true, null])"));
  EXPECT_EQ(app_config_from_json_value(value).error().to_string(), "invalid type: null, expected a boolean");
  // An enum may be given as an object whose one key is the variant, as in {"swiftlm_local":null};
  // an empty object names none and is refused.
  value = nlohmann::json::parse(with(R"("claude_backend":{})"));
  EXPECT_EQ(app_config_from_json_value(value).error().to_string(),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(app_config_from_json_value(nlohmann::json("x")).error().to_string(),
            "invalid type: string \"x\", expected struct AppConfig");
}

// Reading and writing back normalises a file: the unknown key, the false switch and the null
// locale disappear. `features` has no skip rule, so its null stays.
TEST(AppConfigTest, UnknownKeysAndLegacySwitchAreDroppedOnWrite) {
  auto r = app_config_from_json_text(
      with(R"("colour":{"a":1},"use_local_claude":false,"locale":null,"features":null)"));
  ASSERT_TRUE(r.has_value());
  std::string text = app_config_to_json_text(*r);
  EXPECT_THAT(text, Not(HasSubstr("colour")));
  EXPECT_THAT(text, Not(HasSubstr("use_local_claude")));
  EXPECT_THAT(text, Not(HasSubstr("\"locale\"")));
  EXPECT_THAT(text, HasSubstr("\"features\": null"));
  r->use_local_claude = true;
  EXPECT_THAT(app_config_to_json_text(*r), HasSubstr("\"use_local_claude\": true"));
}

// The folders are built from the identity id, the provider or device name, and the partition name.
// Labels such as "iCloud" and "Disk" do not appear in them.
TEST(SourcesTest, FoldersNeedSinglePlainComponents) {
  CloudSource cloud{"c", "me", "icloud", "iCloud", std::nullopt, {}, {}, "t", "t"};
  EXPECT_EQ(cloud_source_folder(cloud), std::filesystem::path("me/cloud/icloud"));
  DeviceSource device{"d", "me", "disk", "Disk", {}, "t", std::nullopt};
  Partition part{"main", std::nullopt, std::nullopt};
  EXPECT_EQ(device_partition_folder(device, part), std::filesystem::path("me/devices/disk/main"));
  // Names that would climb out of the folder, add levels, replace the path or be cut short. The
  // last one needs its explicit length 3, as a plain literal would end at the zero byte and become
  // the valid name "a".
  for (const std::string& bad :
       std::vector<std::string>{"..", ".", "", "a/b", "a\\b", "/abs", std::string("a\0b", 3)}) {
    // Each copy spoils a single component while the others stay valid, so a refusal can come only
    // from that component.
    CloudSource c = cloud;
    c.provider = bad;
    EXPECT_FALSE(cloud_source_folder(c)) << bad;
    DeviceSource d = device;
    d.device_name = bad;
    EXPECT_FALSE(device_partition_folder(d, part)) << bad;
    Partition p{bad, std::nullopt, std::nullopt};
    EXPECT_FALSE(device_partition_folder(device, p)) << bad;
    EXPECT_FALSE(check_folder_name("Identity id", bad).has_value());
  }
  EXPECT_EQ(check_folder_name("Identity id", "..").error().to_string(),
            "Identity id \"..\" must be a single folder name (not empty, not \".\" or \"..\", without \"/\" "
            "or \"\\\")");
  EXPECT_TRUE(check_folder_name("Identity id", "ann-personal").has_value());
}

// The lookup is case-sensitive and returns the first of two entries with the same id. The result
// points into the vector passed in, so it is valid only while that vector stays unchanged.
TEST(IdentityTest, ActiveIdentityMatchesExactly) {
  std::vector<Identity> ids = {{"me", "Me", "t", true, std::nullopt},
                               {"me", "Second", "t", false, std::nullopt}};
  EXPECT_EQ(find_identity(ids, std::string("me")), &ids[0]);
  EXPECT_EQ(find_identity(ids, std::string("Me")), nullptr);
  EXPECT_EQ(find_identity(ids, std::nullopt), nullptr);
}

// Log names are written in camel case, apart from the words used in config.json, where the first
// of these is `ollama_local`.
TEST(EngineNamesTest, LogNames) {
  EXPECT_EQ(log_name(ClaudeBackend::ollama_local), "OllamaLocal");
  EXPECT_EQ(log_name(ClaudeBackend::swiftlm_local), "SwiftlmLocal");
  EXPECT_EQ(log_name(VlmBackend::swiftlm), "Swiftlm");
}

// The first entry has the identity asked for but another provider, the second has iCloud but
// another identity. The false result shows that both must match within one entry; an empty list
// gives false as well.
TEST(HasIcloudSource, NeedsBothTheIdentityAndTheProvider) {
  std::vector<CloudSource> sources(2);
  sources[0].identity_id = "ana-personal";
  sources[0].provider = "google-drive";
  sources[1].identity_id = "bob-personal";
  sources[1].provider = "icloud";
  EXPECT_FALSE(has_icloud_source(sources, "ana-personal"));
  EXPECT_TRUE(has_icloud_source(sources, "bob-personal"));
  EXPECT_FALSE(has_icloud_source({}, "bob-personal"));
}

}  // namespace
}  // namespace tavrin::models
