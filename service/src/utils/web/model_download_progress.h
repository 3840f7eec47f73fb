// "model-download-progress" events for one model download (a speech model file, a model that
// the local model server pulls), published through the process-wide event publisher so that a
// downloader's callback can send them. Progress events are thinned by a minimum byte step; the
// completion event is never held back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::utils {

inline constexpr std::string_view kModelDownloadProgressEvent = "model-download-progress";

// Owned by the code that runs one download; changed only by it, so it needs no lock.
struct ModelDownloadProgress {
  std::string model;               // copied into every event
  std::string kind;                // "whisper", "vlm", "dreamer"
  std::uint64_t min_step = 0;      // smallest growth between two progress events; 0: every call
  std::uint64_t last_emitted = 0;  // completed count of the last progress event
};

// Publishes {completed, kind, model, percentage, [status], total} unless the count grew by less
// than `min_step` since the last event (the final count, completed >= total > 0, always goes out;
// a count below the last one counts as no growth). Updates last_emitted when it publishes.
void emit_model_download_progress(ModelDownloadProgress& progress, std::uint64_t completed,
                                  std::uint64_t total, std::optional<std::string_view> status = std::nullopt);

// Publishes {kind, model, status}: a step of the download that reports no counts.
void emit_model_download_status(const ModelDownloadProgress& progress, std::string_view status);

// Publishes {kind, model, percentage: 100.0, status: "complete"}. The record is not changed.
void emit_model_download_event(const ModelDownloadProgress& progress);

// Publishes {error, kind, model, status: "failed"}: the download ended without the file.
void emit_model_download_failure(const ModelDownloadProgress& progress, std::string_view reason);

}  // namespace tavrin::utils
