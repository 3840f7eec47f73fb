/*
 * Talks to agents running inside tmux: it lists the sessions and types text into one of them. Each
 * delivery goes through three tmux commands in a fixed order: load a named buffer, paste it into
 * the target, then press Enter. Text is cleaned of control characters before it is loaded.
 */
#include "integrations/agents/agent_sessions.h"

#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "platform/child_process.h"
#include "text/trim.h"
#include "utils/utf8.h"

namespace tavrin::integrations::agents {

namespace {

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

Result<platform::ChildResult> run(std::vector<std::string> argv, std::string input = {}) {
  platform::ChildSpec spec;
  spec.argv = std::move(argv);
  if (!input.empty()) {
    spec.in = platform::Stream::pipe;
    spec.input = std::move(input);
  }
  // A hung tmux must not hold the watcher's pass forever.
  spec.time_limit = std::chrono::seconds(20);
  return platform::run_child(spec);
}


}  // namespace

// Keeps line feeds and printable text and drops other control characters, tabs and carriage
// returns included. Only the control byte goes, not the rest of a sequence: ESC followed by "[31m"
// leaves "[31m".
std::string terminal_safe_text(std::string_view text) {
  const std::string valid = utils::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c == '\n' || (c >= 0x20 && c != 0x7f && c != 0xc2)) {
      out.push_back(valid[i]);
      continue;
    }
    // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F, so this lead byte needs a look
    // ahead. C2 9B is dropped as a pair; C2 A9 (©) is kept, its second byte being copied on the
    // next turn.
    if (c == 0xc2 && i + 1 < valid.size()) {
      const auto next = static_cast<unsigned char>(valid[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {  // a C1 control
        ++i;
        continue;
      }
      out.push_back(valid[i]);
    }
  }
  return out;
}

// With a socket name the program is used as given and `-L` selects that tmux server. An empty
// argument list yields just the command prefix, which list_sessions relies on.
std::vector<std::string> TmuxAgentSessions::argv(std::initializer_list<std::string_view> args) const {
  std::vector<std::string> out;
  if (options_.socket) {
    out = {options_.program.empty() ? std::string("tmux") : options_.program, "-L", *options_.socket};
  } else {
    // A program that cannot be resolved fails when it is run, with the system's "not found".
    out = tmux_program_command(options_.program.empty() ? resolve_tmux_program().value_or("tmux") : options_.program);
  }
  for (auto a : args) out.emplace_back(a);
  return out;
}

Result<std::vector<std::string>> TmuxAgentSessions::list_sessions() {
  auto names = list_tmux_sessions(argv({}));
  if (!names) return names;
  return keep_vault_sessions(std::move(*names),
                             options_.vault ? std::optional(vault_path_fnv_tag(*options_.vault)) : std::nullopt);
}

Result<void> TmuxAgentSessions::deliver(std::string_view session, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  // The process id and the counter keep simultaneous deliveries from overwriting each other's
  // buffer.
  const std::string buffer = fmt::format("qbl-answer-{}-{}", ::getpid(), counter++);
  const std::string target = exact_tmux_target(session);
  const std::string clean = terminal_safe_text(text);

  auto loaded = run(argv({"load-buffer", "-b", buffer, "-"}), clean);
  if (!loaded) return fail(std::move(loaded.error()).context("Failed to load the text into tmux"));
  if (!loaded->success()) return fail(fmt::format("tmux load-buffer failed: {}", trimmed(loaded->err)));

  // -p pastes it bracketed when the agent asked for that, so line feeds inside stay text;
  // -d drops the buffer afterwards.
  auto pasted = run(argv({"paste-buffer", "-p", "-d", "-b", buffer, "-t", target}));
  // A paste that failed may not have reached the `-d` clean-up, so the buffer is deleted here; the
  // result is ignored to keep the paste error as the one reported.
  if (!pasted || !pasted->success()) {
    (void)run(argv({"delete-buffer", "-b", buffer}));
    if (!pasted) return fail(std::move(pasted.error()).context("Failed to paste into the tmux session"));
    return fail(fmt::format("tmux paste-buffer failed for {}: {}", session, trimmed(pasted->err)));
  }
  // The text is already in the pane at this point, so an error from here on means it was pasted
  // but not submitted.
  auto enter = run(argv({"send-keys", "-t", target, "Enter"}));
  if (!enter) return fail(std::move(enter.error()).context("Failed to send Enter to tmux session"));
  if (!enter->success()) return fail(fmt::format("tmux send-keys failed for {}: {}", session, trimmed(enter->err)));
  return {};
}

}  // namespace tavrin::integrations::agents
