#include "integrations/agents/review_notes.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/log.h"
#include "decisions/terminal_text/agent_screens.h"
#include "decisions/terminal_text/strip_terminal_escapes.h"
#include "integrations/agents/interactive_session.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/tmux_program.h"
#include "platform/child_process.h"
#include "platform/thread_group.h"
#include "text/trim.h"

namespace tavrin::integrations::agents {
namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::review_notes";

// The pane's foreground program; empty when tmux cannot be run.
std::string pane_command(const std::string& program, const std::string& session) {
  platform::ChildSpec spec;
  spec.argv = tmux_program_command(program, session);
  spec.argv.insert(spec.argv.end(),
                   {"display-message", "-p", "-t", exact_tmux_target(session), "#{pane_current_command}"});
  spec.err = platform::Stream::null_device;
  auto ran = platform::run_child(spec);
  return ran ? std::string(text::trim(ran->out)) : std::string();
}

// The screen without its colour codes and without the blank lines below the last written one:
// tmux pads a capture to the pane's height, so an agent drawn near the top of a tall pane would
// otherwise fall outside the bottom lines the screen checks read.
std::string written_screen(std::string_view escaped) {
  std::string plain = decisions::strip_terminal_escapes(escaped);
  std::size_t end = plain.size();
  while (end > 0) {
    const std::size_t start = plain.rfind('\n', end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    if (!text::trim(std::string_view(plain).substr(from, end - from)).empty()) break;
    end = start == std::string::npos ? 0 : start;
  }
  plain.resize(end);
  return plain;
}

// The deliveries under way, each a thread owned here: the service's stop ends their waits and
// joins them. Never destroyed, as for the sweeper's thread.
platform::ThreadGroup& deliveries() {
  static auto* group = new platform::ThreadGroup;
  return *group;
}

}  // namespace

bool pane_command_busy(std::string_view command) {
  static constexpr std::array<std::string_view, 7> kShells = {"sh",   "zsh",  "bash",      "fish",
                                                              "-zsh", "pwsh", "powershell"};
  const std::string_view name = text::trim(command);
  return !name.empty() && std::find(kShells.begin(), kShells.end(), name) == kShells.end();
}

Result<std::string> route_review_note(const SessionStartRequest& request, std::string note,
                                      ReviewNoteTiming timing) {
  std::vector<std::string> rounds = list_round_tmux_sessions().value_or(std::vector<std::string>{});
  std::sort(rounds.begin(), rounds.end());
  auto program = resolve_tmux_program();
  if (!program) return fail(std::move(program.error()));

  std::string chosen;
  for (auto it = rounds.rbegin(); it != rounds.rend() && chosen.empty(); ++it)
    if (pane_command_busy(pane_command(*program, *it))) chosen = *it;
  if (chosen.empty()) {
    auto started = start_interactive_session("", request.vault);
    if (!started) return fail(std::move(started.error()));
    chosen = std::move(*started);
  }
  const bool started =
      deliveries().start([chosen, note = std::move(note), timing](std::stop_token stop) mutable {
        deliver_review_note(chosen, std::move(note), timing, stop);
      });
  if (!started) return fail(fmt::format("the note for {} could not be handed to its delivery", chosen));
  return chosen;
}

void deliver_review_note(std::string session, std::string note, ReviewNoteTiming timing,
                         std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + timing.deadline;
  while (true) {
    // Claude Code's own checks, whichever engine is configured.
    const std::string screen = written_screen(capture_pane_escaped(session).value_or(std::string()));
    if (decisions::ready_for_input(screen) && !decisions::claude_busy(screen)) {
      if (auto sent = send_text(session, note))
        TV_INFO(kLog, "review note: delivered into {}", session);
      else
        TV_WARN(kLog, "review note: could not type into {}: {}", session, sent.error().to_string());
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      TV_WARN(kLog,
              "review note: {} did not show Claude Code's input box within {} s; the note was not typed",
              session, std::chrono::duration_cast<std::chrono::seconds>(timing.deadline).count());
      return;
    }
    if (!platform::sleep_unless_stopped(stop, timing.poll)) {
      TV_INFO(kLog, "review note: the service stopped before {} showed its input box; the note was not typed",
              session);
      return;
    }
  }
}

void stop_review_note_deliveries() {
  deliveries().stop();
}

void resume_review_note_deliveries() {
  deliveries().resume();
}

}  // namespace tavrin::integrations::agents
