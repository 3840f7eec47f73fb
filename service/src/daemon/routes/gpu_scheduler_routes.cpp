/*
 * Builds the GET /gpu-scheduler reply from three sources: the scheduler in the state's slot, the
 * state's list of recent completions and its three session counters. The handler takes the slot's
 * read lock first, then awaits the counts, the queue listing and the completions one after
 * another. These are separate reads, so while jobs run `queue_size` and `queue_items` may differ
 * by whatever happened in between.
 */
#include "daemon/routes/gpu_scheduler_routes.h"

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "daemon/server/api_reply.h"
#include "daemon/state.h"

namespace tavrin::daemon::server {

boost::asio::awaitable<HttpResponse> handle_gpu_scheduler_status(std::shared_ptr<DaemonState> state,
                                                                 HttpRequest) {
  // The slot's read lock is held for the whole picture; the queue lock only inside each call.
  auto slot = co_await state->gpu_scheduler.read();
  // The scheduler can be absent in two ways: an empty optional, or one that holds a null pointer.
  // Both must leave here, because ***slot below dereferences the lock's guard, the optional and
  // the pointer in turn.
  if (!slot->has_value() || !**slot) {
    co_return json_reply(
        nlohmann::json{{"message", "GPU scheduler not started (workers off or disabled features)"},
                       {"ok", true},
                       {"running", false}});
  }
  workers::GpuScheduler& scheduler = ***slot;
  const auto counts = co_await workers::gpu_scheduler_status_counts(scheduler);
  const auto items = co_await workers::gpu_scheduler_queue_snapshot(scheduler, kGpuSchedulerViewItems);
  const auto recent = co_await state->recent_gpu_completions.get();

  // `currently_processing` is there in either case: null when no job runs, so a reader can tell an
  // idle scheduler from one that is not started.
  nlohmann::json reply{
      {"currently_processing", counts.current ? nlohmann::json(*counts.current) : nlohmann::json(nullptr)},
      {"items_processed_session", counts.processed},
      {"ok", true},
      {"queue_items", codec::to_json_value(items)},
      {"queue_size", counts.queue_length},
      {"recent", codec::to_json_value(recent)},
      {"running", true},
      {"session_failed", state->session_failed.load()},
      {"session_skipped", state->session_skipped.load()},
      {"session_success", state->session_success.load()},
      {"triage_pending", counts.triage},
      {"vlm_pending", counts.vlm},
      {"whisper_pending", counts.whisper},
      {"whisper_video_pending", counts.whisper_other},
      {"whisper_voice_pending", counts.whisper_voice},
  };
  co_return json_reply(reply);
}

void register_gpu_scheduler_routes(Router& router) {
  router.get("/gpu-scheduler", open_to_rounds("reads the service's state and changes nothing"),
             handle_gpu_scheduler_status);
}

}  // namespace tavrin::daemon::server
