// One caption job: the local vision model describes one photo or video asset in a sentence, and
// the note gets the caption, the image's XXH3 hash and a "# Photo Memory" or "# Video Memory"
// body. While it works the note carries our `lock`; most failures are written into the note
// (`caption_error`, and a `caption_retry_after` for failures that pass) before the error is
// returned, so the note says why it has no caption and whether it will be tried again.
//
// The GPU dispatch loop runs one job at a time, so two captions never run at once in a service;
// across processes the note's `lock` is the only guard. Every note write holds the note's write
// lock (utils/files/note_write_lock.h) and replaces the file atomically.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "integrations/vlm.h"
#include "models/asset_frontmatter.h"
#include "workers/manager.h"
#include "workers/vlm_processor/caption_status.h"

namespace tavrin::workers {

// The system photo library as the caption step reaches it, so tests can stand in for it.
struct CaptionPhotoLibrary {
  std::function<Result<std::string>(const std::string& uuid)> fetch_image;              // blocking
  std::function<Result<std::string>(const std::string& uuid)> fetch_modification_date;  // blocking
  std::function<boost::asio::awaitable<std::optional<std::string>>(std::string cloud_id)> resolve_cloud_id;
  std::chrono::milliseconds fetch_limit{70'000};  // a slower fetch backs off for 30 minutes
};

// This platform's: no library, so every fetch fails with the photos-only refusal.
CaptionPhotoLibrary system_caption_photo_library();

// Replaces the note's frontmatter and keeps everything after its closing "---" line byte for
// byte. Errors: the read error, "Invalid markdown format", the YAML writer's, the write error.
boost::asio::awaitable<Result<>> update_asset_frontmatter(std::filesystem::path note_path,
                                                          models::AssetFrontmatter frontmatter);

// Captions the note's asset with `model` through `client`; publishes "asset-status-updated"
// through `events` once the lock is taken. Returns the note's final states, or an error whose
// kind tells the dispatch loop what happened: superseded "Asset no longer pending", busy "Asset
// is locked", unavailable "Vision model '{}' still downloading — will retry automatically" or
// "{backend} not available — will retry automatically", the client's connection error (note back
// to pending; unavailable for SwiftLM), an unavailable image ("Failed to fetch image: ..."), or
// the failure that the note now records.
boost::asio::awaitable<Result<CaptionStatusUpdate>> process_visual_asset(
    std::filesystem::path note_path, std::string model, integrations::VlmClient client, WorkerEventFn events,
    CaptionPhotoLibrary library = system_caption_photo_library());

}  // namespace tavrin::workers
