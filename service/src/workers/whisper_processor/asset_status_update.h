// The payload of "asset-status-updated" on the speech paths, and the speech worker task's
// result: one asset's progress, from "picked_up" through the segments to "completed".
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "models/asset_enums.h"

namespace tavrin::workers {

struct AssetStatusUpdate {
  std::string file_path;  // the note path, invalid UTF-8 replaced
  std::string status;
  std::optional<std::string> audio_status;
  std::optional<std::string> visual_status;
  std::string item_type;  // "voice_memo" or "video"
  std::optional<std::string> detail;
  std::optional<float> progress_percent{};
  std::optional<double> transcribed_secs{};
  std::optional<std::string> partial_text{};
  friend bool operator==(const AssetStatusUpdate&, const AssetStatusUpdate&) = default;
};

// The first six keys always (absent ones as null), the last three only when present.
nlohmann::json serialize_asset_status_update(const AssetStatusUpdate& update);

// Publishes one event on the service's bus; never fails towards the caller.
using StatusEventFn = std::function<void(std::string_view name, const nlohmann::json& payload)>;

// Publishes "asset-status-updated" with the update; does nothing without a sink.
void emit_asset_status(const StatusEventFn& emit, const AssetStatusUpdate& update);

// A status enumerator's name in lower case: "pending", "notapplicable", "cancelled", ...
std::string asset_status_word(models::AssetStatus status);
std::string audio_status_word(models::AudioStatus status);
std::string visual_status_word(models::VisualStatus status);

}  // namespace tavrin::workers
