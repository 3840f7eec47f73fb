// Fetching a missing whisper model file before the speech engine loads it. At most one model
// download runs in the whole service: callers queue for a process-wide one-permit lock and look
// again once they hold it, so a model another caller fetched meanwhile is used, not fetched twice.
// Progress goes to the log (every 10 MiB) and to "model-download-progress" events of kind
// "whisper" (every 2 MiB). Only the catalogue's variants are downloaded, and a finished file
// must match the catalogue's SHA-1 before it counts as complete.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "utils/web/downloader.h"
#include "utils/web/model_download_progress.h"

namespace tavrin::integrations::transcription {

// The model file's path when the model is ready, else the download's result. Errors, whole:
// the file path's error; "Failed to acquire download lock: <cause>"; "Failed to get models
// folder: <cause>"; "Failed to download model <v>: <cause chain>".
boost::asio::awaitable<Result<std::filesystem::path>> download_whisper_model_if_needed(std::string model);

// The same without the first look: takes the lock, looks, downloads when still needed.
// `downloader` is the transfer's settings (tests shorten its pauses).
boost::asio::awaitable<Result<std::filesystem::path>> whisper_ensure_model_downloaded(
    std::string model, utils::Downloader downloader = utils::downloader_new());

// What the service knows of fetching a missing model on first use: whether a fetch runs, and
// the reason the last one failed (cleared when one succeeds).
struct WhisperModelFetchState {
  bool downloading = false;
  std::optional<std::string> failure;
};
WhisperModelFetchState whisper_model_fetch_state(const std::string& model);

// Starts fetching `model` in the background when it is missing, unless a fetch runs already or
// the last one failed less than `retry_gap` ago. A failure is logged, kept for
// whisper_model_fetch_state and published as a "model-download-progress" event with status
// "failed"; `on_ready` is called once the file is there. Answers whether a fetch was started.
bool start_whisper_model_fetch(const std::string& model, std::function<void()> on_ready,
                               std::chrono::seconds retry_gap = std::chrono::seconds(60),
                               utils::Downloader downloader = utils::downloader_with_limits(
                                   utils::downloader_new(), 2, std::chrono::seconds(2)));

// The same record for a fetch the caller runs itself (the prefetch route): claiming marks
// `model` downloading and clears its last failure, false when a fetch of it runs already; the
// claimed fetch then downloads with `downloader`, keeps its failure (and publishes it as above)
// or clears it, and ends the claim.
bool claim_whisper_model_fetch(const std::string& model);
boost::asio::awaitable<Result<std::filesystem::path>> run_claimed_whisper_model_fetch(
    std::string model, utils::Downloader downloader = utils::downloader_new());

// The progress callback's work for one download: the 10 MiB log line and the thinned event.
void on_whisper_download_progress(const std::string& model, utils::ModelDownloadProgress& progress,
                                  std::uint64_t downloaded, std::uint64_t total);

// Compares the file's SHA-1 with the lower-case hex `expected`. Error: "Checksum mismatch for
// <file>: expected SHA-1 <x>, got <y>", or the read failure.
Result<> check_file_sha1(const std::filesystem::path& file, const std::string& expected);

}  // namespace tavrin::integrations::transcription
