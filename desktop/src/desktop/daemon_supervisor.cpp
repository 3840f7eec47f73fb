/*
 * Watches over the service of the current vault and keeps the tray in step with it. Each pass
 * turns a /status request into a DaemonProbe, lets the pure supervisor_decision choose between
 * leaving, pausing and restarting, and carries that out on the Owned record. It then counts open
 * question cards, builds the vault rows and posts the results to the main thread. Probing,
 * restarting and counting run on the supervisor thread; the tray is painted only through
 * post_to_main.
 */
#include "desktop/daemon_supervisor.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/i18n/catalog_table.h"
#include "decisions/i18n/plural_text.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/app_threads.h"
#include "desktop/daemon_http.h"
#include "desktop/daemon_owned.h"
#include "desktop/daemon_start.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/inbox/inbox_view.h"
#include "desktop/screen_locale.h"
#include "desktop/shell.h"
#include "desktop/tray.h"
#include "desktop/vault_windows.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// What was handed to the tray last, so unchanged passes post nothing.
struct HandedOver {
  std::optional<std::uint32_t> badge;
  std::optional<std::optional<std::string>> status_line;
  std::vector<std::pair<std::string, std::string>> rows;
};

// A missing port file and a failed request both count as not answering. A pass asks the open
// windows one after another, so the waits for silent services add up.
bool vault_answers(const std::string& vault) {
  auto port = read_vault_daemon_port(vault);
  return port && daemon_http_get(*port, "/status", std::chrono::seconds(2)).has_value();
}

}  // namespace

DaemonProbe probe_from_status(std::string_view status_json) {
  DaemonProbe p;
  // Set before parsing: a reply that is not JSON still proves that something answers, so it leads
  // to Idle and not to a restart.
  p.answer = DaemonProbe::Answer::answered;
  const auto reply = codec::parse_json(status_json).value_or(nlohmann::json());
  if (!reply.is_object()) return p;
  // The parser marks only non-negative integers as unsigned, so -3 or 3.0 leaves the count at 0.
  // Larger values are capped: 5000000000 becomes 4294967295.
  if (auto it = reply.find("pending_items"); it != reply.end() && it->is_number_unsigned())
    p.pending_items =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), UINT32_MAX));
  if (auto it = reply.find("processing_active"); it != reply.end() && it->is_boolean())
    p.processing_active = *it;
  if (auto it = reply.find("stalled"); it != reply.end() && it->is_boolean()) p.stalled = *it;
  return p;
}

DaemonProbe probe_vault_daemon() {
  auto port = read_vault_daemon_port(current_vault_dir());
  // The default probe says no_port_file. The tray shows that as Checking, yet supervisor_pass
  // treats it as unanswered, so it can lead to a restart just as silence does.
  if (!port) return {};
  auto status = daemon_http_get(*port, "/status");
  if (!status) {
    report_port_stranger(*port);
    return DaemonProbe{DaemonProbe::Answer::no_answer};
  }
  return probe_from_status(*status);
}

TrayStatusKind status_kind(const DaemonProbe& probe) {
  switch (probe.answer) {
    case DaemonProbe::Answer::no_port_file:
      return TrayStatusKind::Checking;
    case DaemonProbe::Answer::no_answer:
      return TrayStatusKind::Stopped;
    case DaemonProbe::Answer::answered:
      break;
  }
  // Stalled is tested first, so a stalled service with 3 pending items shows Stalled and not
  // Working.
  if (probe.stalled) return TrayStatusKind::Stalled;
  if (probe.processing_active || probe.pending_items > 0) return TrayStatusKind::Working;
  return TrayStatusKind::Idle;
}

SupervisorStep supervisor_decision(bool user_stopped, bool ours, bool answered,
                                   std::optional<std::uint64_t> pause, std::uint64_t now,
                                   std::size_t recent_restarts) {
  if (user_stopped || !ours || answered) return SupervisorStep::leave;
  // `pause` is the Unix second at which the pause began. With a pause set at 8800, a pass at 9999
  // leaves the service alone and one at 10000 restarts it.
  if (pause && now < *pause + 1200) return SupervisorStep::leave;
  // Only asked when no pause is set. Once a pause has run out, a restart is tried even if the
  // recent count is still above 4; otherwise one pause could lead straight into the next.
  if (!pause && recent_restarts > 4) return SupervisorStep::pause;
  return SupervisorStep::restart;
}

std::uint32_t count_open_question_cards(const fs::path& vault) {
  // What the inbox shows, so the badge and the inbox never show two counts.
  const std::size_t open = shown_inbox_card_count(vault);
  return static_cast<std::uint32_t>(std::min<std::size_t>(open, UINT32_MAX));
}

// Sums in 64 bits and caps at the end, so many windows cannot wrap the count. With 1 primary card,
// a demo window holding 2 and another vault holding 3, the result is 4.
std::uint32_t tray_badge_total(std::uint32_t primary_open, const std::vector<fs::path>& windows) {
  std::uint64_t total = primary_open;
  for (const fs::path& vault : windows)
    if (!gui_vault_has_demo_household(vault)) total += count_open_question_cards(vault);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

std::string menu_vault_label(std::string_view name, std::uint32_t open, bool answers,
                             std::string_view locale) {
  decisions::UiLocale ui = decisions::parse_locale(locale);
  std::vector<decisions::PlaceholderPair> pairs = {{"name", std::string(name)}};
  // Tested before the count, so a silent vault with 4 open cards reads "not running" and its cards
  // are not mentioned.
  if (!answers) {
    auto text = decisions::i18n_text("shell", "menu_vault_not_running", ui);
    return decisions::fill_placeholders(text.value_or("⟦shell.menu_vault_not_running⟧"), pairs);
  }
  if (open == 0) return std::string(name);
  return decisions::plural_count_text("shell", "menu_vault_open_questions", open, pairs, ui);
}

void supervisor_pass(Shell& shell, Owned& owned) {
  // Kept between calls without a lock, so two passes must not run at the same time.
  static HandedOver last;
  DaemonProbe probe = probe_vault_daemon();
  std::uint64_t now = unix_now_secs();
  fs::path vault = current_vault_dir();
  bool ours = vault_is_ours(vault);
  bool answered = probe.answer == DaemonProbe::Answer::answered;
  if (ours) record_banner_probe(answered, now);
  // Read before note_restart below, so the count covers earlier restarts only: five of them bring
  // the pause in place of a sixth.
  std::size_t recent = owned.recent_restarts(now);
  TrayStatusKind kind = status_kind(probe);
  switch (supervisor_decision(owned.user_stopped(), ours, answered, owned.restart_pause(), now, recent)) {
    case SupervisorStep::leave:
      break;
    case SupervisorStep::pause:
      owned.set_restart_pause(now);
      append_daemon_log("five restarts in two minutes — pausing for 20 minutes");
      break;
    case SupervisorStep::restart: {
      // A pause still set here has run out. Left in place, it would keep switching off the restart
      // count check in supervisor_decision.
      if (owned.restart_pause()) owned.clear_restart_pause();
      // Another start may hold the lock for a long time. This pass does not wait for it but goes
      // on to the tray; a later pass probes again.
      std::unique_lock lock(owned.restart_lock(), std::try_to_lock);
      if (!lock.owns_lock()) break;
      // Noted before the outcome is known, so failed starts also count towards the pause.
      owned.note_restart(now);
      if (owned.is_held()) stop_held_daemon(owned);
      // The start blocks, up to 30 s while it awaits the service, so the banner has to be told
      // before it and cleared after it on both outcomes.
      set_banner_restarting(true);
      auto started = start_or_adopt_daemon(owned);
      set_banner_restarting(false);
      if (!started) {
        append_daemon_log(
            fmt::format("it had stopped answering and would not start: {}", started.error().to_string()));
        // Without a port file the kind was Checking; after a failed start the tray and the primary
        // row must say that the service is stopped.
        kind = TrayStatusKind::Stopped;
      } else {
        append_daemon_log("it had stopped answering — stopped it and started a new one");
        // The first probe describes the silent service. Its kind and pending count would be out of
        // date in the status line built below.
        probe = probe_vault_daemon();
        kind = status_kind(probe);
        // The service answers again: the banner must not report a silence that is over.
        if (ours) record_banner_probe(probe.answer == DaemonProbe::Answer::answered, unix_now_secs());
      }
      break;
    }
  }

  // The stored form ("sv|FI") is no tag: the screens' locale, written as one.
  const decisions::UiLocale ui = resolve_ui_locale(std::nullopt);
  const std::string locale = ui.region ? ui.language + "-" + *ui.region : ui.language;
  fs::path primary = default_vault_dir();
  std::uint32_t primary_open = count_open_question_cards(primary);
  std::vector<VaultRow> rows;
  rows.push_back({"vault-primary", menu_vault_label(primary.filename().string(), primary_open,
                                                    kind != TrayStatusKind::Stopped, locale)});
  for (const auto& w : open_vault_windows()) {
    std::uint32_t open = count_open_question_cards(w.vault);
    rows.push_back({"vault:" + w.vault, menu_vault_label(fs::path(w.vault).filename().string(), open,
                                                         vault_answers(w.vault), locale)});
  }
  // The windows are listed again for the badge, as they stand now.
  std::vector<fs::path> windows;
  for (const auto& w : open_vault_windows()) windows.emplace_back(w.vault);
  const std::uint32_t badge = tray_badge_total(primary_open, windows);
  // Compared apart from the rows, so a changed count repaints the badge even when the return below
  // skips the menu.
  if (last.badge != badge) {
    last.badge = badge;
    shell.post_to_main([badge] { paint_tray_badge(badge); });
  }
  auto line = tray_status_line(kind, probe.pending_items);
  std::vector<std::pair<std::string, std::string>> handed;
  for (const auto& r : rows) handed.emplace_back(r.id, r.label);
  // `handed` holds at least the primary row while last.rows starts empty, so the first pass always
  // gets past this.
  if (last.status_line == line && last.rows == handed) return;
  last.status_line = line;
  last.rows = handed;
  std::uint32_t pending = probe.pending_items;
  // The values are captured by copy because the call may run after this pass has returned. `shell`
  // is captured by reference and must outlive it.
  shell.post_to_main([&shell, kind, pending, rows] { refresh_tray(shell, kind, pending, rows); });
}

void start_daemon_supervisor(Shell& shell) {
  app_threads().start([&shell](std::stop_token stop) {
    // A stop during the first wait ends the thread without a single pass. The token is not looked
    // at inside a pass, so a restart under way runs to its end.
    if (!platform::sleep_unless_stopped(stop, std::chrono::seconds(20))) return;
    do {
      supervisor_pass(shell, owned_daemon());
    } while (platform::sleep_unless_stopped(stop, std::chrono::seconds(60)));
  });
}

}  // namespace tavrin::desktop
