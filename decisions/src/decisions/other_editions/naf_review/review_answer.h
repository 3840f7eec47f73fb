// A review pass's final message turned into a checked review outcome. The pass ends its work
// with a JSON object listing what it checked and what it doubts, somewhere in free text: after
// prose, inside a fenced block, or after an example object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "decisions/other_editions/naf_review/tool_answer_records.h"

namespace tavrin::decisions {

struct ReviewOutcome {
  std::string verdict;  // "ok" without doubts, else "doubts"
  std::vector<Checked> checked;
  std::vector<Doubt> doubts;
  friend bool operator==(const ReviewOutcome&, const ReviewOutcome&) = default;
};

// The byte offset of the pass's answer object: of the "{" positions tried from the last, the
// first where one JSON value reads (text after it ignored) and is an object with a `checked`
// or a `doubts` member. None when no position gives one.
std::optional<std::size_t> find_pass_answer(std::string_view answer);

// The outcome of the answer, or the sentence that says why it is no review: no answer object,
// an object that does not read as a pass answer, nothing checked, a source that is no
// citation, or a doubt without its line or its reason.
Result<ReviewOutcome> read_pass_output(std::string_view answer);

}  // namespace tavrin::decisions
