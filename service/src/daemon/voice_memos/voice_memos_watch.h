// The Voice Memos watch: transcribes a recording of the Voice Memos app while it is being made.
// A start claims the one watch of the service, makes the speech engine ready and starts the
// watch task; the task polls the Capture folder every 2 seconds, cuts what is new into chunks
// for the engine and publishes "voice-memos-status" and "voice-memos-transcription"; when the
// recording is gone (or on a stop) its finish files the finished recording as a pending voice
// note with the live text beside it and publishes "voice-memos-watching-stopped".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"

namespace tavrin::integrations::transcription {
struct TranscriptionEngine;
}

namespace tavrin::daemon {
struct DaemonState;
}

namespace tavrin::daemon::voice_memos {

// Starts a watch and answers once its task runs. Errors (the reply texts): "Apple Voice Memos
// capture is disabled for this vault — refusing to watch", "Already watching Voice Memos" (also
// while an earlier watch is still finishing), "Failed to initialize transcription service: {}".
boost::asio::awaitable<Result<>> start_voice_memos_watch(std::shared_ptr<DaemonState> state);

// Asks a running watch to end at its next poll and frees the claim; harmless when none runs.
boost::asio::awaitable<void> stop_voice_memos_watch(DaemonState& state);

// The watch task: polls until a stop, a cleared claim or six polls without a recording, then
// finishes. Working files live in a private folder of the watch, removed before the finish.
boost::asio::awaitable<void> run_voice_memos_watch(std::shared_ptr<DaemonState> state,
                                                   integrations::transcription::TranscriptionEngine engine);

// Files the live transcript: waits up to 10 s for the finished recording, makes or finds its
// note, writes "<stem>.live.txt" beside it (and the text into a note it created), releases the
// watch's claim on the record and publishes "voice-memos-watching-stopped".
boost::asio::awaitable<void> finish_voice_memos_watch(DaemonState& state);

struct LiveVoiceAsset {
  std::filesystem::path note;
  bool created = false;
};

// The note of a finished Voice Memos recording: an indexed note with the same content hash
// whose file exists, else Registry[/<identity folder>]/voice/Y/M/D/<stem>.md, written with the
// pending body unless a file stands there already. Errors: the configuration, the capture time,
// rendering or writing.
boost::asio::awaitable<Result<LiveVoiceAsset>> create_pending_voice_asset(DaemonState& state,
                                                                          std::string file_name,
                                                                          std::filesystem::path recording);

}  // namespace tavrin::daemon::voice_memos
