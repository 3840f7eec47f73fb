// A person's review note that should reach an agent at once: into the round that is busy right
// now, else into a fresh interactive session. The note is typed on a thread of its own as soon
// as the agent shows its input box, so the caller does not wait for the agent. Blocking:
// routing runs tmux (and may start a session); call it where blocking is allowed.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "integrations/agents/session_host.h"

namespace tavrin::integrations::agents {

// How long the delivery waits for the input box, and how often it looks; the defaults are the
// service's.
struct ReviewNoteTiming {
  std::chrono::milliseconds deadline{90'000};
  std::chrono::milliseconds poll{700};
};

// Whether a pane whose foreground program is `command` (trimmed) has an agent at work: not
// empty and no shell ("sh", "zsh", "bash", "fish", "-zsh", "pwsh", "powershell"; exact).
bool pane_command_busy(std::string_view command);

// The session that gets `note`: of this vault's round sessions, the busy one whose name sorts
// last; with none busy, a new interactive session started for `request`. Its delivery is
// started before the name is returned. Errors: the multiplexer's lookup, the interactive
// start's, or a delivery thread that could not be started.
Result<std::string> route_review_note(const SessionStartRequest& request, std::string note,
                                      ReviewNoteTiming timing = {});

// Waits until the session shows Claude Code's input box and no spinner, then types the note;
// gives up at the deadline, or at once when `stop` is asked for. The outcome is logged only.
void deliver_review_note(std::string session, std::string note, ReviewNoteTiming timing = {},
                         std::stop_token stop = {});

// Ends the deliveries still waiting and joins their threads; later routes start none. For the
// service's stop.
void stop_review_note_deliveries();
// Lets deliveries start again after that stop, for a process that runs another service after it.
void resume_review_note_deliveries();

}  // namespace tavrin::integrations::agents
