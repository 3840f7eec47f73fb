// The stage snapshot a page asks for first: which edition this is, which vault the window works
// on, whether it is ours, whether the service answers, where the set-up question stands and
// whether first run is over. Reading it never fails: a read that goes wrong leaves its field
// false, absent or empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::desktop {

struct Stage {
  std::string vault;
  bool vault_exists = false;
  bool vault_is_ours = false;
  std::optional<std::uint16_t> daemon_port;
  bool daemon_ok = false;
  bool setup_asked = false;
  bool setup_answered = false;
  std::vector<std::string> notes;
  bool first_run_done = false;
  std::optional<std::string> setup_answer;
  bool setup_waits_on_recording = false;
  bool setup_skipped = false;
  bool vault_window = false;
};

// Whether GET /status on 127.0.0.1:port succeeds (5 s at most).
using StatusProbe = std::function<bool(std::uint16_t port)>;

// Why `vault` is left alone: it exists and is not one of ours ("<vault> exists and is not one of
// ours — I will not adopt it"); none when it is ours or not there yet.
std::optional<std::string> foreign_vault_note(const std::filesystem::path& vault);

// The snapshot of `vault`; `port` is what its port file gives, asked of `probe` when present.
Stage read_stage(const std::filesystem::path& vault, bool vault_window, std::optional<std::uint16_t> port,
                 const StatusProbe& probe);
// The snapshot of this process's vault, its port file and the service on it.
Stage current_stage();

// The record as the page reads it, keys in their fixed order, with the edition's brand fields.
std::string stage_json(const Stage& stage);

}  // namespace tavrin::desktop
