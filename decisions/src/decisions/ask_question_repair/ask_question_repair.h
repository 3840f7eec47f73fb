// Mending an `ask_question` call whose agent wrote its tool call as text and closed `context`
// with the wrong tag, so the parameters after it arrived inside `context` as blocks that each
// open with `<parameter name="x">`. The functions find those blocks, strip the closing-tag
// debris around them and hand each parameter back; they do no I/O and keep no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::decisions {

// One button of a question card.
struct SuggestedActionParam {
  std::string label;
  std::optional<std::string> answer;
  friend bool operator==(const SuggestedActionParam&, const SuggestedActionParam&) = default;
};

using NamedValue = std::pair<std::string, std::string>;

struct ParameterBlocks {
  std::string head;                // the text before the first block, cleaned
  std::vector<NamedValue> params;  // (name as written, cleaned value), in text order
  friend bool operator==(const ParameterBlocks&, const ParameterBlocks&) = default;
};

struct AskQuestionRepair {
  std::vector<std::string> repaired;  // "context", "note", "suggested_actions", as filled in
  std::vector<NamedValue> swallowed;  // blocks found but not placed, in order, names exact
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::optional<std::string> suggested_actions;  // raw text of a block, not yet parsed
  friend bool operator==(const AskQuestionRepair&, const AskQuestionRepair&) = default;
};

// The text trimmed, then without the closing tags ("</...>" on one line) that end it, one
// after the other, each with the white space before it.
std::string strip_trailing_close_tags(std::string_view text);

// The blocks of `text`; nothing when it holds no marker, or no block with a name end.
std::optional<ParameterBlocks> parse_parameter_blocks(std::string_view text);

// The call mended: `context` becomes the text before the blocks; a "note" or
// "suggested_actions" block fills that field unless the call carried it (or the value is
// empty); other blocks are swallowed. Without blocks the call comes back unchanged.
AskQuestionRepair repair_ask_question_context(const std::optional<std::string>& context,
                                              const std::optional<std::string>& note,
                                              bool suggested_actions_given);

// The buttons of a JSON array of objects with a string `label` (and a string `answer` taken
// when present); nothing when the text is not such an array.
std::optional<std::vector<SuggestedActionParam>> parse_suggested_actions_json(std::string_view text);

}  // namespace tavrin::decisions
