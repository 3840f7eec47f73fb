// Titles and recording times of Apple Voice Memos recordings, read from that application's own
// database (CloudRecordings.db under the user's home folder). Read-only and best effort.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::services {

struct VoiceMemoDbEntry {
  // ZCUSTOMLABEL exactly as stored, present only when it reads as an RFC 3339 date-time.
  std::optional<std::string> recorded_at;
  // ZENCRYPTEDTITLE trimmed; absent when empty or a default "Recording <digits>" title.
  std::optional<std::string> title;
  friend bool operator==(const VoiceMemoDbEntry&, const VoiceMemoDbEntry&) = default;
};

// <home>/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/CloudRecordings.db
std::filesystem::path voice_memos_db_path(const std::filesystem::path& home);

// The entry of the recording whose ZPATH equals `key`, in the database under the user's home
// folder. A found row always gives an entry, even with both fields absent. None without a home
// folder (silently), without the database, when it cannot be opened or queried, or when no row
// matches (each logged at debug with its cause). Never creates or writes the database.
std::optional<VoiceMemoDbEntry> voice_memo_title_from_db(std::string_view key);

// The same lookup in the database at `db_path`.
std::optional<VoiceMemoDbEntry> voice_memo_title_from_db_at(const std::filesystem::path& db_path,
                                                            std::string_view key);

}  // namespace tavrin::services
