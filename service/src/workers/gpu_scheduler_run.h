// The "gpu_scheduler" worker: it schedules nothing itself. It starts the GPU scheduler's
// long-running tasks (the caption, speech and triage scanners, the dispatch loop and the queue
// status reporter), each as a task of its own, and watches them as one group: when the first
// ends it logs which one and ends too, leaving the others running unwatched.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

namespace tavrin::workers {

using GpuTaskFn = std::function<boost::asio::awaitable<void>()>;

// An empty member is a task this build does not have: it is not started and never ends.
struct GpuSchedulerTasks {
  GpuTaskFn resume_answer_clips;  // awaited before the others start
  GpuTaskFn vlm_scanner;
  GpuTaskFn whisper_scanner;
  GpuTaskFn triage_scanner;
  GpuTaskFn dispatch_loop;
  GpuTaskFn status_reporter;
};

// Logs "Starting GPU scheduler...", resumes the answer clips, starts the five tasks in the order
// above, and ends when the first of them ends, with an error line "<task> exited unexpectedly"
// ("VLM scanner", "Whisper scanner", "Triage scanner", "GPU dispatch loop"; the status
// reporter's end is not logged). With none of them in the build it waits until the runtime ends.
boost::asio::awaitable<void> run_gpu_scheduler(GpuSchedulerTasks tasks);

}  // namespace tavrin::workers
