// The due wake-ups pass: starts a round for each wake-up whose time has come and records the
// firing in its file (a one-off goes, a repeating one moves on). The dreamer cron runs it once
// a minute, one pass at a time; all it has to say goes to the log.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "time/civil.h"

namespace tavrin::workers {

// When a pass runs: the local wall-clock time that decides what is due and is recorded as the
// firing time, and the steady clock's reading for the memory of recent starts.
struct WakeupPassTime {
  timefmt::DateTime local;
  std::chrono::steady_clock::time_point tick;
};

// The pass time now.
WakeupPassTime wakeup_pass_time_now();

// One pass over the vault's wake-ups with Claude Code's configured program `claude_cli` (as
// locate_claude_cli_cached takes it). Does nothing in the made-up demo household. A wake-up
// whose start was tried less than 900 seconds ago, or whose cadence and map have a live round,
// waits; a start that fails leaves its file as it was. Blocking: each start waits for its launch.
void fire_due_wakeups(const std::filesystem::path& vault, const std::string& claude_cli);
void fire_due_wakeups_at(const std::filesystem::path& vault, const std::string& claude_cli,
                         const WakeupPassTime& when);

}  // namespace tavrin::workers
