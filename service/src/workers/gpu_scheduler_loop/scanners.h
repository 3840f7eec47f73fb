// The tasks that keep the GPU queue supplied without anybody asking: the speech scanner queues
// notes waiting for a transcript, the caption scanner photos and videos waiting for a caption,
// the triage scanner transcribed or captioned assets waiting for triage; the status logger
// writes a line a minute while there is work. A scanner only adds items, never twice for a
// path that waits already; each job checks its asset again when it runs.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workers/gpu_scheduler_loop/gpu_loop_inputs.h"
#include "workers/whisper_processor/pending_audio_scan.h"

namespace tavrin::workers {

inline constexpr std::chrono::seconds kSpeechScanPause{10};
inline constexpr std::chrono::seconds kCaptionScanInterval{30};
inline constexpr std::chrono::seconds kTriageScanInterval{15};
inline constexpr std::chrono::seconds kQueueStatusInterval{60};

// Queues at most 10 speech candidates in their order, skipping waiting paths and, with
// `service_made_only`, all but the memos the service made, and those whose stalled run must
// still wait (`retries`); app-recorded memos go "Immediate", the rest "High".
// Answers the number queued.
boost::asio::awaitable<std::size_t> queue_speech_candidates(GpuScheduler& queue,
                                                            std::vector<PendingAudioItem> items,
                                                            std::string model, bool service_made_only,
                                                            const SpeechRetries* retries = nullptr);

struct CaptionCandidate {
  std::filesystem::path path;
  std::optional<std::int64_t> captured_at;
};
// Looks at the first 40 candidates and queues at most 20 of them "Low", skipping waiting paths.
boost::asio::awaitable<std::size_t> queue_caption_candidates(GpuScheduler& queue,
                                                             std::vector<CaptionCandidate> candidates,
                                                             std::string model);

// One pass of each scanner; each answers the number queued.
boost::asio::awaitable<std::size_t> whisper_scan_pass(const GpuLoopInputs& in);
boost::asio::awaitable<std::size_t> vlm_scan_pass(const GpuLoopInputs& in);
boost::asio::awaitable<std::size_t> triage_scan_pass(const GpuLoopInputs& in);

// "GPU scheduler: queue=… (whisper=…, vlm=…, triage=…), processed=…, active=…"; none for an empty
// queue with no running job.
std::optional<std::string> queue_status_line(const GpuQueueCounts& counts);

// The tasks; none returns. The speech scanner waits 10 s after each pass, or less when the
// speech wake-up comes; the caption and triage scanners tick at once and then every 30 and 15
// s, catching up missed ticks at once.
boost::asio::awaitable<void> run_whisper_scanner(GpuLoopInputs in);
boost::asio::awaitable<void> run_vlm_scanner(GpuLoopInputs in);
boost::asio::awaitable<void> run_triage_scanner(GpuLoopInputs in);
boost::asio::awaitable<void> run_queue_status_logger(std::shared_ptr<GpuScheduler> queue);

}  // namespace tavrin::workers
