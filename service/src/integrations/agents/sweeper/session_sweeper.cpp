#include "integrations/agents/sweeper/session_sweeper.h"

#include <fcntl.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "decisions/terminal_text/agent_screens.h"
#include "decisions/terminal_text/dialog_options.h"
#include "integrations/agents/agent_harness.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/held_rounds.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/session_repository.h"
#include "integrations/agents/sweeper/activity_watch.h"
#include "integrations/agents/sweeper/open_card.h"
#include "integrations/agents/sweeper/settings_repair.h"
#include "integrations/agents/sweeper/sweeper_tmux.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/agents/transcripts.h"
#include "models/derived_settings.h"
#include "platform/agent_sandbox.h"
#include "platform/file_beneath.h"
#include "platform/layer_keeper.h"
#include "platform/owned_fd.h"
#include "platform/sandbox_processes.h"
#include "platform/thread_group.h"
#include "services/config_service.h"
#include "services/home_guard/engine_sandbox.h"
#include "services/period_close/run_transitions.h"
#include "services/round_take/round_layer.h"
#include "services/round_take/take_notices.h"
#include "services/round_take/take_records.h"
#include "text/trim.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "time/time_zone.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::integrations::agents {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::sweeper";
constexpr std::int64_t kNeverStartedSecs = 90;
constexpr std::int64_t kPermissionDialogSecs = 30;
constexpr std::int64_t kStaleFileSecs = 600;
// A sandbox probe ends within 20 s; one whose folder is older was cut off.
constexpr std::int64_t kLeftProbeSecs = 60;
constexpr std::int64_t kMaxAgeSecs = 7200;
constexpr std::int64_t kMaxAgeCeilingSecs = 86400;
constexpr std::string_view kSignInAsked = "Claude Code is asking to be signed in";

struct SweeperTables {
  std::mutex previous_mu;
  std::map<std::string, std::int64_t> previous_sessions;
  std::mutex permission_mu;
  std::map<std::string, std::int64_t> permission_dialog_since;
  std::mutex signed_out_mu;
  std::map<std::string, std::string> signed_out;
  std::mutex limits_mu;
  std::map<std::string, SessionLimit> limits;
  // The notice each session was last nudged for (under limits_mu): one still on the pane after
  // the nudge is the same limit, not a new one that resets tomorrow.
  std::map<std::string, std::string> nudged;
  std::mutex repair_mu;
  std::set<std::string> settings_repair_tried;
  // Session name -> since when it waits. Nothing here adds to it; the sessions view lists it
  // and the pass prunes it.
  std::mutex waiting_mu;
  std::map<std::string, std::string> waiting_on_system;
};

SweeperTables& tables() {
  static SweeperTables t;
  return t;
}

std::atomic<bool> no_tmux_logged{false};
// The last listing was not finished: said once until tmux answers again.
std::atomic<bool> listing_unanswered{false};

using Tmux = SweeperTmux;

struct ListedSession {
  std::string name;
  std::int64_t created;
  // The engine the service recorded when it made the session (kSessionEngineOption); its pane
  // is read as that engine draws it.
  std::string engine{};
};

std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || p != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// The listing's sessions of this vault: "qbl-"/"tv-" names not tagged for another vault (the
// rule of `keep_vault_sessions`), so a pass never reads, nudges, holds or ends another vault's
// round on a shared server.
std::vector<ListedSession> read_listing(std::string_view out, std::int64_t now,
                                        const std::optional<std::string>& vault_tag) {
  std::vector<ListedSession> sessions;
  while (!out.empty()) {
    const auto nl = out.find('\n');
    std::string_view line = out.substr(0, nl);
    out = nl == std::string_view::npos ? std::string_view{} : out.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, blank);
    if (!name.starts_with("qbl-") && !name.starts_with("tv-")) continue;
    if (keep_vault_sessions({std::string(name)}, vault_tag).empty()) continue;
    std::string_view rest = line.substr(blank + 1);
    const auto second = rest.find(' ');
    const std::string_view engine =
        second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    sessions.push_back(
        {std::string(name), parse_i64(rest.substr(0, second)).value_or(now), std::string(engine)});
  }
  return sessions;
}

// Every session name of the listing, whatever its vault.
std::map<std::string, std::int64_t> listed_names(std::string_view out) {
  std::map<std::string, std::int64_t> names;
  while (!out.empty()) {
    const auto nl = out.find('\n');
    std::string_view line = out.substr(0, nl);
    out = nl == std::string_view::npos ? std::string_view{} : out.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (const auto name = line.substr(0, line.find(' ')); !name.empty()) names.emplace(name, 0);
  }
  return names;
}

std::string utc_text(std::int64_t secs) {
  return timefmt::format_rfc3339(timefmt::Instant{secs, 0});
}

void record_vanished(const std::string& name, std::int64_t created, std::int64_t now) {
  const auto round = parse_round_session_name(name);
  if (!round || !round->period) {
    TV_DEBUG(kLog, "session {} ended; no period in its name to record against", name);
    return;
  }
  auto config = services::load_app_config();
  if (!config) return;
  auto written = services::period_close::write_period_close_run_state(
      models::app_config_vault_dir(*config), *round->period, utc_text(created), utc_text(now));
  if (!written)
    TV_WARN(kLog, "session {} ended; failed to record the interruption for {}: {}", name, *round->period,
            written.error().to_string());
  else if (!*written)
    TV_DEBUG(kLog, "session {} ended; {} is not a run that still claims to be running", name, *round->period);
  else
    TV_INFO(kLog, "session {} ended while {} still said running — recorded in {}", name, *round->period,
            (*written)->string());
}

enum class Fate { goes_on, ended };

// Signed out: the round is held and the session ended. Otherwise any hold of a running round
// older than the start window is cleared.
Fate check_signed_out(const Tmux& tmux, const ListedSession& s, std::int64_t age, std::int64_t now,
                      int& signed_out_ended) {
  const auto pane = tmux.capture(s.name);
  if (!pane) return Fate::goes_on;
  const AgentHarness& harness = session_harness(s.engine);
  const auto asked = harness.sign_in_screen(*pane);
  if (!asked) {
    {
      std::lock_guard lock(tables().signed_out_mu);
      tables().signed_out.erase(s.name);
    }
    if (age > kNeverStartedSecs) release_held_round(s.name);
    return Fate::goes_on;
  }
  const std::string line = asked->empty() ? std::string(kSignInAsked) : *asked;
  {
    std::lock_guard lock(tables().signed_out_mu);
    if (tables().signed_out.insert_or_assign(s.name, line).second)
      TV_WARN(kLog, "session {} is signed out: {}", s.name, line);
  }
  if (!hold_round(s.name, "signed_out", line, now)) return Fate::goes_on;
  TV_WARN(kLog, "sweeper: ended {} (signed out) and held its round to start again by itself", s.name);
  record_completed_session(s.name, "signed-out");
  if (auto killed = kill_tmux_session(s.name); !killed)
    TV_WARN(kLog, "sweeper: could not end signed-out {}: {}", s.name, killed.error().to_string());
  ++signed_out_ended;
  return Fate::ended;
}

bool is_bare_shell(std::string_view command) {
  static constexpr std::string_view kShells[] = {"sh", "bash", "zsh", "ksh", "fish", "dash", "tcsh"};
  return std::find(std::begin(kShells), std::end(kShells), command) != std::end(kShells);
}

Fate check_never_started(const Tmux& tmux, const ListedSession& s, std::int64_t now) {
  auto r = tmux.run({"display-message", "-p", "-t", exact_tmux_target(s.name), "#{pane_current_command}"});
  if (!r || !r->success()) return Fate::goes_on;
  std::string_view command = text::trim(r->out);
  while (command.starts_with('-')) command.remove_prefix(1);
  if (!is_bare_shell(command)) return Fate::goes_on;
  const std::string line(decisions::last_non_empty_line(tmux.capture(s.name).value_or("")));
  TV_WARN(kLog, "sweeper: {} is a bare shell ({}), the agent is not running: ending it and holding its round",
          s.name, command);
  record_completed_session(s.name, "did-not-start");
  (void)hold_round(s.name, "did_not_start", line, now);
  if (auto killed = kill_tmux_session(s.name); !killed)
    TV_WARN(kLog, "sweeper: could not end {}: {}", s.name, killed.error().to_string());
  return Fate::ended;
}

// A round parked on a usage limit is remembered once and nudged 2 minutes after its reset (60
// minutes after it was seen when the notice names no reset).
void check_usage_limit(const Tmux& tmux, const ListedSession& s, std::int64_t now) {
  const auto pane = tmux.capture(s.name);
  if (!pane) return;
  const AgentHarness& harness = session_harness(s.engine);
  const timefmt::Instant at{now, 0};
  const auto notice = harness.usage_limit(*pane, at, timefmt::TimeZone::local());
  std::optional<std::int64_t> nudge_at;
  {
    std::lock_guard lock(tables().limits_mu);
    auto& limits = tables().limits;
    auto& nudged = tables().nudged;
    if (!notice) {
      limits.erase(s.name);
      nudged.erase(s.name);
      return;
    }
    if (const auto done = nudged.find(s.name); done != nudged.end() && done->second == notice->message)
      return;
    nudged.erase(s.name);
    auto it = limits.find(s.name);
    if (it == limits.end()) {
      const SessionLimit limit = session_limit(s.name, *notice, at);
      TV_WARN(kLog, "session {} hit a usage limit (resets {}): {}", s.name,
              limit.resets_at.value_or("unknown"), limit.message);
      it = limits.emplace(s.name, limit).first;
    }
    const SessionLimit& stored = it->second;
    if (stored.resets_at) {
      if (const auto resets = timefmt::parse_rfc3339(*stored.resets_at))
        nudge_at = resets->instant().seconds + 120;
    } else if (const auto detected = timefmt::parse_rfc3339(stored.detected_at)) {
      nudge_at = detected->instant().seconds + 3600;
    }
    if (!nudge_at || now <= *nudge_at) return;
    nudged.insert_or_assign(s.name, it->second.message);
    limits.erase(it);
  }
  TV_INFO(kLog, "usage-limit reset passed — nudging {}", s.name);
  if (harness.is_blocking_dialog(*pane)) {
    tmux.key(s.name, "Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  (void)send_text(tmux.base, s.name, harness.limit_reset_nudge());
}

void check_permission_dialog(const Tmux& tmux, const ListedSession& s, std::int64_t now) {
  const auto pane = tmux.capture(s.name);
  if (!pane) return;
  const auto keys = decisions::answer_permission_dialog(*pane);
  std::int64_t waited = 0;
  {
    std::lock_guard lock(tables().permission_mu);
    auto& since = tables().permission_dialog_since;
    if (!keys || keys->empty()) {
      since.erase(s.name);
      return;
    }
    const auto [it, _] = since.try_emplace(s.name, now);
    waited = now - it->second;
    if (waited < kPermissionDialogSecs) return;
    since.erase(it);
  }
  std::string joined;
  for (const auto& k : *keys) joined += (joined.empty() ? "" : " ") + k;
  TV_WARN(kLog, "sweeper: {} has sat {} s on a permission dialog nobody can see - answering No ({})", s.name,
          waited, joined);
  for (const auto& k : *keys) {
    tmux.key(s.name, k);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
}

void repair_settings_error(const Tmux& tmux, const ListedSession& s) {
  const auto pane = tmux.capture(s.name);
  if (!pane) return;
  const auto file = decisions::settings_error_file(*pane);
  if (!file) return;
  {
    // One attempt per session.
    std::lock_guard lock(tables().repair_mu);
    if (!tables().settings_repair_tried.insert(s.name).second) return;
  }
  const auto config = services::load_app_config();
  const fs::path vault = config ? models::app_config_vault_dir(*config) : fs::path();
  if (!is_claude_settings_file(*file, vault)) {
    TV_ERROR(kLog,
             "sweeper: {} stopped on a Settings Error for {}, which is not one of Claude Code's settings "
             "files: left "
             "as it is",
             s.name, *file);
    return;
  }
  auto removed = repair_session_settings_file(s.name, *file, vault);
  if (!removed) {
    TV_ERROR(kLog,
             "sweeper: {} stopped on Claude Code's Settings Error for {}, and it could not be repaired: {}",
             s.name, *file, removed.error().to_string());
    return;
  }
  TV_ERROR(kLog,
           "sweeper: {} stopped on Claude Code's Settings Error for {} — removed {} null value(s), "
           "restarting the round",
           s.name, *file, *removed);
  using namespace std::chrono_literals;
  tmux.key(s.name, "2");
  std::this_thread::sleep_for(600ms);
  if (const auto again = tmux.capture(s.name); again && decisions::settings_error_file(*again))
    tmux.key(s.name, "Enter");
  std::this_thread::sleep_for(3s);
  // Up recalls the launch line in the pane's shell.
  tmux.key(s.name, "Up");
  std::this_thread::sleep_for(300ms);
  tmux.key(s.name, "Enter");
}

void reap(const ListedSession& s, std::string_view reason, std::string_view word) {
  TV_INFO(kLog, "session sweeper: reaping {} ({})", s.name, reason);
  record_completed_session(s.name, word);
  if (auto killed = kill_tmux_session(s.name); !killed)
    TV_WARN(kLog, "session sweeper: failed to kill {}: {}", s.name, killed.error().to_string());
  remove_session_folder(s.name);
}

// Past two hours a round is reaped unless it is parked, waits on its card or still moves; past
// a day it is reaped whatever it waits on.
void max_age_backstop(const Tmux& tmux, const ListedSession& s, std::int64_t age, std::int64_t now) {
  std::string_view reason;
  std::string_view excuse;
  if (is_parked_on_usage_limit(s.name)) {
    reason = "parked on a usage limit";
    excuse = "waiting on a card";
  } else if (open_card_waiting(s.name)) {
    reason = "waiting on an open card";
    excuse = "waiting on a card";
  } else if (pane_still_moves(tmux.base, s.name, now)) {
    reason = "pane still active";
    excuse = "its pane still moves";
  }
  if (!reason.empty()) {
    if (age <= kMaxAgeCeilingSecs) {
      TV_DEBUG(kLog, "sweeper: {} past max-age but {} — sparing", s.name, reason);
      return;
    }
    TV_WARN(kLog,
            "sweeper: {} is {}h old — past the {}h ceiling, reaped although {} (an answer to its card "
            "revives the "
            "cadence)",
            s.name, age / 3600, kMaxAgeCeilingSecs / 3600, excuse);
  }
  reap(s, "max-age backstop", "max-age-backstop");
}

// The processes of the sandbox whose layer `keeper` held (by its record), the keeper among them:
// ended through process descriptors.
void end_sandbox_of(const std::optional<platform::LayerKeeper>& keeper) {
  if (!keeper) return;
  std::vector<platform::ProcessStamp> processes;
  for (const platform::HeldNamespaceProcess& p :
       platform::processes_in_user_namespaces({keeper->user_ns}, {}))
    processes.push_back(p.process);
  if (const std::size_t ended = platform::end_processes(processes); ended > 0)
    TV_INFO(kLog, "session sweeper: ended {} process(es) of a sandbox an earlier run left", ended);
}

// A probe's folder (platform/agent_sandbox.h probe_sandbox_layer) that a service killed in the
// middle left: its keeper and whatever runs in its space ended, the folder removed.
void end_left_probe(const fs::path& probe) {
  const fs::path space = probe / "space";
  end_sandbox_of(platform::layer_keeper_record(space));
  platform::stop_layer_keeper(space);
  if (!utils::remove_guarded(probe, utils::RemoveWhat::tree))
    TV_WARN(kLog, "session sweeper: what a cut-off sandbox probe left in {} could not be removed",
            probe.string());
  else
    TV_INFO(kLog, "session sweeper: removed what a cut-off sandbox probe left ({})", probe.string());
}

// The session files folder is shared by the services of every vault of this login: only this
// vault's sessions' files are this pass's to clear (`live` holds this vault's sessions only, and
// another vault's round that runs past ten minutes would lose its sentinel folder), and those of
// a vault that is gone (its mark says so), which no service will come back for. A session the
// server lists (`listed`, whatever its vault) keeps its files.
void clear_stale_session_files(const std::set<std::string>& live,
                               const std::map<std::string, std::int64_t>& listed, std::int64_t now) {
  const auto vault_tag = current_vault_session_tag();
  const auto dir = session_files_dir();
  if (!dir) return;
  const fs::path takes = *dir / ".takes";
  const std::set<std::string> gone = gone_session_vault_tags();
  // The gone vaults with a file of theirs still here after this pass: their marks stay.
  std::set<std::string> gone_left;
  const auto older_than = [now](const fs::path& path, std::int64_t limit) {
    std::error_code time_ec;
    const auto modified = fs::last_write_time(path, time_ec);
    if (time_ec) return false;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::file_clock::to_sys(modified).time_since_epoch())
                          .count();
    return secs <= now && now - secs > limit;
  };
  const auto stale = [&](const fs::path& path) { return older_than(path, kStaleFileSecs); };
  // Whose the session's files are: this pass's to clear (its vault or a gone one), or none.
  const auto of_gone_vault = [&](const std::string& session) {
    const auto tag = session_name_vault_tag(session);
    return tag && gone.contains(*tag) ? tag : std::nullopt;
  };
  // The rounds' layers lie in a folder of their own, swept alike.
  const auto layers = session_layers_dir();
  for (const fs::path& folder : {*dir, layers.value_or(fs::path())}) {
    if (folder.empty()) continue;
    const bool layers_folder = folder != *dir;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      // What a sandbox probe cut off left: a keeper holding a space nobody will ask for again.
      if (layers_folder && file.starts_with(std::string(platform::kLayerProbeFolder) + "-")) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec) && older_than(it->path(), kLeftProbeSecs))
          end_left_probe(it->path());
        continue;
      }
      std::string session;
      static constexpr std::string_view kLayerEndings[] = {".layer", ".start", ".transcript"};
      static constexpr std::string_view kFileEndings[] = {".done", ".launch.sh", ".git", ".transcript"};
      for (std::string_view ending : layers_folder ? std::span<const std::string_view>(kLayerEndings)
                                                   : std::span<const std::string_view>(kFileEndings))
        if (file.size() > ending.size() && file.ends_with(ending))
          session = file.substr(0, file.size() - ending.size());
      // A session's own folder (its sentinel).
      std::error_code type_ec;
      if (!layers_folder && session.empty() && is_service_session_name(file) && it->is_directory(type_ec) &&
          !it->is_symlink(type_ec))
        session = file;
      if (session.empty() || live.contains(session)) continue;
      const auto gone_tag = of_gone_vault(session);
      if (listed.contains(session)) {
        if (gone_tag) gone_left.insert(*gone_tag);
        continue;
      }
      if (!gone_tag && keep_vault_sessions({session}, vault_tag).empty()) continue;
      // What a finished round's agent last wrote is kept while its completion is listed.
      const bool kept_transcript = layers_folder && file.ends_with(".transcript");
      if (kept_transcript && !gone_tag && completed_session_listed(session)) continue;
      // A round's repository and layer stay while its record says its work is still to be taken,
      // or while a record of it set aside keeps them until the person has seen it, unless its
      // vault is gone: there is nothing left to take it into.
      if (!gone_tag && (file.ends_with(".git") || layers_folder) &&
          (services::round_take::has_take_record(takes, session) ||
           services::round_take::has_set_aside_take_record(takes, session)))
        continue;
      if (!stale(it->path())) {
        if (gone_tag) gone_left.insert(*gone_tag);
        continue;
      }
      if (kept_transcript) {
        forget_kept_transcript(folder, session);
      } else if (layers_folder) {
        // A sandbox of an earlier run that still holds it ends with it.
        end_sandbox_of(services::round_take::round_layer_keeper(folder, session, true));
        services::round_take::remove_round_layer(folder, session);
      } else {
        (void)utils::remove_guarded(it->path(), utils::RemoveWhat::tree);
      }
    }
  }
  // The take records of the gone vaults' rounds, with what their dead takes staged.
  if (gone.empty()) return;
  const platform::OwnedFd takes_fd(::open(takes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::set<std::string> recorded;
  if (takes_fd)
    for (const platform::FolderEntry& entry : platform::list_folder(takes_fd.get()))
      for (std::string_view ending : {std::string_view(".json"), std::string_view(".objects")})
        if (entry.name.size() > ending.size() && entry.name.ends_with(ending))
          recorded.insert(entry.name.substr(0, entry.name.size() - ending.size()));
  for (const std::string& session : recorded) {
    const auto gone_tag = of_gone_vault(session);
    if (!gone_tag || live.contains(session)) continue;
    const fs::path record = takes / (session + ".json");
    std::error_code exists_ec;
    if (listed.contains(session) || (fs::exists(fs::symlink_status(record, exists_ec)) && !stale(record))) {
      gone_left.insert(*gone_tag);
      continue;
    }
    TV_INFO(kLog, "session sweeper: the vault of {} is gone; its record of work to take goes with it",
            session);
    services::round_take::remove_take_record(takes, session);
  }
  // What record writes cut off left for those rounds, once no record of theirs is kept.
  services::round_take::sweep_take_record_temporaries(takes, [&](std::string_view session) {
    const std::string name(session);
    std::error_code exists_ec;
    return of_gone_vault(name) && !live.contains(name) && !listed.contains(name) &&
           !fs::exists(fs::symlink_status(takes / (name + ".json"), exists_ec));
  });
  for (const std::string& tag : gone)
    if (!gone_left.contains(tag) && tag != vault_tag) unmark_session_files_vault(tag);
}

void end_of_pass(const Tmux& tmux, int signed_out_ended, const std::set<std::string>& live,
                 const std::map<std::string, std::int64_t>& listed, std::int64_t now) {
  if (signed_out_ended > 0) {
    auto r = tmux.run({"list-sessions", "-F", "#{session_name}"});
    const bool none_left =
        r && r->success() && std::ranges::all_of(r->out, [](char c) { return c == '\n' || c == '\r'; });
    // Only a server this service started for its own sessions: another vault's service, or the
    // person, may be about to use one it started.
    const auto server = none_left ? tmux_server_pid(tmux.base) : std::nullopt;
    if (server && is_own_tmux_server(*server)) {
      (void)tmux.run({"kill-server"});
      TV_WARN(
          kLog,
          "sweeper: ended {} signed-out round(s) and stopped the brand's tmux server, so the next start runs "
          "on a fresh one",
          signed_out_ended);
    }
  }
  {
    std::lock_guard lock(tables().limits_mu);
    std::erase_if(tables().limits, [&](const auto& e) { return !live.contains(e.first); });
    std::erase_if(tables().nudged, [&](const auto& e) { return !live.contains(e.first); });
  }
  keep_pane_records(live);
  {
    std::lock_guard lock(tables().waiting_mu);
    std::erase_if(tables().waiting_on_system, [&](const auto& e) { return !live.contains(e.first); });
  }
  // What the sweeper kept of each session goes with it, so that its memory stays level.
  {
    std::lock_guard lock(tables().permission_mu);
    std::erase_if(tables().permission_dialog_since, [&](const auto& e) { return !live.contains(e.first); });
  }
  {
    std::lock_guard lock(tables().repair_mu);
    std::erase_if(tables().settings_repair_tried,
                  [&](const std::string& name) { return !live.contains(name); });
  }
  clear_stale_session_files(live, listed, now);
  // What rounds' takes told the person while the runtime folder was full.
  services::round_take::write_held_take_notices();
}

}  // namespace

void sweep_sessions(std::int64_t now) {
  auto program = resolve_tmux_program();
  if (!program) {
    if (!no_tmux_logged.exchange(true))
      TV_ERROR(kLog, "sweeper: no tmux, so no session is watched: {}", program.error().to_string());
    return;
  }
  const Tmux tmux{tmux_program_command(*program)};
  // What a run of the service before this one watched in a vault the configuration names since
  // the start (the start's own vault is restored before any door opens), before the first take
  // there; a round still running finds its doors open again.
  if (const std::size_t again = restore_vault_sessions(); again > 0) {
    open_held_session_doors();
    TV_INFO(kLog, "session sweeper: {} session(s) of an earlier run watched again, their network doors open",
            again);
  }
  const auto watched = watched_session_repositories();
  const auto listed = list_tmux_sessions_as(
      tmux.base, fmt::format("#{{session_name}} #{{session_created}} #{{{}}}", kSessionEngineOption));
  // Only tmux saying that no server runs means no sessions. A listing it did not finish (a hung
  // or stopped server, one cut off by its limit) tells nothing: every round stays watched and
  // nothing of a session is ended, handed over or cleared on it.
  if (!listed) {
    if (!listing_unanswered.exchange(true))
      TV_WARN(kLog, "sweeper: which sessions run is not known ({}); they stay as they are until tmux answers",
              listed.error().to_string());
    else
      TV_DEBUG(kLog, "sweeper: still no listing: {}", listed.error().to_string());
    return;
  }
  // tmux finding no server says nothing either while a watched round's processes still run (its
  // socket removed by a cleaner of temporary folders, the server and the round running on): no
  // session is ended, handed over or cleared then.
  if (listed->empty())
    if (const auto running = sessions_still_running(watched); !running.empty()) {
      if (!listing_unanswered.exchange(true))
        TV_WARN(kLog,
                "sweeper: which sessions run is not known (tmux finds no server, while the processes of {} "
                "still run); they stay as they are until tmux answers",
                *running.begin());
      return;
    }
  if (listing_unanswered.exchange(false)) TV_INFO(kLog, "sweeper: tmux answers again");
  const auto sessions = read_listing(*listed, now, current_vault_session_tag());

  std::map<std::string, std::int64_t> current;
  for (const auto& s : sessions) current.emplace(s.name, s.created);
  std::map<std::string, std::int64_t> previous;
  {
    std::lock_guard lock(tables().previous_mu);
    previous = std::exchange(tables().previous_sessions, current);
  }
  for (const auto& [name, created] : previous)
    if (!current.contains(name) && name.starts_with("qbl-")) record_vanished(name, created, now);
  // Handed over only when absent from the whole listing: a round of this service stays its own
  // whatever vault the configuration names by now.
  const auto all_listed = listed_names(*listed);
  hand_over_ended_sessions(watched, all_listed);

  int signed_out_ended = 0;
  std::set<std::string> live;
  for (const auto& s : sessions) {
    const std::int64_t age = now - s.created;
    if (check_signed_out(tmux, s, age, now, signed_out_ended) == Fate::ended) continue;
    if (age >= kNeverStartedSecs && parse_round_session_name(s.name) &&
        check_never_started(tmux, s, now) == Fate::ended)
      continue;
    live.insert(s.name);
    check_usage_limit(tmux, s, now);
    if (decisions::is_unattended_round_name(s.name)) check_permission_dialog(tmux, s, now);
    repair_settings_error(tmux, s);
    const auto sentinel = completion_sentinel_seen(s.name);
    std::error_code ec;
    if (sentinel && fs::exists(*sentinel, ec)) {
      reap(s, "completion sentinel", "sentinel");
      continue;
    }
    if (parse_round_session_name(s.name) &&
        watch_activity(tmux.base, s.name, now, session_harness(s.engine)) == WatchOutcome::ended)
      continue;
    if (age > kMaxAgeSecs) max_age_backstop(tmux, s, age, now);
  }
  end_of_pass(tmux, signed_out_ended, live, all_listed, now);
}

void sweep_sessions() {
  sweep_sessions(timefmt::now().seconds);
}

std::vector<std::pair<std::string, std::string>> signed_out_sessions() {
  std::lock_guard lock(tables().signed_out_mu);
  return {tables().signed_out.begin(), tables().signed_out.end()};
}

std::vector<SessionLimit> usage_limited_sessions() {
  std::lock_guard lock(tables().limits_mu);
  std::vector<SessionLimit> out;
  for (const auto& [_, limit] : tables().limits) out.push_back(limit);
  return out;
}

std::vector<std::pair<std::string, std::string>> waiting_on_system_sessions() {
  std::lock_guard lock(tables().waiting_mu);
  return {tables().waiting_on_system.begin(), tables().waiting_on_system.end()};
}

bool is_parked_on_usage_limit(const std::string& session) {
  std::lock_guard lock(tables().limits_mu);
  return tables().limits.contains(session);
}

bool is_signed_out_session(const std::string& session) {
  std::lock_guard lock(tables().signed_out_mu);
  return tables().signed_out.contains(session);
}

namespace {

// The sweeper's thread, owned here so that the service's stop ends it between passes (or in its
// pause) and joins it, instead of leaving it sweeping while the process goes. Never destroyed:
// the process ends with the thread stopped or still in its pause.
platform::ThreadGroup& sweeper_thread() {
  static auto* group = new platform::ThreadGroup;
  return *group;
}
std::mutex sweeper_start_mu;
bool sweeper_started = false;  // guarded by sweeper_start_mu

}  // namespace

Result<void> start_session_sweeper() {
  {
    // One watchman per process: a second start (a test's, a deferred start-up's) adds none.
    std::lock_guard lock(sweeper_start_mu);
    if (sweeper_started) return {};
    const bool started = sweeper_thread().start([](std::stop_token stop) {
      while (platform::sleep_unless_stopped(stop, std::chrono::seconds(10))) sweep_sessions();
    });
    if (!started) return fail("failed to spawn thread");
    sweeper_started = true;
  }
  TV_INFO(kLog, "session sweeper started (poll {})", "10s");
  return {};
}

void stop_session_sweeper() {
  sweeper_thread().stop();
}

void resume_session_sweeper() {
  std::lock_guard lock(sweeper_start_mu);
  if (sweeper_thread().resume()) sweeper_started = false;
}

}  // namespace tavrin::integrations::agents
