#include "integrations/agents/session_repository.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "base/log.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/agents/transcripts.h"
#include "models/derived_settings.h"
#include "platform/sandbox_processes.h"
#include "services/config_service.h"
#include "services/home_guard/engine_homes.h"
#include "services/home_guard/engine_sandbox.h"
#include "services/round_take/ended_rounds.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/round_layer.h"
#include "services/round_take/round_repository.h"
#include "services/round_take/take_move.h"
#include "services/round_take/take_notices.h"
#include "services/round_take/take_records.h"
#include "services/vault/vault_repo.h"
#include "utils/doors/session_doors.h"
#include "utils/files/beneath.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::integrations::agents {

namespace {

namespace fs = std::filesystem;
namespace round_take = services::round_take;
namespace vault = services::vault;

constexpr std::string_view kLog = "tavrin::integrations::agents::session_repository";

struct Watched {
  round_take::EndedRound round;
  bool started = false;
  // Handed over to be taken (or dropped): from then on no call through its doors is served.
  bool ended = false;
  // False for a session outside any repository, held for its doors alone: nothing to take.
  bool repository = true;
  std::string identity;  // the active identity when it started: the cards it may rewrite
  std::optional<models::AgentHarnessKind> engine;
  bool attended = false;  // the person watches it: it has no layer
  round_take::RoundCards cards;
  // Held while one of its cards is filed, and by its hand-over before the take writes its record.
  std::shared_ptr<std::mutex> filing = std::make_shared<std::mutex>();
};

struct SessionRepositories {
  std::mutex mu;
  std::map<std::string, Watched> by_session;
};

SessionRepositories& repositories() {
  static SessionRepositories r;
  return r;
}

// The folder holding the nearest ".git" folder on the way up from `folder`.
std::optional<fs::path> repository_root(const fs::path& folder) {
  std::error_code ec;
  fs::path at = fs::weakly_canonical(folder, ec);
  if (ec || !at.is_absolute()) return std::nullopt;
  for (;; at = at.parent_path()) {
    if (fs::is_directory(fs::symlink_status(at / ".git", ec))) return at;
    if (at == at.root_path()) return std::nullopt;
  }
}

// The round's places in its space besides its layer and engine homes: its own folder, the
// automation browser's and, for the browser check's round, its report folder.
Result<void> make_round_places(const fs::path& layers, std::string_view session) {
  std::vector<std::string> places{std::string(kSessionSpaceFolder), "browser"};
  if (is_browser_verify_session(session)) places.emplace_back(kBrowserReportSpaceFolder);
  return round_take::make_round_space_places(layers, session, {}, places);
}

// The configuration's active identity, the one a round starts for: its cards are the ones it
// may rewrite. Empty without one.
std::string active_identity() {
  auto config = services::load_app_config();
  if (!config || !config->active_identity_id) return {};
  return *config->active_identity_id;
}

// Whether `session` may name a file of the session files.
bool plain_session_name(const std::string& session) {
  return !session.empty() && session.front() != '.' && session.find('/') == std::string::npos &&
         session.find('\0') == std::string::npos;
}

// `session` held for its doors alone, as it starts outside any repository; busy, touching
// nothing, when another session of this service holds the name.
Result<void> hold_without_repository(const std::string& session,
                                     std::optional<models::AgentHarnessKind> engine, bool attended) {
  if (!plain_session_name(session)) return {};
  Watched held;
  held.round.session = session;
  held.repository = false;
  held.identity = active_identity();
  held.engine = engine;
  held.attended = attended;
  std::lock_guard lock(repositories().mu);
  if (!repositories().by_session.try_emplace(session, std::move(held)).second)
    return fail(ErrorKind::busy, fmt::format("the session name {} is taken", session));
  return {};
}

}  // namespace

Result<std::optional<SessionRepository>> prepare_session_repository(
    const std::string& session, const fs::path& working_folder, bool layered,
    std::optional<models::AgentHarnessKind> engine) {
  // Outside a repository, or where none can be made for it, the session is held all the same:
  // the service knows whose calls its doors pass on.
  const auto unrepositoried = [&]() -> Result<std::optional<SessionRepository>> {
    if (auto held = hold_without_repository(session, engine, !layered); !held)
      return fail(std::move(held.error()));
    return std::nullopt;
  };
  const auto root = repository_root(working_folder);
  if (!root) return unrepositoried();
  const auto files = session_files_dir();
  if (!files || !plain_session_name(session)) return unrepositoried();
  const std::string name = session + ".git";
  {
    // The name is claimed before anything is made, so that a second start under it (two asked
    // for in one second) moves on to another name and never touches the first one's files.
    std::lock_guard lock(repositories().mu);
    std::error_code ec;
    if (repositories().by_session.contains(session) || fs::exists(fs::symlink_status(*files / name, ec)))
      return fail(ErrorKind::busy, fmt::format("the session name {} is taken", session));
    round_take::EndedRound round;
    round.session = session;
    round.vault = *root;
    round.folder = *files;
    round.name = name;
    Watched watched;
    watched.round = std::move(round);
    watched.engine = engine;
    watched.attended = !layered;
    repositories().by_session.emplace(session, std::move(watched));
  }
  const auto release = [&] {
    std::lock_guard lock(repositories().mu);
    repositories().by_session.erase(session);
  };
  auto repo = vault::open_existing_vault_repo(*root);
  if (!repo) {
    release();
    TV_WARN(kLog, "session {}: {} holds no repository it can start from ({}); it sees .git read-only",
            session, root->string(), repo.error().to_string());
    return unrepositoried();
  }
  // What the round may change, as its sandbox and its take both read it: the closed folders
  // inside the vault are cut out of its history as its sandbox covers them in the work tree, and
  // the cards' folders bound read-only are those the rule leaves in sight.
  const round_take::RoundChangeRule rule = round_take::round_change_rule_for(*root);
  const std::string identity = active_identity();
  std::vector<fs::path> closed;
  for (const std::string& folder : rule.closed) closed.push_back(*root / folder);
  std::optional<platform::SandboxLayer> layer;
  fs::path layers;
  fs::path repository_folder = *files;
  std::string repository_name = name;
  std::optional<fs::path> own_start;
  fs::path own = *files / name;
  if (layered) {
    // A space of the round's own, as big as the person's settings say: its layer, its private
    // folders, its engine homes (made from their templates), its own folder and its repository.
    const auto folder = session_layers_dir();
    const auto config = services::load_app_config();
    auto made = folder
                    ? round_take::make_round_layer(
                          *folder, session, models::round_layer_bytes(config.value_or(models::AppConfig{})))
                    : Result<round_take::MadeRoundLayer>(fail(
                          ErrorKind::unavailable,
                          "no folder of the service's can hold the rounds' layers (a link, not this "
                          "user's, or, with the app's data in the vault, no runtime folder outside it)"));
    Result<void> placed = made ? make_round_places(*folder, session) : Result<void>();
    if (!made || !placed) {
      if (made) round_take::remove_round_layer(*folder, session);
      release();
      return fail((made ? std::move(placed.error()) : std::move(made.error()))
                      .context("the round's own layer of the vault could not be made"));
    }
    layers = *folder;
    layer = platform::SandboxLayer{*root, made->upper, made->work,
                                   round_take::round_card_folders(*root, rule, identity), made->keeper};
    repository_folder = round_take::round_space_place(layers, session);
    repository_name = std::string(round_take::kSpaceRepository);
    own = round_take::round_layer_folder(layers, session) / round_take::kSpaceRepository;
    own_start = round_take::round_start_objects(layers, session);
  }
  auto start = round_take::make_round_repository(*repo, repository_folder, repository_name, closed,
                                                 own_start.value_or(fs::path()));
  if (!start) {
    if (!layers.empty()) round_take::remove_round_layer(layers, session);
    release();
    TV_WARN(kLog, "session {}: {}; it sees .git read-only", session, start.error().to_string());
    // A round's layer cannot be had without its repository: the start fails, as the round would
    // otherwise work without its space.
    if (layered)
      return fail(std::move(start.error()).context("the round's own repository could not be made"));
    return unrepositoried();
  }
  // The session files are this vault's (its mark), so that once the vault is gone they are known
  // for left over.
  if (const auto tag = session_name_vault_tag(session))
    if (const auto folder = current_vault_session_folder(); folder && vault_path_fnv_tag(*folder) == *tag)
      mark_session_files_vault(*tag, *folder);
  // On disk before the session starts: a service stopped from here on finds the round at its
  // next start, and takes its commits once it has ended.
  const fs::path takes = round_take::takes_folder(*files);
  const std::int64_t started_at = unix_seconds_now();
  round_take::TakeRecord record{session,           *root,       repository_name, started_at, "watched", "",
                                start->branch_ref, start->base, std::nullopt};
  record.identity = identity;
  record.engine = engine;
  record.attended = !layered;
  record.layered = layered;
  if (auto written = round_take::write_take_record(takes, record); !written)
    TV_WARN(kLog, "session {}: its record could not be written ({}); a stop of the service loses its watch",
            session, written.error().to_string());
  std::lock_guard lock(repositories().mu);
  Watched& watched = repositories().by_session.at(session);
  watched.identity = identity;
  round_take::EndedRound& round = watched.round;
  round.start = std::move(*start);
  round.takes = takes;
  round.started_at = started_at;
  round.layers = std::move(layers);
  round.layered = layered;
  round.folder = repository_folder;
  round.name = repository_name;
  return SessionRepository{*root / ".git", own, std::move(layer), std::move(own_start)};
}

Result<void> make_round_engine_homes(const std::string& session) {
  const auto layers = session_layers_dir();
  if (!layers) return fail(ErrorKind::unavailable, "the rounds' layers folder is refused");
  std::vector<round_take::SpaceTemplate> templates;
  std::vector<std::string> empty;
  // The engines' own homes start from what the app wrote in its own (the sign-in, the state file,
  // the settings); the cache, npm's cache and the state folder start empty, as nothing of the
  // app's is in them.
  if (const auto homes = services::app_engine_homes())
    for (auto& [from, folder] : client::round_engine_home_places(*homes)) {
      if (folder == "home/claude" || folder == "home/codex")
        templates.push_back({std::move(from), std::move(folder)});
      else
        empty.push_back(std::move(folder));
    }
  return round_take::make_round_space_places(*layers, session, templates, empty);
}

void keep_session_sandbox(const std::string& session, const std::optional<platform::SandboxPlan>& plan) {
  fs::path takes;
  std::optional<round_take::RoundSight> sight;
  {
    std::lock_guard lock(repositories().mu);
    auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end() || it->second.started || !it->second.repository) return;
    round_take::EndedRound& round = it->second.round;
    round.sandbox.reset();
    if (plan) round.sandbox = round_take::round_sight(*plan, round.vault);
    sight = round.sandbox;
    takes = round.takes;
  }
  if (takes.empty()) return;
  auto record = round_take::read_take_record(takes, session);
  if (!record || record->state != "watched") return;
  record->sandbox = std::move(sight);
  if (auto written = round_take::write_take_record(takes, *record); !written)
    TV_WARN(kLog,
            "session {}: its record could not be written ({}); after a stop of the service its work is "
            "taken without what its sandbox kept",
            session, written.error().to_string());
}

void watch_session_repository(const std::string& session, std::optional<pid_t> pane) {
  const auto stamp = pane ? platform::process_stamp(*pane) : std::nullopt;
  round_take::EndedRound round;
  {
    std::lock_guard lock(repositories().mu);
    auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end()) return;
    it->second.started = true;
    if (!stamp) return;
    it->second.round.pane = stamp;
    round = it->second.round;
  }
  // Known by its pane's process from now on, across a restart too.
  if (round.takes.empty()) return;
  auto record = round_take::read_take_record(round.takes, session);
  if (!record || record->state != "watched") return;
  record->pane_pid = stamp->pid;
  record->pane_start = stamp->start;
  if (auto written = round_take::write_take_record(round.takes, *record); !written)
    TV_WARN(kLog, "session {}: its record could not be written: {}", session, written.error().to_string());
}

void drop_session_repository(const std::string& session) {
  round_take::EndedRound round;
  {
    std::lock_guard lock(repositories().mu);
    auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end() || it->second.started) return;
    round = std::move(it->second.round);
    repositories().by_session.erase(it);
  }
  services::close_session_doors(session);
  if (round.name.empty()) return;  // held for its doors alone
  if (!round.takes.empty()) round_take::remove_take_record(round.takes, session);
  // One in a round's space goes with the space.
  if (round.name != round_take::kSpaceRepository)
    (void)utils::remove_guarded(round.folder / round.name, utils::RemoveWhat::tree);
  if (!round.layers.empty()) round_take::remove_round_layer(round.layers, session);
}

void keep_round_take_notices() {
  const auto files = session_files_dir();
  if (!files) return;
  round_take::keep_take_notices_in(round_take::takes_folder(*files), [](std::string_view session) {
    return !keep_vault_sessions({std::string(session)}, current_vault_session_tag()).empty();
  });
}

std::size_t restore_recorded_sessions(std::string_view vault_tag) {
  const auto files = session_files_dir();
  if (!files) return 0;
  {
    // Once per vault: the service's start does it before any door opens, the sweeper for a vault
    // the configuration names later.
    static std::mutex restored_mu;
    static std::set<std::string, std::less<>> restored;
    std::lock_guard lock(restored_mu);
    if (!restored.emplace(vault_tag).second) return 0;
  }
  std::size_t restored = 0;
  const fs::path takes = round_take::takes_folder(*files);
  const auto ours = [&](std::string_view session) { return session_name_vault_tag(session) == vault_tag; };
  // A record is data from a run that may have been cut off anywhere: one the service did not
  // write, or of another vault than this service's, is set aside and told, never acted on.
  // What the round left stays until the person has seen it.
  const auto kept = [&](std::string_view session) {
    std::vector<fs::path> places{*files / (std::string(session) + ".git")};
    if (const auto layers = session_layers_dir())
      places.push_back(round_take::round_layer_folder(*layers, session));
    return places;
  };
  for (const round_take::SetAsideRecord& aside : round_take::set_aside_unsound_take_records(takes, ours))
    round_take::tell_take_record_set_aside(aside, kept(aside.session));
  std::optional<fs::path> served;
  if (auto config = services::load_app_config())
    if (const auto folder = models::app_config_vault_dir(*config); !folder.empty())
      served = repository_root(folder);
  for (round_take::TakeRecord& record : round_take::read_take_records(takes)) {
    if (!ours(record.session)) continue;  // another vault's service
    if (served && fs::path(record.vault) != *served) {
      if (auto aside = round_take::set_aside_take_record(
              takes, record.session,
              fmt::format("it names {} as its vault, not {}", record.vault, served->string())))
        round_take::tell_take_record_set_aside(*aside, kept(aside->session));
      continue;
    }
    std::lock_guard lock(repositories().mu);
    if (repositories().by_session.contains(record.session)) continue;
    round_take::EndedRound round;
    round.session = record.session;
    round.vault = record.vault;
    round.folder = *files;
    round.name = record.repository;
    round.start = round_take::RoundStart{record.branch, record.base};
    round.takes = takes;
    round.started_at = record.started_at;
    if (const auto layers = session_layers_dir()) round.layers = *layers;
    // One in the round's space is read there while its keeper runs; a space gone left nothing.
    if (round.name == round_take::kSpaceRepository && !round.layers.empty()) {
      round.folder = round_take::round_space_place(round.layers, round.session);
      if (round.folder.empty()) round.folder = round_take::round_layer_folder(round.layers, round.session);
    }
    if (record.state == "taking") round.cut_off = record.take;
    round.checked = record.checked;
    round.sandbox = record.sandbox;
    if (record.state == "waiting") round.waits = record.reason;
    if (record.pane_pid > 0 && record.pane_pid <= 0x7fffffff)
      round.pane = platform::ProcessStamp{static_cast<pid_t>(record.pane_pid), record.pane_start};
    round.layered = record.layered;
    TV_INFO(kLog, "session {}: watched again from its record ({}{})", record.session, record.state,
            record.take ? ", cut off at " + record.take->step : std::string());
    Watched watched;
    watched.round = std::move(round);
    watched.started = true;
    watched.identity = record.identity;
    watched.engine = record.engine;
    watched.attended = record.attended;
    watched.cards = record.cards;
    repositories().by_session.emplace(record.session, std::move(watched));
    ++restored;
  }
  // No take runs yet: every staging of this vault's sessions, every temporary of a record write
  // and every lock temporary in the vault's repository is a dead take's.
  if (served) round_take::sweep_take_lock_temporaries(*served);
  round_take::sweep_take_record_temporaries(takes, ours);
  std::error_code ec;
  for (fs::directory_iterator it(takes, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!file.ends_with(".objects")) continue;
    const std::string session = file.substr(0, file.size() - std::string_view(".objects").size());
    if (session_name_vault_tag(session) != vault_tag) continue;
    (void)utils::remove_guarded(it->path(), utils::RemoveWhat::tree);
  }
  return restored;
}

std::vector<std::string> watched_session_repositories() {
  std::lock_guard lock(repositories().mu);
  std::vector<std::string> out;
  for (const auto& [session, watched] : repositories().by_session)
    if (watched.started && watched.repository) out.push_back(session);
  return out;
}

bool session_known(std::string_view session) {
  std::lock_guard lock(repositories().mu);
  const auto it = repositories().by_session.find(std::string(session));
  return it != repositories().by_session.end() && !it->second.ended;
}

std::optional<CallingRound> round_of_session(std::string_view session) {
  std::optional<round_take::EndedRound> layered;
  CallingRound out;
  {
    std::lock_guard lock(repositories().mu);
    const auto it = repositories().by_session.find(std::string(session));
    if (it == repositories().by_session.end() || it->second.ended) return std::nullopt;
    out.session = it->first;
    out.attended = it->second.attended;
    out.identity = it->second.identity;
    out.vault = it->second.round.vault;
    if (!it->second.round.layers.empty()) layered = it->second.round;
  }
  if (!layered || out.attended) return out;
  // By the keeper's record: a round's sandbox holds the keeper's namespace while it runs, even
  // should the keeper itself have gone.
  if (const auto keeper = round_take::round_layer_keeper(layered->layers, layered->session, true))
    out.keeper_user_ns = keeper->user_ns;
  if (round_take::round_layer_keeper(layered->layers, layered->session))
    out.upper = round_take::layer_upper(layered->layers, layered->session);
  out.named_upper = round_take::round_layer_folder(layered->layers, layered->session) / "upper";
  return out;
}

bool with_round_cards(const std::string& session, const std::function<void(round_take::RoundCards&)>& file) {
  std::shared_ptr<std::mutex> filing;
  {
    std::lock_guard lock(repositories().mu);
    const auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end() || it->second.ended) return false;
    filing = it->second.filing;
  }
  std::lock_guard one_at_a_time(*filing);
  round_take::RoundCards cards;
  fs::path takes;
  {
    std::lock_guard lock(repositories().mu);
    const auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end() || it->second.ended) return false;
    cards = it->second.cards;
    takes = it->second.round.takes;
  }
  const round_take::RoundCards before = cards;
  file(cards);
  if (cards == before) return true;
  {
    // Its hand-over waits for this filing: the session is still held.
    std::lock_guard lock(repositories().mu);
    if (const auto it = repositories().by_session.find(session); it != repositories().by_session.end())
      it->second.cards = cards;
  }
  // On disk at once: a restart of the service keeps the round's bounds and its own cards.
  if (takes.empty()) return true;
  auto record = round_take::read_take_record(takes, session);
  if (!record || record->state != "watched") return true;
  record->cards = std::move(cards);
  if (auto written = round_take::write_take_record(takes, *record); !written)
    TV_WARN(kLog, "session {}: its card counts could not be kept in its record: {}", session,
            written.error().to_string());
  return true;
}

std::size_t restore_vault_sessions() {
  const auto tag = current_vault_session_tag();
  if (!tag) return 0;
  // What a record set aside tells the person is kept with the records from the first.
  keep_round_take_notices();
  const std::size_t again = restore_recorded_sessions(*tag);
  // The files of rounds an earlier run started are this vault's too, until it is gone (a round
  // started from now on marks them as it is prepared; a service without rounds leaves no mark).
  if (again > 0)
    if (const auto vault = current_vault_session_folder()) mark_session_files_vault(*tag, *vault);
  return again;
}

void close_unheld_session_doors() {
  const std::vector<std::string> held = held_sessions();
  utils::SessionDoors& doors = utils::SessionDoors::of_this_program();
  for (const std::string& session : doors.session_folders())
    if (std::find(held.begin(), held.end(), session) == held.end() && session != utils::kRunsDoors)
      doors.close_session(session);
}

void open_held_session_doors() {
  std::vector<std::pair<std::string, std::optional<models::AgentHarnessKind>>> held;
  {
    std::lock_guard lock(repositories().mu);
    for (const auto& [session, watched] : repositories().by_session)
      if (!watched.ended) held.emplace_back(session, watched.engine);
  }
  for (const auto& [session, engine] : held) services::open_session_doors(session, engine);
}

std::vector<std::string> held_sessions() {
  std::lock_guard lock(repositories().mu);
  std::vector<std::string> out;
  for (const auto& [session, watched] : repositories().by_session)
    if (!watched.ended) out.push_back(session);
  return out;
}

std::set<std::string> sessions_still_running(const std::vector<std::string>& sessions) {
  std::set<std::string> running;
  std::vector<round_take::EndedRound> rounds;
  {
    std::lock_guard lock(repositories().mu);
    for (const std::string& session : sessions)
      if (auto it = repositories().by_session.find(session); it != repositories().by_session.end())
        rounds.push_back(it->second.round);
  }
  std::map<std::uint64_t, std::string> by_namespace;
  std::vector<platform::ProcessStamp> keepers;
  for (const round_take::EndedRound& round : rounds) {
    if (round.pane && platform::stamp_runs(*round.pane)) {
      running.insert(round.session);
      continue;
    }
    // By the keeper's record: a sandbox holds the keeper's namespace while it runs, even should
    // the keeper itself have gone.
    if (round.layers.empty()) continue;
    if (const auto keeper = round_take::round_layer_keeper(round.layers, round.session, true)) {
      by_namespace.emplace(keeper->user_ns, round.session);
      keepers.push_back({keeper->pid, keeper->start});
    }
  }
  std::set<std::uint64_t> held;
  for (const auto& [ns, session] : by_namespace) held.insert(ns);
  for (const platform::HeldNamespaceProcess& p : platform::processes_in_user_namespaces(held, keepers))
    running.insert(by_namespace.at(p.user_ns));
  return running;
}

void hand_over_ended_sessions(const std::vector<std::string>& watched,
                              const std::map<std::string, std::int64_t>& listed) {
  // Not listed is not ended: a session whose processes still run stays held until they are gone.
  std::vector<std::string> unlisted;
  {
    std::lock_guard lock(repositories().mu);
    for (const auto& [session, held] : repositories().by_session)
      if (held.started && !listed.contains(session)) unlisted.push_back(session);
  }
  const std::set<std::string> running = sessions_still_running(unlisted);
  for (const std::string& session : running)
    TV_DEBUG(kLog, "session {}: not listed, but its processes still run; it stays watched", session);
  // The sessions held for their doors alone that ended: let go, their doors closed.
  std::vector<std::string> let_go;
  {
    std::lock_guard lock(repositories().mu);
    std::erase_if(repositories().by_session, [&](const auto& entry) {
      if (entry.second.repository || !entry.second.started || listed.contains(entry.first) ||
          running.contains(entry.first))
        return false;
      let_go.push_back(entry.first);
      return true;
    });
  }
  for (const std::string& session : let_go) services::close_session_doors(session);
  for (const std::string& session : watched) {
    if (listed.contains(session) || running.contains(session)) continue;
    std::optional<round_take::EndedRound> round;
    std::shared_ptr<std::mutex> filing;
    bool just_ended = false;
    {
      std::lock_guard lock(repositories().mu);
      auto it = repositories().by_session.find(session);
      if (it == repositories().by_session.end() || !it->second.started || !it->second.repository) continue;
      // Ended: no call through its doors is served from now on, and they close.
      just_ended = !it->second.ended;
      it->second.ended = true;
      round = it->second.round;
      filing = it->second.filing;
    }
    // A card of its being filed ends before its take writes its record.
    { std::lock_guard filed(*filing); }
    services::close_session_doors(session);
    // What its agent last wrote stays in sight once its space goes with its take.
    if (just_ended && !round->layers.empty()) keep_round_transcript(session);
    // Its folder counts as fresh from now: stale session files go ten minutes after they last
    // changed, and this one must stay until its commits are taken.
    std::error_code ec;
    fs::last_write_time(round->folder / round->name, fs::file_time_type::clock::now(), ec);
    bool done = round_take::hand_over_ended_round(*round);
    if (!done) {
      // No sync worker runs for this vault: the take is this sweep's.
      auto repo = vault::open_existing_vault_repo(round->vault);
      if (!repo) {
        TV_WARN(kLog, "session {}: its commits were not taken: {}", session, repo.error().to_string());
        done = true;
      } else {
        done = round_take::settle_ended_round(*repo, *round).has_value();
      }
    }
    std::lock_guard lock(repositories().mu);
    auto it = repositories().by_session.find(session);
    if (it == repositories().by_session.end()) continue;
    if (done)
      repositories().by_session.erase(it);
    else
      it->second.round = std::move(*round);
  }
}

}  // namespace tavrin::integrations::agents
