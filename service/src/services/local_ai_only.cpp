/*
 * Two checks bring an AppConfig in line, changing it in place and reporting whether anything
 * changed. The load-and-save path first tests a loaded configuration for the same two conditions,
 * then repeats the correction inside update_app_config.
 */
#include "services/local_ai_only.h"

#include "base/log.h"
#include "services/config_service.h"

namespace tavrin::services {
namespace {
constexpr std::string_view kLog = "tavrin::services::local_ai_only";
}

bool apply_local_ai_only(models::AppConfig& config) {
  bool changed = false;
  if (config.claude_backend != models::ClaudeBackend::anthropic) {
    TV_INFO(kLog,
            "local_ai_only_in_tv: claude_backend {} needs Ollama/SwiftLM, which this app does not ship; "
            "moving it "
            "back to Claude (Anthropic)",
            models::log_name(config.claude_backend));
    config.claude_backend = models::ClaudeBackend::anthropic;
    changed = true;
  }
  // Kept as its own statement: joined as `changed || refuse_photo_captions(config)`, the call
  // would be skipped once the back end had been changed, and captions would stay on.
  if (refuse_photo_captions(config)) changed = true;
  return changed;
}

bool refuse_photo_captions(models::AppConfig& config) {
  // Absent features count as captions off, so none are created here.
  if (!config.features || !config.features->caption_photos) return false;
  TV_INFO(kLog,
          "local_ai_only_in_tv: caption_photos was on, but this app has no vision runtime; turning it off "
          "(photos are not captioned in the background; `quobeld caption <image>` still captions one "
          "through an "
          "Ollama server you run)");
  config.features->caption_photos = false;
  return true;
}

Result<> correct_local_ai_only() {
  auto loaded = load_app_config();
  if (!loaded) return fail(std::move(loaded.error()).context("local_ai_only_in_tv: load config"));
  // Must cover every condition that apply_local_ai_only corrects; a correction missing here would
  // not be saved when it is the sole one needed.
  const bool needed = loaded->claude_backend != models::ClaudeBackend::anthropic ||
                      (loaded->features && loaded->features->caption_photos);
  if (!needed) return {};
  // Applied to the copy the writer lock guards, so a save made since the load is kept.
  auto saved = update_app_config([](models::AppConfig& c) { (void)apply_local_ai_only(c); });
  if (!saved) return fail(std::move(saved.error()).context("local_ai_only_in_tv: save config"));
  return {};
}

}  // namespace tavrin::services
