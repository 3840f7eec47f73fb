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
#include "services/vault/vault_repo.h"

namespace tavrin::services::vault {

namespace {

constexpr std::string_view kLog = "tavrin::services::vault_repo";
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

std::optional<std::vector<std::string>> settle_ended_round(const VaultRepo& vault, EndedRound& round) {
  if (std::chrono::steady_clock::now() < round.not_before) return std::nullopt;
  const auto record = [&](std::string state, std::string reason, std::optional<TakeStep> step) {
    return write_round_record(round, std::move(state), std::move(reason), std::move(step));
  };
  const auto waits = [&](std::string why) { tell_ended_round_waits(round, std::move(why)); };
  const auto done = [&](std::vector<std::string> changed) {
    if (!round.takes.empty()) remove_take_record(round.takes, round.session);
    // Its work is the branch's now; a layer a stop leaves here is swept with the session files.
    if (!round.layers.empty()) remove_round_layer(round.layers, round.session);
    return std::optional(std::move(changed));
  };
  // What a record of an earlier run names is read as data: never acted on unless it is this
  // round's take.
  if (round.cut_off || round.checked)
    if (std::string why = take_record_commits_fault(vault, round.start, round.checked, round.cut_off);
        !why.empty()) {
      std::optional<SetAsideRecord> aside;
      if (!round.takes.empty()) aside = set_aside_take_record(round.takes, round.session, why);
      std::vector<std::filesystem::path> kept{round.folder / round.name};
      if (!round.layers.empty()) kept.push_back(round_layer_folder(round.layers, round.session));
      tell_take_record_set_aside(aside.value_or(SetAsideRecord{round.session, "(no record)", why}), kept);
      return std::optional(std::vector<std::string>{});
    }
  std::optional<TakeStep> last_told;
  const auto told = [&](const TakeStep& step) {
    last_told = step;
    if (step.step == "checked") round.checked = step;
    return record("taking", "", step);
  };
  if (round.cut_off) {
    auto settled = settle_cut_off_take(vault, *round.cut_off, told);
    if (!settled) {
      if (settled.error().is(ErrorKind::cancelled)) return std::nullopt;  // its record goes on
      TV_WARN(kLog, "vault-sync: the take of round {} cut off earlier cannot be settled yet: {}",
              round.session, settled.error().to_string());
      round.not_before = std::chrono::steady_clock::now() + kFirstPause;
      return std::nullopt;
    }
    const TakeStep step = *std::exchange(round.cut_off, std::nullopt);
    if (!settled->waits.empty()) {
      // Nothing of it is in the branch, and what it wrote in the work tree is put back: it is
      // taken anew, from the work it checked, once HEAD is back.
      waits(settled->waits);
      return std::nullopt;
    }
    if (settled->finished) {
      taken_now(round.session);
      TV_INFO(kLog, "vault-sync: finished the take of round {} cut off earlier: {} is at {}", round.session,
              step.branch, short_id(step.new_head));
      if (!settled->put_back.empty())
        TV_WARN(kLog,
                "vault-sync: a commit made after the take of round {} took {} of its path(s) out of {}; they "
                "are put back in {}: {}",
                round.session, settled->put_back.size(), step.branch, short_id(settled->put_back_commit),
                fmt::join(settled->put_back, "; "));
      if (!settled->put_back.empty())
        tell_person(round.session, "put_back", settled->put_back, settled->put_back.size());
      if (!settled->kept_aside.empty())
        tell_person(round.session, "kept_aside", settled->kept_aside, settled->kept_aside.size());
      std::vector<std::string> paths;
      if (step.old_head)
        if (auto between = changed_paths_between(vault, *step.old_head, step.new_head))
          paths = std::move(*between);
      paths.insert(paths.end(), settled->put_back.begin(), settled->put_back.end());
      return done(std::move(paths));
    }
    TV_INFO(kLog, "vault-sync: the take of round {} cut off earlier left the branch as it was; taken anew",
            round.session);
  }
  // A round whose space went before its take (its keeper ended, killed or its space lost): what
  // it kept there went with it, which the person is told in words, as a full space is; what lies
  // outside the space is taken as ever.
  if (round.layered && !round.layers.empty() && !round.lost_told &&
      !round_layer_keeper(round.layers, round.session)) {
    round.lost_told = true;
    TV_WARN(
        kLog,
        "vault-sync: the space of round {} was gone before its take (its keeper had ended): what the round "
        "kept there is lost",
        round.session);
    tell_person(round.session, "lost", {}, 0, std::string(kLostSpaceWords));
  }
  // A round that filled its own space was told "no space" there; the person is told too.
  if (!round.layers.empty())
    if (const auto full = round_layer_full(round.layers, round.session))
      tell_person(round.session, "layer_full", {}, 0, fmt::format("{} MiB", *full >> 20));
  TakeJournal journal;
  journal.reached = told;
  journal.checked = round.checked;
  if (!round.takes.empty()) journal.staging = take_staging_folder(round.takes, round.session);
  // What the round may change: what its sandbox kept it from, and the closed-folders list as it
  // stands now. A session the person watches works in the vault itself, its cards' folders as
  // writable as the person's own: only a round with a layer has them bound read-only, and refused.
  RoundChangeRule rule = round_change_rule_for(round.vault);
  rule.sandbox = round.sandbox;
  if (round.layers.empty()) rule.registry.clear();
  // The layer's files are written out within the space the round had: its size as set now.
  const auto config = load_app_config();
  auto taken = take_round_commits(vault, round.folder, round.name, round.start, &journal, round.layers, rule,
                                  models::round_layer_bytes(config.value_or(models::AppConfig{})));
  if (!taken) {
    if (taken.error().is(ErrorKind::cancelled)) return std::nullopt;  // the service stops: its record goes on
    if (last_told && last_told->step == "branch-moved") {
      // The branch moved and the index could not follow: our index lock stands, and the take is
      // settled as one cut off there, its record kept.
      TV_WARN(kLog, "vault-sync: the take of round {} stopped after the branch moved: {}; settled later",
              round.session, taken.error().to_string());
      round.cut_off = std::move(last_told);
      round.not_before = std::chrono::steady_clock::now() + kFirstPause;
      return std::nullopt;
    }
    if (taken.error().is(ErrorKind::busy) && watching_held_lock(vault.root)) {
      // A lock another program holds: taken as soon as it goes (held_lock_watch.h), however long
      // that is; the person is told what holds it.
      waits(taken.error().to_string());
      return std::nullopt;
    }
    if (taken.error().is(ErrorKind::busy) && ++round.attempts < kTakeAttempts) {
      TV_INFO(kLog, "vault-sync: the commits of round {} wait: {}", round.session, taken.error().to_string());
      (void)record("watched", "", std::nullopt);
      return std::nullopt;
    }
    // Tried again later, however it failed: what failed for a full disk or a held file goes
    // once that passes, and the round's repository stays until then.
    const auto pause = std::min(kFirstPause * (1 << std::min(round.failures, 8)), kLongestPause);
    ++round.failures;
    round.attempts = 0;
    round.not_before = std::chrono::steady_clock::now() + pause;
    const std::string reason = taken.error().to_string();
    TV_WARN(kLog,
            "vault-sync: the commits of round {} were not taken, and the vault's history is as it was: {}; "
            "tried again in {} minute(s)",
            round.session, reason, std::chrono::duration_cast<std::chrono::minutes>(pause).count());
    tell_person(round.session, "untaken", {}, 0, "its work could not be taken yet: " + reason);
    if (auto written = record("untaken", "its commits could not be taken yet: " + reason, std::nullopt);
        !written)
      TV_WARN(kLog, "vault-sync: the record of round {} could not be written: {}", round.session,
              written.error().to_string());
    return std::nullopt;
  }
  if (taken->kind == RoundTakeKind::waiting) {
    waits(taken->why_nothing);
    return std::nullopt;
  }
  const std::string& branch = last_told ? last_told->branch : round.start.branch_ref;
  if (taken->kind != RoundTakeKind::conflicts) taken_now(round.session);
  if (taken->left_out_count > 0) {
    // Each with why, where the rule says it.
    std::vector<std::string> said;
    for (const std::string& path : taken->left_out) {
      const std::string why = rule.why_refused(path);
      said.push_back(why.empty() ? path : fmt::format("{} ({})", path, why));
    }
    TV_WARN(kLog,
            "vault-sync: round {} changed {} path(s) that were not its to change; those changes were left "
            "out: {}{}",
            round.session, taken->left_out_count, fmt::join(said, "; "),
            taken->left_out_count > taken->left_out.size() ? "; …" : "");
  }
  if (taken->left_out_count > 0)
    tell_person(round.session, "left_out", taken->left_out, taken->left_out_count);
  if (!taken->over_budget.empty()) {
    TV_WARN(kLog, "vault-sync: round {} would place {} file(s) beyond what its space held; left out: {}",
            round.session, taken->over_budget.size(), fmt::join(taken->over_budget, "; "));
    tell_person(round.session, "over_budget", taken->over_budget, taken->over_budget.size(),
                fmt::format("{} ({} MiB)", kOverLayerBudget,
                            models::round_layer_bytes(config.value_or(models::AppConfig{})) >> 20));
  }
  if (!taken->sparse.empty()) {
    TV_WARN(kLog, "vault-sync: round {} left {} sparse file(s) in its layer; left out: {}", round.session,
            taken->sparse.size(), fmt::join(taken->sparse, "; "));
    tell_person(round.session, "sparse", taken->sparse, taken->sparse.size(), std::string(kSparseFile));
  }
  if (!taken->ignored.empty()) {
    TV_WARN(kLog, "vault-sync: round {} committed {} file(s) your ignore rules keep out of git; left out: {}",
            round.session, taken->ignored.size(), fmt::join(taken->ignored, "; "));
    tell_person(round.session, "ignored", taken->ignored, taken->ignored.size(),
                "your ignore rules keep them out of git");
  }
  if (!taken->kept_aside.empty())
    tell_person(round.session, "kept_aside", taken->kept_aside, taken->kept_aside.size());
  switch (taken->kind) {
    case RoundTakeKind::nothing:
      TV_INFO(kLog, "vault-sync: round {} left no commits to take: {}", round.session, taken->why_nothing);
      break;
    case RoundTakeKind::moved:
      TV_INFO(kLog, "vault-sync: took the commits of round {}: {} moved forward to {} ({} object(s) copied)",
              round.session, branch, short_id(taken->commit), taken->objects);
      break;
    case RoundTakeKind::merged:
      TV_INFO(kLog,
              "vault-sync: took the commits of round {}: merged with {}'s own as {} ({} object(s) copied)",
              round.session, branch, short_id(taken->commit), taken->objects);
      break;
    case RoundTakeKind::waiting:
      break;
    case RoundTakeKind::conflicts: {
      std::vector<std::string> paths;
      for (const auto& [path, detail] : taken->conflicts) paths.push_back(path);
      TV_WARN(kLog,
              "vault-sync: the commits of round {} do not merge with {} ({} file(s) need a person: {}); {} "
              "is left "
              "as it was, and the round's commit {} lies in the vault's objects",
              round.session, branch, paths.size(), fmt::join(paths, "; "), branch, taken->round_commit);
      {
        const std::size_t count = paths.size();
        tell_person(round.session, "untaken", std::move(paths), count,
                    fmt::format("its work does not merge with yours: {} file(s) need you", count));
      }
      break;
    }
  }
  return done(std::move(taken->changed));
}

}  // namespace tavrin::services::vault
