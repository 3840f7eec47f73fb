/*
 * Builds the JSON payload that reports one asset's progress and hands it to the caller's event
 * sink. emit_asset_status calls the serializer only when a sink is set, so without one no payload
 * is built. The word functions turn the model enums into the strings that the status fields carry.
 * Nothing here keeps state, so calls may come in any order.
 */
#include "workers/whisper_processor/asset_status_update.h"

#include <nlohmann/json.hpp>

#include "codec/float_form.h"
#include "codec/json_members.h"

namespace tavrin::workers {

nlohmann::json serialize_asset_status_update(const AssetStatusUpdate& u) {
  nlohmann::json out;  // the bus carries plain JSON values
  out["file_path"] = u.file_path;
  out["status"] = u.status;
  out["audio_status"] = codec::text_or_null<nlohmann::json>(u.audio_status);
  out["visual_status"] = codec::text_or_null<nlohmann::json>(u.visual_status);
  out["item_type"] = u.item_type;
  out["detail"] = codec::text_or_null<nlohmann::json>(u.detail);
  // A 32-bit value goes out in its own shortest form (12.5, not 12.5000002).
  if (u.progress_percent) out["progress_percent"] = std::stod(codec::format_f32(*u.progress_percent));
  // The test is on the optional and not on its value, so a present 0.0 is still sent; only an
  // absent value drops the key.
  if (u.transcribed_secs) out["transcribed_secs"] = *u.transcribed_secs;
  if (u.partial_text) out["partial_text"] = *u.partial_text;
  return out;
}

void emit_asset_status(const StatusEventFn& emit, const AssetStatusUpdate& update) {
  // Calling an empty std::function throws std::bad_function_call, so the sink is tested first.
  if (emit) emit("asset-status-updated", serialize_asset_status_update(update));
}

std::string asset_status_word(models::AssetStatus s) {
  switch (s) {
    case models::AssetStatus::Pending:
      return "pending";
    case models::AssetStatus::Processing:
      return "processing";
    case models::AssetStatus::Done:
      return "done";
    case models::AssetStatus::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new enumerator has no case.
  return "pending";
}

std::string audio_status_word(models::AudioStatus s) {
  switch (s) {
    case models::AudioStatus::Pending:
      return "pending";
    case models::AudioStatus::Processing:
      return "processing";
    case models::AudioStatus::Done:
      return "done";
    case models::AudioStatus::Failed:
      return "failed";
    case models::AudioStatus::NotApplicable:
      return "notapplicable";
    case models::AudioStatus::Cancelled:
      return "cancelled";
  }
  return "pending";
}

std::string visual_status_word(models::VisualStatus s) {
  switch (s) {
    case models::VisualStatus::Pending:
      return "pending";
    case models::VisualStatus::Processing:
      return "processing";
    case models::VisualStatus::Done:
      return "done";
    case models::VisualStatus::Failed:
      return "failed";
    case models::VisualStatus::NotApplicable:
      return "notapplicable";
  }
  return "pending";
}

}  // namespace tavrin::workers
