/*
 * Ends the held SwiftLM process on request or when its holder is destroyed; both go through the
 * same stop, which takes the child out under the mutex.
 */
#include "integrations/other_editions/swiftlm/sidecar.h"

#include "base/log.h"

namespace tavrin::integrations::swiftlm {

namespace {
constexpr std::string_view kLog = "tavrin::integrations::swiftlm::sidecar";
}

SwiftlmSidecar::~SwiftlmSidecar() {
  if (auto stopped = swiftlm_sidecar_stop(*this); !stopped)
    TV_ERROR(kLog, "Error stopping SwiftLM on drop: {}", stopped.error().to_string());
}

Result<> swiftlm_sidecar_stop(SwiftlmSidecar& sidecar) {
  std::lock_guard lock(sidecar.mu_);
  // A moved-from optional would still be engaged; the exchange leaves the slot empty, so a
  // repeated stop returns early.
  std::optional<platform::SidecarChild> child = std::exchange(sidecar.child_, std::nullopt);
  if (!child) return {};
  TV_INFO(kLog, "Stopping SwiftLM sidecar");
  child->kill_and_wait();  // SIGKILL to its group, then the wait
  TV_INFO(kLog, "SwiftLM sidecar stopped");
  return {};
}

}  // namespace tavrin::integrations::swiftlm
