/*
 * Answers what a recording is called and when it was made, from its file name, a database row and
 * the file itself. voice_memo_captured_at takes its lookups as callbacks in CaptureTimeSources and
 * keeps the order of asking to itself: the first callback that answers ends the search. The
 * database is asked by name, while the media and birth callbacks share one descriptor that the
 * function opens and owns until it returns. The stamp in the file name needs no callback and is
 * parsed in between.
 */
#include "services/transcription_workflow/voice_memo_names.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>

#include "base/log.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/markdown_service/file_created.h"
#include "services/markdown_service/voice_memo_db.h"
#include "text/case.h"
#include "text/utf8.h"
#include "utils/dated_paths.h"
#include "utils/ffmpeg.h"
#include "utils/files/file_io.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::voice_memo_names";

}  // namespace

std::string strip_audio_extension(std::string_view file_name) {
  static constexpr std::array<std::string_view, 7> kAudio{"m4a", "mp3", "mp4", "ogg", "wav", "qta", "webm"};
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return std::string(file_name);
  const std::string_view ext = file_name.substr(dot + 1);
  // Just one extension goes, and the match is on the whole text after the last dot: "a.mp3.m4a"
  // becomes "a.mp3", while "memo.m4a.txt" has the extension "txt" and stays whole.
  for (auto audio : kAudio)
    if (text::ascii_equal_ignoring_case(ext, audio)) return std::string(file_name.substr(0, dot));
  return std::string(file_name);
}

std::optional<std::string> lookup_voice_memo_title(std::string_view file_name) {
  auto entry = voice_memo_title_from_db(file_name);
  if (!entry) return std::nullopt;
  return entry->title;
}

CaptureTimeSources default_capture_time_sources() {
  return {
      [](std::string_view file_name) -> std::optional<std::string> {
        // A missing row and a row without a time both come out as none, so the caller moves on to
        // its next source in either case.
        auto entry = voice_memo_title_from_db(file_name);
        return entry ? entry->recorded_at : std::nullopt;
      },
      [](int fd) { return utils::ffmpeg_creation_time(fd); },
      [](int fd) { return file_created_rfc3339(fd); },
  };
}

Result<std::string> voice_memo_captured_at(std::string_view file_name, const std::filesystem::path& recording,
                                           bool media_only, const CaptureTimeSources& sources) {
  if (!media_only) {
    if (auto value = sources.database(file_name)) {
      TV_DEBUG(kLog, "captured_at from VoiceMemos DB: {} → {}", file_name, *value);
      return *value;
    }
  }
  // One descriptor for both file times: a link or a swapped folder never lends another file's.
  std::optional<utils::OwnedFd> opened;
  // A recording that has no such place or does not open leaves `opened` empty. That is no error
  // yet, because the stamp in the name can still answer.
  if (const auto place = utils::no_link_place(recording)) {
    struct stat st {};
    if (auto fd = utils::file_io::open_regular_file_beneath(place->folder, place->relative, st))
      opened = std::move(*fd);
  }
  // The callback only borrows the descriptor; `opened` must stay alive until the birth time has
  // been asked too.
  if (auto value = opened ? sources.media(opened->get()) : std::nullopt) {
    TV_DEBUG(kLog, "captured_at from ffmpeg probe ({}): {}", recording.string(), *value);
    return *value;
  }
  if (!media_only) {
    std::string stem = recording.stem().string();
    // The stem is parsed and also written to the log, so an empty or non-UTF-8 one is replaced by
    // the name the caller gave.
    if (stem.empty() || !text::is_valid_utf8(stem)) stem = std::string(file_name);
    if (auto stamp = utils::voice_memo_filename_datetime(stem)) {
      TV_WARN(kLog,
              "captured_at from filename parse ({}): {} (DB + ffmpeg both failed — may drift across machines "
              "at year "
              "boundaries)",
              stem, stamp->first);
      return stamp->first;
    }
  }
  // Asked last because copying or syncing a file can give it a new birth time, while a stamp in
  // the name travels with it.
  if (auto value = opened ? sources.birth(opened->get()) : std::nullopt) {
    TV_WARN(kLog,
            "captured_at from file birth time (machine-dependent): {} → {} (sync may have stamped this with "
            "import date)",
            recording.string(), *value);
    return *value;
  }
  return fail(
      fmt::format("Could not determine captured_at for voice memo: {} (every fallback failed)", file_name));
}

// Reads the configuration on each call, so nothing here holds on to an older value of the switch.
bool voice_memos_feature_enabled() {
  auto config = load_app_config();
  if (!config) return false;
  return models::effective_app_features(*config).capture_voice_memos;
}

}  // namespace tavrin::services
