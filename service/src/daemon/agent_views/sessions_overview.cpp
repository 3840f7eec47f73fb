/*
 * Gathers what is known about the vault's agent sessions into one JSON object or a plain text
 * section. The listing comes first, and if it fails the result holds only its error. The listed
 * names then drive the parsed, waiting and progress parts, while limits, sign-outs, held rounds
 * and completions come from records of their own and need not match the list. For a round as
 * reader, the person's sessions are dropped or blanked before their screens or transcripts are
 * read.
 */
#include "daemon/agent_views/sessions_overview.h"

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/held_rounds.h"
#include "integrations/agents/round_bookkeeping.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/session_progress.h"
#include "integrations/agents/sweeper/session_sweeper.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/agents/transcripts.h"

namespace tavrin::daemon::agent_views {
namespace {

namespace agents = integrations::agents;
using nlohmann::ordered_json;

// {"session": name, <second>: text} per pair, in the given order.
ordered_json pair_entries(const std::vector<std::pair<std::string, std::string>>& pairs, const char* second) {
  auto out = ordered_json::array();
  for (const auto& [session, value] : pairs)
    out.push_back(ordered_json{{"session", session}, {second, value}});
  return out;
}

// Each record type needs a codec conversion to ordered JSON. An empty vector gives an empty array,
// not null.
template <class Record>
ordered_json record_list(const std::vector<Record>& records) {
  auto out = ordered_json::array();
  for (const Record& r : records) out.push_back(codec::to_ordered_json_value(r));
  return out;
}

}  // namespace

SessionScreens service_session_screens() {
  // The sessions are listed anew on each call, but the capture keeps the multiplexer found here.
  return {[] { return agents::list_round_tmux_sessions(); }, service_pane_capture()};
}

ordered_json dreamer_sessions_overview(const SessionScreens& screens, OverviewReader reader) {
  auto sessions = screens.list();
  if (!sessions) return ordered_json{{"ok", false}, {"error", sessions.error().outermost()}};
  // The one test for what a round may not see, shared by the filters and loops below. For the
  // person as reader it is false for every name.
  const auto hidden = [reader](std::string_view session) {
    return reader == OverviewReader::round && agents::is_user_session_name(session);
  };
  auto limits = agents::usage_limited_sessions();
  std::erase_if(limits, [&](const auto& limit) { return hidden(limit.session); });
  auto signed_out = agents::signed_out_sessions();
  std::erase_if(signed_out, [&](const auto& entry) { return hidden(entry.first); });
  ordered_json parsed = agents::round_session_entries(*sessions);
  auto waiting = ordered_json::array();
  auto progress = ordered_json::array();
  for (const std::string& session : *sessions) {
    // This check has to come before the entry is built, because building it captures the screen.
    if (hidden(session)) continue;
    if (auto entry = session_choice_prompt_entry(screens.capture, session))
      waiting.push_back(std::move(*entry));
  }
  const auto held = agents::list_held_rounds();
  // A hidden session keeps its place with a blank entry, so progress has one entry per listed
  // session in the same order. The blank must carry the same keys as session_progress_entry gives.
  for (const std::string& session : *sessions)
    progress.push_back(hidden(session) ? ordered_json{{"session", session},
                                                      {"now", nullptr},
                                                      {"moved_at", nullptr},
                                                      {"transcript", false},
                                                      {"recent", ordered_json::array()}}
                                       : session_progress_entry(screens.capture, session));
  auto waiting_on_system = agents::waiting_on_system_sessions();
  std::erase_if(waiting_on_system, [&](const auto& entry) { return hidden(entry.first); });
  const auto completed = agents::list_completed_sessions();

  // ordered_json writes keys in the order they were added, so the order of these assignments is
  // the order the reader gets.
  ordered_json out;
  out["ok"] = true;
  out["sessions"] = *sessions;
  out["parsed"] = std::move(parsed);
  out["limits"] = record_list(limits);
  out["signed_out"] = pair_entries(signed_out, "message");
  out["waiting"] = std::move(waiting);
  out["held"] = record_list(held);
  out["progress"] = std::move(progress);
  out["waiting_on_system"] = pair_entries(waiting_on_system, "since");
  auto completed_list = ordered_json::array();
  for (const auto& entry : completed) {
    ordered_json item = agents::completed_session_json(entry);
    // What a finished round did, also once its space has gone with its take.
    const auto recent = hidden(entry.session) ? std::nullopt : agents::read_session_transcript(entry.session);
    item["transcript"] = recent.has_value();
    item["recent"] = recent ? codec::to_ordered_json_value(*recent) : ordered_json::array();
    completed_list.push_back(std::move(item));
  }
  out["completed"] = std::move(completed_list);
  return out;
}

// Makes new screens for each call, so a multiplexer that was missing before can be found the next
// time.
ordered_json dreamer_sessions_overview(OverviewReader reader) {
  return dreamer_sessions_overview(service_session_screens(), reader);
}

std::string rounds_progress_text(const SessionScreens& screens) {
  auto sessions = screens.list();
  if (!sessions) return "Progress\n(could not list the rounds: " + sessions.error().outermost() + ")\n";
  // Only these three keys are handed on; map_scan_sessions turns them into what the renderer
  // takes.
  const nlohmann::json report = {{"sessions", *sessions},
                                 {"parsed", agents::round_session_entries(*sessions)},
                                 {"progress", session_progress_list(*sessions, screens.capture)}};
  return agents::render_rounds_progress_text(decisions::map_scan_sessions(report, std::nullopt, 300));
}

std::string rounds_progress_text() {
  return rounds_progress_text(service_session_screens());
}

}  // namespace tavrin::daemon::agent_views
