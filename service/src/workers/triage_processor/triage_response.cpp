/*
 * Turns the model's raw answer into a verdict, derives the tasks and one overall urgency from it,
 * and judges single tasks by quality and novelty. Parsing yields a usable value even for garbage,
 * so the later steps need no error path. The overall urgency is computed from the same task list
 * that callers get, so the two cannot disagree. The quality filter and the duplicate check take
 * one task at a time and are not applied by the list function; a caller has to run them itself.
 */
#include "workers/triage_processor/triage_response.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/log.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/words.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kLog = "tavrin::workers::triage_processor";

// Must stay lower case: they are sought in lower-cased task text, where a capital would never
// match.
constexpr std::array<std::string_view, 12> kAssistantPhrases = {
    "focus solely on", "enter your email", "respond with json", "factual description", "describe this",
    "analyze the",     "you are a",        "as an ai",          "i'm an ai",           "please provide",
    "note:",           "important:"};
constexpr std::array<std::string_view, 9> kChildrensSpeech = {"kaste", "hop",     "autos", "nähdään", "papa",
                                                              "mama",  "hej hej", "titta", "kom kom"};

bool contains_any(std::string_view text, auto const& phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// One more than the spaces in the joined text, so "Buy milk today" has 2 spaces and gives 3. Empty
// text is handled apart, since it would otherwise count as one word.
std::size_t word_count(std::string_view text) {
  const std::string joined = text::join_words(text, std::numeric_limits<std::size_t>::max() - 1);
  if (joined.empty()) return 0;
  return static_cast<std::size_t>(std::count(joined.begin(), joined.end(), ' ')) + 1;
}

}  // namespace

TriageResponse parse_triage_response(std::string_view answer) {
  if (auto whole = codec::from_json_text<TriageResponse>(answer)) return std::move(*whole);
  const auto open = answer.find('{');
  const auto close = answer.rfind('}');
  // Requiring the last brace to come after the first keeps the length below from wrapping around
  // on input such as "} nothing {".
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    if (auto inner = codec::from_json_text<TriageResponse>(answer.substr(open, close - open + 1)))
      return std::move(*inner);
  }
  TV_WARN(kLog, "Triage: could not parse LLM response as JSON, treating as non-task: {}", answer);
  TriageResponse none;
  none.needs_claude = true;
  none.urgency = "someday";
  return none;
}

std::vector<ExtractedTask> triage_response_tasks(const TriageResponse& r) {
  if (!r.extracted_tasks.empty()) return r.extracted_tasks;
  if (r.is_task && !r.extracted_task.empty())
    return {ExtractedTask{r.extracted_task, r.urgency.empty() ? std::string("someday") : r.urgency}};
  return {};
}

std::string triage_overall_urgency(const TriageResponse& r) {
  const auto tasks = triage_response_tasks(r);
  // Handed back as the model wrote it, so only on this path can a word other than the three known
  // ones come out.
  if (tasks.empty()) return r.urgency.empty() ? "someday" : r.urgency;
  const auto any = [&](std::string_view u) {
    return std::any_of(tasks.begin(), tasks.end(), [&](const ExtractedTask& t) { return t.urgency == u; });
  };
  if (any("now")) return "now";
  if (any("soon")) return "soon";
  return "someday";
}

bool passes_task_filter(const ExtractedTask& task) {
  const std::string_view trimmed = text::trim(task.task);
  if (trimmed.empty()) return false;
  const std::size_t words = word_count(trimmed);
  if (words < 3) {
    TV_DEBUG(kLog, "Triage filter: rejected task with {} words: {}", words, trimmed);
    return false;
  }
  const std::string lower = text::to_lower(trimmed);
  if (contains_any(lower, kAssistantPhrases)) {
    TV_DEBUG(kLog, "Triage filter: rejected AI-like task: {}", trimmed);
    return false;
  }
  // Matching is by substring, so "hop" also hits "shop"; the limit to exactly three words lets
  // "Buy new shop supplies" through.
  if (words == 3 && contains_any(lower, kChildrensSpeech)) {
    TV_DEBUG(kLog, "Triage filter: rejected children's speech: {}", trimmed);
    return false;
  }
  return true;
}

bool is_duplicate_task(std::string_view task, const KnownTasks& known) {
  const std::string key = text::to_lower(text::trim(task));
  if (known.contains(key)) return true;
  // Short keys match only exactly, otherwise "call mom" (8 bytes) would swallow "call mom tomorrow
  // evening". The same limit is applied to each known key below, as either side may be the inner
  // one.
  if (key.size() <= 10) return false;
  return std::any_of(known.begin(), known.end(), [&](const std::string& k) {
    return k.size() > 10 && (k.find(key) != std::string::npos || key.find(k) != std::string::npos);
  });
}

std::string tasks_json_text(const std::vector<ExtractedTask>& tasks) {
  return codec::to_json_text(tasks);
}

}  // namespace tavrin::workers
