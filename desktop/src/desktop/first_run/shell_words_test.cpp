/*
 * Checks how shell_words builds the page's flat JSON object of texts from the translation
 * catalogs, for either agent engine. The first test pins the text replacement alone, the second
 * runs shell_words on a tiny hand-made table so that key counts and fallbacks can be worked out
 * exactly, and the last goes through the "shell_words" command with a config.json on disk. That
 * last test depends on order, since each rewrite of the file sets up the calls that follow it.
 */
#include "desktop/first_run/shell_words.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/screen_text.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Matching is literal and case-sensitive, so "claude code" passes through unchanged, and "on your
// a paid ChatGPT plan" shows that the words around a match are not adjusted. Order matters as
// well: replacing "Claude" before "Claude Code" would turn the longer name into "ChatGPT Code".
TEST(EngineWording, PlainReplacementsInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Sessions and Claude Code", "Sessions and Codex"},
      {"Claude Code asks Claude", "Codex asks ChatGPT"},
      {"on your Pro or Max from Anthropic", "on your a paid ChatGPT plan from OpenAI"},
      {"claude code", "claude code"},
      {"", ""},
  };
  for (const auto& [text, codex] : cases) {
    EXPECT_EQ(decisions::text_for_agent_harness(true, text), codex) << text;
    EXPECT_EQ(decisions::text_for_agent_harness(false, text), text) << text;
  }
}

// The gaps are deliberate inputs: Swedish has only "tellus", "firstrun" lacks wish_chatgpt and
// "money" lacks back_to_report_link, so one table exercises a translated text, the English
// fallback and the marker for a missing text.
decisions::TranslationTable small_table() {
  decisions::TranslationTable table;
  table[{"en", "shell"}] = {{"sessions_title", "Sessions and Claude Code"},
                            {"tellus", "Tell Claude what happened"},
                            {"pane_note", "Runs on this Mac as {name}"}};
  table[{"sv", "shell"}] = {{"tellus", "Berätta"}};
  table[{"en", "sessions"}] = {{"engine_title", "Claude Code, by Anthropic"},
                               {"plugin_install", "Install the plug-in in Claude Code"}};
  table[{"en", "firstrun"}] = {{"wishlist_lead", "Another way?"}, {"win_install_button", "Install it"}};
  table[{"en", "money"}] = {{"cards_title", "I need you for a moment"}};
  return table;
}

TEST(ShellWords, CatalogsGatheredAndWordedForTheEngine) {
  const json codex = shell_words(small_table(), decisions::parse_locale("sv-SE"), true);
  // The page's locale chain: Swedish where it has a text, English else.
  EXPECT_EQ(codex["tellus"], "Berätta");
  EXPECT_EQ(codex["sessions_title"], "Sessions and Codex");
  // Placeholders are the page's; a PC's words.
  EXPECT_EQ(codex["pane_note"], "Runs on this PC as {name}");
  EXPECT_EQ(codex["s.engine_title"], "Codex, by OpenAI");
  // This key keeps its wording even for the other engine, although the same phrase in
  // sessions_title is replaced.
  EXPECT_EQ(codex["s.plugin_install"], "Install the plug-in in Claude Code");
  EXPECT_EQ(codex["f.wishlist_lead"], "Another way?");
  // A text found in no catalog comes out as its catalog and key between the two bracket
  // characters, so the page key is present even when the text is not.
  EXPECT_EQ(codex["f.wish_chatgpt"], "\u27e6firstrun.wish_chatgpt\u27e7");
  EXPECT_EQ(codex["_cards_title"], "I need you for a moment");
  EXPECT_EQ(codex["_back"], "\u27e6money.back_to_report_link\u27e7");
  EXPECT_EQ(codex["_language"], "sv");
  // This value is an object rather than a text: it maps one key name to another, which is why
  // loops over the answer must test for strings first.
  EXPECT_EQ(codex["_sessions_keys"].size(), 10u);
  EXPECT_EQ(codex["_sessions_keys"]["heading"], "copy_money_heading");
  EXPECT_EQ(codex["_sessions_keys"]["favour_none_body"], "favour_none_body_money");
  std::size_t firstrun = 0;
  // starts_with gives a bool, which adds 1 for a match and 0 otherwise.
  for (const auto& [key, value] : codex.items()) firstrun += key.starts_with("f.");
  EXPECT_EQ(firstrun, 11u);
  // 3 shell texts, 2 sessions texts, 11 first-run texts and the 4 values of its own.
  EXPECT_EQ(codex.size(), 20u);

  const json claude = shell_words(small_table(), decisions::parse_locale("en"), false);
  EXPECT_EQ(claude["sessions_title"], "Sessions and Claude Code");
  EXPECT_EQ(claude["s.engine_title"], "Claude Code, by Anthropic");
  EXPECT_EQ(claude["tellus"], "Tell Claude what happened");

  // A table without English catalogs of its own has no shell or "s." keys at all.
  decisions::TranslationTable swedish_only;
  swedish_only[{"sv", "shell"}] = {{"tellus", "Berätta"}};
  EXPECT_TRUE(decisions::catalog_keys(swedish_only, "shell").empty());
  EXPECT_TRUE(decisions::catalog_keys(small_table(), "kovrix").empty());
  // Only the 11 first-run texts and the 4 underscore values remain, 15 in all. The Swedish
  // "tellus" adds nothing, because the shell and sessions keys are taken from the English
  // catalogs.
  EXPECT_EQ(shell_words(swedish_only, decisions::parse_locale("sv"), true).size(), 15u);
}

TEST(ShellWords, TheVaultsEngineAndLocale) {
  testing::TempDir scratch;
  const fs::path vault = scratch.path() / "vault";
  fs::create_directories(vault / ".quobel");
  testing::ScopedEnv vault_env("QUOBEL_VAULT", vault.string());
  testing::ScopedEnv data_env("XDG_DATA_HOME", (scratch.path() / "data").string());
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the command reads it.
  std::ofstream(vault / ".quobel" / "config.json") << R"({"agent_harness": "codex"})";

  // With neither a page locale nor a configured one, the answer falls back to English.
  const auto answer = testing::call_app_command("shell_words", R"({"locale": null})");
  ASSERT_TRUE(answer.ok) << answer.text;
  const json words = json::parse(answer.text);
  EXPECT_EQ(words["sessions_title"], "Sessions and Codex");
  EXPECT_EQ(words["_language"], "en");
  // Every shell and sessions key of the English catalogs, none missing.
  for (const std::string& key : decisions::i18n_catalog_keys("shell"))
    EXPECT_TRUE(words.contains(key)) << key;
  for (const std::string& key : decisions::i18n_catalog_keys("sessions"))
    EXPECT_TRUE(words.contains("s." + key)) << key;
  for (const auto& [key, value] : words.items()) {
    // The marker check applies to texts only, and the one key named here is exempt from it.
    if (!value.is_string() || key == "f.wish_chatgpt") continue;
    EXPECT_FALSE(value.get<std::string>().starts_with("\u27e6")) << key;
    if (!key.starts_with("s.")) continue;
    EXPECT_THAT(value.get<std::string>(), Not(HasSubstr("Claude"))) << key;
  }

  // The configured locale wins over the page's; a page tag alone decides without one.
  std::ofstream(vault / ".quobel" / "config.json") << R"({"locale": "sv-FI"})";
  EXPECT_EQ(json::parse(testing::call_app_command("shell_words", R"({"locale": "de"})").text)["_language"],
            "sv");
  // A locale of blanks counts as not configured, so the page's "de" decides.
  std::ofstream(vault / ".quobel" / "config.json") << R"({"locale": "  "})";
  EXPECT_EQ(json::parse(testing::call_app_command("shell_words", R"({"locale": "de"})").text)["_language"],
            "de");
  // A tag that names no language still gives English texts, and the rewritten configuration no
  // longer has an agent_harness, so the Claude wording is back.
  EXPECT_EQ(
      json::parse(testing::call_app_command("shell_words", R"({"locale": "-"})").text)["sessions_title"],
      "Sessions and Claude Code");
}

}  // namespace
}  // namespace tavrin::desktop
