// Reaching a service that the desktop application started, from code that runs outside one
// (the command line, the MCP side): ask a running application to restart its service, or
// open the installed application hidden, then wait for a service of this vault; and ask such
// a service to rescan the Voice Memos recordings.
//
// On Linux the application opens no introspection port and is not installed as a bundle, so
// these routes normally end in their plain errors ("No installed app bundle found ...").
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tavrin::daemon {

inline constexpr std::string_view kIntrospectionPortFileName = "native_introspection.port";
inline constexpr std::uint16_t kDefaultIntrospectionPort = 21580;

struct VoiceMemosRescanOutcome {
  std::optional<std::string> unavailable;  // why no service could be asked
  std::optional<std::string> error;        // why the asked service's scan failed or is unfinished
  bool used_app = false;
  bool completed = false;

  friend bool operator==(const VoiceMemosRescanOutcome&, const VoiceMemosRescanOutcome&) = default;
};

// The port of a service of this vault: one already running, else one brought up through the
// application (at most about 45 s). Errors carry the texts the callers show.
boost::asio::awaitable<Result<std::uint16_t>> launch_app_for_photokit_daemon();

// Never fails: every failure lands in `unavailable` or `error`.
boost::asio::awaitable<VoiceMemosRescanOutcome> request_voice_memos_rescan();

// How a rescan answer (status and body) changes the outcome.
void apply_rescan_answer(VoiceMemosRescanOutcome& outcome, unsigned status, std::string_view reason,
                         std::string_view body);

// The running executable. Errors: "Failed to get current executable path", "Could not find
// daemon binary".
Result<std::filesystem::path> daemon_binary_path();

// False when TV_CONFIG_DIR is set (this process serves a vault of its own); else whether a
// bundle is installed.
bool installed_app_available();

// "/Applications/Quobel.app", else "~/Applications/Quobel.app", whichever exists first.
std::optional<std::filesystem::path> find_installed_app_bundle();

}  // namespace tavrin::daemon
