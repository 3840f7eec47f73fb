// The asynchronous steps of bringing up a speech sidecar: starting it off the runtime's threads,
// and telling it which model to serve.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "integrations/transcription/wirrel_process.h"

namespace tavrin::integrations::transcription {

// spawn_wirrel on the blocking pool, so waiting for the ready line holds no runtime thread.
boost::asio::awaitable<Result<std::unique_ptr<WirrelProcess>>> start_wirrel(
    std::filesystem::path executable, std::optional<std::filesystem::path> ffmpeg, bool no_gpu,
    WirrelSpawnOptions options = {});

// Waits between load attempts; the default waits on a timer of the calling task's executor.
using WirrelPause = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;

// Asks the sidecar to load the model at `model_path` (sending no_gpu for a CPU-only process) and
// waits as long as it takes. Only a request that got no answer at all is repeated: up to three
// attempts, 1 s and then 2 s apart, while the process lives. Errors: "Wirrel load_model failed:
// {body}" for a status outside 2xx; "Wirrel process died during model loading" and "Failed to
// send load_model request to wirrel after 3 attempts: {error}", both followed by "\n\nwirrel
// stderr: " and the captured error output when there is some.
boost::asio::awaitable<Result<>> wirrel_load_model(WirrelProcess& process, std::string model_path,
                                                   WirrelPause pause = {});

}  // namespace tavrin::integrations::transcription
