// The last few things an unattended agent said or did, read from the end of its engine's
// transcript (JSON lines of Claude Code or the Codex CLI), and the one-line texts they show as.
// Pure text work: the caller reads the file's tail and hands it in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/other_editions/naf_review/tool_answer_records.h"
#include "models/app_features.h"

namespace tavrin::integrations::agents {

using decisions::Message;

using models::AgentHarnessKind;

// "claude" or "codex" exactly; anything else gives nothing.
std::optional<AgentHarnessKind> harness_kind_from_name(std::string_view name);

// At most `max_messages` messages ("said" for the agent's text, "tool" for a tool call), oldest
// first, each clipped to `max_chars` and never empty, taken from the last lines of `transcript`.
// Lines that are not JSON objects (such as a first line cut off by the caller's window) and
// lines of other kinds are passed over; lines before the ones needed are never parsed. Each
// message carries its line's "timestamp" as Unix seconds when it reads.
std::vector<Message> transcript_tail(AgentHarnessKind kind, std::string_view transcript,
                                     std::size_t max_messages, std::size_t max_chars);

// "<tool>: <detail>" where the detail is the input's command, path, pattern, query, ... (the
// first that is a string), its "command" array joined, the first line of a string input or the
// first string member by name; the tool name alone when there is none or it is blank.
std::string tool_call_summary(std::string_view tool, const nlohmann::json& input);

}  // namespace tavrin::integrations::agents
