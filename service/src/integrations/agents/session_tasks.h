// The slow session operations as tasks for asynchronous callers (HTTP handlers, self-checks,
// workers). Each task runs one blocking operation on the blocking pool and hands its result back
// unchanged; the awaiting task is suspended, not blocked. Inputs are taken by value, so the
// caller's copies may go at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "integrations/agents/session_host.h"
#include "platform/child_process.h"

namespace tavrin::integrations::agents {

// The rounds the support checks start, each with a fixed kind in its session name.
enum class SupportRound {
  browser_verify,    // "browser-verify": the browser self-test
  troubleshoot,      // "troubleshoot": a person watches it, so it gets no unattended marker
  report_follow_up,  // "report-follow-up": the bug-report follow-up
};
std::string_view support_round_kind(SupportRound round);

// Starts the round with `prompt` in `vault`. The outer error is the task's own failure (callers
// answer it as a lost join), the inner one the launch's error; otherwise the session name.
boost::asio::awaitable<Result<Result<std::string>>> start_support_round(SupportRound round,
                                                                        std::string claude_program,
                                                                        std::string prompt,
                                                                        std::filesystem::path vault);

// A person's own session on request. Without a note: a new interactive session for the
// request's vault. With one: the note goes to the busy round or a new interactive session
// (review_notes.h). The receiving session's name, or the start's error; the outer error is the
// task's own failure (its job threw or was dropped), which callers report apart.
boost::asio::awaitable<Result<Result<std::string>>> open_person_session(SessionStartRequest request,
                                                                        std::optional<std::string> note);

// The engines' sign-outs ("<program> auth logout", "<program> logout"; agent_logout.h): how the
// program ended, or the error that it could not be started.
boost::asio::awaitable<Result<platform::ChildResult>> agent_logout_task(std::string program);
boost::asio::awaitable<Result<platform::ChildResult>> codex_logout_task(std::string program);

// A person's note typed into a live session through a new session host (its `send_answer`),
// so the activity watch judges whether the agent reacted. The typing's error otherwise.
boost::asio::awaitable<Result<void>> send_answer_task(std::string session, std::string note);

using CommandEnv = std::vector<std::pair<std::string, std::string>>;

// Runs the engine command `argv` (no shell) in the agents' sandbox, starting in `folder` (empty:
// the service's own), with `env` over the service's environment, no standard input and both
// outputs collected, and ends it with its whole process group once it outlives `limit`. The outer
// error is the task's own failure, the inner one the refusal to run it: the sandbox cannot run
// here (unavailable, with the reason) or the operating system would not start the program; a
// non-zero exit is no error.
boost::asio::awaitable<Result<Result<platform::ChildResult>>> run_agent_command(
    std::vector<std::string> argv, std::filesystem::path folder, std::chrono::milliseconds limit,
    CommandEnv env = {});

}  // namespace tavrin::integrations::agents
