// `ask_question`: an agent puts one short question to the person as a question card in the
// active identity's questions folder. Every field is checked before anything is written, a
// question that repeats an open card is refused, and a close earlier card is named in the answer.
#pragma once

#include <string_view>

#include "mcp/question_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

extern const std::string_view kAskQuestionDescription;

// Runs on the calling thread; the card is created under a name no other card has, never over one.
ToolOutcome run_ask_question(const McpToolServer& server, const AskQuestionParams& params);

boost::asio::awaitable<ToolOutcome> ask_question(const McpToolServer& server, AskQuestionParams params);

}  // namespace tavrin::mcp
