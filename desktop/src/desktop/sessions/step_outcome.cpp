/*
 * Asks tmux whether a session's pane is still alive and, once it is dead, collects the exit status
 * and last lines into a process-wide map keyed by session name. Other callers read or erase that
 * entry by name, and the offline test judges an outcome by itself. The order is capture, store,
 * kill: a killed session has no pane left to read, and whoever then finds the session gone already
 * finds its outcome.
 */
#include "desktop/sessions/step_outcome.h"

#include <charconv>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "desktop/app_log.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tavrin::desktop::sessions {
namespace {

// Held for every use of outcomes(), including any iterator taken from it.
std::mutex outcomes_lock;
// The transparent comparator lets find take a string_view without building a string.
std::map<std::string, StepOutcome, std::less<>>& outcomes() {
  static std::map<std::string, StepOutcome, std::less<>> kept;
  return kept;
}

}  // namespace

// Walks backwards so that `count` applies to kept lines only. With "a\nb\nexit\n" and 2, the blank
// end and "exit" are skipped, then "b" and "a" are put in front in turn, giving {"a", "b"}. An
// "exit" above a kept line stays.
std::vector<std::string> last_pane_lines(std::string_view capture, std::size_t count) {
  const std::string text = text::utf8_lossy(capture);
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty() && lines.size() < count) {
    const std::size_t cut = rest.rfind('\n');
    const std::string_view line = text::trim_end(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
    // tmux's notice and the shell's own farewell say nothing of the step.
    if (line.empty() || line.starts_with("Pane is dead") || (lines.empty() && line == "exit")) continue;
    lines.emplace(lines.begin(), line);
  }
  return lines;
}

bool step_failed_offline(const StepOutcome& outcome) {
  // Entries must be lower case, because each line is lowered before the search.
  static constexpr std::string_view kSigns[] = {
      "could not resolve host",    "could not resolve proxy",
      "couldn't resolve host",     "temporary failure in name resolution",
      "name or service not known", "network is unreachable",
      "no route to host",          "getaddrinfo enotfound",
      "getaddrinfo eai_again",
  };
  bool curl_spoke = false;
  for (const std::string& line : outcome.last_lines) {
    const std::string lowered = text::to_lower(line);
    for (std::string_view sign : kSigns)
      if (lowered.find(sign) != std::string::npos) return true;
    curl_spoke = curl_spoke || lowered.starts_with("curl:");
  }
  // Status 6 alone proves little, since other programs may use it; a line starting with "curl:"
  // must accompany it. An unknown status never equals 6.
  return outcome.exit_status == 6 && curl_spoke;
}

Result<bool> step_running(std::string_view name, const TmuxRun& tmux) {
  const std::string pane = fmt::format("={}:", name);
  auto panes = tmux({"list-panes", "-t", pane, "-F", "#{pane_dead} #{pane_dead_status}"});
  if (!panes) return fail(std::move(panes.error()));
  if (panes->exit_code != 0) return false;  // no such session
  const std::string_view first = std::string_view(panes->out).substr(0, panes->out.find('\n'));
  // A dead pane prints "1 127", or "1 " when no status is known; a live one starts with "0".
  if (!first.starts_with("1 ")) return true;
  StepOutcome outcome;
  const std::string_view status = text::trim(first.substr(2));
  int code = 0;
  const auto [end, ec] = std::from_chars(status.data(), status.data() + status.size(), code);
  // The digits must fill the whole field, otherwise the status stays empty.
  if (!status.empty() && ec == std::errc() && end == status.data() + status.size())
    outcome.exit_status = code;
  // A failed capture leaves the lines empty, and the outcome is still kept.
  if (auto shown = tmux({"capture-pane", "-p", "-J", "-S", "-200", "-t", pane});
      shown && shown->exit_code == 0)
    outcome.last_lines = last_pane_lines(shown->out, kStepOutcomeLines);
  // Logged before the store, which moves the outcome away.
  append_app_log("step",
                 fmt::format("{} ended {}{}", name,
                             outcome.exit_status ? fmt::format("with exit status {}", *outcome.exit_status)
                                                 : std::string("(tmux did not learn its exit status)"),
                             outcome.last_lines.empty() ? "" : ": " + outcome.last_lines.back()));
  {
    // The block releases the lock before tmux is called again.
    std::lock_guard lock(outcomes_lock);
    outcomes().insert_or_assign(std::string(name), std::move(outcome));
  }
  (void)tmux({"kill-session", "-t", fmt::format("={}", name)});
  return false;
}

std::optional<StepOutcome> step_outcome(std::string_view name) {
  std::lock_guard lock(outcomes_lock);
  const auto it = outcomes().find(name);
  if (it == outcomes().end()) return std::nullopt;
  return it->second;
}

void forget_step_outcome(std::string_view name) {
  std::lock_guard lock(outcomes_lock);
  // Erases through the iterator, as erasing by key would need a std::string before C++23.
  if (const auto it = outcomes().find(name); it != outcomes().end()) outcomes().erase(it);
}

}  // namespace tavrin::desktop::sessions
