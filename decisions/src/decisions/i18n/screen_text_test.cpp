/*
 * Covers the choice of locale, the rewording for the agent engine and for a PC, and the catalog
 * lookups. The lookup test first uses a small table of its own to pin the order of the fallback,
 * then the embedded catalogs, so its later expectations depend on the texts stored there.
 */
#include "decisions/i18n/screen_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

TEST(ScreenText, LocaleFromTheConfigurationThenThePageThenEnglish) {
  struct Case {
    std::optional<std::string> configured, page;
    UiLocale want;
  };
  // "12" does not read as a locale, so the page's fr-FR is used, while a readable "de" wins over
  // the page and brings no region along.
  const Case cases[] = {
      {"de", "fr-FR", {"de", std::nullopt}},
      {"12", "fr-FR", {"fr", "FR"}},
      {std::nullopt, std::nullopt, {"en", std::nullopt}},
      {std::nullopt, "zh-Hant-TW", {"zh", "TW"}},
      {std::nullopt, "es-419", {"es", std::nullopt}},
      {"  sv|FI,SE ", "de", {"sv", "FI"}},
      // The screens' reader takes the hyphen form's language unchecked.
      {"s1-FI", "de", {"s1", "FI"}},
      // The page's locale is normalised, never refused.
      {"", "x_y", {"x", std::nullopt}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_ui_locale(c.configured, c.page), c.want)
        << c.configured.value_or("-") << " " << c.page.value_or("-");
}

TEST(ScreenText, WordsForTheAgentEngine) {
  // Three replacements meet in one sentence, and "Claude Code" has to become "Codex" as a whole
  // before the bare "Claude" is looked for.
  EXPECT_EQ(text_for_agent_harness(true, "Claude Code needs Pro or Max from Anthropic"),
            "Codex needs a paid ChatGPT plan from OpenAI");
  EXPECT_EQ(text_for_agent_harness(true, "Sign in to Claude"), "Sign in to ChatGPT");
  EXPECT_EQ(text_for_agent_harness(false, "Claude Code needs Pro or Max from Anthropic"),
            "Claude Code needs Pro or Max from Anthropic");

  // The view mixes a top-level answer, a nested one, a number, a null and an address, so that each
  // way through the recursion is taken.
  auto view =
      nlohmann::json::parse(R"({"title":"Claude","answer":"Claude","n":3,"list":["Sign in to Claude",null],
    "card":{"answer":"Claude Code"},"account":"Signed in as claude.fan@example.com with Claude"})");
  const std::string address = "claude.fan@example.com";
  adapt_view_to_agent_harness(view, address, true);
  EXPECT_EQ(view["title"], "ChatGPT");
  // The user's own answer at the top level is put back as it was, while the one inside "card" is
  // reworded.
  EXPECT_EQ(view["answer"], "Claude");
  EXPECT_EQ(view["card"]["answer"], "Codex");
  EXPECT_EQ(view["list"][0], "Sign in to ChatGPT");
  EXPECT_TRUE(view["list"][1].is_null());
  EXPECT_EQ(view["n"], 3);
  // The address splits this text in two, and the "Claude" in the part after it is still replaced.
  EXPECT_EQ(view["account"], "Signed in as claude.fan@example.com with ChatGPT");

  auto claude = nlohmann::json::parse(R"({"title":"Claude","answer":"Claude"})");
  adapt_view_to_agent_harness(claude, std::nullopt, false);
  EXPECT_EQ(claude, nlohmann::json::parse(R"({"title":"Claude","answer":"Claude"})"));
  // A view that is no object is rewritten whole.
  nlohmann::json text = "Claude";
  // An empty `keep` behaves like none, and a bare string has no "answer" member to spare.
  adapt_view_to_agent_harness(text, std::string(), true);
  EXPECT_EQ(text, "ChatGPT");
}

TEST(ScreenText, MacBecomesPcOnlyAsAWord) {
  // Only an ASCII letter or digit next to the word protects it: "Mac-only" and "Mac's" change,
  // "Mac2" and "iMac" do not. The match is case-sensitive, so "mac" stays.
  const std::pair<const char*, const char*> cases[] = {
      {"on this Mac.", "on this PC."},
      {"Mac", "PC"},
      {"Machine", "Machine"},
      {"iMac", "iMac"},
      {"mac", "mac"},
      {"Mac2", "Mac2"},
      {"Mac-only, Mac's", "PC-only, PC's"},
      {"MacMac", "MacMac"},
      {"é Mac é", "é PC é"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mac_to_pc_words(in), out) << in;

  EXPECT_EQ(windows_wording("Close it on this Mac or as another macOS user"),
            "Close it on this PC or as another Linux user");
  EXPECT_EQ(windows_wording("Any macOS user"), "Any Linux user");
  EXPECT_EQ(windows_wording(std::nullopt), std::nullopt);
}

TEST(ScreenText, CatalogLookupsForAPc) {
  // Swedish has only "plain" and English has "both" in two forms, which lets the checks tell the
  // order of languages from the order of keys.
  const TranslationTable table = build_translation_table(std::vector<CatalogDocument>{
      {"en", "s", R"({"plain":"Runs on this Mac","both":"On the Mac","both_pc":"On this Mac-free PC"})"},
      {"sv", "s", R"({"plain":"Körs på denna Mac"})"},
  });
  const UiLocale sv{"sv", "FI"};
  // There is no sv-FI document, so the chain moves on to "sv", whose text comes before the English
  // one.
  EXPECT_EQ(find_text_for_pc(table, "s", "plain", sv), "Körs på denna PC");
  // Swedish lacks both forms, so English answers with its "_pc" text. That text is not reworded,
  // or "Mac-free" would read "PC-free".
  EXPECT_EQ(find_text_for_pc(table, "s", "both", sv), "On this Mac-free PC");
  EXPECT_EQ(find_text_for_pc(table, "s", "missing", sv), std::nullopt);

  const UiLocale en;
  EXPECT_EQ(i18n_text_for_pc("sessions", "acceptance_opening", en),
            "Before I start working on your PC as you");
  EXPECT_EQ(i18n_text_or_marker("sessions", "acceptance_opening", {}, en),
            "Before I start working on your PC as you");
  // The arguments are dropped when the key is missing; the marker shows only section and key.
  EXPECT_EQ(i18n_text_or_marker("sessions", "no_such_key", {{"a", "b"}}, en), "⟦sessions.no_such_key⟧");
  EXPECT_EQ(sessions_i18n_text(SessionsKey{"acceptance_opening"}, en),
            "Before I start working on your PC as you");
  EXPECT_EQ(sessions_i18n_text(std::string("on this Mac"), en), "on this Mac");

  // The count picks the plural form when it is a signed decimal; else the plain key, filled.
  const std::vector<PlaceholderPair> three{{"name", "Home"}, {"count", "3"}};
  // The count need not come first among the arguments: 3 selects the "_other" text, and the name
  // is filled alongside it.
  EXPECT_EQ(i18n_text_with_args("shell", "menu_vault_open_questions", three, en), "Home — 3 open questions");
  EXPECT_EQ(
      i18n_text_with_args("shell", "menu_vault_open_questions", {{"count", "+1"}, {"name", "Home"}}, en),
      "Home — 1 open question");
  // None of these is a count: a stray letter, a sign alone, two signs, and a number beyond 64
  // bits. The plain key is then looked up, and it has no text of its own.
  for (const char* odd : {"3x", "+", "-", "+-3", "99999999999999999999"})
    EXPECT_EQ(i18n_text_with_args("shell", "menu_vault_open_questions", {{"count", odd}}, en), std::nullopt)
        << odd;
  // Here the key names the "_one" text itself, so the plain path finds it and puts "3x" in as
  // written.
  EXPECT_EQ(
      i18n_text_with_args("shell", "menu_vault_open_questions_one", {{"name", "Home"}, {"count", "3x"}}, en),
      "Home — 3x open question");
  // An argument whose placeholder is not in the text changes nothing.
  EXPECT_EQ(i18n_text_with_args("sessions", "acceptance_opening", {{"count", "3x"}}, en),
            "Before I start working on your PC as you");
}

}  // namespace
}  // namespace tavrin::decisions
