#include "desktop/stage.h"

#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/first_run_files.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A vault of ours with the set-up card holding `card` (none: no card).
fs::path vault_with_card(const testing::TempDir& dir, std::optional<std::string_view> card) {
  fs::path vault = dir / "vault";
  fs::create_directories(vault / ".quobel");
  if (card) write(vault / "Registry/me/questions/setup-business.md", *card);
  return vault;
}

TEST(Stage, NewMachineAndForeignFolder) {
  testing::TempDir dir;
  int probes = 0;
  auto probe = [&probes](std::uint16_t) { return ++probes, true; };
  Stage fresh = read_stage(dir / "Quobel", false, std::nullopt, probe);
  EXPECT_FALSE(fresh.vault_exists);
  EXPECT_FALSE(fresh.vault_is_ours);
  EXPECT_FALSE(fresh.setup_asked);
  EXPECT_FALSE(fresh.first_run_done);
  EXPECT_FALSE(fresh.daemon_port);
  EXPECT_FALSE(fresh.daemon_ok);
  EXPECT_TRUE(fresh.notes.empty());
  EXPECT_EQ(probes, 0);

  fs::create_directories(dir / "Other" / "Photos");
  Stage other = read_stage(dir / "Other", true, 4120, probe);
  EXPECT_TRUE(other.vault_exists);
  EXPECT_FALSE(other.vault_is_ours);
  EXPECT_TRUE(other.vault_window);
  EXPECT_TRUE(other.daemon_ok);
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(other.notes, std::vector<std::string>{(dir / "Other").string() +
                                                  " exists and is not one of ours — I will not adopt it"});
}

TEST(Stage, SetUpCardStates) {
  struct Case {
    const char* what;
    const char* card;
    bool asked, answered, waits, skipped;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"answered with a quoted answer line",
       "---\nkind: setup\nstatus: answered\nanswer: \"We run a \\\"small\\\" shop\"\n---\n", true, true,
       false, false, "We run a \"small\" shop"},
      {"answered, answer in the body section",
       "---\nstatus: answered\n---\n\n## Answer\n\n  Two flats and a bakery.  \n\n## Notes\nignored\n", true,
       true, false, false, "Two flats and a bakery."},
      {"answered with carriage-return line ends, as the inbox reads it",
       "---\r\nstatus: answered\r\nanswer: yes\r\n---\r\n", true, true, false, false, "yes"},
      {"open, whatever its body says", "---\nkind: setup\nstatus: open\n---\nstatus: answered\nanswer: no\n",
       true, false, false, false, std::nullopt},
      {"dismissed", "---\nstatus: dismissed\n---\n", true, false, false, true, std::nullopt},
      {"open, waiting on a spoken answer", "---\nstatus: open\nanswer_clip: clips/a.webm\n---\n", true, false,
       true, false, std::nullopt},
      {"answered with a blank body section", "---\nstatus: answered\n---\n## Answer\n   \n", true, true,
       false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    Stage s = read_stage(vault_with_card(dir, c.card), false, std::nullopt, nullptr);
    EXPECT_EQ(s.setup_asked, c.asked) << c.what;
    EXPECT_EQ(s.setup_answered, c.answered) << c.what;
    EXPECT_EQ(s.setup_waits_on_recording, c.waits) << c.what;
    EXPECT_EQ(s.setup_skipped, c.skipped) << c.what;
    EXPECT_EQ(s.setup_answer, c.answer) << c.what;
  }
}

TEST(Stage, SetUpCardFoundByKindAndFirstRunDone) {
  testing::TempDir dir;
  fs::path vault = vault_with_card(dir, std::nullopt);
  fs::path questions = vault / "Registry/me/questions";
  write(questions / "q-2026-01.md", "---\nkind: setup\nstatus: answered\nanswer: renamed card\n---\n");
  write(questions / "setup-business-old.md", "---\nkind: setup\nstatus: open\n---\n");
  Stage s = read_stage(vault, false, std::nullopt, nullptr);
  EXPECT_EQ(s.setup_answer, "renamed card");
  EXPECT_FALSE(s.first_run_done);

  // An agent round has asked something: first run is over.
  write(questions / "later.md", "---\nasked_by: dreamer:money-round\n---\n");
  EXPECT_TRUE(read_stage(vault, false, std::nullopt, nullptr).first_run_done);
  fs::remove(questions / "later.md");
  write(questions / "short.md", "---\nasked_by: dreamer\n---\n");
  EXPECT_FALSE(read_stage(vault, false, std::nullopt, nullptr).first_run_done);

  write(first_run_done_marker_path(vault), "");
  EXPECT_TRUE(read_stage(vault, false, std::nullopt, nullptr).first_run_done);
  // A folder that is not ours is never done, whatever its questions say.
  fs::remove_all(vault / ".quobel");
  fs::rename(vault / "Registry", vault / "Kept");
  EXPECT_FALSE(read_stage(vault, false, std::nullopt, nullptr).first_run_done);
}

TEST(Stage, JsonKeysInOrderWithTheEdition) {
  Stage s;
  s.vault = "/v";
  s.daemon_port = 4120;
  auto j = nlohmann::ordered_json::parse(stage_json(s));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"vault", "vault_exists", "vault_is_ours", "daemon_port", "daemon_ok",
                                      "setup_asked", "setup_answered", "notes", "app_name", "brand", "home",
                                      "has_rail", "work_cadence", "first_run_done", "setup_answer",
                                      "setup_waits_on_recording", "setup_skipped", "vault_window"}));
  EXPECT_EQ(j["daemon_port"], 4120);
  EXPECT_EQ(j["home"], "money");
  EXPECT_EQ(j["brand"], "quobel");
  EXPECT_EQ(j["work_cadence"], "money-round");
  EXPECT_TRUE(j["setup_answer"].is_null());
}

TEST(Stage, JsonWritesEveryMemberCompactly) {
  testing::TempDir dir;
  // No port file and no notes: the port is written as null and the notes as an empty array.
  Stage s = read_stage(dir / "Quobel", false, std::nullopt, nullptr);
  s.vault = "/v \"q\"";
  EXPECT_EQ(
      stage_json(s),
      R"({"vault":"/v \"q\"","vault_exists":false,"vault_is_ours":false,"daemon_port":null,"daemon_ok":false,)"
      R"("setup_asked":false,"setup_answered":false,"notes":[],"app_name":"Quobel","brand":"quobel",)"
      R"("home":"money","has_rail":false,"work_cadence":"money-round","first_run_done":false,)"
      R"("setup_answer":null,"setup_waits_on_recording":false,"setup_skipped":false,"vault_window":false})");
}

TEST(FirstRunFiles, PortFileText) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"  4120 \n", 4120},  {"+80", 80},        {"70000", std::nullopt}, {"41a0", std::nullopt},
      {"-1", std::nullopt}, {"", std::nullopt}, {"65535", 65535},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_daemon_port(text), want) << text;
}

// A card's values as the question cards' reader reads them: its frontmatter only, quotes,
// comments and line ends as YAML has them.
TEST(FirstRunFiles, CardValues) {
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"---\nanswer: plain words\n---\n", "answer", "plain words"},
      {"---\nstatus: \"answered\"  # by the person\n---\n", "status", "answered"},
      {"---\r\nstatus: answered\r\n---\r\n", "status", "answered"},
      {"---\nstatus: open\n---\nstatus: answered\n", "status", "open"},
      {"---\nnote: \"one\nanswer: inside the note\"\n---\n", "answer", std::nullopt},
      {"---\nanswer:    \n---\n", "answer", std::nullopt},
      {"---\nanswers: no\nanswer : no\n---\n", "answer", std::nullopt},
      {"---\nanswer: first\nanswer: second\n---\n", "answer", "first"},
      {"answer: no frontmatter\n", "answer", std::nullopt},
  };
  for (const auto& [text, key, want] : cases) EXPECT_EQ(card_value(text, key), want) << text;
}

TEST(FirstRunFiles, QuestionsFolderOfTheActiveIdentity) {
  testing::TempDir dir;
  const fs::path vault = dir / "vault";
  const fs::path me = vault / "Registry" / "me" / "questions";
  EXPECT_EQ(vault_questions_dir(vault), me) << "no config.json";
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {R"({"active_identity_id":" rido "})", vault / "Registry" / " rido " / "questions"},
      {R"({"active_identity_id":"ann.b"})", vault / "Registry" / "ann.b" / "questions"},
      {R"({"active_identity_id":"a/b"})", std::nullopt},
      {R"({"active_identity_id":"a\b"})", std::nullopt},
      {R"({"active_identity_id":""})", std::nullopt},
      {R"({"active_identity_id":"   "})", std::nullopt},
      {R"({"active_identity_id":"."})", std::nullopt},
      {R"({"active_identity_id":".."})", std::nullopt},
      {R"({"active_identity_id":"a	b"})", std::nullopt},
      {R"({"active_identity_id":"ab"})", std::nullopt},
      {R"({"active_identity_id":7})", std::nullopt},
      {R"({"active_identity_id":null})", std::nullopt},
      {R"(["ann"])", std::nullopt},
      {R"({"active_identity_id":"ann")", std::nullopt},
  };
  for (const auto& [config, want] : cases) {
    write(vault / ".quobel" / "config.json", config);
    EXPECT_EQ(vault_questions_dir(vault), want.value_or(me)) << config;
  }
  // A FIFO in the configuration's place is not waited on.
  fs::remove(vault / ".quobel" / "config.json");
  ASSERT_EQ(::mkfifo((vault / ".quobel" / "config.json").c_str(), 0600), 0);
  EXPECT_EQ(vault_questions_dir(vault), me);
  EXPECT_EQ(registry_me_dir(vault), vault / "Registry" / "me");
}

TEST(FirstRunFiles, PortFileOfAVaultWithBlanksInItsPath) {
  testing::TempDir dir;
  testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const fs::path vault = dir / "Books 2024" / "Quobel";
  std::string key = vault.string();
  for (char& c : key)
    if (c == '/') c = '_';
  EXPECT_THAT(key, HasSubstr("_Books 2024_Quobel"));
  write(dir / "data" / "Quobel" / "Cache" / "vaults" / key / "daemon.port", " 4120\n");
  EXPECT_EQ(read_vault_daemon_port(vault), 4120);
  EXPECT_EQ(read_vault_daemon_port(dir / "Books_2024" / "Quobel"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::desktop
