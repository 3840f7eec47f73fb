// The service supervisor: a thread that, 20 s after start and then every 60 s, probes the
// current vault's service, records in the banner state whether it answers, restarts one that
// stopped answering (pausing 20 minutes after five restarts in two minutes), and hands the
// tray its status line, vault rows and badge total on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/tray_status.h"

namespace tavrin::desktop {

class Owned;
class Shell;

struct DaemonProbe {
  enum class Answer { no_port_file, no_answer, answered };
  Answer answer = Answer::no_port_file;
  std::uint32_t pending_items = 0;
  bool processing_active = false;
  bool stalled = false;
};
// An answered probe read from a /status reply (a reply that is not an object keeps the defaults).
DaemonProbe probe_from_status(std::string_view status_json);
DaemonProbe probe_vault_daemon();
TrayStatusKind status_kind(const DaemonProbe& probe);

enum class SupervisorStep { leave, pause, restart };
// What one pass does about the service.
SupervisorStep supervisor_decision(bool user_stopped, bool ours, bool answered,
                                   std::optional<std::uint64_t> pause, std::uint64_t now,
                                   std::size_t recent_restarts);

// The question cards the vault's inbox lists as open (list_open_question_cards of the active
// identity's questions folder); an unreadable folder counts 0.
std::uint32_t count_open_question_cards(const std::filesystem::path& vault);
// The tray badge's count: the default vault's open cards (`primary_open`) and those of each open
// vault window's vault, but for a window of the made-up household: the badge is the person's.
std::uint32_t tray_badge_total(std::uint32_t primary_open, const std::vector<std::filesystem::path>& windows);
// A tray vault row's label from the "shell" catalog in `locale` ("{name} — not running",
// "{name} — N open questions"), or the name alone when it answers with nothing open.
std::string menu_vault_label(std::string_view name, std::uint32_t open, bool answers,
                             std::string_view locale = "en");

// One pass (without the sleeps), for the thread and the tests.
void supervisor_pass(Shell& shell, Owned& owned);
// Starts the thread in the application's group (app_threads), which stops it between passes.
void start_daemon_supervisor(Shell& shell);

}  // namespace tavrin::desktop
