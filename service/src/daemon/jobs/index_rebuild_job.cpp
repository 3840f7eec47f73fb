#include "daemon/jobs/index_rebuild_job.h"

#include "daemon/run/registry_startup.h"
#include "services/registry_index/rebuild/index_builds.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon {

boost::asio::awaitable<void> index_rebuild_job(std::shared_ptr<DaemonState> state,
                                               services::RebuildPasses passes) {
  const auto events = index_events_for(*state);
  events("index-rebuild-started", "{}");
  auto slot = co_await state->registry_index->read();
  services::RegistryIndex* index = *slot ? slot->value().get() : nullptr;
  (void)co_await utils::spawn_blocking_and_wait([&] {
    services::index_rebuild_job_steps(index, events, passes);
    return Result<>{};
  });
}

}  // namespace tavrin::daemon
