/*
 * Lists the vault's round sessions, picks those whose name carries the slug, and kills them one by
 * one.
 */
#include "integrations/agents/map_round_sessions.h"

#include "integrations/agents/session_host.h"
#include "integrations/agents/session_names.h"

namespace tavrin::integrations::agents {

std::vector<std::string> stop_map_round_sessions(SessionHost& host, std::string_view slug) {
  std::vector<std::string> stopped;
  auto sessions = host.list_round_sessions();
  if (!sessions) return stopped;
  for (std::string& name : *sessions) {
    const auto map = session_map_slug(name);
    // A name without a map is skipped, even when the slug is empty.
    if (!map || *map != slug) continue;
    if (host.kill_session(name)) stopped.push_back(std::move(name));
  }
  return stopped;
}

}  // namespace tavrin::integrations::agents
