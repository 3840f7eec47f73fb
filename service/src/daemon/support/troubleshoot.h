// What the troubleshooting routes hand the agent: which engine runs, the three prompts (the
// watched troubleshooting session, the one-shot summary of the logs and the unattended follow-up
// of a report), the summary's command line, and how the summary's run becomes the reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "platform/child_process.h"

namespace tavrin::daemon::support {

inline constexpr std::size_t kTroubleshootLogLines = 200;
inline constexpr std::chrono::seconds kSummaryTimeLimit{90};
inline constexpr std::string_view kNoLaunchNote = "(user did not write a specific problem description)";
inline constexpr std::string_view kNoSummaryDescription = "(the user did not describe the problem)";
inline constexpr std::string_view kNoFollowUpDescription = "(the person did not describe the problem)";
inline constexpr std::string_view kNoScreen = "the app";
inline constexpr std::string_view kStatsUnreadable = "(couldn't read registry index)";

// The configured engine's program name and the name people know it by.
struct EngineNames {
  std::string program;  // "claude" or "codex"
  std::string display;  // "Claude Code" or "Codex"
};
EngineNames engine_names_for(bool codex);
// Codex's when the configuration loads and chooses it, else Claude Code's. Blocking.
EngineNames agent_engine_names();

// What the watched troubleshooting session starts from.
struct LaunchPromptFacts {
  std::string now;    // the current time, RFC 3339 in UTC with "+00:00"
  std::string stamp;  // the same time as "%Y%m%d-%H%M%S", for the report file's name
  std::string app;    // the app's display name
  std::string note;   // the person's words, or kNoLaunchNote
  std::string app_log;
  std::string daemon_log;
  std::string stats;  // the index snapshot, or kStatsUnreadable
  std::filesystem::path vault;
};
std::string troubleshoot_launch_prompt(const LaunchPromptFacts& facts);

// The one-shot diagnosis, written for a plain box the person edits before it goes to the makers.
std::string troubleshoot_summary_prompt(std::string_view app, std::string_view description,
                                        std::string_view app_log, std::string_view daemon_log);

// The unattended follow-up of report `report`, sent from `screen`.
std::string follow_up_diagnosis_prompt(std::string_view app, std::string_view screen,
                                       std::string_view description, std::string_view report);

// The summary's command: Claude Code in plan mode (four arguments), the Codex CLI in a read-only
// sandbox (seven); the prompt is always the last, single argument.
std::vector<std::string> summary_argv(const EngineNames& engine, const std::string& program,
                                      std::string prompt);
// The summary's working folder: the agents' own for Codex, none (the service's) otherwise.
std::filesystem::path summary_folder(const EngineNames& engine);

// The summarise reply for the run's outcome (outer error: the task failed; inner: the program
// could not be started): {ok, summary, took_ms}, or {error, ok, reason} with reason "failed",
// "timeout" or "empty". A failure status is logged at warning level.
nlohmann::json summary_outcome(std::string_view display, const Result<Result<platform::ChildResult>>& ran,
                               std::uint64_t took_ms);

}  // namespace tavrin::daemon::support
