/*
 * Checks how a review pass's answer is found in free text and judged. A table covers the chosen
 * object and the refusals, each with its full message. A second test builds random texts and
 * compares the code with a plain search that uses a general JSON parser, first on the offset
 * found, then on the records read or the fault given.
 */
#include "decisions/other_editions/naf_review/review_answer.h"

#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "decisions/other_editions/naf_records/citation.h"

namespace tavrin::decisions {
namespace {

// The smallest answer that passes. It goes into the cases as a format argument, so its braces need
// no doubling, unlike those written in the format strings themselves.
constexpr std::string_view kOneChecked =
    R"({"checked":[{"what":"price","source":"file: prices.md"}],"doubts":[]})";

TEST(ReadPassOutput, FindsTheAnswerInFreeText) {
  const ReviewOutcome one_checked{"ok", {{"price", "file: prices.md"}}, {}};
  const ReviewOutcome doubted{
      "doubts",
      {{"date", "said: Ana"}},
      {{"Open Monday", "the shop is closed on Mondays", "url: acme.se (read 2025-06-01)"}}};
  struct Case {
    std::string_view name;
    std::string answer;
    Result<ReviewOutcome> outcome;
  };
  // The search runs from the last `{`, so an example object earlier in the text is never reached.
  // With `{"note":{"x":1}}` at the end, both of its braces are tried and rejected, then the inner
  // object around `what`, and at last the outer one that has `checked`. An object with `doubts`
  // alone is still found, and is then refused because nothing was checked. Where a citation is at
  // fault, the expected error comes from parse_citation itself, so its wording is not fixed here.
  const Case cases[] = {
      {"prose around it", fmt::format("I looked at it.\n{}\nThanks!", kOneChecked), one_checked},
      {"a fenced block", fmt::format("Done:\n```json\n{}\n```\n", kOneChecked), one_checked},
      {"an example first, then the real one",
       fmt::format("Form: {{\"checked\":[],\"doubts\":[]}} Here it is: {}", kOneChecked), one_checked},
      {"the last object has neither member", fmt::format("{} and {{\"note\":{{\"x\":1}}}}", kOneChecked),
       one_checked},
      {"a broken last object", fmt::format("{} then {{\"checked\": [", kOneChecked), one_checked},
      {"doubts", R"j({"doubts":[{"about":"Open Monday","why":"the shop is closed on Mondays",
         "source":"url: acme.se (read 2025-06-01)"}],"checked":[{"what":"date","source":"said: Ana"}]} done)j",
       doubted},
      {"no object", "All good, nothing to report.",
       fail(ErrorKind::malformed,
            "the review pass gave no answer (a JSON object with `checked` and `doubts`)")},
      {"objects without the members", R"({"a":1} {"b":{"c":2}})",
       fail(ErrorKind::malformed,
            "the review pass gave no answer (a JSON object with `checked` and `doubts`)")},
      {"no checked member", R"(Result: {"doubts":[]})",
       fail(ErrorKind::malformed, "the review pass checked nothing, so it is not a review")},
      {"a repeated member", R"({"checked":[],"checked":[{"what":"a","source":"said: x"}]})",
       fail(ErrorKind::malformed, "the review pass's answer could not be read: duplicate field `checked`")},
      {"a wrong shape", R"({"checked":"all"})",
       fail(ErrorKind::malformed,
            "the review pass's answer could not be read: invalid type: string \"all\", expected a sequence")},
      {"a doubt without why",
       R"({"checked":[{"what":"a","source":"said: x"}],"doubts":[{"about":"x","source":"said: x"}]})",
       fail(ErrorKind::malformed, "the review pass's answer could not be read: missing field `why`")},
      {"a checked item without a citation", R"({"checked":[{"what":"price","source":"my memory"}]})",
       fail(parse_citation("my memory").error().context("checked `price`"))},
      {"a doubt without a citation",
       R"({"checked":[{"what":"a","source":"said: x"}],"doubts":[{"about":"Open Monday","why":"w","source":""}]})",
       fail(parse_citation("").error().context("doubt about Open Monday"))},
      {"a blank about",
       R"({"checked":[{"what":"a","source":"said: x"}],"doubts":[{"about":"  ","why":"w","source":"said: x"}]})",
       fail(ErrorKind::malformed, "a doubt must quote the line it is about and say why")},
      {"a blank why",
       R"({"checked":[{"what":"a","source":"said: x"}],"doubts":[{"about":"a","why":"\n","source":"said: x"}]})",
       fail(ErrorKind::malformed, "a doubt must quote the line it is about and say why")},
  };
  for (const Case& c : cases) EXPECT_EQ(read_pass_output(c.answer), c.outcome) << c.name;
}

// The plain way to find the answer: a full JSON parser tried at every "{" from the last, reading
// one value and leaving the rest of the text unread.
std::optional<std::size_t> reference_answer(std::string_view answer) {
  // The test comes before the decrement, so the body sees the last index down to 0, and an empty
  // answer skips the loop without wrapping round.
  for (std::size_t at = answer.size(); at-- > 0;) {
    if (answer[at] != '{') continue;
    nlohmann::json value;
    // The `false` turns exceptions off; a broken text then makes sax_parse return false.
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(value, false);
    const std::string_view rest = answer.substr(at);
    // The final `false` lifts the demand that the input end after the value, so trailing prose is
    // allowed as it is in find_pass_answer.
    if (!nlohmann::json::sax_parse(rest.begin(), rest.end(), &sax, nlohmann::json::input_format_t::json,
                                   false))
      continue;
    // Only top-level members count, but inner objects are tried first: in `{"note":{"checked":1}}`
    // the answer is the inner object at offset 8.
    if (value.is_object() && (value.contains("checked") || value.contains("doubts"))) return at;
  }
  return std::nullopt;
}

TEST(ReadPassOutput, AgreesWithAPlainSearchOnRandomAnswers) {
  // Single braces are listed twice so that they are drawn more often. Some strings hold braces,
  // since a `{` inside a string is also tried as a start, and the whole answers make sure that
  // some rounds find one.
  const std::string_view pieces[] = {
      "{",
      "}",
      "{",
      "}",
      "[",
      "]",
      ":",
      ",",
      " ",
      "\n",
      "\"",
      "\\",
      "\"checked\"",
      "\"doubts\"",
      "\"what\"",
      "\"x\"",
      "\"a{b}\"",
      "\"q\\\"{\"",
      "1",
      "-2.5",
      "true",
      "null",
      "tru",
      "ok",
      "```json\n",
      "Here it is: ",
      R"({"checked":[{"what":"a","source":"said: x"}]})",
      R"({"doubts":[]})",
      R"({"checked":[],"doubts":[]})",
      R"({"note":{"checked":1}})",
      R"({"checked":[{"what":"}{","source":"said: {"}]})",
  };
  // A fixed seed repeats the same texts on every run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20251217);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string answer;
    for (int n = length(random); n > 0; --n) answer += pieces[pick(random)];
    const auto found = find_pass_answer(answer);
    // An assertion, because the rest of the round reads from this offset and means nothing if the
    // two searches disagree.
    ASSERT_EQ(found, reference_answer(answer)) << answer;
    const auto outcome = read_pass_output(answer);
    if (!found) {
      EXPECT_EQ(outcome.error().to_string(),
                "the review pass gave no answer (a JSON object with `checked` and `doubts`)");
      continue;
    }
    // The records read from the parser's value must be the ones read from the text, apart from a
    // repeated member, which only the text shows.
    nlohmann::json value;
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(value, false);
    const std::string_view rest = std::string_view(answer).substr(*found);
    // The result can be ignored: the reference has just read a whole value at this same offset.
    nlohmann::json::sax_parse(rest.begin(), rest.end(), &sax, nlohmann::json::input_format_t::json, false);
    const auto expected = read_tool_answer<PassOutput>(value);
    const std::string unread = "the review pass's answer could not be read: ";
    // Four endings are told apart: an outcome, a repeated member, another reading fault, and a
    // refusal after reading. The repeated member has to be tested before the general prefix it
    // shares, because the parser's value may read well in that case and the next branch would
    // demand that it fail.
    if (outcome) {
      ASSERT_TRUE(expected.has_value()) << answer;
      EXPECT_EQ(outcome->checked, expected->checked) << answer;
      EXPECT_EQ(outcome->doubts, expected->doubts) << answer;
    } else if (outcome.error().to_string().starts_with(unread + "duplicate field")) {
      continue;
    } else if (outcome.error().to_string().starts_with(unread)) {
      ASSERT_FALSE(expected.has_value()) << answer;
      EXPECT_EQ(outcome.error().to_string(), unread + expected.error().to_string()) << answer;
    } else {
      // What is left are refusals after a good reading, such as nothing checked or a source that
      // is no citation, so the parser's value must read as well.
      EXPECT_TRUE(expected.has_value()) << answer;
    }
  }
}

}  // namespace
}  // namespace tavrin::decisions
