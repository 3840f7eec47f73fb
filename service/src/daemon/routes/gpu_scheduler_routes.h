// GET /gpu-scheduler: the processing screen's picture of the GPU work queue: what waits, by
// kind, what runs, the 50 next jobs, the recent completions and the session's counters. The
// handler owns nothing; it reads the scheduler in the state's slot.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "daemon/server/router.h"

namespace tavrin::daemon::server {

inline constexpr std::size_t kGpuSchedulerViewItems = 50;

// Without a scheduler: exactly `message`, `ok` true and `running` false. Keys sorted.
boost::asio::awaitable<HttpResponse> handle_gpu_scheduler_status(std::shared_ptr<DaemonState> state,
                                                                 HttpRequest);

void register_gpu_scheduler_routes(Router& router);

}  // namespace tavrin::daemon::server
