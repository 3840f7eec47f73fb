/*
 * Wraps blocking session and engine calls as coroutines for asynchronous callers. Each coroutine
 * keeps its arguments in its own frame, builds a job that refers to them and returns what
 * spawn_blocking_and_wait gives back. Where the result is nested, the job wraps the call's own
 * result with std::in_place, which keeps a refused launch apart from a job that failed itself.
 */
#include "integrations/agents/session_tasks.h"

#include <fmt/format.h>

#include "integrations/agents/agent_logout.h"
#include "integrations/agents/interactive_session.h"
#include "integrations/agents/review_notes.h"
#include "integrations/agents/round_launch.h"
#include "services/home_guard/engine_sandbox.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::integrations::agents {

// Every task below names its job before awaiting it and captures by reference: g++ 12 destroys
// a lambda temporary of an awaiting statement twice, and the frame outlives the await.

std::string_view support_round_kind(SupportRound round) {
  switch (round) {
    case SupportRound::browser_verify:
      return "browser-verify";
    case SupportRound::troubleshoot:
      return "troubleshoot";
    case SupportRound::report_follow_up:
      return "report-follow-up";
  }
  // Reached only by a value outside the enumerators; with no default label, the compiler can warn
  // when a new round lacks its case.
  return "browser-verify";
}

boost::asio::awaitable<Result<Result<std::string>>> start_support_round(SupportRound round,
                                                                        std::string claude_program,
                                                                        std::string prompt,
                                                                        std::filesystem::path vault) {
  const std::string kind(support_round_kind(round));
  auto job = [&] {
    return Result<Result<std::string>>(std::in_place,
                                       start_round_session(claude_program, kind, prompt, vault));
  };
  co_return co_await utils::spawn_blocking_and_wait(std::move(job));
}

boost::asio::awaitable<Result<Result<std::string>>> open_person_session(SessionStartRequest request,
                                                                        std::optional<std::string> note) {
  auto job = [&]() -> Result<Result<std::string>> {
    // Only a missing note picks the new session: a note that is present but empty still goes to
    // route_review_note.
    if (!note)
      return Result<Result<std::string>>(std::in_place, start_interactive_session("", request.vault));
    return Result<Result<std::string>>(std::in_place, route_review_note(request, std::move(*note)));
  };
  co_return co_await utils::spawn_blocking_and_wait(std::move(job));
}

// With a single Result layer, a program that could not start and a job that failed both arrive as
// a plain error.
boost::asio::awaitable<Result<platform::ChildResult>> agent_logout_task(std::string program) {
  auto job = [&] { return run_agent_logout(program); };
  co_return co_await utils::spawn_blocking_and_wait(std::move(job));
}

boost::asio::awaitable<Result<platform::ChildResult>> codex_logout_task(std::string program) {
  auto job = [&] { return run_codex_logout(program); };
  co_return co_await utils::spawn_blocking_and_wait(std::move(job));
}

boost::asio::awaitable<Result<void>> send_answer_task(std::string session, std::string note) {
  auto job = [&] { return new_session_host()->send_answer(session, note); };
  co_return co_await utils::spawn_blocking_and_wait(std::move(job));
}

boost::asio::awaitable<Result<Result<platform::ChildResult>>> run_agent_command(
    std::vector<std::string> argv, std::filesystem::path folder, std::chrono::milliseconds limit,
    CommandEnv env) {
  platform::ChildSpec spec;
  if (!folder.empty()) spec.working_dir = folder;
  spec.env = std::move(env);
  // A command that reads its input gets end of file at once instead of waiting until the limit.
  spec.in = platform::Stream::null_device;
  spec.time_limit = limit;
  // The time limit is part of spec and so covers run_child alone, not the sandbox preparation
  // before it. The empty check guards front(), which is undefined on an empty vector.
  auto job = [&spec, &argv, &folder] {
    // In the agents' sandbox like every engine run, or not at all.
    auto sandboxed = services::sandboxed_run_argv(client::SandboxedRun::engine_run, argv, folder,
                                                  fmt::format("`{}`", argv.empty() ? "" : argv.front()));
    if (!sandboxed)
      return Result<Result<platform::ChildResult>>(std::in_place, fail(std::move(sandboxed.error())));
    // Filled from the sandboxed form alone, so the plain argv never reaches run_child.
    spec.argv = std::move(*sandboxed);
    return Result<Result<platform::ChildResult>>(std::in_place, platform::run_child(spec));
  };
  co_return co_await utils::spawn_blocking_and_wait(std::move(job));
}

}  // namespace tavrin::integrations::agents
