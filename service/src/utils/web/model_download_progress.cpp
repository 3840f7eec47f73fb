/*
 * Builds the JSON payloads for one model download and publishes them all under the same event
 * name. Only the progress function may hold an event back, and only it changes the record, through
 * last_emitted. The others read just the kind and model, so they go out whatever was published
 * before.
 */
#include "utils/web/model_download_progress.h"

#include <nlohmann/json.hpp>

#include "utils/global_event.h"

namespace tavrin::utils {

void emit_model_download_progress(ModelDownloadProgress& progress, std::uint64_t completed,
                                  std::uint64_t total, std::optional<std::string_view> status) {
  // A total of 0 means the size is unknown, so no count is final then and the percentage stays
  // 0.0.
  const bool final_count = total > 0 && completed >= total;
  if (progress.min_step != 0 && !final_count) {
    // The counts are unsigned: without the comparison, 5 after 50 would wrap to a huge growth and
    // be published.
    const std::uint64_t grown = completed > progress.last_emitted ? completed - progress.last_emitted : 0;
    if (grown < progress.min_step) return;
  }
  // Moved only on publishing, so small steps add up: from 0 with min_step 10, calls at 4, 8 and 12
  // publish just the last.
  progress.last_emitted = completed;
  // nlohmann::json keeps its keys in byte order, which is the order the payload is written in.
  nlohmann::json payload{
      {"kind", progress.kind},
      {"model", progress.model},
      {"completed", completed},
      {"total", total},
      {"percentage", total > 0 ? static_cast<double>(completed) / static_cast<double>(total) * 100.0 : 0.0},
  };
  if (status) payload["status"] = std::string(*status);
  publish_global_event(kModelDownloadProgressEvent, std::move(payload));
}

void emit_model_download_status(const ModelDownloadProgress& progress, std::string_view status) {
  publish_global_event(
      kModelDownloadProgressEvent,
      nlohmann::json{{"kind", progress.kind}, {"model", progress.model}, {"status", std::string(status)}});
}

void emit_model_download_event(const ModelDownloadProgress& progress) {
  publish_global_event(
      kModelDownloadProgressEvent,
      nlohmann::json{
          {"kind", progress.kind}, {"model", progress.model}, {"percentage", 100.0}, {"status", "complete"}});
}

void emit_model_download_failure(const ModelDownloadProgress& progress, std::string_view reason) {
  publish_global_event(kModelDownloadProgressEvent, nlohmann::json{{"error", std::string(reason)},
                                                                   {"kind", progress.kind},
                                                                   {"model", progress.model},
                                                                   {"status", "failed"}});
}

}  // namespace tavrin::utils
