// The service's speech worker until the GPU dispatch loop takes speech jobs from the queue: on
// start and on every speech wake-up it asks the pending-audio scan which voice memos and videos
// wait, and runs each through the speech worker task, one at a time. After each item it
// publishes the task's final "asset-status-updated" and refreshes the note's index row (which
// publishes "timeline-updated"). An item that stalled waits for the next wake-up.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>

namespace tavrin::daemon {

struct DaemonState;

// Runs until the service shuts down; never fails.
boost::asio::awaitable<void> run_speech_worker_loop(std::shared_ptr<DaemonState> state,
                                                    std::filesystem::path registry_folder);

}  // namespace tavrin::daemon
