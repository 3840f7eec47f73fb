/*
 * Builds the prompts given to a command-line agent when the app misbehaves, and handles the
 * command line and result of a short log summary. One prompt opens a session with the user
 * present, one asks for a summary the person can edit, and one drives an unattended follow-up
 * report. For a summary, the engine's program name decides both the arguments and the working
 * folder, and the ended child process is then turned into a JSON answer. Log texts arrive as
 * arguments, already read and cut to length by the caller.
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
#include "workers/dreamer/run_briefs.h"

namespace tavrin::daemon::support {

namespace {

constexpr std::string_view kLog = "tavrin::daemon::support::troubleshoot";

// The one shape for a failed summary: `reason` is a fixed word ("failed", "timeout" or "empty")
// that code can test, while `error` is the sentence to show.
nlohmann::json summary_refusal(std::string_view reason, std::string error) {
  return nlohmann::json{{"error", std::move(error)}, {"ok", false}, {"reason", reason}};
}

}  // namespace

// The first name is more than a label: summary_argv and summary_folder compare it with "codex" to
// pick their branch, so changing that spelling here alone would send Codex down the Claude path.
// The second name is the one meant for messages.
EngineNames engine_names_for(bool codex) {
  return codex ? EngineNames{"codex", "Codex"} : EngineNames{"claude", "Claude Code"};
}

EngineNames agent_engine_names() {
  return engine_names_for(integrations::agents::configured_harness_is_codex());
}

// Both logs are pasted in whole, so the "last ~200 lines" in the headings is a promise the caller
// has to keep. Inserted values are not scanned again by fmt, so braces in a log or note do no
// harm, but a literal brace added to the template itself would have to be doubled.
std::string troubleshoot_launch_prompt(const LaunchPromptFacts& f) {
  const std::string claude_md = (f.vault / "CLAUDE.md").string();
  // The stamp keeps reports from different sessions apart: vault /v with stamp 42 gives
  // /v/.claude/troubleshoot-42.md. The prompt names this full path, so the agent does not have to
  // work out the folder.
  const std::string report_file = (f.vault / ".claude").string() + "/troubleshoot-" + f.stamp + ".md";
  return fmt::format(
      "It is {now}.\n"
      "\n"
      "You are launched as a **troubleshoot session** for {app}. Something is wrong with the app and the "
      "user has "
      "asked for help. Start by reading `CLAUDE.md` in the working directory, where the project context and "
      "conventions live, and then investigate.\n"
      "\n"
      "## User's note\n"
      "{note}\n"
      "\n"
      "## Most recent {app} app log (last ~200 lines)\n"
      "```\n"
      "{app_log}\n"
      "```\n"
      "\n"
      "## Most recent daemon log (last ~200 lines)\n"
      "```\n"
      "{daemon_log}\n"
      "```\n"
      "\n"
      "## Registry index snapshot\n"
      "{stats}\n"
      "\n"
      "## Your job\n"
      "1. Read `{claude_md}` if it exists (the user's custom instructions), plus `.quobel-reference.md` for "
      "the "
      "system reference.\n"
      "2. Identify the most likely failure from the logs and the stats, not by guessing. Quote the specific "
      "log "
      "lines when you suggest a cause.\n"
      "3. If the fix is safe and obvious (toggling a config flag, restarting the daemon, clearing a stale "
      "lock "
      "file, retrying failed assets), explain what you will do and then do it. The app's tools do this "
      "(query_assets, get_stats, read_app_logs, get_config, update_config, etc.).\n"
      "\n"
      "{tools}\n"
      "4. If the fix is not safe or obvious, write a plain-English report to `{report_file}` with what you "
      "found, "
      "what the user should try, and what data the engineering team should look at. Do not email anyone.\n"
      "\n"
      "Be terse. The user is sitting there watching.\n",
      fmt::arg("now", f.now), fmt::arg("app", f.app), fmt::arg("note", f.note),
      fmt::arg("app_log", f.app_log), fmt::arg("daemon_log", f.daemon_log), fmt::arg("stats", f.stats),
      fmt::arg("claude_md", claude_md), fmt::arg("tools", workers::app_tools_brief_section()),
      fmt::arg("report_file", report_file));
}

// The answer is shown in an editable plain box and then sent without the logs, which is why the
// prompt bans both Markdown and log content. Those bans are only instructions to the model:
// summary_outcome strips leftover Markdown, but nothing in this code filters names, paths or
// amounts out of the answer.
std::string troubleshoot_summary_prompt(std::string_view app, std::string_view description,
                                        std::string_view app_log, std::string_view daemon_log) {
  return fmt::format(
      "You are diagnosing a fault in {app} from its own logs, so that a person does not have to send us the "
      "logs "
      "themselves.\n"
      "\n"
      "## What the person said went wrong\n"
      "{description}\n"
      "\n"
      "## App log (last ~200 lines)\n"
      "```\n"
      "{app_log}\n"
      "```\n"
      "\n"
      "## Daemon log (last ~200 lines)\n"
      "```\n"
      "{daemon_log}\n"
      "```\n"
      "\n"
      "## What to write\n"
      "At most 200 words, for an engineer who cannot see this machine. **Write plain text with no Markdown "
      "at all: "
      "no bold, no \"##\" headings, no backticks, no bullet characters.** The text is shown in a plain box "
      "that the "
      "person can edit before sending it, and any syntax would arrive as literal characters. Say what "
      "failed, "
      "which component, and what the logs suggest caused it. If the logs show no cause, say so plainly: a "
      "confident guess is worse than `nothing in these logs explains it`.\n"
      "\n"
      "## What you must NOT include\n"
      "**This text is going to be sent to the makers, and the whole point is that the logs are not.** So no "
      "log "
      "content: no file paths, no folder or vault names, no company or person names, no e-mail addresses, no "
      "monetary amounts, no account or invoice numbers, no verbatim log lines. Describe the shape of what "
      "happened "
      "(\"the photo-import worker retried four times and gave up\"), never the data it happened to. An "
      "internal "
      "identifier for a component is fine; a customer's own words and figures are not.",
      fmt::arg("app", app), fmt::arg("description", description), fmt::arg("app_log", app_log),
      fmt::arg("daemon_log", daemon_log));
}

// Unlike the other two prompts this one carries no log text; the session reads the logs itself
// through the app's tools. `report` is inserted twice, in the opening line a reader sees and in
// the `follows_report` argument, and both must name the same report. The limits on one submission,
// one retry and no changes exist because nobody is watching and the person agreed to a single
// follow-up.
std::string follow_up_diagnosis_prompt(std::string_view app, std::string_view screen,
                                       std::string_view description, std::string_view report) {
  return fmt::format(
      "You are a **follow-up diagnosis session** for {app}, started by the person themselves. A moment ago "
      "they "
      "sent a problem report from {screen}, and ticked the box on the report sheet asking that Claude Code "
      "on this "
      "machine work out what went wrong and send a second report of what it found. That tick is their "
      "consent to "
      "exactly ONE follow-up report, sent without them reading it first. Nobody is watching this session: do "
      "not "
      "ask questions.\n"
      "\n"
      "## What the person wrote\n"
      "{description}\n"
      "\n"
      "## Your job\n"
      "1. Investigate READ-ONLY with the app's tools (`read_app_logs`, `get_stats`, `get_config`) and the "
      "log files "
      "they point at: find what failed, which component, and what the logs suggest caused it. Change "
      "nothing: no "
      "config updates, no restarts, no retries, no files written outside your own scratch notes. They asked "
      "for a "
      "diagnosis, not a repair.\n"
      "2. Write the follow-up as plain text, at most 200 words, for an engineer who cannot see this machine, "
      "beginning with this exact line:\n"
      "   Follow-up to report {report} (Claude Code, on the reporter's machine):\n"
      "   If the logs show no cause, say so plainly: a confident guess is worse than `nothing in these logs "
      "explains it`.\n"
      "3. Call `preview_bug_report` with that description and check that it reads as you meant.\n"
      "4. Call `submit_bug_report` once with `description` = that text, `follows_report` = \"{report}\", "
      "`asked_by` "
      "= \"report-follow-up\", `user_approved` = true. If it fails, try once more at most, then stop.\n"
      "\n"
      "{tools}\n"
      "\n"
      "## What the description must NOT include\n"
      "It is sent to the makers, and the logs it summarises are attached the same way as to the person's own "
      "report, so it must not reproduce their content: no file paths, no folder or vault names, no company "
      "or "
      "person names, no e-mail addresses, no monetary amounts, no account or invoice numbers, no transaction "
      "descriptions, no verbatim log lines. Describe the shape of what happened (\"a browser session timed "
      "out on "
      "the bank's sign-in page twice\"), never the data. Internal component names are fine.",
      fmt::arg("app", app), fmt::arg("screen", screen), fmt::arg("description", description),
      fmt::arg("report", report), fmt::arg("tools", workers::app_tools_brief_section()));
}

// `program` is the executable to run, while `engine` only selects the flags. Codex runs through
// `exec` in a read-only sandbox, and needs the git check skipped because it otherwise refuses to
// work outside a trusted repository. Claude prints one answer and exits, with plan mode keeping it
// from making edits. The prompt is a single argument in last place, so its quotes and line breaks
// need no shell escaping.
std::vector<std::string> summary_argv(const EngineNames& engine, const std::string& program,
                                      std::string prompt) {
  if (engine.program == "codex")
    return {program,     "exec", "--skip-git-repo-check",          "-s",
            "read-only", "-c",   "windows.sandbox=\"unelevated\"", std::move(prompt)};
  return {program, "--print", "--permission-mode", "plan", std::move(prompt)};
}

// Only Codex is given a folder of its own; for Claude the path is empty, which the caller has to
// take as no folder chosen.
std::filesystem::path summary_folder(const EngineNames& engine) {
  return engine.program == "codex" ? agent_cwd_dir() : std::filesystem::path();
}

// The checks go from the outside in: both result layers must hold a value before the child is
// looked at, and a timeout is tested before the exit status so that it keeps its own reason. The
// time limit is not applied here, so the 90 in the message has to match the limit the caller sets.
nlohmann::json summary_outcome(std::string_view display, const Result<Result<platform::ChildResult>>& ran,
                               std::uint64_t took_ms) {
  if (!ran) return summary_refusal("failed", ran.error().outermost());
  if (!*ran) return summary_refusal("failed", ran->error().outermost());
  const platform::ChildResult& child = **ran;
  // The time limit ends the program with everything it started, so nothing is left running.
  if (child.timed_out)
    return summary_refusal("timeout", fmt::format("{} did not answer within 90 seconds.", display));
  if (!child.success()) {
    // Child output can be any bytes, and the JSON built from it could not be serialised with
    // invalid UTF-8 inside, so it is repaired first. If stderr is blank, a general sentence takes
    // its place.
    const std::string err(text::trim(text::utf8_lossy(child.err)));
    TV_WARN(kLog, "troubleshoot summarise failed: {}", err);
    return summary_refusal("failed", err.empty() ? fmt::format("{} exited with an error.", display) : err);
  }
  // Emptiness is tested after the Markdown is removed, so an exit status of success with nothing
  // readable left is still reported as "empty".
  std::string summary = decisions::markdown_to_plain_lines(text::trim(text::utf8_lossy(child.out)));
  if (summary.empty()) return summary_refusal("empty", fmt::format("{} returned nothing.", display));
  return nlohmann::json{{"ok", true}, {"summary", std::move(summary)}, {"took_ms", took_ms}};
}

}  // namespace tavrin::daemon::support
