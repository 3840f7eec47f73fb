/*
 * Checks the first-screen brief by building it and comparing the JSON the page would get. One test
 * pins the English texts, their key order and the `first_run_brief` command's answer; the second
 * shows how other languages fall back. The last passes a small table of its own, so it can tell a
 * text that ends up empty from one that has an English or a bracketed stand-by. The objects are
 * `ordered_json`, so comparing two of them compares the order of their keys as well.
 */
#include "desktop/first_run/first_run_brief.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/i18n/catalog_table.h"
#include "desktop/command_test_support.h"
#include "desktop/first_run/setup_card_commands.h"

namespace tavrin::desktop {
namespace {

using Json = nlohmann::ordered_json;

// `ordered_json` walks its keys in the order they were inserted, so a comparison with this list
// fails on a moved key as well as on a missing one.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Every text of screen A: its own texts, the journey's and the chrome's.
std::vector<std::string> screen_texts(const Json& screen) {
  // Each value converts to `std::string` on the way in, and the library throws for a value that is
  // not a string, so a null cannot pass as a text.
  std::vector<std::string> texts = {screen["question_title"],      screen["question_sub"],
                                    screen["start_from"]["title"], screen["start_from"]["detail"],
                                    screen["demo_link"],           screen["responsibility"]};
  for (const auto& step : screen["journey"]["steps"]) {
    texts.push_back(step["title"]);
    texts.push_back(step["detail"]);
    // A step's time may be null, as the third step's is in English, and converting that would
    // throw.
    if (step["time"].is_string()) texts.push_back(step["time"]);
  }
  for (const auto& [key, text] : screen["chrome"].items()) texts.push_back(text);
  return texts;
}

TEST(FirstRunBrief, EnglishWithoutALocale) {
  const Json brief = build_first_run_brief(std::nullopt);
  EXPECT_EQ(keys_of(brief), (std::vector<std::string>{"answerHint", "answerPlaceholder", "compact",
                                                      "demoAction", "exampleLine", "explainer", "headline",
                                                      "interruption", "question", "screenA", "words"}));
  // The line joins the first step's title, its place among the five steps and the title of the
  // step after it.
  EXPECT_EQ(brief["compact"], "Step 1 of 5 \u00b7 Tell me about yourself \u00b7 Next: Set up the AI");
  EXPECT_EQ(brief["demoAction"], "household");
  const SetupCardTexts setup = setup_card_texts(decisions::parse_locale("en"));
  EXPECT_EQ(brief["answerHint"], setup.answer_hint);
  // The example line puts curly quotes round the hint, while `exampleQuoted` further down takes
  // its quotes from the catalog and has straight ones in English.
  EXPECT_EQ(brief["exampleLine"], "For example: \u201c" + setup.answer_hint + "\u201d");
  EXPECT_EQ(brief["answerPlaceholder"], "In your own words\u2026");

  const Json& screen = brief["screenA"];
  EXPECT_EQ(keys_of(screen), (std::vector<std::string>{"question_title", "question_sub", "start_from",
                                                       "demo_link", "responsibility", "takes_typed_answer",
                                                       "skip_link", "journey", "chrome"}));
  EXPECT_EQ(screen["question_title"], "Tell me a bit about yourself.");
  EXPECT_EQ(screen["takes_typed_answer"], true);
  // Null here is a value the page receives under a present key: `skip_link` is in the key list
  // above.
  EXPECT_TRUE(screen["skip_link"].is_null());
  EXPECT_TRUE(screen["journey"]["after"].is_null());
  const Json& steps = screen["journey"]["steps"];
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0], (Json{{"title", "Tell me about yourself"},
                            {"detail", "One answer, spoken or typed."},
                            {"time", "About a minute."},
                            {"phase", "question"}}));
  EXPECT_EQ(steps[1]["phase"], "setup");
  EXPECT_TRUE(steps[2]["time"].is_null());
  EXPECT_TRUE(steps[4]["phase"].is_null());
  EXPECT_EQ(screen["chrome"].size(), 14u);
  EXPECT_EQ(screen["chrome"]["play"], "Play it back");
  for (const std::string& text : screen_texts(screen)) EXPECT_FALSE(text.empty());

  const Json& words = brief["words"];
  EXPECT_EQ(words["settingUp"], "Setting up Quobel");
  EXPECT_EQ(words["exampleQuoted"], "\"" + setup.answer_hint + "\"");
  // Two words that come out as their catalog and key between white brackets, the same form the
  // last test gets for a text its table lacks.
  EXPECT_EQ(words["submitHint"], "\u27e6firstrun.screen_a_submit_hint\u27e7");
  EXPECT_EQ(words["submitHintDisabled"], "\u27e6firstrun.screen_a_submit_hint_disabled\u27e7");
  EXPECT_EQ(words["restingPlaceholder"], "Answer \u2014 or hold to speak");
  ASSERT_EQ(words["win"].size(), 29u);
  EXPECT_EQ(keys_of(words["win"]).front(), "win_type_something_money");
  // Placeholders reach the page unfilled, so `{path}` must still be there.
  EXPECT_EQ(words["win"]["win_vault"], "Vault: {path}");
  for (const auto& [key, text] : words["win"].items()) EXPECT_FALSE(text.get<std::string>().empty()) << key;

  // The command answers the same object.
  const auto answer = testing::call_app_command("first_run_brief", "{}");
  ASSERT_TRUE(answer.ok) << answer.text;
  // The command got no locale, so it must match the brief built from `nullopt`. Parsing into
  // `ordered_json` keeps the key order in the comparison.
  EXPECT_EQ(Json::parse(answer.text), brief);
}

TEST(FirstRunBrief, AnotherLanguageFallsBackToEnglish) {
  const Json swedish = build_first_run_brief("sv");
  // The whole brief must match, so a single text differing between the two tags fails here.
  EXPECT_EQ(swedish, build_first_run_brief("en"));
  // Finnish banks in the hint, the rest in English.
  const Json finnish = build_first_run_brief("fi-FI");
  EXPECT_TRUE(finnish["answerHint"].get<std::string>().starts_with("Nordea and Revolut. "));
  // The quoted example has to follow the Finnish hint, not the English one, though its quotes are
  // the English straight ones.
  EXPECT_EQ(finnish["words"]["exampleQuoted"], "\"" + finnish["answerHint"].get<std::string>() + "\"");
}

TEST(FirstRunBrief, ACatalogWithoutTheTextsAndOneThatSaysMac) {
  decisions::TranslationTable table;
  // The table is keyed by locale and catalog name. It holds five texts of one catalog and no
  // "shell" catalog, so nearly every text below has to take its fallback.
  table[{"en", "firstrun"}] = {{"qbl_setup_question_title", "Machine, Mac, mac, Mac. and iMac"},
                               {"journey_qbl_1_title", "Tell us about your Mac"},
                               {"screen_a_step_of", "{title} ({n}/{total}) on a Mac"},
                               {"screen_a_next", "then {title}"},
                               {"screen_a_done", "Done on the Mac"}};
  const Json brief = build_first_run_brief(table, "en");
  const Json& screen = brief["screenA"];
  // Only "Mac" as a word of its own reads "PC".
  EXPECT_EQ(screen["question_title"], "Machine, PC, mac, PC. and iMac");
  EXPECT_EQ(screen["journey"]["steps"][0]["title"], "Tell us about your PC");
  // The screen's texts the catalog lacks are empty, the journey keeps its five steps.
  EXPECT_EQ(screen["question_sub"], "");
  EXPECT_EQ(screen["start_from"], (Json{{"title", ""}, {"detail", ""}}));
  EXPECT_EQ(screen["chrome"]["talk"], "");
  // Step 2's empty title also reaches the compact line. "{title} ({n}/{total}) on a Mac" becomes
  // "Tell us about your PC (1/5) on a Mac", where the title was reworded but the template was not,
  // and "then {title}" becomes "then " with its trailing space.
  EXPECT_EQ(screen["journey"]["steps"][1]["title"], "");
  // The line is built from the worded steps; its own template is left as written.
  EXPECT_EQ(brief["compact"], "Tell us about your PC (1/5) on a Mac \u00b7 then ");
  // The loose words: the catalog's text as written, else their own English.
  const Json& words = brief["words"];
  // "Mac" stays here, unlike in the screen's own texts: the loose words skip the rewording.
  EXPECT_EQ(words["done"], "Done on the Mac");
  EXPECT_EQ(words["askLabel"], "I need");
  EXPECT_EQ(words["noForm"], "No form, no fields, nothing to look up.");
  EXPECT_EQ(words["exampleQuoted"], "\u201c" + brief["answerHint"].get<std::string>() + "\u201d");
  EXPECT_EQ(words["restingPlaceholder"], "\u27e6shell.answer_placeholder_resting\u27e7");
  // The `win` object keeps its 29 keys whatever the catalog holds; a lacking text is empty there,
  // with no English or bracketed key in its place.
  ASSERT_EQ(words["win"].size(), 29u);
  for (const auto& [key, text] : words["win"].items()) EXPECT_EQ(text, "") << key;
  // The set-up texts fall back to their English.
  EXPECT_EQ(brief["headline"], "Let's have a look at your spending.");
}

}  // namespace
}  // namespace tavrin::desktop
