// The speech worker's asynchronous note writers. Each replaces the note atomically under the
// note's write lock (utils/files/note_write_lock.h), with the file work on the blocking pool; on any
// error the note on disk is unchanged.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/asset_frontmatter.h"

namespace tavrin::workers {

// The port used in picture links when the port file names none.
inline constexpr std::uint16_t kDefaultLinkPort = 21435;

// Replaces the note's frontmatter and keeps everything after its closing fence byte for byte
// (write_note_frontmatter_blocking, on the blocking pool).
boost::asio::awaitable<Result<>> write_note_frontmatter(std::filesystem::path note_path,
                                                        models::AssetFrontmatter frontmatter);

// Writes the whole note: "---\n" + YAML + "---\n" + "# Voice Memo\n\n## Transcription\n\n" +
// transcript (no final line break added).
boost::asio::awaitable<Result<>> write_voice_memo_transcription_note(std::filesystem::path note_path,
                                                                     models::AssetFrontmatter frontmatter,
                                                                     std::string transcript);

// Writes a video's (or other media file's) whole note; with a `photo_uuid` the body links the
// picture on the local photo server at the port of daemon.port (else kDefaultLinkPort) and holds
// the caption (or "*Pending caption...*").
boost::asio::awaitable<Result<>> write_media_transcription_note(std::filesystem::path note_path,
                                                                models::AssetFrontmatter frontmatter,
                                                                std::string transcript);

// The texts those writers store; errors are the YAML writer's.
Result<std::string> voice_memo_transcription_text(const models::AssetFrontmatter& frontmatter,
                                                  std::string_view transcript);
Result<std::string> media_transcription_text(const models::AssetFrontmatter& frontmatter,
                                             std::string_view transcript, std::optional<std::uint16_t> port);

}  // namespace tavrin::workers
