// The life book's sentences built from numbers (how long ago, the inner circle, the sources a
// portrait rests on and what is missing) and the lookup of a cadence's running agent round, which
// the money and map home screens use too. Pure: callers read the service and the index and
// pass what they read; nothing here touches a file, the network or shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::desktop::life {

// The service starts every agent session of this edition under this prefix.
inline constexpr std::string_view kSessionPrefix = "qbl-";

// "<n> <unit> ago" for then seen from now: sec., min., hr., day/days, wk., mo., yr.; a time in
// the future counts as 0 seconds. The number is plain digits.
std::string time_ago_text(std::int64_t now, std::int64_t then);

// The newest round of `cadence`: the greatest name in byte order (the later of equal ones) among
// those that begin with prefix + "dreamer-" + cadence + "-"; none when no name does. The "-"
// after the cadence keeps "narrative2" out of "narrative".
std::optional<std::string> latest_dreamer_session(const std::vector<std::string>& names,
                                                  std::string_view cadence, std::string_view prefix);

// JSON null without a running round of `cadence`; else {"label": "Running… (<word>-…<tail>)",
// "name": <session>}, the word being the text after prefix + "dreamer-" up to its first "-" and
// the tail the last four characters after its last "-".
nlohmann::json running_session_view(const std::vector<std::string>& names, std::string_view prefix,
                                    std::string_view cadence);

// One row of the co-appearance query: two people and how many photos show them together.
struct InnerCirclePair {
  std::string person_a;
  std::string person_b;
  std::int64_t total = 0;
};

// The first (strongest) pair as a sentence; a sentence saying what is still needed without pairs.
std::string inner_circle_claim(const std::vector<InnerCirclePair>& pairs);
// "<a> + <b>: <n> co-appearance(s)".
std::string co_appearance_line(const InnerCirclePair& pair);

// The years above 0 as "lo–hi" (en dash), or one year when they are all the same; none without
// any.
std::optional<std::string> year_range_text(const std::vector<std::int32_t>& years);

// One row of the source listing of the index.
struct SourceListingRow {
  std::string source_type;  // "time" for time-log entries
  std::string source_name;
  std::int64_t items = 0;
  std::int64_t time_entries = 0;
  std::optional<std::int32_t> first_year;
  std::optional<std::int32_t> last_year;
};

// Counts over the whole index.
struct MediaCounts {
  std::int64_t media = 0;  // photos and videos
  std::int64_t voice_memos = 0;
  std::int64_t time_entries = 0;
  std::int64_t people = 0;
  std::int64_t places = 0;
};

// What the portrait rests on: with rows, one phrase per source and the time logs together (no
// final stop); without rows, the media counts as a sentence, or "No sources indexed yet.".
std::string sources_based_on_text(const std::vector<SourceListingRow>& rows, const MediaCounts& counts);

// The kinds of data with no entries yet ("voice memos, time logs, people, places."); none when
// every kind has some. Photos are never said to be missing.
std::optional<std::string> missing_sources_text(const MediaCounts& counts);

}  // namespace tavrin::desktop::life
