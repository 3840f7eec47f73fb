// The holder of the SwiftLM sidecar process. This edition never starts one; the holder exists so
// that whatever runs can be stopped (the restart route, the service's end).
#pragma once

#include <mutex>
#include <optional>

#include "base/error.h"
#include "platform/sidecar_child.h"

namespace tavrin::integrations::swiftlm {

// Going away stops the child it holds. Not copyable.
class SwiftlmSidecar {
 public:
  SwiftlmSidecar() = default;
  explicit SwiftlmSidecar(platform::SidecarChild child) : child_(std::move(child)) {}
  ~SwiftlmSidecar();
  SwiftlmSidecar(const SwiftlmSidecar&) = delete;
  SwiftlmSidecar& operator=(const SwiftlmSidecar&) = delete;

 private:
  friend Result<> swiftlm_sidecar_stop(SwiftlmSidecar&);
  std::mutex mu_;  // held for the whole stop, the wait included
  std::optional<platform::SidecarChild> child_;
};

// Stops the held child and waits for it; an empty slot succeeds at once without a log line.
Result<> swiftlm_sidecar_stop(SwiftlmSidecar& sidecar);

}  // namespace tavrin::integrations::swiftlm
