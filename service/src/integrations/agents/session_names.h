// The names of the service's agent sessions. A session carries its meaning in its name:
// "qbl-" (or the life-logging edition's "tv-"), the kind, the vault tag and the start time.
// Scheduled rounds read "qbl-dreamer-<cadence>[-<period>][--<map>]-<vault tag>-<start>".
// Pure text rules; nothing here talks to the multiplexer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "utils/kebab_slug.h"

namespace tavrin::integrations::agents {

// The two beginnings of a round session's name, this edition's first.
inline constexpr std::string_view kRoundPrefixes[] = {"qbl-dreamer-", "tv-dreamer-"};

// The trimmed text when it is a kebab slug; none otherwise.
using utils::parse_kebab_slug;

// "growth-round" for any spelling of "map-scan" (underscores, capitals); every other text as given.
std::string canonical_cadence(std::string_view cadence);

// The current time as whole seconds since 1970 (UTC), as session names and records carry it.
std::int64_t unix_seconds_now();

// "qbl-<kind>-<vault tag>-<at>": the name of a session started at `at`; `kind` unchanged.
std::string round_session_name(std::string_view kind, const std::filesystem::path& vault, std::int64_t at);

// "v" and the 8 lower-case hex digits of the vault folder's FNV-1a hash folded to 32 bits.
std::string vault_path_fnv_tag(const std::filesystem::path& vault);
bool is_vault_tag(std::string_view text);
// The vault tag inside any session name "<...>-<tag>-<start>"; none when there is none.
std::optional<std::string> session_name_vault_tag(std::string_view name);

struct RoundSessionName {
  std::string cadence;  // canonical
  std::optional<std::string> period;
  std::optional<std::string> vault_tag;
  std::optional<std::string> map;  // a kebab slug
  std::int64_t spawned_at = 0;
  friend bool operator==(const RoundSessionName&, const RoundSessionName&) = default;
};

// The parts of a scheduled round's session name; none for any other name.
std::optional<RoundSessionName> parse_round_session_name(std::string_view name);

// The newest of `names` by the start time each round session name carries. A name without one
// ranks below every name with one; equal times, and two names without, go by the names' bytes;
// of two equal names the later one. None for no names.
std::optional<std::string> newest_round_session(const std::vector<std::string>& names);

// A session a person drives: "qbl-yours-" or "tv-yours-".
bool is_user_session_name(std::string_view name);

// Whether a name is one of the service's sessions at all ("qbl-" or "tv-").
bool is_service_session_name(std::string_view name);

// The folder of the sessions' own files (completion sentinels, launch scripts, transcript
// records): "$XDG_RUNTIME_DIR/tavrin-sessions", else "<temp>/tavrin-sessions-<uid>", created
// 0700. Another local user could otherwise plant files there, so a folder that is a link or is
// not ours is refused (logged; none then), and one of ours open to others is closed.
std::optional<std::filesystem::path> session_files_dir();

// Marks the session files folder with the vault of `tag` (utils/files/vault_mark.h, in
// "<session files>/.vaults/<tag>"), so that once that vault is gone a pass of any vault's service
// knows its sessions' files for left over. Failures are logged.
void mark_session_files_vault(const std::string& tag, const std::filesystem::path& vault);
// The tags whose marks say their vault is gone (a mark whose folder does not carry its tag, or
// does not read, says nothing).
std::set<std::string> gone_session_vault_tags();
// Removes the mark of `tag`.
void unmark_session_files_vault(const std::string& tag);

// Where the rounds' layers of the configured vault lie (services/round_take/round_layer.h), with
// the objects their repositories start from: client::round_layers_folder, "<data>/Quobel/round-layers"
// on the disk of the person's own data, or the runtime folder's where the data folder lies in the
// vault; made 0700 when missing. None (logged) when it is a link, not ours, cannot be made, or
// there is no place for it outside the vault. Covered inside every sandbox.
std::optional<std::filesystem::path> session_layers_dir();

// "<session files>/<session>": the one folder of the session files that the session itself
// writes (its sentinel), made 0700 when missing; none when the session files folder is refused,
// the name is not a plain file name or the folder cannot be made. Every other session sees it
// read-only, as the rest of the session files folder (launch scripts, transcript records).
std::optional<std::filesystem::path> session_own_dir(std::string_view session);

// "<session files>/browser-reports": where the browser check's session writes its report (under a
// name nobody can guess), writable in the sandbox of a "browser-verify" round only; made 0700
// when missing. None when the session files folder is refused or it cannot be made.
std::optional<std::filesystem::path> browser_report_dir();

// Whether `session` is a "browser-verify" round's (see round_session_name).
bool is_browser_verify_session(std::string_view session);

// The folder of a round's space that is the browser check's report folder inside the round: what
// it writes there lies in its space, never on the person's disk.
inline constexpr std::string_view kBrowserReportSpaceFolder = "reports";

// Where the service reads the report `report` (a file of browser_report_dir) that `session`
// writes: "reports/<name>" below its space's root, through no link, while the round has a space;
// else the file in the report folder itself.
struct ReportPlace {
  std::filesystem::path root;
  std::filesystem::path relative;
  std::filesystem::path path() const { return root / relative; }
};
ReportPlace browser_report_seen(std::string_view session, const std::filesystem::path& report);

// The folder of a round's space that is its own folder inside (session_own_dir's place there).
inline constexpr std::string_view kSessionSpaceFolder = "session";

// Where the service reads the sentinel of `session`: in the round's space when it has one and
// the round wrote it there (its own folder is a folder of it), else completion_sentinel_path
// (which no round writes: there its own folder is only where its space's is bound).
std::optional<std::filesystem::path> completion_sentinel_seen(std::string_view session);

// "<session files>/<session>/done" (see session_own_dir); none when the folder is refused or the
// name is not a plain file name.
std::optional<std::filesystem::path> completion_sentinel_path(std::string_view session);

// The map a round session works on (the slug after "--"); none for a name without one and for
// any name that is no round session's.
std::optional<std::string> session_map_slug(std::string_view name);

}  // namespace tavrin::integrations::agents
