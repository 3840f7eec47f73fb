#include "services/round_take/ended_rounds.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/round_take/held_lock_watch.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/round_layer.h"
#include "services/round_take/round_layer_take.h"
#include "services/round_take/take_records.h"
#include "services/round_take/take_steps.h"
#include "services/vault/vault_repo.h"

namespace tavrin::services::round_take {

using vault::changed_paths_between;
using vault::VaultRepo;

namespace {

constexpr std::string_view kLog = "tavrin::services::round_take";
constexpr int kTakeAttempts = 10;
constexpr std::chrono::steady_clock::duration kFirstPause = std::chrono::minutes(1);
constexpr std::chrono::steady_clock::duration kLongestPause = std::chrono::hours(1);

struct Served {
  std::function<void()> wake;
  std::vector<EndedRound> rounds;
};

struct Handovers {
  std::mutex mu;
  std::map<std::filesystem::path, Served> by_vault;
};

Handovers& handovers() {
  static Handovers h;
  return h;
}

std::filesystem::path vault_key(const std::filesystem::path& root) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(root, ec);
  return ec ? root.lexically_normal() : real;
}

std::string short_id(const std::string& id) {
  return id.substr(0, 8);
}

void tell_person(const std::string& session, std::string kind, std::vector<std::string> paths,
                 std::size_t count, std::string reason = {}) {
  record_take_notice(TakeNotice{session, std::move(kind), std::move(paths), count, std::move(reason), 0});
}

void taken_now(const std::string& session) {
  forget_take_notices(session, {"untaken", "waiting"});
}

Result<void> write_round_record(const EndedRound& round, std::string state, std::string reason,
                                std::optional<TakeStep> step) {
  if (round.takes.empty()) return {};
  // What else the record holds of the session (whom it started for, what it filed) stays as it
  // was written.
  TakeRecord r = read_take_record(round.takes, round.session).value_or(TakeRecord{});
  r.session = round.session;
  r.vault = round.vault.string();
  r.repository = round.name;
  r.started_at = round.started_at;
  r.state = std::move(state);
  r.reason = std::move(reason);
  r.branch = round.start.branch_ref;
  r.base = round.start.base;
  r.take = std::move(step);
  r.checked = round.checked;
  r.sandbox = round.sandbox;
  if (round.pane) {
    r.pane_pid = round.pane->pid;
    r.pane_start = round.pane->start;
  }
  r.layered = round.layered;
  return write_take_record(round.takes, r);
}

}  // namespace

void tell_ended_round_waits(EndedRound& round, std::string why) {
  // Told once for each reason, and tried again at each pass (or once the lock it waits for goes)
  // until it can go on; its record says so again after each try.
  if (round.waits != why) {
    round.waits = std::move(why);
    TV_INFO(kLog, "vault-sync: the work of round {} waits: {}", round.session, round.waits);
    tell_person(round.session, "waiting", {}, 0, round.waits);
  }
  if (auto written = write_round_record(round, "waiting", round.waits, std::nullopt); !written)
    TV_WARN(kLog, "vault-sync: the record of round {} could not be written: {}", round.session,
            written.error().to_string());
}

void tell_take_record_set_aside(const SetAsideRecord& aside, const std::vector<std::filesystem::path>& kept) {
  std::vector<std::string> there;
  std::error_code ec;
  for (const std::filesystem::path& place : kept)
    if (std::filesystem::exists(std::filesystem::symlink_status(place, ec))) there.push_back(place.string());
  TV_WARN(kLog,
          "vault-sync: the take record of round {} was set aside as {}, and nothing of it was done: {}{}{}",
          aside.session, aside.file, aside.why, there.empty() ? "" : "; kept: ", fmt::join(there, ", "));
  std::string said = aside.why;
  if (!there.empty())
    said +=
        fmt::format("; what the round left is kept until you dismiss this notice: {} (and the record, {})",
                    fmt::join(there, ", "), aside.file);
  const std::size_t count = there.size();
  tell_person(aside.session, "set_aside", std::move(there), count, std::move(said));
}

void serve_ended_rounds(const std::filesystem::path& root, std::function<void()> wake) {
  std::lock_guard lock(handovers().mu);
  handovers().by_vault[vault_key(root)].wake = std::move(wake);
}

void stop_serving_ended_rounds(const std::filesystem::path& root) {
  std::lock_guard lock(handovers().mu);
  handovers().by_vault.erase(vault_key(root));
}

void wake_ended_rounds(const std::filesystem::path& root) {
  std::function<void()> wake;
  {
    std::lock_guard lock(handovers().mu);
    auto it = handovers().by_vault.find(vault_key(root));
    if (it == handovers().by_vault.end()) return;
    wake = it->second.wake;
  }
  if (wake) wake();
}

bool hand_over_ended_round(const EndedRound& round) {
  std::function<void()> wake;
  {
    std::lock_guard lock(handovers().mu);
    auto it = handovers().by_vault.find(vault_key(round.vault));
    if (it == handovers().by_vault.end() || !it->second.wake) return false;
    it->second.rounds.push_back(round);
    wake = it->second.wake;
  }
  wake();
  return true;
}

std::vector<EndedRound> take_handed_over_rounds(const std::filesystem::path& root) {
  std::lock_guard lock(handovers().mu);
  auto it = handovers().by_vault.find(vault_key(root));
  if (it == handovers().by_vault.end()) return {};
  return std::exchange(it->second.rounds, {});
}

namespace {

// What settle_ended_round answers: the paths the person's branch changed in, or none when the
// round is tried again later.
using Settled = std::optional<std::vector<std::string>>;

// Hears each step the take reaches: written into the round's record, the last one kept in
// `last_told` (a step told and then failed says where a take stopped).
std::function<Result<void>(const TakeStep&)> record_each_step(EndedRound& round,
                                                              std::optional<TakeStep>& last_told) {
  return [&round, &last_told](const TakeStep& step) {
    last_told = step;
    if (step.step == "checked") round.checked = step;
    return write_round_record(round, "taking", "", step);
  };
}

// The round's work is the branch's now: its record goes, and a layer a stop leaves here is swept
// with the session files.
Settled close_round_take(const EndedRound& round, std::vector<std::string> changed) {
  if (!round.takes.empty()) remove_take_record(round.takes, round.session);
  if (!round.layers.empty()) remove_round_layer(round.layers, round.session);
  return std::optional(std::move(changed));
}

// What a record of an earlier run names is read as data: never acted on unless it is this
// round's take. One that names commits no take made for the round is set aside and told, and
// what the round left is kept for the person (true).
bool set_aside_a_foreign_record(const VaultRepo& vault, const EndedRound& round) {
  if (!round.cut_off && !round.checked) return false;
  const std::string why = take_record_commits_fault(vault, round.start, round.checked, round.cut_off);
  if (why.empty()) return false;
  std::optional<SetAsideRecord> aside;
  if (!round.takes.empty()) aside = set_aside_take_record(round.takes, round.session, why);
  std::vector<std::filesystem::path> kept{round.folder / round.name};
  if (!round.layers.empty()) kept.push_back(round_layer_folder(round.layers, round.session));
  tell_take_record_set_aside(aside.value_or(SetAsideRecord{round.session, "(no record)", why}), kept);
  return true;
}

// A cut-off take finished: the person is told what was put back or kept aside, and the paths
// its move changed are what it took.
Settled tell_cut_off_take_finished(const VaultRepo& vault, const EndedRound& round, const TakeStep& step,
                                   const SettledTake& settled) {
  taken_now(round.session);
  TV_INFO(kLog, "vault-sync: finished the take of round {} cut off earlier: {} is at {}", round.session,
          step.branch, short_id(step.new_head));
  if (!settled.put_back.empty())
    TV_WARN(kLog,
            "vault-sync: a commit made after the take of round {} took {} of its path(s) out of {}; they "
            "are put back in {}: {}",
            round.session, settled.put_back.size(), step.branch, short_id(settled.put_back_commit),
            fmt::join(settled.put_back, "; "));
  if (!settled.put_back.empty())
    tell_person(round.session, "put_back", settled.put_back, settled.put_back.size());
  if (!settled.kept_aside.empty())
    tell_person(round.session, "kept_aside", settled.kept_aside, settled.kept_aside.size());
  std::vector<std::string> paths;
  if (step.old_head)
    if (auto between = changed_paths_between(vault, *step.old_head, step.new_head))
      paths = std::move(*between);
  paths.insert(paths.end(), settled.put_back.begin(), settled.put_back.end());
  return close_round_take(round, std::move(paths));
}

// How settling a cut-off take ended: the round is taken anew, or `answer` is what
// settle_ended_round answers.
struct CutOffSettled {
  bool taken_anew = false;
  Settled answer;
};

// Settles the take of the round an earlier run of the service cut off; it is taken anew when
// the branch is as it was.
CutOffSettled settle_a_cut_off_take(const VaultRepo& vault, EndedRound& round,
                                    const std::function<Result<void>(const TakeStep&)>& told) {
  auto settled = settle_cut_off_take(vault, *round.cut_off, told);
  if (!settled) {
    if (settled.error().is(ErrorKind::cancelled)) return {};  // its record goes on
    TV_WARN(kLog, "vault-sync: the take of round {} cut off earlier cannot be settled yet: {}", round.session,
            settled.error().to_string());
    round.not_before = std::chrono::steady_clock::now() + kFirstPause;
    return {};
  }
  const TakeStep step = *std::exchange(round.cut_off, std::nullopt);
  if (!settled->waits.empty()) {
    // Nothing of it is in the branch, and what it wrote in the work tree is put back: it is
    // taken anew, from the work it checked, once HEAD is back.
    tell_ended_round_waits(round, settled->waits);
    return {};
  }
  if (settled->finished) return {false, tell_cut_off_take_finished(vault, round, step, *settled)};
  TV_INFO(kLog, "vault-sync: the take of round {} cut off earlier left the branch as it was; taken anew",
          round.session);
  return {true, std::nullopt};
}

// A round whose space went before its take (its keeper ended, killed or its space lost): what
// it kept there went with it, which the person is told in words, as a full space is; what lies
// outside the space is taken as ever. A round that filled its own space was told "no space"
// there; the person is told too.
void tell_space_lost_or_full(EndedRound& round) {
  if (round.layers.empty()) return;
  if (round.layered && !round.lost_told && !round_layer_keeper(round.layers, round.session)) {
    round.lost_told = true;
    TV_WARN(
        kLog,
        "vault-sync: the space of round {} was gone before its take (its keeper had ended): what the round "
        "kept there is lost",
        round.session);
    tell_person(round.session, "lost", {}, 0, std::string(kLostSpaceWords));
  }
  if (const auto full = round_layer_full(round.layers, round.session))
    tell_person(round.session, "layer_full", {}, 0, fmt::format("{} MiB", *full >> 20));
}

// What the round may change: what its sandbox kept it from, and the closed-folders list as it
// stands now. A session the person watches works in the vault itself, its cards' folders as
// writable as the person's own: only a round with a layer has them bound read-only, and refused.
RoundChangeRule change_rule_of(const EndedRound& round) {
  RoundChangeRule rule = round_change_rule_for(round.vault);
  rule.sandbox = round.sandbox;
  if (round.layers.empty()) rule.registry.clear();
  return rule;
}

// A take that failed is tried again: settled later as one cut off after the branch moved, at
// once when a lock another program holds goes, soon when a moving branch or a held lock kept
// it, else after a pause that grows to an hour. The service stopping leaves its record as it is.
void retry_after_failure(const VaultRepo& vault, EndedRound& round, const Error& error,
                         std::optional<TakeStep> last_told) {
  if (error.is(ErrorKind::cancelled)) return;
  if (last_told && last_told->step == "branch-moved") {
    // The branch moved and the index could not follow: our index lock stands, and the take is
    // settled as one cut off there, its record kept.
    TV_WARN(kLog, "vault-sync: the take of round {} stopped after the branch moved: {}; settled later",
            round.session, error.to_string());
    round.cut_off = std::move(last_told);
    round.not_before = std::chrono::steady_clock::now() + kFirstPause;
    return;
  }
  if (error.is(ErrorKind::busy) && watching_held_lock(vault.root)) {
    // A lock another program holds: taken as soon as it goes (held_lock_watch.h), however long
    // that is; the person is told what holds it.
    tell_ended_round_waits(round, error.to_string());
    return;
  }
  if (error.is(ErrorKind::busy) && ++round.attempts < kTakeAttempts) {
    TV_INFO(kLog, "vault-sync: the commits of round {} wait: {}", round.session, error.to_string());
    (void)write_round_record(round, "watched", "", std::nullopt);
    return;
  }
  // Tried again later, however it failed: what failed for a full disk or a held file goes
  // once that passes, and the round's repository stays until then.
  const auto pause = std::min(kFirstPause * (1 << std::min(round.failures, 8)), kLongestPause);
  ++round.failures;
  round.attempts = 0;
  round.not_before = std::chrono::steady_clock::now() + pause;
  const std::string reason = error.to_string();
  TV_WARN(kLog,
          "vault-sync: the commits of round {} were not taken, and the vault's history is as it was: {}; "
          "tried again in {} minute(s)",
          round.session, reason, std::chrono::duration_cast<std::chrono::minutes>(pause).count());
  tell_person(round.session, "untaken", {}, 0, "its work could not be taken yet: " + reason);
  if (auto written =
          write_round_record(round, "untaken", "its commits could not be taken yet: " + reason, std::nullopt);
      !written)
    TV_WARN(kLog, "vault-sync: the record of round {} could not be written: {}", round.session,
            written.error().to_string());
}

// What the take left out of the round's work, each in the log and to the person, with why where
// the rule says it; and the round's versions kept aside beside the person's.
void tell_what_was_left_out(const EndedRound& round, const RoundTake& taken, const RoundChangeRule& rule,
                            std::uint64_t layer_bytes) {
  if (taken.left_out_count > 0) {
    std::vector<std::string> said;
    for (const std::string& path : taken.left_out) {
      const std::string why = rule.why_refused(path);
      said.push_back(why.empty() ? path : fmt::format("{} ({})", path, why));
    }
    TV_WARN(kLog,
            "vault-sync: round {} changed {} path(s) that were not its to change; those changes were left "
            "out: {}{}",
            round.session, taken.left_out_count, fmt::join(said, "; "),
            taken.left_out_count > taken.left_out.size() ? "; …" : "");
    tell_person(round.session, "left_out", taken.left_out, taken.left_out_count);
  }
  if (!taken.over_budget.empty()) {
    TV_WARN(kLog, "vault-sync: round {} would place {} file(s) beyond what its space held; left out: {}",
            round.session, taken.over_budget.size(), fmt::join(taken.over_budget, "; "));
    tell_person(round.session, "over_budget", taken.over_budget, taken.over_budget.size(),
                fmt::format("{} ({} MiB)", kOverLayerBudget, layer_bytes >> 20));
  }
  if (!taken.sparse.empty()) {
    TV_WARN(kLog, "vault-sync: round {} left {} sparse file(s) in its layer; left out: {}", round.session,
            taken.sparse.size(), fmt::join(taken.sparse, "; "));
    tell_person(round.session, "sparse", taken.sparse, taken.sparse.size(), std::string(kSparseFile));
  }
  if (!taken.ignored.empty()) {
    TV_WARN(kLog, "vault-sync: round {} committed {} file(s) your ignore rules keep out of git; left out: {}",
            round.session, taken.ignored.size(), fmt::join(taken.ignored, "; "));
    tell_person(round.session, "ignored", taken.ignored, taken.ignored.size(),
                "your ignore rules keep them out of git");
  }
  if (!taken.kept_aside.empty())
    tell_person(round.session, "kept_aside", taken.kept_aside, taken.kept_aside.size());
}

// Says in the log what the take came to on `branch`; work that does not merge is the person's
// to settle, and they are told which files need them.
void tell_the_outcome(const EndedRound& round, const RoundTake& taken, const std::string& branch) {
  switch (taken.kind) {
    case RoundTakeKind::nothing:
      TV_INFO(kLog, "vault-sync: round {} left no commits to take: {}", round.session, taken.why_nothing);
      break;
    case RoundTakeKind::moved:
      TV_INFO(kLog, "vault-sync: took the commits of round {}: {} moved forward to {} ({} object(s) copied)",
              round.session, branch, short_id(taken.commit), taken.objects);
      break;
    case RoundTakeKind::merged:
      TV_INFO(kLog,
              "vault-sync: took the commits of round {}: merged with {}'s own as {} ({} object(s) copied)",
              round.session, branch, short_id(taken.commit), taken.objects);
      break;
    case RoundTakeKind::waiting:
      break;
    case RoundTakeKind::conflicts: {
      std::vector<std::string> paths;
      for (const auto& [path, detail] : taken.conflicts) paths.push_back(path);
      TV_WARN(kLog,
              "vault-sync: the commits of round {} do not merge with {} ({} file(s) need a person: {}); {} "
              "is left "
              "as it was, and the round's commit {} lies in the vault's objects",
              round.session, branch, paths.size(), fmt::join(paths, "; "), branch, taken.round_commit);
      const std::size_t count = paths.size();
      tell_person(round.session, "untaken", std::move(paths), count,
                  fmt::format("its work does not merge with yours: {} file(s) need you", count));
      break;
    }
  }
}

// Says what the take came to, in the log and to the person; the notices of a take still owed go
// once its work is in the branch.
void report_what_was_taken(const EndedRound& round, const RoundTake& taken, const RoundChangeRule& rule,
                           const std::string& branch, std::uint64_t layer_bytes) {
  if (taken.kind != RoundTakeKind::conflicts) taken_now(round.session);
  tell_what_was_left_out(round, taken, rule, layer_bytes);
  tell_the_outcome(round, taken, branch);
}

}  // namespace

std::optional<std::vector<std::string>> settle_ended_round(const VaultRepo& vault, EndedRound& round) {
  if (std::chrono::steady_clock::now() < round.not_before) return std::nullopt;
  if (set_aside_a_foreign_record(vault, round)) return std::optional(std::vector<std::string>{});
  std::optional<TakeStep> last_told;
  const auto told = record_each_step(round, last_told);
  if (round.cut_off)
    if (CutOffSettled settled = settle_a_cut_off_take(vault, round, told); !settled.taken_anew)
      return std::move(settled.answer);
  tell_space_lost_or_full(round);

  TakeJournal journal;
  journal.reached = told;
  journal.checked = round.checked;
  if (!round.takes.empty()) journal.staging = take_staging_folder(round.takes, round.session);
  const RoundChangeRule rule = change_rule_of(round);
  // The layer's files are written out within the space the round had: its size as set now.
  const std::uint64_t layer_bytes =
      models::round_layer_bytes(load_app_config().value_or(models::AppConfig{}));
  auto taken = take_round_commits(vault, round.folder, round.name, round.start, &journal, round.layers, rule,
                                  layer_bytes);
  if (!taken) {
    retry_after_failure(vault, round, taken.error(), std::move(last_told));
    return std::nullopt;
  }
  if (taken->kind == RoundTakeKind::waiting) {
    tell_ended_round_waits(round, taken->why_nothing);
    return std::nullopt;
  }
  report_what_was_taken(round, *taken, rule, last_told ? last_told->branch : round.start.branch_ref,
                        layer_bytes);
  return close_round_take(round, std::move(taken->changed));
}

}  // namespace tavrin::services::round_take
