// The agent-round side of the questions watcher: answer delivery into live sessions and
// revivals, and held-round retries, joined into the watcher's hooks.
#pragma once

#include <filesystem>

#include "workers/questions_watcher/answer_delivery.h"
#include "workers/questions_watcher/held_round_retry.h"
#include "workers/questions_watcher/questions_watcher.h"

namespace tavrin::workers {

// Hooks over one delivery state for the watcher of `registry_dir` (its vault and bookkeeping
// folders are derived the same way the watcher derives them).
QuestionsWatcherHooks agent_round_hooks(const std::filesystem::path& registry_dir, WorkerEventFn emit,
                                        AnswerDeliveryDeps delivery, HeldRoundRetryDeps retry);

// The service's own: tmux's default server filtered to `vault`'s sessions, the process-wide
// held-round list, the configured engine's program, revivals and restarts on the blocking pool.
QuestionsWatcherHooks service_agent_round_hooks(const std::filesystem::path& registry_dir,
                                                const std::filesystem::path& vault, WorkerEventFn emit);

}  // namespace tavrin::workers
