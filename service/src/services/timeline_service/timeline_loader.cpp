/*
 * Builds one answer for the timeline: items are loaded, counted, filtered, cut to a page and then
 * joined by the time entries and breadcrumbs of that page's days. Loading prefers the index and
 * falls back to reading voice notes from disk, and both ways hand over the same pair of lists,
 * media and voice. The counting helpers do two jobs at once, filling the statistics and appending
 * to the working list that the later steps narrow. Order matters: the counters are taken before
 * the date and type filters, and the total before paging and merging.
 */
#include "services/timeline_service/timeline_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "base/log.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/rebuild/parallel_map.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/timeline_service/index_reads.h"
#include "services/vault_layout/identity_folder.h"
#include "services/voice_memo_timeline_item.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
constexpr std::string_view kLog = "tavrin::services::timeline_service";

// Whole milliseconds since `start` on the monotonic clock.
long long elapsed_ms(std::chrono::steady_clock::time_point start) {
  // The cast truncates, so 1.9 ms is reported as 1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// The sort is stable, so items with equal timestamps keep the order they arrived in. The second
// sort of a page relies on this: media that was there first stays ahead of an entry appended with
// the same timestamp.
void sort_newest_first(std::vector<TimelineItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const TimelineItem& a, const TimelineItem& b) { return a.timestamp > b.timestamp; });
}

// Takes the vector by value and moves the elements out, so callers hand over a list they no longer
// need and must read its size beforehand.
template <class T>
std::vector<T> page_of(std::vector<T> all, std::uint64_t offset, std::optional<std::uint64_t> limit) {
  // Clamping the offset first keeps the subtraction below from wrapping. With 5 items, offset 4
  // and limit 3, skip is 4 and take is 1; with offset 9, skip is 5 and take is 0, which gives an
  // empty page.
  const auto skip = std::min<std::uint64_t>(offset, all.size());
  const auto take = std::min<std::uint64_t>(limit.value_or(all.size()), all.size() - skip);
  return std::vector<T>(std::make_move_iterator(all.begin() + skip),
                        std::make_move_iterator(all.begin() + skip + take));
}

// An absent value matches no text, so callers need no separate check for a missing status or
// source.
bool has(const std::optional<std::string>& value, std::string_view text) {
  return value && *value == text;
}

// Steps 3 and 4 of the loader over the index rows: the per-item checks, then the split by type.
TimelineLists split_index_rows(const TimelineService& service, std::vector<TimelineItem> rows,
                               bool lightweight) {
  TimelineLists out;
  std::size_t unexpected = 0;
  for (auto& item : rows) {
    // Worked out before the item is moved into a list, since its type must not be read after that.
    const bool media = item.type == "photo" || item.type == "video";
    if (!lightweight) {
      if (media) {
        // A photo or video without a file path counts as belonging to the current identity;
        // otherwise its path is tested against the scan root.
        item.is_from_current_identity =
            !item.file_path || path_in_current_identity_folder(*item.file_path, service.scan_root);
      } else if (item.type == "voice_memo") {
        // Replaces the flag on the row with a fresh check. The voice counters depend on it,
        // because a memo that is not accessible counts as neither processed, pending nor failed.
        // In lightweight mode the row's own value stands.
        item.is_accessible =
            is_voice_memo_accessible(service.access, item.source_file, voice_source_kind(item.voice_source));
      }
    }
    if (media) {
      out.media.push_back(std::move(item));
    } else if (item.type == "voice_memo") {
      out.voice.push_back(std::move(item));
    } else {
      // Only the first stray type is named in the log; the rest are just counted for the summary
      // after the loop, so a bad index cannot flood the log.
      if (unexpected++ == 0)
        TV_WARN(
            kLog,
            "Unexpected item_type '{}' in get_items() result (should only contain photo/video/voice_memo)",
            item.type);
    }
  }
  if (unexpected > 0)
    TV_WARN(kLog, "Found {} items with unexpected types in SQLite index (excluded from counts)", unexpected);
  return out;
}

void count_media(const TimelineQuery& q, const std::vector<TimelineItem>& media, TimelineStats& s,
                 std::vector<TimelineItem>& items) {
  // The pointers refer into `media`, which stays unchanged for the whole call, so no item is
  // copied just to be counted.
  std::vector<const TimelineItem*> photos, videos;
  for (const auto& item : media) {
    // A missing hidden flag means visible. The same test is repeated in the last loop, and the two
    // must agree or the totals would not match the list.
    if (item.is_hidden.value_or(false) && !q.include_hidden) continue;
    if (item.type == "photo") photos.push_back(&item);
    if (item.type == "video") videos.push_back(&item);
  }
  if (q.include_photos) {
    s.photos_total = photos.size();
    for (const auto* p : photos) {
      // The total takes in photos that are not accessible, while processed and failed do not, so
      // the two need not add up to the total.
      if (p->is_accessible && p->processed) ++s.photos_processed;
      if (p->is_accessible && has(p->visual_status, "failed")) ++s.photos_failed;
    }
  }
  if (q.include_videos) {
    s.videos_total = videos.size();
    for (const auto* v : videos) {
      if (v->is_accessible && v->processed) ++s.videos_processed;
      // A video fails when either its picture or its sound failed, and counts once even when both
      // did.
      if (v->is_accessible && (has(v->visual_status, "failed") || has(v->audio_status, "failed")))
        ++s.videos_failed;
    }
    // A video that is both processed and failed adds to both counters. One such video gives 2
    // settled against a total of 1, so the comparison keeps the unsigned subtraction from wrapping
    // and yields 0.
    const auto settled = s.videos_processed + s.videos_failed;
    s.videos_pending = s.videos_total > settled ? s.videos_total - settled : 0;
  }
  // The working list's order: photos and videos as they came.
  for (const auto& item : media) {
    if (item.is_hidden.value_or(false) && !q.include_hidden) continue;
    if ((item.type == "photo" && q.include_photos) || item.type == "video") items.push_back(item);
  }
}

void count_voice(const std::vector<TimelineItem>& voice, TimelineStats& s, std::vector<TimelineItem>& items) {
  s.voice_memos_total = voice.size();
  for (const auto& memo : voice) {
    const bool failed = memo.is_accessible && has(memo.audio_status, "failed");
    // Failed and processed memos are ruled out here, so a memo is pending only when it can be read
    // and nothing has settled it yet.
    const bool pending = memo.is_accessible && !memo.processed && !failed;
    if (memo.is_accessible && memo.processed) ++s.voice_memos_processed;
    if (failed) ++s.voice_memos_failed;
    // The three pointers choose one group of per-source counters and start at the Apple group. A
    // memo with an absent or unlisted source therefore lands there, and the group totals still add
    // up to voice_memos_total.
    std::uint64_t *total = &s.apple_voice_memos_total, *pend = &s.apple_voice_memos_pending,
                  *fail_count = &s.apple_voice_memos_failed;
    if (has(memo.voice_source, "AppRecorded")) {
      total = &s.app_recorded_total, pend = &s.app_recorded_pending, fail_count = &s.app_recorded_failed;
    } else if (has(memo.voice_source, "MediaFolder")) {
      total = &s.media_folder_total, pend = &s.media_folder_pending, fail_count = &s.media_folder_failed;
    }
    ++*total;
    if (pending) ++*pend;
    if (failed) ++*fail_count;
    items.push_back(memo);
  }
}

// The pointer is tested first, so an index that was not configured is not dereferenced and simply
// reads as having no rows.
bool index_has_rows(const TimelineService& service) {
  return service.index && !registry_is_empty(*service.index);
}

}  // namespace

Result<std::vector<TimelineItem>> get_voice_items(const fs::path& root) {
  std::vector<fs::path> notes;
  for (const auto& dir : find_voice_dirs(root)) {
    auto listed = list_markdown_files(dir);
    // One folder that cannot be listed ends the whole read, before a single note has been opened.
    if (!listed) return fail(listed.error());
    notes.insert(notes.end(), listed->begin(), listed->end());
  }
  auto read = parallel_map(
      notes, [](const fs::path& note) { return voice_memo_timeline_item(note); }, 16);
  std::vector<TimelineItem> out;
  for (auto& item : read)
    if (item) out.push_back(std::move(*item));
  return out;
}

TimelineLists scan_timeline_files(const fs::path& scan_root) {
  const auto start = std::chrono::steady_clock::now();
  TimelineLists out;
  // The media list stays empty on this path, so the photo count is a fixed 0 and the media
  // counters of a scan come out as zero.
  TV_DEBUG(kLog, "get_photo_items took {}ms ({} items)", elapsed_ms(start), 0);
  const auto voice_start = std::chrono::steady_clock::now();
  if (auto voice = get_voice_items(scan_root)) out.voice = std::move(*voice);
  TV_DEBUG(kLog, "get_voice_items took {}ms ({} items)", elapsed_ms(voice_start), out.voice.size());
  TV_INFO(kLog, "Loaded timeline items in {}ms ({} photos, {} voice)", elapsed_ms(start), out.media.size(),
          out.voice.size());
  return out;
}

asio::awaitable<TimelineLists> load_timeline_items(const TimelineService& service,
                                                   const TimelineQuery& query) {
  // Three cases lead on to the file scan below: no index, an index without rows, and an index
  // whose read fails. An index that has rows but none in the requested range still answers, with
  // empty lists.
  if (service.index) {
    if (registry_is_empty(*service.index)) {
      TV_INFO(kLog, "SQLite index is empty, falling back to file scan");
    } else {
      const auto start = std::chrono::steady_clock::now();
      TV_DEBUG(kLog, "Loading timeline items from SQLite index");
      std::optional<std::string> from, to;
      // Only a lightweight query narrows the read by date, and either end may be given alone.
      // Other queries load the full range, because their counters describe the collection and the
      // dates are applied later.
      if (query.lightweight) from = query.date_from, to = query.date_to;
      // The cast of -1 gives 4294967295, the largest 32-bit value, so the read is in effect not
      // cut short.
      auto rows = registry_get_items(*service.index, 0, static_cast<std::uint32_t>(-1), std::nullopt, from,
                                     to, std::nullopt);
      if (rows) {
        auto lists = split_index_rows(service, std::move(*rows), query.lightweight);
        TV_DEBUG(kLog, "Loaded {} items from SQLite in {}ms ({} photos/videos, {} voice)",
                 lists.media.size() + lists.voice.size(), elapsed_ms(start), lists.media.size(),
                 lists.voice.size());
        co_return lists;
      }
      TV_WARN(kLog, "Failed to load from SQLite index, falling back to file scan: {}",
              rows.error().to_string());
    }
  }
  // Captures by reference only: the service outlives the wait.
  auto scanned = co_await utils::spawn_blocking_and_wait(
      [&service]() -> Result<TimelineLists> { return scan_timeline_files(service.scan_root); });
  // A failed scan becomes empty lists, so the caller goes on to its other sources without an error
  // path of its own.
  if (!scanned) {
    TV_ERROR(kLog, "Failed to load timeline items: {}", scanned.error().to_string());
    co_return TimelineLists{};
  }
  co_return std::move(*scanned);
}

// The query is taken by value because this coroutine suspends while loading, and its own copy
// lives in the coroutine frame. The service is held by reference and must outlive the awaited
// result.
asio::awaitable<TimelineData> get_timeline_data(const TimelineService& service, TimelineQuery q) {
  const auto start = std::chrono::steady_clock::now();
  TimelineData data;
  TimelineStats& s = data.stats;
  std::vector<TimelineItem> items;
  if (q.identity_id) TV_INFO(kLog, "Filtering timeline to identity: {}", *q.identity_id);

  // Loading is skipped altogether when no media or voice is asked for; the entry counts and the
  // two entry types still work on their own.
  if (q.include_photos || q.include_voice_memos || q.include_videos) {
    TimelineLists lists = co_await load_timeline_items(service, q);
    // Runs before the counting, so the media and voice statistics describe the chosen identity as
    // well. Time entries and breadcrumbs are not narrowed by it.
    if (q.identity_id) {
      auto other = [&](const TimelineItem& i) { return i.identity_id != q.identity_id; };
      std::erase_if(lists.media, other);
      std::erase_if(lists.voice, other);
    }
    if (q.include_photos || q.include_videos) count_media(q, lists.media, s, items);
    if (q.include_voice_memos) count_voice(lists.voice, s, items);
  }

  if (q.include_time_entries) {
    const auto t = std::chrono::steady_clock::now();
    // Counts without regard to the date range. The time_entry branch near the end replaces this
    // with the size of its own range.
    s.time_sessions_total = count_time_entries(service);
    TV_DEBUG(kLog, "count_time_entries took {}ms ({} entries)", elapsed_ms(t), s.time_sessions_total);
  }
  if (q.include_breadcrumbs) {
    const auto t = std::chrono::steady_clock::now();
    s.breadcrumbs_total = count_breadcrumbs(service);
    TV_DEBUG(kLog, "count_breadcrumbs took {}ms ({} entries)", elapsed_ms(t), s.breadcrumbs_total);
  }

  // Counted ahead of the filters below, so the review counters cover the working list and not just
  // the page. Any state other than reviewed or skipped, or none, is unreviewed.
  for (const auto& item : items) {
    if (has(item.review_status, "reviewed"))
      ++s.reviewed_count;
    else if (has(item.review_status, "skipped"))
      ++s.skipped_count;
    else
      ++s.unreviewed_count;
  }
  sort_newest_first(items);

  // Needs both ends; a single date leaves the list alone. Dates are compared with both ends
  // included, so a range of 2024-05-01 to 2024-05-03 keeps items of the 1st and the 3rd.
  if (q.date_from && q.date_to) {
    TV_INFO(kLog, "Filtering timeline by date range: {} to {}", *q.date_from, *q.date_to);
    std::erase_if(items, [&](const TimelineItem& i) { return i.date < *q.date_from || i.date > *q.date_to; });
    TV_INFO(kLog, "After date filter: {} items", items.size());
  }

  // Time entries are not in this list and have their own branch below, so the filter is skipped
  // for them. For "breadcrumb" it empties the list, and the same branch then supplies the result.
  // An unknown type gives an empty page.
  if (q.asset_type && *q.asset_type != "all" && *q.asset_type != "time_entry") {
    std::unordered_map<std::string, std::size_t> tally;
    for (const auto& item : items) ++tally[item.type];
    std::string tally_text;
    for (const auto& [type, n] : tally)
      tally_text += fmt::format("{}{}={}", tally_text.empty() ? "" : ", ", type, n);
    TV_INFO(kLog, "Filtering timeline by asset type: '{}', item types before filter: {{{}}}", *q.asset_type,
            tally_text);
    std::erase_if(items, [&](const TimelineItem& i) { return i.type != *q.asset_type; });
    TV_INFO(kLog, "After type filter: {} items", items.size());
  }

  if (q.include_year_bands) {
    if (index_has_rows(service)) {
      const auto t = std::chrono::steady_clock::now();
      // Only the identity is passed on, so the bands do not follow the query's dates or its hidden
      // setting.
      auto bands = registry_year_bands(*service.index, q.identity_id);
      if (bands) {
        TV_INFO(kLog, "Got {} year bands from RegistryIndex in {}ms", bands->size(), elapsed_ms(t));
        s.year_bands = std::move(*bands);
      } else {
        TV_WARN(kLog, "Failed to get year bands from RegistryIndex: {}", bands.error().to_string());
      }
    }
    // The band sums replace the totals counted earlier. If no bands were loaded, both totals
    // become 0.
    if (q.include_photos) {
      s.photos_total = 0;
      s.videos_total = 0;
      for (const auto& band : s.year_bands) {
        s.photos_total += band.total_photos;
        s.videos_total += band.total_videos;
      }
    }
  } else {
    TV_DEBUG(kLog, "Skipping year bands calculation for performance");
  }

  // Set before paging and merging, so it can be smaller than the number of items returned: entries
  // joined to the page are not counted.
  data.total_count = items.size();
  std::vector<TimelineItem> page =
      q.limit ? page_of(std::move(items), q.offset.value_or(0), q.limit) : std::move(items);

  // Only a mixed timeline gets entries merged in, and an empty page has no days to look up.
  if (!page.empty() && (!q.asset_type || *q.asset_type == "all")) {
    // The page is sorted newest first, so its last item has the oldest date. Both dates are
    // copied, since appending to the page may move its items in memory.
    const std::string oldest = page.back().date, newest = page.front().date;
    if (q.include_time_entries) {
      TV_DEBUG(kLog, "Loading time entries for page date range: {} to {}", oldest, newest);
      const auto t = std::chrono::steady_clock::now();
      auto entries = get_time_session_items(service, oldest, newest);
      TV_DEBUG(kLog, "get_time_session_items took {}ms ({} entries for page)", elapsed_ms(t), entries.size());
      std::move(entries.begin(), entries.end(), std::back_inserter(page));
    }
    if (q.include_breadcrumbs) {
      TV_DEBUG(kLog, "Loading breadcrumbs for page date range: {} to {}", oldest, newest);
      const auto t = std::chrono::steady_clock::now();
      auto crumbs = get_breadcrumb_items(service, oldest, newest);
      TV_DEBUG(kLog, "get_breadcrumb_items took {}ms ({} entries for page)", elapsed_ms(t), crumbs.size());
      std::move(crumbs.begin(), crumbs.end(), std::back_inserter(page));
    }
    if (page.size() > 1) sort_newest_first(page);
  }

  // The two entry types list their own entries of the query's range, paged, in place of media.
  for (const auto& [type, is_time] : {std::pair{"time_entry", true}, std::pair{"breadcrumb", false}}) {
    // At most one of the two types can match, and a match returns from here, discarding the page
    // built above.
    if (!has(q.asset_type, type)) continue;
    const auto t = std::chrono::steady_clock::now();
    auto entries = is_time ? get_time_session_items(service, q.date_from, q.date_to)
                           : get_breadcrumb_items(service, q.date_from, q.date_to);
    (is_time ? s.time_sessions_total : s.breadcrumbs_total) = entries.size();
    TV_DEBUG(kLog, "{} (all) took {}ms ({} entries)",
             is_time ? "get_time_session_items" : "get_breadcrumb_items", elapsed_ms(t), entries.size());
    // The size must be read before the list is moved into page_of. Here the offset applies even
    // without a limit, unlike for media.
    data.total_count = entries.size();
    data.items = page_of(std::move(entries), q.offset.value_or(0), q.limit);
    TV_INFO(kLog, "get_timeline_data ({} filter) completed in {}ms", type, elapsed_ms(start));
    co_return data;
  }

  TV_INFO(kLog, "get_timeline_data completed in {}ms ({} items returned)", elapsed_ms(start), page.size());
  data.items = std::move(page);
  co_return data;
}

}  // namespace tavrin::services
