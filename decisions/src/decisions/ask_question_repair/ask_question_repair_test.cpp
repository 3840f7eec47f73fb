/*
 * Runs the repair from its innermost step outward: tag stripping, block parsing, the mending of a
 * whole call, and then the separate reading of buttons from JSON. Three of the tests walk a table
 * of input and wanted result and name the failing input or case; the block parser is checked call
 * by call. Lists are compared whole, so the order of their entries and any repeats count too.
 */
#include "decisions/ask_question_repair/ask_question_repair.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Strings = std::vector<std::string>;
using Pairs = std::vector<NamedValue>;

TEST(StripTrailingCloseTags, Cases) {
  // "x </b\n>" ends with ">" but has a line break after its last "</", so nothing is cut, and "a <
  // b > c" holds no "</" at all. A text made only of a closing tag becomes empty.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"word</parameter>\n</invoke>", "word"},
      {"  Which year?  \n</parameter>\n", "Which year?"},
      {"<b>bold</b>", "<b>bold"},  // any closing tag goes; its opening tag stays
      {"x </b\n>", "x </b\n>"},    // a tag over two lines is not a tag here
      {"</parameter>", ""},
      {"a < b > c", "a < b > c"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_trailing_close_tags(in), out) << in;
}

TEST(ParseParameterBlocks, NamesValuesAndStops) {
  // Names are taken as written while values are cleaned: the empty name and " period" stay as they
  // are, but " 2026 " becomes "2026". "empty name" has no closing tag and ends at the next marker.
  EXPECT_EQ(parse_parameter_blocks("Q?</parameter>\n<parameter name=\"note\">n1</parameter>\n"
                                   "<parameter name=\"\">empty name<parameter name=\" period\"> 2026 "),
            (ParameterBlocks{"Q?", {{"note", "n1"}, {"", "empty name"}, {" period", "2026"}}}));
  // A block without a name end ends the scan; the pairs before it stand.
  EXPECT_EQ(parse_parameter_blocks("Q<parameter name=\"a\">x<parameter name=\"b"),
            (ParameterBlocks{"Q", {{"a", "x"}}}));
  // The only marker lacks its name end, so the result is nothing at all, not a head of "Q" without
  // parameters.
  EXPECT_FALSE(parse_parameter_blocks("Q<parameter name=\"note"));
  // Closing tags alone do not count as damage: without a marker the text is not split, even though
  // it ends in one.
  EXPECT_FALSE(parse_parameter_blocks("no blocks at all</parameter>"));
}

TEST(RepairAskQuestionContext, PlacesSwallowsOrDrops) {
  // Shared by the first two cases, which differ only in the note the call itself carried.
  const std::string with_note =
      "What do you sell?</parameter>\n<parameter name=\"note\">Short note.</parameter>";
  struct Case {
    std::string name;
    std::optional<std::string> context;
    std::optional<std::string> note;
    bool actions_given;
    AskQuestionRepair want;
  };
  // Each wanted value lists repaired, swallowed, context, note and suggested_actions, in that
  // order. "context" stands first in repaired whenever a block was read, even if that block's
  // value was then dropped. Only the last two cases leave repaired empty: no block could be read
  // there, so the call comes back as it was, with the closing tag still in its context.
  const Case cases[] = {
      {"note block fills a missing note",
       with_note,
       std::nullopt,
       false,
       {{"context", "note"}, {}, "What do you sell?", "Short note.", std::nullopt}},
      {"the call's own note stands",
       with_note,
       "Given.",
       false,
       {{"context"}, {}, "What do you sell?", "Given.", std::nullopt}},
      {"other names are swallowed in order",
       "Q</parameter><parameter name=\"period\">2026-03</parameter><parameter name=\"context\">c"
       "<parameter name=\"Note\">x",
       std::nullopt,
       false,
       {{"context"},
        {{"period", "2026-03"}, {"context", "c"}, {"Note", "x"}},
        "Q",
        std::nullopt,
        std::nullopt}},
      {"empty values are dropped, not swallowed",
       "Q<parameter name=\"note\"></parameter><parameter name=\"suggested_actions\">\n</parameter>",
       std::nullopt,
       false,
       {{"context"}, {}, "Q", std::nullopt, std::nullopt}},
      {"a later block replaces an earlier one",
       "Q<parameter name=\"note\">one<parameter name=\"note\">two",
       std::nullopt,
       false,
       {{"context", "note", "note"}, {}, "Q", "two", std::nullopt}},
      {"buttons placed raw",
       "Q<parameter name=\"suggested_actions\">[{\"label\": \"Yes\"}]</parameter>",
       std::nullopt,
       false,
       {{"context", "suggested_actions"}, {}, "Q", std::nullopt, "[{\"label\": \"Yes\"}]"}},
      {"buttons the call carried stand",
       "Q<parameter name=\"suggested_actions\">[{\"label\": \"Yes\"}]</parameter>",
       std::nullopt,
       true,
       {{"context"}, {}, "Q", std::nullopt, std::nullopt}},
      {"a name with a space is not note",
       "Q<parameter name=\" note\">x",
       std::nullopt,
       false,
       {{"context"}, {{" note", "x"}}, "Q", std::nullopt, std::nullopt}},
      {"marker without a name end leaves the call",
       "Q</parameter><parameter name=\"note",
       "n",
       false,
       {{}, {}, "Q</parameter><parameter name=\"note", "n", std::nullopt}},
      {"no context", std::nullopt, "n", true, {{}, {}, std::nullopt, "n", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = repair_ask_question_context(c.context, c.note, c.actions_given);
    // The fields are compared one by one, so a failure names the field that differs, and the trace
    // above adds the case.
    EXPECT_EQ(got.repaired, c.want.repaired);
    EXPECT_EQ(got.swallowed, c.want.swallowed);
    EXPECT_EQ(got.context, c.want.context);
    EXPECT_EQ(got.note, c.want.note);
    EXPECT_EQ(got.suggested_actions, c.want.suggested_actions);
  }
}

TEST(ParseSuggestedActionsJson, AllButtonsOrNothing) {
  using Buttons = std::vector<SuggestedActionParam>;
  // "[]" gives an empty list, which is not the same as nothing. The unknown member "x" is passed
  // over, and an answer of 3 leaves its button without one. A missing or non-string label, an
  // element that is no object, or text after the array makes the whole result nothing.
  const std::pair<std::string_view, std::optional<Buttons>> cases[] = {
      {R"( [{"label": "Yes"}, {"label": "No", "answer": "Not now", "x": 1}] )",
       Buttons{{"Yes", std::nullopt}, {"No", "Not now"}}},
      {R"([{"label": "Yes", "answer": 3}])", Buttons{{"Yes", std::nullopt}}},
      {R"([{"label": "Yes"}, {"answer": "no label"}])", std::nullopt},
      {R"([{"label": 1}])", std::nullopt},
      {R"(["Yes"])", std::nullopt},
      {"[]", Buttons{}},
      {R"({"label": "Yes"})", std::nullopt},
      {R"([{"label": "Yes"}] trailing)", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_suggested_actions_json(text), want) << text;
}

}  // namespace
}  // namespace tavrin::decisions
