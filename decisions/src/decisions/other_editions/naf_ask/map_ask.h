// Ask cards of a growth map: a question the person asks on a map screen, saved as a small
// Markdown file in the map's `asks/` folder for the next round to answer, and read back. Also
// the time stamps those cards carry. Pure: the caller writes and reads the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/other_editions/naf_records/map_folders.h"

namespace tavrin::decisions {

struct NewMapAsk {
  std::string path;     // vault-relative: "Notes/brimlo/maps/<map>/asks/<YYYYMMDD-HHMMSS>.md"
  std::string text;     // the card
  std::string message;  // what the running map scan is handed
  friend bool operator==(const NewMapAsk&, const NewMapAsk&) = default;
};

// The card for a question asked at `now` (Unix seconds). The subject and words are trimmed and
// "About <subject>:" (exact case) is taken off the words. None for empty words or a map name
// that is not one plain folder name.
std::optional<NewMapAsk> new_map_ask(std::string_view map, std::string_view words,
                                     std::optional<std::string_view> subject, std::int64_t now);

struct MapAsk {
  std::optional<std::int64_t> asked_at;  // Unix seconds
  std::string path;                      // the card's key in the snapshot
  std::string question;                  // the body without its "## Answer" part
  std::optional<std::string> answer;
  bool done = false;
  bool has_card = false;
  friend bool operator==(const MapAsk&, const MapAsk&) = default;
};

// The newest card directly inside the map's `asks/` (the greatest file name); none without one.
std::optional<MapAsk> latest_map_ask(const NotesSnapshot& notes, std::string_view map);

// A card's front-matter value: the first line of the front matter that starts with "<key>:"
// decides; an empty value is none; a value in double quotes loses them, \" inside becoming ".
std::optional<std::string> ask_front_matter_value(std::string_view text, std::string_view key);

// "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or "±HH:MM", as Unix seconds. The
// fields are read as numbers but not range-checked; any other form is none.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ".
std::string rfc3339_utc_text(std::int64_t seconds);

struct CivilTime {
  std::int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};
// The UTC calendar time of Unix seconds.
CivilTime civil_from_seconds(std::int64_t seconds);

}  // namespace tavrin::decisions
