// The question tools. `ask_question`: an agent puts one short question to the person as a
// question card in the active identity's questions folder. Every field is checked before
// anything is written, a question that repeats an open card is refused, and a close earlier card
// is named in the answer. `answer_question` and `dismiss_question` close a card by its slug.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/question_tool_params.h"
#include "mcp/tool_router.h"
#include "mcp/tool_support/tool_config.h"

namespace tavrin::mcp {

// Runs on the calling thread; the card is created under a name no other card has, never over one.
ToolOutcome run_ask_question(const McpToolServer& server, const AskQuestionParams& params);

boost::asio::awaitable<ToolOutcome> ask_question(const McpToolServer& server, AskQuestionParams params);

// The card of `slug`: the index's row of that question when its path lies under the Registry
// folder, else `<questions folder>/<slug>.md` when something stands there; either only when it
// stays in the Registry with its links followed. A slug that is not one plain file name never
// reaches the folder. -32603 with the index's message (also when the file
// exists) or "SQL prepare: {}"; -32602 "Question '{}' not found"; the questions folder's errors.
ConfigOr<std::filesystem::path> find_question_card_path(const McpToolServer& server, const std::string& slug);

// What closing a card changes: `status`, then `answered_by` and `answered_at` written raw and
// the answer double-quoted, as far as given, and a body section appended.
struct QuestionStatusChange {
  std::string status;
  std::optional<std::string> answered_by;
  std::optional<std::string> answered_at;
  std::optional<std::string> answer;
  std::optional<std::string> section;
};

// Rewrites the card under its write lock, replaced whole: -32603 "Failed to read question {}:
// {}", "question file {} has no frontmatter" (the card left as it was) or "Failed to write
// question {}: {}".
std::optional<ProtocolError> set_question_card_status(const std::filesystem::path& card,
                                                      const QuestionStatusChange& change);

// Refused for an `answered_by` of more than one line or with a control character, and for a
// payment card, whose consent only the person gives in the app. In a round (TV_COMPLETION_SENTINEL
// set) the answer is recorded as `answered_by: agent` whatever was passed.
ToolOutcome run_answer_question(const McpToolServer& server, const AnswerQuestionParams& params);
ToolOutcome run_dismiss_question(const McpToolServer& server, const DismissQuestionParams& params);

}  // namespace tavrin::mcp
