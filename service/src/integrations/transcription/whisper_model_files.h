// Where the speech engine's whisper model files live and whether one is ready to load. One file
// per variant, "ggml-<variant>.bin", in <local data>/Halvetic/models (moved there once from
// <local data>/Tavrin/models). A file with a "<name>.downloading" marker beside it, or one under
// 95 % of its variant's expected size, is not ready. Plain blocking file-system calls, no locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::integrations::transcription {

// What may be downloaded, and from where: only the variants listed here, each checked against
// the SHA-1 its publisher gives before the download's marker goes.
struct WhisperModelCatalogue {
  std::string base_url;                                  // ends in "/resolve/main/"
  std::map<std::string, std::string, std::less<>> sha1;  // variant -> lower-case hex
};

// The whisper.cpp project's published files.
const WhisperModelCatalogue& default_whisper_model_catalogue();
// A mirror of the model files (a machine without access to the publisher, a test server): the
// variable names a JSON file {"base_url": "...", "sha1": {"<variant>": "<hex>"}}, whose listed
// variants are then the only ones fetched, each still checked against its SHA-1.
inline constexpr const char* kWhisperModelMirrorVariable = "QUOBEL_WHISPER_MODEL_MIRROR";

// The installed catalogue (a copy), else the mirror's, else the default.
WhisperModelCatalogue whisper_model_catalogue();

// Installs a catalogue for a scope and puts the previous one back at its end. For tests.
class ScopedWhisperModelCatalogue {
 public:
  explicit ScopedWhisperModelCatalogue(WhisperModelCatalogue catalogue);
  ~ScopedWhisperModelCatalogue();
  ScopedWhisperModelCatalogue(const ScopedWhisperModelCatalogue&) = delete;
  ScopedWhisperModelCatalogue& operator=(const ScopedWhisperModelCatalogue&) = delete;

 private:
  std::optional<WhisperModelCatalogue> previous_;
};

// The models folder, created (private) with its parents; the former folder is moved into it
// first when only the former exists. Errors: "Could not find local data directory", "Failed to
// create models directory: <cause>".
Result<std::filesystem::path> whisper_models_dir();

// "ggml-<variant>.bin". Never fails.
std::string whisper_model_file_name(std::string_view variant);

// The models folder joined with the file name. A variant that is not a plain name (empty, or
// with a path separator or control character) is refused: "Invalid whisper model name '<v>'".
Result<std::filesystem::path> whisper_model_file_path(std::string_view variant);

// The catalogue's base address followed by the file name. Never fails.
std::string whisper_model_download_url(std::string_view variant);

// The size of a complete file of a known variant ("tiny" ... "large-v3-turbo"); none otherwise.
std::optional<std::uint64_t> whisper_model_expected_bytes(std::string_view variant);

// True when the file exists, has no marker and, for a known variant, holds at least 95 % of the
// expected size; false when missing, marked or too small (logged). An error for a path that
// cannot be worked out or metadata that cannot be read.
Result<bool> whisper_model_status(std::string_view variant);

struct WhisperModelBytes {
  std::uint64_t present = 0;              // the file's current size; 0 when missing or unreadable
  std::optional<std::uint64_t> expected;  // whisper_model_expected_bytes
};
WhisperModelBytes whisper_model_bytes(std::string_view variant);

}  // namespace tavrin::integrations::transcription
