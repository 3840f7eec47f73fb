/*
 * Starts the sidecar on the blocking pool and then asks it over loopback HTTP to load a model.
 * wirrel_load_model repeats the request only when no reply came back, and checks between attempts
 * that the process still lives. Its two no-reply errors carry the captured stderr, which often is
 * the one hint at the cause.
 */
#include "integrations/transcription/wirrel_load.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "utils/async/blocking_bridge.h"
#include "utils/web/loopback_http.h"

namespace tavrin::integrations::transcription {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kLog = "tavrin::integrations::transcription::wirrel";
// Counts the first try too, so there are at most two pauses.
constexpr int kLoadAttempts = 3;
constexpr std::chrono::milliseconds kFirstRetryPause{1000};

asio::awaitable<void> timer_pause(std::chrono::milliseconds length) {
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  co_await timer.async_wait(asio::use_awaitable);
}

std::string with_stderr(std::string message, const WirrelProcess& process) {
  std::string captured = wirrel_stderr_text(process);
  if (!captured.empty()) message += "\n\nwirrel stderr: " + captured;
  return message;
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<WirrelProcess>>> start_wirrel(
    std::filesystem::path executable, std::optional<std::filesystem::path> ffmpeg, bool no_gpu,
    WirrelSpawnOptions options) {
  // The lambda may capture by reference: the parameters live in this coroutine's frame, which
  // stays until the awaited call is done.
  co_return co_await utils::spawn_blocking_and_wait(
      [&] { return spawn_wirrel(executable, ffmpeg, no_gpu, options); });
}

asio::awaitable<Result<>> wirrel_load_model(WirrelProcess& process, std::string model_path,
                                            WirrelPause pause) {
  if (!pause) pause = timer_pause;
  // The ordered type keeps insertion order, so the body reads {"path":...,"no_gpu":true}.
  nlohmann::ordered_json body{{"path", model_path}};
  if (process.no_gpu) body["no_gpu"] = true;
  utils::LoopbackRequest request{"POST",
                                 "/v1/models/load",
                                 body.dump(),
                                 {{"Content-Type", "application/json"}},
                                 utils::LoopbackRequest::kNoLimit};
  const std::uint16_t port = process.port;

  std::string last_error;
  for (int attempt = 1;; ++attempt) {
    auto reply = co_await utils::spawn_blocking_and_wait([&] { return utils::loopback_send(port, request); });
    if (reply) {
      // Any reply ends the loop, whatever its status. A 400 is reported with its body and not sent
      // again.
      if (reply->status >= 200 && reply->status <= 299) {
        TV_INFO(kLog, "Wirrel model loaded: {}", model_path);
        co_return Result<>{};
      }
      co_return fail("Wirrel load_model failed: " + reply->body);
    }
    last_error = reply.error().to_string();
    // Checked before the process is, so a third failure reports the send error even if the process
    // has died by then.
    if (attempt == kLoadAttempts) {
      co_return fail(with_stderr("Failed to send load_model request to wirrel after " +
                                     std::to_string(kLoadAttempts) + " attempts: " + last_error,
                                 process));
    }
    if (!wirrel_process_is_alive(process)) {
      co_return fail(with_stderr("Wirrel process died during model loading", process));
    }
    TV_INFO(kLog, "Retrying load_model (attempt {})", attempt + 1);
    // Doubles per attempt: 1000 ms * (1 << 0) after the first, 1000 ms * (1 << 1) = 2000 ms after
    // the second.
    co_await pause(kFirstRetryPause * (1 << (attempt - 1)));
  }
}

}  // namespace tavrin::integrations::transcription
