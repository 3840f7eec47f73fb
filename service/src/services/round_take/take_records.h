// The on-disk record of the rounds whose commits the service is to take (take_steps.h):
// one file per watched session in the "takes" folder beside the session files (".takes"),
// written atomically, so that a service stopped or killed at any point finds at its next start
// every round it watched and every take it had begun, and finishes or undoes the take. The
// same folder holds each take's staging of the round's objects ("<session>.objects"), so that
// a dead take's is found and removed. The folder is shared by every vault's service of this
// login: each record names its vault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_sink.h"
#include "models/app_features.h"
#include "services/round_take/round_cards.h"
#include "services/round_take/round_change_rule.h"

namespace tavrin::services::round_take {

// A file's write time in nanoseconds, kept in the record as text: readers that hold numbers as
// doubles would round it.
struct NanosecondsText {
  long long value = 0;
  friend bool operator==(const NanosecondsText&, const NanosecondsText&) = default;
};

// A lock file a take is about to place in the vault's repository, by the temporary it claimed
// it as: `file` ("index", "refs/heads/main") and `temporary` below ".git", and the identity the
// temporary had (platform/atomic_file.h), by which a lock found later is known as the take's
// whatever it was written with since.
struct TakeLock {
  std::string file;
  std::string temporary;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  unsigned long long size = 0;
  NanosecondsText written_ns;
  NanosecondsText born_ns{};  // 0: the file system keeps no time a file was made
  friend bool operator==(const TakeLock&, const TakeLock&) = default;
};

// How far a take had come: "objects" (the round's objects being written into the vault's),
// "checked" (the service's commit for the round's work made: `new_head`, with what was left out
// of it; a take begun anew takes it as it is), "merged" (the commit the branch is to move to
// made: `new_head`), "work-tree" (the person's work tree being brought from `old_head`'s tree to
// `new_head`'s), "locking" (the locks claimed as `locks`, being placed as git's and written
// under them), "branch-moved" (the branch moved from `old_head` to `new_head`; the index lock may
// still stand, to be put in place).
struct TakeStep {
  std::string step;
  std::optional<std::string> old_head;  // none: the branch was unborn
  std::string new_head;
  std::string branch;
  std::vector<TakeLock> locks;  // "locking", "branch-moved"
  // "checked": the paths of the round's work left out (the first 100) and how many in all.
  std::vector<std::string> left_out{};
  unsigned long long left_out_count = 0;
  friend bool operator==(const TakeStep&, const TakeStep&) = default;
};

struct TakeRecord {
  std::string session;
  std::string vault;  // absolute
  // "repo.git": in the round's own space (round_layer.h kSpaceRepository); a record written
  // before the space held it: "<session>.git", beside the takes folder.
  std::string repository;
  std::int64_t started_at = 0;
  // "watched" | "taking" | "untaken" | "waiting" (the person's HEAD is not on the round's branch)
  std::string state = "watched";
  std::string reason;  // untaken, waiting: why, in words for the person
  // Where the round began (round_repository.h RoundStart).
  std::string branch;
  std::optional<std::string> base;
  std::optional<TakeStep> take;       // state "taking"
  std::optional<TakeStep> checked{};  // the "checked" step of a take begun, kept until the round is taken
  // The session as it started, for the service that serves its calls after a restart: the
  // identity it started for (its cards are that identity's), its engine (its doors' proxies admit
  // that engine's hosts; none: the configured one), whether the person watches it, and what it
  // filed through the card route.
  std::string identity{};
  std::optional<models::AgentHarnessKind> engine{};
  bool attended = false;
  RoundCards cards{};
  // What the round's sandbox showed it of the vault (round_change_rule.h), by which its take is
  // judged; none where no sandbox held it.
  std::optional<RoundSight> sandbox{};
  // The first process of the session's pane (its id and start time, clock ticks after boot; 0:
  // not known), by which it is known to run whatever the multiplexer says.
  long long pane_pid = 0;
  unsigned long long pane_start = 0;
  // It has a layer of its own, in a space its keeper holds: one whose keeper has gone before the
  // take lost what it kept there.
  bool layered = false;
  friend bool operator==(const TakeRecord&, const TakeRecord&) = default;
};

// The record file's keys. A record without a take leaves "take" out, a step without locks
// "locks"; a missing text (`old_head`, `base`) is null.
template <class V>
void describe(V& v, TakeLock& r) {
  using codec::field;
  v.record("TakeLock");
  v(field("file", r.file));
  v(field("temporary", r.temporary));
  v(field("device", r.device));
  v(field("inode", r.inode));
  v(field("size", r.size));
  v(field("written_ns", r.written_ns));
  v(field("born_ns", r.born_ns).or_default());
}

template <class V>
void describe(V& v, TakeStep& r) {
  using codec::field;
  v.record("TakeStep");
  v(field("step", r.step));
  v(field("old_head", r.old_head));
  v(field("new_head", r.new_head));
  v(field("branch", r.branch));
  v(field("locks", r.locks).or_default().skip_if_empty());
  v(field("left_out", r.left_out).or_default().skip_if_empty());
  v(field("left_out_count", r.left_out_count).or_default().skip_if([](unsigned long long count) {
    return count == 0;
  }));
}

template <class V>
void describe(V& v, SightPlace& r) {
  using codec::field;
  v.record("SightPlace");
  v(field("path", r.path));
  v(field("writable", r.writable));
}

template <class V>
void describe(V& v, RoundSight& r) {
  using codec::field;
  v.record("RoundSight");
  v(field("top_writable", r.top_writable));
  v(field("places", r.places).or_default());
}

template <class V>
void describe(V& v, TakeRecord& r) {
  using codec::field;
  v.record("TakeRecord");
  v(field("session", r.session));
  v(field("vault", r.vault));
  v(field("repository", r.repository));
  v(field("started_at", r.started_at));
  v(field("state", r.state));
  v(field("reason", r.reason).or_default());
  v(field("branch", r.branch).or_default());
  v(field("base", r.base));
  v(field("take", r.take).skip_if_none());
  v(field("checked", r.checked).skip_if_none());
  v(field("identity", r.identity).or_default().skip_if_empty());
  v(field("engine", r.engine).or_default().skip_if_none());
  v(field("attended", r.attended).or_default().skip_if([](bool attended) { return !attended; }));
  v(field("cards", r.cards).or_default().skip_if([](const RoundCards& cards) {
    return cards == RoundCards{};
  }));
  v(field("sandbox", r.sandbox).skip_if_none());
  v(field("pane_pid", r.pane_pid).or_default().skip_if([](long long pid) { return pid == 0; }));
  v(field("pane_start", r.pane_start).or_default().skip_if([](unsigned long long start) {
    return start == 0;
  }));
  v(field("layered", r.layered).or_default().skip_if([](bool layered) { return !layered; }));
}

// The temporary a take claims as the lock of `name` ("index", "main"), beside it:
// "<name>..<random>.app-tmp.lock", which git reads as no reference (it ends ".lock") and takes for
// no lock of its own (no reference's name holds ".."). Whether the folder entry `entry` is one a
// take claimed for `name`, in this form or the older "<name>.<random>.app-tmp".
std::string take_lock_temporary_for(std::string_view name);
bool is_take_lock_temporary(std::string_view entry, std::string_view name);

// "<session files>/.takes" for the session files folder `files`: made (0700) with the first
// record written, removed with the last one.
std::filesystem::path takes_folder(const std::filesystem::path& files);

// Writes `record` as "<takes>/<session>.json": a temporary file, synced, renamed over.
// "<session>.json.<hex>.app-tmp" is what a write killed half-way leaves.
Result<void> write_take_record(const std::filesystem::path& takes, const TakeRecord& record);

// The record of `session`, read as data (a regular file through no link, bounded); none when
// there is none or it is not one the service writes (take_record_fault).
std::optional<TakeRecord> read_take_record(const std::filesystem::path& takes, std::string_view session);

// Every record in the folder, in name order.
std::vector<TakeRecord> read_take_records(const std::filesystem::path& takes);

// Why `record` is none the service writes, in words for the person; empty when it is one: its
// state one of the above, its session a plain name and its repository "repo.git" or "<session>.git", its
// vault an absolute path, every branch it names one of the vault's ("refs/heads/…" as git checks
// reference names), every commit 40 hex digits, a take's locks only of the index or of the
// take's branch, each with a temporary of the service's own beside it, its identity none or a
// plain name, every card it filed one of that identity's questions folder, and the places of
// its sandbox's sight each a path below the vault (no "..", no NUL, no '/' at either end).
std::string take_record_fault(const TakeRecord& record);

// A record file that is set aside: its session, what it is called now (beside the records,
// never read as one again) and why.
struct SetAsideRecord {
  std::string session;
  std::string file;
  std::string why;
};

// Sets aside the record of `session` ("<session>.json" renamed "<session>.json.set-aside",
// numbered where that is taken) because of `why`; none when it is not there.
std::optional<SetAsideRecord> set_aside_take_record(const std::filesystem::path& takes,
                                                    std::string_view session, std::string why);

// Sets aside each record file of the sessions `ours` accepts that cannot be read as a record or
// fails take_record_fault (a file whose name is no session's is left alone); answers those.
std::vector<SetAsideRecord> set_aside_unsound_take_records(
    const std::filesystem::path& takes, const std::function<bool(std::string_view session)>& ours);

// Whether a record of `session` is there, whatever it holds.
bool has_take_record(const std::filesystem::path& takes, std::string_view session);

// Whether a record of `session` set aside is there: what the round left (its repository, its
// layer) is kept while it is, until the person has seen the notice that says so.
bool has_set_aside_take_record(const std::filesystem::path& takes, std::string_view session);

// The records of `session` set aside removed (the person has seen the notice); how many went.
std::size_t remove_set_aside_take_records(const std::filesystem::path& takes, std::string_view session);

// The record and the staging folder of `session` removed.
void remove_take_record(const std::filesystem::path& takes, std::string_view session);

// Removes the temporaries killed record and notice writes (take_notices.h) of the sessions
// `ours` accepts left in the folder; answers how many went.
std::size_t sweep_take_record_temporaries(const std::filesystem::path& takes,
                                          const std::function<bool(std::string_view session)>& ours);

// "<takes>/<session>.objects": where a take stages the round's objects.
std::filesystem::path take_staging_folder(const std::filesystem::path& takes, std::string_view session);

}  // namespace tavrin::services::round_take

namespace tavrin::codec {

// A string of decimal digits, a leading minus allowed, and nothing else.
template <>
struct JsonCodec<services::round_take::NanosecondsText> {
  static Result<services::round_take::NanosecondsText> from_json(const nlohmann::json& value);
  static void to_json(JsonSink& out, const services::round_take::NanosecondsText& value);
};

}  // namespace tavrin::codec
