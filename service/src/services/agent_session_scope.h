// Whether this process serves an agent round that nobody is watching: the service marks the
// sessions of its unattended rounds with TV_UNATTENDED_SESSION, and what such a session may do
// on the person's behalf is narrower (no new sources, no screenshots, no paths outside its own).
// The agent can unset a variable, so the sandbox of an unattended round also binds in a marker
// (platform::in_unattended_round_sandbox) that nothing inside can remove, rename or cover.
#pragma once

namespace tavrin::services {

struct AgentSessionScope {
  bool unattended = false;  // TV_UNATTENDED_SESSION set and not empty, or the round's marker
  bool in_round = false;    // TV_COMPLETION_SENTINEL set and not empty, or the round's marker: a
                            // round's agent, not the person
};

// Read from the environment and the file system on every call.
AgentSessionScope agent_session_scope();

}  // namespace tavrin::services
