// The triage model's verdict on one note's text and the rules applied to it: reading the answer
// tolerantly, the task list, the overall urgency, the quality filter that drops fragments and
// assistant-like phrases, and the duplicate check against the inbox. Pure functions.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"

namespace tavrin::workers {

struct ExtractedTask {
  std::string task;
  std::string urgency;  // the model is told "now", "soon" or "someday"
  friend bool operator==(const ExtractedTask&, const ExtractedTask&) = default;
};
template <class V>
void describe(V& v, ExtractedTask& r) {
  v.record("ExtractedTask");
  v(codec::field("task", r.task));
  v(codec::field("urgency", r.urgency));
}

struct TriageResponse {
  bool is_task = false;
  bool needs_claude = false;
  std::vector<std::string> life_domains;
  std::vector<ExtractedTask> extracted_tasks;
  std::string urgency;         // the older single-task form, still read
  std::string extracted_task;  // likewise
  friend bool operator==(const TriageResponse&, const TriageResponse&) = default;
};
template <class V>
void describe(V& v, TriageResponse& r) {
  v.record("TriageResponse");
  v(codec::field("is_task", r.is_task));
  v(codec::field("needs_claude", r.needs_claude).or_default());
  v(codec::field("life_domains", r.life_domains).or_default());
  v(codec::field("extracted_tasks", r.extracted_tasks).or_default());
  v(codec::field("urgency", r.urgency).or_default());
  v(codec::field("extracted_task", r.extracted_task).or_default());
}

// The answer as a whole, else its text from the first "{" to the last "}", else (with a
// warning) the non-task answer: not a task, needs_claude true, urgency "someday". Never fails.
TriageResponse parse_triage_response(std::string_view answer);

// `extracted_tasks` when not empty; else the single `extracted_task` of a task answer, with its
// urgency or "someday"; else none.
std::vector<ExtractedTask> triage_response_tasks(const TriageResponse& response);

// "now" when any task is "now", else "soon" when any is "soon", else "someday"; without tasks the
// answer's own urgency, or "someday". Exact, case-sensitive comparisons.
std::string triage_overall_urgency(const TriageResponse& response);

// False for blank tasks, fewer than three words, assistant-like phrases, and three-word
// children's speech (debug lines say which).
bool passes_task_filter(const ExtractedTask& task);

// The inbox's known task keys: trimmed, lower-cased task texts.
using KnownTasks = std::set<std::string, std::less<>>;

// The same key, or (both longer than 10 bytes) one key inside the other.
bool is_duplicate_task(std::string_view task, const KnownTasks& known);

// [{"task":..,"urgency":..},...] without blanks.
std::string tasks_json_text(const std::vector<ExtractedTask>& tasks);

}  // namespace tavrin::workers
