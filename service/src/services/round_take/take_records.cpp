/*
 * Stores each round's take record as "<session>.json" in one takes folder. Writes replace the file
 * atomically; reads reach the folder and file through no link, decode the JSON and pass it through
 * take_record_fault, so a caller gets a wholly sound record or none. A record that fails can be
 * renamed aside with the reason, and then stays until a separate call removes it. Nothing is held
 * in memory between calls: the names in the folder carry the state, so the endings and the
 * session-name check tie the functions together. The nanosecond JSON codec is at the end.
 */
#include "services/round_take/take_records.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <stdio.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "platform/file_beneath.h"
#include "services/round_take/round_layer.h"
#include "services/vault/git_data.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services::round_take {

using vault::is_branch_name;

namespace {

namespace fs = std::filesystem;

// A record is a few hundred bytes, or a few thousand with its sandbox's places.
constexpr std::size_t kRecordLimit = 1024 * 1024;
// The endings also sort the folder's entries: "s.json.set-aside" no longer ends in ".json", so a
// scan for records passes it over without opening it.
constexpr std::string_view kRecordEnding = ".json";
constexpr std::string_view kStagingEnding = ".objects";
constexpr std::string_view kSetAsideEnding = ".set-aside";

// A session name becomes part of a file name. Refusing "/" and a leading dot keeps the result one
// entry directly in the folder (".." falls under the dot), and a NUL would cut the name short at
// the system call.
bool is_plain_name(std::string_view session) {
  return !session.empty() && session.front() != '.' && session.find('/') == std::string_view::npos &&
         session.find('\0') == std::string_view::npos;
}

// Exactly 40 lower-case hex digits; an abbreviated or upper-case id is refused.
bool is_commit_id(std::string_view id) {
  return id.size() == 40 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

constexpr std::string_view kSteps[] = {"objects",   "checked", "merged",
                                       "work-tree", "locking", "branch-moved"};

// What the service writes of a take's step and nothing else: the branch one of the vault's (the
// round's own where the record names one), its commits ids, and locks only of the index or that
// branch with a temporary of the service's own beside each, so that settling touches no other file.
std::string step_fault(const TakeStep& step, const TakeRecord& r) {
  if (std::find(std::begin(kSteps), std::end(kSteps), step.step) == std::end(kSteps))
    return fmt::format("its take is at a step the service has none of ({:?})", step.step);
  if (!is_branch_name(step.branch))
    return fmt::format("its take names {:?} as its branch, which is no branch of the vault's", step.branch);
  if (!r.branch.empty() && step.branch != r.branch)
    return fmt::format("its take names {:?} as its branch, not the round's {:?}", step.branch, r.branch);
  // The old head may be absent, but one that is there must be an id. The new head may be empty at
  // "objects" only: the same empty value at "merged" is a fault.
  if ((step.old_head && !is_commit_id(*step.old_head)) ||
      (!is_commit_id(step.new_head) && !(step.step == "objects" && step.new_head.empty())))
    return "its take names a commit by no commit id";
  // At "objects", "checked" and "merged" a lock in the record is itself a fault. The other three
  // steps may list locks but need not.
  const bool locked = step.step == "locking" || step.step == "work-tree" || step.step == "branch-moved";
  if (!locked && !step.locks.empty()) return "its take names locks at a step that places none";
  std::vector<std::string_view> files;
  // With each file either the index or the branch, and none allowed twice, a sound step holds two
  // locks at most.
  for (const TakeLock& lock : step.locks) {
    if (lock.file != "index" && lock.file != step.branch)
      return fmt::format("its take names {:?} as a lock's file, neither the index nor its branch", lock.file);
    if (std::find(files.begin(), files.end(), lock.file) != files.end())
      return "its take names one lock twice";
    files.push_back(lock.file);
    const fs::path file(lock.file);
    // The folder part of the locked file with its slash: "a/b" gives "a/", while "index" has no
    // parent and gives an empty string, which any temporary starts with.
    const std::string beside = (file.parent_path() / "").generic_string();
    // The cut is capped at the temporary's length because substr throws when it starts past the
    // end. For a temporary shorter than the folder part the name comes out empty, and the prefix
    // test below refuses it.
    const std::string_view name =
        std::string_view(lock.temporary).substr(std::min(lock.temporary.size(), beside.size()));
    // The temporary must lie in the very folder of its file: for "a/b", "a/c/x" fails on the slash
    // left in "c/x", and "x" fails on the prefix. Only then is the name itself matched against the
    // file's.
    if (!lock.temporary.starts_with(beside) || name.find('/') != std::string_view::npos ||
        lock.temporary.find('\0') != std::string::npos ||
        !is_take_lock_temporary(name, file.filename().string()))
      return fmt::format("its take names {:?} as a lock's temporary, none of the service's beside {:?}",
                         lock.temporary, lock.file);
  }
  return {};
}

// Does not check the session: callers that touch the disk run is_plain_name first.
std::string record_name(std::string_view session) {
  return std::string(session) + std::string(kRecordEnding);
}

// The folder itself through no link: it is read as the service's own, whatever lies in it.
Result<utils::OwnedFd> open_takes(const fs::path& takes) {
  return utils::open_beneath(takes.parent_path(), takes.filename(), O_RDONLY | O_DIRECTORY);
}

// A record is a regular file of a few hundred bytes of text, reached through no link: the
// record, or why it is none.
struct ReadRecord {
  std::optional<TakeRecord> record;
  // Empty along with an empty record means that no file was there, which is no fault. A caller
  // that sets records aside must tell the two apart.
  std::string why;
};

ReadRecord read_record_in(int folder, std::string_view session) {
  platform::FileRead read =
      platform::read_file_beneath(folder, record_name(session), {.limit = kRecordLimit, .text = true});
  // Both members stay empty here, so a record removed between the listing and this read is not
  // reported as unsound.
  if (read.fault == platform::FileFault::missing) return {};
  if (read.fault != platform::FileFault::none)
    return {std::nullopt, "it is no plain file of text the service wrote"};
  auto record = codec::from_json_text<TakeRecord>(read.bytes);
  if (!record) return {std::nullopt, "it is not a record the service writes: " + record.error().to_string()};
  // The file's name decides whose record it is. Without this test a copy of one session's record
  // under another's name would be acted on for the wrong round.
  if (record->session != session) return {std::nullopt, "it names another session"};
  if (std::string why = take_record_fault(*record); !why.empty()) return {std::nullopt, std::move(why)};
  return {std::move(*record), {}};
}

}  // namespace

// Returns the first fault found, in words, or an empty string for a sound record. It looks only at
// the record's own text and never at the disk, so a sound record may still name a vault or commit
// that is gone.
std::string take_record_fault(const TakeRecord& r) {
  constexpr std::string_view kStates[] = {"watched", "taking", "untaken", "waiting"};
  if (std::find(std::begin(kStates), std::end(kStates), r.state) == std::end(kStates))
    return fmt::format("its state {:?} is none the service writes", r.state);
  // The session is tested first, so a repository built from it is a single plain name too.
  if (!is_plain_name(r.session) || (r.repository != r.session + ".git" && r.repository != kSpaceRepository))
    return "it names a repository that is not its session's";
  // The path must be absolute and hold no ".." part. Parts are compared whole, so a folder named
  // "a..b" passes.
  const fs::path vault(r.vault);
  if (!vault.is_absolute() || r.vault.find('\0') != std::string::npos ||
      std::any_of(vault.begin(), vault.end(), [](const fs::path& part) { return part == ".."; }))
    return "it names no vault folder";
  if (!r.branch.empty() && !is_branch_name(r.branch))
    return fmt::format("it names {:?} as the round's branch, which is no branch of the vault's", r.branch);
  if (r.base && !is_commit_id(*r.base)) return "it names the round's start by no commit id";
  // The reverse is allowed: a record in another state may still carry a take, and it is checked
  // all the same.
  if (r.state == "taking" && !r.take) return "it is taking with no take";
  if (r.take)
    if (std::string why = step_fault(*r.take, r); !why.empty()) return why;
  // The checked work is a step of its own beside the take. It must stand at "checked" and hold no
  // locks, and then meets the same rules for branch and commit ids.
  if (r.checked) {
    if (r.checked->step != "checked" || !r.checked->locks.empty())
      return "its checked work is no checked step";
    if (std::string why = step_fault(*r.checked, r); !why.empty()) return why;
  }
  if (!r.identity.empty() && !is_plain_name(r.identity)) return "it names no identity";
  // A card must lie directly in the identity's questions folder: for identity "ann",
  // "ann/questions/x.md" passes and "ann/questions/sub/x.md" does not. With no identity the prefix
  // would be "/questions/", so any filed card is then a fault.
  for (const std::string& card : r.cards.filed) {
    const std::string folder = r.identity + "/questions/";
    if (r.identity.empty() || !card.starts_with(folder) || !is_plain_name(card.substr(folder.size())))
      return "it names a card it filed that is none of its identity's";
  }
  if (r.sandbox)
    for (const SightPlace& place : r.sandbox->places) {
      const fs::path path(place.path);
      // Places are relative to the vault: an empty one, a leading or trailing slash, a NUL, and
      // "." or ".." as a part are refused, so none can climb out by its name.
      if (place.path.empty() || place.path.front() == '/' || place.path.back() == '/' ||
          place.path.find('\0') != std::string::npos ||
          std::any_of(path.begin(), path.end(),
                      [](const fs::path& part) { return part == ".." || part == "."; }))
        return fmt::format("its sandbox names {:?} as a place of the vault", place.path);
    }
  return {};
}

std::string take_lock_temporary_for(std::string_view name) {
  // "<name>..<random>.app-tmp.lock": git reads no reference ending ".lock", and no reference's
  // name holds "..", so no git program ever takes it for a lock of its own.
  return utils::temporary_name_for(std::string(name) + ".") + ".lock";
}

// Knows both forms by the entry's name alone. For the name "index", "index..R.app-tmp.lock" leaves
// ".R.app-tmp.lock" after the prefix; taking off the first dot and the ending gives "R.app-tmp",
// which must be a temporary name.
bool is_take_lock_temporary(std::string_view entry, std::string_view name) {
  const std::string prefix = std::string(name) + ".";
  if (!entry.starts_with(prefix)) return false;
  const std::string_view rest = entry.substr(prefix.size());
  // An older take's: "<name>.<random>.app-tmp".
  if (utils::is_temporary_name(rest) && !rest.starts_with('.')) return true;
  constexpr std::string_view kLockEnding = ".lock";
  return rest.starts_with('.') && rest.ends_with(kLockEnding) &&
         utils::is_temporary_name(rest.substr(1, rest.size() - 1 - kLockEnding.size()));
}

fs::path takes_folder(const fs::path& files) {
  return files / ".takes";
}

// Only the session name is checked before writing. The full check runs when the record is read
// back, so a field that breaks its rules is written here and then refused by every read.
Result<void> write_take_record(const fs::path& takes, const TakeRecord& record) {
  if (!is_plain_name(record.session)) return fail(ErrorKind::invalid_input, "no session name");
  const fs::path file = takes / record_name(record.session);
  const std::string text = codec::to_json_text(record, codec::JsonStyle::pretty) + "\n";
  // Made with the first record; the last one removed takes it along (remove_take_record), so a
  // removal between the making and the write is met by making it once more.
  (void)::mkdir(takes.c_str(), 0700);
  // Success and any error but a missing folder return at once; only the missing folder is worth a
  // second try, and the result of that try is final.
  if (auto written = utils::atomic_write_file_blocking(file, text, 0600);
      written || !written.error().is(ErrorKind::not_found))
    return written;
  (void)::mkdir(takes.c_str(), 0700);
  return utils::atomic_write_file_blocking(file, text, 0600);
}

// Nothing is returned alike for a bad name, a missing file and an unsound record. has_take_record
// tells whether an entry is there at all.
std::optional<TakeRecord> read_take_record(const fs::path& takes, std::string_view session) {
  if (!is_plain_name(session)) return std::nullopt;
  auto folder = open_takes(takes);
  if (!folder) return std::nullopt;
  return read_record_in(folder->get(), session).record;
}

// Unsound records are left out without a word; set_aside_unsound_take_records is what reports
// them. The list keeps the folder's order and is not sorted.
std::vector<TakeRecord> read_take_records(const fs::path& takes) {
  std::vector<TakeRecord> out;
  auto folder = open_takes(takes);
  if (!folder) return out;
  for (const platform::FolderEntry& entry : platform::list_folder(folder->get())) {
    if (entry.type != platform::EntryType::file || !entry.name.ends_with(kRecordEnding)) continue;
    const std::string session = entry.name.substr(0, entry.name.size() - kRecordEnding.size());
    if (!is_plain_name(session)) continue;
    if (auto read = read_record_in(folder->get(), session); read.record)
      out.push_back(std::move(*read.record));
  }
  return out;
}

// Renames the entry without reading it, so the caller must have judged it already. The first goes
// to "s.json.set-aside", the next to "s.json.set-aside-2", up to "-100"; when all are taken
// nothing is moved and nothing returned.
std::optional<SetAsideRecord> set_aside_take_record(const fs::path& takes, std::string_view session,
                                                    std::string why) {
  if (!is_plain_name(session)) return std::nullopt;
  auto folder = open_takes(takes);
  if (!folder) return std::nullopt;
  const std::string from = record_name(session);
  for (int n = 1; n <= 100; ++n) {
    std::string to = from + std::string(kSetAsideEnding);
    if (n > 1) to += fmt::format("-{}", n);
    // Never over another: the first one set aside is what the person may want to see.
    if (::renameat2(folder->get(), from.c_str(), folder->get(), to.c_str(), RENAME_NOREPLACE) == 0) {
      (void)::fsync(folder->get());
      return SetAsideRecord{std::string(session), (takes / to).string(), std::move(why)};
    }
    // Only a name already in use leads to the next number. Any other error, such as the record
    // being gone, would meet every number alike.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::vector<SetAsideRecord> set_aside_unsound_take_records(
    const fs::path& takes, const std::function<bool(std::string_view session)>& ours) {
  std::vector<SetAsideRecord> out;
  auto folder = open_takes(takes);
  if (!folder) return out;
  // Unlike read_take_records this does not filter by entry type: a link or a FIFO named like a
  // record fails the read and is set aside too, instead of being passed over.
  for (const platform::FolderEntry& entry : platform::list_folder(folder->get())) {
    if (!entry.name.ends_with(kRecordEnding)) continue;
    const std::string session = entry.name.substr(0, entry.name.size() - kRecordEnding.size());
    // The takes folder is shared by the services of every vault, so a session that is not this
    // one's is left alone even when its record is unsound. `ours` must be callable; it is not
    // tested for being empty.
    if (!is_plain_name(session) || !ours(session)) continue;
    ReadRecord read = read_record_in(folder->get(), session);
    if (read.record || read.why.empty()) continue;
    if (auto aside = set_aside_take_record(takes, session, std::move(read.why)))
      out.push_back(std::move(*aside));
  }
  return out;
}

// Looks at the entry itself and not through a link, so even a dangling link or an unsound record
// counts as there.
bool has_take_record(const fs::path& takes, std::string_view session) {
  std::error_code ec;
  return is_plain_name(session) && fs::exists(fs::symlink_status(takes / record_name(session), ec));
}

bool has_set_aside_take_record(const fs::path& takes, std::string_view session) {
  if (!is_plain_name(session)) return false;
  auto folder = open_takes(takes);
  if (!folder) return false;
  // Matching by prefix finds the numbered ones as well, "s.json.set-aside-2" among them.
  const std::string prefix = record_name(session) + std::string(kSetAsideEnding);
  for (const platform::FolderEntry& entry : platform::list_folder(folder->get()))
    if (entry.name.starts_with(prefix)) return true;
  return false;
}

// Removes every numbered one, not just the first, and counts those that really went: an entry
// already gone or failing to go is not counted. mark_take_notices_seen calls it once the
// "set_aside" notice is seen.
std::size_t remove_set_aside_take_records(const fs::path& takes, std::string_view session) {
  if (!is_plain_name(session)) return 0;
  auto folder = open_takes(takes);
  if (!folder) return 0;
  const std::string prefix = record_name(session) + std::string(kSetAsideEnding);
  std::size_t gone = 0;
  for (const platform::FolderEntry& entry : platform::list_folder(folder->get()))
    if (entry.name.starts_with(prefix) && entry.type != platform::EntryType::folder)
      if (auto removed = utils::remove_beneath(takes, entry.name, utils::RemoveWhat::regular_file);
          removed && *removed)
        ++gone;
  return gone;
}

// The staging folder goes before the record, so a stop between the two leaves the record to name
// the session whose removal is unfinished. The final rmdir fails harmlessly while other records,
// notices or records set aside remain.
void remove_take_record(const fs::path& takes, std::string_view session) {
  if (!is_plain_name(session)) return;
  (void)utils::remove_guarded(take_staging_folder(takes, session), utils::RemoveWhat::tree);
  std::error_code ec;
  fs::remove(takes / record_name(session), ec);
  // Nothing is left in the runtime folder once no session is watched: only an empty folder goes.
  (void)::rmdir(takes.c_str());
}

std::size_t sweep_take_record_temporaries(const fs::path& takes,
                                          const std::function<bool(std::string_view session)>& ours) {
  auto folder = open_takes(takes);
  if (!folder) return 0;
  std::size_t swept = 0;
  const std::string marker = std::string(kRecordEnding) + ".";
  // A notice's ("<session>.<kind>.notice", take_notices.h) too.
  const std::string notice_marker = ".notice.";
  // Finds whose temporary it is. "s.json.R.app-tmp" is cut at ".json." and gives "s";
  // "s.untaken.notice.R.app-tmp" is cut at ".notice." and then at the last dot before it, which
  // works because a notice's kind holds no dot. The search runs from the end since a session name
  // may hold dots itself.
  const auto session_of = [&](std::string_view name) -> std::optional<std::string_view> {
    if (const auto at = name.rfind(marker); at != std::string_view::npos) return name.substr(0, at);
    const auto at = name.rfind(notice_marker);
    if (at == std::string_view::npos) return std::nullopt;
    const auto kind = name.substr(0, at).rfind('.');
    if (kind == std::string_view::npos) return std::nullopt;
    return name.substr(0, kind);
  };
  for (const platform::FolderEntry& entry : platform::list_folder(folder->get())) {
    // The name must be a temporary's before the session is even looked for, which keeps whole
    // records and notices out of the sweep.
    if (entry.type == platform::EntryType::folder || !utils::is_temporary_name(entry.name)) continue;
    const auto session = session_of(entry.name);
    if (!session || !ours(*session)) continue;
    if (auto gone = utils::remove_beneath(takes, entry.name, utils::RemoveWhat::regular_file); gone && *gone)
      ++swept;
  }
  return swept;
}

// The session is not checked here. remove_take_record checks it first, as it removes the whole
// tree at this path.
fs::path take_staging_folder(const fs::path& takes, std::string_view session) {
  return takes / (std::string(session) + std::string(kStagingEnding));
}

}  // namespace tavrin::services::round_take

namespace tavrin::codec {

// The whole text must be one number in range: "12x" stops at the "x" and is refused, as are an
// empty text, a leading space and a value too large for the field.
Result<services::round_take::NanosecondsText> JsonCodec<services::round_take::NanosecondsText>::from_json(
    const nlohmann::json& value) {
  if (!value.is_string())
    return fail(ErrorKind::invalid_input, invalid_type_text(scalar_of(value), "nanoseconds as text"));
  const std::string& text = value.get_ref<const std::string&>();
  services::round_take::NanosecondsText out;
  if (const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out.value);
      ec != std::errc() || end != text.data() + text.size())
    return fail(ErrorKind::invalid_input,
                "invalid value: string \"" + text + "\", expected nanoseconds as text");
  return out;
}

// Written as a string because a JSON reader that keeps numbers as doubles is exact only up to
// 2^53, about 9.0e15, while present-day Unix times in nanoseconds are above 1e18.
void JsonCodec<services::round_take::NanosecondsText>::to_json(
    JsonSink& out, const services::round_take::NanosecondsText& value) {
  out.string(std::to_string(value.value));
}

}  // namespace tavrin::codec
