// One row of the transcription list. Built as a JSON value, so its keys reach the client in
// byte order; an absent optional is null, except `title`, whose key is left out. The status
// texts are carried as given, not checked against the asset words.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::daemon {

struct TranscriptionEntry {
  std::string file_path;
  std::optional<std::string> captured_at;
  std::optional<std::string> transcription;
  std::optional<std::string> audio_status;
  std::string status;
  std::optional<std::string> voice_source;
  std::optional<bool> transcription_accepted;
  std::optional<bool> transcript_only;
  std::optional<std::string> source_file;
  std::optional<double> duration_secs;  // NaN and infinities are written as null
  std::optional<std::string> transcription_error;
  std::optional<std::string> title;
};

nlohmann::json transcription_entry_json(const TranscriptionEntry& entry);

}  // namespace tavrin::daemon
