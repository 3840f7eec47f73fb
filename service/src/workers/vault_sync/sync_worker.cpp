/*
 * Runs the vault's commits, pulls and pushes on one loop thread, so the sync state needs no lock
 * of its own. Other threads leave a request (a counted file change, a queued reply, the pull flag,
 * a handed-over round) and wake the loop, which picks them up in `run`. File changes just start
 * clocks there; `tick` compares these with the quiet time and the deadline and decides whether to
 * commit or push. `start` builds the watch channel and the wakers before the threads that use
 * them, and the destructor cuts off outside requests before it joins.
 */
#include "workers/vault_sync/sync_worker.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "integrations/photos/photo_library.h"
#include "platform/host.h"
#include "services/round_take/ended_rounds.h"
#include "services/round_take/held_lock_watch.h"
#include "services/vault/setup_files.h"
#include "services/vault/vault_repo.h"
#include "workers/vault_sync/default_gitignore.h"
#include "workers/vault_sync/sync_now.h"
#include "workers/vault_sync/vault_watch.h"

namespace tavrin::workers::vault_sync {

namespace fs = std::filesystem;
namespace round_take = services::round_take;
namespace vault = services::vault;

namespace {

constexpr std::string_view kLog = "tavrin::workers::vault_sync";
constexpr auto kPauseWarnEvery = std::chrono::seconds(600);
// For this long after a commit met a held index lock, `tick` neither commits nor pushes; sync-now
// requests still run.
constexpr auto kIndexLockPause = std::chrono::seconds(600);
constexpr auto kPushRetryAfter = std::chrono::seconds(120);

// The pull flag and the worker to wake for it; process-wide so that the route needs no handle.
std::atomic<bool> g_pull_requested{false};
// Guards `g_pull_owner`, and is held during the wake-up too, so that the worker cannot be
// destroyed between the check and the call.
std::mutex g_pull_mu;
VaultSyncWorker::State* g_pull_owner = nullptr;

// An event that never happened counts as old enough, so a first push does not wait.
bool older_than(const std::optional<Clock::time_point>& at, Clock::duration d) {
  return !at || Clock::now() - *at >= d;
}

}  // namespace

// Once the threads run, the loop thread alone changes the sync fields. What it shares with others
// is `queue`, `woken` (under `mu`), `stop` and `watch`.
struct VaultSyncWorker::State {
  WorkerInputs in;
  VaultRepo repo;
  VaultSyncSnapshot snapshot;
  std::string hook_program;
  // The push flag the pre-rebase hook was last written for; none until that has succeeded once.
  std::optional<bool> hooked_push_flag;
  std::optional<Clock::time_point> last_change_at;
  // The first change not yet committed: a commit is due at `commit_deadline` after it even when
  // changes never pause for `quiet`.
  std::optional<Clock::time_point> first_change_at;
  std::uint32_t ticks_since_refresh = 0;
  std::optional<Clock::time_point> last_push_failure_at;
  std::optional<Clock::time_point> index_lock_seen_at;
  std::optional<Clock::time_point> git_op_since;
  std::optional<Clock::time_point> git_op_warned_at;
  Divergence divergence_seen;
  // Ended rounds whose commits wait to be taken (their branch moved meanwhile, a lock was held).
  std::vector<round_take::EndedRound> waiting_rounds;

  std::shared_ptr<SyncNowQueue> queue = std::make_shared<SyncNowQueue>();
  std::mutex mu;
  std::condition_variable cv;
  // Remembers a wake-up that comes while the loop is busy, when a bare notification would be lost.
  bool woken = false;
  std::atomic<bool> stop{false};
  std::unique_ptr<WakeChannel> watch;
  std::thread watcher;
  std::thread loop;

  void wake() {
    {
      std::lock_guard lock(mu);
      woken = true;
    }
    cv.notify_one();
  }

  void publish() { publish_vault_sync_snapshot(snapshot); }
  // When the refresh fails, the snapshot is published as it stands.
  void refresh_and_publish() {
    (void)refresh_vault_sync_snapshot(repo, in.env, snapshot);
    publish();
  }
  void reindex(const std::vector<std::string>& changed) {
    if (!changed.empty() && in.reindex) in.reindex(changed);
  }
  // With no readable configuration the worker goes on committing locally but does not push.
  SyncFlags flags() {
    auto f = in.env.read_flags ? in.env.read_flags() : read_configured_sync_flags();
    return f.value_or(SyncFlags{true, false});
  }

  void pull() {
    auto changed = vault_sync_pass(repo, in.env, snapshot, divergence_seen);
    reindex(changed);
    publish();
  }

  void push(std::vector<std::string>& changed) {
    push_with_retry(repo, in.env, snapshot, divergence_seen, last_push_failure_at, changed);
  }

  // The commits of rounds that ended, taken here, between the sync's own passes. `retry`: also
  // those that waited (on the tick, so that a round that cannot be taken is not tried at every
  // file change).
  void take_ended_rounds(bool retry) {
    std::vector<round_take::EndedRound> rounds = round_take::take_handed_over_rounds(in.vault_root);
    // A lock they waited for went: at once, not at the next tick.
    if (round_take::held_lock_went(repo.root)) retry = true;
    if (retry) {
      // Rounds that waited go before the new ones, which keeps their order. The list is emptied
      // first because a round that still cannot be taken is put back below.
      rounds.insert(rounds.begin(), waiting_rounds.begin(), waiting_rounds.end());
      waiting_rounds.clear();
    }
    if (rounds.empty()) return;
    // The person's merge or rebase in progress is theirs to finish first.
    if (auto op = git_operation_in_progress(repo)) {
      for (round_take::EndedRound& round : rounds)
        round_take::tell_ended_round_waits(
            round, fmt::format("{} of yours is under way in the vault and holds it back; it arrives once you "
                               "have finished it (or aborted it)",
                               *op));
      waiting_rounds.insert(waiting_rounds.end(), rounds.begin(), rounds.end());
      return;
    }
    std::vector<std::string> changed;
    for (round_take::EndedRound& round : rounds) {
      auto paths = round_take::settle_ended_round(repo, round);
      // No paths means that the round could not be taken now; it waits, and the others still get
      // their turn.
      if (!paths) {
        waiting_rounds.push_back(std::move(round));
        continue;
      }
      changed.insert(changed.end(), paths->begin(), paths->end());
    }
    note_change();
    reindex(changed);
    ticks_since_refresh = 0;
    refresh_and_publish();
  }

  // Moves the quiet clock but leaves the deadline clock alone. With changes at 0 s, 4 s and 8 s,
  // quiet is reached at 18 s, while the two-minute deadline still counts from 0 s.
  void note_change() {
    last_change_at = Clock::now();
    if (!first_change_at) first_change_at = last_change_at;
  }

  void forget_changes() {
    last_change_at.reset();
    first_change_at.reset();
  }

  // Answers one sync-now request. With pushing off, or during the user's own git operation, no
  // pass is run, and the reply carries the refreshed status.
  void sync_now(SyncNowReply& reply) {
    SyncFlags f = flags();
    snapshot.commit_enabled = f.commit;
    snapshot.push_enabled = f.push;
    if (auto op = git_operation_in_progress(repo)) {
      snapshot.last_error = fmt::format("paused: {} in progress in the vault", *op);
    } else if (f.push) {
      // Cleared first, so that an error found after the pass comes from this pass and holds back
      // the push.
      snapshot.last_error.reset();
      auto changed = vault_sync_pass(repo, in.env, snapshot, divergence_seen);
      if (!snapshot.last_error) push(changed);
      reindex(changed);
    }
    ticks_since_refresh = 0;
    refresh_and_publish();
    reply.answer(SyncNowReport{sync_outcome_text(f.push, snapshot), snapshot});
  }

  void auto_commit(const vault::VaultRepoStatus& st, bool push_flag) {
    // A listing that fails counts as no paths; it affects the message and the file counts, not
    // whether the commit is tried.
    auto paths = vault::list_changed_paths(repo).value_or(std::vector<std::string>{});
    auto committed = vault::commit_local_changes(repo, summarize_changed_paths(paths));
    if (!committed) {
      std::string text = committed.error().to_string();
      // Busy means that the index lock is held. The time noted here makes later ticks pause
      // instead of failing and warning every five seconds.
      if (committed.error().is(ErrorKind::busy)) {
        TV_WARN(kLog,
                "vault-sync: cannot commit — {} is held. {} file(s) are waiting and nothing will be recorded "
                "until it goes. If no git command is running in this folder and no second daemon is serving "
                "it, remove that file. Retrying in {}s.",
                (in.vault_root / ".git" / "index.lock").string(), st.dirty, kIndexLockPause.count());
        index_lock_seen_at = Clock::now();
      }
      snapshot.last_error = "commit: " + text;
    } else if (!*committed) {
      forget_changes();
    } else {
      TV_INFO(kLog, "vault-sync: committed {} ({} file(s))", short_commit_id(**committed), paths.size());
      snapshot.last_commit_at = now_rfc3339();
      index_lock_seen_at.reset();
      snapshot.last_error.reset();
      forget_changes();
      // Doubled braces are literal ones in the format string: three files give {"files":3}.
      if (in.env.emit) in.env.emit("vault-sync-committed", fmt::format("{{\"files\":{}}}", paths.size()));
      if (push_flag) {
        std::vector<std::string> changed;
        push(changed);
        reindex(changed);
      }
    }
    ticks_since_refresh = 0;
    refresh_and_publish();
  }

  // Goes from cheap checks to costly ones: most conditions are judged from the clocks and the
  // cached snapshot, and the repository status is read only when one of them calls for it.
  void tick() {
    if (auto op = git_operation_in_progress(repo)) {
      if (!git_op_since) git_op_since = Clock::now();
      // The first tick of an operation gets past this because no warning was given yet; later ones
      // warn again every ten minutes.
      if (git_op_warned_at && Clock::now() - *git_op_warned_at < kPauseWarnEvery) return;
      auto minutes = std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - *git_op_since).count();
      TV_WARN(kLog,
              "vault-sync: paused — {} is in progress in {} ({} min). Nothing is committed, pulled or pushed "
              "until it is finished or aborted; the app's own edits wait in the working tree.",
              *op, in.vault_root.string(), minutes);
      snapshot.last_error = fmt::format("paused: {} in progress in the vault for {} min", *op, minutes);
      git_op_warned_at = Clock::now();
      publish();
      return;
    }
    if (git_op_since) {
      git_op_since.reset();
      git_op_warned_at.reset();
      TV_INFO(kLog, "vault-sync: the vault's git operation ended — resuming");
      // Drops the pause message, and counts the end of the operation as a change so that whatever
      // it left behind gets looked at.
      snapshot.last_error.reset();
      note_change();
    }
    if (g_pull_requested.exchange(false)) pull();
    SyncFlags f = flags();
    // The flag is remembered only on success, so a failed hook setup is tried again at the next
    // tick.
    if (!hooked_push_flag || *hooked_push_flag != f.push) {
      auto hooked = vault::ensure_pre_rebase_hook(repo, f.push, hook_program);
      if (hooked)
        hooked_push_flag = f.push;
      else
        TV_WARN(kLog, "vault-sync: could not set the vault's pre-rebase hook: {}",
                hooked.error().to_string());
    }
    std::optional<Clock::duration> quiet;
    if (last_change_at) quiet = Clock::now() - *last_change_at;
    // Refreshes at once when a switch changed, otherwise on the twelfth tick since the last
    // refresh: about once a minute with five-second ticks.
    if (snapshot.commit_enabled != f.commit || snapshot.push_enabled != f.push ||
        ++ticks_since_refresh > 11) {
      ticks_since_refresh = 0;
      refresh_and_publish();
    }
    if (index_lock_seen_at && Clock::now() - *index_lock_seen_at < kIndexLockPause) return;
    // Judged from the snapshot, which may be up to a minute old; the status is read afresh before
    // the push itself.
    bool push_due = f.push && snapshot.repo.ahead > 0 && snapshot.repo.conflicts == 0 &&
                    older_than(last_push_failure_at, kPushRetryAfter);
    // In a vault written to every 4 s, quiet never reaches 10 s; the first tick at least 120 s
    // after the first change makes the commit due instead.
    const bool deadline_passed = first_change_at && Clock::now() - *first_change_at >= in.commit_deadline;
    bool quiet_enough = (quiet && *quiet >= in.quiet) || deadline_passed;
    // An idle tick ends here without a status read. Known conflicts go on, so that their
    // resolution is noticed.
    if (snapshot.repo.conflicts == 0 && !push_due && !quiet_enough) return;
    auto st = vault::read_repo_status(repo);
    if (!st) {
      snapshot.last_error = "status: " + st.error().outermost();
      refresh_and_publish();
      return;
    }
    // Events without a lasting change, such as an edit that was undone, stop the clocks here;
    // otherwise each later tick would read the status again.
    if (st->dirty == 0 && st->conflicts == 0) forget_changes();
    // Quiet is tested again because a due push also leads here, and it must not commit files that
    // are still being edited.
    if (st->conflicts == 0 && st->dirty > 0 && f.commit && quiet_enough) {
      auto_commit(*st, f.push);
    } else if (st->conflicts > 0 && !snapshot.last_error) {
      snapshot.last_error =
          fmt::format("{} conflicted file(s) — not committing until resolved", st->conflicts);
      refresh_and_publish();
    }
    if (!f.push) return;
    // The commit above may have pushed already, so the old count of commits ahead is no longer
    // valid. If this read fails, the earlier status is used.
    auto again = vault::read_repo_status(repo);
    const vault::VaultRepoStatus& now_st = again ? *again : *st;
    if (now_st.ahead > 0 && now_st.conflicts == 0 && older_than(last_push_failure_at, kPushRetryAfter)) {
      std::vector<std::string> changed;
      push(changed);
      reindex(changed);
      refresh_and_publish();
    }
  }

  // The loop thread's body. Both timers start out due, so the first round does not wait for a full
  // period.
  void run() {
    auto next_tick = Clock::now();
    auto next_pull = Clock::now();
    while (!stop) {
      {
        std::unique_lock lock(mu);
        cv.wait_until(lock, std::min(next_tick, next_pull), [&] { return woken || stop.load(); });
        // Reset before the sources are emptied: a request that comes during the work below sets it
        // again and the next wait returns at once.
        woken = false;
      }
      if (stop) break;
      if (watch->drain() > 0) note_change();
      while (auto reply = queue->try_pop()) sync_now(*reply);
      take_ended_rounds(false);
      if (g_pull_requested.exchange(false)) pull();
      if (Clock::now() >= next_pull) {
        // Counted from the planned time, not from now, so the time a pass takes does not shift the
        // schedule. A five-second tick served 12 s late is followed by two more without a wait.
        next_pull += in.pull_period;
        if (snapshot.push_enabled) pull();
      }
      if (Clock::now() >= next_tick) {
        next_tick += in.tick;
        if (!waiting_rounds.empty()) take_ended_rounds(true);
        tick();
      }
    }
  }
};

// Sets the flag before the wake-up, so the woken loop finds it. Requests made before it is taken
// merge into one pull, and without a worker the flag stays set for the next one.
void request_vault_pull() {
  g_pull_requested = true;
  std::lock_guard lock(g_pull_mu);
  if (g_pull_owner) g_pull_owner->wake();
}

VaultSyncWorker::VaultSyncWorker(std::unique_ptr<State> state) : state_(std::move(state)) {}

VaultSyncWorker::~VaultSyncWorker() {
  // The callback registered for ended rounds holds a bare pointer to the state, so it is withdrawn
  // first.
  round_take::stop_serving_ended_rounds(state_->in.vault_root);
  state_->queue->close();
  {
    std::lock_guard lock(g_pull_mu);
    // A later worker may have taken over the slot; its entry must stay.
    if (g_pull_owner == state_.get()) g_pull_owner = nullptr;
  }
  state_->stop = true;
  // Taking the lock after `stop` is set rules out that the loop checks the flag, misses it and
  // then sleeps through the notification.
  state_->wake();
  if (state_->loop.joinable()) state_->loop.join();
  if (state_->watcher.joinable()) state_->watcher.join();
}

Result<std::unique_ptr<VaultSyncWorker>> VaultSyncWorker::start(WorkerInputs inputs) {
  TV_INFO(kLog, "vault-sync: starting for {}", inputs.vault_root.string());
  auto repo = vault::open_vault_repo(inputs.vault_root);
  if (!repo) return std::unexpected(std::move(repo.error()));
  write_default_gitignore(inputs.vault_root);
  exclude_temporary_files(inputs.vault_root);
  auto state = std::make_unique<State>();
  // `inputs` is empty from here on; later steps read `state->in`.
  state->in = std::move(inputs);
  state->repo = std::move(*repo);
  std::error_code ec;
  fs::path exe = platform::current_executable_path(ec);
  auto hook = vault::pre_rebase_hook_command(ec ? std::nullopt : std::optional<fs::path>(exe));
  state->hook_program = hook ? *hook : std::string(integrations::photos::own_program_name());
  if (auto rule = vault::ensure_regenerated_merge_rule(state->repo, state->in.vault_root); !rule)
    TV_WARN(kLog, "vault-sync: could not set the merge rule for files the app regenerates: {}",
            rule.error().to_string());
  // The last step that makes the start fail before the snapshot is published and requests are
  // routed to this worker.
  auto status = vault::read_repo_status(state->repo);
  if (!status) return std::unexpected(std::move(status.error()));
  state->snapshot.repo = *status;
  state->refresh_and_publish();

  // Stays valid when `state` is moved into the worker, since the move hands over the pointer and
  // not the object.
  State* s = state.get();
  s->watch = std::make_unique<WakeChannel>([s] { s->wake(); });
  s->queue->set_waker([s] { s->wake(); });
  // A later start takes the slot over, so that requests reach the worker that runs.
  install_sync_now_queue(s->queue);
  {
    std::lock_guard lock(g_pull_mu);
    g_pull_owner = s;
  }
  // Treats the start as a change, so that edits made while no worker ran are committed after the
  // quiet time.
  s->note_change();
  try {
    s->watcher = std::thread([s] {
      pthread_setname_np(pthread_self(), "vault-sync-watch");
      watch_vault_for_sync({s->in.vault_root / "Registry", s->in.vault_root / "Notes"}, s->in.vault_root,
                           *s->watch, s->stop);
    });
    s->loop = std::thread([s] { s->run(); });
  } catch (const std::system_error& e) {
    s->stop = true;
    s->queue->close();
    if (s->watcher.joinable()) s->watcher.join();
    return fail(e.what());
  }
  round_take::serve_ended_rounds(s->in.vault_root, [s] { s->wake(); });
  return std::unique_ptr<VaultSyncWorker>(new VaultSyncWorker(std::move(state)));
}

}  // namespace tavrin::workers::vault_sync
