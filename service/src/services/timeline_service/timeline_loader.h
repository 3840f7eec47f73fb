// The timeline: the photos, videos and voice memos of the vault in time order, with their
// processing statistics and year bands, one page of them, and the time entries and breadcrumbs
// of the page's days merged in.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "services/registry_index/queries/timeline_item.h"
#include "services/registry_index/queries/year_bands.h"
#include "services/timeline_service/timeline_service.h"

namespace tavrin::services {

// An absent filter does not filter.
struct TimelineQuery {
  std::optional<std::uint64_t> limit;   // absent: no paging
  std::optional<std::uint64_t> offset;  // used only with limit (and by the two entry types)
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<std::string> asset_type;
  std::optional<std::string> identity_id;
  bool include_photos = false;
  bool include_voice_memos = false;
  bool include_videos = false;
  bool include_time_entries = false;
  bool include_breadcrumbs = false;
  bool include_year_bands = false;
  bool include_hidden = false;
  bool lightweight = false;  // date range in the index query; no per-item checks
};

struct TimelineStats {
  std::uint64_t photos_total = 0, photos_processed = 0, photos_failed = 0;
  std::uint64_t voice_memos_total = 0, voice_memos_processed = 0, voice_memos_failed = 0;
  std::uint64_t videos_total = 0, videos_processed = 0, videos_failed = 0;
  std::uint64_t time_sessions_total = 0, breadcrumbs_total = 0;
  std::vector<YearBand> year_bands;
  std::uint64_t app_recorded_total = 0, app_recorded_pending = 0, app_recorded_failed = 0;
  std::uint64_t media_folder_total = 0, media_folder_pending = 0, media_folder_failed = 0;
  std::uint64_t apple_voice_memos_total = 0, apple_voice_memos_pending = 0, apple_voice_memos_failed = 0;
  std::uint64_t videos_pending = 0;
  std::uint64_t unreviewed_count = 0, reviewed_count = 0, skipped_count = 0;
};

template <class V>
void describe(V& v, TimelineStats& r) {
  using codec::field;
  v.record("TimelineStats");
  v(field("photos_total", r.photos_total));
  v(field("photos_processed", r.photos_processed));
  v(field("photos_failed", r.photos_failed));
  v(field("voice_memos_total", r.voice_memos_total));
  v(field("voice_memos_processed", r.voice_memos_processed));
  v(field("voice_memos_failed", r.voice_memos_failed));
  v(field("videos_total", r.videos_total));
  v(field("videos_processed", r.videos_processed));
  v(field("videos_failed", r.videos_failed));
  v(field("time_sessions_total", r.time_sessions_total));
  v(field("breadcrumbs_total", r.breadcrumbs_total));
  v(field("year_bands", r.year_bands));
  v(field("app_recorded_total", r.app_recorded_total));
  v(field("app_recorded_pending", r.app_recorded_pending));
  v(field("app_recorded_failed", r.app_recorded_failed));
  v(field("media_folder_total", r.media_folder_total));
  v(field("media_folder_pending", r.media_folder_pending));
  v(field("media_folder_failed", r.media_folder_failed));
  v(field("apple_voice_memos_total", r.apple_voice_memos_total));
  v(field("apple_voice_memos_pending", r.apple_voice_memos_pending));
  v(field("apple_voice_memos_failed", r.apple_voice_memos_failed));
  v(field("videos_pending", r.videos_pending));
  v(field("unreviewed_count", r.unreviewed_count));
  v(field("reviewed_count", r.reviewed_count));
  v(field("skipped_count", r.skipped_count));
}

struct TimelineData {
  std::vector<TimelineItem> items;
  TimelineStats stats;
  std::uint64_t total_count = 0;  // matches before paging
};

template <class V>
void describe(V& v, TimelineData& r) {
  using codec::field;
  v.record("TimelineData");
  v(field("items", r.items));
  v(field("stats", r.stats));
  v(field("total_count", r.total_count));
}

// Photos-and-videos, and voice memos, in source order.
struct TimelineLists {
  std::vector<TimelineItem> media;
  std::vector<TimelineItem> voice;
};

// Voice memos read from the notes of every "voice" folder below `root`, in parallel; empty when
// the root is missing. Fails with the error of a folder that cannot be listed.
Result<std::vector<TimelineItem>> get_voice_items(const std::filesystem::path& root);

// The file scan: no photos, the voice memos of the notes (none when that read fails). Blocking.
TimelineLists scan_timeline_files(const std::filesystem::path& scan_root);

// From the index when it has rows, else from the file scan on the blocking pool.
boost::asio::awaitable<TimelineLists> load_timeline_items(const TimelineService& service,
                                                          const TimelineQuery& query);

// Never fails: a source that cannot be read is logged and left out.
boost::asio::awaitable<TimelineData> get_timeline_data(const TimelineService& service, TimelineQuery query);

}  // namespace tavrin::services
