// The watchman over the service's agent sessions. Every 10 seconds one pass lists the
// multiplexer's "qbl-"/"tv-" sessions and decides each one's fate: record a period-close
// interruption for a session that vanished, end and hold a signed-out or never-started round,
// nudge a round after its usage limit reset, decline a permission dialog nobody can see, repair
// Claude Code's settings file once, reap a round that left its completion sentinel, watch the
// round's activity (activity_watch.h), reap a round older than two hours that neither waits nor
// moves, and at the end stop an emptied server this service started and clear stale sentinel
// files. Only this vault's sessions are looked at (names tagged for another vault are left to
// that vault's service). A pass acts only on a listing tmux finished: one it did not (a hung or
// stopped server, a failure) leaves every session, round and file as they were. Blocking: every
// multiplexer call is waited for; run it on its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "integrations/agents/agent_harness.h"

namespace tavrin::integrations::agents {

// One pass at `now` (UTC Unix seconds). Every failure inside is logged or dropped.
void sweep_sessions(std::int64_t now);
// One pass at the clock's time.
void sweep_sessions();

// The sessions currently known signed out (name, the sign-in line), for the sessions view.
std::vector<std::pair<std::string, std::string>> signed_out_sessions();
bool is_signed_out_session(const std::string& session);
// The rounds parked on a usage limit, for the sessions view.
std::vector<SessionLimit> usage_limited_sessions();
bool is_parked_on_usage_limit(const std::string& session);
// The sessions the sessions view lists as waiting on the system (name, since when), by name;
// pruned to the live ones.
std::vector<std::pair<std::string, std::string>> waiting_on_system_sessions();

// Starts the thread that sweeps every 10 seconds (first pass 10 s after the start); one per
// process, a second start adds none. Fails with "failed to spawn thread" when the thread cannot
// be created.
Result<void> start_session_sweeper();
// Ends that thread at its next pause (a pass under way finishes first) and joins it; later
// starts start none. Blocking.
void stop_session_sweeper();
// Lets a later start start the thread again after that stop: for a process that runs a
// service's stop and then another service (the tests of the stop).
void resume_session_sweeper();

}  // namespace tavrin::integrations::agents
