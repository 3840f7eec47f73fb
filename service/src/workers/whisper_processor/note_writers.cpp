/*
 * Renders complete notes from frontmatter and transcript and stores them from coroutines. The text
 * functions do no file work and return the YAML writer's error, which replace_note passes on
 * before it starts any blocking work. The two whole-note writers discard the old content, body
 * included, while write_note_frontmatter goes through the splice and keeps the body.
 */
#include "workers/whisper_processor/note_writers.h"

#include <fmt/format.h>

#include "services/daemon_port_file.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/atomic_write.h"
#include "utils/files/note_write_lock.h"
#include "workers/whisper_processor/note_files.h"

namespace tavrin::workers {
namespace {

// Adds only the two fence lines, four bytes each, which is the 8 in the reservation. The YAML has
// to end with a line break for the second fence to stand on its own line.
Result<std::string> whole_note(const models::AssetFrontmatter& frontmatter, std::string_view body) {
  auto yaml = models::asset_frontmatter_to_yaml(frontmatter);
  if (!yaml) return fail(std::move(yaml.error()));
  std::string text;
  text.reserve(yaml->size() + body.size() + 8);
  text += "---\n";
  text += *yaml;
  text += "---\n";
  text += body;
  return text;
}

// Takes the text as a Result so that callers can pass a renderer's outcome straight in. Path and
// text are taken by value and so live in the coroutine frame, where the blocking job can use them
// by reference while this coroutine is suspended.
boost::asio::awaitable<Result<>> replace_note(std::filesystem::path note_path, Result<std::string> text) {
  if (!text) co_return fail(std::move(text.error()));
  co_return co_await utils::spawn_blocking_and_wait([&]() -> Result<> {
    // Taken inside the job, so the lock is acquired and released on the thread that does the write
    // and is not held across a suspension.
    utils::NoteWriteLock lock(note_path);
    return utils::atomic_rewrite_file_blocking(note_path, *text);
  });
}

}  // namespace

Result<std::string> voice_memo_transcription_text(const models::AssetFrontmatter& frontmatter,
                                                  std::string_view transcript) {
  return whole_note(frontmatter, fmt::format("# Voice Memo\n\n## Transcription\n\n{}", transcript));
}

Result<std::string> media_transcription_text(const models::AssetFrontmatter& frontmatter,
                                             std::string_view transcript, std::optional<std::uint16_t> port) {
  // Without a photo_uuid there is nothing to link, so port and caption are not used.
  if (!frontmatter.photo_uuid)
    return whole_note(frontmatter,
                      fmt::format("# Audio/Video Transcription\n\n## Audio Transcription\n\n{}", transcript));
  const std::string url =
      fmt::format("http://127.0.0.1:{}/photos/{}", port.value_or(kDefaultLinkPort), *frontmatter.photo_uuid);
  return whole_note(frontmatter,
                    fmt::format("# Video Memory\n\n![Video]({})\n\n## Visual Description\n\n{}\n\n"
                                "## Audio Transcription\n\n{}",
                                url, frontmatter.caption.value_or("*Pending caption...*"), transcript));
}

boost::asio::awaitable<Result<>> write_note_frontmatter(std::filesystem::path note_path,
                                                        models::AssetFrontmatter frontmatter) {
  // The lambda refers to the parameters, which the coroutine frame owns until the awaited job has
  // finished.
  co_return co_await utils::spawn_blocking_and_wait(
      [&]() -> Result<> { return write_note_frontmatter_blocking(note_path, frontmatter); });
}

boost::asio::awaitable<Result<>> write_voice_memo_transcription_note(std::filesystem::path note_path,
                                                                     models::AssetFrontmatter frontmatter,
                                                                     std::string transcript) {
  co_return co_await replace_note(std::move(note_path),
                                  voice_memo_transcription_text(frontmatter, transcript));
}

boost::asio::awaitable<Result<>> write_media_transcription_note(std::filesystem::path note_path,
                                                                models::AssetFrontmatter frontmatter,
                                                                std::string transcript) {
  std::optional<std::uint16_t> port;
  // The port matters only for the picture link, so other media skip the file read.
  if (frontmatter.photo_uuid) {
    auto read = co_await utils::spawn_blocking_and_wait(
        []() -> Result<std::optional<std::uint16_t>> { return services::read_daemon_port(); });
    // A failed read is not passed on: port stays empty and the link gets kDefaultLinkPort, so a
    // missing port file does not cost the transcript.
    if (read) port = *read;
  }
  co_return co_await replace_note(std::move(note_path),
                                  media_transcription_text(frontmatter, transcript, port));
}

}  // namespace tavrin::workers
