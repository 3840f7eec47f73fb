/*
 * Lists and feeds the agents' tmux sessions by building a tmux command line for each call and
 * handing it to the pane and session-name helpers. Both operations start from argv, so they reach
 * the same server. The object holds only its options, so nothing is cached between calls.
 */
#include "integrations/agents/agent_sessions.h"

#include <fmt/format.h>

#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "text/utf8.h"

namespace tavrin::integrations::agents {

std::string terminal_safe_text(std::string_view text) {
  const std::string valid = text::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    // Tab and carriage return fall below 0x20 and are dropped. 0xc2 is held back because it may
    // lead a C1 control.
    if (c == '\n' || (c >= 0x20 && c != 0x7f && c != 0xc2)) {
      out.push_back(valid[i]);
      continue;
    }
    if (c == 0xc2 && i + 1 < valid.size()) {
      const auto next = static_cast<unsigned char>(valid[i + 1]);
      // C2 9B (U+009B) loses both bytes, while C2 A0, a no-break space, keeps its lead here and
      // its second byte on the next pass.
      if (next >= 0x80 && next <= 0x9f) {  // a C1 control
        ++i;
        continue;
      }
      out.push_back(valid[i]);
    }
  }
  return out;
}

std::vector<std::string> TmuxAgentSessions::argv(std::initializer_list<std::string_view> args) const {
  std::vector<std::string> out;
  // A named socket also skips the user's tmux configuration through /dev/null.
  if (options_.socket) {
    out = {options_.program.empty() ? std::string("tmux") : options_.program, "-f", "/dev/null", "-L",
           *options_.socket};
  } else {
    // A program that cannot be resolved fails when it is run, with the system's "not found".
    out = tmux_program_command(options_.program.empty() ? resolve_tmux_program().value_or("tmux")
                                                        : options_.program);
  }
  for (auto a : args) out.emplace_back(a);
  return out;
}

Result<std::vector<std::string>> TmuxAgentSessions::list_sessions() {
  auto names = list_tmux_sessions(argv({}));
  if (!names) return names;
  return keep_vault_sessions(
      std::move(*names), options_.vault ? std::optional(vault_path_fnv_tag(*options_.vault)) : std::nullopt);
}

Result<void> TmuxAgentSessions::deliver(std::string_view session, std::string_view text) {
  return send_text(argv({}), session, text);
}

}  // namespace tavrin::integrations::agents
