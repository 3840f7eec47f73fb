/*
 * Turns one transcription row into a JSON object, using a small helper that gives an optional's
 * value or null.
 */
#include "daemon/transcription_entry.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace tavrin::daemon {
namespace {

template <class T>
nlohmann::json or_null(const std::optional<T>& v) {
  // Both branches are spelled out as JSON values because the conditional needs one common type.
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json transcription_entry_json(const TranscriptionEntry& e) {
  nlohmann::json j = nlohmann::json::object();
  j["file_path"] = e.file_path;
  j["captured_at"] = or_null(e.captured_at);
  j["transcription"] = or_null(e.transcription);
  j["audio_status"] = or_null(e.audio_status);
  j["status"] = e.status;
  j["voice_source"] = or_null(e.voice_source);
  j["transcription_accepted"] = or_null(e.transcription_accepted);
  j["transcript_only"] = or_null(e.transcript_only);
  j["source_file"] = or_null(e.source_file);
  // The presence test comes first so that an empty optional is never read. 12.5 is stored as a
  // number; NaN becomes a real null, since JSON has no notation for it.
  j["duration_secs"] = e.duration_secs && std::isfinite(*e.duration_secs) ? nlohmann::json(*e.duration_secs)
                                                                           : nlohmann::json(nullptr);
  j["transcription_error"] = or_null(e.transcription_error);
  if (e.title) j["title"] = *e.title;
  return j;
}

}  // namespace tavrin::daemon
