#include "workers/gpu_scheduler_run.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/log.h"
#include "utils/async/notify.h"
#include "workers/worker_task.h"

namespace tavrin::workers {
namespace {

constexpr std::string_view kLog = "tavrin::workers::gpu_scheduler";

// Which task ended first; later ends change nothing.
struct FirstEnd {
  std::mutex mu;
  std::optional<std::size_t> index;
  utils::AsyncNotify ended;
};

}  // namespace

boost::asio::awaitable<void> run_gpu_scheduler(GpuSchedulerTasks tasks) {
  TV_INFO(kLog, "Starting GPU scheduler...");
  if (tasks.resume_answer_clips) co_await tasks.resume_answer_clips();

  struct Watched {
    GpuTaskFn GpuSchedulerTasks::*task;
    std::string_view name;  // empty: its end is not logged
  };
  static constexpr std::array<Watched, 5> watched{{{&GpuSchedulerTasks::vlm_scanner, "VLM scanner"},
                                                   {&GpuSchedulerTasks::whisper_scanner, "Whisper scanner"},
                                                   {&GpuSchedulerTasks::triage_scanner, "Triage scanner"},
                                                   {&GpuSchedulerTasks::dispatch_loop, "GPU dispatch loop"},
                                                   {&GpuSchedulerTasks::status_reporter, ""}}};
  // A task made by a lambda lives off that lambda's captures, so the functions must outlive every
  // task, also after this one has ended: each task's completion holds them.
  auto owned = std::make_shared<GpuSchedulerTasks>(std::move(tasks));
  auto first = std::make_shared<FirstEnd>();
  auto executor = co_await boost::asio::this_coro::executor;
  bool started_any = false;
  for (std::size_t i = 0; i < watched.size(); ++i) {
    const GpuTaskFn& task = (*owned).*(watched[i].task);
    if (!task) continue;
    started_any = true;
    boost::asio::co_spawn(executor, task(), [owned, first, i](std::exception_ptr) {
      std::lock_guard lock(first->mu);
      if (first->index) return;
      first->index = i;
      first->ended.notify_one();
    });
  }
  if (!started_any) {
    co_await wait_until_runtime_ends();
    co_return;
  }
  co_await first->ended.notified();
  std::size_t index;
  {
    std::lock_guard lock(first->mu);
    index = *first->index;
  }
  if (!watched[index].name.empty()) TV_ERROR(kLog, "{} exited unexpectedly", watched[index].name);
}

}  // namespace tavrin::workers
