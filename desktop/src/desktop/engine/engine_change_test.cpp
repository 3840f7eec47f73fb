/*
 * Checks the engine words, the change sheet, the reading of the service's replies, the rewrite of
 * config.json and the whole change as a command. Pure functions run over tables of input and
 * expected result. The tests that touch files use an EngineTestVault, write its config.json and
 * read back the file or the application log. No service answers in them, so "no daemon port file"
 * marks the point where a command first needs one, and the state of the file shows what was done
 * before that point.
 */
#include "desktop/engine/engine_change.h"

#include <sys/stat.h>

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_table.h"
#include "desktop/command_test_support.h"
#include "desktop/engine/engine_test_vault.h"

using ::testing::HasSubstr;

namespace tavrin::desktop {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::EngineTestVault;
// Default-constructed like the account tests' locale; the long sentences below are its catalogue
// texts.
const decisions::UiLocale kEnglish;

// Pins how the two configuration keys combine into one engine, and that a configuration which
// cannot be used means Anthropic.
TEST(AgentEngineWords, ConfiguredEngineReadsBothKeysWithItsFallbacks) {
  EngineTestVault v;
  struct Case {
    const char* config;
    AgentEngine want;
  };
  // The exact word "codex" as harness wins over any back end. "Codex" with a capital is no harness
  // word, so the second case falls back to the back end and gives ollama_local. A back end that is
  // unknown, miswritten or a number gives Anthropic, as do an array and text that is not JSON.
  const Case cases[] = {
      {R"({"agent_harness":"codex","claude_backend":"ollama_local"})", AgentEngine::codex},
      {R"({"agent_harness":"Codex","claude_backend":"ollama_local"})", AgentEngine::ollama_local},
      {R"({"agent_harness":"claude","claude_backend":"ollama_cloud"})", AgentEngine::ollama_cloud},
      {R"({"claude_backend":"codex"})", AgentEngine::anthropic},  // not a back end of Claude Code
      {R"({"claude_backend":"Anthropic"})", AgentEngine::anthropic},
      {R"({"claude_backend":7})", AgentEngine::anthropic},
      {R"(["codex"])", AgentEngine::anthropic},
      {"not json", AgentEngine::anthropic},
  };
  for (const Case& c : cases) {
    // Rewrites the file before each check, so a value remembered from an earlier round would fail
    // the next one.
    v.write_config(c.config);
    EXPECT_EQ(configured_agent_engine(), c.want) << c.config;
  }
  // A missing file has to behave like an empty choice, not like an error.
  std::filesystem::remove(v.config);
  EXPECT_EQ(configured_agent_engine(), AgentEngine::anthropic);
  EXPECT_EQ(agent_engine_from_str("ollama_cloud"), AgentEngine::ollama_cloud);
  // "claude" names a harness and not an engine; the engines that run on it are "anthropic" and the
  // two Ollama ones.
  EXPECT_EQ(agent_engine_from_str("claude"), std::nullopt);
  EXPECT_EQ(parse_agent_harness("codex"), AgentHarness::codex);
  EXPECT_EQ(parse_agent_harness("Claude"), std::nullopt);
}

TEST(AgentEngineWords, ExactWordsAndTheSwitchableEngines) {
  struct Case {
    const char* word;
    // The back end and the engine expected from the same word, in that order, since two parsers
    // read it.
    std::optional<AgentEngine> backend, engine;
  };
  // "codex" is where the two parsers part: it is an engine, but no back end. The last four words
  // show that matching is exact, with no trimming, no folding of case and no default for empty
  // text.
  const Case cases[] = {
      {"anthropic", AgentEngine::anthropic, AgentEngine::anthropic},
      {"ollama_local", AgentEngine::ollama_local, AgentEngine::ollama_local},
      {"ollama_cloud", AgentEngine::ollama_cloud, AgentEngine::ollama_cloud},
      {"codex", std::nullopt, AgentEngine::codex},
      {"claude", std::nullopt, std::nullopt},
      {"Codex", std::nullopt, std::nullopt},
      {" codex", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_backend_from_str(c.word), c.backend) << c.word;
    EXPECT_EQ(agent_engine_from_str(c.word), c.engine) << c.word;
  }
  // Being on either Ollama engine still leaves something to switch to, as does being on Anthropic
  // or Codex.
  for (AgentEngine e :
       {AgentEngine::anthropic, AgentEngine::ollama_local, AgentEngine::ollama_cloud, AgentEngine::codex})
    EXPECT_TRUE(has_other_engine_choice(e)) << agent_engine_word(e);
}

// Goes through pairs of current and picked engine and compares what is offered, what it costs and
// how it is worded. The confirm and row texts are the same in all six cases, so they are checked
// against fixed strings.
TEST(EngineChangeSheet, OffersTheOtherSubscriptionWithItsWords) {
  using E = AgentEngine;
  struct Case {
    E current;
    std::optional<E> picked;
    // In the order of the sheet, since the vectors are compared element by element.
    std::vector<std::string> offered;
    json picked_cost;  // of the picked alternative; null when none is picked
    const char* reassurance;
    bool enabled;
    json floor;
  };
  const char* unpicked =
      "Whatever you pick, nothing is signed out and nothing is deleted — this writes one setting, "
      "and switching back is the same two clicks.";
  const char* plain =
      "Nothing is signed out and nothing is deleted — this writes one setting, and switching back is "
      "the same two clicks.";
  const char* leaving =
      "Your Anthropic sign-in stays exactly as it is. Switching back is the same two clicks, and "
      "needs no new sign-in.";
  const char* sign_in_cost =
      "Sign-ins expire on their own. If yours has, Anthropic will ask you in Terminal — that's "
      "time passing, not anything this change did.";
  // The two cases that pick Anthropic from another engine carry the sign-in cost; picking Codex
  // has none. Either Ollama engine as the current one leaves both subscriptions on offer, because
  // neither Ollama engine is itself an alternative.
  const Case cases[] = {
      {E::anthropic, std::nullopt, {"codex"}, nullptr, unpicked, false, nullptr},
      {E::anthropic, E::codex, {"codex"}, nullptr, leaving, true, nullptr},
      // Picking the engine in use: no alternative is marked, yet the choice counts as made.
      {E::anthropic, E::anthropic, {"codex"}, nullptr, plain, true, nullptr},
      {E::codex,
       E::anthropic,
       {"anthropic"},
       sign_in_cost,
       plain,
       true,
       "Whichever you press, we carry on with your ChatGPT subscription for now."},
      {E::ollama_local,
       E::codex,
       {"anthropic", "codex"},
       nullptr,
       "The downloaded model stays on the PC either way. Nothing is deleted.",
       true,
       "Whichever you press, we carry on with the model on this PC for now."},
      {E::ollama_cloud,
       E::anthropic,
       {"anthropic", "codex"},
       sign_in_cost,
       plain,
       true,
       "Whichever you press, we carry on with Ollama Cloud for now."},
  };
  for (const Case& c : cases) {
    const json sheet = engine_change_sheet(c.current, c.picked, kEnglish);
    SCOPED_TRACE(sheet.dump());
    std::vector<std::string> offered;
    // Starts as null and is replaced by the marked alternative's cost, so the cases without a
    // marked one compare equal to their null.
    json cost;
    for (const json& a : sheet["alternatives"]) {
      offered.push_back(a["backend"]);
      // With nothing picked the right side is false before the pick is dereferenced, so each
      // alternative must be unmarked.
      EXPECT_EQ(a["picked"], c.picked && agent_engine_word(*c.picked) == a["backend"]);
      if (a["picked"] == true)
        cost = a["cost"];
      else
        EXPECT_TRUE(a["cost"].is_null());
    }
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(cost, c.picked_cost);
    EXPECT_EQ(sheet["reassurance"], c.reassurance);
    EXPECT_EQ(sheet["confirm_enabled"], c.enabled);
    EXPECT_EQ(sheet["confirm"], "Change it");
    EXPECT_EQ(sheet["floor"], c.floor);
    EXPECT_EQ(sheet["can_change"], true);
    EXPECT_EQ(sheet["row_action"], "Use something else");
    EXPECT_EQ(sheet["current"], agent_engine_word(c.current));
  }
  // The title and blurb are checked once per wording here, apart from the table above.
  const json codex = engine_change_sheet(E::anthropic, E::codex, kEnglish);
  EXPECT_EQ(codex["alternatives"][0]["title"], "Your ChatGPT subscription");
  EXPECT_EQ(codex["alternatives"][0]["blurb"],
            "Sessions run in Codex, OpenAI's engine, on the ChatGPT plan you already pay for.");
  EXPECT_EQ(codex["current_title"], "Your Anthropic subscription");
  // This title does not come from the catalogue, unlike the ones around it.
  EXPECT_EQ(engine_change_sheet(E::ollama_cloud, std::nullopt, kEnglish)["current_title"], "Ollama Cloud");
  EXPECT_EQ(engine_change_sheet(E::ollama_local, std::nullopt, kEnglish)["current_title"],
            "A model on this PC");
  // The confirm text follows the picked engine even though the local one is not among the
  // alternatives.
  EXPECT_EQ(engine_change_sheet(E::anthropic, E::ollama_local, kEnglish)["confirm"],
            "Change it and start the download");
}

// Goes through the command, so the current engine comes from the vault's configuration and the
// pick arrives as plain text.
TEST(EngineChangeSheet, TheCommandReadsTheVaultAndIgnoresAWordThatIsNoEngine) {
  EngineTestVault v;
  v.write_config(R"({"claude_backend":"ollama_local","locale":"en"})");
  const Answer got = testing::call_app_command("engine_change_sheet", R"({"picked":"banana"})");
  ASSERT_TRUE(got.ok) << got.text;
  const json sheet = json::parse(got.text);
  EXPECT_EQ(sheet["current"], "ollama_local");
  // "banana" is dropped and counts as no pick, so the command succeeds and leaves confirming
  // disabled.
  EXPECT_EQ(sheet["confirm_enabled"], false);
  // Both Anthropic and Codex are offered, as the local engine in use is neither.
  EXPECT_EQ(sheet["alternatives"].size(), 2u);
  // Members in byte order, as the page's other replies.
  EXPECT_TRUE(got.text.starts_with(R"({"alternatives":)")) << got.text;
}

// Fixes the three outcomes and the two errors first, then the sentences that depend on the outcome
// and on the previous engine.
TEST(EngineOutcome, TheTrysReplyDecidesTheOutcome) {
  using E = AgentEngine;
  struct Case {
    Result<std::string> reply;
    const char* outcome;  // nullptr: the error below
    const char* error;
  };
  // Just a boolean "ok" decides. A string in its place, or an array around a true, leaves the
  // outcome at "checking", while text that is not JSON fails with the reader's message and a
  // failed request with its own.
  const Case cases[] = {
      {std::string(R"({"ok":true,"key":"verify_engine_ok"})"), "changed", nullptr},
      {std::string(R"({"ok":false})"), "failed", nullptr},
      {std::string(R"({"ok":"yes"})"), "checking", nullptr},
      {std::string(R"([true])"), "checking", nullptr},
      {std::string("Internal error"), nullptr, "expected value at line 1 column 1"},
      {fail(std::string("http://127.0.0.1:9/verify/engine: timed out")), nullptr,
       "http://127.0.0.1:9/verify/engine: timed out"},
  };
  for (const Case& c : cases) {
    // Now on Codex, before on Anthropic: the title and failure title must name the first, the
    // put-back label and the previous word the second.
    auto got = engine_outcome(c.reply, E::codex, E::anthropic, kEnglish);
    // A null outcome marks a case that must fail, and the error column is read for those alone.
    if (!c.outcome) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().to_string(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ((*got)["outcome"], c.outcome);
    // Checked for "changed" and "checking" as well as "failed", since the texts are filled in
    // whatever the outcome is.
    EXPECT_EQ((*got)["title"], "Your ChatGPT subscription");
    EXPECT_EQ((*got)["failure_title"], "Your ChatGPT subscription isn't answering.");
    EXPECT_EQ((*got)["put_back"], "Put it back on Anthropic");
    EXPECT_EQ((*got)["previous"], "anthropic");
    EXPECT_EQ((*got)["failure_body"],
              "Sessions won't start until it does. Your Anthropic sign-in is untouched, so putting it back "
              "takes a second.");
  }
  // The roles are turned round here. With a previous engine other than Anthropic the failure text
  // speaks of nothing being deleted, not of the sign-in.
  const auto failed = engine_outcome(std::string(R"({"ok":false})"), E::anthropic, E::ollama_cloud, kEnglish);
  EXPECT_EQ((*failed)["detail"], "Sessions won't start until it does.");
  EXPECT_EQ((*failed)["put_back"], "Put it back on Ollama Cloud");
  EXPECT_EQ((*failed)["failure_body"],
            "Sessions won't start until it does. Nothing was deleted, so putting it back takes a second.");
  // An empty object is valid JSON without a verdict, so the row says that the check is still going
  // on.
  EXPECT_EQ((*engine_outcome(std::string("{}"), E::anthropic, E::codex, kEnglish))["detail"],
            "Changed. Starting a session to see whether it answers…");
  EXPECT_EQ((*engine_outcome(std::string(R"({"ok":true})"), E::anthropic, E::codex, kEnglish))["detail"],
            "Changed. Sessions started from now on run on this.");
}

// The table runs engine_choose_reply on given replies. The commands after it check which words are
// refused before the service is needed.
TEST(AgentEngineChoose, TheServicesReplyOrItsRefusal) {
  struct Case {
    Result<std::string> reply;
    Result<std::string> want;  // the reply object's text, or the error
  };
  // A successful reply comes back whole, with extra members and its own order. A refusal gives its
  // "error" text if that is a string; a number there, a string "ok" or a bare true gives the
  // general message.
  const Case cases[] = {
      {std::string(R"({"ok":true,"engine":"codex"})"), std::string(R"({"ok":true,"engine":"codex"})")},
      {std::string(R"({"engine":"codex","ok":true,"extra":[1]})"),
       std::string(R"({"engine":"codex","ok":true,"extra":[1]})")},
      {std::string(R"({"ok":false,"error":"End this vault's running sessions before changing AI engine"})"),
       fail(std::string("End this vault's running sessions before changing AI engine"))},
      {std::string(R"({"ok":false,"error":3})"), fail(std::string("Could not change the AI engine"))},
      {std::string(R"({"ok":"true"})"), fail(std::string("Could not change the AI engine"))},
      {std::string(R"(true)"), fail(std::string("Could not change the AI engine"))},
      {std::string("<html>"), fail(std::string("expected value at line 1 column 1"))},
      {fail(std::string("no daemon port file")), fail(std::string("no daemon port file"))},
  };
  for (const Case& c : cases) {
    auto got = engine_choose_reply(c.reply);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().to_string();
      // Compares text, so a change in the order of the members would fail as well.
      EXPECT_EQ(got->dump(), *c.want);
    } else {
      ASSERT_FALSE(got) << got->dump();
      EXPECT_EQ(got.error().to_string(), c.want.error().to_string());
    }
  }
  // Refused before anything is sent: without a service the answer would be about the port.
  EngineTestVault v;
  // Even "anthropic" is refused: this command takes the two harness words, not the engine words.
  for (const char* word : {"Claude", "CODEX", "anthropic", " claude", ""})
    EXPECT_EQ(testing::call_app_command("agent_engine_choose", json{{"engine", word}}.dump()),
              (Answer{false, "Unknown AI engine"}))
        << word;
  // An accepted word gets as far as looking for the service, which shows that the refusals above
  // came earlier.
  EXPECT_EQ(testing::call_app_command("agent_engine_choose", R"({"engine":"codex"})"),
            (Answer{false, "no daemon port file"}));
}

// Walks one vault through an ordinary rewrite, a missing member, a null document, files that must
// be refused, a link, an oversized file and a FIFO.
TEST(SetClaudeBackend, ChangesOnlyThatMemberAndKeepsTheFile) {
  EngineTestVault v;
  v.write_config(R"({"tavrin_path": "/v", "agent_harness": "claude", "claude_backend": "ollama_local",
    "nested": {"b": 1, "a": [true, null]}, "locale": "sv-FI"})");
  // A narrower mode than a new file usually gets, so the check below notices a replacement that
  // does not carry the mode over.
  ASSERT_EQ(::chmod(v.config.c_str(), 0600), 0);
  ASSERT_TRUE(set_claude_backend(v.config, "anthropic"));
  // The whole text is compared: the members keep their order, nested ones included, the changed
  // value stays in its place, and the one-line input comes out as two-space JSON.
  EXPECT_EQ(v.config_text(), R"({
  "tavrin_path": "/v",
  "agent_harness": "claude",
  "claude_backend": "anthropic",
  "nested": {
    "b": 1,
    "a": [
      true,
      null
    ]
  },
  "locale": "sv-FI"
})");
  struct stat st {};
  ASSERT_EQ(::stat(v.config.c_str(), &st), 0);
  // Masks off the file type bits, so that just the permissions are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary sibling stays behind.
  std::size_t entries = 0;
  // The lock file may remain beside the configuration, so it is left out of the count. Anything
  // else besides config.json would push the count past one.
  for (const auto& e : std::filesystem::directory_iterator(v.config.parent_path()))
    entries += e.path().filename() != "config.json.lock";
  EXPECT_EQ(entries, 1u);

  // A member that was not there is added at the end and the existing one stays first.
  v.write_config(R"({"locale":"en"})");
  ASSERT_TRUE(set_claude_backend(v.config, "ollama_cloud"));
  EXPECT_EQ(v.config_text(), "{\n  \"locale\": \"en\",\n  \"claude_backend\": \"ollama_cloud\"\n}");
  // A null document is treated as an empty configuration and not refused like the texts further
  // down.
  v.write_config("null");
  ASSERT_TRUE(set_claude_backend(v.config, "anthropic"));
  EXPECT_EQ(v.config_text(), "{\n  \"claude_backend\": \"anthropic\"\n}");

  // Nothing is written over a file that is not a configuration.
  for (const char* text : {"[1,2]", "{\"a\":", "", "\"text\""}) {
    // An array, cut-off JSON, an empty file and a bare string: the first and last parse but are no
    // object, the other two do not parse.
    v.write_config(text);
    auto refused = set_claude_backend(v.config, "anthropic");
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().to_string(), "config.json could not be read");
    // The refused text must still be there byte for byte, so the file was not rewritten in any
    // form.
    EXPECT_EQ(v.config_text(), text);
  }
  // A missing file is an error too, and the call must not create one in its place.
  std::filesystem::remove(v.config);
  EXPECT_EQ(set_claude_backend(v.config, "anthropic").error().to_string(), "config.json could not be read");
  EXPECT_FALSE(std::filesystem::exists(v.config));
  // A linked config.json stays a link (as the service keeps it); its target gets the change.
  const std::filesystem::path kept = v.scratch.path() / "dotfiles-config.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the link is followed.
  std::ofstream(kept) << R"({"locale":"en"})";
  std::filesystem::create_symlink(kept, v.config);
  ASSERT_TRUE(set_claude_backend(v.config, "anthropic"));
  // A plain rename over the path would have put a regular file where the link was, so both the
  // link and its target are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(v.config));
  EXPECT_EQ(testing::read_all(kept), "{\n  \"locale\": \"en\",\n  \"claude_backend\": \"anthropic\"\n}");
  // Removes the link and not its target; otherwise the next write would go through it into the
  // other file.
  std::filesystem::remove(v.config);
  // A file far larger than any configuration is not read whole.
  v.write_config("{\"pad\":\"" + std::string(std::size_t{9} << 20, 'x') + "\"}");
  // The padding is 9 shifted left by 20, or 9,437,184 bytes. The document is valid JSON, so its
  // size is the reason for refusal, and the case holds as long as kConfigFileReadLimit stays below
  // that.
  EXPECT_EQ(set_claude_backend(v.config, "anthropic").error().to_string(), "config.json could not be read");
  std::filesystem::remove(v.config);
  // A FIFO in its place is refused at once rather than waited on.
  ASSERT_EQ(::mkfifo(v.config.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // plain open would hang the test instead of failing it.
  EXPECT_EQ(set_claude_backend(v.config, "anthropic").error().to_string(), "config.json could not be read");
}

// Follows the change through its branches without a service: a back end alone, Codex to Codex, a
// harness change, and words that are refused. As the answers are often the same, the file and the
// log tell the branches apart.
TEST(EngineChangeApply, WithinTheClaudeHarnessOnlyTheBackEndIsWrittenAndNothingIsPosted) {
  EngineTestVault v;
  v.write_config(R"({"agent_harness":"claude","claude_backend":"ollama_local","identities":[]})");
  // No service: a post to /agent/engine would have failed before the write, with this same
  // text; here the change is made and only the try after it cannot be asked.
  EXPECT_EQ(testing::call_app_command("engine_change_apply", R"({"backend":"anthropic"})"),
            (Answer{false, "no daemon port file"}));
  // Parsed before comparing, because the rewrite also changes the layout. The unrelated
  // "identities" member has to survive.
  EXPECT_EQ(json::parse(v.config_text()),
            json::parse(R"({"agent_harness":"claude","claude_backend":"anthropic","identities":[]})"));
  // The line is there although the command failed, since the change is logged before the try.
  EXPECT_THAT(v.app_log(), HasSubstr("[engine] changed ollama_local -> anthropic\n")) << v.app_log();

  // Codex on the Codex harness: nothing posted, nothing written, the try still asked.
  v.write_config(R"({"agent_harness":"codex","claude_backend":"ollama_cloud"})");
  EXPECT_EQ(testing::call_app_command("engine_change_apply", R"({"backend":"codex"})"),
            (Answer{false, "no daemon port file"}));
  // Compared as raw text this time: a rewrite with the same values would have changed the layout
  // and shown up here.
  EXPECT_EQ(v.config_text(), R"({"agent_harness":"codex","claude_backend":"ollama_cloud"})");
  EXPECT_THAT(v.app_log(), HasSubstr("[engine] changed codex -> codex\n"));

  // Leaving the harness needs the service; without it nothing changes and nothing is logged.
  const std::string log_before = v.app_log();
  EXPECT_EQ(testing::call_app_command("engine_change_apply", R"({"backend":"anthropic"})"),
            (Answer{false, "no daemon port file"}));
  // The post to the service comes before the write, so its failure leaves the back end at
  // ollama_cloud.
  EXPECT_EQ(v.config_text(), R"({"agent_harness":"codex","claude_backend":"ollama_cloud"})");
  EXPECT_EQ(v.app_log(), log_before);

  // The word is checked before anything else is done, so the answer names the word and not the
  // missing port.
  EXPECT_EQ(testing::call_app_command("engine_change_apply", R"({"backend":"Anthropic"})"),
            (Answer{false, "not an engine: Anthropic"}));
  // The check command refuses an unknown previous engine in the same way, and with a known one it
  // goes on to ask for the port.
  EXPECT_EQ(testing::call_app_command("engine_check", R"({"previous":"banana"})"),
            (Answer{false, "not an engine: banana"}));
  EXPECT_EQ(testing::call_app_command("engine_check", R"({"previous":"ollama_local"})"),
            (Answer{false, "no daemon port file"}));
}

}  // namespace
}  // namespace tavrin::desktop
