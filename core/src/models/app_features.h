// Feature switches, favour-ask silencing and the engine choices of the configuration.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "codec/describe.h"

namespace tavrin::models {

// Ten capture and processing switches; every one defaults to off.
struct AppFeatures {
  bool capture_voice_memos = false;
  bool capture_photos = false;
  bool capture_videos = false;
  bool capture_time_logs = false;
  bool capture_breadcrumbs = false;
  bool transcribe_audio = false;
  bool caption_photos = false;
  bool generate_rollups = false;
  bool time_reporting = false;
  bool claude_code = false;
  friend bool operator==(const AppFeatures&, const AppFeatures&) = default;
};

template <class V>
void describe(V& v, AppFeatures& r) {
  using codec::field;
  v.record("AppFeatures");
  v(field("capture_voice_memos", r.capture_voice_memos).or_default());
  v(field("capture_photos", r.capture_photos).or_default());
  v(field("capture_videos", r.capture_videos).or_default());
  v(field("capture_time_logs", r.capture_time_logs).or_default());
  v(field("capture_breadcrumbs", r.capture_breadcrumbs).or_default());
  v(field("transcribe_audio", r.transcribe_audio).or_default());
  v(field("caption_photos", r.caption_photos).or_default());
  v(field("generate_rollups", r.generate_rollups).or_default());
  v(field("time_reporting", r.time_reporting).or_default());
  v(field("claude_code", r.claude_code).or_default());
}

// Whether the user asked not to be asked for favours again. Times are kept as text.
struct KovrixAsks {
  bool silenced = false;
  std::optional<std::string> silenced_at;
  std::optional<std::string> silenced_reason;
  friend bool operator==(const KovrixAsks&, const KovrixAsks&) = default;
};

template <class V>
void describe(V& v, KovrixAsks& r) {
  using codec::field;
  v.record("KovrixAsks");
  v(field("silenced", r.silenced).or_default());
  v(field("silenced_at", r.silenced_at).or_default());
  v(field("silenced_reason", r.silenced_reason).or_default());
}

// The engine the AI agent runs on.
enum class ClaudeBackend { anthropic, ollama_local, ollama_cloud, swiftlm_local };
constexpr auto describe_enum(ClaudeBackend) {
  using W = codec::EnumWord<ClaudeBackend>;
  return std::array{W{ClaudeBackend::anthropic, "anthropic"}, W{ClaudeBackend::ollama_local, "ollama_local"},
                    W{ClaudeBackend::ollama_cloud, "ollama_cloud"},
                    W{ClaudeBackend::swiftlm_local, "swiftlm_local"}};
}

// The agent program that runs agent rounds.
enum class AgentHarnessKind { claude, codex };
constexpr auto describe_enum(AgentHarnessKind) {
  using W = codec::EnumWord<AgentHarnessKind>;
  return std::array{W{AgentHarnessKind::claude, "claude"}, W{AgentHarnessKind::codex, "codex"}};
}

// The local server that runs the vision model.
enum class VlmBackend { ollama, swiftlm };
constexpr auto describe_enum(VlmBackend) {
  using W = codec::EnumWord<VlmBackend>;
  return std::array{W{VlmBackend::ollama, "ollama"}, W{VlmBackend::swiftlm, "swiftlm"}};
}

// Names of the values in log lines: "Anthropic", "OllamaLocal", ...; "Ollama", "Swiftlm".
std::string_view log_name(ClaudeBackend value);
std::string_view log_name(VlmBackend value);

}  // namespace tavrin::models
