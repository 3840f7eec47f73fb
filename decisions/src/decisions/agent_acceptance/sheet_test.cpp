/*
 * Checks the acceptance sheet, the cutter of its terms sentence and the parser of answer buttons.
 * The sheet tests build a sheet from a locale tag and two flags and compare its fields: the card
 * form for both providers, the quitting form for its missing withhold paragraph. The cutter and
 * the parser run through tables of input and wanted result, with the input printed on failure. The
 * tests keep no state between them, so each can run alone.
 */
#include "decisions/agent_acceptance/sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "decisions/agent_acceptance/suggested_actions.h"
#include "decisions/i18n/screen_text.h"

using ::testing::HasSubstr;

namespace tavrin::decisions {
namespace {

// The card is the same for both providers except for the name in the fourth run and its address.
// The English texts are pinned here, the body by its opening words alone, so changing one of them
// in the catalog means changing it here too.
TEST(AcceptanceSheet, OnACardDecliningFetchesAndTheTermsAreFiveRuns) {
  for (bool openai : {false, true}) {
    const AcceptanceSheet sheet = agent_acceptance_payload(false, openai, parse_locale("en"));
    const std::string provider = openai ? "OpenAI" : "Anthropic";
    EXPECT_EQ(sheet.opening, "Before I start working on your PC as you");
    ASSERT_EQ(sheet.points.size(), 2u);
    EXPECT_TRUE(sheet.points[0].starts_with("Quobel uses an AI that works as you")) << sheet.points[0];
    EXPECT_EQ(sheet.points[1],
              "You do not have to give me the browser. Fetch whatever you would rather keep to yourself and "
              "I will do "
              "the rest — the reading, the naming, the report. That is most of the work.");
    EXPECT_EQ(sheet.withhold_index, 1u);
    EXPECT_EQ(sheet.wording, 4);
    EXPECT_EQ(sheet.accept_label, "I accept — run");
    EXPECT_EQ(sheet.decline_label, "I will fetch this one myself");
    EXPECT_EQ(
        sheet.decline_answer,
        "I will fetch this one myself — don’t sign into the portal for it. I’ll put the export in the money "
        "folder. Carry on with everything else.");
    // Two linked runs with plain text before, between and after them make five. The ASSERT stops
    // the test before the indexing below could pass the end.
    ASSERT_EQ(sheet.terms.size(), 5u);
    EXPECT_EQ(sheet.terms[0], (TermsSegment{"By continuing you accept ", std::nullopt}));
    EXPECT_EQ(sheet.terms[1].text, "the terms of Quobel");
    EXPECT_EQ(sheet.terms[1].url, product_terms_url());
    EXPECT_TRUE(product_terms_url().starts_with("https://"));
    EXPECT_EQ(sheet.terms[2], (TermsSegment{" and ", std::nullopt}));
    EXPECT_EQ(sheet.terms[3].text, "the terms of your AI provider, " + provider);
    EXPECT_EQ(sheet.terms[3].url, provider_terms_url(openai));
    // Without this, a provider_terms_url that ignored its flag would still pass the comparison
    // above.
    EXPECT_NE(provider_terms_url(true), provider_terms_url(false));
    EXPECT_EQ(sheet.terms[4], (TermsSegment{".", std::nullopt}));
  }
}

// The sheet speaks of a PC in every language the catalogs carry: no "Mac" standing as a word.
TEST(AcceptanceSheet, NoMacInAnyLanguage) {
  for (const char* tag : {"ar", "cs", "da", "de", "en", "es", "et", "fi",    "fr", "he", "id", "it", "ja",
                          "ko", "nb", "nl", "pl", "pt", "ru", "sv", "sv-FI", "tr", "uk", "vi", "zh"})
    for (bool quit : {false, true})
      for (bool openai : {false, true}) {
        const AcceptanceSheet sheet = agent_acceptance_payload(quit, openai, parse_locale(tag));
        std::vector<std::string> texts = {sheet.opening, sheet.accept_label, sheet.decline_label};
        texts.insert(texts.end(), sheet.points.begin(), sheet.points.end());
        for (const TermsSegment& t : sheet.terms) texts.push_back(t.text);
        // mac_to_pc_words serves as the detector: a text that comes back unchanged held nothing
        // for it to replace.
        for (const std::string& text : texts) EXPECT_EQ(text, mac_to_pc_words(text)) << tag << ": " << text;
      }
  // The loop would also pass for a body that names no computer at all, so the English one must say
  // PC outright.
  const AcceptanceSheet english = agent_acceptance_payload(true, false, parse_locale("en"));
  EXPECT_THAT(english.points[0], HasSubstr("runs commands on this PC.")) << english.points[0];
}

// withhold_index stays 1 although points[1] does not exist in this form, so a reader has to check
// the size of points before using it.
TEST(AcceptanceSheet, QuittingKeepsTheBodyAloneAndTheWithholdIndex) {
  const AcceptanceSheet sheet = agent_acceptance_payload(true, false, parse_locale("de-AT"));
  EXPECT_EQ(sheet.points.size(), 1u);
  EXPECT_EQ(sheet.withhold_index, 1u);
  EXPECT_EQ(sheet.decline_label, "No — quit Quobel");
  EXPECT_EQ(sheet.decline_answer, "");
  // The page reads these keys.
  EXPECT_EQ(codec::to_json_text(TermsSegment{"x", std::nullopt}), R"({"text":"x","url":null})");
}

TEST(AcceptanceSheet, CuttingTheTermsSentence) {
  using T = TermsSegment;
  // Addresses go by the order of the links: in the second case a and b take "1" and "2", and c
  // gets none. Empty plain text makes no run, as between a and b, while an empty link still makes
  // one and takes the first address.
  const std::pair<const char*, std::vector<T>> cases[] = {
      {"[[a]] and [[b]]", {{"a", "1"}, {" and ", std::nullopt}, {"b", "2"}}},
      {"x [[a]][[b]][[c]] y",
       {{"x ", std::nullopt}, {"a", "1"}, {"b", "2"}, {"c", std::nullopt}, {" y", std::nullopt}}},
      {"see [[a]] and [[b", {{"see ", std::nullopt}, {"a", "1"}, {" and [[b", std::nullopt}}},
      {"no [[closing", {{"no [[closing", std::nullopt}}},
      {"[[]]", {{"", "1"}}},
      {"", {}},
  };
  for (const auto& [sentence, want] : cases)
    EXPECT_EQ(cut_terms_sentence(sentence, "1", "2"), want) << sentence;
}

TEST(SuggestedActions, Table) {
  using A = SuggestedAction;
  // Only the outer bracket pair goes, so "[[a]]" reads as "[a]", and an unclosed "[" stays in its
  // label. "=> x | y => | ok" loses two pieces with an empty side. The last row splits at the
  // first arrow, so the second one stays in the action.
  const std::pair<const char*, std::vector<A>> cases[] = {
      {"[Yes => yes | No => no]", {{"Yes", "yes"}, {"No", "no"}}},
      {"Call the bank", {{"Call the bank", "Call the bank"}}},
      {"A => a | A => b | B", {{"A", "a"}, {"B", "B"}}},
      {"a | b | c | d", {{"a", "a"}, {"b", "b"}, {"c", "c"}}},
      {"=> x | y => | ok", {{"ok", "ok"}}},
      {"[]", {}},
      {" \t\u00a0 ", {}},
      {"[", {{"[", "["}}},
      {"[Yes | No", {{"[Yes", "[Yes"}, {"No", "No"}}},
      {"[[a]]", {{"[a]", "[a]"}}},
      {"Pay => pay it => now | | Later", {{"Pay", "pay it => now"}, {"Later", "Later"}}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_suggested_actions(text), want) << text;
}

TEST(SuggestedActions, PiecesAsTheCardReaderCutThem) {
  using A = SuggestedAction;
  // Neither piece holds both brackets, so read one by one they would give the label "[Approve".
  // Joined, they read "[Approve => approve|Hold => hold]" and the pair is dropped.
  EXPECT_EQ(parse_suggested_actions(std::vector<std::string>{"[Approve => approve", "Hold => hold]"}),
            (std::vector<A>{{"Approve", "approve"}, {"Hold", "hold"}}));
  EXPECT_EQ(parse_suggested_actions(std::vector<std::string>{}), std::vector<A>{});
}

}  // namespace
}  // namespace tavrin::decisions
