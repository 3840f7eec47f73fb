/*
 * Pins the exact wording agents receive, both the paragraph for each state and the refusals of a
 * language choice. Whole texts are compared, so an edit to an embedded text, a lost placeholder or
 * a changed join shows up here. The second test follows one accepted choice, then refusals by
 * language, then refusals by country.
 */
#include "decisions/i18n/language_instruction.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Kind = LocaleSettingState::Kind;

TEST(LanguageInstructionTest, ParagraphsForEachState) {
  // Two countries exercise the ", then " join. The order given is the order written, which the
  // paragraph itself tells the agent to read as importance.
  EXPECT_EQ(
      language_instruction({Kind::chosen, {"sv", {"FI", "SE"}}}),
      "**Language: `sv` (ISO 639-1) — the person chose it.** They live in FI, then SE (ISO 3166-1, the first "
      "matters most). Write everything addressed to the person in that language: cards, notes, suggested "
      "answers, report prose, labels. A bank's own statement being in another language is not a reason to "
      "switch. If the person asks for another language, or says they live somewhere else, call "
      "`set_language` "
      "with the language and their countries (the one that matters most first); the app's screens on the Mac "
      "and the phone switch with it.");
  // With no countries, the sentence on where the person lives is the only part that differs from
  // the paragraph above.
  EXPECT_EQ(
      language_instruction({Kind::chosen, {"sv", {}}}),
      "**Language: `sv` (ISO 639-1) — the person chose it.** They have not said where they live. Write "
      "everything addressed to the person in that language: cards, notes, suggested answers, report prose, "
      "labels. A bank's own statement being in another language is not a reason to switch. If the person "
      "asks "
      "for another language, or says they live somewhere else, call `set_language` with the language and "
      "their "
      "countries (the one that matters most first); the app's screens on the Mac and the phone switch with "
      "it.");
  // Ends in the same `set_language` request as the chosen paragraphs, since both are filled from
  // one shared text.
  EXPECT_EQ(
      language_instruction({Kind::not_chosen, {}}),
      "**Language: nobody has chosen one yet.** Write to the person in the language of their answer to the "
      "first screen. As soon as you know it, call `set_language` with the language and their countries (the "
      "one that matters most first); the app's screens on the Mac and the phone switch with it.");
  // This state must not claim that nobody has chosen: the choice may exist but could not be read,
  // so the agent is sent to look it up before writing.
  EXPECT_EQ(
      language_instruction({Kind::unreadable, {}}),
      "**Language: the setting could not be read when this session started.** Call `get_config` and read "
      "`locale` (`sv|FI` is Swedish, living in Finland; absent means nobody has chosen) before writing "
      "anything to the person, and write in that language.");
}

TEST(LanguageInstructionTest, ChoiceIsCheckedAgainstTheShippedLanguages) {
  // Covers all the tidying at once: the language is trimmed and lower-cased, " se " is trimmed and
  // upper-cased, and "FI" is dropped as a repeat of "fi".
  EXPECT_EQ(validate_language_choice(" SV ", {"fi", " se ", "FI"}), (LocaleSetting{"sv", {"FI", "SE"}}));

  // Must match the catalogue list in content and in order, because the message joins it as it
  // comes. Shipping another language means adding it here.
  const std::string shipped =
      "ar, cs, da, de, en, es, et, fi, fr, he, id, it, ja, ko, nb, nl, pl, pt, ru, sv, sv-FI, sv-SE, tr, uk, "
      "vi, zh";
  // The language is lower-cased, so a regional tag never matches its own upper-case region.
  EXPECT_EQ(validate_language_choice(" sv-FI ", {}).error().to_string(),
            "'sv-FI' is not a language this app ships. It ships: " + shipped + ".");
  EXPECT_EQ(validate_language_choice("Klingon", {}).error().to_string(),
            "'Klingon' is not a language this app ships. It ships: " + shipped + ".");

  struct Case {
    std::vector<std::string> countries;
    std::string message;
  };
  // The language "fi" is valid in these calls, so the refusals come from the countries. The second
  // row stops at "F1": FI has already passed and "XYZ" is not reached, so one message names one
  // fault.
  const Case refused[] = {
      {{"FIN"}, "'FIN' is not a country code. Use two letters, like FI or SE."},
      {{"FI", " F1 ", "XYZ"}, "'F1' is not a country code. Use two letters, like FI or SE."},
      {{"  "}, "'' is not a country code. Use two letters, like FI or SE."},
  };
  for (const Case& c : refused)
    EXPECT_EQ(validate_language_choice("fi", c.countries).error().to_string(), c.message);
}

}  // namespace
}  // namespace tavrin::decisions
