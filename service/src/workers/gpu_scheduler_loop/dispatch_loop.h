// The single consumer of the GPU work queue: it takes one job at a time, runs it to the end
// through the job's own step (speech, caption, triage), turns the result into "success",
// "skipped" or "failed", and hands the finished job to the completion step. A running job is
// never interrupted; an "Immediate" item waits for it to end and is then taken first.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include "workers/gpu_scheduler_completion.h"
#include "workers/gpu_scheduler_loop/gpu_loop_inputs.h"

namespace tavrin::workers {

// What the loop builds once and keeps across jobs.
struct GpuLoopCarry {
  std::shared_ptr<integrations::ollama::OllamaClient> ollama;  // the standing client
  SpeechEngineContext speech;
  std::uint32_t fatal_streak = 0;  // the caption breaker's count
};

// The start-up work: the standing Ollama client, the speech engine for the configured model
// (published in the state's engine slot when there is a state), the breaker's count at 0.
boost::asio::awaitable<GpuLoopCarry> start_gpu_dispatch(const GpuLoopInputs& in);

// Runs one taken item by its work type; never fails.
boost::asio::awaitable<GpuJobOutcome> run_gpu_job(const GpuWorkItem& item, const GpuLoopInputs& in,
                                                  GpuLoopCarry& carry);

// Takes the next job (waiting for one when the queue is empty), runs it, finishes it and does
// the completion step.
boost::asio::awaitable<void> dispatch_next_gpu_job(const GpuLoopInputs& in, GpuLoopCarry& carry);

// Never returns by itself.
boost::asio::awaitable<void> run_gpu_dispatch_loop(GpuLoopInputs in);

}  // namespace tavrin::workers
