/*
 * Builds the Markdown body of a daily note in three steps: open the registry index, read the day
 * into a `DayCaptures`, and render that value as text. Rendering touches neither index nor disk,
 * so it can be run on hand-made captures. Times are shown in the machine's zone, the same zone
 * whose midnights bound the day, so an entry's hour section agrees with the day it was picked for.
 * The per-kind headings carry a count in brackets, which the weekly rollup later adds up.
 */
#include "workers/rollups/daily_rollup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "base/log.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/queries/local_day.h"
#include "services/registry_index/queries/people_stats.h"
#include "services/registry_index/queries/place_stats.h"
#include "services/registry_index/queries/time_entry_reads.h"
#include "services/registry_index/store/registry_open.h"
#include "text/trim.h"
#include "time/time_zone.h"

namespace tavrin::workers::rollup_processor {
namespace {

constexpr std::string_view kLog = "tavrin::workers::rollup_processor";

std::optional<timefmt::LocalTime> local_of(std::int64_t unix_ms) {
  // Integer division rounds toward zero, which would leave a negative remainder for times before
  // 1970, so that branch rounds down instead: -1500 ms gives -2 seconds and 500,000,000
  // nanoseconds.
  const auto seconds = unix_ms >= 0 ? unix_ms / 1000 : -((-unix_ms + 999) / 1000);
  const auto nanos = static_cast<std::uint32_t>((unix_ms - seconds * 1000) * 1'000'000);
  return timefmt::TimeZone::local().to_local(timefmt::Instant{seconds, nanos});
}

// Key of the timeline section. A time that cannot be converted falls into hour 0, matching the
// "00:00" that `local_time_hhmm` prints for it.
int local_hour(std::int64_t unix_ms) {
  auto local = local_of(unix_ms);
  return local ? local->wall.hour : 0;
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty pattern matches at each position and the loop would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct TimelineEntry {
  // Fixed-width "HH:MM", so comparing the text orders the times.
  std::string time;
  std::string line;
  // Link target of a picture, printed on its own line below the entry.
  std::optional<std::string> image;
};

std::string plural(std::int64_t count) {
  return count == 1 ? "photo" : "photos";
}

// The fallback stands in for an absent transcription; one that is present but empty gives an empty
// title.
std::string voice_title(const DayItem& i) {
  return i.transcription ? truncate_title(*i.transcription, 50) : std::string("Voice memo");
}

std::string visual_title(const DayItem& i, std::string_view fallback) {
  return i.caption ? truncate_title(*i.caption, 60) : std::string(fallback);
}

}  // namespace

std::string truncate_title(std::string_view text, std::size_t limit) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  s = std::string(text::trim_ascii(s));
  if (s.size() <= limit) return s;
  // `s[cut]` is the first byte left out. If it is a UTF-8 continuation byte (10xxxxxx), the cut
  // would split a character, so it moves back to that character's first byte. With 59 one-byte
  // letters, a two-byte "é" and a limit of 60, the cut moves from 60 to 59. The dots come on top
  // of the limit.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // never half a character
  return s.substr(0, cut) + "...";
}

std::string notes_relative_link(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compares whole path components, not characters, so "/v/Notes2/a.md" does not count as below
  // "/v/Notes". The check is purely on the text of the paths: nothing is looked up on disk, and
  // ".." or links are not resolved.
  auto rest_below = [&](const std::filesystem::path& base) -> std::optional<std::string> {
    auto p = path.begin();
    for (auto f = base.begin(); f != base.end(); ++f, ++p) {
      if (f->empty()) continue;  // a trailing separator
      if (p == path.end() || *p != *f) return std::nullopt;
    }
    std::string rest;
    for (; p != path.end(); ++p) {
      if (p->empty()) continue;
      if (!rest.empty()) rest += '/';
      rest += p->string();
    }
    return rest;
  };
  if (auto rest = rest_below(folder)) return *rest;
  const auto parent = folder.parent_path();
  // A bare folder name such as "Notes" has an empty parent, and an empty base would match whatever
  // path is given, so it is ruled out first.
  if (!parent.empty() && parent != folder)
    if (auto rest = rest_below(parent)) return "../" + *rest;
  return path.string();
}

std::string local_time_hhmm(std::int64_t unix_ms) {
  auto local = local_of(unix_ms);
  if (!local) return "00:00";
  return fmt::format("{:02}:{:02}", local->wall.hour, local->wall.minute);
}

DayCaptures read_day_captures(const services::RegistryIndex& index, const Date& day) {
  DayCaptures out;
  const std::string date = ymd_text(day);
  // The same date is passed as both ends of the range, which asks for this one day.
  auto items = services::registry_get_items(index, 0, std::numeric_limits<std::uint32_t>::max(), std::nullopt,
                                            date, date, std::nullopt);
  if (items)
    for (auto& i : *items)
      out.items.push_back(
          {i.type, i.timestamp, std::move(i.transcription), std::move(i.caption), std::move(i.file_path)});
  // An entry stored without hours becomes 0, which the renderer shows without a duration and which
  // adds nothing to the totals.
  auto entries = services::registry_time_entry_hours_in_range(index, date, date);
  if (entries)
    for (auto& e : *entries)
      out.entries.push_back({std::move(e.item.title), e.item.timestamp, e.hours.value_or(0.0)});
  // The local day's own bounds, as the items use: a UTC day would miss or borrow hours.
  const auto start = services::local_midnight_seconds(date);
  // The end is the next local midnight, not start plus 24 hours, because a day on which the clocks
  // change can last 23 or 25 hours.
  const auto end = services::local_midnight_seconds(date, 1);
  // Without both bounds, people and places stay empty, but the items and entries already read are
  // kept.
  if (start && end) {
    if (auto people = services::registry_people_counts(index, *start, *end)) out.people = std::move(*people);
    if (auto places = services::registry_place_counts(index, *start, *end)) out.places = std::move(*places);
  }
  return out;
}

std::string render_daily_rollup(const Date& day, const std::filesystem::path& notes_dir,
                                const DayCaptures& captures) {
  // These point into `captures.items`, which must stay unchanged while the note is built. Each
  // group keeps the order of the input, and items of another type are dropped here.
  std::vector<const DayItem*> voice, photos, videos;
  for (const auto& i : captures.items) {
    if (i.type == "voice_memo")
      voice.push_back(&i);
    else if (i.type == "photo")
      photos.push_back(&i);
    else if (i.type == "video")
      videos.push_back(&i);
  }
  const auto& entries = captures.entries;
  const std::string title = "# Daily Entry - " + long_date_text(day) + "\n\n";
  // People and places are not consulted, so a day that has nothing else still gets this short
  // note.
  if (voice.empty() && photos.empty() && videos.empty() && entries.empty())
    return title + "*No captures recorded for this day.*\n";

  // Reads `file_path` without a check, so a caller must first make sure it is set, as `image_of`
  // and the list sections below do.
  auto link_of = [&](const DayItem& i) { return notes_relative_link(*i.file_path, notes_dir); };
  auto image_of = [&](const DayItem& i) -> std::optional<std::string> {
    if (!i.file_path) return std::nullopt;
    return replace_all(link_of(i), ".md", ".jpg");
  };

  std::string out = title;
  out += "## Hour by Hour Timeline\n\n*Use this timeline to reconstruct your day's activities.*\n\n";
  // The ordered map puts the sections in clock order and holds just the hours that have an entry.
  // When the clocks go back, both passes of the repeated hour share one section.
  std::map<int, std::vector<TimelineEntry>> hours;
  for (const auto* i : voice) {
    const auto time = local_time_hhmm(i->timestamp_ms);
    hours[local_hour(i->timestamp_ms)].push_back(
        {time, fmt::format("🎙️ **{}** - {}", time, voice_title(*i)), {}});
  }
  for (const auto* i : photos) {
    const auto time = local_time_hhmm(i->timestamp_ms);
    hours[local_hour(i->timestamp_ms)].push_back(
        {time, fmt::format("📷 **{}** - {}", time, visual_title(*i, "Photo")), image_of(*i)});
  }
  for (const auto* i : videos) {
    const auto time = local_time_hhmm(i->timestamp_ms);
    hours[local_hour(i->timestamp_ms)].push_back(
        {time, fmt::format("🎬 **{}** - {}", time, visual_title(*i, "Video")), image_of(*i)});
  }
  for (const auto& e : entries) {
    const auto time = local_time_hhmm(e.timestamp_ms);
    std::string line = e.hours > 0 ? fmt::format("⏱️ **{}** - {} ({:.1f}h)", time, e.title, e.hours)
                                   : fmt::format("⏱️ **{}** - {}", time, e.title);
    hours[local_hour(e.timestamp_ms)].push_back({time, std::move(line), {}});
  }
  for (auto& [hour, list] : hours) {
    // The input may be newest first, while the timeline runs forward. Because the sort is stable,
    // entries of the same minute keep the order in which they were added: voice memos, photos,
    // videos, then time entries.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    out += fmt::format("### {:02}:00 - {:02}:59\n", hour, hour);
    for (const auto& e : list) {
      out += fmt::format("- {}\n", e.line);
      if (e.image) out += fmt::format("  ![]({})\n", *e.image);
    }
    out += "\n";
  }

  out += "## Captures by Type\n\n";
  if (!voice.empty()) {
    // `count_note_captures` reads the number back from "###" headings that end up in the saved
    // note. Changing the level or the bare "(2)" form here would change the weekly totals.
    out += fmt::format("### Voice Memos ({})\n", voice.size());
    for (const auto* i : voice) {
      const auto label = fmt::format("{} - {}", local_time_hhmm(i->timestamp_ms), voice_title(*i));
      out += i->file_path ? fmt::format("- [{}]({})\n", label, link_of(*i)) : fmt::format("- {}\n", label);
    }
    out += "\n";
  }
  if (!photos.empty()) {
    out += fmt::format("### Photos ({})\n", photos.size());
    for (const auto* i : photos) {
      // Unlike the timeline, which cuts captions to 60 bytes, this list prints them whole, line
      // breaks included.
      out += fmt::format("- {} - {}\n", local_time_hhmm(i->timestamp_ms), i->caption.value_or("Photo"));
      if (auto image = image_of(*i)) out += fmt::format("  ![]({})\n", *image);
    }
    out += "\n";
  }
  if (!videos.empty()) {
    out += fmt::format("### Videos ({})\n", videos.size());
    for (const auto* i : videos) {
      const auto label =
          fmt::format("{} - {}", local_time_hhmm(i->timestamp_ms), i->caption.value_or("Video"));
      out += i->file_path ? fmt::format("- [{}]({})\n", label, link_of(*i)) : fmt::format("- {}\n", label);
    }
    out += "\n";
  }
  double total_hours = 0;
  if (!entries.empty()) {
    // A vector searched by title, not a map, so that titles stay in the order first met. Three
    // "work" entries of 1.0, 2.0 and 0.5 hours end as one row of 3.5.
    std::vector<std::pair<std::string, double>> sums;
    for (const auto& e : entries) {
      total_hours += e.hours;
      auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == e.title; });
      if (it == sums.end())
        sums.emplace_back(e.title, e.hours);
      else
        it->second += e.hours;
    }
    // Most hours first; titles with equal sums keep their first-met order thanks to the stable
    // sort.
    std::stable_sort(sums.begin(), sums.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    out += fmt::format("### Time Entries ({})\n", entries.size());
    for (const auto& [name, sum] : sums) out += fmt::format("- {} - {:.1f} hours\n", name, sum);
    out += "\n";
  }
  // Writes one section of name and count rows, or nothing at all, heading included, when there are
  // no rows. The callers pass "##" headings, which the weekly count passes over.
  auto counts = [&](std::string_view heading, const auto& rows) {
    if (rows.empty()) return;
    out += heading;
    for (const auto& [name, count] : rows) out += fmt::format("- {} ({} {})\n", name, count, plural(count));
    out += "\n";
  };
  counts("## People\n", captures.people);
  counts("## Locations\n", captures.places);
  out += fmt::format("## Stats\n- Voice memos: {}\n- Photos: {}\n- Videos: {}\n- Time entries: {}\n",
                     voice.size(), photos.size(), videos.size(), entries.size());
  // Left out when entries exist but carry no hours.
  if (total_hours > 0) out += fmt::format("- Time logged: {:.1f} hours\n", total_hours);
  return out;
}

Result<std::string> build_daily_rollup(const std::filesystem::path& registry_dir,
                                       const std::filesystem::path& notes_dir, const Date& day) {
  auto index = services::open_registry_index(registry_dir);
  if (!index) {
    // The log keeps the underlying cause, while the caller gets one fixed message that does not
    // vary with it.
    TV_WARN(kLog, "registry index for the daily rollup: {}", index.error().to_string());
    return fail("Failed to open registry index - ensure index is built");
  }
  return render_daily_rollup(day, notes_dir, read_day_captures(*index, day));
}

}  // namespace tavrin::workers::rollup_processor
