#include "desktop/setup_facts.h"

#include <gtest/gtest.h>

namespace tavrin::desktop {
namespace {

// The reader's reason without the text position it ends with.
std::string fact_reason(const std::string& error) { return error.substr(0, error.find(" at line ")); }

TEST(SetupFacts, VoiceFact) {
  auto half = read_voice_fact(R"({"fraction":0.5})");
  ASSERT_TRUE(half && *half) << half.error();
  EXPECT_EQ((*half)->fraction, 0.5);
  EXPECT_FALSE((*half)->bytes_label);
  auto labelled = read_voice_fact(R"({"bytes_label":"12 MB of 140 MB","fraction":1,"extra":[1]})");
  ASSERT_TRUE(labelled && *labelled) << labelled.error();
  EXPECT_EQ((*labelled)->bytes_label, "12 MB of 140 MB");
  EXPECT_EQ((*labelled)->fraction, 1.0);
  EXPECT_EQ(fact_reason(read_voice_fact(R"({"bytes_label":"x"})").error()), "missing field `fraction`");
  auto none = read_voice_fact("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(SetupFacts, AnswerFactObjectsAndArrays) {
  auto origin_only = read_answer_fact(R"({"origin":"typed"})");
  ASSERT_TRUE(origin_only && *origin_only) << origin_only.error();
  EXPECT_EQ((*origin_only)->origin, "typed");
  EXPECT_FALSE((*origin_only)->text);
  EXPECT_FALSE((*origin_only)->seconds);
  EXPECT_FALSE((*origin_only)->has_clip);

  auto full = read_answer_fact(R"(["Two flats","spoken",4.5,true])");
  ASSERT_TRUE(full && *full) << full.error();
  EXPECT_EQ((*full)->text, "Two flats");
  EXPECT_EQ((*full)->seconds, 4.5);
  EXPECT_TRUE((*full)->has_clip);
  // An array may stop before `has_clip`, and only there.
  auto short_one = read_answer_fact(R"([null,"typed",null])");
  ASSERT_TRUE(short_one && *short_one) << short_one.error();
  EXPECT_FALSE((*short_one)->has_clip);

  struct Refused {
    const char* json;
    const char* reason;
  };
  const Refused refused[] = {
      {R"({"text":"x"})", "missing field `origin`"},
      {R"({"origin":"typed","origin":"spoken"})", "duplicate field `origin`"},
      {R"({"origin":"typed","has_clip":null})", "invalid type: null, expected a boolean"},
      {R"({"origin":"typed","seconds":"4"})", "invalid type: string \"4\", expected f64"},
      {R"([null,"typed"])", "invalid length 2, expected struct AnswerFact with 4 elements"},
      // More elements than members.
      {R"([null,"typed",null,false,1])", "trailing characters"},
      {R"("typed")", "invalid type: string \"typed\", expected struct AnswerFact"},
  };
  for (const Refused& r : refused) {
    auto read = read_answer_fact(r.json);
    ASSERT_FALSE(read) << r.json;
    EXPECT_EQ(fact_reason(read.error()), r.reason) << r.json;
  }
}

TEST(SetupFacts, CheckFact) {
  auto empty = read_check_fact("{}");
  ASSERT_TRUE(empty && *empty) << empty.error();
  EXPECT_FALSE((*empty)->ok);
  EXPECT_FALSE((*empty)->skipped);
  EXPECT_FALSE((*empty)->message);
  EXPECT_FALSE((*empty)->reached_daemon);
  auto array = read_check_fact(R"([false,true,"Signed out",null])");
  ASSERT_TRUE(array && *array) << array.error();
  EXPECT_EQ((*array)->ok, false);
  EXPECT_TRUE((*array)->skipped);
  EXPECT_EQ((*array)->message, "Signed out");
  EXPECT_FALSE(read_check_fact(R"({"ok":"true"})"));
  EXPECT_FALSE(read_check_fact(R"({"skipped":null})"));
  EXPECT_FALSE(read_check_fact(R"([true])"));
}

TEST(SetupFacts, TheFactsArgument) {
  auto facts = read_facts_argument(
      R"({"facts":{"mic_granted":true,"answer":{"origin":"typed","text":"A bakery"},"engine_check":{},)"
      R"("browser_check":null,"voice":{"fraction":0.25},"unknown":1},"locale":"sv"})");
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_TRUE(facts->mic_granted);
  EXPECT_EQ(facts->answer->text, "A bakery");
  EXPECT_TRUE(facts->engine_check);
  EXPECT_FALSE(facts->browser_check);
  EXPECT_EQ(facts->voice->fraction, 0.25);
  EXPECT_FALSE(facts->browser_withheld);

  EXPECT_TRUE(read_facts_argument(R"({"facts":{}})"));
  EXPECT_EQ(fact_reason(read_facts_argument(R"({"facts":{"voice":{"fraction":0.5,"fraction":0.6}}})").error()),
            "duplicate field `fraction`");
  EXPECT_EQ(fact_reason(read_facts_argument(R"({"facts":{"browser_check":{"ok":"true"}}})").error()),
            "invalid type: string \"true\", expected a boolean");
  // A plain boolean must be true or false when it is there.
  EXPECT_EQ(fact_reason(read_facts_argument(R"({"facts":{"mic_granted":null}})").error()),
            "invalid type: null, expected a boolean");
}

}  // namespace
}  // namespace tavrin::desktop
