/*
 * Puts the session host interface on top of the tmux functions, mostly with one plain call each.
 * Starting a session chooses between two starters, and sending an answer also leaves a record for
 * the activity watch.
 */
#include "integrations/agents/session_host.h"

#include "integrations/agents/interactive_session.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/round_launch.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/sweeper/activity_watch.h"
#include "integrations/agents/tmux_program.h"

namespace tavrin::integrations::agents {

// A label the views have always shown, whichever multiplexer program runs underneath.
std::string_view TmuxSessionHost::name() const {
  return "psmux";
}

Result<std::string> TmuxSessionHost::start_session(const SessionStartRequest& request) {
  // Tests whether a prompt is present, not whether it has text: an empty string still starts a
  // round.
  if (!request.prompt) return start_interactive_session(agent_program_, request.vault);
  return start_round_session(agent_program_, request.kind, *request.prompt, request.vault);
}

Result<std::vector<std::string>> TmuxSessionHost::list_sessions() {
  return list_tmux_sessions();
}

Result<std::vector<std::string>> TmuxSessionHost::list_round_sessions() {
  return list_round_tmux_sessions();
}

Result<void> TmuxSessionHost::send_answer(std::string_view session, std::string_view text) {
  // Returns before the record is written, because a note recorded but never typed would leave the
  // watch waiting for a reaction that cannot come.
  if (auto sent = send_text(session, text); !sent) return sent;
  record_note_delivery(session, unix_seconds_now());
  return {};
}

Result<void> TmuxSessionHost::kill_session(std::string_view session) {
  return kill_tmux_session(session);
}

Result<std::string> TmuxSessionHost::capture_pane(std::string_view session) {
  return capture_pane_escaped(session);
}

std::unique_ptr<SessionHost> new_session_host() {
  return std::make_unique<TmuxSessionHost>(std::string());
}

}  // namespace tavrin::integrations::agents
