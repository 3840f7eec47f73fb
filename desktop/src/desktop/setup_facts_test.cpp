/*
 * Pins down how strictly the page's facts are decoded, always through read_facts_argument. Most
 * cases wrap a single fact with facts_with, then either look at the decoded members or compare the
 * refusal text that fact_reason cuts down. The last test reads a whole argument, with several
 * facts and a neighbouring key.
 */
#include "desktop/setup_facts.h"

#include <gtest/gtest.h>

namespace tavrin::desktop {
namespace {

// The facts argument holding `member` as `json`.
Result<Facts> facts_with(std::string_view member, std::string_view json) {
  // For `voice` and `null` this gives `{"facts":{"voice":null}}`. The value goes in as raw text,
  // so a test can send what a JSON builder could not, such as a member given twice.
  return read_facts_argument(std::string(R"({"facts":{")") + std::string(member) + "\":" + std::string(json) +
                             "}}");
}

// The reader's reason without the text position it ends with.
std::string fact_reason(const Result<Facts>& read) {
  // A reason without ` at line ` comes back whole, because find then returns npos and substr takes
  // everything. An unexpected success yields `read`, which matches none of the expected reasons.
  return read ? "read" : read.error().to_string().substr(0, read.error().to_string().find(" at line "));
}

TEST(SetupFacts, VoiceFact) {
  auto half = facts_with("voice", R"({"fraction":0.5})");
  ASSERT_TRUE(half && half->voice) << fact_reason(half);
  EXPECT_EQ(half->voice->fraction, 0.5);
  EXPECT_FALSE(half->voice->bytes_label);
  // Members may come in any order, the unknown `extra` is passed over, and the whole number 1 is
  // accepted as a fraction.
  auto labelled = facts_with("voice", R"({"bytes_label":"12 MB of 140 MB","fraction":1,"extra":[1]})");
  ASSERT_TRUE(labelled && labelled->voice) << fact_reason(labelled);
  EXPECT_EQ(labelled->voice->bytes_label, "12 MB of 140 MB");
  EXPECT_EQ(labelled->voice->fraction, 1.0);
  EXPECT_EQ(fact_reason(facts_with("voice", R"({"bytes_label":"x"})")), "missing field `fraction`");
  // A whole fact of null is none.
  auto none = facts_with("voice", "null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->voice);
}

TEST(SetupFacts, AnswerFactObjectsAndArrays) {
  auto origin_only = facts_with("answer", R"({"origin":"typed"})");
  ASSERT_TRUE(origin_only && origin_only->answer) << fact_reason(origin_only);
  EXPECT_EQ(origin_only->answer->origin, "typed");
  EXPECT_FALSE(origin_only->answer->text);
  EXPECT_FALSE(origin_only->answer->seconds);
  EXPECT_FALSE(origin_only->answer->has_clip);

  // The array order is text, origin, seconds, has_clip.
  auto full = facts_with("answer", R"(["Two flats","spoken",4.5,true])");
  ASSERT_TRUE(full && full->answer) << fact_reason(full);
  EXPECT_EQ(full->answer->text, "Two flats");
  EXPECT_EQ(full->answer->seconds, 4.5);
  EXPECT_TRUE(full->answer->has_clip);
  // An array may stop before `has_clip`, and only there.
  auto short_one = facts_with("answer", R"([null,"typed",null])");
  ASSERT_TRUE(short_one && short_one->answer) << fact_reason(short_one);
  EXPECT_FALSE(short_one->answer->has_clip);

  // Null is accepted for `text` and `seconds` but not for the boolean `has_clip`. In
  // `[null,"typed"]` the missing value is `seconds` at index 2, hence `invalid length 2`.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"text":"x"})", "missing field `origin`"},
      {R"({"origin":"typed","origin":"spoken"})", "duplicate field `origin`"},
      {R"({"origin":"typed","has_clip":null})", "invalid type: null, expected a boolean"},
      {R"({"origin":"typed","seconds":"4"})", "invalid type: string \"4\", expected f64"},
      {R"([null,"typed"])", "invalid length 2, expected struct AnswerFact with 4 elements"},
      // More elements than members.
      {R"([null,"typed",null,false,1])", "trailing characters"},
      {R"("typed")", "invalid type: string \"typed\", expected struct AnswerFact"},
  };
  for (const auto& [json, reason] : refused)
    EXPECT_EQ(fact_reason(facts_with("answer", json)), reason) << json;
}

TEST(SetupFacts, CheckFact) {
  // An empty object is still a fact: the check is present and has nothing set, unlike a check
  // given as null.
  auto empty = facts_with("engine_check", "{}");
  ASSERT_TRUE(empty && empty->engine_check) << fact_reason(empty);
  EXPECT_FALSE(empty->engine_check->ok);
  EXPECT_FALSE(empty->engine_check->skipped);
  EXPECT_FALSE(empty->engine_check->message);
  EXPECT_FALSE(empty->engine_check->reached_daemon);
  // The array order is ok, skipped, message, reached_daemon.
  auto array = facts_with("browser_check", R"([false,true,"Signed out",null])");
  ASSERT_TRUE(array && array->browser_check) << fact_reason(array);
  // Compared with false and not just tested for falsehood, since an absent `ok` is a different
  // answer from a false one.
  EXPECT_EQ(array->browser_check->ok, false);
  EXPECT_TRUE(array->browser_check->skipped);
  EXPECT_EQ(array->browser_check->message, "Signed out");
  EXPECT_EQ(fact_reason(facts_with("browser_check", R"({"ok":"true"})")),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(fact_reason(facts_with("engine_check", R"({"skipped":null})")),
            "invalid type: null, expected a boolean");
  // The length named is the index of the first missing member, counting the defaulted `skipped`.
  EXPECT_EQ(fact_reason(facts_with("engine_check", "[true]")),
            "invalid length 2, expected struct CheckFact with 4 elements");
}

TEST(SetupFacts, TheFactsArgument) {
  // `locale` stands beside `facts` and `unknown` inside it; neither disturbs the reading.
  auto facts = read_facts_argument(
      R"({"facts":{"mic_granted":true,"answer":{"origin":"typed","text":"A bakery"},"engine_check":{},)"
      R"("browser_check":null,"voice":{"fraction":0.25},"unknown":1},"locale":"sv"})");
  ASSERT_TRUE(facts) << facts.error().to_string();
  EXPECT_TRUE(facts->mic_granted);
  EXPECT_EQ(facts->answer->text, "A bakery");
  EXPECT_TRUE(facts->engine_check);
  EXPECT_FALSE(facts->browser_check);
  EXPECT_EQ(facts->voice->fraction, 0.25);
  // A plain boolean that is not sent reads as false.
  EXPECT_FALSE(facts->browser_withheld);

  EXPECT_TRUE(read_facts_argument(R"({"facts":{}})"));
  EXPECT_EQ(fact_reason(read_facts_argument(R"({"facts":{"voice":{"fraction":0.5,"fraction":0.6}}})")),
            "duplicate field `fraction`");
  // A plain boolean must be true or false when it is there.
  EXPECT_EQ(fact_reason(facts_with("mic_granted", "null")), "invalid type: null, expected a boolean");
}

}  // namespace
}  // namespace tavrin::desktop
