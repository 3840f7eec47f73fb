// Small rules over asset notes that the workers, the reconciler, the migrations and the
// duplicate clean-ups share: the reconciler's event payload, the already-transcribed test, the
// photo edit time test, the cloud identifier line, and the scores that pick which of several
// duplicate notes survives. Bad input gives the neutral answer (none, false or 0), never an error.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/asset_frontmatter.h"

namespace tavrin::services {

// "asset-status-updated" from the reconciler: file_path, status, audio_status, visual_status
// (absent states as null), keys in byte order.
nlohmann::json reconciler_status_payload(std::string_view file_path, std::string_view status,
                                         const std::optional<std::string>& audio_status,
                                         const std::optional<std::string>& visual_status);

// audio_status done and a transcription that is not only white space.
bool already_transcribed(const models::AssetFrontmatter& fm);

// Whether a photo's stored modification time and its current one name different whole
// seconds: equal texts never differ, a text that is not an RFC 3339 time always does.
bool timestamps_differ(std::string_view stored, std::string_view current);

// The note with "cloud_identifier: <id>" after each `local_identifier: ` line, line feeds
// only; none when the note already names a cloud identifier anywhere or has no such line.
std::optional<std::string> insert_cloud_identifier_line(std::string_view note,
                                                        std::string_view cloud_identifier);

// How much finished work the note's first 50 lines hold (caption, triage, done states, ...);
// 0 for a note that cannot be read. Of duplicate notes for one photo the richest is kept.
std::uint32_t asset_note_richness(const std::filesystem::path& note);

// One of several index rows for the same voice memo.
struct VoiceMemoDuplicateCandidate {
  std::string file_path{};
  std::optional<std::int64_t> captured_at{};  // Unix seconds
  std::int64_t transcript_chars = 0;
  bool accepted = false;
  bool transcript_only = false;
  bool audio_done = false;
};

// The transcript length up to 10000, plus 50000 accepted, 30000 transcript only, 20000 done.
std::uint64_t voice_memo_keep_score(const VoiceMemoDuplicateCandidate& candidate);

// Whether `path` contains the UTC date folder "/YYYY/MM/DD/" of `captured_at`.
bool path_in_capture_date_folder(std::string_view path, std::optional<std::int64_t> captured_at);

// Writes `fm` as the note's frontmatter through an atomic replace, everything after the closing
// "---" kept as it is on disk now. Reads the note again first: false, with nothing written, when
// its frontmatter is no longer the one of `read_before` (a worker wrote it since). Fails with
// "Failed to read <note>", "Invalid markdown format for <note>" or the writer's error. Blocking;
// callers hold the note's write lock across their read and this call.
Result<bool> rewrite_note_frontmatter(const std::filesystem::path& note, const models::AssetFrontmatter& fm,
                                      std::string_view read_before);

}  // namespace tavrin::services
