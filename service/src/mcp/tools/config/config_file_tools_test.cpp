// get_config's three answers, update_config's merge and refusals (nothing written on any of
// them), and set_language's checks.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "mcp/tools/config/config_tools.h"
#include "mcp/tools/config/config_tools_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::mcp {
namespace {

using config_test_support::ConfigToolsTest;
namespace fs = std::filesystem;

using GetConfigTest = ConfigToolsTest;

// Walks one path through three states: no file, text that does not parse, and a parsed object.
// Only the first is an error result; unparsable text still answers as a success, with the parser's
// message as the body.
TEST_F(GetConfigTest, MissingRawAndRedactedSorted) {
  const std::string path = server_.config_path.string();
  fs::remove(server_.config_path);
  auto missing = get_config_tool(server_);
  EXPECT_TRUE(refused(missing));
  EXPECT_EQ(text_of(missing), "Config file not found at: " + path);

  // Not JSON: the parser's message with its position, never the file's own text.
  tavrin::testing::write_file(server_.config_path, "{\"secret_note\": \"hunter2\"");
  auto raw = get_config_tool(server_);
  EXPECT_TRUE(succeeded(raw));
  EXPECT_TRUE(text_of(raw).starts_with("## App Config (raw)\nPath: " + path + "\n\n")) << text_of(raw);
  EXPECT_THAT(text_of(raw), HasSubstr("line 1 column")) << text_of(raw);
  EXPECT_THAT(text_of(raw), Not(HasSubstr("hunter2")));

  // Shown as it is (unknown keys, wrong types), secrets at every depth replaced, keys sorted.
  tavrin::testing::write_file(server_.config_path, R"({
    "zeta": 1, "onboarding_step": "not a number", "current_account_token": "tok",
    "cloud_sources": [{"id": "icloud-1", "auth_token": "a", "known_tokens": ["k1", "k2"], "label": "L"}],
    "Nested": {"API_KEY": "x", "list": [{"Password": "p", "ok": true}], "monkey": "kept"}})");
  auto shown = get_config_tool(server_);
  ASSERT_TRUE(succeeded(shown));
  const std::string text = text_of(shown);
  const std::string head = "## App Config\nPath: " + path + "\n\n```json\n";
  ASSERT_TRUE(text.starts_with(head)) << text;
  ASSERT_TRUE(text.ends_with("\n```")) << text;
  // The 4 is the length of the closing "\n```", so `json` is exactly what stands between the
  // fences.
  const std::string json = text.substr(head.size(), text.size() - head.size() - 4);
  // Comparing parsed values ignores key order and spacing, which is why the raw text is checked
  // separately below. A secret key's whole value is replaced, so the `known_tokens` array becomes
  // one string, while "monkey" shows that merely ending in "key" does not make a name secret.
  EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::parse(R"({
    "Nested": {"API_KEY": "[redacted]", "list": [{"Password": "[redacted]", "ok": true}], "monkey": "kept"},
    "cloud_sources": [{"auth_token": "[redacted]", "id": "icloud-1", "known_tokens": "[redacted]", "label": "L"}],
    "current_account_token": "[redacted]", "onboarding_step": "not a number", "zeta": 1})"));
  // Ascending byte order: upper case before lower case, and two-space indentation.
  EXPECT_LT(json.find("\"Nested\""), json.find("\"cloud_sources\""));
  EXPECT_LT(json.find("\"current_account_token\""), json.find("\"onboarding_step\""));
  EXPECT_THAT(json, HasSubstr("\n  \"zeta\": 1")) << json;
  // The quotes belong to the needles: a bare tok would match inside "auth_token", and a bare p
  // inside "onboarding_step".
  for (const char* secret : {"\"tok\"", "\"k1\"", "\"p\"", "\"x\""})
    EXPECT_THAT(json, Not(HasSubstr(secret)));
}

// A FIFO exists, so it passes the not-found check and reaches the reader. An ordinary blocking
// open for reading would wait there for a writer that never comes, and the test would hang rather
// than fail.
TEST_F(GetConfigTest, AFifoIsAReadFailureNotAHang) {
  fs::remove(server_.config_path);
  ASSERT_EQ(::mkfifo(server_.config_path.c_str(), 0600), 0);
  auto fifo = get_config_tool(server_);
  ASSERT_TRUE(internal(fifo));
  EXPECT_TRUE(text_of(fifo).starts_with("Failed to read config: ")) << text_of(fifo);
}

using UpdateConfigTest = ConfigToolsTest;

TEST_F(UpdateConfigTest, MergesShallowlyAndDropsUnknownKeys) {
  write_config(R"("whisper_model": "base", "active_identity_id": "me", "identities": [
    {"id": "me", "display_name": "Me", "created_at": "2026-01-01T00:00:00+00:00"}],
    "processing_policy": {"triage": "manual"}, "custom_key": 1,)");
  // Each key tries a different rule: a plain replacement, a key the record does not know, an old
  // name that must land in `claude_ollama_model`, a null that clears an optional, and a sub-record
  // given in part. The old name is accepted only because the session is attended.
  auto done =
      update_config_tool(server_, {nlohmann::json{{"whisper_model", "large-v3-turbo"},
                                                  {"vlm_provider", "ollama"},
                                                  {"ollama_model", "qwen"},
                                                  {"active_identity_id", nullptr},
                                                  {"processing_policy", {{"llm_dreamer", "always"}}}}});
  ASSERT_TRUE(succeeded(done)) << text_of(done);
  EXPECT_EQ(text_of(done), "Config updated successfully. Use get_config to verify.");
  const auto config = stored();
  EXPECT_EQ(config.whisper_model, "large-v3-turbo");
  EXPECT_EQ(config.claude_ollama_model, "qwen");
  EXPECT_EQ(config.active_identity_id, std::nullopt);
  // `identities` was not among the updates, so the merge carries the stored list over.
  ASSERT_EQ(config.identities.size(), 1u);
  // The sub-record is read from the object given alone: the keys it leaves out take defaults.
  EXPECT_EQ(config.processing_policy.llm_dreamer, models::PowerPolicy::always);
  // The file held "manual" here; a deep merge would have kept it.
  EXPECT_EQ(config.processing_policy.triage, models::PowerPolicy::always);
  // The raw text is searched because the record read back has no place for an unknown key and
  // could not show one left in the file. The quotes round ollama_model keep it from matching
  // inside "claude_ollama_model".
  const std::string text = file_text();
  for (const char* gone : {"vlm_provider", "custom_key", "\"ollama_model\""})
    EXPECT_THAT(text, Not(HasSubstr(gone))) << gone;
}

// Every refusal leaves the file byte for byte as it was.
TEST_F(UpdateConfigTest, RefusalsWriteNothing) {
  write_config(
      R"("current_account_token": "secret-value", "cloud_sources": [{"id": "icloud-1", "identity_id": "me",
    "provider": "icloud", "label": "L", "auth_token": "real", "created_at": "t", "last_seen": "t"}],)");
  const std::string before = file_text();
  struct Case {
    const char* updates;
    bool protocol_error;
    const char* starts;
  };
  // Together the cases stop the edit at each of its checks: the shape of the updates, the refused
  // keys, the reading of the merged record, and the folder names. A merge that cannot be read is a
  // protocol error, the others are error results. The case with `whisper_model` beside an account
  // key shows that one refused key discards the permitted ones too.
  const Case cases[] = {
      {"[1]", false, "updates must be a JSON object"},
      {"\"x\"", false, "updates must be a JSON object"},
      {R"({"identities": "x"})", true, "Invalid config after merge: "},
      {R"({"onboarding_complete": null})", true, "Invalid config after merge: "},
      {R"({"current_account_token": "t", "whisper_model": "base"})", false,
       "Refused: the app's sign-in keeps `current_account_token`, which"},
      {R"({"known_accounts": []})", false, "Refused: the app's sign-in keeps `known_accounts`,"},
      {R"({"cloud_sources": [{"id": "icloud-1", "identity_id": "me", "provider": "icloud", "label": "L",
          "auth_token": "[redacted]", "created_at": "t", "last_seen": "t"}]})",
       false, "Refused: the value given for `cloud_sources` holds \"[redacted]\""},
      {R"({"identities": [{"id": "../x", "display_name": "X", "created_at": "t"}]})", false,
       "The identity id '../x' cannot be used as a folder name"},
      {R"({"active_identity_id": "a:b"})", false, "The identity id 'a:b' cannot be used as a folder name"},
  };
  // The cases share one file with no reset between them, so the comparison in each pass also
  // vouches for the next case's starting point.
  for (const auto& c : cases) {
    auto outcome = update_config_tool(server_, {nlohmann::json::parse(c.updates)});
    EXPECT_TRUE(c.protocol_error ? internal(outcome) : refused(outcome)) << c.updates;
    EXPECT_TRUE(text_of(outcome).starts_with(c.starts)) << c.updates << ": " << text_of(outcome);
    EXPECT_EQ(file_text(), before) << c.updates;
  }
}

TEST_F(UpdateConfigTest, AnUnattendedRoundKeepsToItsOwnSettings) {
  // Overrides the fixture's attended default, and has to be in place before the tool is called,
  // since the tool looks up the session's scope on each call.
  tavrin::testing::ScopedEnv unattended("TV_UNATTENDED_SESSION", "1");
  const std::string before = file_text();
  // Covers both ways a key is matched: `claude_backend` and `agent_harness_chosen` by their
  // prefix, the rest by the list of exact names, the old name `ollama_model` among them.
  for (const char* key : {"tavrin_path", "registry_path_override", "journal_path", "media_folders",
                          "device_sources", "identities", "active_identity_id", "agent_harness_chosen",
                          "dreamer_permission_mode", "claude_backend", "ollama_model", "use_local_claude"}) {
    // Null is enough for every key, whatever its type, because the refusal goes by the name before
    // the merged record is read. `whisper_model` rides along to show that a permitted key is not
    // written on its own.
    auto outcome = update_config_tool(server_, {nlohmann::json{{key, nullptr}, {"whisper_model", "base"}}});
    ASSERT_TRUE(refused(outcome)) << key;
    // The backtick and colon right after the key pin the list to that one name, so `whisper_model`
    // must not be blamed as well.
    const std::string opening =
        "Refused: this session runs with nobody watching, and only the person may change `" +
        std::string(key) + "`:";
    EXPECT_TRUE(text_of(outcome).starts_with(opening)) << text_of(outcome);
    EXPECT_EQ(file_text(), before) << key;
  }
  // What is not the person's alone still changes.
  EXPECT_TRUE(succeeded(update_config_tool(server_, {nlohmann::json{{"whisper_model", "small"}}})));
  EXPECT_EQ(stored().whisper_model, "small");
}

using SetLanguageTest = ConfigToolsTest;

TEST_F(SetLanguageTest, TrimsFoldsAndDropsRepeats) {
  // " fi " and "FI" both become FI and count once, and "se" becomes SE; the order of first
  // appearance is kept, giving "sv|FI,SE".
  auto set = set_language_tool(server_, {" SV ", {" fi ", "FI", "se"}});
  ASSERT_TRUE(succeeded(set)) << text_of(set);
  EXPECT_EQ(text_of(set), "Language set to sv|FI,SE. The app picks it up within a few seconds.");
  EXPECT_EQ(stored().locale, "sv|FI,SE");
  // An empty country list drops the "|" part and the countries stored just before, rather than
  // keeping them.
  EXPECT_TRUE(succeeded(set_language_tool(server_, {"sv", {}})));
  EXPECT_EQ(stored().locale, "sv");
}

TEST_F(SetLanguageTest, RefusalsComeBeforeTheFileIsRead) {
  // With the file gone, reading it first would give a protocol error, so getting a refusal instead
  // proves that the choice is checked earlier.
  fs::remove(server_.config_path);
  // "FIN" fails on its length and "F1" on its digit. The valid "SE" in front shows that the
  // message names the country at fault, not the first one.
  for (const char* country : {"FIN", "F1"}) {
    auto outcome = set_language_tool(server_, {"sv", {"SE", country}});
    ASSERT_TRUE(refused(outcome));
    EXPECT_EQ(text_of(outcome),
              std::string("'") + country + "' is not a country code. Use two letters, like FI or SE.");
  }
  // Both arguments are bad here, and the answer is about the language, so that is checked before
  // the countries. The name is quoted back trimmed but with its capital kept.
  auto language = set_language_tool(server_, {" Klingon ", {"FIN"}});
  ASSERT_TRUE(refused(language));
  EXPECT_TRUE(text_of(language).starts_with("'Klingon' is not a language this app ships. It ships: "))
      << text_of(language);
  // The refused calls must not have created a configuration file either.
  EXPECT_FALSE(fs::exists(server_.config_path));
  // A good choice without a file is the read's protocol error.
  EXPECT_TRUE(internal(set_language_tool(server_, {"sv", {}})));
}

}  // namespace
}  // namespace tavrin::mcp
