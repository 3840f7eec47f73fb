/*
 * Pins down the set-up screen's small texts in English: clocks, gate names, the Codex swap,
 * headings, the problem report and the settled list. Several tests walk a table of cases, so a new
 * case there is a new row. The expected sentences are the catalog's own wording, so a change of
 * wording there has to be made here as well. Just the list test brings tables of its own, to tell
 * a catalog's joiners from the built-in ones.
 */
#include "decisions/setup_checklist/checklist_texts.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::decisions {
namespace {

using nlohmann::json;

// A default-made locale; the list test below shows that it looks texts up under "en".
const UiLocale kTextsEnglish;

TEST(SetupChecklistTexts, ClockText) {
  // The edges of the rounding and the split: 59.4 stays under the minute and 59.5 crosses it.
  // Infinity and 1e300 saturate at 18446744073709551615 seconds, which is 307445734561825860
  // minutes and 15 seconds.
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},
      {0.5, "0:01"},  // halves away from zero
      {59.4, "0:59"},
      {59.5, "1:00"},
      {65.4, "1:05"},
      {3725, "62:05"},
      {-3, "0:00"},
      {-0.6, "0:00"},
      {std::nan(""), "0:00"},
      {std::numeric_limits<double>::infinity(), "307445734561825860:15"},
      {1e300, "307445734561825860:15"},
  };
  for (const auto& [seconds, want] : cases) EXPECT_EQ(clock_text(seconds), want) << seconds;
}

TEST(SetupChecklistTexts, GateNamesAndVisibleText) {
  // Both directions read one table, so the round trip holds as long as no two gates share a name.
  for (Gate gate : {Gate::microphone, Gate::full_disk_access, Gate::engine, Gate::funding, Gate::checks})
    EXPECT_EQ(parse_gate_name(gate_wire_name(gate)), gate);
  // Matching is by exact text: other case, a blank at either end, the empty text and a camel-case
  // spelling all find no gate.
  for (const char* name : {"Engine", "ENGINE", " engine", "engine ", "", "fullDiskAccess"})
    EXPECT_EQ(parse_gate_name(name), std::nullopt) << name;

  EXPECT_TRUE(has_visible_text(" a "));
  EXPECT_FALSE(has_visible_text(std::nullopt));
  EXPECT_FALSE(has_visible_text(""));
  // The no-break space and the ideographic space count as white space too, so a trim of ASCII
  // blanks alone would fail here.
  EXPECT_FALSE(has_visible_text(" \t\n\u00a0\u3000"));
}

TEST(SetupChecklistTexts, CodexKeySwaps) {
  const std::pair<const char*, const char*> swapped[] = {
      {"funding_intro", "codex_funding_intro"},
      {"signin_pane_note", "codex_signin_pane_note"},
      {"signin_link_note", "codex_signin_link_note"},
      {"gate_title_engine", "codex_gate_title_engine"},
      {"signin_signed_in_as", "codex_signin_signed_in_as"},
      {"signin_other_account_hint", "codex_signin_other_account_hint"},
  };
  for (const auto& [plain, codex] : swapped) {
    EXPECT_EQ(codex_signin_gate_texts(true, plain), codex);
    EXPECT_EQ(codex_signin_gate_texts(false, plain), plain);
  }
  // Keys without a Codex form come back unchanged, and so does one that is a Codex key already, so
  // applying the swap twice changes nothing more.
  for (const char* key : {"gate_title_funding", "signin_other_account_button", "codex_funding_intro", ""})
    EXPECT_EQ(codex_signin_gate_texts(true, key), key);

  EXPECT_EQ(gate_title_text(Gate::engine, false, kTextsEnglish),
            "The engine \u2014 Claude Code, by Anthropic");
  EXPECT_EQ(gate_title_text(Gate::engine, true, kTextsEnglish), "The engine \u2014 Codex, by OpenAI");
  EXPECT_EQ(gate_title_text(Gate::funding, true, kTextsEnglish), "Who pays for the AI");
}

TEST(SetupChecklistTexts, HeadingFollowsTheAnswerOrForSorvelReadiness) {
  // ready is true here to show that Quobel's heading pays it no heed: without an answer it still
  // says that things are missing.
  const SetupHeading waiting = setup_heading_texts(false, true, Edition::quobel, kTextsEnglish);
  EXPECT_EQ(waiting.title, "A few things aren't set up yet.");
  EXPECT_EQ(waiting.sub,
            "Quobel does most of its work with an AI assistant and a web browser, so first I check both work "
            "on this "
            "PC.");
  const SetupHeading pending = setup_heading_texts(true, false, Edition::quobel, kTextsEnglish);
  EXPECT_EQ(pending.title, "Before I can act on that, I need a few things.");
  EXPECT_TRUE(pending.sub.ends_with(" Your answer is kept \u2014 I'll start on it once this is done."))
      << pending.sub;
  // The answer is present both times, so the change of title comes from readiness alone.
  EXPECT_EQ(setup_heading_texts(true, true, Edition::sorvel, kTextsEnglish).title, "Everything's in place.");
  EXPECT_EQ(setup_heading_texts(true, false, Edition::sorvel, kTextsEnglish).title,
            "A few things aren't set up yet.");
}

TEST(SetupChecklistTexts, ReportPromptAndContext) {
  struct Case {
    NextPhase phase;
    const char* lead;
    std::optional<std::string> trailer;
    const char* context;
  };
  const Case cases[] = {
      {NextPhase::question, "Is the app itself misbehaving?", std::nullopt,
       "Reported from first run, screen A."},
      {NextPhase::setup, "Stuck here?", "I'll send it on with which step failed.",
       "Reported from first run, screen B."},
      {NextPhase::read_back, "Is the app itself misbehaving?", "use the box above to correct what I heard.",
       "Reported from first run, screen C."},
      {NextPhase::working, "Something wrong here?", "a bug or an idea, either is welcome.",
       "Reported from \u2014."},
  };
  for (const Case& c : cases) {
    const ReportPrompt prompt = problem_report_prompt_texts(c.phase, kTextsEnglish);
    EXPECT_EQ(prompt.lead, c.lead);
    EXPECT_EQ(prompt.trailer, c.trailer);
    EXPECT_EQ(problem_report_context_text(c.phase, std::nullopt, kTextsEnglish), c.context);
  }
  const std::string working = problem_report_context_text(NextPhase::working, "The engine", kTextsEnglish);
  EXPECT_EQ(working, "Reported from \u2014.\nThe screen was waiting on: The engine.");
  const json report =
      problem_report_json(problem_report_prompt_texts(NextPhase::question, kTextsEnglish), working);
  // A null trailer is expected as a member of its own; an object without the key would not compare
  // equal.
  EXPECT_EQ(report, (json{{"lead", "Is the app itself misbehaving?"},
                          {"link", "Report a problem"},
                          {"trailer", nullptr},
                          {"context", working}}));
}

TEST(SetupChecklistTexts, SettledGateItems) {
  Facts facts;
  const std::vector<Gate> settled = {Gate::microphone, Gate::engine, Gate::funding};
  json items = settled_gate_items(settled, false, facts, kTextsEnglish);
  // ASSERT, not EXPECT, because the lines below index the items and must not run on a shorter
  // array.
  ASSERT_EQ(items.size(), 2u);  // the microphone is never listed
  // The parentheses around the json value keep the macro from splitting its arguments at the
  // commas inside the braces.
  EXPECT_EQ(items[0], (json{{"gate", "engine"},
                            {"title", "The engine \u2014 Claude Code, by Anthropic"},
                            {"detail", nullptr}}));
  EXPECT_EQ(items[1]["detail"], nullptr);

  facts.account_email = "  ana@example.com\t";
  EXPECT_EQ(settled_gate_items(settled, false, facts, kTextsEnglish)[1]["detail"],
            "Signed in to Claude as ana@example.com.");
  EXPECT_EQ(settled_gate_items(settled, true, facts, kTextsEnglish)[1]["detail"],
            "Signed in to ChatGPT as ana@example.com.");
  // Only funding carries the address.
  EXPECT_EQ(settled_gate_items(settled, false, facts, kTextsEnglish)[0]["detail"], nullptr);
  facts.account_email = " \u00a0 ";
  EXPECT_EQ(settled_gate_items(settled, false, facts, kTextsEnglish)[1]["detail"], nullptr);
}

TEST(SetupChecklistTexts, SettledListTextUsesTheCatalogsJoinersOrPlainOnes) {
  const TranslationTable none;
  TranslationTable own;
  // Three different joiners, so that each expected text shows which key was used: "A · B + C"
  // takes the separator and the end, "A & B" the one for two.
  own[{"en", "firstrun"}] = {
      {"settled_list_separator", " · "}, {"settled_list_two", " & "}, {"settled_list_end", " + "}};
  struct Case {
    std::vector<std::string> items;
    const char* plain;
    const char* own;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{"A"}, "A", "A"},
      {{"A", "B"}, "A and B", "A & B"},
      {{"A", "B", "C"}, "A, B and C", "A · B + C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settled_list_text(none, c.items, kTextsEnglish), c.plain);
    EXPECT_EQ(settled_list_text(own, c.items, kTextsEnglish), c.own);
    // Without a table argument the built catalog is read, and in English it must give the same
    // result as the fallbacks.
    EXPECT_EQ(settled_list_text(c.items, kTextsEnglish), c.plain);
  }
}

}  // namespace
}  // namespace tavrin::decisions
