/*
 * Pins down the triage rules with tables of cases: tolerant parsing, the task list with its
 * urgency, the quality filter, the duplicate check, and the prompt and schema sent to the model.
 * Each table pairs an input with the expected result and prints a name or the input itself on
 * failure, so a new rule usually needs just one more row. The tests share no state and call no
 * model.
 */
#include "workers/triage_processor/triage_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workers/triage_processor/triage_prompt.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

// The fallback verdict spelled out by hand rather than taken from the parser, so that a change to
// the fallback makes the cases below fail.
TriageResponse non_task() {
  TriageResponse r;
  r.needs_claude = true;
  r.urgency = "someday";
  return r;
}

TEST(TriageResponseTest, AnswersAreReadTolerantly) {
  TriageResponse two_tasks;
  two_tasks.is_task = true;
  two_tasks.life_domains = {"Health"};
  two_tasks.extracted_tasks = {{"Call the dentist tomorrow", "now"}, {"Buy new shop supplies", "soon"}};
  // The unknown key "extra" at the end must be ignored, not turn the whole answer into a fallback.
  const std::string two_tasks_json =
      R"({"is_task":true,"needs_claude":false,"life_domains":["Health"],"extracted_tasks":[{"task":"Call the dentist tomorrow","urgency":"now"},{"task":"Buy new shop supplies","urgency":"soon"}],"extra":1})";
  // Only two fields are set, because the older answer below leaves out the rest and they must come
  // back as defaults, with needs_claude false.
  TriageResponse old_form;
  old_form.is_task = true;
  old_form.extracted_task = "Call the bank about the loan";

  // The rows up to the older form must parse; the others must end in the fallback. A missing or
  // wrongly typed is_task and a repeated key are valid JSON text and still refused, since guessing
  // there could invent a task or lose one.
  struct Case {
    const char* name;
    std::string answer;
    TriageResponse expected;
  } cases[] = {
      {"whole answer", two_tasks_json, two_tasks},
      {"prose around it", "Sure! Here it is:\n" + two_tasks_json + "\nHope that helps.", two_tasks},
      {"older single-task form", R"({"is_task": true, "extracted_task": "Call the bank about the loan"})",
       old_form},
      {"is_task missing", R"({"needs_claude": false})", non_task()},
      {"is_task as a string", R"({"is_task": "false"})", non_task()},
      {"key given twice", R"({"is_task": true, "is_task": false})", non_task()},
      {"braces the wrong way round", "} nothing {", non_task()},
      {"empty", "", non_task()},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_triage_response(c.answer), c.expected) << c.name;
}

TEST(TriageResponseTest, TasksAndOverallUrgency) {
  struct Case {
    const char* name;
    TriageResponse response;
    std::vector<ExtractedTask> tasks;
    const char* urgency;
  };
  // Arguments are the is_task flag, the task list, the older single task and the answer's own
  // urgency; needs_claude stays false, as neither function under test looks at it.
  auto make = [](bool is_task, std::vector<ExtractedTask> list, std::string single, std::string urgency) {
    TriageResponse r;
    r.is_task = is_task;
    r.extracted_tasks = std::move(list);
    r.extracted_task = std::move(single);
    r.urgency = std::move(urgency);
    return r;
  };
  // In the "Now" row the answer's own urgency is "now" and still loses: once there is a task, only
  // task urgencies count, and "Now" with a capital equals none of the known words. The two
  // non-task rows differ because is_task gates the single task but not the list.
  const Case cases[] = {
      {"now beats soon",
       make(true, {{"a b c", "soon"}, {"d e f", "now"}}, "", ""),
       {{"a b c", "soon"}, {"d e f", "now"}},
       "now"},
      {"soon beats someday",
       make(true, {{"a b c", "someday"}, {"d e f", "soon"}}, "", ""),
       {{"a b c", "someday"}, {"d e f", "soon"}},
       "soon"},
      {"other words count as someday",
       make(true, {{"a b c", "Now"}}, "", "now"),
       {{"a b c", "Now"}},
       "someday"},
      {"single task without urgency",
       make(true, {}, "Call the bank about the loan", ""),
       {{"Call the bank about the loan", "someday"}},
       "someday"},
      {"single task of a non-task answer", make(false, {}, "Call the bank", "soon"), {}, "soon"},
      {"list of a non-task answer is kept",
       make(false, {{"a b c", "asap"}}, "", ""),
       {{"a b c", "asap"}},
       "someday"},
      {"nothing at all", make(false, {}, "", ""), {}, "someday"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(triage_response_tasks(c.response), c.tasks) << c.name;
    EXPECT_EQ(triage_overall_urgency(c.response), c.urgency) << c.name;
  }
  // The quotes inside the first task check that text is escaped on its way into JSON.
  EXPECT_EQ(tasks_json_text({{"Call \"mom\"", "now"}, {"b", "soon"}}),
            R"([{"task":"Call \"mom\"","urgency":"now"},{"task":"b","urgency":"soon"}])");
}

TEST(TriageResponseTest, QualityFilter) {
  // Kept and dropped rows come in near pairs: one more word saves "Buy new shop supplies". The
  // last row has a tab and an ideographic space between words and must count four words, not two.
  const std::pair<const char*, bool> cases[] = {
      {"Call mom", false},
      {"   ", false},
      {"Buy shop supplies", false},  // three words holding "hop"
      {"Buy new shop supplies", true},
      {"Please provide the quarterly report", false},
      {"Note: buy milk today", false},
      {"Tell mama about Tuesday", true},  // children's words only count in three-word tasks
      {"hej hej friend", false},
      {"Send\tbiography\u3000to Ellund", true},
  };
  // The urgency is a filler; the filter reads only the task text.
  for (const auto& [task, keep] : cases) EXPECT_EQ(passes_task_filter({task, "soon"}), keep) << task;
}

TEST(TriageResponseTest, DuplicatesAgainstTheInbox) {
  // Stored already trimmed and lower-cased, as the check normalises the new task but not the known
  // ones.
  const KnownTasks known = {"call the plumber about the leak", "call mom"};
  // The second row is a new key inside a known one, the third a known key inside the new one.
  // "Roof" instead of "leak" breaks both directions, although most of the text is the same.
  const std::pair<const char*, bool> cases[] = {
      {"Call The Plumber About The Leak", true},
      {"the plumber about the leak", true},
      {"Call the plumber about the leak today", true},
      {"Call the plumber about the roof", false},
      {"Call mom tomorrow evening", false},  // "call mom" is too short to match inside
      {"  CALL MOM ", true},
  };
  for (const auto& [task, duplicate] : cases) EXPECT_EQ(is_duplicate_task(task, known), duplicate) << task;
}

TEST(TriageResponseTest, PromptSuffixAndSchema) {
  const std::string qwen = triage_prompt("I need to call the dentist", "Health, Work", "qwen3:4b");
  EXPECT_TRUE(qwen.ends_with("Respond with JSON only. /no_think"));
  EXPECT_THAT(
      qwen,
      HasSubstr(
          "Text to analyze:\n\"I need to call the dentist\"\n\nAvailable life domains: [Health, Work]\n"));
  EXPECT_TRUE(triage_prompt("x", "", "llama3.2").ends_with("Respond with JSON only."));
  // The model name is compared case-sensitively, so a capital Q gets no suffix.
  EXPECT_TRUE(triage_prompt("x", "", "Qwen3").ends_with("Respond with JSON only."));

  // The library's default object type sorts its keys, so "properties" comes before "type" here
  // whatever order the schema was built in; the "required" and "enum" arrays keep theirs.
  EXPECT_EQ(
      triage_schema().dump(),
      R"({"properties":{"extracted_tasks":{"items":{"properties":{"task":{"type":"string"},"urgency":{"enum":["now","soon","someday"],"type":"string"}},"required":["task","urgency"],"type":"object"},"type":"array"},"is_task":{"type":"boolean"},"life_domains":{"items":{"type":"string"},"type":"array"},"needs_claude":{"type":"boolean"}},"required":["is_task","needs_claude","life_domains","extracted_tasks"],"type":"object"})");
}

}  // namespace
}  // namespace tavrin::workers
