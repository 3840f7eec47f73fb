/*
 * Builds the JSON entries that describe one session. Each entry calls the given capture once and
 * reads everything it needs from that one text, so its screen parts agree with each other. The
 * transcript and the time of the last move are looked up by session name instead, and so survive a
 * failed capture. Absent values become null or an empty array, which keeps the keys the same.
 */
#include "daemon/agent_views/session_screen_entries.h"

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "daemon/agent_views/pane_menu_question.h"
#include "decisions/terminal_text/dialog_options.h"
#include "integrations/agents/agent_harness.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/sweeper/activity_watch.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/agents/transcripts.h"

namespace tavrin::daemon::agent_views {

namespace agents = integrations::agents;
using nlohmann::ordered_json;

PaneCapture service_pane_capture() {
  auto program = agents::resolve_tmux_program();
  // Decided once: a capture made while no program was found stays empty for good.
  if (!program) return [](std::string_view) { return std::string(); };
  return [tmux = agents::tmux_program_command(*program)](std::string_view session) {
    return agents::capture_pane_plain(tmux, session);
  };
}

std::optional<ordered_json> session_choice_prompt_entry(const PaneCapture& capture,
                                                        std::string_view session) {
  const std::string screen = capture(session);
  // The menu parser alone decides whether there is an entry; a menu without a question still gets
  // one.
  const auto menu = decisions::parse_dialog_options(screen);
  if (!menu) return std::nullopt;
  const auto question = pane_menu_question(screen);
  return ordered_json{{"session", std::string(session)},
                      {"options", menu->options},
                      {"cursor", menu->selected},
                      {"question", question ? ordered_json(*question) : ordered_json()}};
}

ordered_json session_progress_entry(const PaneCapture& capture, std::string_view session) {
  const std::string screen = capture(session);
  const auto now = agents::configured_harness().last_narration(screen);
  const auto recent = agents::read_session_transcript(session);
  const auto moved_at = agents::session_moved_at(session);
  // The transcript flag tells a log without entries (true, empty array) from no log at all (false,
  // empty array).
  return ordered_json{{"session", std::string(session)},
                      {"now", now ? ordered_json(*now) : ordered_json()},
                      {"moved_at", moved_at ? ordered_json(*moved_at) : ordered_json()},
                      {"transcript", recent.has_value()},
                      {"recent", recent ? codec::to_ordered_json_value(*recent) : ordered_json::array()}};
}

ordered_json session_progress_list(const std::vector<std::string>& sessions, const PaneCapture& capture) {
  auto out = ordered_json::array();
  for (const std::string& session : sessions) out.push_back(session_progress_entry(capture, session));
  return out;
}

}  // namespace tavrin::daemon::agent_views
