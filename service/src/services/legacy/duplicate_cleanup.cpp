/*
 * Finds registry notes that share a cloud identifier or a voice memo's audio hash, keeps the best
 * of each group and deletes the other files from disk. Both public coroutines hand run_dedup a
 * query, a row reader, a ranking and log callbacks; it fetches all groups through the blocking
 * bridge, then ranks and deletes them one by one. NoteCheck stands between the index and the disk:
 * a path it refuses is neither kept nor deleted. The index itself is only read, so rows of deleted
 * files stay in it until the next indexing. Progress goes out through `emit`, and the closing
 * message is also the result.
 */
#include "services/legacy/duplicate_cleanup.h"

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_map>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/files/path_inside.h"
#include "utils/sqlite/connection.h"

namespace tavrin::services {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "tavrin::services::duplicate_cleanup";
// Also sets how often the coroutine yields: with 1200 groups it reports and yields after 500 and
// after 1000.
constexpr std::uint64_t kProgressEvery = 500;
constexpr std::string_view kNoIndex = "Registry index not found — run indexing first";

// The grouping key must stay the second column, since query_groups reads it by position. Null and
// empty identifiers are excluded because they would put unrelated photos into one group.
constexpr std::string_view kCloudIdQuery =
    "SELECT file_path, cloud_identifier FROM registry_items WHERE cloud_identifier IS NOT NULL AND "
    "cloud_identifier != '' AND item_type = 'photo' ORDER BY cloud_identifier";
// read_voice_memo_row reads these columns by position, so a change here must be made there too.
// The IFNULL calls let it read columns 3 to 5 as plain integers, while the capture time, audio
// status and modification time may be null.
constexpr std::string_view kVoiceMemoQuery =
    "SELECT file_path, source_file_xxhash, captured_at, LENGTH(IFNULL(transcription, '')) AS transcript_len, "
    "IFNULL(transcription_accepted, 0) AS accepted, IFNULL(transcript_only, 0) AS only_txt, audio_status, "
    "file_mtime FROM registry_items WHERE item_type = 'voice_memo' AND source_file_xxhash IS NOT NULL AND "
    "source_file_xxhash != '' ORDER BY source_file_xxhash";

// Does nothing when the caller gave no callback, so the clean-ups can report without checking.
void send_progress(const MigrationEventFn& emit, std::string_view event, std::uint64_t processed,
                   std::uint64_t total, std::uint64_t deleted, const std::string& message, bool done) {
  if (!emit) return;
  emit(event, nlohmann::json{{"done", done},
                             {"files_deleted", deleted},
                             {"groups_processed", processed},
                             {"groups_total", total},
                             {"message", message}});
}

// The rows of `sql` grouped by their second column, groups of one dropped, groups in the order
// their key first came. Opened read-only: the clean-up never makes or changes an index.
template <class Row>
Result<std::vector<std::vector<Row>>> query_groups(
    const fs::path& db_path, std::string_view sql,
    const std::function<Result<Row>(utils::sqlite::Statement&)>& read) {
  utils::sqlite::OpenOptions options;
  options.read_only = true;
  options.create = false;
  auto db = utils::sqlite::Connection::open(db_path, options);
  if (!db) return fail(db.error().flattened("sqlite"));
  // Waits up to ten seconds for a lock held by another connection, such as a running indexer,
  // before giving up.
  db->set_busy_timeout(std::chrono::seconds(10));
  auto statement = db->prepare(sql);
  if (!statement) return fail(statement.error().flattened("sqlite"));
  std::vector<std::vector<Row>> groups;
  std::unordered_map<std::string, std::size_t> index;
  while (true) {
    auto more = statement->step();
    if (!more) return fail(more.error().flattened("sqlite"));
    if (!*more) break;
    auto key = statement->text(1);
    if (!key) return fail(key.error().flattened("sqlite"));
    auto row = read(*statement);
    if (!row) return fail(row.error().flattened("sqlite"));
    // A new key gets the position its group is about to take; a known key keeps its old one. Keys
    // A, B, A give A position 0 and B position 1, with groups of two rows and one.
    auto [at, added] = index.try_emplace(std::move(*key), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(std::move(*row));
  }
  // Dropped only after the last row, since removing a group earlier would shift the positions held
  // in `index`.
  std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
  return groups;
}

// Whether the clean-up may delete or keep the note at `path`: a plain .md file (not a link)
// whose real path lies inside the registry folder.
class NoteCheck {
 public:
  // If the settings cannot be loaded or the registry folder cannot be resolved, the path stays
  // empty and `usable` refuses every note, so the clean-up deletes nothing.
  NoteCheck() {
    auto config = load_app_config();
    if (!config) return;
    std::error_code ec;
    registry_ = fs::canonical(models::app_config_registry_dir(*config), ec);
    if (ec) registry_.clear();
  }
  bool usable(const std::string& path) const {
    if (registry_.empty() || path.empty()) return false;
    const fs::path p(path);
    std::error_code ec;
    // symlink_status looks at the link itself, so a linked note is refused here. The extension
    // must match exactly; "NOTE.MD" does not pass.
    if (p.extension() != ".md" || !fs::is_regular_file(fs::symlink_status(p, ec))) return false;
    // Resolves links in the parent folders as well: with the registry at /r and /r/a linking to
    // /x, the note /r/a/n.md resolves to /x/n.md and is refused.
    const fs::path real = fs::canonical(p, ec);
    return !ec && real != registry_ && utils::path_inside(real, registry_);
  }

 private:
  // Canonical, so it can be compared with resolved note paths; empty when no registry folder is
  // known.
  fs::path registry_;
};

// For cloud identifiers the score decides the order; for voice memos the order is already settled,
// and the score and transcript length only serve the log. The length stays 0 for photos.
struct ScoredPath {
  std::string path;
  std::uint64_t score = 0;
  std::int64_t transcript_len = 0;
};

// The texts in which the two clean-ups differ. `found` and `completion` are formatted at run time,
// so the compiler does not check their placeholders: one for the former, and for the latter the
// processed count followed by the deleted count.
struct Frame {
  std::string_view event;
  std::string_view querying;
  std::string_view none_found;
  std::string_view found;       // "... {total} ..."
  std::string_view completion;  // "... {processed} ... {deleted} ..."
};

constexpr Frame kCloudIdFrame{
    kCloudIdDedupEvent, "Querying for duplicate cloud identifiers...",
    "No duplicate cloud identifiers found — nothing to deduplicate",
    "Found {} groups with duplicate cloud identifiers",
    "Cloud identifier dedup complete: {} duplicate groups processed, {} stale files deleted"};
constexpr Frame kVoiceMemoFrame{kVoiceMemoDedupEvent, "Querying for duplicate voice memo hashes...",
                                "No duplicate voice memos found — nothing to deduplicate",
                                "Found {} groups of duplicate voice memos",
                                "Voice memo dedup complete: {} duplicate groups processed, {} stale files "
                                "deleted. Re-index to refresh the "
                                "registry."};

// Deletes one member after the survivor, counting it in `deleted`.
using DeleteOne = std::function<void(const ScoredPath& member, std::uint64_t& deleted)>;
using KeepLog = std::function<void(const ScoredPath& kept)>;
template <class Row>
using Reader = std::function<Result<Row>(utils::sqlite::Statement&)>;
// Ranks one group's rows, best first, as the usable members' scored paths.
template <class Row>
using Orderer = std::function<std::vector<ScoredPath>(std::vector<Row>&, const NoteCheck&)>;

// The common frame of both clean-ups. `order` ranks one group's rows (best first) as scored
// paths; only usable members are kept or deleted.
template <class Row>
boost::asio::awaitable<Result<std::string>> run_dedup(const MigrationEventFn& emit, const Frame& frame,
                                                      std::string_view sql, const Reader<Row>& read,
                                                      const Orderer<Row>& order, const KeepLog& on_keep,
                                                      const DeleteOne& remove) {
  send_progress(emit, frame.event, 0, 0, 0, "Opening registry index...", false);
  const fs::path db_path = registry_index_db_path();
  std::error_code ec;
  // Checked first so that a missing index gives this plain message instead of an SQLite open
  // error.
  if (!fs::exists(fs::status(db_path, ec))) {
    send_progress(emit, frame.event, 0, 0, 0, std::string(kNoIndex), true);
    co_return fail(std::string(kNoIndex));
  }
  send_progress(emit, frame.event, 0, 0, 0, std::string(frame.querying), false);
  // Holds `read` by reference, which works because the awaits here and in the callers keep it
  // alive until the query has finished.
  auto query = [db_path, sql, &read] { return query_groups<Row>(db_path, sql, read); };
  auto groups = co_await utils::spawn_blocking_and_wait(query);
  if (!groups) {
    const std::string text = groups.error().to_string();
    // Errors from the query already carry the "sqlite: " prefix; any other is marked as a failure
    // of the blocking call.
    co_return fail(text.starts_with("sqlite: ") ? text : "join error: " + text);
  }
  const std::uint64_t total = groups->size();
  if (total == 0) {
    send_progress(emit, frame.event, 0, 0, 0, std::string(frame.none_found), true);
    co_return std::string(frame.none_found);
  }
  send_progress(emit, frame.event, 0, total, 0, fmt::format(fmt::runtime(frame.found), total), false);

  // Built once per run, so every group is judged against the same registry folder.
  const NoteCheck check;
  std::uint64_t processed = 0, deleted = 0;
  for (auto& group : *groups) {
    // Groups can shrink here: of three rows with one refused, one is kept and one deleted; of two
    // rows with one refused, the other simply stays.
    const std::vector<ScoredPath> ranked = order(group, check);
    // The first usable member survives; with none, nothing in the group is touched.
    if (!ranked.empty()) {
      on_keep(ranked.front());
      for (std::size_t i = 1; i < ranked.size(); ++i) remove(ranked[i], deleted);
    }
    // Counts groups in which nothing was touched as well, so the count ends at `total`.
    ++processed;
    if (processed % kProgressEvery == 0) {
      send_progress(emit, frame.event, processed, total, deleted,
                    fmt::format("Processed {}/{} groups, deleted {} files...", processed, total, deleted),
                    false);
      // Ranking and deleting run directly in this coroutine; going back through the executor's
      // queue lets other waiting work run between batches.
      co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    }
  }
  std::string done = fmt::format(fmt::runtime(frame.completion), processed, deleted);
  send_progress(emit, frame.event, processed, total, deleted, done, true);
  co_return done;
}

struct CloudIdRow {
  std::string file_path;
};

// Takes only the path, because query_groups has already read the identifier as the key.
Result<CloudIdRow> read_cloud_id_row(utils::sqlite::Statement& s) {
  auto path = s.text(0);
  if (!path) return fail(std::move(path.error()));
  return CloudIdRow{std::move(*path)};
}

Result<VoiceMemoCandidate> read_voice_memo_row(utils::sqlite::Statement& s) {
  VoiceMemoCandidate c;
  auto path = s.optional_text(0);
  auto captured = s.optional_int64(2);
  auto len = s.int64(3);
  auto accepted = s.int64(4);
  auto only = s.int64(5);
  auto audio = s.optional_text(6);
  auto mtime = s.optional_int64(7);
  // A null pointer stands for a column that was read without error. The first error in column
  // order is returned, so the values below are dereferenced only when all seven reads succeeded.
  for (const Error* e :
       {path ? nullptr : &path.error(), captured ? nullptr : &captured.error(), len ? nullptr : &len.error(),
        accepted ? nullptr : &accepted.error(), only ? nullptr : &only.error(),
        audio ? nullptr : &audio.error(), mtime ? nullptr : &mtime.error()})
    if (e) return fail(*e);
  // A null path becomes an empty one, which `usable` refuses; the row still counts towards the
  // group's size in query_groups.
  c.row.file_path = path->value_or("");
  c.row.captured_at = *captured;
  c.row.transcript_chars = *len;
  c.row.accepted = *accepted != 0;
  c.row.transcript_only = *only != 0;
  // A null status compares unequal to "done" and so counts as not done.
  c.row.audio_done = *audio == std::optional<std::string>("done");
  c.file_mtime = *mtime;
  return c;
}

// A member whose file is already gone is passed over silently.
DeleteOne deleter(std::function<void(const ScoredPath&)> deleted_log,
                  std::function<void(const ScoredPath&, const std::string&)> failed_log) {
  // The callbacks are captured by value because the returned function outlives this call's
  // parameters.
  return [deleted_log, failed_log](const ScoredPath& member, std::uint64_t& deleted) {
    std::error_code ec;
    // fs::remove returns false without an error when there was no file; a real failure is logged,
    // and the run goes on with the next member. Only files actually removed are counted.
    if (!fs::remove(member.path, ec) && !ec) return;
    if (ec) {
      failed_log(member, ec.message());
      return;
    }
    ++deleted;
    deleted_log(member);
  };
}

}  // namespace

// Puts the copy to keep first: the higher keep score, then a path in the folder of its capture
// date, then a known modification time, then the newer one. Each test decides only when the two
// sides differ, and full ties keep the order of the query.
void order_voice_memo_group(std::vector<VoiceMemoCandidate>& group) {
  std::stable_sort(group.begin(), group.end(), [](const VoiceMemoCandidate& a, const VoiceMemoCandidate& b) {
    const auto sa = voice_memo_keep_score(a.row), sb = voice_memo_keep_score(b.row);
    if (sa != sb) return sa > sb;
    const bool da = path_in_capture_date_folder(a.row.file_path, a.row.captured_at);
    const bool db = path_in_capture_date_folder(b.row.file_path, b.row.captured_at);
    if (da != db) return da;
    // Known times go before missing ones, so 100, none and 200 end up as 200, 100, none; two
    // missing times compare as equal.
    if (a.file_mtime.has_value() != b.file_mtime.has_value()) return a.file_mtime.has_value();
    return a.file_mtime.value_or(0) > b.file_mtime.value_or(0);
  });
}

// `emit` is taken by value because a coroutine may run after the caller's own object is gone.
boost::asio::awaitable<Result<std::string>> dedup_cloud_identifiers(MigrationEventFn emit) {
  auto order = [](std::vector<CloudIdRow>& group, const NoteCheck& check) {
    // Scored once each; a note the clean-up may not touch is never read.
    std::vector<ScoredPath> ranked;
    for (const auto& row : group)
      if (check.usable(row.file_path))
        ranked.push_back({row.file_path, asset_note_richness(row.file_path), 0});
    // Equal scores keep the order of the query: with 5, 9 and 9, the first 9 survives.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const ScoredPath& a, const ScoredPath& b) { return a.score > b.score; });
    return ranked;
  };
  const DeleteOne remove = deleter(
      [](const ScoredPath& m) { TV_INFO(kLog, "Dedup: deleted stale file {} (score {})", m.path, m.score); },
      [](const ScoredPath& m, const std::string& error) {
        TV_WARN(kLog, "Failed to delete stale dedup file {}: {}", m.path, error);
      });
  // Every argument a named local: g++ 12 destroys some temporaries of a co_await expression twice.
  const Reader<CloudIdRow> read = read_cloud_id_row;
  const Orderer<CloudIdRow> ordered = order;
  const KeepLog keep = [](const ScoredPath&) {};
  // run_dedup takes these locals by reference, so it is awaited here, where this frame keeps them
  // alive until it ends.
  co_return co_await run_dedup<CloudIdRow>(emit, kCloudIdFrame, kCloudIdQuery, read, ordered, keep, remove);
}

// Works like the cloud identifier clean-up, but ranks from index columns alone, so no note is
// opened to be scored.
boost::asio::awaitable<Result<std::string>> dedup_voice_memos(MigrationEventFn emit) {
  auto order = [](std::vector<VoiceMemoCandidate>& group, const NoteCheck& check) {
    // Sorting comes before the filter, which keeps the order: if the best copy is refused, the
    // next usable one becomes the survivor.
    order_voice_memo_group(group);
    std::vector<ScoredPath> ranked;
    for (const auto& c : group)
      if (check.usable(c.row.file_path))
        ranked.push_back({c.row.file_path, voice_memo_keep_score(c.row), c.row.transcript_chars});
    return ranked;
  };
  const KeepLog keep = [](const ScoredPath& m) {
    TV_INFO(kLog, "Voice memo dedup: keeping {} (score {}, transcript_len {})", m.path, m.score,
            m.transcript_len);
  };
  const DeleteOne remove = deleter(
      [](const ScoredPath& m) {
        TV_INFO(kLog, "Voice memo dedup: deleted {} (score {}, transcript_len {})", m.path, m.score,
                m.transcript_len);
      },
      [](const ScoredPath& m, const std::string& error) {
        TV_WARN(kLog, "Voice memo dedup: failed to delete {}: {}", m.path, error);
      });
  const Reader<VoiceMemoCandidate> read = read_voice_memo_row;
  const Orderer<VoiceMemoCandidate> ordered = order;
  co_return co_await run_dedup<VoiceMemoCandidate>(emit, kVoiceMemoFrame, kVoiceMemoQuery, read, ordered,
                                                   keep, remove);
}

}  // namespace tavrin::services
