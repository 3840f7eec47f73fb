// The speech engine's compute backend as the status record reports it under `whisper_backend`.
#pragma once

#include <array>

#include "codec/describe.h"

namespace tavrin::daemon {

enum class WhisperBackend { metal, vulkan, cpu_build, cpu_by_config, cpu_fallback };
constexpr auto describe_enum(WhisperBackend) {
  using W = codec::EnumWord<WhisperBackend>;
  return std::array{W{WhisperBackend::metal, "metal"}, W{WhisperBackend::vulkan, "vulkan"},
                    W{WhisperBackend::cpu_build, "cpu-build"},
                    W{WhisperBackend::cpu_by_config, "cpu-by-config"},
                    W{WhisperBackend::cpu_fallback, "cpu-fallback"}};
}

}  // namespace tavrin::daemon
