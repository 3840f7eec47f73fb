/*
 * Prepares the texts and command lines for troubleshooting with the configured agent program, and
 * turns a finished summary run into a reply. The prompts fill embedded templates with facts the
 * caller has gathered; nothing here starts a program. The engine names chosen at the top decide
 * the command line and the working folder, so both must come from the same EngineNames.
 */
#include "daemon/support/troubleshoot.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "daemon/run/run_context.h"
#include "decisions/problem_report/markdown_plain.h"
#include "integrations/agents/agent_cli.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "texts/embedded_texts.h"
#include "workers/dreamer/run_briefs.h"

namespace tavrin::daemon::support {

namespace {

constexpr std::string_view kLog = "tavrin::daemon::support::troubleshoot";

// Gives every failed summary the same shape, with a reason code for the program and a text for the
// person.
nlohmann::json summary_refusal(std::string_view reason, std::string error) {
  return nlohmann::json{{"error", std::move(error)}, {"ok", false}, {"reason", reason}};
}

}  // namespace

// The first name is what the later functions compare against; the second is for display.
EngineNames engine_names_for(bool codex) {
  return codex ? EngineNames{"codex", "Codex"} : EngineNames{"claude", "Claude Code"};
}

EngineNames agent_engine_names() {
  return engine_names_for(integrations::agents::configured_harness_is_codex());
}

std::string troubleshoot_launch_prompt(const LaunchPromptFacts& f) {
  const std::string claude_md = (f.vault / "CLAUDE.md").string();
  // Beside the person's notes, not in ".claude": that folder holds the settings of the person's
  // own engine, which no session may write.
  const std::string report_file = (f.vault / ("troubleshoot-" + f.stamp + ".md")).string();
  // The template is only known at run time, so a placeholder without a matching argument throws
  // here instead of failing the build. Braces inside the inserted logs stay plain text, because
  // fmt does not scan argument values for placeholders.
  return fmt::format(fmt::runtime(texts::troubleshoot_launch()), fmt::arg("now", f.now),
                     fmt::arg("app", f.app), fmt::arg("note", f.note), fmt::arg("app_log", f.app_log),
                     fmt::arg("daemon_log", f.daemon_log), fmt::arg("stats", f.stats),
                     fmt::arg("claude_md", claude_md), fmt::arg("tools", workers::app_tools_brief_section()),
                     fmt::arg("report_file", report_file));
}

std::string troubleshoot_summary_prompt(std::string_view app, std::string_view description,
                                        std::string_view app_log, std::string_view daemon_log) {
  return fmt::format(fmt::runtime(texts::troubleshoot_summary()), fmt::arg("app", app),
                     fmt::arg("description", description), fmt::arg("app_log", app_log),
                     fmt::arg("daemon_log", daemon_log));
}

std::string follow_up_diagnosis_prompt(std::string_view app, std::string_view screen,
                                       std::string_view description, std::string_view report) {
  return fmt::format(fmt::runtime(texts::follow_up_diagnosis()), fmt::arg("app", app),
                     fmt::arg("screen", screen), fmt::arg("description", description),
                     fmt::arg("report", report), fmt::arg("tools", workers::app_tools_brief_section()));
}

// The prompt is a single list element and comes last, so its spaces and line breaks do not split
// it into several arguments. Both forms hold the engine back from making changes: a read-only
// sandbox for codex, plan mode for the other.
std::vector<std::string> summary_argv(const EngineNames& engine, const std::string& program,
                                      std::string prompt) {
  if (engine.program == "codex")
    return {program,     "exec", "--skip-git-repo-check",          "-s",
            "read-only", "-c",   "windows.sandbox=\"unelevated\"", std::move(prompt)};
  return {program, "--print", "--permission-mode", "plan", std::move(prompt)};
}

// Only codex gets a folder of its own; the other engine gets an empty path.
std::filesystem::path summary_folder(const EngineNames& engine) {
  return engine.program == "codex" ? agent_cwd_dir() : std::filesystem::path();
}

// Checks from the outside in: the outer result, the inner one, the time limit, the exit and last
// the output. Each level may only be opened once the one around it has succeeded.
nlohmann::json summary_outcome(std::string_view display, const Result<Result<platform::ChildResult>>& ran,
                               std::uint64_t took_ms) {
  if (!ran) return summary_refusal("failed", ran.error().outermost());
  if (!*ran) return summary_refusal("failed", ran->error().outermost());
  const platform::ChildResult& child = **ran;
  // The time limit ends the program with everything it started, so nothing is left running.
  if (child.timed_out)
    return summary_refusal("timeout", fmt::format("{} did not answer within 90 seconds.", display));
  if (!child.success()) {
    const std::string err(text::trim(text::utf8_lossy(child.err)));
    TV_WARN(kLog, "troubleshoot summarise failed: {}", err);
    // A program that fails without writing to its error output still gets a readable message.
    return summary_refusal("failed", err.empty() ? fmt::format("{} exited with an error.", display) : err);
  }
  std::string summary = decisions::markdown_to_plain_lines(text::trim(text::utf8_lossy(child.out)));
  // Tested after the conversion, so output that is only blanks, or that comes to nothing as plain
  // text, also counts as empty.
  if (summary.empty()) return summary_refusal("empty", fmt::format("{} returned nothing.", display));
  return nlohmann::json{{"ok", true}, {"summary", std::move(summary)}, {"took_ms", took_ms}};
}

}  // namespace tavrin::daemon::support
