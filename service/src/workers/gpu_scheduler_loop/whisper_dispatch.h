// One speech job taken from the GPU queue: check that the configured speech model is usable,
// read and parse the note, hand it to the speech worker, bring the index up to date and publish
// the asset's final status. The worker does all note writing; this step writes no note. It
// never fails: every problem becomes the job's outcome.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include "workers/gpu_scheduler_completion.h"
#include "workers/gpu_scheduler_loop/gpu_loop_inputs.h"

namespace tavrin::workers {

// The worker gets no shared temporary folder: a video's extracted audio goes to a private
// folder of this user's that the worker makes for it. With `retries`, a stalled run's note gets
// its next wait there, and any other end clears it.
boost::asio::awaitable<GpuJobOutcome> dispatch_whisper_job(std::filesystem::path note_path,
                                                           SpeechEngineContext engine, WorkerEventFn events,
                                                           RegistryIndexSlotHandle index, GpuJobSteps steps,
                                                           SpeechRetries* retries = nullptr);

// The real speech worker behind the seam: the speech worker task for one note.
SpeechWorkerFn default_speech_worker();

}  // namespace tavrin::workers
