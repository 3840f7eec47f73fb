// Studios: standing teams of agent sessions with one job on the growth side of the vault. Each
// owns Notes/brimlo/studios/<name>/ (CHARTER.md, a queue/ of briefs, lessons.md, log.md) and
// Media/studios/<name>/ outside git. This reads them: the list of studios, one studio's summary
// with its queue, and whether a studio exists.
//
// Names are kebab slugs; any other name (such as "../x") is refused by every operation here, and
// only regular files and folders under the studios root are read, never symbolic links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"

namespace tavrin::services {

inline constexpr std::string_view kStudiosRoot = "Notes/brimlo/studios";
inline constexpr std::string_view kStudiosMediaRoot = "Media/studios";

struct BriefSummary {
  std::string file;  // "queue/<file name>"
  std::string title;
  std::string status;
  std::optional<std::string> map;
  friend bool operator==(const BriefSummary&, const BriefSummary&) = default;
};

template <class V>
void describe(V& v, BriefSummary& r) {
  using codec::field;
  v.record("BriefSummary");
  v(field("file", r.file));
  v(field("title", r.title));
  v(field("status", r.status));
  v(field("map", r.map));
}

struct StudioSummary {
  std::string name;
  std::string title;
  std::string purpose;
  std::string folder;  // "Notes/brimlo/studios/<name>"
  std::uint64_t open = 0;
  std::uint64_t working = 0;
  std::uint64_t blocked = 0;
  std::uint64_t done = 0;
  std::vector<BriefSummary> queue;  // newest first; done briefs left out
  friend bool operator==(const StudioSummary&, const StudioSummary&) = default;
};

template <class V>
void describe(V& v, StudioSummary& r) {
  using codec::field;
  v.record("StudioSummary");
  v(field("name", r.name));
  v(field("title", r.title));
  v(field("purpose", r.purpose));
  v(field("folder", r.folder));
  v(field("open", r.open));
  v(field("working", r.working));
  v(field("blocked", r.blocked));
  v(field("done", r.done));
  v(field("queue", r.queue));
}

// True when `name` is a studio name: a kebab slug as written.
bool is_studio_name(std::string_view name);

// The frontmatter is what lies between a leading "---\n" and the next "\n---". The first line
// whose part before ":" trims to `key` and whose value (trimmed, double quotes stripped from both
// ends) is not empty gives the value; none otherwise.
std::optional<std::string> studio_frontmatter_value(std::string_view text, std::string_view key);
// Everything after the closing "---" (the rest of its line included), or the whole text.
std::string_view text_after_frontmatter(std::string_view text);
// The rest of the first line that begins "# ", trimmed; none without one.
std::optional<std::string> first_heading_title(std::string_view text);

// The summary of the studio `name` from its charter text and its queue folder; an unreadable
// queue gives an empty queue. None for a name that is not a studio name.
std::optional<StudioSummary> read_studio_summary(const std::filesystem::path& vault, std::string_view name,
                                                 std::string_view charter);

// Every studio (a folder of the studios root with a readable CHARTER.md), by name. Never fails.
std::vector<StudioSummary> list_studios(const std::filesystem::path& vault);

// True when Notes/brimlo/studios/<name>/CHARTER.md is a regular file and `name` a studio name.
bool studio_exists(const std::filesystem::path& vault, std::string_view name);

// The records as JSON objects, keys in declared order, `map` null when absent.
std::string serialize_studio_summary(const StudioSummary& summary);
std::string serialize_brief_summary(const BriefSummary& brief);

}  // namespace tavrin::services
